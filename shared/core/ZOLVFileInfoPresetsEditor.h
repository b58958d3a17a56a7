#pragma once
// The template presets dialog: a list of templates, one a line, edited in a memo; the legend
// button and the memo's context menu insert a macro at the caret. OK hands the lines back. The
// dialog keeps its last client size for the next time within the process.
//
// Threading story: main thread only.

#include "platform/rtl/Strings.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Forms.h"

class TZOLVFileInfoPresetsEditDialog : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVFileInfoPresetsEditDialog, TVUXLocalizableForm)
public:
    explicit TZOLVFileInfoPresetsEditDialog(HWND ownerWindow);
    ~TZOLVFileInfoPresetsEditDialog() override;

    // Shows the presets as a modal dialog; true (and the lines in strings) when OK ended it.
    static bool Execute(TStrings* strings, HWND ownerWindow);

    UnicodeString GetLangSection() override { return u"FileInfoPresetsEditDialog"; }
    // The title, OK and Cancel from the messages 99, 69 and 70.
    void LangChange() override;

    TVUXMemo* mePresets = nullptr;
    TVUXButton* btnLegend = nullptr;
    TVUXButton* btnOk = nullptr;
    TVUXButton* btnCancel = nullptr;

protected:
    bool CanCloseByEscape() override { return true; }

private:
    void LegendClick(TObject*);
    void MemoContextPopup(TObject* sender, TPoint mousePos, bool& handled);
    void OkClick(TObject*) { SetModalResult(mrOk); }
    void CancelClick(TObject*) { SetModalResult(mrCancel); }
};
