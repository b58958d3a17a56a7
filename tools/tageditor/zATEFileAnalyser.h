#pragma once
// The tag editor's BPM and ReplayGain analysis: the selected files are decoded (44.1 kHz stereo
// float) on worker threads and measured by the sound engine's tempo detector or ReplayGain
// calculator; the window shows the results and writes the confirmed values into the tags.
//
// Files are sorted by album key, disk/track and name. Each worker takes the next file, decodes
// it through the process's decoder manager with a prefetch thread filling the next block while
// the current one is measured, and keeps the file's track values and loudness histogram. Album
// values are made on the main thread when every file is done: an album's histogram is the sum of
// its files', so the files of one album may be measured on different threads. A file that fails
// is recorded with its own report; the others go on.
//
// Threading story: Start, the album step and every event run on the main thread; the workers
// only touch their own entries (each entry is taken by one worker through an atomic index), the
// failure list (under failuresLock_) and post messages to the analyzer's hidden window. A
// worker's stream is shared with its prefetcher under the worker's lock. Stop terminates and
// waits for every worker.

#include "platform/win/Messages.h"
#include "platform/win/WinTypes.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/sound/JEB.Types.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class TJEBSamples;
class TNUQCustomFileInfo;

enum TATEFileAnalyzerMode : Byte {
    ateRGPerFile = 0,
    ateRGOneAlbum = 1,
    ateRGAlbums = 2,
    ateBPM = 3,
};

struct TATEFileAnalyzerFileInfo {
    UnicodeString AlbumKey;
    UnicodeString FileName;
    UnicodeString DiskTrack;
    float AlbumGain = 0;
    float AlbumPeak = 0;
    float BPM = 0;
    bool Skipped = false;
    float TrackGain = 0;
    float TrackPeak = 0;
    // Set when the file could not be decoded (its report is among the failures).
    bool Failed = false;
    // The track's loudness histogram (ReplayGain modes), summed into its album's.
    std::vector<Integer> Histogram;

    // Copies the values of the file's tag record.
    static TATEFileAnalyzerFileInfo FromRecord(const TNUQCustomFileInfo& record);
};
using TATEFileAnalyzerFileInfoList = std::vector<TATEFileAnalyzerFileInfo>;

// What a worker does with one file.
class IATEFileAnalyzer {
public:
    virtual ~IATEFileAnalyzer() = default;
    virtual void FileBegin(TATEFileAnalyzerFileInfo& entry) = 0;
    virtual void ProcessSamples(const TJEBSamples& samples) = 0;
    virtual void FileEnd(TATEFileAnalyzerFileInfo& entry) = 0;
};

class IATEFileAnalyzerEvents {
public:
    virtual ~IATEFileAnalyzerEvents() = default;
    virtual void AnalysisFinished(bool terminated) = 0;
    // "[file %] name" and the total percent; clearing go on terminates the run.
    virtual void AnalysisProgress(const UnicodeString& text, Integer totalPercent, bool& goOn) = 0;
};

class TATEFileAnalyzerThread;

class TATEFileAnalyzer {
public:
    static constexpr UINT MsgFinished = WM_USER;
    static constexpr UINT MsgProgress = WM_USER + 1;
    static constexpr UINT MsgCurrentFile = WM_USER + 2;

    explicit TATEFileAnalyzer(IATEFileAnalyzerEvents* events);
    ~TATEFileAnalyzer();

    // Filled by the window before a start, one entry per selected row.
    TATEFileAnalyzerFileInfoList Files;
    // Workers of a run (at least 1); the processors by default.
    Integer ThreadsNumber = 1;

    // Stops a running analysis first; sorts the files, marks the analysed ones when asked, and
    // starts the workers. A run with nothing to decode finishes at once (by its message).
    void Start(TATEFileAnalyzerMode mode, bool skipAnalyzed);
    // Terminates and waits for the workers (no finished event).
    void Stop();
    bool Active() const { return !threads_.empty(); }
    TATEFileAnalyzerMode Mode() const { return mode_; }
    // The reports of files that failed in the last run, in the files' order.
    std::vector<UnicodeString> Failures() const;
    const UnicodeString& CurrentFileName() const { return currentFileName_; }
    HWND Window() const { return window_; }
    void SetEvents(IATEFileAnalyzerEvents* events) { events_ = events; }

    // Whether the entry already holds values of the mode (by the rules of the mode's grouping).
    bool IsAnalyzed(const TATEFileAnalyzerFileInfo& entry) const;
    // Album keys that belong together in the mode.
    bool SameGroup(const TATEFileAnalyzerFileInfo& a, const TATEFileAnalyzerFileInfo& b) const;
    static void Sort(TATEFileAnalyzerFileInfoList& files);
    // The workers' 44.1 kHz stereo float format.
    static TJEBStreamFormat AnalysisFormat();

private:
    friend class TATEFileAnalyzerThread;
    void WndProc(TMessage& m);
    void RunFinished(WPARAM run, bool terminated);
    void MakeAlbumValues();
    // Worker side: the next entry (nullptr when none), a failure, the end of a worker.
    TATEFileAnalyzerFileInfo* FetchEntry(Integer& index);
    void AddFailure(Integer index, const UnicodeString& report);
    void ThreadFinished(WPARAM run);
    void PostProgress(Integer index, double fileFraction);

    IATEFileAnalyzerEvents* events_;
    HWND window_ = nullptr;
    TATEFileAnalyzerMode mode_ = ateRGPerFile;
    std::vector<std::unique_ptr<TATEFileAnalyzerThread>> threads_;
    std::atomic<Integer> next_{0};
    std::atomic<Integer> running_{0};
    std::atomic<bool> terminated_{false};
    std::atomic<WPARAM> run_{0};
    mutable std::mutex failuresLock_;
    std::vector<std::pair<Integer, UnicodeString>> failures_;
    UnicodeString currentFileName_;
};
