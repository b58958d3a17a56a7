/*
 * Replaces a file in one step: the bytes go to a temporary file in the target's folder, which is
 * synced and then renamed to the target name, so a reader finds the old content or the complete
 * new one. The constructor opens the temporary file, Write appends to it, and both commits end in
 * Finish. An open fd_ and a non-empty temp_ mark what Discard still has to clean up. Once error_
 * is set, Write and Finish refuse to go on.
 */
#include "platform/win/AtomicFile.h"

#include "platform/win/NativePath.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

// The file a target path finally names: symbolic links are followed so that the link stays.
std::string ResolveTarget(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real) {
            std::string r = real;
            std::free(real);
            return r;
        }
    }
    return path;
}

// "/a/b.txt" gives "/a", "/b.txt" gives "/" and a bare "b.txt" gives ".".
std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t CurrentUmask() {
    // Read from /proc: setting and restoring umask would race with other threads' creates.
    static const mode_t mask = [] {
        // Stays in force when the status file cannot be opened or has no Umask line. The result is
        // read once, so a later umask change goes unnoticed.
        mode_t m = 022;
        if (FILE* f = std::fopen("/proc/self/status", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, f)) {
                unsigned v;
                if (std::sscanf(line, "Umask: %o", &v) == 1) {
                    m = mode_t(v);
                    break;
                }
            }
            std::fclose(f);
        }
        return m;
    }();
    return mask;
}

} // namespace

AtomicFileWriter::AtomicFileWriter(UnicodeStringView target, AtomicTemp temp, unsigned newFileMode) {
    target_ = ResolveTarget(NativePath(target));
    if (target_.empty()) {
        error_ = ERROR_PATH_NOT_FOUND;
        return;
    }
    struct stat old;
    bool haveOld = ::stat(target_.c_str(), &old) == 0;
    if (haveOld && S_ISDIR(old.st_mode)) {
        error_ = ERROR_ACCESS_DENIED;
        return;
    }
    if (temp == AtomicTemp::Fixed) {
        temp_ = target_ + ".new";
        // Truncation drops what an earlier run left under this name, and O_NOFOLLOW makes the open
        // fail if the name is a symbolic link.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    } else {
        auto slash = target_.find_last_of('/');
        std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        // In the target's own folder because rename cannot cross file systems. "/a/b.txt" gives
        // "/a/.b.txt.XXXXXX", and mkostemp writes the real name over the X's in temp_.
        temp_ = FolderOf(target_) + "/." + name + ".XXXXXX";
        fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    }
    if (fd_ < 0) {
        int err = errno;
        // Nothing was opened, so Discard must not unlink this name.
        temp_.clear();
        error_ = err == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(err);
        return;
    }
    // An existing file keeps its mode. A new one asked for with 0666 under umask 022 gets 0644.
    // The mode is set after the owner because fchown can clear the set-id bits.
    mode_t mode = haveOld ? (old.st_mode & 07777) : (mode_t(newFileMode) & 07777 & ~CurrentUmask());
    if (haveOld) (void)::fchown(fd_, old.st_uid, old.st_gid); // best effort: only root may give away
    ::fchmod(fd_, mode);
}

AtomicFileWriter::~AtomicFileWriter() {
    Discard();
}

bool AtomicFileWriter::Fail(int err) {
    error_ = err == EFBIG ? ERROR_DISK_FULL : ErrorFromErrno(err);
    return false;
}

bool AtomicFileWriter::Write(const void* data, std::size_t size) {
    if (fd_ < 0 || error_ != ERROR_SUCCESS) return false;
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // write may take only part of the data, so the loop carries on from where it stopped.
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool AtomicFileWriter::Commit() {
    return Finish(true);
}
bool AtomicFileWriter::CommitNew() {
    return Finish(false);
}

// Without replacing: renameat2 where the file system has it, else a hard link (which also
// refuses an existing name).
static int RenameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // These two mean the call or its flag is unsupported; other errors, an existing target among
    // them, are final.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    return 0;
}

bool AtomicFileWriter::Finish(bool replace) {
    if (fd_ < 0 || error_ != ERROR_SUCCESS) return false;
    // Synced before the rename, or a crash could leave the target name on incomplete data.
    if (::fsync(fd_) != 0) {
        Fail(errno);
        Discard();
        return false;
    }
    int fd = fd_;
    // Given up before close, so Discard cannot close the same number again. On Linux an
    // interrupted close has already released it.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        Fail(errno);
        ::unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    int r =
        replace ? ::rename(temp_.c_str(), target_.c_str()) : RenameNoReplace(temp_.c_str(), target_.c_str());
    if (r != 0) {
        if (errno == EEXIST)
            error_ = ERROR_FILE_EXISTS;
        else
            Fail(errno);
        ::unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    // The temporary name is gone now, so the destructor has nothing to remove.
    temp_.clear();
    // Syncing the folder makes the rename itself last through a crash. Its failure is ignored,
    // since the target is already in place.
    int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void AtomicFileWriter::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

BOOL AtomicReplaceFile(UnicodeStringView path, std::string_view bytes) {
    AtomicFileWriter w(path);
    if (!w.IsOpen() || !w.Write(bytes) || !w.Commit()) {
        SetLastError(w.Error() ? w.Error() : ERROR_CANTWRITE);
        return 0;
    }
    return 1;
}

} // namespace win
