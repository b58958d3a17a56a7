/*
 * Holds the active clock in an atomic pointer that is never null. Tick counts go through it by way
 * of the installed tick source, while the real clock reads the monotonic counter directly and so
 * does not loop back.
 */
#include "platform/win/Clock.h"

#include "platform/rtl/Ticks.h"
#include "platform/win/MessageQueue.h"

namespace win {

namespace {
RealClock g_realClock;
std::atomic<Clock*> g_clock{&g_realClock};

UInt64 TimerClockNow() {
    return GetClock().NowMs();
}

// Tick counts follow this clock from the moment the library is loaded until it unloads.
struct TickSourceInstaller {
    TickSourceInstaller() { rtl::SetTickSource(&TimerClockNow); }
    ~TickSourceInstaller() { rtl::SetTickSource(nullptr); }
} const g_tickSourceInstaller;

} // namespace

std::uint64_t MonotonicMs() {
    return rtl::MonotonicMilliseconds();
}

std::uint64_t RealClock::NowMs() const {
    return MonotonicMs();
}

int RealClock::WaitMsUntil(std::uint64_t deadlineMs) const {
    std::uint64_t now = NowMs();
    if (deadlineMs <= now) return 0;
    std::uint64_t d = deadlineMs - now;
    return d > 0x7FFFFFFF ? 0x7FFFFFFF : int(d);
}

void FakeClock::Advance(std::uint64_t ms) {
    // Time moves before the wake-up, or a woken queue could read the old time and block again.
    now_.fetch_add(ms);
    WakeAllQueues();
}

Clock& GetClock() {
    return *g_clock.load();
}

Clock* SetClock(Clock* clock) {
    Clock* old = g_clock.exchange(clock ? clock : &g_realClock);
    WakeAllQueues();
    // Null stands for the real clock, so the result can be passed back to SetClock.
    return old == &g_realClock ? nullptr : old;
}

} // namespace win
