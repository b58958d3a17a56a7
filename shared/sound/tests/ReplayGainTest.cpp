/*
 * Checks the loudness calculator against metaflac's gain and peak tags, then against worked
 * numbers for rates, silence, short input and peaks. In the metaflac tests sox writes a FLAC and a
 * raw float copy of it, metaflac tags the FLAC, and Scan feeds the raw floats to Calculate in
 * blocks before the results are read. The album run keeps one calculator for its tracks, with
 * Reset before a track and TrackScanFinish after it. The last test covers the options object:
 * clamping, change notices, and the round trip through an ini file.
 */
#include "shared/sound/JEB.Analysis.ReplayGain.h"

#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/tests/AllocationCounter.h"
#include "shared/sound/tests/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// Takes the calculator by reference to the track type, so the album calculator goes through here
// too and keeps what it gathered between calls.
void Scan(TJEBAnalysisReplayGainCalculator& calc, const std::vector<float>& frames, Integer channels) {
    soundtest::FeedBlocks(frames, channels, [&](TJEBSamples& block) { calc.Calculate(block); });
}

// "REPLAYGAIN_TRACK_GAIN=+8.76 dB" lines of metaflac into name -> value.
std::map<std::string, double> Tags(const std::string& file) {
    std::string out;
    zolv::testing::RunTool({"metaflac", "--show-tag=REPLAYGAIN_TRACK_GAIN",
                            "--show-tag=REPLAYGAIN_ALBUM_GAIN", "--show-tag=REPLAYGAIN_TRACK_PEAK", file},
                           &out);
    std::map<std::string, double> tags;
    std::size_t pos = 0;
    while (pos < out.size()) {
        const std::size_t end = out.find('\n', pos);
        // On a last line without a newline end is npos, and substr cuts the oversized length to
        // what is left.
        const std::string line = out.substr(pos, end - pos);
        const std::size_t eq = line.find('=');
        // strtod stops at the space before the unit, so "+8.76 dB" gives 8.76. Lines without '='
        // are skipped.
        if (eq != std::string::npos) tags[line.substr(0, eq)] = std::strtod(line.c_str() + eq + 1, nullptr);
        pos = end == std::string::npos ? out.size() : end + 1;
    }
    return tags;
}

const TJEBStreamFormat kStereo44 = TJEBStreamFormat::Create(sf32Float, 2, 44100);

} // namespace

TEST(ReplayGain, TrackAndAlbumAgreeWithMetaflac) {
    ZOLV_REQUIRE_TOOL("sox");
    ZOLV_REQUIRE_TOOL("metaflac");
    const auto dir = zolv::testing::MakeTempDir("rg");
    struct Track {
        std::string name;
        std::vector<std::string> synth;
    };
    // Equal channels, so that the loudest-channel measure and the reference's channel mean agree.
    const std::vector<Track> album = {
        {"pink", {"synth", "6", "pinknoise", "vol", "0.25", "remix", "1", "1"}},
        {"sine", {"synth", "4", "sine", "1000", "vol", "0.5"}},
        {"sweep", {"synth", "5", "sine", "100-8000", "vol", "0.1"}},
    };
    std::vector<std::string> files;
    for (const auto& t : album) {
        std::vector<std::string> argv = {
            "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", (dir / (t.name + ".flac")).string()};
        argv.insert(argv.end(), t.synth.begin(), t.synth.end());
        ASSERT_EQ(zolv::testing::RunTool(argv), 0) << t.name;
        files.push_back((dir / (t.name + ".flac")).string());
    }
    // The files go into one call because metaflac works out the album gain over the files it is
    // given together.
    std::vector<std::string> add = {"metaflac", "--add-replay-gain"};
    add.insert(add.end(), files.begin(), files.end());
    ASSERT_EQ(zolv::testing::RunTool(add), 0);

    TJEBAlbumReplayGainCalculator calc(kStereo44);
    ASSERT_TRUE(calc.Supported());
    // A window is 50 ms: 44100 / 20 = 2205 frames.
    EXPECT_EQ(calc.Window(), 2205);
    double albumGain = 0;
    for (const auto& file : files) {
        const std::string raw = file + ".raw";
        ASSERT_EQ(zolv::testing::RunTool({"sox", file, "-t", "f32", raw}), 0);
        // Clears the track's figures only; the album's must survive it, or the album gain read
        // after the loop would cover just the last track.
        calc.Reset();
        Scan(calc, soundtest::ReadFloats(raw), 2);
        calc.TrackScanFinish();
        const auto tags = Tags(file);
        // Stops here if metaflac left a tag out, since tags.at() below would throw.
        ASSERT_EQ(tags.size(), 3u) << file;
        EXPECT_NEAR(calc.GetValue(), tags.at("REPLAYGAIN_TRACK_GAIN"), 0.1) << file;
        EXPECT_NEAR(calc.Peak(), tags.at("REPLAYGAIN_TRACK_PEAK"), 1e-4) << file;
        // Each file carries the same album gain, so it does not matter that the last one read
        // wins.
        albumGain = tags.at("REPLAYGAIN_ALBUM_GAIN");
    }
    EXPECT_NEAR(calc.GetAlbumGain(), albumGain, 0.1);
    // The sine at volume 0.5 sets the album peak; the noise is held to 0.25 and the sweep to 0.1.
    EXPECT_NEAR(calc.AlbumPeak(), 0.5, 1e-3);
    calc.ResetAlbumGainInfo();
    EXPECT_EQ(calc.GetAlbumGain(), 0.0f);
    EXPECT_EQ(calc.AlbumPeak(), 0.0f);
}

TEST(ReplayGain, MonoAt48kAgreesWithMetaflac) {
    ZOLV_REQUIRE_TOOL("sox");
    ZOLV_REQUIRE_TOOL("metaflac");
    const auto dir = zolv::testing::MakeTempDir("rg48");
    const std::string file = (dir / "m.flac").string(), raw = file + ".raw";
    ASSERT_EQ(zolv::testing::RunTool({"sox", "-n", "-r", "48000", "-c", "1", "-b", "24", file, "synth", "5",
                                      "brownnoise", "vol", "0.3"}),
              0);
    ASSERT_EQ(zolv::testing::RunTool({"metaflac", "--add-replay-gain", file}), 0);
    ASSERT_EQ(zolv::testing::RunTool({"sox", file, "-t", "f32", raw}), 0);
    TJEBAnalysisReplayGainCalculator calc(TJEBStreamFormat::Create(sf32Float, 1, 48000));
    Scan(calc, soundtest::ReadFloats(raw), 1);
    EXPECT_NEAR(calc.GetValue(), Tags(file).at("REPLAYGAIN_TRACK_GAIN"), 0.1);
}

// Rates above 48 kHz expect the index and window of half their rate: 96000 gives 48000 / 20 = 2400
// frames. At 11025 the window is 551.25 frames, cut to 551. The index and window given for 37800
// are fillers that the loop does not compare.
TEST(ReplayGain, RatesWindowsAndSilence) {
    const struct {
        Integer rate;
        bool supported;
        TJEBAnalysisReplayGainSampleRate index;
        Integer window;
    } rates[] = {{96000, true, sr48000, 2400}, {88200, true, sr44100, 2205}, {44100, true, sr44100, 2205},
                 {11025, true, sr11025, 551},  {8000, true, sr8000, 400},    {37800, false, sr48000, 0}};
    for (const auto& r : rates) {
        TJEBAnalysisReplayGainCalculator c(TJEBStreamFormat::Create(sf32Float, 2, r.rate));
        EXPECT_EQ(c.Supported(), r.supported) << r.rate;
        if (r.supported) {
            EXPECT_EQ(c.RateIndex(), r.index) << r.rate;
            EXPECT_EQ(c.Window(), r.window) << r.rate;
        }
    }
    // An unsupported rate measures nothing.
    TJEBAnalysisReplayGainCalculator none(TJEBStreamFormat::Create(sf32Float, 2, 37800));
    // 10000 frames are several 50 ms windows at this rate, so the zeros below come from the rate
    // and not from too little input.
    Scan(none, std::vector<float>(20000, 0.5f), 2);
    EXPECT_EQ(none.GetValue(), 0.0f);
    EXPECT_EQ(none.Peak(), 0.0f);

    // Silence lands in the lowest bin: the reference level itself.
    TJEBAnalysisReplayGainCalculator silent(kStereo44);
    // Two seconds of stereo are 88200 frames, which make 88200 / 2205 = 40 windows, all counted in
    // bin 0.
    Scan(silent, std::vector<float>(44100 * 2 * 2, 0.0f), 2);
    EXPECT_EQ(silent.Histogram()[0], 40);
    EXPECT_FLOAT_EQ(silent.GetValue(), 64.82f);
    // On the fly the gain is capped at +5 dB and moves by at most 12288/44100 dB per call.
    silent.SetOnTheFly(true);
    float last = 0;
    // One step is about 0.279 dB, so 5 dB takes 18 calls; 30 leave room to show that the gain then
    // stays at the cap.
    for (Integer i = 0; i < 30; ++i) {
        const float g = silent.GetValue();
        EXPECT_LE(g - last, 12288.0f / 44100 + 1e-6f);
        last = g;
    }
    EXPECT_FLOAT_EQ(last, 5.0f);

    // Less than one window: nothing measured.
    TJEBAnalysisReplayGainCalculator shortOne(kStereo44);
    // One frame short of a window. The peak is still found, as it follows the samples and does not
    // wait for a window to fill.
    Scan(shortOne, std::vector<float>(2204 * 2, 0.5f), 2);
    EXPECT_EQ(shortOne.GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(shortOne.Peak(), 0.5f);
    // Three windows of a loud square wave: the loudest window still decides.
    std::vector<float> square(2205 * 3 * 2);
    // The index runs over interleaved floats: 40 of them are 20 frames, so the wave repeats every
    // 40 frames, about 1102 Hz. As 40 is even, both channels of a frame get the same value.
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 40) % 2 ? 0.5f : -0.5f;
    TJEBAnalysisReplayGainCalculator three(kStereo44);
    Scan(three, square, 2);
    // A negative gain means the signal is louder than the reference level.
    EXPECT_LT(three.GetValue(), 0.0f);
    three.Reset();
    EXPECT_EQ(three.GetValue(), 0.0f);
    EXPECT_EQ(three.Peak(), 0.0f);
}

TEST(ReplayGain, StartingFrameAndAllocationFreeBlocks) {
    TJEBAnalysisReplayGainCalculator c(kStereo44);
    TJEBSamples block(2, 4096);
    std::vector<float> data(8192, 0.25f);
    data[0] = 0.9f; // before the first analysed frame
    Integer n = 4096;
    block.LoadFrom(data.data(), n);
    // Starting at frame 1 leaves out frame 0, which holds the 0.9; counting it would make the peak
    // 0.9.
    c.Calculate(block, 1);
    EXPECT_FLOAT_EQ(c.Peak(), 0.25f);
    if (!alloc_count::Install()) GTEST_SKIP() << "needs a sanitizer build for the malloc hooks";
    // 50 blocks of 4096 frames cross more than 90 window ends, so closing a window is covered as
    // well as adding samples. GetValue is inside the count too.
    EXPECT_EQ(alloc_count::During([&] {
                  for (Integer i = 0; i < 50; ++i)
                      c.Calculate(block);
                  c.GetValue();
              }),
              0);
}

namespace {
// Counts notices; the signature is the one TNotifyEvent calls.
struct TChangeCounter {
    int count = 0;
    void Changed(TObject*) { ++count; }
};
} // namespace

TEST(ReplayGainOptions, ClampsBatchesAndRoundTrips) {
    TJEBReplayGainOptions o;
    EXPECT_FALSE(o.Active());
    EXPECT_FLOAT_EQ(o.Default(), 1.0f);
    EXPECT_FLOAT_EQ(o.Preamp(), 1.0f);
    EXPECT_EQ(o.Source(), rgsTrack);
    TChangeCounter counter;
    o.OnChanged = TNotifyEvent(&counter, &TChangeCounter::Changed);
    o.SetPreamp(40);
    EXPECT_FLOAT_EQ(o.Preamp(), 10.0f);
    // 12 is limited to 10, the value already held. The count of 2 below is made up of the first
    // SetPreamp and SetDefault.
    o.SetPreamp(12); // clamps to the same value: no notice
    o.SetDefault(-30);
    EXPECT_FLOAT_EQ(o.Default(), -25.0f);
    EXPECT_EQ(counter.count, 2);
    // Between BeginUpdate and EndUpdate the notices are held back, and three changes come out as
    // one: the count goes from 2 to 3.
    o.BeginUpdate();
    o.SetActive(true);
    o.SetSource(rgsAlbum);
    o.SetSettings({rgmOnFly});
    EXPECT_EQ(counter.count, 2);
    o.EndUpdate();
    EXPECT_EQ(counter.count, 3);

    TVUXIniFile ini;
    // A default of 0 is stored by leaving its key out, and loading turns the missing key back into
    // 0.
    o.SetDefault(0);
    o.ConfigSave(ini);
    EXPECT_TRUE(ini.ExistsKey(u"ZOLVSoundOut", u"ReplayGain"));
    EXPECT_FALSE(ini.ExistsKey(u"ZOLVSoundOut", u"ReplayGainPredefined"));
    EXPECT_FALSE(ini.ExistsKey(u"ZOLVSoundOut", u"ReplayGainDefault"));
    EXPECT_EQ(ini.ReadString(u"ZOLVSoundOut", u"ReplayGainPreamp", u""), u"10");
    TJEBReplayGainOptions back;
    back.ConfigLoad(ini);
    EXPECT_TRUE(back.Active());
    EXPECT_EQ(back.Source(), rgsAlbum);
    EXPECT_TRUE(back.Settings() == TJEBAnalysisReplayGainSettings({rgmOnFly}));
    EXPECT_FLOAT_EQ(back.Preamp(), 10.0f);
    EXPECT_FLOAT_EQ(back.Default(), 0.0f);
    TJEBReplayGainOptions copy;
    copy.Assign(&back);
    EXPECT_TRUE(copy.Active());
    EXPECT_FLOAT_EQ(copy.Preamp(), 10.0f);
    // Missing keys read as their defaults.
    TVUXIniFile empty;
    // copy holds Active and a preamp of 10 at this point, so this shows that loading overwrites
    // old values. The preamp becomes 0, not the 1 of a newly made object.
    copy.ConfigLoad(empty);
    EXPECT_FALSE(copy.Active());
    EXPECT_FLOAT_EQ(copy.Preamp(), 0.0f);
}
