/*
 * Keeps each hive as a tree in memory that mirrors one file, shared between threads through a
 * mutex and between processes through a lock file. Read and Update first compare the file's stamp
 * with the one last loaded and reread the file if it differs, then run the caller's function on
 * the tree. Update holds the file lock from that refresh until the save is done, so it builds on
 * the latest saved state.
 */
#include "platform/win/RegistryHive.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/rtl/UserSession.h"
#include "platform/win/AtomicFile.h"
#include "platform/win/FileOps.h"
#include "platform/win/NativePath.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace win::reg {

namespace {

std::string RegistryFolder() {
    return rtl::XdgConfigHome() + "/zolv3-registry";
}

// One number keeps the nanoseconds in the comparison, so saves within the same second can still
// differ: 2 s and 5 ns give 2000000005.
long long Ns(const timespec& t) {
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// How long an update waits for another process's save before giving up.
constexpr auto kLockPatience = std::chrono::seconds(10);

} // namespace

Hive& Hive::Get(HiveId id) {
    // Leaked on purpose: keys may be used from other statics' destructors.
    static Hive* user = new Hive(RegistryFolder() + "/HKEY_CURRENT_USER.reg");
    static Hive* machine = new Hive(RegistryFolder() + "/HKEY_LOCAL_MACHINE.reg");
    return id == HiveId::CurrentUser ? *user : *machine;
}

Hive::Hive(std::string fileName) : file_(std::move(fileName)) {
    folder_ = file_.substr(0, file_.find_last_of('/'));
    lockPath_ = file_ + ".lock";
}

// Locks a separate file because the data file can be renamed or replaced, and a lock on it would
// stay with the old inode. The descriptor is kept open and reused by later calls.
bool Hive::LockFile() {
    if (lockFd_ < 0) {
        std::string parent = folder_.substr(0, folder_.find_last_of('/'));
        MakePath(rtl::Utf8ToUtf16(parent));
        ::mkdir(folder_.c_str(), 0700);
        lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd_ < 0) return false;
    }
    // Tries without blocking so the deadline can be honoured. The pause doubles from 1 ms through
    // 2, 4, 8 and 16 to 32 ms, then stays there.
    auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
}

void Hive::UnlockFile() {
    if (lockFd_ >= 0) ::flock(lockFd_, LOCK_UN);
}

// Call with mutex_ held. haveFileLock tells whether the caller already holds the file lock; if so,
// it must not be released here, since the caller still has to save.
void Hive::RefreshLocked(bool haveFileLock) {
    struct stat st;
    // A missing file is simply an empty hive.
    if (::stat(file_.c_str(), &st) != 0) {
        root_ = Key{};
        stamp_ = Stamp{};
        loaded_ = true;
        return;
    }
    Stamp now{st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim)};
    if (loaded_ && now == stamp_) return;

    int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return; // keep what we have; the next call tries again
    std::string text;
    bool tooBig = false;
    if (::fstat(fd, &st) == 0) {
        // Stamps the opened descriptor, since the file may have been replaced between the stat and
        // the open; the stamp must describe the bytes actually read.
        now = Stamp{st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim)};
        if (std::size_t(st.st_size) > kMaxFileBytes)
            tooBig = true;
        else
            text.reserve(std::size_t(st.st_size));
    }
    char buf[65536];
    while (!tooBig) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, std::size_t(n));
        // The file can grow while it is being read, so the limit is checked again here.
        if (text.size() > kMaxFileBytes) tooBig = true;
    }
    ::close(fd);

    Key parsed;
    if (!tooBig && Parse(text, parsed)) {
        root_ = std::move(parsed);
        stamp_ = now;
        loaded_ = true;
        return;
    }
    // Corrupt: keep it aside, unless another process has replaced it meanwhile.
    bool locked = haveFileLock || LockFile();
    if (locked) {
        struct stat again;
        if (::stat(file_.c_str(), &again) == 0 &&
            Stamp{again.st_dev, again.st_ino, again.st_size, Ns(again.st_mtim), Ns(again.st_ctim)} == now) {
            ::rename(file_.c_str(), (file_ + ".corrupt").c_str());
            now = Stamp{};
        }
        if (!haveFileLock) UnlockFile();
    }
    root_ = Key{};
    stamp_ = now;
    loaded_ = true;
    if (now.size >= 0 && locked) loaded_ = false; // replaced meanwhile: read the new file next time
}

// f runs with mutex_ held, so it must not call back into the same hive. Key pointers must not
// outlive the call, because a later refresh can replace the whole tree.
DWORD Hive::Read(const std::function<DWORD(Key&)>& f) {
    std::lock_guard<std::mutex> g(mutex_);
    RefreshLocked(false);
    return f(root_);
}

// f sets its second argument when it modified the tree; without that, or with an error result,
// nothing is written.
DWORD Hive::Update(const std::function<DWORD(Key&, bool&)>& f) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!LockFile()) return ERROR_LOCK_VIOLATION;
    RefreshLocked(true);
    bool changed = false;
    DWORD r = f(root_, changed);
    if (r == ERROR_SUCCESS && changed) {
        AtomicFileWriter w(rtl::Utf8ToUtf16(file_), AtomicTemp::Fixed, 0600);
        bool ok = w.IsOpen() && w.Write(Serialize(root_)) && w.Commit();
        struct stat st;
        if (ok && ::stat(file_.c_str(), &st) == 0) {
            // Recording the stamp of our own save spares the next call from rereading it.
            stamp_ = Stamp{st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim)};
        } else {
            // The tree holds a change that was not confirmed on disk, so clearing loaded_ forces a
            // reread even if the stamp is unchanged.
            loaded_ = false;
            RefreshLocked(true);
            r = ERROR_REGISTRY_IO_FAILED;
        }
    }
    UnlockFile();
    return r;
}

// The time belongs to the hive file as a whole, not to a single key; it is zero when there is no
// file.
FILETIME Hive::LastWriteTime() {
    std::lock_guard<std::mutex> g(mutex_);
    struct stat st;
    if (::stat(file_.c_str(), &st) != 0) return FILETIME{0, 0};
    return FileTimeFromTimespec(st.st_mtim);
}

} // namespace win::reg
