#pragma once
// The error dialog: a caption and a multi-line report with OK. Callers that collect reports keep
// one non-modal instance and append to it while it stays open. This is the dialog's state
// (caption, report, shown or hidden); the window that shows it (warning icon, read-only report,
// OK, resizable from 300 x 180, centred on the main window, Escape and OK hide it) binds to
// OnChanged once the class library's forms exist. Until then a shown report also goes to the
// replaceable display procedure, whose default writes it to stderr.
//
// Threading story: main thread only.

#include "runtime/foundation/VUX.Classes.h"

#include <functional>

class TZOLVErrorDialog : public TComponent {
    ZOLV_CLASS(TZOLVErrorDialog, TComponent)
public:
    explicit TZOLVErrorDialog(TComponent* owner = nullptr);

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

    // Where shown reports go until the window exists: (caption, report). Returns the previous
    // procedure; nil restores the default.
    using TDisplayProc = std::function<void(const UnicodeString& caption, const UnicodeString& report)>;
    static TDisplayProc SetDisplayProc(TDisplayProc proc);

private:
    void Changed();

    UnicodeString caption_ = u"Error";
    UnicodeString report_;
    bool visible_ = false;
};

// Modal use: shows the report with the caption (the main window's caption when empty) and
// returns when it is closed.
void ShowErrorDialog(const UnicodeString& report, const UnicodeString& caption = UnicodeString());
