#pragma once
// The 18-band graphic equalizer: band gains of -15..+15 dB at the centres of EQ_BANDS and a
// preamp of -15..+15 dB. The gains are turned into one linear-phase FIR filter of 2049 taps by
// frequency sampling and applied by FFT block convolution (overlap-add), channel by channel.
// The output is the input filtered and delayed by 1024 frames.
//
// Threading story (see JEB.Filters.h): setters store gains and the preamp in atomics and raise
// the bands-changed flag; the processing thread rebuilds the filter at its next block. Every
// buffer is made at construction.

#include "runtime/foundation/VUX.Complex.h"
#include "shared/sound/JEB.Filters.h"

#include <array>
#include <atomic>

class TStream;

class TJEBCustomEqualizer : public TJEBCustomFilter {
    ZOLV_CLASS(TJEBCustomEqualizer, TJEBCustomFilter)
public:
    static constexpr Integer BandCount = 18;
    static constexpr float MaxGain = 15.0f;

    using TJEBCustomFilter::TJEBCustomFilter;

    Integer FilterID() const override { return 1; }
    bool BandsChanged() const { return bandsChanged_.load(std::memory_order_relaxed); }
    float GetEqBand(Integer index) const {
        return float(gains_[std::size_t(index)].load(std::memory_order_relaxed));
    }
    // Clamped to -15..+15.
    void SetEqBand(Integer index, float value);
    // All 18 gains as given (not clamped).
    void SetEQBandsArr(const double (&bands)[BandCount]);
    // The 18 gains as stored, so that a preset compares with what it set.
    void GetEQBandsArr(double (&bands)[BandCount]) const;
    float Preamp() const { return preamp_.load(std::memory_order_relaxed); }
    float PreampLevel() const { return preampLevel_.load(std::memory_order_relaxed); }
    bool PreampInUse() const { return PreampLevel() != 0; }
    // Clamped to -15..+15; notifies with change code 2.
    void SetPreamp(float value);
    void ResetBands();
    void ResetToDefaults() override;

    // "FFTEqualizer" (the gains as a hex-text stream), "FFTEqualizerPreamp", "FFTEqualizerActive".
    void ConfigLoad(TVUXIniFile& ini) override;
    void ConfigSave(TVUXIniFile& ini) override;
    // An int32 byte count of 144, then the 18 gains as little-endian doubles. A stream whose
    // count is short or not 144 is ignored.
    void LoadParamsFromStream(TStream* stream);
    void SaveParamsToStream(TStream* stream) const;

    // Rebuilds the filter when the bands changed, then applies the preamp.
    void Process(TJEBSamples& samples) override;

protected:
    void DoFormatChanged() override;
    void DoSaveStateAndReinitialize(TJEBCustomFilter& target) override;
    virtual void CalculateBands() = 0;
    void MarkBandsChanged() { bandsChanged_.store(true, std::memory_order_release); }
    double Gain(Integer index) const { return gains_[std::size_t(index)].load(std::memory_order_relaxed); }

private:
    std::atomic<bool> bandsChanged_{true};
    std::array<std::atomic<double>, BandCount> gains_{};
    std::atomic<float> preamp_{0};
    std::atomic<float> preampLevel_{1};
};

class TJEBFFTEqualizer : public TJEBCustomEqualizer {
    ZOLV_CLASS(TJEBFFTEqualizer, TJEBCustomEqualizer)
public:
    static constexpr TFFTSize FFTSize = fs8192;
    static constexpr Integer N = 8192;
    static constexpr Integer Taps = N / 4 + 1;
    static constexpr Integer Delay = N / 8;
    static constexpr Integer BlockLength = 3 * N / 4;

    explicit TJEBFFTEqualizer(TJEBCustomFilterOwner* manager = nullptr);
    ~TJEBFFTEqualizer() override;

    // Zeroes the filter tail.
    void Flush() override;
    void Process(TJEBSamples& samples) override;
    // The gain in dB at a frequency: linear between the band centres, from 0 dB at 0 Hz, and
    // above the last band down to 0 dB at min(20800 Hz, half the sample rate).
    double GetFreqEnhance(double frequency) const;

protected:
    void CalculateBands() override;
    void DoSaveStateAndReinitialize(TJEBCustomFilter& target) override;

private:
    // Channels are filtered in pairs (one in the real parts, one in the imaginary parts).
    static constexpr Integer MaxPairs = 4;
    // The tails of all pairs, N/4 entries each.
    static constexpr std::size_t OverlapLength = std::size_t(MaxPairs) * (N / 4);

    std::unique_ptr<TFastFourierTransform> work_;
    // The tail of the last block, N/4 entries per pair of channels, in the pairs' layout.
    std::unique_ptr<TComplex[]> overlap_;
    // The filter's spectrum in bit-reversed order, with the inverse transform's 1/N in it.
    std::unique_ptr<TFastFourierTransform> filter_;
};
