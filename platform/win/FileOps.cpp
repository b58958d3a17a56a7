/*
 * Carries out file and folder operations by path with POSIX calls. Names arrive as UTF-16, go
 * through NativePath, and failures come back as 0 or FALSE with the last error set. A move tries a
 * rename first and falls back to CopyInto, the routine behind CopyFileW, when the two paths lie on
 * different file systems. CopyInto fills an AtomicFileWriter and commits it as the last step, so a
 * failed copy does not disturb the target. Full paths are worked out on the text alone, without
 * looking at the disk apart from the current folder.
 */
#include "platform/win/FileOps.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/AtomicFile.h"
#include "platform/win/NativePath.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// Tests the mode bits, not the caller's rights: 0444 gives false, while 0464 gives true through
// the group bit, whoever asks.
bool Writable(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Copies src into a new file at dst; replace decides whether an existing dst may go.
BOOL CopyInto(const std::string& src, const std::string& dst, bool replace) {
    // O_NONBLOCK keeps the open from waiting for a writer when src is a FIFO; the regular-file
    // test below then turns it away.
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        win::SetLastErrorForPath(errno, src);
        return 0;
    }
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    struct stat old;
    if (::stat(dst.c_str(), &old) == 0) {
        if (!replace) {
            ::close(in);
            SetLastError(ERROR_FILE_EXISTS);
            return 0;
        }
        if (S_ISDIR(old.st_mode) || !Writable(old)) {
            ::close(in);
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        // Device and inode identify the file, so two spellings of a path, a hard link or a
        // symbolic link to the source are recognised as well.
        if (old.st_dev == st.st_dev && old.st_ino == st.st_ino) {
            ::close(in);
            SetLastError(ERROR_SHARING_VIOLATION); // copying a file onto itself
            return 0;
        }
    }
    win::AtomicFileWriter out(rtl::Utf8ToUtf16(dst));
    if (!out.IsOpen()) {
        ::close(in);
        SetLastError(out.Error());
        return 0;
    }
    bool ok = true;
    for (;;) {
        // Null offsets make the kernel advance both file positions, which lets the loop simply
        // repeat. A call moves at most 1 GiB, so a 2.5 GiB file takes at least three, and a result
        // of 0 marks the end of the source.
        ssize_t n = ::copy_file_range(in, nullptr, out.Fd(), nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) break;
        if (errno == EINTR) continue;
        // These four codes mean that this way of copying is not available here, so plain reads and
        // writes take over from the current positions. Another error is a real failure.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            ok = false;
            break;
        }
        std::vector<char> buf(1 << 16);
        for (;;) {
            ssize_t r = ::read(in, buf.data(), buf.size());
            if (r < 0 && errno == EINTR) continue;
            // 0 is the end of the source and counts as success; a negative result is a read error.
            if (r <= 0) {
                ok = r == 0;
                break;
            }
            if (!out.Write(buf.data(), std::size_t(r))) {
                ok = false;
                break;
            }
        }
        break;
    }
    // Saved before close, which may overwrite errno.
    int err = errno;
    ::close(in);
    if (!ok) {
        // A write failure is recorded in the writer and comes first; otherwise the saved errno
        // from the copy call or the read tells the reason.
        SetLastError(out.Error() ? out.Error() : win::ErrorFromErrno(err));
        return 0;
    }
    ::fchmod(out.Fd(), st.st_mode & 07777);
    // Set after the last data write, which would move the write time again, and before the commit,
    // so the file appears at dst with its times in place.
    timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.Fd(), times);
    if (!(replace ? out.Commit() : out.CommitNew())) {
        SetLastError(out.Error());
        return 0;
    }
    return 1;
}

// Returns 0, or -1 with errno set, like rename. RENAME_NOREPLACE lets the kernel refuse an
// existing target in one step. Where it is not supported, lstat looks first, so that even a
// dangling link counts as existing, and EEXIST is reported the same way.
int MoveNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

// Joins, then removes ".", ".." and empty parts. The result is absolute.
std::string Normalize(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        std::vector<char> cwd(4096);
        // The buffer doubles from 4096 bytes while the folder's name does not fit, with a last try
        // at 2 MiB. An empty result means failure, with errno left for the caller.
        while (!::getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE || cwd.size() > (1u << 20)) return {};
            cwd.resize(cwd.size() * 2);
        }
        full = std::string(cwd.data()) + "/" + full;
    }
    // The parts act as a stack: "/a/./b/../c//d" pushes a and b, drops b at "..", then pushes c
    // and d, giving "/a/c/d".
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < full.size()) {
        std::size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        std::string part = full.substr(i, j - i);
        if (part == "..") {
            // At the root there is nothing to drop, so "/../x" becomes "/x".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = j + 1;
    }
    std::string out;
    for (auto& p : parts)
        out += "/" + p;
    if (out.empty()) out = "/";
    // A trailing delimiter is kept: it names the folder itself.
    bool trailing = path.size() > 1 && path.back() == '/';
    if (trailing && out != "/") out += '/';
    return out;
}

} // namespace

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
    if (!existingFileName || !*existingFileName || !newFileName || !*newFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return CopyInto(win::NativePath(existingFileName), win::NativePath(newFileName), !failIfExists);
}

// Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail with
// ERROR_ALREADY_EXISTS.
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) {
    return MoveFileExW(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
    if (!existingFileName || !*existingFileName || !newFileName || !*newFileName) {
        SetLastError(newFileName ? ERROR_PATH_NOT_FOUND : ERROR_NOT_SUPPORTED);
        return 0;
    }
    std::string src = win::NativePath(existingFileName);
    std::string dst = win::NativePath(newFileName);
    struct stat st;
    // lstat looks at a symbolic link itself, matching rename, which moves the link and not what it
    // points to.
    if (::lstat(src.c_str(), &st) != 0) {
        win::SetLastErrorForPath(errno, src);
        return 0;
    }
    bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    struct stat old;
    // A target with the source's own device and inode is no obstacle at this point; the rename
    // decides.
    if (::lstat(dst.c_str(), &old) == 0 && !(old.st_dev == st.st_dev && old.st_ino == st.st_ino)) {
        if (!replace) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return 0;
        }
        if (S_ISDIR(old.st_mode) || (!S_ISLNK(old.st_mode) && !Writable(old))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    int r = replace ? ::rename(src.c_str(), dst.c_str()) : MoveNoReplace(src, dst);
    if (r == 0) {
        if (flags & MOVEFILE_WRITE_THROUGH) ::sync();
        return 1;
    }
    int err = errno;
    // rename cannot cross file systems. A regular file is copied and then unlinked if the flags
    // allow it; folders, links and special files are refused.
    if (err == EXDEV) {
        if (!(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(st.st_mode)) {
            SetLastError(ERROR_NOT_SAME_DEVICE);
            return 0;
        }
        if (!CopyInto(src, dst, replace)) return 0;
        if (::unlink(src.c_str()) != 0) {
            // The copy stands; the source could not go. Windows reports the move as failed.
            win::SetLastErrorFromErrno();
            return 0;
        }
        return 1;
    }
    // EEXIST comes from MoveNoReplace when a target turned up after the check above. The source
    // was seen by lstat, so ENOENT is put down to the target's path.
    if (err == EEXIST)
        SetLastError(ERROR_ALREADY_EXISTS);
    else if (err == EISDIR || err == ENOTEMPTY)
        SetLastError(ERROR_ACCESS_DENIED);
    else
        win::SetLastErrorForPath(err, err == ENOENT ? dst : src);
    return 0;
}

BOOL DeleteFileW(LPCWSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string path = win::NativePath(fileName);
    if (::unlink(path.c_str()) != 0) {
        if (errno == EISDIR)
            SetLastError(ERROR_ACCESS_DENIED);
        else
            win::SetLastErrorForPath(errno, path);
        return 0;
    }
    return 1;
}

BOOL CreateDirectoryW(LPCWSTR pathName, SECURITY_ATTRIBUTES*) {
    if (!pathName || !*pathName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string path = win::NativePath(pathName);
    if (::mkdir(path.c_str(), 0777) != 0) {
        // For mkdir, ENOENT means that a parent folder is missing; MakePath creates those as well.
        if (errno == ENOENT)
            SetLastError(ERROR_PATH_NOT_FOUND);
        else
            win::SetLastErrorFromErrno();
        return 0;
    }
    return 1;
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
    if (!pathName || !*pathName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string path = win::NativePath(pathName);
    if (::rmdir(path.c_str()) != 0) {
        if (errno == ENOTDIR)
            SetLastError(ERROR_DIRECTORY);
        else if (errno == EEXIST)
            SetLastError(ERROR_DIR_NOT_EMPTY);
        else
            win::SetLastErrorForPath(errno, path);
        return 0;
    }
    return 1;
}

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
    if (filePart) *filePart = nullptr;
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    UnicodeString full = win::FullPathName(fileName);
    if (full.empty()) {
        win::SetLastErrorFromErrno();
        return 0;
    }
    // The result equals full.size() just when the text fitted, as the size needed would include
    // the terminator: a 10-character path gives 10 or 11. Then filePart may point into buffer; for
    // "/a/b.txt" it is buffer + 3. A path ending in '/' leaves it null.
    DWORD n = win::CopyToBuffer(full, buffer, bufferLength);
    if (n == full.size() && filePart && full.back() != u'/') {
        *filePart = buffer + full.find_last_of(u'/') + 1;
    }
    return n;
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
    UnicodeString cwd = win::CurrentDirectory();
    if (cwd.empty()) {
        win::SetLastErrorFromErrno();
        return 0;
    }
    return win::CopyToBuffer(cwd, buffer, bufferLength);
}

// The current folder belongs to the whole process, so this changes how relative names resolve on
// every thread.
BOOL SetCurrentDirectoryW(LPCWSTR pathName) {
    if (!pathName || !*pathName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string path = win::NativePath(pathName);
    if (::chdir(path.c_str()) != 0) {
        if (errno == ENOTDIR)
            SetLastError(ERROR_DIRECTORY);
        else
            win::SetLastErrorForPath(errno, path);
        return 0;
    }
    return 1;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) {
    // A null or empty name asks about the file system of the current folder.
    std::string path = directoryName && *directoryName ? win::NativePath(directoryName) : std::string(".");
    struct statvfs vfs;
    if (::statvfs(path.c_str(), &vfs) != 0) {
        win::SetLastErrorForPath(errno, path);
        return 0;
    }
    // statvfs counts blocks in f_frsize units: 1000 blocks of 4096 are 4096000 bytes. f_bavail
    // leaves out blocks reserved for privileged users, f_bfree includes them.
    ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    if (freeToCaller) freeToCaller->QuadPart = ULONGLONG(vfs.f_bavail) * unit;
    if (total) total->QuadPart = ULONGLONG(vfs.f_blocks) * unit;
    if (totalFree) totalFree->QuadPart = ULONGLONG(vfs.f_bfree) * unit;
    return 1;
}

namespace win {

UnicodeString FullPathName(UnicodeStringView fileName) {
    if (fileName.empty()) return {};
    std::string n = Normalize(NativePath(fileName));
    return n.empty() ? UnicodeString() : rtl::Utf8ToUtf16(n);
}

UnicodeString CurrentDirectory() {
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE || cwd.size() > (1u << 20)) return {};
        cwd.resize(cwd.size() * 2);
    }
    return rtl::Utf8ToUtf16(cwd.data());
}

// Tries mkdir on each longer prefix: "/a/b/c" gives "/a", "/a/b" and "/a/b/c". Starting after a
// leading '/' avoids an empty first prefix. Folders made before a failure stay.
BOOL MakePath(UnicodeStringView path) {
    std::string p = NativePath(path);
    if (p.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::size_t i = p[0] == '/' ? 1 : 0;
    for (;;) {
        std::size_t j = p.find('/', i);
        std::string prefix = p.substr(0, j);
        // EEXIST passes here even if a file has that name; the next mkdir or the final stat
        // reports it.
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            SetLastErrorForPath(errno, prefix);
            return 0;
        }
        if (j == std::string::npos) break;
        i = j + 1;
    }
    struct stat st;
    // stat follows links, so a link to a folder counts as one.
    if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ALREADY_EXISTS); // a file stands where a folder should be
        return 0;
    }
    return 1;
}

} // namespace win

namespace win {

// After a short write the rest is tried again: if 60 of 100 bytes go out, p moves by 60 and n
// becomes 40. A result of 0 counts as failure, so the loop cannot spin without progress.
bool WriteFull(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

} // namespace win
