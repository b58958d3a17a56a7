#pragma once
// The library browser's workers: long work on the library on threads of its own, so the window
// stays responsive — scanning the configured folders into the library, adding the files dropped
// on the track table, and reading the tags of library files again. Each worker posts the
// registered message "AudioLibScannerNotifyMessage" to its window (wParam 1 started, 2 a step, 3
// ended; lParam 0; start and end always, the end also after an error) and brackets its engine
// work with the engine's BeginUpdate and EndUpdate, so the files it adds are written 500 to a
// transaction. A file that cannot be read is passed over and the work goes on.
//
// Also here: the scan settings (extensions, folders with their exclusions, the minimum duration
// in seconds and the minimum size in kilobytes, recursion), kept in a section of the program's
// configuration and shown in a shell folder tree with check boxes.
//
// Threading story: a worker starts when it is made (rtl::New / rtl::Create) and runs Execute on
// its own thread; its destructor asks it to stop and waits for it (an object freed any way). On
// its thread it calls the file manager and the engine (which serializes its statements itself).
// The item text is read by the window's thread under the worker's text lock. The user-files
// queue and its finished flag are guarded by the worker's queue lock: Append from the window and
// taking from the worker never lose a file, and once finished is set Append refuses. Step notices
// are throttled on the platform's replaceable clock. The settings are plain objects of one
// thread.

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/ZOLV.FileManager.Extensions.h"
#include "shared/playlists/ZOLV.FilesScanner.h"

#include <memory>
#include <mutex>

class TVUXIniFile;
class TVUXShellTreeView;
class TVUXTreeViewNode;

// The message the workers post; registered once.
UINT AudioLibScannerNotifyMessage();
constexpr WPARAM AudioLibScannerStarted = 1;
constexpr WPARAM AudioLibScannerStep = 2;
constexpr WPARAM AudioLibScannerEnded = 3;

// Folders to scan, each recursive, and excluded folders below them (their keys in a settings
// section: "SearchPathCount", "SearchPath<i>", "ExcludedPathCount", "ExcludedPath<i>").
class TVUXSearchPaths : public TZOLVFilesScannerSearchPaths {
    ZOLV_CLASS(TVUXSearchPaths, TZOLVFilesScannerSearchPaths)
public:
    // Ticks the search paths and unticks the excluded folders in the tree, parents first (in
    // natural order), with the tree ticking children for the while.
    virtual void LoadToTree(TVUXShellTreeView* tree);
    // From the ticks: a ticked folder whose parent is not ticked is a search path, an unticked
    // one whose parent is ticked an excluded folder.
    virtual void LoadFromTree(TVUXShellTreeView* tree);
    // The folder is one of the excluded ones (names compared exactly, trailing '/' or not).
    bool IsExcluded(const UnicodeString& folder) const;

private:
    void StoreNode(TVUXTreeViewNode* node);
};

class TZOLVPathScanSettings : public TObject {
    ZOLV_CLASS(TZOLVPathScanSettings, TObject)
public:
    TZOLVPathScanSettings();
    ~TZOLVPathScanSettings() override;

    void Assign(const TZOLVPathScanSettings* source);
    // The size filter compares with 1024 x the kilobytes; the duration filter with the whole
    // seconds of the record's duration; a value of 0 switches a filter off.
    bool PassFilter(const TNUQCustomFileInfo& info) const;
    // Keys "ExtList", "FiltByDuration", "FiltByDurationValue" (15), "FiltBySize",
    // "FiltBySizeValue" (100, kilobytes), "RecursiveScan" (true) and the paths.
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section);
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section) const;
    // A negative value is kept as 0.
    void SetDurationFilter(bool enabled, Int64 seconds);
    void SetSizeFilter(bool enabled, Int64 kilobytes);

    // "*.mp3;*.flac;": the extensions to scan (empty: the file manager's known ones).
    UnicodeString ExtList;
    bool DurationFilter = false;
    Int64 DurationFilterValue = 15; // seconds
    bool SizeFilter = false;
    Int64 SizeFilterValue = 100; // kilobytes
    bool RecursiveScan = true;
    std::unique_ptr<TVUXSearchPaths> Paths;
};

// The base of the workers: the target window, the progress panel's texts and the notices.
class TZOLVCustomScanner : public TVUXThread {
    ZOLV_CLASS(TZOLVCustomScanner, TVUXThread)
public:
    explicit TZOLVCustomScanner(HWND window);

    // The progress panel's title (language message 63 for the path scanners).
    virtual UnicodeString GetCaption();
    // The current item: the file being processed.
    virtual UnicodeString GetItemText();
    HWND Window() const { return window_; }

protected:
    void Notify(WPARAM what);
    void SetItemText(const UnicodeString& text);
    // Stops the thread and waits for it: each worker's destructor calls it first, while its own
    // members still exist.
    void StopAndWait();

private:
    HWND window_;
    std::mutex textLock_;
    UnicodeString itemText_;
};

// Expands names through the file manager (folders, containers and playlists become files) and
// processes each file.
class TZOLVCustomPathScanner : public TZOLVCustomScanner,
                               public IZOLVFileManagerFilesReceiver,
                               public IZOLVFileManagerPathReceiver {
    ZOLV_CLASS(TZOLVCustomPathScanner, TZOLVCustomScanner)
    ZOLV_INTERFACES(TZOLVCustomScanner, IZOLVFileManagerFilesReceiver, IZOLVFileManagerPathReceiver)
public:
    static constexpr DWORD StepInterval = 300; // ms between step notices

    explicit TZOLVCustomPathScanner(HWND window);
    ~TZOLVCustomPathScanner() override;

    // IZOLVFileManagerPathReceiver: stop when told to, skip what CanScanFolder refuses.
    void AddPath(const UnicodeString& folder, bool& skip, bool& stop) override;
    // IZOLVFileManagerFilesReceiver: the step notice (throttled), then ProcessFile.
    void AddFile(const UnicodeString& fileName, INUQFileInfo* keeper, bool& stop) override;

    TZOLVFileManagerExpandAttributes& ExpandAttributes() { return expandAttributes_; }

protected:
    void Execute() override;
    // Posts 1, opens the engine's update, runs Work, closes it and posts 3 (also after an error).
    void RunBracketed(const std::function<void()>& work);
    // Expands the names into ProcessFile calls.
    void Expand(TVUXStringList* names);
    virtual bool CanScanFolder(const UnicodeString& folder) { return true; }
    virtual std::unique_ptr<TVUXStringList> CreatePathList() = 0;
    virtual void ProcessFile(const UnicodeString& fileName) = 0;
    // The file's information with every source allowed; false when it cannot be read.
    bool ReadFileInfo(const UnicodeString& fileName, TNUQFileInfo& info);

private:
    TZOLVFileManagerExpandAttributes expandAttributes_;
    DWORD lastStep_ = 0;
};

// Scans the settings' folders into the library: files that pass the settings' filters are added.
class TZOLVLibDataBaseFiler final : public TZOLVCustomPathScanner {
    ZOLV_CLASS(TZOLVLibDataBaseFiler, TZOLVCustomPathScanner)
public:
    TZOLVLibDataBaseFiler(HWND window, const TZOLVPathScanSettings* settings);
    ~TZOLVLibDataBaseFiler() override;

protected:
    bool CanScanFolder(const UnicodeString& folder) override;
    std::unique_ptr<TVUXStringList> CreatePathList() override;
    void ProcessFile(const UnicodeString& fileName) override;

private:
    std::unique_ptr<TZOLVPathScanSettings> settings_;
    TNUQFileInfo info_;
};

// Adds files the user dropped (folders, containers and playlists expanded, no filters); more
// can be appended while it runs.
class TZOLVLibDataBaseUserFiler final : public TZOLVCustomPathScanner {
    ZOLV_CLASS(TZOLVLibDataBaseUserFiler, TZOLVCustomPathScanner)
public:
    TZOLVLibDataBaseUserFiler(HWND window, const TVUXStringList* files);
    ~TZOLVLibDataBaseUserFiler() override;

    // Queues more files while the worker neither stops nor has finished; false otherwise (the
    // window then starts a new worker).
    bool Append(const TVUXStringList* files);

protected:
    void Execute() override;
    std::unique_ptr<TVUXStringList> CreatePathList() override;
    void ProcessFile(const UnicodeString& fileName) override;

private:
    std::mutex queueLock_;
    std::unique_ptr<TVUXStringList> queue_;
    bool finished_ = false;
    TNUQFileInfo info_;
};

// Reads the tags of library files again, one at a time from the first.
class TZOLVLibDataBaseUpdateTags final : public TZOLVCustomScanner {
    ZOLV_CLASS(TZOLVLibDataBaseUpdateTags, TZOLVCustomScanner)
public:
    TZOLVLibDataBaseUpdateTags(HWND window, const TVUXStringList* files);
    ~TZOLVLibDataBaseUpdateTags() override;

    // Language message 67.
    UnicodeString GetCaption() override;
    // "[" + files left + "] " + the next file (empty when none is left).
    UnicodeString GetItemText() override;

protected:
    void Execute() override;

private:
    std::mutex filesLock_;
    std::unique_ptr<TVUXStringList> files_;
};
