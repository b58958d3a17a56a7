/*
 * Checks the manager that pulls frames from a source and runs them through an ordered chain of
 * filters. Switching a filter keeps a snapshot of the chain as it was, and the next block fades
 * from that snapshot to the new chain, after which the snapshot is gone; a flush drops it without
 * a fade. Most tests build a Chain, pull a first block so that playback is under way, switch
 * something and compare the next block with values computed from the input. Others cover the order
 * of the filters, resetting, change notices and their relation to the stage lock, allocation, and
 * the mixing routine.
 */
#include "shared/sound/JEB.Classes.h"
#include "shared/sound/JEB.Filters.DMO.h"
#include "shared/sound/JEB.Filters.DSP.h"
#include "shared/sound/JEB.Filters.Equalizer.h"
#include "shared/sound/JEB.Player.h"
#include "shared/sound/tests/AllocationCounter.h"
#include "shared/sound/tests/FilterTestSupport.h"
#include "shared/sound/tests/PipelineTestSupport.h"

#include "platform/rtl/UnicodeConv.h"

#include <gtest/gtest.h>

#include <thread>

using pipetest::TVectorSource;

namespace {

constexpr Integer kDspRate = 44100;

// A DSP manager over a source of frames, in stereo float.
struct Chain {
    // The manager is given the address of the source, so the source is declared first and
    // destroyed last.
    TVectorSource source;
    TJEBDSPManager dsp;
    explicit Chain(std::vector<float> frames) : source(std::move(frames), 2) {
        dsp.SetSource(&source);
        dsp.SetFormat(TJEBStreamFormat::Create(sf32Float, 2, kDspRate));
    }
    // Pulls one block and returns the frames that arrived, so a short read shows up as a shorter
    // vector. Each call continues where the last one stopped in the source.
    std::vector<float> Block(Integer frames = 4096) {
        TJEBSamples s(2, frames);
        dsp.GetData(s);
        return {s.Items(), s.Items() + std::size_t(s.Count()) * 2};
    }
};

// The enhancer at value 3 over one stereo frame.
void Enhance(float& l, float& r) {
    // The mean is taken before l is overwritten. Example: 0.4 and 0.2 have the mean 0.3 and become
    // 0.6 and 0.0, so the distance between the channels triples.
    const float mean = (l + r) / 2;
    l = mean + 3 * (l - mean);
    r = mean + 3 * (r - mean);
}

} // namespace

TEST(DSPManager, NineFiltersInProcessingOrder) {
    TJEBDSPManager dsp;
    std::vector<std::string> names;
    for (Integer i = 0; i < dsp.Filters().Count(); ++i) {
        EXPECT_FALSE(dsp.Filters()[i]->Active());
        EXPECT_EQ(dsp.Filters()[i]->Manager(), &dsp);
        names.push_back(rtl::Utf16ToUtf8(dsp.Filters()[i]->ClassName()));
    }
    // The order affects the sound, since each filter works on the result of the one before it.
    // Moving a filter also moves the equalizer's index, checked below.
    EXPECT_EQ(names,
              (std::vector<std::string>{"TJEBDMOChorusFilter", "TJEBDMOEchoFilter", "TJEBEnhancer",
                                        "TJEBFFTEqualizer", "TJEBDMOFlangerFilter", "TJEBDMOReverbFilter",
                                        "TJEBTrueBass", "TJEBVoiceRemover", "TJEBNormalizer"}));
    EXPECT_EQ(dsp.Filters()[3], dsp.Equalizer());
    // The format reaches every filter, also one registered afterwards.
    dsp.SetFormat(TJEBStreamFormat::Create(sf32Float, 6, 48000));
    EXPECT_EQ(dsp.Reverb()->Channels(), 6);
    EXPECT_EQ(dsp.Normalizer()->SampleRate(), 48000);
    // This adds a second voice remover after the format was set, so Register itself has to pass
    // the current format on.
    EXPECT_EQ(dsp.Register<TJEBVoiceRemover>()->SampleRate(), 48000);
}

// The block after a switch plays the old chain for n - 2c frames (the last c falling to
// silence) and then the new one rising over c frames, c = min(n / 2, 512).
TEST(DSPManager, SwitchCrossFadesInsideTheNextBlock) {
    // The lengths cover each shape of the fade. 4096 gives c = 512 and b = 3072; 1536 gives b =
    // 512, an old part that is all ramp; 1024 gives b = 0, no old part; 301 gives c = 150 and b =
    // 1; 1 gives c = 0, no fade at all.
    for (Integer n : {4096, 1536, 1024, 301, 1}) {
        const std::vector<float> input = filtertest::Noise(std::size_t(2 * (4096 + n)), 5, 0.5f);
        Chain chain(input);
        const std::vector<float> first = chain.Block();
        // With all filters off the manager hands the frames on bit for bit.
        EXPECT_EQ(first, std::vector<float>(input.begin(), input.begin() + 2 * 4096));

        chain.dsp.Enhancer()->SetValue(3);
        EXPECT_TRUE(chain.dsp.HasPreviousChain());
        const std::vector<float> out = chain.Block(n);
        ASSERT_EQ(Integer(out.size()), 2 * n);
        EXPECT_FALSE(chain.dsp.HasPreviousChain());
        // c is the length of one ramp and b is the frame where the new chain takes over.
        const Integer c = std::min(n / 2, 512), b = n - 2 * c;
        for (Integer f = 0; f < n; ++f) {
            float l = input[std::size_t(2 * (4096 + f))], r = input[std::size_t(2 * (4096 + f) + 1)];
            float g;
            if (f < b) {
                // The fall is counted back from b, so a short old part starts already quiet: for n
                // = 301 frame 0 has gain 1/150. With c = 0 the first test holds and nothing is
                // divided by zero.
                g = f < b - c ? 1 : float(b - f) / float(c);
            } else {
                Enhance(l, r);
                // The new chain starts at gain 0 in frame b, and for n = 4096 it is at full gain
                // from frame 3584 on.
                g = f < b + c ? float(f - b) / float(c) : 1;
            }
            ASSERT_NEAR(out[std::size_t(2 * f)], l * g, 1e-5f) << n << " frame " << f;
            ASSERT_NEAR(out[std::size_t(2 * f + 1)], r * g, 1e-5f) << n << " frame " << f;
        }
        if (n == 4096) {
            // 2560 frames of the old sound at full gain, then the ramps.
            EXPECT_EQ(out[2 * 2560], input[2 * (4096 + 2560)]);
            EXPECT_FLOAT_EQ(out[2 * 2561], input[2 * (4096 + 2561)] * 511 / 512);
        }
    }
}

TEST(DSPManager, OneSnapshotForSwitchesBeforeTheBlockAndNoneAfterAFlush) {
    const std::vector<float> input = filtertest::Noise(2 * 3 * 4096, 6, 0.5f);
    Chain chain(input);
    chain.Block();
    // Two switches come before one block. A second snapshot would already contain the enhancer,
    // and the first frames would then not match the plain input.
    chain.dsp.Enhancer()->SetValue(3);
    chain.dsp.VoiceRemover()->SetActive(true);
    std::vector<float> out = chain.Block();
    // The old part is the chain before both switches: the frames as they came.
    EXPECT_EQ(out[0], input[2 * 4096]);
    EXPECT_EQ(out[1], input[2 * 4096 + 1]);
    // Frame 4000 lies past the rise, which ends at 3584, so the new chain is heard alone. The
    // enhancer runs before the voice remover, hence Enhance first and the difference r - l after
    // it.
    float l = input[2 * (4096 + 4000)], r = input[2 * (4096 + 4000) + 1];
    Enhance(l, r);
    EXPECT_NEAR(out[2 * 4000], r - l, 1e-5f);

    // Value 1 turns the enhancer off and so makes a snapshot, which the flush then discards. The
    // next block must therefore be the new chain from its first frame, at full gain.
    chain.dsp.Enhancer()->SetValue(1);
    chain.dsp.Flush();
    EXPECT_FALSE(chain.dsp.HasPreviousChain());
    out = chain.Block();
    for (Integer f = 0; f < 4096; ++f) {
        // The input goes on at frame 8192, the third block: flushing this source does not rewind
        // it.
        const float l2 = input[std::size_t(2 * (8192 + f))], r2 = input[std::size_t(2 * (8192 + f) + 1)];
        ASSERT_NEAR(out[std::size_t(2 * f)], r2 - l2, 1e-6f) << f;
    }
    EXPECT_EQ(chain.source.flushes, 1);
}

// A sine through a switch of the equalizer (a 1024-frame delay and +6 dB of bass) has no step
// larger than the sine's own, where switching without the fade would jump.
TEST(DSPManager, SwitchingTheEqualizerDoesNotClick) {
    const Integer frames = 6 * 4096;
    const std::vector<float> input = pipetest::Sine(110, kDspRate, frames, 2, 0.4f);
    Chain chain(input);
    // The bands are set while the equalizer is off, leaving blocks 2 and 4 as the places where the
    // sound switches.
    for (Integer b = 0; b < 3; ++b)
        chain.dsp.Equalizer()->SetEqBand(b, 6);
    std::vector<float> out;
    for (Integer block = 0; block < 6; ++block) {
        if (block == 2) chain.dsp.Equalizer()->SetActive(true);
        if (block == 4) chain.dsp.Equalizer()->SetActive(false);
        const std::vector<float> b = chain.Block();
        out.insert(out.end(), b.begin(), b.end());
    }
    ASSERT_EQ(Integer(out.size()), 2 * frames);
    // The steepest step of a sine is its amplitude times the phase per frame, here about 0.0063. A
    // boost of 6 dB is a factor of about 1.995, so the boosted sine can itself step almost twice
    // as far, which is why the limit is 2.
    const float sineStep = 0.4f * float(2 * M_PI * 110 / kDspRate);
    EXPECT_LT(pipetest::LargestStep(out, 2, 0), 2 * sineStep);
    EXPECT_LT(pipetest::LargestStep(out, 2, 1), 2 * sineStep);

    // The same switch without the manager: the delayed, louder sound starts at once.
    auto eq = filtertest::Make<TJEBFFTEqualizer>(2, kDspRate);
    for (Integer b = 0; b < 3; ++b)
        eq->SetEqBand(b, 6);
    eq->SetActive(true);
    std::vector<float> hard(input.begin(), input.begin() + 4 * 4096 * 2);
    // The equalizer runs from frame 8192 on and its output is put back behind the untouched first
    // half. Its delay makes that part begin with silence, so the sine breaks off at the joint.
    std::vector<float> tail(hard.begin() + 2 * 4096 * 2, hard.end());
    filtertest::RunFilter(*eq, tail, 2);
    std::copy(tail.begin(), tail.end(), hard.begin() + 2 * 4096 * 2);
    EXPECT_GT(pipetest::LargestStep(hard, 2, 0), 4 * sineStep);
}

TEST(DSPManager, ResetEffectsKeepsTheEqualizer) {
    TJEBDSPManager dsp;
    dsp.Equalizer()->SetEqBand(4, 7);
    dsp.SetPreamp(-3);
    dsp.Equalizer()->SetActive(true);
    dsp.Enhancer()->SetValue(4);
    dsp.Echo()->SetValue(0.5f);
    dsp.TrueBass()->SetLevel(1);
    dsp.ResetEffects();
    EXPECT_FALSE(dsp.Enhancer()->Active());
    // The enhancer is neutral at 1, not 0: it scales the distance from the mean, and a factor of 1
    // leaves the frame as it was.
    EXPECT_EQ(dsp.Enhancer()->Value(), 1);
    EXPECT_FALSE(dsp.Echo()->Active());
    EXPECT_EQ(dsp.TrueBass()->Level(), 0);
    EXPECT_TRUE(dsp.Equalizer()->Active());
    EXPECT_EQ(dsp.Equalizer()->GetEqBand(4), 7);
    EXPECT_EQ(dsp.GetPreamp(), -3);
}

// Change notices come on the setter's thread; those of a switch only after the stage lock is
// free again, so a handler may wait for the pulling thread.
TEST(DSPManager, ChangeNoticesOutsideTheStageLock) {
    struct Listener {
        TJEBDSPManager* dsp;
        std::vector<Integer> codes;
        std::vector<bool> lockFree;
        void Changed(TObject* sender, Integer code) {
            EXPECT_EQ(sender, dsp);
            codes.push_back(code);
            bool free = false;
            // The lock is tried from another thread because a lock that lets its holder in again
            // would look free from the handler's own thread.
            std::thread t([&] {
                free = dsp->Lock().TryEnter(5);
                if (free) dsp->Lock().Leave();
            });
            // The result is written by the other thread through a reference, so it may be read
            // only after the join.
            t.join();
            lockFree.push_back(free);
        }
    };
    TJEBDSPManager dsp;
    Listener listener{&dsp, {}, {}};
    dsp.OnChange = TJEBFilterChangedEvent(&listener, &Listener::Changed);
    dsp.Enhancer()->SetValue(2); // switch, then the value
    dsp.Equalizer()->SetEqBand(0, 3);
    dsp.VoiceRemover()->SetActive(true);
    EXPECT_EQ(listener.codes, (std::vector<Integer>{3, 3, 1, 7}));
    EXPECT_EQ(listener.lockFree, (std::vector<bool>{true, true, true, true}));
}

TEST(DSPManager, BlockPathAllocatesNothingAlsoAcrossASwitch) {
    if (!alloc_count::Install()) GTEST_SKIP() << "no sanitizer malloc hooks";
    // Twenty blocks are more than the eleven pulled below, so the source does not run dry during a
    // measurement.
    const std::vector<float> input = filtertest::Noise(2 * 20 * 4096, 7, 0.3f);
    Chain chain(input);
    chain.dsp.Equalizer()->SetActive(true);
    chain.dsp.Enhancer()->SetValue(2);
    TJEBSamples block(2, 4096);
    const auto pull = [&] {
        block.Flush(false);
        chain.dsp.GetData(block);
    };
    // The first pull carries the fade left by the two switches above, so the measured loop starts
    // in steady running.
    pull();
    pull();
    EXPECT_EQ(alloc_count::During([&] {
                  for (Integer i = 0; i < 8; ++i)
                      pull();
              }),
              0);
    chain.dsp.Normalizer()->SetActive(true); // the snapshot is made here, on this thread
    // This pull contains the whole fade, with both chains at work, and must manage without new
    // memory.
    EXPECT_EQ(alloc_count::During(pull), 0);
    EXPECT_EQ(block.Count(), 4096);
}

TEST(DSPManager, MixSamplesAddsWritesOrCopiesWithTheFade) {
    const float source[6] = {1, 2, 3, 4, 5, 6};
    float target[6] = {10, 10, 10, 10, 10, 10};
    TJEBVolume unity(1);
    // The 10s must vanish, since without adding the target is overwritten.
    JEBMixSamples(target, source, 3, false, unity, 2);
    EXPECT_EQ(std::vector<float>(target, target + 6), std::vector<float>(source, source + 6));
    TJEBVolume half(0.5f);
    // Adding at half gain to the copy made above gives 1 + 0.5 x 1 = 1.5 for the first sample and
    // 6 + 0.5 x 6 = 9 for the last.
    JEBMixSamples(target, source, 3, true, half, 2);
    EXPECT_EQ(std::vector<float>(target, target + 6), (std::vector<float>{1.5f, 3, 4.5f, 6, 7.5f, 9}));
    TJEBVolume fade(1);
    // The gain goes from 1 to 0 over two frames, so the three frames are scaled by 1, 0.5 and 0.
    // Both channels of a frame share one gain: 3 and 4 become 1.5 and 2.
    fade.Fade(0, 2, 0);
    JEBMixSamples(target, source, 3, false, fade, 2);
    EXPECT_EQ(std::vector<float>(target, target + 6), (std::vector<float>{1, 2, 1.5f, 2, 0, 0}));
    EXPECT_FALSE(fade.Fading());
}
