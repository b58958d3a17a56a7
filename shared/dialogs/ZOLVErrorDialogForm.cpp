/*
 * Builds the error window in code and decides how it closes. The same form serves a modal run,
 * which ends by a modal result, and a kept window, which is closed and can be shown again;
 * Dispatch and OkClick both test fsModal to choose. The report lives only in the memo, which
 * SetReport writes and GetReport reads back.
 */
#include "shared/dialogs/ZOLVErrorDialogForm.h"

#include "platform/vcl/MessageBox.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Editors.Text.h"

ZOLV_CLASS_IMPL(TZOLVErrorDialogIcon)
ZOLV_CLASS_IMPL(TZOLVErrorDialogForm)

TZOLVErrorDialogIcon::TZOLVErrorDialogIcon(TComponent* owner) : TGraphicControl(owner) {}

void TZOLVErrorDialogIcon::Paint() {
    TCanvas* c = Canvas();
    // The shorter side sets the size, so the sign keeps its shape in bounds that aren't square. At
    // 32 the corners are (16, 1), (31, 30) and (0, 30).
    const int s = std::min(Width(), Height());
    c->Pen()->SetColor(TColor(RGB(120, 90, 0)));
    c->Brush()->SetColor(TColor(RGB(250, 200, 20)));
    c->Polygon({TPoint{s / 2, 1}, TPoint{s - 1, s - 2}, TPoint{0, s - 2}});
    c->Font()->SetColor(clBlack);
    c->Font()->SetStyle(TFontStyles{fsBold});
    c->Font()->SetSize(14);
    // A clear brush keeps the mark's background from covering the yellow.
    c->Brush()->SetStyle(bsClear);
    // Starting 4 pixels down moves the mark's centre from 16 to 18, towards the wide part of the
    // triangle.
    TRect r = Rect(0, 4, s, s);
    UnicodeString mark = u"!";
    c->TextRect(r, mark, TTextFormat{tfCenter, tfVerticalCenter, tfSingleLine});
}

TZOLVErrorDialogForm::TZOLVErrorDialogForm(TComponent* owner) : TVUXLocalizableForm(owner) {
    SetName(u"ErrorDialog");
    SetCaption(u"Error");
    SetBorderStyle(bsSizeable);
    SetPosition(poMainFormCenter);
    HandleNeeded(); // the client size needs the frame's
    SetClientSize(460, 240);
    Constraints()->SetMinWidth(300);
    Constraints()->SetMinHeight(180);
    imIcon = new TZOLVErrorDialogIcon(this);
    imIcon->SetName(u"imIcon");
    imIcon->SetParent(this);
    imIcon->SetBounds(12, 12, 32, 32);
    seReport = rtl::New<TVUXMemo>(this);
    seReport->SetName(u"seReport");
    seReport->SetParent(this);
    // The memo is 392 by 178 and ends at 190, 10 above the button's top at 200.
    seReport->SetBounds(56, 12, 460 - 56 - 12, 240 - 12 - 50);
    // Tied to all four edges, the report takes up the space gained by resizing, while the button,
    // tied to right and bottom, keeps its size and corner.
    seReport->SetAnchors(TAnchors{akLeft, akTop, akRight, akBottom});
    seReport->SetReadOnly(true);
    // The report takes the focus on showing; Enter and Escape stay the dialog's (OK, close).
    seReport->GetInnerMemo()->SetWantReturns(false);
    seReport->SetScrollBars(ssVertical);
    seReport->SetBorders(false);
    // With no border and the form's own colour, the read-only text looks like part of the dialog.
    seReport->SetColor(Color());
    btnOk = rtl::New<TVUXButton>(this);
    btnOk->SetName(u"btnOk");
    btnOk->SetParent(this);
    btnOk->SetBounds(460 - 12 - 88, 240 - 12 - 28, 88, 28);
    btnOk->SetAnchors(TAnchors{akRight, akBottom});
    btnOk->SetCaption(acLangButtonOK);
    btnOk->SetModalResult(mrOk);
    btnOk->SetDefault(true);
    btnOk->OnClick = TNotifyEvent(this, &TZOLVErrorDialogForm::OkClick);
}

void TZOLVErrorDialogForm::Dispatch(TMessage& message) {
    // Enter is OK wherever the focus is (the report passes it on); Escape is the form's own.
    if (message.Msg == CM_DIALOGKEY && message.WParam == VK_RETURN && GetKeyState(VK_CONTROL) >= 0 &&
        GetKeyState(VK_SHIFT) >= 0 && (message.LParam & 0x20000000) == 0 && GetKeyState(VK_MENU) >= 0) {
        // Only a modal run is waiting for a result; a kept window has to be closed directly.
        if (FormState().Contains(fsModal))
            SetModalResult(mrOk);
        else
            Close();
        // Marks Enter as handled, so the default button does not act on it a second time.
        message.Result = 1;
        return;
    }
    TVUXLocalizableForm::Dispatch(message);
}

void TZOLVErrorDialogForm::OkClick(TObject*) {
    // A modal run ends through the button's result; a kept window just hides.
    if (!FormState().Contains(fsModal)) Close();
}

UnicodeString TZOLVErrorDialogForm::GetReport() const {
    return seReport->GetLines()->GetText();
}

void TZOLVErrorDialogForm::SetReport(const UnicodeString& report) {
    seReport->GetLines()->SetText(report);
}

void TZOLVErrorDialogForm::DoShow() {
    // Sounds at each showing, not when the text of an open window changes.
    MessageBeep(MB_ICONWARNING);
    TVUXLocalizableForm::DoShow();
}
