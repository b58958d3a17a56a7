// Threading story: see Application.h.

#include "platform/win/Application.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <mutex>
#include <typeinfo>

namespace {

std::mutex g_displayLock;
// Never freed, so an exception shown while static objects are being destroyed still finds it.
// Callers hold g_displayLock while they use the reference.
win::ExceptionDisplay& Display() {
    static auto* d = new win::ExceptionDisplay;
    return *d;
}

} // namespace

ZOLV_CLASS_IMPL(TApplication)

TApplication* Application = new TApplication; // lives to process exit

namespace win {

std::string ExceptionClassName(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // Demangling yields a malloc'd string, or null on failure, and then the raw name is used.
    // std::runtime_error comes out as runtime_error.
    std::string name = status == 0 && d ? d : mangled;
    std::free(d);
    auto pos = name.rfind("::");
    return pos == std::string::npos ? name : name.substr(pos + 2);
}

ExceptionDisplay SetExceptionDisplay(ExceptionDisplay display) {
    std::lock_guard<std::mutex> g(g_displayLock);
    // The swap leaves the former display in the parameter, which is returned. Installing an empty
    // one brings back the stderr line.
    std::swap(Display(), display);
    return display;
}

} // namespace win

TApplication::TApplication() : mainThreadId_(GetCurrentThreadId()) {}

void TApplication::HookMainWindow(const TWindowHook& hook) {
    hooks_.push_back(hook);
}

void TApplication::UnhookMainWindow(const TWindowHook& hook) {
    rtl::RemoveFirstHandler(hooks_, hook);
}

bool TApplication::CallMainWindowHooks(TMessage& message) {
    // On a copy: a hook may hook or unhook while it runs; one unhooked meanwhile is skipped.
    const std::vector<TWindowHook> hooks = hooks_;
    // A hook added while this loop runs is not in the copy, so this message passes it by.
    for (const TWindowHook& hook : hooks) {
        if (std::find(hooks_.begin(), hooks_.end(), hook) == hooks_.end()) continue;
        if (hook(message)) return true;
    }
    return false;
}

void TApplication::Run() {
    while (!Terminated()) {
        // The try sits inside the loop so that a throwing handler costs one message and not the
        // whole loop.
        try {
            HandleMessage();
        } catch (...) {
            HandleException(nullptr);
        }
    }
}

void TApplication::HandleMessage() {
    MSG msg;
    if (!ProcessMessage(msg)) Idle();
}

void TApplication::ProcessMessages() {
    MSG msg;
    while (ProcessMessage(msg)) {
    }
}

void TApplication::Terminate() {
    // Set before posting, so the loop ends whichever message wakes it; the post is what ends a
    // wait in Idle. PostQuitMessage reaches only the calling thread's queue, hence the second
    // branch.
    terminated_.store(true);
    if (GetCurrentThreadId() == mainThreadId_)
        PostQuitMessage(0);
    else
        PostThreadMessageW(mainThreadId_, WM_QUIT, 0, 0);
}

bool TApplication::ProcessMessage(MSG& msg) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
        terminated_.store(true);
        return true;
    }
    if (msg.message == WM_NULL && !msg.hwnd) {
        CheckSynchronize(); // the wake-up of a synchronization request
        return true;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

void TApplication::Idle() {
    bool done = true;
    try {
        if (OnIdle) OnIdle(this, done);
    } catch (...) {
        HandleException(nullptr);
    }
    // A synchronization request that ran cancels the wait, so Run comes back to the queue and
    // OnIdle first.
    if (GetCurrentThreadId() == mainThreadId_ && CheckSynchronize()) done = false;
    if (done && !Terminated()) {
        // Wakes for messages and for synchronization requests alike.
        HANDLE sync = SyncEvent();
        MsgWaitForMultipleObjects(1, &sync, 0, INFINITE, QS_ALLINPUT);
    }
}

void TApplication::ShowException(const std::exception& e) {
    if (rtl::IsSilentException(e)) return;
    win::ExceptionDisplay d;
    {
        // Copied under the lock and called outside it, so a display that waits for the user blocks
        // no other thread and may itself call SetExceptionDisplay.
        std::lock_guard<std::mutex> g(g_displayLock);
        d = Display();
    }
    if (d) {
        d(e);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", win::ExceptionClassName(e).c_str(), e.what());
}

void TApplication::HandleException(TObject* sender) {
    auto ep = std::current_exception();
    if (!ep) return;
    try {
        std::rethrow_exception(ep);
    } catch (const std::exception& e) {
        // Dropped before OnException is looked at, so an assigned handler does not see silent
        // exceptions either.
        if (rtl::IsSilentException(e)) return;
        if (OnException)
            OnException(sender, e);
        else
            ShowException(e);
    } catch (...) {
        // Handlers take a std::exception, so anything else thrown is reported through this
        // substitute.
        std::runtime_error unknown("Unknown exception");
        if (OnException)
            OnException(sender, unknown);
        else
            ShowException(unknown);
    }
}
