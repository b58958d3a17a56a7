// The reverb: per channel eight damped feedback combs in parallel and four all-passes in series
// (the Schroeder/Moorer network). Each comb's loop gain makes its echoes fall by 60 dB in the
// reverb time; a low-pass in the loop lets the highs die sooner as the high-frequency ratio
// falls. Odd channels use slightly longer delays so that the tails of a pair decorrelate.

#include "platform/dmo/AudioEffect.h"

#include <array>

namespace dmo {
namespace {

// Delays at 44.1 kHz, mutually prime so that the echoes never line up.
constexpr std::array<Integer, 8> kCombs = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<Integer, 4> kAllPasses = {556, 441, 341, 225};
constexpr Integer kSpread = 23;
constexpr float kAllPassFeedback = 0.5f;
// The strongest damping (at the smallest ratio): the loop low-pass's pole.
constexpr float kMaxDamping = 0.4f;

constexpr DSFXWavesReverb kReverbDefaults = {0.0f, 0.0f, 1000.0f, 0.001f};

struct Comb {
    DelayLine line;
    Integer length = 1;
    float store = 0;
    float feedback = 0;
    float norm = 1;
};

struct AllPass {
    DelayLine line;
    Integer length = 1;
};

struct Channel {
    std::array<Comb, kCombs.size()> combs;
    std::array<AllPass, kAllPasses.size()> allPasses;
};

class TWavesReverb : public TParameterisedEffect<DSFXWavesReverb, IDirectSoundFXWavesReverb> {
    ZOLV_CLASS(TWavesReverb, TAudioEffect)
public:
    TWavesReverb() : TParameterisedEffect(kReverbDefaults) {}

protected:
    bool Clamp(DSFXWavesReverb& p) const override {
        return ClampField(p.fInGain, DSFX_WAVESREVERB_INGAIN_MIN, DSFX_WAVESREVERB_INGAIN_MAX) &&
               ClampField(p.fReverbMix, DSFX_WAVESREVERB_REVERBMIX_MIN, DSFX_WAVESREVERB_REVERBMIX_MAX) &&
               ClampField(p.fReverbTime, DSFX_WAVESREVERB_REVERBTIME_MIN, DSFX_WAVESREVERB_REVERBTIME_MAX) &&
               ClampField(p.fHighFreqRTRatio, DSFX_WAVESREVERB_HIGHFREQRTRATIO_MIN,
                          DSFX_WAVESREVERB_HIGHFREQRTRATIO_MAX);
    }

    void Configure(Integer channels, Integer rate) override {
        std::vector<Channel> state(static_cast<std::size_t>(channels));
        const double scale = double(rate) / 44100.0;
        for (Integer c = 0; c < channels; ++c) {
            const Integer spread = (c & 1) ? kSpread : 0;
            for (std::size_t i = 0; i < kCombs.size(); ++i) {
                Comb& comb = state[std::size_t(c)].combs[i];
                comb.length = std::max<Integer>(1, Integer(std::lround((kCombs[i] + spread) * scale)));
                comb.line.Allocate(comb.length);
            }
            for (std::size_t i = 0; i < kAllPasses.size(); ++i) {
                AllPass& ap = state[std::size_t(c)].allPasses[i];
                ap.length = std::max<Integer>(1, Integer(std::lround((kAllPasses[i] + spread) * scale)));
                ap.line.Allocate(ap.length);
            }
        }
        state_ = std::move(state);
        sampleRate_ = rate;
        DeriveCurrent();
    }

    void Reset() override {
        for (Channel& ch : state_) {
            for (Comb& comb : ch.combs) {
                comb.line.Clear();
                comb.store = 0;
            }
            for (AllPass& ap : ch.allPasses)
                ap.line.Clear();
        }
    }

    void Render(float* frames, Integer count) override {
        const Integer channels = Integer(state_.size());
        const float wetScale = mix_ / std::sqrt(float(kCombs.size()));
        for (Integer f = 0; f < count; ++f) {
            float* frame = frames + std::size_t(f) * std::size_t(channels);
            for (Integer c = 0; c < channels; ++c) {
                Channel& ch = state_[std::size_t(c)];
                const float in = frame[c] * inGain_;
                float wet = 0;
                for (Comb& comb : ch.combs) {
                    const float out = comb.line.Tap(comb.length);
                    comb.store = Sane(out * (1.0f - damping_) + comb.store * damping_);
                    comb.line.Push(in + comb.store * comb.feedback);
                    wet += out * comb.norm;
                }
                wet *= wetScale;
                for (AllPass& ap : ch.allPasses) {
                    const float delayed = ap.line.Tap(ap.length);
                    ap.line.Push(wet + delayed * kAllPassFeedback);
                    wet = delayed - wet;
                }
                frame[c] = in + wet;
            }
        }
    }

    TAudioEffect* NewClone() const override { return CloneWithRecord<TWavesReverb>(); }

    void Derive(const DSFXWavesReverb& p) override {
        inGain_ = float(std::pow(10.0, p.fInGain / 20.0));
        mix_ = float(std::pow(10.0, p.fReverbMix / 20.0));
        damping_ = kMaxDamping * (1.0f - p.fHighFreqRTRatio);
        const double seconds = p.fReverbTime / 1000.0;
        for (Channel& ch : state_)
            for (Comb& comb : ch.combs) {
                // 60 dB down after reverb-time seconds of round trips through this comb.
                comb.feedback = float(std::pow(10.0, -3.0 * comb.length / (seconds * sampleRate_)));
                // Unit energy gain for white noise, whatever the reverb time.
                comb.norm = std::sqrt(1.0f - comb.feedback * comb.feedback);
            }
    }

private:
    std::vector<Channel> state_;
    Integer sampleRate_ = 44100;
    float inGain_ = 1;
    float mix_ = 1;
    float damping_ = 0;
};

ZOLV_CLASS_IMPL(TWavesReverb)

} // namespace

TAudioEffect* NewWavesReverb() {
    return new TWavesReverb;
}

} // namespace dmo
