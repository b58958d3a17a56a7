#pragma once
// The letter-case tool: the dialog (TZOLVATEChangeRegisterDialogForm) over a case editor's
// settings (case, transliteration, the fields and, when asked, the tag kinds to change), and
// the batch that rewrites those fields in a list of files.
//
// Threading: main thread only.

#include "shared/core/QEK.Editor.Tools.Forms.h"
#include "shared/core/QEK.Editor.Tools.h"

class TVUXCheckBox;
class TVUXCheckComboBox;
class TVUXComboBox;
class TVUXIniFile;
class TVUXListView;
class TVUXListViewItem;

class TZOLVATEChangeRegisterDialogForm : public TQEKToolDialog {
    ZOLV_CLASS(TZOLVATEChangeRegisterDialogForm, TQEKToolDialog)
public:
    explicit TZOLVATEChangeRegisterDialogForm(TComponent* owner);

    void LoadFrom(const TQEKCaseEditor* editor);
    void StoreTo(TQEKCaseEditor* editor) const;
    // OK needs a case or a transliteration, a field, and tag kinds when limited to some.
    void UpdateOkState();
    // The fields offered, in the list's order.
    static TQEKQuickSetMaskFields OfferedFields();

    TVUXComboBox* cbCase = nullptr;
    TVUXComboBox* cbTranslit = nullptr;
    TVUXListView* lvFields = nullptr;
    TVUXCheckBox* cbApplyTo = nullptr;
    TVUXCheckComboBox* ccbApplyTo = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"ATEChangeRegisterDialog"; }
    void LangChange() override;

private:
    void Changed(TObject* sender);
    void FieldChecked(TObject* sender, TVUXListViewItem* item);
};

// Creates the dialog, loads it from the editor, shows it; on OK stores it into the editor.
bool ChangeCaseExecute(TComponent* owner, TQEKCaseEditor* editor);

// Loads the case editor from "ATE.CaseEditor", shows the dialog and, on OK, saves the settings
// there and processes each file in order (the progress may stop it). False when cancelled.
bool ChangeCaseOfFiles(TVUXIniFile* ini, TVUXStringList* files, const TQEKToolsProgress& progress,
                       TComponent* owner = nullptr);
