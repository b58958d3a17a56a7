// The desktop services on a private dbus-daemon: python3-dbus stand-ins for the screen saver,
// the media-key daemon and logind record what they are asked; dbus-send and dbus-monitor are the
// MPRIS clients.

#include "platform/dbus/DesktopServices.h"
#include "platform/dbus/Mpris.h"

#include "platform/dbus/tests/PrivateBus.h"
#include "platform/win/Power.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinMediaKeys.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/tests/IpcChild.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using dbustest::ServeUntil;
using zolv::testing::MakeTempDir;
using zolv::testing::ReadFileBytes;
using zolv::testing::RunTool;
using zolv::testing::WriteFileBytes;

using zolv::testing::ScopedEnv;

class DesktopBus : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("dbus-daemon");
        ZOLV_REQUIRE_TOOL("dbus-send");
        dir_ = MakeTempDir("dbus");
        log_ = dir_ / "calls";
        bus_ = std::make_unique<dbustest::PrivateBus>(dir_);
        address_ = bus_->Address();
        // A fatal failure here skips the test's body but not TearDown, which therefore has to cope
        // with a fixture set up only in part.
        ASSERT_FALSE(address_.empty()) << "dbus-daemon did not start";
        session_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address_);
        system_ = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", address_);
    }
    void TearDown() override {
        desktopbus::RemoveDesktopServices();
        services_.clear();
        bus_.reset();
    }
    // One Python process plays all the named services. It gets the log's path, the bus address and
    // then the names; Start blocks until its first line and is true only if that is "ready". The
    // process handle stays in services_, so clearing that list is how a test makes a service
    // disappear.
    bool Start(const std::vector<std::string>& services) {
        std::vector<std::string> args{ZOLV_TEST_SOURCE_DIR "/data/desktop_standins.py", log_.string(),
                                      address_};
        args.insert(args.end(), services.begin(), services.end());
        services_.push_back(std::make_unique<ipctest::Child>("/usr/bin/python3", args));
        return services_.back()->Read() == "ready";
    }
    std::string Log() const { return fs::exists(log_) ? ReadFileBytes(log_) : std::string(); }
    // The added newline ties the match to the end of a line, but its start is free: "Inhibit 7"
    // would also be found in "UnInhibit 7". The whole log is searched, so a line from an earlier
    // step counts too.
    bool Logged(const std::string& line) {
        return ServeUntil([&] { return Log().find(line + "\n") != std::string::npos; });
    }
    // --print-reply makes dbus-send wait for the answer and print it; an error reply leaves the
    // result empty. The calling thread serves no queue meanwhile, so a request that needs this
    // thread to answer must be sent from another one.
    std::string Send(std::vector<std::string> args) {
        args.insert(args.begin(), {"dbus-send", "--session", "--print-reply"});
        std::string out;
        RunTool(args, &out);
        return out;
    }

    fs::path dir_, log_;
    std::string address_;
    std::unique_ptr<dbustest::PrivateBus> bus_;
    std::vector<std::unique_ptr<ipctest::Child>> services_;
    std::unique_ptr<ScopedEnv> session_, system_;
};

TEST_F(DesktopBus, InhibitIsTakenWhileAThreadKeepsTheSystemAwakeAndFallsBackToLogind) {
    ASSERT_TRUE(Start({"screensaver"}));
    ASSERT_TRUE(desktopbus::InstallDesktopServices("zolv-test"));
    // ES_CONTINUOUS makes the request last until this thread changes it; passed alone, as further
    // down, it ends the thread's request.
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    EXPECT_TRUE(Logged("Inhibit zolv-test Playing audio")) << Log();
    // Another thread's request keeps it; the last one to end releases it.
    std::thread([] { SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED); }).join();
    SetThreadExecutionState(ES_CONTINUOUS);
    EXPECT_TRUE(Logged("UnInhibit 7")) << Log();
    // Comparing the whole log shows that the second thread's overlapping request added neither
    // another Inhibit nor another UnInhibit.
    EXPECT_EQ(Log(), "Inhibit zolv-test Playing audio\nUnInhibit 7\n");

    // Without a screen saver service logind holds the inhibitor, as long as its descriptor is open.
    services_.clear();
    fs::remove(log_);
    ASSERT_TRUE(Start({"logind"}));
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    EXPECT_TRUE(Logged("Inhibit idle:sleep zolv-test Playing audio block")) << Log();
    SetThreadExecutionState(ES_CONTINUOUS);
    EXPECT_TRUE(Logged("Released")) << Log();
}

TEST_F(DesktopBus, DesktopMediaKeysAreGrabbedAndPressesReachTheCapture) {
    // The headless back end stands in for the window system, so the test can ask whether a key was
    // grabbed there.
    auto headless = std::make_shared<win::HeadlessBackend>();
    auto previous = win::SetWindowBackend(headless);
    ASSERT_TRUE(Start({"mediakeys"}));
    ASSERT_TRUE(desktopbus::InstallDesktopServices("zolv-test"));
    std::vector<std::pair<UINT, bool>> seen;
    auto capture =
        win::CaptureMediaKeys({VK_MEDIA_NEXT_TRACK, VK_MEDIA_PLAY_PAUSE}, [&](const win::MediaKeyEvent& e) {
            seen.emplace_back(e.vk, e.released);
            return true;
        });
    ASSERT_NE(capture, nullptr);
    EXPECT_TRUE(Logged("GrabMediaPlayerKeys zolv-test 0")) << Log();
    EXPECT_FALSE(headless->HotkeyGrabbed(0, VK_MEDIA_NEXT_TRACK)); // the desktop holds it
    // The signal comes from dbus-send's own connection, not from the owner of the daemon's name,
    // so what tells our presses from another player's is the application name in its first
    // argument.
    auto press = [](const char* app, const char* key) {
        RunTool({"dbus-send", "--session", "--type=signal", "/org/gnome/SettingsDaemon/MediaKeys",
                 "org.gnome.SettingsDaemon.MediaKeys.MediaPlayerKeyPressed", std::string("string:") + app,
                 std::string("string:") + key});
    };
    press("somebody-else", "Next"); // for another player: not ours
    press("zolv-test", "Next");
    press("zolv-test", "Play");
    // Each press yields two events, down and then up, so two presses of ours make four. The other
    // player's press was sent first; had it got through, it would stand at the front of the list
    // and the comparison would fail.
    ASSERT_TRUE(ServeUntil([&] { return seen.size() >= 4; }));
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, bool>>{{VK_MEDIA_NEXT_TRACK, false},
                                                        {VK_MEDIA_NEXT_TRACK, true},
                                                        {VK_MEDIA_PLAY_PAUSE, false},
                                                        {VK_MEDIA_PLAY_PAUSE, true}}));
    // Dropping the capture is what gives the keys back. It happens before the services are
    // removed, so the logged release is the capture's own doing.
    capture.reset();
    EXPECT_TRUE(Logged("ReleaseMediaPlayerKeys zolv-test")) << Log();
    // Removed here as well as in TearDown, so that the services go while the headless back end is
    // still in place.
    desktopbus::RemoveDesktopServices();
    win::SetWindowBackend(previous);
}

// A desktop without the media-key daemon is asked once, not at every capture (another program
// holding the keys made the player's hot keys ask dozens of times at start-up): the first capture
// counts on the desktop until the bus says nobody is there, then the back end is asked, and later
// captures go straight to it; once the daemon's name has an owner it is asked again.
TEST_F(DesktopBus, AMissingMediaKeyDaemonIsAskedOnceUntilItsNameIsOwned) {
    auto headless = std::make_shared<win::HeadlessBackend>();
    auto previous = win::SetWindowBackend(headless);
    ASSERT_TRUE(desktopbus::InstallDesktopServices("zolv-test"));
    ipctest::Child monitor("/usr/bin/dbus-monitor",
                           {"--address", address_, "interface='org.gnome.SettingsDaemon.MediaKeys'"});
    // Probes of our own mark where the monitor's record starts and ends.
    auto probe = [&](const std::string& member) {
        RunTool({"dbus-send", "--session", "--type=method_call", "--dest=org.gnome.SettingsDaemon.MediaKeys",
                 "/org/gnome/SettingsDaemon/MediaKeys", "org.gnome.SettingsDaemon.MediaKeys." + member});
    };
    // Sends a probe, then reads until the monitor has been quiet for 500 ms, up to 40 times,
    // because the monitor's match takes effect some time after its start. Probes left over from
    // one call may turn up in the next one's lines; that does no harm, as only grabs are counted.
    auto readUntil = [&](const std::string& member, std::string* lines) {
        for (int i = 0; i < 40; ++i) {
            probe(member);
            for (std::string line = monitor.Read(500); line != "<timeout>" && line != "<eof>";
                 line = monitor.Read(500)) {
                if (lines) *lines += line + "\n";
                if (line.find("member=" + member) != std::string::npos) return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(readUntil("ProbeStart", nullptr));
    auto first = win::CaptureMediaKeys({VK_MEDIA_NEXT_TRACK}, [](const win::MediaKeyEvent&) { return true; });
    EXPECT_NE(first, nullptr) << "the desktop's, until it answers";
    ASSERT_TRUE(ServeUntil([&] { return headless->HotkeyGrabbed(0, VK_MEDIA_NEXT_TRACK); }))
        << "nobody answered for the desktop: the back end grabs the key";
    first.reset();
    // With the key refused here, a null capture shows that the back end was asked at once. Had a
    // capture counted on the desktop again, it would have been non-null like the first.
    headless->HoldHotkeyElsewhere(0, VK_MEDIA_NEXT_TRACK); // now the back end's grab fails too
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(
            win::CaptureMediaKeys({VK_MEDIA_NEXT_TRACK}, [](const win::MediaKeyEvent&) { return true; }),
            nullptr);
    std::string lines;
    ASSERT_TRUE(readUntil("ProbeEnd", &lines));
    std::size_t grabs = 0;
    for (std::size_t at = lines.find("member=GrabMediaPlayerKeys"); at != std::string::npos;
         at = lines.find("member=GrabMediaPlayerKeys", at + 1))
        ++grabs;
    // Six captures were made but one grab reached the bus: the first. The other five were settled
    // without asking.
    EXPECT_EQ(grabs, 1u) << lines;

    ASSERT_TRUE(Start({"mediakeys"}));
    // News of the name's new owner arrives through the bus, so captures are tried until one
    // succeeds. The back end still refuses the key, so a non-null capture can only be the
    // desktop's.
    EXPECT_TRUE(ServeUntil([&] {
        auto capture =
            win::CaptureMediaKeys({VK_MEDIA_NEXT_TRACK}, [](const win::MediaKeyEvent&) { return true; });
        return capture != nullptr;
    })) << "the daemon came: the key is the desktop's";
    EXPECT_TRUE(Logged("GrabMediaPlayerKeys zolv-test 0")) << Log();
    desktopbus::RemoveDesktopServices();
    win::SetWindowBackend(previous);
}

// Writes each call with its arguments as text into one list, so a single comparison checks calls,
// values and order. The list has no lock: it relies on the server calling the player on the thread
// that serves the queue, which is also the one reading the list.
struct RecordingPlayer : desktopbus::MprisPlayer {
    std::vector<std::string> calls;
    void Play() override { calls.push_back("Play"); }
    void Pause() override { calls.push_back("Pause"); }
    void PlayPause() override { calls.push_back("PlayPause"); }
    void Stop() override { calls.push_back("Stop"); }
    void Next() override { calls.push_back("Next"); }
    void Previous() override { calls.push_back("Previous"); }
    void Seek(std::int64_t off) override { calls.push_back("Seek " + std::to_string(off)); }
    void SetPosition(const std::string& track, std::int64_t pos) override {
        calls.push_back("SetPosition " + track + " " + std::to_string(pos));
    }
    void SetVolume(double v) override {
        // A stream prints 0.25 as "0.25", where std::to_string would give "0.250000".
        std::ostringstream s;
        s << "SetVolume " << v;
        calls.push_back(s.str());
    }
    void SetLoopStatus(desktopbus::LoopStatus l) override {
        calls.push_back(l == desktopbus::LoopStatus::Track ? "Loop Track" : "Loop other");
    }
    void SetShuffle(bool on) override { calls.push_back(on ? "Shuffle on" : "Shuffle off"); }
    void OpenUri(const std::string& uri) override { calls.push_back("OpenUri " + uri); }
    // Recorded like a command, so a test can tell that the position was asked for, and how often.
    std::int64_t Position() override {
        calls.push_back("Position");
        return position;
    }
    // In microseconds, as MPRIS counts: 42000000 is 42 s.
    std::int64_t position = 0;
};

TEST_F(DesktopBus, MprisCallsReachThePlayerAndPropertiesAreReadAndSignalled) {
    ZOLV_REQUIRE_TOOL("dbus-monitor");
    RecordingPlayer player;
    // The server keeps a pointer to the player, so the player is declared first and outlives it.
    auto server = desktopbus::MprisServer::Start(
        "zolv_test", {"ZOLV Test", "zolv", {"file", "http"}, {"audio/flac", "audio/mpeg"}}, &player);
    ASSERT_NE(server, nullptr);
    // The name is ours alone.
    RecordingPlayer other;
    EXPECT_EQ(desktopbus::MprisServer::Start("zolv_test", {"x", "x", {}, {}}, &other), nullptr);
    // The bus gives it the name a little later.
    ASSERT_TRUE(ServeUntil([&] {
        return Send({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.NameHasOwner", "string:org.mpris.MediaPlayer2.zolv_test"})
                   .find("boolean true") != std::string::npos;
    }));

    const std::string dest = "--dest=org.mpris.MediaPlayer2.zolv_test";
    const std::string path = "/org/mpris/MediaPlayer2";
    const std::string p = "org.mpris.MediaPlayer2.Player.";
    // Send blocks this thread, so the player's calls pile up in its queue and run, in order, only
    // in the ServeUntil below.
    Send({dest, path, p + "PlayPause"});
    Send({dest, path, p + "Next"});
    // Seek is relative, here 5 s back, while SetPosition is absolute and names the track it is
    // meant for.
    Send({dest, path, p + "Seek", "int64:-5000000"});
    Send({dest, path, p + "SetPosition", "objpath:/zolv/track/3", "int64:1000"});
    Send({dest, path, "org.freedesktop.DBus.Properties.Set", "string:org.mpris.MediaPlayer2.Player",
          "string:Volume", "variant:double:0.25"});
    Send({dest, path, "org.freedesktop.DBus.Properties.Set", "string:org.mpris.MediaPlayer2.Player",
          "string:LoopStatus", "variant:string:Track"});
    Send({dest, path, "org.freedesktop.DBus.Properties.Set", "string:org.mpris.MediaPlayer2.Player",
          "string:Shuffle", "variant:boolean:true"});
    Send({dest, path, p + "OpenUri", "string:file:///music/a%20b.flac"});
    const std::vector<std::string> want{
        "PlayPause",      "Next",       "Seek -5000000", "SetPosition /zolv/track/3 1000",
        "SetVolume 0.25", "Loop Track", "Shuffle on",    "OpenUri file:///music/a%20b.flac"};
    // Waiting for at least the wanted number lets the exact comparison after it catch an extra
    // call as well.
    EXPECT_TRUE(ServeUntil([&] { return player.calls.size() >= want.size(); }));
    EXPECT_EQ(player.calls, want);
    // Read-only properties stay so, and a loop status is one of three.
    EXPECT_EQ(Send({dest, path, "org.freedesktop.DBus.Properties.Set", "string:org.mpris.MediaPlayer2.Player",
                    "string:PlaybackStatus", "variant:string:Playing"}),
              "");
    EXPECT_EQ(Send({dest, path, "org.freedesktop.DBus.Properties.Set", "string:org.mpris.MediaPlayer2.Player",
                    "string:LoopStatus", "variant:string:Forever"}),
              "");
    // The queue has not been served since the refused writes. Had one of them still been passed to
    // the player, it would surface after this and break the check for a lone "Position".
    player.calls.clear();

    desktopbus::MprisMetadata meta;
    meta.trackId = "/zolv/track/3";
    meta.title = "Zölv Song";
    meta.artists = {"First", "Second"};
    meta.album = "An Album";
    meta.artUrl = "file:///tmp/cover.jpg";
    meta.albumArtists = {"Band"};
    meta.trackNumber = 7;
    // 215 s in microseconds.
    meta.lengthUs = 215000000;
    server->SetMetadata(meta);
    server->SetStatus(desktopbus::PlaybackStatus::Playing);
    server->SetLoopStatus(desktopbus::LoopStatus::Playlist);
    server->SetShuffle(true);
    player.position = 42000000;
    auto get = [&](const std::string& iface, const std::string& name) {
        return Send({dest, path, "org.freedesktop.DBus.Properties.Get", "string:" + iface, "string:" + name});
    };
    EXPECT_NE(get("org.mpris.MediaPlayer2.Player", "PlaybackStatus").find("string \"Playing\""),
              std::string::npos);
    // The position is the player's when asked, read on its thread (this one, which serves meanwhile).
    std::string position;
    std::atomic<bool> read{false};
    // Asked from a second thread because the answer needs this one: calling get here would block
    // the very thread that has to run Position.
    std::thread reader([&] {
        position = get("org.mpris.MediaPlayer2.Player", "Position");
        // Set after the string is written; the join then makes the string fit to read here.
        read = true;
    });
    ServeUntil([&] { return read.load(); });
    reader.join();
    EXPECT_NE(position.find("int64 42000000"), std::string::npos) << position;
    // One entry only: the status read before it was answered from what the server had been given,
    // without asking the player.
    EXPECT_EQ(player.calls, std::vector<std::string>{"Position"});
    EXPECT_NE(get("org.mpris.MediaPlayer2.Player", "LoopStatus").find("string \"Playlist\""),
              std::string::npos);
    EXPECT_NE(get("org.mpris.MediaPlayer2.Player", "Shuffle").find("boolean true"), std::string::npos);
    EXPECT_NE(get("org.mpris.MediaPlayer2", "Identity").find("string \"ZOLV Test\""), std::string::npos);
    const std::string schemes = get("org.mpris.MediaPlayer2", "SupportedUriSchemes");
    EXPECT_NE(schemes.find("string \"http\""), std::string::npos) << schemes;
    EXPECT_NE(get("org.mpris.MediaPlayer2", "SupportedMimeTypes").find("string \"audio/flac\""),
              std::string::npos);
    const std::string md = get("org.mpris.MediaPlayer2.Player", "Metadata");
    for (const char* part :
         {"object path \"/zolv/track/3\"", "string \"Zölv Song\"", "string \"First\"", "string \"Second\"",
          "string \"An Album\"", "string \"file:///tmp/cover.jpg\"", "int64 215000000", "xesam:albumArtist",
          "string \"Band\"", "xesam:trackNumber", "int32 7"})
        EXPECT_NE(md.find(part), std::string::npos) << part << "\n" << md;

    // PropertiesChanged on a change, as dbus-monitor sees it. Its match takes effect at some
    // point after it starts: changes go out until one is seen.
    ipctest::Child monitor(
        "/usr/bin/dbus-monitor",
        {"--address", address_, "type='signal',interface='org.freedesktop.DBus.Properties'"});
    bool seen = false;
    std::string lines;
    for (int i = 0; i < 20 && !seen; ++i) {
        // The status was Playing, so round 0 sets Paused, round 1 Playing and so on: each round is
        // a real change, and the even ones carry the text looked for.
        server->SetStatus(i % 2 ? desktopbus::PlaybackStatus::Playing : desktopbus::PlaybackStatus::Paused);
        for (std::string line = monitor.Read(500); line != "<timeout>" && line != "<eof>";
             line = monitor.Read(500)) {
            lines += line + "\n";
            if (line.find("string \"Paused\"") != std::string::npos) seen = true;
        }
    }
    EXPECT_TRUE(seen) << lines;
    EXPECT_NE(lines.find("member=PropertiesChanged"), std::string::npos) << lines;
    EXPECT_NE(lines.find("string \"org.mpris.MediaPlayer2.Player\""), std::string::npos) << lines;

    // Requests still queued when the server goes are dropped.
    Send({dest, path, p + "Stop"});
    // "Stop" has been answered on the bus but still waits in this thread's queue, since Send
    // served nothing.
    server.reset();
    // ServeUntil empties the queue before it first asks its condition, so this is one full pass: a
    // request that outlived the server would reach the player here.
    ServeUntil([] { return true; });
    EXPECT_TRUE(std::find(player.calls.begin(), player.calls.end(), "Stop") == player.calls.end());
}

} // namespace
