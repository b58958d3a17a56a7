#include "shared/sound/JEB.Analysis.h"
#include "shared/sound/JEB.SpeedControl.h"
#include "shared/sound/JEB.Utils.h"
#include "shared/sound/tests/AllocationCounter.h"
#include "shared/sound/tests/FilterTestSupport.h"
#include "shared/sound/tests/PipelineTestSupport.h"

#include <gtest/gtest.h>

using pipetest::TVectorSource;

namespace {

constexpr Integer kSpeedRate = 44100;
constexpr Integer kSegment = 4234; // 96 ms at 44.1 kHz

struct Stage {
    TVectorSource source;
    TJEBSpeedControlFilter speed;
    explicit Stage(std::vector<float> frames, Integer channels = 2, Integer rate = kSpeedRate)
        : source(std::move(frames), channels) {
        speed.SetSource(&source);
        speed.SetFormat(TJEBStreamFormat::Create(sf32Float, channels, rate));
    }
};

} // namespace

TEST(SpeedControl, Conversions) {
    EXPECT_FLOAT_EQ(PitchConvertFromSemitones(12), 2);
    EXPECT_FLOAT_EQ(PitchConvertFromOctaves(-1), 0.5f);
    EXPECT_NEAR(PitchConvertToSemitones(1.5f), 7.01955f, 1e-4f);
    EXPECT_NEAR(PitchConvertToOctaves(4), 2, 1e-6f);
    EXPECT_DOUBLE_EQ(RoundRange(100, 1.234), 1.23);
    EXPECT_DOUBLE_EQ(RoundRange(100, 0.125), 0.12); // halves to even
    EXPECT_DOUBLE_EQ(RoundRange(100, 0.135), 0.14);
}

TEST(SpeedControl, SettingsAreQuantisedClampedAndReported) {
    struct Listener {
        std::vector<Integer> codes;
        void Changed(TObject*, Integer code) { codes.push_back(code); }
    } listener;
    TJEBSpeedControlFilter speed;
    speed.OnChange = TJEBFilterChangedEvent(&listener, &Listener::Changed);
    EXPECT_FALSE(speed.Active());
    speed.SetPitch(12);
    EXPECT_EQ(speed.Pitch(), 10);
    speed.SetTempo(0.79f);
    EXPECT_EQ(speed.Tempo(), 0.8f);
    speed.SetTempo(0.801f); // the same after quantising
    speed.SetTempo(1.234f);
    EXPECT_FLOAT_EQ(speed.Tempo(), 1.23f);
    speed.SetSpeed(3);
    EXPECT_EQ(speed.Speed(), 1.5f);
    speed.SetSpeed(1.5f);
    EXPECT_EQ(listener.codes, (std::vector<Integer>{14, 13, 13, 12}));
    // No format yet: nothing to do.
    EXPECT_FALSE(speed.Active());
}

TEST(SpeedControl, SegmentSkipAndOverlapLengths) {
    struct Case {
        float tempo, pitch, speed;
        Integer skip, overlap;
        bool increase, decrease;
        Integer outputRate;
    };
    const Case cases[] = {
        {1.5f, 0, 1, 1411, 529, true, false, 0},
        {0.8f, 0, 1, 1058, 529, false, true, 0},
        // Pitch +2: tempo ratio 1 / 2^(2/12) = 0.89 repeats, resampling 1.12 from 44100 to 39375.
        {1, 2, 1, 523, 523, false, true, 39375},
        {1, 0, 1.5f, 0, 0, false, false, 29400},
        {1, 0, 1, 0, 0, false, false, 0},
    };
    for (const Case& k : cases) {
        Stage s(std::vector<float>(2, 0.0f));
        s.speed.SetTempo(k.tempo);
        s.speed.SetPitch(k.pitch);
        s.speed.SetSpeed(k.speed);
        EXPECT_EQ(s.speed.SegmentLength(), kSegment);
        EXPECT_EQ(s.speed.SkipLength(), k.skip) << k.tempo << " " << k.pitch;
        EXPECT_EQ(s.speed.OverlapLength(), k.overlap) << k.tempo << " " << k.pitch;
        EXPECT_EQ(s.speed.TempoIncreasing(), k.increase);
        EXPECT_EQ(s.speed.TempoDecreasing(), k.decrease);
        EXPECT_EQ(s.speed.ResamplerOutputRate(), k.outputRate);
        EXPECT_EQ(s.speed.Active(), k.skip > 0 || k.outputRate > 0);
        s.speed.SetEnabled(false);
        EXPECT_FALSE(s.speed.Active());
    }
}

// Each complete segment of 4234 frames becomes 2823 frames at tempo 1.5 and 5292 at 0.8; the
// pitch stays (the sine's frequency), the joins keep the wave smooth.
TEST(SpeedControl, TempoChangesEachSegmentAndKeepsThePitch) {
    for (const auto& [tempo, length] : {std::pair{1.5f, 2823}, std::pair{0.8f, 5292}}) {
        const Integer segments = 12;
        Stage s(pipetest::Sine(440, kSpeedRate, segments * kSegment + 1000, 2));
        s.speed.SetTempo(tempo);
        const std::vector<float> out = pipetest::PullAll(s.speed, 2);
        ASSERT_EQ(Integer(out.size()) / 2, segments * length) << tempo;
        EXPECT_NEAR(pipetest::ZeroCrossingHz(out, 2, kSpeedRate, 0, segments * length), 440, 440 * 0.01)
            << tempo;
        const float sineStep = 0.5f * float(2 * M_PI * 440 / kSpeedRate);
        EXPECT_LT(pipetest::LargestStep(out, 2, 0), 1.5f * sineStep) << tempo;
        EXPECT_LT(pipetest::LargestStep(out, 2, 1), 1.5f * sineStep) << tempo;
    }
}

// Pitch keeps the duration and moves the frequency; speed moves both; the lowest tempo under
// the highest pitch repeats more than a segment holds and still comes out right.
TEST(SpeedControl, PitchAndSpeedResample) {
    struct Case {
        float tempo, pitch, speed;
        double frequencyRatio, durationRatio;
    };
    const Case cases[] = {
        {1, 5, 1, 44100.0 / 33157, (4234 + 1411) * 33157.0 / 44100 / 4234},
        {1, 0, 1.5f, 1.5, 1 / 1.5},
        {0.8f, 10, 1, 44100.0 / 24775, (4234 + 5174) * 24775.0 / 44100 / 4234},
        {1.2f, -4, 0.7f, 44100.0 / 78750, 1 / (1.2 * 0.7)},
    };
    for (const Case& k : cases) {
        const Integer frames = 40 * kSegment;
        Stage s(pipetest::Sine(300, kSpeedRate, frames, 2));
        s.speed.SetTempo(k.tempo);
        s.speed.SetPitch(k.pitch);
        s.speed.SetSpeed(k.speed);
        const std::vector<float> out = pipetest::PullAll(s.speed, 2);
        const Integer n = Integer(out.size()) / 2;
        EXPECT_NEAR(double(n) / frames, k.durationRatio, 0.01) << k.pitch << " " << k.speed;
        // A steady tone whose period does not divide the skip length jumps in phase at every
        // splice (the search moves the splice, not the skip), which shifts it by up to 1.5 %.
        const double expected = 300 * k.frequencyRatio;
        const double hz = pipetest::PeakHz(out, 2, kSpeedRate, n / 2 - 8192, n / 2 + 8192, expected * 0.95,
                                           expected * 1.05);
        EXPECT_NEAR(hz / 300 / k.frequencyRatio, 1, 0.02) << k.pitch << " " << k.speed;
        for (float x : out)
            ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 0.6f);
    }
}

// Off (tempo 1, pitch 0, speed 1) the stage passes the frames through untouched. A change applies
// from the next segment; switching off again plays what was gathered and passes through after.
TEST(SpeedControl, InactivePassesThroughAndChangesApplyPerSegment) {
    const Integer frames = 10 * kSegment;
    const std::vector<float> input = filtertest::Noise(std::size_t(2 * frames), 11, 0.5f);
    Stage s(input);
    TJEBSamples block(2, 4096);
    s.speed.GetData(block);
    EXPECT_EQ(std::vector<float>(block.Items(), block.Items() + 2 * 4096),
              std::vector<float>(input.begin(), input.begin() + 2 * 4096));

    s.speed.SetTempo(1.5f);
    block.Flush(false);
    s.speed.GetData(block);
    // The first segment from frame 4096 is cut at its splice: it starts with the input.
    EXPECT_EQ(block.Items()[0], input[2 * 4096]);
    const Integer consumed = s.source.Position();
    EXPECT_EQ((consumed - 4096) % kSegment, 0);

    s.speed.SetTempo(1);
    const std::vector<float> rest = pipetest::PullAll(s.speed, 2);
    // The pulled segments are cut by a third; nothing else is lost or repeated: the frames
    // after the last segment come as they are.
    const Integer segments = (consumed - 4096) / kSegment;
    const Integer tail = frames - consumed;
    ASSERT_EQ(Integer(rest.size()) / 2 + 4096, segments * 2823 + tail);
    EXPECT_EQ(std::vector<float>(rest.end() - 2 * tail, rest.end()),
              std::vector<float>(input.end() - 2 * tail, input.end()));
}

TEST(SpeedControl, FlushDropsEverythingHeld) {
    const std::vector<float> input = filtertest::Noise(2 * 8 * kSegment, 12, 0.5f);
    Stage s(input);
    s.speed.SetTempo(0.8f);
    s.speed.SetPitch(1);
    TJEBSamples block(2, 1000);
    s.speed.GetData(block);
    ASSERT_EQ(block.Count(), 1000);
    s.speed.Flush();
    EXPECT_EQ(s.source.flushes, 1);
    const Integer at = s.source.Position();
    // After the flush the segment gathered before is gone: the next frames come from here.
    s.speed.SetPitch(0);
    block.Flush(false);
    s.speed.GetData(block);
    EXPECT_EQ(s.source.Position(), at + kSegment);
    EXPECT_EQ(block.Items()[0], input[std::size_t(2 * at)]);
}

TEST(SpeedControl, BlockPathAllocatesNothing) {
    if (!alloc_count::Install()) GTEST_SKIP() << "no sanitizer malloc hooks";
    Stage s(pipetest::Sine(300, kSpeedRate, 60 * kSegment, 2));
    s.speed.SetTempo(1.3f);
    s.speed.SetPitch(3);
    TJEBSamples block(2, 4096);
    const auto pull = [&] {
        block.Flush(false);
        s.speed.GetData(block);
    };
    for (Integer i = 0; i < 4; ++i)
        pull();
    EXPECT_EQ(alloc_count::During([&] {
                  for (Integer i = 0; i < 20; ++i)
                      pull();
              }),
              0);
    EXPECT_EQ(block.Count(), 4096);
}

TEST(CorrelationAnalysis, SignAgreementScore) {
    const std::vector<float> a = filtertest::Noise(2000, 3);
    std::vector<float> negated(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        negated[i] = 2 - a[i]; // an offset does not matter, the sign of the deviation does
    EXPECT_EQ(TJEBCorrelationAnalysis::Calculate(a.data(), a.data(), 1000, 2), 65535);
    EXPECT_EQ(TJEBCorrelationAnalysis::Calculate(a.data(), negated.data(), 1000, 2), -65535);
    const Integer unrelated = TJEBCorrelationAnalysis::Calculate(a.data(), a.data() + 1, 1000, 2);
    EXPECT_LT(std::abs(unrelated), 65535 / 10);
    EXPECT_EQ(TJEBCorrelationAnalysis::Calculate(a.data(), a.data(), 0, 1), 0);
}

// The scan walks the table's rows with the steps adding up within a row, each row starting from
// the best position so far: 124 is the first coarse candidate, and the fine rows reach 117 from
// there (124 - 4 - 3), where the planted match is.
TEST(CorrelationAnalysis, ScanFollowsTheTable) {
    const Integer v = 529, limit = 1765;
    const std::vector<float> a = filtertest::Noise(3000, 4);
    // Opposite everywhere but at the planted match, so that the score falls with the distance.
    std::vector<float> b(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        b[i] = -a[i];
    for (Integer planted : {117, 124}) {
        std::vector<float> c = b;
        std::copy(a.begin() + planted, a.begin() + planted + v, c.begin() + planted);
        EXPECT_EQ(TJEBCorrelationAnalysis::FindBestOverlapPosition(a.data(), c.data(), v, 1, limit), planted);
    }
    EXPECT_EQ(TJEBCorrelationAnalysis::FindBestOverlapPosition(a.data(), a.data(), v, 1, 0), 0);
    EXPECT_EQ(TJEBCorrelationAnalysis::FindBestOverlapPosition(a.data(), a.data(), v, 1, -5), 0);
    EXPECT_EQ(TJEBCorrelationAnalysis::ScanTable[4][0], 121);
    EXPECT_EQ(TJEBCorrelationAnalysis::ScanTable[0][22], 1488);
}
