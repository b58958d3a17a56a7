#include "platform/shell/Shlwapi.h"

#include "platform/win/NativePath.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

std::size_t Length(LPCWSTR s) {
    return std::char_traits<WideChar>::length(s);
}

constexpr DWORD kFileAttributeDirectory = 0x10;

} // namespace

BOOL PathFileExistsW(LPCWSTR path) {
    struct stat st {};
    return path && *path && ::stat(win::NativePath(path).c_str(), &st) == 0;
}

BOOL PathIsDirectoryW(LPCWSTR path) {
    struct stat st {};
    if (!path || !*path || ::stat(win::NativePath(path).c_str(), &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? BOOL(kFileAttributeDirectory) : 0;
}

LPWSTR PathFindFileNameW(LPCWSTR path) {
    if (!path) return nullptr;
    LPCWSTR name = path;
    for (LPCWSTR p = path; *p; ++p)
        if (*p == u'/' && p[1] && p[1] != u'/') name = p + 1;
    return const_cast<LPWSTR>(name);
}

LPWSTR PathFindExtensionW(LPCWSTR path) {
    if (!path) return nullptr;
    LPCWSTR dot = nullptr;
    LPCWSTR p = path;
    for (; *p; ++p) {
        if (*p == u'.')
            dot = p;
        else if (*p == u'/' || *p == u' ')
            dot = nullptr;
    }
    return const_cast<LPWSTR>(dot ? dot : p);
}

void PathRemoveExtensionW(LPWSTR path) {
    if (path) *PathFindExtensionW(path) = 0;
}

BOOL PathRenameExtensionW(LPWSTR path, LPCWSTR extension) {
    if (!path || !extension) return 0;
    LPWSTR ext = PathFindExtensionW(path);
    const std::size_t keep = std::size_t(ext - path), add = Length(extension);
    if (keep + add >= MAX_PATH) return 0;
    std::memcpy(ext, extension, (add + 1) * sizeof(WideChar));
    return 1;
}

BOOL PathRemoveFileSpecW(LPWSTR path) {
    if (!path || !*path) return 0;
    std::size_t n = Length(path);
    std::size_t slash = n;
    for (std::size_t i = n; i-- > 0;)
        if (path[i] == u'/') {
            slash = i;
            break;
        }
    if (slash == n) { // a bare name
        path[0] = 0;
        return 1;
    }
    const std::size_t cut = slash == 0 ? 1 : slash; // the root stays
    if (cut >= n) return 0;
    path[cut] = 0;
    return 1;
}

void PathStripPathW(LPWSTR path) {
    if (!path) return;
    LPWSTR name = PathFindFileNameW(path);
    if (name != path) std::memmove(path, name, (Length(name) + 1) * sizeof(WideChar));
}

LPWSTR PathAddBackslashW(LPWSTR path) {
    if (!path) return nullptr;
    std::size_t n = Length(path);
    if (n > 0 && path[n - 1] == u'/') return path + n;
    if (n + 1 >= MAX_PATH) return nullptr;
    path[n] = u'/';
    path[n + 1] = 0;
    return path + n + 1;
}

BOOL PathAppendW(LPWSTR path, LPCWSTR more) {
    if (!path || !more) return 0;
    while (*more == u'/')
        ++more;
    std::size_t n = Length(path);
    const bool slash = n > 0 && path[n - 1] != u'/' && *more;
    const std::size_t add = Length(more);
    if (n + (slash ? 1 : 0) + add >= MAX_PATH) return 0;
    if (slash) path[n++] = u'/';
    std::memcpy(path + n, more, (add + 1) * sizeof(WideChar));
    return 1;
}

short GetFileTitleW(LPCWSTR file, LPWSTR title, WORD size) {
    if (!file || !*file) return -1;
    LPCWSTR name = PathFindFileNameW(file);
    std::size_t n = Length(name);
    while (n > 0 && name[n - 1] == u'/')
        --n;
    if (n == 0) return -1;
    if (!title || size < n + 1) return short(n + 1);
    std::memcpy(title, name, n * sizeof(WideChar));
    title[n] = 0;
    return 0;
}
