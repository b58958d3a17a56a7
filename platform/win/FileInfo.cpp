/*
 * Maps Linux file metadata to Windows attributes and times, and converts between the Windows time
 * formats. The calls that take a path or handle go through stat or statx, with AttributesFromStat
 * and StatTimes also serving the folder search. The time conversions share signed ticks around the
 * Unix epoch: FileTimeToSystemTime and SystemTimeToFileTime do the calendar arithmetic, and the
 * DOS and local-to-UTC conversions build on them. Failures return 0, or INVALID_FILE_ATTRIBUTES
 * from GetFileAttributesW.
 */
#include "platform/win/FileInfo.h"

#include "platform/win/Files.h"
#include "platform/win/NativePath.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace win {

// name must be the last path component, since HIDDEN is decided by its leading dot; "." and ".."
// are exempt.
DWORD AttributesFromStat(const struct stat& st, const std::string& name) {
    DWORD a = 0;
    if (S_ISDIR(st.st_mode))
        a |= FILE_ATTRIBUTE_DIRECTORY;
    else if (S_ISREG(st.st_mode))
        a |= FILE_ATTRIBUTE_ARCHIVE;
    else
        a |= FILE_ATTRIBUTE_SYSTEM;
    // READONLY means that nobody has a write bit: mode 0444 sets it, 0644 does not. Whether this
    // process may write is not considered.
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) a |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
    return a;
}

// A non-negative fd is queried directly and path is ignored; otherwise path is used and links are
// followed. Null outputs are skipped, and on failure none is written and errno is left for the
// caller.
bool StatTimes(int fd, const std::string& path, FILETIME* creation, FILETIME* access, FILETIME* write) {
    struct statx sx;
    int r = fd >= 0 ? ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx)
                    : ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx);
    if (r != 0) return false;
    auto conv = [](const statx_timestamp& t) {
        timespec ts{time_t(t.tv_sec), long(t.tv_nsec)};
        return FileTimeFromTimespec(ts);
    };
    if (write) *write = conv(sx.stx_mtime);
    if (access) *access = conv(sx.stx_atime);
    // Not every file system records a birth time; stx_mask tells whether it was filled in, and the
    // modification time stands in when it was not.
    if (creation) *creation = (sx.stx_mask & STATX_BTIME) ? conv(sx.stx_btime) : conv(sx.stx_mtime);
    return true;
}

} // namespace win

namespace {

// Trailing slashes go first, so "src/.git/" yields ".git" and still counts as hidden. "/" yields
// an empty string, which AttributesFromStat accepts.
std::string LastPart(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969
    // with era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = unsigned(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

// A FILETIME tick is 100 nanoseconds.
constexpr LONGLONG kTicksPerSecond = 10000000LL;

} // namespace

// stat follows links, so a link shows its target's type and permissions but is hidden by its own
// name. A broken link fails here, although a folder search reports it.
DWORD GetFileAttributesW(LPCWSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string path = win::NativePath(fileName);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        win::SetLastErrorForPath(errno, path);
        return INVALID_FILE_ATTRIBUTES;
    }
    return win::AttributesFromStat(st, LastPart(path));
}

// Only READONLY has an effect; other attribute bits are ignored and the call still succeeds.
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string path = win::NativePath(fileName);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        win::SetLastErrorForPath(errno, path);
        return 0;
    }
    // chmod replaces all these bits, so setuid, setgid and sticky are carried along.
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = mode;
    // Setting and then clearing READONLY does not restore the old mode: 0664 becomes 0444, then
    // 0644, because only the owner regains write. A file that already has some write bit is left
    // alone.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        wanted &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else if (!(mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        wanted |= S_IWUSR;
    if (wanted != mode && ::chmod(path.c_str(), wanted) != 0) {
        win::SetLastErrorFromErrno();
        return 0;
    }
    return 1;
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    if (level != GetFileExInfoStandard || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string path = win::NativePath(fileName);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        win::SetLastErrorForPath(errno, path);
        return 0;
    }
    auto* d = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
    d->dwFileAttributes = win::AttributesFromStat(st, LastPart(path));
    win::StatTimes(-1, path, &d->ftCreationTime, &d->ftLastAccessTime, &d->ftLastWriteTime);
    // st_size of a directory reflects its storage on disk, so 0 is reported instead.
    ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : ULONGLONG(st.st_size);
    d->nFileSizeHigh = DWORD(size >> 32);
    d->nFileSizeLow = DWORD(size);
    return 1;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
    int fd = win::FileHandleFd(file);
    if (fd < 0) return 0;
    if (!win::StatTimes(fd, {}, creation, lastAccess, lastWrite)) {
        win::SetLastErrorFromErrno();
        return 0;
    }
    return 1;
}

// The creation time is accepted but ignored, as Linux has no call to set it.
BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    auto f = win::LookupHandleAs<win::FileObject>(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    timespec ts[2];
    // UTIME_OMIT leaves a time unchanged when the caller passes null for it.
    ts[0] = lastAccess ? win::TimespecFromFileTime(*lastAccess) : timespec{0, UTIME_OMIT};
    ts[1] = lastWrite ? win::TimespecFromFileTime(*lastWrite) : timespec{0, UTIME_OMIT};
    // An O_PATH descriptor takes times through its /proc name.
    int r = ::futimens(f->Fd(), ts);
    if (r != 0 && errno == EBADF) {
        std::string proc = "/proc/self/fd/" + std::to_string(f->Fd());
        // Flag 0 follows the /proc link, so the times land on the open file and not on the link.
        r = ::utimensat(AT_FDCWD, proc.c_str(), ts, 0);
    }
    if (r != 0) {
        win::SetLastErrorFromErrno();
        return 0;
    }
    return 1;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
    if (!ft || !st) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ULONGLONG v = win::FileTimeToU64(*ft);
    // Rejecting the top bit keeps the cast to signed LONGLONG below from turning negative.
    if (v > 0x7FFFFFFFFFFFFFFFULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LONGLONG unixTicks = LONGLONG(v) - win::kEpochDelta;
    // Rounds down, not toward zero, so rem and sod stay non-negative before 1970. One tick before
    // the epoch gives secs -1, rem 9999999, days -1 and sod 86399: 1969-12-31 23:59:59.999.
    LONGLONG secs = unixTicks >= 0 ? unixTicks / kTicksPerSecond
                                   : -((-unixTicks + kTicksPerSecond - 1) / kTicksPerSecond);
    LONGLONG rem = unixTicks - secs * kTicksPerSecond;
    LONGLONG days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    LONGLONG sod = secs - days * 86400;
    // Civil date from days (inverse of DaysFromCivil).
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    // Takes the leap days out of doe before dividing by 365; without this, the last days of a
    // cycle would fall into the next year.
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = (long long)yoe + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0. For day 0, doy 306 gives mp 10, d 1 and m 1, and y then
    // moves from 1969 to 1970.
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    st->wYear = WORD(y);
    st->wMonth = WORD(m);
    st->wDay = WORD(d);
    // Adding 11 keeps the sum positive for negative remainders: day 0 gives 4 (Thursday), day -1
    // gives 3.
    st->wDayOfWeek = WORD(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    st->wHour = WORD(sod / 3600);
    st->wMinute = WORD(sod / 60 % 60);
    st->wSecond = WORD(sod % 60);
    st->wMilliseconds = WORD(rem / 10000);
    return 1;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    // wDayOfWeek is not checked or used. The year limits are the FILETIME epoch and the last full
    // year that fits in signed 64-bit ticks; the month check also guards the kDays index below.
    if (!st || !ft || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
        st->wDay < 1 || st->wDay > 31 || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 ||
        st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (st->wYear % 4 == 0 && st->wYear % 100 != 0) || st->wYear % 400 == 0;
    // DaysFromCivil does not validate: April 31 would silently become May 1.
    if (st->wDay > kDays[st->wMonth - 1] + (st->wMonth == 2 && leap ? 1 : 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    long long days = DaysFromCivil(st->wYear, st->wMonth, st->wDay);
    LONGLONG secs = days * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
    LONGLONG v = secs * kTicksPerSecond + st->wMilliseconds * 10000LL + win::kEpochDelta;
    *ft = win::FileTimeFromU64(ULONGLONG(v));
    return 1;
}

// The offset is the one in force at the given instant, not today's, so summer time follows the
// date. A zone one hour east of UTC adds 36000000000 ticks; western offsets subtract through
// unsigned wraparound.
BOOL FileTimeToLocalFileTime(const FILETIME* ft, FILETIME* local) {
    if (!ft || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    timespec ts = win::TimespecFromFileTime(*ft);
    struct tm tm;
    time_t t = ts.tv_sec;
    if (!::localtime_r(&t, &tm)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *local =
        win::FileTimeFromU64(win::FileTimeToU64(*ft) + ULONGLONG(LONGLONG(tm.tm_gmtoff) * kTicksPerSecond));
    return 1;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* ft) {
    if (!ft || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The offset in force at the local instant read as UTC is close enough except inside the
    // hour a clock change skips or repeats; mktime settles that hour.
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(local, &st)) return 0;
    struct tm tm {};
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    // -1 lets mktime decide from the zone rules whether summer time applies.
    tm.tm_isdst = -1;
    time_t t = ::mktime(&tm);
    if (t == time_t(-1)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // mktime works in whole seconds, so the sub-second ticks are carried over separately.
    LONGLONG frac = LONGLONG(win::FileTimeToU64(*local) % kTicksPerSecond);
    *ft = win::FileTimeFromU64(ULONGLONG(LONGLONG(t) * kTicksPerSecond + frac + win::kEpochDelta));
    return 1;
}

// Packs the fields without any zone shift, so a caller wanting local time converts first.
// 2024-03-15 becomes 44 << 9 | 3 << 5 | 15 = 0x586F. Seconds are stored halved, so 31 reads back
// as 30.
BOOL FileTimeToDosDateTime(const FILETIME* ft, WORD* fatDate, WORD* fatTime) {
    SYSTEMTIME st;
    // The null tests must come first and st is read only after a successful conversion. The year
    // has seven bits, hence 1980 to 2107.
    if (!ft || !fatDate || !fatTime || !FileTimeToSystemTime(ft, &st) || st.wYear < 1980 || st.wYear > 2107) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *fatDate = WORD(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    *fatTime = WORD((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
    return 1;
}

// The bit fields can hold impossible values, such as month 0 in a zero date or 62 seconds;
// SystemTimeToFileTime rejects these, and a null ft too.
BOOL DosDateTimeToFileTime(WORD fatDate, WORD fatTime, FILETIME* ft) {
    SYSTEMTIME st{};
    st.wYear = WORD(1980 + (fatDate >> 9));
    st.wMonth = WORD((fatDate >> 5) & 15);
    st.wDay = WORD(fatDate & 31);
    st.wHour = WORD(fatTime >> 11);
    st.wMinute = WORD((fatTime >> 5) & 63);
    st.wSecond = WORD((fatTime & 31) * 2);
    return SystemTimeToFileTime(&st, ft);
}
