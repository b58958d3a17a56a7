#pragma once
// The application object of the class library (headless): the main message loop, idle
// processing, the synchronization queue and the standard exception display.
//
// Threading: Run, HandleMessage and ProcessMessages belong to the main thread; Terminate may be
// called from any thread.

#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"

#include <atomic>
#include <exception>
#include <functional>
#include <vector>

using TIdleEvent = TDelegate<void(TObject* sender, bool& done)>;
using TExceptionEvent = TDelegate<void(TObject* sender, const std::exception& e)>;
// Sees the main window's messages before the window does; true when it handled the message.
using TWindowHook = TDelegate<bool(TMessage& message)>;

class TApplication : public TObject {
    ZOLV_CLASS(TApplication, TObject)
public:
    TApplication();

    // Handles messages until Terminated.
    void Run();
    // Handles one message; when none waits, runs idle processing and waits for the next.
    void HandleMessage();
    // Handles every waiting message and returns.
    void ProcessMessages();
    // Ends Run (WM_QUIT on the main thread's queue).
    void Terminate();
    bool Terminated() const { return terminated_.load(); }

    // The standard display of an exception (silent for EAbort and its descendants).
    void ShowException(const std::exception& e);
    // Shows the exception being handled (call inside a catch): OnException when assigned, else
    // ShowException.
    void HandleException(TObject* sender = nullptr);

    TIdleEvent OnIdle;
    TExceptionEvent OnException;

    DWORD MainThreadID() const { return mainThreadId_; }
    // The main form's window, once there is one.
    HWND MainFormHandle() const { return mainForm_.load(); }
    void SetMainFormHandle(HWND h) { mainForm_.store(h); }

    // Hooks of the main window's messages (main thread), asked in the order added; a hook added
    // twice is asked twice, Unhook removes the first equal one.
    void HookMainWindow(const TWindowHook& hook);
    void UnhookMainWindow(const TWindowHook& hook);
    // The main window's procedure runs this first: true when a hook handled the message, which
    // then goes no further. A hook may unhook itself while it runs.
    bool CallMainWindowHooks(TMessage& message);

private:
    bool ProcessMessage(MSG& msg);
    void Idle();

    DWORD const mainThreadId_;
    std::atomic<bool> terminated_{false};
    std::atomic<HWND> mainForm_{nullptr};
    std::vector<TWindowHook> hooks_;
};

extern TApplication* Application;

namespace win {
// What ShowException does with a shown exception. The default writes "<class>: <message>" to
// stderr; the graphical layer installs a message box, tests a recorder. Returns the previous one.
using ExceptionDisplay = std::function<void(const std::exception& e)>;
ExceptionDisplay SetExceptionDisplay(ExceptionDisplay display);
// The class name shown for an exception (the C++ type, without namespaces).
std::string ExceptionClassName(const std::exception& e);
} // namespace win
