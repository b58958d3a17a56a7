// The player on the desktop's media-player interface, over a private dbus-daemon: the playback
// controller on the paced device with FLAC files tagged by mutagen (a cover each), the bridge
// publishing it, dbus-monitor hearing its signals and playerctl and dbus-send playing the
// desktop. Clients run beside the main thread, which serves the requests meanwhile.

#include "player/app/ZOLVMprisBridge.h"

#include "platform/dbus/tests/PrivateBus.h"
#include "player/app/tests/PlayerTestSupport.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.BuiltInExtensions.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.Service.h"
#include "shared/playlists/ZOLV.Playlists.Paths.h"
#include "testing/TestSupport.h"

#include <future>
#include <sstream>
#include <tuple>

namespace mprisbridgetest {

using playertest::S;
using playertest::U;
namespace fs = std::filesystem;

// The album-art manager of the process's core with its built-in providers (the tags' pictures
// among them), for a test.
class AlbumArtScope {
public:
    explicit AlbumArtScope(const fs::path& dir) {
        manager_ = ComPtr<TZOLVAlbumArtManager>(
            new TZOLVAlbumArtManager(TZOLVCore::Core(), U(dir / "AlbumArts.db")));
        TZOLVAlbumArtManagerBuiltInExtensions::Register(TZOLVCore::Core(), U(dir / "no-catalogs.ini"));
    }
    ~AlbumArtScope() {
        manager_->Unregister();
        // A finished search lets go of the manager on its pool thread just after its answer.
        for (int i = 0; i < 6000 && manager_->RefCount() > 1; ++i)
            CheckSynchronize(10);
        manager_ = nullptr;
    }

private:
    ComPtr<TZOLVAlbumArtManager> manager_;
};

class MprisBridge : public playertest::ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        ZOLV_REQUIRE_TOOL("dbus-daemon");
        ZOLV_REQUIRE_TOOL("dbus-monitor");
        ZOLV_REQUIRE_TOOL("dbus-send");
        ZOLV_REQUIRE_TOOL("playerctl");
        ZOLV_REQUIRE_TOOL("convert");
        ZOLV_REQUIRE(fs::exists("/usr/lib/python3/dist-packages/mutagen"), "python3-mutagen");
        bus_ = std::make_unique<dbustest::PrivateBus>(dir);
        ASSERT_FALSE(bus_->Address().empty());
        env_.push_back(
            std::make_unique<zolv::testing::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus_->Address()));
        env_.push_back(
            std::make_unique<zolv::testing::ScopedEnv>("XDG_CACHE_HOME", (dir / "cache").string()));
        // Two tagged tracks of two albums, with covers of their own colours.
        for (auto [name, title, album, colour] :
             {std::tuple{"a.flac", "First Song", "The Album", "#1060c0"},
              std::tuple{"b.flac", "Second Song", "Other Album", "#20a040"}}) {
            const fs::path file = playertest::MakeTone(dir, name, 30);
            const fs::path cover = dir / (std::string(name) + ".png");
            ASSERT_EQ(zolv::testing::RunTool(
                          {"convert", "-size", "40x30", std::string("xc:") + colour, cover.string()}),
                      0);
            ASSERT_EQ(zolv::testing::RunTool({"/usr/bin/python3", "-c",
                                              "import sys\n"
                                              "from mutagen.flac import FLAC, Picture\n"
                                              "f = FLAC(sys.argv[1])\n"
                                              "f['title'] = sys.argv[2]\n"
                                              "f['artist'] = ['Ann', 'Bob']\n"
                                              "f['album'] = sys.argv[4]\n"
                                              "f['albumartist'] = 'Band'\n"
                                              "f['tracknumber'] = '3/9'\n"
                                              "p = Picture()\n"
                                              "p.type = 3\n"
                                              "p.mime = 'image/png'\n"
                                              "p.data = open(sys.argv[3], 'rb').read()\n"
                                              "f.add_picture(p)\n"
                                              "f.save()\n",
                                              file.string(), title, cover.string(), album}),
                      0);
        }
        albumArt_ = std::make_unique<AlbumArtScope>(dir);
        hooks_.OpenUri = [this](const UnicodeString& target) { opened_.push_back(S(target)); };
        bridge_ = std::make_unique<TZOLVMprisBridge>(
            "zolv_test", desktopbus::MprisIdentity{"ZOLV Test", "zolv", {"file"}, {"audio/flac"}}, hooks_);
        ASSERT_TRUE(bridge_->Published());
        // The bus gives the name a little later.
        ASSERT_TRUE(PumpUntil([&] { return Ctl({"status"}).find("No players") == std::string::npos; }));
    }
    void TearDown() override {
        bridge_.reset();
        albumArt_.reset();
        PlaybackController()->SetRepeatMode(false);
        PlaybackController()->SetShuffleMode(false);
        PlaylistController()->PlaybackMode = ppmJumpToNext;
        ControllerFixture::TearDown();
        env_.clear();
        bus_.reset();
    }
    // A client run beside this thread, which pumps (and plays on) until it is done.
    std::string Run(std::vector<std::string> argv) {
        auto out = std::make_shared<std::string>();
        auto done = std::async(std::launch::async, [argv, out] { zolv::testing::RunTool(argv, out.get()); });
        EXPECT_TRUE(PumpUntil(
            [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
        done.wait();
        return *out;
    }
    std::string Ctl(std::vector<std::string> args) {
        args.insert(args.begin(), {"playerctl", "-p", "zolv_test"});
        std::string out = Run(args);
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    std::string Send(std::vector<std::string> args) {
        args.insert(args.begin(), {"dbus-send", "--session", "--print-reply",
                                   "--dest=org.mpris.MediaPlayer2.zolv_test", "/org/mpris/MediaPlayer2"});
        return Run(args);
    }
    TZOLVPlaylistStorage* PlayBoth() {
        TZOLVPlaylistStorage* list = AddPlaylist("L", {dir / "a.flac", dir / "b.flac"});
        EXPECT_TRUE(controller->PlayStorage(list, 0, 0));
        EXPECT_TRUE(PumpUntil([&] { return Plays("a.flac"); }));
        return list;
    }

    std::unique_ptr<dbustest::PrivateBus> bus_;
    std::vector<std::unique_ptr<zolv::testing::ScopedEnv>> env_;
    TZOLVMprisHooks hooks_;
    std::vector<std::string> opened_;
    std::unique_ptr<TZOLVMprisBridge> bridge_;
    std::unique_ptr<AlbumArtScope> albumArt_;
};

TEST_F(MprisBridge, ATrackChangeTellsTheNewTrackBeforeItPlaysAndItsCoverFileHasTheCoversPixels) {
    // A listener that logs the signals (platform/dbus's stand-ins).
    const fs::path log = dir / "signals";
    ipctest::Child listener("/usr/bin/python3",
                            {ZOLV_TEST_SOURCE_DIR "/../../../platform/dbus/tests/data/desktop_standins.py",
                             log.string(), bus_->Address(), "mpris"});
    ASSERT_EQ(listener.Read(), "ready");
    auto changes = [&] {
        std::vector<std::string> out;
        std::istringstream lines(fs::exists(log) ? zolv::testing::ReadFileBytes(log) : std::string());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Changed ", 0) == 0) out.push_back(line.substr(8));
        return out;
    };
    PlayBoth();
    ASSERT_TRUE(PumpUntil([&] { return Ctl({"metadata", "mpris:artUrl"}).rfind("file://", 0) == 0; }));
    const std::string firstId = Ctl({"metadata", "mpris:trackid"});
    const std::string firstArt = Ctl({"metadata", "mpris:artUrl"});
    // The listener has heard everything so far once it hears this.
    Ctl({"volume", "0.5"});
    ASSERT_TRUE(PumpUntil([&] {
        const auto c = changes();
        return !c.empty() && c.back() == "Volume=0.5";
    }));
    const std::size_t before = changes().size();
    controller->Next();
    ASSERT_TRUE(PumpUntil([&] { return Plays("b.flac"); }));
    auto after = [&] {
        const auto c = changes();
        return std::vector<std::string>(c.begin() + std::ptrdiff_t(std::min(before, c.size())), c.end());
    };
    ASSERT_TRUE(PumpUntil([&] {
        const auto c = after();
        return std::any_of(c.begin(), c.end(), [](const std::string& one) {
            return one.find("Second Song|") != std::string::npos && one.find("|art") != std::string::npos;
        });
    })) << ::testing::PrintToString(after());
    // The new track is told first, before the state says it plays and with no cover yet; its
    // cover follows; the state never says it stopped between the two tracks.
    const std::vector<std::string> c = after();
    ASSERT_FALSE(c.empty());
    EXPECT_NE(c.front().find("Metadata=Second Song|/org/zolv3/track/"), std::string::npos)
        << ::testing::PrintToString(c);
    EXPECT_NE(c.front().find("|noart"), std::string::npos) << ::testing::PrintToString(c);
    for (const std::string& one : c) {
        EXPECT_EQ(one.find("First Song"), std::string::npos) << ::testing::PrintToString(c);
        EXPECT_EQ(one.find("PlaybackStatus=Stopped"), std::string::npos) << ::testing::PrintToString(c);
    }

    // The cover's file holds the tag's picture.
    const std::string secondArt = Ctl({"metadata", "mpris:artUrl"});
    EXPECT_NE(secondArt, firstArt);
    const std::string path = secondArt.substr(7);
    EXPECT_EQ(fs::path(path).parent_path(), TZOLVMprisBridge::CoverFolder());
    EXPECT_EQ(zolv::testing::ToolOutput({"convert", path, "-format", "%w %h %[pixel:p{20,15}]", "info:"}),
              "40 30 srgba(32,160,64,1)");
    // The first track again: its own number, its cover at once.
    controller->Prev();
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.flac"); }));
    EXPECT_EQ(Ctl({"metadata", "mpris:trackid"}), firstId);
    EXPECT_EQ(Ctl({"metadata", "mpris:artUrl"}), firstArt);
}

TEST_F(MprisBridge, PlayerctlDrivesThePlayerAndReadsItsState) {
    PlayBoth();
    EXPECT_EQ(Ctl({"metadata", "--format",
                   "{{title}}|{{artist}}|{{album}}|{{xesam:albumArtist}}|{{xesam:trackNumber}}"}),
              "First Song|Ann, Bob|The Album|Band|3");
    EXPECT_EQ(Ctl({"metadata", "mpris:length"}), "30000000");
    EXPECT_EQ(Ctl({"metadata", "xesam:url"}), S(zolvpls::PathToFileUri(U(dir / "a.flac"))));

    // The answer comes before the player has done it: each request is waited for.
    auto until = [&](const std::function<bool()>& done) { return PumpUntil(done); };
    Ctl({"pause"});
    EXPECT_TRUE(until([&] { return Player().GetState() == opsPause; }));
    EXPECT_EQ(Ctl({"status"}), "Paused");
    Ctl({"pause"}); // paused already: stays so
    Ctl({"play"});
    EXPECT_TRUE(until([&] { return Player().GetState() == opsPlay; }));
    EXPECT_EQ(Ctl({"status"}), "Playing");
    Ctl({"play"}); // playing already: goes on, not from the start
    Ctl({"play-pause"});
    EXPECT_TRUE(until([&] { return Player().GetState() == opsPause; }));
    Ctl({"play-pause"});
    EXPECT_TRUE(until([&] { return Player().GetState() == opsPlay; }));

    // Positions while paused, so that the player stands still.
    Ctl({"pause"});
    EXPECT_TRUE(until([&] { return Player().GetState() == opsPause; }));
    Ctl({"position", "12"});
    EXPECT_TRUE(until([&] { return std::abs(Player().GetPosition() - 12.0) < 0.05; }))
        << Player().GetPosition();
    EXPECT_NEAR(std::stod(Ctl({"position"})), Player().GetPosition(), 0.05);
    Ctl({"position", "3-"});
    EXPECT_TRUE(until([&] { return std::abs(Player().GetPosition() - 9.0) < 0.05; }))
        << Player().GetPosition();
    // A position for a track that is no longer the playing one is ignored.
    Send({"org.mpris.MediaPlayer2.Player.SetPosition", "objpath:/org/zolv3/track/999", "int64:2000000"});
    Ctl({"status"}); // heard after the request before it
    EXPECT_NEAR(Player().GetPosition(), 9.0, 0.05);
    Ctl({"play"});
    EXPECT_TRUE(until([&] { return Player().GetState() == opsPlay; }));

    Ctl({"volume", "0.3"});
    EXPECT_TRUE(until([&] { return std::abs(Player().VolumeSettings().Level() - 0.3) < 0.01; }));
    Player().VolumeSettings().SetLevel(0.6f);
    EXPECT_TRUE(PumpUntil([&] { return Ctl({"volume"}) == "0.600000"; })) << Ctl({"volume"});

    // Shuffle and the loop status both ways.
    Ctl({"shuffle", "On"});
    EXPECT_TRUE(until([&] { return controller->GetShuffleMode(); }));
    controller->SetShuffleMode(false);
    EXPECT_EQ(Ctl({"shuffle"}), "Off");
    Ctl({"loop", "Track"});
    EXPECT_TRUE(until([&] { return controller->GetRepeatMode(); }));
    Ctl({"loop", "Playlist"});
    EXPECT_TRUE(until([&] { return PlaylistController()->PlaybackMode == ppmRepeat; }));
    EXPECT_FALSE(controller->GetRepeatMode());
    EXPECT_EQ(Ctl({"loop"}), "Playlist");
    Ctl({"loop", "None"});
    EXPECT_TRUE(until([&] { return PlaylistController()->PlaybackMode == ppmJumpToNext; }));
    EXPECT_EQ(Ctl({"loop"}), "None");
    controller->SetRepeatMode(true);
    EXPECT_EQ(Ctl({"loop"}), "Track");
    controller->SetRepeatMode(false);

    Ctl({"next"});
    EXPECT_TRUE(until([&] { return Plays("b.flac"); }));
    EXPECT_EQ(Ctl({"metadata", "title"}), "Second Song");
    Ctl({"previous"});
    EXPECT_TRUE(PumpUntil([&] { return Plays("a.flac"); }));
    Ctl({"stop"});
    EXPECT_TRUE(PumpUntil([&] { return Stopped(); }));
    EXPECT_EQ(Ctl({"status"}), "Stopped");

    Ctl({"open", "file://" + (dir / "b.flac").string()});
    Ctl({"open", "http://radio.example/stream"});
    EXPECT_TRUE(until([&] { return opened_.size() >= 2; }));
    EXPECT_EQ(opened_, (std::vector<std::string>{(dir / "b.flac").string(), "http://radio.example/stream"}));
}

} // namespace mprisbridgetest
