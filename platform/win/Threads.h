#pragma once
// Threads: thread ids and handles, priorities, the main thread's synchronization queue and the
// class library's thread class TThread.
//
// Threading: a thread handle is signalled when its thread has ended (after the thread's message
// queue and owned mutexes were released). The synchronization queue is guarded by its own mutex;
// only the main thread runs its requests (CheckSynchronize), waking through SyncEvent.

#include "platform/rtl/Delegates.h"
#include "platform/rtl/Object.h"
#include "platform/win/Sync.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

constexpr DWORD CREATE_SUSPENDED = 0x00000004;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// The kernel's thread id (stable while the thread lives, unique among live threads).
DWORD GetCurrentThreadId();
// The pseudo handle of the calling thread (not in the handle table, never closed).
HANDLE GetCurrentThread();
// The thread that loaded this library: the program's main thread.
extern DWORD MainThreadID;

HANDLE CreateThread(void* security, std::size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD flags, DWORD* threadId);
// Starts a thread created with CREATE_SUSPENDED; returns the previous suspend count (1, or 0 for a
// running thread). Running threads cannot be suspended here.
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
DWORD GetThreadId(HANDLE thread);
// Idle runs the thread under SCHED_IDLE; the others map to nice values (lowest 10 ... time
// critical -20). Raising the priority without the privilege to do so is a silent no-op; the
// value asked for is what GetThreadPriority reports.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);

namespace win {
unsigned ProcessorCount();
// Releases the calling thread's message queue, windows and owned mutexes now (a thread that ends
// does it itself; a thread handle is signalled only after this).
void EndThreadResources();
} // namespace win

// ---- main-thread synchronization ----

using TThreadMethod = std::function<void()>;

// A manual-reset event that is signalled while synchronization requests wait (created on first
// use). The main loop and WaitForSyncObject wait on it and call CheckSynchronize.
HANDLE SyncEvent();
// Signals SyncEvent and wakes the main thread's message queue (a WM_NULL thread message).
void WakeMainThread();
// Runs the waiting requests on the main thread (false anywhere else, and when none waited).
// With a time-out, first waits that long for SyncEvent. An exception of a queued (not waited
// for) request propagates after the request; one of a synchronous request goes to its caller.
bool CheckSynchronize(int timeoutMs = 0);

// ---- the thread class ----

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Runs Execute on its own thread. As in the class library, the thread starts after construction
// (AfterConstruction: create with rtl::New / rtl::Create, or call Start) and is stopped before
// destruction (BeforeDestruction: Terminate and wait). A plain delete of a running thread object
// still terminates and waits, but only in ~TThread, when the subclass's members are gone.
class TThread : public TObject {
    ZOLV_CLASS(TThread, TObject)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    explicit TThread(bool createSuspended = false);
    ~TThread() override;

    // Starts the thread unless it was created suspended.
    void AfterConstruction() override;
    // Terminates the thread and waits for it.
    void BeforeDestruction() override;
    // Starts the thread (once); later calls do nothing.
    void Start();
    void Resume() { Start(); }
    virtual void Terminate();
    // Waits for the end and returns ReturnValue. In the main thread the wait keeps serving
    // synchronization requests and sent messages.
    DWORD WaitFor();
    // The same with a time-out; true when the thread ended.
    bool WaitFor(DWORD timeoutMs);

    bool Terminated() const { return terminated_.load(); }
    bool Finished() const { return finished_.load(); }
    bool Suspended() const { return suspended_.load(); }
    HANDLE Handle() const { return handle_; }
    DWORD ThreadID() const;
    int ReturnValue() const { return returnValue_.load(); }
    bool FreeOnTerminate() const { return freeOnTerminate_.load(); }
    void SetFreeOnTerminate(bool value) { freeOnTerminate_.store(value); }
    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority p);
    // The exception that ended Execute, if any.
    std::exception_ptr FatalException() const { return fatal_; }

    // Called (through Synchronize, on the main thread) when the thread has run.
    TNotifyEvent OnTerminate;

    // Runs `method` on the main thread and waits for it (at once when called there).
    static void Synchronize(TThread* thread, TThreadMethod method);
    // Queues `method` for the main thread and returns (runs at once when called there).
    static void Queue(TThread* thread, TThreadMethod method);
    // Drops the queued requests made for `thread`.
    static void RemoveQueuedEvents(TThread* thread);
    // The TThread object running the calling thread, or null.
    static TThread* CurrentThread();

protected:
    virtual void Execute() = 0;
    virtual void DoTerminate();
    void Synchronize(TThreadMethod method) { Synchronize(this, std::move(method)); }
    void Queue(TThreadMethod method) { Queue(this, std::move(method)); }
    void SetReturnValue(int value) { returnValue_.store(value); }
    void TerminateAndWait();

private:
    static DWORD ThreadProc(void* self);

    HANDLE handle_ = nullptr;
    DWORD threadId_ = 0;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    bool const createSuspended_;
    std::atomic<bool> suspended_{true};
    std::atomic<bool> abandoned_{false}; // destroyed before it ever started
    std::atomic<bool> freeOnTerminate_{false};
    std::atomic<int> returnValue_{0};
    std::exception_ptr fatal_;
};
