#include "platform/shell/ShellInternal.h"

// The freedesktop Trash: an entry goes into files/ of a trash folder by a rename (so it never
// leaves its file system), after its info file (info/<name>.trashinfo, created exclusively)
// records where it came from and when. Entries on the home folder's file system go to
// $XDG_DATA_HOME/Trash; others to their volume's $topdir/.Trash/$uid (when the administrator
// made .Trash, a real folder with the sticky bit) or $topdir/.Trash-$uid, whose info files hold
// the path relative to $topdir. When no trash can serve, nothing is moved.
//
// Threading: stateless; two processes trashing one name at once both succeed under different
// names (the info file is the claim).

#include "platform/win/FileOps.h"
#include "platform/win/NativePath.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace shell {
namespace {

bool RenameNoReplace(const std::string& from, const std::string& to) {
    return ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                     1u /* RENAME_NOREPLACE */) == 0;
}

// A folder of ours: made 0700 when missing; an existing one must be a real folder we own.
bool OwnFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

bool TrashFolders(const std::string& trash) {
    return OwnFolder(trash) && OwnFolder(trash + "/files") && OwnFolder(trash + "/info");
}

// The mount point of the file system an entry lies on: the last folder upwards on its device.
std::string TopDir(const std::string& path, dev_t device) {
    std::string top = ParentOf(path);
    for (;;) {
        if (top == "/") return top;
        std::string up = ParentOf(top);
        struct stat st;
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) return top;
        top = up;
    }
}

std::string DeletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
}

// "name", "name.2.ext", "name.3.ext", ...: the extension stays last so the trash shows the type.
std::string Candidate(const std::string& name, int n) {
    if (n == 1) return name;
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(n);
    return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

DWORD TrashInto(const std::string& trash, const std::string& path, const std::string& recordedPath) {
    if (!TrashFolders(trash)) return ERROR_ACCESS_DENIED;
    const std::string info =
        "[Trash Info]\nPath=" + PercentEncode(recordedPath) + "\nDeletionDate=" + DeletionDate() + "\n";
    const std::string name = BaseName(path);
    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = Candidate(name, n);
        const std::string infoPath = trash + "/info/" + candidate + ".trashinfo";
        int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return win::ErrorFromErrno(errno);
        }
        bool written = win::WriteFull(fd, info.data(), info.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!written) {
            ::unlink(infoPath.c_str());
            return ERROR_CANTWRITE;
        }
        if (RenameNoReplace(path, trash + "/files/" + candidate)) return 0;
        int err = errno;
        ::unlink(infoPath.c_str());
        if (err != EEXIST) return win::ErrorFromErrno(err); // a leftover without info: next name
    }
    return ERROR_FILE_EXISTS;
}

} // namespace

DWORD MoveToTrash(const std::string& given) {
    const std::string path = ExistingAbsolutePath(given);
    if (path.empty() || path == "/") return ERROR_FILE_NOT_FOUND;
    struct stat st, home;
    if (::lstat(path.c_str(), &st) != 0) return win::ErrorFromErrno(errno);

    const std::string homeTrash = DataHome() + "/Trash";
    // The home trash's file system is that of $XDG_DATA_HOME (made if missing).
    const std::string dataHome = DataHome();
    MakeFolders(dataHome, 0700);
    if (::stat(dataHome.c_str(), &home) == 0 && home.st_dev == st.st_dev)
        return TrashInto(homeTrash, path, path);

    const std::string top = TopDir(path, st.st_dev);
    const std::string relative = top == "/" ? path.substr(1) : path.substr(top.size() + 1);
    const std::string uid = std::to_string(::geteuid());
    struct stat admin;
    const std::string adminTrash = (top == "/" ? std::string() : top) + "/.Trash";
    if (::lstat(adminTrash.c_str(), &admin) == 0 && S_ISDIR(admin.st_mode) && (admin.st_mode & S_ISVTX))
        if (TrashInto(adminTrash + "/" + uid, path, relative) == 0) return 0;
    return TrashInto((top == "/" ? std::string() : top) + "/.Trash-" + uid, path, relative);
}

} // namespace shell
