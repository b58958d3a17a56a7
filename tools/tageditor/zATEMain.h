#pragma once
// The tag editor's main window: files from a folder of the shell folder tree (tab 0) or from a
// file list built by adding files and folders (tab 1), their main tags in a table, the edit
// panel under it over the shared quick tag editor controller (the selected rows are edited
// together), saving, deleting files to the Trash, and the batch tools: rename by template, tags
// from file names, letter case, track numbering, BPM and ReplayGain analysis. Errors of a batch
// are collected and shown together at its end. A second start's command line comes as
// WM_COPYDATA 753 ("-path=" selects a folder, "-list=" names a file of names, else one name a
// line).
//
// Threading: main thread only (the analyser reports there).

#include "runtime/controls/VUX.DropTarget.h"
#include "runtime/controls/VUX.Forms.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Controller.h"
#include "tools/tageditor/zATEFileAnalyser.h"

#include <functional>
#include <memory>
#include <vector>

class TActionList;
class TAction;
class TPopupMenu;
class TQEKTag;
class TVUXButton;
class TVUXCheckBox;
class TVUXCheckComboBox;
class TVUXEdit;
class TVUXIniFile;
class TVUXLabel;
class TVUXListView;
class TVUXListViewItem;
class TVUXMemo;
class TVUXPanel;
class TVUXProgressBox;
class TVUXShellTreeView;
class TVUXStringList;
class TVUXDropTarget;
class TVUXSlider;
class TVUXSplitter;
class TVUXTabControl;
class TVUXTimer;
class TVUXAeroPeek;
class TZOLVATEPlayerAccess;
class TJEBErrorLog;
class TJEBPlayer;
class TZOLVATEPreviewLock;
class TZOLVErrorDialog;
class TZOLVATEFolderTree;
class TZOLVQTEAlbumArtDisplay;
class TZOLVQuickTagEditorAlbumArtField;

// The edit page: the controller's first tag page with the window's fields, and the album-art
// field (the display with its cover-art and embed boxes) over the controller's editor.
class TZOLVATEPage : public TZOLVQuickTagEditorEditPage {
    ZOLV_CLASS(TZOLVATEPage, TZOLVQuickTagEditorEditPage)
public:
    TZOLVATEPage(TQEKQuickSetMask* mask, TZOLVQuickTagEditorController* controller,
                 TZOLVQTEAlbumArtDisplay* display, TVUXCheckBox* coverArt, TVUXCheckBox* embed);
    ~TZOLVATEPage() override;
    void PrepareToSaveToFile() override;
    void UpdateState() override;
    TZOLVQuickTagEditorAlbumArtField* AlbumArtField() const { return albumArt_.get(); }

protected:
    void DoDataLoad() override;
    void DoDataSave() override;

private:
    TZOLVQuickTagEditorController* controller_;
    std::unique_ptr<TZOLVQuickTagEditorAlbumArtField> albumArt_;
};

// One table row's file and the tags read from it.
class TZOLVATERow : public TObject {
    ZOLV_CLASS(TZOLVATERow, TObject)
public:
    TZOLVATERow();
    ~TZOLVATERow() override;
    std::unique_ptr<TQEKTag> Tag;
    bool HasAlbumArt = false;
    TVUXListViewItem* Item = nullptr;
};

class TZOLVATEForm : public TVUXLocalizableForm,
                     public IZOLVQuickTagEditorControllerEvents,
                     public IATEFileAnalyzerEvents {
    ZOLV_CLASS(TZOLVATEForm, TVUXLocalizableForm)
public:
    TZOLVATEForm();
    ~TZOLVATEForm() override;

    // The text a start hands over (one parameter a line).
    void ProcessCommandLine(const UnicodeString& text);
    // A folder (searched, recursive when asked) or a file with an editable extension goes to
    // the file list.
    void AddPath(const UnicodeString& path, bool recursive);
    void ShowFileList();
    void ShowFolder();
    void RefreshList();
    // Selects the folder in the tree (tab 0 then lists it).
    void SelectFolder(const UnicodeString& path);
    UnicodeString SelectedFolder() const;

    Integer RowCount() const;
    TZOLVATERow* Row(Integer index) const;
    // Cell text of a row by the table's column index.
    UnicodeString CellText(Integer row, Integer column) const;
    // Selects the rows (table order), the focus on the given one.
    void SelectRows(const std::vector<Integer>& rows, Integer focused);
    std::vector<Integer> SelectedRows() const;

    // The actions.
    void SaveTags();
    void DeleteSelectedFiles();
    void RemoveSelectedFromList();
    void Numerate(Integer tag);
    void RenameSelected();
    void AutoTagSelected();
    void ChangeCaseOfLoaded();
    void Analyze(TATEFileAnalyzerMode mode);
    void RemoveReplayGain();
    // The open-file dialog (several files) and the folder dialog (with its recursion box): what
    // they give goes to the file list, which is then shown.
    void AddFilesDialog();
    void AddFolderDialog();
    // Files and folders dropped on the table go to the file list (folders searched
    // recursively), which is then shown.
    void DropFiles(TVUXStringList* files);
    // Asks for a folder (the tree's path offered) and selects it in the tree.
    void JumpTo();
    // The focused file selected in the file manager's window.
    bool ShowInFolder();

    // The preview player: plays the focused file from its start; stops when any process locks
    // that file for writing (the lock notice of the file-change notifier).
    void PlayFocused();
    TJEBPlayer* Player() const { return player_.get(); }
    void UpdatePlayer();

    // The options dialog on the page last shown (sound output, network, plug-ins, language).
    void ShowSettings();
    TVUXAeroPeek* Taskbar() const { return taskbar_.get(); }

    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini);

    TZOLVQuickTagEditorController* Controller() const { return controller_.get(); }
    TATEFileAnalyzer* Analyzer() const { return analyzer_.get(); }
    TVUXStringList* Files() const { return files_.get(); }
    TVUXStringList* Messages() const { return messages_.get(); }
    Integer Mode() const;

    // Rows grouped by their file's folder (the table's menu).
    bool GetGroupByFolder() const { return groupByFolder_; }
    void SetGroupByFolder(bool value);

    bool SkipAnalyzedBPM = true;
    bool SkipAnalyzedRG = true;
    bool AutoNumConfirmation = true;

    // IZOLVQuickTagEditorControllerEvents
    TCustomForm* GetOwnerForm() override { return this; }
    void CreatePages() override;
    void FileIndexChanged() override;
    void FileInfoChanged(TNUQCustomFileInfo* info, TObject* fileObject) override;
    void FileRenamed(const UnicodeString& oldName, const UnicodeString& newName,
                     TObject* fileObject) override;
    // IATEFileAnalyzerEvents
    void AnalysisFinished(bool terminated) override;
    void AnalysisProgress(const UnicodeString& text, Integer totalPercent, bool& goOn) override;

    TVUXPanel* pnlTop = nullptr;
    TVUXPanel* pnlLeft = nullptr;
    TVUXSplitter* spTree = nullptr;
    TVUXPanel* pnlRight = nullptr;
    TVUXPanel* pnlHeader = nullptr;
    TVUXPanel* pnlBottom = nullptr;
    TVUXSplitter* spEdit = nullptr;
    TVUXPanel* pnlPlayer = nullptr;
    TVUXButton* btnPlayerPause = nullptr;
    TVUXButton* btnPlayerClose = nullptr;
    TVUXSlider* slPlayerVolume = nullptr;
    TVUXSlider* slPlayerPosition = nullptr;
    TVUXLabel* lbPlayerFile = nullptr;
    TVUXButton* btnSettings = nullptr;
    TVUXTabControl* tcMode = nullptr;
    TZOLVATEFolderTree* tvFolders = nullptr;
    TVUXCheckBox* cbSubfolders = nullptr;
    TVUXLabel* lbAddress = nullptr;
    TVUXListView* lvTable = nullptr;
    TVUXPanel* pnlEdit = nullptr;
    TVUXLabel* lbNoData = nullptr;
    TVUXProgressBox* pbProgress = nullptr;
    TVUXButton* btnSave = nullptr;
    TVUXButton* btnRename = nullptr;
    TVUXButton* btnAutoTag = nullptr;
    TVUXButton* btnCase = nullptr;
    TVUXButton* btnNumber = nullptr;
    // The numbering commands by tag 0-6, then the confirmation switch.
    TPopupMenu* pmNumber = nullptr;
    // The table's menu: play, show in folder, group by none / folder.
    TPopupMenu* pmTable = nullptr;
    // The folder tree's menu: jump to.
    TPopupMenu* pmTree = nullptr;
    TVUXButton* btnReplayGain = nullptr;
    TVUXButton* btnBPM = nullptr;
    TVUXEdit* eTitle = nullptr;
    TVUXCheckBox* cbTitle = nullptr;
    TVUXEdit* eArtist = nullptr;
    TVUXCheckBox* cbArtist = nullptr;
    TVUXEdit* eAlbum = nullptr;
    TVUXCheckBox* cbAlbum = nullptr;
    TVUXEdit* eYear = nullptr;
    TVUXCheckBox* lbYear = nullptr;
    TVUXEdit* eGenre = nullptr;
    TVUXCheckBox* cbGenre = nullptr;
    TVUXEdit* eTrack = nullptr;
    TVUXCheckBox* cbTrack = nullptr;
    TVUXEdit* eTrackTotal = nullptr;
    TVUXCheckBox* lbTrackTotal = nullptr;
    TVUXEdit* eDisk = nullptr;
    TVUXCheckBox* cbDiscLabel = nullptr;
    TVUXEdit* eDiskTotal = nullptr;
    TVUXCheckBox* cbDiscTotal = nullptr;
    TVUXMemo* mComment = nullptr;
    TVUXCheckBox* cbComment = nullptr;
    // The save writes only the tag kinds of the apply-to list when its box is on, and removes
    // those of the delete-tag list when that box is on; both boxes go off after a save.
    TVUXPanel* pnlAlbumArt = nullptr;
    TZOLVQTEAlbumArtDisplay* adAlbumArt = nullptr;
    TVUXCheckBox* cbCoverArt = nullptr;
    TVUXCheckBox* cbEmbedCover = nullptr;
    TVUXCheckBox* cbApplyTo = nullptr;
    TVUXCheckComboBox* ccbApplyTo = nullptr;
    TVUXCheckBox* cbDeleteTag = nullptr;
    TVUXCheckComboBox* ccbDeleteTag = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"ATEForm"; }
    void LangChange() override;
    void WndProc(TMessage& message) override;
    void Resize() override;

private:
    void CreateControls();
    void CreateActions();
    void FolderSelected();
    void AddRow(const UnicodeString& fileName);
    void ReadRow(TZOLVATERow* row);
    void ClearTable();
    void SelectionChanged();
    void UpdateActions();
    void ShowMessages();
    TVUXStringList* SelectedFileList() const;
    bool Editable(const UnicodeString& fileName) const;
    void RemoveRow(Integer index);
    void AfterBatch(bool reload);

    void TabChanged(TObject* sender, Integer index);
    void SubfoldersClick(TObject* sender);
    void TableSelect(TObject* sender, TVUXListViewItem* item);
    void TableDblClick(TObject* sender);
    void ActionExecute(TObject* sender);
    void ReplayGainMenu(TObject* sender);
    void BPMMenu(TObject* sender);
    void NumberMenu(TObject* sender);
    void TableMenu(TObject* sender);
    void PlayerButtonClick(TObject* sender);
    void PlayerSliderChange(TObject* sender);
    void PlayerStateChanged(TObject* sender);
    void PlayerVolumeChanged(TObject* sender);
    void PlayerFileLoading(TObject* sender, const UnicodeString& fileName, IUnknown* userData);
    void PlayerError(TObject* sender, TJEBErrorLog* log, const UnicodeString& fileName, IUnknown* userData);
    void PlayerTimer(TObject* sender);
    void ProgressChanged(TObject* sender);
    void ProgressFinished(TObject* sender);
    friend class TZOLVATEPreviewLock;
    void TableDrop(TObject* sender, TShiftState shift, TPoint point, TVUXDropAction action);
    bool TableGroupName(TObject* sender, TVUXListViewItem* item, UnicodeString& name);

    std::unique_ptr<TVUXStringList> messages_;
    std::unique_ptr<TVUXStringList> files_;
    std::unique_ptr<TZOLVQuickTagEditorController> controller_;
    std::unique_ptr<TATEFileAnalyzer> analyzer_;
    std::vector<std::unique_ptr<TZOLVATERow>> rows_;
    std::unique_ptr<TJEBPlayer> player_;
    std::unique_ptr<TZOLVATEPreviewLock> previewLock_;
    std::unique_ptr<TZOLVATEPlayerAccess> playerAccess_;
    std::unique_ptr<TVUXAeroPeek> taskbar_;
    std::unique_ptr<TVUXTimer> playerTimer_;
    TZOLVErrorDialog* playerErrors_ = nullptr;
    bool updatingPlayer_ = false;
    UnicodeString playingFile_;
    TActionList* actions_ = nullptr;
    TVUXDropTarget* dropTarget_ = nullptr;
    TPopupMenu* pmReplayGain = nullptr;
    TPopupMenu* pmBPM = nullptr;
    std::vector<UnicodeString> pendingTexts_;
    UnicodeString listedFolder_;
    bool busy_ = false;
    bool groupByFolder_ = false;
    bool selecting_ = false;
    friend class TZOLVATEFolderTree;
};

// The options dialog's pages of the program (sound output and its conversion page, network,
// plug-ins, language), added once to the process's dialog.
void ATERegisterOptionPages();

// The window's class name, which a second start looks for.
inline constexpr const char16_t* ZOLVATEWindowClass = u"TZOLVATEForm";
