/*
 * Runs the enhancer, bass, normalizer and voice remover filters over generated audio and checks
 * the samples, gains and settings that come out. Make builds a filter for a channel count and a
 * sample rate, the setters put it into the wanted state, and RunFilter changes a buffer of
 * interleaved floats in place. The order of calls within a test matters, because the normalizer's
 * gain carries over from one buffer to the next until Flush. The last test saves the settings to
 * an ini object and loads them into new filters.
 */
#include "shared/sound/JEB.Filters.DSP.h"

#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Utils.h"
#include "shared/sound/tests/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using filtertest::Make;
using filtertest::RunFilter;

namespace {

// Writes the same value to every channel of a frame, so a stereo result is perfectly centred and
// has no difference between left and right.
std::vector<float> Sine(double hz, Integer rate, Integer frames, Integer channels, float amplitude = 0.5f) {
    std::vector<float> v(std::size_t(frames * channels));
    for (Integer f = 0; f < frames; ++f)
        for (Integer c = 0; c < channels; ++c)
            v[std::size_t(f * channels + c)] = amplitude * float(std::sin(2 * M_PI * hz * f / rate));
    return v;
}

// The start is an index into the interleaved samples, not a frame: 44100 skips half a second of
// stereo at 44100 Hz. fmax drops a NaN operand, so this measures level only.
float Peak(const std::vector<float>& v, std::size_t from = 0) {
    float m = 0;
    for (std::size_t i = from; i < v.size(); ++i)
        m = std::fmax(m, std::fabs(v[i]));
    return m;
}

} // namespace

TEST(EffectFilters, EnhancerWidensAndIsTheIdentityAtOne) {
    filtertest::TRecordingOwner owner;
    auto e = Make<TJEBEnhancer>(2, 44100, &owner);
    EXPECT_FALSE(e->Active());
    EXPECT_EQ(e->Value(), 1);
    const std::vector<float> noise = filtertest::Noise(2 * 5000, 1);
    std::vector<float> v = noise;
    RunFilter(*e, v, 2);
    EXPECT_EQ(v, noise);

    // 6 is above the range and is held at 5.
    e->SetValue(6);
    EXPECT_EQ(e->Value(), 5);
    EXPECT_TRUE(e->Active());
    EXPECT_EQ(owner.codes, (std::vector<Integer>{3, 3})); // the switch, then the value
    e->SetValue(2);
    std::vector<float> frame = {0.5f, 0.1f};
    RunFilter(*e, frame, 2);
    EXPECT_FLOAT_EQ(frame[0], 0.5f); // a single frame is left alone
    // At 2 the distance of each channel from the middle doubles: 0.5 and 0.1 have the middle 0.3
    // and lie 0.2 away, which becomes 0.4 and gives 0.7 and -0.1. The second frame has equal
    // channels, so it has nothing to widen.
    std::vector<float> two = {0.5f, 0.1f, 0.2f, 0.2f};
    RunFilter(*e, two, 2);
    EXPECT_FLOAT_EQ(two[0], 0.7f);
    EXPECT_FLOAT_EQ(two[1], -0.1f);
    EXPECT_FLOAT_EQ(two[2], 0.2f);

    // One channel has no sides to widen, so even the highest value must leave the samples
    // untouched.
    auto mono = Make<TJEBEnhancer>(1, 44100);
    mono->SetValue(5);
    v = std::vector<float>(noise.begin(), noise.begin() + 5000);
    const std::vector<float> before = v;
    RunFilter(*mono, v, 1);
    EXPECT_EQ(v, before);
    e->SetValue(1);
    EXPECT_FALSE(e->Active());
}

TEST(EffectFilters, BassBoosterLiftsTheLowsOnly) {
    auto b = Make<TJEBTrueBass>(2, 44100);
    EXPECT_NEAR(b->Coefficient(), 0.01425f, 1e-5f);
    EXPECT_FALSE(b->Active());
    b->SetLevel(3);
    EXPECT_EQ(b->Level(), 2);
    EXPECT_TRUE(b->Active());
    b->SetLevel(1);
    std::vector<float> low = Sine(40, 44100, 44100, 2, 0.25f), high = Sine(5000, 44100, 44100, 2, 0.25f);
    RunFilter(*b, low, 2);
    // The same filter takes both tones; the flush marks the second as a new stream.
    b->Flush();
    RunFilter(*b, high, 2);
    // Measured over the second half second, after the start of the tone. The low tone must peak
    // above 0.375 and the high one stay below 0.255.
    EXPECT_GT(Peak(low, 44100) / 0.25f, 1.5f);
    EXPECT_LT(Peak(high, 44100) / 0.25f, 1.02f);
    b->SetLevel(0);
    EXPECT_FALSE(b->Active());
}

TEST(EffectFilters, NormalizerStaysWithinItsGains) {
    auto n = Make<TJEBNormalizer>(2, 44100);
    EXPECT_NEAR(n->AttackCoefficient(), 0.97758f, 1e-5f);
    EXPECT_NEAR(n->ReleaseCoefficient(), 0.9999977f, 1e-7f);
    // The limits are decibels turned into factors: 10^(10/20) = 3.1623 and 10^(-25/20) = 0.05623.
    EXPECT_NEAR(n->MaximumGain(), 3.1623f, 1e-4f);
    EXPECT_NEAR(n->MinimumGain(), 0.05623f, 1e-5f);

    // A quiet stream is raised to at most +10 dB (once the 10 s release has let the envelope
    // down); silence keeps the gain where it was.
    std::vector<float> quiet = Sine(440, 44100, 15 * 44100, 2, 0.01f);
    RunFilter(*n, quiet, 2);
    EXPECT_NEAR(n->Gain(), 3.1623f, 1e-4f);
    EXPECT_NEAR(n->GetVolumePreamp(), 10, 1e-3);
    std::vector<float> silence(2 * 44100, 0.0f);
    RunFilter(*n, silence, 2);
    EXPECT_LE(n->Gain(), 3.1623f);
    EXPECT_EQ(Peak(silence), 0);

    // A loud one with a low target is lowered to no less than the minimum.
    n->SetVolumeTargetLevel(-25);
    n->SetVolumePreampMin(-10);
    // The gain is still high from the quiet stream and has to come down. The target of -25 dB asks
    // for less than the -10 dB minimum allows, so the gain stops at 10^(-10/20) = 0.31623. The
    // peak is taken from the second half only, once the gain has settled.
    std::vector<float> loud = Sine(440, 44100, 44100, 2, 1.0f);
    RunFilter(*n, loud, 2);
    EXPECT_NEAR(n->Gain(), 0.31623f, 1e-4f);
    EXPECT_NEAR(Peak(loud, 44100), 0.31623f, 1e-3f);

    // A minimum of 8 still fits under the maximum of 10, so the maximum stays.
    n->SetVolumePreampMin(8); // above the maximum: the maximum follows
    EXPECT_EQ(n->VolumePreampMax(), 10);
    // A limit that would cross the other moves it along: the maximum of 5 pulls the minimum down
    // from 8, then the minimum of 9 lifts the maximum from 5.
    n->SetVolumePreampMax(5);
    EXPECT_EQ(n->VolumePreampMin(), 5);
    n->SetVolumePreampMin(9);
    EXPECT_EQ(n->VolumePreampMax(), 9);
    n->SetVolumeTargetLevel(3);
    EXPECT_EQ(n->VolumeTargetLevel(), 0);
    n->Flush();
    EXPECT_EQ(n->Gain(), 1);
}

TEST(EffectFilters, NormalizerCopyCarriesOnWithItsGain) {
    auto n = Make<TJEBNormalizer>(2, 44100);
    n->SetActive(true);
    std::vector<float> first = Sine(300, 44100, 20000, 2, 0.05f);
    RunFilter(*n, first, 2);
    // Both filters get the same second buffer and must agree to the last bit, so the copy has to
    // hold all the state that shapes the output.
    auto copy = n->SaveStateAndReinitialize();
    const std::vector<float> second = Sine(300, 44100, 20000, 2, 0.3f);
    std::vector<float> a = second, b = second;
    RunFilter(*n, a, 2);
    RunFilter(*copy, b, 2);
    EXPECT_EQ(a, b);
}

TEST(EffectFilters, VoiceRemoverCancelsTheCentre) {
    auto r = Make<TJEBVoiceRemover>(2, 44100);
    std::vector<float> centred = Sine(440, 44100, 8192, 2);
    RunFilter(*r, centred, 2);
    EXPECT_EQ(Peak(centred), 0);
    // Each channel becomes its difference from the other: 0.125 - 0.5 and 0.5 - 0.125. These
    // values are exact in binary, so plain equality works.
    std::vector<float> frame = {0.5f, 0.125f};
    RunFilter(*r, frame, 2);
    EXPECT_EQ(frame, (std::vector<float>{-0.375f, 0.375f}));
    for (Integer channels : {1, 6}) {
        auto other = Make<TJEBVoiceRemover>(channels, 44100);
        std::vector<float> v = filtertest::Noise(std::size_t(channels) * 1000, 5);
        const std::vector<float> before = v;
        RunFilter(*other, v, channels);
        EXPECT_EQ(v, before) << channels;
    }
}

// White noise through each filter at the ends of its ranges and at low and high rates.
TEST(EffectFilters, FiniteAtEveryExtremeSetting) {
    for (Integer rate : {8000, 44100, 192000}) {
        auto check = [&](TJEBCustomFilter& f, const char* what) {
            std::vector<float> v = filtertest::Noise(2 * 30000, unsigned(rate));
            // Index 30000 is frame 15000, so the second half is silence and shows how the filter's
            // state runs down after the noise.
            std::fill(v.begin() + 30000, v.end(), 0.0f);
            RunFilter(f, v, 2);
            for (float x : v)
                ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 100) << what << " at " << rate;
        };
        for (float value : {1.0f, 5.0f}) {
            auto e = Make<TJEBEnhancer>(2, rate);
            e->SetValue(value);
            check(*e, "enhancer");
        }
        auto b = Make<TJEBTrueBass>(2, rate);
        b->SetLevel(2);
        check(*b, "bass");
        // A minimum of 10 equals the default maximum and leaves the normalizer a single possible
        // gain.
        for (float lo : {-25.0f, 10.0f})
            for (float target : {-25.0f, 0.0f}) {
                auto n = Make<TJEBNormalizer>(2, rate);
                n->SetVolumePreampMin(lo);
                n->SetVolumeTargetLevel(target);
                check(*n, "normalizer");
            }
    }
}

TEST(EffectFilters, SettingsLoadAndSave) {
    // The first set of filters is gone before the second is made, so the values can only travel
    // through the ini object.
    TVUXIniFile ini;
    {
        auto e = Make<TJEBEnhancer>(2, 44100);
        auto b = Make<TJEBTrueBass>(2, 44100);
        auto n = Make<TJEBNormalizer>(2, 44100);
        auto v = Make<TJEBVoiceRemover>(2, 44100);
        e->SetValue(2.5f);
        b->SetLevel(1.25f);
        n->SetActive(true);
        n->SetVolumePreampMax(6);
        n->SetVolumePreampMin(-12);
        n->SetVolumeTargetLevel(-3);
        v->SetActive(true);
        for (TJEBCustomFilter* f :
             std::initializer_list<TJEBCustomFilter*>{e.get(), b.get(), n.get(), v.get()})
            f->ConfigSave(ini);
    }
    // 2.5 and 1.25 have exact binary forms, so they compare equal after the round trip.
    EXPECT_EQ(ini.ReadFloat(SoundOutSection, u"Enhancer", 0), 2.5);
    EXPECT_EQ(ini.ReadFloat(SoundOutSection, u"TrueBass", 0), 1.25);
    EXPECT_TRUE(ini.ReadBool(SoundOutSection, u"Normalizer", false));
    EXPECT_EQ(ini.ReadFloat(SoundOutSection, u"Normalizer.VolumePreampMax", 0), 6);
    EXPECT_EQ(ini.ReadFloat(SoundOutSection, u"Normalizer.VolumePreampMin", 0), -12);
    EXPECT_EQ(ini.ReadFloat(SoundOutSection, u"Normalizer.VolumeTargetLevel", 0), -3);
    EXPECT_TRUE(ini.ReadBool(SoundOutSection, u"VoiceRemover", false));

    auto e = Make<TJEBEnhancer>(2, 44100);
    auto b = Make<TJEBTrueBass>(2, 44100);
    auto n = Make<TJEBNormalizer>(2, 44100);
    auto v = Make<TJEBVoiceRemover>(2, 44100);
    for (TJEBCustomFilter* f : std::initializer_list<TJEBCustomFilter*>{e.get(), b.get(), n.get(), v.get()})
        f->ConfigLoad(ini);
    EXPECT_EQ(e->Value(), 2.5f);
    EXPECT_TRUE(e->Active());
    EXPECT_EQ(b->Level(), 1.25f);
    EXPECT_TRUE(b->Active());
    EXPECT_TRUE(n->Active());
    EXPECT_EQ(n->VolumePreampMax(), 6);
    EXPECT_EQ(n->VolumePreampMin(), -12);
    EXPECT_EQ(n->VolumeTargetLevel(), -3);
    EXPECT_TRUE(v->Active());

    // Defaults leave no keys of their own; missing keys read as the defaults.
    TVUXIniFile clean;
    for (TJEBCustomFilter* f : std::initializer_list<TJEBCustomFilter*>{e.get(), b.get(), n.get()}) {
        // The filters hold the loaded values at this point, so the reset has real changes to undo
        // before the save.
        f->ResetToDefaults();
        f->ConfigSave(clean);
    }
    EXPECT_FALSE(clean.ExistsKey(SoundOutSection, u"Enhancer"));
    EXPECT_FALSE(clean.ExistsKey(SoundOutSection, u"TrueBass"));
    EXPECT_FALSE(clean.ExistsKey(SoundOutSection, u"Normalizer.VolumePreampMax"));
    auto fresh = Make<TJEBEnhancer>(2, 44100);
    fresh->ConfigLoad(clean);
    EXPECT_EQ(fresh->Value(), 1);
    EXPECT_FALSE(fresh->Active());
}
