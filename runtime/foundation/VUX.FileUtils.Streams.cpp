// File streams, folder searches and file times of VUX.FileUtils.
#include "runtime/foundation/VUX.FileUtils.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/CaseFold.h"
#include "platform/win/FileInfo.h"
#include "platform/win/FileMapping.h"
#include "platform/win/Files.h"
#include "platform/win/NativePath.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// --- TVUXFileStream -----------------------------------------------------------------------

ZOLV_CLASS_IMPL(TVUXFileStream)

TVUXFileStream::TVUXFileStream(const UnicodeString& fileName, Cardinal mode, Cardinal flags)
    : THandleStream(WideFileCreate(fileName, mode, flags)), fileName_(fileName) {}

// Closes the descriptor here because the handle belongs to this class: the constructor opened it
// through WideFileCreate. After a failed open the handle is INVALID_THANDLE and nothing is closed.
TVUXFileStream::~TVUXFileStream() {
    CloseHandle();
}

// Can be called more than once: the handle is set to INVALID_THANDLE after the close, so a second
// call does nothing. TVUXTemporaryFileStream depends on this, because its destructor closes first
// and the base destructor then calls this again. Without the reset a descriptor number already
// reused elsewhere could be closed.
void TVUXFileStream::CloseHandle() {
    if (handle_ != INVALID_THANDLE) ::close(int(handle_));
    handle_ = INVALID_THANDLE;
}

// An unopened stream reports 0 instead of asking the system about an invalid descriptor.
Int64 TVUXFileStream::GetSize() {
    if (!GetIsValid()) return 0;
    return THandleStream::Size();
}

// --- TVUXMappedFileStream -----------------------------------------------------------------

ZOLV_CLASS_IMPL(TVUXMappedFileStream)

TVUXMappedFileStream::TVUXMappedFileStream(const UnicodeString& fileName, Cardinal flags)
    : TVUXFileStream(fileName, fmOpenRead | fmShareDenyNone, flags) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    // A reported 0 leaves the member's initial value in place, since MapView divides by
    // granularity_. This must be settled before the first MapView call below.
    if (info.dwAllocationGranularity) granularity_ = info.dwAllocationGranularity;
    if (!GetIsValid()) return;
    struct stat st {};
    if (fstat(int(handle_), &st) != 0) return;
    // The size is taken once, at opening. Read and Seek are bounded by it, so data appended later
    // stays out of reach of this stream.
    fileSize_ = st.st_size;
    // Only regular files map; anything else is read through the descriptor.
    mappable_ = S_ISREG(st.st_mode) && fileSize_ > 0;
    if (mappable_) MapView();
}

TVUXMappedFileStream::~TVUXMappedFileStream() {
    UnmapView();
}

// Replaces the current window with one that covers position_. On each early return the old window
// is already gone and viewBase_ is null, which Read takes as the sign to use the descriptor.
void TVUXMappedFileStream::MapView() {
    UnmapView();
    if (!mappable_) return;
    // A mapping has to start on an aligned offset, so the position is rounded down. With a
    // granularity of 65536 and position 70000 the window starts at 65536, and the wanted byte lies
    // 4464 bytes into it.
    const Int64 offset = position_ - position_ % granularity_;
    // The file may have shrunk since it was opened: touching mapped pages past its end would
    // fault, so the window never reaches past the current end.
    struct stat st {};
    const Int64 current = fstat(int(handle_), &st) == 0 ? std::min<Int64>(st.st_size, fileSize_) : 0;
    const Int64 length = std::min<Int64>(WindowSize, current - offset);
    if (length <= 0) return;
    void* p = mmap(nullptr, std::size_t(length), PROT_READ, MAP_SHARED, int(handle_), off_t(offset));
    if (p == MAP_FAILED) {
        // One failed mapping turns mapping off for the rest of the stream's life, so later reads
        // go straight to pread and do not retry mmap for each block.
        mappable_ = false;
        return;
    }
    viewBase_ = static_cast<Byte*>(p);
    viewOffset_ = offset;
    viewLength_ = Cardinal(length);
}

void TVUXMappedFileStream::UnmapView() {
    if (viewBase_) munmap(viewBase_, viewLength_);
    viewBase_ = nullptr;
    viewLength_ = 0;
}

// Reads all of count, cut to what is left before fileSize_, or throws; a short result therefore
// means the end of the file was reached. Each pass takes what the current window holds and then
// moves on, so one call may cross several windows. A count of zero or less, or a position at the
// end, returns 0.
Int64 TVUXMappedFileStream::Read(void* buffer, Int64 count) {
    count = std::min(count, fileSize_ - position_);
    if (count <= 0) return 0;
    auto* out = static_cast<Byte*>(buffer);
    Int64 wanted = count;
    while (wanted > 0) {
        Int64 n = 0;
        if (mappable_ && (!viewBase_ || position_ < viewOffset_ || position_ >= viewOffset_ + viewLength_))
            MapView();
        // Checked again after MapView, because the new window may be absent or may end before
        // position_ when the file has shrunk. In that case the descriptor is tried instead.
        if (viewBase_ && position_ >= viewOffset_ && position_ < viewOffset_ + viewLength_) {
            n = std::min<Int64>(wanted, viewOffset_ + viewLength_ - position_);
            std::memcpy(out, viewBase_ + (position_ - viewOffset_), std::size_t(n));
        } else if (GetIsValid()) {
            // pread takes the position as an argument, so position_ alone decides where reading
            // happens and the descriptor's own offset plays no part.
            const ssize_t got = pread(int(handle_), out, std::size_t(wanted), off_t(position_));
            n = got > 0 ? got : 0;
        }
        // No progress means an error, a file shorter than at opening, or an invalid handle;
        // without the throw the loop would run forever. Blocks copied before this point have
        // already moved position_.
        if (n == 0)
            throw Exception(ClassName() + u".BlockRead fails (%d / %d / %d)", {wanted, position_, fileSize_});
        out += n;
        position_ += n;
        wanted -= n;
    }
    return count;
}

Int64 TVUXMappedFileStream::Write(const void*, Int64) {
    throw Exception(ClassName() + u": Write not supports!");
}

void TVUXMappedFileStream::SetSize(Int64) {
    throw Exception(ClassName() + u": Write not supports!");
}

// The result is held between 0 and fileSize_ rather than failing. In a 100-byte file, soEnd with
// -30 gives 70, and a further soCurrent with 50 gives 100, not 120.
Int64 TVUXMappedFileStream::Seek(Int64 offset, TSeekOrigin origin) {
    const Int64 base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : fileSize_;
    position_ = std::clamp<Int64>(base + offset, 0, fileSize_);
    return position_;
}

// --- TVUXClippedFileStream ----------------------------------------------------------------

ZOLV_CLASS_IMPL(TVUXClippedFileStream)

TVUXClippedFileStream::TVUXClippedFileStream(const UnicodeString& fileName, Int64 offset, Int64 size)
    : TVUXFileStream(fileName, fmOpenRead | fmShareDenyNone) {
    const Int64 fileSize = GetIsValid() ? THandleStream::Size() : 0;
    // The requested range is cut to the file: with 1000 bytes, offset 900 and size 500, offset_
    // becomes 900 and size_ 100. The offset must be fixed first, since the size limit is derived
    // from it. An unopened file gives 0 for both, so reads return 0.
    offset_ = std::clamp<Int64>(offset, 0, std::max<Int64>(fileSize, 0));
    size_ = std::clamp<Int64>(size, 0, fileSize - offset_);
}

// position_ counts from the start of the clipped range, so offset_ is added for the system call.
// Unlike TVUXMappedFileStream::Read this does not throw on an early end or an error; it returns
// the number of bytes obtained and advances by just that many.
Int64 TVUXClippedFileStream::Read(void* buffer, Int64 count) {
    count = std::min(count, size_ - position_);
    if (count <= 0) return 0;
    Int64 done = 0;
    while (done < count) {
        const ssize_t n = pread(int(handle_), static_cast<Byte*>(buffer) + done, std::size_t(count - done),
                                off_t(offset_ + position_ + done));
        // A signal that interrupts the call before any data arrives is no failure, so the same
        // piece is requested again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    position_ += done;
    return done;
}

Int64 TVUXClippedFileStream::Write(const void*, Int64) {
    return 0;
}

Int64 TVUXClippedFileStream::Seek(Int64 offset, TSeekOrigin origin) {
    const Int64 base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
    position_ = std::clamp<Int64>(base + offset, 0, size_);
    return position_;
}

// --- TVUXTemporaryFileStream --------------------------------------------------------------

ZOLV_CLASS_IMPL(TVUXTemporaryFileStream)

namespace {
// Runs while the base class is being constructed. Turning the exception into an empty name lets
// construction finish: WideFileCreate answers an empty path with INVALID_THANDLE, and the
// destructor then has no file to delete.
UnicodeString NewTempFile(const UnicodeString& prefix) {
    try {
        return WideTempFileName(prefix);
    } catch (const EOSError&) {
        return {}; // reported through GetIsValid
    }
}
} // namespace

TVUXTemporaryFileStream::TVUXTemporaryFileStream(const UnicodeString& prefix)
    : TVUXFileStream(NewTempFile(prefix), fmCreate) {}

// The descriptor is closed before the file is deleted, which the base destructor would do too
// late. An empty name means no temporary file was obtained.
TVUXTemporaryFileStream::~TVUXTemporaryFileStream() {
    CloseHandle();
    if (!fileName_.empty()) WideDeleteFile(fileName_);
}

// --- Folder searches ----------------------------------------------------------------------

TVUXFindFileInfo::~TVUXFindFileInfo() {
    // The search handle lives exactly as long as this object, so dropping the unique_ptr on any
    // return path also ends the search.
    if (FindHandle != INVALID_HANDLE_VALUE) FindClose(FindHandle);
}

Int64 TVUXFindFileInfo::GetFileSize() const {
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return (Int64(FindData.nFileSizeHigh) << 32) | FindData.nFileSizeLow;
}

bool TVUXFindFileInfo::IsInternal() const {
    const UnicodeStringView name(FindData.cFileName);
    return name == u"." || name == u".." || (FindData.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM);
}

namespace {

// Copies the raw find data into FileName and FileObject, then decides whether the entry counts.
// The fields are overwritten for rejected entries too, so they are meaningful to a caller only
// after a true result. The extension list applies to files alone; folders pass once Objects
// contains ffoFolder.
bool CheckEntry(TVUXFindFileInfo& info) {
    info.FileName = info.FindData.cFileName;
    info.FileObject = (info.FindData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? ffoFolder : ffoFile;
    if (info.IsInternal() || !info.Objects.Contains(info.FileObject)) return false;
    return info.FileObject == ffoFolder || info.Exts.empty() ||
           WideIsOurFileEx(info.Exts, WideExtractFileExt(info.FileName));
}

} // namespace

// Hands over info only when a matching entry was found; in every other case it is left null. The
// caller's previous search is closed first, even if the new one fails. The raw search may begin
// with entries that CheckEntry refuses, such as ".", so it is advanced to the first accepted one.
bool WideFindFileFirstMasked(const UnicodeString& folder, const UnicodeString& extList,
                             const UnicodeString& mask, std::unique_ptr<TVUXFindFileInfo>& info,
                             TVUXFindFileObjects objects) {
    info.reset();
    if (objects.Empty()) return false;
    auto r = std::make_unique<TVUXFindFileInfo>();
    r->FilePath = WideIncludeTrailingPathDelimiter(folder);
    r->Exts = extList;
    r->Objects = objects;
    r->FindHandle = FindFirstFileW((r->FilePath + mask).c_str(), &r->FindData);
    if (r->FindHandle == INVALID_HANDLE_VALUE) return false;
    while (!CheckEntry(*r))
        if (!FindNextFileW(r->FindHandle, &r->FindData)) return false;
    info = std::move(r);
    return true;
}

bool WideFindFileFirst(const UnicodeString& folder, TVUXFindFileObjects objects,
                       std::unique_ptr<TVUXFindFileInfo>& info) {
    return WideFindFileFirstMasked(folder, {}, u"*", info, objects);
}

bool WideFindFileFirst(const UnicodeString& folder, const UnicodeString& extList, TVUXFindFileObjects objects,
                       std::unique_ptr<TVUXFindFileInfo>& info) {
    return WideFindFileFirstMasked(folder, extList, u"*", info, objects);
}

// When nothing is left the search is closed and info becomes null, so a further call returns false
// instead of using an ended search.
bool WideFindFileNext(std::unique_ptr<TVUXFindFileInfo>& info) {
    if (!info) return false;
    while (FindNextFileW(info->FindHandle, &info->FindData))
        if (CheckEntry(*info)) return true;
    info.reset();
    return false;
}

void WideFindFileClose(std::unique_ptr<TVUXFindFileInfo>& info) {
    info.reset();
}

bool WideFindFile(const UnicodeString& path, UnicodeString& name, Int64& size) {
    name.clear();
    size = 0;
    std::unique_ptr<TVUXFindFileInfo> info;
    // The appended "*" makes this a prefix search: asking for "song" can find "song.mp3". The
    // first accepted file in listing order supplies both name and size.
    if (!WideFindFileFirstMasked(WideExtractFilePath(path), {}, WideExtractFileName(path) + u"*", info,
                                 {ffoFile}))
        return false;
    name = info->FileName;
    size = info->GetFileSize();
    return true;
}

void WideFindFileEnumerate(const UnicodeString& folder, const UnicodeString& extList,
                           const UnicodeString& mask, TVUXFindFileObjects objects,
                           IStringReceiver* receiver) {
    if (!receiver) return;
    std::unique_ptr<TVUXFindFileInfo> info;
    if (!WideFindFileFirstMasked(folder, extList, mask, info, objects)) return;
    // The first match is already in info when the loop begins, hence the test at the end. The loop
    // needs no explicit close, since WideFindFileNext resets info when it runs out.
    do {
        receiver->DoAdd(info->GetFullFileName());
    } while (WideFindFileNext(info));
}

void WideFindFileEnumerate(const UnicodeString& folder, const UnicodeString& extList,
                           TVUXFindFileObjects objects, IStringReceiver* receiver) {
    WideFindFileEnumerate(folder, extList, u"*", objects, receiver);
}

void WideFindFileEnumerate(const UnicodeString& folder, TVUXFindFileObjects objects,
                           IStringReceiver* receiver) {
    WideFindFileEnumerate(folder, {}, u"*", objects, receiver);
}

// --- TVUXSearch ---------------------------------------------------------------------------

ZOLV_CLASS_IMPL(TVUXSearch)

TVUXSearch::TVUXSearch(IStringReceiver* receiver) : receiver_(receiver) {}

TVUXSearch::~TVUXSearch() = default;

void TVUXSearch::SetPath(const UnicodeString& path) {
    // ScanDirectory builds full names by plain concatenation, so each folder it gets has to end in
    // the delimiter; subfolders get theirs there.
    path_ = WideIncludeTrailingPathDelimiter(path);
}

// Runs the whole search on the calling thread and returns when it is finished or stopped. The flag
// is raised again here so that a stopped object can be started anew. visited_ is emptied first so
// that folders seen in an earlier run are not skipped.
void TVUXSearch::Start(bool recursive) {
    recursive_ = recursive;
    active_.store(true, std::memory_order_relaxed);
    visited_.clear();
    ScanDirectory(path_);
    visited_.clear();
}

// Without a handler each folder is accepted; a handler gets true as the preset answer and has to
// clear it to refuse the folder.
bool TVUXSearch::CanScanDirectory(const UnicodeString& folder) {
    bool can = true;
    if (OnDirFilter) OnDirFilter(this, folder, can);
    return can;
}

namespace {

// One folder's entries as the search sees them: regular files and folders (links followed),
// in the order the folder listing gives them (ignoring case, then by bytes); devices, pipes,
// sockets and broken links are left out, as the listing marks them as system entries.
struct TSearchEntry {
    UnicodeString Name;
    std::string Bytes;
    bool Folder;
};

bool ListFolder(const UnicodeString& folder, bool withFolders, std::vector<TSearchEntry>& entries,
                struct stat& self) {
    // The search needs no sizes or times: the entry types come from the listing itself and only
    // links (and file systems that give no type) cost a stat.
    DIR* dir = ::opendir(win::NativePath(folder).c_str());
    if (!dir) return false;
    const int fd = ::dirfd(dir);
    // The identity is taken from the opened descriptor, not by a second lookup of the path, so it
    // belongs to the very folder being listed.
    if (::fstat(fd, &self) != 0) {
        ::closedir(dir);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        bool isFolder = e->d_type == DT_DIR;
        bool isFile = e->d_type == DT_REG;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st {};
            // The name is resolved relative to the open folder, and flag 0 follows links. A link
            // to a folder thus counts as a folder, and a link whose target is gone is skipped.
            if (::fstatat(fd, n, &st, 0) != 0) continue;
            isFolder = S_ISDIR(st.st_mode);
            isFile = S_ISREG(st.st_mode);
        }
        if (isFile || (isFolder && withFolders)) entries.push_back({rtl::Utf8ToUtf16(n), n, isFolder});
    }
    ::closedir(dir);
    // The byte comparison settles names that differ only in case: "A" comes before "a". This keeps
    // the order independent of what readdir happens to return.
    std::sort(entries.begin(), entries.end(), [](const TSearchEntry& a, const TSearchEntry& b) {
        const int c = win::CompareIgnoringCase(a.Name, b.Name);
        return c != 0 ? c < 0 : a.Bytes < b.Bytes;
    });
    return true;
}

} // namespace

// Reports the files of one folder first and then descends into its subfolders. The active flag is
// tested again before each entry and each descent, so a receiver or filter that stops the search
// takes effect at the next step.
void TVUXSearch::ScanDirectory(const UnicodeString& folder) {
    // The filter may stop the search itself.
    if (!GetActive() || !CanScanDirectory(folder) || !GetActive()) return;
    std::vector<TSearchEntry> entries;
    struct stat st {};
    if (!ListFolder(folder, recursive_, entries, st)) return;
    // Device and inode identify a folder whatever path led to it. A link back to a parent
    // therefore ends here instead of recursing without end, and a folder reachable by two paths is
    // reported once, under the path scanned first. A folder the filter refuses is not recorded.
    if (!visited_.insert({UInt64(st.st_dev), UInt64(st.st_ino)}).second) return;
    std::vector<UnicodeString> folders;
    for (const TSearchEntry& e : entries) {
        if (!GetActive()) break;
        if (e.Folder)
            folders.push_back(folder + e.Name + PathDelim);
        else if (Exts.empty() || WideIsOurFileEx(Exts, WideExtractFileExt(e.Name)))
            if (receiver_) receiver_->DoAdd(folder + e.Name);
    }
    if (!GetActive() || !recursive_) return;
    // Subfolders get their own order for the descent, apart from the listing order; the stable
    // sort keeps the listing order for names that compare equal.
    std::stable_sort(folders.begin(), folders.end(), [](const UnicodeString& a, const UnicodeString& b) {
        return WideLogicalCompare(a, b) < 0;
    });
    for (const UnicodeString& f : folders) {
        if (!GetActive()) break;
        ScanDirectory(f);
    }
}

// --- TVUXFileDateTimeHelper ---------------------------------------------------------------

bool TVUXFileDateTimeHelper::GetFileData(const UnicodeString& fileName, WIN32_FIND_DATAW& data) {
    // Clearing the structure first means a failed call leaves zeros, and callers may pass it
    // uninitialized. Folders are refused like missing files.
    data = WIN32_FIND_DATAW{};
    WIN32_FILE_ATTRIBUTE_DATA a{};
    if (fileName.empty() || !GetFileAttributesExW(fileName.c_str(), GetFileExInfoStandard, &a)) return false;
    if (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    data.dwFileAttributes = a.dwFileAttributes;
    data.ftCreationTime = a.ftCreationTime;
    data.ftLastAccessTime = a.ftLastAccessTime;
    data.ftLastWriteTime = a.ftLastWriteTime;
    data.nFileSizeHigh = a.nFileSizeHigh;
    data.nFileSizeLow = a.nFileSizeLow;
    const UnicodeString name = WideExtractFileName(fileName);
    // The name is cut to leave one element free; as the buffer was zeroed above, the copy always
    // ends in a zero.
    const std::size_t n = std::min<std::size_t>(name.size(), MAX_PATH - 1);
    std::copy_n(name.data(), n, data.cFileName);
    return true;
}

// Goes through local time and the packed DOS form, which counts seconds in steps of two and starts
// at 1980. A time that cannot be converted gives 0.
TDateTime TVUXFileDateTimeHelper::DecodeTime(const FILETIME& time) {
    FILETIME local{};
    WORD date = 0, clock = 0;
    if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToDosDateTime(&local, &date, &clock)) return 0;
    // The date belongs in the high word. 1 January 2020, 12:30:10 has date 20513 and clock 25541,
    // packed as 1344365509.
    return FileDateToDateTime((Cardinal(date) << 16) | clock);
}

// As in the two methods below, 0 stands for a missing file, a folder and a time that cannot be
// converted alike.
TDateTime TVUXFileDateTimeHelper::GetCreationTime(const UnicodeString& fileName) {
    WIN32_FIND_DATAW d;
    return GetFileData(fileName, d) ? DecodeTime(d.ftCreationTime) : 0;
}

TDateTime TVUXFileDateTimeHelper::GetLastAccessTime(const UnicodeString& fileName) {
    WIN32_FIND_DATAW d;
    return GetFileData(fileName, d) ? DecodeTime(d.ftLastAccessTime) : 0;
}

TDateTime TVUXFileDateTimeHelper::GetLastEditingTime(const UnicodeString& fileName) {
    WIN32_FIND_DATAW d;
    return GetFileData(fileName, d) ? DecodeTime(d.ftLastWriteTime) : 0;
}
