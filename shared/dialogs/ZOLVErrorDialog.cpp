/*
 * Shows error reports in one of two ways: a TZOLVErrorDialog keeps a window and its text for
 * repeated use, while ShowErrorDialog makes a window for one modal run. Both first offer the
 * report to the shared display procedure, and only without one do they log to stderr and open a
 * window. The kept window is created by the first such Show, and OnChanged follows changes of
 * caption, report and visibility.
 */
#include "shared/dialogs/ZOLVErrorDialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Forms.h"
#include "shared/dialogs/ZOLVErrorDialogForm.h"

#include <cstdio>

ZOLV_CLASS_IMPL(TZOLVErrorDialog)

namespace {
TZOLVErrorDialog::TDisplayProc& DisplayProc() {
    // A local static is built at first use, so a procedure can be set even during static
    // initialisation.
    static TZOLVErrorDialog::TDisplayProc proc;
    return proc;
}

void Log(const UnicodeString& caption, const UnicodeString& report) {
    const std::string text = rtl::Utf16ToUtf8(caption + u": " + report);
    std::fprintf(stderr, "%s\n", text.c_str());
}

UnicodeString MainCaption() {
    if (Application && Application->MainForm() && !Application->MainForm()->Caption().empty())
        return Application->MainForm()->Caption();
    return u"ZOLV3";
}
} // namespace

TZOLVErrorDialog::TZOLVErrorDialog(TComponent* owner) : TComponent(owner) {}

TZOLVErrorDialog::~TZOLVErrorDialog() {
    // form_ is destroyed after this body; detaching the handler first keeps a late hide from
    // calling into a half-destroyed object.
    if (form_) form_->OnHide = TNotifyEvent();
}

TZOLVErrorDialog::TDisplayProc TZOLVErrorDialog::SetDisplayProc(TDisplayProc proc) {
    // After the swap proc holds the previous procedure, which the caller can put back later.
    std::swap(DisplayProc(), proc);
    return proc;
}

void TZOLVErrorDialog::SetCaption(const UnicodeString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    if (form_) form_->SetCaption(caption_);
    Changed();
}

void TZOLVErrorDialog::SetReport(const UnicodeString& report) {
    if (report == report_) return;
    report_ = report;
    if (form_) form_->SetReport(report_);
    Changed();
}

void TZOLVErrorDialog::Show() {
    visible_ = true;
    Changed();
    if (DisplayProc()) {
        DisplayProc()(caption_, report_);
        return;
    }
    Log(caption_, report_);
    if (!form_) {
        form_.reset(rtl::New<TZOLVErrorDialogForm>(static_cast<TComponent*>(nullptr)));
        form_->OnHide = TNotifyEvent(this, &TZOLVErrorDialog::FormHidden);
    }
    form_->SetCaption(caption_);
    form_->SetReport(report_);
    // A window already open just gets the new text.
    if (!form_->Visible()) form_->Show();
}

void TZOLVErrorDialog::FormHidden(TObject*) {
    if (!visible_) return;
    visible_ = false;
    Changed();
}

void TZOLVErrorDialog::Hide() {
    if (!visible_) return;
    // Cleared before the window hides, so that FormHidden, called from that hide, returns early
    // and Changed runs once.
    visible_ = false;
    if (form_ && form_->Visible()) form_->Hide();
    Changed();
}

void TZOLVErrorDialog::Changed() {
    if (OnChanged) OnChanged(this);
}

void ShowErrorDialog(const UnicodeString& report, const UnicodeString& caption) {
    const UnicodeString title = caption.empty() ? MainCaption() : caption;
    if (DisplayProc()) {
        DisplayProc()(title, report);
        return;
    }
    Log(title, report);
    std::unique_ptr<TZOLVErrorDialogForm> form(
        rtl::New<TZOLVErrorDialogForm>(static_cast<TComponent*>(nullptr)));
    form->SetCaption(title);
    form->SetReport(report);
    form->ShowModal();
}
