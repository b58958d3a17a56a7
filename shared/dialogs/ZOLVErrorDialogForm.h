#pragma once
// The error dialog's window: the warning icon, the read-only report and OK; resizable from
// 300 x 180, centred on the main window. Enter presses OK; Escape and OK close it (hide it when not
// modal).
//
// Threading story: main thread only.

#include "runtime/controls/VUX.Forms.h"

class TVUXButton;
class TVUXMemo;

// The warning sign, drawn here in place of a system icon.
class TZOLVErrorDialogIcon : public TGraphicControl {
    ZOLV_CLASS(TZOLVErrorDialogIcon, TGraphicControl)
public:
    explicit TZOLVErrorDialogIcon(TComponent* owner);

protected:
    void Paint() override;
};

class TZOLVErrorDialogForm : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVErrorDialogForm, TVUXLocalizableForm)
public:
    explicit TZOLVErrorDialogForm(TComponent* owner);

    UnicodeString GetReport() const;
    void SetReport(const UnicodeString& report);

    TZOLVErrorDialogIcon* imIcon = nullptr;
    TVUXMemo* seReport = nullptr;
    TVUXButton* btnOk = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"ErrorDialog"; }
    bool CanCloseByEscape() override { return true; }
    void Dispatch(TMessage& message) override;
    void DoShow() override;

private:
    void OkClick(TObject* sender);
};
