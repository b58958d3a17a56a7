/*
 * Maps handle values to shared kernel objects and keeps the last error for each thread. AddHandle
 * stores an object under a fresh key, LookupHandle returns a shared reference to it, and
 * CloseHandle removes the key. An object is destroyed when its last reference goes, which may be
 * after its handle was closed.
 */
#include "platform/win/Handles.h"

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace {

// One value per thread, so a failure in one thread cannot overwrite the code another is about to
// read.
thread_local DWORD t_lastError = 0;

struct HandleTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<win::KernelObject>> objects;
    // Starts above zero so that no key reads as a null handle. Keys only grow, so a closed
    // handle's value does not come to name a newer object.
    std::uintptr_t next = 1;
};

HandleTable& Handles() {
    static HandleTable* table = new HandleTable; // lives to process exit: handles outlive statics
    return *table;
}

// The pseudo handle of the current process (Windows uses -1 as well).
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(~std::uintptr_t(0) - 0);

} // namespace

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD code) {
    t_lastError = code;
}

namespace win {

// Several errno values share one code, so the mapping cannot be reversed; values not listed become
// ERROR_INVALID_FUNCTION.
DWORD ErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EISDIR:
        return ERROR_DIRECTORY;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    case EAGAIN:
        return ERROR_LOCK_VIOLATION;
    case ECANCELED:
        return ERROR_OPERATION_ABORTED;
    case EFAULT:
        return ERROR_NOACCESS;
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

// Call it straight after the failing call, before anything else can change errno.
DWORD SetLastErrorFromErrno() {
    DWORD code = ErrorFromErrno(errno);
    SetLastError(code);
    return code;
}

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
    auto& t = Handles();
    std::lock_guard<std::mutex> g(t.lock);
    std::uintptr_t key = t.next;
    t.next += 4; // handle values are multiples of four, as on Windows
    t.objects.emplace(key, std::move(object));
    return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
    auto& t = Handles();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == t.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The copy is made under the lock, so the caller's reference keeps the object alive if another
    // thread closes the handle.
    return it->second;
}

} // namespace win

BOOL CloseHandle(HANDLE h) {
    // A destructor may itself close handles, and this mutex is not recursive, so running it under
    // the lock could deadlock.
    std::shared_ptr<win::KernelObject> doomed; // released outside the lock
    auto& t = Handles();
    {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        doomed = std::move(it->second);
        t.objects.erase(it);
    }
    return 1;
}

// The process, access and inherit arguments are ignored. Both handles share one object and
// therefore its state, and each needs its own CloseHandle.
BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD options) {
    auto obj = win::LookupHandle(source);
    if (!obj || !target) {
        SetLastError(obj ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    *target = win::AddHandle(std::move(obj));
    // Closed only once the new handle holds the object, so this cannot destroy it. On failure the
    // source stays open.
    if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
    return 1;
}

// A constant that is never entered in the table, so it needs no CloseHandle.
HANDLE GetCurrentProcess() {
    return kCurrentProcess;
}
