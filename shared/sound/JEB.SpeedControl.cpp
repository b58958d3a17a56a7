/*
 * Changes tempo, pitch and speed of the pulled audio in two steps: whole segments are shortened or
 * lengthened in the time domain, then resampled. GetData drives it: frames gather in input_ until
 * a segment is full, move to work_, where the tempo routine edits them in place, and leave through
 * the resampler or a plain copy. The setters change one value and let SafeRecalculate derive the
 * lengths, the routine and the resampler from all of them. Methods named Safe expect the caller to
 * hold lock_, which also guards the buffers.
 */
#include "shared/sound/JEB.SpeedControl.h"

#include "platform/rtl/MathRoutines.h"
#include "shared/sound/JEB.Analysis.h"
#include "shared/sound/JEB.Resampler.SoXR.h"
#include "shared/sound/JEB.Utils.h"

#include <algorithm>
#include <cmath>

namespace {

// The lowest tempo ratio the two stages can ask for: the lowest tempo over the highest pitch.
const double kLowestTempoRatio = 0.8 / std::pow(2.0, 10.0 / 12.0);

} // namespace

// An empty block stands in until a format is known, so GetData and SafeFlush can use work_ without
// a null check; input_ does need one.
TJEBSpeedControlFilter::TJEBSpeedControlFilter() : work_(std::make_unique<TJEBSamples>(1, 0)) {}

TJEBSpeedControlFilter::~TJEBSpeedControlFilter() = default;

Integer TJEBSpeedControlFilter::ResamplerOutputRate() const {
    return resampler_ ? resampler_->OutputRate() : 0;
}

void TJEBSpeedControlFilter::SetEnabled(bool value) {
    if (value == enabled_) return;
    {
        TVUXLockGuard guard(lock_);
        enabled_ = value;
    }
    Recalculate();
}

void TJEBSpeedControlFilter::SetTempo(float value) {
    SetFilterValue(ChangeTempo, tempo_, value, 0.8f, 1.5f);
}

void TJEBSpeedControlFilter::SetPitch(float value) {
    SetFilterValue(ChangePitch, pitch_, value, -10.0f, 10.0f);
}

void TJEBSpeedControlFilter::SetSpeed(float value) {
    SetFilterValue(ChangeSpeed, speed_, value, 0.5f, 1.5f);
}

void TJEBSpeedControlFilter::SetFilterValue(Integer code, float& field, float value, float minimum,
                                            float maximum) {
    // Rounding comes before the comparison, so a change too small to alter the rounded value
    // neither rebuilds anything nor raises OnChange.
    value = std::clamp(float(RoundRange(100, value)), minimum, maximum);
    if (jebSameValue(field, value)) return;
    {
        TVUXLockGuard guard(lock_);
        field = value;
        SafeRecalculate();
    }
    // Outside the lock: the handler may reach other stages.
    if (OnChange) OnChange(this, code);
}

void TJEBSpeedControlFilter::Recalculate() {
    TVUXLockGuard guard(lock_);
    SafeRecalculate();
}

void TJEBSpeedControlFilter::SafeRecalculate() {
    const Integer rate = format_.SampleRate, channels = std::max(format_.Channels, 1);
    // Only a new format replaces the buffers; a setter reaches this method too and must leave the
    // queued frames alone.
    if (formatChanged_) {
        segmentLength_ = rate > 0 ? MulDiv(rate, 96, 1000) : 0;
        const Integer maxSkip = Integer(std::trunc(std::fabs(1 - 1 / kLowestTempoRatio) * segmentLength_));
        // Room for a segment plus its longest repeat: at 48000 Hz the segment is 4608 frames and
        // maxSkip 5655, so 10263 are needed and 16966 are there.
        work_ = std::make_unique<TJEBSamples>(channels, 3 * maxSkip + 1);
        input_ = std::make_unique<TJEBSamples>(channels, segmentLength_);
        resampler_.reset();
        formatChanged_ = false;
    }
    const double x = PitchConvertFromSemitones(pitch_);

    // The tempo stage also makes up for the length change of the pitch resampling: it scales the
    // duration by x / tempo, the resampler by 1 / (x * speed), and x cancels out.
    const double t = RoundRange(100, tempo_ / x);
    if (jebSameValue(float(t), 1.0f) || segmentLength_ <= 0) {
        tempoRoutine_ = nullptr;
        skipLength_ = 0;
    } else {
        // The number of frames to cut or repeat per segment. For t = 1.25 and 4608 frames it is
        // 0.2 * 4608, truncated to 921, which leaves 3687.
        skipLength_ = Integer(std::trunc(std::fabs(1 - 1 / t) * segmentLength_));
        tempoRoutine_ =
            t < 1 ? &TJEBSpeedControlFilter::TempoDecrease : &TJEBSpeedControlFilter::TempoIncrease;
    }
    // The crossfade is never longer than the piece that is cut or repeated, and it is 0 when no
    // tempo change is made.
    overlapLength_ = std::min(rate > 0 ? MulDiv(rate, 12, 1000) : 0, skipLength_);

    const double s = RoundRange(100, x * speed_);
    // The quantised ratio is not exact in binary: 44100 / 1.12 must give 39375, not 39374.
    const Integer outputRate =
        rate > 0 && !jebSameValue(float(s), 1.0f) ? Integer(std::trunc(rate / s + 1e-6)) : 0;
    // A resampler of the same conversion keeps running, so a tempo change does not cut its tail.
    if (resampler_ && (outputRate != resampler_->OutputRate() || resampler_->Channels() != channels))
        resampler_.reset();
    if (outputRate > 0 && !resampler_)
        resampler_ = std::make_unique<TJEBSOXRResampler>(channels, rate, outputRate, rqLowest);

    // A positive segment length also means that input_ exists, which FillWorkBuffer relies on.
    active_ = enabled_ && segmentLength_ > 0 && (tempoRoutine_ || resampler_);
}

void TJEBSpeedControlFilter::SafeFlush() {
    TJEBDataTransmitter::SafeFlush();
    work_->Flush(false);
    // A partial segment or a resampler's tail belongs to the position before the flush.
    if (input_) input_->Flush(false);
    if (resampler_) resampler_->Clear();
}

void TJEBSpeedControlFilter::SafeFormatChanged() {
    TJEBDataTransmitter::SafeFormatChanged();
    formatChanged_ = true;
    SafeRecalculate();
}

// Expects work_ to be empty. A source may deliver less than asked, so it is pulled until the
// segment is full or a pull adds nothing; what was gathered stays in input_ for the next call.
bool TJEBSpeedControlFilter::FillWorkBuffer() {
    for (;;) {
        const Integer before = input_->Count();
        source_->GetData(*input_);
        if (input_->Count() == before || input_->GetUnused() == 0) break;
    }
    // A partial segment waits for the rest.
    if (input_->GetUnused() > 0) return false;
    work_->LoadFrom(*input_);
    if (tempoRoutine_) (this->*tempoRoutine_)(*work_);
    return true;
}

void TJEBSpeedControlFilter::GetData(TJEBSamples& samples) {
    TVUXLockGuard guard(lock_);
    if (!source_) return;
    // Frames gathered before the stage became inactive must go out ahead of new ones, so passing
    // straight through has to wait until both buffers are empty.
    const bool held = work_->Count() > 0 || (input_ && input_->Count() > 0);
    if (!active_ && !held) {
        source_->GetData(samples);
        return;
    }
    while (samples.GetUnused() > 0) {
        if (work_->Count() == 0) {
            if (active_) {
                if (!FillWorkBuffer()) break;
            } else if (input_ && input_->Count() > 0) {
                // Switched off: what was gathered plays as it is, then the frames pass through.
                work_->LoadFrom(*input_);
            } else {
                source_->GetData(samples);
                break;
            }
        }
        const Integer before = samples.Count(), held = work_->Count();
        if (resampler_ && active_)
            resampler_->Process(*work_, samples);
        else
            samples.LoadFrom(*work_);
        // Neither side moved, so another round would loop forever. Input taken without output is
        // still progress, as a resampler may hold frames back.
        if (samples.Count() == before && work_->Count() == held) break;
    }
}

// Compares one channel with itself skip frames later. The distance is a parameter because
// TempoDecrease may repeat less than skipLength_ at a time.
Integer TJEBSpeedControlFilter::BestPosition(const TJEBSamples& samples, Integer channel, Integer frames,
                                             Integer skip) const {
    const Integer channels = samples.Channels(), v = overlapLength_;
    const float* a = samples.Items() + channel;
    return TJEBCorrelationAnalysis::FindBestOverlapPosition(a, a + std::size_t(skip) * std::size_t(channels),
                                                            v, channels, frames - 2 * v - skip);
}

Integer TJEBSpeedControlFilter::CalculateBestSkipPosition(const TJEBSamples& samples, Integer channel,
                                                          Integer frames) const {
    return BestPosition(samples, channel, frames, skipLength_);
}

// Removes k frames per channel by fading from the frames at p into those at p + k and closing the
// gap. Channels may splice at different places, but each loses k frames, so they keep a common
// length. A segment too short for cut and fade stays as it is.
Integer TJEBSpeedControlFilter::TempoIncrease(TJEBSamples& samples) {
    const Integer L = samples.Count(), k = skipLength_, v = overlapLength_, ch = samples.Channels();
    if (k <= 0 || k + v > L) return 0;
    const float step = v > 0 ? 1.0f / float(v) : 0.0f;
    for (Integer c = 0; c < ch; ++c) {
        // The limit keeps p + k + v within the segment: with L = 4608, k = 921 and v = 576, p is
        // at most 3111.
        const Integer p = std::min(BestPosition(samples, c, L, k), L - k - v);
        float* x = samples.Items() + c;
        const auto at = [&](Integer frame) -> float& { return x[std::size_t(frame) * std::size_t(ch)]; };
        for (Integer i = 0; i < v; ++i) {
            const float w = float(i) * step;
            at(p + i) = at(p + i) * (1 - w) + at(p + k + i) * w;
        }
        // Ascending order is needed, as the source lies ahead of the target in the same memory.
        for (Integer f = p + v; f < L - k; ++f)
            at(f) = at(f + k);
    }
    samples.AddCount(-k);
    return k;
}

Integer TJEBSpeedControlFilter::TempoDecrease(TJEBSamples& samples) {
    const Integer v = overlapLength_, ch = samples.Channels();
    const float step = v > 0 ? 1.0f / float(v) : 0.0f;
    Integer remaining = skipLength_, added = 0;
    // A repeat longer than the segment can give (low tempo under a high pitch) is made in more
    // than one splice, each from frames that are really there.
    while (remaining > 0) {
        // Each pass lengthens the segment, so the next can repeat more. With 4608 frames, v = 576
        // and 4608 to add, the first pass gives 3456 and the second, now with 8064 frames, the
        // other 1152.
        const Integer L = samples.Count(), k = std::min(remaining, L - 2 * v);
        if (k <= 0 || L + k > samples.Capacity()) break;
        for (Integer c = 0; c < ch; ++c) {
            const Integer p = std::min(BestPosition(samples, c, L, k), L - k - v);
            float* x = samples.Items() + c;
            const auto at = [&](Integer frame) -> float& { return x[std::size_t(frame) * std::size_t(ch)]; };
            // The tail moves up by k from its end, so that no frame is overwritten before it is
            // copied.
            for (Integer f = L - 1; f >= p + k + v; --f)
                at(f + k) = at(f);
            // Must precede the fade below, which overwrites frames from p + k on that this copy
            // may still read.
            for (Integer i = 0; i < k; ++i)
                at(p + v + k + i) = at(p + v + i);
            for (Integer i = 0; i < v; ++i) {
                const float w = float(i) * step;
                at(p + k + i) = (1 - w) * at(p + k + i) + w * at(p + i);
            }
        }
        samples.AddCount(k);
        remaining -= k;
        added += k;
    }
    return added;
}

ZOLV_CLASS_IMPL(TJEBSpeedControlFilter)
