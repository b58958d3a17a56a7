#pragma once
// Tick counts and the high-resolution counter, all on the monotonic clock (they never jump with
// the wall clock). GetTickCount is the 32-bit millisecond count and wraps after 49.7 days:
// compare tick counts by unsigned difference.

#include "platform/rtl/System.h"

DWORD GetTickCount();
UInt64 GetTickCount64();

// The counter in nanoseconds, frequency 1e9. Both always succeed (return non-zero).
BOOL QueryPerformanceCounter(Int64* count);
BOOL QueryPerformanceFrequency(Int64* frequency);
