/*
 * Shows the bookmarks in two list windows, a manager form and a popup, and edits a single bookmark
 * in a modal dialog. Both lists are filled from BookmarksManager() through
 * TZOLVBookmarksListHelper, and their rows point at the manager's own bookmarks. Adding, removing
 * and editing go to the manager, whose listeners then repaint or refill the open lists. Each
 * window registers its listener while it is built and takes it off in its destructor. A closed
 * popup is not deleted at once but queued with a releaser, whose timer frees it later.
 */
#include "player/dialogs/ZOLV.Dialogs.Bookmarks.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/MessageBox.h"
#include "player/app/ZOLV.Dialogs.Playlists.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/VUX.Styles.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/VUX.Editors.Spin.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.IO.h"

#include <cmath>
#include <set>

ZOLV_CLASS_IMPL(TZOLVBookmarkListViewItem)
ZOLV_CLASS_IMPL(TZOLVBookmarksManagerForm)
ZOLV_CLASS_IMPL(TZOLVBookmarksEditorForm)
ZOLV_CLASS_IMPL(TZOLVBookmarkPopup)
ZOLV_CLASS_IMPL(TZOLVBookmarkMenuService)
ZOLV_CLASS_IMPL(TRUKBookmarksProvider)

namespace {
// Posted by the manager form to itself after a column click; its Dispatch then refills the list if
// no column is sorted any more.
constexpr UINT kFillLater = WM_USER + 1;
// The function keys have consecutive codes, so F3 is two above F1.
constexpr WPARAM kVkF3 = VK_F1 + 2;

// The one manager form, or null. ShowBookmarksManager creates it on demand and the form's
// destructor clears it, so a later call builds a new one.
TZOLVBookmarksManagerForm* gBookmarksForm = nullptr;
// The popup that is open now. It is cleared as soon as the popup closes, while the object itself
// lives on until the releaser frees it.
TZOLVBookmarkPopup* gBookmarkPopup = nullptr;

// A static inside a function is built at first use, so it doesn't depend on the order in which
// other files' globals are set up. It may hold an empty function, which the popup's constructor
// tests for.
TZOLVMenuStyleSource& StyleSource() {
    static TZOLVMenuStyleSource source;
    return source;
}

// Empty by default, in which case EditBookmark shows the form modally.
TZOLVBookmarkEditorRunner& EditorRunner() {
    static TZOLVBookmarkEditorRunner runner;
    return runner;
}

// A bookmarks listener as a member of a window.
template <class W> class TWindowBookmarksListener : public TZOLVWindowListener<IZOLVBookmarksListener> {
public:
    explicit TWindowBookmarksListener(W* window) : window_(window) {}

protected:
    // Not owned. The window owns its listener and takes it off the manager in its destructor, so
    // the pointer is valid for as long as notifications can come.
    W* window_;
};

// The bookmarks of a group and its descendants, depth first, that match the words.
void Collect(TZOLVBookmarkGroup* group, const TVUXStringMask& mask, std::vector<TZOLVBookmark*>& out) {
    for (Integer i = 0; i < group->BookmarkCount(); ++i) {
        TZOLVBookmark* b = group->Bookmarks(i);
        // One condition over the three fields, so a bookmark that matches in several of them is
        // still added once.
        if (mask.Compare(b->Title()) || mask.Compare(b->FileName()) || mask.Compare(b->Notes()))
            out.push_back(b);
    }
    // The group's own bookmarks come before those of its subgroups, which keeps the rows of one
    // group together in the list.
    for (Integer i = 0; i < group->GroupCount(); ++i)
        Collect(group->Groups(i), mask, out);
}

// dynamic_cast gives null for a null item as well as for a row of another class, so one test
// covers both and callers must check the result.
TZOLVBookmark* RowBookmark(TVUXCustomListView* list, Integer row) {
    auto* item = dynamic_cast<TZOLVBookmarkListViewItem*>(list->Items()->GetItem(row));
    return item ? item->Bookmark() : nullptr;
}

} // namespace

// ---- Rows and lists ----

UnicodeString ZOLVBookmarkPositionText(Integer seconds) {
    return TVUXTimeFormat::FormatEx(float(seconds), u"HMS;:;Z");
}

// Walks from the group up to the root and puts each title in front. The root has no parent and is
// left out: Jazz within Radio gives "Jazz", then "Radio\Jazz". The root itself, or a null group,
// gives an empty caption.
UnicodeString ZOLVBookmarkGroupCaption(const TZOLVBookmarkGroup* group) {
    UnicodeString caption;
    for (const TZOLVBookmarkGroup* g = group; g && g->Parent(); g = g->Parent())
        caption = caption.empty() ? g->Title() : g->Title() + u"\\" + caption;
    return caption;
}

// The row stores no text and reads the bookmark on each request, so a repaint is enough to show a
// changed title. The indexes must match the order in which the manager form adds its columns; the
// popup uses only index 0.
UnicodeString TZOLVBookmarkListViewItem::GetString(Integer index) const {
    const TZOLVBookmark* b = Bookmark();
    if (!b) return {};
    switch (index) {
    case 0:
        return b->Title();
    case 1:
        return b->FileName();
    case 2:
        return ZOLVBookmarkPositionText(b->Position());
    case 3:
        return b->Notes();
    default:
        return {};
    }
}

void TZOLVBookmarksListHelper::SetItemClass(TVUXListViewItemClass& cls) {
    // The list calls this factory for each new row. Without it RowBookmark's cast would find no
    // bookmark, so both windows hook this up before their first Fill.
    cls = &ListViewCreateItem<TZOLVBookmarkListViewItem>;
}

// Rebuilds the rows from the manager's tree. The focus is kept by row number and not by bookmark,
// so after a removal it lands on whatever has moved into that place.
void TZOLVBookmarksListHelper::Fill(TVUXCustomListView* list, const UnicodeString& search) {
    std::vector<TZOLVBookmark*> found;
    Collect(BookmarksManager(), TVUXStringMask(search), found);
    // Read before Clear, which takes the rows and the focus with them.
    const Integer focused = list->ItemIndex();
    list->BeginUpdate();
    list->Clear();
    for (TZOLVBookmark* b : found)
        list->Add()->Data = b;
    // With 5 rows left, a focus of 7 becomes 4, and -1 for no focus becomes 0. An empty result has
    // to be skipped, because std::clamp is undefined when its upper bound, here -1, lies below the
    // lower one.
    if (!found.empty()) list->SetFocusedItem(std::clamp(focused, Integer(0), list->GetCount() - 1), false);
    list->EndUpdate();
}

// Carries the order of the rows over to the manager after a drag. Bookmarks move only within their
// own group, even if a row was dropped among the rows of another.
void TZOLVBookmarksListHelper::ApplyRowOrder(TVUXCustomListView* list) {
    TZOLVBookmarksManager* manager = BookmarksManager();
    // The loop reads the rows while it moves the bookmarks. The moves are bracketed as one update,
    // because a listener that refilled this list halfway would change the rows under the loop.
    manager->BeginUpdate();
    // Each group's rows keep their bookmarks in row order; rows of other groups do not count.
    std::map<TZOLVBookmarkGroup*, Integer> next;
    // The map starts each group at 0. For rows a1, b1, a2 of groups A and B, a1 goes to place 0 of
    // A, b1 to place 0 of B and a2 to place 1 of A.
    for (Integer i = 0; i < list->GetCount(); ++i)
        if (TZOLVBookmark* b = RowBookmark(list, i))
            if (TZOLVBookmarkGroup* g = b->Group()) b->MoveTo(next[g]++);
    manager->EndUpdate();
}

// The result follows the order of the rows, not the order in which they were selected. allWhenNone
// takes effect only when no row at all is selected.
std::vector<TZOLVBookmark*> TZOLVBookmarksListHelper::Selected(TVUXCustomListView* list, bool allWhenNone) {
    std::vector<TZOLVBookmark*> out;
    const bool all = allWhenNone && !list->GetHasSelection();
    for (Integer i = 0; i < list->GetCount(); ++i)
        if (all || list->Items()->GetItem(i)->GetSelected())
            if (TZOLVBookmark* b = RowBookmark(list, i)) out.push_back(b);
    return out;
}

// playIndex counts within the given bookmarks, not within the rows of a list. Each file name
// travels with its bookmark as the attached object, so the receiver can get from the name to the
// bookmark.
void TZOLVBookmarksListHelper::Open(const std::vector<TZOLVBookmark*>& bookmarks, bool play,
                                    Integer playIndex) {
    TVUXStringList list;
    for (TZOLVBookmark* b : bookmarks)
        list.Add(b->FileName(), b);
    TZOLVBookmarksHelper::OpenBookmarks(&list, play, playIndex);
}

// Deletes through the manager and relies on the window's listener to refill the list. The focus
// and the scroll position are put back afterwards.
void TZOLVBookmarksListHelper::RemoveSelected(TVUXCustomListView* list) {
    // false matters here: with nothing selected the result must be empty, or Delete would remove
    // every row.
    const std::vector<TZOLVBookmark*> selected = Selected(list, false);
    if (selected.empty()) return;
    // Taken before the removal, since the refill rebuilds all the rows.
    const Integer focused = list->ItemIndex(), top = list->GetTopIndex();
    TZOLVBookmarksManager* manager = BookmarksManager();
    // The removals form one update, so the list isn't rebuilt between two of them.
    manager->BeginUpdate();
    for (TZOLVBookmark* b : selected)
        if (TZOLVBookmarkGroup* g = b->Group()) g->Remove(b);
    manager->EndUpdate();
    // The count is that of the refilled list. With 10 rows, the focus on row 9 and two rows
    // removed, the focus goes to row 7. For an empty list there is no row to focus.
    if (list->GetCount() > 0) {
        list->SetFocusedItem(std::min(focused, list->GetCount() - 1), false);
        list->SetTopIndex(top);
    }
}

// ---- Manager window ----

class TZOLVBookmarksManagerForm::Listener final : public TWindowBookmarksListener<TZOLVBookmarksManagerForm> {
public:
    using TWindowBookmarksListener::TWindowBookmarksListener;
    // A plain change shows as it is, unless a search may now take or drop the row.
    void BookmarkChanged(TObject*) override {
        // Repainting is enough without a search, because the rows ask the bookmark for their text
        // each time.
        if (window_->edSearch->Text().empty())
            window_->lvItems->Invalidate();
        else
            window_->Fill();
    }
    // Rows point at bookmarks, so when some are added, removed or moved the rows must be rebuilt;
    // a repaint could reach a bookmark that is gone.
    void BookmarksStructureChanged() override { window_->Fill(); }
};

// The list: Delete removes, a double click edits.
class TZOLVBookmarksManagerList : public TVUXListView {
public:
    using TVUXListView::TVUXListView;
    // Null until the form's constructor sets it and again from the form's destructor on, so each
    // handler tests it first.
    TZOLVBookmarksManagerForm* Form = nullptr;

protected:
    void KeyDown(Word& key, TShiftState shift) override {
        // Only the plain key removes. Setting key to 0 marks it as used, and with the return the
        // base class doesn't act on it as well.
        if (Form && key == VK_DELETE && shift.Empty()) {
            Form->RemoveSelected();
            key = 0;
            return;
        }
        TVUXListView::KeyDown(key, shift);
    }
    void DblClick() override {
        TVUXListView::DblClick();
        if (Form) Form->EditFocused();
    }
};

// Builds the controls, connects their events and only then registers for changes and fills the
// list, since Fill touches the list, the search box and the buttons.
TZOLVBookmarksManagerForm::TZOLVBookmarksManagerForm(TComponent*)
    : TZOLVPlayerDialogForm(u"BookmarksManagerDialog", u"Edit Bookmarks", TSize{684, 490}) {
    // Raises the minimum but never lowers one that the base form has already set.
    Constraints()->SetMinWidth(std::max(Constraints()->MinWidth(), Integer(700)));
    Constraints()->SetMinHeight(std::max(Constraints()->MinHeight(), Integer(500)));
    auto* header = Make<TVUXLabel>(this, u"pbHeader", TRect(8, 8, 676, 26), {akLeft, akTop, akRight});
    header->SetCaption(u"Bookmarks");
    edSearch = Make<TVUXEdit>(this, u"edSearch", TRect(476, 30, 676, 54), {akTop, akRight});
    // Search mode reports through OnSearch after a delay, so rows are rebuilt once typing pauses.
    // OnChange comes with the typing and only updates the clear button.
    edSearch->SearchMode()->SetActive(true);
    edSearch->SearchMode()->SetDelay(300);
    edSearch->OnSearch = TNotifyEvent(this, &TZOLVBookmarksManagerForm::SearchChanged);
    // The only button of the box. UpdateActions and SearchTyped reach it as item 0, so another
    // button added before it would break them.
    TVUXEditButton* clear = edSearch->Buttons()->Add(u"x");
    clear->SetVisible(false);
    clear->OnClick = TNotifyEvent(this, &TZOLVBookmarksManagerForm::SearchClearClick);
    edSearch->OnChange = TNotifyEvent(this, &TZOLVBookmarksManagerForm::SearchTyped);
    edSearch->OnKeyDown = TKeyEvent(this, &TZOLVBookmarksManagerForm::SearchKeyDown);

    auto* list = rtl::New<TZOLVBookmarksManagerList>(static_cast<TComponent*>(this));
    list->SetName(u"lvItems");
    list->SetParent(this);
    list->SetBoundsRect(TRect(8, 58, 676, 446));
    list->SetAnchors({akLeft, akTop, akRight, akBottom});
    list->Form = this;
    lvItems = list;
    // Connected before the Fill at the end of the constructor, since adding a row asks for the
    // row's class.
    lvItems->OnGetClass = TVUXListViewOnGetItemClass(this, &TZOLVBookmarksManagerForm::GetItemClass);
    lvItems->OnGetItemGroupName =
        TVUXListViewGetItemGroupNameEvent(this, &TZOLVBookmarksManagerForm::GetGroupName);
    lvItems->OptionsSelection()->MultiSelect = true;
    lvItems->OptionsBehavior()->DragDropReordering = true;
    lvItems->OptionsBehavior()->DragAllow = true;
    lvItems->OptionsBehavior()->CellsHint = true;
    lvItems->BeginUpdate();
    // The order of these columns is the index that TZOLVBookmarkListViewItem::GetString gets;
    // change both together.
    lvItems->AddColumn(u"Title", 260);
    lvItems->AddColumn(u"File Name", 230);
    lvItems->AddColumn(u"Position", 50)->SetTextAlign(taRightJustify);
    lvItems->AddColumn(u"Notes", 120);
    lvItems->EndUpdate();
    lvItems->OnSelectItem = TVUXListViewSelectItemEvent(this, &TZOLVBookmarksManagerForm::SelectionChanged);
    lvItems->OnDragDropReorderingDone = TNotifyEvent(this, &TZOLVBookmarksManagerForm::ReorderingDone);
    lvItems->OnColumnClick =
        TDelegate<void(TObject*, Integer, bool&)>(this, &TZOLVBookmarksManagerForm::ListColumnClick);

    const TAnchors bottomLeft{akLeft, akBottom}, bottomRight{akRight, akBottom};
    btnAdd = Make<TVUXButton>(this, u"btnAdd", TRect(8, 454, 108, 482), bottomLeft);
    btnAdd->SetCaption(u"Add");
    // The button has no click handler of its own: adding starts from the items of its drop-down
    // menu.
    btnAdd->SetKind(sbkDropDown);
    pmAdd = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
    pmAdd->SetName(u"pmAdd");
    // Takes the member pointer by reference and fills it in, since Click tells the items apart by
    // comparing the sender with these members. The menu owns the items.
    auto item = [this](TMenuItem*& mi, const char16_t* name, const char16_t* caption) {
        mi = new TMenuItem(pmAdd);
        mi->SetName(name);
        mi->SetCaption(caption);
        mi->OnClick = TNotifyEvent(this, &TZOLVBookmarksManagerForm::Click);
        pmAdd->Items()->Add(mi);
    };
    item(miAddFile, u"acItemAddFile", u"Add File...");
    item(miAddFolder, u"acItemAddFolder", u"Add Folder...");
    item(miAddLink, u"acItemAddLink", u"Add Link...");
    btnAdd->SetDropDownMenu(pmAdd);
    B1 = Make<TVUXButton>(this, u"B1", TRect(396, 454, 490, 482), bottomRight);
    B1->SetCaption(u"Add to Playlist");
    B2 = Make<TVUXButton>(this, u"B2", TRect(494, 454, 588, 482), bottomRight);
    B2->SetCaption(u"Play");
    B2->SetTag(1);
    btnClose = Make<TVUXButton>(this, u"btnClose", TRect(592, 454, 676, 482), bottomRight);
    btnClose->SetCaption(u"Close");
    for (TVUXButton* b : {B1, B2, btnClose})
        b->OnClick = TNotifyEvent(this, &TZOLVBookmarksManagerForm::Click);

    dtItems = rtl::New<TVUXDropTarget>(static_cast<TComponent*>(this));
    dtItems->SetName(u"dtItems");
    dtItems->SetTarget(lvItems);
    dtItems->OnOver = TVUXDropTargetOverEvent(this, &TZOLVBookmarksManagerForm::DropOver);
    dtItems->OnDrop = TVUXDropTargetDropEvent(this, &TZOLVBookmarksManagerForm::Drop);

    // Registered last, so that no notification can reach the form before the controls its listener
    // uses exist.
    listener_ = std::make_unique<Listener>(this);
    BookmarksManager()->ListenerAdd(listener_.get());
    Fill();
}

// The order matters: settings are read from controls that must still exist, and the listener and
// the list's pointer back to the form are cut before the controls are destroyed.
TZOLVBookmarksManagerForm::~TZOLVBookmarksManagerForm() {
    // Called here and not left to the base destructor, because by then a virtual call no longer
    // reaches this class's SettingsSave.
    StoreSettings();
    if (gBookmarksForm == this) gBookmarksForm = nullptr;
    // Asks for an existing manager only, so closing the form at the program's end doesn't create a
    // new one.
    if (TZOLVBookmarksManager* m = BookmarksManagerIfExists()) m->ListenerRemove(listener_.get());
    // The list outlives this destructor body, so a late key or double click must not call back
    // into the form.
    static_cast<TZOLVBookmarksManagerList*>(lvItems)->Form = nullptr;
}

void TZOLVBookmarksManagerForm::SettingsLoad(TVUXIniFile* ini) {
    lvItems->LoadSettings(ini, GetLangSection(), u"TableView");
    // The present value serves as the default, so a missing entry leaves LastPath as it is.
    LastPath = ini->ReadString(GetLangSection(), u"LastPath", LastPath);
}

void TZOLVBookmarksManagerForm::SettingsSave(TVUXIniFile* ini) {
    lvItems->SaveSettings(ini, GetLangSection(), u"TableView");
    ini->WriteString(GetLangSection(), u"LastPath", LastPath);
}

void TZOLVBookmarksManagerForm::GetItemClass(TObject*, TVUXListViewItemClass& cls) {
    TZOLVBookmarksListHelper::SetItemClass(cls);
}

// The cast is unchecked and relies on GetItemClass having chosen the row class. Bookmarks directly
// in the root get an empty name, as ZOLVBookmarkGroupCaption leaves the root out.
bool TZOLVBookmarksManagerForm::GetGroupName(TObject*, TVUXListViewItem* item, UnicodeString& name) {
    auto* row = static_cast<TZOLVBookmarkListViewItem*>(item);
    name = row->Bookmark() ? ZOLVBookmarkGroupCaption(row->Bookmark()->Group()) : UnicodeString();
    return true;
}

// The search words are trimmed here, so blanks alone filter like an empty box. The clear button
// goes by the untrimmed text and still shows for them.
void TZOLVBookmarksManagerForm::Fill() {
    TZOLVBookmarksListHelper::Fill(lvItems, WideTrim(edSearch->Text()));
    UpdateActions();
}

// Both buttons depend on there being rows and not on a selection, because OpenSelected takes all
// the rows when none is selected.
void TZOLVBookmarksManagerForm::UpdateActions() {
    const bool any = lvItems->GetCount() > 0;
    B1->SetEnabled(any);
    B2->SetEnabled(any);
    edSearch->Buttons()->GetItem(0)->SetVisible(!edSearch->Text().empty());
}

// Playback starts at the focused row if it is among the bookmarks to open. With rows 1, 3 and 4
// selected and the focus on 3, playIndex is 1; with the focus on an unselected row it stays 0.
void TZOLVBookmarksManagerForm::OpenSelected(bool play) {
    const std::vector<TZOLVBookmark*> bookmarks = TZOLVBookmarksListHelper::Selected(lvItems, true);
    if (bookmarks.empty()) return;
    Integer playIndex = 0;
    if (play)
        if (TZOLVBookmark* focused = RowBookmark(lvItems, lvItems->ItemIndex())) {
            const auto at = std::find(bookmarks.begin(), bookmarks.end(), focused);
            if (at != bookmarks.end()) playIndex = Integer(at - bookmarks.begin());
        }
    TZOLVBookmarksListHelper::Open(bookmarks, play, playIndex);
}

void TZOLVBookmarksManagerForm::EditFocused() {
    if (TZOLVBookmark* b = RowBookmark(lvItems, lvItems->ItemIndex())) EditBookmark(this, b);
}

void TZOLVBookmarksManagerForm::RemoveSelected() {
    TZOLVBookmarksListHelper::RemoveSelected(lvItems);
}

void TZOLVBookmarksManagerForm::AddFiles() {
    TVUXFileDialog dialog(this);
    TZOLVFileManager* manager = FileManager();
    dialog.SetFilter(u"All playable|" + manager->KnownFormats()->GetExts({ffcAudio, ffcPlaylist}));
    dialog.SetOptions(dialog.Options() + ofAllowMultiSelect + ofFileMustExist);
    if (!LastPath.empty()) dialog.SetInitialDir(LastPath);
    // A cancelled dialog leaves LastPath alone. The count is tested because the next line reads
    // the first file.
    if (!dialog.Execute(false, Handle()) || dialog.Files()->Count() == 0) return;
    LastPath = WideExtractFilePath(dialog.Files()->GetString(0));
    BookmarksManager()->AddFiles(dialog.Files());
}

void TZOLVBookmarksManagerForm::AddFolder() {
    UnicodeString folder = LastPath;
    if (!PlayerChooseFolder(folder, nullptr) || folder.empty()) return;
    folder = WideIncludeTrailingPathDelimiter(folder);
    LastPath = folder;
    // The name is taken without the trailing delimiter: /music/jazz/ is cut to /music/jazz and
    // gives "jazz", while the uncut path would give an empty name. The bookmark itself keeps the
    // delimiter. The folder can't be empty here, so size() - 1 doesn't wrap around.
    BookmarksManager()->AddBookmarkFor(folder, WideExtractFileName(folder.substr(0, folder.size() - 1)), 0);
}

void TZOLVBookmarksManagerForm::AddLink() {
    UnicodeString link, name;
    if (ExecuteAddLinkDialog(this, link, name)) BookmarksManager()->AddBookmarkFor(link, name, 0);
}

void TZOLVBookmarksManagerForm::DropFiles(const TVUXStringList* files) {
    if (files && files->Count() > 0) BookmarksManager()->AddFiles(files);
}

// Checks the address again although DropOver has done so, since Drop passes its text on unchecked.
// Having no better title, the bookmark takes the address as its name.
void TZOLVBookmarksManagerForm::DropText(const UnicodeString& text) {
    const UnicodeString url = WideTrim(text);
    if (IsUrlFileName(url)) BookmarksManager()->AddBookmarkFor(url, url, 0);
}

void TZOLVBookmarksManagerForm::Click(TObject* sender) {
    if (sender == B1)
        OpenSelected(false);
    else if (sender == B2)
        OpenSelected(true);
    else if (sender == btnClose)
        Close();
    else if (sender == miAddFile)
        AddFiles();
    else if (sender == miAddFolder)
        AddFolder();
    else if (sender == miAddLink)
        AddLink();
}

void TZOLVBookmarksManagerForm::SearchChanged(TObject*) {
    Fill();
}

void TZOLVBookmarksManagerForm::SearchTyped(TObject*) {
    // The rows follow when the search runs; the clear button at once.
    edSearch->Buttons()->GetItem(0)->SetVisible(!edSearch->Text().empty());
}

// Refills at once and doesn't wait for the search delay.
void TZOLVBookmarksManagerForm::SearchClearClick(TObject*) {
    edSearch->SetText(UnicodeString());
    Fill();
}

void TZOLVBookmarksManagerForm::SelectionChanged(TObject*, TVUXListViewItem*) {
    UpdateActions();
}

void TZOLVBookmarksManagerForm::ReorderingDone(TObject*) {
    TZOLVBookmarksListHelper::ApplyRowOrder(lvItems);
}

void TZOLVBookmarksManagerForm::ListColumnClick(TObject*, Integer index, bool&) {
    // Back from the third click (no sorting): the bookmarks' own order again, once the click is done.
    (void)index;
    PostMessageW(Handle(), kFillLater, 0, 0);
}

// Decides while the mouse is still moving whether a drop would be taken. It must agree with Drop:
// files come first, and text counts only if it is an address once trimmed.
void TZOLVBookmarksManagerForm::DropOver(TObject*, TShiftState, TPoint, UnicodeString&, bool& allow,
                                         TVUXDropAction& action) {
    TVUXStringList* files = nullptr;
    UnicodeString text;
    allow = dtItems->GetFiles(files) || (dtItems->GetText(text) && IsUrlFileName(WideTrim(text)));
    // GetFiles hands over a list that the caller must free. If it gave none the pointer is still
    // null, and deleting null does nothing.
    delete files;
    action = daCopy;
}

void TZOLVBookmarksManagerForm::Drop(TObject*, TShiftState, TPoint, TVUXDropAction) {
    TVUXStringList* files = nullptr;
    if (dtItems->GetFiles(files)) {
        // Frees the list on every way out, also if adding the files throws.
        std::unique_ptr<TVUXStringList> own(files);
        DropFiles(own.get());
        return;
    }
    UnicodeString text;
    if (dtItems->GetText(text)) DropText(text);
}

// Plain Escape in the search box empties it and moves to the list. The key is set to 0 so that the
// box does nothing more with it.
void TZOLVBookmarksManagerForm::SearchKeyDown(TObject*, Word& key, TShiftState shift) {
    if (key != VK_ESCAPE || !shift.Empty()) return;
    key = 0;
    edSearch->SetText(UnicodeString());
    Fill();
    lvItems->SetFocus();
    MessageBeep(0);
}

void TZOLVBookmarksManagerForm::Escape() {
    Close();
}

// Handles the form's own posted message and two dialog keys before the base class sees them.
// Result = 1 reports a key as handled.
void TZOLVBookmarksManagerForm::Dispatch(TMessage& message) {
    if (message.Msg == kFillLater) {
        bool sorted = false;
        // While any column is sorted the rows keep that order. Only when all columns report
        // lvsdNone does Fill bring back the manager's order.
        for (Integer i = 0; i < lvItems->GetColumns()->Count(); ++i)
            sorted = sorted || lvItems->GetColumns()->GetItem(i)->SortDirection != lvsdNone;
        if (!sorted) Fill();
        return;
    }
    if (message.Msg == CM_DIALOGKEY && message.WParam == VK_ESCAPE) {
        Escape();
        message.Result = 1;
        return;
    }
    if (message.Msg == CM_DIALOGKEY && message.WParam == kVkF3) {
        edSearch->SetFocus();
        message.Result = 1;
        return;
    }
    TZOLVPlayerDialogForm::Dispatch(message);
}

// There is at most one manager form: a second call brings the existing one to the front. The
// component passed in is not used as its owner.
TZOLVBookmarksManagerForm* ShowBookmarksManager(TComponent*) {
    if (!gBookmarksForm) gBookmarksForm = rtl::New<TZOLVBookmarksManagerForm>();
    gBookmarksForm->ShowAndActivate();
    return gBookmarksForm;
}

TZOLVBookmarksManagerForm* BookmarksManagerForm() {
    return gBookmarksForm;
}

// ---- Editor ----

TZOLVBookmarksEditorForm::TZOLVBookmarksEditorForm(TComponent* owner) : TVUXLocalizableForm(owner) {
    SetName(u"BookmarkEditDialog");
    SetCaption(u"Edit Bookmarks");
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    SetClientWidth(481);
    SetClientHeight(240);
    // Label and box form a pair, with the box 18 below the label's top. The title's label spans 8
    // to 24 and its box 26 to 50; the next pair starts 48 lower, at 56.
    auto label = [this](const char16_t* name, const char16_t* caption, Integer top) {
        auto* l = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
        l->SetName(name);
        l->SetParent(this);
        l->SetBoundsRect(TRect(10, top, 471, top + 16));
        l->SetCaption(caption);
    };
    auto edit = [this](const char16_t* name, Integer top, Integer right) {
        auto* e = rtl::New<TVUXEdit>(static_cast<TComponent*>(this));
        e->SetName(name);
        e->SetParent(this);
        e->SetBoundsRect(TRect(10, top, right, top + 24));
        return e;
    };
    label(u"lbTitle", u"Title:", 8);
    edTitle = edit(u"edTitle", 26, 471);
    label(u"lbPath", u"File, folder or link:", 56);
    edPath = edit(u"edPath", 74, 471);
    label(u"lbNotes", u"Notes:", 104);
    edNotes = edit(u"edNotes", 122, 471);
    label(u"lbPosition", u"Start position:", 152);
    edPosition = rtl::New<TVUXTimeEdit>(static_cast<TComponent*>(this));
    edPosition->SetName(u"edPosition");
    edPosition->SetParent(this);
    edPosition->SetBoundsRect(TRect(10, 170, 130, 194));
    btnOk = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    btnOk->SetName(u"btnOk");
    btnOk->SetParent(this);
    btnOk->SetBoundsRect(TRect(287, 204, 377, 232));
    btnOk->SetCaption(u"OK");
    // A button with a modal result ends the modal loop by itself, so no click handler is needed.
    // EditBookmark tests for mrOk alone and treats anything else as cancel.
    btnOk->SetModalResult(mrOk);
    btnOk->SetDefault(true);
    btnCancel = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    btnCancel->SetName(u"btnCancel");
    btnCancel->SetParent(this);
    btnCancel->SetBoundsRect(TRect(381, 204, 471, 232));
    btnCancel->SetCaption(u"Cancel");
    btnCancel->SetModalResult(mrCancel);
}

void TZOLVBookmarksEditorForm::Dispatch(TMessage& message) {
    // Enter counts as OK from any control but Cancel, which keeps its own Enter. GetKeyState is
    // negative while a key is down, so >= 0 means that neither Shift nor Alt is held.
    if (message.Msg == CM_DIALOGKEY && message.WParam == VK_RETURN && !btnCancel->Focused() &&
        GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_MENU) >= 0) {
        SetModalResult(mrOk);
        message.Result = 1;
        return;
    }
    TVUXLocalizableForm::Dispatch(message);
}

// Returns the runner that was set before, so the caller can put it back. An empty runner restores
// the modal form.
TZOLVBookmarkEditorRunner SetBookmarkEditorRunner(TZOLVBookmarkEditorRunner runner) {
    return std::exchange(EditorRunner(), std::move(runner));
}

// Copies the bookmark into the form, runs it and writes back only on OK. A null bookmark or any
// other answer returns false and leaves the bookmark as it was.
bool EditBookmark(TComponent* owner, TZOLVBookmark* bookmark) {
    if (!bookmark) return false;
    std::unique_ptr<TZOLVBookmarksEditorForm> form(rtl::New<TZOLVBookmarksEditorForm>(owner));
    form->edTitle->SetText(bookmark->Title());
    form->edPath->SetText(bookmark->FileName());
    form->edNotes->SetText(bookmark->Notes());
    // TDateTime counts in days, so seconds are divided by 86400: a position of 21600 becomes 0.25,
    // six o'clock.
    form->edPosition->SetTime(TDateTime(double(bookmark->Position()) / 86400.0));
    const TModalResult result = EditorRunner() ? EditorRunner()(form.get()) : form->ShowModal();
    if (result != mrOk) return false;
    const double seconds = double(form->edPosition->GetTime()) * 86400.0;
    TZOLVBookmarksManager* manager = BookmarksManager();
    // The four setters form one update, so the open lists don't follow a half-edited bookmark.
    manager->BeginUpdate();
    bookmark->SetTitle(form->edTitle->Text());
    bookmark->SetFileName(WideTrim(form->edPath->Text()));
    bookmark->SetNotes(form->edNotes->Text());
    // Day fractions are inexact, so 90 seconds may come back as 89.9999; rounding gives 90 where
    // cutting off would give 89. Negative, infinite and NaN values become 0, and lround is not
    // called for them.
    bookmark->SetPosition(std::isfinite(seconds) && seconds > 0 ? Integer(std::lround(seconds)) : 0);
    manager->EndUpdate();
    return true;
}

// ---- Popup ----

namespace {

// Frees closed popups at a later turn, never inside their own handlers, and only once a drag of
// their rows has ended. Owned by no popup, so freeing one never frees the timer that runs.
class TPopupReleaser {
public:
    // From here on the releaser is in charge of the popup. The timer is made with the first popup
    // and reused, and each call switches it on again after Tick has stopped it.
    void Add(TZOLVBookmarkPopup* popup) {
        pending_.push_back(popup);
        if (!timer_) timer_.reset(rtl::New<TVUXTimer>(static_cast<TComponent*>(nullptr)));
        timer_->SetInterval(50);
        timer_->SetOnTimer(TNotifyEvent(this, &TPopupReleaser::Tick));
        timer_->SetEnabled(true);
    }
    // Called by the popup's destructor, so a popup freed in some other way is not deleted a second
    // time here.
    void Forget(TZOLVBookmarkPopup* popup) { std::erase(pending_, popup); }

private:
    void Tick(TObject*) {
        // The popups to free are collected first, because each delete calls Forget and erases from
        // pending_, which would invalidate a loop running over it.
        std::vector<TZOLVBookmarkPopup*> ready;
        for (TZOLVBookmarkPopup* p : pending_)
            if (!p->List->Dragging()) ready.push_back(p);
        for (TZOLVBookmarkPopup* p : ready)
            delete p; // leaves the list in its destructor
        // A popup whose rows are still being dragged stays queued and keeps the timer running, so
        // it is tried again at the next tick.
        if (pending_.empty()) timer_->SetEnabled(false);
    }
    std::vector<TZOLVBookmarkPopup*> pending_;
    std::unique_ptr<TVUXTimer> timer_;
};

// Holds the pointer apart from PopupReleaser(), so that FreeReleaser can reset it without creating
// a releaser first.
std::unique_ptr<TPopupReleaser>& Releaser() {
    static std::unique_ptr<TPopupReleaser> releaser;
    return releaser;
}

TPopupReleaser& PopupReleaser() {
    if (!Releaser()) Releaser() = std::make_unique<TPopupReleaser>();
    return *Releaser();
}

// Its timer goes with the program's units, before the windows do.
void FreeReleaser() {
    Releaser().reset();
}

} // namespace

RTL_REGISTER_UNIT("ZOLV3", 940, "ZOLV.Dialogs.Bookmarks", nullptr, &FreeReleaser);

class TZOLVBookmarkPopup::Listener final : public TWindowBookmarksListener<TZOLVBookmarkPopup> {
public:
    using TWindowBookmarksListener::TWindowBookmarksListener;
    // The popup has no search, so a changed bookmark can't gain or lose its row and a repaint will
    // do.
    void BookmarkChanged(TObject*) override { window_->List->Invalidate(); }
    void BookmarksStructureChanged() override {
        TZOLVBookmarksListHelper::Fill(window_->List, UnicodeString());
    }
};

// Enter opens, Delete removes.
class TZOLVBookmarkPopupList : public TVUXListView {
public:
    using TVUXListView::TVUXListView;

protected:
    // Unlike the manager's list, Enter starts with the first selected bookmark, not with the
    // focused one.
    void KeyDown(Word& key, TShiftState shift) override {
        if (shift.Empty() && key == VK_RETURN) {
            TZOLVBookmarksListHelper::Open(TZOLVBookmarksListHelper::Selected(this, false), true, 0);
            key = 0;
            return;
        }
        if (shift.Empty() && key == VK_DELETE) {
            TZOLVBookmarksListHelper::RemoveSelected(this);
            key = 0;
            return;
        }
        TVUXListView::KeyDown(key, shift);
    }
};

TZOLVBookmarkPopup::TZOLVBookmarkPopup(TComponent* owner)
    : TVUXCustomPopupForm(owner), style_(rtl::Create<TVUXStyleMenu>(nullptr)) {
    SetName(u"BookmarkPopup");
    // Both an empty source and a null theme are allowed; the popup then keeps the style it has
    // just created.
    if (StyleSource())
        if (TVUXStyleMenu* theme = StyleSource()()) style_->Assign(theme);
    auto* list = rtl::New<TZOLVBookmarkPopupList>(static_cast<TComponent*>(this));
    list->SetName(u"List");
    list->SetParent(this);
    List = list;
    List->OptionsView()->SetCells({});
    // Must be connected before the Fill below, which needs rows that can hold a bookmark.
    List->OnGetClass = TVUXListViewOnGetItemClass(this, &TZOLVBookmarkPopup::GetItemClass);
    List->OptionsSelection()->MultiSelect = true;
    List->OptionsBehavior()->DragDropReordering = true;
    List->OptionsBehavior()->DragAllow = true;
    List->GetOptionsColumns()->SetVisible(false);
    List->AddColumn(u"Title", 200);
    List->OnDragDropReorderingDone = TNotifyEvent(this, &TZOLVBookmarkPopup::ReorderingDone);
    List->OnMouseEnter = TNotifyEvent(this, &TZOLVBookmarkPopup::ListMouseEnter);
    List->OnDblClick = TNotifyEvent(this, &TZOLVBookmarkPopup::ListDblClick);
    // Registered once List is set, as both handlers of the listener use it.
    listener_ = std::make_unique<Listener>(this);
    BookmarksManager()->ListenerAdd(listener_.get());
    TZOLVBookmarksListHelper::Fill(List, UnicodeString());
}

TZOLVBookmarkPopup::~TZOLVBookmarkPopup() {
    // Compared first, because a newer popup may already be the current one when this one is freed.
    if (gBookmarkPopup == this) gBookmarkPopup = nullptr;
    PopupReleaser().Forget(this);
    if (TZOLVBookmarksManager* m = BookmarksManagerIfExists()) m->ListenerRemove(listener_.get());
}

void TZOLVBookmarkPopup::GetItemClass(TObject*, TVUXListViewItemClass& cls) {
    TZOLVBookmarksListHelper::SetItemClass(cls);
}

// The floor of 16 also protects the mouse handlers, which divide by this height.
Integer TZOLVBookmarkPopup::ItemHeight() {
    return std::max(style_->GetItemHeight(), Integer(16));
}

// Fits the width to the longest title, starting from 250; the height is fixed. The titles are
// measured with the style's own menu font.
TSize TZOLVBookmarkPopup::CalculateSize() {
    Integer width = 250;
    // What a row needs beside its text: the gutter left of the list, the list's own frame or
    // scroll bar, and the margin of 3 on either side that Layout leaves.
    const Integer extra = style_->GetItemGutterWidth() + (List->Width() - List->ClientWidth()) + 6;
    HDC dc = GetDC(nullptr);
    HFONT font = style_->AssignFontParams(dc, false, false, true);
    HGDIOBJ old = SelectObject(dc, font);
    // Measuring stops once the width has passed 500, so the remaining titles are not looked at.
    for (Integer i = 0; i < List->GetCount() && width <= 500; ++i) {
        const UnicodeString title = List->Items()->GetItem(i)->GetString(0);
        SIZE s{};
        GetTextExtentPoint32W(dc, title.c_str(), Integer(title.size()), &s);
        width = std::max(width, Integer(s.cx) + extra);
    }
    // GDI can't delete a font that is still selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    return TSize{width, 300};
}

// The two command rows lie inside a margin of 3. With a height of 20, row 0 covers 3 to 23 and row
// 1 covers 23 to 43.
TRect TZOLVBookmarkPopup::RowRect(Integer row) {
    const Integer h = ItemHeight();
    return TRect(3, 3 + row * h, ClientWidth() - 3, 3 + (row + 1) * h);
}

void TZOLVBookmarkPopup::Layout() {
    // The list begins 3 below the second command row; with rows of 20 that is at 46.
    const Integer top = RowRect(1).Bottom + 3;
    List->SetBoundsRect(TRect(3 + style_->GetItemGutterWidth(), top, ClientWidth() - 3, ClientHeight() - 3));
}

void TZOLVBookmarkPopup::ShowUnder(const TRect& controlRect) {
    const TSize size = CalculateSize();
    const TRect desktop = MonitorGetDesktopClientArea(controlRect.TopLeft());
    TRect r = Bounds(controlRect.Left, controlRect.Bottom, size.cx, size.cy);
    // With the desktop ending at 1920, a popup 250 wide opened at 1800 would reach 2050, so it
    // moves to 1660 and ends 10 short of the edge.
    if (r.Right > desktop.Right) r = Bounds(desktop.Right - 10 - size.cx, r.Top, size.cx, size.cy);
    // With no room below, the popup goes above the control and ends at the control's top edge.
    if (r.Bottom > desktop.Bottom) r = Bounds(r.Left, controlRect.Top - size.cy, size.cx, size.cy);
    // The bounds come before Layout, which places the list by the client size.
    SetBoundsRect(r);
    Layout();
    ShowPopup(r);
}

// -1 is no row, 0 and 1 are the two commands and 2 stands for the list. Larger numbers from the
// mouse position are clamped to 2. An unchanged row returns early, so moving within one row causes
// no repaint.
void TZOLVBookmarkPopup::SetHotRow(Integer row) {
    row = std::clamp(row, Integer(-1), Integer(2));
    if (row == hotRow_) return;
    hotRow_ = row;
    Invalidate();
}

void TZOLVBookmarkPopup::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXCustomPopupForm::MouseMove(shift, x, y);
    // The margin is tested apart because integer division rounds towards zero: for y = 1 and a
    // height of 20, (1 - 3) / 20 is 0 and would light up the first row.
    SetHotRow(y < 3 ? -1 : (y - 3) / ItemHeight());
}

void TZOLVBookmarkPopup::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXCustomPopupForm::MouseUp(button, shift, x, y);
    if (button != mbLeft) return;
    const Integer row = y < 3 ? -1 : (y - 3) / ItemHeight();
    // Only the two command rows react; a click in the margin or further down does nothing.
    if (row == 0 || row == 1) RowClicked(row);
}

void TZOLVBookmarkPopup::DoMouseLeave() {
    TVUXCustomPopupForm::DoMouseLeave();
    // Going into the list also leaves the form. If ListMouseEnter has already set 2, that state is
    // kept.
    if (hotRow_ != 2) SetHotRow(-1);
}

void TZOLVBookmarkPopup::ListMouseEnter(TObject*) {
    SetHotRow(2);
}

void TZOLVBookmarkPopup::ListDblClick(TObject*) {
    TZOLVBookmarksListHelper::Open(TZOLVBookmarksListHelper::Selected(List, false), true, 0);
}

void TZOLVBookmarkPopup::ReorderingDone(TObject*) {
    TZOLVBookmarksListHelper::ApplyRowOrder(List);
}

// Closes before it runs the command, so the popup isn't in the way of a window the command opens.
// PopupClose only queues the object, so going on in this method is still possible.
void TZOLVBookmarkPopup::RowClicked(Integer row) {
    PopupClose();
    if (row == 0)
        AddBookmark(false);
    else if (row == 1)
        CoreSend(cmd::BookmarksManager);
}

// The whole background goes first, then each row over it, and the border last so that no row
// covers it. When the list is hot, hotRow_ is 2 and neither command is lit.
void TZOLVBookmarkPopup::PaintWindow(HDC dc) {
    const TRect client = ClientRect();
    style_->DrawBackground(dc, client, false);
    const char16_t* keys[] = {u"N37", u"N39"};
    const char16_t* defaults[] = {u"Add Bookmark", u"Manage Bookmarks..."};
    for (Integer row = 0; row < 2; ++row) {
        const TRect r = RowRect(row);
        style_->DrawBackground(dc, r, hotRow_ == row);
        TRect text = r;
        text.Left += style_->GetItemGutterWidth();
        style_->DrawText(dc, text, LangGet(u"PLS", keys[row], defaults[row]), UnicodeStringView(),
                         hotRow_ == row, false, true);
    }
    style_->DrawBorder(dc, client);
}

// Often reached from one of the popup's own handlers, so the object must not be deleted here; it
// is queued for the releaser. Clearing the global at once makes BookmarkPopup() report no popup
// while this one waits.
void TZOLVBookmarkPopup::DoClosePopup() {
    TVUXCustomPopupForm::DoClosePopup();
    if (gBookmarkPopup == this) gBookmarkPopup = nullptr;
    PopupReleaser().Add(this);
}

void TZOLVBookmarkPopup::Dispatch(TMessage& message) {
    TVUXCustomPopupForm::Dispatch(message);
}

TZOLVBookmarkPopup* BookmarkPopup() {
    return gBookmarkPopup;
}

// Affects only popups made afterwards, since the source is read in the constructor. The old source
// is returned so that it can be put back.
TZOLVMenuStyleSource SetBookmarkPopupStyleSource(TZOLVMenuStyleSource source) {
    return std::exchange(StyleSource(), std::move(source));
}

// ---- Provider ----

bool TZOLVBookmarkMenuService::MenuShow(TMouseButton, const TPoint&, const TRect& screenRect) {
    // The old popup must go first: its closing clears the global, which then takes the new one.
    if (gBookmarkPopup) gBookmarkPopup->PopupClose();
    // Made without an owner, since its lifetime ends with the releaser after it has closed.
    gBookmarkPopup = rtl::New<TZOLVBookmarkPopup>(static_cast<TComponent*>(nullptr));
    gBookmarkPopup->ShowUnder(screenRect);
    return true;
}

UnicodeString TZOLVBookmarkMenuService::GetHint() {
    return LangGet(u"PLS", u"N36", u"Bookmarks");
}

TRUKBookmarksProvider::TRUKBookmarksProvider(TComponent* owner) : TRUKCustomProvider(owner) {
    Binding()->RegisterService(u"ContextMenu", new TZOLVBookmarkMenuService(this));
}

TRUKBookmarksProvider* ZOLVBookmarksProviderCreate(TComponent* owner) {
    auto* provider = rtl::New<TRUKBookmarksProvider>(owner);
    provider->SetName(u"prvBookmarks");
    return provider;
}
