#pragma once
// Synchronization primitives of the whole system: the re-entrant spin lock, the waitable event,
// the wait that keeps the main thread responsive, the calls into the main thread and the thread
// classes.
//
// Threading story:
// - TVUXCriticalSection is owned by at most one thread at a time and is re-entrant for it;
//   entering a free lock is one compare-and-exchange, waiting yields and sleeps instead of
//   blocking on a kernel object. Leave from a thread that does not own it is ignored.
// - WaitForSyncObject in the main thread keeps serving the main-thread synchronization queue and
//   messages sent from other threads, so the main thread may wait for a worker that itself waits
//   for the main thread (RunInMainThread, SendMessage to a main-thread window).
// - RunInMainThread requests run in the main thread in the order they were made.

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/System.h"
#include "platform/win/Threads.h"

#include <atomic>
#include <exception>
#include <functional>

// --- Lock ----------------------------------------------------------------------------------

// Atomic compare-and-exchange of one byte: stores newValue when *target equals compareValue;
// returns the previous value.
Byte LockCompareExchange(Byte compareValue, Byte newValue, Byte* target);

class TVUXCriticalSection {
public:
    TVUXCriticalSection() = default;
    TVUXCriticalSection(const TVUXCriticalSection&) = delete;
    TVUXCriticalSection& operator=(const TVUXCriticalSection&) = delete;

    // Re-entrant: the owner only counts; others spin (try, yield, try, sleep 1 ms, ...).
    void Enter();
    // Ignored when the calling thread is not the owner.
    void Leave();
    // At most 2 x attempts tries (a yield between the two of a cycle, 1 ms between cycles);
    // true exactly when the lock was taken. Callers pass 5 to 100.
    bool TryEnter(Integer attempts);

private:
    bool TryTake() noexcept;

    std::atomic<Byte> flag_{0};   // 0 free, 1 taken
    std::atomic<DWORD> owner_{0}; // thread id, 0 when free
    Integer recursion_ = 0;       // touched by the owner only
};

// Holds a lock for a scope.
class TVUXLockGuard {
public:
    explicit TVUXLockGuard(TVUXCriticalSection& lock) : lock_(lock) { lock_.Enter(); }
    ~TVUXLockGuard() { lock_.Leave(); }
    TVUXLockGuard(const TVUXLockGuard&) = delete;
    TVUXLockGuard& operator=(const TVUXLockGuard&) = delete;

private:
    TVUXCriticalSection& lock_;
};

// --- Event and waits -----------------------------------------------------------------------

// True when the handle became signalled within the time-out (INFINITE allowed). Outside the main
// thread a plain wait; in the main thread the wait keeps running synchronization requests and
// serving messages sent from other threads.
bool WaitForSyncObject(HANDLE handle, DWORD timeoutMs);

class TVUXEvent {
public:
    // Manual reset, not signalled.
    TVUXEvent();
    TVUXEvent(bool manualReset, bool initiallySignalled);
    ~TVUXEvent();
    TVUXEvent(const TVUXEvent&) = delete;
    TVUXEvent& operator=(const TVUXEvent&) = delete;

    bool WaitFor(DWORD timeoutMs);
    void Reset();
    void Signal();
    HANDLE Handle() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

// --- Running code elsewhere ----------------------------------------------------------------

using TVUXTaskProc = std::function<void(void* data)>;
// Returns True once the task has been cancelled.
using TVUXTaskCancelCallback = std::function<bool()>;
using TVUXTaskProcEx = std::function<void(void* data, const TVUXTaskCancelCallback& canceled)>;

// Queues the function to the thread pool; a refusal raises EOSError with the system's error.
void QueueWorkItem(LPTHREAD_START_ROUTINE function, void* context);

// Runs the method in the main thread: with wait, the caller continues after it has run; without,
// it is queued. Called in the main thread it runs at once either way.
void RunInMainThread(const TThreadMethod& method, bool wait);

// --- Threads -------------------------------------------------------------------------------

// A thread whose destruction first asks it to end (and resumes it when suspended), whose
// uncaught exceptions are shown in the main thread, and whose waits keep the main thread
// responsive. Implements IUnknown without reference counting: the owner frees it.
class TVUXThread : public TThread, public IUnknown {
    ZOLV_CLASS(TVUXThread, TThread)
public:
    explicit TVUXThread(bool createSuspended = false);

    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override { return -1; }
    Integer Release() noexcept override { return -1; }

    // Terminate, then the platform's end-and-wait.
    void BeforeDestruction() override;
    // The termination request, then a resume, so that a suspended thread sees it and ends.
    void Terminate() override;
    // Linux has no safe way to kill a thread (its locks and half-changed data would stay behind),
    // so this does not kill: it requests termination, wakes the thread (resume, unpause) and
    // waits at most kTerminateForceWaitMs for it to end. The thread runs its own termination
    // notification (OnTerminate) as it ends. True when it ended in time; a thread that did not
    // is still waited for, without limit, when its object is freed.
    bool TerminateForce();
    static constexpr DWORD kTerminateForceWaitMs = 5000;

    using TThread::WaitFor;
    // WaitForSyncObject on the thread's handle: true when the thread ended in time.
    bool WaitFor(DWORD timeoutMs);

protected:
    // Call inside a catch: shows the exception being handled in the main thread (and waits for
    // that), unless it is the silent EAbort.
    void HandleException();
    // An exception that ended Execute goes to HandleException before OnTerminate runs.
    void DoTerminate() override;
    // Wakes a thread that sleeps on something of its own so that it sees Terminated.
    virtual void WakeForTermination() {}
    void* GetInterfaceEntry(const TGUID& iid) override;

    // The exception being shown by HandleException (null at other times).
    std::exception_ptr FException;
};

// A thread that can be put to sleep between steps of its work: the pause event is signalled
// while the thread may run and reset while it is paused.
class TVUXPauseableThread : public TVUXThread {
    ZOLV_CLASS(TVUXPauseableThread, TVUXThread)
public:
    // The thread starts paused.
    explicit TVUXPauseableThread(bool createSuspended = false);
    ~TVUXPauseableThread() override;

    // Terminate and unpause, so that a sleeping thread wakes and ends; then the platform's wait.
    void BeforeDestruction() override;
    virtual void SetPaused(bool paused);

    // False at once when terminated; else true when the thread is unpaused within the time-out.
    bool WaitForUnpause(DWORD timeoutMs);
    // Pauses the thread (unless terminated) and waits for someone to unpause it.
    bool CheckForPause(DWORD timeoutMs);

protected:
    void WakeForTermination() override { SetPaused(false); }

private:
    TVUXEvent FPauseEvent{true, false};
};
