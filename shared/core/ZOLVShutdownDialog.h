#pragma once
// The shut-down countdown: ten seconds, shown with the language's message 139, after which the
// chosen action runs (closing the program first when asked); OK runs it at once, Cancel drops it.
// TZOLVShutdownCountdown is the countdown's state and timing; TZOLVShutdownDialogForm shows it
// (the picture, the text, "OK (n)" and "Cancel", always on top, the main form's caption) and
// frees itself when closed.
//
// Threading story: main thread only (its timer belongs to the main thread's message window).

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/core/ZOLV.Core.Services.Shutdown.h"

#include <memory>

class TZOLVShutdownCountdown : public TObject {
    ZOLV_CLASS(TZOLVShutdownCountdown, TObject)
public:
    TZOLVShutdownCountdown(TShellShutdownMode mode, bool closeProgram);
    ~TZOLVShutdownCountdown() override;

    // The text for ten seconds, the counter at 10, the timer (1000 ms) on.
    void Start();
    // Stops the timer, closes, asks the application to end when set to, then runs the action.
    void Ok();
    // Stops the timer and closes (also what closing the window while it runs does).
    void Cancel();

    // Message 139 of "MSG" with "%s" replaced by the seconds.
    const UnicodeString& Text() const { return text_; }
    // "OK (" + seconds + ")".
    const UnicodeString& OkCaption() const { return okCaption_; }
    Integer Counter() const { return counter_; }
    bool Closed() const { return closed_; }
    TShellShutdownMode Mode() const { return mode_; }
    bool CloseProgram() const { return closeProgram_; }

    TNotifyEvent OnChanged;
    TNotifyEvent OnClosed;

    static UnicodeString CountdownText(Integer seconds);

private:
    void ShowSeconds(Integer seconds);
    void Tick(TObject* sender);
    void Close();

    TShellShutdownMode mode_;
    bool closeProgram_;
    Integer counter_ = 0;
    bool closed_ = false;
    UnicodeString text_;
    UnicodeString okCaption_;
    std::unique_ptr<TVUXTimer> timer_;
};

// Starts a countdown for the action; it lives until the process ends or until it has closed
// and another one starts. Returns it (for the window that shows it).
TZOLVShutdownCountdown* ZOLVShutdownDialogShutdown(TShellShutdownMode mode, bool closeProgram);

// The countdown's window: 370 x 103 at the screen's centre, owned by the application, without
// an owner window, on top of every window. Closing it while the countdown runs cancels it.
class TZOLVShutdownDialogForm : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVShutdownDialogForm, TVUXLocalizableForm)
public:
    TZOLVShutdownDialogForm(TComponent* owner, TShellShutdownMode mode, bool closeProgram);
    ~TZOLVShutdownDialogForm() override;

    UnicodeString GetLangSection() override { return u"ShutdownDialog"; }
    // The main form's caption again.
    void LangChange() override;

    TZOLVShutdownCountdown* Countdown() const { return countdown_.get(); }

    TVUXImage* Image = nullptr;
    TVUXLabel* lbText = nullptr;
    TVUXButton* btnOk = nullptr;
    TVUXButton* btnCancel = nullptr;

protected:
    void DoClose(TCloseAction& action) override;
    bool CanCloseByEscape() override { return true; }

private:
    void CountdownChanged(TObject*);
    void CountdownClosed(TObject*);
    void OkClick(TObject*) { countdown_->Ok(); }
    void CancelClick(TObject*) { countdown_->Cancel(); }

    std::unique_ptr<TZOLVShutdownCountdown> countdown_;
};

// Makes and shows the countdown's window (without waiting) and starts the countdown; the
// shut-down service's way to ask.
TZOLVShutdownDialogForm* ZOLVShutdownDialogShow(TShellShutdownMode mode, bool closeProgram);
// The countdown window shown now, or null.
TZOLVShutdownDialogForm* ZOLVShutdownDialogForm();
