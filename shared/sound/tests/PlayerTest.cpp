// The player, headless, with WAV files made by sox: the order of its events, next track, failed
// files, part repeat, pause between tracks, stop after the track, restart, radio reconnects and a
// loader that hangs. The tests play on the paced device, which plays a block only when the
// fixture's pump grants one and, unless a test asks otherwise, not while a load runs: so no
// track ends before the test or the next track's load is ready for it, on any machine. One test
// plays on the null device, which plays in real time. Every wait is on a condition with a
// generous bound; timers (pause between tracks, the reconnect countdown) run on a fake clock.

#include "shared/sound/JEB.Devices.NULL.h"
#include "shared/sound/JEB.Mixer.h"
#include "shared/sound/JEB.Player.h"
#include "shared/sound/JEB.SpeedControl.h"
#include "shared/sound/JEB.Utils.h"
#include "shared/sound/tests/DecoderTestSupport.h"
#include "shared/sound/tests/TrackTestSupport.h"

#include "platform/rtl/Ticks.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Clock.h"
#include "platform/win/Sync.h"
#include "platform/win/Threads.h"
#include "runtime/foundation/VUX.INI.h"

#include "shared/sound/tests/PacedDeviceTestSupport.h"
#include "shared/sound/tests/PumpTestSupport.h"
#include "shared/sound/tests/RadioTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>

#include <deque>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

using pacedtest::TWhileLoading;
using pumptest::Pump;

UnicodeString U16(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

// A sine WAV of seconds made by sox.
fs::path MakeWav(const fs::path& dir, const std::string& name, double seconds, int hz = 440) {
    const fs::path p = dir / name;
    EXPECT_EQ(zolv::testing::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", p.string(), "synth",
                                      std::to_string(seconds), "sine", std::to_string(hz), "vol", "0.5"}),
              0);
    return p;
}

// The owner: a playlist and a log of every event.
class Owner {
public:
    std::vector<std::string> log;
    std::deque<UnicodeString> playlist;
    Integer nextAsked = 0;
    std::vector<Integer> countdown;

    explicit Owner(TJEBPlayer& player) : player_(player) {
        player.OnFileLoading = TJEBPlayerFileLoadingEvent(this, &Owner::FileLoading);
        player.OnFileLoaded = TJEBPlayerFileLoadedEvent(this, &Owner::FileLoaded);
        player.OnGetNextFile = TJEBPlayerFileGetNext(this, &Owner::GetNextFile);
        player.OnStreamStart = TJEBPlayerStreamEvent(this, &Owner::StreamStart);
        player.OnStreamFinish = TJEBPlayerStreamFinishEvent(this, &Owner::StreamFinish);
        player.OnStreamRestart = TJEBPlayerStreamEvent(this, &Owner::StreamRestart);
        player.OnStateChanged = TJEBPlayerEvent(this, &Owner::StateChanged);
        player.OnError = TJEBPlayerErrorEvent(this, &Owner::Error);
        player.OnStopAfterTrack = TJEBPlayerEvent(this, &Owner::StopAfterTrack);
        player.OnWaitForReconnection = TJEBPlayerWaitForReconnectEvent(this, &Owner::WaitForReconnection);
        player.OnPartRepeatStateChanged = TJEBPlayerPartRepeatStateChangeEvent(this, &Owner::PartRepeat);
    }
    bool Has(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
    // The entries appear in this order (others may come between).
    bool InOrder(const std::vector<std::string>& entries) const {
        auto at = log.begin();
        for (const auto& e : entries) {
            at = std::find(at, log.end(), e);
            if (at == log.end()) return false;
            ++at;
        }
        return true;
    }
    std::string Dump() const {
        std::string s;
        for (const auto& e : log)
            s += e + "\n";
        return s;
    }

private:
    static std::string Name(const UnicodeString& file) { return fs::path(U8(file)).filename().string(); }
    static std::string Data(IUnknown* userData) {
        return userData != nullptr ? std::to_string(reinterpret_cast<std::uintptr_t>(userData) % 1000) : "-";
    }
    void FileLoading(TObject*, const UnicodeString& file, IUnknown*) {
        log.push_back("loading " + Name(file));
    }
    void FileLoaded(TObject*, const UnicodeString& file, IUnknown*, IZOLVAudioDecoder* decoder) {
        log.push_back((decoder != nullptr ? "loaded " : "failed ") + Name(file));
    }
    void GetNextFile(TObject*, bool backward, UnicodeString& file, ComPtr<IUnknown>&, bool& handled) {
        ++nextAsked;
        log.push_back(std::string("next") + (backward ? " back" : ""));
        if (playlist.empty()) return;
        file = playlist.front();
        playlist.pop_front();
        handled = true;
    }
    void StreamStart(TObject*, IUnknown*) {
        log.push_back("start " + Name(player_.StreamInfo().CurrentAddress()));
    }
    void StreamFinish(TObject*, IUnknown*, bool hasNext) {
        log.push_back(hasNext ? "finish next" : "finish");
    }
    void StreamRestart(TObject*, IUnknown*) { log.push_back("restart"); }
    void StateChanged(TObject*) {
        static const char* names[] = {"stop", "pause", "play"};
        log.push_back(std::string("state ") + names[player_.GetState()]);
    }
    void Error(TObject*, TJEBErrorLog* errors, const UnicodeString& file, IUnknown*) {
        log.push_back("error " + Name(file) + " " + U8(errors->GetString(1)));
    }
    void StopAfterTrack(TObject*) { log.push_back("stop after track"); }
    void WaitForReconnection(TObject*, Integer seconds) { countdown.push_back(seconds); }
    void PartRepeat(TObject*, TJEBPartRepeatState state) { log.push_back("repeat " + std::to_string(state)); }

    TJEBPlayer& player_;
};

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("sox");
        soundtest::EnsureDecoders();
        dir = zolv::testing::MakeTempDir("player");
        player = std::make_unique<TJEBPlayer>();
        pacedtest::UsePacedDevice(*player);
        // Plain cuts: every change is immediate, so the tests see whole tracks.
        for (auto reason : {sarAutomatic, sarManual}) {
            TJEBStreamFadingOptions none;
            none.SetEnabled(false);
            player->Settings().SetFading(reason, none);
        }
        player->Settings().SetFadingOnPlayPause(false);
        owner = std::make_unique<Owner>(*player);
    }
    void TearDown() override {
        player.reset();
        Pump();
        win::SetClock(nullptr);
    }
    // Timers run on it from here on (until the player is gone).
    win::FakeClock& UseFakeClock() {
        fakeClock = std::make_unique<win::FakeClock>();
        win::SetClock(fakeClock.get());
        return *fakeClock;
    }
    bool Stopped() {
        return player->Device() == nullptr && player->GetState() == opsStop && !player->GetLoaderActive();
    }
    // Pumps the main thread's messages until done holds; the paced device plays on meanwhile.
    template <class F> bool PumpUntil(F&& done, DWORD timeoutMs = 60000) {
        return pacedtest::PlayUntil(*player, std::forward<F>(done), timeoutMs, whileLoading);
    }
    void UseNullDevice() {
        TJEBDeviceParams params;
        params.DeviceName = TJEBNullDevice::DeviceName;
        player->SetDeviceParams(params);
    }

    fs::path dir;
    std::unique_ptr<win::FakeClock> fakeClock;
    std::unique_ptr<TJEBPlayer> player;
    std::unique_ptr<Owner> owner;
    TWhileLoading whileLoading = TWhileLoading::Wait;
};

} // namespace

TEST_F(PlayerTest, PlaysAPlaylistThroughWithEventsInOrder) {
    const auto a = MakeWav(dir, "a.wav", 0.3), b = MakeWav(dir, "b.wav", 0.3, 880);
    owner->playlist = {U16(b)};
    player->OpenFile(U16(a), true, opsPlay, 0, nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return owner->Has("start b.wav"); })) << owner->Dump();
    EXPECT_EQ(player->GetState(), opsPlay);
    EXPECT_EQ(player->Device()->Name(), pacedtest::TPacedDevice::DeviceName);
    const std::string input = U8(player->StreamInfo().GetFormatInput());
    EXPECT_EQ(input.rfind("44100 Hz / ", 0), 0u) << input;
    EXPECT_EQ(player->StreamInfo().GetFormatOutput(), player->Device()->Format().ToString());
    ASSERT_TRUE(PumpUntil([&] { return Stopped() && owner->Has("state stop"); })) << owner->Dump();
    EXPECT_TRUE(owner->InOrder({"loading a.wav", "loaded a.wav", "start a.wav", "next"})) << owner->Dump();
    EXPECT_TRUE(
        owner->InOrder({"loading a.wav", "loaded a.wav", "state play", "next", "loading b.wav",
                        "loaded b.wav", "finish next", "start b.wav", "next", "finish", "state stop"}))
        << owner->Dump();
    EXPECT_EQ(owner->nextAsked, 2);
}

TEST_F(PlayerTest, AFailedFileIsSkippedInTheSameDirectionAndARepeatedFailureEndsWithAnError) {
    const auto good = MakeWav(dir, "good.wav", 0.2);
    zolv::testing::WriteFileBytes(dir / "bad.wav", "not a wave file at all");
    owner->playlist = {U16(good)};
    player->OpenFile(U16(dir / "bad.wav"), true, opsPlay, 0, nullptr, true);
    ASSERT_TRUE(PumpUntil([&] { return owner->Has("start good.wav"); })) << owner->Dump();
    EXPECT_TRUE(owner->InOrder({"loading bad.wav", "failed bad.wav", "next back", "loading good.wav",
                                "loaded good.wav", "start good.wav"}))
        << owner->Dump();
    player->Stop();
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));

    owner->log.clear();
    owner->playlist = {U16(dir / "bad.wav")};
    player->OpenFile(U16(dir / "bad.wav"), true, opsPlay, 0, nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return !player->GetLoaderActive() && owner->Has("next"); }));
    ASSERT_TRUE(PumpUntil([&] {
        return std::any_of(owner->log.begin(), owner->log.end(),
                           [](auto& e) { return e.rfind("error", 0) == 0; });
    })) << owner->Dump();
    EXPECT_EQ(std::count(owner->log.begin(), owner->log.end(), "failed bad.wav"), 1) << owner->Dump();
    EXPECT_EQ(player->GetState(), opsStop);
}

TEST_F(PlayerTest, PartRepeatSeeksBackAndASeekOutsideSwitchesItOff) {
    const auto a = MakeWav(dir, "long.wav", 4);
    player->OpenFile(U16(a), true, opsPlay, 0, nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return player->GetPosition() >= 0.2; }));
    player->TogglePartRepeat();
    const double start = player->PartRepeat().StartPosition;
    ASSERT_TRUE(PumpUntil([&] { return player->GetPosition() >= start + 0.3; }));
    player->TogglePartRepeat();
    ASSERT_EQ(player->PartRepeat().State, prmRepeat);
    const double end = player->PartRepeat().EndPosition;
    // The position passes the end point and comes back to the start point, twice.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(PumpUntil([&] { return player->GetPosition() >= end - 0.05; }));
        ASSERT_TRUE(PumpUntil([&] { return player->GetPosition() < start + 0.1; })) << player->GetPosition();
    }
    EXPECT_EQ(player->PartRepeat().State, prmRepeat);
    player->SetPosition(end + 0.5);
    EXPECT_EQ(player->PartRepeat().State, prmDisabled);
    EXPECT_TRUE(owner->InOrder({"repeat 1", "repeat 2", "repeat 0"})) << owner->Dump();
    player->Stop();
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
}

TEST_F(PlayerTest, PauseBetweenTracksWaitsItsTimeAfterTheTrackEnded) {
    win::FakeClock& clock = UseFakeClock();
    const auto a = MakeWav(dir, "a.wav", 0.2), b = MakeWav(dir, "b.wav", 0.2);
    // Automatic changes without cross-mixing.
    TJEBStreamFadingOptions automatic;
    automatic.SetCrossMixing(false);
    automatic.SetFadeIn(false);
    automatic.SetFadeOut(false);
    player->Settings().SetFading(sarAutomatic, automatic);
    player->Settings().SetPauseBetweenTracks(true);
    player->Settings().SetPauseBetweenTracksTime(2000);
    ASSERT_TRUE(player->Settings().HasPauseBetweenTrack());
    owner->playlist = {U16(b)};
    player->OpenFile(U16(a), true, opsPlay, 0, nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return player->PauseBetweenTracksHelper().Running(); })) << owner->Dump();
    EXPECT_EQ(owner->nextAsked, 0);
    clock.Advance(1900);
    for (int i = 0; i < 20; ++i)
        Pump();
    EXPECT_EQ(owner->nextAsked, 0);
    clock.Advance(200);
    ASSERT_TRUE(PumpUntil([&] { return owner->Has("start b.wav"); })) << owner->Dump();
    EXPECT_EQ(owner->nextAsked, 1);
    // The last track waits as well before the owner is asked (and has nothing more).
    ASSERT_TRUE(PumpUntil([&] { return player->PauseBetweenTracksHelper().Running(); })) << owner->Dump();
    clock.Advance(2100);
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
    EXPECT_EQ(owner->nextAsked, 2);
}

TEST_F(PlayerTest, StopAfterTrackOnlyTellsTheOwnerAndAutoJumpOffDrainsAndStops) {
    const auto a = MakeWav(dir, "a.wav", 0.2);
    owner->playlist = {U16(a)};
    player->Settings().StopAfterCurrentTrack = true;
    player->OpenFile(U16(a), true, opsPlay, 0, nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return Stopped() && owner->Has("state stop"); })) << owner->Dump();
    EXPECT_TRUE(owner->Has("stop after track"));
    EXPECT_EQ(owner->nextAsked, 0);

    owner->log.clear();
    player->Settings().StopAfterCurrentTrack = false;
    player->Settings().SetAutoJumpToNextTrack(false);
    player->OpenFile(U16(a), true, opsPlay, 0, nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return owner->Has("state play"); }));
    ASSERT_TRUE(PumpUntil([&] { return Stopped() && owner->Has("state stop"); })) << owner->Dump();
    EXPECT_EQ(owner->nextAsked, 0);
    EXPECT_FALSE(owner->Has("stop after track"));
}

// A listed device that takes no format, as the default ALSA device of a machine without a card.
class TUnopenableDevice : public TJEBDevice {
public:
    static constexpr const char16_t* DeviceName = u"(test unopenable)";
    TUnopenableDevice() : TJEBDevice(DeviceName) {}

protected:
    std::unique_ptr<TJEBDeviceFormatsEnumerator> DoCreateFormatsEnumerator() override { return nullptr; }
    TJEBDeviceAttributes DoGetAttributes() override { return {}; }
};

// The configured device failing to open gives way to another that opens: the track plays, the
// load reports no error, and one notice names the failed device and the one playing instead.
TEST_F(PlayerTest, ADeviceThatWillNotOpenGivesWayToOneThatDoes) {
    static const bool registered = [] {
        SoundOutDeviceManager()->RegisterMethod(
            [](TJEBDeviceList& list) { list.Add(TJEBDevicePtr(rtl::New<TUnopenableDevice>())); });
        return true;
    }();
    (void)registered;
    std::vector<std::string> notices;
    SoundOutReportProc() = [&](const UnicodeString& text) { notices.push_back(U8(text)); };
    TJEBDeviceParams params;
    params.DeviceName = TUnopenableDevice::DeviceName;
    player->SetDeviceParams(params);
    auto failed = [&] {
        return std::any_of(owner->log.begin(), owner->log.end(),
                           [](auto& e) { return e.rfind("error", 0) == 0; });
    };

    const auto a = MakeWav(dir, "a.wav", 30);
    player->OpenFile(U16(a), true, opsPause, 0, nullptr, false);
    const bool paused = PumpUntil([&] { return player->GetState() == opsPause || failed(); });
    SoundOutReportProc() = nullptr;
    ASSERT_TRUE(paused) << owner->Dump();
    EXPECT_FALSE(failed()) << owner->Dump();
    ASSERT_NE(player->Device(), nullptr);
    const std::string used = U8(player->Device()->Name());
    EXPECT_NE(used, "(test unopenable)");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("\"(test unopenable)\" cannot be opened (Unsupported format)"),
              std::string::npos)
        << notices[0];
    EXPECT_NE(notices[0].find("playing through \"" + used + "\""), std::string::npos) << notices[0];

    // The next track keeps the device that opened: no second notice.
    player->OpenFile(U16(MakeWav(dir, "b.wav", 30)), true, opsPause, 0, nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return owner->Has("loaded b.wav") && player->GetState() == opsPause; }))
        << owner->Dump();
    EXPECT_EQ(notices.size(), 1u);
    player->Stop();
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
}

// On the null device, the fallback of every player: its position runs on by itself in real time,
// so the track is long enough never to end on a slow machine before the test is done with it.
TEST_F(PlayerTest, PauseResumeRestartAndStop) {
    UseNullDevice();
    const auto a = MakeWav(dir, "a.wav", 30);
    player->OpenFile(U16(a), true, opsPause, 0, nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return player->GetState() == opsPause; })) << owner->Dump();
    EXPECT_EQ(player->Device()->Name(), u"(no sound)");
    EXPECT_EQ(player->GetPosition(), 0);
    player->Pause(); // paused: plays
    ASSERT_TRUE(PumpUntil([&] { return player->GetPosition() >= 0.3; }));
    player->Pause();
    ASSERT_TRUE(PumpUntil([&] { return player->GetState() == opsPause; }));
    const double paused = player->GetPosition();
    for (int i = 0; i < 10; ++i) {
        Pump();
        Sleep(5);
    }
    EXPECT_NEAR(player->GetPosition(), paused, 1e-6);
    player->Play();
    ASSERT_TRUE(PumpUntil([&] { return player->GetState() == opsPlay; }));
    player->Play(); // playing: from the start again
    EXPECT_TRUE(owner->Has("restart"));
    EXPECT_LT(player->GetPosition(), paused);
    player->Stop();
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
    EXPECT_TRUE(owner->InOrder(
        {"state pause", "state play", "state pause", "state play", "restart", "finish", "state stop"}))
        << owner->Dump();
}

// The sound is the 440 Hz sine's where a 50 ms block of it crosses zero about 44 times, the
// 1000 Hz one's about 100 times; quiet blocks (a fade's end) count for neither.
struct Tones {
    int low = 0, high = 0;
};
Tones CountTones(const std::vector<float>& stereo) {
    Tones t;
    const std::size_t block = 2205;
    for (std::size_t at = 0; (at + block) * 2 <= stereo.size(); at += block) {
        double sum = 0;
        int crossings = 0;
        for (std::size_t f = at; f < at + block; ++f) {
            sum += double(stereo[2 * f]) * stereo[2 * f];
            if (f > at && (stereo[2 * f] >= 0) != (stereo[2 * f - 2] >= 0)) ++crossings;
        }
        if (std::sqrt(sum / double(block)) < 0.05) continue;
        if (crossings < 60)
            ++t.low;
        else
            ++t.high;
    }
    return t;
}

// On an output that holds half a second (as a sound server's stream does), with pause and resume
// fading as users have them: 3 s at 440 Hz, then 3 s at 1000 Hz.
class LatencyTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        if (IsSkipped()) return;
        pacedtest::ThePace().depth = 10;
        player->Settings().SetFadingOnPlayPause(true);
        const auto low = MakeWav(dir, "low.wav", 3, 440);
        const auto high = MakeWav(dir, "high.wav", 3, 1000);
        both = dir / "both.wav";
        ASSERT_EQ(zolv::testing::RunTool({"sox", low.string(), high.string(), both.string()}), 0);
        player->OpenFile(U16(both), true, opsPlay, 0, nullptr, false);
        ASSERT_TRUE(PumpUntil([&] { return player->GetPosition() >= 1.0; })) << owner->Dump();
    }
    // What is played from here on, for the seconds or until the player is paused.
    Tones Hear(double seconds) {
        auto& pace = pacedtest::ThePace();
        pace.ClearRecorded();
        pace.recording = true;
        const std::size_t samples = std::size_t(2 * 44100 * seconds);
        EXPECT_TRUE(
            PumpUntil([&] { return pace.RecordedSize() >= samples || player->GetState() == opsPause; }));
        pace.recording = false;
        return CountTones(pace.Recorded());
    }
    fs::path both;
};

TEST_F(LatencyTest, TheTimeIsWhatIsHeardAndASeekIsHeardAtOnce) {
    // The position leaves out what the output holds: half a second behind what was decoded.
    const double heard = player->GetPosition();
    EXPECT_LT(heard, 1.2);
    player->SetPosition(4.5);
    // At most the smooth seek's 100 ms of the old place, then the new one.
    const Tones t = Hear(1.0);
    EXPECT_LE(t.low, 2);
    EXPECT_GE(t.high, 15);
}

TEST_F(LatencyTest, APauseFadesWhereTheListenerIsAndResumesThere) {
    const double heard = player->GetPosition();
    player->Pause();
    // The fade (200 ms) is what is heard until the pause, not the half second held before it.
    const Tones fade = Hear(2.0);
    EXPECT_LE(fade.low, 5);
    ASSERT_EQ(player->GetState(), opsPause) << owner->Dump();
    const double paused = player->GetPosition();
    EXPECT_GE(paused, heard);
    EXPECT_LE(paused, heard + 0.35);
    player->Play();
    ASSERT_TRUE(PumpUntil([&] { return player->GetState() == opsPlay; }));
    EXPECT_NEAR(player->GetPosition(), paused, 0.15);
}

TEST_F(LatencyTest, ASeekWhilePausedResumesAtTheNewPlaceWithNothingOfTheOld) {
    player->Pause();
    ASSERT_TRUE(PumpUntil([&] { return player->GetState() == opsPause; })) << owner->Dump();
    player->SetPosition(4.5);
    // Listened from before the resume: the state may still read paused just after it, which
    // would end a listening begun afterwards before anything was heard.
    auto& pace = pacedtest::ThePace();
    pace.ClearRecorded();
    pace.recording = true;
    player->Play();
    ASSERT_TRUE(PumpUntil([&] { return pace.RecordedSize() >= std::size_t(2 * 44100); }));
    pace.recording = false;
    const Tones t = CountTones(pace.Recorded());
    EXPECT_EQ(t.low, 0);
    EXPECT_GE(t.high, 15);
}

TEST_F(PlayerTest, OpenFileWithStopCancelsTheLoadAndAHungLoaderIsAbandoned) {
    // A loader that hangs in the owner's address check.
    auto& remote = SoundOutRemoteStreams();
    TJEBPlayerRemoteStreams saved = remote;
    remote.Connect = [](TJEBPlayer*, const UnicodeString&, IJEBPlayerFileLoader*, TJEBErrorLog* log) {
        log->SetInfo(-1, u"no radio here");
        return ComPtr<IZOLVAudioDecoder>();
    };
    TVUXEvent entered, release, stopped;
    std::atomic<bool> hanging{false};
    struct Hang {
        TVUXEvent* entered;
        TVUXEvent* release;
        std::atomic<bool>* hanging;
        void Check(TObject*, UnicodeString&) {
            hanging->store(true);
            entered->Signal();
            release->WaitFor(INFINITE);
            hanging->store(false);
        }
    } hang{&entered, &release, &hanging};
    player->OnAsyncCheckTrackURI = TJEBPlayerAsyncCheckTrackURIEvent(&hang, &Hang::Check);
    player->LoaderAbortTimeout = 100;
    const Integer loaders = SoundOutPlayerLoaders.load();
    player->OpenFile(u"http://127.0.0.1:9/stream", true, opsPlay, 0, nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return entered.WaitFor(0); }));
    // A stop that waited for the loader would wait until this lets it go: then it fails
    // instead of hanging.
    std::thread watchdog([&] {
        if (!stopped.WaitFor(60000)) release.Signal();
    });
    player->OpenFile(u"", true, opsStop, 0, nullptr, false);
    EXPECT_TRUE(hanging.load()); // it returned while the loader still hung
    stopped.Signal();
    watchdog.join();
    EXPECT_FALSE(player->GetLoaderActive());
    release.Signal();
    // The abandoned loader ends by itself, and nothing of its load reaches the owner.
    ASSERT_TRUE(PumpUntil([&] { return SoundOutPlayerLoaders.load() == loaders; }));
    for (int i = 0; i < 10; ++i)
        Pump();
    EXPECT_TRUE(owner->Has("loading stream"));
    EXPECT_FALSE(owner->Has("failed stream")) << owner->Dump();
    EXPECT_FALSE(owner->Has("next"));
    remote = saved;
}

namespace {
// Loads of addresses that the test holds: each connects to half a second of silence in memory,
// but only once the test lets the owner's address check go on. Whatever way the test ends, the
// load goes on and the process's radio streams come back.
class HeldAddressLoads {
public:
    explicit HeldAddressLoads(TJEBPlayer& player)
        : player_(player), remote_(SoundOutRemoteStreams()), saved_(remote_) {
        remote_.Connect = [](TJEBPlayer*, const UnicodeString&, IJEBPlayerFileLoader*, TJEBErrorLog*) {
            return ComPtr<IZOLVAudioDecoder>(
                new tracktest::TMemoryDecoder(std::string(44100 * 2, '\0'), 44100, 2));
        };
        player.OnAsyncCheckTrackURI = TJEBPlayerAsyncCheckTrackURIEvent(this, &HeldAddressLoads::Check);
    }
    ~HeldAddressLoads() {
        release.Signal();
        while (inside_.load())
            Sleep(1);
        player_.OnAsyncCheckTrackURI = {};
        remote_ = saved_;
    }
    TVUXEvent entered, release;

private:
    void Check(TObject*, UnicodeString&) {
        inside_.store(true);
        entered.Signal();
        release.WaitFor(INFINITE);
        inside_.store(false);
    }

    TJEBPlayer& player_;
    TJEBPlayerRemoteStreams& remote_;
    const TJEBPlayerRemoteStreams saved_;
    std::atomic<bool> inside_{false};
};
} // namespace

// The user chose another track while one plays, and the choice is still loading when the playing
// track passes the point where the next one is fetched (a second before its end): the owner is
// not asked for a next track, which would break the load off and play instead of the choice.
TEST_F(PlayerTest, TheEndOfATrackLeavesALoadUnderWayAlone) {
    player->LoaderAbortTimeout = 100;
    // Its fetch point is 5 s in; it plays only as far as the test lets it.
    const auto a = MakeWav(dir, "a.wav", 6);
    player->OpenFile(U16(a), true, opsPlay, 0, nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return owner->Has("start a.wav") && !player->GetLoaderActive(); }));
    const Integer asked = owner->nextAsked;
    owner->playlist = {U16(a)};
    HeldAddressLoads held(*player);
    player->OpenFile(u"http://127.0.0.1:9/choice", true, opsPlay, 0, nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return held.entered.WaitFor(0); }));
    EXPECT_LT(player->GetPosition(), 5.0);
    // With the load held, a plays on past the fetch point; each step handles what the last
    // block posted, the trigger too.
    whileLoading = TWhileLoading::Play;
    ASSERT_TRUE(PumpUntil([&] { return player->GetPosition() >= 5.5; }));
    for (int i = 0; i < 10; ++i)
        Pump();
    EXPECT_EQ(owner->nextAsked, asked) << owner->Dump();
    // Nothing follows the choice.
    owner->playlist.clear();
    held.release.Signal();
    ASSERT_TRUE(PumpUntil([&] { return owner->Has("start choice"); })) << owner->Dump();
    EXPECT_TRUE(owner->InOrder({"start a.wav", "loading choice", "loaded choice", "start choice"}))
        << owner->Dump();
    player->Stop();
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
}

// A machine too slow to load the next track in the time the end of the current one leaves: the
// track ends into silence, and the player, still open, plays the next one once it is loaded.
TEST_F(PlayerTest, ANextTrackLoadedAfterTheEndStillPlays) {
    const auto a = MakeWav(dir, "a.wav", 0.3);
    HeldAddressLoads held(*player);
    owner->playlist = {u"http://127.0.0.1:9/late"};
    player->OpenFile(U16(a), true, opsPlay, 0, nullptr, false);
    // The next track is asked for at once (a is shorter than the second's lead) and held.
    ASSERT_TRUE(PumpUntil([&] { return held.entered.WaitFor(0); })) << owner->Dump();
    whileLoading = TWhileLoading::Play;
    ASSERT_TRUE(PumpUntil([&] { return owner->Has("state stop"); })) << owner->Dump();
    EXPECT_NE(player->Device(), nullptr);
    EXPECT_TRUE(player->GetLoaderActive());
    held.release.Signal();
    ASSERT_TRUE(PumpUntil([&] { return owner->Has("start late"); })) << owner->Dump();
    EXPECT_EQ(player->GetState(), opsPlay);
    ASSERT_TRUE(PumpUntil([&] { return Stopped() && owner->log.back() == "state stop"; })) << owner->Dump();
    EXPECT_TRUE(owner->InOrder({"start a.wav", "next", "loading late", "finish", "state stop", "loaded late",
                                "start late", "state play", "next", "finish", "state stop"}))
        << owner->Dump();
    EXPECT_EQ(owner->nextAsked, 2);
}

namespace {
// A radio stream in memory: real time, a minute of silence.
ComPtr<IZOLVAudioDecoder> RadioDecoder() {
    auto* d = new tracktest::TMemoryDecoder(std::string(44100 * 4 * 60, '\0'), 44100, 2);
    d->realTime = true;
    d->seekable = false;
    return ComPtr<IZOLVAudioDecoder>(d);
}
} // namespace

TEST_F(PlayerTest, ADroppedRadioStreamCountsDownAndReconnectsTheSameStream) {
    win::FakeClock& clock = UseFakeClock();
    auto& remote = SoundOutRemoteStreams();
    TJEBPlayerRemoteStreams saved = remote;
    ComPtr<IZOLVAudioDecoder> radio = RadioDecoder();
    std::atomic<Integer> reconnects{0};
    remote.Connect = [&](TJEBPlayer*, const UnicodeString&, IJEBPlayerFileLoader* loader, TJEBErrorLog*) {
        loader->NotifyLoadingStatus(plsBuffering);
        return radio;
    };
    remote.IsRemote = [&](IZOLVAudioDecoder* d) { return d == radio.Get(); };
    remote.Reconnect = [&](IZOLVAudioDecoder* d, const UnicodeString&, IJEBPlayerFileLoader*, TJEBErrorLog*) {
        EXPECT_EQ(d, radio.Get());
        return ++reconnects >= 2; // the first try fails
    };
    player->OpenFile(u"http://radio.example/stream", true, opsPlay, 0, nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return player->GetState() == opsPlay; })) << owner->Dump();
    EXPECT_TRUE(player->StreamInfo().GetIsRemoteStream());
    EXPECT_TRUE(player->StreamInfo().GetIsRealTimeStream());

    player->StartReconnect();
    for (int second = 0; second < 5; ++second) {
        clock.Advance(1000);
        ASSERT_TRUE(PumpUntil([&] { return Integer(owner->countdown.size()) == second + 1; }));
    }
    ASSERT_TRUE(PumpUntil([&] { return reconnects.load() == 1 && player->ReconnectHelper().Running(); }));
    for (int second = 0; second < 5; ++second) {
        clock.Advance(1000);
        ASSERT_TRUE(PumpUntil([&] { return Integer(owner->countdown.size()) == 6 + second; }));
    }
    ASSERT_TRUE(PumpUntil([&] { return reconnects.load() == 2 && !player->GetLoaderActive(); }));
    EXPECT_FALSE(player->ReconnectHelper().Running());
    EXPECT_EQ(owner->countdown, (std::vector<Integer>{5, 4, 3, 2, 1, 5, 4, 3, 2, 1}));
    EXPECT_EQ(player->GetState(), opsPlay);

    // Pausing a radio stream stops it.
    player->Pause();
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
    remote = saved;
}

namespace {
// What the player tells its owner about a radio station.
struct RadioListener {
    explicit RadioListener(TJEBPlayer& player) {
        player.OnStreamTagsChanged = TJEBPlayerTagsEvent(this, &RadioListener::TagsChanged);
        player.OnRipperStateChanged = TJEBPlayerEvent(this, &RadioListener::RipperChanged);
    }
    void TagsChanged(TObject*, TNUQFileInfo* tags, IUnknown*) { titles.push_back(U8(tags->GetTitle())); }
    void RipperChanged(TObject*) { ++ripperChanges; }
    std::vector<std::string> titles;
    int ripperChanges = 0;
};
} // namespace

TEST_F(PlayerTest, PlaysALoopbackStationFollowsItsTitlesCapturesAndReconnectsAfterADrop) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const std::string audio = radiotest::MakeAudio(dir);
    ASSERT_FALSE(audio.empty());
    win::FakeClock& clock = UseFakeClock();
    const radiotest::PatientNetwork patience;
    zolv::testing::TestLatch next;
    radiotest::StationScript script;
    // 2.5 seconds of audio, then the connection drops.
    script.audio = audio.substr(0, 5 * radiotest::kMetaInt);
    script.titles = {{0, "StreamTitle='Artist - One';"}, {3, "StreamTitle='Artist - Two';"}};
    script.holds = {{3, &next}};
    radiotest::Station station(script);
    RadioListener listener(*player);
    player->RadioCapture().SetDestinationFolder(U16(dir));

    player->OpenFile(rtl::Utf8ToUtf16(station.Url("/stream")), true, opsPlay, 0, nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return player->GetState() == opsPlay; })) << owner->Dump();
    ASSERT_TRUE(player->StreamInfo().GetIsRemoteStream());
    EXPECT_TRUE(player->StreamInfo().GetIsRealTimeStream());
    EXPECT_EQ(player->StreamInfo().GetRemoteStreamFormat(), u"MP3");
    ASSERT_TRUE(PumpUntil([&] { return player->StreamInfo().Tags().GetTitle() == u"One"; }));
    EXPECT_EQ(player->StreamInfo().Tags().GetArtist(), u"Artist");
    // The capture knows the station from the player.
    player->RadioCapture().Lock();
    const UnicodeString stationName = player->RadioCapture().StationInfo()->GetData(sidName);
    player->RadioCapture().Unlock();
    EXPECT_EQ(stationName, u"Test Radio");
    player->RadioCapture().StartCapture();
    EXPECT_TRUE(player->RadioCapture().GetCapturing());
    ASSERT_TRUE(PumpUntil([&] { return listener.ripperChanges == 1; }));

    // A title change reaches the player's tags.
    next.Open();
    ASSERT_TRUE(PumpUntil([&] { return player->StreamInfo().Tags().GetTitle() == u"Two"; }));
    EXPECT_EQ(listener.titles.back(), "Two");

    // The drop: the stream asks for the countdown, which reconnects the same stream.
    ASSERT_TRUE(PumpUntil([&] { return player->ReconnectHelper().Running(); })) << owner->Dump();
    IZOLVAudioDecoder* const stream = player->StreamInfo().CurrentDecoder();
    for (int second = 0; second < 5; ++second) {
        clock.Advance(1000);
        ASSERT_TRUE(PumpUntil([&] { return Integer(owner->countdown.size()) == second + 1; }));
    }
    ASSERT_TRUE(PumpUntil([&] { return station.Connections() == 2 && !player->GetLoaderActive(); }));
    EXPECT_EQ(owner->countdown, (std::vector<Integer>{5, 4, 3, 2, 1}));
    EXPECT_EQ(player->StreamInfo().CurrentDecoder(), stream);
    EXPECT_EQ(player->GetState(), opsPlay);

    // Leaving the station stops the capture.
    player->Stop();
    ASSERT_TRUE(PumpUntil([&] { return Stopped() && listener.ripperChanges == 2; })) << owner->Dump();
    EXPECT_FALSE(player->RadioCapture().GetCapturing());
    EXPECT_FALSE(player->StreamInfo().GetIsRemoteStream());
    player.reset();
    Pump();
}

// The station goes away for 8 s and comes back on its port: the countdown's attempt while it is
// away fails and counts down again, the next one gets it back; the player plays on and the
// station's title comes back.
TEST_F(PlayerTest, AStationAwayForEightSecondsIsReconnectedAndItsTitleComesBack) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const std::string audio = radiotest::MakeAudio(dir);
    ASSERT_FALSE(audio.empty());
    win::FakeClock& clock = UseFakeClock();
    const radiotest::PatientNetwork patience;
    radiotest::StationScript script;
    script.audio = audio.substr(0, 4 * radiotest::kMetaInt);
    script.titles = {{0, "StreamTitle='Artist - Before';"}};
    auto station = std::make_unique<radiotest::Station>(script);
    const int port = station->Port();
    const UnicodeString url = rtl::Utf8ToUtf16(station->Url("/stream"));
    RadioListener listener(*player);

    player->OpenFile(url, true, opsPlay, 0, nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return player->StreamInfo().Tags().GetTitle() == u"Before"; }))
        << owner->Dump();
    // The connection drops at the end of the station's audio; then the station is gone.
    ASSERT_TRUE(PumpUntil([&] { return player->ReconnectHelper().Running(); })) << owner->Dump();
    station.reset();
    const auto away = std::chrono::steady_clock::now();
    for (int second = 0; second < 5; ++second) {
        clock.Advance(1000);
        ASSERT_TRUE(PumpUntil([&] { return Integer(owner->countdown.size()) == second + 1; }));
    }
    // Refused: the countdown starts over.
    ASSERT_TRUE(PumpUntil([&] { return player->ReconnectHelper().Running() && !player->GetLoaderActive(); }))
        << owner->Dump();
    EXPECT_EQ(player->GetState(), opsPlay);
    std::this_thread::sleep_until(away + std::chrono::seconds(8));
    script.titles = {{0, "StreamTitle='Artist - After';"}};
    script.audio = audio;
    station = std::make_unique<radiotest::Station>(script, port);
    for (int second = 0; second < 5; ++second) {
        clock.Advance(1000);
        ASSERT_TRUE(PumpUntil([&] { return Integer(owner->countdown.size()) == 6 + second; }));
    }
    ASSERT_TRUE(PumpUntil([&] { return station->Connections() == 1 && !player->GetLoaderActive(); }))
        << owner->Dump();
    ASSERT_TRUE(PumpUntil([&] { return player->StreamInfo().Tags().GetTitle() == u"After"; }))
        << owner->Dump();
    EXPECT_EQ(player->GetState(), opsPlay);
    EXPECT_EQ(owner->countdown, (std::vector<Integer>{5, 4, 3, 2, 1, 5, 4, 3, 2, 1}));
    player->Stop();
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
}
