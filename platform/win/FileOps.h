#pragma once
// Copying, moving and deleting files, folders, the full path of a name, the current folder and
// free disk space. Paths are POSIX: '/' is the only delimiter; names are case-sensitive.
//
// Copies write a temporary file beside the target and rename it into place, so an existing
// target is replaced whole or not at all. A copy keeps the source's mode bits and times.
// A target without write permission (the read-only attribute) is not replaced, as on Windows.

#include "platform/win/WinTypes.h"

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);
// Moves a file also to another file system (as a copy and a delete); a folder only within one
// (ERROR_NOT_SAME_DEVICE otherwise).
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);
BOOL DeleteFileW(LPCWSTR fileName);
BOOL CreateDirectoryW(LPCWSTR pathName, SECURITY_ATTRIBUTES* security);
BOOL RemoveDirectoryW(LPCWSTR pathName);

// The absolute form of a name, made from the current folder, with "." and ".." parts and
// repeated delimiters removed (no links are resolved). Returns the length written, or the
// buffer size needed (with terminator) when the buffer is too small. filePart, when given,
// points at the last part inside buffer.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR pathName);
BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes);

namespace win {
// Writes all n bytes to a POSIX descriptor, going on after interrupted and short writes; false
// with errno set on the first failure.
bool WriteFull(int fd, const void* data, std::size_t n);
// GetFullPathNameW as a string (empty for an empty name).
UnicodeString FullPathName(UnicodeStringView fileName);
UnicodeString CurrentDirectory();
// Creates every missing folder of path; TRUE when the whole path exists as folders afterwards.
BOOL MakePath(UnicodeStringView path);
} // namespace win
