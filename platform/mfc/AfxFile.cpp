/*
 * Implements local-time conversion, file access over Win32-style handles, UTF-16 line reading and
 * writing, and directory searches. CFile holds one handle, with INVALID_HANDLE_VALUE meaning
 * closed; its operations turn a failed system call into a thrown CFileException through Fail,
 * whereas Open reports failure by its return value. CStdioFile builds its lines on CFile's Read,
 * Seek and Write, so both share one file position. CFileFind keeps one entry read ahead, which is
 * how FindNextFile can tell whether more follow the current one.
 */
#include "platform/mfc/AfxFile.h"

#include "platform/win/FileInfo.h"
#include "platform/win/FileOps.h"
#include "platform/win/Files.h"
#include "platform/win/Handles.h"
#include "platform/win/NativePath.h"

#include <algorithm>
#include <cstring>

// ---- CTime ----

CTime::CTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    // struct tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. mktime
    // carries over fields out of range: January 32 turns into February 1.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    t_ = std::mktime(&tm);
}

// FILETIME counts 100 ns units, so the epoch difference is taken off in those units before
// dividing by 10,000,000. The fraction is dropped: 25,000,000 units past the epoch give 2 seconds.
CTime::CTime(const FILETIME& ft)
    : t_(std::time_t((LONGLONG(win::FileTimeToU64(ft)) - win::kEpochDelta) / 10000000)) {}

CTime CTime::GetCurrentTime() {
    return CTime(std::time(nullptr));
}

std::tm CTime::Local() const {
    std::tm tm{};
    // localtime_r fills the caller's struct, not a buffer shared between threads.
    localtime_r(&t_, &tm);
    return tm;
}
int CTime::GetYear() const {
    return Local().tm_year + 1900;
}
int CTime::GetMonth() const {
    return Local().tm_mon + 1;
}
int CTime::GetDay() const {
    return Local().tm_mday;
}
int CTime::GetHour() const {
    return Local().tm_hour;
}
int CTime::GetMinute() const {
    return Local().tm_min;
}
int CTime::GetSecond() const {
    return Local().tm_sec;
}
int CTime::GetDayOfWeek() const {
    // tm_wday has Sunday as 0, so the result runs from 1 for Sunday to 7 for Saturday.
    return Local().tm_wday + 1;
}

// ---- CFile ----

namespace {

CString NamePart(const CString& path) {
    const int slash = path.ReverseFind(u'/');
    // For "/a/b.txt" the last slash is at 2, so the name starts at 3; a path ending in a slash
    // gives an empty name.
    return slash < 0 ? path : path.Mid(slash + 1);
}

} // namespace

CFile::CFile(LPCTSTR fileName, UINT openFlags) {
    // Collects the failure from Open, then throws a heap copy, as catchers expect a pointer they
    // can Delete.
    CFileException e;
    if (!Open(fileName, openFlags, &e))
        AfxThrowFileException(e.m_cause, e.m_lOsError, e.m_strFileName.c_str());
}

CFile::~CFile() {
    // Abort rather than Close, because Close can throw and an exception leaving a destructor ends
    // the program.
    Abort();
}

BOOL CFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error) {
    // Reopening drops the file held so far, ignoring any error from closing it.
    Abort();
    flags_ = openFlags;
    share_ = openFlags & 0x70;
    DWORD access = 0;
    switch (openFlags & 3) {
    case modeRead:
        access = GENERIC_READ;
        break;
    case modeWrite:
        access = GENERIC_WRITE;
        break;
    default:
        access = GENERIC_READ | GENERIC_WRITE;
    }
    // Share modes are kept as asked: Linux does not enforce them.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // The flags say what to deny while Win32 wants what to allow, so each case is the complement:
    // denying writes leaves FILE_SHARE_READ.
    switch (share_) {
    case shareExclusive:
    case shareCompat:
        share = 0;
        break;
    case shareDenyWrite:
        share = FILE_SHARE_READ;
        break;
    case shareDenyRead:
        share = FILE_SHARE_WRITE;
        break;
    default:
        break;
    }
    // modeCreate alone empties an existing file; adding modeNoTruncate keeps its content and
    // creates the file if it is missing. Without modeCreate the file must exist.
    const DWORD creation = (openFlags & modeCreate)
                               ? ((openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS)
                               : OPEN_EXISTING;
    m_hFile = CreateFileW(fileName, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        // Read at once, before another call can replace the thread's last error.
        const DWORD err = GetLastError();
        if (error) {
            error->m_lOsError = LONG(err);
            error->m_cause = CFileException::OsErrorToException(LONG(err));
            error->m_strFileName = fileName ? fileName : u"";
        }
        return FALSE;
    }
    m_strFileName = win::FullPathName(fileName ? fileName : u"");
    return TRUE;
}

void CFile::Fail(DWORD error) const {
    AfxThrowFileException(CFileException::OsErrorToException(LONG(error)), LONG(error), m_strFileName);
}

UINT CFile::Read(void* buffer, UINT count) {
    if (count == 0) return 0;
    if (!buffer) AfxThrowInvalidArgException();
    DWORD n = 0;
    // At the end of the file ReadFile succeeds with fewer bytes, or 0, so a short count is a
    // normal result and not an error.
    if (!ReadFile(m_hFile, buffer, count, &n, nullptr)) Fail(GetLastError());
    return n;
}

void CFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    if (!buffer) AfxThrowInvalidArgException();
    DWORD n = 0;
    if (!WriteFile(m_hFile, buffer, count, &n, nullptr)) Fail(GetLastError());
    // A write that succeeds but stores fewer bytes is reported as a full disk, so returning
    // normally means all bytes were accepted.
    if (n != count) Fail(ERROR_DISK_FULL);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    LARGE_INTEGER distance, now;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(m_hFile, distance, &now, from)) Fail(GetLastError());
    return ULONGLONG(now.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
    LARGE_INTEGER zero, now;
    zero.QuadPart = 0;
    // Moving by 0 from the current position changes nothing but reports where it is.
    if (!SetFilePointerEx(m_hFile, zero, &now, FILE_CURRENT)) Fail(GetLastError());
    return ULONGLONG(now.QuadPart);
}

ULONGLONG CFile::GetLength() const {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_hFile, &size)) Fail(GetLastError());
    return ULONGLONG(size.QuadPart);
}

void CFile::SetLength(ULONGLONG length) {
    // SetEndOfFile cuts or extends at the file position, so the position is moved there and then
    // restored, but not past the new end: from 100, a length of 40 leaves it at 40 and a length of
    // 200 puts it back at 100.
    const ULONGLONG at = GetPosition();
    Seek(LONGLONG(length), begin);
    if (!SetEndOfFile(m_hFile)) Fail(GetLastError());
    Seek(LONGLONG(std::min(at, length)), begin);
}

void CFile::Flush() {
    if (m_hFile != INVALID_HANDLE_VALUE && !FlushFileBuffers(m_hFile)) Fail(GetLastError());
}

void CFile::Close() {
    if (m_hFile == INVALID_HANDLE_VALUE) return;
    const HANDLE h = m_hFile;
    // Cleared before CloseHandle, so if Fail throws, the destructor won't close the same handle
    // again.
    m_hFile = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) Fail(GetLastError());
}

void CFile::Abort() {
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}

CString CFile::GetFileName() const {
    return NamePart(m_strFileName);
}

CString CFile::GetFileTitle() const {
    return GetFileName();
}

BOOL CFile::GetStatus(LPCTSTR fileName, CFileStatus& status) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!fileName || !GetFileAttributesExW(fileName, GetFileExInfoStandard, &data)) return FALSE;
    status.m_ctime = CTime(data.ftCreationTime);
    status.m_mtime = CTime(data.ftLastWriteTime);
    status.m_atime = CTime(data.ftLastAccessTime);
    // The high half is widened before the shift, which would not fit in 32 bits: high 1 and low 5
    // give 4294967301.
    status.m_size = (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    status.m_attribute = BYTE(data.dwFileAttributes);
    const UnicodeString full = win::FullPathName(fileName);
    // A longer path is cut to leave room for the terminator in the fixed buffer.
    const std::size_t n = std::min<std::size_t>(full.size(), MAX_PATH - 1);
    std::copy_n(full.data(), n, status.m_szFullName);
    status.m_szFullName[n] = 0;
    return TRUE;
}

void CFile::Remove(LPCTSTR fileName) {
    if (!DeleteFileW(fileName)) {
        const DWORD err = GetLastError();
        AfxThrowFileException(CFileException::OsErrorToException(LONG(err)), LONG(err), fileName);
    }
}

void CFile::Rename(LPCTSTR oldName, LPCTSTR newName) {
    if (!MoveFileW(oldName, newName)) {
        const DWORD err = GetLastError();
        AfxThrowFileException(CFileException::OsErrorToException(LONG(err)), LONG(err), oldName);
    }
}

// ---- CStdioFile ----

BOOL CStdioFile::ReadString(CString& line) {
    line.Empty();
    std::u16string text;
    // Remembered before reading, since a byte order mark is dropped only as the very first unit of
    // the file; elsewhere 0xFEFF stays in the text.
    const bool atStart = GetPosition() == 0;
    char buf[512];
    bool any = false;
    for (;;) {
        const ULONGLONG chunkStart = GetPosition();
        const UINT got = CFile::Read(buf, sizeof buf);
        const UINT units = got / 2;
        if (units == 0) break; // the end (an odd last byte is no unit)
        any = true;
        UINT i = 0;
        bool ended = false;
        for (; i < units; ++i) {
            // Low byte first. The casts to uint8_t keep bytes from 0x80 up from being
            // sign-extended into the other half.
            const char16_t c = char16_t(std::uint8_t(buf[2 * i]) | std::uint8_t(buf[2 * i + 1]) << 8);
            if (c == 0xFEFF && atStart && chunkStart == 0 && i == 0) continue;
            if (c == u'\n') {
                ended = true;
                ++i;
                break;
            }
            text += c;
        }
        if (ended) {
            // Give back what lies past the line, so the position is right after it.
            Seek(LONGLONG(chunkStart + 2 * i), begin);
            break;
        }
        // A short chunk means the end of the file; a full one without a newline means the line
        // goes on in the next chunk.
        if (got < sizeof buf) break;
    }
    // FALSE means no unit was left to read. An empty line returns TRUE, because its newline was
    // read.
    if (!any) return FALSE;
    if (TextMode() && !text.empty() && text.back() == u'\r') text.pop_back();
    line = CString(std::move(text));
    return TRUE;
}

void CStdioFile::WriteString(LPCTSTR text) {
    if (!text) AfxThrowInvalidArgException();
    std::string bytes;
    for (const WideChar* p = text; *p; ++p) {
        // In text mode a newline is stored as the bytes 0D 00 0A 00, and ReadString takes the
        // carriage return off again.
        if (*p == u'\n' && TextMode()) bytes += {'\r', '\0'};
        bytes += {char(*p & 0xFF), char(*p >> 8)};
    }
    Write(bytes.data(), UINT(bytes.size()));
}

// ---- CFileFind ----

BOOL CFileFind::FindFile(LPCTSTR name, DWORD) {
    Close();
    const CString pattern = name && *name ? CString(name) : CString(u"*.*");
    // The first match goes into next_, not current_, so FindNextFile must be called once before
    // the getters have an entry.
    find_ = FindFirstFileW(pattern, &next_);
    if (find_ == INVALID_HANDLE_VALUE) return FALSE;
    hasNext_ = true;
    const int slash = pattern.ReverseFind(u'/');
    root_ = slash < 0 ? CString(win::CurrentDirectory()) : (slash == 0 ? CString(u"/") : pattern.Left(slash));
    return TRUE;
}

BOOL CFileFind::FindNextFile() {
    if (!hasNext_) return FALSE;
    current_ = next_;
    found_ = true;
    hasNext_ = FindNextFileW(find_, &next_) != 0;
    // FALSE on the last entry still leaves that entry in current_. With matches a and b, the first
    // call gives a and TRUE, the second b and FALSE, so callers handle the entry before testing
    // the result.
    return hasNext_ ? TRUE : FALSE;
}

void CFileFind::Close() {
    if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
    find_ = INVALID_HANDLE_VALUE;
    hasNext_ = found_ = false;
}

CString CFileFind::GetFileName() const {
    return found_ ? CString(current_.cFileName) : CString();
}

CString CFileFind::GetFilePath() const {
    if (!found_) return {};
    // The root already ends in a slash, so adding another would give "//name".
    return root_ == u"/" ? u"/" + GetFileName() : root_ + u"/" + GetFileName();
}

CString CFileFind::GetFileTitle() const {
    const CString name = GetFileName();
    const int dot = name.ReverseFind(u'.');
    // A dot at index 0 doesn't start an extension: ".profile" stays whole, while "a.tar.gz"
    // becomes "a.tar".
    return dot > 0 ? name.Left(dot) : name;
}

ULONGLONG CFileFind::GetLength() const {
    return (ULONGLONG(current_.nFileSizeHigh) << 32) | current_.nFileSizeLow;
}

BOOL CFileFind::GetLastWriteTime(FILETIME* time) const {
    if (!found_ || !time) return FALSE;
    *time = current_.ftLastWriteTime;
    return TRUE;
}

BOOL CFileFind::GetLastWriteTime(CTime& time) const {
    if (!found_) return FALSE;
    time = CTime(current_.ftLastWriteTime);
    return TRUE;
}

BOOL CFileFind::IsDots() const {
    const std::u16string_view n(current_.cFileName);
    // A caller descending into subdirectories has to skip these two entries, or it would loop
    // through the same directory or climb to its parent.
    return found_ && IsDirectory() && (n == u"." || n == u"..");
}
