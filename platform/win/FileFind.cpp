/*
 * Runs a folder search over a snapshot of names. FindFirstFileW splits the pattern, reads the
 * whole folder once, keeps the sorted matches in a FindObject and delivers the first;
 * FindNextFileW walks the rest through the handle until FindClose. Fill reads attributes, times
 * and size only at delivery, so entries created after the first call are missed, while changes to
 * listed ones still show.
 */
#include "platform/win/FileFind.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/CaseFold.h"
#include "platform/win/FileInfo.h"
#include "platform/win/Handles.h"
#include "platform/win/NativePath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

class FindObject : public win::KernelObject {
public:
    std::string folder; // with trailing '/'
    std::vector<std::string> names;
    // Index of the next name to deliver; it equals names.size() once the search is exhausted.
    std::size_t next = 0;
};

// starM is the last '*' met and starN the name position where its run ends. On a mismatch the run
// grows by one and matching resumes after the star: for "a*b" on "acab", starN goes 1, 2, 3 before
// 'b' fits.
bool Match(UnicodeStringView m, UnicodeStringView n) {
    // Greedy matching with one backtrack point: linear in practice, never exponential.
    std::size_t mi = 0, ni = 0, starM = UnicodeStringView::npos, starN = 0;
    while (ni < n.size()) {
        // The mask's '*' is kept out of the literal comparison because a Linux name may itself
        // contain '*', which would then use up the wildcard as a plain character.
        if (mi < m.size() &&
            (m[mi] == u'?' || (m[mi] != u'*' && win::FoldChar(m[mi]) == win::FoldChar(n[ni])))) {
            ++mi;
            ++ni;
        } else if (mi < m.size() && m[mi] == u'*') {
            starM = mi++;
            starN = ni;
        } else if (starM != UnicodeStringView::npos) {
            mi = starM + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up: trailing stars may match nothing, but any other mask character left is
    // a mismatch.
    while (mi < m.size() && m[mi] == u'*')
        ++mi;
    return mi == m.size();
}

void Fill(const std::string& folder, const std::string& name, WIN32_FIND_DATAW* d) {
    std::memset(d, 0, sizeof *d);
    std::string full = folder + name;
    struct stat st;
    // lstat covers a broken link. If the entry has vanished since the listing, st is zeroed and it
    // is still delivered, as SYSTEM and READONLY with size 0.
    if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) std::memset(&st, 0, sizeof st);
    d->dwFileAttributes = win::AttributesFromStat(st, name);
    // StatTimes follows links and so fails on a broken one; the times then come from the link's
    // own st.
    if (!win::StatTimes(-1, full, &d->ftCreationTime, &d->ftLastAccessTime, &d->ftLastWriteTime)) {
        d->ftLastWriteTime = win::FileTimeFromTimespec(st.st_mtim);
        d->ftLastAccessTime = win::FileTimeFromTimespec(st.st_atim);
        d->ftCreationTime = d->ftLastWriteTime;
    }
    ULONGLONG size = S_ISREG(st.st_mode) ? ULONGLONG(st.st_size) : 0;
    d->nFileSizeHigh = DWORD(size >> 32);
    d->nFileSizeLow = DWORD(size);
    UnicodeString wide = rtl::Utf8ToUtf16(name);
    std::size_t n = std::min<std::size_t>(wide.size(), MAX_PATH - 1);
    std::memcpy(d->cFileName, wide.data(), n * sizeof(WideChar));
    d->cFileName[n] = 0;
}

} // namespace

namespace win {

bool MatchMask(UnicodeStringView mask, UnicodeStringView name) {
    if (mask == u"*" || mask == u"*.*") return true;
    if (Match(mask, name)) return true;
    // "name.*" also matches "name" (no extension).
    if (mask.size() >= 2 && mask.substr(mask.size() - 2) == u".*" &&
        name.find(u'.') == UnicodeStringView::npos)
        return Match(mask.substr(0, mask.size() - 2), name);
    return false;
}

} // namespace win

HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* findData) {
    if (!fileName || !*fileName || !findData) {
        SetLastError(findData ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    UnicodeStringView pattern(fileName);
    auto slash = pattern.find_last_of(u'/');
    UnicodeString folder =
        slash == UnicodeStringView::npos ? UnicodeString(u"./") : UnicodeString(pattern.substr(0, slash + 1));
    UnicodeString mask(slash == UnicodeStringView::npos ? pattern : pattern.substr(slash + 1));
    if (mask.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto obj = std::make_shared<FindObject>();
    obj->folder = win::NativePath(folder);
    DIR* dir = ::opendir(obj->folder.c_str());
    if (!dir) {
        int err = errno;
        SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : win::ErrorFromErrno(err));
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::pair<UnicodeString, std::string>> found;
    // The original bytes are kept beside the UTF-16 form, so Fill opens the exact name without
    // converting back.
    while (dirent* e = ::readdir(dir)) {
        UnicodeString wide = rtl::Utf8ToUtf16(e->d_name);
        if (win::MatchMask(mask, wide)) found.emplace_back(std::move(wide), e->d_name);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        int c = win::CompareIgnoringCase(a.first, b.first);
        return c != 0 ? c < 0 : a.second < b.second;
    });
    for (auto& f : found)
        obj->names.push_back(std::move(f.second));
    if (obj->names.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    Fill(obj->folder, obj->names[0], findData);
    obj->next = 1;
    SetLastError(ERROR_SUCCESS);
    return win::AddHandle(std::move(obj));
}

BOOL FindNextFileW(HANDLE findFile, WIN32_FIND_DATAW* findData) {
    auto obj = win::LookupHandleAs<FindObject>(findFile);
    if (!obj || !findData) {
        SetLastError(obj ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    // next stays at the end, so further calls keep failing the same way.
    if (obj->next >= obj->names.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return 0;
    }
    Fill(obj->folder, obj->names[obj->next++], findData);
    return 1;
}

BOOL FindClose(HANDLE findFile) {
    // The type check keeps this call from closing a handle of another kind.
    if (!win::LookupHandleAs<FindObject>(findFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return CloseHandle(findFile);
}
