#pragma once
// Folder searches: FindFirstFileW / FindNextFileW / FindClose over "folder/mask".
//
// The mask is the last part of the pattern; it matches names ignoring case (invariant
// folding), '*' any run, '?' one character; "*.*" matches every name, and a mask ending in
// ".*" also matches the name without an extension, as on Windows. "." and ".." are reported
// when the mask matches them, as Windows does. Entries come sorted by name ignoring case (then
// by exact name), so scans are the same on every file system and every run; each entry is
// examined (stat, following links) when it is delivered. A broken link is reported by its own
// attributes (a special file: FILE_ATTRIBUTE_SYSTEM).

#include "platform/win/WinTypes.h"

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WideChar cFileName[MAX_PATH];    // a Linux name (at most 255 bytes) always fits
    WideChar cAlternateFileName[14]; // always empty: there are no short names
};

// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND
// when the folder does not exist.
HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* findData);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileW(HANDLE findFile, WIN32_FIND_DATAW* findData);
BOOL FindClose(HANDLE findFile);

namespace win {
// True when name matches the mask by the rules above.
bool MatchMask(UnicodeStringView mask, UnicodeStringView name);
} // namespace win
