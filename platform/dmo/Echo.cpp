// The echo: one delay line per channel (even channels take the left delay, odd ones the right)
// whose output is fed back into it and mixed behind the dry signal. With the pan delay a
// pair's lines feed each other, so successive echoes swap sides.

#include "platform/dmo/AudioEffect.h"

namespace dmo {
namespace {

constexpr DSFXEcho kEchoDefaults = {50.0f, 50.0f, 500.0f, 500.0f, 0};
// Full feedback would repeat forever and sum without bound under steady input.
constexpr float kMaxLoopGain = 0.99f;

class TEcho : public TParameterisedEffect<DSFXEcho, IDirectSoundFXEcho> {
    ZOLV_CLASS(TEcho, TAudioEffect)
public:
    TEcho() : TParameterisedEffect(kEchoDefaults) {}

protected:
    // A delay below its range keeps the current one: callers that pass 0 for "no change" (the
    // echo filter sets only its mix) keep the 500 ms echo instead of getting a 1 ms comb.
    bool Clamp(DSFXEcho& p) const override {
        if (std::isnan(p.fLeftDelay) || std::isnan(p.fRightDelay)) return false;
        const DSFXEcho current = slot_.Load();
        if (p.fLeftDelay < DSFXECHO_LEFTDELAY_MIN) p.fLeftDelay = current.fLeftDelay;
        if (p.fRightDelay < DSFXECHO_RIGHTDELAY_MIN) p.fRightDelay = current.fRightDelay;
        if (!ClampField(p.fWetDryMix, DSFXECHO_WETDRYMIX_MIN, DSFXECHO_WETDRYMIX_MAX) ||
            !ClampField(p.fFeedback, DSFXECHO_FEEDBACK_MIN, DSFXECHO_FEEDBACK_MAX) ||
            !ClampField(p.fLeftDelay, DSFXECHO_LEFTDELAY_MIN, DSFXECHO_LEFTDELAY_MAX) ||
            !ClampField(p.fRightDelay, DSFXECHO_RIGHTDELAY_MIN, DSFXECHO_RIGHTDELAY_MAX))
            return false;
        ClampField(p.lPanDelay, DSFXECHO_PANDELAY_MIN, DSFXECHO_PANDELAY_MAX);
        return true;
    }

    void Configure(Integer channels, Integer rate) override {
        lines_ = MakeDelayLines(channels, MsToSamples(DSFXECHO_LEFTDELAY_MAX, rate));
        sampleRate_ = rate;
        DeriveCurrent();
    }

    void Reset() override {
        for (DelayLine& line : lines_)
            line.Clear();
    }

    void Render(float* frames, Integer count) override {
        const Integer channels = Integer(lines_.size());
        const float dry = 1.0f - wet_;
        for (Integer f = 0; f < count; ++f) {
            float* frame = frames + std::size_t(f) * std::size_t(channels);
            for (Integer c = 0; c < channels; ++c) {
                const float delayed = lines_[std::size_t(c)].Tap(delays_[c & 1]);
                delayed_[c] = delayed;
            }
            for (Integer c = 0; c < channels; ++c) {
                // Crossed feedback only within a complete pair.
                const Integer from = pan_ && (c ^ 1) < channels ? (c ^ 1) : c;
                lines_[std::size_t(c)].Push(frame[c] + feedback_ * delayed_[from]);
                frame[c] = dry * frame[c] + wet_ * delayed_[c];
            }
        }
    }

    TAudioEffect* NewClone() const override { return CloneWithRecord<TEcho>(); }

    void Derive(const DSFXEcho& p) override {
        wet_ = p.fWetDryMix / 100.0f;
        feedback_ = std::fmin(p.fFeedback / 100.0f, kMaxLoopGain);
        delays_[0] = MsToSamples(p.fLeftDelay, sampleRate_);
        delays_[1] = MsToSamples(p.fRightDelay, sampleRate_);
        pan_ = p.lPanDelay != 0;
    }

private:
    std::vector<DelayLine> lines_;
    float delayed_[8] = {};
    Integer sampleRate_ = 44100;
    float wet_ = 0.5f;
    float feedback_ = 0.5f;
    Integer delays_[2] = {1, 1};
    bool pan_ = false;
};

ZOLV_CLASS_IMPL(TEcho)

} // namespace

TAudioEffect* NewEcho() {
    return new TEcho;
}

} // namespace dmo
