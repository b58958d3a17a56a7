/*
 * Runs a modal folder picker and turns what the user checked, selected or typed into a list of
 * paths, each with a recursive flag. The full acShellSelectPath builds the form, preselects the
 * starting path and waits in ShowModal; after mrOk the path set walks the tree, and typed text
 * counts only when that walk added nothing. While the form is open, tree selection and edit text
 * update each other under one guard flag. Globals shared between calls refuse a second dialog and
 * carry the window bounds over to the next. The shorter overloads call the full one with a local
 * set and take its first path.
 */
#include "runtime/controls/VUX.ShellBrowseDialog.h"

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.Parsers.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include "platform/rtl/UpdateScope.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/win/Messages.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"

#include <cstdint>

ZOLV_CLASS_IMPL(TVUXShellTreePaths)
ZOLV_CLASS_IMPL(TVUXShellFolderBrowser)

namespace vuxbrowse {

// The flag itself is stored as the pointer value, 1 or 0, so GetRecursive only compares the slot
// with null. The result points at no object and must not be dereferenced.
TObject* FlagObject(bool recursive) {
    return reinterpret_cast<TObject*>(std::uintptr_t(recursive ? 1 : 0));
}

bool g_dialogOpen = false;
TRect g_lastBounds;
// g_lastBounds means something only while this is true; until then a new form is centred on its
// owner.
bool g_reuseBounds = false;

constexpr Integer kMargin = 7;
constexpr Integer kGap = 6;
constexpr Integer kButtonWidth = 90;
constexpr Integer kButtonHeight = 25;
constexpr Integer kStripHeight = 29;
constexpr Integer kCheckHeight = 17;
constexpr Integer kEditHeight = 21;
constexpr Integer kStatusHeight = 15;

} // namespace vuxbrowse

// ---- Path set ----

TVUXShellTreePaths::TVUXShellTreePaths() : paths_(std::make_unique<TVUXStringList>()) {
    paths_->IgnoreCase = false;
}

TVUXShellTreePaths::~TVUXShellTreePaths() = default;

void TVUXShellTreePaths::Add(const UnicodeString& path, bool recursive) {
    paths_->Add(path, vuxbrowse::FlagObject(recursive));
}

void TVUXShellTreePaths::Assign(const TVUXShellTreePaths* source) {
    Clear();
    if (!source) return;
    for (Integer i = 0; i < source->GetCount(); ++i)
        Add(source->GetPath(i), source->GetRecursive(i));
}

void TVUXShellTreePaths::Clear() {
    paths_->Clear();
}

// The comparison runs both ways: with C:\Data\Sub stored, both C:\Data and C:\Data\Sub\Deep match.
// An empty set matches nothing.
bool TVUXShellTreePaths::ContainsPathPart(const UnicodeString& path) const {
    for (Integer i = 0; i < GetCount(); ++i)
        if (WideIsSubString(GetPath(i), path) || WideIsSubString(path, GetPath(i))) return true;
    return false;
}

std::unique_ptr<TVUXStringList> TVUXShellTreePaths::CreatePathList() const {
    auto list = std::make_unique<TVUXStringList>();
    for (Integer i = 0; i < GetCount(); ++i)
        list->Add(GetPath(i));
    return list;
}

bool TVUXShellTreePaths::GetRecursive(Integer index) const {
    return paths_->GetObject(index) != nullptr;
}

void TVUXShellTreePaths::SetRecursive(Integer index, bool value) {
    paths_->SetObject(index, vuxbrowse::FlagObject(value));
}

// Walks the children of the node, not the node itself, so the tree's root is never stored.
// Example: A is checked and has loaded children B (checked, nothing loaded below) and C
// (unchecked). A is added non-recursive, B recursive, and C adds nothing.
void TVUXShellTreePaths::StoreNode(TVUXTreeViewNode* node, bool& anyChecked) {
    for (Integer i = 0; i < node->GetCount(); ++i) {
        TVUXTreeViewNode* c = node->GetNode(i);
        if (!c->GetChecked()) {
            // An unchecked folder is still searched, since a checked one may lie below it.
            StoreNode(c, anyChecked);
            continue;
        }
        // Set before the existence test, so a checked folder that has vanished from disk still
        // keeps StoreFrom from falling back to the selection.
        anyChecked = true;
        const bool loaded = c->GetCount() > 0;
        if (!c->Path.empty() && WideDirectoryExists(c->Path)) Add(c->Path, !loaded);
        if (loaded) StoreNode(c, anyChecked);
    }
}

// Appends to the set without clearing it; acShellSelectPath relies on this when it compares counts
// before and after.
void TVUXShellTreePaths::StoreFrom(TVUXShellTreeView* tree) {
    if (!tree) return;
    bool anyChecked = false;
    StoreNode(tree->GetRoot(), anyChecked);
    if (anyChecked) return;
    TVUXTreeViewNode* selected = tree->GetSelected();
    if (selected && !selected->Path.empty() && WideDirectoryExists(selected->Path)) Add(selected->Path, true);
}

void TVUXShellTreePaths::RestoreTo(TVUXShellTreeView* tree) {
    if (!tree) return;
    const rtl::UpdateScope update(*tree);
    for (Integer i = 0; i < GetCount(); ++i) {
        tree->SetSelectedPath(GetPath(i));
        TVUXTreeViewNode* node = tree->GetSelected();
        if (!node) continue;
        // With automatic checking on, DoCheckItem would check the sub-folders too, so it is
        // switched off around the call. Expanding the node also matters: StoreNode records a
        // checked folder as non-recursive only when it has loaded children. The option can simply
        // be set back to true, because this branch is entered only when it was on.
        if (!GetRecursive(i) && tree->OptionsBehavior()->AutoCheckChildItems()) {
            tree->OptionsBehavior()->SetAutoCheckChildItems(false);
            node->SetExpanded(tvnfExpanded, true);
            tree->DoCheckItem(node, true);
            tree->OptionsBehavior()->SetAutoCheckChildItems(true);
        } else {
            tree->DoCheckItem(node, true);
        }
    }
}

// ---- Form ----

TVUXShellFolderBrowser::TVUXShellFolderBrowser(HWND ownerWindow, TVUXShellSelectOptions options)
    : TVUXDialogFrame(ownerWindow, true) {
    // Cleared again by the destructor, so the form's lifetime, not just its time on screen, blocks
    // another dialog.
    vuxbrowse::g_dialogOpen = true;
    SetCaption(acLangFolderBrowserCaption);
    SetBorderStyle(bsSizeable);
    SetBorderIcons({biSystemMenu});
    SetPosition(poOwnerFormCenter);
    SetDoubleBuffered(true);
    HandleNeeded(); // the minimum size counts the frame
    SetBounds(Left(), Top(), 360, 450);
    Constraints()->SetMinWidth(360);
    Constraints()->SetMinHeight(450);
    if (vuxbrowse::g_reuseBounds) {
        const TRect& b = vuxbrowse::g_lastBounds;
        // Without this the owner-centred placement set above would override the remembered
        // position.
        SetPosition(poDesigned);
        SetBounds(b.Left, b.Top, b.Width(), b.Height());
    }
    // The check box and the path field exist only when their option is given. Their pointers
    // otherwise stay null, which the handlers, the layout and acShellSelectPath test for.
    if (options.Contains(ssoRecursive)) {
        check_ = rtl::New<TVUXCheckBox>(static_cast<TComponent*>(this));
        check_->SetParent(this);
        check_->SetCaption(acLangFolderBrowserRecursive);
        check_->OnClick = TNotifyEvent(this, &TVUXShellFolderBrowser::CheckBoxClick);
    }
    tree_ = rtl::New<TVUXShellTreeView>(static_cast<TComponent*>(this));
    tree_->SetParent(this);
    tree_->OptionsBehavior()->SetShowCheckBoxes(options.Contains(ssoMultiPath));
    tree_->OnSelect = TVUXTreeViewItemState(this, &TVUXShellFolderBrowser::TreeSelect);
    tree_->OnReadError = TVUXShellTreeViewReadErrorEvent(this, &TVUXShellFolderBrowser::ReadError);
    if (options.Contains(ssoCustomPath)) {
        edit_ = rtl::New<TVUXEdit>(static_cast<TComponent*>(this));
        edit_->SetParent(this);
        edit_->OnChange = TNotifyEvent(this, &TVUXShellFolderBrowser::EditChange);
    }
    status_ = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
    status_->SetParent(this);
    status_->SetVisible(false);
    newFolder_ = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    newFolder_->SetParent(this);
    newFolder_->SetCaption(acShellNewFolder);
    // Offered only when a single folder is picked. It stays disabled until TreeSelect reports a
    // node that has a path.
    newFolder_->SetVisible(!options.Contains(ssoRecursive) && !options.Contains(ssoMultiPath));
    newFolder_->SetEnabled(false);
    newFolder_->OnClick = TNotifyEvent(this, &TVUXShellFolderBrowser::NewFolderClick);
    ok_ = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    ok_->SetParent(this);
    ok_->SetCaption(acLangButtonOK);
    ok_->SetModalResult(mrOk);
    cancel_ = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    cancel_->SetParent(this);
    cancel_->SetCaption(acLangButtonCancel);
    cancel_->SetModalResult(mrCancel);
    // Controls that were not created are skipped without leaving a gap: with no options the tree
    // gets 0, New Folder 1, OK 2 and Cancel 3.
    Integer order = 0;
    for (TWinControl* c : std::initializer_list<TWinControl*>{check_, tree_, edit_, newFolder_, ok_, cancel_})
        if (c) c->SetTabOrder(order++);
    LayoutControls();
    SetActiveControl(tree_);
}

TVUXShellFolderBrowser::~TVUXShellFolderBrowser() {
    vuxbrowse::g_dialogOpen = false;
}

void TVUXShellFolderBrowser::Dispatch(TMessage& message) {
    TVUXDialogFrame::Dispatch(message);
    // These bounds are the baseline against which acShellSelectPath later detects that the user
    // moved or resized the form.
    if (message.Msg == CM_VISIBLECHANGED && Visible()) shownBounds_ = BoundsRect();
}

bool TVUXShellFolderBrowser::IsShortCut(TWMKey& message) {
    // GetKeyState returns a negative value while a key is down, so each test means the modifier is
    // up. Combinations such as Ctrl+Enter go on to the inherited handling.
    const bool plain =
        GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_MENU) >= 0;
    if (plain && (message.CharCode == VK_RETURN || message.CharCode == VK_ESCAPE)) {
        SetModalResult(message.CharCode == VK_RETURN ? mrOk : mrCancel);
        return true;
    }
    return TVUXDialogFrame::IsShortCut(message);
}

void TVUXShellFolderBrowser::Resize() {
    TVUXDialogFrame::Resize();
    LayoutControls();
}

void TVUXShellFolderBrowser::LayoutControls() {
    using namespace vuxbrowse;
    // Resizing can reach this from the constructor before the controls exist; the constructor
    // calls it again once they do.
    if (!tree_ || !ok_) return;
    const TRect r(kMargin, kMargin, ClientWidth() - kMargin, ClientHeight() - kMargin);
    Integer top = r.Top;
    if (check_) {
        check_->SetBounds(r.Left, top, r.Width(), kCheckHeight);
        top += kCheckHeight + kGap;
    }
    // From here the layout works upwards: bottom is the top edge of whatever was placed last. With
    // a client height of 400, strip is 364 and the buttons start at 366; the edit field, if
    // present, starts at 337, and the tree then ends at 331.
    const Integer strip = r.Bottom - kStripHeight;
    const Integer buttonTop = strip + (kStripHeight - kButtonHeight) / 2;
    newFolder_->SetBounds(r.Left, buttonTop, kButtonWidth, kButtonHeight);
    ok_->SetBounds(r.Right - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
    cancel_->SetBounds(ok_->Left() - kGap - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
    Integer bottom = strip;
    if (edit_) {
        edit_->SetBounds(r.Left, bottom - kGap - kEditHeight, r.Width(), kEditHeight);
        bottom = edit_->Top();
    }
    // A hidden label takes no room, so the tree reaches down to the next control.
    if (status_->Visible()) {
        status_->SetBounds(r.Left, bottom - kGap - kStatusHeight, r.Width(), kStatusHeight);
        bottom = status_->Top();
    }
    // The tree takes the height that is left, held at zero when the form is too low for the fixed
    // rows.
    tree_->SetBounds(r.Left, top, r.Width(), std::max<Integer>(0, bottom - kGap - top));
}

void TVUXShellFolderBrowser::CheckBoxClick(TObject*) {
    if (check_) tree_->OptionsBehavior()->SetAutoCheckChildItems(check_->GetChecked());
}

void TVUXShellFolderBrowser::TreeSelect(TObject*, TVUXTreeViewNode* node) {
    // Done ahead of the guard below, so the button also follows a selection change that EditChange
    // causes.
    newFolder_->SetEnabled(node && !node->Path.empty());
    if (!edit_ || syncing_) return;
    // SetText can raise EditChange, which would drop the selection just made; the flag makes it
    // return at once.
    syncing_ = true;
    if (node) edit_->SetText(tree_->GetFullPath(node));
    syncing_ = false;
}

void TVUXShellFolderBrowser::EditChange(TObject*) {
    if (syncing_) return;
    syncing_ = true;
    // Typing replaces the tree's choice. With no selected node and nothing checked, StoreFrom adds
    // nothing and acShellSelectPath goes on to read the typed text.
    tree_->SetSelected(nullptr);
    syncing_ = false;
}

void TVUXShellFolderBrowser::NewFolderClick(TObject*) {
    tree_->CreateDirectory(acShellNewFolder);
}

void TVUXShellFolderBrowser::ReadError(TObject*, TVUXTreeViewNode*, const UnicodeString& path,
                                       const UnicodeString& reason) {
    status_->SetCaption(path + u": " + reason);
    // Only the first error changes the layout; later ones just replace the text.
    if (!status_->Visible()) {
        status_->SetVisible(true);
        LayoutControls();
    }
}

// ---- Routines ----

bool acShellIsDialogActive() {
    return vuxbrowse::g_dialogOpen;
}

bool acShellSelectPath(const UnicodeString& path, TVUXShellTreePaths* paths, bool& recursive,
                       HWND ownerWindow, TVUXShellSelectOptions options) {
    // A refusal leaves paths and recursive untouched.
    if (vuxbrowse::g_dialogOpen || !paths) return false;
    std::unique_ptr<TVUXShellFolderBrowser> form(rtl::New<TVUXShellFolderBrowser>(ownerWindow, options));
    if (TVUXCheckBox* check = form->CheckBox()) {
        check->SetChecked(recursive);
        // Called directly so that the tree gets the starting state even if SetChecked changes
        // nothing and raises no click.
        form->CheckBoxClick(check);
    }
    form->Tree()->HandleNeeded();
    form->Tree()->SetSelectedPath(path);
    const Integer result = form->ShowModal();
    // The bounds the user chose stay for the next dialog.
    vuxbrowse::g_lastBounds = form->BoundsRect();
    // Once true it stays true. A dialog opened at remembered bounds and left alone compares equal,
    // and would otherwise send the next one back to the centre.
    vuxbrowse::g_reuseBounds = vuxbrowse::g_reuseBounds || form->BoundsRect() != form->ShownBounds();
    if (result != mrOk) return false;
    // The set may already hold the caller's entries, so success and the use of typed text both
    // depend on growth, not on the count itself.
    const Integer before = paths->GetCount();
    paths->StoreFrom(form->Tree());
    const bool checked = form->CheckBox() && form->CheckBox()->GetChecked();
    if (form->PathEdit() && paths->GetCount() == before) {
        UnicodeString typed = WideTrim(form->PathEdit()->Text());
        vuxUnquot(typed);
        // Trimmed a second time because removing the quotes can expose blanks that were inside
        // them.
        typed = WideTrim(typed);
        if (!typed.empty() && !paths->ContainsPathPart(typed)) paths->Add(typed, checked);
    }
    // Written only after OK, and false when the form has no check box.
    recursive = checked;
    return paths->GetCount() > before;
}

bool acShellSelectPath(UnicodeString& path, bool& recursive, HWND ownerWindow) {
    TVUXShellTreePaths paths;
    if (!acShellSelectPath(path, &paths, recursive, ownerWindow, TVUXShellSelectOptions{ssoRecursive}))
        return false;
    // Index 0 is valid here: the local set started empty and true means that at least one path was
    // added. On false, path keeps the caller's value.
    path = paths.GetPath(0);
    return true;
}

bool acShellSelectPath(UnicodeString& path, HWND ownerWindow) {
    TVUXShellTreePaths paths;
    // Only fills the parameter; without ssoRecursive there is no check box to read it from or
    // report it to.
    bool recursive = false;
    if (!acShellSelectPath(path, &paths, recursive, ownerWindow, TVUXShellSelectOptions{})) return false;
    path = paths.GetPath(0);
    return true;
}

UnicodeString acShellSelectPathEx(const UnicodeString& path, HWND ownerWindow) {
    UnicodeString chosen = path;
    return acShellSelectPath(chosen, ownerWindow) ? chosen : path;
}
