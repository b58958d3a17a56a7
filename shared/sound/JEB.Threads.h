#pragma once
// The two worker threads of the engine.
//
// Threading story:
// - TJEBMultipleTaskThread runs one task at a time on its own thread and is paused in between,
//   with its idle event signalled. The owner fills the task's parameters while the thread is
//   idle and starts it with SetPaused(false); Abort (any other thread) asks the running task to
//   stop at its next safe point and waits until the thread is idle again.
// - TJEBUpdateThread calls its callback until it reports no more work, then pauses until Update
//   (any thread). The update lock orders an Update against the thread's decision to pause, so a
//   request that comes in while the callback runs is never lost. An Update while the thread is
//   awake only sets the request (no event, no system call): the device thread wakes the
//   crossfading stream's prebuffer thread on every pull.

#include "runtime/foundation/VUX.Threading.h"

#include <atomic>

class TJEBMultipleTaskThread : public TVUXPauseableThread {
    ZOLV_CLASS(TJEBMultipleTaskThread, TVUXPauseableThread)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    TJEBMultipleTaskThread();
    // The thread starts idle: waiting for its first task with the idle event signalled.
    void AfterConstruction() override;

    // Starting a task clears the abort request and the idle event before the thread wakes, so
    // an Abort right after the start is never taken for the idle state of the previous task.
    void SetPaused(bool paused) override;
    // Asks the task to stop and waits (at most the time-out) for the thread to become idle; true
    // when it did.
    bool Abort(DWORD timeoutMs = INFINITE);
    // Tasks poll this at their safe points.
    bool GetAborting() const { return aborting_.load() || Terminated(); }
    TVUXEvent& IdleEvent() { return idle_; }

protected:
    virtual void ExecuteTask() = 0;
    void Execute() override;

private:
    TVUXEvent idle_{true, false};
    std::atomic<bool> aborting_{false};
};

using TJEBUpdateThreadCallback = bool (*)(void* userData);

class TJEBUpdateThread : public TVUXPauseableThread {
    ZOLV_CLASS(TJEBUpdateThread, TVUXPauseableThread)
public:
    // Created suspended; the first Update starts it. With `callServesEarlierUpdates` a request made
    // before a call starts (the one that woke the thread too) counts as served by that call, so a
    // callback that does all the work there is in one call costs one call per wake-up; otherwise
    // the request that woke the thread buys one more call after the work runs out.
    TJEBUpdateThread(TThreadPriority priority, TJEBUpdateThreadCallback callback, void* userData,
                     bool callServesEarlierUpdates = false);

    void Update();

protected:
    void Execute() override;

private:
    TVUXCriticalSection updateLock_;
    TJEBUpdateThreadCallback callback_;
    void* userData_;
    bool const callServesEarlierUpdates_;
    bool updateRequested_ = false; // under updateLock_
    bool sleeping_ = true;         // under updateLock_: paused (or not started) by its own decision
};
