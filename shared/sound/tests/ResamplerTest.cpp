/*
 * Checks two ways of changing the sample rate: the data adapter, compared with sox's own rate
 * conversion, and the filtered resampler with its Lanczos, Sinc and Lagrange kernels. Sound is
 * made in memory or by sox, run through in blocks, written as raw floats and measured by a Python
 * script that prints frequency and level per channel. Other tests compare filter tables, delay,
 * frame counts and allocations with worked numbers. The block loops share one order: load input,
 * flush the output, process, then collect what came out.
 */
#include "shared/sound/JEB.DataAdapter.h"
#include "shared/sound/JEB.Resampler.Filtered.h"
#include "shared/sound/tests/AllocationCounter.h"
#include "shared/sound/tests/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Every frame of a float file through a data adapter (44.1 kHz in, 48 kHz out), tail included.
std::vector<float> ResampleThroughAdapter(const std::vector<float>& in, Integer channels, Integer from,
                                          Integer to, TJEBResamplingQuality quality) {
    TJEBDataAdapter a(TJEBStreamFormat::Create(sf32Float, channels, from), 1024,
                      TJEBStreamFormat::Create(sf32Float, channels, to));
    a.SetResamplingQuality(quality);
    const Integer frames = Integer(in.size()) / channels;
    Integer fed = 0;
    std::vector<float> out;
    TJEBSamples block(channels, 4096);
    // The guard ends the loop even if the adapter never reports that it is done, so a failure
    // shows up as a wrong length and not as a hang.
    for (Integer guard = 0; guard < 1000000; ++guard) {
        // Refills only once the buffer is used up, because the copy goes to its start and would
        // overwrite frames not yet read.
        if (fed < frames && a.Buffer().Used() == 0) {
            const Integer n = std::min(1024, frames - fed);
            std::memcpy(a.Buffer().Data(), in.data() + std::size_t(fed) * std::size_t(channels),
                        std::size_t(n * channels) * 4);
            // SetUsed counts bytes: frames times channels times 4 bytes a float.
            a.Buffer().SetUsed(n * channels * 4);
            fed += n;
            // Has to be set along with the last piece, so that the adapter knows to hand out the
            // tail it still holds.
            a.SetInputEnded(fed == frames);
        }
        block.Flush(false);
        a.GetData(block);
        out.insert(out.end(), block.Items(), block.Items() + block.Count() * channels);
        // A block filled to the brim may mean that more is waiting, so the loop also asks for room
        // left in it before it stops.
        if (fed == frames && !a.GetHasData() && block.GetUnused() > 0) break;
    }
    return out;
}

// Peak frequency (Hz, interpolated) and RMS level (dBFS) of each channel, by numpy's FFT.
const char* kSpectrum = R"(
import sys, numpy as np
x = np.fromfile(sys.argv[1], dtype='<f4').reshape(-1, int(sys.argv[2]))
rate = float(sys.argv[3])
for c in range(x.shape[1]):
    q = int(rate // 4)
    s = x[q:-q, c].astype(np.float64)  # skip the edges
    w = np.hanning(len(s))
    m = np.abs(np.fft.rfft(s * w))
    k = int(np.argmax(m))
    a, b, g = np.log(m[k - 1]), np.log(m[k]), np.log(m[k + 1])
    k = k + 0.5 * (a - g) / (a - 2 * b + g)
    print(k * rate / len(s), 20 * np.log10(np.sqrt(np.mean(s * s))))
print(x.shape[0])
)";

} // namespace

TEST(SoxrResampler, AgreesWithSoxOnASine) {
    ZOLV_REQUIRE_TOOL("sox");
    const auto dir = zolv::testing::MakeTempDir("soxr");
    const std::string wav = (dir / "sine.wav").string(), in = (dir / "in.raw").string(),
                      ref = (dir / "ref.raw").string(), ours = (dir / "ours.raw").string();
    // Two sines after one synth give one to each channel: 997 Hz left, 6000 Hz right. A swapped or
    // mixed channel would show in the frequencies.
    ASSERT_EQ(zolv::testing::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2",
                                      "sine", "997", "sine", "6000", "vol", "0.5"}),
              0);
    ASSERT_EQ(zolv::testing::RunTool({"sox", wav, "-t", "f32", in}), 0);
    ASSERT_EQ(zolv::testing::RunTool({"sox", wav, "-t", "f32", "-r", "48000", ref, "rate", "-v"}), 0);
    const auto input = soundtest::ReadFloats(in);
    // Two seconds at 44100 Hz are 88200 frames of two floats.
    ASSERT_EQ(input.size(), 2u * 88200);
    soundtest::WriteFloats(ours, ResampleThroughAdapter(input, 2, 44100, 48000, rqHighest));

    const auto a = soundtest::PythonNumbers(kSpectrum, {ours, "2", "48000"});
    const auto b = soundtest::PythonNumbers(kSpectrum, {ref, "2", "48000"});
    // Frequency and level for each of two channels, then the frame count: 2 * 2 + 1 = 5.
    ASSERT_EQ(a.size(), 5u);
    ASSERT_EQ(b.size(), 5u);
    EXPECT_NEAR(a[0], 997, 0.5);
    EXPECT_NEAR(a[2], 6000, 0.5);
    // i is the place of a channel's frequency; its level follows at i + 1.
    for (int i : {0, 2}) {
        EXPECT_NEAR(a[std::size_t(i)], b[std::size_t(i)], 0.05) << "frequency of channel " << i / 2;
        EXPECT_NEAR(a[std::size_t(i + 1)], b[std::size_t(i + 1)], 0.05) << "level of channel " << i / 2;
    }
    EXPECT_NEAR(a[4], 96000, 2); // the whole signal, tail drained
    EXPECT_NEAR(a[4], b[4], 2);
}

TEST(FilteredResampler, TablesAndTaps) {
    TJEBResamplingFilterLanczos lanczos(44100, 48000);
    // The ratio in lowest terms: the greatest common divisor is 300, so 44100 / 300 = 147 and
    // 48000 / 300 = 160.
    EXPECT_EQ(lanczos.M(), 147);
    EXPECT_EQ(lanczos.L(), 160);
    EXPECT_EQ(lanczos.WindowSize(), 15);
    TJEBResamplingFilterSinc sinc(44100, 48000);
    EXPECT_EQ(sinc.WindowSize(), 7);
    // Phase 0 has fraction 0: a sinc kernel is the unit tap at its centre.
    for (Integer k = 0; k < 7; ++k)
        EXPECT_NEAR(sinc.Row(0)[k], k == 3 ? 1.0f : 0.0f, 1e-6) << k;
    // Phase 1 of 44.1 -> 48: fraction 147/160; the Lagrange taps interpolate, so they sum to 1.
    TJEBResamplingFilterLagrange lagrange(44100, 48000);
    float sum = 0;
    for (Integer k = 0; k < 5; ++k)
        sum += lagrange.Row(1)[k];
    EXPECT_NEAR(sum, 1.0f, 1e-5);
    // Tap 1 is the product of (x - j) / (1 - j) over the other nodes j = 0, 2, 3, 4. With x = 147
    // / 160 it comes to about 1.062; Lagrange taps may exceed 1 as long as the row sums to 1.
    EXPECT_NEAR(lagrange.CalculateFactor(1, 147.0f / 160),
                (147.0f / 160) * (147.0f / 160 - 2) * (147.0f / 160 - 3) * (147.0f / 160 - 4) /
                    (1 * -1 * -2 * -3),
                1e-6);
}

TEST(FilteredResampler, EqualRatesDelayTheInputByTheHistory) {
    TJEBFilteredResampler r(2, 44100, 44100, TJEBResamplingKernel::Lagrange);
    EXPECT_EQ(r.Filter().L(), 1);
    EXPECT_EQ(r.Filter().M(), 1);
    const float* taps = r.Filter().Row(0);
    // With equal rates the fraction is 0, so tap 0, which weighs the oldest of the five frames in
    // the history, takes it all.
    EXPECT_EQ(std::vector<float>(taps, taps + 5), (std::vector<float>{1, 0, 0, 0, 0}));
    TJEBSamples in(2, 64), out(2, 64);
    std::vector<float> data(40);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = float(i + 1);
    Integer frames = 20;
    in.LoadFrom(data.data(), frames);
    r.Process(in, out);
    EXPECT_EQ(in.Count(), 0);
    // One frame from the empty history first, then one per frame taken in.
    ASSERT_EQ(out.Count(), 21);
    // Left samples of the input are 1, 3, 5 and so on. The first five outputs come from the empty
    // history, output 5 is input frame 0 (value 1), and output 20 is frame 15 (value 31). The last
    // four input frames stay in the history.
    for (Integer j = 0; j < 21; ++j)
        EXPECT_FLOAT_EQ(out.Items()[2 * j], j < 5 ? 0.0f : float(2 * (j - 5) + 1)) << j;
}

TEST(FilteredResampler, FullOutputStopsAndKeepsTheRest) {
    TJEBFilteredResampler r(1, 44100, 48000, TJEBResamplingKernel::Lanczos);
    TJEBSamples in(1, 1000), out(1, 100);
    std::vector<float> data(1000, 0.25f);
    Integer frames = 1000;
    in.LoadFrom(data.data(), frames);
    r.Process(in, out);
    EXPECT_EQ(out.Count(), 100);
    // 100 outputs need about 100 * 147 / 160 = 92 inputs, so some 908 of the 1000 must still be
    // there.
    EXPECT_GT(in.Count(), 800);
    // 160 outputs consume 147 inputs over the long run.
    TJEBSamples big(1, 4096);
    out.Flush(false);
    // Taken before the call, which empties the input. About 908 frames become some 988, well
    // within the 4096 of the larger block.
    const Integer before = in.Count();
    r.Process(in, big);
    EXPECT_EQ(in.Count(), 0);
    EXPECT_NEAR(double(big.Count()) / before, 160.0 / 147, 0.01);
}

TEST(FilteredResampler, ASineKeepsItsFrequencyAndLevel) {
    ZOLV_REQUIRE_TOOL("/usr/bin/python3");
    const auto dir = zolv::testing::MakeTempDir("filtered");
    const Integer n = 44100;
    std::vector<float> sine(std::size_t(n) * 2);
    for (Integer i = 0; i < n; ++i)
        sine[std::size_t(2 * i)] = sine[std::size_t(2 * i + 1)] =
            0.5f * float(std::sin(2 * M_PI * 440 * i / 44100.0));
    TJEBFilteredResampler r(2, 44100, 48000, TJEBResamplingKernel::Lanczos);
    TJEBSamples in(2, 2048), out(2, 4096);
    std::vector<float> result;
    for (Integer fed = 0; fed < n;) {
        // Tops the input up to its 2048 frames, or to what is left of the sine. That gives at most
        // about 2230 output frames, so the output never fills and every pass uses up its input.
        Integer frames = std::min(2048 - in.Count(), n - fed);
        in.LoadFrom(sine.data() + std::size_t(fed) * 2, frames);
        fed += frames;
        out.Flush(false);
        r.Process(in, out);
        result.insert(result.end(), out.Items(), out.Items() + out.Count() * 2);
    }
    soundtest::WriteFloats(dir / "f.raw", result);
    const auto a = soundtest::PythonNumbers(kSpectrum, {(dir / "f.raw").string(), "2", "48000"});
    ASSERT_EQ(a.size(), 5u);
    EXPECT_NEAR(a[0], 440, 0.2);
    // The RMS of a sine is its amplitude over the square root of 2: 0.5 gives 0.354, or -9.03
    // dBFS.
    EXPECT_NEAR(a[1], 20 * std::log10(0.5 / std::sqrt(2.0)), 0.1);
}

TEST(FilteredResampler, ProcessingAllocatesNothing) {
    if (!alloc_count::Install()) GTEST_SKIP() << "needs a sanitizer build for the malloc hooks";
    TJEBFilteredResampler r(2, 44100, 48000, TJEBResamplingKernel::Sinc);
    TJEBSamples in(2, 1024), out(2, 4096);
    std::vector<float> data(2048, 0.1f);
    // Objects and data are built before the count starts, so only loading, flushing and processing
    // are measured. Each pass makes about 1115 frames, which fit the output, so no input piles up
    // over the 100 passes.
    EXPECT_EQ(alloc_count::During([&] {
                  for (Integer i = 0; i < 100; ++i) {
                      Integer frames = 1024;
                      in.LoadFrom(data.data(), frames);
                      out.Flush(false);
                      r.Process(in, out);
                  }
              }),
              0);
}
