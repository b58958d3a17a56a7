#include "platform/win/Sync.h"

#include "platform/win/Clock.h"
#include "platform/win/Threads.h"

#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace win {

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
void EventFd::Drain() const {
    std::uint64_t v;
    while (read(fd_, &v, sizeof v) < 0 && errno == EINTR) {
    }
}

namespace {

class Event final : public SyncObject {
public:
    Event(bool manual, bool initial) : manual_(manual) {
        if (initial) Set();
    }
    int WaitFd() const override { return fd_.Fd(); }
    bool TryAcquire() override {
        std::lock_guard<std::mutex> g(lock_);
        if (!state_) return false;
        if (!manual_) {
            state_ = false;
            fd_.Drain();
        }
        return true;
    }
    void UndoAcquire() override {
        if (!manual_) Set();
    }
    void Set() {
        std::lock_guard<std::mutex> g(lock_);
        if (!state_) {
            state_ = true;
            fd_.Signal();
        }
    }
    void Reset() {
        std::lock_guard<std::mutex> g(lock_);
        if (state_) {
            state_ = false;
            fd_.Drain();
        }
    }

private:
    std::mutex lock_;
    bool const manual_;
    bool state_ = false;
    EventFd fd_;
};

class Mutex;

// The mutexes a thread owns, so that its exit abandons them instead of leaving them locked.
struct OwnedMutexes {
    std::vector<std::weak_ptr<Mutex>> list;
    ~OwnedMutexes() { AbandonAll(); }
    void AbandonAll();
};
thread_local OwnedMutexes t_owned;

class Mutex final : public SyncObject, public std::enable_shared_from_this<Mutex> {
public:
    Mutex() { fd_.Signal(); }
    int WaitFd() const override { return fd_.Fd(); }
    bool TryAcquire() override {
        DWORD tid = GetCurrentThreadId();
        std::lock_guard<std::mutex> g(lock_);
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
            Forget();
        }
        return true;
    }
    // The owner thread ends while holding the mutex.
    void Abandon(DWORD tid) {
        std::lock_guard<std::mutex> g(lock_);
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
    auto copy = std::move(list);
    for (auto& w : copy)
        if (auto m = w.lock()) m->Abandon(tid);
}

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

DWORD Acquired(KernelObject* o, DWORD index) {
    if (auto* m = dynamic_cast<Mutex*>(o); m && m->TakeAbandoned()) return WAIT_ABANDONED_0 + index;
    return WAIT_OBJECT_0 + index;
}

} // namespace

DWORD WaitForObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll,
                     DWORD milliseconds, WaitExtras* extras) {
    for (auto& o : objects)
        if (!o || o->WaitFd() < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    DWORD const count = DWORD(objects.size());
    if (count == 0) waitAll = false;
    std::uint64_t const start = MonotonicMs();
    std::vector<pollfd> fds;
    for (;;) {
        // Take the signal first: a mutex the caller owns is acquirable though its fd is quiet.
        int blocking = -1;
        if (!waitAll) {
            for (DWORD i = 0; i < count; ++i)
                if (objects[i]->TryAcquire()) return Acquired(objects[i].get(), i);
        } else {
            DWORD got = 0;
            while (got < count && objects[got]->TryAcquire())
                ++got;
            if (got == count) {
                DWORD result = WAIT_OBJECT_0;
                for (DWORD i = 0; i < count; ++i)
                    if (Acquired(objects[i].get(), i) != WAIT_OBJECT_0 + i && result == WAIT_OBJECT_0)
                        result = WAIT_ABANDONED_0 + i;
                return result;
            } else {
                for (DWORD i = got; i-- > 0;)
                    if (auto* s = dynamic_cast<SyncObject*>(objects[i].get())) s->UndoAcquire();
                blocking = int(got);
            }
        }
        int timeout = -1;
        if (milliseconds != INFINITE) {
            std::uint64_t elapsed = MonotonicMs() - start;
            timeout = elapsed >= milliseconds ? 0 : int(milliseconds - elapsed);
        }
        if (extras && extras->ready) {
            int t = timeout;
            if (extras->ready(extras->ctx, &t)) return WAIT_OBJECT_0 + count;
            timeout = t;
        }
        if (milliseconds != INFINITE && timeout == 0 && MonotonicMs() - start >= milliseconds)
            return WAIT_TIMEOUT;
        fds.clear();
        if (blocking >= 0) {
            fds.push_back({objects[blocking]->WaitFd(), POLLIN, 0});
        } else {
            for (auto& o : objects)
                fds.push_back({o->WaitFd(), POLLIN, 0});
        }
        if (extras)
            for (int fd : extras->fds)
                fds.push_back({fd, POLLIN, 0});
        int r = poll(fds.data(), fds.size(), timeout);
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
    return WaitForMultipleObjects(1, &h, 0, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<win::KernelObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto o = win::LookupHandle(handles[i]);
        if (!o) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(o));
    }
    return win::WaitForObjects(objects, waitAll != 0, milliseconds, nullptr);
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;)
            pause();
    }
    timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

BOOL SwitchToThread() {
    return sched_yield() == 0;
}
