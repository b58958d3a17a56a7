#include "platform/shell/ShellInternal.h"

// SHFileOperationW without dialogs. Files are copied through the kernel stand-in's CopyFileW
// (a temporary file renamed into place, mode and times kept), so a target is replaced whole or
// not at all. Symbolic links are copied, moved and deleted as links, never followed.
//
// Threading: stateless.

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/FileOps.h"
#include "platform/win/NativePath.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace shell {
namespace {

// A double-zero-terminated list, each name made absolute (lexically; it need not exist).
std::vector<std::string> SplitList(LPCWSTR list) {
    std::vector<std::string> out;
    if (!list) return out;
    for (LPCWSTR p = list; *p;) {
        UnicodeString name(p);
        p += name.size() + 1;
        std::string n = win::NativePath(name);
        while (n.size() > 1 && n.back() == '/')
            n.pop_back();
        if (n.empty()) continue;
        if (n[0] != '/') {
            char cwd[PATH_MAX];
            if (!::getcwd(cwd, sizeof cwd)) continue;
            n = std::string(cwd) + "/" + n;
        }
        out.push_back(n);
    }
    return out;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsRealDirectory(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int FromErrno(int err) {
    return int(win::ErrorFromErrno(err));
}

int RemoveTree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return FromErrno(errno);
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : FromErrno(errno);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
    if (!dir) return FromErrno(errno);
    while (dirent* e = ::readdir(dir.get())) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (int r = RemoveTree(path + "/" + name)) return r;
    }
    dir.reset();
    return ::rmdir(path.c_str()) == 0 ? 0 : FromErrno(errno);
}

// Copies source to target; an existing target is replaced (a file) or merged into (a folder)
// only when `replace`.
int CopyTree(const std::string& source, const std::string& target, bool replace) {
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0) return FromErrno(errno);
    struct stat existing;
    const bool targetExists = ::lstat(target.c_str(), &existing) == 0;
    if (targetExists && !replace) return DE_OPCANCELLED;
    if (S_ISLNK(st.st_mode)) {
        std::string link(std::size_t(st.st_size) + 1, '\0');
        ssize_t n = ::readlink(source.c_str(), link.data(), link.size());
        if (n < 0) return FromErrno(errno);
        link.resize(std::size_t(n));
        if (targetExists && (S_ISDIR(existing.st_mode) || ::unlink(target.c_str()) != 0))
            return int(ERROR_ALREADY_EXISTS);
        return ::symlink(link.c_str(), target.c_str()) == 0 ? 0 : FromErrno(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        if (targetExists && !S_ISDIR(existing.st_mode)) return int(ERROR_ALREADY_EXISTS);
        if (!targetExists && ::mkdir(target.c_str(), st.st_mode & 07777) != 0) return FromErrno(errno);
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(source.c_str()), &::closedir);
        if (!dir) return FromErrno(errno);
        while (dirent* e = ::readdir(dir.get())) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            if (int r = CopyTree(source + "/" + name, target + "/" + name, replace)) return r;
        }
        return 0;
    }
    if (!S_ISREG(st.st_mode)) return 0; // devices, FIFOs and sockets are not copied
    if (targetExists && S_ISDIR(existing.st_mode)) return int(ERROR_ALREADY_EXISTS);
    const UnicodeString from = rtl::Utf8ToUtf16(source), to = rtl::Utf8ToUtf16(target);
    return CopyFileW(from.c_str(), to.c_str(), 0) ? 0 : int(GetLastError());
}

int MoveTree(const std::string& source, const std::string& target, bool replace) {
    const bool targetExists = Exists(target);
    if (targetExists && !replace) return DE_OPCANCELLED;
    if (!targetExists) {
        if (::syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(),
                      1u /* NOREPLACE */) == 0)
            return 0;
        if (errno != EXDEV) return FromErrno(errno);
    } else if (!IsRealDirectory(source) && !IsRealDirectory(target)) {
        if (::rename(source.c_str(), target.c_str()) == 0) return 0;
        if (errno != EXDEV) return FromErrno(errno);
    }
    // Across file systems, or merged into an existing folder: copy, then remove the source.
    if (int r = CopyTree(source, target, replace)) return r;
    return RemoveTree(source);
}

// Where each source goes: into the destination folder under its own name when there are
// several sources or the destination is a folder, else to the destination itself.
std::vector<std::string> Targets(const std::vector<std::string>& from, const std::string& to, int& error) {
    std::vector<std::string> out;
    const bool intoFolder = from.size() > 1 || IsDirectory(to);
    if (intoFolder && !MakeFolders(to, 0777)) {
        // A file in the way of the folder, or a folder that cannot be made.
        error = errno && errno != EEXIST ? FromErrno(errno) : int(ERROR_ALREADY_EXISTS);
        return {};
    }
    for (const std::string& f : from)
        out.push_back(intoFolder ? (to == "/" ? "/" : to + "/") + BaseName(f) : to);
    return out;
}

int CheckPair(const std::string& source, const std::string& target) {
    if (source == target) return DE_SAMEFILE;
    if (IsRealDirectory(source) && target.rfind(source + "/", 0) == 0) return DE_DESTSUBTREE;
    return 0;
}

int Run(SHFILEOPSTRUCTW& op) {
    const std::vector<std::string> from = SplitList(op.pFrom);
    if (from.empty()) return int(ERROR_INVALID_PARAMETER);
    for (const std::string& f : from)
        if (!Exists(f)) return int(ERROR_FILE_NOT_FOUND);
    const bool replace = (op.fFlags & FOF_NOCONFIRMATION) != 0;

    if (op.wFunc == FO_DELETE) {
        for (const std::string& f : from) {
            int r = (op.fFlags & FOF_ALLOWUNDO) ? int(MoveToTrash(f)) : RemoveTree(f);
            if (r) return r;
        }
        return 0;
    }
    std::vector<std::string> to = SplitList(op.pTo);
    if (op.wFunc == FO_RENAME) {
        // A bare new name stays in the source's folder.
        if (from.size() != 1 || !op.pTo || !*op.pTo) return int(ERROR_INVALID_PARAMETER);
        std::string name = win::NativePath(op.pTo);
        std::string target = name.find('/') == std::string::npos ? ParentOf(from[0]) + "/" + name : to.at(0);
        if (int r = CheckPair(from[0], target)) return r;
        if (::syscall(SYS_renameat2, AT_FDCWD, from[0].c_str(), AT_FDCWD, target.c_str(), 1u) == 0) return 0;
        return errno == EEXIST ? int(ERROR_ALREADY_EXISTS) : FromErrno(errno);
    }
    if (op.wFunc != FO_COPY && op.wFunc != FO_MOVE) return int(ERROR_INVALID_PARAMETER);
    if (to.empty()) return int(ERROR_INVALID_PARAMETER);
    int error = 0;
    const std::vector<std::string> targets = Targets(from, to[0], error);
    if (error) return error;
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (int r = CheckPair(from[i], targets[i])) return r;
        int r = op.wFunc == FO_COPY ? CopyTree(from[i], targets[i], replace)
                                    : MoveTree(from[i], targets[i], replace);
        if (r) return r;
    }
    return 0;
}

} // namespace
} // namespace shell

int SHFileOperationW(SHFILEOPSTRUCTW* operation) {
    if (!operation) return int(ERROR_INVALID_PARAMETER);
    operation->fAnyOperationsAborted = 0;
    int r = shell::Run(*operation);
    // A question nobody could answer was answered "no".
    if (r == DE_OPCANCELLED) operation->fAnyOperationsAborted = 1;
    return r;
}
