/*
 * Builds the search window, runs each search as a TVUXSearchThread and applies the user's commands
 * to the result rows. StartSearch reads the controls and starts the thread, whose Execute
 * alternates between TakeBlock on the main thread and Matches on its own, then passes the found
 * pointers to ShowResults and posts kSearchDone. Rows keep raw entry pointers that can outlive
 * their entries, so playing, queueing and deleting go through ValidEntry, while the file commands
 * use the name copied into the row. Playlist and queue notices arrive through Listener, which
 * refreshes the combo box and redraws the table.
 */
#include "player/dialogs/ZOLVAdvancedSearch.h"

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/MessageBox.h"
#include "platform/vcl/ShortCuts.h"
#include "player/app/ZOLV.PlaybackController.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"

#include <unordered_set>

ZOLV_CLASS_IMPL(TVUXSearchThread)
ZOLV_CLASS_IMPL(TSearcherItem)
ZOLV_CLASS_IMPL(TZOLV3SearchForm)

namespace {

constexpr const char16_t* kSettings = u"Search";
// Posted by the thread once ShowResults has run; the form's Dispatch takes it and hides the
// "Searching..." label.
constexpr UINT kSearchDone = WM_USER;

// Set by ShowAdvancedSearch and cleared by the form's destructor, so the next request after a
// close builds a new window.
TZOLV3SearchForm* gSearchForm = nullptr;

// The deleter of thread_: the thread comes from rtl::New, so it has to go back through rtl::Free
// and not a plain delete.
void FreeThread(TVUXSearchThread* thread) {
    rtl::Free(thread);
}

// The send-to submenu's items: a playlist (nil: a new one).
class TSendToItem : public TMenuItem {
public:
    using TMenuItem::TMenuItem;
    TZOLVPlaylistStorage* Playlist = nullptr;
};

} // namespace

// ---- Thread ----

TVUXSearchThread::TVUXSearchThread(TZOLV3SearchForm* form, const UnicodeString& text,
                                   TZOLVPlaylistStorage* playlist, Integer flags)
    : form_(form), window_(form->Handle()), text_(text), playlist_(playlist), flags_(flags) {
    // A starting capacity, not a limit: the vector grows past 1024 matches.
    found_.reserve(1024);
}

// Each text is compared by itself, so the mask has to be satisfied within one field; words spread
// over artist and title do not add up to a match. With flags 3 (title 1 + artist 2) the artist is
// tried first, then the title, and the other three texts are ignored.
bool TVUXSearchThread::Matches(const TVUXStringMask& mask, Integer flags, const TEntryTexts& t) {
    return ((flags & zolvSearchAlbum) && mask.Compare(t.Album)) ||
           ((flags & zolvSearchArtist) && mask.Compare(t.Artist)) ||
           ((flags & zolvSearchFile) && mask.Compare(t.FileName)) ||
           ((flags & zolvSearchGenre) && mask.Compare(t.Genre)) ||
           ((flags & zolvSearchTitle) && mask.Compare(t.Title));
}

// playlistIndex_ and entryIndex_ are a cursor kept between calls. A playlist of 10000 entries
// gives blocks of 4096, 4096 and 1808; the next call finds entryIndex_ equal to the count, resets
// it to 0 and goes on to the following playlist within the same call. An empty playlist is passed
// over the same way, so a true result means at least one entry.
bool TVUXSearchThread::TakeBlock(std::vector<TEntryTexts>& block) {
    block.clear();
    if (Terminated()) return false;
    TZOLVPlaylistController* controller = PlaylistController();
    for (;;) {
        TZOLVPlaylistStorage* playlist = nullptr;
        // For a chosen playlist the index serves as a done flag: 0 while it is being read, 1
        // afterwards, which leaves playlist null and ends the search. IsValid is asked again for
        // every block because the playlist can be closed while the thread is matching the previous
        // one.
        if (playlist_) {
            // The chosen playlist alone, while it is open.
            if (playlistIndex_ == 0 && controller->IsValid(playlist_)) playlist = playlist_;
        } else {
            playlist = controller->GetStorageItem(playlistIndex_);
        }
        if (!playlist) return false;
        // Has to precede GetItemsCount, or a playlist not yet loaded would be counted without its
        // entries and skipped.
        playlist->ContentNeeded();
        // Read afresh on every call: the playlist may have changed since the last block, and one
        // that shrank to entryIndex_ or below simply counts as finished.
        const Integer count = playlist->GetItemsCount();
        if (entryIndex_ < count) {
            const Integer end = std::min(count, entryIndex_ + BlockSize);
            block.reserve(std::size_t(end - entryIndex_));
            for (Integer i = entryIndex_; i < end; ++i) {
                TZOLVPlaylistItem* e = playlist->GetItem(i);
                // The thread works on these string copies. The entry pointer goes along as an
                // identity to hand back and is not dereferenced off the main thread.
                block.push_back(
                    {e, e->GetAlbum(), e->GetArtist(), e->GetFileName(), e->GetGenre(), e->GetTitle()});
            }
            entryIndex_ = end;
            return true;
        }
        ++playlistIndex_;
        entryIndex_ = 0;
    }
}

void TVUXSearchThread::Execute() {
    // Built once from the thread's own copy of the text, so typing in the search field during the
    // run does not alter what is being matched.
    const TVUXStringMask mask(text_);
    std::vector<TEntryTexts> block;
    for (;;) {
        bool more = false;
        // Synchronize waits for the call to finish, so capturing the locals by reference is valid,
        // and block is not touched by both threads at once. Since more starts out false, a call
        // that does not run ends the loop.
        Synchronize([&] { more = TakeBlock(block); });
        if (Terminated() || !more) break;
        for (const TEntryTexts& t : block) {
            // Checked per entry so that a new search or a closing window, both of which wait for
            // this thread, need not sit through the rest of a 4096-entry block.
            if (Terminated()) return;
            if (Matches(mask, flags_, t)) found_.push_back(t.Entry);
        }
    }
    if (Terminated()) return;
    // Termination is tested again inside the call because it can be requested while the call waits
    // for the main thread. An empty found_ is delivered too, which clears the rows of the previous
    // search.
    Synchronize([&] {
        if (!Terminated()) form_->ShowResults(found_);
    });
    if (!Terminated()) PostMessageW(window_, kSearchDone, 0, 0);
}

// ---- Rows ----

void TSearcherItem::Attach(TZOLVPlaylistItem* entry) {
    // Reads the entry directly, so it must be live here; ShowResults filters for that. The texts
    // are copied so that the first two columns can be drawn, and the file name used, after the
    // entry is gone.
    entry_ = entry;
    mainLine_ = entry->GetMainLineText();
    playlistName_ = entry->GetStorage() ? entry->GetStorage()->GetName() : UnicodeString();
    fileName_ = entry->GetFileName();
}

// Passes the pointer to the controller to be looked up and does not dereference it itself, as the
// entry may have been deleted since the search. Callers must take null as an ordinary answer:
// after Detach, after the entry has left, or with no controller.
TZOLVPlaylistItem* TSearcherItem::ValidEntry() const {
    TZOLVPlaylistController* c = PlaylistControllerIfExists();
    return entry_ && c && c->IsValid(entry_) ? entry_ : nullptr;
}

UnicodeString TSearcherItem::GetString(Integer index) const {
    switch (index) {
    case 0:
        return mainLine_;
    case 1:
        return playlistName_;
    case 2: {
        TZOLVPlaylistController* c = PlaylistControllerIfExists();
        // IndexOf counts from 0 and the column from 1: the first queued entry shows "1", and one
        // that is not queued gives -1 and an empty cell. Being computed at drawing time, the
        // number is refreshed by the Listener's Invalidate calls.
        const Integer place = entry_ && c ? c->Queue()->IndexOf(entry_) : -1;
        return place >= 0 ? IntToStr(place + 1) : UnicodeString();
    }
    default:
        return {};
    }
}

// ---- Controls with the window's keys ----

// Enter plays or searches, Up and Down move through the results.
class TZOLVSearchField : public TVUXEdit {
public:
    using TVUXEdit::TVUXEdit;
    TZOLV3SearchForm* Form = nullptr;

protected:
    // A key the form has taken is set to 0 and kept from the base class, so Up and Down move
    // through the results without also acting on the edit field.
    void KeyDown(Word& key, TShiftState shift) override {
        if (Form && Form->SearchFieldKey(key, shift)) {
            key = 0;
            return;
        }
        TVUXEdit::KeyDown(key, shift);
    }
    void Dispatch(TMessage& m) override {
        // Enter is the field's, not the form's default button.
        if (m.Msg == CM_WANTSPECIALKEY && m.WParam == VK_RETURN) {
            m.Result = 1;
            return;
        }
        TVUXEdit::Dispatch(m);
    }
};

// Enter released plays; the middle button queues; a double click plays.
class TZOLVSearchTable : public TVUXListView {
public:
    using TVUXListView::TVUXListView;
    TZOLV3SearchForm* Form = nullptr;

protected:
    void KeyUp(Word& key, TShiftState shift) override {
        TVUXListView::KeyUp(key, shift);
        if (Form && key == VK_RETURN) Form->PlaySelected();
    }
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override {
        TVUXListView::MouseUp(button, shift, x, y);
        if (Form && button == mbMiddle) Form->QueueSelected();
    }
    void DblClick() override {
        TVUXListView::DblClick();
        if (Form) Form->PlaySelected();
    }
};

// Changes to the set or order of playlists refill the combo box as well; content and queue changes
// just redraw. form_ is a plain pointer, valid because the form owns this object and unregisters
// it before going away.
class TZOLV3SearchForm::Listener final
    : public TZOLVWindowListener<IZOLVPlaylistControllerListener, IZOLVPlaylistStorageContainerListener> {
public:
    explicit Listener(TZOLV3SearchForm* form) : form_(form) {}
    // Every notice may move entries in the play queue: the queue column is redrawn.
    void ControllerChanged(TZOLVPlaylistControllerChanges) override { form_->Table->Invalidate(); }
    void StorageAdded(TZOLVPlaylistStorage*) override { Changed(); }
    void StorageChanged(TZOLVPlaylistStorage*, TZOLVPlaylistStorageChanges, void*) override {
        form_->Table->Invalidate();
    }
    void StoragePositionChanged(TZOLVPlaylistStorage*, Integer) override { Changed(); }
    void StorageRemoved(TZOLVPlaylistStorage*) override { Changed(); }

private:
    void Changed() {
        form_->FillPlaylists();
        form_->Table->Invalidate();
    }
    TZOLV3SearchForm* form_;
};

// ---- Form ----

TZOLV3SearchForm::TZOLV3SearchForm(TComponent*)
    : TZOLVPlayerDialogForm(u"SearchForm", u"Advanced Search", TSize{480, 500}),
      thread_(nullptr, &FreeThread) {
    const TAnchors top{akLeft, akTop, akRight};
    auto* field = rtl::New<TZOLVSearchField>(static_cast<TComponent*>(this));
    field->SetName(u"SearchField");
    field->SetParent(this);
    field->SetBoundsRect(TRect(8, 8, 236, 32));
    field->SetAnchors(top);
    field->Form = this;
    field->OnSearch = TNotifyEvent(this, &TZOLV3SearchForm::SearchFieldSearch);
    SearchField = field;
    cbPlaylists = Make<TVUXComboBox>(this, u"cbPlaylists", TRect(242, 8, 372, 32), {akTop, akRight});
    cbPlaylists->SetMode(cbmList);
    cbPlaylists->OnSelect = TNotifyEvent(this, &TZOLV3SearchForm::PlaylistChange);
    SearchBtn = Make<TVUXButton>(this, u"SearchBtn", TRect(378, 8, 438, 32), {akTop, akRight});
    SearchBtn->SetCaption(u"Search");
    SearchBtn->OnClick = TNotifyEvent(this, &TZOLV3SearchForm::SearchClick);
    B1 = Make<TVUXButton>(this, u"B1", TRect(444, 8, 472, 32), {akTop, akRight});
    B1->SetCaption(u"...");
    B1->OnClick = TNotifyEvent(this, &TZOLV3SearchForm::SettingsClick);

    pnlSettings = Make<TVUXPanel>(this, u"pnlSettings", TRect(8, 36, 472, 84), top);
    // The hidden panel lies under the table, which starts at 40 while the panel spans 36 to 84.
    // SettingsClick moves the table down when the panel is shown.
    pnlSettings->SetVisible(false);
    struct Box {
        TVUXCheckBox** box;
        const char16_t* name;
        const char16_t* caption;
        TRect at;
    };
    // Each box is stored through the address of its member and starts checked. The click handler
    // is assigned after the state, so setting up the boxes does not reach FieldBoxClick.
    for (const Box& b : {Box{&CB1, u"CB1", u"Title", TRect(4, 4, 104, 22)},
                         Box{&CB2, u"CB2", u"Artist", TRect(108, 4, 208, 22)},
                         Box{&CB3, u"CB3", u"Album", TRect(212, 4, 312, 22)},
                         Box{&CB4, u"CB4", u"Genre", TRect(316, 4, 416, 22)},
                         Box{&CB5, u"CB5", u"File name", TRect(4, 26, 104, 44)},
                         Box{&CB6, u"CB6", u"Search as you type", TRect(108, 26, 312, 44)}}) {
        *b.box = Make<TVUXCheckBox>(pnlSettings, b.name, b.at);
        (*b.box)->SetCaption(b.caption);
        (*b.box)->SetChecked(true);
        (*b.box)->OnClick = TNotifyEvent(this, &TZOLV3SearchForm::FieldBoxClick);
    }

    auto* table = rtl::New<TZOLVSearchTable>(static_cast<TComponent*>(this));
    table->SetName(u"Table");
    table->SetParent(this);
    table->SetBoundsRect(TRect(8, 40, 472, 460));
    table->SetAnchors({akLeft, akTop, akRight, akBottom});
    table->Form = this;
    Table = table;
    Table->OnGetClass = TVUXListViewOnGetItemClass(this, &TZOLV3SearchForm::GetItemClass);
    Table->OptionsSelection()->MultiSelect = true;
    Table->OptionsBehavior()->DragAllow = true;
    Table->BeginUpdate();
    Table->AddColumn(u"Title", 290);
    Table->AddColumn(u"Playlist", 120);
    Table->AddColumn(u"Queue", 50)->SetTextAlign(taRightJustify);
    Table->EndUpdate();
    Table->OnDropSourceStart = TVUXListViewDropSourceStartEvent(this, &TZOLV3SearchForm::DragStart);
    Table->OnDropSourceData = TVUXListViewDropSourceDataEvent(this, &TZOLV3SearchForm::DragData);
    Table->OnDropSourceFinish = TVUXListViewDropSourceFinishEvent(this, &TZOLV3SearchForm::DragFinish);

    Image = Make<TVUXLabel>(this, u"Image", TRect(8, 470, 200, 488), {akLeft, akBottom});
    Image->SetCaption(u"Searching...");
    Image->SetVisible(false);
    B2 = Make<TVUXButton>(this, u"B2", TRect(392, 466, 472, 492), {akRight, akBottom});
    B2->SetCaption(u"Close");
    B2->OnClick = TNotifyEvent(this, &TZOLV3SearchForm::CloseClick);

    PopupMenu = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
    PopupMenu->SetName(u"PopupMenu");
    PopupMenu->OnPopup = TNotifyEvent(this, &TZOLV3SearchForm::MenuPopup);
    // The items belong to PopupMenu and share one handler; MenuClick tells them apart by comparing
    // the sender with the members filled in here. A new command therefore needs a branch there
    // too.
    auto item = [this](TMenuItem*& mi, const char16_t* name, const char16_t* caption) {
        mi = new TMenuItem(PopupMenu);
        mi->SetName(name);
        mi->SetCaption(caption);
        mi->OnClick = TNotifyEvent(this, &TZOLV3SearchForm::MenuClick);
        PopupMenu->Items()->Add(mi);
    };
    item(N1, u"N1", u"Play");
    N1->SetShortCut(ShortCut(VK_RETURN, TShiftState{ssCtrl}));
    item(N3, u"N3", u"Add to Queue");
    item(N9, u"N9", u"Queue Manager");
    item(N10, u"N10", u"Delete");
    item(N11, u"N11", u"Delete Physically");
    item(N7, u"N7", u"Send to Playlist");
    // This item just opens its submenu, which MenuPopup fills with items that have their own
    // handler, SendToClick.
    N7->OnClick = nullptr;
    item(N12, u"N12", u"Open Folder");
    item(N6, u"N6", u"Show in Playlist");
    item(N8, u"N8", u"Play After Current");
    Table->SetPopupMenu(PopupMenu);

    listener_ = std::make_unique<Listener>(this);
    // Registered as this particular base of Listener; the destructor must pass the same base
    // pointer to have it removed.
    PlaylistController()->ListenerAdd(static_cast<IZOLVPlaylistControllerListener*>(listener_.get()));
    FillPlaylists();
    CopyShortCuts();
    SearchField->SearchMode()->SetActive(CB6->GetChecked());
    SearchField->SetText(LastSearchText());
    // Selects the whole restored text, so typing replaces it while the previous search stays at
    // hand.
    SearchField->SetSelection(WideMakeSelection(0, Integer(LastSearchText().size())));
}

TZOLV3SearchForm::~TZOLV3SearchForm() {
    // Comes first, while the controls and the SettingsSave override of this class still exist.
    StoreSettings();
    if (gSearchForm == this) gSearchForm = nullptr;
    // Notices must stop before listener_ is destroyed with the other members. The controller may
    // already be gone, and then there is nothing to leave.
    if (TZOLVPlaylistController* c = PlaylistControllerIfExists())
        c->ListenerRemove(static_cast<IZOLVPlaylistControllerListener*>(listener_.get()));
    // Its synchronized calls see the termination and leave the window alone.
    thread_.reset();
    PlayerDragSourceClear(this);
}

// Makes the table create TSearcherItem rows. The static casts in Row and ShowResults depend on it.
void TZOLV3SearchForm::GetItemClass(TObject*, TVUXListViewItemClass& cls) {
    cls = &ListViewCreateItem<TSearcherItem>;
}

// A function static, so the text outlives the window: SettingsSave stores it and the constructor
// of the next window reads it.
UnicodeString& TZOLV3SearchForm::LastSearchText() {
    static UnicodeString text;
    return text;
}

std::function<bool(const UnicodeString& text)>& TZOLV3SearchForm::ConfirmPhysicalDeletion() {
    static std::function<bool(const UnicodeString& text)> proc;
    return proc;
}

// A missing key counts as true, so a first run searches every field as the user types. The key
// names must stay the same as those in SettingsSave.
void TZOLV3SearchForm::SettingsLoad(TVUXIniFile* ini) {
    CB1->SetChecked(ini->ReadBool(kSettings, u"Title", true));
    CB2->SetChecked(ini->ReadBool(kSettings, u"Artist", true));
    CB3->SetChecked(ini->ReadBool(kSettings, u"Album", true));
    CB4->SetChecked(ini->ReadBool(kSettings, u"Genre", true));
    CB5->SetChecked(ini->ReadBool(kSettings, u"File", true));
    CB6->SetChecked(ini->ReadBool(kSettings, u"SearchAsYouType", true));
    // Set explicitly so that the field's mode agrees with CB6 without depending on a click event.
    SearchField->SearchMode()->SetActive(CB6->GetChecked());
}

void TZOLV3SearchForm::SettingsSave(TVUXIniFile* ini) {
    // Kept in memory for the next window and not written to the settings file.
    LastSearchText() = SearchField->Text();
    ini->WriteBool(kSettings, u"Title", CB1->GetChecked());
    ini->WriteBool(kSettings, u"Artist", CB2->GetChecked());
    ini->WriteBool(kSettings, u"Album", CB3->GetChecked());
    ini->WriteBool(kSettings, u"Genre", CB4->GetChecked());
    ini->WriteBool(kSettings, u"File", CB5->GetChecked());
    ini->WriteBool(kSettings, u"SearchAsYouType", CB6->GetChecked());
}

// Gives the menu items the keys of the main window's actions, found by component name; an item
// whose action is missing keeps what it had. It runs once, from the constructor, so keys changed
// later show up in the next window.
void TZOLV3SearchForm::CopyShortCuts() {
    TCustomForm* main = Application->MainForm();
    if (!main) return;
    const std::pair<TMenuItem*, const char16_t*> links[] = {{N3, u"acPlaylistAddSelectedToQueue"},
                                                            {N9, u"acQueueManager"},
                                                            {N10, u"acPlaylistDeleteSelected"},
                                                            {N11, u"acPlaylistDeleteSelectedPhysically"},
                                                            {N12, u"acPlaylistOpenFolderWithSelectedFile"},
                                                            {N6, u"acPlaylistShowPlayable"}};
    for (const auto& [item, name] : links)
        if (auto* action = rtl::As<TCustomAction>(main->FindComponent(name)))
            item->SetShortCut(action->ShortCut());
}

void TZOLV3SearchForm::FillPlaylists() {
    // The chosen position is remembered, not the playlist. With nothing selected, -1 becomes 0,
    // the "All playlists" row.
    const Integer index = std::max<Integer>(cbPlaylists->ItemIndex(), 0);
    cbPlaylists->Items()->Clear();
    // Added without a playlist object, unlike the rows below; StartSearch passes that on as a
    // search of every open playlist.
    cbPlaylists->AddItem(LangGet(GetLangSection(), u"L1", u"All playlists"));
    TZOLVPlaylistController* c = PlaylistController();
    for (Integer i = 0; i < c->GetStorageCount(); ++i)
        cbPlaylists->AddItem(c->GetStorageItem(i)->GetName(), c->GetStorageItem(i));
    // Keeps the position within the new list: with position 3 chosen and one playlist left, Count
    // is 2 and the choice becomes 1.
    cbPlaylists->SetItemIndex(std::min(index, cbPlaylists->Count() - 1));
}

// Builds the bit set that Matches tests: Title and Genre checked give 1 | 8 = 9.
Integer TZOLV3SearchForm::SearchFlags() const {
    Integer flags = 0;
    if (CB1->GetChecked()) flags |= zolvSearchTitle;
    if (CB2->GetChecked()) flags |= zolvSearchArtist;
    if (CB3->GetChecked()) flags |= zolvSearchAlbum;
    if (CB4->GetChecked()) flags |= zolvSearchGenre;
    if (CB5->GetChecked()) flags |= zolvSearchFile;
    return flags;
}

void TZOLV3SearchForm::StartSearch() {
    // Ends the running thread and waits for it before the next one exists, so two searches cannot
    // both deliver rows.
    thread_.reset();
    auto* playlist = static_cast<TZOLVPlaylistStorage*>(cbPlaylists->SelectedObject());
    Image->SetVisible(true);
    // The text, playlist and flags are read here on the main thread and handed over; later changes
    // to the controls affect the next search.
    thread_.reset(rtl::New<TVUXSearchThread>(this, SearchField->Text(), playlist, SearchFlags()));
}

// thread_ stays set after a search has finished, so the label's visibility, cleared by
// kSearchDone, is what tells a running search from a completed one.
bool TZOLV3SearchForm::Searching() const {
    return thread_ && Image->Visible();
}

void TZOLV3SearchForm::ShowResults(const std::vector<TZOLVPlaylistItem*>& found) {
    // Entries may have gone while the thread matched their copies: only live ones are shown.
    std::unordered_set<const TZOLVPlaylistItem*> live;
    // Gathers the addresses of all entries now in open playlists, so each found pointer can be
    // checked by lookup without dereferencing it. If 3 were found and one has been deleted since,
    // 2 rows appear. The walk is skipped when nothing was found.
    TZOLVPlaylistController* c = PlaylistController();
    if (!found.empty())
        for (Integer p = 0; p < c->GetStorageCount(); ++p) {
            TZOLVPlaylistStorage* playlist = c->GetStorageItem(p);
            for (Integer i = 0; i < playlist->GetItemsCount(); ++i)
                live.insert(playlist->GetItem(i));
        }
    Table->BeginUpdate();
    Table->Clear();
    for (TZOLVPlaylistItem* entry : found)
        if (live.count(entry)) static_cast<TSearcherItem*>(Table->Add())->Attach(entry);
    // Sorting comes before the selection, so the row focused below is the first one in title order
    // and is what Enter in the search field will play.
    Table->SortManual(0, lvsdAlphabetic, vlstString);
    if (Table->GetCount() > 0) {
        Table->SelectNone();
        Table->SetFocusedItem(0, true);
        Table->Select(Table->Items()->GetItem(0), true);
    }
    Table->EndUpdate();
}

void TZOLV3SearchForm::Dispatch(TMessage& message) {
    if (message.Msg == kSearchDone) {
        Image->SetVisible(false);
        return;
    }
    TZOLVPlayerDialogForm::Dispatch(message);
}

bool TZOLV3SearchForm::SearchFieldKey(Word key, TShiftState shift) {
    if (key == VK_RETURN) {
        // With search as you type on, the results are already there, so Enter plays. With it off,
        // Enter searches and Ctrl+Enter plays.
        if (shift.Contains(ssCtrl) || CB6->GetChecked())
            PlaySelected();
        else
            StartSearch();
        return true;
    }
    if (key == VK_UP || key == VK_DOWN) {
        const Integer count = Table->GetCount();
        // The key still counts as taken with an empty list, so the edit field does not react to
        // it.
        if (count == 0) return true;
        // Movement stops at the ends. In a list of 5, Down on row 4 gives 5, clamped to 4; from an
        // index of -1, Down gives 0 and Up gives -2, clamped to 0. The empty list has to be ruled
        // out first, since clamp needs its upper bound not to be below the lower.
        const Integer next = std::clamp(Table->ItemIndex() + (key == VK_UP ? -1 : 1), Integer(0), count - 1);
        Table->SelectNone();
        Table->SetFocusedItem(next, true);
        Table->Select(Table->Items()->GetItem(next), true);
        return true;
    }
    return false;
}

void TZOLV3SearchForm::SearchClick(TObject*) {
    StartSearch();
}

void TZOLV3SearchForm::SearchFieldSearch(TObject*) {
    if (CB6->GetChecked()) StartSearch();
}

void TZOLV3SearchForm::PlaylistChange(TObject*) {
    // With search as you type off, a new choice of playlist waits for the Search button or Enter.
    if (CB6->GetChecked()) StartSearch();
}

void TZOLV3SearchForm::SettingsClick(TObject*) {
    const bool show = !pnlSettings->Visible();
    pnlSettings->SetVisible(show);
    // The last 40 pixels are left for the label and the Close button. With a client height of 500,
    // the hidden panel gives top 40 and height 420; the shown one, ending at 84, gives top 88 and
    // height 372.
    Table->SetTop(show ? pnlSettings->BoundsRect().Bottom + 4 : 40);
    Table->SetHeight(ClientHeight() - 40 - Table->Top());
}

void TZOLV3SearchForm::FieldBoxClick(TObject* sender) {
    // The five field boxes need no action here, as SearchFlags reads them when the next search
    // starts.
    if (sender == CB6) SearchField->SearchMode()->SetActive(CB6->GetChecked());
}

void TZOLV3SearchForm::CloseClick(TObject*) {
    Close();
}

// ---- Commands ----

TSearcherItem* TZOLV3SearchForm::Row(Integer index) const {
    // Callers that pass ItemIndex test the result for null, as there may be no focused row.
    return static_cast<TSearcherItem*>(Table->Items()->GetItem(index));
}

std::vector<TZOLVPlaylistItem*> TZOLV3SearchForm::SelectedEntries() const {
    std::vector<TZOLVPlaylistItem*> entries;
    for (Integer i = 0; i < Table->GetCount(); ++i)
        if (Row(i)->GetSelected())
            if (TZOLVPlaylistItem* e = Row(i)->ValidEntry()) entries.push_back(e);
    return entries;
}

void TZOLV3SearchForm::PlaySelected() {
    // Plays the focused row, however many are selected.
    TSearcherItem* row = Row(Table->ItemIndex());
    if (TZOLVPlaylistItem* entry = row ? row->ValidEntry() : nullptr)
        PlaybackController()->PlayItem(entry, opsPlay, false, 0, true);
}

void TZOLV3SearchForm::QueueSelected() {
    TZOLVPlaylistQueue* queue = PlaylistController()->Queue();
    queue->BeginUpdate();
    // Takes every selected row, in row order, leaving out those whose entry is gone.
    for (TZOLVPlaylistItem* entry : SelectedEntries())
        queue->Add(entry);
    queue->EndUpdate();
}

void TZOLV3SearchForm::DeleteSelected(bool physically) {
    // The question is asked for physical deletion while the option is on; a refusal returns before
    // any row, entry or file has been touched.
    if (physically && PlaylistController()->PhysicalRemoveConfirmation) {
        const UnicodeString text = LangGetMsg(4);
        const bool yes =
            ConfirmPhysicalDeletion()
                ? ConfirmPhysicalDeletion()(text)
                : Application->MessageBox(text, Caption(), MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
        if (!yes) return;
    }
    TVUXStringList files;
    std::vector<Integer> detached;
    // Runs from the bottom so that detached holds descending indices. With rows 1 and 3 selected
    // it becomes {3, 1}, and removing row 3 first leaves row 1 where it was.
    for (Integer i = Table->GetCount() - 1; i >= 0; --i) {
        TSearcherItem* row = Row(i);
        if (!row->GetSelected()) continue;
        // The order matters: the entry is fetched before Detach clears the pointer, and the row is
        // detached before the entry is deleted, because deletion notices can redraw the table and
        // the queue column would still look up the old pointer.
        TZOLVPlaylistItem* entry = row->ValidEntry();
        row->Detach();
        detached.push_back(i);
        if (!entry) continue;
        // The name has to be taken before DeleteItem, after which the entry may no longer exist.
        if (physically && WideFileExists(entry->GetFileName())) files.Add(entry->GetFileName());
        entry->GetStorage()->DeleteItem(entry, false);
    }
    Table->BeginUpdate();
    // Includes rows whose entry had already left its playlist; those disappear from the list with
    // no further deletion.
    for (Integer i : detached)
        Table->Delete(i);
    Table->EndUpdate();
    // The files go last, in one shell operation, after the playlists have dropped their entries.
    // The shell's own question is turned off because the choice was settled above.
    if (files.Count() > 0) ShellDeleteFiles(&files, {sofNoConfirmation, sofCanUndo});
}

void TZOLV3SearchForm::ShowSelectedInPlaylist() {
    TSearcherItem* row = Row(Table->ItemIndex());
    if (TZOLVPlaylistItem* entry = row ? row->ValidEntry() : nullptr)
        PlaylistController()->SetCursorTo(entry);
}

void TZOLV3SearchForm::OpenSelectedFolder() {
    TSearcherItem* row = Row(Table->ItemIndex());
    if (!row) return;
    // Uses the name copied into the row, so the folder can still be opened after the entry has
    // left its playlist.
    if (!ShellJumpToFile(row->FileName()))
        Application->MessageBox(LangGetMsg(6), Caption(), MB_OK | MB_ICONWARNING);
}

void TZOLV3SearchForm::InsertSelectedAfterPlaying() {
    TSearcherItem* row = Row(Table->ItemIndex());
    TZOLVPlaylistItem* entry = row ? row->ValidEntry() : nullptr;
    // The same condition that enables N8 in MenuPopup, tested again at the moment of the command.
    if (entry && PlaylistController()->CanInsertAfterCurrentItem(entry))
        PlaylistController()->InsertAfterCurrentItem(entry);
}

void TZOLV3SearchForm::SendSelectedTo(TZOLVPlaylistStorage* playlist) {
    TVUXStringList files;
    for (Integer i = 0; i < Table->GetCount(); ++i)
        if (Row(i)->GetSelected()) files.Add(Row(i)->FileName());
    // Checked before asking for a name, so an empty selection neither prompts nor creates a
    // playlist. The names come from the rows, so an entry that has since been removed can still be
    // sent.
    if (files.Count() == 0) return;
    if (!playlist) {
        UnicodeString name;
        if (!GetNewPlaylistName(name, PlaylistTools().PromptForNewPlaylistName)) return;
        playlist = PlaylistController()->AddStorage(name, true);
    }
    // The pointer comes from a menu item built when the popup opened, and that playlist may have
    // been closed since.
    if (playlist && PlaylistController()->IsValid(playlist))
        playlist->AddNoExpand(&files, psaoNoThreading, -1);
}

void TZOLV3SearchForm::MenuPopup(TObject*) {
    // The deleting and folder commands depend on there being a selection, while N8 below depends
    // on the focused row's entry.
    const bool any = Table->GetHasSelection();
    N10->SetEnabled(any);
    N11->SetEnabled(any);
    N12->SetEnabled(any);
    TSearcherItem* row = Row(Table->ItemIndex());
    TZOLVPlaylistItem* entry = row ? row->ValidEntry() : nullptr;
    N8->SetEnabled(entry && PlaylistController()->CanInsertAfterCurrentItem(entry));
    // The send-to submenu: every open playlist, then a new one.
    N7->Clear();
    TZOLVPlaylistController* c = PlaylistController();
    // Goes one step past the last playlist on purpose: with 2 playlists i takes 0, 1 and 2, and
    // GetStorageItem(2) yields null, which becomes the "New Playlist" item. TakeBlock relies on
    // the same null to end its walk.
    for (Integer i = 0; i <= c->GetStorageCount(); ++i) {
        auto* mi = new TSendToItem(N7);
        mi->Playlist = c->GetStorageItem(i);
        mi->SetCaption(mi->Playlist ? mi->Playlist->GetName()
                                    : LangGet(u"ZOLV", u"SentToNewPLS", u"New Playlist"));
        mi->OnClick = TNotifyEvent(this, &TZOLV3SearchForm::SendToClick);
        N7->Add(mi);
    }
}

void TZOLV3SearchForm::SendToClick(TObject* sender) {
    if (auto* item = dynamic_cast<TSendToItem*>(sender)) SendSelectedTo(item->Playlist);
}

void TZOLV3SearchForm::MenuClick(TObject* sender) {
    if (sender == N1)
        PlaySelected();
    else if (sender == N3)
        QueueSelected();
    else if (sender == N9) {
        // The queue manager belongs to the main window, so its action is found by name and run;
        // without that window or action the click does nothing.
        if (auto* main = Application->MainForm())
            if (auto* action = rtl::As<TBasicAction>(main->FindComponent(u"acQueueManager")))
                action->Execute();
    } else if (sender == N10)
        DeleteSelected(false);
    else if (sender == N11)
        DeleteSelected(true);
    else if (sender == N12)
        OpenSelectedFolder();
    else if (sender == N6)
        ShowSelectedInPlaylist();
    else if (sender == N8)
        InsertSelectedAfterPlaying();
}

// ---- Dragging ----

void TZOLV3SearchForm::DragStart(TObject*, bool& allow, bool& allowMove) {
    const std::vector<TZOLVPlaylistItem*> entries = SelectedEntries();
    allow = !entries.empty();
    // The drag is offered as a copy, so the result rows and their entries stay where they are.
    allowMove = false;
    if (!allow) return;
    // Registered under this form; DragFinish clears it, and so does the destructor if the window
    // goes first.
    PlayerDragSourceSet(this, entries);
    // Held over both the clearing and the refilling, so DragData on the other thread cannot read a
    // half-built list.
    std::lock_guard<std::mutex> hold(dragLock_);
    dragFiles_.clear();
    for (TZOLVPlaylistItem* e : entries)
        dragFiles_.push_back(e->GetFileName());
}

void TZOLV3SearchForm::DragData(TObject*, TVUXStringList* files) {
    // The drag's thread: the names were copied when the drag began.
    std::lock_guard<std::mutex> hold(dragLock_);
    for (const UnicodeString& f : dragFiles_)
        files->Add(f);
}

void TZOLV3SearchForm::DragFinish(TObject*, bool) {
    PlayerDragSourceClear(this);
}

// Creates the window on first use; later calls bring the existing one forward with its text and
// results.
TZOLV3SearchForm* ShowAdvancedSearch() {
    if (!gSearchForm) gSearchForm = rtl::New<TZOLV3SearchForm>();
    gSearchForm->ShowAndActivate();
    return gSearchForm;
}

// Returns null when the window is not open and does not create one.
TZOLV3SearchForm* AdvancedSearch() {
    return gSearchForm;
}
