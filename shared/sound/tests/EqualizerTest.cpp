/*
 * Checks the FFT equalizer by pushing interleaved float samples through it in place and comparing
 * the result with arithmetic done elsewhere. An impulse gives the filter's response, which numpy
 * measures at the 18 band centres or convolves with a signal made by sox. Other tests cover the
 * delay of 1024 frames, independence from block sizes, channel separation, limits and notices, the
 * gain curve, copied state and the settings in the ini file. An equalizer is given its format
 * first, then its gains, and then samples; it keeps a tail between blocks, so a test that needs a
 * clean start builds a new one.
 */
#include "shared/sound/JEB.Filters.Equalizer.h"

#include "platform/rtl/Streams.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Utils.h"
#include "shared/sound/tests/AllocationCounter.h"
#include "shared/sound/tests/FilterTestSupport.h"
#include "shared/sound/tests/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using filtertest::RunFilter;

namespace {

// The owner receives the change notices and may be null, as it is for the tests that do not look
// at them.
std::unique_ptr<TJEBFFTEqualizer> MakeEq(Integer channels, Integer rate,
                                         TJEBCustomFilterOwner* owner = nullptr) {
    auto eq = rtl::Create<TJEBFFTEqualizer>(owner);
    eq->SetFormat(channels, rate);
    return eq;
}

// Needs exactly 18 gains: more would overrun the array, and fewer would leave bands unset. The
// array goes in without being limited to 15 dB either way, unlike a single band.
void SetBands(TJEBCustomEqualizer& eq, const std::vector<double>& gains) {
    double bands[18];
    std::copy(gains.begin(), gains.end(), bands);
    eq.SetEQBandsArr(bands);
}

// numpy's magnitude in dB of a 2^17-point FFT of the impulse response, at the bins nearest
// the band centres.
const char* kBandLevels = R"(
import sys, numpy as np
rate = float(sys.argv[1]); n = 1 << 17
bands = [31.5,63,87,125,175,250,350,500,700,1000,1400,2000,2800,4000,5600,8000,11200,16000]
for path in sys.argv[2:]:
    h = np.fromfile(path, dtype=np.float32)
    spectrum = np.abs(np.fft.rfft(h.astype(np.float64), n))
    print(' '.join('%.4f' % (20 * np.log10(spectrum[int(round(f / rate * n))])) for f in bands))
)";

} // namespace

// The response at every band centre is the band's gain (plus the preamp) within 0.5 dB, for
// the shapes of real presets: the filter is 2049 taps long, so it resolves about 21 Hz, and the
// curve is tied to 0 dB at 0 Hz.
TEST(Equalizer, ResponseAtTheBandCentresMatchesTheGains) {
    struct Case {
        const char* name;
        std::vector<double> gains;
        float preamp;
    };
    // Expected levels are gain plus preamp, so "preamp" should measure 3 - 9 = -6 dB in each band.
    // "band9" and "band14" are the hard shapes, a single band at the limit between neighbours at
    // 0.
    std::vector<Case> cases = {
        {"flat", std::vector<double>(18, 0), 0},
        {"plus6", std::vector<double>(18, 6), 0},
        {"minus6", std::vector<double>(18, -6), 0},
        {"preamp", std::vector<double>(18, 3), -9},
        {"band9", {0, 0, 0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"band14", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -15, 0, 0, 0}, 0},
        {"smile", {4, 4.5, 5, 4, 3, 1.5, 0, -1.5, -2.5, -3, -2.5, -1.5, 0, 1.5, 3, 4.5, 5.5, 6}, 0},
        {"wave", {}, 0},
    };
    // Fills the empty gains of the last case, so "wave" has to stay at the end of the list. The
    // values swing between about 12 and -12 dB.
    for (Integer i = 0; i < 18; ++i)
        cases.back().gains.push_back(12 * std::sin(i / 3.0));
    const auto dir = zolv::testing::MakeTempDir("eq");
    for (Integer rate : {44100, 48000}) {
        std::vector<std::string> args = {std::to_string(rate)};
        for (const Case& k : cases) {
            auto eq = MakeEq(1, rate);
            SetBands(*eq, k.gains);
            eq->SetPreamp(k.preamp);
            // An impulse turns the output into the filter's taps. The buffer is longer than the
            // filter, which lets the loop below confirm that nothing follows the last tap.
            std::vector<float> v(8192, 0.0f);
            v[0] = 1;
            RunFilter(*eq, v, 1);
            const auto path = dir / (std::string(k.name) + std::to_string(rate) + ".f32");
            soundtest::WriteFloats(path, std::vector<float>(v.begin(), v.begin() + TJEBFFTEqualizer::Taps));
            // Nothing beyond the 2049 taps.
            for (std::size_t j = TJEBFFTEqualizer::Taps; j < v.size(); ++j)
                ASSERT_LT(std::fabs(v[j]), 1e-6f) << k.name << " tap " << j;
            args.push_back(path.string());
        }
        // One numpy run per rate handles the files in argument order and prints 18 levels for
        // each, hence the index c * 18 + b. At 44100 Hz the 1000 Hz band is read at bin 1000 /
        // 44100 * 131072, rounded to 2972.
        const std::vector<double> levels = soundtest::PythonNumbers(kBandLevels, args);
        // Checked before the levels are indexed, because a failed script returns too few numbers.
        ASSERT_EQ(levels.size(), cases.size() * 18) << "numpy failed";
        for (std::size_t c = 0; c < cases.size(); ++c)
            for (std::size_t b = 0; b < 18; ++b)
                EXPECT_NEAR(levels[c * 18 + b], cases[c].gains[b] + cases[c].preamp, 0.5)
                    << cases[c].name << " at " << rate << " Hz, band " << b;
    }
}

// Music-like input made by sox (pink noise and a sweep, stereo), equalized in uneven blocks, is
// its own impulse response convolved with it by numpy in double precision, to -90 dB.
TEST(Equalizer, ShapedSoxSignalIsTheConvolutionWithItsResponse) {
    ZOLV_REQUIRE_TOOL("sox");
    const auto dir = zolv::testing::MakeTempDir("eqsox");
    const auto raw = dir / "in.f32";
    // The -R option makes sox repeat the same pseudo-random noise in each run, so the measured
    // error does not vary with the input.
    ASSERT_EQ(zolv::testing::RunTool(
                  {"sox",      "-R",   "-n", "-r",  "44100",      "-c",    "2", "-e",        "floating-point",
                   "-b",       "32",   "-t", "raw", raw.string(), "synth", "2", "pinknoise", "sine",
                   "30-18000", "gain", "-3"}),
              0);
    const std::vector<float> input = soundtest::ReadFloats(raw);
    // Two seconds at 44100 Hz in two channels: 88,200 frames, 176,400 floats.
    ASSERT_EQ(input.size(), std::size_t(2 * 88200));
    const std::vector<double> gains = {9, 7, 4, 2, 0, -3, -6, -3, 0, 2, 4, 6, 4, 2, 0, -4, -8, -12};
    auto eq = MakeEq(2, 44100);
    SetBands(*eq, gains);
    std::vector<float> out = input;
    RunFilter(*eq, out, 2, {4096, 333, 7000, 1});
    // The response is measured on a second equalizer with the same gains, since the first still
    // holds the tail of the signal and would add it to the impulse.
    auto mono = MakeEq(1, 44100);
    SetBands(*mono, gains);
    std::vector<float> h(8192, 0.0f);
    h[0] = 1;
    RunFilter(*mono, h, 1);
    h.resize(TJEBFFTEqualizer::Taps);
    soundtest::WriteFloats(dir / "h.f32", h);
    soundtest::WriteFloats(dir / "out.f32", out);
    // The full convolution is longer than the input, so it is cut to the input's length, as the
    // filter returns one frame for each it takes. The delay is already part of h, so no shift is
    // needed.
    const char* script = R"(
import sys, numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64).reshape(-1, 2)
h = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)
y = np.fromfile(sys.argv[3], dtype=np.float32).astype(np.float64).reshape(-1, 2)
ref = np.stack([np.convolve(x[:, c], h)[:len(x)] for c in range(2)], axis=1)
print(20 * np.log10(np.sqrt(np.mean((y - ref) ** 2)) / np.sqrt(np.mean(ref ** 2))))
)";
    const std::vector<double> error = soundtest::PythonNumbers(
        script, {raw.string(), (dir / "h.f32").string(), (dir / "out.f32").string()});
    ASSERT_EQ(error.size(), 1u) << "numpy failed";
    // The error is relative to the level of the reference; -110 dB is a ratio of about 0.000003.
    EXPECT_LT(error[0], -110) << "dB of error against the convolution";
}

// At 0 dB everywhere the output is the input 1024 frames later; with any gains the output does
// not depend on how the stream is cut into blocks (longer than 6144, tiny, empty).
TEST(Equalizer, OverlapAddIsSeamless) {
    const std::vector<float> input = filtertest::Noise(2 * 30000, 7, 0.5f);
    auto flat = MakeEq(2, 44100);
    std::vector<float> v = input;
    RunFilter(*flat, v, 2);
    // The samples are interleaved, so 1024 frames of delay are 2048 floats in stereo.
    for (std::size_t i = 0; i + 2048 < v.size(); ++i)
        ASSERT_NEAR(v[i + 2048], input[i], 2e-6f) << i;

    // Builds a new equalizer for each run, so runs differ in their block sizes and in nothing
    // else.
    auto shaped = [&](const std::vector<Integer>& sizes) {
        auto eq = MakeEq(2, 44100);
        SetBands(*eq, {6, 5, 4, 2, 0, -3, -6, -3, 0, 2, 4, 6, 4, 2, 0, -4, -8, -10});
        std::vector<float> out = input;
        RunFilter(*eq, out, 2, sizes);
        return out;
    };
    const std::vector<float> reference = shaped({4096});
    for (const auto& sizes : {std::vector<Integer>{7000}, std::vector<Integer>{100, 0, 13, 6144, 6145, 1}}) {
        const std::vector<float> out = shaped(sizes);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], reference[i], 1e-5f) << i;
    }
}

TEST(Equalizer, ChannelsStayApart) {
    for (Integer channels : {2, 3, 8}) {
        auto eq = MakeEq(channels, 44100);
        SetBands(*eq, std::vector<double>(18, 9));
        std::vector<float> v(std::size_t(channels) * 10000, 0.0f);
        // Noise goes into the last channel alone. With 3 channels, frame 5 has it at index 5 * 3 +
        // 2 = 17.
        const std::vector<float> noise = filtertest::Noise(10000, 3);
        for (std::size_t f = 0; f < 10000; ++f)
            v[f * std::size_t(channels) + std::size_t(channels - 1)] = noise[f];
        RunFilter(*eq, v, channels);
        double last = 0;
        for (std::size_t f = 0; f < 10000; ++f) {
            for (Integer c = 0; c + 1 < channels; ++c)
                ASSERT_LT(std::fabs(v[f * std::size_t(channels) + std::size_t(c)]), 1e-5f)
                    << channels << " " << c;
            last += std::fabs(v[f * std::size_t(channels) + std::size_t(channels - 1)]);
        }
        // Without this, a filter that returned silence would pass the check on the other channels.
        EXPECT_GT(last, 1000);
    }
}

TEST(Equalizer, SettersClampAndNotify) {
    filtertest::TRecordingOwner owner;
    auto eq = MakeEq(2, 44100, &owner);
    // Drops whatever notices the setup may have caused, so the list below holds those of the
    // setters.
    owner.codes.clear();
    eq->SetEqBand(3, 20);
    EXPECT_EQ(eq->GetEqBand(3), 15);
    eq->SetEqBand(3, 15); // unchanged: no notice
    eq->SetEqBand(4, -40);
    EXPECT_EQ(eq->GetEqBand(4), -15);
    eq->SetPreamp(-40);
    EXPECT_EQ(eq->Preamp(), -15);
    // The level is the preamp as a factor: 10^(-15 / 20) = 0.17783.
    EXPECT_NEAR(eq->PreampLevel(), 0.17783f, 1e-5f);
    eq->SetPreamp(-15);
    // Band changes report 1 and preamp changes 2. Setting a value equal to the current one, after
    // limiting, reports nothing, so five calls leave three codes.
    EXPECT_EQ(owner.codes, (std::vector<Integer>{1, 1, 2}));
    double wide[18] = {};
    wide[0] = 40;
    eq->SetEQBandsArr(wide);
    EXPECT_EQ(eq->GetEqBand(0), 40); // taken as is
    // Resets the preamp as well as the bands. No samples have been processed since, so the change
    // is still marked as pending.
    eq->ResetBands();
    EXPECT_EQ(eq->GetEqBand(0), 0);
    EXPECT_EQ(eq->Preamp(), 0);
    EXPECT_TRUE(eq->BandsChanged());

    // The preamp alone, on a flat filter: the delayed input scaled.
    eq->SetPreamp(-6);
    std::vector<float> v(8192, 0.0f);
    v[0] = 1;
    RunFilter(*eq, v, 2);
    // Index 2048 is frame 1024 of the first channel, and -6 dB is a factor of about 0.501.
    EXPECT_NEAR(v[2048], std::pow(10.0f, -6.0f / 20), 1e-5f);
}

TEST(Equalizer, GainCurve) {
    auto eq = MakeEq(2, 44100);
    std::vector<double> gains(18, 0);
    // The curve runs in straight lines of dB over Hz, starting from 0 dB at 0 Hz. So 15.75 Hz,
    // halfway to the first band, gives 5; 47.25 Hz gives (10 + 4) / 2 = 7; 13600 Hz gives (2 - 12)
    // / 2 = -5.
    gains[0] = 10, gains[1] = 4, gains[16] = 2, gains[17] = -12;
    SetBands(*eq, gains);
    EXPECT_NEAR(eq->GetFreqEnhance(0), 0, 1e-9);
    EXPECT_NEAR(eq->GetFreqEnhance(15.75), 5, 1e-9);
    EXPECT_NEAR(eq->GetFreqEnhance(47.25), 7, 1e-9);
    EXPECT_NEAR(eq->GetFreqEnhance(13600), -5, 1e-9);
    EXPECT_NEAR(eq->GetFreqEnhance(18400), -6, 1e-9); // halfway down to 0 dB at 20800 Hz
    EXPECT_EQ(eq->GetFreqEnhance(20800), 0);
    EXPECT_EQ(eq->GetFreqEnhance(21000), 0);
    eq->SetFormat(2, 32000); // half the rate is the last band: nothing above it
    EXPECT_EQ(eq->GetFreqEnhance(16000), 0);
    eq->SetFormat(2, 22050);
    // 11000 Hz is below half the rate, 11025 Hz, and 3000 of the 3200 Hz from the band at 8000 to
    // the one at 11200, which gives 1.875 dB. At 16000 Hz, above half the rate, the curve is 0.
    EXPECT_NEAR(eq->GetFreqEnhance(11000), 2 * 3000 / 3200.0, 1e-9);
    EXPECT_EQ(eq->GetFreqEnhance(16000), 0);
}

// A copy made for the chain as it was carries on exactly where the original would.
TEST(Equalizer, StateCopyContinuesTheTail) {
    auto eq = MakeEq(2, 44100);
    SetBands(*eq, {3, 6, 9, 6, 3, 0, -3, -6, -3, 0, 3, 6, 3, 0, -3, -6, -9, -12});
    eq->SetPreamp(2);
    eq->SetActive(true);
    std::vector<float> first = filtertest::Noise(2 * 5000, 11);
    RunFilter(*eq, first, 2);
    // The copy has no manager, but it takes over the active flag and the rate along with the
    // samples still in flight.
    std::unique_ptr<TJEBCustomFilter> copy = eq->SaveStateAndReinitialize();
    EXPECT_EQ(copy->Manager(), nullptr);
    EXPECT_TRUE(copy->Active());
    EXPECT_EQ(copy->SampleRate(), 44100);
    const std::vector<float> second = filtertest::Noise(2 * 5000, 12);
    std::vector<float> a = second, b = second;
    RunFilter(*eq, a, 2);
    RunFilter(*copy, b, 2);
    // Compared without tolerance: gains, preamp and tail all have to be the same for the two
    // outputs to agree to the last bit.
    EXPECT_EQ(a, b);
}

TEST(Equalizer, SettingsRoundTripThroughTheIni) {
    TVUXIniFile ini;
    auto eq = MakeEq(2, 44100);
    std::vector<double> gains;
    for (Integer i = 0; i < 18; ++i)
        gains.push_back(i - 9.25);
    SetBands(*eq, gains);
    eq->SetPreamp(-3.5f);
    eq->SetActive(true);
    eq->ConfigSave(ini);
    const UnicodeString hex = ini.ReadString(SoundOutSection, u"FFTEqualizer", u"");
    // The stream is a 4-byte count and 18 values of 8 bytes, 148 bytes or 296 hex digits. The
    // count is 144, hex 90, with its low byte first.
    EXPECT_EQ(hex.size(), 148u * 2);
    EXPECT_EQ(hex.substr(0, 8), u"90000000");
    EXPECT_EQ(ini.ReadFloat(SoundOutSection, u"FFTEqualizerPreamp", 0), -3.5);
    EXPECT_TRUE(ini.ReadBool(SoundOutSection, u"FFTEqualizerActive", false));

    auto loaded = MakeEq(2, 44100);
    loaded->ConfigLoad(ini);
    for (Integer i = 0; i < 18; ++i)
        EXPECT_EQ(loaded->GetEqBand(i), float(gains[std::size_t(i)]));
    EXPECT_EQ(loaded->Preamp(), -3.5f);
    EXPECT_TRUE(loaded->Active());

    // Defaults are not written; a stream with another count or cut short is ignored.
    loaded->ResetToDefaults();
    TVUXIniFile clean;
    loaded->ConfigSave(clean);
    EXPECT_FALSE(clean.ExistsKey(SoundOutSection, u"FFTEqualizerPreamp"));
    EXPECT_FALSE(clean.ExistsKey(SoundOutSection, u"FFTEqualizerActive"));
    // The first has a count of 143, the second ends inside the count after 3 bytes, and the third
    // ends after 20 bytes, with two values. Loading must take the whole stream or none of it, so
    // the band set beforehand keeps its 7.
    for (const UnicodeString& bad :
         {UnicodeString(u"8F000000") + hex.substr(8), hex.substr(0, 6), hex.substr(0, 40)}) {
        auto target = MakeEq(2, 44100);
        target->SetEqBand(5, 7);
        TVUXIniFile broken;
        broken.WriteString(SoundOutSection, u"FFTEqualizer", bad);
        target->ConfigLoad(broken);
        EXPECT_EQ(target->GetEqBand(5), 7) << rtl::Utf16ToUtf8(bad);
    }
}

// Percent maps -15 to 15 dB evenly onto 0 to 100, so 25 % is -15 + 0.25 * 30 = -7.5 dB. Centres
// from 1000 Hz up are written in thousands with one decimal.
TEST(Equalizer, BandHelpers) {
    EXPECT_EQ(SoundOutEqBandToPercent(-15), 0);
    EXPECT_EQ(SoundOutEqBandToPercent(0), 50);
    EXPECT_EQ(SoundOutEqBandToPercent(15), 100);
    EXPECT_EQ(SoundOutPercentToEqBand(25), -7.5);
    EXPECT_EQ(SoundOutEqBandFreqString(0), u"31");
    EXPECT_EQ(SoundOutEqBandFreqString(8), u"700");
    EXPECT_EQ(SoundOutEqBandFreqString(9), u"1.0 k");
    EXPECT_EQ(SoundOutEqBandFreqString(10), u"1.4 k");
    EXPECT_EQ(SoundOutEqBandFreqString(17), u"16.0 k");
}

TEST(Equalizer, BlockPathAllocatesNothing) {
    if (!alloc_count::Install()) GTEST_SKIP() << "no sanitizer malloc hooks";
    auto eq = MakeEq(2, 44100);
    // The block is created outside the counted part, so its own memory is not held against the
    // equalizer.
    TJEBSamples block(2, 4096);
    block.AddCount(4096);
    eq->SetEqBand(2, 6); // the rebuild too runs on the block path
    eq->SetPreamp(3);
    // The first pass also rebuilds the filter for the gains set above; the other two run with it
    // unchanged.
    EXPECT_EQ(alloc_count::During([&] {
                  for (int i = 0; i < 3; ++i)
                      eq->Process(block);
              }),
              0);
}
