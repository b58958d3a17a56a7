/*
 * Scans a folder in the background for audio files a playlist lacks and lets the user add the ones
 * found. StartSearch hands a task to the dispatcher; the task skips known names, and its receiver
 * posts each new file and the end of the scan to the main thread, where FileFound and
 * SearchFinished update the dialog. Two fields hold the scan's state: task_ is the handle of the
 * scan the dialog waits for, 0 for none, and searching_ decides which controls can be used. The
 * receiver shares a token with the dialog, which must be cleared before the dialog goes.
 */
#include "player/dialogs/ZOLVSearchNewFiles.h"

#include "platform/rtl/NumberConv.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"

ZOLV_CLASS_IMPL(TZOLVSearchNewFilesTask)
ZOLV_CLASS_IMPL(TZOLVSearchNewFilesForm)

// ---- Task ----

TZOLVSearchNewFilesTask::TZOLVSearchNewFilesTask(IZOLVFilesScannerReceiver* receiver,
                                                 const UnicodeString& folder, bool recursive,
                                                 TZOLVPlaylistStorage* playlist)
    : TZOLVFilesScanner(receiver) {
    // Limits the scan to the extensions of the known audio and compact disk formats.
    ExpandAttributes().Add(u"ScanForExts",
                           Variant(FileManager()->KnownFormats()->GetExts({ffcAudio, ffcCompactDisk})));
    ExpandAttributes().Add(u"Recursive", Variant(recursive));
    Paths()->Add(folder);
    // Without a playlist known_ stays empty, so each file the scan meets counts as new.
    if (!playlist) return;
    // Has the playlist's content loaded before it is counted and read. This runs in the
    // constructor, on the thread that makes the task, so the pool thread needs nothing but known_,
    // which does not change afterwards.
    playlist->ContentNeeded();
    known_.reserve(std::size_t(playlist->GetItemsCount()));
    for (Integer i = 0; i < playlist->GetItemsCount(); ++i)
        known_.insert(vuxUpperCase(playlist->GetItem(i)->GetFileName()));
}

TZOLVSearchNewFilesTask::~TZOLVSearchNewFilesTask() = default;

void TZOLVSearchNewFilesTask::AddFile(const UnicodeString& fileName, INUQFileInfo* info, bool& cancel) {
    // Letter case aside, a name the playlist holds is not new.
    if (known_.count(vuxUpperCase(fileName))) {
        // The base class is not called for a known file, so the cancel request is passed on here.
        // Otherwise a long run of known files would keep the scan going after a cancel.
        cancel = GetCanceled();
        return;
    }
    TZOLVFilesScanner::AddFile(fileName, info, cancel);
}

// Both the info object and its data may be missing; the file name then stands in for the tags.
UnicodeString TZOLVSearchNewFilesTask::FileTitle(const UnicodeString& fileName, INUQFileInfo* info) {
    TNUQCustomFileInfo* record = info ? info->GetData() : nullptr;
    if (!record) return WideExtractFileName(fileName);
    return TNUQFileInfoUtils::GetFileTitle(fileName, record->GetArtist(), record->GetTitle());
}

// ---- The dialog's receiver ----

class TZOLVSearchNewFilesForm::Receiver : public TInterfacedObject, public IZOLVFilesScannerReceiver {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFilesScannerReceiver)
public:
    // The token is a shared cell holding the dialog's pointer. The queued calls copy the
    // shared_ptr, not the receiver, so the cell lives as long as the last of them. It is read and
    // cleared on the main thread alone, which is why it needs no lock.
    explicit Receiver(std::shared_ptr<TZOLVSearchNewFilesForm*> form) : form_(std::move(form)) {}

    // Kept so that DoFinished can tell the dialog which scan has ended.
    void DoStarted(TVUXTaskHandle handle) override { handle_ = handle; }
    void DoProgress(const UnicodeString&, Integer, Integer) override {}
    // The pool thread: the title is made here, the row on the main thread without waiting.
    void DoProcess(const UnicodeString& fileName, INUQFileInfo* info) override {
        const UnicodeString title = TZOLVSearchNewFilesTask::FileTitle(fileName, info);
        auto form = form_;
        // Waiting here could lock up: CancelSearch(true) holds the main thread until this task
        // ends, while the task would be waiting for the main thread.
        RunInMainThread(TThreadMethod([form, fileName, title] {
                            if (*form) (*form)->FileFound(fileName, title);
                        }),
                        false);
    }
    void DoFinished(bool) override {
        auto form = form_;
        const TVUXTaskHandle handle = handle_;
        RunInMainThread(TThreadMethod([form, handle] {
                            if (*form) (*form)->SearchFinished(handle);
                        }),
                        false);
    }

private:
    std::shared_ptr<TZOLVSearchNewFilesForm*> form_;
    TVUXTaskHandle handle_ = 0;
};

// ---- Dialog ----

TZOLVSearchNewFilesForm::TZOLVSearchNewFilesForm(TComponent*)
    : TZOLVPlayerDialogForm(u"SearchNewFilesForm", u"Search for New Files", TSize{520, 450}),
      alive_(std::make_shared<TZOLVSearchNewFilesForm*>(this)) {
    const TAnchors top{akLeft, akTop, akRight};
    bePath = Make<TVUXEdit>(this, u"bePath", TRect(8, 8, 412, 32), top);
    bePath->OnChange = TNotifyEvent(this, &TZOLVSearchNewFilesForm::PathChange);
    bBrowse = Make<TVUXButton>(this, u"bBrowse", TRect(416, 8, 440, 32), {akTop, akRight});
    bBrowse->SetCaption(u"...");
    bSearch = Make<TVUXButton>(this, u"bSearch", TRect(444, 8, 512, 32), {akTop, akRight});
    bSearch->SetCaption(u"Search");
    // Shares its rectangle with bSearch; UpdateButtons shows one or the other by searching_.
    bCancel = Make<TVUXButton>(this, u"bCancel", TRect(444, 8, 512, 32), {akTop, akRight});
    bCancel->SetCaption(u"Cancel");
    bCancel->SetVisible(false);
    cbWithSubFolders = Make<TVUXCheckBox>(this, u"cbWithSubFolders", TRect(8, 36, 300, 54), top);
    cbWithSubFolders->SetCaption(u"With sub-folders");
    cbWithSubFolders->SetChecked(true);

    ListView =
        Make<TVUXListView>(this, u"ListView", TRect(8, 60, 512, 410), {akLeft, akTop, akRight, akBottom});
    ListView->OptionsView()->SetCheckBoxes(true);
    ListView->OptionsSelection()->MultiSelect = true;
    // One column, though FileFound gives each row two strings. The second, the full file name, is
    // what AddFiles and GetItemGroupName read with GetString(1).
    ListView->AddColumn(u"File", 480);
    ListView->OnCheck = TVUXListViewSelectItemEvent(this, &TZOLVSearchNewFilesForm::RowChecked);
    ListView->OnGetItemGroupName =
        TVUXListViewGetItemGroupNameEvent(this, &TZOLVSearchNewFilesForm::GetItemGroupName);

    lbFinded = Make<TVUXLabel>(this, u"lbFinded", TRect(8, 420, 300, 438), {akLeft, akBottom});
    bAddFiles = Make<TVUXButton>(this, u"bAddFiles", TRect(392, 416, 512, 442), {akRight, akBottom});
    bAddFiles->SetCaption(u"Add Files");
    for (TVUXButton* b : {bBrowse, bSearch, bCancel, bAddFiles})
        b->OnClick = TNotifyEvent(this, &TZOLVSearchNewFilesForm::ButtonClick);
    UpdateButtons();
}

// Clearing the token comes first, so calls already queued find null and do nothing. The waiting
// cancel then makes sure the task has ended before the members go.
TZOLVSearchNewFilesForm::~TZOLVSearchNewFilesForm() {
    *alive_ = nullptr;
    // The scan stops before the dialog goes.
    CancelSearch(true);
    StoreSettings();
}

// Each step counts only if a common folder exists and is not empty. The group is checked against
// the playlist before its entries are touched.
UnicodeString TZOLVSearchNewFilesForm::InitialFolder(TZOLVPlaylistStorage* playlist,
                                                     TZOLVPlaylistGroup* group) {
    UnicodeString folder;
    if (playlist && group && playlist->IsValid(group) && group->Items()->CalcCommonPath(folder) &&
        !folder.empty())
        return folder;
    if (playlist && playlist->CalcCommonPath(folder) && !folder.empty()) return folder;
    return LastDir;
}

// Keeps a plain pointer. The playlist may be closed before it is needed, so StartSearch and
// AddFiles ask the controller whether it is still valid.
void TZOLVSearchNewFilesForm::SetPlaylist(TZOLVPlaylistStorage* playlist, TZOLVPlaylistGroup* group) {
    playlist_ = playlist;
    bePath->SetText(InitialFolder(playlist, group));
    UpdateButtons();
}

void TZOLVSearchNewFilesForm::StartSearch() {
    CancelSearch(true);
    lbFinded->SetCaption(UnicodeString());
    searching_ = true;
    ListView->Clear();
    // The task reads the playlist's names right here, inside its constructor. A playlist closed
    // meanwhile is passed as null.
    auto* task = new TZOLVSearchNewFilesTask(rtl::New<Receiver>(alive_), WideTrim(bePath->Text()),
                                             cbWithSubFolders->GetChecked(),
                                             PlaylistController()->IsValid(playlist_) ? playlist_ : nullptr);
    // The end of the scan is queued to the main thread, which is busy here, so SearchFinished
    // finds task_ already set even when the scan ends at once.
    task_ = TaskDispatcher()->Add(task);
    UpdateButtons();
}

// With wait, task_ is zeroed before the cancel: if the handle was 5, a later SearchFinished(5)
// compares it with 0 and returns, so the state is reset here instead. Without wait, both fields
// stay as they are until SearchFinished arrives, and the dialog goes on showing a running search.
void TZOLVSearchNewFilesForm::CancelSearch(bool wait) {
    if (task_ == 0) return;
    const TVUXTaskHandle task = task_;
    if (wait) task_ = 0;
    TaskDispatcher()->Cancel(task, wait);
    if (wait) {
        searching_ = false;
        if (!GetIsDestroying()) UpdateButtons();
    }
}

void TZOLVSearchNewFilesForm::FileFound(const UnicodeString& fileName, const UnicodeString& title) {
    // Calls that arrive while no search is on add no row.
    if (!searching_) return;
    TVUXListViewItem* row = ListView->Add({title, fileName});
    row->SetChecked(true);
    UpdateStatus();
    UpdateButtons();
}

void TZOLVSearchNewFilesForm::UpdateStatus() {
    // The count as rows come; at the end the count found, nought included, so the line never
    // keeps what it said before.
    lbFinded->SetCaption(LangGetMsg(78) + u" " + IntToStr(ListView->GetCount()));
}

// The handle tells the awaited scan from others; just a match ends the search state.
void TZOLVSearchNewFilesForm::SearchFinished(TVUXTaskHandle task) {
    if (task != task_) return; // an earlier, cancelled scan
    task_ = 0;
    searching_ = false;
    UpdateStatus();
    UpdateButtons();
}

void TZOLVSearchNewFilesForm::UpdateButtons() {
    bePath->SetEnabled(!searching_);
    cbWithSubFolders->SetEnabled(!searching_);
    bBrowse->SetEnabled(!searching_);
    bSearch->SetVisible(!searching_);
    bCancel->SetVisible(searching_);
    const UnicodeString path = WideTrim(bePath->Text());
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    // The path may be a folder or a single existing file of a supported format. The file test
    // needs the file manager, which may not exist.
    bSearch->SetEnabled(!path.empty() &&
                        (WideDirectoryExists(path) ||
                         (manager && WideFileExists(path) && manager->KnownFormats()->IsSupported(path))));
    // Stops at the first checked row. While a scan runs the button stays off, so AddFiles does not
    // work on a list that is still growing.
    bool checked = false;
    for (Integer i = 0; i < ListView->GetCount() && !checked; ++i)
        checked = ListView->Items()->GetItem(i)->Checked();
    bAddFiles->SetEnabled(!searching_ && checked);
}

void TZOLVSearchNewFilesForm::AddFiles() {
    if (PlaylistController()->IsValid(playlist_)) {
        TVUXStringList files;
        for (Integer i = 0; i < ListView->GetCount(); ++i) {
            TVUXListViewItem* row = ListView->Items()->GetItem(i);
            if (row->Checked()) files.Add(row->GetString(1));
        }
        if (files.Count() > 0) playlist_->AddNoExpand(&files, 0, -1);
    }
    SetModalResult(mrOk);
}

void TZOLVSearchNewFilesForm::ButtonClick(TObject* sender) {
    if (sender == bSearch) {
        StartSearch();
    } else if (sender == bCancel) {
        // Does not wait, so the window stays responsive while the scan winds down.
        CancelSearch(false);
    } else if (sender == bAddFiles) {
        AddFiles();
    } else if (sender == bBrowse) {
        // Folder and sub-folder choice go into the chooser and come back changed; if it is
        // cancelled, neither control is touched.
        UnicodeString folder = WideTrim(bePath->Text());
        bool recursive = cbWithSubFolders->GetChecked();
        if (PlayerChooseFolder(folder, &recursive)) {
            bePath->SetText(folder);
            cbWithSubFolders->SetChecked(recursive);
        }
    }
}

void TZOLVSearchNewFilesForm::PathChange(TObject*) {
    UpdateButtons();
}

void TZOLVSearchNewFilesForm::RowChecked(TObject*, TVUXListViewItem*) {
    UpdateButtons();
}

bool TZOLVSearchNewFilesForm::GetItemGroupName(TObject*, TVUXListViewItem* item, UnicodeString& name) {
    const UnicodeString folder = WideExtractFilePath(item->GetString(1));
    const UnicodeString base = WideIncludeTrailingPathDelimiter(WideTrim(bePath->Text()));
    if (folder.size() >= base.size() && folder.compare(0, base.size(), base) == 0) {
        name = folder.substr(base.size());
        if (name.empty()) name = u"/";
    } else {
        name = folder;
    }
    return true;
}

// ---- Showing ----

namespace {
TZOLVSearchNewFilesRunner& Runner() {
    static TZOLVSearchNewFilesRunner runner;
    return runner;
}
} // namespace

// Returns the runner that was set before, so a caller can put it back.
TZOLVSearchNewFilesRunner SetSearchNewFilesRunner(TZOLVSearchNewFilesRunner runner) {
    return std::exchange(Runner(), std::move(runner));
}

void ShowSearchNewFiles(TZOLVPlaylistStorage* playlist, TZOLVPlaylistGroup* group) {
    std::unique_ptr<TZOLVSearchNewFilesForm> form(rtl::New<TZOLVSearchNewFilesForm>());
    form->SetPlaylist(playlist, group);
    if (Runner())
        Runner()(form.get());
    else
        form->ShowModal();
}
