// TTimer over a window timer of a hidden utility window.

#include "platform/vcl/ExtCtrls.h"

#include "platform/vcl/Forms.h"
#include "platform/win/ObjectInstance.h"

ZOLV_CLASS_IMPL(TTimer)

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
    window_ = AllocateHWnd([this](TMessage& m) { WndProc(m); });
}

// The timer is stopped while its window still exists; UpdateTimer does that once enabled_ is
// false.
TTimer::~TTimer() {
    enabled_ = false;
    UpdateTimer();
    DeallocateHWnd(window_);
}

void TTimer::SetEnabled(bool v) {
    if (enabled_ == v) return;
    enabled_ = v;
    UpdateTimer();
}

void TTimer::SetInterval(Cardinal v) {
    if (interval_ == v) return;
    interval_ = v;
    UpdateTimer();
}

// Stops and starts afresh, so a new interval counts from now. An interval of 0 means no timer, and
// running_ stays false if SetTimer fails.
void TTimer::UpdateTimer() {
    if (running_) KillTimer(window_, 1);
    running_ = false;
    if (enabled_ && interval_ > 0 && window_) running_ = SetTimer(window_, 1, interval_, nullptr) != 0;
}

void TTimer::Timer() {
    if (OnTimer) OnTimer(this);
}

void TTimer::WndProc(TMessage& m) {
    if (m.Msg == WM_TIMER) {
        // An exception must not pass through the system's message call, so it ends at the
        // application's handler.
        try {
            Timer();
        } catch (...) {
            Application->HandleException(this);
        }
        return;
    }
    m.Result = DefWindowProcW(window_, m.Msg, m.WParam, m.LParam);
}
