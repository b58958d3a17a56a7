/*
 * Implements events, mutexes, semaphores and the waits on them over eventfd descriptors and poll.
 * Each object's state under its own lock decides who gets it; the descriptor only tells a sleeping
 * waiter that another try is worthwhile. WaitForSingleObject first offers the wait to the object,
 * which an event accepts, and otherwise joins WaitForMultipleObjects in WaitForObjects, which
 * loops over trying, checking the time and polling. A mutex also records itself in a list of the
 * owning thread, so that the thread's end can abandon it and the next owner learns of it.
 */
#include "platform/win/Sync.h"

#include "platform/win/Clock.h"
#include "platform/win/Threads.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace win {

// Non-blocking, so that draining a descriptor that is not signalled returns at once instead of
// hanging.
EventFd::EventFd() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::bad_alloc();
}
EventFd::~EventFd() {
    close(fd_);
}
void EventFd::Signal() const {
    std::uint64_t one = 1;
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}
// One read resets the whole counter, however many signals were added.
void EventFd::Drain() const {
    std::uint64_t v;
    while (read(fd_, &v, sizeof v) < 0 && errno == EINTR) {
    }
}

namespace {

// An event waited on alone sleeps on a condition variable: setting and resetting it then take no
// system call. Its descriptor is made only when a wait needs one (several objects, or a
// message-aware wait) and from then on follows the state.
class Event final : public SyncObject {
public:
    Event(bool manual, bool initial) : manual_(manual), state_(initial) {}
    int WaitFd() const override {
        std::lock_guard<std::mutex> g(lock_);
        if (!fd_) {
            try {
                fd_ = std::make_unique<EventFd>();
            } catch (const std::bad_alloc&) {
                // WaitForObjects turns this into a failed wait.
                return -1;
            }
            // A descriptor made late must catch up with an event that is already set, or the first
            // poll would sleep through it.
            if (state_) fd_->Signal();
        }
        return fd_->Fd();
    }
    bool TryAcquire() override {
        std::lock_guard<std::mutex> g(lock_);
        return TakeLocked();
    }
    // Taking a manual-reset event did not change it, so there is nothing to give back; setting it
    // here could undo a Reset made meanwhile.
    void UndoAcquire() override {
        if (!manual_) Set();
    }
    // The result comes from TakeLocked and not from how the sleep ended, so a signal that arrives
    // right at the time-out still counts. A time of 0 only tests the state.
    bool WaitAlone(DWORD milliseconds, DWORD& result) override {
        std::unique_lock<std::mutex> g(lock_);
        if (!state_ && milliseconds != 0) {
            // Counted under the lock, so Set can skip the notification when nobody sleeps.
            ++waiters_;
            if (milliseconds == INFINITE)
                changed_.wait(g, [this] { return state_; });
            else
                changed_.wait_for(g, std::chrono::milliseconds(milliseconds), [this] { return state_; });
            --waiters_;
        }
        result = TakeLocked() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        return true;
    }
    void Set() {
        bool wake = false;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (state_) return;
            state_ = true;
            if (fd_) fd_->Signal();
            wake = waiters_ > 0;
        }
        // After the unlock, so that a woken waiter does not block again on the lock; all of
        // them, as one that is just timing out must not swallow the only wake-up.
        if (wake) changed_.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> g(lock_);
        if (state_) {
            state_ = false;
            if (fd_) fd_->Drain();
        }
    }

private:
    // Lock held. An auto-reset event is cleared and its descriptor drained in one step, so of
    // several woken waiters one succeeds and the others find it unset and sleep on.
    bool TakeLocked() {
        if (!state_) return false;
        if (!manual_) {
            state_ = false;
            if (fd_) fd_->Drain();
        }
        return true;
    }
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool const manual_;
    bool state_;
    int waiters_ = 0;
    mutable std::unique_ptr<EventFd> fd_;
};

class Mutex;

// The mutexes a thread owns, so that its exit abandons them instead of leaving them locked.
struct OwnedMutexes {
    // Weak, so that the list does not keep a mutex alive after its last handle is closed.
    std::vector<std::weak_ptr<Mutex>> list;
    ~OwnedMutexes() { AbandonAll(); }
    void AbandonAll();
};
thread_local OwnedMutexes t_owned;

// A free mutex has a readable descriptor and an owned one a quiet descriptor. It must be held by a
// shared_ptr before it is acquired, because TryAcquire records a weak pointer to it.
class Mutex final : public SyncObject, public std::enable_shared_from_this<Mutex> {
public:
    Mutex() { fd_.Signal(); }
    int WaitFd() const override { return fd_.Fd(); }
    bool TryAcquire() override {
        DWORD tid = GetCurrentThreadId();
        std::lock_guard<std::mutex> g(lock_);
        // The owner may acquire again without waiting; each such acquisition needs its own
        // Release, and only the last one frees the mutex.
        if (owner_ == tid) {
            ++count_;
            return true;
        }
        if (owner_ != 0) return false;
        owner_ = tid;
        count_ = 1;
        fd_.Drain();
        t_owned.list.push_back(weak_from_this());
        return true;
    }
    void UndoAcquire() override { Release(); }
    bool Release() {
        DWORD tid = GetCurrentThreadId();
        std::lock_guard<std::mutex> g(lock_);
        if (owner_ != tid) return false;
        if (--count_ == 0) {
            owner_ = 0;
            fd_.Signal();
            // Works on the calling thread's list, which is the right one because only the owner
            // gets this far.
            Forget();
        }
        return true;
    }
    // The owner thread ends while holding the mutex.
    void Abandon(DWORD tid) {
        std::lock_guard<std::mutex> g(lock_);
        // The list may name a mutex that this thread no longer owns; such a one is left alone.
        if (owner_ != tid) return;
        owner_ = 0;
        count_ = 0;
        abandoned_ = true;
        fd_.Signal();
    }
    // True once for the first waiter that acquired an abandoned mutex.
    bool TakeAbandoned() {
        std::lock_guard<std::mutex> g(lock_);
        bool a = abandoned_;
        abandoned_ = false;
        return a;
    }

private:
    void Forget() {
        auto& l = t_owned.list;
        for (auto it = l.begin(); it != l.end(); ++it) {
            auto p = it->lock();
            if (!p || p.get() == this) {
                l.erase(it);
                return;
            }
        }
    }
    std::mutex lock_;
    DWORD owner_ = 0;
    int count_ = 0;
    bool abandoned_ = false;
    EventFd fd_;
};

void OwnedMutexes::AbandonAll() {
    DWORD tid = GetCurrentThreadId();
    // Emptying the list first makes a second call harmless, such as the destructor's after
    // AbandonThreadMutexes.
    auto copy = std::move(list);
    for (auto& w : copy)
        if (auto m = w.lock()) m->Abandon(tid);
}

// The descriptor is readable exactly while the count is above zero, so it is touched only when the
// count leaves or reaches zero.
class Semaphore final : public SyncObject {
public:
    Semaphore(LONG initial, LONG maximum) : count_(initial), max_(maximum) {
        if (count_ > 0) fd_.Signal();
    }
    int WaitFd() const override { return fd_.Fd(); }
    bool TryAcquire() override {
        std::lock_guard<std::mutex> g(lock_);
        if (count_ == 0) return false;
        if (--count_ == 0) fd_.Drain();
        return true;
    }
    void UndoAcquire() override { Release(1, nullptr); }
    bool Release(LONG n, LONG* previous) {
        std::lock_guard<std::mutex> g(lock_);
        // Written as a subtraction so that the sum cannot overflow. With maximum 10 and count 8,
        // releasing 3 is refused whole and the count stays 8.
        if (n <= 0 || n > max_ - count_) return false;
        if (previous) *previous = count_;
        if (count_ == 0) fd_.Signal();
        count_ += n;
        return true;
    }

private:
    std::mutex lock_;
    LONG count_;
    LONG const max_;
    EventFd fd_;
};

} // namespace

void AbandonThreadMutexes() {
    t_owned.AbandonAll();
}

namespace {

HANDLE Fail(DWORD code) {
    SetLastError(code);
    return nullptr;
}

// Clears the abandoned mark, so it may be called only once the wait as a whole has succeeded.
DWORD Acquired(KernelObject* o, DWORD index) {
    if (auto* m = dynamic_cast<Mutex*>(o); m && m->TakeAbandoned()) return WAIT_ABANDONED_0 + index;
    return WAIT_OBJECT_0 + index;
}

} // namespace

DWORD WaitForObjects(const std::shared_ptr<KernelObject>* objects, DWORD count, bool waitAll,
                     DWORD milliseconds, WaitExtras* extras) {
    // Asking for each descriptor up front also makes those that events create on demand, so a
    // failure shows before anything is acquired.
    for (DWORD i = 0; i < count; ++i)
        if (!objects[i] || objects[i]->WaitFd() < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    // Waiting for all of nothing would succeed at once; this way the call waits for the extras or
    // the time-out.
    if (count == 0) waitAll = false;
    std::uint64_t const start = MonotonicMs();
    // The descriptors live on the stack unless the extras are unusually many.
    std::size_t const capacity = count + (extras ? extras->fds.size() : 0);
    pollfd local[MAXIMUM_WAIT_OBJECTS + 4];
    std::vector<pollfd> heap;
    pollfd* fds = local;
    if (capacity > std::size(local)) {
        heap.resize(capacity);
        fds = heap.data();
    }
    for (;;) {
        // Take the signal first: a mutex the caller owns is acquirable though its fd is quiet.
        int blocking = -1;
        if (!waitAll) {
            // In order, so the lowest index wins when several objects are ready.
            for (DWORD i = 0; i < count; ++i)
                if (objects[i]->TryAcquire()) return Acquired(objects[i].get(), i);
        } else {
            DWORD got = 0;
            while (got < count && objects[got]->TryAcquire())
                ++got;
            if (got == count) {
                DWORD result = WAIT_OBJECT_0;
                // Acquired runs for every object, to clear each abandoned mark, while the result
                // keeps the first one: if objects 1 and 2 were abandoned, it is WAIT_ABANDONED_0 +
                // 1.
                for (DWORD i = 0; i < count; ++i)
                    if (Acquired(objects[i].get(), i) != WAIT_OBJECT_0 + i && result == WAIT_OBJECT_0)
                        result = WAIT_ABANDONED_0 + i;
                return result;
            } else {
                // All or none: what was taken goes back before sleeping, so that other threads can
                // use it.
                for (DWORD i = got; i-- > 0;)
                    if (auto* s = dynamic_cast<SyncObject*>(objects[i].get())) s->UndoAcquire();
                // Only the object that refused is polled. The others may well be readable, and
                // polling them would return at once and turn the wait into a busy loop.
                blocking = int(got);
            }
        }
        int timeout = -1;
        if (milliseconds != INFINITE) {
            // Measured from the start, so wake-ups that lead nowhere do not prolong the wait: of
            // 500 ms with 120 gone, 380 remain.
            std::uint64_t elapsed = MonotonicMs() - start;
            timeout = elapsed >= milliseconds ? 0 : int(milliseconds - elapsed);
        }
        if (extras && extras->ready) {
            int t = timeout;
            if (extras->ready(extras->ctx, &t)) return WAIT_OBJECT_0 + count;
            timeout = t;
        }
        // The clock is read again because ready may have set the poll time to 0 for reasons of its
        // own; only the caller's deadline ends the wait as a time-out.
        if (milliseconds != INFINITE && timeout == 0 && MonotonicMs() - start >= milliseconds)
            return WAIT_TIMEOUT;
        nfds_t n = 0;
        if (blocking >= 0) {
            fds[n++] = {objects[blocking]->WaitFd(), POLLIN, 0};
        } else {
            for (DWORD i = 0; i < count; ++i)
                fds[n++] = {objects[i]->WaitFd(), POLLIN, 0};
        }
        if (extras)
            for (int fd : extras->fds)
                fds[n++] = {fd, POLLIN, 0};
        // Which descriptor woke the poll is not examined. The next pass tries the objects and asks
        // ready again, which also covers an interrupted poll or a signal that another thread took
        // first.
        int r = poll(fds, n, timeout);
        if (r < 0 && errno != EINTR) {
            SetLastErrorFromErrno();
            return WAIT_FAILED;
        }
    }
}

} // namespace win

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (name && *name) return win::Fail(ERROR_NOT_SUPPORTED); // named objects are process-local here
    SetLastError(ERROR_SUCCESS);
    return win::AddHandle(std::make_shared<win::Event>(manualReset != 0, initialState != 0));
}

BOOL SetEvent(HANDLE h) {
    auto e = win::LookupHandleAs<win::Event>(h);
    if (!e) return SetLastError(ERROR_INVALID_HANDLE), 0;
    e->Set();
    return 1;
}

BOOL ResetEvent(HANDLE h) {
    auto e = win::LookupHandleAs<win::Event>(h);
    if (!e) return SetLastError(ERROR_INVALID_HANDLE), 0;
    e->Reset();
    return 1;
}

HANDLE CreateMutexW(void*, BOOL initialOwner, LPCWSTR name) {
    if (name && *name) return win::Fail(ERROR_NOT_SUPPORTED);
    auto m = std::make_shared<win::Mutex>();
    if (initialOwner) m->TryAcquire();
    // Cleared because callers of the Create functions read the last error to learn whether the
    // object existed already.
    SetLastError(ERROR_SUCCESS);
    return win::AddHandle(std::move(m));
}

BOOL ReleaseMutex(HANDLE h) {
    auto m = win::LookupHandleAs<win::Mutex>(h);
    if (!m) return SetLastError(ERROR_INVALID_HANDLE), 0;
    if (!m->Release()) return SetLastError(ERROR_NOT_OWNER), 0;
    return 1;
}

HANDLE CreateSemaphoreW(void*, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    if (name && *name) return win::Fail(ERROR_NOT_SUPPORTED);
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
        return win::Fail(ERROR_INVALID_PARAMETER);
    SetLastError(ERROR_SUCCESS);
    return win::AddHandle(std::make_shared<win::Semaphore>(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LONG* previousCount) {
    auto s = win::LookupHandleAs<win::Semaphore>(h);
    if (!s) return SetLastError(ERROR_INVALID_HANDLE), 0;
    if (!s->Release(releaseCount, previousCount)) return SetLastError(ERROR_TOO_MANY_POSTS), 0;
    return 1;
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) {
    // The shared pointer keeps the object alive through the wait, even if its handle is closed
    // meanwhile.
    auto o = win::LookupHandle(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (auto* s = dynamic_cast<win::SyncObject*>(o.get())) {
        DWORD result;
        if (s->WaitAlone(milliseconds, result)) return result;
    }
    return win::WaitForObjects(&o, 1, false, milliseconds, nullptr);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // One object takes the single wait, which spares an event its descriptor.
    if (count == 1 && waitAll == 0) return WaitForSingleObject(handles[0], milliseconds);
    std::shared_ptr<win::KernelObject> objects[MAXIMUM_WAIT_OBJECTS];
    // All handles are resolved before waiting, so one bad handle fails the call with nothing
    // acquired.
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = win::LookupHandle(handles[i]);
        if (!objects[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    return win::WaitForObjects(objects, count, waitAll != 0, milliseconds, nullptr);
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        // A signal handler's return ends pause, hence the loop.
        for (;;)
            pause();
    }
    // 1500 ms becomes 1 s and 500,000,000 ns. An interrupted nanosleep writes the remainder back
    // into ts, so the retry sleeps only what is left.
    timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

BOOL SwitchToThread() {
    return sched_yield() == 0;
}
