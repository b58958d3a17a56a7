#pragma once
// The converter's conversion manager: a queue of sources, worker threads that decode each with
// the sound engine, mix it to a format the encoder takes and write it through the encoder, each
// source to a file of its own or all of them into one file (with a cue sheet when asked). Every
// state, progress step, error and the end of a run go back to the handler on the main thread.
//
// Threading story: the manager is made, started, stopped and freed on the main thread; its
// worker threads take entries from the queue. The queue, the name cache and the reserved output
// names are guarded by the items lock, the thread lists by the threads lock (never both at
// once). Reports reach the main thread by messages sent to the manager's hidden window (status,
// progress), by the thread's synchronize call (errors) and by a message posted when the last
// thread ends (the end of the run): so the handler always runs on the main thread. Stop waits for
// every thread while serving those sends and calls, because a stopping thread still reports
// its final state.

#include "platform/rtl/Interfaces.h"
#include "platform/win/WinTypes.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/sound/JEB.Classes.h"
#include "shared/sound/JEB.Encoders.h"
#include "shared/sound/JEB.Resampler.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class TJEBDataStream;
class TJEBSourceParams;

enum TZOLVConversionMode : Byte { acmOneToOne, acmAllToOne, acmAllToOneCue };

// The status a job ends with (what ItemStatusChanged reports).
enum : Byte {
    ZOLVJobFailed = 0,
    ZOLVJobDone = 1,
    ZOLVJobStopped = 2,
    ZOLVJobSourceBusy = 3,
};

// One queued source. Item is the window's row, handed back in every report.
struct TZOLVConverterFileItem {
    void* Item = nullptr;
    Integer Index = 0;
    UnicodeString FileName;
    // How often a busy source was put back already.
    Integer Retries = 0;
};
using TZOLVConverterFileItems = std::deque<TZOLVConverterFileItem>;

// What the manager tells its owner, always on the main thread.
struct IZOLVConversionManagerHandler : IUnknown {
    ZOLV_INTERFACE(IZOLVConversionManagerHandler, "{7A170B53-FC5F-4C65-92C1-F69DF9213F0A}")
    virtual void ItemStatusChanged(void* item, Byte status) = 0;
    virtual void ItemError(const UnicodeString& report, void* item) = 0;
    // Percent done of the item's current job, 0..100.
    virtual void ItemProgress(void* item, float progress) = 0;
    // The run has ended: the last thread finished, or Stop.
    virtual void Finished() = 0;

protected:
    ~IZOLVConversionManagerHandler() = default;
};

class TZOLVConversionManager;

class TZOLVCustomEncodingThread : public TVUXThread {
    ZOLV_CLASS(TZOLVCustomEncodingThread, TVUXThread)
public:
    explicit TZOLVCustomEncodingThread(TZOLVConversionManager* manager);
    ~TZOLVCustomEncodingThread() override;

    // Synchronous message to the manager's window with the status and the item.
    void ReportStatus(void* item);
    void ReportProgress(double duration, double position);
    // The message for the file, shown through the handler on the main thread (waits for it).
    void ReportError(const UnicodeString& message, const UnicodeString& fileName);

protected:
    void Execute() override;
    virtual void DoExecute() = 0;
    void WakeForTermination() override;

    // Opens the source: the status stays 0 and the error is reported when it fails, 3 when the
    // decoder is busy; the stream otherwise.
    std::unique_ptr<TJEBDataStream> OpenSource(const UnicodeString& fileName, TJEBSourceParams& params);
    // The encoder's nearest format for the stream's; raises "FormatNotFound: %s" when none fits.
    TJEBStreamFormat PickOutputFormat(TJEBDataStream& stream);
    // Decodes the stream into the controller until its end, a write failure or termination;
    // sets the status (1 done, 2 stopped, 0 failed).
    void EncodingLoop(TJEBDataStream& stream, TJEBEncodingController& controller,
                      const TJEBStreamFormat& format, Cardinal bufferSize, const UnicodeString& outputName);
    // After a successful job: the source to the Trash (a real file only) and, when the output has
    // the source's own name, the output moved there.
    void HandleSource(const UnicodeString& source, void* item, const UnicodeString& output,
                      bool sameAsSource);
    // Waits up to ms for the thread's termination; true when terminated.
    bool SleepUnlessTerminated(DWORD ms);
    // Shows the error log through the handler (main thread).
    void ShowError();

    TZOLVConversionManager* Manager;
    std::unique_ptr<TJEBErrorLog> ErrorLog;
    Integer LastProgress = 0;
    void* Item = nullptr;
    Byte Status = ZOLVJobFailed;
    TVUXEvent wake_{true, false};
};

class TZOLVEncodingThreadOneToOneMode : public TZOLVCustomEncodingThread {
    ZOLV_CLASS(TZOLVEncodingThreadOneToOneMode, TZOLVCustomEncodingThread)
public:
    using TZOLVCustomEncodingThread::TZOLVCustomEncodingThread;

protected:
    void DoExecute() override;

private:
    void Convert(TZOLVConverterFileItem& entry);
};

class TZOLVEncodingThreadAllToOneMode : public TZOLVCustomEncodingThread {
    ZOLV_CLASS(TZOLVEncodingThreadAllToOneMode, TZOLVCustomEncodingThread)
public:
    using TZOLVCustomEncodingThread::TZOLVCustomEncodingThread;

protected:
    void DoExecute() override;

private:
    // The sources written into the output so far, each with its row.
    std::vector<std::pair<UnicodeString, void*>> Sources;
};

class TZOLVConversionManager : public TObject {
    ZOLV_CLASS(TZOLVConversionManager, TObject)
public:
    // A busy source is put back this often before it fails.
    static constexpr Integer MaxBusyRetries = 3;
    // Milliseconds a thread waits before it tries a busy source again.
    static constexpr DWORD BusyRetryDelayMs = 200;
    // Bytes of free space at or below which a failed write counts as a full disk.
    static constexpr Int64 DiskFullBytes = 1048576;

    explicit TZOLVConversionManager(IZOLVConversionManagerHandler* handler);
    ~TZOLVConversionManager() override;

    bool Active() const { return active_; }
    // 1..the number of processors.
    void SetThreadsNumber(Integer value);
    Integer ThreadsNumber() const { return threadsNumber_; }
    // 0 highest, 1 normal, 2 idle.
    void SetPriority(Integer value);
    Integer Priority() const { return priority_; }

    // Ignored while active; the threads start at once.
    void Start(TJEBCustomEncoder* encoder);
    // Ignored unless active: every thread is terminated and waited for, then Finished.
    void Stop();

    // The window fills the queue before Start.
    TZOLVConverterFileItems& Items() { return items_; }
    void AddItem(const UnicodeString& fileName, void* item);
    const UnicodeString& CommonPath() const { return commonPath_; }
    TJEBCustomEncoder* Encoder() const { return encoder_; }
    HWND Window() const { return window_; }

    // Set by the window before Start.
    bool AdvancedChannelsMixing = true;
    bool Anticlipping = true;
    bool DeleteSource = false;
    bool Dither = true;
    TZOLVConversionMode Mode = acmOneToOne;
    UnicodeString TargetFolder;
    TJEBResamplingQuality ResamplingQuality = rqHigh;
    bool SavePathStructure = false;
    TJEBEncodingTagsTransferOptions TagsTransferOptions{ttoAlbumArt};
    UnicodeString FileNameTemplate;
    bool UseTargetFolder = false;
    bool UseFileNameTemplate = false;

    // --- What the threads use ----------------------------------------------------------------

    // The first entry, taken out; false when the queue is empty.
    bool FetchItem(TZOLVConverterFileItem& entry);
    // Back at the end of the queue.
    void Requeue(TZOLVConverterFileItem entry);
    // The output file for the source, created empty (exclusively) so that no other job or
    // program takes the name: the path without extension from the cache (else made and kept),
    // the encoder's extension, " (2)", " (3)" … while a name is reserved or exists. With
    // withCueSheet its ".cue" must be free too. False with the reason when no name can be made
    // or created (error: the system's error code, or 0 with the text in reason).
    bool ReserveOutputFileName(const UnicodeString& source, Integer index, bool withCueSheet,
                               UnicodeString& fileName, bool& sameAsSource, DWORD& error,
                               UnicodeString& reason);
    // Drops the reservation; true when the name was reserved.
    bool ReleaseOutputFileName(const UnicodeString& fileName);
    // Keeps in the record only what every source still queued has in common with it.
    void GeneralizeFileInfo(TNUQCustomFileInfo* info);
    // The path without extension the source's output gets (empty with a reason when the name
    // would leave its folder).
    UnicodeString MakeOutputPath(const UnicodeString& source, Integer index, UnicodeString& reason);
    // A thread has run out of work (its own thread).
    void ThreadFinished(TZOLVCustomEncodingThread* thread);
    // Every reserved output's ".cue" reserved with it (all-to-one with a cue sheet).
    bool WithCueSheet() const { return Mode == acmAllToOneCue; }

    // The messages of the hidden window: status (wParam) and progress (integer percent) of the
    // row in lParam, and the end of a run (wParam: the run's number).
    static constexpr UINT MsgStatus = WM_USER + 1;
    static constexpr UINT MsgProgress = WM_USER + 2;
    static constexpr UINT MsgFinished = WM_USER + 3;

    IZOLVConversionManagerHandler* Handler() const { return handler_.Get(); }

private:
    void WndProc(TMessage& message);
    void ComputeCommonPath();
    // Terminates the threads (all first, then each waited for) and frees them.
    void StopThreads();
    void RunFinished(WPARAM run);

    ComPtr<IZOLVConversionManagerHandler> handler_;
    bool active_ = false;
    UnicodeString commonPath_;
    TJEBCustomEncoder* encoder_ = nullptr; // not owned
    Integer threadsNumber_ = 1;
    Integer priority_ = 1;
    HWND window_ = nullptr;
    std::atomic<WPARAM> run_{0};

    std::mutex itemsLock_; // items_, fileNameCache_, usedFileNames_
    TZOLVConverterFileItems items_;
    std::map<UnicodeString, UnicodeString> fileNameCache_;
    std::set<UnicodeString> usedFileNames_;

    std::mutex threadsLock_; // threads_, finished_
    std::vector<std::unique_ptr<TZOLVCustomEncodingThread>> threads_;
    std::vector<std::unique_ptr<TZOLVCustomEncodingThread>> finished_;
};

// Helpers of output naming (their own functions, so that the tests reach them).
namespace zolvconverter {
// A macro's text made one clean name part: '/', '\', NUL and control characters removed.
UnicodeString CleanTagText(const UnicodeString& text);
// The template's text over the source's record, each macro value cleaned, then split at '/' and
// '\' into folders whose parts are cleaned ("." and ".." dropped); empty when nothing is left.
UnicodeString FormatOutputName(const UnicodeString& templ, TNUQCustomFileInfo* info, Integer fileNumber);
// True when path lies below folder (with its trailing delimiter): no "." or ".." part and no
// empty part after it.
bool LiesInside(const UnicodeString& folder, const UnicodeString& path);
// The mount point holding the path, with a trailing delimiter ("/" when none is found).
UnicodeString MountPointOf(const UnicodeString& path);
} // namespace zolvconverter
