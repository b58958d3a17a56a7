// Names, extensions and file-system calls of VUX.FileUtils.
#include "runtime/foundation/VUX.FileUtils.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Canvas.h"
#include "platform/win/CommandLine.h"
#include "platform/win/FileInfo.h"
#include "platform/win/FileOps.h"
#include "platform/win/Files.h"
#include "platform/win/Modules.h"
#include "platform/win/NativePath.h"
#include "platform/win/TempFiles.h"
#include "runtime/foundation/VUX.Parsers.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void ClearWidePath(TWidePath& path) {
    path.fill(0);
}
void ClearWideLongPath(TWideLongPath& path) {
    path.fill(0);
}

// --- Names and extensions -----------------------------------------------------------------

namespace {

// Only PathDelim separates folders in the extract functions built on this; a backslash is an
// ordinary character of a name there.
std::size_t LastSlash(const UnicodeString& path) {
    return path.rfind(PathDelim);
}

// Position of the extension's dot, or npos: the dot must come after the last ' ' and '/'.
std::size_t ExtDot(const UnicodeString& path, std::size_t end) {
    // Needed because end - 1 would wrap around to the largest value and make the search cover the
    // whole string.
    if (end == 0) return UnicodeString::npos;
    const std::size_t last = path.find_last_of(u" ./", end - 1);
    if (last == UnicodeString::npos || path[last] != u'.') return UnicodeString::npos;
    return last;
}

// With doubleExt the search is repeated in front of the first dot found. For "a.tar.gz" the outer
// dot is at 5 and the inner one at 1, so the result is ".tar.gz" instead of ".gz". A space or
// delimiter between the two dots leaves the single extension.
std::size_t ExtStart(const UnicodeString& path, bool doubleExt) {
    std::size_t dot = ExtDot(path, path.size());
    if (dot != UnicodeString::npos && doubleExt) {
        const std::size_t inner = ExtDot(path, dot);
        // An inner dot that starts the name (".tar.gz") is not an extension of its own.
        if (inner != UnicodeString::npos && inner > 0 && path[inner - 1] != PathDelim) dot = inner;
    }
    return dot;
}

} // namespace

UnicodeString WideExtractFileName(const UnicodeString& path) {
    const std::size_t s = LastSlash(path);
    return s == UnicodeString::npos ? path : path.substr(s + 1);
}

// The delimiter stays on the result, so a file name can be appended directly; a path without one
// gives an empty string.
UnicodeString WideExtractFilePath(const UnicodeString& path) {
    const std::size_t s = LastSlash(path);
    return s == UnicodeString::npos ? UnicodeString() : path.substr(0, s + 1);
}

// Like WideExtractFilePath but without the closing delimiter: "/a/b.txt" gives "/a". For "/b" the
// result is "/", since removing the delimiter would turn the root into an empty path.
UnicodeString WideExtractFileDir(const UnicodeString& path) {
    const std::size_t s = LastSlash(path);
    if (s == UnicodeString::npos) return {};
    // The root keeps its delimiter, as does a folder that ends in a doubled one.
    if (s == 0 || path[s - 1] == PathDelim) return path.substr(0, s + 1);
    return path.substr(0, s);
}

// Closing delimiters are stripped first, as otherwise the last name would be empty: "/music/rock/"
// gives "rock". The root alone gives an empty string.
UnicodeString WideExtractDirName(const UnicodeString& folder) {
    UnicodeString f = folder;
    while (!f.empty() && f.back() == PathDelim)
        f.pop_back();
    return WideExtractFileName(f);
}

UnicodeString WideExtractFileDirName(const UnicodeString& path) {
    return WideExtractDirName(WideExtractFilePath(path));
}

UnicodeString WideExtractFileDrive(const UnicodeString&) {
    return {};
}

UnicodeString WideExtractFileExt(const UnicodeString& path, bool doubleExt) {
    const std::size_t dot = ExtStart(path, doubleExt);
    return dot == UnicodeString::npos ? UnicodeString() : path.substr(dot);
}

// The dot is dropped and the rest put in upper case, so "a.mp3" gives "MP3". An empty extension
// returns early because substr(1) would throw on it.
UnicodeString WideExtractFileFormat(const UnicodeString& path) {
    const UnicodeString ext = WideExtractFileExt(path);
    return ext.empty() ? ext : vuxUpperCase(ext.substr(1));
}

// Removes a single extension, so "a.tar.gz" becomes "a.tar". The extension is a suffix of the
// name, which keeps the subtraction from going below zero.
UnicodeString WideExtractFileNameWithoutExt(const UnicodeString& path) {
    const UnicodeString name = WideExtractFileName(path);
    return name.substr(0, name.size() - WideExtractFileExt(name).size());
}

// The extension argument is appended as given and has to bring its own dot; an empty one just
// removes the old extension. A path with no extension gets the new one added: "a" with ".ogg"
// gives "a.ogg".
UnicodeString WideChangeFileExt(const UnicodeString& path, const UnicodeString& extension, bool doubleExt) {
    // Here a space does not end the extension: "a b.mp3" changes to "a b.ogg".
    auto cut = [&](std::size_t end) -> std::size_t {
        if (end == 0) return UnicodeString::npos;
        const std::size_t last = path.find_last_of(u"./", end - 1);
        return last != UnicodeString::npos && path[last] == u'.' ? last : UnicodeString::npos;
    };
    std::size_t dot = cut(path.size());
    if (dot != UnicodeString::npos && doubleExt) {
        const std::size_t inner = cut(dot);
        if (inner != UnicodeString::npos && inner > 0 && path[inner - 1] != PathDelim) dot = inner;
    }
    return (dot == UnicodeString::npos ? path : path.substr(0, dot)) + extension;
}

// The double form is longer only when a second extension was found, so comparing the lengths is
// enough.
bool WideIsDoubleExtFile(const UnicodeString& path) {
    return WideExtractFileExt(path, true).size() > WideExtractFileExt(path, false).size();
}

bool WideIsOurFile(const UnicodeString& extList, const UnicodeString& path, bool doubleExt) {
    return WideIsOurFileEx(extList, WideExtractFileExt(path, doubleExt));
}

// The list is a run of masks that each end in a semicolon, such as "*.mp3;*.ogg;". Searching for
// the mask with both its "*" and its ";" prevents partial hits: ".mp" looks for "*.mp;" and is not
// found in that list. The last mask needs its semicolon too.
bool WideIsOurFileEx(const UnicodeString& extList, const UnicodeString& extension) {
    if (extList.size() < 3 || extension.empty()) return false;
    return WidePos(u"*" + extension + u";", extList, true) > 0;
}

Integer WideLastDelimiter(const WideChar* delimiters, Integer delimitersLength, const WideChar* text,
                          Integer textLength) {
    // Positions count from 1 so that 0 can mean none. For the text "a/b.c" with the delimiters
    // "/." the scan from the end stops at index 3 and returns 4.
    for (Integer i = textLength - 1; i >= 0; --i)
        if (std::find(delimiters, delimiters + delimitersLength, text[i]) != delimiters + delimitersLength)
            return i + 1;
    return 0;
}

Integer WideLastDelimiter(const UnicodeString& delimiters, const UnicodeString& text) {
    return WideLastDelimiter(delimiters.data(), Integer(delimiters.size()), text.data(),
                             Integer(text.size()));
}

UnicodeString WideIncludeTrailingPathDelimiter(const UnicodeString& path) {
    // An empty path stays empty; adding the delimiter would turn it into the root.
    if (path.empty() || path.back() == PathDelim) return path;
    return path + PathDelim;
}

// Meant for a single name, as the delimiters are replaced as well: "a/b:c" becomes "a_b_c". Each
// character is swapped one for one, so the length stays the same.
UnicodeString WideFixupFileName(const UnicodeString& name) {
    UnicodeString r = name;
    for (WideChar& c : r)
        if (UnicodeStringView(u"\"<>*:?|/\\").find(c) != UnicodeStringView::npos) c = u'_';
    return r;
}

// Splits at both kinds of slash, cleans each part and joins the ones that remain with PathDelim.
// Empty parts disappear, so doubled and leading delimiters go too, while a closing one is kept.
// For example "a:b/ c. //d/" becomes "ab/c/d/".
UnicodeString WideValidateFoldersNames(const UnicodeString& path) {
    UnicodeString result;
    std::size_t start = 0;
    // The test includes start equal to the size, which yields an empty last part after a closing
    // slash; the next start lies beyond the size and ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(u"/\\", start);
        if (end == UnicodeString::npos) end = path.size();
        UnicodeString part;
        for (std::size_t i = start; i < end; ++i) {
            const WideChar c = path[i];
            if (c < 32 || c == 127 || UnicodeStringView(u"\"<>*:?|").find(c) != UnicodeStringView::npos)
                continue;
            part += c;
        }
        const std::size_t first = part.find_first_not_of(u' ');
        part.erase(0, first == UnicodeString::npos ? part.size() : first);
        // Spaces and dots may alternate at the end, so both are removed in one loop. This also
        // empties parts such as "." and "..", which keeps the result from stepping to a parent
        // folder.
        while (!part.empty() && (part.back() == u' ' || part.back() == u'.'))
            part.pop_back();
        if (part.size() > 255) part.resize(255);
        // Trimming may leave a dot run at the start ("..x" stays a name, ".." has gone).
        if (!part.empty()) {
            if (!result.empty()) result += PathDelim;
            result += part;
        }
        start = end + 1;
    }
    if (!result.empty() && !path.empty() && (path.back() == u'/' || path.back() == u'\\'))
        result += PathDelim;
    return result;
}

// Counts up from 2 and puts the number before the extension: a taken "song.mp3" leads to "song
// (2).mp3", then "song (3).mp3". Folders occupy a name as well as files do. The name is merely
// found free, not reserved, so another process may still take it before the caller creates the
// file.
UnicodeString WideGetFreeFileName(const UnicodeString& path) {
    if (!WideFileExists(path) && !WideDirectoryExists(path)) return path;
    const UnicodeString ext = WideExtractFileExt(path);
    const UnicodeString stem = path.substr(0, path.size() - ext.size());
    for (Integer n = 2;; ++n) {
        UnicodeString candidate = stem + u" (" + IntToStr(n) + u")" + ext;
        if (!WideFileExists(candidate) && !WideDirectoryExists(candidate)) return candidate;
    }
}

// Shortens path by one folder at a time until other begins with it. From "/music/rock/" and
// "/music/jazz/a.mp3" it goes to "/music/" and returns true. path is changed in place, even when
// the result is false, so pass a copy if the original is still needed.
bool WideGetMinimalCommonPath(UnicodeString& path, const UnicodeString& other) {
    for (;;) {
        if (path.size() <= other.size() && WideSameText(other.substr(0, path.size()), path)) return true;
        UnicodeString shorter = WideExtractFilePath(
            path.size() > 1 && path.back() == PathDelim ? path.substr(0, path.size() - 1) : path);
        // Stops when nothing is left to remove: a relative path becomes empty, and the root yields
        // itself, which would otherwise loop forever.
        if (shorter.empty() || shorter == path) return false;
        path = shorter;
    }
}

bool IsUrlFileName(const UnicodeString& text) {
    if (text.size() < 4) return false;
    std::size_t i = 0;
    while (i < text.size() && ((text[i] >= u'a' && text[i] <= u'z') || (text[i] >= u'A' && text[i] <= u'Z')))
        ++i;
    return text.compare(i, 3, u"://") == 0;
}

// Shortens from the left until the measured width fits. "/music/rock/live/a.mp3" becomes
// "/.../rock/live/a.mp3", then "/.../live/a.mp3" and at last "/.../a.mp3". The file name itself is
// not cut, so the result may still be wider than asked; a path without a delimiter is left alone.
void vuxFitFileName(const std::function<Integer(const UnicodeString&)>& textWidth, Integer width,
                    UnicodeString& path) {
    const std::size_t first = path.find(PathDelim);
    if (first == UnicodeString::npos) return;
    const std::size_t start = first + 1; // the folder that becomes "..."
    while (textWidth(path) > width) {
        const std::size_t end = path.find(PathDelim, start);
        if (end == UnicodeString::npos) return; // only the file name is left
        if (path.compare(start, end - start, u"...") != 0) {
            path.replace(start, end - start, u"...");
            continue;
        }
        // "..." stands for every folder removed so far: the next one joins it.
        const std::size_t next = path.find(PathDelim, end + 1);
        if (next == UnicodeString::npos) return;
        // Removes the next folder together with its closing delimiter. For "/.../rock/a.mp3", end
        // is 4 and next is 9, so five characters go and "/.../a.mp3" remains.
        path.erase(end + 1, next - end);
    }
}

void vuxFitFileName(TCanvas* canvas, Integer width, UnicodeString& path) {
    if (!canvas) return;
    vuxFitFileName([canvas](const UnicodeString& s) { return canvas->TextWidth(s); }, width, path);
}

// --- File system --------------------------------------------------------------------------

THandle WideFileCreate(const UnicodeString& path, Cardinal mode, Cardinal) {
    if (path.empty()) return INVALID_THANDLE;
    const std::string native = win::NativePath(path);
    int fd;
    // Creation is tested before the access bits are looked at: it opens for reading and writing
    // and empties an existing file. Of the other modes just the low two bits matter here, so the
    // share bits have no effect.
    if ((mode & 0xFF00) == fmCreate) {
        fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else {
        // Indexed by the low two mode bits: 0 reads, 1 writes, 2 does both. The fourth entry keeps
        // the index inside the table for the value 3, which opens for reading.
        static const int access[] = {O_RDONLY, O_WRONLY, O_RDWR, O_RDONLY};
        fd = ::open(native.c_str(), access[mode & 3] | O_CLOEXEC);
        if (fd >= 0) {
            // Folders open on Linux but are no files for a stream.
            struct stat st {};
            if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    if (fd < 0) win::SetLastErrorForPath(errno, native);
    return fd < 0 ? INVALID_THANDLE : THandle(fd);
}

Integer WideFileGetAttr(const UnicodeString& path) {
    if (path.empty()) return -1;
    const DWORD a = GetFileAttributesW(path.c_str());
    return a == INVALID_FILE_ATTRIBUTES ? -1 : Integer(a);
}

// On failure attributes receives -1, which has all bits set, the directory bit included. Callers
// must look at the result first, as WideFileExists and WideDirectoryExists do through the order of
// their conditions.
bool WideFileGetAttr(const UnicodeString& path, Cardinal& attributes) {
    const Integer a = WideFileGetAttr(path);
    attributes = Cardinal(a);
    return a != -1;
}

bool WideFileExists(const UnicodeString& path) {
    Cardinal a;
    return WideFileGetAttr(path, a) && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool WideDirectoryExists(const UnicodeString& path) {
    Cardinal a;
    return WideFileGetAttr(path, a) && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A value of 0 is passed on as FILE_ATTRIBUTE_NORMAL, the Windows way to say that no attribute is
// set.
bool WideFileSetAttr(const UnicodeString& path, Cardinal attributes) {
    return !path.empty() &&
           SetFileAttributesW(path.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes);
}

// Asks for the attributes first and falls back to a folder search. The result 0 stands for an
// empty file as well as for one that was not found, so it does not prove that the file exists.
Int64 WideFileSize(const UnicodeString& path) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (!path.empty() && GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d))
        return (Int64(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    UnicodeString name;
    Int64 size = 0;
    return WideFindFile(path, name, size) ? size : 0;
}

bool WideDriveInfo(WideChar, Cardinal& serialNumber, UnicodeString& title) {
    serialNumber = 0;
    title.clear();
    return false;
}

// As WideDriveInfo here reports no label, the title is made from defaultName: drive "X" with
// "Disk" gives "Disk (X)".
UnicodeString WideDriveTitle(const UnicodeString& drive, const UnicodeString& defaultName) {
    Cardinal serial;
    UnicodeString label;
    if (drive.empty() || !WideDriveInfo(drive[0], serial, label) || label.empty()) label = defaultName;
    return label + u" (" + drive + u")";
}

UnicodeString WideDriveTitle(const UnicodeString& drive) {
    return WideDriveTitle(drive, drive);
}

Cardinal WideDriveType(WideChar) {
    return DRIVE_NO_ROOT_DIR;
}

bool WideCopyFile(const UnicodeString& source, const UnicodeString& target, bool failIfExists) {
    return CopyFileW(source.c_str(), target.c_str(), failIfExists);
}

bool WideMoveFile(const UnicodeString& source, const UnicodeString& target) {
    return MoveFileW(source.c_str(), target.c_str());
}

bool WideDeleteFile(const UnicodeString& path) {
    return !path.empty() && DeleteFileW(path.c_str());
}

bool WideDeleteDirectory(const UnicodeString& path) {
    return !path.empty() && RemoveDirectoryW(path.c_str());
}

namespace {

// Entries of a folder for tree copies and deletes: everything but "." and "..", hidden and
// special files included. Links are reported as links (lstat), so a tree walk never follows
// one out of the tree.
template <class F> bool ForEachEntry(const UnicodeString& folder, F&& f) {
    // Calls f with the full name and a folder flag until f returns false, and passes that false
    // on. The flag is false for a link to a folder, so callers handle the link itself and do not
    // enter its target.
    WIN32_FIND_DATAW d{};
    const UnicodeString dir = WideIncludeTrailingPathDelimiter(folder);
    HANDLE h = FindFirstFileW((dir + u"*").c_str(), &d);
    // A listing without entries counts as success, since there is nothing to do; other errors,
    // such as a missing path, give false.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool ok = true;
    do {
        const UnicodeString name(d.cFileName);
        // In a do loop, continue jumps to the condition below, so FindNextFileW still moves on to
        // the next entry.
        if (name == u"." || name == u"..") continue;
        const UnicodeString full = dir + name;
        struct stat st {};
        const bool isLink = lstat(win::NativePath(full).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        const bool isDir = !isLink && (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        ok = f(full, isDir);
    } while (ok && FindNextFileW(h, &d));
    FindClose(h);
    return ok;
}

} // namespace

// Empties the folder depth first and then removes it. With recursive false the subfolders are
// skipped without an error, so a folder that has some loses its files but stays, and the final
// removal reports false.
bool WideDeleteDirectoryFull(const UnicodeString& folder, bool recursive) {
    if (folder.empty()) return false;
    // The walk's result is not needed: if an entry could not be deleted, the folder is not empty
    // and its removal below fails. The walk ends at the first failure, so later entries may
    // remain.
    ForEachEntry(folder, [&](const UnicodeString& full, bool isDir) {
        if (isDir) return !recursive || WideDeleteDirectoryFull(full, true);
        return ::unlink(win::NativePath(full).c_str()) == 0;
    });
    UnicodeString f = folder;
    while (f.size() > 1 && f.back() == PathDelim)
        f.pop_back();
    return WideDeleteDirectory(f);
}

// Merges into an existing target, replacing files of the same name, and creates the target when it
// is missing. The copy ends at the first failure and leaves what was copied so far in place.
bool WideCopyDirectoryContent(const UnicodeString& source, const UnicodeString& target) {
    if (!WideDirectoryExists(source)) return false;
    if (!WideDirectoryExists(target) && !WideMakePath(target)) return false;
    const UnicodeString dst = WideIncludeTrailingPathDelimiter(target);
    return ForEachEntry(source, [&](const UnicodeString& full, bool isDir) {
        const UnicodeString to = dst + WideExtractFileName(full);
        if (isDir) return WideCopyDirectoryContent(full, to);
        return WideCopyFile(full, to, false);
    });
}

// The source folder's own name is added to the target: copying "/a/rock" to "/b" fills "/b/rock".
bool WideCopyDirectory(const UnicodeString& source, const UnicodeString& targetParent) {
    return WideCopyDirectoryContent(source, WideIncludeTrailingPathDelimiter(targetParent) +
                                                WideExtractDirName(source));
}

bool WideMakePath(const UnicodeString& path) {
    return !path.empty() && win::MakePath(path);
}

UnicodeString WideExpandFileName(const UnicodeString& path) {
    // The added delimiters let one search find a dot part at either end as well: "a/.." is tested
    // as "/a/../". A path without such parts is returned unchanged, so a relative path stays
    // relative.
    const UnicodeString p = u"/" + path + u"/";
    if (p.find(u"/./") == UnicodeString::npos && p.find(u"/../") == UnicodeString::npos) return path;
    UnicodeString full = win::FullPathName(path);
    // Keep the caller's trailing delimiter.
    if (!path.empty() && path.back() == PathDelim) full = WideIncludeTrailingPathDelimiter(full);
    return full.empty() ? path : full;
}

UnicodeString WideGetShortFileName(const UnicodeString& path) {
    return path;
}

UnicodeString WideGetCurrentDir() {
    return WideIncludeTrailingPathDelimiter(win::CurrentDirectory());
}

bool WideSetCurrentDir(const UnicodeString& path) {
    return !path.empty() && SetCurrentDirectoryW(path.c_str());
}

UnicodeString WideTempPath() {
    UnicodeString r = win::TempFolder();
    if (r.empty()) {
        // Read before the message is built, because a later system call could replace the code.
        const DWORD code = GetLastError();
        throw EOSError(u"System Error.  Code: " + IntToStr(code) + u".", code);
    }
    return r;
}

UnicodeString WideTempFileName(const UnicodeString& prefix) {
    UnicodeString r = win::CreateTempFile(WideTempPath(), prefix);
    if (r.empty()) {
        const DWORD code = GetLastError();
        throw EOSError(u"System Error.  Code: " + IntToStr(code) + u".", code);
    }
    return r;
}

UnicodeString WideSelfExeName() {
    return win::ModuleFileName(nullptr);
}

UnicodeString WideSelfPath() {
    return WideExtractFilePath(WideSelfExeName());
}

// --- Command line -------------------------------------------------------------------------

const WideChar* WideGetParamStr(const WideChar* p, UnicodeString& param) {
    param.clear();
    if (!p) return p;
    for (;;) {
        // Skips blanks and pairs of quotes in front of the parameter, in any mixture. An empty
        // quoted argument therefore vanishes instead of giving an empty parameter.
        while (*p >= 1 && *p <= 32)
            ++p;
        if (p[0] == u'"' && p[1] == u'"')
            p += 2;
        else
            break;
    }
    bool quoted = false;
    // Quotes switch the quoted state and are not copied, so blanks inside them belong to the
    // parameter: "a b"c gives a bc. An unclosed quote runs to the end of the line. The returned
    // pointer is where the next call has to continue.
    while (*p != 0 && (quoted || *p > 32)) {
        if (*p == u'"')
            quoted = !quoted;
        else
            param += *p;
        ++p;
    }
    return p;
}

namespace {
// Splits the process command line anew on each call. Element 0 is the program as typed by the
// caller, which is why the functions below count from 1.
std::vector<UnicodeString> Params() {
    std::vector<UnicodeString> r;
    const WideChar* p = GetCommandLineW();
    UnicodeString param;
    for (;;) {
        p = WideGetParamStr(p, param);
        // An empty parameter ends the loop only together with the end of the line. The last
        // parameter also arrives with the pointer at the end, and it still has to be stored.
        if (param.empty() && (!p || *p == 0)) break;
        r.push_back(param);
    }
    return r;
}
} // namespace

Integer WideParamCount() {
    return std::max<Integer>(0, Integer(Params().size()) - 1);
}

// Index 0 comes from the module name, not from the command line. A negative index or one past the
// last parameter gives an empty string.
UnicodeString WideParamStr(Integer index) {
    if (index == 0) return WideSelfExeName();
    const auto params = Params();
    return index > 0 && std::size_t(index) < params.size() ? params[std::size_t(index)] : UnicodeString();
}

UnicodeString WideExpandCommandLineParameters() {
    const auto params = Params();
    UnicodeString r;
    for (std::size_t i = 1; i < params.size(); ++i) {
        if (i > 1) r += u"\r\n";
        r += params[i];
    }
    return r;
}

// Looks for name directly after a "-" or "/" token and takes the token that follows as its value.
// The first match wins. value is cleared at the start, so it is empty when the switch is missing
// or has no value.
bool WideFindSwitch(const UnicodeString& commandLine, const UnicodeString& name, UnicodeString& value) {
    value.clear();
    TVUXParser parser(u" -/=", u"\"'", u" =");
    // Delimiters have to come back as tokens, since the loop recognizes a switch by its leading
    // mark.
    parser.SkipDelimiters = false;
    parser.QuotedTextAsSingleToken = true;
    parser.Initialize(commandLine);
    auto isSwitchMark = [](const TVUXParserToken& t) {
        return t.TokenType == vptDelimiter && t.DataLength == 1 && (t.Data[0] == u'-' || t.Data[0] == u'/');
    };
    TVUXParserToken token;
    bool afterMark = false;
    while (parser.GetToken(token)) {
        if (isSwitchMark(token)) {
            afterMark = true;
            continue;
        }
        // The mark must be the token just before the name; any other token clears afterMark. A
        // plain argument that happens to equal the name is thus not taken for a switch.
        if (afterMark && token.TokenType != vptDelimiter && token.Compare(name, true)) {
            TVUXParserToken next;
            // A mark right after the name begins another switch, so it is not taken as a value;
            // the switch still counts as found.
            if (parser.GetToken(next) && !isSwitchMark(next)) value = next.ToString();
            return true;
        }
        afterMark = false;
    }
    return false;
}

bool WideFindSwitch(const UnicodeString& commandLine, const UnicodeString& name) {
    UnicodeString value;
    return WideFindSwitch(commandLine, name, value);
}
