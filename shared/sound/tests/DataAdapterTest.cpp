/*
 * Checks the conversion of single samples and the adapter that turns raw input bytes into float
 * blocks of another layout or rate. Callers put bytes into the adapter's buffer and raise its used
 * count; GetData then converts, remaps channels and, where the rates differ, resamples into the
 * caller's block. Frames that do not fit wait inside the adapter for the next call. Once the input
 * is marked as ended, further calls drain what the resampler still holds, and a flush together
 * with clearing that mark makes the adapter ready for new input.
 */
#include "shared/sound/JEB.DataAdapter.h"

#include "shared/sound/JEB.Resampler.SoXR.h"
#include "shared/sound/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const TJEBStreamFormat kFloatStereo48 = TJEBStreamFormat::Create(sf32Float, 2, 48000);

// Puts raw bytes into the adapter's input buffer.
void Feed(TJEBDataAdapter& a, const void* data, Integer bytes) {
    TJEBBuffer& b = a.Buffer();
    // A failed assertion leaves just this helper and not the test that called it, but it does so
    // before anything is copied past the buffer's end.
    ASSERT_LE(bytes, b.GetUnused());
    std::memcpy(b.Data() + b.Used(), data, std::size_t(bytes));
    // The bytes count as input from here on, so the count is raised after the copy.
    b.SetUsed(b.Used() + bytes);
}

// Stereo float input fed in blocks to its end, then drained: every frame the adapter gives.
std::vector<float> ResampleToTheEnd(TJEBDataAdapter& a, const std::vector<float>& src) {
    const Integer inFrames = Integer(src.size() / 2);
    std::vector<float> result;
    Integer fed = 0;
    TJEBSamples out(2, 512);
    // The bound turns an adapter that never runs empty into a failed size check instead of a test
    // that hangs.
    for (Integer guard = 0; guard < 100000; ++guard) {
        if (fed < inFrames && a.Buffer().Used() == 0) {
            // Up to 1024 frames go in at once, so an adapter passed here needs a buffer of at
            // least that size. A stereo float frame is 8 bytes, which gives n * 8.
            const Integer n = std::min(1024, inFrames - fed);
            Feed(a, src.data() + std::size_t(fed) * 2, n * 8);
            fed += n;
            // The end is announced after the last frames are in the buffer. Announcing it earlier
            // could let the resampler drain while input is still to come.
            if (fed == inFrames) a.SetInputEnded(true);
        }
        out.Flush(false);
        a.GetData(out);
        result.insert(result.end(), out.Items(), out.Items() + out.Count() * 2);
        // At the end, drains continue while they fill the block.
        if (fed == inFrames && a.Converted().Count() == 0 && a.Buffer().Used() == 0 && out.GetUnused() > 0 &&
            !a.GetHasData())
            break;
    }
    return result;
}

std::vector<float> Sine(double hz, Integer frames, Integer rate) {
    std::vector<float> v(std::size_t(frames) * 2);
    for (Integer i = 0; i < frames; ++i)
        v[std::size_t(2 * i)] = v[std::size_t(2 * i + 1)] = float(0.5 * std::sin(2 * M_PI * hz * i / rate));
    return v;
}

// Makes a single GetData call. The result is shorter than asked when the adapter has less to give,
// and the tests on pieces depend on that.
std::vector<float> Pull(TJEBDataAdapter& a, Integer channels, Integer frames) {
    TJEBSamples out(channels, frames);
    a.GetData(out);
    return std::vector<float>(out.Items(), out.Items() + out.Count() * channels);
}

} // namespace

TEST(SampleConversion, LoadAndSaveEveryFormat) {
    // Eight-bit samples are unsigned with silence at 128: 0 gives (0 - 128) / 128 = -1 and 255
    // gives 127 / 128, just short of 1.
    const Byte b8[] = {128, 0, 255};
    EXPECT_FLOAT_EQ(SampleLoad(&b8[0], sf08), 0.0f);
    EXPECT_FLOAT_EQ(SampleLoad(&b8[1], sf08), -1.0f);
    EXPECT_FLOAT_EQ(SampleLoad(&b8[2], sf08), 127.0f / 128);
    const SmallInt s16 = -16384;
    EXPECT_FLOAT_EQ(SampleLoad(&s16, sf16), -0.5f);
    // The lowest byte comes first, so these bytes are 0x400000, half of the 24-bit full scale
    // 0x800000.
    const Byte s24[] = {0x00, 0x00, 0x40};
    EXPECT_FLOAT_EQ(SampleLoad(s24, sf24), 0.5f);
    const Integer s32 = INT32_MIN;
    EXPECT_FLOAT_EQ(SampleLoad(&s32, sf32Int), -1.0f);
    // The 24-bit format in a 32-bit container is scaled over all 32 bits, so it reads this value
    // just as sf32Int does.
    EXPECT_FLOAT_EQ(SampleLoad(&s32, sf24i32), -1.0f);
    const float f = 0.25f;
    EXPECT_FLOAT_EQ(SampleLoad(&f, sf32Float), 0.25f);
    // Integer formats keep their own scale here: 8-bit 0 becomes -128 and not a value stretched to
    // 32 bits. A float is scaled to the full range, 0.25 x 2^31 = 0x20000000.
    EXPECT_EQ(SampleLoadTo32BitAlignedInteger(&b8[1], sf08), -128);
    EXPECT_EQ(SampleLoadTo32BitAlignedInteger(s24, sf24), 0x400000);
    EXPECT_EQ(SampleLoadTo32BitAlignedInteger(&f, sf32Float), 0x20000000);

    const struct {
        // Each row holds one input and its result in four widths. The scale is 2^(bits - 1), and
        // results outside the range are cut: 1.0 x 32768 does not fit 16 bits and becomes 32767.
        // In 8 bits -2.5 rounds to the even -2, giving 128 - 2 = 126. NaN comes out as silence,
        // which is 128 in 8 bits and 0 elsewhere.
        float x;
        Integer i8, i16, i24;
        Int64 i32;
    } rows[] = {
        {0.0f, 128, 0, 0, 0},
        {1.0f, 255, 32767, 8388607, 2147483647},
        {-1.0f, 0, -32768, -8388608, -2147483647 - Int64(1)},
        {1.5f, 255, 32767, 8388607, 2147483647},
        {-3.0f, 0, -32768, -8388608, -2147483647 - Int64(1)},
        // Halves to even: 0.5/32768 is exactly half a step.
        {0.5f / 32768, 128, 0, 128, 32768},
        {1.5f / 32768, 128, 2, 384, 98304},
        {-2.5f / 128, 126, -640, -163840, -41943040},
        {NAN, 128, 0, 0, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Sample32ConvertTo08Bit(r.x), r.i8) << r.x;
        EXPECT_EQ(Sample32ConvertTo16Bit(r.x), r.i16) << r.x;
        EXPECT_EQ(Sample32ConvertTo24Bit(r.x), r.i24) << r.x;
        EXPECT_EQ(Sample32ConvertTo32BitI(r.x), r.i32) << r.x;
    }

    // Every format round-trips a value it can hold exactly.
    for (TJEBSampleFormat fmt : {sf08, sf16, sf24, sf24i32, sf32Int, sf32Float}) {
        // In 8 bits -0.75 is stored as 128 - 96 = 32, and the wider formats hold it exactly too.
        // Four bytes are enough for the widest format.
        Byte buf[4] = {};
        SampleSave(buf, fmt, -0.75f);
        EXPECT_FLOAT_EQ(SampleLoad(buf, fmt), -0.75f) << int(fmt);
    }
    // The fourth byte is a marker. In packed 24-bit data it belongs to the next sample, so writing
    // it would damage a neighbour.
    Byte three[4] = {9, 9, 9, 9};
    SampleSave(three, sf24, 0.5f);
    EXPECT_EQ(three[3], 9); // sf24 writes three bytes
}

TEST(DataAdapter, ChoosesTheTransformOnce) {
    // A null transform stands for input that already has the wanted format. With equal rates,
    // simple mixing has separate routines for a pure format change, mono to many channels and
    // other layouts, while advanced mixing uses the matrix even for mono to stereo.
    const struct {
        TJEBStreamFormat in, out;
        bool advanced;
        TJEBDataAdapter::TransformProc expect;
    } cases[] = {
        {TJEBStreamFormat::Create(sf16, 2, 48000), kFloatStereo48, false,
         &TJEBDataAdapter::TransformSampleFormat},
        {kFloatStereo48, kFloatStereo48, false, nullptr},
        {TJEBStreamFormat::Create(sf16, 1, 48000), TJEBStreamFormat::Create(sf32Float, 6, 48000), false,
         &TJEBDataAdapter::TransformRemapSimpleMonoToMulti},
        {TJEBStreamFormat::Create(sf16, 6, 48000), kFloatStereo48, false,
         &TJEBDataAdapter::TransformRemapSimple},
        {TJEBStreamFormat::Create(sf16, 6, 48000), kFloatStereo48, true,
         &TJEBDataAdapter::TransformRemapByMatrix},
        {TJEBStreamFormat::Create(sf16, 1, 48000), kFloatStereo48, true,
         &TJEBDataAdapter::TransformRemapByMatrix},
    };
    for (const auto& c : cases) {
        TJEBDataAdapter a(c.in, 64, c.out);
        // The option is set after construction, so the setter has to choose the transform again.
        a.SetAdvancedChannelsMixing(c.advanced);
        EXPECT_TRUE(a.Transform() == c.expect) << c.in.ToString().size() << " " << c.advanced;
        EXPECT_EQ(a.Resampler(), nullptr);
    }
    // A null input format and an output of 12 channels are refused in the constructor, before an
    // adapter exists.
    EXPECT_THROW(TJEBDataAdapter(SoundOutNullFormat, 64, kFloatStereo48), EZOLVOutSystemException);
    EXPECT_THROW(TJEBDataAdapter(kFloatStereo48, 64, TJEBStreamFormat::Create(sf32Float, 12, 48000)),
                 EZOLVOutSystemException);
}

TEST(DataAdapter, RemapsChannels) {
    // Mono to 5.1, simple: (m, m, 0, 0, 0, 0).
    {
        TJEBDataAdapter a(TJEBStreamFormat::Create(sf16, 1, 48000), 16,
                          TJEBStreamFormat::Create(sf32Float, 6, 48000));
        // 16384 / 32768 = 0.5 and -8192 / 32768 = -0.25, so the remap also performs the conversion
        // to float.
        const SmallInt in[] = {16384, -8192};
        Feed(a, in, sizeof in);
        EXPECT_EQ(Pull(a, 6, 16), (std::vector<float>{0.5f, 0.5f, 0, 0, 0, 0, -0.25f, -0.25f, 0, 0, 0, 0}));
    }
    const float six[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    const auto in6 = TJEBStreamFormat::Create(sf32Float, 6, 48000);
    // 5.1 to stereo, simple: the first two channels.
    {
        TJEBDataAdapter a(in6, 16, kFloatStereo48);
        Feed(a, six, sizeof six);
        EXPECT_EQ(Pull(a, 2, 16), (std::vector<float>{0.1f, 0.2f}));
    }
    // 5.1 to stereo with the mixing weights (LFE dropped).
    {
        TJEBDataAdapter a(in6, 16, kFloatStereo48);
        a.SetAdvancedChannelsMixing(true);
        Feed(a, six, sizeof six);
        const auto out = Pull(a, 2, 16);
        ASSERT_EQ(out.size(), 2u);
        // Left is 0.4 x front + 0.3 x centre + 0.3 x surround = 0.04 + 0.09 + 0.15 = 0.28. The
        // weights add up to 1, so full-scale input cannot push the sum beyond full scale.
        EXPECT_FLOAT_EQ(out[0], 0.4f * 0.1f + 0.3f * 0.3f + 0.3f * 0.5f);
        EXPECT_FLOAT_EQ(out[1], 0.4f * 0.2f + 0.3f * 0.3f + 0.3f * 0.6f);
    }
    // Stereo to 5.1 with the mixing weights.
    {
        TJEBDataAdapter a(kFloatStereo48, 16, TJEBStreamFormat::Create(sf32Float, 6, 48000));
        a.SetAdvancedChannelsMixing(true);
        const float lr[] = {0.2f, 0.4f};
        Feed(a, lr, sizeof lr);
        const auto out = Pull(a, 6, 16);
        // The third output is the mean of both inputs, (0.2 + 0.4) / 2 = 0.3, and the fourth is
        // 0.4 times their sum, 0.24. The last two repeat left and right.
        const std::vector<float> expect = {0.2f, 0.4f, 0.3f, 0.4f * 0.6f, 0.2f, 0.4f};
        ASSERT_EQ(out.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(out[i], expect[i]) << i;
    }
    // Quadro to stereo: inputs 1 and 3 to the left, 2 and 4 to the right, each at 0.5.
    {
        TJEBDataAdapter a(TJEBStreamFormat::Create(sf32Float, 4, 48000), 16, kFloatStereo48);
        a.SetAdvancedChannelsMixing(true);
        // The first index is the output and the second the input, both from 0, so [0][2] is the
        // third input on its way to the left.
        EXPECT_FLOAT_EQ(a.Matrix()[0][0].Gain, 0.5f);
        EXPECT_FLOAT_EQ(a.Matrix()[0][2].Gain, 0.5f);
        EXPECT_FLOAT_EQ(a.Matrix()[1][3].Gain, 0.5f);
        EXPECT_FALSE(a.Matrix()[0][1].Active);
        const float q[] = {0.2f, 0.4f, 0.6f, 0.8f};
        Feed(a, q, sizeof q);
        const auto out = Pull(a, 2, 16);
        ASSERT_EQ(out.size(), 2u);
        // 0.5 x 0.2 + 0.5 x 0.6 = 0.4, and on the right 0.5 x 0.4 + 0.5 x 0.8 = 0.6.
        EXPECT_FLOAT_EQ(out[0], 0.4f);
        EXPECT_FLOAT_EQ(out[1], 0.6f);
    }
    // Stereo to quadro: output j takes input j mod 2.
    {
        TJEBDataAdapter a(kFloatStereo48, 16, TJEBStreamFormat::Create(sf32Float, 4, 48000));
        a.SetAdvancedChannelsMixing(true);
        const float lr[] = {0.2f, 0.4f};
        Feed(a, lr, sizeof lr);
        EXPECT_EQ(Pull(a, 4, 16), (std::vector<float>{0.2f, 0.4f, 0.2f, 0.4f}));
    }
}

TEST(DataAdapter, SixteenBitStereoReachesTheBlockInPieces) {
    // Room for 8 frames of 4 bytes, which the 32 bytes fed below fill exactly.
    TJEBDataAdapter a(TJEBStreamFormat::Create(sf16, 2, 48000), 8, kFloatStereo48);
    std::vector<SmallInt> in(16);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = SmallInt(i * 1024);
    Feed(a, in.data(), 32);
    EXPECT_TRUE(a.GetHasData());
    EXPECT_NEAR(a.GetDataAvailable(), 8.0 / 48000, 1e-12);
    // The block takes 3 frames at a time; the rest waits in the converted block.
    std::vector<float> got;
    // The four pulls return 3, 3, 2 and 0 frames, so the last ones cover a partly filled and an
    // empty result.
    for (Integer i = 0; i < 4; ++i) {
        const auto part = Pull(a, 2, 3);
        got.insert(got.end(), part.begin(), part.end());
    }
    ASSERT_EQ(got.size(), 16u);
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_FLOAT_EQ(got[i], float(i) * 1024 / 32768) << i;
    EXPECT_FALSE(a.GetHasData());
    // A partial frame is not data.
    Feed(a, in.data(), 3);
    EXPECT_FALSE(a.GetHasData());
    // The three stray bytes have to go. If they stayed, the next input would start in the middle
    // of a frame and the samples after it would be misread.
    a.Flush();
    EXPECT_EQ(a.Buffer().Used(), 0);
}

TEST(DataAdapter, ResamplerTailIsDrainedAtTheEnd) {
    const auto in = TJEBStreamFormat::Create(sf32Float, 2, 44100);
    TJEBDataAdapter a(in, 1024, kFloatStereo48);
    ASSERT_NE(a.Resampler(), nullptr);
    EXPECT_EQ(a.Resampler()->InputRate(), 44100);
    EXPECT_EQ(a.Resampler()->OutputRate(), 48000);
    // One second in must give one second out: 44100 frames become exactly 48000. The resampler
    // holds frames back while it works, so without the drain the result would be short.
    EXPECT_EQ(ResampleToTheEnd(a, Sine(1000, 44100, 44100)).size(), 2u * 48000);
    EXPECT_FALSE(a.GetHasData());
}

// A seek after the end: input resumes after libsoxr was drained, and what comes out is what a
// fresh resampler makes of the same input.
TEST(DataAdapter, InputAfterTheDrainResamplesAsAFreshResampler) {
    const auto in = TJEBStreamFormat::Create(sf32Float, 2, 44100);
    const std::vector<float> after = Sine(440, 11025, 44100);
    TJEBDataAdapter fresh(in, 1024, kFloatStereo48);
    const std::vector<float> expected = ResampleToTheEnd(fresh, after);
    // A quarter of a second, 11025 frames, becomes 11025 x 48000 / 44100 = 12000 frames.
    ASSERT_EQ(expected.size(), 2u * 12000);

    TJEBDataAdapter a(in, 1024, kFloatStereo48);
    // This run uses a different tone and goes through the drain, so anything left over from it
    // would show as a difference in the comparison below.
    ResampleToTheEnd(a, Sine(1000, 22050, 44100));
    a.Flush();
    // The mark has to be cleared as well as the data. With it still set, the new input would be
    // taken for the last and drained too early.
    a.SetInputEnded(false);
    const std::vector<float> resumed = ResampleToTheEnd(a, after);
    ASSERT_EQ(resumed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(resumed[i], expected[i], 1e-6f) << "sample " << i;
}

TEST(DataAdapter, QualityChangeRecreatesOnlyAResamplerThatExists) {
    TJEBDataAdapter same(kFloatStereo48, 64, kFloatStereo48);
    same.SetResamplingQuality(rqHighest);
    // With equal rates the new quality is merely stored; making a resampler for it would add work
    // to a path that needs none.
    EXPECT_EQ(same.Resampler(), nullptr);
    EXPECT_EQ(same.ResamplingQuality(), rqHighest);
    TJEBDataAdapter diff(TJEBStreamFormat::Create(sf16, 2, 44100), 64, kFloatStereo48);
    // Use this pointer just for the null check. The quality change may replace the object, and a
    // new one could even get the same address, so the two are not compared.
    const auto* before = diff.Resampler();
    ASSERT_NE(before, nullptr);
    diff.SetResamplingQuality(rqLowest);
    EXPECT_NE(diff.Resampler(), nullptr);
    try {
        // An output rate of 0 cannot be resampled to, so the constructor must throw; reaching FAIL
        // means that it did not.
        TJEBSOXRResampler bad(2, 44100, 0, rqHigh);
        FAIL();
    } catch (const EZOLVOutSystemException& e) {
        // A search from the back that may start no later than position 0 finds the text just at
        // the very beginning, so this tests for a prefix.
        EXPECT_EQ(e.Message().rfind(u"TJEBSOXRResampler: ", 0), 0u);
    }
}

TEST(DataAdapter, PerBlockPathAllocatesNothing) {
    if (!alloc_count::Install()) GTEST_SKIP() << "needs a sanitizer build for the malloc hooks";
    for (TJEBResamplingQuality q : {rqLow, rqHigh, rqHighest}) {
        // 1102 frames are just under 25 ms at 44100 Hz. The input is 16-bit, so conversion and
        // resampling are both part of the measured path.
        TJEBDataAdapter a(TJEBStreamFormat::Create(sf16, 2, 44100), 1102, kFloatStereo48);
        a.SetResamplingQuality(q);
        std::vector<SmallInt> in(1102 * 2, 1000);
        TJEBSamples out(2, 4096);
        auto block = [&] {
            // Refilling waits until the buffer is empty, which is why the copy may go to its
            // start. The size is doubled because a sample takes two bytes.
            if (a.Buffer().Used() == 0) {
                std::memcpy(a.Buffer().Data(), in.data(), in.size() * 2);
                a.Buffer().SetUsed(Integer(in.size() * 2));
            }
            out.Flush(false);
            a.GetData(out);
        };
        for (Integer i = 0; i < 200; ++i) // libsoxr settles its buffers on the first calls
            block();
        // 2000 blocks follow the 200 warm-up ones, so an allocation that comes up just once in a
        // while is caught as well.
        EXPECT_EQ(alloc_count::During([&] {
                      for (Integer i = 0; i < 2000; ++i)
                          block();
                  }),
                  0)
            << int(q);
    }
}
