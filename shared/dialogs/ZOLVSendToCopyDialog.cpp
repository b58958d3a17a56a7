/*
 * Turns a list of files and folders into copy or move operations and works through them on a
 * worker thread, with a small window showing the state. A request is first offered to the running
 * threads; if none takes it, a new window builds the thread, whose constructor expands the items
 * into operations. The thread then takes one operation at a time: it picks the name, settles a
 * clash with an existing file, then renames or copies. Replacing happens by deleting the old file
 * first, since both ways of writing refuse an existing target. One failed file ends the run, while
 * a skipped file counts as done. The window list links the parts: windows enter it when built and
 * leave it on closing.
 */
#include "shared/dialogs/ZOLVSendToCopyDialog.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/MessageBox.h"
#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/controls/VUX.AeroPeek.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ProgressBars.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/QEK.Editor.Tools.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/dialogs/ZOLVConfirmDialog.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

ZOLV_CLASS_IMPL(TZOLVSendToSettings)
ZOLV_CLASS_IMPL(TZOLVFileOperationThread)
ZOLV_CLASS_IMPL(TZOLVSendToCopyDialog)

namespace fs = std::filesystem;

namespace {

// Bytes read per step. Between steps the copy looks for a stop or a pause and reports progress, so
// a file of 200000 bytes gives four such points.
constexpr std::size_t kCopyBlockSize = 65535;

// Names are UTF-16 in this code and UTF-8 in the system calls, so each path passes through here on
// its way to the file system.
std::string U8(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}
UnicodeString U16(const std::string& s) {
    return rtl::Utf8ToUtf16(s);
}

// The folder part of a name, with its trailing delimiter ("/m/Album" -> "/m/").
UnicodeString FolderOf(UnicodeString name) {
    // Trailing slashes go first, so that a folder given as "/m/Album/" yields its parent "/m/" and
    // not itself. The size test keeps the root "/" whole. A bare name without a slash has an empty
    // folder.
    while (name.size() > 1 && name.back() == u'/')
        name.pop_back();
    const std::size_t slash = name.rfind(u'/');
    return slash == UnicodeString::npos ? UnicodeString() : name.substr(0, slash + 1);
}

// Unlike FolderOf this does not strip trailing slashes: "/m/Album/" gives an empty name.
UnicodeString NameOf(const UnicodeString& name) {
    const std::size_t slash = name.rfind(u'/');
    return slash == UnicodeString::npos ? name : name.substr(slash + 1);
}

// File names are case-sensitive here, so sub-paths and folders compare exactly.
UnicodeString TargetNameFor(const UnicodeString& file, const UnicodeString& baseFolder, bool keepSubPath) {
    // With the base "/m/", the file "/m/Album/01.flac" becomes "Album/01.flac" when sub-paths are
    // kept, and "01.flac" otherwise. The base must end in a slash, or the result would begin with
    // one. A file outside the base falls back to its bare name.
    if (keepSubPath && !baseFolder.empty() && file.size() > baseFolder.size() &&
        file.compare(0, baseFolder.size(), baseFolder) == 0)
        return file.substr(baseFolder.size());
    return NameOf(file);
}

// Follows symbolic links, so a link to a folder counts as a folder. A path that cannot be examined
// counts as none.
bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat so that a dangling link also counts as taken: the exclusive open in CopyFile would
// refuse that name too.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Both names for one file (a hard link, a folder reached twice): copying onto it would destroy it.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Device and inode together identify a file. A missing destination makes the second stat fail,
    // so the usual fresh target gives false.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Without a file manager a folder stands for every regular file below it, in name order.
void WalkFiles(const std::string& path, std::vector<UnicodeString>& out) {
    // Ends the recursion. Only regular files are added; a missing path, a socket or a device adds
    // nothing.
    if (!IsDirectory(path)) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(U16(path));
        return;
    }
    std::vector<std::string> names;
    std::error_code ec;
    // The error code overloads keep an unreadable folder from throwing: the loop just ends and the
    // names found so far are used.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // The directory iterator gives no particular order, so the names are sorted to make the
    // sequence of operations repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        WalkFiles((fs::path(path) / name).string(), out);
}

// Gathers the names the file manager reports. It is not reference counted, so it can live on the
// stack in ExpandItem.
class FileCollector : public TNoRefCountObject, public IZOLVFileManagerFilesReceiver {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVFileManagerFilesReceiver)
public:
    void AddFile(const UnicodeString& fileName, INUQFileInfo*, bool&) override { files.push_back(fileName); }
    std::vector<UnicodeString> files;
};

std::vector<UnicodeString> ExpandItem(const UnicodeString& item) {
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    if (!manager) {
        std::vector<UnicodeString> files;
        std::string path = U8(item);
        // WalkFiles joins names onto this path, so trailing slashes are dropped first; a lone "/"
        // stays.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        WalkFiles(path, files);
        return files;
    }
    FileCollector collector;
    TZOLVFileManagerExpandAttributes attributes;
    attributes.Add(u"fmaExpandContainers", Variant(false));
    attributes.Add(u"Recursive", Variant(true));
    bool stop = false;
    manager->AddObject(item, nullptr, &collector, &attributes, stop);
    // The list is a member of a local object, so without the explicit move it would be copied.
    return std::move(collector.files);
}

std::vector<UnicodeString> SplitMasks(const UnicodeString& text) {
    std::vector<UnicodeString> masks;
    std::size_t start = 0;
    // The bound includes the end of the text, and start then passes it because end + 1 is stored.
    // "cover*; folder.jpg;" gives "cover*" and "folder.jpg"; the empty piece after the last
    // semicolon is dropped below.
    while (start <= text.size()) {
        std::size_t end = text.find(u';', start);
        if (end == UnicodeString::npos) end = text.size();
        UnicodeString mask = text.substr(start, end - start);
        while (!mask.empty() && mask.front() == u' ')
            mask.erase(0, 1);
        while (!mask.empty() && mask.back() == u' ')
            mask.pop_back();
        if (!mask.empty()) masks.push_back(mask);
        start = end + 1;
    }
    return masks;
}

// "name (2).ext", "name (3).ext", ...: the first that does not exist.
UnicodeString FreeName(const UnicodeString& destination) {
    const UnicodeString folder = FolderOf(destination), name = NameOf(destination);
    const std::size_t dot = name.rfind(u'.');
    // Only the last dot splits off an extension, and a leading dot does not: "a.tar.gz" becomes
    // "a.tar (2).gz" and ".hidden" becomes ".hidden (2)".
    const UnicodeString stem = dot == UnicodeString::npos || dot == 0 ? name : name.substr(0, dot);
    const UnicodeString ext = dot == UnicodeString::npos || dot == 0 ? UnicodeString() : name.substr(dot);
    for (Integer n = 2;; ++n) {
        UnicodeString candidate = folder + stem + u" (" + IntToStr(Int64(n)) + u")" + ext;
        // The name is free only at this moment. The later exclusive create or no-replace rename
        // still fails if something else takes it in between.
        if (!Exists(U8(candidate))) return candidate;
    }
}

bool ForceFolder(const std::string& folder) {
    if (folder.empty()) return true;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The answer comes from looking at the result, not from the error code, so a folder that
    // already exists is a success.
    return IsDirectory(folder);
}

// Holds the replacement for the confirmation question; while it is empty, Confirm falls back to
// ReplaceConfirmation.
TZOLVFileOperationThread::TConfirmProc& ConfirmProc() {
    static TZOLVFileOperationThread::TConfirmProc proc;
    return proc;
}

// The windows of the current runs, in order of creation. The pointers do not own anything; the
// constructor adds a window, and DoClose and the destructor remove it.
std::vector<TZOLVSendToCopyDialog*>& Dialogs() {
    static std::vector<TZOLVSendToCopyDialog*> list;
    return list;
}

} // namespace

// --- Settings ---

void TZOLVSendToSettings::SetPath(const UnicodeString& folder) {
    Path = folder;
    // Destinations are formed by plain joining of Path and name, so the slash must be there. An
    // empty path stays empty, which Run takes as no target.
    if (!Path.empty() && Path.back() != u'/') Path += u'/';
}

void TZOLVSendToSettings::Assign(const TZOLVSendToSettings& source) {
    AdditionalFiles = source.AdditionalFiles;
    AdditionalFilesMask = source.AdditionalFilesMask;
    SetPath(source.Path);
    Rename = source.Rename;
    RenameTemplate = source.RenameTemplate;
    SaveSubPathStruct = source.SaveSubPathStruct;
}

// Settings are copied by the typed overload; a source of another class is left to the base class.
void TZOLVSendToSettings::Assign(TPersistent* source) {
    if (auto* settings = dynamic_cast<TZOLVSendToSettings*>(source)) {
        Assign(*settings);
        return;
    }
    TPersistent::Assign(source);
}

void TZOLVSendToSettings::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    AdditionalFiles = ini->ReadBool(section, u"AdditionalFiles", false);
    // The default mask applies only when the key is absent. Settings that were never loaded have
    // an empty mask, which matches no additional files.
    AdditionalFilesMask = ini->ReadString(section, u"AdditionalFilesMask", u"cover*");
    // Goes through SetPath so that a stored path without its final slash is completed.
    SetPath(ini->ReadString(section, u"Path", UnicodeString()));
    Rename = ini->ReadBool(section, u"Rename", false);
    RenameTemplate = ini->ReadString(section, u"RenameTemplate", UnicodeString());
    SaveSubPathStruct = ini->ReadBool(section, u"SaveSubPathStruct", false);
}

// The key names must stay the same as those in ConfigLoad, or the value silently returns to its
// default.
void TZOLVSendToSettings::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) const {
    ini->WriteBool(section, u"AdditionalFiles", AdditionalFiles);
    ini->WriteString(section, u"AdditionalFilesMask", AdditionalFilesMask);
    ini->WriteString(section, u"Path", Path);
    ini->WriteBool(section, u"Rename", Rename);
    ini->WriteString(section, u"RenameTemplate", RenameTemplate);
    ini->WriteBool(section, u"SaveSubPathStruct", SaveSubPathStruct);
}

// --- Operation list ---

void SendToBuildOperations(const TZOLVSendToSettings& settings, const std::vector<UnicodeString>& files,
                           TZOLVFileOperationList& list) {
    // The list may already hold a running thread's operations. Only the entries from here on are
    // searched for additional files.
    const std::size_t first = list.size();
    UnicodeString baseFolder;
    for (const UnicodeString& item : files) {
        baseFolder = FolderOf(item);
        for (const UnicodeString& file : ExpandItem(item))
            list.push_back({TargetNameFor(file, baseFolder, settings.SaveSubPathStruct), file});
    }
    if (!settings.AdditionalFiles) return;
    const std::vector<UnicodeString> masks = SplitMasks(settings.AdditionalFilesMask);
    // Being sets, these visit each source folder once, in name order, and let a file be recognised
    // as already listed.
    std::set<UnicodeString> folders, sources;
    for (std::size_t i = first; i < list.size(); ++i) {
        folders.insert(FolderOf(list[i].SourceFileName));
        sources.insert(list[i].SourceFileName);
    }
    for (const UnicodeString& folder : folders) {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(U8(folder), ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        for (const UnicodeString& mask : masks) {
            const std::string pattern = U8(mask);
            for (const std::string& name : names) {
                // Matching ignores case, so "cover*" also takes "Cover.JPG".
                if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
                const UnicodeString file = folder + U16(name);
                // A file named by two masks, or given itself, is copied once.
                if (!sources.insert(file).second) continue;
                list.push_back({TargetNameFor(file, baseFolder, settings.SaveSubPathStruct), file});
            }
        }
    }
}

// --- Thread ---

TZOLVFileOperationThread::TConfirmProc TZOLVFileOperationThread::SetConfirmProc(TConfirmProc proc) {
    // After the swap the parameter holds the previous procedure, which is what gets returned. No
    // lock is taken; Confirm reads the procedure on the main thread, so it should be set there
    // too.
    std::swap(ConfirmProc(), proc);
    return proc;
}

TZOLVFileOperationThread::TZOLVFileOperationThread(const TZOLVSendToSettings& settings,
                                                   const std::vector<UnicodeString>& files, bool move,
                                                   IZOLVFileOperationSink* sink)
    : TVUXPauseableThread(false), move_(move), sink_(sink) {
    settings_.Assign(settings);
    SendToBuildOperations(settings_, files, operations_);
    // Comes last, after the settings and the list are filled. Execute passes WaitForUnpause before
    // it looks at the list, and an empty list would make it finish at once.
    SetPaused(false);
}

bool TZOLVFileOperationThread::TryCombine(const TZOLVSendToSettings& settings,
                                          const std::vector<UnicodeString>& files, bool move) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    TZOLVSendToSettings request;
    request.Assign(settings);
    // The lock is held from this test to the append, so Execute cannot declare the list finished
    // in between. Both paths carry their final slash, so "/m" and "/m/" compare as equal.
    if (noMoreWork_ || move != move_ || request.GetPath() != settings_.GetPath()) return false;
    SendToBuildOperations(request, files, operations_);
    return true;
}

bool TZOLVFileOperationThread::GetSuspended() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return suspended_;
}

void TZOLVFileOperationThread::SetSuspended(bool value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Repeating the current state does nothing, so SetPaused is called only on a real change.
    if (value == suspended_) return;
    suspended_ = value;
    SetPaused(value);
}

Integer TZOLVFileOperationThread::OperationCount() {
    return CountLocked();
}

// Takes the lock itself, so callers need not hold it; the mutex is recursive, which allows the
// call either way.
Integer TZOLVFileOperationThread::CountLocked() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return Integer(operations_.size());
}

void TZOLVFileOperationThread::Execute() {
    for (;;) {
        // A paused run waits here between files; a false result ends the loop.
        if (!WaitForUnpause(INFINITE)) break;
        TZOLVFileOperation operation;
        Integer index = 0, count = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            // The end of the list and the flag are handled under one lock. A TryCombine that comes
            // first has its files processed; one that comes later is refused and gets a new
            // window.
            if (index_ >= Integer(operations_.size())) {
                noMoreWork_ = true;
                break;
            }
            // Copied, not referenced, because TryCombine may append while the file is processed
            // and so move the elements in memory.
            operation = operations_[std::size_t(index_)];
            index = index_;
            count = Integer(operations_.size());
        }
        // The lock is free during this call. Process waits for the main thread, which takes the
        // same lock to read the suspended state, so holding it here could deadlock.
        if (!Process(operation, index, count)) Terminate();
        if (Terminated()) break;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        ++index_;
    }
    {
        // Covers the ways out of the loop that did not reach the end of the list, such as a stop,
        // so that no further files are accepted.
        std::lock_guard<std::recursive_mutex> guard(lock_);
        noMoreWork_ = true;
    }
    const Integer result = Terminated() ? 0 : 1;
    SetReturnValue(result);
    IZOLVFileOperationSink* sink = sink_;
    const bool move = move_;
    // The values are captured as locals, so the queued call does not read the thread object when
    // it runs later.
    if (sink) Queue([sink, result, move] { sink->Done(result, move); });
}

void TZOLVFileOperationThread::ReportProgress(Integer filePercent, Integer index) {
    // The count is read afresh for each report, so appended files make the total percentage drop.
    // The minimum of one avoids dividing by zero.
    const Integer count = std::max<Integer>(1, CountLocked());
    // Each file weighs the same whatever its size. At 50 percent of the third of four files (index
    // 2) this is (50 + 200) * 100 / 400 = 62.5, rounded to 63.
    const Integer total = Integer(std::lround(double(filePercent + index * 100) * 100.0 / (count * 100.0)));
    if (IZOLVFileOperationSink* sink = sink_)
        Queue([sink, filePercent, total] { sink->Progress(filePercent, total); });
}

// Handles one operation from name to finished file. True lets the run go on, also for a skipped
// file; false makes Execute stop the whole run.
bool TZOLVFileOperationThread::Process(const TZOLVFileOperation& operation, Integer index, Integer count) {
    (void)count;
    UnicodeString name = operation.TargetName;
    if (settings_.Rename && !settings_.RenameTemplate.empty()) {
        if (TZOLVFileManager* manager = TZOLVFileManager::Instance()) {
            TNUQFileInfo info;
            if (manager->FileGetInfo(operation.SourceFileName, &info, AllFileGetInfoOptions())) {
                const UnicodeString generated =
                    TagsGenerateFileName(settings_.RenameTemplate, &info, index + 1);
                // Only the last part of the name is replaced, so "Album/01.mp3" with a generated
                // "Intro.mp3" becomes "Album/Intro.mp3". If the file manager, the file's
                // information or the generated text is missing, the original name stays.
                if (!generated.empty()) name = FolderOf(operation.TargetName) + generated;
            }
        }
    }
    UnicodeString destination = settings_.GetPath() + name;
    const UnicodeString& source = operation.SourceFileName;
    if (IZOLVFileOperationSink* sink = sink_) Synchronize([sink, source] { sink->FileBegins(source); });

    // Must come before the clash question: answering yes there deletes the destination, which here
    // is the source itself. The file counts as done.
    if (destination == source || SameFile(U8(source), U8(destination))) {
        ReportProgress(100, index);
        return true;
    }
    if (Exists(U8(destination))) {
        bool skip = false;
        // May change the destination to a free name or delete the file that is in the way.
        if (!Confirm(destination, source, skip)) return false;
        if (skip) {
            ReportProgress(100, index);
            return true;
        }
    }
    // The question can stay open for long, so a stop made meanwhile is noticed before any writing
    // starts.
    if (Terminated()) return false;
    const bool ok = move_ ? MoveFile(source, destination, index) : CopyFile(source, destination, index);
    if (ok) ReportProgress(100, index);
    return ok;
}

// Settles a name clash. True with skip unset means the destination, possibly renamed, is now free;
// true with skip set leaves the file out; false ends the run.
bool TZOLVFileOperationThread::Confirm(UnicodeString& destination, const UnicodeString& source, bool& skip) {
    TModalResult answer = lastAnswer_;
    // Only the two "to all" answers are reused for later files. After any other answer the next
    // clash asks again.
    if (answer != mrYesToAll && answer != mrNoToAll) {
        IZOLVFileOperationSink* sink = sink_;
        if (sink) Queue([sink] { sink->WaitingForConfirmation(true); });
        const UnicodeString existing = destination;
        // Capturing the local answer by reference works because Synchronize returns only after the
        // call has run on the main thread.
        Synchronize([this, &answer, existing, source] {
            // A run stopped while the question waited its turn is not asked any more.
            if (Terminated())
                answer = mrCancel;
            else
                answer =
                    ConfirmProc() ? ConfirmProc()(existing, source) : ReplaceConfirmation(existing, source);
        });
        if (sink) Queue([sink] { sink->WaitingForConfirmation(false); });
        lastAnswer_ = answer;
        if (Terminated()) return false;
    }
    switch (answer) {
    case mrOk:
        // Keeps both files: "song.mp3" stays and the new one is written as "song (2).mp3", or the
        // next free number.
        destination = FreeName(destination);
        return true;
    case mrYes:
    case mrYesToAll:
        // CopyFile and MoveFile both refuse an existing target, so it has to go first. If it
        // cannot be deleted, the run ends.
        return ::unlink(U8(destination).c_str()) == 0;
    case mrNo:
    case mrNoToAll:
        skip = true;
        return true;
    default:
        return false;
    }
}

bool TZOLVFileOperationThread::CopyFile(const UnicodeString& source, const UnicodeString& destination,
                                        Integer index) {
    const std::string src = U8(source), dst = U8(destination);
    if (!ForceFolder(U8(FolderOf(destination)))) return false;
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    // Checked on the open descriptor, so the size and times used below belong to the very file
    // being read.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    // The exclusive flag makes the open fail if the name has been taken since the check. That
    // failure returns before the cleanup below, so the other file is not deleted.
    const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<char> buffer(kCopyBlockSize);
    Int64 copied = 0;
    bool ok = true;
    // Runs up to the size measured at opening. An empty file skips the loop, which also keeps the
    // percentage from dividing by zero, and still succeeds with 0 equal to 0.
    while (copied < Int64(st.st_size)) {
        // Lets a pause or a stop take effect in the middle of a large file. A stop is treated as a
        // failure, so the partial copy is removed.
        if (Terminated() || !WaitForUnpause(INFINITE)) {
            ok = false;
            break;
        }
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        // Reaching the end here means the file became shorter than measured, which counts as a
        // failure just as a read error does.
        if (got <= 0) {
            ok = false;
            break;
        }
        ssize_t done = 0;
        // A write may accept only part of the block, so the rest is offered again until all of it
        // is written or an error occurs.
        while (done < got) {
            const ssize_t wrote = ::write(out, buffer.data() + done, std::size_t(got - done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) break;
            done += wrote;
        }
        if (done != got) {
            ok = false;
            break;
        }
        copied += got;
        ReportProgress(Integer(std::lround(double(copied) * 100.0 / double(st.st_size))), index);
    }
    // A file that grew during the copy can push the count past the measured size; that also fails.
    ok = ok && copied == Int64(st.st_size);
    if (ok) {
        // Keep the file's own times, as a file manager's copy does.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    // The close stands first so that it runs even after a failure. Its result matters because some
    // file systems report a write error only at this point.
    ok = (::close(out) == 0) && ok;
    ::close(in);
    // A half-written copy would pass for the whole file: it goes (the source is untouched).
    if (!ok) ::unlink(dst.c_str());
    return ok;
}

bool TZOLVFileOperationThread::MoveFile(const UnicodeString& source, const UnicodeString& destination,
                                        Integer index) {
    const std::string src = U8(source), dst = U8(destination);
    if (!ForceFolder(U8(FolderOf(destination)))) return false;
    bool moved = false;
    // Within one file system this moves the file without copying data. The flag makes it fail
    // rather than overwrite a target that appeared after the check.
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) {
        moved = true;
    } else if (errno == EXDEV || errno == EINVAL || errno == ENOSYS) {
        // Another file system: the source goes only once its copy is whole.
        moved = CopyFile(source, destination, index) && ::unlink(src.c_str()) == 0;
    }
    // Reported through the main thread, and only once the source has really left its old place.
    if (moved) Queue([source, destination] { FileChangeNotifier()->Renamed(source, destination); });
    return moved;
}

// --- Progress window ---

TZOLVSendToCopyDialog::TZOLVSendToCopyDialog(const TZOLVSendToSettings& settings,
                                             const std::vector<UnicodeString>& files, HWND ownerWindow,
                                             bool move)
    : TVUXLocalizableForm(static_cast<TComponent*>(nullptr)), ownerWindow_(ownerWindow), move_(move) {
    SetName(u"CopyDialog");
    SetBorderStyle(bsSingle);
    SetPosition(poScreenCenter);
    HandleNeeded(); // the client size needs the frame's
    SetClientSize(420, 116);
    lbProgressInfo = rtl::New<TVUXLabel>(this);
    lbProgressInfo->SetName(u"lbProgressInfo");
    lbProgressInfo->SetParent(this);
    lbProgressInfo->SetAutoSize(false);
    lbProgressInfo->SetBoundsRect(TRect(8, 8, 412, 26));
    lbProgressInfo->SetCaption(UnicodeString());
    auto bar = [this](const char16_t* name, int top) {
        auto* b = rtl::New<TVUXProgressBar>(this);
        b->SetName(name);
        b->SetParent(this);
        b->SetBoundsRect(TRect(8, top, 412, top + 16));
        b->SetMax(100);
        return b;
    };
    pbFileProgress = bar(u"pbFileProgress", 32);
    pbTotalProgress = bar(u"pbTotalProgress", 54);
    bResume = rtl::New<TVUXButton>(this);
    bResume->SetName(u"bResume");
    bResume->SetParent(this);
    bResume->SetBoundsRect(TRect(312, 80, 412, 108));
    bResume->OnClick = TNotifyEvent(this, &TZOLVSendToCopyDialog::ResumeClick);
    Dialogs().push_back(this);
    // Created before the thread because Progress uses it without a null check.
    aeroPeek_ = std::make_unique<TVUXAeroPeek>(Handle());
    aeroPeek_->SetShowProgress(true);
    thread_.reset(rtl::New<TZOLVFileOperationThread>(settings, files, move,
                                                     static_cast<IZOLVFileOperationSink*>(this)));
    // Sets the first captions, so it follows the creation of the button and the thread whose state
    // they show.
    LangChange();
}

TZOLVSendToCopyDialog::~TZOLVSendToCopyDialog() {
    auto& list = Dialogs();
    // Usually DoClose has already removed the window, and then this finds nothing. It matters when
    // the window is deleted without being closed.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (thread_) {
        thread_->Terminate();
        thread_->WaitFor();
        // Queued calls hold a plain pointer to this window. They are dropped only after the thread
        // has ended, since a running thread could still add more.
        TThread::RemoveQueuedEvents(thread_.get());
    }
}

void TZOLVSendToCopyDialog::LangChange() {
    TVUXLocalizableForm::LangChange();
    UpdateCaption();
}

// Builds a title such as "Copying 42%", with a bracketed note while suspended. The button names
// the opposite action. The null checks let this run while the window is only partly built.
void TZOLVSendToCopyDialog::UpdateCaption() {
    const bool suspended = thread_ && thread_->GetSuspended();
    UnicodeString caption = LangGet(u"CopyDialog", move_ ? u"1" : u"0", move_ ? u"Moving" : u"Copying") +
                            u" " + IntToStr(Int64(total_)) + u"%";
    if (suspended) caption += u" [" + LangGetMsg(134) + u"]";
    SetCaption(caption);
    if (bResume)
        bResume->SetCaption(suspended ? LangGet(u"CopyDialog", u"3", u"Resume")
                                      : LangGet(u"CopyDialog", u"2", u"Pause"));
    UpdateTaskbarState();
}

void TZOLVSendToCopyDialog::UpdateTaskbarState() {
    if (!aeroPeek_) return;
    const bool suspended = thread_ && thread_->GetSuspended();
    // Being suspended outranks waiting for an answer, so a paused run shows as paused even while a
    // question is open.
    aeroPeek_->SetProgressState(suspended ? appsPaused : waiting_ ? appsStopped : appsNormal);
}

void TZOLVSendToCopyDialog::ResumeClick(TObject*) {
    if (!thread_ || done_) return;
    thread_->SetSuspended(!thread_->GetSuspended());
    UpdateCaption();
}

void TZOLVSendToCopyDialog::FileBegins(const UnicodeString& fileName) {
    lbProgressInfo->SetCaption(NameOf(fileName));
}

void TZOLVSendToCopyDialog::Progress(Integer filePercent, Integer totalPercent) {
    pbFileProgress->SetProgress(filePercent);
    // The file bar follows each report, but the title and taskbar change only with the total. In a
    // long list many reports round to the same total.
    if (totalPercent == total_) return;
    total_ = totalPercent;
    pbTotalProgress->SetProgress(totalPercent);
    aeroPeek_->UpdateProgress(totalPercent, 100);
    UpdateCaption();
}

void TZOLVSendToCopyDialog::WaitingForConfirmation(bool waiting) {
    waiting_ = waiting;
    UpdateTaskbarState();
}

void TZOLVSendToCopyDialog::Done(Integer, bool move) {
    // A second call is ignored, so the owner is notified once.
    if (done_) return;
    // Set before Close, because CloseQuery would otherwise ask whether to stop a run that has
    // already ended.
    done_ = true;
    // Sent for stopped runs as well, since the result is not looked at. The last parameter is 1
    // for a move and 0 for a copy.
    if (ownerWindow_) PostMessageW(ownerWindow_, WM_USER + 2, 0, LPARAM(move ? 1 : 0));
    Close();
}

bool TZOLVSendToCopyDialog::CloseQuery() {
    if (done_ || !thread_) return TVUXLocalizableForm::CloseQuery();
    const bool wasSuspended = thread_->GetSuspended();
    // The run is held while the question is open, so it does not go on copying before the user
    // decides.
    thread_->SetSuspended(true);
    const UnicodeString title = Application ? Application->Title() : UnicodeString();
    const int answer = MessageBoxW(Handle(), LangGetMsg(61).c_str(), title.c_str(),
                                   MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    // Puts back the earlier state, so a run the user had paused remains paused after Cancel.
    thread_->SetSuspended(wasSuspended);
    // The window closes when the thread reports its end.
    if (answer == IDOK) thread_->Terminate();
    // Refuses this close even after OK. The thread's queued Done sets done_ and closes the window
    // again, which then passes.
    return false;
}

void TZOLVSendToCopyDialog::DoClose(TCloseAction& action) {
    TVUXLocalizableForm::DoClose(action);
    // Set after the base class call so that this choice is the one that stands.
    action = caFree;
    auto& list = Dialogs();
    // Leaves the list at once, though the object may live a little longer, so no new request or
    // count includes a closing window.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// --- Runner ---

bool TZOLVSendTo::TryCombine(const TZOLVSendToSettings& settings, const std::vector<UnicodeString>& files,
                             bool move) {
    // The first running thread that accepts takes the request; finished windows are passed over.
    for (TZOLVSendToCopyDialog* dialog : Dialogs())
        if (!dialog->IsDone() && dialog->Thread() && dialog->Thread()->TryCombine(settings, files, move))
            return true;
    return false;
}

bool TZOLVSendTo::Run(const TZOLVSendToSettings& settings, const std::vector<UnicodeString>& files,
                      HWND ownerWindow, bool move) {
    // Tried before the folder check, so a request that joins a running thread opens no second
    // window. True means the work was accepted, not that it is finished.
    if (TryCombine(settings, files, move)) return true;
    if (settings.GetPath().empty() || !ForceFolder(U8(settings.GetPath()))) return false;
    // Showing the window can take the keyboard focus, so it is remembered and given back and the
    // user can go on typing.
    HWND focus = GetFocus();
    auto* dialog = rtl::New<TZOLVSendToCopyDialog>(settings, files, ownerWindow, move);
    dialog->Show();
    if (focus) SetFocus(focus);
    return true;
}

bool TZOLVSendTo::Run(const UnicodeString& folder, const std::vector<UnicodeString>& files, HWND ownerWindow,
                      bool move) {
    TZOLVSendToSettings settings;
    settings.SetPath(folder);
    settings.SaveSubPathStruct = true;
    return Run(settings, files, ownerWindow, move);
}

bool TZOLVSendTo::Run(const UnicodeString& folder, const UnicodeString& file, HWND ownerWindow, bool move) {
    return Run(folder, std::vector<UnicodeString>{file}, ownerWindow, move);
}

// Counts the windows still in the list, so a run drops out when its window closes.
Integer TZOLVSendTo::GetThreadsCount() {
    return Integer(Dialogs().size());
}

TZOLVSendToCopyDialog* TZOLVSendTo::GetDialog(Integer index) {
    auto& list = Dialogs();
    // An index outside the list gives null, which GetThread passes on.
    return index >= 0 && std::size_t(index) < list.size() ? list[std::size_t(index)] : nullptr;
}

TZOLVFileOperationThread* TZOLVSendTo::GetThread(Integer index) {
    TZOLVSendToCopyDialog* dialog = GetDialog(index);
    return dialog ? dialog->Thread() : nullptr;
}

void TZOLVSendTo::TerminateAll() {
    // Works on the front window until the list is empty, since closing a window removes its entry
    // and would upset an index or iterator.
    while (!Dialogs().empty()) {
        TZOLVSendToCopyDialog* dialog = Dialogs().front();
        if (dialog->Thread()) dialog->Thread()->Terminate();
        if (dialog->Thread() && !dialog->IsDone()) dialog->Thread()->WaitFor();
        // Runs the calls queued for the main thread. Done is among them, and it closes the window
        // and so shortens the list.
        CheckSynchronize();
        if (Application) Application->ProcessMessages();
        // A window whose end was already handled but not yet freed goes now.
        if (!Dialogs().empty() && Dialogs().front() == dialog && dialog->IsDone()) delete dialog;
    }
}
