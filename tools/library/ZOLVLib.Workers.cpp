/*
 * Holds the folder choice and filters of a library scan and the background workers that add files
 * or read tags again. A path scanner's Execute takes a list from CreatePathList and expands it
 * through the file manager, which gets the scanner itself as receiver: AddPath decides on folders,
 * and AddFile passes each file to ProcessFile. Workers bracket their work with BeginUpdate and
 * EndUpdate on the library and tell the window of start, steps and end by posted messages. Texts
 * and queues that another thread may read or extend are guarded by mutexes. Concrete workers must
 * be stopped in their own destructors.
 */
#include "tools/library/ZOLVLib.Workers.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/TextCompare.h"
#include "platform/win/Clock.h"
#include "platform/win/WinUser.h"
#include "runtime/controls/VUX.ShellTreeView.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TVUXSearchPaths)
ZOLV_CLASS_IMPL(TZOLVPathScanSettings)
ZOLV_CLASS_IMPL(TZOLVCustomScanner)
ZOLV_CLASS_IMPL(TZOLVCustomPathScanner)
ZOLV_CLASS_IMPL(TZOLVLibDataBaseFiler)
ZOLV_CLASS_IMPL(TZOLVLibDataBaseUserFiler)
ZOLV_CLASS_IMPL(TZOLVLibDataBaseUpdateTags)

namespace {

// Gives both sides of a comparison the same ending, so "/music" and "/music/" count as one folder.
UnicodeString WithDelimiter(const UnicodeString& folder) {
    return WideIncludeTrailingPathDelimiter(folder);
}

DWORD WorkerClockMs() {
    // Cut to 32 bits, so the value wraps after about 49.7 days; use it only for unsigned
    // differences, as AddFile does.
    return DWORD(win::GetClock().NowMs());
}

} // namespace

UINT AudioLibScannerNotifyMessage() {
    // Registering the same string gives the same number everywhere in the session, so a window can
    // compare against this function's result. The static keeps it to one registration.
    static const UINT message = RegisterWindowMessageW(u"AudioLibScannerNotifyMessage");
    return message;
}

// --- Search paths ---------------------------------------------------------------------------------

bool TVUXSearchPaths::IsExcluded(const UnicodeString& folder) const {
    // Only the folder itself matches, not what lies below it: with "/m/x" excluded, "/m/x/" is
    // found and "/m/x/y" is not.
    const UnicodeString key = WithDelimiter(folder);
    for (Integer i = 0; i < Excluded()->GetCount(); ++i)
        if (WithDelimiter(Excluded()->GetString(i)) == key) return true;
    return false;
}

void TVUXSearchPaths::LoadToTree(TVUXShellTreeView* tree) {
    if (!tree) return;
    // Parents before their children: a ticked folder ticks what lies below it, and an excluded
    // folder below is unticked afterwards.
    std::vector<std::pair<UnicodeString, bool>> folders;
    for (Integer i = 0; i < Excluded()->GetCount(); ++i)
        folders.emplace_back(Excluded()->GetString(i), false);
    for (Integer i = 0; i < GetCount(); ++i)
        folders.emplace_back(GetPath(i), true);
    // The sort is stable and the exclusions were added first, so a path in both lists is unticked
    // and then ticked again.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return rtl::LogicalCompare(a.first, b.first) < 0; });
    // Ticking a folder has to reach its children here whatever the tree is set to. The old setting
    // is restored on both ways out, and each BeginUpdate gets its EndUpdate.
    const bool autoCheck = tree->OptionsBehavior()->AutoCheckChildItems();
    tree->BeginUpdate();
    tree->OptionsBehavior()->SetAutoCheckChildItems(true);
    try {
        for (const auto& [path, include] : folders) {
            UnicodeString folder = path;
            // Trailing slashes go, but a lone "/" stays, because the root has no other name.
            while (folder.size() > 1 && folder.back() == u'/')
                folder.pop_back();
            tree->SetSelectedPath(folder);
            // A folder that no longer exists may leave another node selected. Comparing the full
            // path keeps that node from being ticked in its place.
            if (TVUXTreeViewNode* node = tree->GetSelected();
                node && WithDelimiter(tree->GetFullPath(node)) == WithDelimiter(folder))
                tree->DoCheckItem(node, include);
        }
    } catch (...) {
        tree->OptionsBehavior()->SetAutoCheckChildItems(autoCheck);
        tree->EndUpdate();
        throw;
    }
    tree->OptionsBehavior()->SetAutoCheckChildItems(autoCheck);
    tree->EndUpdate();
}

void TVUXSearchPaths::StoreNode(TVUXTreeViewNode* node) {
    // The root has no parent and counts as unticked, so its ticked children are stored by their
    // own paths.
    const bool parentChecked = node->GetChecked() && node->GetParent() != nullptr;
    for (Integer i = 0; i < node->GetCount(); ++i) {
        TVUXTreeViewNode* child = node->GetNode(i);
        if (!child->Path.empty()) {
            // Only a change against the parent is stored. With "/m" ticked, "/m/a" unticked and
            // "/m/a/b" ticked, the paths are "/m" and "/m/a/b" and the exclusion is "/m/a". A
            // child in the same state as its parent adds nothing.
            if (child->GetChecked() && !parentChecked)
                Add(child->Path, true);
            else if (!child->GetChecked() && parentChecked)
                Excluded()->Add(child->Path);
        }
        StoreNode(child);
    }
}

void TVUXSearchPaths::LoadFromTree(TVUXShellTreeView* tree) {
    // Cleared before the tree is checked, so a null tree leaves an empty list.
    Clear();
    if (tree && tree->GetRoot()) StoreNode(tree->GetRoot());
}

// --- Scan settings --------------------------------------------------------------------------------

TZOLVPathScanSettings::TZOLVPathScanSettings() : Paths(std::make_unique<TVUXSearchPaths>()) {}

TZOLVPathScanSettings::~TZOLVPathScanSettings() = default;

void TZOLVPathScanSettings::Assign(const TZOLVPathScanSettings* source) {
    // A null source leaves the current values alone, which lets the library scanner's constructor
    // pass its argument on unchecked.
    if (!source) return;
    ExtList = source->ExtList;
    DurationFilter = source->DurationFilter;
    DurationFilterValue = source->DurationFilterValue;
    SizeFilter = source->SizeFilter;
    SizeFilterValue = source->SizeFilterValue;
    RecursiveScan = source->RecursiveScan;
    Paths->Clear();
    Paths->Assign(source->Paths.get());
}

bool TZOLVPathScanSettings::PassFilter(const TNUQCustomFileInfo& info) const {
    // Both limits are inclusive, and a limit of 0 filters nothing even when switched on. A size of
    // 100 needs 102400 bytes. Durations are cut to whole seconds, so with a limit of 15 a file of
    // 14999 ms fails and one of 15000 ms passes.
    bool pass = true;
    // Entered in kilobytes: the file's bytes are compared with 1024 times that.
    if (SizeFilter && SizeFilterValue > 0) pass = info.GetFileSize() >= SizeFilterValue * 1024;
    if (DurationFilter && DurationFilterValue > 0)
        pass = pass && Int64(info.StreamInfo().Duration / 1000) >= DurationFilterValue;
    return pass;
}

void TZOLVPathScanSettings::SetDurationFilter(bool enabled, Int64 seconds) {
    DurationFilter = enabled;
    // Negative input becomes 0, which PassFilter treats as no limit.
    DurationFilterValue = std::max<Int64>(seconds, 0);
}

void TZOLVPathScanSettings::SetSizeFilter(bool enabled, Int64 kilobytes) {
    SizeFilter = enabled;
    SizeFilterValue = std::max<Int64>(kilobytes, 0);
}

void TZOLVPathScanSettings::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    if (!ini) return;
    ExtList = ini->ReadString(section, u"ExtList", UnicodeString());
    // Goes through the setters so that a negative number in the file is raised to 0. Without
    // stored values both filters are off, at 15 seconds and 100 kilobytes.
    SetDurationFilter(ini->ReadBool(section, u"FiltByDuration", false),
                      ini->ReadInteger(section, u"FiltByDurationValue", 15));
    SetSizeFilter(ini->ReadBool(section, u"FiltBySize", false),
                  ini->ReadInteger(section, u"FiltBySizeValue", 100));
    RecursiveScan = ini->ReadBool(section, u"RecursiveScan", true);
    Paths->ConfigLoad(ini, section);
}

void TZOLVPathScanSettings::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) const {
    if (!ini) return;
    Paths->ConfigSave(ini, section);
    ini->WriteString(section, u"ExtList", ExtList);
    ini->WriteBool(section, u"FiltBySize", SizeFilter);
    // Limited before the cast to Integer, which could otherwise turn a large value negative:
    // 3000000000 is stored as 2147483647.
    ini->WriteInteger(section, u"FiltBySizeValue", Integer(std::min<Int64>(SizeFilterValue, 0x7FFFFFFF)));
    ini->WriteBool(section, u"FiltByDuration", DurationFilter);
    ini->WriteInteger(section, u"FiltByDurationValue",
                      Integer(std::min<Int64>(DurationFilterValue, 0x7FFFFFFF)));
    ini->WriteBool(section, u"RecursiveScan", RecursiveScan);
}

// --- Workers --------------------------------------------------------------------------------------

TZOLVCustomScanner::TZOLVCustomScanner(HWND window) : TVUXThread(false), window_(window) {}

UnicodeString TZOLVCustomScanner::GetCaption() {
    return LangGetMsg(63);
}

UnicodeString TZOLVCustomScanner::GetItemText() {
    // The worker sets this text while the window may be reading it; the copy is made under the
    // lock.
    std::lock_guard<std::mutex> guard(textLock_);
    return itemText_;
}

void TZOLVCustomScanner::SetItemText(const UnicodeString& text) {
    std::lock_guard<std::mutex> guard(textLock_);
    itemText_ = text;
}

void TZOLVCustomScanner::Notify(WPARAM what) {
    // Posted, not sent: the worker never waits for the window, which may itself be waiting for the
    // worker to end. Without a window nothing is reported.
    if (window_) PostMessageW(window_, AudioLibScannerNotifyMessage(), what, 0);
}

void TZOLVCustomScanner::StopAndWait() {
    // Call this first in the destructor of each concrete worker. By the time a base destructor
    // runs, the derived members and overrides that Execute uses are already gone.
    TerminateAndWait();
}

TZOLVCustomPathScanner::TZOLVCustomPathScanner(HWND window) : TZOLVCustomScanner(window) {
    // The user-files scanner adds no attributes of its own and runs with this one; the library
    // scanner adds its own setting afterwards.
    expandAttributes_.Add(u"Recursive", Variant(true));
}

TZOLVCustomPathScanner::~TZOLVCustomPathScanner() = default;

void TZOLVCustomPathScanner::RunBracketed(const std::function<void()>& work) {
    Notify(AudioLibScannerStarted);
    // The shared pointer is held to the end, so EndUpdate goes to the same library as BeginUpdate
    // even if the session changes in between.
    const std::shared_ptr<TZOLVAudioLibrary> library = AudioLib();
    if (library) library->BeginUpdate();
    try {
        work();
    } catch (...) {
        // The files taken so far are kept; the window hears of the end all the same.
    }
    if (library) library->EndUpdate();
    Notify(AudioLibScannerEnded);
}

void TZOLVCustomPathScanner::Expand(TVUXStringList* names) {
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    if (!manager || !names) return;
    bool stop = Terminated();
    manager->AddObjects(names, this, &expandAttributes_, stop);
}

void TZOLVCustomPathScanner::Execute() {
    RunBracketed([this] {
        // The list belongs to this call and lives until the expansion is over.
        std::unique_ptr<TVUXStringList> names = CreatePathList();
        Expand(names.get());
    });
}

void TZOLVCustomPathScanner::AddPath(const UnicodeString& folder, bool& skip, bool& stop) {
    // A stop takes precedence: CanScanFolder is not asked any more and skip stays false.
    stop = Terminated();
    skip = !stop && !CanScanFolder(folder);
}

void TZOLVCustomPathScanner::AddFile(const UnicodeString& fileName, INUQFileInfo*, bool& stop) {
    stop = Terminated();
    if (stop) return;
    // Set before the step message, so a window that reads the text on that message finds this file
    // or a later one.
    SetItemText(fileName);
    const DWORD now = WorkerClockMs();
    // Limits the step messages to one per interval. The unsigned difference stays right when the
    // clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (now - lastStep_ > StepInterval) {
        Notify(AudioLibScannerStep);
        lastStep_ = now;
    }
    // Caught for each file, because an exception that reached RunBracketed would end the whole
    // scan.
    try {
        ProcessFile(fileName);
    } catch (...) {
        // A file that cannot be read is passed over.
    }
}

bool TZOLVCustomPathScanner::ReadFileInfo(const UnicodeString& fileName, TNUQFileInfo& info) {
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    // The scanners reuse one info object, so the tags of the previous file have to go first. After
    // a false result its content is not to be used.
    info.Clear();
    if (!manager || !manager->FileGetInfo(fileName, &info, AllFileGetInfoOptions())) return false;
    info.SetFileName(fileName);
    return true;
}

// --- The library scanner ---

TZOLVLibDataBaseFiler::TZOLVLibDataBaseFiler(HWND window, const TZOLVPathScanSettings* settings)
    : TZOLVCustomPathScanner(window), settings_(std::make_unique<TZOLVPathScanSettings>()) {
    // The worker reads its own copy, so the caller may change or free its settings while the scan
    // runs.
    settings_->Assign(settings);
    ExpandAttributes().Add(u"Recursive", Variant(settings_->RecursiveScan));
    ExpandAttributes().Add(u"ScanForExts", Variant(settings_->ExtList));
}

TZOLVLibDataBaseFiler::~TZOLVLibDataBaseFiler() {
    StopAndWait();
}

bool TZOLVLibDataBaseFiler::CanScanFolder(const UnicodeString& folder) {
    return !settings_->Paths->IsExcluded(folder);
}

std::unique_ptr<TVUXStringList> TZOLVLibDataBaseFiler::CreatePathList() {
    return settings_->Paths->CreatePathList();
}

void TZOLVLibDataBaseFiler::ProcessFile(const UnicodeString& fileName) {
    // The filter is asked only after a successful read, since it needs the size and duration found
    // there.
    if (!ReadFileInfo(fileName, info_) || !settings_->PassFilter(info_)) return;
    if (const std::shared_ptr<TZOLVAudioLibrary> library = AudioLib()) library->Add(info_, -1.0, 0, 0.0);
}

// --- The user-files scanner ---

TZOLVLibDataBaseUserFiler::TZOLVLibDataBaseUserFiler(HWND window, const TVUXStringList* files)
    : TZOLVCustomPathScanner(window), queue_(std::make_unique<TVUXStringList>()) {
    if (files) queue_->Append(files);
}

TZOLVLibDataBaseUserFiler::~TZOLVLibDataBaseUserFiler() {
    StopAndWait();
}

bool TZOLVLibDataBaseUserFiler::Append(const TVUXStringList* files) {
    std::lock_guard<std::mutex> guard(queueLock_);
    // Checked under the lock that also guards the setting of finished_, so a list cannot slip in
    // behind the final empty take. False means the files were not accepted and the caller needs
    // another worker for them.
    if (Terminated() || finished_) return false;
    if (files) queue_->Append(files);
    return true;
}

std::unique_ptr<TVUXStringList> TZOLVLibDataBaseUserFiler::CreatePathList() {
    // The whole queue; an empty take ends the worker, so a list appended before it is processed.
    std::lock_guard<std::mutex> guard(queueLock_);
    // The queue is swapped for a new one, so Append always finds a list and the expansion can run
    // without holding the lock.
    std::unique_ptr<TVUXStringList> taken = std::move(queue_);
    queue_ = std::make_unique<TVUXStringList>();
    if (taken->GetCount() == 0) finished_ = true;
    return taken;
}

void TZOLVLibDataBaseUserFiler::Execute() {
    RunBracketed([this] {
        // Each round takes whatever was appended during the one before, so a single worker serves
        // several calls of Append.
        while (!Terminated()) {
            std::unique_ptr<TVUXStringList> names = CreatePathList();
            if (names->GetCount() == 0) break;
            Expand(names.get());
        }
    });
    // Stopped: nothing more is taken.
    std::lock_guard<std::mutex> guard(queueLock_);
    // Also reached after a stop or an exception, where no empty take has set it; otherwise Append
    // could still accept files that nobody processes.
    finished_ = true;
}

void TZOLVLibDataBaseUserFiler::ProcessFile(const UnicodeString& fileName) {
    // No size or duration filter here: files named by the user are added whenever they can be
    // read.
    if (!ReadFileInfo(fileName, info_)) return;
    if (const std::shared_ptr<TZOLVAudioLibrary> library = AudioLib()) library->Add(info_, -1.0, 0, 0.0);
}

// --- Reading tags again ---

TZOLVLibDataBaseUpdateTags::TZOLVLibDataBaseUpdateTags(HWND window, const TVUXStringList* files)
    : TZOLVCustomScanner(window), files_(std::make_unique<TVUXStringList>()) {
    if (files) files_->Append(files);
}

TZOLVLibDataBaseUpdateTags::~TZOLVLibDataBaseUpdateTags() {
    StopAndWait();
}

UnicodeString TZOLVLibDataBaseUpdateTags::GetCaption() {
    return LangGetMsg(67);
}

UnicodeString TZOLVLibDataBaseUpdateTags::GetItemText() {
    std::lock_guard<std::mutex> guard(filesLock_);
    if (files_->GetCount() == 0) return {};
    // The file in work stays at the front until it is done, so the count includes it: with three
    // left the text is "[3] " and the current name.
    return u"[" + IntToStr(files_->GetCount()) + u"] " + files_->GetString(0);
}

void TZOLVLibDataBaseUpdateTags::Execute() {
    Notify(AudioLibScannerStarted);
    const std::shared_ptr<TZOLVAudioLibrary> library = AudioLib();
    if (library) library->BeginUpdate();
    while (!Terminated()) {
        UnicodeString fileName;
        {
            std::lock_guard<std::mutex> guard(filesLock_);
            if (files_->GetCount() == 0) break;
            // Copied under the lock, which is then released, so GetItemText does not have to wait
            // while the tags are read.
            fileName = files_->GetString(0);
        }
        try {
            if (library) library->FileUpdate(fileName);
        } catch (...) {
            // A file that cannot be read keeps its row as it was.
        }
        Notify(AudioLibScannerStep);
        std::lock_guard<std::mutex> guard(filesLock_);
        // Removed only now, and after a failed read as well; otherwise the loop would take the
        // same file again without end. Index 0 is still the same file, because only this loop
        // deletes entries.
        files_->Delete(0);
    }
    // Reached after a stop as well as after the last file, so the update is closed and the window
    // hears of the end either way.
    if (library) library->EndUpdate();
    Notify(AudioLibScannerEnded);
}
