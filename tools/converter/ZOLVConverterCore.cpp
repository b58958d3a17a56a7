/*
 * Converts queued audio sources on worker threads. Start works out the common folder and creates
 * the threads; a thread takes an entry from the queue, reserves an output name, opens the source
 * and runs EncodingLoop, which pulls mixed data from the decoder and hands it to the encoding
 * controller. A thread that ends moves itself to the finished list, and the last one posts the
 * message on which RunFinished frees them. The queue and the names share one lock, the thread
 * lists another. The options, the encoder and the common path are read without a lock, so they
 * must not change during a run.
 */
#include "tools/converter/ZOLVConverterCore.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Files.h"
#include "platform/win/Messages.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/sound/JEB.DataStream.h"
#include "shared/sound/JEB.Decoders.BASS.h"
#include "shared/sound/JEB.Decoders.h"
#include "shared/sound/JEB.Mixer.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <vector>

ZOLV_CLASS_IMPL(TZOLVCustomEncodingThread)
ZOLV_CLASS_IMPL(TZOLVEncodingThreadOneToOneMode)
ZOLV_CLASS_IMPL(TZOLVEncodingThreadAllToOneMode)
ZOLV_CLASS_IMPL(TZOLVConversionManager)

namespace {

// System error numbers as SystemErrorMessage takes them, for failures that need a code chosen
// here: the first when a folder cannot be made and no error is set, the other two when the
// controller refuses data.
constexpr DWORD kErrorPathNotFound = 3;
constexpr DWORD kErrorWriteFault = 29;
constexpr DWORD kErrorDiskFull = 39;

// Each macro's value loses what would make it a folder or a control character in a name, so a
// tag can never add a folder level; the template's own delimiters still do.
class TZOLVOutputNameMacro : public TVUXFormatStringMacroEvalFunction {
public:
    using TVUXFormatStringMacroEvalFunction::TVUXFormatStringMacroEvalFunction;

protected:
    // The base class works out the value and only its text is cleaned: a tag "AC/DC" comes out as
    // "ACDC", one name part instead of two.
    Variant EvalProc(const TVUXExpressionElements& args) override {
        return zolvconverter::CleanTagText(TVUXFormatStringMacroEvalFunction::EvalProc(args).AsString());
    }
};

class TZOLVOutputNameFormatter : public TZOLVFileInfoFormatter {
protected:
    std::unique_ptr<TVUXFormatStringMacroEvalFunction>
    CreateMacroEvalFunction(const UnicodeString& name, TVUXFormatStringMacroProc macro) override {
        // Wrapping the macro here keeps the cleaning per value. Cleaning the whole evaluated text
        // instead would also remove the folder delimiters typed in the template.
        return std::make_unique<TZOLVOutputNameMacro>(name, macro);
    }
};

// The formatter of the calling thread (formatters are not re-entrant).
TZOLVOutputNameFormatter& OutputNameFormatter() {
    thread_local std::unique_ptr<TZOLVOutputNameFormatter> formatter;
    if (!formatter) formatter = rtl::Create<TZOLVOutputNameFormatter>();
    return *formatter;
}

bool IsDelimiter(WideChar c) {
    return c == u'/' || c == u'\\';
}

// The part of folder below root (exact names), else the folder itself; never leading '/'.
UnicodeString RelativeFolder(const UnicodeString& folder, const UnicodeString& root) {
    // Folder "/music/rock/live/" with root "/music/" gives "rock/live/". A folder that does not
    // begin with the root stays whole except for its leading '/', so the caller can still append
    // it to the target folder.
    UnicodeString rest = folder;
    if (!root.empty() && folder.compare(0, root.size(), root) == 0) rest = folder.substr(root.size());
    while (!rest.empty() && rest.front() == PathDelim)
        rest.erase(0, 1);
    return rest;
}

// Creates the file when no file of that name exists; the system's error otherwise.
bool CreateExclusively(const UnicodeString& fileName, DWORD& error) {
    // CREATE_NEW tests and creates in one step, so no other program can take the name between the
    // two. The handle is closed at once: the empty file on disk is what holds the name.
    HANDLE h =
        CreateFileW(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    CloseHandle(h);
    return true;
}

bool NameTaken(DWORD error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

UnicodeString NumberedName(const UnicodeString& path, Integer n, const UnicodeString& extension) {
    // For "/out/Song" and ".mp3", n = 1 gives "/out/Song.mp3" and n = 2 gives "/out/Song (2).mp3";
    // there is no " (1)".
    return n < 2 ? path + extension : path + u" (" + IntToStr(n) + u")" + extension;
}

} // namespace

// --- Output naming --------------------------------------------------------------------------

namespace zolvconverter {

UnicodeString CleanTagText(const UnicodeString& text) {
    UnicodeString out;
    out.reserve(text.size());
    // Blanks (32) stay, while tabs and line breaks (9, 10, 13) are dropped without a replacement,
    // so "Side\tA" becomes "SideA".
    for (WideChar c : text)
        if (c >= 32 && c != 127 && !IsDelimiter(c)) out += c;
    return out;
}

UnicodeString FormatOutputName(const UnicodeString& templ, TNUQCustomFileInfo* info, Integer fileNumber) {
    const UnicodeString text = OutputNameFormatter().Evaluate(templ, info, fileNumber);
    // Every part cleaned as a folder name: "." and ".." vanish, as do empty parts.
    UnicodeString path = WideValidateFoldersNames(text);
    // The last part has to be a file name, because the caller appends an extension:
    // "Artist/Album/" becomes "Artist/Album", and a text of delimiters alone becomes empty, which
    // makes the caller fall back to the source's own name.
    while (!path.empty() && path.back() == PathDelim)
        path.pop_back();
    return path;
}

bool LiesInside(const UnicodeString& folder, const UnicodeString& path) {
    const UnicodeString base = WideIncludeTrailingPathDelimiter(folder);
    // A base shorter than two characters, the root "/" included, is refused, and so is a path
    // equal to the base, since it would have no file name. The comparison is exact, so case
    // matters.
    if (base.size() < 2 || path.size() <= base.size() || path.compare(0, base.size(), base) != 0)
        return false;
    std::size_t start = base.size();
    // With base "/out/" and path "/out/a/b" the parts are "a" and "b", and start ends at 9, past
    // the size of 8. The bound is <= so that a trailing delimiter still yields one last empty
    // part, and the path is refused.
    while (start <= path.size()) {
        std::size_t end = path.find(PathDelim, start);
        if (end == UnicodeString::npos) end = path.size();
        const UnicodeString part = path.substr(start, end - start);
        if (part.empty() || part == u"." || part == u"..") return false;
        start = end + 1;
    }
    return true;
}

UnicodeString MountPointOf(const UnicodeString& path) {
    std::string p = rtl::Utf16ToUtf8(path);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    struct stat st {};
    // The nearest part of the path that exists.
    while (::stat(p.c_str(), &st) != 0) {
        // The output folder or file may not exist yet, so the last part is cut off until stat
        // succeeds. A path that runs out of parts counts as lying on "/".
        const auto slash = p.rfind('/');
        if (slash == std::string::npos || slash == 0) return u"/";
        p.resize(slash);
    }
    // Up while the parent lies on the same file system.
    for (;;) {
        const auto slash = p.rfind('/');
        if (slash == std::string::npos || p == "/") break;
        const std::string parent = slash == 0 ? "/" : p.substr(0, slash);
        struct stat up {};
        // A different device number means the parent belongs to another file system, so p is the
        // mount point: with a volume mounted at "/media/usb", the path "/media/usb/a" climbs one
        // step and stops there. A parent that cannot be read ends the climb too.
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
        p = parent;
    }
    return WideIncludeTrailingPathDelimiter(rtl::Utf8ToUtf16(p));
}

} // namespace zolvconverter

// --- Manager --------------------------------------------------------------------------------

TZOLVConversionManager::TZOLVConversionManager(IZOLVConversionManagerHandler* handler) : handler_(handler) {
    // The window comes first because the threads send their reports to it; it must outlive them
    // all.
    window_ = WndCreate([this](TMessage& m) { WndProc(m); }, ClassName(), UnicodeString());
    // Seeks land exactly and decoders keep their own sample format for the whole process.
    BASSAccurateSeeking = true;
    BASSForceOriginalSampleFormat = true;
    SetPriority(1);
    SetThreadsNumber(1);
}

TZOLVConversionManager::~TZOLVConversionManager() {
    // The threads are stopped before the window is freed, since they still send their last status
    // to it. StopThreads is called instead of Stop, so the handler gets no Finished from a manager
    // that is being destroyed.
    StopThreads();
    if (window_) WndFree(window_);
}

void TZOLVConversionManager::SetThreadsNumber(Integer value) {
    // The inner max keeps the range valid even for a processor count of 0. On 8 processors, 16
    // becomes 8 and 0 becomes 1. The value is read by the next Start, so a running conversion
    // keeps its threads.
    threadsNumber_ = std::clamp<Integer>(value, 1, std::max<Integer>(1, Integer(win::ProcessorCount())));
}

void TZOLVConversionManager::SetPriority(Integer value) {
    // Each thread reads this once as it begins, so a change does not reach threads that already
    // run.
    priority_ = std::clamp<Integer>(value, 0, 2);
}

void TZOLVConversionManager::AddItem(const UnicodeString& fileName, void* item) {
    std::lock_guard guard(itemsLock_);
    TZOLVConverterFileItem entry;
    entry.Item = item;
    // The index is the place in the queue at the time of adding, counted from 0; MakeOutputPath
    // passes index + 1 to the template as the file number.
    entry.Index = Integer(items_.size());
    entry.FileName = fileName;
    items_.push_back(std::move(entry));
}

void TZOLVConversionManager::ComputeCommonPath() {
    commonPath_.clear();
    TZOLVFileManager* files = TZOLVFileManager::Instance();
    std::lock_guard guard(itemsLock_);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // A track inside a container has no folder of its own, so the file that really holds the
        // audio decides the path.
        const UnicodeString real = files ? files->GetAudioSource(items_[i].FileName)
                                         : TZOLVFileURI::GetContainerFileName(items_[i].FileName);
        if (i == 0) {
            commonPath_ = WideExtractFilePath(real);
        } else if (!WideGetMinimalCommonPath(commonPath_, real)) {
            // Without a common folder the path stays empty, and MakeOutputPath then takes the
            // mount point of each source as the root of the kept folder structure.
            commonPath_.clear();
            return;
        }
    }
}

void TZOLVConversionManager::Start(TJEBCustomEncoder* encoder) {
    if (active_ || !encoder) return;
    active_ = true;
    encoder_ = encoder;
    // Must run before any thread exists: the threads read the common path without a lock.
    ComputeCommonPath();
    {
        std::lock_guard guard(itemsLock_);
        // Cached paths depend on the target folder and the template, which may have changed since
        // the last run.
        fileNameCache_.clear();
    }
    // Raised before the threads are made, so that the last of them posts this run's number and an
    // older message no longer matches.
    const WPARAM run = ++run_;
    (void)run;
    // Held until all threads are in the list. They begin to run at once, and one that finds no
    // work waits for this lock in ThreadFinished; otherwise it might not find itself listed, or
    // might see the list empty and announce the end too early.
    std::lock_guard guard(threadsLock_);
    // Writing everything into one file needs the sources in order, so those modes use a single
    // thread whatever number is set.
    const Integer count = Mode == acmOneToOne ? threadsNumber_ : 1;
    for (Integer i = 0; i < count; ++i) {
        if (Mode == acmOneToOne)
            threads_.emplace_back(rtl::Create<TZOLVEncodingThreadOneToOneMode>(this));
        else
            threads_.emplace_back(rtl::Create<TZOLVEncodingThreadAllToOneMode>(this));
    }
}

void TZOLVConversionManager::StopThreads() {
    std::vector<std::unique_ptr<TZOLVCustomEncodingThread>> threads;
    {
        // The lists are emptied under the lock, but the waiting happens after it is released: a
        // thread that ends calls ThreadFinished, which needs the same lock, and waiting for it
        // here would never end.
        std::lock_guard guard(threadsLock_);
        for (auto* list : {&threads_, &finished_})
            for (auto& t : *list)
                threads.push_back(std::move(t));
        threads_.clear();
        finished_.clear();
    }
    // All asked first, so that they end together; each wait serves their last reports.
    for (auto& t : threads)
        t->Terminate();
    for (auto& t : threads)
        t.reset();
}

void TZOLVConversionManager::Stop() {
    if (!active_) return;
    // A posted end of this run that is still on its way is void from here on.
    ++run_;
    StopThreads();
    // Cleared only now, because the threads use the encoder until they have ended. Finished comes
    // last, when the manager is already idle and a handler may call Start again.
    active_ = false;
    encoder_ = nullptr;
    if (handler_) handler_->Finished();
}

void TZOLVConversionManager::ThreadFinished(TZOLVCustomEncodingThread* thread) {
    std::lock_guard guard(threadsLock_);
    auto it =
        std::find_if(threads_.begin(), threads_.end(), [&](const auto& t) { return t.get() == thread; });
    // Stop holds the threads already: it frees them and reports the end itself.
    if (it == threads_.end()) return;
    finished_.push_back(std::move(*it));
    threads_.erase(it);
    // Posted, not sent: RunFinished takes the lock held here and then waits for this very thread,
    // so a send would block both sides.
    if (threads_.empty()) PostMessageW(window_, MsgFinished, run_.load(), 0);
}

void TZOLVConversionManager::RunFinished(WPARAM run) {
    // A message left over from a run that was stopped carries an older number and is dropped, so
    // Finished is reported once per run.
    if (!active_ || run != run_.load()) return;
    std::vector<std::unique_ptr<TZOLVCustomEncodingThread>> done;
    {
        std::lock_guard guard(threadsLock_);
        if (!threads_.empty()) return;
        // Taken out under the lock and freed outside it, as in StopThreads.
        done.swap(finished_);
    }
    // They have left their work and only return now.
    done.clear();
    active_ = false;
    encoder_ = nullptr;
    if (handler_) handler_->Finished();
}

void TZOLVConversionManager::WndProc(TMessage& m) {
    switch (m.Msg) {
    case MsgStatus:
        if (handler_) handler_->ItemStatusChanged(reinterpret_cast<void*>(m.LParam), Byte(m.WParam));
        break;
    case MsgProgress:
        if (handler_) handler_->ItemProgress(reinterpret_cast<void*>(m.LParam), float(Integer(m.WParam)));
        break;
    case MsgFinished:
        RunFinished(m.WParam);
        return;
    default:
        break;
    }
    WndDefaultProc(window_, m);
}

bool TZOLVConversionManager::FetchItem(TZOLVConverterFileItem& entry) {
    std::lock_guard guard(itemsLock_);
    if (items_.empty()) return false;
    entry = std::move(items_.front());
    items_.pop_front();
    return true;
}

void TZOLVConversionManager::Requeue(TZOLVConverterFileItem entry) {
    std::lock_guard guard(itemsLock_);
    // The new index does not change the output name: a source comes back only after its path was
    // cached under its file name, and the cached path is used from then on.
    entry.Index = Integer(items_.size());
    items_.push_back(std::move(entry));
}

UnicodeString TZOLVConversionManager::MakeOutputPath(const UnicodeString& source, Integer index,
                                                     UnicodeString& reason) {
    TZOLVFileManager* files = TZOLVFileManager::Instance();
    const UnicodeString real =
        files ? files->GetAudioSource(source) : TZOLVFileURI::GetContainerFileName(source);
    const UnicodeString sourceFolder = WideExtractFilePath(real);
    // Base is the folder the output may not leave; folder is where it goes, possibly deeper. They
    // differ only when the folder structure is kept. A blank target folder counts as none, and the
    // output then goes beside the source.
    UnicodeString base = sourceFolder;
    UnicodeString folder = sourceFolder;
    if (UseTargetFolder && !WideTrim(TargetFolder).empty()) {
        base = WideIncludeTrailingPathDelimiter(WideTrim(TargetFolder));
        folder = base;
        if (SavePathStructure) {
            const UnicodeString root = !commonPath_.empty() ? commonPath_ : zolvconverter::MountPointOf(real);
            // With target "/out", common path "/music/" and a source in "/music/rock/live/", the
            // relative part is "rock/live" and the output goes to "/out/rock/live/".
            const UnicodeString relative = WideValidateFoldersNames(RelativeFolder(sourceFolder, root));
            if (!relative.empty()) folder = WideIncludeTrailingPathDelimiter(folder + relative);
        }
    }
    UnicodeString name;
    if (UseFileNameTemplate && files) {
        TNUQFileInfo info;
        // The tags are read from the source itself, which may be a track in a container, not from
        // the audio file behind it. When they cannot be read, or the template gives nothing, the
        // name stays empty and the file name below is used.
        if (files->FileGetInfo(source, &info, AllFileGetInfoOptions())) {
            info.SetFileName(source);
            name = zolvconverter::FormatOutputName(FileNameTemplate, &info, index + 1);
        }
    }
    if (name.empty())
        name = WideValidateFoldersNames(
            zolvconverter::CleanTagText(WideExtractFileNameWithoutExt(WideExtractFileName(real))));
    if (name.empty()) name = u"Track";
    const UnicodeString path = folder + name;
    // Checked on the finished path, after target, structure and template have all been joined, so
    // a part that slips through the earlier steps still ends here as an error with a reason.
    if (!zolvconverter::LiesInside(base, path)) {
        reason = u"The output name \"" + path + u"\" lies outside the folder \"" + base + u"\".";
        return UnicodeString();
    }
    return path;
}

bool TZOLVConversionManager::ReserveOutputFileName(const UnicodeString& source, Integer index,
                                                   bool withCueSheet, UnicodeString& fileName,
                                                   bool& sameAsSource, DWORD& error, UnicodeString& reason) {
    error = 0;
    reason.clear();
    UnicodeString path;
    {
        std::lock_guard guard(itemsLock_);
        auto it = fileNameCache_.find(source);
        if (it != fileNameCache_.end()) path = it->second;
    }
    if (path.empty()) {
        // Tags are read outside the lock: the other threads go on meanwhile.
        path = MakeOutputPath(source, index, reason);
        if (path.empty()) return false;
        std::lock_guard guard(itemsLock_);
        // Two threads may have worked out a path for the same source at once. The first one stored
        // wins and both go on with it.
        path = fileNameCache_.emplace(source, path).first->second;
    }
    const UnicodeString extension = encoder_ ? encoder_->GetFormatExtension() : UnicodeString();
    // A failure to create counts only when the folder is still missing afterwards, for another
    // thread may have made it in the meantime.
    if (!WideMakePath(WideExtractFilePath(path)) && !WideDirectoryExists(WideExtractFilePath(path))) {
        error = GetLastError();
        // Error 0 is kept for failures explained by the reason text, so a failure without a system
        // code gets one here.
        if (error == 0) error = kErrorPathNotFound;
        return false;
    }
    // Held through the whole search and creation, so that two threads cannot settle on the same
    // number.
    std::lock_guard guard(itemsLock_);
    // Compares the name without a number. For "/m/a.mp3" converted to "/m/a.mp3" this is true; the
    // source still occupies the name, so the output becomes "/m/a (2).mp3" until HandleSource can
    // move it.
    sameAsSource = path + extension == source;
    for (Integer n = 1; n < 100000; ++n) {
        const UnicodeString candidate = NumberedName(path, n, extension);
        const UnicodeString cue = WideChangeFileExt(candidate, u".cue");
        // Both checks are needed: the set knows names whose file may not be on disk at this
        // moment, the disk knows files from elsewhere. With a cue sheet, audio and cue must be
        // free under the same number.
        if (usedFileNames_.count(candidate) || WideFileExists(candidate) ||
            (withCueSheet && (usedFileNames_.count(cue) || WideFileExists(cue))))
            continue;
        // Made now, so that a program that takes the name meanwhile makes us pass it over.
        if (!CreateExclusively(candidate, error)) {
            if (NameTaken(error)) continue;
            return false;
        }
        if (withCueSheet && !CreateExclusively(cue, error)) {
            // Without its cue file this number is not used, so the empty audio file just made must
            // not stay behind.
            WideDeleteFile(candidate);
            if (NameTaken(error)) continue;
            return false;
        }
        usedFileNames_.insert(candidate);
        if (withCueSheet) usedFileNames_.insert(cue);
        fileName = candidate;
        // A number passed over on the way may have left its "exists" code here.
        error = 0;
        return true;
    }
    error = ERROR_FILE_EXISTS;
    return false;
}

bool TZOLVConversionManager::ReleaseOutputFileName(const UnicodeString& fileName) {
    std::lock_guard guard(itemsLock_);
    // Erasing a name that was never reserved does nothing, so this needs no test for the mode. A
    // finished output stays protected by its file on disk.
    usedFileNames_.erase(WideChangeFileExt(fileName, u".cue"));
    return usedFileNames_.erase(fileName) > 0;
}

void TZOLVConversionManager::GeneralizeFileInfo(TNUQCustomFileInfo* info) {
    TZOLVFileManager* files = TZOLVFileManager::Instance();
    if (!files || !info) return;
    std::vector<UnicodeString> names;
    {
        std::lock_guard guard(itemsLock_);
        // Only the names are copied under the lock; reading tags can take long and would hold up
        // the other users of the queue.
        for (const auto& entry : items_)
            names.push_back(entry.FileName);
    }
    for (const UnicodeString& name : names) {
        // Generalizing only removes, so once nothing is left the remaining files need not be read.
        if (info->IsEmpty()) return;
        TNUQFileInfo other;
        if (files->FileGetInfo(name, &other, AllFileGetInfoOptions())) info->Generalize(&other);
    }
}

// --- Threads --------------------------------------------------------------------------------

TZOLVCustomEncodingThread::TZOLVCustomEncodingThread(TZOLVConversionManager* manager)
    : TVUXThread(false), Manager(manager), ErrorLog(std::make_unique<TJEBErrorLog>()) {}

TZOLVCustomEncodingThread::~TZOLVCustomEncodingThread() = default;

void TZOLVCustomEncodingThread::WakeForTermination() {
    // Ends a wait in SleepUnlessTerminated early, so that stopping does not have to sit out the
    // retry delay.
    wake_.Signal();
}

bool TZOLVCustomEncodingThread::SleepUnlessTerminated(DWORD ms) {
    if (!Terminated()) wake_.WaitFor(ms);
    return Terminated();
}

void TZOLVCustomEncodingThread::Execute() {
    static const TThreadPriority priorities[] = {tpHighest, tpNormal, tpIdle};
    SetPriority(priorities[std::clamp<Integer>(Manager->Priority(), 0, 2)]);
    try {
        // Whatever DoExecute throws is handled here, because ThreadFinished must be reached: a
        // thread that stayed in the list would keep the run from ever ending.
        DoExecute();
    } catch (...) {
        HandleException();
    }
    // Has to be the last step. Once the thread is on the finished list, the main thread may wait
    // for it and free it.
    Manager->ThreadFinished(this);
}

void TZOLVCustomEncodingThread::ReportStatus(void* item) {
    // The send returns only after the main thread has handled it, so no lock the handler might
    // need may be held by the caller.
    SendMessageW(Manager->Window(), TZOLVConversionManager::MsgStatus, WPARAM(Status), LPARAM(item));
}

void TZOLVCustomEncodingThread::ReportProgress(double duration, double position) {
    // Streams of unknown length report no progress; written this way, the test turns away a NaN as
    // well.
    if (!(duration > 0)) return;
    const float ratio = float(position) / float(duration);
    const Integer percent = Integer(std::trunc(std::clamp(100.0f * ratio, 0.0f, 100.0f)));
    // Only whole steps are sent, which spares the main thread a message per buffer: 30.9 of 120
    // seconds is 25.75, sent as 25, and nothing follows until 26 is reached.
    if (percent == LastProgress) return;
    LastProgress = percent;
    SendMessageW(Manager->Window(), TZOLVConversionManager::MsgProgress, WPARAM(percent), LPARAM(Item));
}

void TZOLVCustomEncodingThread::ReportError(const UnicodeString& message, const UnicodeString& fileName) {
    ErrorLog->Reset();
    ErrorLog->SetFileName(fileName);
    ErrorLog->SetString(1, message);
    // Synchronize waits for the main thread, so the log is not touched here while the report is
    // made from it.
    Synchronize([this] { ShowError(); });
}

void TZOLVCustomEncodingThread::ShowError() {
    if (IZOLVConversionManagerHandler* handler = Manager->Handler())
        handler->ItemError(ErrorLog->MakeReport(), Item);
}

std::unique_ptr<TJEBDataStream> TZOLVCustomEncodingThread::OpenSource(const UnicodeString& fileName,
                                                                      TJEBSourceParams& params) {
    params.SetFileName(fileName);
    ComPtr<IZOLVAudioDecoder> decoder;
    const HRESULT hr = SoundOutDecoderManager()->CreateDecoderForParams(params, decoder);
    // A busy decoder is no error yet, so nothing is reported; the callers decide between another
    // try and a failure. In the other failures the status stays as the caller set it.
    if (hr == E_PENDING) {
        Status = ZOLVJobSourceBusy;
        return nullptr;
    }
    if (FAILED(hr) || !decoder) {
        // The log was handed to the decoders through the parameters, so a text or file name
        // already in it is kept and only gaps are filled.
        if (ErrorLog->GetEmpty()) ErrorLog->SetString(1, u"The file could not be opened.");
        if (ErrorLog->GetFileName().empty()) ErrorLog->SetFileName(fileName);
        Synchronize([this] { ShowError(); });
        return nullptr;
    }
    auto stream =
        std::make_unique<TJEBDataStream>(decoder.Get(), 5000, &params, GetStreamFormat(decoder.Get()));
    stream->SetAdvancedChannelsMixing(Manager->AdvancedChannelsMixing);
    stream->SetResamplingQuality(Manager->ResamplingQuality);
    return stream;
}

TJEBStreamFormat TZOLVCustomEncodingThread::PickOutputFormat(TJEBDataStream& stream) {
    TJEBStreamFormat format;
    // The exception ends the job: the callers catch it, report its text for the output and mark
    // the job failed.
    if (!Manager->Encoder()->GetFormats().GetNearest(stream.InputFormat(), format))
        throw Exception(u"FormatNotFound: %s", {stream.InputFormat().ToString()});
    return format;
}

void TZOLVCustomEncodingThread::EncodingLoop(TJEBDataStream& stream, TJEBEncodingController& controller,
                                             const TJEBStreamFormat& format, Cardinal bufferSize,
                                             const UnicodeString& outputName) {
    // The encoder's wish is raised to at least one frame, before and after aligning. A wish of 0
    // with 4-byte frames starts as 4, so the mixer is never asked for less than it can deliver.
    Integer size = Integer(std::max<Cardinal>(bufferSize, Cardinal(std::max(format.FrameSize, 1))));
    format.AlignBufferSize(size);
    size = std::max(size, format.FrameSize);
    TJEBMixer mixer(&stream, format);
    // Dither only where samples lose bits: a source written at its own depth (or deeper) stays
    // bit-exact, as a lossless output must.
    const TJEBStreamFormat& input = stream.InputFormat();
    // A 24-bit source written as 16-bit is dithered (24 > 16), 16-bit written as 24-bit is not. A
    // float source is dithered for every other sample format.
    mixer.SetDither(Manager->Dither && input.SampleFormat != format.SampleFormat &&
                    (input.SampleFormat == sf32Float || input.BitDepth() > format.BitDepth()));
    mixer.SetAnticlipping(Manager->Anticlipping);
    std::vector<Byte> buffer(std::size_t(std::max(size, 1)));
    Integer got = 0;
    // An empty read is not yet the end: the loop goes on while the stream still has data, and
    // stops only when both are exhausted.
    do {
        got = mixer.GetData(buffer.data(), Integer(buffer.size()));
        ReportProgress(stream.GetDuration(), stream.GetPosition());
        if (got > 0 && !controller.WriteData(buffer.data(), got)) {
            const Int64 free = ShellDriveFree(WideExtractFilePath(outputName));
            // Exactly 1048576 free bytes still count as a full disk, one more as a write fault. A
            // negative answer gives no usable figure and is taken as a write fault.
            const DWORD code = free >= 0 && free <= TZOLVConversionManager::DiskFullBytes ? kErrorDiskFull
                                                                                          : kErrorWriteFault;
            ReportError(SystemErrorMessage(code), outputName);
            Status = ZOLVJobFailed;
            mixer.SetSource(nullptr);
            return;
        }
    } while (!Terminated() && (got > 0 || stream.GetHasData()));
    // A termination that arrives during the last buffer also counts as stopped, so the caller then
    // discards the output.
    Status = Terminated() ? ZOLVJobStopped : ZOLVJobDone;
    // The stream belongs to the caller and is used after this, so the mixer lets go of it first.
    mixer.SetSource(nullptr);
}

void TZOLVCustomEncodingThread::HandleSource(const UnicodeString& source, void* item,
                                             const UnicodeString& output, bool sameAsSource) {
    // Only a real file goes; a track of a container is never deleted.
    if (!Manager->DeleteSource || TZOLVFileURI::IsVirtual(source) || !WideFileExists(source)) return;
    void* const previous = Item;
    // ShowError names the row through Item. When several sources are handled after one job, Item
    // would otherwise still point to the last of them.
    Item = item;
    if (!ShellDeleteFile(source)) {
        ReportError(u"Cannot delete file " + source + u"\r\n" +
                        SystemErrorMessage(DWORD(ShellLastErrorCode())),
                    source);
    } else if (sameAsSource && !output.empty() && !WideMoveFile(output, source)) {
        ReportError(u"Cannot move file \"" + output + u"\" to \"" + source + u"\"\r\n" +
                        SystemErrorMessage(GetLastError()),
                    output);
    }
    Item = previous;
}

// --- One to one -----------------------------------------------------------------------------

void TZOLVEncodingThreadOneToOneMode::DoExecute() {
    while (!Terminated()) {
        TZOLVConverterFileItem entry;
        // An empty queue ends this thread even if another thread later puts a busy source back;
        // that thread goes round again and finds the entry itself.
        if (!Manager->FetchItem(entry)) break;
        // A busy source comes back after the others, and after a short wait.
        if (entry.Retries > 0 && SleepUnlessTerminated(TZOLVConversionManager::BusyRetryDelayMs)) {
            // Termination during the wait puts the entry back unconverted.
            Manager->Requeue(std::move(entry));
            break;
        }
        Convert(entry);
    }
}

void TZOLVEncodingThreadOneToOneMode::Convert(TZOLVConverterFileItem& entry) {
    Item = entry.Item;
    // Failure is assumed until EncodingLoop says otherwise, so an early way out needs no status of
    // its own.
    Status = ZOLVJobFailed;
    UnicodeString output, reason;
    bool sameAsSource = false;
    DWORD error = 0;
    if (!Manager->ReserveOutputFileName(entry.FileName, entry.Index, false, output, sameAsSource, error,
                                        reason)) {
        ReportError(reason.empty() ? SystemErrorMessage(error) : reason, entry.FileName);
        ReportStatus(Item);
        return;
    }
    auto controller = std::make_unique<TJEBEncodingController>(output, Manager->Encoder());
    controller->TagsTransferOptions = Manager->TagsTransferOptions;
    try {
        TJEBSourceParams params(ErrorLog.get());
        std::unique_ptr<TJEBDataStream> stream = OpenSource(entry.FileName, params);
        if (stream) {
            try {
                const TJEBStreamFormat format = PickOutputFormat(*stream);
                Cardinal bufferSize = 0;
                controller->Initialize(&stream->FileInfo(), format, bufferSize);
                controller->TrackBegin(&stream->FileInfo());
                EncodingLoop(*stream, *controller, format, bufferSize, output);
            } catch (...) {
                // The controller is finished on this path too, before the outer handlers report
                // the error and the output is cancelled.
                controller->Finish();
                throw;
            }
            controller->Finish();
        }
    } catch (const Exception& e) {
        Status = ZOLVJobFailed;
        ReportError(e.Message(), output);
    } catch (const std::exception& e) {
        Status = ZOLVJobFailed;
        ReportError(rtl::Utf8ToUtf16(e.what()), output);
    }
    if (Status == ZOLVJobSourceBusy) {
        // With a limit of 3, the entry goes back at 0, 1 and 2 earlier retries and fails at 3,
        // which makes four tries in all. Its status stays busy, so the row gets no final status
        // yet.
        if (entry.Retries < TZOLVConversionManager::MaxBusyRetries) {
            ++entry.Retries;
            Manager->Requeue(entry);
        } else {
            Status = ZOLVJobFailed;
            ReportError(u"Decoder is busy", entry.FileName);
        }
    }
    if (Status != ZOLVJobDone) {
        controller->Cancel();
        // The empty file that held the name, when the encoder never took it over.
        WideDeleteFile(output);
    }
    // Freed before HandleSource, which may move the output to the source's name.
    controller.reset();
    if (Status == ZOLVJobDone) HandleSource(entry.FileName, entry.Item, output, sameAsSource);
    if (Status != ZOLVJobSourceBusy) ReportStatus(Item);
    // Released last, so that the name stays reserved while the output is deleted or moved.
    Manager->ReleaseOutputFileName(output);
}

// --- All to one -----------------------------------------------------------------------------

void TZOLVEncodingThreadAllToOneMode::DoExecute() {
    TZOLVConverterFileItem entry;
    if (!Manager->FetchItem(entry)) return;
    Item = entry.Item;
    Status = ZOLVJobFailed;
    const bool cue = Manager->WithCueSheet();
    UnicodeString output, reason, current = entry.FileName;
    bool sameAsSource = false;
    DWORD error = 0;
    Sources.clear();
    if (!Manager->ReserveOutputFileName(entry.FileName, entry.Index, cue, output, sameAsSource, error,
                                        reason)) {
        Sources.emplace_back(entry.FileName, entry.Item);
        ReportError(reason.empty() ? SystemErrorMessage(error) : reason, entry.FileName);
        ReportStatus(Item);
        return;
    }
    auto controller = std::make_unique<TJEBEncodingController>(output, Manager->Encoder());
    controller->WriteCueSheet = cue;
    controller->TagsTransferOptions = Manager->TagsTransferOptions;
    try {
        TJEBStreamFormat format;
        Cardinal bufferSize = 0;
        bool first = true;
        for (;;) {
            Item = entry.Item;
            current = entry.FileName;
            // Listed before it is opened, so that a source that fails also gets its final status
            // below.
            Sources.emplace_back(entry.FileName, entry.Item);
            // The source before it left the status at done; a failure to open must not inherit
            // that.
            Status = ZOLVJobFailed;
            TJEBSourceParams params(ErrorLog.get());
            std::unique_ptr<TJEBDataStream> stream;
            // A busy source is tried again a few times; its place in the output cannot wait.
            for (Integer attempt = 0;; ++attempt) {
                stream = OpenSource(entry.FileName, params);
                // The order of the tests matters: the wait comes last and happens only when
                // another try will follow, which gives up to four tries with three waits between
                // them.
                if (stream || Status != ZOLVJobSourceBusy ||
                    attempt >= TZOLVConversionManager::MaxBusyRetries ||
                    SleepUnlessTerminated(TZOLVConversionManager::BusyRetryDelayMs))
                    break;
                Status = ZOLVJobFailed;
            }
            if (!stream) break;
            // The first source fixes the output format, and later ones are mixed to it. The tags
            // of the whole start as its tags and lose what the queued sources do not share, so
            // this must happen before the next entry is taken out.
            if (first) {
                format = PickOutputFormat(*stream);
                TNUQFileInfo album;
                album.Assign(&stream->FileInfo());
                Manager->GeneralizeFileInfo(&album);
                controller->Initialize(&album, format, bufferSize);
                first = false;
            }
            controller->TrackBegin(&stream->FileInfo());
            EncodingLoop(*stream, *controller, format, bufferSize, output);
            stream.reset();
            // A gap in the output is no success: anything but a whole source ends the job.
            if (Status != ZOLVJobDone || Terminated() || !Manager->FetchItem(entry)) break;
        }
    } catch (const Exception& e) {
        Status = ZOLVJobFailed;
        ReportError(e.Message(), output);
    } catch (const std::exception& e) {
        Status = ZOLVJobFailed;
        ReportError(rtl::Utf8ToUtf16(e.what()), output);
    }
    if (Status == ZOLVJobSourceBusy) {
        ReportError(u"Decoder is busy", current);
        Status = ZOLVJobFailed;
    }
    // Unlike in Convert, the controller is finished only after success; otherwise the partial
    // output goes, along with the cue file reserved beside it.
    if (Status != ZOLVJobDone) {
        controller->Cancel();
        WideDeleteFile(output);
        if (cue) WideDeleteFile(WideChangeFileExt(output, u".cue"));
    } else {
        controller->Finish();
    }
    controller.reset();
    // Sources are removed only once the whole output is complete. No output name is passed, so
    // nothing is moved to a source's name.
    if (Status == ZOLVJobDone)
        for (const auto& [source, item] : Sources)
            HandleSource(source, item, UnicodeString(), false);
    // All sources begun share the one result, those read completely before a failure included.
    // Entries still in the queue get no status.
    for (const auto& [source, item] : Sources)
        ReportStatus(item);
    Manager->ReleaseOutputFileName(output);
}
