/*
 * Runs the loops of two pauseable worker threads, one executing a task per wake-up and the other
 * repeating a callback while there is work. Both pause themselves, and the order of flag, event
 * and pause decides whether a wake-up or an abort is noticed.
 */
#include "shared/sound/JEB.Threads.h"

ZOLV_CLASS_IMPL(TJEBMultipleTaskThread)
ZOLV_CLASS_IMPL(TJEBUpdateThread)

TJEBMultipleTaskThread::TJEBMultipleTaskThread() : TVUXPauseableThread(false) {}

void TJEBMultipleTaskThread::AfterConstruction() {
    idle_.Signal();
    TVUXPauseableThread::AfterConstruction();
}

void TJEBMultipleTaskThread::SetPaused(bool paused) {
    if (!paused) {
        idle_.Reset();
        aborting_.store(false);
    }
    TVUXPauseableThread::SetPaused(paused);
    if (paused) idle_.Signal();
}

bool TJEBMultipleTaskThread::Abort(DWORD timeoutMs) {
    aborting_.store(true);
    return idle_.WaitFor(timeoutMs);
}

void TJEBMultipleTaskThread::Execute() {
    while (WaitForUnpause(INFINITE)) {
        // A task that throws is handled here, so the thread still pauses and reports itself idle.
        try {
            ExecuteTask();
        } catch (...) {
            HandleException();
        }
        // Pausing signals the idle event; a termination meanwhile ends the wait above.
        TVUXPauseableThread::SetPaused(true);
        // The qualified call above bypasses the override, so the event is signalled here.
        idle_.Signal();
    }
    // Releases an Abort that is still waiting when the thread terminates.
    idle_.Signal();
}

TJEBUpdateThread::TJEBUpdateThread(TThreadPriority priority, TJEBUpdateThreadCallback callback,
                                   void* userData, bool callServesEarlierUpdates)
    : TVUXPauseableThread(true), callback_(callback), userData_(userData),
      callServesEarlierUpdates_(callServesEarlierUpdates) {
    SetPriority(priority);
}

void TJEBUpdateThread::Update() {
    TVUXLockGuard guard(updateLock_);
    updateRequested_ = true;
    // A running thread sees the request before it pauses; only a sleeping one needs the event.
    if (!sleeping_) return;
    sleeping_ = false;
    SetPaused(false);
    if (Suspended()) Start();
}

void TJEBUpdateThread::Execute() {
    while (!Terminated()) {
        if (callServesEarlierUpdates_) {
            TVUXLockGuard guard(updateLock_);
            updateRequested_ = false;
        }
        // The callback runs without the update lock, so Update does not wait for it.
        if (!callback_(userData_)) {
            TVUXLockGuard guard(updateLock_);
            // Check and sleeping_ share one lock: an Update comes either before, and is seen here,
            // or after, and wakes the thread.
            if (!updateRequested_) {
                sleeping_ = true;
                SetPaused(true);
            }
            updateRequested_ = false;
        }
        if (Terminated() || !WaitForUnpause(INFINITE)) break;
        Sleep(1);
    }
}
