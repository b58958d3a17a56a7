#include "platform/win/Clock.h"

#include "platform/win/MessageQueue.h"

#include <ctime>

namespace win {

namespace {
RealClock g_realClock;
std::atomic<Clock*> g_clock{&g_realClock};
} // namespace

std::uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000;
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
    now_.fetch_add(ms);
    WakeAllQueues();
}

Clock& GetClock() {
    return *g_clock.load();
}

Clock* SetClock(Clock* clock) {
    Clock* old = g_clock.exchange(clock ? clock : &g_realClock);
    WakeAllQueues();
    return old == &g_realClock ? nullptr : old;
}

} // namespace win

DWORD GetTickCount() {
    return DWORD(win::GetClock().NowMs());
}
std::uint64_t GetTickCount64() {
    return win::GetClock().NowMs();
}
