#pragma once
// Kernel handles. Every kernel object (file, event, thread, process, mapping, ...) is a
// win::KernelObject kept alive by a process-wide handle table; a HANDLE is a key into it, so a
// stale or foreign handle value is refused (ERROR_INVALID_HANDLE) instead of crashing.
//
// Threading: the table is guarded by its own mutex, held only for lookups and updates; objects
// are handed out as shared_ptr so a concurrent CloseHandle never frees an object in use.

#include "platform/win/WinTypes.h"

#include <memory>

namespace win {

class KernelObject {
public:
    virtual ~KernelObject() = default;

    // A descriptor that poll() reports readable while the object may be signalled, or -1 when
    // the object cannot be waited on. Waits poll it, then call TryAcquire.
    virtual int WaitFd() const { return -1; }
    // Takes the signal where the object's semantics consume it (auto-reset event, semaphore,
    // mutex); returns true when the object was signalled for this waiter.
    virtual bool TryAcquire() { return false; }
};

// Adds an object and returns its new handle (never null, never INVALID_HANDLE_VALUE).
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null (and ERROR_INVALID_HANDLE) for an unknown handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
template <class T> std::shared_ptr<T> LookupHandleAs(HANDLE h) {
    return std::dynamic_pointer_cast<T>(LookupHandle(h));
}

} // namespace win

BOOL CloseHandle(HANDLE h);
// Windows' DuplicateHandle within one process: a second handle to the same object.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD access,
                     BOOL inherit, DWORD options);
constexpr DWORD DUPLICATE_CLOSE_SOURCE = 1;
constexpr DWORD DUPLICATE_SAME_ACCESS = 2;
HANDLE GetCurrentProcess();
