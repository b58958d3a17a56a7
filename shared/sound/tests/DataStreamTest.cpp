#include "shared/sound/JEB.DataStream.h"
#include "shared/sound/JEB.Decoders.h"
#include "shared/sound/tests/AllocationCounter.h"
#include "shared/sound/tests/PipelineTestSupport.h"
#include "shared/sound/tests/TrackTestSupport.h"

#include <gtest/gtest.h>

using tracktest::Pcm16;
using tracktest::TMemoryDecoder;

namespace {

constexpr Integer kStreamRate = 8000;

// A ramp that tells every frame apart: frame i of channel c is (i % 20000) / 20000 ± c / 4.
float StreamRamp(Integer i, Integer c) {
    return float(i % 20000) / 40000.0f + (c ? -0.25f : 0.25f);
}

ComPtr<TMemoryDecoder> StreamRampDecoder(double seconds, Integer channels = 2, Integer rate = kStreamRate) {
    const Integer frames = Integer(seconds * rate);
    return ComPtr<TMemoryDecoder>(new TMemoryDecoder(Pcm16(frames, channels, StreamRamp), rate, channels));
}

std::unique_ptr<TJEBDataStream> Open(IZOLVAudioDecoder* decoder, IZOLVVirtualFile* virtualFile = nullptr,
                                     Integer rate = kStreamRate, Integer channels = 2) {
    TJEBErrorLog log;
    TJEBSourceParams params(&log);
    params.SetFileName(u"/music/album.flac");
    params.VirtualFile = virtualFile;
    return std::make_unique<TJEBDataStream>(decoder, 0, &params,
                                            TJEBStreamFormat::Create(sf32Float, channels, rate));
}

// Everything the stream gives, frame by frame.
std::vector<float> Drain(TJEBDataStream& s, Integer channels = 2) {
    return pipetest::PullAll(s, channels, 1000);
}

float StreamQuantised(Integer i, Integer c) {
    return float(SmallInt(std::lround(StreamRamp(i, c) * 32767.0))) / 32768.0f;
}

} // namespace

// A cue track from 60 to 120 s: 60 s long, the decoder placed at 60 s at once, position 0 is the
// decoder's 60 s, and playback stops at 120 s although the file goes on.
TEST(DataStream, FilePartIsClippedToItsTimes) {
    const auto decoder = StreamRampDecoder(130);
    const auto part = tracktest::VirtualFile(u"/music/album.cue:2", 60, 120);
    const auto s = Open(decoder.Get(), part.Get());
    EXPECT_TRUE(s->IsFilePart());
    EXPECT_EQ(s->FileURI(), u"/music/album.cue:2");
    EXPECT_DOUBLE_EQ(s->GetDuration(), 60);
    EXPECT_EQ(decoder->GetPosition(), Int64(60 * kStreamRate) * 4);
    EXPECT_NEAR(s->GetPosition(), 0, 1e-9);
    const std::vector<float> out = Drain(*s);
    ASSERT_EQ(Integer(out.size()) / 2, 60 * kStreamRate);
    for (Integer f : {0, 1, 12345, 60 * kStreamRate - 1})
        for (Integer c = 0; c < 2; ++c)
            ASSERT_EQ(out[std::size_t(2 * f + c)], StreamQuantised(60 * kStreamRate + f, c)) << f;
    EXPECT_FALSE(s->GetHasData());
    EXPECT_EQ(decoder->GetPosition(), Int64(120 * kStreamRate) * 4);
    EXPECT_NEAR(s->GetPosition(), 60, 1e-9);
}

TEST(DataStream, PartEdgesAndWholeFiles) {
    struct Case {
        double start, finish;
        bool realTime;
        bool part;
        double duration;
    };
    const Case cases[] = {
        {10, 19.9995, false, true, 10}, // within 1 ms of the end: the file's end
        {10, 25, false, true, 10},      // past the end: cut to it
        {-1, 15, false, false, 20},     // no readable start: the whole file
        {5, 15, true, false, 20},       // real time: never a part
        {12, 12, false, false, 20},
    };
    for (const Case& k : cases) {
        const auto decoder = StreamRampDecoder(20);
        decoder->realTime = k.realTime;
        const auto vf = tracktest::VirtualFile(u"/music/a.cue:1", k.start, k.finish);
        const auto s = Open(decoder.Get(), vf.Get());
        EXPECT_EQ(s->IsFilePart(), k.part) << k.start << " " << k.finish;
        EXPECT_NEAR(s->GetDuration(), k.duration, 1e-9) << k.start << " " << k.finish;
    }
    // A decoder that cannot seek is not asked to.
    const auto fixed = StreamRampDecoder(20);
    fixed->seekable = false;
    const auto s = Open(fixed.Get());
    EXPECT_FALSE(s->GetSeekable());
    EXPECT_FALSE(s->SetPosition(5));
    EXPECT_EQ(fixed->seeks.load(), 0);
}

TEST(DataStream, SeeksOnlyWhenThePositionMoves) {
    const auto decoder = StreamRampDecoder(20);
    const auto s = Open(decoder.Get());
    EXPECT_EQ(decoder->seeks.load(), 0); // start position 0: already there
    TJEBSamples block(2, 800);
    s->GetData(block);
    EXPECT_NEAR(s->GetPosition(), 0.1, 1e-9);
    EXPECT_FALSE(s->SetPosition(0.105));
    EXPECT_EQ(decoder->seeks.load(), 0);
    EXPECT_TRUE(s->SetPosition(7.5));
    s->Flush();
    EXPECT_NEAR(s->GetPosition(), 7.5, 1e-9);
    block.Flush(false);
    s->GetData(block);
    EXPECT_EQ(block.Items()[0], StreamQuantised(60000, 0));
    EXPECT_TRUE(s->SetPosition(99)); // clamped to the end
    s->Flush();
    EXPECT_NEAR(s->GetPosition(), 20, 1e-9);
}

// The gain from the settings and tags: stored values with the preamp, the default when nothing
// is stored, or a measurement on the fly.
TEST(DataStream, ReplayGainFactors) {
    struct Case {
        TJEBAnalysisReplayGainSettings settings;
        TJEBAnalysisReplayGainSource source;
        float albumGain, trackGain, defaultGain, preamp;
        bool active, known;
        float value;
    };
    const Case cases[] = {
        {{rgmPredefined}, rgsAlbum, 0, -6.5f, 0, 2, true, true, -4.5f},
        {{rgmPredefined}, rgsAlbum, -3, -6.5f, 0, 0, true, true, -3},
        {{rgmPredefined}, rgsTrack, -3, -6.5f, 0, 0, true, true, -6.5f},
        {{}, rgsTrack, -3, -6.5f, -3, 0, true, true, -3},
        {{}, rgsTrack, 0, 0, 0, 0, false, true, 0},
        {{rgmPredefined}, rgsTrack, 0, 0, 4, -1, true, true, 3},
    };
    for (const Case& k : cases) {
        const auto decoder = StreamRampDecoder(2);
        const auto s = Open(decoder.Get());
        s->FileInfo().SetAlbumGain(k.albumGain);
        s->FileInfo().SetTrackGain(k.trackGain);
        TJEBReplayGainOptions o;
        o.SetActive(true);
        o.SetSettings(k.settings);
        o.SetSource(k.source);
        o.SetDefault(k.defaultGain);
        o.SetPreamp(k.preamp);
        s->SetReplayGainOptions(o);
        EXPECT_EQ(s->ReplayGainActive(), k.active) << k.value;
        EXPECT_EQ(s->ReplayGainKnown(), k.known) << k.value;
        EXPECT_FLOAT_EQ(s->ReplayGainValue(), k.value);
        const std::vector<float> out = Drain(*s);
        const float factor = k.active ? float(std::pow(10.0, k.value / 20.0)) : 1;
        for (Integer f : {0, 5000, 15999})
            ASSERT_FLOAT_EQ(out[std::size_t(2 * f)], StreamQuantised(f, 0) * factor) << k.value;
    }
}

// On the fly the gain follows the measurement plus the preamp, block by block.
TEST(DataStream, ReplayGainOnTheFly) {
    const Integer rate = 44100;
    const std::vector<float> sine = pipetest::Sine(1000, rate, 10 * rate, 2, 0.9f);
    const auto decoder = ComPtr<TMemoryDecoder>(new TMemoryDecoder(
        Pcm16(10 * rate, 2, [&](Integer i, Integer c) { return sine[std::size_t(2 * i + c)]; }), rate, 2));
    const auto s = Open(decoder.Get(), nullptr, rate);
    TJEBReplayGainOptions o;
    o.SetActive(true);
    o.SetSettings({rgmOnFly});
    o.SetPreamp(1);
    s->SetReplayGainOptions(o);
    EXPECT_TRUE(s->ReplayGainActive());
    EXPECT_FALSE(s->ReplayGainKnown());
    const std::vector<float> out = pipetest::PullAll(*s, 2, 4096);
    ASSERT_EQ(Integer(out.size()), 2 * 10 * rate);
    // A loud sine measures well below 0 dB: the value moves down from 0 toward it.
    EXPECT_LT(s->ReplayGainValue(), 0);
    const float tail = pipetest::PeakHz(out, 2, rate, 9 * rate, 10 * rate, 990, 1010);
    EXPECT_NEAR(tail, 1000, 1);
    float late = 0;
    for (Integer f = 9 * rate; f < 10 * rate; ++f)
        late = std::max(late, std::fabs(out[std::size_t(2 * f)]));
    EXPECT_NEAR(late, 0.9f * std::pow(10.0f, s->ReplayGainValue() / 20), 0.02f);
}

// Conversion, resampling, on-the-fly ReplayGain: nothing is allocated per block.
TEST(DataStream, BlockPathAllocatesNothing) {
    if (!alloc_count::Install()) GTEST_SKIP() << "no sanitizer malloc hooks";
    const auto decoder = StreamRampDecoder(30, 2, 44100);
    decoder->chunk = 1001; // reads end inside frames
    const auto s = Open(decoder.Get(), nullptr, 48000);
    TJEBReplayGainOptions o;
    o.SetActive(true);
    o.SetSettings({rgmOnFly});
    s->SetReplayGainOptions(o);
    TJEBSamples block(2, 4096);
    const auto pull = [&] {
        block.Flush(false);
        s->GetData(block);
    };
    for (Integer i = 0; i < 4; ++i)
        pull();
    EXPECT_EQ(alloc_count::During([&] {
                  for (Integer i = 0; i < 40; ++i)
                      pull();
              }),
              0);
    EXPECT_GT(block.Count(), 0);
}
