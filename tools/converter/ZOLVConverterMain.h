#pragma once
// The converter's main window: the table of sources (a state and progress per row), the encoder,
// the target folder and file name boxes with their histories, Start (F9) and Stop, the total
// progress, and the command line that a second start hands over. It owns the conversion manager
// and hears its reports; errors of a run are shown together in one error dialog at its end.
//
// Threading: main thread only (the manager delivers its reports there).

#include "runtime/controls/VUX.Forms.h"
#include "tools/converter/ZOLVConverterCmdLine.h"
#include "tools/converter/ZOLVConverterCore.h"

#include <functional>
#include <memory>
#include <vector>

class TActionList;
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
    void AddFiles(const std::vector<UnicodeString>& files);
    // Ignored while converting or with no checked row.
    void StartConversion();
    void StopConversion();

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

protected:
    UnicodeString GetLangSection() override { return u"Converter"; }
    void LangChange() override;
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
    Integer threadsNumber_ = 1;
    Integer priority_ = 1;
};

// The window's class name, which a second start looks for.
inline constexpr const char16_t* ZOLVConverterWindowClass = u"TZOLVConverterMainForm";
