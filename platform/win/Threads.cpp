// Thread objects, priorities, the synchronization queue and TThread.
// Threading story: see Threads.h.

#include "platform/win/Threads.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/Clock.h"
#include "platform/win/MessageQueue.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(~std::uintptr_t(0) - 1); // -2, as on Windows

// Kernel thread id, cached to save the system call; 0 means not fetched yet.
thread_local DWORD t_tid = 0;
thread_local int t_priority = THREAD_PRIORITY_NORMAL;
// Set only while TThread::ThreadProc runs, so it is null in threads that no TThread owns.
thread_local TThread* t_currentThread = nullptr;

// State shared by a thread and its handle through a shared_ptr: it outlives CloseHandle while the
// thread runs, and the thread's end while a handle is open. The gate mutex and gateCv hold a new
// thread back until released is true.
class ThreadObject final : public win::KernelObject {
public:
    int WaitFd() const override { return done.Fd(); }
    // Reading finished consumes nothing, so any number of waits succeed once the thread has ended.
    bool TryAcquire() override { return finished.load(); }

    win::EventFd done;
    std::atomic<bool> finished{false};
    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    std::atomic<DWORD> tid{0};
    std::atomic<int> priority{THREAD_PRIORITY_NORMAL};

    std::mutex gate;
    std::condition_variable gateCv;
    bool released = false;
};

// The order of the tests matters: IDLE lies below LOWEST and would get 10 instead of 19 if it were
// tested second.
int NiceFor(int priority) {
    if (priority <= THREAD_PRIORITY_IDLE) return 19;
    if (priority <= THREAD_PRIORITY_LOWEST) return 10;
    if (priority == THREAD_PRIORITY_BELOW_NORMAL) return 5;
    if (priority == THREAD_PRIORITY_NORMAL) return 0;
    if (priority == THREAD_PRIORITY_ABOVE_NORMAL) return -5;
    if (priority == THREAD_PRIORITY_HIGHEST) return -10;
    return -20;
}

// Applies a priority to a kernel thread; lacking privilege is not an error.
bool ApplyPriority(DWORD tid, int priority) {
    // Zero-initialized because SCHED_IDLE and SCHED_OTHER require a static priority of 0.
    sched_param sp{};
    int policy = sched_getscheduler(pid_t(tid));
    if (policy < 0) return false;
    // The kernel reports this flag together with the policy. Without the mask, a thread raised to
    // SCHED_RR below would not match the comparison further down and would stay real-time when set
    // back to normal.
    policy &= ~SCHED_RESET_ON_FORK;
    if (priority <= THREAD_PRIORITY_IDLE) {
        sched_setscheduler(pid_t(tid), SCHED_IDLE, &sp);
        return true;
    }
    if (priority == THREAD_PRIORITY_TIME_CRITICAL) {
        // Real-time round robin at the lowest real-time level where the system allows it
        // (privilege or RLIMIT_RTPRIO): above every ordinary thread, below the system's own.
        sched_param rt{};
        rt.sched_priority = sched_get_priority_min(SCHED_RR);
        if (sched_setscheduler(pid_t(tid), SCHED_RR | SCHED_RESET_ON_FORK, &rt) == 0) return true;
    }
    // Nice values have no effect on real-time threads, so the thread returns to the ordinary
    // policy before setpriority. A TIME_CRITICAL request that was refused real-time also arrives
    // here and asks for nice -20.
    if (policy == SCHED_IDLE || policy == SCHED_RR || policy == SCHED_FIFO)
        sched_setscheduler(pid_t(tid), SCHED_OTHER, &sp);
    setpriority(PRIO_PROCESS, id_t(tid), NiceFor(priority));
    return true;
}

bool ValidPriority(int p) {
    return p == THREAD_PRIORITY_IDLE || p == THREAD_PRIORITY_TIME_CRITICAL ||
           (p >= THREAD_PRIORITY_LOWEST && p <= THREAD_PRIORITY_HIGHEST);
}

} // namespace

DWORD GetCurrentThreadId() {
    if (!t_tid) t_tid = DWORD(syscall(SYS_gettid));
    return t_tid;
}

HANDLE GetCurrentThread() {
    return kCurrentThread;
}

// Static initialization runs this, so the thread that initializes the program counts as the main
// thread.
DWORD MainThreadID = GetCurrentThreadId();

namespace win {

unsigned ProcessorCount() {
    cpu_set_t set;
    // Counts the processors this process may run on, not those installed: bound to 2 of 8, it
    // returns 2. The fallback may report 0, which becomes 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return unsigned(n);
    }
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

void ReleaseThreadQueue();   // MessageQueue.cpp
void AbandonThreadMutexes(); // Sync.cpp

// Callers run this on the ending thread itself. A TThread passes here twice, in ThreadProc and
// again in CreateThread's wrapper, so both calls have to tolerate a repeat.
void EndThreadResources() {
    ReleaseThreadQueue();
    AbandonThreadMutexes();
}

} // namespace win

// Starts a detached std::thread that publishes its id, waits at the gate and then calls start.
// CREATE_SUSPENDED only leaves the gate closed; the kernel thread exists either way, so the id is
// known at once. start must not throw, since an exception leaving a std::thread ends the process.
HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                    DWORD* threadId) {
    if (!start) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    auto obj = std::make_shared<ThreadObject>();
    bool suspended = (flags & CREATE_SUSPENDED) != 0;
    obj->released = !suspended;
    try {
        std::thread([obj, start, parameter] {
            t_tid = DWORD(syscall(SYS_gettid));
            obj->tid.store(t_tid);
            obj->done.Fd(); // (descriptor exists before anyone waits)
            {
                std::unique_lock<std::mutex> g(obj->gate);
                // Wakes the creator, which waits on the same condition variable for tid. As tid
                // was stored before the gate was locked, the creator either sees it or is already
                // waiting.
                obj->gateCv.notify_all();
                obj->gateCv.wait(g, [&] { return obj->released; });
            }
            // Read after the gate, so a priority set while the thread was suspended takes effect
            // before start runs.
            int p = obj->priority.load();
            if (p != THREAD_PRIORITY_NORMAL) ApplyPriority(t_tid, p);
            t_priority = p;
            DWORD code = start(parameter);
            win::EndThreadResources();
            // The order matters: whoever sees finished or the signal must find the final exit
            // code, and the thread's resources already given up.
            obj->exitCode.store(code);
            obj->finished.store(true);
            obj->done.Signal();
        }).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        // The id is known once the thread runs; callers expect it at once.
        std::unique_lock<std::mutex> g(obj->gate);
        obj->gateCv.wait(g, [&] { return obj->tid.load() != 0; });
    }
    if (threadId) *threadId = obj->tid.load();
    SetLastError(ERROR_SUCCESS);
    return win::AddHandle(obj);
}

// Opens the start gate and returns the former suspend count, 1 the first time and 0 afterwards. A
// running thread cannot be suspended again.
DWORD ResumeThread(HANDLE thread) {
    auto obj = win::LookupHandleAs<ThreadObject>(thread);
    if (!obj) return SetLastError(ERROR_INVALID_HANDLE), DWORD(-1);
    std::lock_guard<std::mutex> g(obj->gate);
    if (obj->released) return 0;
    obj->released = true;
    obj->gateCv.notify_all();
    return 1;
}

// Gives STILL_ACTIVE until the thread's function has returned.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    auto obj = win::LookupHandleAs<ThreadObject>(thread);
    if (!obj || !exitCode) return SetLastError(ERROR_INVALID_HANDLE), 0;
    *exitCode = obj->exitCode.load();
    return 1;
}

DWORD GetThreadId(HANDLE thread) {
    if (thread == kCurrentThread) return GetCurrentThreadId();
    auto obj = win::LookupHandleAs<ThreadObject>(thread);
    if (!obj) return SetLastError(ERROR_INVALID_HANDLE), 0;
    return obj->tid.load();
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (!ValidPriority(priority)) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    if (thread == kCurrentThread) {
        t_priority = priority;
        return ApplyPriority(GetCurrentThreadId(), priority);
    }
    auto obj = win::LookupHandleAs<ThreadObject>(thread);
    if (!obj) return SetLastError(ERROR_INVALID_HANDLE), 0;
    // Stored before the gate is checked: a thread still held back applies the value itself when
    // released, and a running one gets it here.
    obj->priority.store(priority);
    std::lock_guard<std::mutex> g(obj->gate);
    if (obj->released && !obj->finished.load()) ApplyPriority(obj->tid.load(), priority);
    return 1;
}

int GetThreadPriority(HANDLE thread) {
    if (thread == kCurrentThread) return t_priority;
    auto obj = win::LookupHandleAs<ThreadObject>(thread);
    if (!obj) return SetLastError(ERROR_INVALID_HANDLE), THREAD_PRIORITY_ERROR_RETURN;
    return obj->priority.load();
}

// ---- synchronization queue ----

namespace {

// One call for the main thread to run. The poster of a waited request blocks on cv until done is
// set; error is written before that, so it can be read without the lock afterwards.
struct SyncRequest {
    TThreadMethod method;
    TThread* thread = nullptr;
    bool waited = false;
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
};

struct SyncQueue {
    std::mutex lock;
    std::deque<std::shared_ptr<SyncRequest>> list;
};
// Never freed, so threads still running at exit can go on using the queue.
SyncQueue& SQ() {
    static SyncQueue* q = new SyncQueue;
    return *q;
}

void Finish(SyncRequest& r) {
    std::lock_guard<std::mutex> g(r.lock);
    r.done = true;
    r.cv.notify_all();
}

void Enqueue(const std::shared_ptr<SyncRequest>& r) {
    bool first;
    {
        auto& q = SQ();
        std::lock_guard<std::mutex> g(q.lock);
        first = q.list.empty();
        q.list.push_back(r);
    }
    // Set after the push, so a CheckSynchronize that resets the event in between either takes this
    // request already or leaves the event set for the next call.
    SetEvent(SyncEvent());
    // One wake-up message per batch: message loops that know nothing of SyncEvent still return.
    if (first) PostThreadMessageW(MainThreadID, WM_NULL, 0, 0);
}

} // namespace

HANDLE SyncEvent() {
    // Manual reset: the event stays set until CheckSynchronize resets it, even if nobody is
    // waiting yet.
    static HANDLE const h = CreateEventW(nullptr, 1, 0, nullptr);
    return h;
}

// Wakes the main thread without queueing a request; the next CheckSynchronize then finds an empty
// list and returns false.
void WakeMainThread() {
    SetEvent(SyncEvent());
    PostThreadMessageW(MainThreadID, WM_NULL, 0, 0);
}

// Runs the queued requests in order, on the main thread only. The whole list is swapped out first,
// so methods run without the queue lock and other threads can add requests meanwhile.
bool CheckSynchronize(int timeoutMs) {
    if (GetCurrentThreadId() != MainThreadID) return false;
    if (timeoutMs > 0) WaitForSingleObject(SyncEvent(), DWORD(timeoutMs));
    std::deque<std::shared_ptr<SyncRequest>> batch;
    {
        auto& q = SQ();
        std::lock_guard<std::mutex> g(q.lock);
        ResetEvent(SyncEvent());
        batch.swap(q.list);
    }
    if (batch.empty()) return false;
    while (!batch.empty()) {
        auto r = std::move(batch.front());
        batch.pop_front();
        if (r->waited) {
            try {
                r->method();
            } catch (...) {
                // The exception belongs to the thread blocked in Synchronize, which rethrows it;
                // the batch goes on.
                r->error = std::current_exception();
            }
            Finish(*r);
            continue;
        }
        try {
            r->method();
        } catch (...) {
            // Put the rest back so that they still run, then let the loop's handler see it.
            auto& q = SQ();
            {
                std::lock_guard<std::mutex> g(q.lock);
                // Walks backwards to keep the order: with B and C left over and D newly queued,
                // the list becomes B, C, D.
                for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                    q.list.push_front(std::move(*it));
                if (!q.list.empty()) SetEvent(SyncEvent());
            }
            throw;
        }
    }
    return true;
}

// ---- TThread ----

ZOLV_CLASS_IMPL(TThread)

TThread::TThread(bool createSuspended) : createSuspended_(createSuspended) {
    // Suspended whatever the argument says: a thread running now could call Execute before the
    // derived class is constructed. AfterConstruction or Start opens the gate.
    handle_ = CreateThread(nullptr, 0, &TThread::ThreadProc, this, CREATE_SUSPENDED, &threadId_);
    if (!handle_) throw EOSError(u"Thread creation error", GetLastError());
}

// A thread that never started is still let through the gate, with abandoned_ set first so that
// ThreadProc returns at once. The wait keeps this object alive until ThreadProc has read that
// flag.
TThread::~TThread() {
    if (suspended_.load()) {
        // Never started: let the thread end without touching this object.
        abandoned_.store(true);
        suspended_.store(false);
        ResumeThread(handle_);
        WaitForSingleObject(handle_, INFINITE);
    } else if (!finished_.load() && t_currentThread != this) {
        TerminateAndWait();
    }
    RemoveQueuedEvents(this);
    CloseHandle(handle_);
}

void TThread::AfterConstruction() {
    if (!createSuspended_) Start();
}

// Stops a started thread while the derived part still exists, as Execute may use its members; in
// ~TThread that part is already gone.
void TThread::BeforeDestruction() {
    if (!suspended_.load()) TerminateAndWait();
}

void TThread::TerminateAndWait() {
    // A thread waiting for itself, or for one that was never started, would wait forever.
    if (finished_.load() || t_currentThread == this || suspended_.load()) return;
    Terminate();
    WaitFor();
}

void TThread::Start() {
    // The exchange lets only one caller resume the thread, however often Start is called.
    if (suspended_.exchange(false)) ResumeThread(handle_);
}

void TThread::Terminate() {
    // Only sets a flag; Execute has to look at it and return, or WaitFor blocks for good.
    terminated_.store(true);
}

DWORD TThread::ThreadID() const {
    return threadId_;
}

DWORD TThread::ThreadProc(void* p) {
    auto* self = static_cast<TThread*>(p);
    if (self->abandoned_.load()) return 0;
    t_currentThread = self;
    // Terminated before it started: Execute is skipped, but OnTerminate still runs.
    if (!self->terminated_.load()) {
        try {
            self->Execute();
        } catch (...) {
            self->fatal_ = std::current_exception();
        }
    }
    // Both values are taken before OnTerminate, so changes made there affect neither the exit code
    // nor the deletion.
    DWORD result = DWORD(self->returnValue_.load());
    bool freeThread = self->freeOnTerminate_.load();
    try {
        self->DoTerminate();
    } catch (...) {
    }
    win::EndThreadResources();
    // From here another thread may delete the object without waiting, so only the local copies are
    // used unless this thread deletes it itself.
    self->finished_.store(true);
    WakeMainThread(); // a main thread waiting in WaitFor looks again
    if (freeThread) delete self;
    t_currentThread = nullptr;
    return result;
}

void TThread::DoTerminate() {
    // Blocks this thread until the main thread has run the handler, which is why WaitServing keeps
    // serving requests.
    if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

namespace {
// Waits for a handle; in the main thread it keeps serving synchronization requests and messages
// sent from other threads.
bool WaitServing(HANDLE h, DWORD timeoutMs) {
    if (GetCurrentThreadId() != MainThreadID) return WaitForSingleObject(h, timeoutMs) == WAIT_OBJECT_0;
    std::uint64_t const start = win::MonotonicMs();
    HANDLE handles[2] = {h, SyncEvent()};
    for (;;) {
        DWORD left = INFINITE;
        if (timeoutMs != INFINITE) {
            std::uint64_t el = win::MonotonicMs() - start;
            // Time is up, so a last poll decides: with a timeout of 100 and 30 ms gone the next
            // wait gets 70, and from 100 on this line answers.
            if (el >= timeoutMs) return WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
            left = DWORD(timeoutMs - el);
        }
        // The result is an index: 0 is the awaited handle, 1 the sync event, 2 a sent message.
        DWORD r = MsgWaitForMultipleObjects(2, handles, 0, left, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0) return true;
        if (r == WAIT_OBJECT_0 + 1) {
            CheckSynchronize();
        } else if (r == WAIT_OBJECT_0 + 2) {
            MSG m;
            // Called for its side effect of delivering sent messages; PM_NOREMOVE leaves posted
            // ones for the normal loop.
            PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        } else if (r == WAIT_TIMEOUT) {
            return false;
        } else {
            return false;
        }
    }
}
} // namespace

// The object has to outlive the wait, since returnValue_ is read afterwards.
DWORD TThread::WaitFor() {
    WaitServing(handle_, INFINITE);
    return DWORD(returnValue_.load());
}

bool TThread::WaitFor(DWORD timeoutMs) {
    return WaitServing(handle_, timeoutMs);
}

TThreadPriority TThread::Priority() const {
    switch (GetThreadPriority(handle_)) {
    case THREAD_PRIORITY_IDLE:
        return tpIdle;
    case THREAD_PRIORITY_LOWEST:
        return tpLowest;
    case THREAD_PRIORITY_BELOW_NORMAL:
        return tpLower;
    case THREAD_PRIORITY_ABOVE_NORMAL:
        return tpHigher;
    case THREAD_PRIORITY_HIGHEST:
        return tpHighest;
    case THREAD_PRIORITY_TIME_CRITICAL:
        return tpTimeCritical;
    // Also covers the error value for a bad handle.
    default:
        return tpNormal;
    }
}

void TThread::SetPriority(TThreadPriority p) {
    // Indexed by the enum's value, so the entries must keep the order of TThreadPriority.
    static constexpr int map[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,
                                  THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                  THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                                  THREAD_PRIORITY_TIME_CRITICAL};
    SetThreadPriority(handle_, map[p]);
}

// Runs method on the main thread and returns when it is done, passing on its exception. The main
// thread calls it directly, as it would otherwise wait for itself.
void TThread::Synchronize(TThread* thread, TThreadMethod method) {
    if (GetCurrentThreadId() == MainThreadID) {
        method();
        return;
    }
    auto r = std::make_shared<SyncRequest>();
    r->method = std::move(method);
    r->thread = thread;
    r->waited = true;
    Enqueue(r);
    {
        std::unique_lock<std::mutex> g(r->lock);
        r->cv.wait(g, [&] { return r->done; });
    }
    if (r->error) std::rethrow_exception(r->error);
}

// Does not wait, so method must own what it captures; its exception surfaces from CheckSynchronize
// instead.
void TThread::Queue(TThread* thread, TThreadMethod method) {
    if (GetCurrentThreadId() == MainThreadID) {
        method();
        return;
    }
    auto r = std::make_shared<SyncRequest>();
    r->method = std::move(method);
    r->thread = thread;
    Enqueue(r);
}

void TThread::RemoveQueuedEvents(TThread* thread) {
    auto& q = SQ();
    std::lock_guard<std::mutex> g(q.lock);
    // Waited requests stay, because removing one would leave its poster blocked in Synchronize.
    std::erase_if(q.list,
                  [&](const std::shared_ptr<SyncRequest>& r) { return !r->waited && r->thread == thread; });
}

TThread* TThread::CurrentThread() {
    return t_currentThread;
}
