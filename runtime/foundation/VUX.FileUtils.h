#pragma once
// File-name arithmetic and file-system calls on UTF-16 paths, file streams (plain, mapped,
// clipped, temporary), folder searches and file times.
//
// Paths are POSIX: '/' is the only delimiter, there are no drives, no long-path prefix and no
// 8.3 names. Windows-only questions get the fixed answers a Linux system has:
// WideExtractFileDrive is empty, WideDriveType is DRIVE_NO_ROOT_DIR, WideDriveInfo fails,
// WideGetShortFileName gives the path back and WideExpandFileName only makes paths absolute.
// Hidden files are those whose name begins with '.'; special files (devices, FIFOs, sockets,
// broken links) carry the system attribute and are passed over by searches.
//
// Failures are reported by results (false, -1, empty) and never raised, except by
// WideTempPath and WideTempFileName.
//
// Threading: the routines are stateless and safe on any thread. Streams and searches belong to
// one thread at a time, except TVUXSearch::Stop, which may be called from any thread.

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/win/FileFind.h"
#include "platform/win/Files.h" // attribute constants
#include "runtime/foundation/VUX.SysUtils.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <utility>

class TCanvas;

// Buffers of the wide system calls.
using TWidePath = std::array<WideChar, 261>;
using TWideLongPath = std::array<WideChar, 32767>;
void ClearWidePath(TWidePath& path);
void ClearWideLongPath(TWideLongPath& path);

constexpr WideChar PathDelim = u'/';

// Drive types.
constexpr Cardinal DRIVE_UNKNOWN = 0;
constexpr Cardinal DRIVE_NO_ROOT_DIR = 1;

// --- Names and extensions -----------------------------------------------------------------

UnicodeString WideExtractFileName(const UnicodeString& path);
// Up to and including the last '/'.
UnicodeString WideExtractFilePath(const UnicodeString& path);
// Without the final '/', except for the root "/".
UnicodeString WideExtractFileDir(const UnicodeString& path);
UnicodeString WideExtractDirName(const UnicodeString& folder);
UnicodeString WideExtractFileDirName(const UnicodeString& path);
UnicodeString WideExtractFileDrive(const UnicodeString& path);
// From the last '.' when it comes after the last ' ' and '/'; with doubleExt the extension
// before it too (".tar.gz").
UnicodeString WideExtractFileExt(const UnicodeString& path, bool doubleExt = false);
// The extension without its dot, upper case.
UnicodeString WideExtractFileFormat(const UnicodeString& path);
UnicodeString WideExtractFileNameWithoutExt(const UnicodeString& path);
UnicodeString WideChangeFileExt(const UnicodeString& path, const UnicodeString& extension,
                                bool doubleExt = false);
bool WideIsDoubleExtFile(const UnicodeString& path);
// Extension lists: "*.mp3;*.ogg;" (every entry ends with ';'), compared ignoring case.
bool WideIsOurFile(const UnicodeString& extList, const UnicodeString& path, bool doubleExt = false);
bool WideIsOurFileEx(const UnicodeString& extList, const UnicodeString& extension);
// 1-based position of the last character of text that is one of delimiters, 0 when none.
Integer WideLastDelimiter(const UnicodeString& delimiters, const UnicodeString& text);
Integer WideLastDelimiter(const WideChar* delimiters, Integer delimitersLength, const WideChar* text,
                          Integer textLength);
UnicodeString WideIncludeTrailingPathDelimiter(const UnicodeString& path);
// Characters a file name must not hold (quotes, < > * : ? | / \) become '_'.
UnicodeString WideFixupFileName(const UnicodeString& name);
// Cleans each folder part of outside text so the result cannot climb out of its folder: bad
// characters and control characters removed, leading spaces and trailing spaces and dots
// removed (so ".." vanishes), at most 255 characters, empty parts dropped. Ends with '/' only
// when the input did; never begins with one.
UnicodeString WideValidateFoldersNames(const UnicodeString& path);
// The path, or "name (2).ext", "name (3).ext", ... whichever does not exist yet.
UnicodeString WideGetFreeFileName(const UnicodeString& path);
// Shortens path folder by folder until other begins with it (ignoring case).
bool WideGetMinimalCommonPath(UnicodeString& path, const UnicodeString& other);
bool IsUrlFileName(const UnicodeString& text);
// Replaces folder names after the first delimiter by "..." from the left until the path's
// width (by textWidth, the canvas's measure) is at most width or no folder is left.
void vuxFitFileName(const std::function<Integer(const UnicodeString&)>& textWidth, Integer width,
                    UnicodeString& path);
// The same with the widths of the canvas's current font.
void vuxFitFileName(TCanvas* canvas, Integer width, UnicodeString& path);

// --- File system --------------------------------------------------------------------------

// fmCreate (0xFF00) creates or truncates for reading and writing; other modes open an existing
// file with the mode's access (the share bits are kept, not enforced). A descriptor, or -1.
THandle WideFileCreate(const UnicodeString& path, Cardinal mode, Cardinal flags = 0);
bool WideFileExists(const UnicodeString& path);
bool WideDirectoryExists(const UnicodeString& path);
// The attributes, or -1 for an empty path or a failure.
Integer WideFileGetAttr(const UnicodeString& path);
bool WideFileGetAttr(const UnicodeString& path, Cardinal& attributes);
// Only the read-only attribute can change (0 makes the file writable).
bool WideFileSetAttr(const UnicodeString& path, Cardinal attributes);
// 0 when the file cannot be examined.
Int64 WideFileSize(const UnicodeString& path);
bool WideDriveInfo(WideChar drive, Cardinal& serialNumber, UnicodeString& title);
UnicodeString WideDriveTitle(const UnicodeString& drive, const UnicodeString& defaultName);
UnicodeString WideDriveTitle(const UnicodeString& drive);
Cardinal WideDriveType(WideChar drive);
// Atomic: an existing target is replaced whole or not at all.
bool WideCopyFile(const UnicodeString& source, const UnicodeString& target, bool failIfExists);
bool WideMoveFile(const UnicodeString& source, const UnicodeString& target);
bool WideDeleteFile(const UnicodeString& path);
// Removes an empty folder.
bool WideDeleteDirectory(const UnicodeString& path);
// The folder's files and, when recursive, sub-folders (depth first, stopping at the first
// failure), then the folder itself. Links to folders are removed, never followed.
bool WideDeleteDirectoryFull(const UnicodeString& folder, bool recursive);
// Copies the files and folders of source into target (created as needed), hidden ones too,
// overwriting files, stopping at the first failure. Links to folders are not followed.
bool WideCopyDirectoryContent(const UnicodeString& source, const UnicodeString& target);
// Copies the folder into targetParent + its own name.
bool WideCopyDirectory(const UnicodeString& source, const UnicodeString& targetParent);
bool WideMakePath(const UnicodeString& path);
// The absolute form when the path holds "./" or "../" parts; otherwise the path.
UnicodeString WideExpandFileName(const UnicodeString& path);
UnicodeString WideGetShortFileName(const UnicodeString& path);
// With a trailing '/'.
UnicodeString WideGetCurrentDir();
bool WideSetCurrentDir(const UnicodeString& path);
// The per-user temporary folder with a trailing '/'; raises EOSError on failure.
UnicodeString WideTempPath();
// A new empty file (created exclusively, mode 0600) in the temporary folder; raises on failure.
UnicodeString WideTempFileName(const UnicodeString& prefix);
UnicodeString WideSelfExeName();
UnicodeString WideSelfPath();

// --- Command line -------------------------------------------------------------------------

// One parameter from p: characters 1..32 and pairs of quotes are skipped first; a parameter
// ends at a character of code 32 or less outside quotes; quotes are removed. Returns where the
// next one starts.
const WideChar* WideGetParamStr(const WideChar* p, UnicodeString& param);
Integer WideParamCount();
// 0 is WideSelfExeName; past the end empty.
UnicodeString WideParamStr(Integer index);
// The parameters after the program name joined by CR LF.
UnicodeString WideExpandCommandLineParameters();
// "-name value", "/name=value", "/name": value is the next token unless it is another switch.
bool WideFindSwitch(const UnicodeString& commandLine, const UnicodeString& name, UnicodeString& value);
bool WideFindSwitch(const UnicodeString& commandLine, const UnicodeString& name);

// --- File streams -------------------------------------------------------------------------

// A handle stream that opens its file by name (WideFileCreate) and closes it. A failed open
// raises nothing: check GetIsValid.
class TVUXFileStream : public THandleStream {
    ZOLV_CLASS(TVUXFileStream, THandleStream)
public:
    TVUXFileStream(const UnicodeString& fileName, Cardinal mode, Cardinal flags = 0);
    ~TVUXFileStream() override;

    bool GetIsValid() const { return handle_ != INVALID_THANDLE; }
    virtual Int64 GetSize();
    Int64 Size() override { return GetSize(); }
    const UnicodeString& FileName() const { return fileName_; }

protected:
    void CloseHandle();

    UnicodeString fileName_;
};

// A read-only stream over a file mapped in windows of up to 1 MiB.
class TVUXMappedFileStream : public TVUXFileStream {
    ZOLV_CLASS(TVUXMappedFileStream, TVUXFileStream)
public:
    TVUXMappedFileStream(const UnicodeString& fileName, Cardinal flags = 0);
    ~TVUXMappedFileStream() override;

    // Raises Exception "<class>.BlockRead fails (wanted / position / size)" when the file gives
    // fewer bytes than its recorded size promises.
    Int64 Read(void* buffer, Int64 count) override;
    // Raises Exception "<class>: Write not supports!".
    Int64 Write(const void* buffer, Int64 count) override;
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;
    using TStream::Read;
    using TStream::Write;
    Int64 GetSize() override { return fileSize_; }
    void SetSize(Int64) override;

    void MapView();
    void UnmapView();

    static constexpr Cardinal WindowSize = 1048576;

private:
    Int64 viewOffset_ = 0;
    Cardinal granularity_ = 65536;
    Cardinal viewLength_ = 0;
    Byte* viewBase_ = nullptr;
    Int64 fileSize_ = 0;
    Int64 position_ = 0;
    bool mappable_ = false;
};

// A read-only window on a region of a file; position 0 is the region's start.
class TVUXClippedFileStream : public TVUXFileStream {
    ZOLV_CLASS(TVUXClippedFileStream, TVUXFileStream)
public:
    TVUXClippedFileStream(const UnicodeString& fileName, Int64 offset, Int64 size);

    Int64 Read(void* buffer, Int64 count) override;
    // Writes nothing.
    Int64 Write(const void* buffer, Int64 count) override;
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;
    using TStream::Read;
    using TStream::Write;
    Int64 GetSize() override { return size_; }
    // Where the window starts in the file.
    Int64 Offset() const { return offset_; }
    void SetSize(Int64) override {}

private:
    Int64 offset_ = 0;
    Int64 size_ = 0;
    Int64 position_ = 0;
};

// A new unique file in the temporary folder, deleted when the stream is freed.
class TVUXTemporaryFileStream : public TVUXFileStream {
    ZOLV_CLASS(TVUXTemporaryFileStream, TVUXFileStream)
public:
    explicit TVUXTemporaryFileStream(const UnicodeString& prefix);
    ~TVUXTemporaryFileStream() override;
};

// --- Folder searches ----------------------------------------------------------------------

enum TVUXFindFileObject { ffoFile, ffoFolder };
using TVUXFindFileObjects = TSet<TVUXFindFileObject, Byte>;

// One open search; closed by WideFindFileNext at the end or by WideFindFileClose.
class TVUXFindFileInfo {
public:
    TVUXFindFileInfo() = default;
    ~TVUXFindFileInfo();
    TVUXFindFileInfo(const TVUXFindFileInfo&) = delete;
    TVUXFindFileInfo& operator=(const TVUXFindFileInfo&) = delete;

    UnicodeString GetFullFileName() const { return FilePath + FileName; }
    Int64 GetFileSize() const;
    // ".", ".." and entries with the system attribute.
    bool IsInternal() const;

    UnicodeString FileName;
    TVUXFindFileObject FileObject = ffoFile;
    UnicodeString FilePath; // with a trailing '/'
    WIN32_FIND_DATAW FindData{};
    UnicodeString Exts;
    HANDLE FindHandle = INVALID_HANDLE_VALUE;
    TVUXFindFileObjects Objects;
};

bool WideFindFileFirstMasked(const UnicodeString& folder, const UnicodeString& extList,
                             const UnicodeString& mask, std::unique_ptr<TVUXFindFileInfo>& info,
                             TVUXFindFileObjects objects);
bool WideFindFileFirst(const UnicodeString& folder, TVUXFindFileObjects objects,
                       std::unique_ptr<TVUXFindFileInfo>& info);
bool WideFindFileFirst(const UnicodeString& folder, const UnicodeString& extList, TVUXFindFileObjects objects,
                       std::unique_ptr<TVUXFindFileInfo>& info);
// At the end closes the search, frees the info and returns false.
bool WideFindFileNext(std::unique_ptr<TVUXFindFileInfo>& info);
void WideFindFileClose(std::unique_ptr<TVUXFindFileInfo>& info);
// The first file matching path + "*": its actual name (without folder) and size.
bool WideFindFile(const UnicodeString& path, UnicodeString& name, Int64& size);
// Calls receiver->DoAdd with the full name of every entry that passes, in search order.
void WideFindFileEnumerate(const UnicodeString& folder, const UnicodeString& extList,
                           const UnicodeString& mask, TVUXFindFileObjects objects, IStringReceiver* receiver);
void WideFindFileEnumerate(const UnicodeString& folder, const UnicodeString& extList,
                           TVUXFindFileObjects objects, IStringReceiver* receiver);
void WideFindFileEnumerate(const UnicodeString& folder, TVUXFindFileObjects objects,
                           IStringReceiver* receiver);

using TVUXSearchDirFilter = TDelegate<void(TObject* sender, const UnicodeString& folder, bool& canProcess)>;

// Walks a folder tree on the calling thread and hands each file's full name to the receiver at
// once; sub-folders are visited depth first in logical order ("B1", "B9", "B10").
class TVUXSearch : public TObject {
    ZOLV_CLASS(TVUXSearch, TObject)
public:
    explicit TVUXSearch(IStringReceiver* receiver);
    ~TVUXSearch() override;

    void SetPath(const UnicodeString& path);
    const UnicodeString& GetPath() const { return path_; }
    void Start(bool recursive);
    // Ends a running scan after the current entry (from the receiver, the filter or any thread).
    void Stop() { active_.store(false, std::memory_order_relaxed); }
    bool GetActive() const { return active_.load(std::memory_order_relaxed); }
    bool GetRecursive() const { return recursive_; }

    UnicodeString Exts;
    TVUXSearchDirFilter OnDirFilter;

protected:
    virtual void ScanDirectory(const UnicodeString& folder);
    virtual bool CanScanDirectory(const UnicodeString& folder);

private:
    std::atomic<bool> active_{false};
    ComPtr<IStringReceiver> receiver_;
    UnicodeString path_;
    bool recursive_ = false;
    // Folders entered by the running scan (device, inode): a link back up the tree is entered
    // once, never in an endless loop.
    std::set<std::pair<UInt64, UInt64>> visited_;
};

// File times in local time; 0 for a missing path or a folder.
class TVUXFileDateTimeHelper {
public:
    TVUXFileDateTimeHelper() = delete;

    static TDateTime GetCreationTime(const UnicodeString& fileName);
    static TDateTime GetLastAccessTime(const UnicodeString& fileName);
    static TDateTime GetLastEditingTime(const UnicodeString& fileName);
    // Through the DOS form (two seconds, 1980..2107); 0 when that fails.
    static TDateTime DecodeTime(const FILETIME& time);
    static bool GetFileData(const UnicodeString& fileName, WIN32_FIND_DATAW& data);
};
