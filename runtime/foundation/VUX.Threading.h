#pragma once
// Synchronization primitives of the whole system: the re-entrant spin lock, the waitable event,
// the wait that keeps the main thread responsive, the calls into the main thread and the thread
// classes.
//
// Threading story:
// - TVUXCriticalSection is owned by at most one thread at a time and is re-entrant for it;
//   entering a free lock is one compare-and-exchange, waiting yields and sleeps instead of
//   blocking on a kernel object. Leave from a thread that does not own it is ignored. The owner
//   is a token no other thread ever gets (thread ids are reused), so a lock left held by a thread
//   that ended stays held: no later thread counts as its owner.
// - WaitForSyncObject in the main thread keeps serving the main-thread synchronization queue and
//   messages sent from other threads, so the main thread may wait for a worker that itself waits
//   for the main thread (RunInMainThread, SendMessage to a main-thread window).
// - RunInMainThread requests run in the main thread in the order they were made.

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/System.h"
#include "platform/win/Threads.h"

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

struct TMessage;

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
    // Inline, so that entering a free lock is one compare-and-exchange and no further call.
    bool TryTake() noexcept {
        Byte expected = 0;
        return flag_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                             std::memory_order_relaxed);
    }

    std::atomic<Byte> flag_{0};    // 0 free, 1 taken
    std::atomic<UInt64> owner_{0}; // the owner's token, 0 when free
    Integer recursion_ = 0;        // touched by the owner only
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
// Runs proc(data) in the main thread and waits for it: a message to the library's message window
// (served by the main thread's message loop and by WaitForSyncObject).
void RunInMainThread(const TVUXTaskProc& proc, void* data);

// One request of the synchronizer: allocated by the requester, freed by the main thread after
// the calls.
struct TVUXSynchronizeRecord {
    void* Data = nullptr;
    TThreadMethod Method;
    TVUXTaskProc Proc;
};

// Runs synchronize records in the main thread through a message of its own on the message
// window. One process-wide instance, made in the main thread on first use.
class TVUXSynchronizer {
public:
    TVUXSynchronizer();
    ~TVUXSynchronizer();
    TVUXSynchronizer(const TVUXSynchronizer&) = delete;
    TVUXSynchronizer& operator=(const TVUXSynchronizer&) = delete;

    // Takes the record and sends it; false (record freed, nothing run) without a message window.
    bool Send(TVUXSynchronizeRecord* record);
    UINT Message() const { return FMessage; }

private:
    void Handler(TMessage& message, bool& handled);

    UINT FMessage = 0; // registered under the class name
};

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

// --- Task dispatcher -----------------------------------------------------------------------
//
// Threading story: Add, Cancel, WaitFor and CancelAll may be called from any thread; tasks run on
// the thread pool, Complete on the pool thread (or on the canceller's thread for a queued task).
// The work-item lock is always taken before the queue lock. The wait checker (a timer) lives in
// the main thread: the dispatcher is created there, and Add from another thread that changes
// whether tasks are queued waits until the main thread has updated it. A pool thread that
// finishes a task goes on with the next queued one. A task's handle is a number of its own, never reused in
// practice (32 bits), so a late Cancel or WaitFor cannot reach a newer task; a finished task's done event
// lives until its last waiter has returned.

class TVUXTimer;
class TVUXTaskWorkItem;
class TVUXTaskDispatcher;

enum TVUXTaskPriority { atpLow, atpNormal, atpHigh };

// Identifies one task while it exists; 0 is no task.
using TVUXTaskHandle = Cardinal;

// A job for the dispatcher, which owns it from Add on and frees it once it has run or was
// cancelled before it ran.
class TVUXTask : public TNoRefCountObject {
    ZOLV_CLASS(TVUXTask, TNoRefCountObject)
public:
    TVUXTask();

    // Called once, after Execute ran or when the task was cancelled before it ran.
    virtual void Complete() {}
    // The work, on a pool thread.
    virtual void Execute() = 0;
    virtual TVUXTaskPriority GetPriority() { return atpNormal; }

    bool GetCanceled() const { return FCanceled.load(std::memory_order_acquire) != 0; }
    TVUXTaskHandle GetHandle() const { return FHandle; }

private:
    friend class TVUXTaskDispatcher;
    friend class TVUXTaskWorkItem;

    std::atomic<Integer> FCanceled{0};
    Cardinal FAddTime = 0;                 // the dispatcher clock's milliseconds, when added
    TVUXTaskWorkItem* FWorkItem = nullptr; // set when it starts
    TVUXTaskHandle const FHandle;
};

// Calls a procedure with its data.
class TVUXSimpleTask : public TVUXTask {
    ZOLV_CLASS(TVUXSimpleTask, TVUXTask)
public:
    TVUXSimpleTask(TVUXTaskProc proc, void* data) : FProc(std::move(proc)), FData(data) {}
    void Execute() override;

private:
    TVUXTaskProc FProc;
    void* FData;
};

// Calls a procedure with its data and a query that tells whether the task has been cancelled.
class TVUXSimpleTaskEx : public TVUXTask {
    ZOLV_CLASS(TVUXSimpleTaskEx, TVUXTask)
public:
    TVUXSimpleTaskEx(TVUXTaskProcEx proc, void* data) : FProc(std::move(proc)), FData(data) {}
    void Execute() override;

private:
    TVUXTaskProcEx FProc;
    void* FData;
};

// Runs one task on the pool and outlives it until the dispatcher lets go of it.
class TVUXTaskWorkItem {
public:
    TVUXTaskWorkItem(TVUXTaskDispatcher* dispatcher, TVUXTask* task);
    ~TVUXTaskWorkItem();
    TVUXTaskWorkItem(const TVUXTaskWorkItem&) = delete;
    TVUXTaskWorkItem& operator=(const TVUXTaskWorkItem&) = delete;

    // Runs the task, then its Complete, frees it, and shows an exception of either in the main
    // thread.
    void Execute();
    // The running task's handle; 0 once the task was freed.
    TVUXTaskHandle GetTaskHandle() const { return FTaskHandle.load(std::memory_order_acquire); }
    void SyncHandleException();

private:
    friend class TVUXTaskDispatcher;

    // Work-item lock held: the done event, made for the first waiter (most tasks have none),
    // already signalled when the task is done.
    std::shared_ptr<TVUXEvent> DoneEvent();

    std::exception_ptr FException;
    std::shared_ptr<TVUXEvent> FDoneEvent; // shared with the waiters, so it outlives the item
    bool FDone = false;                    // under the work-item lock
    TVUXTaskDispatcher* const FDispatcher;
    TVUXTask* FTask; // owned; null once freed (changed under the dispatcher's work-item lock)
    std::atomic<TVUXTaskHandle> FTaskHandle;
};

class TVUXTaskDispatcher {
public:
    // In the main thread. At most `limit` tasks run at once beyond those started by WaitFor and
    // the wait checker; 0 means four per processor.
    explicit TVUXTaskDispatcher(Integer limit = 0);
    // Starts nothing more and cancels (and waits for) the running tasks; queued ones are freed
    // without Complete.
    ~TVUXTaskDispatcher();
    TVUXTaskDispatcher(const TVUXTaskDispatcher&) = delete;
    TVUXTaskDispatcher& operator=(const TVUXTaskDispatcher&) = delete;

    // Takes ownership of the task and queues it.
    TVUXTaskHandle Add(TVUXTask* task);
    TVUXTaskHandle Add(TVUXTaskProc proc, void* data);
    TVUXTaskHandle Add(TVUXTaskProcEx proc, void* data);
    // A queued task is cancelled, completed and freed; a running one is marked cancelled (and with
    // wait, waited for). True when the task was found.
    bool Cancel(TVUXTaskHandle handle, bool wait);
    // Starts a queued task at once (beyond the limit), then waits for it. False when no task has
    // the handle.
    bool WaitFor(TVUXTaskHandle handle);
    // Cancels every running task, one after the other, waiting for each; the queue stays.
    void CancelAll();

    Integer Limit() const { return FLimit.load(); }

private:
    friend class TVUXTaskWorkItem;

    void CheckActiveWorkItems();
    // Work-item lock held: the item joins the running ones.
    TVUXTaskWorkItem* Running(TVUXTaskWorkItem* item);
    // Both locks held: the queue's front task, wrapped and running.
    TVUXTaskWorkItem* TakeFrontTask();
    // No lock held: hands a running item to the pool.
    void WorkStart(TVUXTaskWorkItem* item);
    // The item is done and freed; the next queued task, wrapped and running, for the same pool
    // thread to run (null when none may start).
    TVUXTaskWorkItem* WorkComplete(TVUXTaskWorkItem* item);
    static DWORD ThreadProc(void* item);
    void UpdateTimerState();
    void WaitCheckerHandler(TObject* sender);
    // A queued task, taken out of the queue; null when none has the handle. Queue lock held.
    std::unique_ptr<TVUXTask> ExtractQueued(TVUXTaskHandle handle);
    // A running item of the task; null when none. Work-item lock held.
    TVUXTaskWorkItem* FindRunning(TVUXTaskHandle handle);

    std::vector<TVUXTaskWorkItem*> FWorkItems; // running; owned
    TVUXCriticalSection FWorkItemsLock;
    std::atomic<Integer> FLimit;
    TVUXCriticalSection FQueueLock;
    std::deque<std::unique_ptr<TVUXTask>> FQueue; // highest priority first, in order of adding
    std::atomic<std::size_t> FQueueCount{0};      // its size, for the timer update without the lock
    std::unique_ptr<TVUXTimer> FWaitChecker;
    std::atomic<bool> FTimerOn{false}; // the wait checker's state, as last set in the main thread
};

// The process-wide dispatcher, created on the first call (in the main thread).
TVUXTaskDispatcher* TaskDispatcher();
