#pragma once
// The clock that drives window timers and tick counts (GetTickCount reads it through the run-time
// library's tick source, installed when this library loads). The real one is CLOCK_MONOTONIC;
// tests install a FakeClock and advance it, so timer tests never depend on the machine's speed.
//
// Threading: the active clock is read from any thread; installing one is done by a test while no
// timers are pending. FakeClock is safe to advance from any thread.

#include "platform/win/WinTypes.h"

#include <atomic>
#include <cstdint>

namespace win {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; never goes back.
    virtual std::uint64_t NowMs() const = 0;
    // How long a wait that wants to wake at `deadlineMs` may block in real milliseconds (-1:
    // until woken; a fake clock only moves when advanced, and advancing wakes every waiter).
    virtual int WaitMsUntil(std::uint64_t deadlineMs) const = 0;
};

class RealClock final : public Clock {
public:
    std::uint64_t NowMs() const override;
    int WaitMsUntil(std::uint64_t deadlineMs) const override;
};

class FakeClock final : public Clock {
public:
    explicit FakeClock(std::uint64_t startMs = 1000) : now_(startMs) {}
    std::uint64_t NowMs() const override { return now_.load(); }
    int WaitMsUntil(std::uint64_t deadlineMs) const override { return deadlineMs <= NowMs() ? 0 : -1; }
    // Moves time forward and wakes every message queue so that due timers are seen.
    void Advance(std::uint64_t ms);

private:
    std::atomic<std::uint64_t> now_;
};

// The active clock (the real one unless a test installed another). SetClock(nullptr) restores
// the real clock; returns the previous one. The caller keeps ownership.
Clock& GetClock();
Clock* SetClock(Clock* clock);

// Real monotonic milliseconds, whatever clock is installed (for wait time-outs).
std::uint64_t MonotonicMs();

} // namespace win
