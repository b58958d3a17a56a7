#pragma once
// Helpers shared by the file, find, mapping and process calls: the byte form of a path, the
// Windows error for a failed path call, and FILETIME <-> timespec.

#include "platform/win/WinTypes.h"

#include <string>
#include <time.h>

namespace win {

// The file-system form of a UTF-16 path (UTF-8; escaped bytes come back as themselves).
std::string NativePath(LPCWSTR path);
std::string NativePath(UnicodeStringView path);

// Sets the last error for errno after a call on path. A missing entry whose folder is missing
// too reports ERROR_PATH_NOT_FOUND, as Windows does; a missing entry in an existing folder
// ERROR_FILE_NOT_FOUND. Returns the code.
DWORD SetLastErrorForPath(int err, const std::string& path);

// FILETIME counts 100 ns since 1601-01-01 UTC.
// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr LONGLONG kEpochDelta = 116444736000000000LL;
FILETIME FileTimeFromTimespec(const timespec& ts);
timespec TimespecFromFileTime(const FILETIME& ft);
inline ULONGLONG FileTimeToU64(const FILETIME& ft) {
    return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME FileTimeFromU64(ULONGLONG v) {
    return FILETIME{DWORD(v), DWORD(v >> 32)};
}

// Copies text into a caller's buffer the Windows way: when it fits (with its terminator)
// returns its length without the terminator; otherwise returns the size needed including the
// terminator and writes nothing.
DWORD CopyToBuffer(UnicodeStringView text, LPWSTR buffer, DWORD bufferChars);

} // namespace win
