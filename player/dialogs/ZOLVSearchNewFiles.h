#pragma once
// "Search for new files": a folder is scanned for audio files that are not yet in a playlist, and
// the user adds the checked ones. The scan is a files-scanner task of the process's dispatcher, so
// the modal dialog stays responsive and can cancel it.
//
// Threading story: the task copies the playlist's file names when it is made and reads nothing of
// the playlist afterwards. On its pool thread it skips the names it knows and reads the others'
// information; each new file and the end reach the dialog by calls queued to the main thread,
// which do nothing once the dialog has gone (a token the dialog clears). Closing the dialog
// cancels the task and waits for it.

#include "player/dialogs/ZOLVPlayerDialogs.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/playlists/ZOLV.FilesScanner.h"

#include <functional>
#include <memory>
#include <unordered_set>

class TVUXButton;
class TVUXCheckBox;
class TVUXEdit;
class TVUXLabel;
class TVUXListView;
class TVUXListViewItem;
class TZOLVPlaylistGroup;
class TZOLVPlaylistStorage;
class TZOLVSearchNewFilesForm;

class TZOLVSearchNewFilesTask : public TZOLVFilesScanner {
    ZOLV_CLASS(TZOLVSearchNewFilesTask, TZOLVFilesScanner)
public:
    // The folder, with or without its sub-folders; the playlist's names are copied now.
    TZOLVSearchNewFilesTask(IZOLVFilesScannerReceiver* receiver, const UnicodeString& folder, bool recursive,
                            TZOLVPlaylistStorage* playlist);
    ~TZOLVSearchNewFilesTask() override;

    // Known names (ignoring case) are passed over before anything is read of them.
    void AddFile(const UnicodeString& fileName, INUQFileInfo* info, bool& cancel) override;
    // "artist - title", the title alone, else the name without folder.
    static UnicodeString FileTitle(const UnicodeString& fileName, INUQFileInfo* info);

private:
    // Upper-cased.
    std::unordered_set<UnicodeString> known_;
};

class TZOLVSearchNewFilesForm : public TZOLVPlayerDialogForm {
    ZOLV_CLASS(TZOLVSearchNewFilesForm, TZOLVPlayerDialogForm)
public:
    explicit TZOLVSearchNewFilesForm(TComponent* owner = nullptr);
    ~TZOLVSearchNewFilesForm() override;

    void SetPlaylist(TZOLVPlaylistStorage* playlist, TZOLVPlaylistGroup* group);
    TZOLVPlaylistStorage* Playlist() const { return playlist_; }
    // The longest common folder of the group's entries (when it belongs to the playlist), else
    // of the playlist's, else the last folder files were added from.
    static UnicodeString InitialFolder(TZOLVPlaylistStorage* playlist, TZOLVPlaylistGroup* group);

    void StartSearch();
    // Cancels a running scan; with wait, returns once it ended.
    void CancelSearch(bool wait);
    bool Searching() const { return searching_; }
    TVUXTaskHandle Task() const { return task_; }
    void UpdateButtons();
    // lbFinded: the language message 78 and the number of rows.
    void UpdateStatus();
    // The checked rows' files, in list order, added to the playlist while it is open; the dialog
    // ends with OK in any case.
    void AddFiles();

    TVUXEdit* bePath = nullptr;
    TVUXButton* bBrowse = nullptr;
    TVUXCheckBox* cbWithSubFolders = nullptr;
    TVUXButton* bSearch = nullptr;
    TVUXButton* bCancel = nullptr;
    TVUXListView* ListView = nullptr;
    TVUXLabel* lbFinded = nullptr;
    TVUXButton* bAddFiles = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"SearchNewFilesForm"; }

private:
    class Receiver;
    void ButtonClick(TObject* sender);
    void PathChange(TObject* sender);
    void RowChecked(TObject* sender, TVUXListViewItem* item);
    bool GetItemGroupName(TObject* sender, TVUXListViewItem* item, UnicodeString& name);
    void FileFound(const UnicodeString& fileName, const UnicodeString& title);
    void SearchFinished(TVUXTaskHandle task);

    TZOLVPlaylistStorage* playlist_ = nullptr;
    TVUXTaskHandle task_ = 0;
    bool searching_ = false;
    // Cleared when the dialog goes: calls still queued for it then do nothing.
    std::shared_ptr<TZOLVSearchNewFilesForm*> alive_;
};

// Makes the dialog over the playlist (and group), shows it modally and frees it.
void ShowSearchNewFiles(TZOLVPlaylistStorage* playlist, TZOLVPlaylistGroup* group);
// How the dialog is run (tests replace it; nil restores the modal run).
using TZOLVSearchNewFilesRunner = std::function<TModalResult(TZOLVSearchNewFilesForm* form)>;
TZOLVSearchNewFilesRunner SetSearchNewFilesRunner(TZOLVSearchNewFilesRunner runner);
