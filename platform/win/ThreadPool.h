#pragma once
// The process's thread pool behind QueueUserWorkItem.
//
// Growth: up to one worker per processor starts as work arrives; beyond that a monitor adds one
// worker whenever work has waited while every worker was busy for a short interval (work that
// blocks on other queued work therefore still completes), up to a generous cap.
// WT_EXECUTELONGFUNCTION starts a worker at once when none is idle. Idle workers end after a
// while. Threading: one mutex guards the queue and the counts; callbacks run without it.

#include "platform/win/Threads.h"

constexpr ULONG WT_EXECUTEDEFAULT = 0x00000000;
constexpr ULONG WT_EXECUTEINIOTHREAD = 0x00000001;
constexpr ULONG WT_EXECUTEINPERSISTENTTHREAD = 0x00000080;
constexpr ULONG WT_EXECUTELONGFUNCTION = 0x00000010;

BOOL QueueUserWorkItem(LPTHREAD_START_ROUTINE function, void* context, ULONG flags);

namespace win {

struct ThreadPoolStats {
    unsigned workers = 0; // alive now
    unsigned idle = 0;
    unsigned queued = 0;
    unsigned peakWorkers = 0;
};
ThreadPoolStats GetThreadPoolStats();

// Tuning for tests: how long work may wait with every worker busy before a worker is added,
// and how long an idle worker lives.
void SetThreadPoolTimings(unsigned starvationMs, unsigned idleExitMs);

} // namespace win
