#pragma once
// Files of the class library over the file calls of platform/win: CFile (binary), CStdioFile
// (lines of UTF-16 LE units, read and written by hand, never as wchar_t; in text mode CR LF ends
// a line when read, and '\n' is written as CR LF), CFileFind over FindFirstFileW, CFileStatus,
// and CTime. Failures throw CFileException (by pointer) with the cause and the system's error,
// except from Open, which reports them in the exception record it is given.
//
// Threading: a file object is used by one thread at a time.

#include "platform/mfc/AfxString.h"
#include "platform/win/FileFind.h"

#include <ctime>

class CTime {
public:
    CTime() = default;
    explicit CTime(std::time_t t) : t_(t) {}
    CTime(int year, int month, int day, int hour, int minute, int second);
    explicit CTime(const FILETIME& ft);
    static CTime GetCurrentTime();
    std::time_t GetTime() const { return t_; }
    // Local time parts.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const; // 1 = Sunday
    friend bool operator==(const CTime& a, const CTime& b) { return a.t_ == b.t_; }
    friend bool operator<(const CTime& a, const CTime& b) { return a.t_ < b.t_; }

private:
    std::tm Local() const;
    std::time_t t_ = 0;
};

struct CFileStatus {
    CTime m_ctime;
    CTime m_mtime;
    CTime m_atime;
    ULONGLONG m_size = 0;
    BYTE m_attribute = 0;
    WideChar m_szFullName[MAX_PATH] = {};
};

class CFile : public CObject {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        typeUnicode = 0x40000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    // Throws CFileException when the file cannot be opened.
    CFile(LPCTSTR fileName, UINT openFlags);
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // FALSE on failure, with the cause in *error when given.
    virtual BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr);
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    ULONGLONG GetPosition() const;
    ULONGLONG GetLength() const;
    void SetLength(ULONGLONG length);
    void Flush();
    virtual void Close();
    // Closes without throwing.
    void Abort();
    CString GetFileName() const;
    CString GetFilePath() const { return m_strFileName; }
    CString GetFileTitle() const;
    UINT GetShareMode() const { return share_; }
    HANDLE m_hFile = INVALID_HANDLE_VALUE;

    static BOOL GetStatus(LPCTSTR fileName, CFileStatus& status);
    static void Remove(LPCTSTR fileName);
    static void Rename(LPCTSTR oldName, LPCTSTR newName);

protected:
    [[noreturn]] void Fail(DWORD error) const;
    CString m_strFileName;
    UINT flags_ = 0;
    UINT share_ = 0;
};

class CStdioFile : public CFile {
public:
    CStdioFile() = default;
    CStdioFile(LPCTSTR fileName, UINT openFlags) : CFile(fileName, openFlags) {}
    // Reads the next line without its end (a mark FF FE at the start of the file is skipped);
    // FALSE at the end of the file.
    virtual BOOL ReadString(CString& line);
    // Writes the text's units; in text mode each '\n' as CR LF.
    virtual void WriteString(LPCTSTR text);

private:
    bool TextMode() const { return !(flags_ & typeBinary); }
};

class CFileFind : public CObject {
public:
    CFileFind() = default;
    ~CFileFind() override { Close(); }
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;
    // Starts a search ("*.*" in the current folder without a name); FindNextFile then steps
    // to each match and answers FALSE once it is on the last.
    BOOL FindFile(LPCTSTR name = nullptr, DWORD flags = 0);
    BOOL FindNextFile();
    void Close();
    CString GetFileName() const;
    CString GetFilePath() const;
    CString GetFileTitle() const;
    CString GetRoot() const { return root_; }
    ULONGLONG GetLength() const;
    BOOL GetLastWriteTime(FILETIME* time) const;
    BOOL GetLastWriteTime(CTime& time) const;
    BOOL IsDirectory() const { return (current_.dwFileAttributes & 0x10) != 0; }
    BOOL IsDots() const;
    BOOL IsReadOnly() const { return (current_.dwFileAttributes & 0x01) != 0; }
    BOOL IsHidden() const { return (current_.dwFileAttributes & 0x02) != 0; }

private:
    HANDLE find_ = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW next_{};
    WIN32_FIND_DATAW current_{};
    bool hasNext_ = false;
    bool found_ = false;
    CString root_;
};
