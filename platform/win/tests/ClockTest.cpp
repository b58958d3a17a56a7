#include "platform/win/Clock.h"
#include "platform/rtl/Ticks.h"

#include <gtest/gtest.h>

// Tick counts, timers and the real monotonic time read one clock; a fake clock moves them all.
TEST(Clock, TickCountsReadTheClockThatDrivesTimers) {
    const std::uint64_t before = win::MonotonicMs();
    const UInt64 ticks = GetTickCount64();
    const std::uint64_t timer = win::GetClock().NowMs();
    const std::uint64_t after = win::MonotonicMs();
    EXPECT_LE(before, ticks);
    EXPECT_LE(ticks, timer);
    EXPECT_LE(timer, after);

    win::FakeClock fake(0x100'0000'0000ull + 7); // far beyond 32 bits and any uptime
    win::SetClock(&fake);
    EXPECT_EQ(GetTickCount64(), fake.NowMs());
    EXPECT_EQ(GetTickCount(), 7u);
    fake.Advance(5000);
    EXPECT_EQ(GetTickCount64(), 0x100'0000'0000ull + 5007);
    EXPECT_EQ(win::GetClock().NowMs(), GetTickCount64());
    // Wait time-outs stay on real time whatever clock is installed.
    EXPECT_GE(win::MonotonicMs(), after);
    EXPECT_LT(win::MonotonicMs(), fake.NowMs());
    win::SetClock(nullptr);

    const UInt64 back = GetTickCount64();
    EXPECT_GE(back, after);
    EXPECT_LE(back, win::MonotonicMs());
}
