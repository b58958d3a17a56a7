/*
 * Gives Windows file handles over POSIX descriptors. CreateFileW, CreatePipe and GetStdHandle wrap
 * a descriptor in a win::FileObject and register it with AddHandle; the other calls find it again
 * through the File helper and work on its descriptor. File sets ERROR_INVALID_HANDLE when the
 * lookup fails, and SetIoError translates errno after a failed system call. Reads and writes are
 * synchronous and use the descriptor's own file position, which the seek calls and SetEndOfFile
 * share.
 */
#include "platform/win/Files.h"

#include "platform/win/NativePath.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

// Whether the descriptor is a pipe or socket is found out once here; ReadFile relies on it to
// decide when to stop.
FileObject::FileObject(int fd, DWORD access, DWORD share, bool owned)
    : fd_(fd), access_(access), share_(share), owned_(owned) {
    struct stat st;
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) pipe_ = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// Runs when the last shared reference goes. POSIX allows unlinking an open file, so the name
// disappears first and the data after the final close. Descriptors that are not owned stay open.
FileObject::~FileObject() {
    if (!deletePath_.empty()) ::unlink(deletePath_.c_str());
    if (owned_ && fd_ >= 0) ::close(fd_);
}

// The reference is dropped on return, so the number stays valid just as long as something else,
// such as the open handle, keeps the object alive.
int FileHandleFd(HANDLE h) {
    auto f = LookupHandleAs<FileObject>(h);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return f->Fd();
}

} // namespace win

namespace {

// Keep the returned pointer for the whole call: it holds the descriptor open even if another
// thread closes the handle meanwhile.
std::shared_ptr<win::FileObject> File(HANDLE h) {
    auto f = win::LookupHandleAs<win::FileObject>(h);
    if (!f) SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

// One matching bit is enough, so GENERIC_ALL satisfies both the read and the write question.
bool Wants(DWORD access, DWORD generic, DWORD specific) {
    return (access & (generic | GENERIC_ALL | specific)) != 0;
}

// An access failure on a descriptor opened without that right reads as Windows reports it.
DWORD SetIoError(int err) {
    DWORD code = err == EBADF ? ERROR_ACCESS_DENIED : win::ErrorFromErrno(err);
    // EFBIG, a file grown past its size limit, overrides the general translation and reads as a
    // full disk.
    if (err == EFBIG) code = ERROR_DISK_FULL;
    SetLastError(code);
    return code;
}

} // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD disposition,
                   DWORD flags, HANDLE) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = win::NativePath(fileName);
    bool read = Wants(access, GENERIC_READ, FILE_READ_DATA);
    bool write = Wants(access, GENERIC_WRITE, FILE_WRITE_DATA | FILE_APPEND_DATA);
    int oflags = O_CLOEXEC | O_NOCTTY;
    if (read && write)
        oflags |= O_RDWR;
    else if (write)
        oflags |= O_WRONLY;
    else if (read)
        oflags |= O_RDONLY;
    else
        oflags |= O_PATH; // attributes and times only

    // Must be asked before open, which may create the file; afterwards the two cases look alike.
    // It affects just the last error reported on success.
    bool existed = ::access(path.c_str(), F_OK) == 0;
    switch (disposition) {
    case CREATE_NEW:
        oflags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        oflags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        oflags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        // Emptying a file changes it, so the caller must have asked for write access.
        if (!write) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        oflags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if ((oflags & O_PATH) && (oflags & (O_CREAT | O_TRUNC))) {
        // Creating needs a real descriptor; it is opened read-only and kept for attributes.
        oflags = (oflags & ~(O_PATH | O_TRUNC)) | O_RDONLY;
    }
    if (flags & FILE_FLAG_WRITE_THROUGH) oflags |= O_DSYNC;
    // Opening a FIFO must not block until a peer appears.
    if (!(oflags & O_PATH)) oflags |= O_NONBLOCK;
    // The mode matters just when open creates the file, and the umask narrows it. With 0444 the
    // new file reads as read-only later, yet this descriptor can still write to it.
    mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    int fd = ::open(path.c_str(), oflags, mode);
    if (fd < 0) {
        int err = errno;
        if (err == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else if (err == EISDIR)
            SetLastError(ERROR_ACCESS_DENIED);
        else
            win::SetLastErrorForPath(err, path);
        return INVALID_HANDLE_VALUE;
    }
    // The flag was for the open alone; left on, reads from an empty pipe would fail instead of
    // waiting.
    if (!(oflags & O_PATH)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st;
    // open accepts a folder for reading or with O_PATH, so folders are turned away here unless the
    // caller passed FILE_FLAG_BACKUP_SEMANTICS.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (flags & FILE_FLAG_RANDOM_ACCESS) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    if (flags & FILE_FLAG_SEQUENTIAL_SCAN) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto obj = std::make_shared<win::FileObject>(fd, access, share);
    if (flags & FILE_FLAG_DELETE_ON_CLOSE) obj->DeleteOnClose(path);
    // Windows reports an existing file that was opened or replaced through the last error.
    SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS))
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    // Kept and set again so that nothing AddHandle does to the last error reaches the caller.
    DWORD code = GetLastError();
    HANDLE h = win::AddHandle(std::move(obj));
    SetLastError(code);
    return h;
}

// The end of a file is a success with a short count: asking for 100 bytes with 40 left gives TRUE
// and 40, and the next call TRUE and 0. Overlapped requests are refused.
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, DWORD* readOut, OVERLAPPED* overlapped) {
    if (readOut) *readOut = 0;
    if (overlapped || (!buffer && toRead)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto f = File(h);
    if (!f) return 0;
    auto* p = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < toRead) {
        ssize_t n = ::read(f->Fd(), p + done, toRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetIoError(errno);
            if (readOut) *readOut = done;
            return 0;
        }
        if (n == 0) {
            // A pipe gives 0 when its writers are gone, which Windows callers expect as
            // ERROR_BROKEN_PIPE and not as an empty read.
            if (f->IsPipe() && done == 0 && toRead > 0) {
                SetLastError(ERROR_BROKEN_PIPE);
                return 0;
            }
            break;
        }
        done += DWORD(n);
        if (f->IsPipe()) break; // a pipe delivers what is there
    }
    if (readOut) *readOut = done;
    return 1;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, DWORD* writtenOut, OVERLAPPED* overlapped) {
    if (writtenOut) *writtenOut = 0;
    if (overlapped || (!buffer && toWrite)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto f = File(h);
    if (!f) return 0;
    auto* p = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t n = ::write(f->Fd(), p + done, toWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetIoError(errno);
            // Bytes already written stay written, so the count is reported with the failure.
            if (writtenOut) *writtenOut = done;
            return 0;
        }
        done += DWORD(n);
    }
    if (writtenOut) *writtenOut = done;
    return 1;
}

BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) {
    auto f = File(h);
    if (!f) return 0;
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The base is worked out separately so that a negative target can be told apart from other
    // lseek errors. In a 100-byte file, FILE_END with -30 leads to 70, while -130 fails with
    // ERROR_NEGATIVE_SEEK and leaves the position alone.
    off_t base = 0;
    if (whence == SEEK_CUR)
        base = ::lseek(f->Fd(), 0, SEEK_CUR);
    else if (whence == SEEK_END) {
        struct stat st;
        base = ::fstat(f->Fd(), &st) == 0 ? st.st_size : -1;
    }
    if (base < 0) {
        SetIoError(errno);
        return 0;
    }
    if ((distance.QuadPart < 0 && base + distance.QuadPart < 0)) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return 0;
    }
    off_t pos = ::lseek(f->Fd(), base + distance.QuadPart, SEEK_SET);
    if (pos < 0) {
        SetIoError(errno);
        return 0;
    }
    if (newPosition) newPosition->QuadPart = pos;
    // Cleared because a low half of 0xFFFFFFFF equals INVALID_SET_FILE_POINTER; callers of
    // SetFilePointer tell the two apart by the last error.
    SetLastError(ERROR_SUCCESS);
    return 1;
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method) {
    LARGE_INTEGER d;
    // With a high half, distance is the unsigned low half: 0 and -1 mean 4294967295. The DWORD
    // cast stops sign extension from overwriting the high half. Without one, -1 stays one byte
    // back.
    d.QuadPart = distanceHigh ? (LONGLONG(*distanceHigh) << 32) | DWORD(distance) : LONGLONG(distance);
    LARGE_INTEGER pos{0};
    if (!SetFilePointerEx(h, d, &pos, method)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = LONG(pos.QuadPart >> 32);
    return DWORD(pos.QuadPart);
}

BOOL GetFileSizeEx(HANDLE h, LARGE_INTEGER* size) {
    auto f = File(h);
    if (!f) return 0;
    struct stat st;
    if (::fstat(f->Fd(), &st) != 0) {
        SetIoError(errno);
        return 0;
    }
    if (size) size->QuadPart = st.st_size;
    return 1;
}

DWORD GetFileSize(HANDLE h, DWORD* sizeHigh) {
    LARGE_INTEGER size{0};
    if (!GetFileSizeEx(h, &size)) return INVALID_FILE_SIZE;
    // 5368709120 bytes (5 GiB) come back as high 1 and low 1073741824.
    if (sizeHigh) *sizeHigh = DWORD(ULONGLONG(size.QuadPart) >> 32);
    SetLastError(ERROR_SUCCESS);
    return DWORD(size.QuadPart);
}

// The current position becomes the length: data beyond it is cut off, and a position past the end
// extends the file with zeros.
BOOL SetEndOfFile(HANDLE h) {
    auto f = File(h);
    if (!f) return 0;
    off_t pos = ::lseek(f->Fd(), 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(f->Fd(), pos) != 0) {
        // ftruncate may report EINVAL for a descriptor not open for writing; as EBADF it becomes
        // ERROR_ACCESS_DENIED.
        SetIoError(errno == EINVAL ? EBADF : errno);
        return 0;
    }
    return 1;
}

BOOL FlushFileBuffers(HANDLE h) {
    auto f = File(h);
    if (!f) return 0;
    // EINVAL and EROFS mean that the descriptor does not support syncing, as with a pipe, so they
    // count as success.
    if (::fsync(f->Fd()) != 0 && errno != EINVAL && errno != EROFS) {
        SetIoError(errno);
        return 0;
    }
    return 1;
}

DWORD GetFileType(HANDLE h) {
    auto f = File(h);
    if (!f) return FILE_TYPE_UNKNOWN;
    struct stat st;
    if (::fstat(f->Fd(), &st) != 0) return FILE_TYPE_UNKNOWN;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
    if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
    // Folders and block devices end up here together with regular files.
    return FILE_TYPE_DISK;
}

HANDLE GetStdHandle(DWORD which) {
    // Made once, on the first call, and shared by all callers. The false argument marks the
    // descriptors as not owned, so destroying these objects leaves 0, 1 and 2 open.
    static HANDLE handles[3] = {
        win::AddHandle(
            std::make_shared<win::FileObject>(0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false)),
        win::AddHandle(
            std::make_shared<win::FileObject>(1, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false)),
        win::AddHandle(
            std::make_shared<win::FileObject>(2, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false)),
    };
    switch (which) {
    case STD_INPUT_HANDLE:
        return handles[0];
    case STD_OUTPUT_HANDLE:
        return handles[1];
    case STD_ERROR_HANDLE:
        return handles[2];
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
}

// Reports how many bytes wait, without taking them out. Copying data into a buffer is not
// supported, so read is set to 0.
BOOL PeekNamedPipe(HANDLE h, LPVOID buffer, DWORD, DWORD* read, DWORD* total, DWORD* left) {
    if (buffer) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    auto f = File(h);
    if (!f) return 0;
    int n = 0;
    if (::ioctl(f->Fd(), FIONREAD, &n) != 0) {
        SetIoError(errno);
        return 0;
    }
    if (read) *read = 0;
    if (total) *total = DWORD(n);
    if (left) *left = 0;
    return 1;
}

BOOL CreatePipe(HANDLE* readPipe, HANDLE* writePipe, SECURITY_ATTRIBUTES*, DWORD) {
    if (!readPipe || !writePipe) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // pipe2 puts the read end in fds[0] and the write end in fds[1]. O_CLOEXEC closes both in a
    // program started by exec.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        win::SetLastErrorFromErrno();
        return 0;
    }
    *readPipe = win::AddHandle(std::make_shared<win::FileObject>(fds[0], GENERIC_READ, 0));
    *writePipe = win::AddHandle(std::make_shared<win::FileObject>(fds[1], GENERIC_WRITE, 0));
    return 1;
}
