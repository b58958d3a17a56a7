/*
 * Checks the tempo calculator on sound whose tempo is known beforehand. Float frames go in block
 * by block through one helper, which asks for the result once all of them are in, so each track
 * gets a fresh calculator. The tests cover the windows derived from the sample rate, silence,
 * generated click tracks, and that feeding and calculating take no heap memory, which can be
 * counted only where the sanitizer hooks install.
 */
#include "shared/sound/JEB.Analysis.BPM.h"

#include "shared/sound/JEB.Types.h"
#include "shared/sound/tests/AllocationCounter.h"
#include "shared/sound/tests/SoundTestSupport.h"

#include <gtest/gtest.h>

namespace {

double Measure(const std::vector<float>& frames, Integer channels, Integer rate) {
    TJEBBPMCalculator calc(rate);
    soundtest::FeedBlocks(frames, channels, [&](TJEBSamples& block) { calc.PutData(block); });
    return calc.Calculate();
}

} // namespace

TEST(BPM, WindowsFollowTheRate) {
    TJEBBPMCalculator at44(44100);
    // The scale is the number of decimated samples in a minute: 60 * 44100 / 44 = 60136.36.
    // Divided by a lag it gives a tempo, so the window from 300 to 2073 spans about 200 down to 29
    // BPM.
    EXPECT_EQ(at44.Decimation(), 44);
    EXPECT_NEAR(at44.Scale(), 60136.3636, 1e-3);
    EXPECT_EQ(at44.Function().WindowLength(), 2073);
    EXPECT_EQ(at44.Function().WindowStart(), 300);
    TJEBBPMCalculator at48(48000);
    EXPECT_EQ(at48.Decimation(), 48);
    EXPECT_EQ(at48.Function().WindowLength(), 2068);
    EXPECT_EQ(at48.Function().WindowStart(), 300);
    EXPECT_THROW(TJEBBPMCalculator(7999), EZOLVOutSystemException);
}

TEST(BPM, SilenceHasNoTempo) {
    EXPECT_EQ(Measure(std::vector<float>(2 * 44100 * 5, 0.0f), 2, 44100), 0);
    // A calculator that was never fed must answer 0 as well.
    TJEBBPMCalculator calc(44100);
    EXPECT_EQ(calc.Calculate(), 0);
}

// Click tracks made by sox: a 20 ms 100 Hz thump on every beat, 40 beats.
TEST(BPM, SoxClickTracks) {
    ZOLV_REQUIRE_TOOL("sox");
    const auto dir = zolv::testing::MakeTempDir("bpm");
    struct Case {
        Integer bpm, rate, channels;
    };
    for (const Case& k :
         {Case{120, 44100, 2}, Case{90, 44100, 2}, Case{140, 44100, 2}, Case{128, 48000, 1}}) {
        // Both divisions come out whole for these cases, so the beat does not drift: 44100 * 60 /
        // 120 = 22050 frames, of which 44100 / 50 = 882 are the thump.
        const Integer period = k.rate * 60 / k.bpm;
        const Integer click = k.rate / 50;
        const std::string file = (dir / ("click" + std::to_string(k.bpm) + ".f32")).string();
        ASSERT_EQ(zolv::testing::RunTool({"sox",
                                          "-r",
                                          std::to_string(k.rate),
                                          "-c",
                                          std::to_string(k.channels),
                                          "-n",
                                          "-t",
                                          "raw",
                                          "-e",
                                          "floating-point",
                                          "-b",
                                          "32",
                                          file,
                                          "synth",
                                          "0.02",
                                          "sine",
                                          "100",
                                          "fade",
                                          "0",
                                          "0.02",
                                          "0.015",
                                          "pad",
                                          "0",
                                          std::to_string(period - click) + "s",
                                          "repeat",
                                          "39"}),
                  0);
        const std::vector<float> frames = soundtest::ReadFloats(file);
        // 39 repeats after the first beat make 40. At 120 BPM in stereo that is 22050 * 40 * 2 =
        // 1764000 floats.
        ASSERT_EQ(frames.size(), std::size_t(period) * 40 * std::size_t(k.channels));
        const double m = Measure(frames, k.channels, k.rate);
        EXPECT_NEAR(m, k.bpm, 1.0) << k.bpm << " BPM at " << k.rate;
    }
}

TEST(BPM, FeedingAllocatesNothing) {
    if (!alloc_count::Install()) GTEST_SKIP() << "no sanitizer malloc hooks";
    TJEBBPMCalculator calc(44100);
    // Built before counting starts, so the block's own buffer is not counted.
    TJEBSamples block(2, 4096);
    block.AddCount(4096);
    block.Items()[0] = 1;
    EXPECT_EQ(alloc_count::During([&] {
                  for (int i = 0; i < 20; ++i)
                      calc.PutData(block);
                  calc.Calculate();
              }),
              0);
}
