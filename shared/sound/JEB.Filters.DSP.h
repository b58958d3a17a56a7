#pragma once
// Four small filters of the DSP chain, in place on interleaved float frames: a stereo enhancer,
// a bass booster, a volume normalizer with automatic gain and a voice remover.
//
// Threading story (see JEB.Filters.h): setters store their values and coefficients in atomics;
// Process reads them once per block. Running state (filter memories, envelope, gain) belongs to
// the processing thread; GetVolumePreamp reads the gain from any thread for display.

#include "shared/sound/JEB.Filters.h"

#include <atomic>

// Widens the stereo image: each sample moves away from the frame's mean by the value (1..5).
// On from a value above 1.
class TJEBEnhancer : public TJEBCustomFilter {
    ZOLV_CLASS(TJEBEnhancer, TJEBCustomFilter)
public:
    using TJEBCustomFilter::TJEBCustomFilter;

    Integer FilterID() const override { return 3; }
    float Value() const { return value_.load(std::memory_order_relaxed); }
    void SetValue(float value);

    // The value under the stem "Enhancer" (not the active flag).
    void ConfigLoad(TVUXIniFile& ini) override;
    void ConfigSave(TVUXIniFile& ini) override;
    void ResetToDefaults() override;
    void Process(TJEBSamples& samples) override;

protected:
    void DoSaveStateAndReinitialize(TJEBCustomFilter& target) override;

private:
    std::atomic<float> value_{1};
};

// Adds a state-variable low-pass at about 100 Hz (damping 1) times the level (0..2) to the
// signal. On from a level above 0.
class TJEBTrueBass : public TJEBCustomFilter {
    ZOLV_CLASS(TJEBTrueBass, TJEBCustomFilter)
public:
    using TJEBCustomFilter::TJEBCustomFilter;

    Integer FilterID() const override { return 5; }
    float Level() const { return level_.load(std::memory_order_relaxed); }
    float Coefficient() const { return k_; }
    void SetLevel(float value);

    // The level under the stem "TrueBass" (not the active flag).
    void ConfigLoad(TVUXIniFile& ini) override;
    void ConfigSave(TVUXIniFile& ini) override;
    void ResetToDefaults() override;
    void Process(TJEBSamples& samples) override;

protected:
    void DoFormatChanged() override;
    void DoSaveStateAndReinitialize(TJEBCustomFilter& target) override;

private:
    struct State {
        float low = 0, band = 0, high = 0;
    };
    float k_ = 0;
    State states_[8];
    std::atomic<float> level_{0};
};

// Keeps the level near the target: a peak envelope (attack 1 ms, release 10 s) sets a gain
// between the preamp minimum and maximum.
class TJEBNormalizer : public TJEBCustomFilter {
    ZOLV_CLASS(TJEBNormalizer, TJEBCustomFilter)
public:
    using TJEBCustomFilter::TJEBCustomFilter;

    Integer FilterID() const override { return 4; }
    float VolumePreampMax() const { return preampMax_.load(std::memory_order_relaxed); }
    float VolumePreampMin() const { return preampMin_.load(std::memory_order_relaxed); }
    float VolumeTargetLevel() const { return targetLevel_.load(std::memory_order_relaxed); }
    // -25..+10 dB; the minimum follows a maximum set below it.
    void SetVolumePreampMax(float value);
    // -25..+10 dB; the maximum follows a minimum set above it.
    void SetVolumePreampMin(float value);
    // -25..0 dB.
    void SetVolumeTargetLevel(float value);
    // The current gain in dB.
    float GetVolumePreamp() const;
    float AttackCoefficient() const { return attack_.load(std::memory_order_relaxed); }
    float ReleaseCoefficient() const { return release_.load(std::memory_order_relaxed); }
    float MaximumGain() const { return maxGain_.load(std::memory_order_relaxed); }
    float MinimumGain() const { return minGain_.load(std::memory_order_relaxed); }
    float Gain() const { return gain_.load(std::memory_order_relaxed); }

    // The active flag (the base's) and ".VolumePreampMax", ".VolumePreampMin", ".VolumeTargetLevel".
    void ConfigLoad(TVUXIniFile& ini) override;
    void ConfigSave(TVUXIniFile& ini) override;
    void Flush() override;
    void ResetToDefaults() override;
    void Process(TJEBSamples& samples) override;

protected:
    void DoFormatChanged() override;
    void DoSaveStateAndReinitialize(TJEBCustomFilter& target) override;
    void Calculate();

private:
    std::atomic<float> attack_{0};
    float envelope_ = 1;
    std::atomic<float> release_{0};
    std::atomic<float> gain_{1};
    std::atomic<float> maxGain_{1};
    std::atomic<float> minGain_{1};
    std::atomic<float> target_{1};
    std::atomic<float> preampMax_{10};
    std::atomic<float> preampMin_{-25};
    std::atomic<float> targetLevel_{0};
};

// Stereo only: (L, R) becomes (R - L, L - R), so what is in the centre cancels.
class TJEBVoiceRemover : public TJEBCustomFilter {
    ZOLV_CLASS(TJEBVoiceRemover, TJEBCustomFilter)
public:
    using TJEBCustomFilter::TJEBCustomFilter;

    Integer FilterID() const override { return 7; }
    void Process(TJEBSamples& samples) override;
};
