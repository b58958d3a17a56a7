#pragma once
// ReplayGain loudness measurement as the reference analysis does it: an equal-loudness filter
// (10th-order Yule-Walker and 2nd-order Butterworth high-pass), mean squares over 50 ms windows,
// a histogram in 0.01 dB steps and its 95th percentile against the 64.82 dB pink-noise reference.
//
// One thread uses a calculator at a time (the data stream's prebuffering thread or a scanning
// worker). Calculate allocates nothing; all buffers are made by the constructor.

#include "platform/rtl/Delegates.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/sound/JEB.Samples.h"
#include "shared/sound/JEB.Types.h"

#include <vector>

class TVUXIniFile;

enum TJEBAnalysisReplayGainSampleRate : Byte {
    sr48000,
    sr44100,
    sr32000,
    sr24000,
    sr22050,
    sr16000,
    sr12000,
    sr11025,
    sr8000
};
enum TJEBAnalysisReplayGainSetting : Byte { rgmPredefined, rgmOnFly };
using TJEBAnalysisReplayGainSettings = TSet<TJEBAnalysisReplayGainSetting>;
enum TJEBAnalysisReplayGainSource : Byte { rgsTrack, rgsAlbum };

// One channel's window: the input, the equal-loudness output and the high-pass output, each with
// the 10 samples before the window in front as filter history.
struct TJEBAnalysisReplayGainChannelInfo {
    static constexpr Integer History = 10;
    explicit TJEBAnalysisReplayGainChannelInfo(Integer window);

    Integer Window;
    Integer Filled = History;
    std::vector<float> Input, Equalized, HighPassed;
};

class TJEBAnalysisReplayGainCalculator {
public:
    static constexpr Integer HistogramSize = 12000;

    explicit TJEBAnalysisReplayGainCalculator(const TJEBStreamFormat& format);
    virtual ~TJEBAnalysisReplayGainCalculator() = default;

    bool Supported() const { return supported_; }
    TJEBAnalysisReplayGainSampleRate RateIndex() const { return rateIndex_; }
    Integer Window() const { return window_; }
    float Step() const { return step_; }
    float Peak() const { return peak_; }
    bool OnTheFly() const { return onTheFly_; }
    void SetOnTheFly(bool value) { onTheFly_ = value; }
    const std::vector<Integer>& Histogram() const { return histogram_; }

    // Analyses the frames firstFrame..Count-1 of the block.
    void Calculate(const TJEBSamples& samples, Integer firstFrame = 0);
    // The gain in dB (0 when nothing was measured); on the fly capped at +5 dB and moving toward
    // the measured value by at most Step per call.
    float GetValue();
    void Reset();

    // Gain of a histogram: 64.82 dB less the level at its 95th percentile; false when empty.
    static bool GainFromHistogram(const std::vector<Integer>& histogram, float& gain);

protected:
    virtual void InitializeTables(Integer size);

    std::vector<Integer> histogram_;
    float peak_ = 0;

private:
    void AnalyzeWindow();
    void Analyze(TJEBAnalysisReplayGainChannelInfo& info, float& meanSquare) const;

    bool supported_ = false;
    std::vector<TJEBAnalysisReplayGainChannelInfo> channels_;
    float currentGain_ = 0;
    float step_ = 0;
    TJEBAnalysisReplayGainSampleRate rateIndex_ = sr48000;
    Integer window_ = 0;
    bool onTheFly_ = false;
    const float* yule_ = nullptr;   // b0, a1, b1, ... a10, b10
    const float* butter_ = nullptr; // b0, a1, b1, a2, b2
};

class TJEBAlbumReplayGainCalculator : public TJEBAnalysisReplayGainCalculator {
public:
    explicit TJEBAlbumReplayGainCalculator(const TJEBStreamFormat& format);

    float AlbumPeak() const { return albumPeak_; }
    // Adds the current track to the album: peak and histogram.
    void TrackScanFinish();
    // The gain over every finished track; 0 when none.
    float GetAlbumGain() const;
    void ResetAlbumGainInfo();

protected:
    void InitializeTables(Integer size) override;

private:
    std::vector<Integer> albumHistogram_;
    float albumPeak_ = 0;
};

// The player's ReplayGain settings, in section "ZOLVSoundOut". Changes inside BeginUpdate and
// EndUpdate reach OnChanged once, at the outermost EndUpdate.
class TJEBReplayGainOptions : public TVUXUnknownPersistent {
    ZOLV_CLASS(TJEBReplayGainOptions, TVUXUnknownPersistent)
public:
    TJEBReplayGainOptions() { Reset(); }

    bool Active() const { return active_; }
    float Default() const { return default_; }
    float Preamp() const { return preamp_; }
    TJEBAnalysisReplayGainSettings Settings() const { return settings_; }
    TJEBAnalysisReplayGainSource Source() const { return source_; }
    TNotifyEvent OnChanged;

    void SetActive(bool value);
    // Both kept within -25..+10 dB.
    void SetDefault(float value);
    void SetPreamp(float value);
    void SetSettings(TJEBAnalysisReplayGainSettings value);
    void SetSource(TJEBAnalysisReplayGainSource value);
    // Inactive, default and preamp 1 dB, no settings, track gains.
    void Reset();

    void ConfigLoad(TVUXIniFile& ini);
    void ConfigSave(TVUXIniFile& ini) const;

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    void Assign(TPersistent* source) override;

protected:
    void Changed();
    virtual void DoChanged();

private:
    bool active_ = false;
    float default_ = 1;
    float preamp_ = 1;
    TJEBAnalysisReplayGainSettings settings_;
    TJEBAnalysisReplayGainSource source_ = rgsTrack;
    Integer updateCount_ = 0;
    bool pending_ = false;
};
