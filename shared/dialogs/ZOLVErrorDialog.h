#pragma once
// The error dialog: a caption and a multi-line report with OK. Callers that collect reports keep
// one non-modal instance and append to it while it stays open. This is the dialog's state
// (caption, report, shown or hidden); Show puts it in its window (TZOLVErrorDialogForm), which
// stays open until OK (or Enter), Escape or its close button hides it. A display procedure, when one is
// set (tests, programs without windows), takes shown reports instead of the window.
//
// Threading story: main thread only.

#include "runtime/foundation/VUX.Classes.h"

#include <functional>
#include <memory>

class TZOLVErrorDialogForm;

class TZOLVErrorDialog : public TComponent {
    ZOLV_CLASS(TZOLVErrorDialog, TComponent)
public:
    explicit TZOLVErrorDialog(TComponent* owner = nullptr);
    ~TZOLVErrorDialog() override;

    const UnicodeString& GetCaption() const { return caption_; }
    void SetCaption(const UnicodeString& caption);
    const UnicodeString& GetReport() const { return report_; }
    void SetReport(const UnicodeString& report);
    bool GetVisible() const { return visible_; }

    // Non-modal: shows the dialog (again) with its report.
    void Show();
    // What OK, Escape and the close button do.
    void Hide();

    TNotifyEvent OnChanged;
    // The window, once shown (nil before and when a display procedure takes the reports).
    TZOLVErrorDialogForm* Form() const { return form_.get(); }

    // Where shown reports go until the window exists: (caption, report). Returns the previous
    // procedure; nil restores the default.
    using TDisplayProc = std::function<void(const UnicodeString& caption, const UnicodeString& report)>;
    static TDisplayProc SetDisplayProc(TDisplayProc proc);

private:
    void Changed();
    void FormHidden(TObject* sender);

    UnicodeString caption_ = u"Error";
    UnicodeString report_;
    bool visible_ = false;
    std::unique_ptr<TZOLVErrorDialogForm> form_;
};

// Modal use: shows the report with the caption (the main window's caption when empty) in a
// window of its own and returns when it is closed.
void ShowErrorDialog(const UnicodeString& report, const UnicodeString& caption = UnicodeString());
