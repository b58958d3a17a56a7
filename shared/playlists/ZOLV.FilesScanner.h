#pragma once
// The background job behind adding folders, watching folders for new files and collecting files
// for the converter: walk folders (with excluded subfolders and file masks), drop files that are
// too short or too small, read the information of what remains, expand containers (cue sheets,
// images) into their tracks, and report the start, each file, the progress and the end.
//
// Threading story: a scanner is a task of the process's task dispatcher and runs on a pool
// thread; it touches only its own fields there. Its receiver is called on that thread. The UI
// receiver carries every event to the main thread and waits for it to run there, so its handlers
// need no lock; it only throttles progress, with its last tick touched by the scanner's thread
// alone. Cancellation comes through the dispatcher and is checked after every file and folder.

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/controls/VUX.ShellBrowseDialog.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/ZOLV.FileManager.Extensions.h"

#include <memory>

class TVUXIniFile;

// A threshold that rejects what lies at or below it while enabled.
class TZOLVFilesScannerFilter : public TObject {
    ZOLV_CLASS(TZOLVFilesScannerFilter, TObject)
public:
    explicit TZOLVFilesScannerFilter(Integer defaultValue) : Default(defaultValue), Value(defaultValue) {}

    // False (reject) when enabled and the value is at or below the threshold.
    bool Check(Integer value) const { return !(Enabled && Value >= value); }
    // Copies Enabled and Value.
    void Assign(const TZOLVFilesScannerFilter* other);
    // Enabled from the key, the threshold from key + "Value".
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& key);
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& key) const;

    Integer Default;
    bool Enabled = false;
    Integer Value;
};

// Folders to scan, each with its recursive flag, and folders left out below them.
class TZOLVFilesScannerSearchPaths : public TVUXShellTreePaths {
    ZOLV_CLASS(TZOLVFilesScannerSearchPaths, TVUXShellTreePaths)
public:
    TZOLVFilesScannerSearchPaths();
    ~TZOLVFilesScannerSearchPaths() override;

    void Assign(const TVUXShellTreePaths* source) override;
    void Clear() override;
    // "SearchPathCount" paths from "SearchPath<i>" (each recursive), then "ExcludedPathCount"
    // excluded ones from "ExcludedPath<i>".
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section);
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section) const;

    TVUXStringList* Excluded() const { return excluded_.get(); }

private:
    std::unique_ptr<TVUXStringList> excluded_;
};

class TZOLVFilesScannerOptions : public TPersistent {
    ZOLV_CLASS(TZOLVFilesScannerOptions, TPersistent)
public:
    TZOLVFilesScannerOptions();
    ~TZOLVFilesScannerOptions() override;

    void Assign(TPersistent* source) override;
    void SetFilterDuration(const TZOLVFilesScannerFilter* value) { filterDuration_.Assign(value); }
    void SetFilterSize(const TZOLVFilesScannerFilter* value) { filterSize_.Assign(value); }
    void SetSearchPaths(const TZOLVFilesScannerSearchPaths* value) { searchPaths_.Assign(value); }

    // The file masks ("*.mp3;*.flac;"); empty: the known audio and playlist formats.
    UnicodeString Extensions;
    bool Recursive = true;
    TZOLVFilesScannerFilter& FilterDuration() { return filterDuration_; } // seconds
    TZOLVFilesScannerFilter& FilterSize() { return filterSize_; }         // kilobytes
    TZOLVFilesScannerSearchPaths& SearchPaths() { return searchPaths_; }
    const TZOLVFilesScannerFilter& FilterDuration() const { return filterDuration_; }
    const TZOLVFilesScannerFilter& FilterSize() const { return filterSize_; }
    const TZOLVFilesScannerSearchPaths& SearchPaths() const { return searchPaths_; }

private:
    TZOLVFilesScannerFilter filterDuration_{15};
    TZOLVFilesScannerFilter filterSize_{100};
    TZOLVFilesScannerSearchPaths searchPaths_;
};

// Hears a scan, on the scanner's thread.
struct IZOLVFilesScannerReceiver : IUnknown {
    ZOLV_INTERFACE(IZOLVFilesScannerReceiver, "{8C4D2F61-3B7A-4E95-A0C8-6D1F5E2B9A47}")
    virtual void DoFinished(bool canceled) = 0;
    // info may be nil when the file's information could not be read.
    virtual void DoProcess(const UnicodeString& fileName, INUQFileInfo* info) = 0;
    virtual void DoProgress(const UnicodeString& fileName, Integer index, Integer count) = 0;
    virtual void DoStarted(TVUXTaskHandle taskHandle) = 0;

protected:
    ~IZOLVFilesScannerReceiver() = default;
};

enum TZOLVFilesScannerPhase { fspFinding, fspProcessing };

class TZOLVFilesScanner : public TVUXTask,
                          public IZOLVFileManagerFilesReceiver,
                          public IZOLVFileManagerPathReceiver {
    ZOLV_CLASS(TZOLVFilesScanner, TVUXTask)
    ZOLV_INTERFACES(TVUXTask, IZOLVFileManagerFilesReceiver, IZOLVFileManagerPathReceiver)
public:
    explicit TZOLVFilesScanner(IZOLVFilesScannerReceiver* receiver);
    // Filters disabled, no exclusions.
    TZOLVFilesScanner(IZOLVFilesScannerReceiver* receiver,
                      const TZOLVFileManagerExpandAttributes* expandAttributes, const TVUXStringList* paths);
    // The options' folders with their recursion and masks, exclusions and filters.
    TZOLVFilesScanner(IZOLVFilesScannerReceiver* receiver, const TZOLVFilesScannerOptions* options);
    ~TZOLVFilesScanner() override;

    void Execute() override;

    // IZOLVFileManagerPathReceiver: excluded folders are skipped.
    void AddPath(const UnicodeString& folder, bool& skip, bool& cancel) override;
    // IZOLVFileManagerFilesReceiver: found files are kept, processed ones reported.
    void AddFile(const UnicodeString& fileName, INUQFileInfo* info, bool& cancel) override;

    bool CanProcessFile(const UnicodeString& fileName, INUQFileInfo* info) const;
    // A keeper the file manager filled (every reading option); nil when it could not read the
    // file.
    virtual ComPtr<INUQFileInfo> GetFileInfo(const UnicodeString& fileName) const;

    TZOLVFileManagerExpandAttributes& ExpandAttributes() { return expandAttributes_; }
    // Folder names compared exactly, each with a trailing delimiter.
    TVUXSortedStrings* ExcludedPaths() { return excludedPaths_.get(); }
    TZOLVFilesScannerFilter& FilterDuration() { return filterDuration_; }
    TZOLVFilesScannerFilter& FilterSize() { return filterSize_; }
    TVUXStringList* FoundFiles() { return foundFiles_.get(); }
    TVUXStringList* Paths() { return paths_.get(); }
    TZOLVFilesScannerPhase Phase() const { return phase_; }

protected:
    // Without a file manager the paths are the files, as given.
    void FindFiles();
    void ProcessFiles();
    // A processed file that passed the filters: the receiver's DoProcess.
    virtual void DoProcessFile(const UnicodeString& fileName, INUQFileInfo* info);

private:
    // A folder name as the exclusions keep it.
    static UnicodeString FolderKey(const UnicodeString& folder);

    TZOLVFileManagerExpandAttributes expandAttributes_;
    std::unique_ptr<TVUXSortedStrings> excludedPaths_;
    TZOLVFilesScannerFilter filterDuration_{15};
    TZOLVFilesScannerFilter filterSize_{100};
    std::unique_ptr<TVUXStringList> foundFiles_; // interface slot: the information found so far
    ComPtr<IZOLVFilesScannerReceiver> receiver_;
    std::unique_ptr<TVUXStringList> paths_;
    TZOLVFilesScannerPhase phase_ = fspFinding;
};

// Carries a scan's events to the main thread: the handlers run there while the scanner waits.
// Progress goes on only when enabled and more than 100 ms after the last progress that went.
class TZOLVFilesScannerUIReceiver : public TInterfacedObject, public IZOLVFilesScannerReceiver {
    ZOLV_CLASS(TZOLVFilesScannerUIReceiver, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFilesScannerReceiver)
public:
    static constexpr Cardinal ProgressInterval = 100;

    void DoFinished(bool canceled) final;
    void DoProcess(const UnicodeString& fileName, INUQFileInfo* info) final;
    void DoProgress(const UnicodeString& fileName, Integer index, Integer count) final;
    void DoStarted(TVUXTaskHandle taskHandle) final;

    Cardinal LastTick = 0;
    Integer Value = 0;
    UnicodeString Text;
    ComPtr<INUQFileInfo> FileInfo;
    Integer Count = 0;
    bool ProgressEnabled = true;
    bool ProcessEnabled = true;
    TVUXTaskHandle TaskHandle = 0;

    // Milliseconds of the platform's replaceable clock.
    static Cardinal Now();

protected:
    // Main thread. The base keeps the task handle.
    virtual void HandleStarted(TVUXTaskHandle taskHandle) { TaskHandle = taskHandle; }
    virtual void HandleProgress(const UnicodeString& fileName, Integer index, Integer count) {}
    virtual void HandleProcess(const UnicodeString& fileName, INUQFileInfo* info) {}
    virtual void HandleFinished(bool canceled) {}
};
