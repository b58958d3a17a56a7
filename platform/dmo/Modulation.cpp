// Chorus and flanger: a delay line per channel read at a delay that a low-frequency oscillator
// sweeps around its centre (depth 100 % sweeps from half to one and a half times the centre),
// with feedback and a wet/dry mix. The right (odd) channels' oscillator runs at the set phase
// from the left's. They differ only in their ranges: the chorus's centre reaches 20 ms (thicker
// copies), the flanger's 4 ms (the comb sweep).

#include "platform/dmo/AudioEffect.h"

#include <numbers>

namespace dmo {
namespace {

// DSFXChorus and DSFXFlanger share one layout, so one body serves both.
template <class Record, class Interface>
class TModulationEffect : public TParameterisedEffect<Record, Interface> {
    using Base = TParameterisedEffect<Record, Interface>;

public:
    TModulationEffect(const Record& defaults, float maxDelay) : Base(defaults), maxDelay_(maxDelay) {}

protected:
    bool Clamp(Record& p) const override {
        if (!ClampField(p.fWetDryMix, 0.0f, 100.0f) || !ClampField(p.fDepth, 0.0f, 100.0f) ||
            !ClampField(p.fFeedback, -99.0f, 99.0f) || !ClampField(p.fFrequency, 0.0f, 10.0f) ||
            !ClampField(p.fDelay, 0.0f, maxDelay_))
            return false;
        ClampField(p.lWaveform, 0, 1);
        ClampField(p.lPhase, 0, 4);
        return true;
    }

    void Configure(Integer channels, Integer rate) override {
        // The sweep reaches one and a half times the longest centre.
        lines_ = MakeDelayLines(channels, MsToSamples(std::fmax(maxDelay_, 1.0f) * 1.5f, rate) + 2);
        sampleRate_ = rate;
        phase_ = 0;
        this->DeriveCurrent();
    }

    void Reset() override {
        for (DelayLine& line : lines_)
            line.Clear();
        phase_ = 0;
    }

    void Render(float* frames, Integer count) override {
        const Integer channels = Integer(lines_.size());
        const float dry = 1.0f - wet_;
        for (Integer f = 0; f < count; ++f) {
            float* frame = frames + std::size_t(f) * std::size_t(channels);
            const float sweep[2] = {Wave(phase_), Wave(phase_ + offset_)};
            for (Integer c = 0; c < channels; ++c) {
                const float delay = std::fmax(centre_ * (1.0f + swing_ * sweep[c & 1]), 1.0f);
                DelayLine& line = lines_[std::size_t(c)];
                const float delayed = line.TapFrac(delay);
                line.Push(frame[c] + feedback_ * delayed);
                frame[c] = dry * frame[c] + wet_ * delayed;
            }
            phase_ += step_;
            if (phase_ >= 1.0) phase_ -= 1.0;
        }
    }

    void Derive(const Record& p) override {
        wet_ = p.fWetDryMix / 100.0f;
        swing_ = p.fDepth / 200.0f;
        feedback_ = p.fFeedback / 100.0f;
        step_ = double(p.fFrequency) / sampleRate_;
        sine_ = p.lWaveform != 0;
        // Delays of less than 1 ms are taken as 1 ms.
        centre_ = float(std::fmax(p.fDelay, 1.0f) * sampleRate_ / 1000.0);
        static constexpr double kPhases[5] = {-0.5, -0.25, 0.0, 0.25, 0.5};
        offset_ = kPhases[p.lPhase];
    }

private:
    // The oscillator at a phase in cycles, -1..1.
    float Wave(double phase) const {
        phase -= std::floor(phase);
        if (sine_) return float(std::sin(2.0 * std::numbers::pi * phase));
        // Triangle, starting at 0 and rising like the sine.
        const double t = phase < 0.25 ? phase : phase < 0.75 ? 0.5 - phase : phase - 1.0;
        return float(4.0 * t);
    }

    float maxDelay_;
    std::vector<DelayLine> lines_;
    Integer sampleRate_ = 44100;
    double phase_ = 0;
    double step_ = 0;
    double offset_ = 0;
    float centre_ = 1;
    float swing_ = 0;
    float wet_ = 0.5f;
    float feedback_ = 0;
    bool sine_ = true;
};

constexpr DSFXChorus kChorusDefaults = {
    50.0f, 10.0f, 25.0f, 1.1f, DSFXCHORUS_WAVE_SIN, 16.0f, DSFXCHORUS_PHASE_90};
constexpr DSFXFlanger kFlangerDefaults = {
    50.0f, 100.0f, -50.0f, 0.25f, DSFXFLANGER_WAVE_SIN, 2.0f, DSFXFLANGER_PHASE_ZERO};

class TChorus : public TModulationEffect<DSFXChorus, IDirectSoundFXChorus> {
    ZOLV_CLASS(TChorus, TAudioEffect)
public:
    TChorus() : TModulationEffect(kChorusDefaults, DSFXCHORUS_DELAY_MAX) {}

protected:
    TAudioEffect* NewClone() const override { return CloneWithRecord<TChorus>(); }
};

class TFlanger : public TModulationEffect<DSFXFlanger, IDirectSoundFXFlanger> {
    ZOLV_CLASS(TFlanger, TAudioEffect)
public:
    TFlanger() : TModulationEffect(kFlangerDefaults, DSFXFLANGER_DELAY_MAX) {}

protected:
    TAudioEffect* NewClone() const override { return CloneWithRecord<TFlanger>(); }
};

ZOLV_CLASS_IMPL(TChorus)
ZOLV_CLASS_IMPL(TFlanger)

} // namespace

TAudioEffect* NewChorus() {
    return new TChorus;
}

TAudioEffect* NewFlanger() {
    return new TFlanger;
}

} // namespace dmo
