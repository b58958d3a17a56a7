#pragma once
// Send to: copies or moves files (and, on request, the cover images beside them) into a target
// folder while the user keeps working. Each run is one worker thread owned by a small non-modal
// progress window; a request with the same folder and mode as a running thread is appended to it.
//
// Threading story: the thread talks to its window only through the main thread (a synchronous
// call when a file begins and for the replace question, queued calls for progress, the waiting
// state and the end). The thread's lock guards the operation list, its index, the "no more work"
// flag and the suspended state; the window list is touched on the main thread only.

#include "runtime/controls/VUX.Forms.h"
#include "runtime/foundation/VUX.Threading.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TVUXAeroPeek;
class TVUXButton;
class TVUXIniFile;
class TVUXLabel;
class TVUXProgressBar;

class TZOLVSendToSettings : public TPersistent {
    ZOLV_CLASS(TZOLVSendToSettings, TPersistent)
public:
    TZOLVSendToSettings() = default;
    void Assign(TPersistent* source) override;
    void Assign(const TZOLVSendToSettings& source);
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section);
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section) const;

    const UnicodeString& GetPath() const { return Path; }
    // Adds the trailing delimiter; an empty folder clears the path.
    void SetPath(const UnicodeString& folder);

    bool AdditionalFiles = false;
    UnicodeString AdditionalFilesMask;
    bool Rename = false;
    UnicodeString RenameTemplate;
    bool SaveSubPathStruct = false;

private:
    UnicodeString Path;
};

struct TZOLVFileOperation {
    UnicodeString TargetName; // relative to the settings' Path, possibly with sub-folders
    UnicodeString SourceFileName;
};
using TZOLVFileOperationList = std::vector<TZOLVFileOperation>;

// Appends the operations for the given items by the settings' rules: folders walked recursively
// (through the file manager when there is one), sub-paths kept below each item's parent folder
// when asked, then the additional files of every source folder.
void SendToBuildOperations(const TZOLVSendToSettings& settings, const std::vector<UnicodeString>& files,
                           TZOLVFileOperationList& list);

// What the progress window hears of its thread, always on the main thread.
class IZOLVFileOperationSink {
public:
    virtual void FileBegins(const UnicodeString& fileName) = 0;
    virtual void Progress(Integer filePercent, Integer totalPercent) = 0;
    virtual void WaitingForConfirmation(bool waiting) = 0;
    virtual void Done(Integer result, bool move) = 0;

protected:
    ~IZOLVFileOperationSink() = default;
};

class TZOLVFileOperationThread : public TVUXPauseableThread {
    ZOLV_CLASS(TZOLVFileOperationThread, TVUXPauseableThread)
public:
    // The operations are built here; the thread starts after construction.
    TZOLVFileOperationThread(const TZOLVSendToSettings& settings, const std::vector<UnicodeString>& files,
                             bool move, IZOLVFileOperationSink* sink);

    // Accepted while the thread still has work, with the same mode and the same target folder.
    bool TryCombine(const TZOLVSendToSettings& settings, const std::vector<UnicodeString>& files, bool move);
    bool GetSuspended();
    void SetSuspended(bool value);
    bool IsMove() const { return move_; }
    Integer OperationCount();
    const TZOLVSendToSettings& Settings() const { return settings_; }

    // The replace question, asked on the main thread; ReplaceConfirmation by default. Returns the
    // previous procedure; nil restores the default.
    using TConfirmProc =
        std::function<TModalResult(const UnicodeString& existing, const UnicodeString& source)>;
    static TConfirmProc SetConfirmProc(TConfirmProc proc);

protected:
    void Execute() override;

private:
    bool Process(const TZOLVFileOperation& operation, Integer index, Integer count);
    bool Confirm(UnicodeString& destination, const UnicodeString& source, bool& skip);
    bool CopyFile(const UnicodeString& source, const UnicodeString& destination, Integer index);
    bool MoveFile(const UnicodeString& source, const UnicodeString& destination, Integer index);
    void ReportProgress(Integer filePercent, Integer index);
    Integer CountLocked();

    TZOLVSendToSettings settings_;
    TZOLVFileOperationList operations_;
    Integer index_ = 0;
    bool move_;
    bool noMoreWork_ = false;
    bool suspended_ = false;
    TModalResult lastAnswer_ = mrNone;
    IZOLVFileOperationSink* sink_;
    std::recursive_mutex lock_;
};

// The progress window of one run: its own taskbar button, the file and total progress, a
// suspend/resume button; closing it before the end asks and then stops the run.
class TZOLVSendToCopyDialog : public TVUXLocalizableForm, public IZOLVFileOperationSink {
    ZOLV_CLASS(TZOLVSendToCopyDialog, TVUXLocalizableForm)
public:
    TZOLVSendToCopyDialog(const TZOLVSendToSettings& settings, const std::vector<UnicodeString>& files,
                          HWND ownerWindow, bool move);
    ~TZOLVSendToCopyDialog() override;

    TZOLVFileOperationThread* Thread() const { return thread_.get(); }
    bool IsDone() const { return done_; }
    bool IsWaiting() const { return waiting_; }
    Integer TotalPercent() const { return total_; }

    void FileBegins(const UnicodeString& fileName) override;
    void Progress(Integer filePercent, Integer totalPercent) override;
    void WaitingForConfirmation(bool waiting) override;
    void Done(Integer result, bool move) override;

    TVUXLabel* lbProgressInfo = nullptr;
    TVUXProgressBar* pbFileProgress = nullptr;
    TVUXProgressBar* pbTotalProgress = nullptr;
    TVUXButton* bResume = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"CopyDialog"; }
    void LangChange() override;
    bool CloseQuery() override;
    void DoClose(TCloseAction& action) override;

private:
    void ResumeClick(TObject* sender);
    void UpdateCaption();
    void UpdateTaskbarState();

    std::unique_ptr<TZOLVFileOperationThread> thread_;
    std::unique_ptr<TVUXAeroPeek> aeroPeek_;
    HWND ownerWindow_;
    bool move_;
    bool waiting_ = false;
    bool done_ = false;
    Integer total_ = 0;
};

class TZOLVSendTo {
public:
    TZOLVSendTo() = delete;
    static bool Run(const TZOLVSendToSettings& settings, const std::vector<UnicodeString>& files,
                    HWND ownerWindow, bool move);
    // Fresh settings with the folder as Path and the sub-path structure kept.
    static bool Run(const UnicodeString& folder, const std::vector<UnicodeString>& files, HWND ownerWindow,
                    bool move);
    static bool Run(const UnicodeString& folder, const UnicodeString& file, HWND ownerWindow, bool move);
    static bool TryCombine(const TZOLVSendToSettings& settings, const std::vector<UnicodeString>& files,
                           bool move);
    static Integer GetThreadsCount();
    static TZOLVFileOperationThread* GetThread(Integer index);
    static TZOLVSendToCopyDialog* GetDialog(Integer index);
    // Stops every run and serves messages until all progress windows have closed.
    static void TerminateAll();
};
