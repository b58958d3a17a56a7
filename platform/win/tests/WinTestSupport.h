#pragma once
// Helpers of the message and window tests.

#include "platform/win/ObjectInstance.h"
#include "platform/win/WinUser.h"

#include <functional>
#include <memory>

namespace wintest {

// A wait that fails a test instead of hanging it; never reached when things work.
constexpr DWORD kGenerous = 60000;

// A manual-reset event a test signals and waits for.
struct Ev {
    HANDLE h = CreateEventW(nullptr, 1, 0, nullptr);
    ~Ev() { CloseHandle(h); }
    void Set() { SetEvent(h); }
    bool Wait(DWORD ms = 30000) { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }
};

// A hidden window on the calling thread whose messages go to a lambda (DefWindowProc for what it
// leaves unhandled: return false).
class LambdaWindow {
public:
    using Handler = std::function<bool(TMessage&)>;
    explicit LambdaWindow(Handler h) : handler_(std::move(h)) {
        hwnd_ = AllocateHWnd([this](TMessage& m) {
            if (!handler_ || !handler_(m)) m.Result = DefWindowProcW(hwnd_, m.Msg, m.WParam, m.LParam);
        });
    }
    ~LambdaWindow() {
        if (IsWindow(hwnd_)) DeallocateHWnd(hwnd_);
    }
    HWND hwnd() const { return hwnd_; }

private:
    Handler handler_;
    HWND hwnd_ = nullptr;
};

// Removes whatever a test left in the calling thread's queue.
inline void DrainQueue() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

} // namespace wintest
