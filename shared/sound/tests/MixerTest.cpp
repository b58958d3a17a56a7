/*
 * Tests the mixer from a prepared source to the bytes a device would receive, and the visualizer
 * that is fed from the mixed blocks. Most mixer tests build a Device, set volume, balance, limiter
 * or dither on its mixer, pull frames and compare them with values worked out in the test. The
 * visualizer is tested both attached to a mixer and fed directly with numbered frames, so that a
 * reading shows which frames it came from. The last test counts allocations while blocks are
 * mixed.
 */
#include "shared/sound/JEB.DataAdapter.h"
#include "shared/sound/JEB.Mixer.h"
#include "shared/sound/tests/AllocationCounter.h"
#include "shared/sound/tests/FilterTestSupport.h"
#include "shared/sound/tests/PipelineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

using pipetest::TVectorSource;

namespace {

constexpr Integer kMixerRate = 44100;

// A vector source with a mixer pulling from it. The source has to be declared first: the mixer is
// constructed with its address, and members are destroyed in reverse order, so the mixer goes
// before what it points to.
struct Device {
    TVectorSource source;
    TJEBMixer mixer;
    Device(std::vector<float> frames, TJEBSampleFormat format, Integer channels, Integer rate = kMixerRate)
        : source(std::move(frames), channels),
          mixer(&source, TJEBStreamFormat::Create(format, channels, rate)) {}
    // Mixes frames frames; the bytes.
    std::vector<Byte> Mix(Integer frames) {
        // The buffer is sized for the full request, then cut to the byte count GetData returned,
        // so a source that runs dry shows up as a shorter result.
        std::vector<Byte> out(std::size_t(frames * mixer.StreamFormat().FrameSize));
        out.resize(std::size_t(mixer.GetData(out.data(), Integer(out.size()))));
        return out;
    }
    // Only meaningful for an sf32Float device, as each four bytes are taken as one float.
    std::vector<float> MixFloat(Integer frames) {
        const std::vector<Byte> b = Mix(frames);
        std::vector<float> v(b.size() / 4);
        std::memcpy(v.data(), b.data(), b.size());
        return v;
    }
};

} // namespace

TEST(Mixer, PipelineWorksInFloatAtTheDeviceLayout) {
    TVectorSource source({}, 2);
    TJEBMixer mixer(&source, TJEBStreamFormat::Create(sf16, 6, 48000));
    EXPECT_TRUE(source.StreamFormat() == TJEBStreamFormat::Create(sf32Float, 6, 48000));
    // A format change has to reach the source again: it takes the new channel count and rate,
    // while its sample format stays float although the device wants 24 bits.
    mixer.SetFormat(TJEBStreamFormat::Create(sf24, 2, 96000));
    EXPECT_TRUE(source.StreamFormat() == TJEBStreamFormat::Create(sf32Float, 2, 96000));
    std::vector<Byte> out(100);
    EXPECT_EQ(mixer.GetData(out.data(), 100), 0); // the source is dry
}

TEST(Mixer, ConvertsToEveryDeviceFormat) {
    const std::vector<float> input = {-1, 0.5f, 1.5f, -0.25f};
    struct Case {
        TJEBSampleFormat format;
        std::vector<Byte> bytes;
    };
    // Multi-byte samples are little-endian. The 1.5 saturates at the largest value (255, 0x7FFF
    // and so on) instead of wrapping, and 8-bit samples are unsigned around 128: 0.5 gives 128 +
    // 64 = 192. sf24i32 has the same bytes as sf32Int here, with the sample in the high end of the
    // word.
    const Case cases[] = {
        {sf08, {0, 192, 255, 96}},
        {sf16, {0x00, 0x80, 0x00, 0x40, 0xFF, 0x7F, 0x00, 0xE0}},
        {sf24, {0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0xE0}},
        {sf32Int, {0, 0, 0, 0x80, 0, 0, 0, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0xE0}},
        {sf24i32, {0, 0, 0, 0x80, 0, 0, 0, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0xE0}},
    };
    for (const Case& k : cases) {
        Device d(input, k.format, 2);
        EXPECT_EQ(d.Mix(2), k.bytes) << int(k.format);
    }
    Device f(input, sf32Float, 2);
    // A float device gets 1.5 unclipped, since anticlipping has not been switched on.
    EXPECT_EQ(f.MixFloat(2), input);
    // Only whole frames go out; the rest of the block waits for the next call.
    Device g(input, sf16, 2);
    std::vector<Byte> out(7);
    // A frame is 4 bytes here: 7 bytes hold one frame, 3 hold none, and the last call still gets
    // the second frame, so the empty call has not used it up.
    EXPECT_EQ(g.mixer.GetData(out.data(), 7), 4);
    EXPECT_EQ(g.mixer.GetData(out.data(), 3), 0);
    EXPECT_EQ(g.mixer.GetData(out.data(), 4), 4);
}

TEST(Mixer, BalanceGainsPerLayout) {
    struct Case {
        Integer channels;
        float balance;
        std::vector<float> gains;
    };
    // A negative balance lowers the right side to 1 + balance, a positive one the left to 1 -
    // balance, and -7 acts as -1. With four channels the sides are 0, 2 and 1, 3. With six or
    // eight, channels 2 and 3 belong to neither side and keep a gain of 1.
    const Case cases[] = {
        {2, -0.5f, {1, 0.5f}},
        {2, 0.25f, {0.75f, 1}},
        {2, -7, {1, 0}},
        {4, -0.5f, {1, 0.5f, 1, 0.5f}},
        {6, 0.5f, {0.5f, 1, 1, 1, 0.5f, 1}},
        {8, -1, {1, 0, 1, 1, 1, 0, 1, 0}},
    };
    for (const Case& k : cases) {
        // 0.5 and the gains in the table are exact in binary, so the products can be compared for
        // equality.
        std::vector<float> input(std::size_t(k.channels), 0.5f);
        Device d(input, sf32Float, k.channels);
        d.mixer.SetBalance(k.balance);
        const std::vector<float> out = d.MixFloat(1);
        for (Integer c = 0; c < k.channels; ++c) {
            EXPECT_EQ(d.mixer.ChannelGain(c), k.gains[std::size_t(c)]) << k.channels << " " << c;
            EXPECT_EQ(out[std::size_t(c)], 0.5f * k.gains[std::size_t(c)]);
        }
    }
}

TEST(Mixer, VolumeAppliesAtTheNextFrameAndFadesOverMixedFrames) {
    Device d(std::vector<float>(std::size_t(2 * kMixerRate), 1.0f), sf32Float, 1);
    d.mixer.SetVolume(0.5f);
    EXPECT_EQ(d.MixFloat(1)[0], 0.5f);
    d.mixer.SetVolume(1);
    // The fade runs on mixed frames, not on the clock: 500 ms are 22050 frames at 44100 Hz, so
    // frame 1000 should have a volume of about 0.955.
    d.mixer.FadeVolume(500, 0);
    EXPECT_TRUE(d.mixer.IsFadingActive());
    const std::vector<float> out = d.MixFloat(kMixerRate / 2 + 10);
    for (Integer f = 0; f < kMixerRate / 2; f += 1000)
        ASSERT_NEAR(out[std::size_t(f)], 1 - float(f) / (kMixerRate / 2), 5e-4f) << f; // float steps add up
    // The fade has to land on its target exactly, even though the steps before it carry rounding
    // errors.
    EXPECT_EQ(out[kMixerRate / 2], 0);
    EXPECT_FALSE(d.mixer.IsFadingActive());
    EXPECT_EQ(d.mixer.GetVolume(), 0);
}

// A frame peaking at 1.25 is scaled by 0.8 at once; quieter frames after it recover with a
// 0.5 s time constant.
TEST(Mixer, AnticlippingLimitsAndRecovers) {
    std::vector<float> input(2 * 30000, 0.9f);
    // Both channels of a frame share one gain, taken from the louder one: 1 / 1.25 = 0.8 turns
    // -0.5 into -0.4.
    input[0] = 1.25f;
    input[1] = -0.5f;
    Device d(input, sf32Float, 2);
    d.mixer.SetAnticlipping(true);
    const std::vector<float> out = d.MixFloat(30000);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], -0.4f);
    const double r = std::exp(-1.0 / (0.5 * kMixerRate));
    for (Integer n : {1, 1000, 10000, 20000}) {
        // The envelope starts at 1.25 and decays towards the steady peak of 0.9, a distance of
        // 0.35. At n = 10000 it is about 1.122, giving 0.802. It passes 1 near frame 27600, so the
        // frames checked here are still being limited.
        const double envelope = 0.9 + 0.35 * std::pow(r, n);
        ASSERT_NEAR(out[std::size_t(2 * n)], 0.9 / envelope, 2e-4) << n;
    }
    // Once the envelope is below 1 again the frames pass unchanged.
    EXPECT_EQ(out[2 * 29999], 0.9f);
    // A zero attack coefficient lets the envelope jump to a louder peak within the same frame.
    EXPECT_EQ(d.mixer.Limiter().AttackCoefficient, 0);
    d.mixer.Flush();
    EXPECT_EQ(d.mixer.Limiter().Envelope, 0);
}

// A steady volume takes a path of its own per block (stereo apart): every frame is still
// x * volume * gain through the limiter's recurrence, the envelope carried across calls.
TEST(Mixer, SteadyBlocksMixFrameByFrame) {
    struct Case {
        Integer channels;
        bool anticlipping;
        TJEBSampleFormat format;
    };
    const Case cases[] = {{2, false, sf32Float},
                          {2, true, sf32Float},
                          {6, true, sf32Float},
                          {3, false, sf32Float},
                          {2, true, sf16}};
    for (const Case& k : cases) {
        // Noise up to 1.6 times the volume of 0.7 reaches 1.12 on a channel with gain 1, enough to
        // set off the limiter.
        const std::vector<float> input = filtertest::Noise(k.channels * 9000, 7, 1.6f);
        Device d(input, k.format, k.channels);
        d.mixer.SetVolume(0.7f);
        d.mixer.SetBalance(0.4f);
        d.mixer.SetAnticlipping(k.anticlipping);
        std::vector<Byte> out;
        // These add up to the 9000 frames of input. The uneven cuts, one of a single frame, would
        // expose an envelope that restarts with each call.
        for (Integer frames : {1, 3000, 999, 5000}) {
            const std::vector<Byte> part = d.Mix(frames);
            out.insert(out.end(), part.begin(), part.end());
        }
        ASSERT_EQ(out.size(), std::size_t(9000 * k.channels * (k.format == sf16 ? 2 : 4)));
        // The model takes the mixer's own coefficient, so that its float recurrence can match bit
        // for bit.
        const float release = d.mixer.Limiter().ReleaseCoefficient;
        float envelope = 0;
        for (Integer f = 0; f < 9000; ++f) {
            float y[8], peak = 0;
            for (Integer c = 0; c < k.channels; ++c) {
                y[c] = input[std::size_t(f * k.channels + c)] * 0.7f * d.mixer.ChannelGain(c) + 0.0f;
                peak = std::max(peak, std::fabs(y[c]));
            }
            if (k.anticlipping) {
                envelope = peak > envelope ? peak : peak + (envelope - peak) * release;
                // The gain is a reciprocal that is then multiplied in. Dividing by the envelope
                // could round differently and break the exact comparison below.
                for (Integer c = 0; c < k.channels && envelope > 1; ++c)
                    y[c] *= 1 / envelope;
            }
            for (Integer c = 0; c < k.channels; ++c) {
                const std::size_t i = std::size_t(f * k.channels + c);
                if (k.format == sf16) {
                    SmallInt v;
                    std::memcpy(&v, out.data() + 2 * i, 2);
                    ASSERT_EQ(v, Sample32ConvertTo16Bit(y[c])) << k.channels << " " << f << " " << c;
                } else {
                    float v;
                    std::memcpy(&v, out.data() + 4 * i, 4);
                    ASSERT_EQ(v, y[c]) << k.channels << " " << f << " " << c;
                }
            }
        }
        if (k.anticlipping) {
            EXPECT_EQ(d.mixer.Limiter().Envelope, envelope);
        }
    }
}

TEST(Mixer, DitherOnlyForIntegerDevicesUpTo24Bits) {
    const std::vector<float> input = pipetest::Sine(997, kMixerRate, 20000, 1, 0.3f);
    Device plain(input, sf32Float, 1);
    plain.mixer.SetDither(true);
    EXPECT_FALSE(plain.mixer.DitherApplied());
    // Asking for dither on a float device must leave the samples bit-identical.
    EXPECT_EQ(plain.MixFloat(20000), input);

    Device dithered(input, sf16, 1);
    dithered.mixer.SetDither(true);
    EXPECT_TRUE(dithered.mixer.DitherApplied());
    const std::vector<Byte> bytes = dithered.Mix(20000);
    Integer changed = 0;
    double sum = 0;
    for (Integer i = 0; i < 20000; ++i) {
        SmallInt v;
        std::memcpy(&v, bytes.data() + 2 * i, 2);
        // The reference is the same sample converted without dither, so d is the dither's effect
        // in 16-bit steps.
        const Integer d = v - Sample32ConvertTo16Bit(input[std::size_t(i)]);
        ASSERT_LE(std::abs(d), 2) << i;
        changed += d != 0;
        sum += d;
    }
    // Dither has to alter a good share of the samples, yet average out: a mean far from 0 would be
    // a constant offset in the output.
    EXPECT_GT(changed, 20000 / 4);
    EXPECT_LT(std::fabs(sum / 20000), 0.05);
    EXPECT_NEAR(TJEBMixerDitherGenerator(sf16).Amplitude(), std::pow(10, -86.0 / 20) / 32768, 1e-15);
    EXPECT_EQ(TJEBMixerDitherGenerator(sf32Int).Amplitude(), 0);
}

TEST(Mixer, VisualizerWaveformSpectrumAndAdvance) {
    TJEBMixerVisualizer visualizer;
    TZOLVVisualData data;
    // The fill pattern reveals any write to data by a Calculate that returns false.
    std::memset(&data, 0x7F, sizeof data);
    const TZOLVVisualData untouched = data;

    // Mono feeds both sides.
    Device mono(pipetest::Sine(1000, kMixerRate, 4096, 1), sf16, 1);
    mono.mixer.SetVisualizer(&visualizer);
    mono.Mix(1000);
    // 1000 frames are less than the 1024 an analysis needs.
    EXPECT_FALSE(visualizer.Calculate(data));
    EXPECT_EQ(std::memcmp(&data, &untouched, sizeof data), 0);
    mono.Mix(3000);
    ASSERT_TRUE(visualizer.Calculate(data));
    // A successful Calculate also consumes a thirtieth of a second: 44100 / 30 = 1470 frames,
    // leaving 2530 of 4000.
    EXPECT_EQ(visualizer.BufferedFrames(), 4000 - kMixerRate / 30);
    EXPECT_EQ(std::memcmp(data.Waveform[0], data.Waveform[1], sizeof data.Waveform[0]), 0);
    EXPECT_NEAR(data.Peaks[0], 0.5f, 0.01f);

    // Stereo: a 1000 Hz sine on the left only peaks in band 11 (bins 22 and 23 of 1024 at
    // 44.1 kHz); the right side is silent and the mean has half the left's magnitude.
    std::vector<float> left = pipetest::Sine(1000, kMixerRate, 4096, 2);
    for (std::size_t i = 1; i < left.size(); i += 2)
        left[i] = 0;
    Device stereo(left, sf16, 2);
    // The same visualizer moves to another device. The silent right side checked below also shows
    // that the buffered mono frames are gone, as they would have given it a peak.
    stereo.mixer.SetVisualizer(&visualizer);
    stereo.Mix(4096);
    ASSERT_TRUE(visualizer.Calculate(data));
    const float* l = data.Spectrum[0];
    EXPECT_EQ(std::max_element(l, l + 256) - l, 11);
    EXPECT_NEAR(data.Spectrum[2][11], l[11] / 2, l[11] * 1e-4f);
    EXPECT_EQ(data.Peaks[1], 0);
    EXPECT_LT(*std::max_element(data.Spectrum[1], data.Spectrum[1] + 256), 1e-6f);
    // Frame 100 of the left channel is at index 200 of the interleaved input. The match is exact
    // although the device is 16-bit, so the visualizer sees the samples before conversion.
    EXPECT_EQ(data.Waveform[0][100], left[200]);
}

// The second held wraps around: blocks of any size (one longer than the second too) drop the
// oldest frames, and each read starts at the oldest frame left, the right channel beside it.
TEST(Mixer, VisualizerKeepsTheLatestSecond) {
    TJEBMixerVisualizer visualizer;
    visualizer.Initialize(TJEBStreamFormat::Create(sf32Float, 2, 3000)); // a second is 3000 frames
    // The numbers of the frames the visualizer should still hold, oldest first.
    std::deque<Integer> model;
    Integer next = 0;
    TZOLVVisualData data;
    // Each frame carries its number on the left and the negated number on the right, so a swapped
    // channel or a shifted read position shows in the values. The numbers stay below 2^24 and are
    // exact as floats.
    const auto feed = [&](Integer frames) {
        TJEBSamples block(2, frames);
        for (Integer f = 0; f < frames; ++f, ++next) {
            block.Items()[2 * f] = float(next);
            block.Items()[2 * f + 1] = -float(next);
            model.push_back(next);
        }
        // The samples were written straight into the storage, so the block has to be told how many
        // frames it now holds.
        block.AddCount(frames);
        visualizer.Mixed(block, frames);
        while (model.size() > 3000)
            model.pop_front();
    };
    for (Integer frames : {1700, 999, 2500, 7000, 1, 2222, 1300, 1000}) {
        feed(frames);
        ASSERT_EQ(visualizer.BufferedFrames(), Integer(model.size()));
        ASSERT_TRUE(visualizer.Calculate(data));
        for (Integer i : {0, 1, 511}) {
            ASSERT_EQ(data.Waveform[0][i], float(model[std::size_t(i)])) << frames << " " << i;
            ASSERT_EQ(data.Waveform[1][i], -float(model[std::size_t(i)])) << frames << " " << i;
        }
        // Calculate has already moved on by Advance() frames; the model drops as many, or the next
        // round's count would differ.
        for (Integer i = 0; i < visualizer.Advance(); ++i)
            model.pop_front();
    }
}

// With the output holding the newest frames, the analysis is of the 1024 frames heard now: the
// ones before the held part, whatever is older.
TEST(Mixer, VisualizerAnalysesWhatIsHeardBeforeWhatTheOutputHolds) {
    TJEBMixerVisualizer visualizer;
    visualizer.Initialize(TJEBStreamFormat::Create(sf32Float, 2, 3000));
    TJEBSamples block(2, 2800);
    for (Integer f = 0; f < 2800; ++f)
        block.Items()[2 * f] = block.Items()[2 * f + 1] = float(f);
    block.AddCount(2800);
    visualizer.Mixed(block, 2800);
    TZOLVVisualData data;
    // The second argument is the number of newest frames the output has yet to play.
    ASSERT_TRUE(visualizer.Calculate(data, 1500));
    // Frames 0 .. 1299 are heard, the output holds 1300 .. 2799: the window is 276 .. 1299.
    EXPECT_EQ(data.Waveform[0][0], 276.0f);
    // Less held than a window's worth behind: the oldest frames, as without.
    TJEBMixerVisualizer short_;
    short_.Initialize(TJEBStreamFormat::Create(sf32Float, 2, 3000));
    short_.Mixed(block, 1100);
    // Only 1100 - 500 = 600 frames have been heard, too few for a window of 1024, but the 1100
    // buffered are enough for Calculate to succeed.
    ASSERT_TRUE(short_.Calculate(data, 500));
    EXPECT_EQ(data.Waveform[0][0], 0.0f);
}

TEST(Mixer, BlockPathAllocatesNothing) {
    if (!alloc_count::Install()) GTEST_SKIP() << "no sanitizer malloc hooks";
    // 81920 frames outlast the 41 calls of 1000 frames below, so the source does not run dry while
    // allocations are counted.
    Device d(filtertest::Noise(2 * 20 * 4096, 3, 0.9f), sf16, 2);
    TJEBMixerVisualizer visualizer;
    d.mixer.SetVisualizer(&visualizer);
    d.mixer.SetAnticlipping(true);
    d.mixer.SetDither(true);
    // 200 ms are 8820 frames, so the counted calls cover both the fade and the steady volume after
    // it.
    d.mixer.FadeVolume(200, 0.3f);
    std::vector<Byte> out(4 * 1000);
    // One call ahead of the count lets buffers that are set up on first use be allocated.
    d.mixer.GetData(out.data(), Integer(out.size()));
    EXPECT_EQ(alloc_count::During([&] {
                  for (Integer i = 0; i < 40; ++i)
                      d.mixer.GetData(out.data(), Integer(out.size()));
              }),
              0);
}
