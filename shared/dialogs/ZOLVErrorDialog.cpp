#include "shared/dialogs/ZOLVErrorDialog.h"

#include "platform/rtl/UnicodeConv.h"

#include <cstdio>

ZOLV_CLASS_IMPL(TZOLVErrorDialog)

namespace {
TZOLVErrorDialog::TDisplayProc& DisplayProc() {
    static TZOLVErrorDialog::TDisplayProc proc;
    return proc;
}

void Display(const UnicodeString& caption, const UnicodeString& report) {
    if (DisplayProc()) {
        DisplayProc()(caption, report);
        return;
    }
    const std::string text = rtl::Utf16ToUtf8(caption + u": " + report);
    std::fprintf(stderr, "%s\n", text.c_str());
}
} // namespace

TZOLVErrorDialog::TZOLVErrorDialog(TComponent* owner) : TComponent(owner) {}

TZOLVErrorDialog::TDisplayProc TZOLVErrorDialog::SetDisplayProc(TDisplayProc proc) {
    std::swap(DisplayProc(), proc);
    return proc;
}

void TZOLVErrorDialog::SetCaption(const UnicodeString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    Changed();
}

void TZOLVErrorDialog::SetReport(const UnicodeString& report) {
    if (report == report_) return;
    report_ = report;
    Changed();
}

void TZOLVErrorDialog::Show() {
    visible_ = true;
    Changed();
    Display(caption_, report_);
}

void TZOLVErrorDialog::Hide() {
    if (!visible_) return;
    visible_ = false;
    Changed();
}

void TZOLVErrorDialog::Changed() {
    if (OnChanged) OnChanged(this);
}

void ShowErrorDialog(const UnicodeString& report, const UnicodeString& caption) {
    TZOLVErrorDialog dialog;
    dialog.SetCaption(caption.empty() ? UnicodeString(u"ZOLV3") : caption);
    dialog.SetReport(report);
    dialog.Show();
    dialog.Hide();
}
