// A media key pressed on the desktop while the real player plays: on a private X server with
// openbox and a session bus of dbus-daemon's own, once with a stand-in for the desktop's
// media-key daemon (which hands out the key as a signal while the player's hook library still
// sees the raw key) and once without one (the player takes the key itself). The key must change
// playback exactly once; the player's MPRIS status, logged by a listener on the bus, shows each
// change. A second key (stop) follows the first, so a doubled play/pause would show before it.

#include "platform/dbus/tests/PrivateBus.h"
#include "platform/win/tests/IpcChild.h"
#include "player/program/tests/ProgramRun.h"
#include "testing/SoundServers.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace sessionkeys {

namespace fs = std::filesystem;
using programtest::kBoundMs;
using programtest::Program;

struct KeysVariant {
    const char* name;
    bool daemon; // the stand-in media-key daemon runs
};

class PlayerMediaKeys : public ::testing::TestWithParam<KeysVariant> {
protected:
    void SetUp() override {
        for (const char* tool :
             {"xdotool", "sox", "openbox", "dbus-daemon", "dbus-send", "pulseaudio", "python3"})
            ZOLV_REQUIRE_TOOL(tool);
        std::string why;
        x_ = zolv::testing::XServer::Shared(&why);
        if (!x_) {
            if (zolv::testing::UnderCI()) FAIL() << "X server missing under CI: " << why;
            GTEST_SKIP() << "no X server: " << why;
        }
        ASSERT_TRUE(x_->StartWindowManager(&why)) << why;
        dir_ = zolv::testing::MakeTempDir("session-keys");
        pulse_ = std::make_unique<zolv::testing::PulseServer>("zolvkeys", "ZOLV Keys Sink", 48000, 2);
        ZOLV_REQUIRE_SERVER(*pulse_, "pulseaudio");
        bus_ = std::make_unique<dbustest::PrivateBus>(dir_);
        ASSERT_FALSE(bus_->Address().empty()) << "dbus-daemon did not start";
        std::vector<std::string> args{ZOLV_TEST_SOURCE_DIR
                                      "/../../../platform/dbus/tests/data/desktop_standins.py",
                                      Calls().string(), bus_->Address(), "mpris"};
        if (GetParam().daemon) args.push_back("mediakeys");
        services_ = std::make_unique<ipctest::Child>("/usr/bin/python3", args);
        ASSERT_EQ(services_->Read(), "ready");
        const fs::path runtime = dir_ / "run";
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        for (const auto& [name, value] :
             std::vector<std::pair<const char*, std::string>>{{"DBUS_SESSION_BUS_ADDRESS", bus_->Address()},
                                                              {"DBUS_SYSTEM_BUS_ADDRESS", bus_->Address()},
                                                              {"XDG_CONFIG_HOME", (dir_ / "cfg").string()},
                                                              {"XDG_RUNTIME_DIR", runtime.string()}})
            env_.push_back(std::make_unique<zolv::testing::ScopedEnv>(name, value));
        // Longer than the test: they play until the keys move on and stop.
        for (int i = 1; i <= 3; ++i) {
            files_.push_back((dir_ / ("tone" + std::to_string(i) + ".wav")).string());
            ASSERT_EQ(
                zolv::testing::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", files_.back(),
                                        "synth", "60", "sine", std::to_string(220 * i), "vol", "0.2"}),
                0);
        }
    }
    void TearDown() override {
        services_.reset();
        env_.clear();
        bus_.reset();
        pulse_.reset();
        if (x_) x_->StopWindowManager();
    }

    fs::path Calls() const { return dir_ / "calls"; }
    fs::path Log() const { return dir_ / "zolv3.log"; }
    std::string Read(const fs::path& p) const { return fs::exists(p) ? zolv::testing::ReadFileBytes(p) : ""; }
    // What the player reported over MPRIS of a property, in order: the playback states, the
    // tracks' titles ("Metadata").
    std::vector<std::string> Reports(const std::string& property) const {
        std::vector<std::string> values;
        std::istringstream in(Read(Calls()));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Changed ", 0) != 0) continue;
            const std::size_t at = line.find(" " + property + "=");
            if (at == std::string::npos) continue;
            std::string value = line.substr(at + property.size() + 2);
            value = value.substr(0, value.find_first_of(property == "Metadata" ? "|" : " "));
            values.push_back(value);
        }
        return values;
    }
    bool Last(const std::string& property, const std::string& value) const {
        const auto v = Reports(property);
        return !v.empty() && v.back() == value;
    }
    // The key as the desktop delivers it: the X server's key event, and with the daemon its
    // signal as well (the daemon holds the key and tells the program that asked for it).
    void Press(const char* keysym, const char* daemonKey) {
        ASSERT_EQ(zolv::testing::RunTool({"xdotool", "key", keysym}), 0);
        if (GetParam().daemon) {
            ASSERT_EQ(zolv::testing::RunTool({"dbus-send", "--session", "--type=signal",
                                              "/org/gnome/SettingsDaemon/MediaKeys",
                                              "org.gnome.SettingsDaemon.MediaKeys.MediaPlayerKeyPressed",
                                              "string:ZOLV3", std::string("string:") + daemonKey}),
                      0);
        }
    }

    zolv::testing::XServer* x_ = nullptr;
    fs::path dir_;
    std::unique_ptr<zolv::testing::PulseServer> pulse_;
    std::unique_ptr<dbustest::PrivateBus> bus_;
    std::unique_ptr<ipctest::Child> services_;
    std::vector<std::unique_ptr<zolv::testing::ScopedEnv>> env_;
    std::vector<std::string> files_;
};

TEST_P(PlayerMediaKeys, AMediaKeyChangesPlaybackOnce) {
    Program player(files_, Log());
    ASSERT_GT(player.Pid(), 0);
    ASSERT_TRUE(
        zolv::testing::XServer::WaitUntil([&] { return Last("PlaybackStatus", "Playing"); }, kBoundMs))
        << Read(Calls()) << Read(Log());
    if (GetParam().daemon) {
        // The player asked the daemon for its keys (so the desktop's signal is the one to act).
        ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
            [&] { return Read(Calls()).find("GrabMediaPlayerKeys ZOLV3") != std::string::npos; }, kBoundMs))
            << Read(Calls());
    }
    // The player takes its keys when its window is up; a key pressed before that would be lost.
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] { return !programtest::VisibleWindows(player.Pid()).empty(); }, kBoundMs));
    auto until = [&](const char* property, const char* value) {
        return zolv::testing::XServer::WaitUntil([&] { return Last(property, value); }, kBoundMs);
    };
    Press("XF86AudioNext", "Next");
    ASSERT_TRUE(until("Metadata", "tone2")) << Read(Calls());
    Press("XF86AudioPlay", "Play");
    ASSERT_TRUE(until("PlaybackStatus", "Paused")) << Read(Calls());
    // Keys come in order: had either key acted twice, it would show before the stop.
    Press("XF86AudioStop", "Stop");
    ASSERT_TRUE(until("PlaybackStatus", "Stopped")) << Read(Calls());
    EXPECT_EQ(Reports("Metadata"), (std::vector<std::string>{"tone1", "tone2"})) << Read(Calls());
    std::vector<std::string> states = Reports("PlaybackStatus");
    EXPECT_EQ(std::count(states.begin(), states.end(), "Paused"), 1) << Read(Calls());
    EXPECT_EQ(std::count(states.begin(), states.end(), "Stopped"), 1) << Read(Calls());

    Program exit({"/EXIT"}, Log());
    EXPECT_EQ(player.Wait(), 0) << Read(Log());
    EXPECT_EQ(exit.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Buses, PlayerMediaKeys,
                         ::testing::Values(KeysVariant{"WithMediaKeyDaemon", true},
                                           KeysVariant{"WithoutDaemon", false}),
                         [](const ::testing::TestParamInfo<KeysVariant>& info) {
                             return std::string(info.param.name);
                         });

} // namespace sessionkeys
