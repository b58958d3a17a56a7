#pragma once
// Tags from file names: for the selected files the current values and the values the auto-tag
// template takes from each file name, side by side; unticked files are left alone, Save writes
// the template's fields into the ticked ones (limited to chosen tag kinds when asked).
//
// Threading: main thread only.

#include "shared/core/QEK.Editor.Tools.Forms.h"

#include <memory>
#include <vector>

class TVUXCheckComboBox;
class TVUXIniFile;
class TVUXListView;
class TVUXProgressBox;
class TVUXStringList;

class TZOLVATEAutoTag : public TQEKToolDialog {
    ZOLV_CLASS(TZOLVATEAutoTag, TQEKToolDialog)
public:
    explicit TZOLVATEAutoTag(TComponent* owner);
    ~TZOLVATEAutoTag() override;

    void LoadSettings(TVUXIniFile* ini);
    void SaveSettings(TVUXIniFile* ini);
    // Names with their tag records (objects; a name without one is read from the file).
    void Fill(TVUXStringList* files);
    // The after table and the columns from the template.
    void Rebuild();
    // Writes the template's fields into the ticked files; the count written.
    Integer Save();

    // Before and after rows: file name, Album, Artist, Genre, Title, track number, Year.
    UnicodeString BeforeText(Integer row, Integer column) const;
    UnicodeString AfterText(Integer row, Integer column) const;
    bool ColumnVisible(Integer column) const;

    TQEKAutoTag* AutoTag() const { return autoTag_.get(); }
    TVUXProgressBox* Progress = nullptr;

    TVUXListView* lvBefore = nullptr;
    TVUXListView* lvAfter = nullptr;
    TVUXButton* btnSettings = nullptr;
    TVUXCheckBox* cbApplyTo = nullptr;
    TVUXCheckComboBox* ccbApplyTo = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"ATEAutoTagForm"; }
    bool CanCloseByEscape() override { return !saving_; }

private:
    struct TRow {
        UnicodeString FileName;
        TQEKTag* Record = nullptr;
        std::unique_ptr<TQEKTag> Own;
        std::unique_ptr<TQEKTag> After;
    };
    void SaveClick(TObject* sender);
    void SettingsClick(TObject* sender);
    void ApplyToClick(TObject* sender);
    void FileSaved(TObject* sender);
    void SavingProgress(TObject* sender, float percent, bool& goOn);
    Integer saved_ = 0;
    TQEKToolsProgress progress_;
    std::unique_ptr<TQEKAutoTag> autoTag_;
    std::vector<std::unique_ptr<TRow>> rows_;
    bool saving_ = false;
};

// The dialog over the files: asks for a template first when none is stored (cancelling that
// ends here); true when it saved.
bool ATEAutoTagExecute(TComponent* owner, TVUXStringList* files, TVUXProgressBox* progress, TVUXIniFile* ini);
