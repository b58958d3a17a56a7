/*
 * Converts between Windows forms and POSIX ones for paths, errno codes, file times and
 * caller-supplied text buffers, sharing no state but the last error.
 */
#include "platform/win/NativePath.h"

#include "platform/rtl/UnicodeConv.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace win {

std::string NativePath(LPCWSTR path) {
    if (!path) return {};
    return rtl::Utf16ToUtf8(UnicodeStringView(path));
}

std::string NativePath(UnicodeStringView path) {
    return rtl::Utf16ToUtf8(path);
}

DWORD SetLastErrorForPath(int err, const std::string& path) {
    if (err == ENOENT) {
        auto slash = path.find_last_of('/');
        // The parent of "/x" is "/", that of "a/b" is "a", and a bare name is checked against the
        // current folder.
        std::string parent = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
        struct stat st;
        DWORD code = (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? ERROR_FILE_NOT_FOUND
                                                                               : ERROR_PATH_NOT_FOUND;
        SetLastError(code);
        return code;
    }
    DWORD code = ErrorFromErrno(err);
    SetLastError(code);
    return code;
}

FILETIME FileTimeFromTimespec(const timespec& ts) {
    LONGLONG v = LONGLONG(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100 + kEpochDelta;
    // Times before 1601 cannot be expressed and become 0.
    if (v < 0) v = 0;
    return FileTimeFromU64(ULONGLONG(v));
}

timespec TimespecFromFileTime(const FILETIME& ft) {
    LONGLONG v = LONGLONG(FileTimeToU64(ft)) - kEpochDelta;
    timespec ts;
    ts.tv_sec = time_t(v / 10000000LL);
    ts.tv_nsec = long(v % 10000000LL) * 100;
    // Division truncates toward zero, so a time before 1970 can leave a negative remainder: v = -1
    // gives 0 s and -100 ns, corrected to -1 s and 999999900 ns.
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1000000000L;
        ts.tv_sec -= 1;
    }
    return ts;
}

DWORD CopyToBuffer(UnicodeStringView text, LPWSTR buffer, DWORD bufferChars) {
    if (!buffer || text.size() + 1 > bufferChars) return DWORD(text.size() + 1);
    std::memcpy(buffer, text.data(), text.size() * sizeof(WideChar));
    buffer[text.size()] = 0;
    return DWORD(text.size());
}

} // namespace win
