#pragma once
// The converter's main window: the table of sources (a state and progress per row, grouped by
// folder, failed rows in red, a bar in the status cell of a converting one), adding files,
// folders and playlists through the files scanner (with the progress box) or by dropping them,
// the encoder, the mode button with its menu, the target folder and file name boxes with their
// histories (the template's presets editor and macros legend), the quick options with the
// action after a run, Start (F9) and Stop, the total progress (also on the taskbar entry) and
// the time labels, and the command line that a second start hands over. It owns the conversion
// manager and hears its reports; errors of a run are shown together in one error dialog at its
// end.
//
// Threading: main thread only (the manager delivers its reports there, the scanner's receiver
// is called there).

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/foundation/VUX.Threading.h"
#include "tools/converter/ZOLVConverterCmdLine.h"
#include "tools/converter/ZOLVConverterCore.h"

#include <functional>
#include <memory>
#include <vector>

class TActionList;
class TPopupMenu;
class TMenuItem;
class TVUXAeroPeek;
class TVUXDropTarget;
class TVUXProgressBox;
class TVUXStringList;
class TVUXTimer;
class TZOLVMacrosMenu;
class TZOLVConverterTablePopulateHelper;
class TZOLVFileManagerExpandAttributes;
class TVUXButton;
class TVUXCheckBox;
class TVUXComboBox;
class TVUXIniFile;
class TVUXLabel;
class TVUXListView;
class TVUXListViewItem;
class TVUXProgressBar;
class TZOLVErrorDialog;

// One row of the table: the source and how its conversion goes.
struct TZOLVConverterTableItem {
    UnicodeString FileName;
    float Progress = 0;
    Byte State = ZOLVRowNone;
};

class TZOLVConverterMainForm : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVConverterMainForm, TVUXLocalizableForm)
public:
    TZOLVConverterMainForm();
    ~TZOLVConverterMainForm() override;

    // The manager's reports (through a handler object that calls these).
    void ItemStatusChanged(void* item, Byte status);
    void ItemError(const UnicodeString& report, void* item);
    void ItemProgress(void* item, float progress);
    void Finished();

    // The command line of a start (one parameter a line).
    void ProcessCommandLine(const UnicodeString& text);
    // Scans the names (files, folders, playlists) and adds what it finds; a running scan is
    // cancelled first.
    void AddFiles(const std::vector<UnicodeString>& files);
    void AddPaths(TVUXStringList* paths, TZOLVFileManagerExpandAttributes* attributes);
    // One row of the table (the scanner's receiver calls it for each file).
    void AddRow(const UnicodeString& fileName, INUQFileInfo* info);
    // The dialogs of the three add actions.
    void AddFilesDialog();
    void AddFoldersDialog();
    void AddPlaylistDialog();
    // The file dialog with that filter; what the user chose is added.
    void AddChosenFiles(const UnicodeString& filter);
    // Cancels a running scan and waits for its end.
    void CancelScan();
    bool Scanning() const { return scanTask_ != 0; }
    // The dropped files, as the drop target hands them over.
    void DropFiles(TVUXStringList* files);
    // Whether a drag of that data may be dropped now.
    bool CanDrop() const;
    // Ignored while converting or with no checked row.
    void StartConversion();
    void StopConversion();

    // The mode (0 one to one, 1 all to one, 2 all to one with a cue sheet); the button's
    // caption and image and the menu's check follow it.
    void SetMode(Integer mode);
    Integer Mode() const;
    void ModeButtonClick(TObject*);
    UnicodeString ModeCaption(Integer mode) const;
    // Opens the template presets editor on the template history.
    void EditTemplatePresets();
    // The time labels again (what the 1000 ms timer does while converting).
    void TimeCounterTick();
    // The action after a run: 0 none, 1 shut down, 2 hibernate, 3 sleep (not saved).
    Integer AfterConversion() const;
    // Opens the options dialog on the page last selected.
    void SettingsClick(TObject*);

    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini);
    // While converting: asks first; OK stops the run.
    bool CloseQuery() override;

    TZOLVConversionManager* Manager() const { return manager_.get(); }
    Integer RowCount() const;
    TZOLVConverterTableItem& Row(Integer index) const;
    // The status column's text of a row.
    UnicodeString StatusText(Integer index) const;
    const std::vector<UnicodeString>& Errors() const { return errors_; }

    // What the close question answers (IDOK, IDCANCEL); the real question when unset.
    std::function<int(const UnicodeString& text)> AskToStop;

    TVUXListView* lvTable = nullptr;
    TVUXComboBox* cbEncoder = nullptr;
    TVUXCheckBox* cbUseTargetFolder = nullptr;
    TVUXComboBox* cbTargetFolder = nullptr;
    TVUXCheckBox* cbUseTemplate = nullptr;
    TVUXComboBox* cbTemplate = nullptr;
    TVUXCheckBox* cbUncheckSuccessful = nullptr;
    TVUXCheckBox* cbDeleteSource = nullptr;
    TVUXButton* btnStart = nullptr;
    TVUXButton* btnStop = nullptr;
    TVUXProgressBar* pbTotal = nullptr;
    TVUXLabel* lbTotal = nullptr;
    TVUXLabel* lbElapsed = nullptr;
    TVUXLabel* lbTimeLeft = nullptr;
    TVUXButton* btnAddFiles = nullptr;
    TVUXButton* btnAddFolders = nullptr;
    TVUXButton* btnAddPlaylist = nullptr;
    TVUXButton* btnSettings = nullptr;
    TVUXButton* btnMode = nullptr;
    TPopupMenu* pmMode = nullptr;
    TVUXButton* btnTemplatePresets = nullptr;
    TVUXButton* btnTemplateLegend = nullptr;
    TZOLVMacrosMenu* pmMacros = nullptr;
    TVUXCheckBox* cbSavePathStructure = nullptr;
    TVUXComboBox* cbAfterConversion = nullptr;
    TVUXProgressBox* pbProgress = nullptr;
    TVUXDropTarget* dropTarget = nullptr;
    TVUXTimer* tmTime() const { return timer_.get(); }
    TVUXAeroPeek* Taskbar() const { return taskbar_.get(); }
    const UnicodeString& LastPath() const { return lastPath_; }

    // Captions, the mode texts, the progress box's texts and the macros legend from the language.
    void LangChange() override;

protected:
    UnicodeString GetLangSection() override { return u"Converter"; }
    void WndProc(TMessage& message) override;

private:
    TVUXListViewItem* ItemAt(Integer index) const;
    Integer IndexOf(void* item) const;
    void SetState(Integer index, Byte state);
    void SetProgress(Integer index, float progress);
    void UpdateRow(Integer index);
    void UpdateControls();
    void UpdateTotal();
    void StartClick(TObject*);
    void StopClick(TObject*);
    void BoxClick(TObject*);
    void DeleteSelectedClick(TObject*);
    void DeleteAllClick(TObject*);
    void CreateActions();
    void CreateModeMenu();
    void ModeMenuClick(TObject* sender);
    void LegendClick(TObject*);
    void TemplateKeyDown(TObject* sender, Word& key, TShiftState shift);
    void TemplateContextPopup(TObject* sender, TPoint mousePos, bool& handled);
    void AddFilesClick(TObject*) { AddFilesDialog(); }
    void PresetsClick(TObject*) { EditTemplatePresets(); }
    void AddFoldersClick(TObject*) { AddFoldersDialog(); }
    void AddPlaylistClick(TObject*) { AddPlaylistDialog(); }
    void TimerTick(TObject*) { TimeCounterTick(); }
    void ScanFinished();
    void ProgressCancel(TObject*);
    // Drop target and table events.
    void DropEnter(TObject* sender);
    void DropLeave(TObject* sender);
    void DropOver(TObject* sender, TShiftState shift, TPoint point, UnicodeString& hint, bool& allow,
                  TVUXDropAction& action);
    void DropDrop(TObject* sender, TShiftState shift, TPoint point, TVUXDropAction action);
    bool GetItemGroupName(TObject* sender, TVUXListViewItem* item, UnicodeString& name);
    void GetItemBackground(TObject* sender, Integer index, TColor& color);
    bool DrawStatusCell(TObject* sender, const TRect& r, Integer itemIndex, Integer column);
    void ShowPatentedCodecsNotice();
    friend class TZOLVConverterTablePopulateHelper;
    UnicodeString FormatText(const UnicodeString& fileName) const;

    TActionList* actions_ = nullptr;
    std::unique_ptr<TZOLVConversionManager> manager_;
    std::vector<std::unique_ptr<TZOLVConverterTableItem>> rows_;
    std::vector<UnicodeString> errors_;
    std::unique_ptr<TZOLVErrorDialog> errorDialog_;
    std::vector<UnicodeString> folderHistory_;
    std::vector<UnicodeString> templateHistory_;
    std::vector<UnicodeString> pendingTexts_;
    UnicodeString caption_ = u"Audio Converter";
    UnicodeString lastPath_;
    UnicodeString modeCaptions_[3];
    std::unique_ptr<TVUXAeroPeek> taskbar_;
    std::unique_ptr<TVUXTimer> timer_;
    ComPtr<TZOLVConverterTablePopulateHelper> scanReceiver_;
    TVUXTaskHandle scanTask_ = 0;
    Cardinal startTick_ = 0;
};

// The window's class name, which a second start looks for.
inline constexpr const char16_t* ZOLVConverterWindowClass = u"TZOLVConverterMainForm";
