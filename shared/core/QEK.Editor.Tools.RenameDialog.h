#pragma once
// Renaming files by a template over their tags: the dialog (TZOLVATERenameForm) previews each
// file's new name (template, text replacement, letter case, transliteration), lets the user
// untick files and choose to move or copy them into another folder; RenameFiles then does it.
//
// Nothing is lost: a name the generator cannot place inside its folder, a folder that cannot be
// made, a failed move or copy and a target that exists and is not to be replaced are reported
// in the messages and the file stays as it was. A replacement goes through an atomic rename (or
// a copy over the target), never a delete before the move. Without a replace question the clash
// is reported and the file skipped.
//
// Threading: main thread only.

#include "shared/core/QEK.Editor.Tools.Forms.h"
#include "shared/core/QEK.Editor.Tools.h"

#include <memory>
#include <vector>

class TTimer;
class TVUXCheckBox;
class TVUXComboBox;
class TVUXEdit;
class TVUXGroupBox;
class TVUXIniFile;
class TVUXListView;

// Asked when the new name exists: (new file, existing file) -> mrOk (a free name), mrYes or
// mrYesToAll (replace), mrNo or mrNoToAll (skip), mrCancel (skip and end the batch).
using TQEKRenameReplaceQuestion =
    std::function<TModalResult(const UnicodeString& newFile, const UnicodeString& existingFile)>;

struct TQEKRenameOptions {
    bool MoveToFolder = false;
    UnicodeString MoveTo;
    bool WorkWithCopies = false;
};

class TZOLVATEFileHelper {
public:
    TZOLVATEFileHelper() = delete;
    // Renames (or moves, or copies) each file of the list (names with their tag records as
    // objects; a file without a record is read by the tags manager) to the generator's name for
    // it, numbered from 1. The editor's list, when given, and each record follow a moved file.
    // Returns how many files were renamed, moved or copied.
    static Integer RenameFiles(TVUXStringList* files, const TQEKRenameOptions& options,
                               TVUXStringList* editorFiles, TVUXStringList* messages,
                               const TQEKToolsProgress& progress, TQEKFileNameGenerator* generator,
                               const TQEKRenameReplaceQuestion& question = {});
};

class TZOLVATERenameForm : public TQEKToolDialog {
    ZOLV_CLASS(TZOLVATERenameForm, TQEKToolDialog)
public:
    explicit TZOLVATERenameForm(TComponent* owner);
    ~TZOLVATERenameForm() override;

    // Fills the preview, shows the dialog modally; on OK builds the generator and takes the
    // unticked files out of the list (the settings are saved then, and only then).
    bool Execute(TVUXStringList* files, std::unique_ptr<TQEKFileNameGenerator>& generator, TVUXIniFile* ini);

    void LoadSettings(TVUXIniFile* ini);
    void SaveSettings(TVUXIniFile* ini);
    void FillPreview(TVUXStringList* files);
    // Rebuilds the new names now (the timer does it 500 ms after the last change).
    void UpdatePreview();
    bool PreviewPending() const;
    std::unique_ptr<TQEKFileNameGenerator> CreateGenerator() const;

    bool GetMoveToFolder() const;
    UnicodeString GetMoveToFolderPath() const;
    bool GetWorkWithCopies() const;

    // The "..." button's folder dialog (the folder browser by default; nil restores it): the
    // folder in, the chosen one out; false when cancelled.
    using TFolderChooser = std::function<bool(UnicodeString& folder, HWND owner)>;
    static TFolderChooser SetFolderChooser(TFolderChooser chooser);

    static constexpr TColor ChangedRowColor = TColor(15263999);

    TVUXGroupBox* gbTemplate = nullptr;
    TVUXComboBox* cbTemplate = nullptr;
    TVUXGroupBox* gbReplace = nullptr;
    TVUXComboBox* cbReplaceOld = nullptr;
    TVUXComboBox* cbReplaceNew = nullptr;
    TVUXCheckBox* cbCaseSensitive = nullptr;
    TVUXGroupBox* gbCase = nullptr;
    TVUXComboBox* cbCase = nullptr;
    TVUXComboBox* cbTranslit = nullptr;
    TVUXGroupBox* gbMoveTo = nullptr;
    TVUXEdit* edMoveTo = nullptr;
    TVUXButton* btnBrowse = nullptr;
    TVUXCheckBox* cbWorkWithCopies = nullptr;
    TVUXListView* lvPreview = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"ATERenameForm"; }
    void LangChange() override;

private:
    struct TRow {
        UnicodeString FileName;
        TNUQCustomFileInfo* Record = nullptr;
        std::unique_ptr<TQEKTag> Own;
    };

    void Changed(TObject* sender);
    void PreviewTimer(TObject* sender);
    void RenameClick(TObject* sender);
    void BrowseClick(TObject* sender);
    void GetRowBackground(TObject* sender, Integer index, TColor& color);
    static void SaveHistory(TVUXIniFile* ini, const UnicodeString& section, TVUXComboBox* combo);
    static void LoadHistory(TVUXIniFile* ini, const UnicodeString& section, TVUXComboBox* combo);

    std::vector<std::unique_ptr<TRow>> rows_;
    std::unique_ptr<TTimer> timer_;
    bool loading_ = false;
};
