#pragma once
// The stage behind the output device. The device asks for bytes in its own sample format; the
// mixer pulls float frames from the pipeline (which works in 32-bit float with the device's
// channel count and rate), applies the master volume with its fades, the balance, an optional
// anti-clipping limiter and optional dither, and converts. Every mixed block also goes to the
// visualizer, which keeps the last second for the waveform, peaks and spectra of the
// visualization plug-ins.
//
// Threading story: GetData runs on the device thread under the stage lock; volume, balance,
// dither and anti-clipping changes take the same lock, so they apply between pulls. The
// visualizer has a lock of its own: the device thread feeds it with a bounded try (frames are
// skipped rather than waited for), and a reader holds it only to copy the frames it analyses.
// Buffers are made at format changes; the block path allocates nothing.

#include "shared/sound/JEB.Classes.h"
#include "shared/sound/JEB.Data.h"
#include "zolv/apiVisuals.h"

#include <memory>
#include <vector>

class TFastFourierTransform;

class TJEBMixerLimiter {
public:
    float AttackCoefficient = 0;
    float Envelope = 0;
    float ReleaseCoefficient = 0;

    // exp(-1 / (time x rate)) each, 0 for a time or rate that is not positive.
    void Calculate(double attackSeconds, double releaseSeconds, Integer sampleRate);
    void Flush() { Envelope = 0; }
};

// Triangular, high-passed noise of about one bit of the device's format (none for 32-bit and
// float formats): one value per frame, shared by all channels.
class TJEBMixerDitherGenerator {
public:
    explicit TJEBMixerDitherGenerator(TJEBSampleFormat format);

    float Amplitude() const { return amplitude_; }
    float Generate();

private:
    Integer previousSum_ = 0;
    Cardinal state1_ = 22222;
    Cardinal state2_ = 5555555;
    float amplitude_;
    static constexpr Integer Shift = 18;
};

class TJEBMixerVisualizer {
public:
    static constexpr Integer FFTSize = 1024;
    static constexpr Integer WindowLength = 1024;
    static constexpr Integer BinsPerBand = FFTSize / 512;

    TJEBMixerVisualizer();
    ~TJEBMixerVisualizer();
    TJEBMixerVisualizer(const TJEBMixerVisualizer&) = delete;
    TJEBMixerVisualizer& operator=(const TJEBMixerVisualizer&) = delete;

    // A new one-second buffer for the format.
    void Initialize(const TJEBStreamFormat& format);
    // Device thread: appends the first frames of the block, dropping the oldest to make room;
    // skipped when a reader holds the lock beyond a short try.
    void Mixed(const TJEBSamples& samples, Integer frames);
    // Waveform, peaks and the three spectra (left, right, their mean) of the oldest buffered
    // 1024 frames, then moves on by a thirtieth of a second. False, with data untouched, while
    // fewer than 1024 frames are buffered. `heldFrames`: what the output holds of the newest
    // frames, not yet heard; older frames than the 1024 heard now are passed over, so the
    // analysis follows what is heard.
    bool Calculate(TZOLVVisualData& data, Integer heldFrames = 0);
    Integer BufferedFrames();
    Integer Advance() const { return advance_; }

private:
    void CalculateWaveData(TZOLVVisualData& data) const;
    void CalculateSpectrum(TZOLVVisualDataSpectrum& bands, Integer kind);

    // A ring of interleaved frames: the device thread appends a block without moving the second
    // already held (dropping the oldest is moving the start). All under lock_.
    TVUXCriticalSection lock_;
    std::vector<float> ring_;
    Integer channels_ = 0;
    Integer capacity_ = 0; // frames
    Integer start_ = 0;    // frame index of the oldest
    Integer count_ = 0;
    Integer rightOffset_ = 0;
    Integer advance_ = 0;
    // The reader's copy of the analysed frames and its transform (reader thread only).
    float left_[WindowLength] = {};
    float right_[WindowLength] = {};
    std::unique_ptr<TFastFourierTransform> fft_;
};

class TJEBMixer : public TJEBDataTransmitter {
    ZOLV_CLASS(TJEBMixer, TJEBDataTransmitter)
public:
    TJEBMixer();
    TJEBMixer(TJEBDataSource* source, const TJEBStreamFormat& format);
    ~TJEBMixer() override;

    // Device thread: fills buffer with whole frames of the device format; the bytes written.
    // The device fills what is left with silence.
    Integer GetData(void* buffer, Integer bytes);
    using TJEBDataTransmitter::GetData;

    // Fades the master volume to value over ms milliseconds of mixed frames.
    void FadeVolume(Integer ms, float value);
    void SetVolume(float value) { FadeVolume(0, value); }
    float GetVolume() const { return volume_.Value(); }
    bool IsFadingActive() const { return volume_.Fading(); }

    float Balance() const { return balance_; }
    // -1 (left only) .. +1 (right only).
    void SetBalance(float value);
    float ChannelGain(Integer channel) const { return gains_[channel]; }
    bool Anticlipping() const { return anticlipping_; }
    void SetAnticlipping(bool value);
    bool Dither() const { return dither_; }
    void SetDither(bool value);
    // Dither is added only for 8-, 16- and 24-bit devices.
    bool DitherApplied() const { return ditherApplied_; }
    TJEBMixerVisualizer* Visualizer() const { return visualizer_; }
    // Not owned.
    void SetVisualizer(TJEBMixerVisualizer* visualizer);
    const TJEBMixerLimiter& Limiter() const { return limiter_; }

protected:
    void SafeUpdateSourceFormat() override;
    void SafeFormatChanged() override;
    void SafeFlush() override;

private:
    using TMixProcedure = void (TJEBMixer::*)(const float* input, Integer frames, Byte* output);
    template <bool Dithered, bool Clipped> void Mix(const float* input, Integer frames, Byte* output);
    template <bool Dithered, bool Clipped, class Store>
    void MixAs(const float* input, Integer frames, Byte* output);
    template <bool Dithered, bool Clipped, class Store, Integer FixedChannels>
    void MixSteady(const float* input, Integer frames, Byte* output);
    template <bool Dithered, bool Clipped, class Store>
    void MixFrame(const float* input, Integer channels, float v, const float* gains, float& envelope,
                  Byte*& output);
    void SafeApplyBalance();
    void SafeChooseMixProcedure();

    bool anticlipping_ = false;
    float balance_ = 0;
    float gains_[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    std::unique_ptr<TJEBSamples> block_;
    bool dither_ = false;
    bool ditherApplied_ = false;
    TJEBMixerDitherGenerator ditherGenerator_{sf32Float};
    TJEBMixerLimiter limiter_;
    TMixProcedure mix_ = nullptr;
    TJEBMixerVisualizer* visualizer_ = nullptr;
    TJEBVolume volume_{1.0f};
};
