#pragma once
// The speed control stage between the DSP stage and the crossfading stream: tempo (duration
// changes, pitch kept), pitch (semitones, duration kept) and speed (both, like a faster tape).
// Tempo works in the time domain: each 96 ms segment loses or repeats a piece at the place where
// the signal best matches itself, joined by a 12 ms linear crossfade. Pitch and speed resample
// with libsoxr, and the result plays at the unchanged rate.
//
// Threading story: GetData, Flush and the format change run on the pulling thread under the
// stage lock; the setters may come from any thread and rebuild the routine and the resampler
// under the same lock, so a change applies between pulls. Buffers and the resampler are made
// only there; the block path allocates nothing.

#include "shared/sound/JEB.Data.h"
#include "shared/sound/JEB.Filters.h"

#include <memory>

class TJEBSOXRResampler;

class TJEBSpeedControlFilter : public TJEBDataTransmitter {
    ZOLV_CLASS(TJEBSpeedControlFilter, TJEBDataTransmitter)
public:
    static constexpr Integer ChangeSpeed = 12;
    static constexpr Integer ChangeTempo = 13;
    static constexpr Integer ChangePitch = 14;

    TJEBSpeedControlFilter();
    ~TJEBSpeedControlFilter() override;

    bool Active() const { return active_; }
    bool Enabled() const { return enabled_; }
    float Pitch() const { return pitch_; }
    float Speed() const { return speed_; }
    float Tempo() const { return tempo_; }
    Integer SegmentLength() const { return segmentLength_; }
    Integer SkipLength() const { return skipLength_; }
    Integer OverlapLength() const { return overlapLength_; }
    // The resampler's output rate, 0 without one.
    Integer ResamplerOutputRate() const;
    bool TempoIncreasing() const { return tempoRoutine_ == &TJEBSpeedControlFilter::TempoIncrease; }
    bool TempoDecreasing() const { return tempoRoutine_ == &TJEBSpeedControlFilter::TempoDecrease; }
    TJEBFilterChangedEvent OnChange;

    void SetEnabled(bool value);
    // Quantised to 0.01 and clamped: tempo 0.8..1.5, pitch -10..+10 semitones, speed 0.5..1.5.
    void SetTempo(float value);
    void SetPitch(float value);
    void SetSpeed(float value);
    void Recalculate();

    void GetData(TJEBSamples& samples) override;

    // The splice position in the buffer's channel: where overlap frames best match the frames a
    // skip length later.
    Integer CalculateBestSkipPosition(const TJEBSamples& samples, Integer channel, Integer frames) const;
    // Cut or repeat a skip length of each channel (each at its own splice position); the change
    // of the frame count is returned.
    Integer TempoIncrease(TJEBSamples& samples);
    Integer TempoDecrease(TJEBSamples& samples);

protected:
    void SafeFlush() override;
    void SafeFormatChanged() override;
    void SafeRecalculate();

private:
    using TTempoRoutine = Integer (TJEBSpeedControlFilter::*)(TJEBSamples&);

    void SetFilterValue(Integer code, float& field, float value, float minimum, float maximum);
    Integer BestPosition(const TJEBSamples& samples, Integer channel, Integer frames, Integer skip) const;
    // Pulls until a segment is complete and hands it to the work buffer, processed; false when
    // nothing could be added.
    bool FillWorkBuffer();

    bool active_ = false;
    bool enabled_ = true;
    bool formatChanged_ = false;
    std::unique_ptr<TJEBSamples> input_;
    float pitch_ = 0;
    Integer segmentLength_ = 0;
    std::unique_ptr<TJEBSOXRResampler> resampler_;
    float speed_ = 1;
    float tempo_ = 1;
    Integer overlapLength_ = 0;
    TTempoRoutine tempoRoutine_ = nullptr;
    Integer skipLength_ = 0;
    std::unique_ptr<TJEBSamples> work_;
};
