/*
 * Widens the channels, lifts the bass, evens out loudness and cancels what both stereo sides
 * share, each filter rewriting interleaved float frames in place. Setters clamp a value and store
 * it in an atomic; Process loads it once at the start, so a change is heard from the next block
 * on. Coefficients that depend on the sample rate are worked out again when the format changes.
 * The bass and loudness filters carry memories from block to block, and DoSaveStateAndReinitialize
 * copies these with the settings so that the copy continues without a jump.
 */
#include "shared/sound/JEB.Filters.DSP.h"

#include "runtime/audioinfo/NUQ.AudioTypes.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Utils.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Filter memories on their way to silence would otherwise pass through denormal arithmetic.
inline float FlushTiny(float v) {
    return std::fabs(v) > 1e-20f ? v : 0.0f;
}

} // namespace

// --- TJEBEnhancer

void TJEBEnhancer::SetValue(float value) {
    value = std::clamp(value, 1.0f, 5.0f);
    if (value == Value()) return;
    value_.store(value, std::memory_order_relaxed);
    SetActive(value > 1);
    DoChanged(-1);
}

void TJEBEnhancer::ConfigLoad(TVUXIniFile& ini) {
    // A missing key reads as 0, which SetValue raises to 1, the neutral width.
    SetValue(float(ini.ReadFloat(SoundOutSection, KeyStem(), 0)));
}

void TJEBEnhancer::ConfigSave(TVUXIniFile& ini) {
    jebWriteFloat(ini, SoundOutSection, KeyStem(), Value(), 1);
}

void TJEBEnhancer::ResetToDefaults() {
    TJEBCustomFilter::ResetToDefaults();
    SetValue(1);
}

void TJEBEnhancer::DoSaveStateAndReinitialize(TJEBCustomFilter& target) {
    static_cast<TJEBEnhancer&>(target).value_.store(Value(), std::memory_order_relaxed);
}

void TJEBEnhancer::Process(TJEBSamples& samples) {
    const Integer channels = samples.Channels();
    const float value = Value();
    // At 1 the widening is the identity; skipping it keeps the samples bit for bit.
    if (channels < 2 || samples.Count() < 2 || value == 1) return;
    const float share = 1.0f / float(channels);
    float* p = samples.Items();
    for (Integer f = 0; f < samples.Count(); ++f, p += channels) {
        float sum = 0;
        for (Integer c = 0; c < channels; ++c)
            sum += p[c];
        const float mean = sum * share;
        for (Integer c = 0; c < channels; ++c)
            p[c] = mean + value * (p[c] - mean);
    }
}

ZOLV_CLASS_IMPL(TJEBEnhancer)

// --- TJEBTrueBass

void TJEBTrueBass::SetLevel(float value) {
    value = std::clamp(value, 0.0f, 2.0f);
    if (value == Level()) return;
    level_.store(value, std::memory_order_relaxed);
    SetActive(value != 0);
    DoChanged(-1);
}

void TJEBTrueBass::ConfigLoad(TVUXIniFile& ini) {
    SetLevel(float(ini.ReadFloat(SoundOutSection, KeyStem(), 0)));
}

void TJEBTrueBass::ConfigSave(TVUXIniFile& ini) {
    jebWriteFloat(ini, SoundOutSection, KeyStem(), Level(), 0);
}

void TJEBTrueBass::ResetToDefaults() {
    TJEBCustomFilter::ResetToDefaults();
    SetLevel(0);
}

// Tuning coefficient for a corner at 100 Hz; at 44100 Hz it is about 0.01425. Without a sample
// rate it is 0, which freezes the filter memories.
void TJEBTrueBass::DoFormatChanged() {
    k_ = SampleRate() > 0 ? float(std::sin(2 * std::numbers::pi * 100 / SampleRate())) : 0.0f;
}

void TJEBTrueBass::DoSaveStateAndReinitialize(TJEBCustomFilter& target) {
    auto& copy = static_cast<TJEBTrueBass&>(target);
    copy.level_.store(Level(), std::memory_order_relaxed);
    // The copy carries on with the same filter memories.
    std::copy(std::begin(states_), std::end(states_), std::begin(copy.states_));
}

// Runs a state-variable filter for each channel and adds its low-pass output to the input. A
// steady input ends up wholly in s.low, so level 2 triples it, while fast changes hardly reach
// s.low.
void TJEBTrueBass::Process(TJEBSamples& samples) {
    const Integer channels = samples.Channels();
    const float level = Level(), k = k_;
    for (Integer c = 0; c < channels; ++c) {
        // Works on a local copy and writes it back after the channel's last frame, so the next
        // block continues from there.
        State s = states_[c];
        float* p = samples.Items() + c;
        for (Integer f = 0; f < samples.Count(); ++f, p += channels) {
            const float x = *p;
            // The order matters: low uses the band of the previous frame, high uses the new low,
            // and band uses the new high. From empty memories with x = 1 and k = 0.01425, the
            // first frame gives low 0, high 1 and band 0.01425; the second gives low about 0.0002.
            s.low = FlushTiny(s.low + k * s.band);
            s.high = x - s.low - s.band;
            s.band = FlushTiny(s.band + k * s.high);
            *p = x + level * s.low;
        }
        states_[c] = s;
    }
}

ZOLV_CLASS_IMPL(TJEBTrueBass)

// --- TJEBNormalizer

void TJEBNormalizer::SetVolumePreampMax(float value) {
    value = std::clamp(value, -25.0f, 10.0f);
    if (value == VolumePreampMax()) return;
    preampMax_.store(value, std::memory_order_relaxed);
    // Pulls the minimum down when the new maximum lies below it: with a minimum of -5, setting the
    // maximum to -10 makes both -10. Process needs the pair in order because std::clamp requires
    // it.
    preampMin_.store(std::min(VolumePreampMin(), value), std::memory_order_relaxed);
    Calculate();
}

void TJEBNormalizer::SetVolumePreampMin(float value) {
    value = std::clamp(value, -25.0f, 10.0f);
    if (value == VolumePreampMin()) return;
    preampMin_.store(value, std::memory_order_relaxed);
    // The counterpart: a minimum above the maximum lifts the maximum to the same value.
    preampMax_.store(std::max(value, VolumePreampMax()), std::memory_order_relaxed);
    Calculate();
}

void TJEBNormalizer::SetVolumeTargetLevel(float value) {
    value = std::clamp(value, -25.0f, 0.0f);
    if (value == VolumeTargetLevel()) return;
    targetLevel_.store(value, std::memory_order_relaxed);
    Calculate();
}

// Process publishes the gain once at the end of a block, so this is the gain of the last frame of
// the latest finished block.
float TJEBNormalizer::GetVolumePreamp() const {
    return float(LevelToDB(Gain()));
}

// Converts the settings to plain factors so that Process needs no decibel arithmetic per frame.
// Attack and release are the share of the distance to the peak that remains after one frame, with
// time constants of 1 ms and 10 s; at 44100 Hz attack is about 0.9776. Without a rate both are 0
// and the envelope follows the peak at once.
void TJEBNormalizer::Calculate() {
    const double rate = SampleRate();
    attack_.store(rate > 0 ? float(std::exp(-1 / (rate * 0.001))) : 0.0f, std::memory_order_relaxed);
    release_.store(rate > 0 ? float(std::exp(-1 / (rate * 10))) : 0.0f, std::memory_order_relaxed);
    maxGain_.store(DBToLevel(VolumePreampMax()), std::memory_order_relaxed);
    minGain_.store(DBToLevel(VolumePreampMin()), std::memory_order_relaxed);
    target_.store(DBToLevel(VolumeTargetLevel()), std::memory_order_relaxed);
}

void TJEBNormalizer::ConfigLoad(TVUXIniFile& ini) {
    TJEBCustomFilter::ConfigLoad(ini);
    const UnicodeString stem = KeyStem();
    // If the stored limits contradict each other, the minimum wins, since it is set last and lifts
    // the maximum.
    SetVolumePreampMax(float(ini.ReadFloat(SoundOutSection, stem + u".VolumePreampMax", 10)));
    SetVolumePreampMin(float(ini.ReadFloat(SoundOutSection, stem + u".VolumePreampMin", -25)));
    SetVolumeTargetLevel(float(ini.ReadFloat(SoundOutSection, stem + u".VolumeTargetLevel", 0)));
}

void TJEBNormalizer::ConfigSave(TVUXIniFile& ini) {
    TJEBCustomFilter::ConfigSave(ini);
    const UnicodeString stem = KeyStem();
    jebWriteFloat(ini, SoundOutSection, stem + u".VolumePreampMax", VolumePreampMax(), 10);
    jebWriteFloat(ini, SoundOutSection, stem + u".VolumePreampMin", VolumePreampMin(), -25);
    jebWriteFloat(ini, SoundOutSection, stem + u".VolumeTargetLevel", VolumeTargetLevel(), 0);
}

void TJEBNormalizer::Flush() {
    // Starting from full scale instead of silence keeps a quiet opening from being boosted at
    // once; the gain rises only as the envelope slowly falls.
    envelope_ = 1;
    gain_.store(1, std::memory_order_relaxed);
}

void TJEBNormalizer::ResetToDefaults() {
    TJEBCustomFilter::ResetToDefaults();
    SetVolumePreampMax(10);
    SetVolumePreampMin(-25);
    SetVolumeTargetLevel(0);
    // The setters return early for unchanged values, so this call makes sure the factors are
    // worked out in any case.
    Calculate();
}

void TJEBNormalizer::DoFormatChanged() {
    Calculate();
}

void TJEBNormalizer::DoSaveStateAndReinitialize(TJEBCustomFilter& target) {
    auto& copy = static_cast<TJEBNormalizer&>(target);
    // Stored directly so that no setter shifts the other limit midway; one Calculate then derives
    // the factors for all three.
    copy.preampMax_.store(VolumePreampMax(), std::memory_order_relaxed);
    copy.preampMin_.store(VolumePreampMin(), std::memory_order_relaxed);
    copy.targetLevel_.store(VolumeTargetLevel(), std::memory_order_relaxed);
    copy.Calculate();
    copy.envelope_ = envelope_;
    copy.gain_.store(Gain(), std::memory_order_relaxed);
}

void TJEBNormalizer::Process(TJEBSamples& samples) {
    const Integer channels = samples.Channels();
    const float attack = AttackCoefficient(), release = ReleaseCoefficient();
    const float lo = MinimumGain(), hi = MaximumGain(), target = target_.load(std::memory_order_relaxed);
    float envelope = envelope_, gain = Gain();
    float* p = samples.Items();
    for (Integer f = 0; f < samples.Count(); ++f, p += channels) {
        // One peak is taken over all channels and one gain applied to them, which keeps the
        // balance between the sides.
        const float peak = jebGetMaxAmplitude(p, channels);
        // Rises fast and falls slowly. If the envelope is 0.5 and the peak jumps to 1, attack
        // 0.9776 gives about 0.511, so with target 1 the gain is still about 1.96 on that frame,
        // and loud onsets can briefly exceed the target.
        envelope = FlushTiny(peak + (envelope - peak) * (peak > envelope ? attack : release));
        // An envelope of 0 keeps the previous gain, which avoids a division by zero in silence.
        if (envelope > 0) gain = std::clamp(target / envelope, lo, hi);
        for (Integer c = 0; c < channels; ++c)
            p[c] *= gain;
    }
    envelope_ = envelope;
    gain_.store(gain, std::memory_order_relaxed);
}

ZOLV_CLASS_IMPL(TJEBNormalizer)

// --- TJEBVoiceRemover

void TJEBVoiceRemover::Process(TJEBSamples& samples) {
    if (samples.Channels() != 2) return;
    float* p = samples.Items();
    for (Integer f = 0; f < samples.Count(); ++f, p += 2) {
        // Both sides are read before either is written, since each result needs both.
        const float l = p[0], r = p[1];
        p[0] = r - l;
        p[1] = l - r;
    }
}

ZOLV_CLASS_IMPL(TJEBVoiceRemover)
