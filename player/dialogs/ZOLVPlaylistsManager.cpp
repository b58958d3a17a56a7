/*
 * Drives a non-modal window in which open playlists and playlist files on disk share one list,
 * beside pages with a summary, view settings and contents of the selection. Controller events
 * arrive through the listener and turn a row from file to playlist and back. User commands go to
 * the controller, and the rows follow from its events. A selection change goes through
 * SelectionChanged, which first settles unapplied view settings, then has the helper take the new
 * selection, then refreshes the pages. The counters selecting_ and loading_ keep changes made by
 * the code from being taken for the user's.
 */
#include "player/dialogs/ZOLVPlaylistsManager.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/TextCompare.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/MessageBox.h"
#include "platform/vcl/ShortCuts.h"
#include "player/app/ZOLV.Dialogs.Playlists.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/VUX.TabControl.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"
#include "shared/playlists/ZOLV.Playlists.IO.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVPlaylistsManagerDialog)

namespace {

// The one open manager, or null. ShowPlaylistsManager sets it and the destructor clears it, so a
// later call makes a new dialog.
TZOLVPlaylistsManagerDialog* gPlaylistsManager = nullptr;
constexpr const char16_t* kPlaylistExt = u"*.zolvpl;";

// One string serves as the form's name, the section of the language file and the section of the
// configuration. Changing it would lose the stored layout and the translated hints.
UnicodeString Section() {
    return u"PlaylistsManagerDialog";
}

// Two lock glyphs drawn here: open (0) and closed (1).
void DrawLocks(TImageList* list) {
    list->SetWidth(16);
    list->SetHeight(16);
    // The order of the loop fixes the image indexes: open is added first and becomes 0, closed
    // becomes 1. Each pass has a new bitmap, so the clear brush set further down does not carry
    // over to the next background.
    for (bool closed : {false, true}) {
        TBitmap bmp;
        bmp.SetSize(16, 16);
        TCanvas* c = bmp.Canvas();
        // Fuchsia is the mask colour given to AddMasked, so what stays in this colour becomes
        // transparent.
        c->Brush()->SetColor(clFuchsia);
        c->FillRect(TRect(0, 0, 16, 16));
        c->Brush()->SetColor(closed ? TColor(0x0000A0) : TColor(0x808080));
        c->FillRect(TRect(3, 7, 13, 15));
        c->Pen()->SetColor(closed ? TColor(0x0000A0) : TColor(0x808080));
        // The clear brush makes Rectangle draw an outline alone. With a solid one the shackle
        // would be filled and would cover the top of the body, which it overlaps from y 7 to 9.
        c->Brush()->SetStyle(bsClear);
        // The open shackle starts at y 1 and the closed one at y 2, so the open lock looks one
        // pixel taller.
        c->Rectangle(TRect(5, closed ? 2 : 1, 11, 9));
        list->AddMasked(&bmp, clFuchsia);
    }
}

} // namespace

// The list: a click on a row's lock toggles the playlist's read-only state; a double click makes
// the playlist active.
class TZOLVPlaylistsList : public TVUXListView {
public:
    using TVUXListView::TVUXListView;
    // Null until the dialog's constructor sets it, and null again from the dialog's destructor on,
    // while the list itself still lives. The mouse handlers check it for that reason.
    TZOLVPlaylistsManagerDialog* Dialog = nullptr;

protected:
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override {
        TVUXListViewHitTestInfo info;
        ViewInfo()->GetHitTest(TPoint(x, y), info);
        TVUXListView::MouseUp(button, shift, x, y);
        // The lock is the row's image, so a left click on the text or the check box does not
        // toggle anything. The row may be a file without an open playlist; ToggleReadOnly ignores
        // that.
        if (Dialog && button == mbLeft && info.HitKind == lvhtItemImage)
            Dialog->ToggleReadOnly(Dialog->Item(info.Index));
    }
    void DblClick() override {
        TVUXListView::DblClick();
        if (!Dialog) return;
        // The row under a double click has become the focused one by now, so the helper's focused
        // playlist is used. With none focused nothing happens.
        if (TZOLVPlaylistStorage* p = Dialog->Helper().FocusedStorage())
            PlaylistController()->SetActiveStorage(p);
    }
};

// Passes controller and settings events on to the dialog. It holds a plain pointer back, so the
// dialog's destructor has to take it off both senders before the dialog goes.
class TZOLVPlaylistsManagerDialog::Listener final
    : public TZOLVWindowListener<IZOLVPlaylistStorageContainerListener, IZOLVPlaylistSettingsListener> {
public:
    explicit Listener(TZOLVPlaylistsManagerDialog* d) : d_(d) {}
    void StorageAdded(TZOLVPlaylistStorage* p) override { d_->PlaylistAdded(p); }
    void StorageChanged(TZOLVPlaylistStorage* p, TZOLVPlaylistStorageChanges c, void*) override {
        d_->PlaylistChanged(p, c);
    }
    void StoragePositionChanged(TZOLVPlaylistStorage*, Integer) override {
        // ApplyOrder moves playlists one at a time and each move is reported here. Sorting in the
        // middle of that would shuffle the rows it is walking by index, so it sorts once at its
        // end instead.
        if (!d_->reordering_) d_->SortItems();
    }
    void StorageRemoved(TZOLVPlaylistStorage* p) override { d_->PlaylistRemoved(p); }
    void SettingsChanged(TZOLVPlaylistSettingsChanges changes) override {
        if (changes & psCommon) d_->CommonSettingsChanged();
    }

private:
    TZOLVPlaylistsManagerDialog* d_;
};

// Hooks that stand in for the dialog's questions and for the deletion of files. Where a hook is
// set it gives the answer, otherwise the message box, input box or shell call is used.
TZOLVPlaylistsManagerDialog::TPrompts& TZOLVPlaylistsManagerDialog::Prompts() {
    static TPrompts prompts;
    return prompts;
}

TZOLVPlaylistsManagerDialog::TZOLVPlaylistsManagerDialog(TComponent*)
    : TZOLVPlayerDialogForm(Section(), u"Playlists Manager", TSize{700, 560}) {
    auto* list = rtl::New<TZOLVPlaylistsList>(static_cast<TComponent*>(this));
    list->SetName(u"lvPlaylists");
    list->SetParent(this);
    list->SetBoundsRect(TRect(8, 8, 258, 516));
    list->SetAnchors({akLeft, akTop, akBottom});
    list->Dialog = this;
    lvPlaylists = list;
    // The class event has to be set before the first row is added: Item and CompareItems cast rows
    // to the manager's own item class without a check.
    lvPlaylists->OnGetClass = TVUXListViewOnGetItemClass(this, &TZOLVPlaylistsManagerDialog::GetItemClass);
    lvPlaylists->OnGetItemGroupName =
        TVUXListViewGetItemGroupNameEvent(this, &TZOLVPlaylistsManagerDialog::GetGroupName);
    lvPlaylists->OptionsView()->SetCheckBoxes(true);
    lvPlaylists->OptionsSelection()->MultiSelect = true;
    lvPlaylists->OptionsBehavior()->DragDropReordering = true;
    lvPlaylists->OptionsBehavior()->DragAllow = true;
    lvPlaylists->OptionsBehavior()->IncrementalSearch = true;
    // The rows keep the dialog's order: open playlists, then files (no column sorting, which
    // would also order the two groups by their captions).
    lvPlaylists->OptionsBehavior()->SetSortingMode(vlsmNone);
    ilLock = rtl::New<TImageList>(static_cast<TComponent*>(this));
    ilLock->SetName(u"ilLock");
    DrawLocks(ilLock);
    lvPlaylists->OptionsContent()->SetImages(ilLock);
    lvPlaylists->OptionsContent()->SetImageAlignment(taRightJustify);
    lvPlaylists->AddColumn(u"Playlist", 226);
    lvPlaylists->OnSelectItem = TVUXListViewSelectItemEvent(this, &TZOLVPlaylistsManagerDialog::ListSelect);
    lvPlaylists->OnCheck = TVUXListViewSelectItemEvent(this, &TZOLVPlaylistsManagerDialog::ListCheck);
    lvPlaylists->OnDragDropReorderingDone = TNotifyEvent(this, &TZOLVPlaylistsManagerDialog::ReorderingDone);
    dropTarget_ = rtl::New<TVUXDropTarget>(static_cast<TComponent*>(this));
    dropTarget_->SetTarget(lvPlaylists);
    dropTarget_->OnOver = TVUXDropTargetOverEvent(this, &TZOLVPlaylistsManagerDialog::DropOver);
    dropTarget_->OnDrop = TVUXDropTargetDropEvent(this, &TZOLVPlaylistsManagerDialog::Drop);

    tcMain =
        Make<TVUXPageControl>(this, u"tcMain", TRect(266, 8, 692, 516), {akLeft, akTop, akRight, akBottom});
    tcMainPage1 = tcMain->AddPage(u"Summary");
    tcMainPage1->SetName(u"tcMainPage1");
    tcMainPage2 = tcMain->AddPage(u"View Settings");
    tcMainPage2->SetName(u"tcMainPage2");
    tcMainPage3 = tcMain->AddPage(u"Files");
    tcMainPage3->SetName(u"tcMainPage3");
    tcMain->OnTabChanged = TVUXTabsActiveChangeEvent(this, &TZOLVPlaylistsManagerDialog::PageChanged);
    CreateSummaryPage();
    CreateViewPage();
    CreateFilesPage();

    const TAnchors bottomRight{akRight, akBottom};
    bApply = Make<TVUXButton>(this, u"bApply", TRect(440, 524, 520, 552), bottomRight);
    bApply->SetCaption(u"Apply");
    bCancel = Make<TVUXButton>(this, u"bCancel", TRect(526, 524, 606, 552), bottomRight);
    bCancel->SetCaption(u"Cancel");
    bClose = Make<TVUXButton>(this, u"bClose", TRect(612, 524, 692, 552), bottomRight);
    bClose->SetCaption(u"Close");
    for (TVUXButton* b : {bApply, bCancel, bClose})
        b->OnClick = TNotifyEvent(this, &TZOLVPlaylistsManagerDialog::ButtonClick);
    CreateActions();

    // The helper comes before the listener, because playlist events and the refresh methods use it
    // as soon as they run.
    helper_ = std::make_unique<TZOLVPlaylistManagerHelper>(lvPlaylists);
    listener_ = std::make_unique<Listener>(this);
    // The listener has two interface bases. The cast picks the one the controller keeps, and the
    // destructor passes the same pointer to remove it.
    PlaylistController()->ListenerAdd(static_cast<IZOLVPlaylistStorageContainerListener*>(listener_.get()));
    PlaylistCommonSettings()->ListenerAdd(listener_.get());
    Fill();
    CommonSettingsChanged();
    SelectionChanged();
}

// Settings are stored here as well as on closing, for a dialog that is freed without being closed.
// It has to happen in this destructor: in the base class's one the virtual SettingsSave would no
// longer reach this class.
TZOLVPlaylistsManagerDialog::~TZOLVPlaylistsManagerDialog() {
    StoreSettings();
    if (gPlaylistsManager == this) gPlaylistsManager = nullptr;
    // The controller and the common settings may already be gone when the program shuts down, so
    // both are asked for in the form that can return null.
    if (TZOLVPlaylistController* c = PlaylistControllerIfExists())
        c->ListenerRemove(static_cast<IZOLVPlaylistStorageContainerListener*>(listener_.get()));
    if (TZOLVPlaylistCommonSettings* s = PlaylistCommonSettingsIfExists()) s->ListenerRemove(listener_.get());
    static_cast<TZOLVPlaylistsList*>(lvPlaylists)->Dialog = nullptr;
}

void TZOLVPlaylistsManagerDialog::CreateSummaryPage() {
    TVUXPageControlPage* p = tcMainPage1;
    const TAnchors top{akLeft, akTop, akRight};
    auto label = [&](const char16_t* name, const char16_t* caption, Integer top) {
        auto* l = Make<TVUXLabel>(p, name, TRect(8, top, 400, top + 18), TAnchors{akLeft, akTop, akRight});
        l->SetCaption(caption);
        return l;
    };
    label(u"lbNameCaption", u"Name:", 8);
    lbName = label(u"lbName", u"-", 26);
    label(u"lbDurationCaption", u"Summary:", 52);
    lbDuration = label(u"lbDuration", u"-", 70);
    label(u"lbStorage", u"File:", 96);
    beStorage = Make<TVUXEdit>(p, u"beStorage", TRect(8, 114, 400, 138), top);
    beStorage->SetReadOnly(true);
    label(u"lbPreimage", u"Mirrors:", 146);
    bePreimage = Make<TVUXEdit>(p, u"bePreimage", TRect(8, 164, 400, 188), top);
    // Button positions are a contract: RefreshSummary enables them and PreimageButtonClick tells
    // them apart by index. 0 picks a file, 1 a folder, 2 reloads and 3 clears. The null hint marks
    // the reload button, which takes its text from the playlist reload command in another language
    // section.
    const char16_t* hints[] = {u"B1", u"B2", nullptr, u"B3"};
    const char16_t* captions[] = {u"...", u"+", u"R", u"x"};
    for (Integer i = 0; i < 4; ++i) {
        TVUXEditButton* b = bePreimage->Buttons()->Add(captions[i]);
        b->SetHint(hints[i] ? LangGet(Section(), hints[i], UnicodeString())
                            : LangGet(u"ZOLV", u"acPlaylistReloadFromPreimage", UnicodeString()));
        b->OnClick = TNotifyEvent(this, &TZOLVPlaylistsManagerDialog::PreimageButtonClick);
    }
    bePreimage->OnChange = TNotifyEvent(this, &TZOLVPlaylistsManagerDialog::PreimageChanged);
}

// Builds the view page, with its check boxes, edits and group boxes all reporting to ViewChanged.
// That handler reads controls from the whole page, so nothing may trigger it before the last one
// exists; this is why captions and modes are set before the handlers and no values are set here.
void TZOLVPlaylistsManagerDialog::CreateViewPage() {
    TVUXPageControlPage* p = tcMainPage2;
    auto group = [&](const char16_t* name, const char16_t* caption, TRect r) {
        auto* g = Make<TVUXGroupBox>(p, name, r, TAnchors{akLeft, akTop, akRight});
        g->SetCaption(caption);
        g->SetCheckBoxMode(msgcbNormal);
        g->OnCheckBoxStateChanged = TNotifyEvent(this, &TZOLVPlaylistsManagerDialog::ViewChanged);
        return g;
    };
    auto check = [&](TWinControl* parent, const char16_t* name, const char16_t* caption, TRect r) {
        auto* c = Make<TVUXCheckBox>(parent, name, r);
        c->SetCaption(caption);
        c->OnClick = TNotifyEvent(this, &TZOLVPlaylistsManagerDialog::ViewChanged);
        return c;
    };
    auto edit = [&](TWinControl* parent, const char16_t* name, TRect r) {
        auto* e = Make<TVUXEdit>(parent, name, r, TAnchors{akLeft, akTop, akRight});
        e->OnChange = TNotifyEvent(this, &TZOLVPlaylistsManagerDialog::ViewChanged);
        // The macro legend on the button and as the context menu.
        e->Buttons()->Add(u"%")->OnClick = TNotifyEvent(this, &TZOLVPlaylistsManagerDialog::LegendClick);
        e->OnContextPopup = TContextPopupEvent(this, &TZOLVPlaylistsManagerDialog::TemplateContextPopup);
        return e;
    };
    gbGrouping = group(u"gbGrouping", u"Own grouping", TRect(8, 8, 410, 132));
    cbGroupMode = check(gbGrouping, u"cbGroupMode", u"Group entries", TRect(10, 24, 390, 42));
    cbMergeGroups = check(gbGrouping, u"cbMergeGroups", u"Merge groups", TRect(10, 44, 390, 62));
    edGroupTemplate = edit(gbGrouping, u"edGroupTemplate", TRect(10, 66, 390, 90));
    lbGroupPreview = Make<TVUXLabel>(gbGrouping, u"lbGroupPreview", TRect(10, 94, 390, 112));
    lbGroupPreview->Font()->SetColor(clGray);
    gbFormating = group(u"gbFormating", u"Own line formats", TRect(8, 138, 410, 252));
    edFormatLine1 = edit(gbFormating, u"edFormatLine1", TRect(10, 24, 390, 48));
    edFormatLine2 = edit(gbFormating, u"edFormatLine2", TRect(10, 52, 390, 76));
    lbFormatPreview = Make<TVUXLabel>(gbFormating, u"lbFormatPreview", TRect(10, 82, 390, 100));
    lbFormatPreview->Font()->SetColor(clGray);
    gbLayoutSettings = group(u"gbLayoutSettings", u"Own view", TRect(8, 258, 410, 430));
    struct Box {
        // Points at the dialog's member, so that the loop below can store the check box it makes.
        TVUXCheckBox** box;
        const char16_t* name;
        const char16_t* caption;
    } boxes[] = {{&cbShowNumbers, u"cbShowNumbers", u"Numbers"},
                 {&cbAbsoluteNumeration, u"cbAbsoluteNumeration", u"Absolute numbering"},
                 {&cbShowDuration, u"cbShowDuration", u"Duration"},
                 {&cbShowSwitches, u"cbShowSwitches", u"Switches"},
                 {&cbShow2ndLine, u"cbShow2ndLine", u"Second line"},
                 {&cbShowExpandBtns, u"cbShowExpandBtns", u"Expand buttons"},
                 {&cbShowMarks, u"cbShowMarks", u"Marks"}};
    Integer top = 24;
    for (const Box& b : boxes) {
        *b.box = check(gbLayoutSettings, b.name, b.caption, TRect(10, top, 390, top + 18));
        // Rows are 20 apart and 18 high: the seven boxes start at 24, 44 and so on up to 144. The
        // last ends at 162, inside the group's height of 172. An eighth would need a taller group.
        top += 20;
    }
}

void TZOLVPlaylistsManagerDialog::CreateFilesPage() {
    TVUXPageControlPage* p = tcMainPage3;
    edSearch = Make<TVUXEdit>(p, u"edSearch", TRect(8, 8, 410, 32), {akLeft, akTop, akRight});
    // Search mode with no delay refilters the list as the user types, through SearchChanged.
    edSearch->SearchMode()->SetActive(true);
    edSearch->SearchMode()->SetDelay(0);
    edSearch->OnSearch = TNotifyEvent(this, &TZOLVPlaylistsManagerDialog::SearchChanged);
    lvFiles = Make<TVUXListView>(p, u"lvFiles", TRect(8, 38, 410, 470), {akLeft, akTop, akRight, akBottom});
    // The user may sort this list by its columns, so a row's position says nothing about its place
    // in the helper's cache. FillFiles keeps that place in the row's Tag.
    lvFiles->OptionsBehavior()->SetSortingMode(vlsmMulti);
    lvFiles->BeginUpdate();
    lvFiles->AddColumn(u"#", 40)->SetTextAlign(taRightJustify);
    lvFiles->AddColumn(u"Title", 180);
    lvFiles->AddColumn(u"File Name", 120);
    lvFiles->AddColumn(LangGetMsgPart(116, 2).empty() ? UnicodeString(u"Playlist") : LangGetMsgPart(116, 2),
                       80);
    lvFiles->EndUpdate();
    lvFiles->OnDblClick = TNotifyEvent(this, &TZOLVPlaylistsManagerDialog::FilesDblClick);
}

// Makes the commands and the list's context menu together. Each menu item is bound to its action,
// so the enabled state UpdateActions sets on the action also reaches the menu, and ActionExecute
// tells commands apart by comparing the sender with these members.
void TZOLVPlaylistsManagerDialog::CreateActions() {
    Actions = rtl::New<TActionList>(static_cast<TComponent*>(this));
    Actions->SetName(u"Actions");
    pmPlaylists = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
    pmPlaylists->SetName(u"pmPlaylists");
    auto action = [&](TAction*& a, const char16_t* name, const char16_t* caption, TShortCut shortcut) {
        a = rtl::New<TAction>(static_cast<TComponent*>(this));
        a->SetName(name);
        a->SetCaption(caption);
        a->SetShortCut(shortcut);
        a->SetActionList(Actions);
        a->OnExecute = TNotifyEvent(this, &TZOLVPlaylistsManagerDialog::ActionExecute);
        auto* mi = new TMenuItem(pmPlaylists);
        mi->SetAction(a);
        pmPlaylists->Items()->Add(mi);
    };
    auto separator = [&] {
        auto* mi = new TMenuItem(pmPlaylists);
        // A caption of a single dash is how a VCL menu item becomes a separator line.
        mi->SetCaption(u"-");
        pmPlaylists->Items()->Add(mi);
    };
    action(acNew, u"acNew", u"New", ShortCut('N', TShiftState{ssCtrl}));
    action(acImportDirs, u"acImportDirs", u"Import Folders...", scNone);
    action(acImport, u"acImport", u"Import...", scNone);
    separator();
    action(acClose, u"acClose", u"Close", scNone);
    action(acCloseOther, u"miCloseOther", u"Close Others", scNone);
    separator();
    action(acRename, u"acRename", u"Rename", ShortCut('R', TShiftState{ssAlt}));
    action(acSave, u"acSave", u"Save...", ShortCut('S', TShiftState{ssCtrl}));
    separator();
    action(acRemove, u"acRemove", u"Remove", ShortCut(VK_DELETE, TShiftState{}));
    separator();
    action(acSortByName, u"acSortByName", u"Sort by Name", scNone);
    lvPlaylists->SetPopupMenu(pmPlaylists);
}

// Restores the width of the list and moves the pages' left edge to match. It runs after
// LoadPosition, so the limits are checked against the restored client width.
void TZOLVPlaylistsManagerDialog::SettingsLoad(TVUXIniFile* ini) {
    const Integer splitter = ini->ReadInteger(Section(), u"Splitter", lvPlaylists->Width());
    // The width must leave room on both sides. With the designed client width of 700, values from
    // 101 to 499 are taken; others leave the layout as built.
    if (splitter > 100 && splitter < ClientWidth() - 200) {
        lvPlaylists->SetWidth(splitter);
        // The 16 is the list's left margin of 8 plus a gap of 8. The designed list width of 250
        // gives 266, the left edge the pages were made with.
        tcMain->SetBoundsRect(
            TRect(splitter + 16, tcMain->Top(), tcMain->BoundsRect().Right, tcMain->BoundsRect().Bottom));
    }
    lvFiles->LoadSettings(ini, Section(), u"Files");
}

void TZOLVPlaylistsManagerDialog::SettingsSave(TVUXIniFile* ini) {
    ini->WriteInteger(Section(), u"Splitter", lvPlaylists->Width());
    lvFiles->SaveSettings(ini, Section(), u"Files");
}

// Asks about unapplied view settings before the base class sees the close. A cancelled question
// returns caNone early, so nothing is stored and the form stays.
void TZOLVPlaylistsManagerDialog::DoClose(TCloseAction& action) {
    if (!AllowLeave()) {
        action = caNone;
        return;
    }
    TZOLVPlayerDialogForm::DoClose(action);
}

// ---- Items ----

void TZOLVPlaylistsManagerDialog::GetItemClass(TObject*, TVUXListViewItemClass& cls) {
    cls = &ListViewCreateItem<TZOLVPlaylistManagerItem>;
}

// The presence of an open playlist decides the group, so a row changes group when PlaylistAdded or
// PlaylistRemoved sets or clears its storage and the list is grouped again.
bool TZOLVPlaylistsManagerDialog::GetGroupName(TObject*, TVUXListViewItem* item, UnicodeString& name) {
    const bool open = static_cast<TZOLVPlaylistManagerItem*>(item)->Storage() != nullptr;
    name = open ? LangGet(Section(), u"L3", u"Open playlists") : LangGet(Section(), u"L4", u"Files");
    return true;
}

// The cast relies on GetItemClass having made the row. The row number must be valid, and it stays
// so only until the next sort or deletion.
TZOLVPlaylistManagerItem* TZOLVPlaylistsManagerDialog::Item(Integer row) const {
    return static_cast<TZOLVPlaylistManagerItem*>(lvPlaylists->Items()->GetItem(row));
}

TZOLVPlaylistManagerItem* TZOLVPlaylistsManagerDialog::FindItem(TZOLVPlaylistStorage* playlist) const {
    for (Integer i = 0; i < lvPlaylists->GetCount(); ++i)
        if (Item(i)->Storage() == playlist) return Item(i);
    return nullptr;
}

// Adds a row for each playlist file in the storage folder, then lets PlaylistAdded merge the open
// playlists into them. With files a and b on disk, and b and an unsaved c open, this gives three
// rows: b and c as playlists in the controller's order, then a as a file.
void TZOLVPlaylistsManagerDialog::Fill() {
    TZOLVPlaylistController* c = PlaylistController();
    TVUXStringList files;
    // The folder may be unset or not created yet; the list then holds open playlists only.
    if (!c->GetStoragePath().empty() && WideDirectoryExists(c->GetStoragePath()))
        WideFindFileEnumerate(c->GetStoragePath(), kPlaylistExt, {ffoFile}, &files);
    lvPlaylists->BeginUpdate();
    lvPlaylists->Clear();
    for (Integer i = 0; i < files.Count(); ++i) {
        auto* item = static_cast<TZOLVPlaylistManagerItem*>(lvPlaylists->Add());
        item->SetFileName(files.GetString(i));
        item->Refresh();
    }
    for (Integer i = 0; i < c->GetStorageCount(); ++i)
        PlaylistAdded(c->GetStorageItem(i));
    lvPlaylists->EndUpdate();
    SortItems();
}

void TZOLVPlaylistsManagerDialog::SortItems() {
    lvPlaylists->BeginUpdate();
    lvPlaylists->SortManualEx(TVUXListViewCompareEvent(this, &TZOLVPlaylistsManagerDialog::CompareItems));
    // Groups are made in row order, and rows then follow their groups: after the sort.
    lvPlaylists->Regroup();
    lvPlaylists->EndUpdate();
}

// Open playlists come first in the controller's order, then files by name without regard to case.
// Playlists at positions 2 and 0 compare as 2, so the second goes above the first.
Integer TZOLVPlaylistsManagerDialog::CompareItems(TVUXListViewItem* a, TVUXListViewItem* b) {
    auto* x = static_cast<TZOLVPlaylistManagerItem*>(a);
    auto* y = static_cast<TZOLVPlaylistManagerItem*>(b);
    TZOLVPlaylistController* c = PlaylistController();
    if (x->Storage() && y->Storage()) return c->GetIndex(x->Storage()) - c->GetIndex(y->Storage());
    if (x->Storage()) return -1;
    if (y->Storage()) return 1;
    return rtl::CompareText(x->FileName(), y->FileName(), true);
}

// Gives a playlist its row. A file row with the same name is taken over instead of adding a second
// one, and a playlist that already has a row is left alone, so a repeated call does no harm.
void TZOLVPlaylistsManagerDialog::PlaylistAdded(TZOLVPlaylistStorage* playlist) {
    if (FindItem(playlist)) return;
    TZOLVPlaylistManagerItem* item = nullptr;
    for (Integer i = 0; i < lvPlaylists->GetCount() && !item; ++i)
        if (!Item(i)->Storage() && Item(i)->FileName() == playlist->GetFileName()) item = Item(i);
    if (!item) item = static_cast<TZOLVPlaylistManagerItem*>(lvPlaylists->Add());
    item->SetStorage(playlist);
    // Inside Fill the list is being updated, and Fill sorts once at the end. Outside it, a
    // playlist just opened has to be sorted in here.
    if (lvPlaylists->UpdateCount() == 0) SortItems();
}

// Refreshes as little as the change needs: the row for a new name or read-only state, and the
// summary only when the change concerns the focused playlist.
void TZOLVPlaylistsManagerDialog::PlaylistChanged(TZOLVPlaylistStorage* playlist,
                                                  TZOLVPlaylistStorageChanges changes) {
    TZOLVPlaylistManagerItem* item = FindItem(playlist);
    if (!item) return;
    if (changes & (pscName | pscReadOnly)) {
        item->Refresh();
        UpdateActions();
    }
    if ((changes & (pscName | pscTrackInfo | pscReadOnly | pscStatistic | pscPreimage)) &&
        helper_->FocusedStorage() == playlist)
        RefreshSummary();
}

// Called when the controller drops a playlist. If its file is still on disk the row stays and
// becomes a file row, otherwise the row is deleted. The file name is read first, while the
// playlist can still be asked.
void TZOLVPlaylistsManagerDialog::PlaylistRemoved(TZOLVPlaylistStorage* playlist) {
    TZOLVPlaylistManagerItem* item = FindItem(playlist);
    if (!item) return;
    const UnicodeString file = playlist->GetFileName();
    if (!file.empty() && WideFileExists(file)) {
        item->SetStorage(nullptr);
        item->SetFileName(file);
    } else {
        if (helper_->Focused() == item) lvPlaylists->SetFocusedItem(-1, false);
        lvPlaylists->Delete(item->GetIndex());
    }
    // A deleted row must not stay in the remembered selection, as it would be a dangling pointer.
    // A row that turned into a file is dropped as well, so that the next SelectionChanged sees a
    // difference and refreshes the pages.
    std::erase(previousSelection_, item);
    if (previousFocus_ == item) previousFocus_ = nullptr;
    SortItems();
    // The helper takes the selection again because its lists may still name the removed playlist.
    // The counter keeps list events raised meanwhile from starting a full selection change.
    ++selecting_;
    helper_->TakeSelection();
    --selecting_;
    UpdateActions();
}

void TZOLVPlaylistsManagerDialog::CommonSettingsChanged() {
    // Closing deletes the file: the check boxes say so by their other look.
    lvPlaylists->StyleCheckBox()->SetColor(
        0, PlaylistCommonSettings()->GetDeleteStorageOnClosing() ? TColor(clRed) : TColor(clNone));
    lvPlaylists->Invalidate();
}

// ---- Selection ----

bool TZOLVPlaylistsManagerDialog::AllowLeave() {
    if (!modified_ || !helper_->FocusedStorage()) return true;
    const UnicodeString text =
        LangGetMsg(136).empty() ? UnicodeString(u"Apply the changed view settings?") : LangGetMsg(136);
    const Integer answer = Prompts().LeaveModified
                               ? Prompts().LeaveModified(text)
                               : Application->MessageBox(text, Caption(), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return false;
    if (answer == IDYES)
        ApplyViewSettings();
    else
        modified_ = false;
    return true;
}

void TZOLVPlaylistsManagerDialog::ListSelect(TObject*, TVUXListViewItem*) {
    if (selecting_ == 0) SelectionChanged();
}

// The single path by which a new selection takes effect. It compares rows and focus with what was
// remembered, so the several list events of one click cost one refresh. All its exits must lower
// selecting_ again, otherwise later selections would be ignored.
void TZOLVPlaylistsManagerDialog::SelectionChanged() {
    if (selecting_ > 0) return;
    ++selecting_;
    std::vector<TZOLVPlaylistManagerItem*> now;
    for (Integer i = 0; i < lvPlaylists->GetCount(); ++i)
        if (Item(i)->GetSelected()) now.push_back(Item(i));
    auto* focus = static_cast<TZOLVPlaylistManagerItem*>(lvPlaylists->FocusedItem());
    if (now == previousSelection_ && focus == previousFocus_) {
        --selecting_;
        return;
    }
    // The question comes before TakeSelection on purpose: the helper still holds the old
    // selection, so a yes applies the edits to the playlists they were made for.
    if (!AllowLeave()) {
        // The user chose to stay, so the old rows and focus are put back. The list events this
        // raises are ignored because selecting_ is above zero.
        lvPlaylists->BeginUpdate();
        lvPlaylists->SelectNone();
        for (TZOLVPlaylistManagerItem* item : previousSelection_)
            lvPlaylists->Select(item, true);
        lvPlaylists->SetFocusedItem(previousFocus_, false);
        lvPlaylists->EndUpdate();
        --selecting_;
        return;
    }
    previousSelection_ = now;
    previousFocus_ = focus;
    helper_->TakeSelection();
    RefreshSummary();
    lvFiles->Clear();
    // Filling the files list is put off while its page is hidden. The list has just been emptied,
    // which is what makes PageChanged fill it once the page is opened.
    if (tcMain->GetActivePage() == tcMainPage3) FillFiles();
    LoadViewSettings();
    // The summary describes one row, the view settings need an open playlist. Two selected
    // playlists therefore hide the summary and show the view page; a single file row does the
    // opposite.
    tcMainPage1->SetPageVisible(now.size() == 1);
    tcMainPage2->SetPageVisible(!helper_->SelectedPlaylists().empty());
    UpdateActions();
    --selecting_;
}

// Makes one playlist the whole selection, with null standing for the active one. The change still
// goes through SelectionChanged, so unapplied view settings are asked about, and on cancel the
// former selection returns.
void TZOLVPlaylistsManagerDialog::SelectPlaylist(TZOLVPlaylistStorage* playlist) {
    if (!playlist) playlist = PlaylistController()->GetActiveStorage();
    TZOLVPlaylistManagerItem* item = FindItem(playlist);
    if (!item) return;
    // One change, not the empty selection on the way: with nothing selected the summary and view
    // pages hide, and the page control would stay on the files page once they came back.
    ++selecting_;
    lvPlaylists->SelectNone();
    lvPlaylists->SetFocusedItem(item, true);
    lvPlaylists->Select(item, true);
    --selecting_;
    SelectionChanged();
}

// Pages count from 0: summary, view settings, files. A number out of range or a page hidden for
// the present selection leaves the current page open.
void TZOLVPlaylistsManagerDialog::ShowPage(Integer page) {
    TVUXPageControlPage* pages[] = {tcMainPage1, tcMainPage2, tcMainPage3};
    if (page >= 0 && page < 3 && pages[page]->PageVisible()) tcMain->SetActivePage(pages[page]);
    // Called directly, since the files page may already be the active one and then no tab change
    // would fill it.
    PageChanged(tcMain, tcMain->ActiveIndex());
}

void TZOLVPlaylistsManagerDialog::PageChanged(TObject*, Integer) {
    if (tcMain->GetActivePage() == tcMainPage3 && lvFiles->GetCount() == 0) FillFiles();
}

// Derives the enabled state of commands and buttons from the selection, the controller and
// modified_. It changes nothing else, so it can be called after whatever touches one of those.
void TZOLVPlaylistsManagerDialog::UpdateActions() {
    TZOLVPlaylistController* c = PlaylistController();
    const bool single = c->GetSinglePlaylistMode();
    acNew->SetEnabled(!single);
    acImport->SetEnabled(!single);
    acImportDirs->SetEnabled(!single);
    bool closable = false, fileSelected = !helper_->SelectedFiles().empty();
    // One closable playlist in the selection is enough, because the commands themselves skip those
    // that cannot close.
    for (TZOLVPlaylistStorage* p : helper_->SelectedPlaylists())
        closable = closable || p->CanClose();
    acClose->SetEnabled(closable);
    bool otherClosable = false;
    for (Integer i = 0; i < lvPlaylists->GetCount(); ++i)
        if (TZOLVPlaylistStorage* p = Item(i)->Storage())
            otherClosable = otherClosable || (!Item(i)->GetSelected() && p->CanClose());
    acCloseOther->SetEnabled(otherClosable);
    const bool focused = helper_->FocusedStorage() != nullptr;
    acRename->SetEnabled(focused);
    acSave->SetEnabled(focused);
    acRemove->SetEnabled(fileSelected || closable);
    acSortByName->SetEnabled(true);
    bApply->SetEnabled(modified_);
    bCancel->SetEnabled(modified_);
}

// ---- Summary ----

void TZOLVPlaylistsManagerDialog::RefreshSummary() {
    // Setting the mirror edit below raises PreimageChanged. The counter stops that handler from
    // writing the shown text back into the playlist.
    ++loading_;
    TZOLVPlaylistManagerItem* item = helper_->Focused();
    UnicodeString name, summary, storage, preimage;
    if (TZOLVPlaylistStorage* p = item ? item->Storage() : nullptr) {
        p->ContentNeeded();
        TZOLVPlaylistStorageContentInfoEx info;
        p->GetContentInfo(info);
        name = p->GetName();
        summary = info.All.Summary();
        storage = p->GetFileName();
        preimage = p->GetFilePreimage();
    } else if (item) {
        TZOLVPlaylistStorageSummary head;
        if (head.LoadFromFile(item->FileName())) {
            name = head.Name;
            summary = head.Summary;
            preimage = head.Preimage;
        }
        storage = item->FileName();
    }
    lbName->SetCaption(name.empty() ? UnicodeString(u"-") : name);
    lbDuration->SetCaption(summary.empty() ? UnicodeString(u"-") : summary);
    beStorage->SetText(storage);
    bePreimage->SetText(preimage);
    TZOLVPlaylistStorage* p = helper_->FocusedStorage();
    bePreimage->SetEnabled(p != nullptr);
    TVUXEditButtons* b = bePreimage->Buttons();
    b->GetItem(0)->SetEnabled(p != nullptr);
    b->GetItem(1)->SetEnabled(p != nullptr);
    // Reloading replaces the entries, so besides a mirror it needs a playlist that is not
    // read-only. Clearing the mirror does not touch entries and asks only for a mirror.
    b->GetItem(2)->SetEnabled(p && !preimage.empty() && !p->GetReadOnly());
    b->GetItem(3)->SetEnabled(p && !preimage.empty());
    --loading_;
}

void TZOLVPlaylistsManagerDialog::PreimageChanged(TObject*) {
    if (loading_ > 0) return;
    if (TZOLVPlaylistStorage* p = helper_->FocusedStorage()) p->SetFilePreimage(WideTrim(bePreimage->Text()));
}

// Picking and clearing only change the edit's text. The edit's change event then runs
// PreimageChanged, which stores the trimmed text in the playlist, so typing and buttons share one
// path.
void TZOLVPlaylistsManagerDialog::PreimageButtonClick(TObject* sender) {
    TZOLVPlaylistStorage* p = helper_->FocusedStorage();
    if (!p) return;
    TVUXEditButtons* b = bePreimage->Buttons();
    // A button's click comes from its part in the edit.
    auto is = [&](Integer i) { return sender == b->GetItem(i) || sender == b->GetItem(i)->SubControl(); };
    if (is(0)) {
        TVUXFileDialog dialog(this);
        dialog.SetFilter(u"All Playlists|" + PlaylistFormatManager()->CreateOpenDialogExtList());
        dialog.SetFileName(p->GetFilePreimage());
        if (dialog.Execute(false, Handle())) bePreimage->SetText(dialog.FileName());
    } else if (is(1)) {
        UnicodeString folder = p->GetFilePreimage();
        if (PlayerChooseFolder(folder, nullptr)) bePreimage->SetText(folder);
    } else if (is(2)) {
        p->ReloadFromPreimage();
    } else if (is(3)) {
        bePreimage->SetText(UnicodeString());
    }
}

// ---- View settings ----

std::vector<std::pair<TVUXCheckBox*, Cardinal>> TZOLVPlaylistsManagerDialog::ViewBits() const {
    return {{cbAbsoluteNumeration, psbAbsoluteNumeration},
            {cbShowDuration, psbShowDuration},
            {cbShowNumbers, psbShowNumbers},
            {cbShowSwitches, psbShowSwitches},
            {cbShow2ndLine, psbShowSecondLine},
            {cbShowExpandBtns, psbShowExpandButtons},
            {cbShowMarks, psbShowMarks}};
}

// Fills the view page from the focused playlist, or from the first selected one when the focused
// row has none. It also serves as the undo behind Cancel, since it overwrites the edits and clears
// modified_.
void TZOLVPlaylistsManagerDialog::LoadViewSettings() {
    ++loading_;
    TZOLVPlaylistStorage* p = helper_->FocusedStorage();
    if (!p && !helper_->SelectedPlaylists().empty()) p = helper_->SelectedPlaylists().front();
    if (p) {
        TZOLVPlaylistSettings* s = p->Settings();
        // The settings say whether the playlist follows the global ones, the boxes whether it has
        // its own, so the value is inverted: a playlist that follows shows an unticked box.
        gbGrouping->SetCheckBoxState(!s->GetSetting(psbFollowGlobalGrouping));
        gbFormating->SetCheckBoxState(!s->GetSetting(psbFollowGlobalFormats));
        gbLayoutSettings->SetCheckBoxState(!s->GetSetting(psbFollowGlobalLayout));
        cbGroupMode->SetChecked(s->GetGroupSettings(psbGroupMode));
        cbMergeGroups->SetChecked(s->GetGroupSettings(psbMergeGroups));
        edGroupTemplate->SetText(s->GetGroupFormatLine());
        edFormatLine1->SetText(s->GetFormatMainLine());
        edFormatLine2->SetText(s->GetFormatSecondLine());
        for (const auto& [box, bit] : ViewBits())
            box->SetChecked(s->GetLayoutSettings(bit));
    }
    modified_ = false;
    --loading_;
    UpdateViewEnabling();
    UpdatePreviews();
    UpdateActions();
}

// Writes the page to each selected playlist, not just the one it was loaded from. With three
// selected and "Own line formats" ticked, all three get the same two lines.
void TZOLVPlaylistsManagerDialog::ApplyViewSettings() {
    const std::vector<TZOLVPlaylistStorage*>& list = helper_->SelectedPlaylists();
    const bool ownGrouping = gbGrouping->GetCheckBoxState(), ownFormats = gbFormating->GetCheckBoxState(),
               ownLayout = gbLayoutSettings->GetCheckBoxState();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        // The controller is asked whether the pointer still stands for one of its playlists before
        // it is used.
        if (!PlaylistController()->IsValid(*it)) continue;
        TZOLVPlaylistSettings* s = (*it)->Settings();
        // The update pair holds the changes of one playlist together, so they are announced as
        // one.
        s->BeginUpdate();
        s->SetSetting(psbFollowGlobalGrouping, !ownGrouping);
        s->SetSetting(psbFollowGlobalFormats, !ownFormats);
        s->SetSetting(psbFollowGlobalLayout, !ownLayout);
        // Own values are written only for a ticked group. For an unticked one just the follow flag
        // is set, and the values the playlist had of its own are left as they were.
        if (ownFormats) {
            s->SetFormatMainLine(edFormatLine1->Text());
            s->SetFormatSecondLine(edFormatLine2->Text());
        }
        if (ownGrouping) {
            s->SetGroupFormatLine(edGroupTemplate->Text());
            s->SetSetting(psbMergeGroups, cbMergeGroups->GetChecked());
            s->SetSetting(psbGroupMode, cbGroupMode->GetChecked());
        }
        if (ownLayout) {
            for (const auto& [box, bit] : ViewBits())
                s->SetSetting(bit, box->GetChecked());
        }
        s->EndUpdate();
    }
    // Reading back shows what the playlist really stored, and clears modified_ so that Apply and
    // Cancel are disabled again.
    LoadViewSettings();
}

// Enabling and previews follow each change, even while values are being loaded. The modified mark
// is for the user's changes alone, hence the check of loading_ between the two.
void TZOLVPlaylistsManagerDialog::ViewChanged(TObject*) {
    UpdateViewEnabling();
    UpdatePreviews();
    if (loading_ > 0) return;
    modified_ = true;
    UpdateActions();
}

void TZOLVPlaylistsManagerDialog::LegendClick(TObject* sender) {
    // The button's click comes from its part in the edit.
    for (TVUXEdit* e : {edGroupTemplate, edFormatLine1, edFormatLine2}) {
        TVUXEditButton* button = e->Buttons()->GetItem(0);
        if (sender == button || sender == button->SubControl()) FileInfoFormatterLegend()->Popup(button);
    }
}

void TZOLVPlaylistsManagerDialog::TemplateContextPopup(TObject* sender, TPoint mousePos, bool& handled) {
    if (auto* control = dynamic_cast<TControl*>(sender)) {
        FileInfoFormatterLegend()->Popup(control, mousePos);
        // Marking the event as handled keeps the edit's own context menu from opening on top of
        // the legend.
        handled = true;
    }
}

void TZOLVPlaylistsManagerDialog::UpdateViewEnabling() {
    // The template and merging have a meaning only when the playlist has its own grouping and
    // grouping is on, so both boxes must be ticked.
    const bool grouping = cbGroupMode->GetChecked() && gbGrouping->GetCheckBoxState();
    edGroupTemplate->SetEnabled(grouping);
    cbMergeGroups->SetEnabled(grouping);
    cbAbsoluteNumeration->SetEnabled(cbShowNumbers->GetChecked());
}

void TZOLVPlaylistsManagerDialog::UpdatePreviews() {
    lbGroupPreview->SetCaption(FormatFileInfoPreview(edGroupTemplate->Text(), false));
    // One label previews both formats. It shows the second line while that edit has the focus, and
    // the first line otherwise.
    TVUXEdit* line = edFormatLine2->Focused() ? edFormatLine2 : edFormatLine1;
    lbFormatPreview->SetCaption(FormatFileInfoPreview(line->Text(), false));
}

// ---- Files page ----

void TZOLVPlaylistsManagerDialog::FillFiles() {
    const UnicodeString search = edSearch->Text();
    const TZOLVPlaylistManagerContentCache& cache = helper_->Cache();
    lvFiles->BeginUpdate();
    lvFiles->Clear();
    for (std::size_t i = 0; i < cache.Items().size(); ++i) {
        const auto& row = cache.Items()[i];
        if (!PlaylistManagerSearchMatches(search, row.Title) &&
            !PlaylistManagerSearchMatches(search, row.FileName))
            continue;
        // Entries count from 0 in the playlist and from 1 on screen, so index 0 is shown as 1.
        TVUXListViewItem* item =
            lvFiles->Add({IntToStr(row.Index + 1), row.Title, row.FileName, row.PlaylistName});
        // The place in the cache, not in the list: with the search leaving cache rows 2 and 5, the
        // two list rows carry 2 and 5. FilesDblClick finds its entry by it.
        item->Tag = Integer(i);
    }
    lvFiles->EndUpdate();
}

void TZOLVPlaylistsManagerDialog::SearchChanged(TObject*) {
    FillFiles();
}

// Makes the entry behind the row current and its playlist active. The cache may be older than the
// playlist, so each step back to the live entry is checked.
void TZOLVPlaylistsManagerDialog::FilesDblClick(TObject*) {
    TVUXListViewItem* item = lvFiles->FocusedItem();
    if (!item) return;
    const auto& rows = helper_->Cache().Items();
    if (item->Tag < 0 || std::size_t(item->Tag) >= rows.size()) return;
    const auto& row = rows[std::size_t(item->Tag)];
    TZOLVPlaylistController* c = PlaylistController();
    if (!row.Storage || !c->IsValid(row.Storage)) return;
    TZOLVPlaylistItem* entry = row.Storage->GetItem(row.Index);
    // After an insertion or deletion the same index can hold another entry. The file names must
    // agree, otherwise the double click does nothing.
    if (entry && entry->GetFileName() == row.FileName) {
        c->SetCursorTo(entry);
        c->SetActiveStorage(row.Storage);
    }
}

// ---- Commands ----

void TZOLVPlaylistsManagerDialog::Import(const UnicodeString& name) {
    const bool folder = WideDirectoryExists(name);
    if (!folder && !(WideFileExists(name) && PlaylistFormatManager()->CanLoad(name))) return;
    TZOLVPlaylistController* c = PlaylistController();
    TZOLVPlaylistStorage* playlist = nullptr;
    // A source that is already mirrored is reloaded into its playlist, so importing the same
    // folder twice does not give two playlists.
    if (c->FindStorageByPreimage(name, playlist)) {
        playlist->ReloadFromPreimage();
        return;
    }
    playlist = c->AddStorage(TZOLVPlaylistStorage::GeneratePlaylistName(name), false);
    if (!playlist) return;
    // The mirror has to be set before the reload, which takes its content from there.
    playlist->SetFilePreimage(name);
    playlist->ReloadFromPreimage();
}

// Removes the selected playlists and files from the list and from the disk after one question that
// names them all. Playlists that cannot close are left out of both the question and the removal.
void TZOLVPlaylistsManagerDialog::RemoveSelected() {
    std::vector<TZOLVPlaylistStorage*> playlists;
    for (TZOLVPlaylistStorage* p : helper_->SelectedPlaylists())
        if (p->CanClose()) playlists.push_back(p);
    // A copy, because closing the playlists below runs PlaylistRemoved, and that makes the helper
    // take the selection anew.
    const std::vector<UnicodeString> files = helper_->SelectedFiles();
    if (playlists.empty() && files.empty()) return;
    UnicodeString text = LangGetMsg(22).empty() ? UnicodeString(u"Remove these playlists?") : LangGetMsg(22);
    for (TZOLVPlaylistStorage* p : playlists)
        text += u"\r\n" + p->GetName();
    for (const UnicodeString& f : files)
        text += u"\r\n" + WideExtractFileNameWithoutExt(f);
    const bool yes = Prompts().ConfirmRemove
                         ? Prompts().ConfirmRemove(text)
                         : Application->MessageBox(text, Caption(), MB_YESNO | MB_ICONQUESTION) == IDYES;
    if (!yes) return;
    // The first unselected row after the current one gets the selection afterwards.
    TZOLVPlaylistManagerItem* next = nullptr;
    // With rows 1 and 2 selected and row 1 current, row 3 is chosen. With no current row the
    // search starts at the top.
    const Integer from = std::max<Integer>(lvPlaylists->ItemIndex(), 0);
    for (Integer i = from; i < lvPlaylists->GetCount() && !next; ++i)
        if (!Item(i)->GetSelected()) next = Item(i);
    TZOLVPlaylistCommonSettings* common = PlaylistCommonSettings();
    const bool deleteFiles = common->GetDeleteStorageOnClosing();
    // Closing deletes a playlist's file only under this common setting. It is switched on for the
    // removal and the user's value is put back afterwards, also when closing throws.
    common->SetDeleteStorageOnClosing(true);
    try {
        PlaylistController()->CloseStorages(playlists);
    } catch (...) {
        common->SetDeleteStorageOnClosing(deleteFiles);
        throw;
    }
    common->SetDeleteStorageOnClosing(deleteFiles);
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        bool gone = false;
        if (Prompts().Trash) {
            gone = Prompts().Trash(*it);
        } else {
            TVUXStringList one;
            one.Add(*it);
            // The shell may report success although the file remains, so its absence is checked
            // too. A row is deleted only for a file that is really gone.
            gone = ShellDeleteFiles(&one, {sofNoConfirmation, sofCanUndo}) && !WideFileExists(*it);
        }
        if (!gone) continue;
        // The row is looked up by name at this point, since the closings above may have moved or
        // deleted rows. The remembered pointers are dropped before the row is deleted.
        for (Integer i = 0; i < lvPlaylists->GetCount(); ++i)
            if (!Item(i)->Storage() && Item(i)->FileName() == *it) {
                if (Item(i) == next) next = nullptr;
                std::erase(previousSelection_, Item(i));
                if (previousFocus_ == Item(i)) previousFocus_ = nullptr;
                lvPlaylists->Delete(i);
                break;
            }
    }
    lvPlaylists->SelectNone();
    // No unselected row followed the current one, so the last remaining row is used. Of five rows
    // with 3 and 4 removed, that is row 2.
    if (!next && lvPlaylists->GetCount() > 0) next = Item(lvPlaylists->GetCount() - 1);
    if (next) {
        lvPlaylists->SetFocusedItem(next, true);
        lvPlaylists->Select(next, true);
    }
    SelectionChanged();
}

// Sorts the rows by caption and then makes that order the controller's. Without ApplyOrder the
// next SortItems would bring the old order back.
void TZOLVPlaylistsManagerDialog::SortByName() {
    lvPlaylists->SortManual(0, lvsdAlphabetic, vlstString);
    ApplyOrder();
}

// Makes the controller's order follow the rows, after a drag or a sort by name. File rows take no
// number: rows C, a file, A and B give C 0, A 1 and B 2. The closing sort moves the file below the
// playlists again.
void TZOLVPlaylistsManagerDialog::ApplyOrder() {
    reordering_ = true;
    Integer index = 0;
    for (Integer i = 0; i < lvPlaylists->GetCount(); ++i)
        if (TZOLVPlaylistStorage* p = Item(i)->Storage()) PlaylistController()->SetIndex(p, index++);
    reordering_ = false;
    SortItems();
}

void TZOLVPlaylistsManagerDialog::ReorderingDone(TObject*) {
    ApplyOrder();
}

// Opens or closes a playlist to match its check box. When box and state already agree nothing
// happens, so a refresh that sets the box does not start another round.
void TZOLVPlaylistsManagerDialog::ItemCheckChanged(TZOLVPlaylistManagerItem* item) {
    if (!item) return;
    TZOLVPlaylistController* c = PlaylistController();
    if (item->Checked() && !item->Storage()) {
        // The file could not be opened, so the row is refreshed to take back the tick the user has
        // just set.
        if (!c->AddStorageFromFile(item->FileName(), false)) item->Refresh();
        return;
    }
    TZOLVPlaylistStorage* p = item->Storage();
    if (item->Checked() || !p) return;
    // The only playlist, the default one and empty: it stays.
    if (c->GetStorageCount() == 1 && p->GetIsDefault() && (p->ContentNeeded(), p->GetIsEmpty())) {
        item->Refresh();
        return;
    }
    c->CloseStorage(p, cmDefault);
    // Closing may have deleted the row, so item is only compared, not used, until it is found
    // again under the same playlist. Finding it means the playlist stayed open, and the box has to
    // be ticked again.
    if (FindItem(p) == item) item->Refresh();
}

void TZOLVPlaylistsManagerDialog::ListCheck(TObject*, TVUXListViewItem* item) {
    ItemCheckChanged(static_cast<TZOLVPlaylistManagerItem*>(item));
}

void TZOLVPlaylistsManagerDialog::ToggleReadOnly(TZOLVPlaylistManagerItem* item) {
    if (TZOLVPlaylistStorage* p = item ? item->Storage() : nullptr) p->SetReadOnly(!p->GetReadOnly());
}

// Runs the command whose action is the sender. Commands that close playlists collect them in a
// list of their own first, because each closing changes the rows and the helper's selection they
// were read from.
void TZOLVPlaylistsManagerDialog::ActionExecute(TObject* sender) {
    TZOLVPlaylistController* c = PlaylistController();
    if (sender == acNew) {
        UnicodeString name;
        if (GetNewPlaylistName(name, PlaylistTools().PromptForNewPlaylistName))
            if (TZOLVPlaylistStorage* p = c->AddStorage(name, true)) SelectPlaylist(p);
    } else if (sender == acImport) {
        TVUXFileDialog dialog(this);
        dialog.SetFilter(PlaylistFormatManager()->CreateOpenDialogFilter());
        dialog.SetOptions(dialog.Options() + ofAllowMultiSelect + ofFileMustExist);
        if (!LastPlsDir.empty()) dialog.SetInitialDir(LastPlsDir);
        if (!dialog.Execute(false, Handle())) return;
        for (Integer i = 0; i < dialog.Files()->Count(); ++i)
            Import(dialog.Files()->GetString(i));
        if (dialog.Files()->Count() > 0) LastPlsDir = WideExtractFilePath(dialog.Files()->GetString(0));
    } else if (sender == acImportDirs) {
        UnicodeString folder = LastDir;
        if (PlayerChooseFolder(folder, nullptr)) {
            LastDir = folder;
            Import(folder);
        }
    } else if (sender == acClose) {
        std::vector<TZOLVPlaylistStorage*> list;
        for (TZOLVPlaylistStorage* p : helper_->SelectedPlaylists())
            if (p->CanClose()) list.push_back(p);
        c->CloseStorages(list);
    } else if (sender == acCloseOther) {
        std::vector<TZOLVPlaylistStorage*> list;
        for (Integer i = 0; i < lvPlaylists->GetCount(); ++i)
            if (TZOLVPlaylistStorage* p = Item(i)->Storage())
                if (!Item(i)->GetSelected() && p->CanClose()) list.push_back(p);
        c->CloseStorages(list);
    } else if (sender == acRename) {
        TZOLVPlaylistStorage* p = helper_->FocusedStorage();
        if (!p) return;
        UnicodeString name = p->GetName();
        const bool ok = Prompts().Rename ? Prompts().Rename(name)
                                         : WideInputQuery(acRename->Caption(), LangGetMsg(50), name, this);
        // A name of blanks alone counts as no name and leaves the playlist as it is.
        if (ok && !WideTrim(name).empty()) p->SetName(WideTrim(name));
    } else if (sender == acSave) {
        if (TZOLVPlaylistStorage* p = helper_->FocusedStorage()) SavePlaylistAs(p, this);
    } else if (sender == acRemove) {
        RemoveSelected();
    } else if (sender == acSortByName) {
        SortByName();
    }
}

void TZOLVPlaylistsManagerDialog::ButtonClick(TObject* sender) {
    if (sender == bApply)
        ApplyViewSettings();
    else if (sender == bCancel)
        LoadViewSettings();
    else if (sender == bClose)
        Close();
}

void TZOLVPlaylistsManagerDialog::DropOver(TObject*, TShiftState, TPoint, UnicodeString&, bool& allow,
                                           TVUXDropAction& action) {
    TVUXStringList* files = nullptr;
    allow = dropTarget_->GetFiles(files);
    // The list belongs to the caller. Here it is needed only to learn whether files are being
    // dragged; deleting it is fine when none was made.
    delete files;
    action = daCopy;
}

void TZOLVPlaylistsManagerDialog::Drop(TObject*, TShiftState, TPoint, TVUXDropAction) {
    TVUXStringList* files = nullptr;
    if (!dropTarget_->GetFiles(files)) return;
    std::unique_ptr<TVUXStringList> own(files);
    for (Integer i = 0; i < own->Count(); ++i)
        Import(own->GetString(i));
}

// Shows the single manager, making it on first use. The playlist is selected before the page is
// chosen, because the selection decides which pages are visible and ShowPage skips hidden ones.
TZOLVPlaylistsManagerDialog* ShowPlaylistsManager(TZOLVPlaylistStorage* playlist, Integer page) {
    if (!gPlaylistsManager) gPlaylistsManager = rtl::New<TZOLVPlaylistsManagerDialog>();
    gPlaylistsManager->SelectPlaylist(playlist);
    gPlaylistsManager->ShowPage(page);
    gPlaylistsManager->ShowAndActivate();
    return gPlaylistsManager;
}

// Returns the open manager without making one, so callers must expect null.
TZOLVPlaylistsManagerDialog* PlaylistsManagerDialog() {
    return gPlaylistsManager;
}
