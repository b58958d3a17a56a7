#pragma once
// Waitable kernel objects and the wait functions. Every waitable object has an eventfd that
// poll() reports readable while the object may be signalled (an event makes it on the first wait
// that needs it: waited on alone it sleeps on a condition variable); a wait polls the descriptors
// and then takes the signal with TryAcquire (which consumes it for auto-reset events,
// semaphores and mutexes). Any win::KernelObject with a WaitFd can be waited on (process
// handles of the file layer as well).
//
// Threading: all objects are safe to use from any thread; each guards its state with its own
// mutex. Waits hold no lock while blocked.

#include "platform/win/Handles.h"

#include <cstdint>
#include <vector>

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_IO_COMPLETION = 0xC0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

HANDLE CreateMutexW(void* security, BOOL initialOwner, LPCWSTR name);
// Fails with ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateSemaphoreW(void* security, LONG initialCount, LONG maximumCount, LPCWSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

void Sleep(DWORD milliseconds);
BOOL SwitchToThread();

namespace win {

// Our own waitable objects: TryAcquire consumes, UndoAcquire gives back (for wait-all, which
// must take all objects or none).
class SyncObject : public KernelObject {
public:
    virtual void UndoAcquire() = 0;
    // A wait on this object alone, without a descriptor: true with the wait's result when the
    // object does it itself, false when the caller must poll.
    virtual bool WaitAlone(DWORD milliseconds, DWORD& result) {
        (void)milliseconds;
        (void)result;
        return false;
    }
};

// The core of every wait: polls the objects (and, when given, the extra descriptors, whose
// readiness ends the wait with WAIT_OBJECT_0 + count + index). `extraReady` is consulted before
// each poll; a true result ends the wait the same way with index 0 of the extras.
struct WaitExtras {
    std::vector<int> fds;
    // Called before blocking and after each wake; returns true when the wait should end with
    // WAIT_OBJECT_0 + count. May also adjust the poll time-out (a timer due sooner).
    bool (*ready)(void* ctx, int* pollTimeoutMs) = nullptr;
    void* ctx = nullptr;
};
DWORD WaitForObjects(const std::shared_ptr<KernelObject>* objects, DWORD count, bool waitAll,
                     DWORD milliseconds, WaitExtras* extras);
inline DWORD WaitForObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll,
                            DWORD milliseconds, WaitExtras* extras) {
    return WaitForObjects(objects.data(), DWORD(objects.size()), waitAll, milliseconds, extras);
}

// An eventfd helper: readable while "set".
class EventFd {
public:
    EventFd();
    ~EventFd();
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;
    int Fd() const { return fd_; }
    void Signal() const;
    void Drain() const;

private:
    int fd_ = -1;
};

} // namespace win
