#pragma once
// Tick counts and the high-resolution counter, all on the monotonic clock (they never jump with
// the wall clock). GetTickCount is the 32-bit millisecond count and wraps after 49.7 days:
// compare tick counts by unsigned difference.
//
// Tick counts read the process's one replaceable clock: the windowing core installs its timer
// clock as the tick source when it loads, so GetTickCount, timers and a test's fake clock always
// agree. Without it (programs of this library alone) ticks are the monotonic clock.

#include "platform/rtl/System.h"

DWORD GetTickCount();
UInt64 GetTickCount64();

// The counter in nanoseconds, frequency 1e9. Both always succeed (return non-zero).
BOOL QueryPerformanceCounter(Int64* count);
BOOL QueryPerformanceFrequency(Int64* frequency);

namespace rtl {

// Milliseconds of the clock that tick counts read.
using TickSource = UInt64 (*)();
// Installs the source of tick counts; nullptr restores the monotonic clock. Any thread.
void SetTickSource(TickSource source);
// Real monotonic milliseconds, whatever source is installed.
UInt64 MonotonicMilliseconds();

} // namespace rtl
