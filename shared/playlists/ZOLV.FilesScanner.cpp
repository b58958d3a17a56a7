/*
 * Runs a scan in two passes and reports it to a receiver. FindFiles lets the file manager walk the
 * paths and call back AddPath and AddFile, which collect names in foundFiles_; ProcessFiles then
 * hands each found file to the manager again, and the same AddFile now reads information, filters
 * and reports. The field phase_ tells AddFile which pass is running, so it must be set before the
 * manager is called. The options and search paths supply folders, masks, exclusions and
 * thresholds, and can be kept in an ini file. The UI receiver moves the events from the scanner's
 * thread to the main thread.
 */
#include "shared/playlists/ZOLV.FilesScanner.h"

#include "platform/rtl/NumberConv.h"
#include "platform/win/Clock.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.FileManager.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVFilesScannerFilter)
ZOLV_CLASS_IMPL(TZOLVFilesScannerSearchPaths)
ZOLV_CLASS_IMPL(TZOLVFilesScannerOptions)
ZOLV_CLASS_IMPL(TZOLVFilesScanner)
ZOLV_CLASS_IMPL(TZOLVFilesScannerUIReceiver)

// --- TZOLVFilesScannerFilter --------------------------------------------------------------

void TZOLVFilesScannerFilter::Assign(const TZOLVFilesScannerFilter* other) {
    // A null source leaves the filter as it is.
    if (!other) return;
    Enabled = other->Enabled;
    Value = other->Value;
}

void TZOLVFilesScannerFilter::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section,
                                         const UnicodeString& key) {
    Enabled = ini->ReadBool(section, key, false);
    Value = ini->ReadInteger(section, key + u"Value", Default);
}

void TZOLVFilesScannerFilter::ConfigSave(TVUXIniFile* ini, const UnicodeString& section,
                                         const UnicodeString& key) const {
    // The defaults match those ConfigLoad reads with, so a value equal to its default comes back
    // the same whether or not the file holds it.
    ini->WriteBool(section, key, Enabled, false);
    ini->WriteInteger(section, key + u"Value", Value, Default);
}

// --- TZOLVFilesScannerSearchPaths ---------------------------------------------------------

TZOLVFilesScannerSearchPaths::TZOLVFilesScannerSearchPaths() : excluded_(std::make_unique<TVUXStringList>()) {
    excluded_->IgnoreCase = false;
}

TZOLVFilesScannerSearchPaths::~TZOLVFilesScannerSearchPaths() = default;

void TZOLVFilesScannerSearchPaths::Assign(const TVUXShellTreePaths* source) {
    TVUXShellTreePaths::Assign(source);
    // A source of the plain base type has no excluded folders, so only its search paths are taken.
    if (auto* paths = dynamic_cast<const TZOLVFilesScannerSearchPaths*>(source))
        excluded_->Append(paths->excluded_.get());
}

void TZOLVFilesScannerSearchPaths::Clear() {
    TVUXShellTreePaths::Clear();
    excluded_->Clear();
}

namespace {
// Counts from a hand-edited file are bounded by what a folder picker could ever produce.
constexpr Integer MaxStoredPaths = 10000;
} // namespace

void TZOLVFilesScannerSearchPaths::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    // Loading replaces the current lists; without this a second load would add to them.
    Clear();
    // The count is forced into range before the loop: -3 becomes 0 and 20000 becomes 10000.
    const Integer searchCount =
        std::clamp(ini->ReadInteger(section, u"SearchPathCount", 0), 0, MaxStoredPaths);
    for (Integer i = 0; i < searchCount; ++i)
        Add(ini->ReadString(section, u"SearchPath" + IntToStr(i), UnicodeString()), true);
    const Integer excludedCount =
        std::clamp(ini->ReadInteger(section, u"ExcludedPathCount", 0), 0, MaxStoredPaths);
    for (Integer i = 0; i < excludedCount; ++i)
        excluded_->Add(ini->ReadString(section, u"ExcludedPath" + IntToStr(i), UnicodeString()));
}

// The recursive flags are not written, and ConfigLoad sets them all to true. When a list shrinks
// from 5 paths to 3, old entries with index 3 and 4 may stay in the file, but loading stops at the
// stored count and ignores them.
void TZOLVFilesScannerSearchPaths::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) const {
    ini->WriteInteger(section, u"SearchPathCount", GetCount());
    for (Integer i = 0; i < GetCount(); ++i)
        ini->WriteString(section, u"SearchPath" + IntToStr(i), GetPath(i));
    ini->WriteInteger(section, u"ExcludedPathCount", excluded_->GetCount());
    for (Integer i = 0; i < excluded_->GetCount(); ++i)
        ini->WriteString(section, u"ExcludedPath" + IntToStr(i), excluded_->GetString(i));
}

// --- TZOLVFilesScannerOptions -------------------------------------------------------------

TZOLVFilesScannerOptions::TZOLVFilesScannerOptions() = default;

TZOLVFilesScannerOptions::~TZOLVFilesScannerOptions() = default;

void TZOLVFilesScannerOptions::Assign(TPersistent* source) {
    // A source of another type goes to the base class, and nothing is copied here.
    auto* options = dynamic_cast<TZOLVFilesScannerOptions*>(source);
    if (!options) {
        TPersistent::Assign(source);
        return;
    }
    Extensions = options->Extensions;
    Recursive = options->Recursive;
    SetFilterDuration(&options->filterDuration_);
    SetFilterSize(&options->filterSize_);
    SetSearchPaths(&options->searchPaths_);
}

// --- TZOLVFilesScanner --------------------------------------------------------------------

TZOLVFilesScanner::TZOLVFilesScanner(IZOLVFilesScannerReceiver* receiver)
    : excludedPaths_(std::make_unique<TVUXSortedStrings>()), foundFiles_(std::make_unique<TVUXStringList>()),
      receiver_(receiver), paths_(std::make_unique<TVUXStringList>()) {
    excludedPaths_->IgnoreCase = false;
    foundFiles_->IgnoreCase = false;
    foundFiles_->SetCapacity(4096);
}

TZOLVFilesScanner::TZOLVFilesScanner(IZOLVFilesScannerReceiver* receiver,
                                     const TZOLVFileManagerExpandAttributes* expandAttributes,
                                     const TVUXStringList* paths)
    : TZOLVFilesScanner(receiver) {
    expandAttributes_.Assign(expandAttributes);
    if (paths) paths_->Append(paths);
}

TZOLVFilesScanner::TZOLVFilesScanner(IZOLVFilesScannerReceiver* receiver,
                                     const TZOLVFilesScannerOptions* options)
    : TZOLVFilesScanner(receiver) {
    const TZOLVFilesScannerSearchPaths& search = options->SearchPaths();
    std::vector<std::pair<UnicodeString, bool>> folders;
    for (Integer i = 0; i < search.GetCount(); ++i) {
        // Each folder is recorded twice: in paths_, which FindFiles walks, and in the attributes
        // below, which carry its own recursive flag.
        folders.emplace_back(search.GetPath(i), search.GetRecursive(i));
        paths_->Add(search.GetPath(i));
    }
    UnicodeString extensions = options->Extensions;
    // Without a file manager the masks stay empty.
    if (extensions.empty())
        if (TZOLVFileManager* manager = TZOLVFileManager::Instance())
            extensions = manager->KnownFormats()->GetExts({ffcAudio, ffcCompactDisk, ffcPlaylist});
    expandAttributes_.Add(folders, options->Recursive, extensions);
    for (Integer i = 0; i < search.Excluded()->GetCount(); ++i)
        excludedPaths_->Add(FolderKey(search.Excluded()->GetString(i)));
    filterDuration_.Assign(&options->FilterDuration());
    filterSize_.Assign(&options->FilterSize());
}

TZOLVFilesScanner::~TZOLVFilesScanner() = default;

// A delimiter is added only where it is missing, so "C:\Music" and "C:\Music\" give one key. Both
// the stored exclusions and the lookup in AddPath must go through here, or they would not match.
UnicodeString TZOLVFilesScanner::FolderKey(const UnicodeString& folder) {
    return WideIncludeTrailingPathDelimiter(folder);
}

// The receiver hears DoFinished on success and on failure alike, and the exception still travels
// on. The last call stands outside the try block, so a throw from it does not cause a second
// DoFinished.
void TZOLVFilesScanner::Execute() {
    if (receiver_) receiver_->DoStarted(GetHandle());
    try {
        FindFiles();
        ProcessFiles();
    } catch (...) {
        if (receiver_) receiver_->DoFinished(GetCanceled());
        throw;
    }
    if (receiver_) receiver_->DoFinished(GetCanceled());
}

void TZOLVFilesScanner::FindFiles() {
    phase_ = fspFinding;
    // Containers are expanded while processing, after the filters have seen the container.
    TZOLVFileManagerExpandAttributes attributes;
    // The change is made on a copy, because ProcessFiles needs the caller's own setting for
    // containers.
    attributes.Assign(&expandAttributes_);
    attributes.Add(u"fmaExpandContainers", Variant(false));
    bool stop = GetCanceled();
    if (stop) return;
    if (TZOLVFileManager* manager = TZOLVFileManager::Instance()) {
        manager->AddObjects(paths_.get(), this, &attributes, stop);
        return;
    }
    // On this route neither exclusions nor filters apply: ProcessFiles also passes the names
    // straight to DoProcessFile.
    for (Integer i = 0; i < paths_->GetCount(); ++i)
        foundFiles_->Add(paths_->GetString(i), nullptr, paths_->GetInterface(i));
}

void TZOLVFilesScanner::ProcessFiles() {
    phase_ = fspProcessing;
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    // The count can be fixed here because AddFile adds nothing to foundFiles_ during this phase;
    // that also keeps the fileName reference valid through the callbacks.
    const Integer count = foundFiles_->GetCount();
    for (Integer i = 0; i < count && !GetCanceled(); ++i) {
        const UnicodeString& fileName = foundFiles_->GetString(i);
        ComPtr<INUQFileInfo> info;
        Supports(foundFiles_->GetInterface(i), info);
        bool stop = false;
        if (manager)
            manager->AddObject(fileName, info.Get(), this, &expandAttributes_, stop);
        else
            DoProcessFile(fileName, info.Get());
        // Progress follows the work on a file and counts from 1, so three files give 1/3, 2/3 and
        // 3/3.
        if (receiver_) receiver_->DoProgress(fileName, i + 1, count);
    }
}

void TZOLVFilesScanner::AddPath(const UnicodeString& folder, bool& skip, bool& cancel) {
    Integer index;
    skip = excludedPaths_->Find(FolderKey(folder), index);
    cancel = GetCanceled();
}

void TZOLVFilesScanner::AddFile(const UnicodeString& fileName, INUQFileInfo* info, bool& cancel) {
    if (phase_ == fspFinding) {
        // A file that comes without information passes the filters here and is judged again in the
        // processing pass, once it has been read.
        if (CanProcessFile(fileName, info)) foundFiles_->Add(fileName, nullptr, ComPtr<IUnknown>(info));
    } else {
        // The keeper holds a reference for as long as the filter and the receiver use the
        // information. If reading fails it stays null, and the file is still reported.
        ComPtr<INUQFileInfo> keeper(info);
        if (!keeper) keeper = GetFileInfo(fileName);
        if (CanProcessFile(fileName, keeper.Get())) DoProcessFile(fileName, keeper.Get());
    }
    cancel = GetCanceled();
}

void TZOLVFilesScanner::DoProcessFile(const UnicodeString& fileName, INUQFileInfo* info) {
    if (receiver_) receiver_->DoProcess(fileName, info);
}

bool TZOLVFilesScanner::CanProcessFile(const UnicodeString&, INUQFileInfo* info) const {
    TNUQCustomFileInfo* record = info ? info->GetData() : nullptr;
    // Without a record there is nothing to measure, so the file is let through.
    if (!record) return true;
    // The division drops the fraction before the comparison. With a threshold of 15, a duration of
    // 15999 ms counts as 15 and is rejected, while 16000 ms passes.
    if (!filterDuration_.Check(Integer(record->StreamInfo().Duration / 1000))) return false;
    // Whole kilobytes are compared: at a threshold of 100, 103423 bytes still count as 100 and are
    // rejected, and 103424 pass. The cap keeps a huge size from turning negative in the cast.
    return filterSize_.Check(Integer(std::min<Int64>(record->GetFileSize() / 1024, 0x7FFFFFFF)));
}

ComPtr<INUQFileInfo> TZOLVFilesScanner::GetFileInfo(const UnicodeString& fileName) const {
    ComPtr<TNUQFileInfoKeeper> keeper(new TNUQFileInfoKeeper());
    if (!FileManager()->FileGetInfo(fileName, keeper->GetData(), AllFileGetInfoOptions())) return nullptr;
    return ComPtr<INUQFileInfo>(keeper.Get());
}

// --- TZOLVFilesScannerUIReceiver ----------------------------------------------------------

Cardinal TZOLVFilesScannerUIReceiver::Now() {
    // The cast lets the value wrap around. Callers subtract two ticks in unsigned arithmetic,
    // which stays right across one wrap.
    return Cardinal(win::GetClock().NowMs());
}

void TZOLVFilesScannerUIReceiver::DoStarted(TVUXTaskHandle taskHandle) {
    // Counting starts here, so the first progress also has to wait out the interval.
    LastTick = Now();
    RunInMainThread(TThreadMethod([this, taskHandle] { HandleStarted(taskHandle); }), true);
}

void TZOLVFilesScannerUIReceiver::DoProgress(const UnicodeString& fileName, Integer index, Integer count) {
    if (!ProgressEnabled) return;
    const Cardinal now = Now();
    // A report 100 ms after the last one is dropped and one after 101 ms goes on. The final report
    // can be dropped as well, so a handler must not wait for index to equal count.
    if (now - LastTick <= ProgressInterval) return;
    LastTick = now;
    // Capturing by reference works only because the call waits until the lambda has run.
    RunInMainThread(TThreadMethod([&] {
                        Text = fileName;
                        Value = index;
                        Count = count;
                        HandleProgress(Text, Value, Count);
                    }),
                    true);
}

void TZOLVFilesScannerUIReceiver::DoProcess(const UnicodeString& fileName, INUQFileInfo* info) {
    if (!ProcessEnabled) return;
    RunInMainThread(TThreadMethod([&] {
                        Text = fileName;
                        FileInfo = info;
                        HandleProcess(Text, FileInfo.Get());
                        // The reference is given up after the handler, so the receiver does not
                        // hold the last file's information until the next one.
                        FileInfo = nullptr;
                    }),
                    true);
}

void TZOLVFilesScannerUIReceiver::DoFinished(bool canceled) {
    RunInMainThread(TThreadMethod([this, canceled] { HandleFinished(canceled); }), true);
}
