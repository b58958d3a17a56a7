/*
 * Takes both kinds of counter from one nanosecond reading. Tick counts alone go through the atomic
 * source pointer, so installing a source leaves QueryPerformanceCounter unaffected.
 */
#include "platform/rtl/Ticks.h"

#include <atomic>
#include <time.h>

namespace {

UInt64 MonotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<UInt64>(ts.tv_sec) * 1000000000ull + static_cast<UInt64>(ts.tv_nsec);
}

std::atomic<rtl::TickSource> g_tickSource{nullptr};

} // namespace

namespace rtl {

void SetTickSource(TickSource source) {
    g_tickSource.store(source);
}

UInt64 MonotonicMilliseconds() {
    return MonotonicNanoseconds() / 1000000ull;
}

} // namespace rtl

DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}

UInt64 GetTickCount64() {
    // Loaded once into a local, so a concurrent SetTickSource(nullptr) cannot clear the pointer
    // between the test and the call.
    const rtl::TickSource source = g_tickSource.load();
    return source ? source() : rtl::MonotonicMilliseconds();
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
