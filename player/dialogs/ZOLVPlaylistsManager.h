#pragma once
// The playlists manager: every open playlist with the playlist files of the profile's folder that
// are not open, opened and closed by their check boxes; new, import, rename, save, remove,
// reorder and sort; a summary page with the preimage (the file or folder a playlist mirrors), a
// page of view settings for one or many playlists at once, and a page that searches the entries
// of the selected playlists. One non-modal window.
//
// Threading: main thread only.

#include "player/dialogs/ZOLVPlayerDialogs.h"
#include "player/dialogs/ZOLVPlaylistsManagerUtils.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"

#include <functional>
#include <memory>

class TAction;
class TActionList;
class TImageList;
class TMenuItem;
class TPopupMenu;
class TVUXButton;
class TVUXCheckBox;
class TVUXEdit;
class TVUXGroupBox;
class TVUXLabel;
class TVUXPageControl;
class TVUXPageControlPage;

class TZOLVPlaylistsManagerDialog : public TZOLVPlayerDialogForm {
    ZOLV_CLASS(TZOLVPlaylistsManagerDialog, TZOLVPlayerDialogForm)
public:
    enum Page { pgSummary, pgViewSettings, pgFiles };

    explicit TZOLVPlaylistsManagerDialog(TComponent* owner = nullptr);
    ~TZOLVPlaylistsManagerDialog() override;

    // The item of a playlist (nil when it has none).
    TZOLVPlaylistManagerItem* FindItem(TZOLVPlaylistStorage* playlist) const;
    TZOLVPlaylistManagerItem* Item(Integer row) const;
    void SelectPlaylist(TZOLVPlaylistStorage* playlist);
    void ShowPage(Integer page);
    // Open playlists first in the controller's order, then files by name.
    void SortItems();
    // The list's selection taken, or refused (the previous one put back) while view settings wait.
    void SelectionChanged();
    void UpdateActions();
    void RefreshSummary();
    void LoadViewSettings();
    void ApplyViewSettings();
    bool Modified() const { return modified_; }
    void FillFiles();
    // A file or folder as a playlist mirroring it (ignored when it is neither a playlist file
    // nor a folder).
    void Import(const UnicodeString& fileNameOrFolder);
    void RemoveSelected();
    void SortByName();
    // The check box of a row was clicked.
    void ItemCheckChanged(TZOLVPlaylistManagerItem* item);
    void ToggleReadOnly(TZOLVPlaylistManagerItem* item);
    // The rows' order to the open playlists.
    void ApplyOrder();

    TVUXListView* lvPlaylists = nullptr;
    TPopupMenu* pmPlaylists = nullptr;
    TImageList* ilLock = nullptr;
    TVUXPageControl* tcMain = nullptr;
    TVUXPageControlPage *tcMainPage1 = nullptr, *tcMainPage2 = nullptr, *tcMainPage3 = nullptr;
    TVUXButton *bApply = nullptr, *bCancel = nullptr, *bClose = nullptr;
    TActionList* Actions = nullptr;
    TAction *acNew = nullptr, *acImport = nullptr, *acImportDirs = nullptr, *acClose = nullptr,
            *acCloseOther = nullptr, *acRename = nullptr, *acSave = nullptr, *acRemove = nullptr,
            *acSortByName = nullptr;
    // Summary.
    TVUXLabel *lbName = nullptr, *lbDuration = nullptr;
    TVUXEdit *beStorage = nullptr, *bePreimage = nullptr;
    // View settings.
    TVUXGroupBox *gbGrouping = nullptr, *gbFormating = nullptr, *gbLayoutSettings = nullptr;
    TVUXCheckBox *cbGroupMode = nullptr, *cbMergeGroups = nullptr;
    TVUXEdit *edGroupTemplate = nullptr, *edFormatLine1 = nullptr, *edFormatLine2 = nullptr;
    TVUXLabel *lbGroupPreview = nullptr, *lbFormatPreview = nullptr;
    TVUXCheckBox *cbAbsoluteNumeration = nullptr, *cbShowDuration = nullptr, *cbShowNumbers = nullptr,
                 *cbShowSwitches = nullptr, *cbShow2ndLine = nullptr, *cbShowExpandBtns = nullptr,
                 *cbShowMarks = nullptr;
    // Files.
    TVUXEdit* edSearch = nullptr;
    TVUXListView* lvFiles = nullptr;

    TZOLVPlaylistManagerHelper& Helper() { return *helper_; }

    // What the dialog asks the user (tests replace them; nil: the standard dialogs).
    struct TPrompts {
        // Yes, No or Cancel (IDYES, IDNO, IDCANCEL) for unapplied view settings.
        std::function<Integer(const UnicodeString& text)> LeaveModified;
        std::function<bool(const UnicodeString& text)> ConfirmRemove;
        std::function<bool(UnicodeString& name)> Rename;
        // Moves a file to the trash; true when it went.
        std::function<bool(const UnicodeString& fileName)> Trash;
    };
    static TPrompts& Prompts();

protected:
    UnicodeString GetLangSection() override { return u"PlaylistsManagerDialog"; }
    void SettingsLoad(TVUXIniFile* ini) override;
    void SettingsSave(TVUXIniFile* ini) override;
    void DoClose(TCloseAction& action) override;

private:
    class Listener;
    friend class TZOLVPlaylistsList;
    void Fill();
    void GetItemClass(TObject* sender, TVUXListViewItemClass& cls);
    Integer CompareItems(TVUXListViewItem* a, TVUXListViewItem* b);
    bool GetGroupName(TObject* sender, TVUXListViewItem* item, UnicodeString& name);
    void ListSelect(TObject* sender, TVUXListViewItem* item);
    void ListCheck(TObject* sender, TVUXListViewItem* item);
    void ReorderingDone(TObject* sender);
    void ActionExecute(TObject* sender);
    void ButtonClick(TObject* sender);
    void ViewChanged(TObject* sender);
    void PreimageChanged(TObject* sender);
    void PreimageButtonClick(TObject* sender);
    void SearchChanged(TObject* sender);
    void FilesDblClick(TObject* sender);
    void PageChanged(TObject* sender, Integer index);
    void DropOver(TObject* sender, TShiftState shift, TPoint point, UnicodeString& hint, bool& allow,
                  TVUXDropAction& action);
    void Drop(TObject* sender, TShiftState shift, TPoint point, TVUXDropAction action);
    // Whether the selection may change now (asks about unapplied view settings).
    bool AllowLeave();
    void UpdateViewEnabling();
    void LegendClick(TObject* sender);
    void TemplateContextPopup(TObject* sender, TPoint mousePos, bool& handled);
    // The seven view boxes with their bits.
    std::vector<std::pair<TVUXCheckBox*, Cardinal>> ViewBits() const;
    void UpdatePreviews();
    void PlaylistAdded(TZOLVPlaylistStorage* playlist);
    void PlaylistChanged(TZOLVPlaylistStorage* playlist, TZOLVPlaylistStorageChanges changes);
    void PlaylistRemoved(TZOLVPlaylistStorage* playlist);
    void CommonSettingsChanged();
    void CreateSummaryPage();
    void CreateViewPage();
    void CreateFilesPage();
    void CreateActions();

    std::unique_ptr<TZOLVPlaylistManagerHelper> helper_;
    std::unique_ptr<Listener> listener_;
    TVUXDropTarget* dropTarget_ = nullptr;
    std::vector<TZOLVPlaylistManagerItem*> previousSelection_;
    TZOLVPlaylistManagerItem* previousFocus_ = nullptr;
    bool modified_ = false;
    bool reordering_ = false;
    Integer loading_ = 0;
    Integer selecting_ = 0;
};

// Makes the dialog on first use, shows a page (0 summary, 1 view settings, 2 files) and selects
// the playlist (the active one when nil).
TZOLVPlaylistsManagerDialog* ShowPlaylistsManager(TZOLVPlaylistStorage* playlist, Integer page);
TZOLVPlaylistsManagerDialog* PlaylistsManagerDialog();
