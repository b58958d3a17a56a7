#include "shared/sound/tests/AllocationCounter.h"
#include "shared/sound/tests/DecoderTestSupport.h"
#include "shared/sound/tests/PipelineTestSupport.h"
#include "shared/sound/tests/TrackTestSupport.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Filters.Equalizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

using tracktest::AsFloats;
using tracktest::Pcm16;
using tracktest::Pipeline;
using tracktest::TMemoryDecoder;
namespace zt = zolv::testing;

namespace {

constexpr Integer kFadeRate = 8000;

ComPtr<TMemoryDecoder> Constant(double seconds, float left, float right, Integer rate = kFadeRate) {
    const Integer frames = Integer(seconds * rate);
    return ComPtr<TMemoryDecoder>(
        new TMemoryDecoder(Pcm16(frames, 2, [&](Integer, Integer c) { return c ? right : left; }), rate, 2));
}

// Frame i of channel c: a ramp that tells every frame apart.
float FadeRamp(Integer i, Integer c) {
    return float(i % 16000) / 32000.0f + (c ? -0.25f : 0.25f);
}
float FadeQuantised(Integer i, Integer c) {
    return float(SmallInt(std::lround(FadeRamp(i, c) * 32767.0))) / 32768.0f;
}
ComPtr<TMemoryDecoder> FadeRampDecoder(double seconds, Integer rate = kFadeRate) {
    return ComPtr<TMemoryDecoder>(new TMemoryDecoder(Pcm16(Integer(seconds * rate), 2, FadeRamp), rate, 2));
}

void SetFading(Pipeline& p, TJEBStreamActivationReason reason, bool enabled, Integer crossMixing = 1000,
               Integer fadeIn = 1000, Integer fadeOut = 1000) {
    TJEBStreamOptions o;
    o.Assign(const_cast<TJEBStreamOptions*>(&p.stream.Options()));
    TJEBStreamFadingOptions& f = o.Fading(reason);
    f.SetEnabled(enabled);
    f.SetCrossMixingTime(crossMixing);
    f.SetFadeInTime(fadeIn);
    f.SetFadeOutTime(fadeOut);
    p.stream.SetOptions(o);
}

const TJEBStreamFormat kFloatDevice = TJEBStreamFormat::Create(sf32Float, 2, kFadeRate);

} // namespace

// Three parts cut from one signal at odd frames (WAV, FLAC, FLAC, made by sox and flac) follow
// each other without a gap or an overlap: the device gets the unsplit signal, sample for sample.
TEST(CrossfadingStream, GaplessTracksJoinSampleExactly) {
    ZOLV_REQUIRE_TOOL("sox");
    ZOLV_REQUIRE_TOOL("flac");
    soundtest::EnsureDecoders();
    const auto dir = zt::MakeTempDir("gapless");
    const std::string full = (dir / "full.wav").string();
    soundtest::RunOk({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", full, "synth", "2.5",
                      "pinknoise", "sine", "440", "gain", "-6"});
    const std::string parts[3] = {(dir / "1.wav").string(), (dir / "2.wav").string(),
                                  (dir / "3.wav").string()};
    soundtest::RunOk({"sox", full, parts[0], "trim", "0", "=33333s"});
    soundtest::RunOk({"sox", full, parts[1], "trim", "33333s", "=77777s"});
    soundtest::RunOk({"sox", full, parts[2], "trim", "77777s"});
    for (int i : {1, 2})
        soundtest::RunOk(
            {"flac", "-s", "-f", "-o", (dir / (std::to_string(i + 1) + ".flac")).string(), parts[i]});
    soundtest::RunOk({"sox", full, "-t", "raw", (dir / "full.raw").string()});
    const std::string expected = zt::ReadFileBytes(dir / "full.raw");

    Pipeline p(TJEBStreamFormat::Create(sf16, 2, 44100));
    SetFading(p, sarAutomatic, false);
    const std::filesystem::path files[3] = {parts[0], dir / "2.flac", dir / "3.flac"};
    soundtest::Opened opened[3];
    for (int i = 0; i < 3; ++i) {
        soundtest::OpenFile(files[i], opened[i]);
        ASSERT_EQ(opened[i].result, S_OK) << files[i];
        // The first starts at once; the others wait and follow.
        EXPECT_EQ(p.Add(opened[i].decoder.Get()), i == 0);
    }
    EXPECT_EQ(p.stream.PendingCount(), 2);
    const std::string out = p.PullAll();
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected) << "first difference at byte "
                                 << std::mismatch(out.begin(), out.end(), expected.begin()).first -
                                        out.begin();
    EXPECT_TRUE(p.stream.GetIsEmpty());
    EXPECT_EQ(p.messages.Count(WM_JEB_MAINSTREAMCHANGED), 4); // three tracks, then none
    EXPECT_EQ(p.messages.Count(WM_JEB_STREAMSFINISHED), 1);
    EXPECT_EQ(p.messages.Count(WM_JEB_STREAMTRIGGER, 2), 3);
}

// A user's change during playback: the new track fades in, the old one keeps its gain for the
// cross-mixing time less the fade-out time and then fades to silence.
TEST(CrossfadingStream, CrossfadeEnvelopes) {
    struct Case {
        Integer crossMixing, fadeIn, fadeOut;
    };
    for (const Case& k : {Case{5000, 1000, 2000}, Case{1000, 1000, 1000}, Case{3000, 0, 4000}}) {
        Pipeline p(kFloatDevice);
        SetFading(p, sarManual, true, k.crossMixing, k.fadeIn, k.fadeOut);
        SetFading(p, sarAutomatic, false); // A starts at full gain
        const auto a = Constant(10, 0.5f, 0), b = Constant(10, 0, 0.5f);
        EXPECT_TRUE(p.Add(a.Get()));
        p.Pull(kFadeRate);
        EXPECT_TRUE(p.Add(b.Get(), true));
        EXPECT_EQ(p.stream.ActiveCount(), 2);
        const std::vector<float> out = AsFloats(p.Pull(7 * kFadeRate));
        ASSERT_EQ(Integer(out.size()), 2 * 7 * kFadeRate);
        // B's first frame (gain 0 while fading in) follows what was buffered of A alone (the
        // stream's 200 ms and the rest of the mixer's block).
        Integer s = 0;
        while (s < 7 * kFadeRate && out[std::size_t(2 * s + 1)] == 0 && out[std::size_t(2 * s)] == 0.5f)
            ++s;
        if (k.fadeIn > 0) --s;
        ASSERT_GE(s, 0);
        ASSERT_LE(s, kFadeRate / 5 + 4096) << "at most the 200 ms buffer of A alone";
        const Integer hold = (k.crossMixing - std::min(k.crossMixing, k.fadeOut)) * kFadeRate / 1000;
        const Integer ramp = k.crossMixing * kFadeRate / 1000 - hold;
        const Integer rise = k.fadeIn * kFadeRate / 1000;
        for (Integer j = 0; s + j < 7 * kFadeRate; j += 97) {
            const float a0 = out[std::size_t(2 * (s + j))], b0 = out[std::size_t(2 * (s + j) + 1)];
            const float ga = j < hold ? 1 : j < hold + ramp ? 1 - float(j - hold) / float(ramp) : 0;
            const float gb = j < rise ? float(j) / float(rise) : 1;
            ASSERT_NEAR(a0, 0.5f * ga, 2e-3f) << k.crossMixing << "/" << k.fadeOut << " frame " << j;
            ASSERT_NEAR(b0, 0.5f * gb, 2e-3f) << k.crossMixing << "/" << k.fadeIn << " frame " << j;
        }
        // The old track is retired once it has faded out.
        EXPECT_EQ(p.stream.ActiveCount(), 1);
    }
}

// A cue-sheet track plays exactly its clip of the file.
TEST(CrossfadingStream, CuePartIsClippedToItsTimes) {
    Pipeline p(kFloatDevice);
    SetFading(p, sarManual, false);
    SetFading(p, sarAutomatic, false); // no fade-out at the end
    const auto d = FadeRampDecoder(12);
    const auto part = tracktest::VirtualFile(u"/music/live.cue:3", 2.5, 7.25);
    EXPECT_TRUE(p.Add(d.Get(), true, false, part.Get()));
    EXPECT_NEAR(p.stream.GetDuration(), 4.75, 1e-9);
    const std::vector<float> out = AsFloats(p.PullAll());
    ASSERT_EQ(Integer(out.size()), 2 * 38000);
    for (Integer f = 0; f < 38000; f += 37)
        ASSERT_EQ(out[std::size_t(2 * f + 1)], FadeQuantised(20000 + f, 1)) << f;
    EXPECT_EQ(out[2 * 37999], FadeQuantised(20000 + 37999, 0));
}

// The next virtual track of the same file continues the main track's decoder seamlessly.
TEST(CrossfadingStream, NextPartOfTheSameFileIsSeamless) {
    Pipeline p(kFloatDevice);
    SetFading(p, sarManual, false);
    SetFading(p, sarAutomatic, false);
    const auto d = FadeRampDecoder(6);
    const auto one = tracktest::VirtualFile(u"/music/live.cue:1", 0, 2.0001);
    const auto two = tracktest::VirtualFile(u"/music/live.cue:2", 2.0001, 4);
    p.Add(d.Get(), true, false, one.Get());
    // The player does this at the end trigger, a second before the part's end.
    std::vector<float> out = AsFloats(p.Pull(8000));
    p.messages.Clear();
    p.stream.InitializeFilePart(two.Get(), nullptr);
    EXPECT_EQ(p.messages.Count(WM_JEB_MAINSTREAMCHANGED), 1);
    const std::vector<float> rest = AsFloats(p.PullAll());
    out.insert(out.end(), rest.begin(), rest.end());
    ASSERT_EQ(Integer(out.size()), 2 * 4 * kFadeRate);
    for (Integer f = 0; f < 4 * kFadeRate; ++f)
        ASSERT_EQ(out[std::size_t(2 * f)], FadeQuantised(f, 0)) << f;
}

TEST(CrossfadingStream, ReplayGainFromTheStreamOptions) {
    Pipeline p(kFloatDevice);
    SetFading(p, sarManual, false);
    TJEBStreamOptions o;
    o.Assign(const_cast<TJEBStreamOptions*>(&p.stream.Options()));
    o.ReplayGain().SetActive(true);
    o.ReplayGain().SetDefault(-6);
    o.ReplayGain().SetPreamp(0);
    p.stream.SetOptions(o);
    const auto d = Constant(1, 0.5f, -0.25f);
    p.Add(d.Get(), true);
    const std::vector<float> out = AsFloats(p.PullAll());
    ASSERT_EQ(Integer(out.size()), 2 * kFadeRate);
    const float factor = float(std::pow(10.0, -6 / 20.0));
    EXPECT_FLOAT_EQ(out[100], 16384 / 32768.0f * factor);
    EXPECT_FLOAT_EQ(out[101], -8192 / 32768.0f * factor);
}

// Stored gains come from the file's tags (Vorbis comments of a FLAC file written by flac), read
// through the file manager, and scale the track: album or track gain with the preamp.
TEST(CrossfadingStream, ReplayGainFromTheFilesTags) {
    ZOLV_REQUIRE_TOOL("sox");
    ZOLV_REQUIRE_TOOL("flac");
    soundtest::EnsureDecoders(); // with the process's file manager
    const auto dir = zt::MakeTempDir("replaygain");
    const std::string wav = (dir / "tone.wav").string(), flac = (dir / "tone.flac").string();
    soundtest::RunOk({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "0.5", "sine", "500"});
    soundtest::RunOk({"flac", "-s", "-f", "--tag=REPLAYGAIN_TRACK_GAIN=-6.50 dB",
                      "--tag=REPLAYGAIN_ALBUM_GAIN=-3.00 dB", "-o", flac, wav});
    const auto play = [&](bool active, TJEBAnalysisReplayGainSource source, float preamp) {
        Pipeline p(TJEBStreamFormat::Create(sf32Float, 2, 44100));
        SetFading(p, sarManual, false);
        SetFading(p, sarAutomatic, false);
        TJEBStreamOptions o;
        o.ReplayGain().SetActive(active);
        o.ReplayGain().SetSettings({rgmPredefined});
        o.ReplayGain().SetSource(source);
        o.ReplayGain().SetPreamp(preamp);
        o.Fading(sarManual).SetEnabled(false);
        o.Fading(sarAutomatic).SetEnabled(false);
        p.stream.SetOptions(o);
        soundtest::Opened opened;
        soundtest::OpenFile(flac, opened);
        EXPECT_EQ(opened.result, S_OK);
        p.Add(opened.decoder.Get(), true, false, nullptr, 0, rtl::Utf8ToUtf16(flac));
        EXPECT_FLOAT_EQ(p.stream.GetMainStream()->GetSource()->FileInfo().GetTrackGain(), -6.5f);
        return AsFloats(p.PullAll());
    };
    const std::vector<float> plain = play(false, rgsTrack, 0);
    ASSERT_EQ(plain.size(), std::size_t(2 * 22050));
    struct Case {
        TJEBAnalysisReplayGainSource source;
        float preamp, dB;
    };
    for (const Case& k : {Case{rgsTrack, 0, -6.5f}, Case{rgsAlbum, 1.5f, -1.5f}}) {
        const std::vector<float> scaled = play(true, k.source, k.preamp);
        ASSERT_EQ(scaled.size(), plain.size());
        const float factor = float(std::pow(10.0, k.dB / 20.0));
        for (std::size_t i = 0; i < plain.size(); i += 101)
            ASSERT_FLOAT_EQ(scaled[i], plain[i] * factor) << k.dB << " at " << i;
    }
}

// Which loads start at once: a user's choice always (a cut when it is shorter than the
// cross-mixing time), an automatic load only when it can cross-mix or nothing plays; a paused
// load replaces everything; five tracks at most.
TEST(CrossfadingStream, WhenALoadStarts) {
    Pipeline p(kFloatDevice);
    SetFading(p, sarAutomatic, true, 3000);
    // Full gain at once, so that a track replaced right away is still fading out (a silent one
    // would be retired at once).
    SetFading(p, sarManual, true, 3000, 0);
    std::vector<ComPtr<TMemoryDecoder>> decoders;
    const auto add = [&](double seconds, bool user, bool paused = false, float left = 0.1f) {
        decoders.push_back(Constant(seconds, left, 0.1f));
        return p.Add(decoders.back().Get(), user, paused);
    };
    // A replacing track is silent on the left, every older one is not: the stream's next 200 ms
    // (its whole buffer) must be the new track's alone. The prebuffer thread may have buffered
    // some of them already, so the buffer's fill says nothing; the frames are pulled past the
    // mixer, which keeps the rest of its block.
    const auto onlyTheNewTrackFollows = [&] {
        const std::vector<float> next = pipetest::PullAll(p.stream, 2, 400, kFadeRate / 5);
        ASSERT_EQ(Integer(next.size()), 2 * kFadeRate / 5);
        for (Integer f = 0; f < kFadeRate / 5; ++f)
            ASSERT_EQ(next[std::size_t(2 * f)], 0.0f) << "an old track's frame at " << f;
        EXPECT_GT(next.back(), 0.0f);
    };
    EXPECT_TRUE(add(10, false)); // nothing plays
    p.Pull(1000);
    EXPECT_FALSE(add(2, false)); // too short to cross-mix: waits
    EXPECT_EQ(p.stream.PendingCount(), 1);
    EXPECT_TRUE(add(10, false)); // cross-mixes; the waiting one is dropped
    EXPECT_EQ(p.stream.PendingCount(), 0);
    EXPECT_EQ(p.stream.ActiveCount(), 2);
    EXPECT_TRUE(add(2, true, false, 0)); // a short manual one cuts
    EXPECT_EQ(p.stream.ActiveCount(), 1);
    onlyTheNewTrackFollows();
    const std::size_t first = decoders.size();
    for (Integer i = 0; i < 6; ++i)
        EXPECT_TRUE(add(10, true));
    EXPECT_EQ(p.stream.ActiveCount(), 5);
    // The oldest of the six was dropped: only the test holds its decoder.
    EXPECT_EQ(decoders[first]->AddRef(), 2);
    decoders[first]->Release();
    p.Pull(2000);
    EXPECT_TRUE(add(10, false, true, 0)); // paused: replaces at once
    EXPECT_EQ(p.stream.ActiveCount(), 1);
    onlyTheNewTrackFollows();
}

// Cross-mixing off: the end trigger fires one second before the end, a track of unknown length
// never fires it, and the last track's end is posted once.
TEST(CrossfadingStream, EndTriggerAndEndOfEverything) {
    Pipeline p(kFloatDevice);
    SetFading(p, sarAutomatic, false);
    SetFading(p, sarManual, false);
    const auto d = Constant(4, 0.1f, 0.1f);
    p.Add(d.Get(), true);
    Integer pulled = 0, firedAt = -1;
    while (pulled < 4 * kFadeRate) {
        const Integer n = Integer(p.Pull(100).size()) / 8;
        if (n == 0) break;
        pulled += n;
        if (firedAt < 0 && p.messages.Count(WM_JEB_STREAMTRIGGER, 2) > 0) firedAt = pulled;
    }
    EXPECT_EQ(pulled, 4 * kFadeRate);
    // The stream's own read position runs ahead of the device by up to a mixer block.
    EXPECT_GE(firedAt, 3 * kFadeRate - 4096 - 80);
    EXPECT_LE(firedAt, 3 * kFadeRate + 100);
    EXPECT_EQ(p.messages.Count(WM_JEB_STREAMTRIGGER, 2), 1);
    p.Pull(1000);
    EXPECT_EQ(p.messages.Count(WM_JEB_STREAMSFINISHED), 1);

    // Internet radio: no size, data that keeps coming.
    class TRadio : public TMemoryDecoder {
    public:
        using TMemoryDecoder::TMemoryDecoder;
        Int64 GetSize() noexcept override { return 0; }
    };
    const ComPtr<TMemoryDecoder> radio(
        new TRadio(Pcm16(3 * kFadeRate, 2, [](Integer, Integer) { return 0.1f; }), kFadeRate, 2));
    radio->realTime = true;
    p.messages.Clear();
    p.Add(radio.Get(), true);
    EXPECT_EQ(Integer(p.PullAll().size()), 3 * kFadeRate * 8);
    EXPECT_EQ(p.messages.Count(WM_JEB_STREAMTRIGGER), 0);
    EXPECT_EQ(p.messages.Count(WM_JEB_STREAMSFINISHED), 1);
}

// With smooth seeking the 100 ms still buffered of the old position fade out and the new one
// fades in over 0.3 s; without it the new position starts at once at full gain.
TEST(CrossfadingStream, SmoothSeeking) {
    for (bool smooth : {true, false}) {
        Pipeline p(kFloatDevice);
        SetFading(p, sarManual, false);
        TJEBStreamOptions o;
        o.Assign(const_cast<TJEBStreamOptions*>(&p.stream.Options()));
        o.SetSmoothSeeking(smooth);
        p.stream.SetOptions(o);
        const auto d = FadeRampDecoder(10);
        p.Add(d.Get(), true);
        p.Pull(2 * 4096);
        p.stream.DoPrebuffering(); // the 200 ms ahead, as the prebuffer thread keeps them
        ASSERT_GE(p.stream.BufferedFrames(), 800);
        p.stream.SetPosition(5);
        EXPECT_NEAR(p.stream.GetPosition(), smooth ? 4.9 : 5, 1e-9);
        const std::vector<float> out = AsFloats(p.Pull(4000));
        const Integer fade = smooth ? 800 : 0, rise = smooth ? 2400 : 0;
        for (Integer i = 0; i < fade; ++i)
            ASSERT_NEAR(out[std::size_t(2 * i)], FadeQuantised(8192 + i, 0) * (1 - float(i) / 800), 1e-6f)
                << i;
        for (Integer j = 0; fade + j < 4000; ++j) {
            const float g = j < rise ? float(j) / float(rise) : 1;
            ASSERT_NEAR(out[std::size_t(2 * (fade + j))], FadeQuantised(5 * kFadeRate + j, 0) * g, 1e-4f)
                << smooth << " " << j;
        }
    }
}

// The prebuffer thread keeps the 200 ms buffer full by itself: a pull leaving more than half
// lets it sleep, one that takes it to half or less wakes it, and it refills the buffer whole
// without any further pull.
TEST(CrossfadingStream, PrebufferThreadRefillsOnceHalfIsTaken) {
    Pipeline p(kFloatDevice);
    SetFading(p, sarManual, false);
    const auto d = FadeRampDecoder(10);
    p.Add(d.Get(), true);
    const Integer full = Integer(kFadeRate * 0.2);
    const auto reaches = [&](Integer frames) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (p.stream.BufferedFrames() != frames)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    };
    ASSERT_TRUE(reaches(full));
    TJEBSamples first(2, full / 2 - 100), second(2, 200);
    p.stream.GetData(first);
    EXPECT_EQ(first.Count(), full / 2 - 100);
    p.stream.GetData(second);
    EXPECT_EQ(second.Count(), 200);
    EXPECT_TRUE(reaches(full)) << p.stream.BufferedFrames();
    EXPECT_EQ(second.Items()[0], FadeQuantised(full / 2 - 100, 0));
}

TEST(CrossfadingStream, OptionsDefaultsAndSettings) {
    TJEBStreamOptions o;
    EXPECT_EQ(o.GetActualCrossMixingTime(sarManual), 1);
    EXPECT_EQ(o.GetActualFadeInTime(sarAutomatic), 1);
    EXPECT_EQ(o.ResamplingQuality(), rqHigh);
    o.Fading(sarManual).SetEnabled(false);
    EXPECT_EQ(o.GetActualCrossMixingTime(sarManual), 0);
    EXPECT_EQ(o.GetActualFadeInTime(sarManual), 0);
    EXPECT_EQ(o.GetActualFadeOutTime(sarManual), 0);
    o.Fading(sarAutomatic).SetFadeOutTime(40000);
    EXPECT_EQ(o.Fading(sarAutomatic).FadeOutTime(), 30000);
    o.Fading(sarAutomatic).SetFadeIn(false);
    EXPECT_EQ(o.GetActualFadeInTime(sarAutomatic), 0);

    TVUXIniFile ini;
    o.ConfigSave(ini);
    EXPECT_EQ(ini.ReadString(u"ZOLVSoundOut.Fading.Manual", u"Enabled", u"?"), u"0");
    EXPECT_EQ(ini.ReadString(u"ZOLVSoundOut.Fading.Automatic", u"Enabled", u"?"), u"1");
    EXPECT_EQ(ini.ReadString(u"ZOLVSoundOut.Fading.Automatic", u"CrossMixingTime", u"?"), u"?");
    EXPECT_EQ(ini.ReadString(u"ZOLVSoundOut.Fading.Automatic", u"FadeOutTime", u"?"), u"30000");
    EXPECT_FALSE(ini.ExistsKey(u"ZOLVSoundOut", u"ResamplingQuality"));
    ini.WriteInteger(u"ZOLVSoundOut", u"ResamplingQuality", 9);
    ini.WriteBool(u"ZOLVSoundOut", u"SmoothSeeking", false);
    Integer changes = 0;
    struct Counter {
        Integer* n;
        void Changed(TObject*) { ++*n; }
    } counter{&changes};
    TJEBStreamOptions loaded;
    loaded.OnChanged = TNotifyEvent(&counter, &Counter::Changed);
    loaded.ConfigLoad(ini);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(loaded.ResamplingQuality(), rqHighest);
    EXPECT_FALSE(loaded.SmoothSeeking());
    EXPECT_FALSE(loaded.Fading(sarManual).Enabled());
    EXPECT_EQ(loaded.Fading(sarAutomatic).FadeOutTime(), 30000);
    EXPECT_FALSE(loaded.Fading(sarAutomatic).FadeIn());
}

// The device thread's pulls through the whole pipeline (resampling, equalizer, crossfade)
// allocate nothing once running.
TEST(CrossfadingStream, PullsAllocateNothing) {
    if (!alloc_count::Install()) GTEST_SKIP() << "no sanitizer malloc hooks";
    Pipeline p(TJEBStreamFormat::Create(sf16, 2, 48000));
    p.dsp.Equalizer()->SetActive(true);
    SetFading(p, sarManual, true, 2000);
    const auto a = FadeRampDecoder(20, 44100), b = FadeRampDecoder(20, 44100);
    p.Add(a.Get(), true);
    p.Pull(20000);
    p.Add(b.Get(), true);
    p.Pull(8192);
    // Paced as a device would be: the prebuffer thread wakes at half a buffer, and a pull that
    // came before its refill would decode on this thread.
    std::string bytes(4096 * 4, '\0');
    long allocations = 0;
    for (Integer i = 0; i < 40; ++i) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (p.stream.BufferedFrames() < 4096) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        allocations += alloc_count::During([&] { p.mixer.GetData(bytes.data(), Integer(bytes.size())); });
    }
    EXPECT_EQ(allocations, 0);
}

// The position is read without the stream's locks while the device end pulls and the prebuffer
// thread refills: another thread never sees it go back, and after each pull it is the frames
// taken from the buffer.
TEST(CrossfadingStream, PositionReadsWhilePlaying) {
    Pipeline p(kFloatDevice);
    SetFading(p, sarManual, false);
    const auto d = FadeRampDecoder(10);
    p.Add(d.Get(), true);
    std::atomic<bool> done{false};
    std::atomic<Integer> backwards{0}, reads{0};
    std::thread reader([&] {
        double last = 0;
        while (!done.load()) {
            const double now = p.stream.GetPosition();
            if (now < last) ++backwards;
            last = now;
            ++reads;
            std::this_thread::yield();
        }
    });
    for (Integer k = 1; k <= 15; ++k) {
        ASSERT_EQ(p.Pull(4096).size(), std::size_t(4096 * 8));
        EXPECT_NEAR(p.stream.GetPosition(), std::round(4096.0 * double(k) / kFadeRate * 100) / 100, 1e-9)
            << k;
    }
    // On a loaded machine the reader may not have run yet: it reads at least once before the end.
    while (reads.load() == 0)
        std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(backwards.load(), 0);
}
