/*
 * Reads and rewrites small files that several processes share. EditTableFile takes the lock, reads
 * the table with ReadSmallFile, lets the callback change the bytes in memory and hands them to
 * ReplaceFileAtomically. Writers that go through it take turns on the lock, while ReadSmallFile
 * needs none because a rename swaps in the new table whole.
 */
#include "platform/win/IpcTableFile.h"

#include "platform/win/FileOps.h"

#include "platform/win/WinTypes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win::ipc {
namespace {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

} // namespace

bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& out) {
    out.clear();
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (f.fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    if (std::uint64_t(st.st_size) > maxBytes) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastErrorFromErrno();
            return false;
        }
        if (n == 0) break;
        // The file may grow after fstat, so the limit is checked again on what is read: with
        // maxBytes 100, 80 bytes plus 30 more are refused.
        if (out.size() + std::size_t(n) > maxBytes) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        out.append(buf, std::size_t(n));
    }
    return true;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
    // The temporary file lies beside the target because rename cannot cross file systems.
    std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    Fd f(fd);
    ::fchmod(fd, 0600);
    // No fsync: these tables live in the runtime folder and mean nothing after a restart; the
    // rename alone makes a reader see the old table or the new one whole. A sync waited for the
    // disk at every start where the runtime folder is not in memory.
    if (!win::WriteFull(fd, bytes.data(), bytes.size())) {
        SetLastErrorFromErrno();
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        SetLastErrorFromErrno();
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// edit runs with the lock held and must not call this again for the same path: the second open
// would wait forever for the first one's flock.
bool EditTableFile(const std::string& path, std::size_t maxBytes,
                   const std::function<bool(std::string& bytes)>& edit) {
    // The lock needs a file of its own: each rename puts a new file at path, so a lock on the
    // table would stay with the old one.
    std::string lockPath = path + ".lock";
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    while (::flock(lock.fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            SetLastErrorFromErrno();
            return false;
        }
    }
    std::string bytes;
    if (!ReadSmallFile(path, maxBytes, bytes)) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
        bytes.clear();
    }
    std::string before = bytes;
    if (!edit(bytes)) return false;
    // Unchanged bytes need no write, so an edit that leaves a missing table empty creates no file.
    if (bytes == before) return true;
    return ReplaceFileAtomically(path, bytes);
    // The lock goes with the descriptor.
}

} // namespace win::ipc
