#include "platform/rtl/Ticks.h"

#include <time.h>

namespace {

UInt64 MonotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<UInt64>(ts.tv_sec) * 1000000000ull + static_cast<UInt64>(ts.tv_nsec);
}

} // namespace

DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}

UInt64 GetTickCount64() {
    return MonotonicNanoseconds() / 1000000ull;
}

BOOL QueryPerformanceCounter(Int64* count) {
    if (!count) return 0;
    *count = static_cast<Int64>(MonotonicNanoseconds());
    return 1;
}

BOOL QueryPerformanceFrequency(Int64* frequency) {
    if (!frequency) return 0;
    *frequency = 1000000000;
    return 1;
}
