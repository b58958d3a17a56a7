/*
 * Runs file, text-input and memo dialogs modally and hands their results back to the caller. For
 * files, Execute makes a wrapper that turns the dialog's properties into a shell request; the
 * wrapper runs it and writes the chosen paths and filter index back into the dialog, from which
 * Execute then derives the file name. The input and memo boxes build a form, show it and copy the
 * text out only when it closes with mrOk. Two pieces of state outlive a dialog: the replaceable
 * runner that answers file requests, and the last client size of the memo box.
 */
#include "runtime/controls/VUX.Dialogs.h"

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/Menus.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"

// The two button captions are read when an input dialog is constructed, so a new language shows in
// dialogs made after the change, not in one already open.
UnicodeString acLangButtonOK = u"OK";
UnicodeString acLangButtonCancel = u"Cancel";
UnicodeString acLangFolderBrowserCaption = u"Browse Folder";
UnicodeString acLangFolderBrowserRecursive = u"With SubFolders";

namespace vuxdialogs {

// One option's bit in the flags of the classic dialog and in those of the item-based one; 0 means
// the option has no bit there and adds nothing.
struct OptionFlags {
    DWORD classic, item;
};

// In the order of TVUXFileDialogOption.
constexpr OptionFlags kOptionFlags[] = {
    {0x2, 0x2},
    {0x4, 0},
    {0x8, 0x8},
    {0x100, 0x100},
    {0x200, 0x200},
    {0x800, 0x800},
    {0x1000, 0x1000},
    {0x2000, 0x2000},
    {0x4000, 0x4000},
    {0x8000, 0x8000},
    {0x10000, 0x10000},
    {0x20000, 0},
    {0x100000, 0x100000},
    {0x400000, 0},
    {0x800000, 0},
    {0x2000000, 0x2000000},
    {0x10000000, 0x10000000},
};
// An option's value is its row number, so an enumerator added without a row stops the build here.
// Only the number of rows is checked: two swapped rows would still compile.
static_assert(std::size(kOptionFlags) == ofForceShowHidden + 1);

// Empty until SetRunner fills it, and while empty the shell's own dialog is used. Being a local
// static, it is constructed on first use, so it can be set even during start-up of another unit.
TVUXFileDialog::TRunner& Runner() {
    static TVUXFileDialog::TRunner runner;
    return runner;
}

// Restores the current folder however the dialog ends.
struct CurrentDirScope {
    // Read when the scope is entered, so the scope has to be opened before the dialog can change
    // the folder.
    UnicodeString saved = WideGetCurrentDir();
    ~CurrentDirScope() { WideSetCurrentDir(saved); }
};

// Pairs ModalStarted with ModalFinished even when the dialog throws. It can't be copied, since a
// copy would finish the same modal state twice.
struct ModalScope {
    ModalScope() { Application->ModalStarted(); }
    ~ModalScope() { Application->ModalFinished(); }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
};

// Splits a mask at semicolons, trims the pieces and drops blank ones: "*.bmp; *.png;" gives
// "*.bmp" and "*.png". An empty mask gives an empty list.
std::vector<UnicodeString> SplitMask(const UnicodeString& mask) {
    std::vector<UnicodeString> out;
    std::size_t at = 0;
    // When no semicolon is left, end is the mask's size and the next start lies one past it, which
    // ends the loop: for "*.a;*.b" (7 characters) the starts are 0, 4 and then 8.
    while (at <= mask.size()) {
        const std::size_t end = std::min(mask.find(u';', at), mask.size());
        UnicodeString p = WideTrim(mask.substr(at, end - at));
        if (!p.empty()) out.push_back(p);
        at = end + 1;
    }
    return out;
}

// Client size in pixels, without the frame. The next memo dialog opens with it, and
// WideMemoEditBox updates it after each run.
TSize g_memoSize{360, 230};

} // namespace vuxdialogs

// The option indexes the table unchecked, so it must be one of the enumerators.
DWORD vuxFileDialogClassicFlag(TVUXFileDialogOption option) {
    return vuxdialogs::kOptionFlags[option].classic;
}

DWORD vuxFileDialogItemOption(TVUXFileDialogOption option) {
    return vuxdialogs::kOptionFlags[option].item;
}

// Joins the bits of the options that are set: rows 0 and 4 give 0x2 | 0x200 = 0x202.
DWORD vuxFileDialogClassicFlags(TVUXFileDialogOptions options) {
    DWORD flags = 0;
    for (int o = ofOverwritePrompt; o <= ofForceShowHidden; ++o)
        if (options.Contains(TVUXFileDialogOption(o)))
            flags |= vuxFileDialogClassicFlag(TVUXFileDialogOption(o));
    return flags;
}

// Options without an item-based bit drop out silently: rows 0 and 1 give 0x2 here, but 0x6 as
// classic flags.
DWORD vuxFileDialogItemOptions(TVUXFileDialogOptions options) {
    DWORD flags = 0;
    for (int o = ofOverwritePrompt; o <= ofForceShowHidden; ++o)
        if (options.Contains(TVUXFileDialogOption(o)))
            flags |= vuxFileDialogItemOption(TVUXFileDialogOption(o));
    return flags;
}

// Turns "Text|*.txt|All|*.*" into ("Text", "*.txt") and ("All", "*.*"). A last name without a mask
// gets an empty one, and an empty filter gives no pairs. Masks stay whole; SplitMask cuts them.
// Pair i belongs to the one-based filter index i + 1.
std::vector<std::pair<UnicodeString, UnicodeString>> vuxSplitFileFilter(const UnicodeString& filter) {
    std::vector<UnicodeString> parts;
    if (!filter.empty()) {
        std::size_t at = 0;
        for (;;) {
            const std::size_t end = filter.find(u'|', at);
            parts.push_back(filter.substr(at, end == UnicodeString::npos ? UnicodeString::npos : end - at));
            // Must come before the step below: npos + 1 wraps to 0 and would start the filter over
            // without end.
            if (end == UnicodeString::npos) break;
            at = end + 1;
        }
    }
    std::vector<std::pair<UnicodeString, UnicodeString>> pairs;
    for (std::size_t i = 0; i < parts.size(); i += 2)
        pairs.emplace_back(parts[i], i + 1 < parts.size() ? parts[i + 1] : UnicodeString());
    return pairs;
}

// ---- Wrappers ------------------------------------------------------------------------------------

TVUXFileDialogCustomWrapper::TVUXFileDialogCustomWrapper(HWND ownerWindow, TVUXFileDialog* dialog,
                                                         bool saveDialog)
    : dialog_(dialog), parentWnd_(ownerWindow ? ownerWindow : Application->MainFormHandle()),
      saveDialog_(saveDialog) {
    // Only a save completes a typed name, so an open dialog leaves the list empty.
    if (saveDialog_) PopulateDefaultExts();
}

// Collects the extensions of all masks without their "*.", joined by semicolons:
// "Images|*.bmp;*.png|All|*.*" gives "bmp;png;*". A wildcard can therefore stay in the list, and
// whoever uses an entry has to check for it.
void TVUXFileDialogCustomWrapper::PopulateDefaultExts() {
    for (const auto& [name, mask] : vuxSplitFileFilter(dialog_->Filter())) {
        UnicodeString part = mask;
        for (std::size_t at; (at = part.find(u"*.")) != UnicodeString::npos;)
            part.erase(at, 2);
        if (!defaultExts_.empty() && defaultExts_.back() != u';') defaultExts_ += u';';
        defaultExts_ += part;
    }
    if (!defaultExts_.empty() && defaultExts_.back() == u';') defaultExts_.pop_back();
}

// Runs the request and stores the outcome in the dialog. It only appends to files_, so
// TVUXFileDialog::Execute clears the list first. A cancel, or a choice without files, returns
// false and leaves the list and the filter index untouched.
bool TVUXFileDialogCustomWrapper::RunStandIn(const shell::FileDialogRequest& request) {
    shell::FileDialogResult result;
    shell::FileDialogOutcome outcome;
    // An installed runner replaces the shell dialog altogether, message pump included.
    if (auto& runner = vuxdialogs::Runner())
        outcome = runner(request, result);
    else
        outcome = shell::RunFileDialog(request, result, [] {
            // Keeps the application's messages flowing while the dialog is open, and returns false
            // once the application has terminated.
            Application->ProcessMessages();
            return !Application->Terminated();
        });
    if (outcome != shell::FileDialogOutcome::Chosen || result.files.empty()) return false;
    for (const auto& f : result.files)
        dialog_->files_->Add(f);
    // The result counts filters from 0 and the dialog from 1; a negative index keeps the previous
    // one. AutoExtension reads this value later, so the extension follows the type the user
    // picked.
    if (result.filterIndex >= 0) dialog_->filterIndex_ = result.filterIndex + 1;
    return true;
}

// Turns each "|" into a null and appends one more. The nulls count towards the length:
// "Text|*.txt" has 10 characters and the result 11.
UnicodeString TVUXFileDialogOldStyleWrapper::AllocFilterStr(const UnicodeString& filter) {
    UnicodeString out = filter;
    for (auto& c : out)
        if (c == u'|') c = u'\0';
    out.push_back(u'\0');
    return out;
}

// Reads the null-separated buffer of the classic dialog. With several files the first text is the
// folder and the rest are names: "C:\Pics", "a.png", "b.png" give "C:\Pics\a.png" and
// "C:\Pics\b.png". With one file the first text is already its full path.
void TVUXFileDialogOldStyleWrapper::GetFileNames(const UnicodeString& buffer, bool multiSelect,
                                                 TVUXStringList* list) {
    // The text from a position up to the next null, or to the buffer's end when no null follows.
    auto textAt = [&](std::size_t at) {
        const std::size_t end = std::min(buffer.find(u'\0', at), buffer.size());
        return buffer.substr(at, end - at);
    };
    const UnicodeString first = textAt(0);
    if (!multiSelect) {
        list->Add(first);
        return;
    }
    // Skips the first text and its null. If nothing follows, the user chose a single file even
    // though several were allowed.
    std::size_t at = first.size() + 1;
    if (at >= buffer.size() || buffer[at] == u'\0') {
        list->Add(first);
        return;
    }
    for (UnicodeString name; at < buffer.size() && !(name = textAt(at)).empty(); at += name.size() + 1) {
        // A name that starts with a slash or a drive such as "C:\" is already a full path and must
        // not get the folder in front.
        const bool absolute = (!name.empty() && name[0] == u'\\') || name[0] == u'/' ||
                              (name.size() > 3 && name[1] == u':' && name[2] == u'\\');
        list->Add(absolute ? name : WideIncludeTrailingPathDelimiter(first) + name);
    }
}

// The hook and explorer bits are set whatever the options are; the options add their classic bits.
DWORD TVUXFileDialogOldStyleWrapper::PrepareFlags() const {
    constexpr DWORD OFN_ENABLEHOOK = 0x20, OFN_EXPLORER = 0x80000;
    return OFN_ENABLEHOOK | OFN_EXPLORER | vuxFileDialogClassicFlags(Dialog()->Options());
}

// Differs from the Vista-style wrapper in two ways: the folder is passed on without checking that
// it exists, and a chosen name gets no extension here.
bool TVUXFileDialogOldStyleWrapper::Execute() {
    // The classic dialog's flags mean on the stand-in what the item-based options do.
    constexpr DWORD OFN_OVERWRITEPROMPT = 0x2, OFN_ALLOWMULTISELECT = 0x200;
    const DWORD flags = PrepareFlags();
    shell::FileDialogRequest request;
    request.save = SaveDialog();
    request.multiSelect = !SaveDialog() && (flags & OFN_ALLOWMULTISELECT);
    request.overwritePrompt = (flags & OFN_OVERWRITEPROMPT) != 0;
    request.title = Dialog()->Title();
    request.folder = Dialog()->InitialDir();
    // The request wants a bare name and a folder. The file's own folder counts only when
    // InitialDir is empty.
    if (!Dialog()->FileName().empty()) {
        request.fileName = WideExtractFileName(Dialog()->FileName());
        if (request.folder.empty()) request.folder = WideExtractFilePath(Dialog()->FileName());
    }
    for (const auto& [name, mask] : vuxSplitFileFilter(Dialog()->Filter()))
        request.filters.push_back({name, vuxdialogs::SplitMask(mask)});
    // The dialog counts filters from 1 and the request from 0.
    request.filterIndex = Dialog()->FilterIndex() - 1;
    request.owner = ParentWnd();
    return RunStandIn(request);
}

void TVUXFileDialogVistaStyleWrapper::Initialize(shell::FileDialogRequest& request) {
    request.save = SaveDialog();
    request.title = Dialog()->Title();
    const TVUXFileDialogOptions options = Dialog()->Options();
    request.overwritePrompt = options.Contains(ofOverwritePrompt);
    // A save names one target, so the multi-select option is ignored for it.
    request.multiSelect = !SaveDialog() && options.Contains(ofAllowMultiSelect);
    UnicodeString folder = Dialog()->InitialDir();
    if (!Dialog()->FileName().empty()) {
        request.fileName = WideExtractFileName(Dialog()->FileName());
        if (folder.empty()) folder = WideExtractFilePath(Dialog()->FileName());
    }
    // As the system dialog does, a folder that is not there is not opened.
    if (!folder.empty() && WideDirectoryExists(folder)) request.folder = folder;
    request.owner = ParentWnd();
}

// A filter with an empty mask still gets an entry, so positions in the request keep matching the
// dialog's filter index.
void TVUXFileDialogVistaStyleWrapper::InitializeFilter(shell::FileDialogRequest& request) {
    for (const auto& [name, mask] : vuxSplitFileFilter(Dialog()->Filter()))
        request.filters.push_back({name, vuxdialogs::SplitMask(mask)});
    request.filterIndex = Dialog()->FilterIndex() - 1;
}

bool TVUXFileDialogVistaStyleWrapper::Execute() {
    shell::FileDialogRequest request;
    Initialize(request);
    InitializeFilter(request);
    if (!RunStandIn(request)) return false;
    // The system dialog gives a save without extension the selected type's, else the default.
    TVUXFileDialog* d = Dialog();
    if (SaveDialog() && !DefaultExts().empty() && d->Files()->GetCount() == 1 &&
        WideExtractFileExt(d->Files()->GetString(0)).empty()) {
        // Asks for the selected type's extension by way of a dummy name: "x" comes back as
        // "x.png", and cutting its first character leaves ".png". If the type names none, "x"
        // comes back unchanged and ext becomes empty.
        UnicodeString ext = d->AutoExtension(u"x");
        ext = ext.size() > 1 ? ext.substr(1) : UnicodeString();
        if (ext.empty()) {
            // Falls back to the first default extension: "bmp;png;*" gives ".bmp". A wildcard
            // entry gives ".*", which is no extension and is cleared, so the name then stays as
            // typed.
            ext = u"." + DefaultExts().substr(0, DefaultExts().find(u';'));
            if (ext.find_first_of(u"*?") != UnicodeString::npos || ext == u".") ext.clear();
        }
        if (!ext.empty()) {
            const UnicodeString name = d->Files()->GetString(0) + ext;
            d->Files()->Clear();
            d->Files()->Add(name);
        }
    }
    return true;
}

// ---- TVUXFileDialog ------------------------------------------------------------------------------

TVUXFileDialog::TVUXFileDialog(TComponent* owner)
    : TComponent(owner), files_(std::make_unique<TVUXStringList>()) {}

TVUXFileDialog::~TVUXFileDialog() = default;

// File name and initial folder replace each other, so the one set last decides where the dialog
// opens. Execute writes fileName_ directly, so after a run both can be filled; the initial folder
// then still wins.
void TVUXFileDialog::SetFileName(const UnicodeString& value) {
    fileName_ = value;
    initialDir_.clear();
}

void TVUXFileDialog::SetInitialDir(const UnicodeString& value) {
    initialDir_ = value;
    fileName_.clear();
}

// Applies to every file dialog of the process. The previous runner is returned so that a caller
// can put it back; an empty one restores the shell dialog.
TVUXFileDialog::TRunner TVUXFileDialog::SetRunner(TRunner runner) {
    return std::exchange(vuxdialogs::Runner(), std::move(runner));
}

std::unique_ptr<TVUXFileDialogCustomWrapper> TVUXFileDialog::CreateWrapper(bool saveDialog,
                                                                           HWND ownerWindow) {
    // The stand-in is the item-based dialog's counterpart; the classic wrapper stays for callers
    // that ask for it by name.
    return std::make_unique<TVUXFileDialogVistaStyleWrapper>(ownerWindow, this, saveDialog);
}

// Returns true when a file was chosen. After a cancel, Files is empty, while the file name,
// initial folder and filter index keep their values.
bool TVUXFileDialog::Execute(bool saveDialog, HWND ownerWindow) {
    // Declared before the modal scope and so destroyed after it: the modal state ends first, then
    // the folder is restored.
    const vuxdialogs::CurrentDirScope cwd;
    const vuxdialogs::ModalScope modal;
    files_->Clear();
    bool ok = false;
    {
        auto wrapper = CreateWrapper(saveDialog, ownerWindow);
        ok = wrapper->Execute();
    }
    if (!ok) {
        files_->Clear();
        return false;
    }
    fileName_ = files_->GetCount() > 0 ? files_->GetString(0) : UnicodeString();
    // Only fileName_ gets the extension here; the entry in files_ stays as the wrapper left it, so
    // the two can differ.
    if (saveDialog && saveDialogAutoExt_) fileName_ = AutoExtension(fileName_);
    return true;
}

// Gives a name the extension of the selected filter. With "BMP|*.bmp|PNG|*.png" and index 2, "a"
// becomes "a.png", "a.bmp" becomes "a.png" and "a.v2" becomes "a.v2.png". An index outside the
// filters leaves the name unchanged.
UnicodeString TVUXFileDialog::AutoExtension(const UnicodeString& fileName) const {
    const auto pairs = vuxSplitFileFilter(filter_);
    if (filterIndex_ < 1 || filterIndex_ > Integer(pairs.size())) return fileName;
    const UnicodeString& mask = pairs[filterIndex_ - 1].second;
    // Takes the first mask without its star: in "*.jpg;*.png" the semicolon is at 5, so 4
    // characters from position 1 give ".jpg".
    UnicodeString ext = mask.size() > 1
                            ? mask.substr(1, mask.find(u';') == UnicodeString::npos ? UnicodeString::npos
                                                                                    : mask.find(u';') - 1)
                            : UnicodeString();
    // A mask such as "*.*" names no extension to give.
    if (ext.size() < 2 || ext[0] != u'.' || ext.find_first_of(u"*?") != UnicodeString::npos) return fileName;
    // Every mask of the filter as an extension list, each entry closed by ";".
    UnicodeString list;
    for (const auto& [name, m] : pairs)
        for (const auto& p : vuxdialogs::SplitMask(m))
            list += p + u";";
    // Only an extension known to one of the filters is replaced. Any other is taken as part of the
    // name and kept, with the new one added after it.
    if (!WideExtractFileExt(fileName).empty() && WideIsOurFile(list, fileName))
        return WideChangeFileExt(fileName, ext);
    return fileName + ext;
}

// ---- Dialog frame --------------------------------------------------------------------------------

void TVUXDialogFrame::Dispatch(TMessage& message) {
    // Enter and Escape without modifiers close the dialog wherever the focus is. Setting Result
    // and returning early keeps the base form from handling the key again; with a modifier held,
    // the key goes on to the base.
    if (message.Msg == CM_DIALOGKEY && (message.WParam == VK_RETURN || message.WParam == VK_ESCAPE)) {
        // GetKeyState is negative while a key is down. Bit 0x20000000 of a key message's LParam is
        // also set while Alt is held.
        const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0,
                   alt = (message.LParam & 0x20000000) != 0 || GetKeyState(VK_MENU) < 0;
        if (!ctrl && !shift && !alt) {
            SetModalResult(message.WParam == VK_RETURN ? mrOk : mrCancel);
            message.Result = 1;
            return;
        }
    }
    // A child's key once the shortcuts had it: Ctrl+Enter confirms and Escape cancels also from
    // a memo, which takes both as its own keys otherwise.
    if (message.Msg == CM_CHILDKEY && FormState().Contains(fsModal) && GetKeyState(VK_SHIFT) >= 0 &&
        GetKeyState(VK_MENU) >= 0) {
        // Plain Enter is left to the child, so a memo can still start a new line, and Ctrl+Escape
        // is left alone too.
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        if ((message.WParam == VK_RETURN && ctrl) || (message.WParam == VK_ESCAPE && !ctrl)) {
            SetModalResult(message.WParam == VK_RETURN ? mrOk : mrCancel);
            message.Result = 1;
            return;
        }
    }
    TVUXForm::Dispatch(message);
}

// Prefers the form that holds the owner control, so the dialog stays above the window it was
// opened from. The check against this keeps the dialog from becoming its own owner.
HWND TVUXDialogFrame::OwnerWindow() {
    if (auto* control = dynamic_cast<TWinControl*>(Owner()))
        if (TCustomForm* form = GetParentForm(control); form && form != this) return form->Handle();
    return TVUXForm::OwnerWindow();
}

// ---- Input query ---------------------------------------------------------------------------------

TVUXInputQueryDialog::TVUXInputQueryDialog(TComponent* owner) : TVUXDialogFrame(owner) {
    SetPosition(poOwnerFormCenter);
    SetBorderStyle(bsDialog);
    SetDoubleBuffered(true);
    HandleNeeded(); // the client size needs the frame's
    SetClientSize(335, 90);
    // The dialog owns the controls it creates here and frees them with itself, so the members are
    // plain pointers that must not be deleted.
    prompt_ = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
    prompt_->SetParent(this);
    prompt_->SetBounds(10, 10, 320, 13);
    edit_ = rtl::New<TVUXEdit>(static_cast<TComponent*>(this));
    edit_->SetParent(this);
    edit_->SetBounds(10, 25, 318, 20);
    ok_ = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    ok_->SetParent(this);
    ok_->SetBounds(74, 55, 96, 25);
    ok_->SetCaption(acLangButtonOK);
    // A click on a button with a modal result ends ShowModal with that value, so no click handler
    // is needed.
    ok_->SetModalResult(mrOk);
    cancel_ = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    cancel_->SetParent(this);
    cancel_->SetBounds(184, 55, 96, 25);
    cancel_->SetCaption(acLangButtonCancel);
    cancel_->SetModalResult(mrCancel);
    cancel_->SetCursor(crHandPoint);
    FocusControl(edit_);
}

namespace vuxdialogs {

// Writes to value only after mrOk, so a cancel leaves the caller's text as it was.
bool RunInputQuery(const UnicodeString& caption, const UnicodeString& prompt, UnicodeString& value,
                   const TVUXTextSelection& selection, bool numbers, TComponent* owner) {
    std::unique_ptr<TVUXInputQueryDialog> dialog(rtl::New<TVUXInputQueryDialog>(owner));
    dialog->SetCaption(caption);
    dialog->Edit()->SetNumbersOnly(numbers);
    dialog->Edit()->SetText(value);
    // Has to follow SetText, since the selection refers to positions in the new text.
    dialog->Edit()->SetSelection(selection);
    dialog->Prompt()->SetCaption(prompt);
    if (dialog->ShowModal() != mrOk) return false;
    value = dialog->Edit()->Text();
    return true;
}

} // namespace vuxdialogs

// Selects the whole preset text, so typing replaces it.
bool WideInputQuery(const UnicodeString& caption, const UnicodeString& prompt, UnicodeString& value,
                    TComponent* owner) {
    return vuxdialogs::RunInputQuery(caption, prompt, value, WideMakeSelection(0, Integer(value.size())),
                                     false, owner);
}

bool WideInputQuery(const UnicodeString& caption, const UnicodeString& prompt, UnicodeString& value,
                    const TVUXTextSelection& selection, TComponent* owner) {
    return vuxdialogs::RunInputQuery(caption, prompt, value, selection, false, owner);
}

bool WideInputQuery(const UnicodeString& caption, const UnicodeString& prompt, Integer& value,
                    TComponent* owner) {
    UnicodeString text = IntToStr(value);
    if (!vuxdialogs::RunInputQuery(caption, prompt, text, WideMakeSelection(0, Integer(text.size())), true,
                                   owner))
        return false;
    // Confirmed text that is no valid number, an empty one included, gives 0 and still returns
    // true: " 42 " gives 42 and "" gives 0. After a cancel this line isn't reached and value keeps
    // its number.
    value = StrToIntDef(WideTrim(text), 0);
    return true;
}

// ---- Memo dialog ---------------------------------------------------------------------------------

TVUXMemoEditDialog::TVUXMemoEditDialog(HWND ownerWindow) : TVUXDialogFrame(ownerWindow, true) {
    SetPosition(poMainFormCenter);
    SetBorderStyle(bsSizeable);
    SetBorderIcons({biSystemMenu});
    SetDoubleBuffered(true);
    HandleNeeded(); // the client size needs the frame's
    SetClientSize(vuxdialogs::g_memoSize.cx, vuxdialogs::g_memoSize.cy);
    // The minimum is the client's; the constraints hold the whole window.
    Constraints()->SetMinWidth(320 + Width() - ClientWidth());
    Constraints()->SetMinHeight(240 + Height() - ClientHeight());
    // Read back from the window rather than taken from the remembered size, so the layout fits the
    // size the window really has.
    const Integer w = ClientWidth(), h = ClientHeight();
    memo_ = rtl::New<TVUXMemo>(static_cast<TComponent*>(this));
    memo_->SetParent(this);
    // The 41 pixels below the memo are an 8 pixel gap, the 25 pixel buttons and an 8 pixel margin.
    // In a 360 by 240 client area the memo is 344 by 191 and ends at 199, and the buttons run from
    // 207 to 232.
    memo_->SetBounds(8, 8, w - 16, h - 8 - 41);
    // Set after the bounds, because anchors keep the distances to the edges that the control has
    // at that moment.
    memo_->SetAnchors({akLeft, akTop, akRight, akBottom});
    const Integer buttonsTop = memo_->Top() + memo_->Height() + 8;
    cancel_ = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    cancel_->SetParent(this);
    cancel_->SetBounds(memo_->Left() + memo_->Width() - 121, buttonsTop, 121, 25);
    cancel_->SetModalResult(mrCancel);
    cancel_->SetAnchors({akRight, akBottom});
    ok_ = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    ok_->SetParent(this);
    // Placed from the Cancel button's left edge, which is why Cancel is created first. The tab
    // order below puts OK before it again.
    ok_->SetBounds(cancel_->Left() - 8 - 121, buttonsTop, 121, 25);
    ok_->SetModalResult(mrOk);
    ok_->SetAnchors({akRight, akBottom});
    memo_->SetTabOrder(0);
    ok_->SetTabOrder(1);
    cancel_->SetTabOrder(2);
    FocusControl(memo_);
}

TSize TVUXMemoEditDialog::RememberedSize() {
    return vuxdialogs::g_memoSize;
}

void TVUXMemoEditDialog::SetRememberedSize(TSize size) {
    vuxdialogs::g_memoSize = size;
}

// Edits lines in a memo and returns whether the user confirmed. The caller's lines change only on
// OK; with null lines the memo is not filled and the edited text is dropped.
bool WideMemoEditBox(const UnicodeString& caption, const UnicodeString& okCaption,
                     const UnicodeString& cancelCaption, TStrings* lines, TPopupMenu* popupMenu,
                     HWND ownerWindow) {
    std::unique_ptr<TVUXMemoEditDialog> dialog(rtl::New<TVUXMemoEditDialog>(ownerWindow));
    dialog->SetCaption(caption);
    dialog->OkButton()->SetCaption(okCaption);
    dialog->CancelButton()->SetCaption(cancelCaption);
    if (lines) dialog->Memo()->GetLines()->SetText(lines->GetText());
    dialog->Memo()->SetPopupMenu(popupMenu);
    const bool ok = dialog->ShowModal() == mrOk;
    if (ok && lines) lines->SetText(dialog->Memo()->GetLines()->GetText());
    // Remembered after a cancel too. It has to be the client size, because the constructor passes
    // it to SetClientSize: with the outer size the dialog would grow by its frame each time it
    // opened.
    TVUXMemoEditDialog::SetRememberedSize(TSize{dialog->ClientWidth(), dialog->ClientHeight()});
    return ok;
}

ZOLV_CLASS_IMPL(TVUXFileDialogCustomWrapper)
ZOLV_CLASS_IMPL(TVUXFileDialogOldStyleWrapper)
ZOLV_CLASS_IMPL(TVUXFileDialogVistaStyleWrapper)
ZOLV_CLASS_IMPL(TVUXFileDialog)
ZOLV_CLASS_IMPL(TVUXDialogFrame)
ZOLV_CLASS_IMPL(TVUXInputQueryDialog)
ZOLV_CLASS_IMPL(TVUXMemoEditDialog)
