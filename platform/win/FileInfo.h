#pragma once
// File attributes and times.
//
// Attributes come from the file's mode and name: FILE_ATTRIBUTE_DIRECTORY for folders;
// FILE_ATTRIBUTE_READONLY when no write bit is set; FILE_ATTRIBUTE_HIDDEN for names that begin
// with '.'; FILE_ATTRIBUTE_SYSTEM for special files (devices, FIFOs, sockets), so that folder
// scans pass them by instead of opening them; FILE_ATTRIBUTE_ARCHIVE for regular files.
// Setting attributes changes only the read-only state (the write bits); the others follow the
// file and its name.
//
// Times: creation is the birth time where the file system records it, else the last write.

#include "platform/win/WinTypes.h"

#include <string>
#include <sys/stat.h>

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

DWORD GetFileAttributesW(LPCWSTR fileName);
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);
BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
// The creation time cannot be set on Linux and is ignored.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// Local time by the zone's rules for that instant (the time zone database).
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime);
// The DOS form: two-second resolution, years 1980 to 2107; FALSE outside that range.
BOOL FileTimeToDosDateTime(const FILETIME* fileTime, WORD* fatDate, WORD* fatTime);
BOOL DosDateTimeToFileTime(WORD fatDate, WORD fatTime, FILETIME* fileTime);

namespace win {
// Attributes of a file whose stat is known; name is its last path part.
DWORD AttributesFromStat(const struct stat& st, const std::string& name);
// Creation, access and write times of an open descriptor (or a path when fd < 0).
bool StatTimes(int fd, const std::string& path, FILETIME* creation, FILETIME* access, FILETIME* write);
} // namespace win
