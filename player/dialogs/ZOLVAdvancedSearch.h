#pragma once
// The advanced search: words typed by the user, looked for in the chosen tag fields and file
// names of one playlist or of every open playlist; the found entries play, queue, go, show or are
// dragged onto playlists from the result list. One non-modal window.
//
// Threading story: the matching runs on a thread of its own (TVUXSearchThread). It never touches
// a playlist: on the main thread, by synchronized calls, it has lazy playlists loaded and copies
// the searched texts of a block of entries at a time; it matches those copies on its own thread
// and hands the found entries back by a synchronized call, where the main thread keeps those
// still in a playlist and fills the list. A new search, and the window going, terminate the
// running thread and wait for it (the wait serves its synchronized calls); a call arriving after
// the termination does nothing. The entries the drag thread asks for are copied before the drag.

#include "player/dialogs/ZOLVPlayerDialogs.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/foundation/VUX.Threading.h"

#include <memory>
#include <mutex>
#include <vector>

class TMenuItem;
class TPopupMenu;
class TVUXButton;
class TVUXCheckBox;
class TVUXComboBox;
class TVUXEdit;
class TVUXLabel;
class TVUXPanel;
class TZOLV3SearchForm;
class TZOLVPlaylistItem;
class TZOLVPlaylistStorage;

// The fields a search looks at.
constexpr Integer zolvSearchTitle = 1;
constexpr Integer zolvSearchArtist = 2;
constexpr Integer zolvSearchAlbum = 4;
constexpr Integer zolvSearchGenre = 8;
constexpr Integer zolvSearchFile = 16;

class TVUXSearchThread : public TVUXThread {
    ZOLV_CLASS(TVUXSearchThread, TVUXThread)
public:
    // Starts at once (rtl::New). playlist nil: every open playlist.
    TVUXSearchThread(TZOLV3SearchForm* form, const UnicodeString& text, TZOLVPlaylistStorage* playlist,
                     Integer flags);

    // The copied texts of one entry.
    struct TEntryTexts {
        TZOLVPlaylistItem* Entry = nullptr;
        UnicodeString Album, Artist, FileName, Genre, Title;
    };
    // Whether the texts match the words in the chosen fields (Album, Artist, file name, Genre,
    // Title, in that order; none chosen matches nothing).
    static bool Matches(const TVUXStringMask& mask, Integer flags, const TEntryTexts& texts);

    // Entries copied per synchronized call.
    static constexpr Integer BlockSize = 4096;

protected:
    void Execute() override;

private:
    // Main thread: the next block of the current playlist (loading it first), moving on to the
    // next playlist at its end; false when every playlist is done.
    bool TakeBlock(std::vector<TEntryTexts>& block);

    TZOLV3SearchForm* form_;
    // Taken on the main thread: the window is never asked for its handle from this one.
    HWND window_;
    UnicodeString text_;
    TZOLVPlaylistStorage* playlist_;
    Integer flags_;
    // Main-thread state of TakeBlock.
    Integer playlistIndex_ = 0;
    Integer entryIndex_ = 0;
    std::vector<TZOLVPlaylistItem*> found_;
};

// A result row: the entry and its texts as they were when it was found; column 2 is the entry's
// place in the play queue, read whenever it is drawn.
class TSearcherItem : public TVUXListViewItem {
    ZOLV_CLASS(TSearcherItem, TVUXListViewItem)
public:
    using TVUXListViewItem::TVUXListViewItem;
    void Attach(TZOLVPlaylistItem* entry);
    TZOLVPlaylistItem* Entry() const { return entry_; }
    // The entry while it is still in a playlist, else nil.
    TZOLVPlaylistItem* ValidEntry() const;
    void Detach() { entry_ = nullptr; }
    const UnicodeString& FileName() const { return fileName_; }

    Integer GetCount() const override { return 3; }
    UnicodeString GetString(Integer index) const override;

private:
    TZOLVPlaylistItem* entry_ = nullptr;
    UnicodeString mainLine_;
    UnicodeString playlistName_;
    UnicodeString fileName_;
};

class TZOLV3SearchForm : public TZOLVPlayerDialogForm {
    ZOLV_CLASS(TZOLV3SearchForm, TZOLVPlayerDialogForm)
public:
    explicit TZOLV3SearchForm(TComponent* owner = nullptr);
    ~TZOLV3SearchForm() override;
    void Dispatch(TMessage& message) override;

    // A new search over the field boxes' choice (the running one goes first).
    void StartSearch();
    bool Searching() const;
    // The thread's found entries (main thread, synchronized): the rows.
    void ShowResults(const std::vector<TZOLVPlaylistItem*>& found);
    // The flags of the checked field boxes.
    Integer SearchFlags() const;
    void FillPlaylists();

    // The popup's commands over the selected rows.
    void PlaySelected();
    void QueueSelected();
    void DeleteSelected(bool physically);
    void ShowSelectedInPlaylist();
    void OpenSelectedFolder();
    void InsertSelectedAfterPlaying();
    void SendSelectedTo(TZOLVPlaylistStorage* playlist);

    TSearcherItem* Row(Integer index) const;
    // The entries of the selected rows that are still in a playlist, in row order.
    std::vector<TZOLVPlaylistItem*> SelectedEntries() const;

    TVUXListView* Table = nullptr;
    TVUXEdit* SearchField = nullptr;
    TVUXComboBox* cbPlaylists = nullptr;
    TVUXButton* SearchBtn = nullptr;
    TVUXLabel* Image = nullptr;
    TVUXButton* B1 = nullptr;
    TVUXPanel* pnlSettings = nullptr;
    TVUXButton* B2 = nullptr;
    TVUXCheckBox* CB1 = nullptr;
    TVUXCheckBox* CB2 = nullptr;
    TVUXCheckBox* CB3 = nullptr;
    TVUXCheckBox* CB4 = nullptr;
    TVUXCheckBox* CB5 = nullptr;
    TVUXCheckBox* CB6 = nullptr;
    TPopupMenu* PopupMenu = nullptr;
    TMenuItem *N1 = nullptr, *N3 = nullptr, *N6 = nullptr, *N7 = nullptr, *N8 = nullptr, *N9 = nullptr,
              *N10 = nullptr, *N11 = nullptr, *N12 = nullptr;

    // The last search text of this run of the program.
    static UnicodeString& LastSearchText();
    // Asks before moving files to the trash (tests replace it; nil: a message box).
    static std::function<bool(const UnicodeString& text)>& ConfirmPhysicalDeletion();

protected:
    UnicodeString GetLangSection() override { return u"SearchForm"; }
    void SettingsLoad(TVUXIniFile* ini) override;
    void SettingsSave(TVUXIniFile* ini) override;

private:
    class Listener;
    friend class TZOLVSearchField;
    friend class TZOLVSearchTable;
    // Keys of the search field: true when taken.
    bool SearchFieldKey(Word key, TShiftState shift);
    void SearchClick(TObject* sender);
    void SearchFieldSearch(TObject* sender);
    void PlaylistChange(TObject* sender);
    void SettingsClick(TObject* sender);
    void FieldBoxClick(TObject* sender);
    void CloseClick(TObject* sender);
    void MenuPopup(TObject* sender);
    void MenuClick(TObject* sender);
    void SendToClick(TObject* sender);
    void DragStart(TObject* sender, bool& allow, bool& allowMove);
    void DragData(TObject* sender, TVUXStringList* files);
    void DragFinish(TObject* sender, bool move);
    void CopyShortCuts();
    void GetItemClass(TObject* sender, TVUXListViewItemClass& cls);

    std::unique_ptr<TVUXSearchThread, void (*)(TVUXSearchThread*)> thread_;
    std::unique_ptr<Listener> listener_;
    std::mutex dragLock_;
    std::vector<UnicodeString> dragFiles_;
};

TZOLV3SearchForm* ShowAdvancedSearch();
TZOLV3SearchForm* AdvancedSearch();
