/*
 * Measures tempo or ReplayGain of a list of sound files on worker threads and derives album values
 * once the workers are done. Start resets and sorts the entries, then creates the workers; each
 * takes the next index, feeds one decoded stream through its analyzer object and writes the
 * results straight into the entry. Reports travel back as messages posted to window_, so the
 * listener is called on the thread that owns that window. Start and Stop raise run_, and
 * RunFinished ignores a finish message carrying an older number. Files must keep its size while
 * workers run, because they hold pointers into it.
 */
#include "tools/tageditor/zATEFileAnalyser.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Messages.h"
#include "platform/win/WinUser.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/sound/JEB.Analysis.BPM.h"
#include "shared/sound/JEB.Analysis.ReplayGain.h"
#include "shared/sound/JEB.DataStream.h"
#include "shared/sound/JEB.Decoders.h"
#include "shared/sound/JEB.Threads.h"

#include <algorithm>
#include <cmath>

namespace {

// Frames between two progress reports: ten seconds of sound.
constexpr Integer kProgressSeconds = 10;

class TATEAnalyzerBPM : public IATEFileAnalyzer {
public:
    // One calculator serves every file this worker takes, so the Reset in FileBegin is what keeps
    // the tempo data of two files apart.
    explicit TATEAnalyzerBPM(Integer rate) : calculator_(rate) {}
    void FileBegin(TATEFileAnalyzerFileInfo&) override { calculator_.Reset(); }
    void ProcessSamples(const TJEBSamples& samples) override { calculator_.PutData(samples); }
    // A tempo of 0 counts as not analysed in IsAnalyzed, so such an entry is measured again by a
    // later run that skips analysed files.
    void FileEnd(TATEFileAnalyzerFileInfo& entry) override { entry.BPM = float(calculator_.Calculate()); }

private:
    TJEBBPMCalculator calculator_;
};

// Track values and the track's histogram; the album values come from the histograms later.
class TATEAnalyzerReplayGain : public IATEFileAnalyzer {
public:
    explicit TATEAnalyzerReplayGain(const TJEBStreamFormat& format) : format_(format) {}
    void FileBegin(TATEFileAnalyzerFileInfo&) override {
        // A calculator of its own per file: no filter history carries over from another file.
        calculator_ = std::make_unique<TJEBAnalysisReplayGainCalculator>(format_);
    }
    void ProcessSamples(const TJEBSamples& samples) override { calculator_->Calculate(samples); }
    void FileEnd(TATEFileAnalyzerFileInfo& entry) override {
        entry.TrackGain = calculator_->GetValue();
        entry.TrackPeak = calculator_->Peak();
        // Taken out before the calculator is destroyed, because MakeAlbumValues needs the
        // histogram after the workers have gone.
        entry.Histogram = calculator_->Histogram();
        calculator_.reset();
    }

private:
    TJEBStreamFormat format_;
    std::unique_ptr<TJEBAnalysisReplayGainCalculator> calculator_;
};

} // namespace

// One worker: takes entries until none is left or it is terminated.
class TATEFileAnalyzerThread : public TVUXThread {
    ZOLV_CLASS(TATEFileAnalyzerThread, TVUXThread)
public:
    explicit TATEFileAnalyzerThread(TATEFileAnalyzer* owner)
        : TVUXThread(false), owner_(owner), run_(owner->run_.load()) {
        const TJEBStreamFormat format = TATEFileAnalyzer::AnalysisFormat();
        if (owner->Mode() == ateBPM)
            analyzer_ = std::make_unique<TATEAnalyzerBPM>(format.SampleRate);
        else
            analyzer_ = std::make_unique<TATEAnalyzerReplayGain>(format);
    }

    // The worker is waited for before the prefetcher is freed, since AnalyzeFile calls
    // prefetcher_->Update() until it returns. Both must be over before the members go, as both use
    // lock_ and stream_.
    ~TATEFileAnalyzerThread() override {
        Terminate();
        WaitFor(INFINITE);
        StopPrefetcher();
    }

protected:
    // An exception ends this worker but not the others. The two calls after the handlers run on
    // each way out; without ThreadFinished the running count would not reach zero and the finish
    // message would not be posted. The index -1 puts such a report ahead of the files' own in
    // Failures.
    void Execute() override {
        try {
            Integer index = 0;
            while (!Terminated()) {
                TATEFileAnalyzerFileInfo* entry = owner_->FetchEntry(index);
                if (!entry) break;
                // A skipped entry still uses up its index, so the total percent, which follows the
                // position in Files, steps over it.
                if (!entry->Skipped) AnalyzeFile(*entry, index);
            }
        } catch (const std::exception& e) {
            owner_->AddFailure(-1, rtl::Utf8ToUtf16(e.what()));
        } catch (...) {
            owner_->AddFailure(-1, u"The analysis stopped on an error.");
        }
        CloseStream();
        owner_->ThreadFinished(run_);
    }

private:
    // Runs on the prefetcher's thread. Between two files stream_ is null, hence the test under the
    // lock.
    static bool PrefetchCallback(void* self) {
        auto* thread = static_cast<TATEFileAnalyzerThread*>(self);
        TVUXLockGuard guard(thread->lock_);
        if (thread->stream_) thread->stream_->Prebuffering();
        // Asleep until the worker has taken the block.
        return false;
    }

    void StopPrefetcher() {
        if (prefetcher_) rtl::Free(prefetcher_);
        prefetcher_ = nullptr;
    }

    // Also covers a file broken off by Terminate or an exception, where AnalyzeFile does not reach
    // its own closing call. Under the lock the prefetcher sees either a whole stream or none.
    void CloseStream() {
        TVUXLockGuard guard(lock_);
        stream_.reset();
        samples_.reset();
    }

    // On failure the log has a text and a file name whatever the decoder left in it, so the caller
    // can report it as it is. The prefetcher is made with the first stream that opens and reused
    // for later ones; woken under the lock, it waits until stream_ and samples_ are both set.
    bool OpenStream(TATEFileAnalyzerFileInfo& entry, TJEBErrorLog& log, TJEBSourceParams& params) {
        params.SetFileName(entry.FileName);
        ComPtr<IZOLVAudioDecoder> decoder;
        const HRESULT hr = SoundOutDecoderManager()->CreateDecoderForParams(params, decoder);
        if (FAILED(hr) || !decoder) {
            if (log.GetEmpty()) log.SetString(1, u"The file could not be opened.");
            if (log.GetFileName().empty()) log.SetFileName(entry.FileName);
            return false;
        }
        TVUXLockGuard guard(lock_);
        stream_ = std::make_unique<TJEBDataStream>(decoder.Get(), 5000, &params,
                                                   TATEFileAnalyzer::AnalysisFormat());
        samples_ = std::make_unique<TJEBSamples>(stream_->Block().Channels(), stream_->Block().Capacity());
        if (!prefetcher_) prefetcher_ = rtl::New<TJEBUpdateThread>(tpHigher, &PrefetchCallback, this);
        prefetcher_->Update();
        return true;
    }

    void AnalyzeFile(TATEFileAnalyzerFileInfo& entry, Integer index) {
        TJEBErrorLog log;
        TJEBSourceParams params(&log);
        if (!OpenStream(entry, log, params)) {
            entry.Failed = true;
            owner_->AddFailure(index, log.MakeReport());
            return;
        }
        // Posted before any progress of this file, so the window has the name when this file's
        // first percent arrives.
        PostMessageW(owner_->Window(), TATEFileAnalyzer::MsgCurrentFile, WPARAM(index), 0);
        analyzer_->FileBegin(entry);
        const Integer rate = TATEFileAnalyzer::AnalysisFormat().SampleRate;
        Integer counted = 0;
        while (!Terminated()) {
            {
                TVUXLockGuard guard(lock_);
                TJEBSamples& block = stream_->Block();
                // An empty block here means the prefetcher has not filled it yet, so the worker
                // decodes it itself. Still empty after that, the stream is at its end.
                if (block.Count() == 0) stream_->Prebuffering();
                if (block.Count() == 0) break;
                // The block is copied out and emptied under the lock, so the prefetcher can decode
                // the next one while ProcessSamples works on the copy without holding the lock.
                samples_->Flush(false);
                samples_->LoadFrom(block);
                block.Flush(false);
            }
            prefetcher_->Update();
            analyzer_->ProcessSamples(*samples_);
            counted += samples_->Count();
            // At 44100 Hz a report is due once more than 10 * 44100 = 441000 frames have been
            // counted.
            if (counted > kProgressSeconds * rate) {
                counted = 0;
                const double duration = stream_->GetDuration();
                owner_->PostProgress(index, duration > 0 ? stream_->GetPosition() / duration : 0.0);
            }
        }
        // A file cut short gets no FileEnd, so values from a part of it do not reach the entry.
        if (Terminated()) return;
        analyzer_->FileEnd(entry);
        // Errors logged while decoding mark the entry even though FileEnd has stored its values;
        // MakeAlbumValues then leaves the file out.
        if (!log.GetEmpty()) {
            entry.Failed = true;
            owner_->AddFailure(index, log.MakeReport());
        }
        CloseStream();
    }

    TATEFileAnalyzer* owner_;
    // Copied at creation, so the finish message names the run the worker was made for even after
    // the owner's run_ has moved on.
    const WPARAM run_;
    std::unique_ptr<IATEFileAnalyzer> analyzer_;
    TVUXCriticalSection lock_;
    std::unique_ptr<TJEBDataStream> stream_; // under lock_
    std::unique_ptr<TJEBSamples> samples_;   // under lock_
    TJEBUpdateThread* prefetcher_ = nullptr; // owned
};

ZOLV_CLASS_IMPL(TATEFileAnalyzerThread)

// --- Entries --------------------------------------------------------------------------------

TATEFileAnalyzerFileInfo TATEFileAnalyzerFileInfo::FromRecord(const TNUQCustomFileInfo& record) {
    TATEFileAnalyzerFileInfo info;
    info.AlbumKey = record.GetAlbumArtist().empty() ? record.GetAlbum() : record.GetAlbumArtist();
    info.FileName = record.GetFileName();
    // Disk 1, track 5 becomes "1/5", so Sort orders both with a single compare.
    info.DiskTrack = record.GetDisk() + u"/" + record.GetTrack();
    info.AlbumGain = record.GetAlbumGain();
    info.AlbumPeak = record.GetAlbumPeak();
    info.BPM = float(record.GetBPM());
    info.TrackGain = record.GetTrackGain();
    info.TrackPeak = record.GetTrackPeak();
    return info;
}

// --- Analyzer -------------------------------------------------------------------------------

TATEFileAnalyzer::TATEFileAnalyzer(IATEFileAnalyzerEvents* events) : events_(events) {
    // Windows hands a posted message to the thread that created the window, which brings the
    // workers' reports onto this thread.
    window_ = WndCreate([this](TMessage& m) { WndProc(m); }, u"TATEFileAnalyzer", UnicodeString());
    ThreadsNumber = std::max<Integer>(1, Integer(win::ProcessorCount()));
}

TATEFileAnalyzer::~TATEFileAnalyzer() {
    // The listener is dropped first so that nothing reaches it during the teardown; the workers
    // must end before the window they post to is freed.
    events_ = nullptr;
    Stop();
    if (window_) WndFree(window_);
}

TJEBStreamFormat TATEFileAnalyzer::AnalysisFormat() {
    // One format for every file keeps the histograms comparable, so those of an album can be added
    // up.
    return TJEBStreamFormat::Create(sf32Float, 2, 44100);
}

void TATEFileAnalyzer::Sort(TATEFileAnalyzerFileInfoList& files) {
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        if (Integer c = WideLogicalCompare(a.AlbumKey, b.AlbumKey)) return c < 0;
        if (Integer c = WideLogicalCompare(a.DiskTrack, b.DiskTrack)) return c < 0;
        return WideLogicalCompare(WideExtractFileName(a.FileName), WideExtractFileName(b.FileName)) < 0;
    });
}

// Keys match without regard to case, and two empty keys match as well: outside one-album mode,
// files with an empty key form one group.
bool TATEFileAnalyzer::SameGroup(const TATEFileAnalyzerFileInfo& a, const TATEFileAnalyzerFileInfo& b) const {
    return mode_ == ateRGOneAlbum || WideSameText(a.AlbumKey, b.AlbumKey);
}

// A zero counts as a missing value. With album gains of -6.5, -6.5 and -7.0 in one group, none of
// the three is analysed, because each finds another that differs from it.
bool TATEFileAnalyzer::IsAnalyzed(const TATEFileAnalyzerFileInfo& entry) const {
    switch (mode_) {
    case ateBPM:
        return entry.BPM > 0;
    case ateRGPerFile:
        return entry.TrackGain != 0 && entry.TrackPeak != 0;
    default:
        // An album counts only as a whole, and only when its files agree on the album values.
        for (const TATEFileAnalyzerFileInfo& other : Files) {
            if (!SameGroup(entry, other)) continue;
            if (other.TrackGain == 0 || other.TrackPeak == 0 || other.AlbumGain == 0 ||
                other.AlbumPeak == 0 || other.AlbumGain != entry.AlbumGain ||
                other.AlbumPeak != entry.AlbumPeak)
                return false;
        }
        return true;
    }
}

void TATEFileAnalyzer::Start(TATEFileAnalyzerMode mode, bool skipAnalyzed) {
    Stop();
    mode_ = mode;
    {
        std::lock_guard guard(failuresLock_);
        failures_.clear();
    }
    // Sorted before any index is handed out, as failures, messages and progress refer to positions
    // in this order.
    Sort(Files);
    for (TATEFileAnalyzerFileInfo& entry : Files) {
        entry.Failed = false;
        entry.Histogram.clear();
        entry.Skipped = false;
    }
    // Decided before any value changes, so an album's answer is the same for all its files.
    if (skipAnalyzed) {
        std::vector<bool> skipped(Files.size());
        for (std::size_t i = 0; i < Files.size(); ++i)
            skipped[i] = IsAnalyzed(Files[i]);
        for (std::size_t i = 0; i < Files.size(); ++i)
            Files[i].Skipped = skipped[i];
    }
    next_ = 0;
    terminated_ = false;
    const WPARAM run = ++run_;
    const Integer toDecode =
        Integer(std::count_if(Files.begin(), Files.end(), [](const auto& e) { return !e.Skipped; }));
    // Eight processors and three files to decode give three workers; a ThreadsNumber of 0 still
    // gives one.
    const Integer count = std::clamp<Integer>(ThreadsNumber, 1, std::max<Integer>(1, toDecode));
    if (toDecode == 0) {
        // Posted rather than called, so that Start returns to its caller before AnalysisFinished
        // arrives.
        PostMessageW(window_, MsgFinished, run, 0);
        return;
    }
    // The full count is set before the first worker exists; a quick one could otherwise count down
    // to zero while others are still to be created.
    running_ = count;
    for (Integer i = 0; i < count; ++i)
        threads_.emplace_back(rtl::Create<TATEFileAnalyzerThread>(this));
}

void TATEFileAnalyzer::Stop() {
    // Raising the number first makes a finish message already in the queue stale. Every worker is
    // then told to end before clear() waits for them, so they wind down side by side.
    ++run_;
    terminated_ = true;
    for (auto& t : threads_)
        t->Terminate();
    threads_.clear();
}

std::vector<UnicodeString> TATEFileAnalyzer::Failures() const {
    std::lock_guard guard(failuresLock_);
    // Workers append in the order they hit errors, so a copy is sorted by file index; the stable
    // sort keeps reports with the same index in order.
    std::vector<std::pair<Integer, UnicodeString>> sorted = failures_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<UnicodeString> out;
    for (auto& f : sorted)
        out.push_back(f.second);
    return out;
}

TATEFileAnalyzerFileInfo* TATEFileAnalyzer::FetchEntry(Integer& index) {
    index = next_.fetch_add(1);
    return index < Integer(Files.size()) ? &Files[std::size_t(index)] : nullptr;
}

void TATEFileAnalyzer::AddFailure(Integer index, const UnicodeString& report) {
    std::lock_guard guard(failuresLock_);
    failures_.emplace_back(index, report);
}

void TATEFileAnalyzer::ThreadFinished(WPARAM run) {
    // fetch_sub gives the value before the subtraction, so 1 marks the last worker.
    if (running_.fetch_sub(1) == 1) PostMessageW(window_, MsgFinished, run, 0);
}

void TATEFileAnalyzer::PostProgress(Integer index, double fileFraction) {
    const double f = std::clamp(fileFraction, 0.0, 1.0);
    // Half of the file at index 3 of 8 gives (3 + 0.5) / 8 = 43.75, sent as 43, with 50 as the
    // file's own percent.
    const Integer total =
        Integer(std::trunc((double(index) + f) / double(std::max<std::size_t>(1, Files.size())) * 100));
    PostMessageW(window_, MsgProgress, WPARAM(Integer(std::trunc(f * 100))), LPARAM(total));
}

void TATEFileAnalyzer::MakeAlbumValues() {
    if (mode_ != ateRGOneAlbum && mode_ != ateRGAlbums) return;
    for (std::size_t i = 0; i < Files.size(); ++i) {
        // The first file of each group sums the group.
        bool first = true;
        for (std::size_t j = 0; j < i && first; ++j)
            first = !SameGroup(Files[j], Files[i]);
        if (!first) continue;
        std::vector<Integer> histogram(TJEBAnalysisReplayGainCalculator::HistogramSize, 0);
        float peak = 0;
        bool measured = false;
        for (std::size_t j = i; j < Files.size(); ++j) {
            const TATEFileAnalyzerFileInfo& e = Files[j];
            if (!SameGroup(Files[i], e) || e.Skipped || e.Failed || e.Histogram.empty()) continue;
            measured = true;
            peak = std::max(peak, e.TrackPeak);
            for (std::size_t k = 0; k < histogram.size() && k < e.Histogram.size(); ++k)
                histogram[k] += e.Histogram[k];
        }
        // A group in which nothing was measured keeps the album values its entries came with.
        if (!measured) continue;
        float gain = 0;
        // The gain comes from the summed histogram and not from an average of track gains, so a
        // long track weighs more than a short one.
        TJEBAnalysisReplayGainCalculator::GainFromHistogram(histogram, gain);
        for (std::size_t j = i; j < Files.size(); ++j)
            if (SameGroup(Files[i], Files[j]) && !Files[j].Skipped && !Files[j].Failed) {
                Files[j].AlbumGain = gain;
                Files[j].AlbumPeak = peak;
            }
    }
}

void TATEFileAnalyzer::RunFinished(WPARAM run, bool terminated) {
    if (run != run_.load()) return;
    // Waits for the workers, so the entries are at rest before they are read; it also makes
    // Active() false, which silences progress messages still queued.
    threads_.clear();
    terminated = terminated || terminated_.load();
    if (!terminated) MakeAlbumValues();
    for (TATEFileAnalyzerFileInfo& entry : Files)
        entry.Histogram = {};
    // Called last, because the listener may clear Files or start another run.
    if (events_) events_->AnalysisFinished(terminated);
}

void TATEFileAnalyzer::WndProc(TMessage& m) {
    switch (m.Msg) {
    case MsgFinished:
        RunFinished(m.WParam, m.LParam != 0);
        return;
    case MsgProgress:
        if (events_ && Active()) {
            bool goOn = true;
            events_->AnalysisProgress(u"[" + IntToStr(Integer(m.WParam)) + u"%] " + currentFileName_,
                                      Integer(m.LParam), goOn);
            if (!goOn) {
                // Stop makes the workers' own finish message stale, so the listener is told here
                // directly.
                Stop();
                events_->AnalysisFinished(true);
            }
        }
        return;
    case MsgCurrentFile:
        // The index is checked because Files may have been refilled or cleared since the message
        // was posted.
        if (m.WParam < Files.size()) currentFileName_ = WideExtractFileName(Files[m.WParam].FileName);
        return;
    default:
        break;
    }
    WndDefaultProc(window_, m);
}
