#pragma once
// One registry hive: the tree of a root key, kept in a file under
// $XDG_CONFIG_HOME/zolv3-registry/ and shared by every process of the user.
//
// Threading and processes: one hive object per root and process, its tree guarded by its
// mutex (held for the whole of a read or an update). Readers take no file lock: saves replace
// the file atomically, so a reader sees a whole old or new file; a reader re-reads when the
// file's identity (device, inode, size, modification and change time) differs from the one it
// loaded. An update takes the hive's lock file (flock, exclusive), re-reads if another process
// saved meanwhile, applies the change and saves (temporary "<file>.new", fsync, rename) before
// letting go. Lock order: mutex, then file lock.
//
// A file that cannot be parsed is renamed "<file>.corrupt" (under the file lock) and the hive
// starts empty, so a damaged file never takes the process down and is kept for inspection.

#include "platform/win/RegistryFormat.h"

#include <functional>
#include <mutex>
#include <sys/types.h>

namespace win::reg {

enum class HiveId { CurrentUser, LocalMachine };

class Hive {
public:
    static Hive& Get(HiveId id);

    // Runs f on the current tree; returns what f returns.
    DWORD Read(const std::function<DWORD(Key& root)>& f);
    // Runs f on the current tree under the file lock; when f succeeds (ERROR_SUCCESS) and sets
    // changed, saves. A failed save drops the change (the tree is read again from the file) and
    // gives ERROR_REGISTRY_IO_FAILED.
    DWORD Update(const std::function<DWORD(Key& root, bool& changed)>& f);

    const std::string& FilePath() const { return file_; }
    // The modification time of the file as last loaded or saved.
    FILETIME LastWriteTime();

private:
    explicit Hive(std::string fileName);

    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        long long mtimeNs = 0, ctimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };

    void RefreshLocked(bool haveFileLock); // mutex held
    bool LockFile();
    void UnlockFile();

    std::mutex mutex_;
    std::string folder_;
    std::string file_;
    std::string lockPath_;
    int lockFd_ = -1;
    Key root_;
    Stamp stamp_;
    bool loaded_ = false;
};

} // namespace win::reg
