#pragma once
// TTimer: OnTimer every Interval milliseconds while Enabled, on a window timer of a hidden
// window of its own (so it runs on the core clock: tests drive it with a FakeClock). Late
// ticks do not catch up. Threading: the thread that made it.

#include "platform/rtl/Component.h"
#include "platform/win/WinUser.h"

class TTimer : public TComponent {
    ZOLV_CLASS(TTimer, TComponent)
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    // Milliseconds; 0 stops the timer.
    Cardinal Interval() const { return interval_; }
    void SetInterval(Cardinal v);
    TNotifyEvent OnTimer;
    // Restarts the interval from now (as turning the timer off and on).
    void Restart() { UpdateTimer(); }

protected:
    virtual void Timer();

private:
    void UpdateTimer();
    void WndProc(TMessage& m);
    HWND window_ = nullptr;
    bool enabled_ = true;
    Cardinal interval_ = 1000;
    bool running_ = false;
};
