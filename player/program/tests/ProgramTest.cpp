// The player program as a user starts it: ZOLV3 from the program folder on a private X server
// with openbox and a private D-Bus session, its profile in a folder of the test's own, playing to
// the null device. Every wait is for a state the test can see (a mapped window, its title, an
// exit), bounded generously.

#include "platform/dbus/tests/PrivateBus.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/tests/IpcChild.h"
#include "player/program/tests/ProgramRun.h"
#include "testing/SoundServers.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

using programtest::GeometryOf;
using programtest::kBoundMs;
using programtest::Program;
using programtest::Trim;

// A text file of the program's as UTF-8 (its files are UTF-16 LE with a byte order mark).
std::string ReadText(const fs::path& p) {
    const std::string bytes = fs::exists(p) ? zolv::testing::ReadFileBytes(p) : std::string();
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xFE)
        return bytes;
    std::u16string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back(
            char16_t(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
    return rtl::Utf16ToUtf8(text);
}

class PlayerProgramTest : public ::testing::Test {
public:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("xdotool");
        ZOLV_REQUIRE_TOOL("xwininfo");
        ZOLV_REQUIRE_TOOL("xprop");
        ZOLV_REQUIRE_TOOL("sox");
        ZOLV_REQUIRE_TOOL("openbox");
        ZOLV_REQUIRE_TOOL("dbus-daemon");
        std::string why;
        x = zolv::testing::XServer::Shared(&why);
        if (!x) {
            if (zolv::testing::UnderCI()) FAIL() << "X server missing under CI: " << why;
            GTEST_SKIP() << "no X server: " << why;
        }
        ASSERT_TRUE(x->StartWindowManager(&why)) << why;
        dir = zolv::testing::MakeTempDir("program");
        bus = std::make_unique<dbustest::PrivateBus>(dir);
        ASSERT_FALSE(bus->Address().empty());
        const fs::path runtime = dir / "run";
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        env.push_back(std::make_unique<zolv::testing::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus->Address()));
        env.push_back(std::make_unique<zolv::testing::ScopedEnv>("XDG_CONFIG_HOME", (dir / "cfg").string()));
        env.push_back(std::make_unique<zolv::testing::ScopedEnv>("XDG_RUNTIME_DIR", runtime.string()));
        profile = dir / "cfg" / "ZOLV3";
        fs::create_directories(profile);
        // The user's earlier settings: the silent device, and a mark to find in the backup.
        zolv::testing::WriteFileBytes(profile / "ZOLV3.ini",
                                      "[ZOLVSoundOut]\nDeviceName=(no sound)\n[Earlier]\nMark=1\n");
        // A FLAC file needs the decoding add-ons, which only the plug-in manager loads.
        for (const char* name : {"tone1.wav", "tone2.flac"})
            ASSERT_EQ(
                zolv::testing::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16",
                                        (dir / name).string(), "synth", "60", "sine", "440", "vol", "0.5"}),
                0);
    }
    void TearDown() override { env.clear(); }

    fs::path Log() const { return dir / "zolv3.log"; }
    std::string LogText() const { return fs::exists(Log()) ? zolv::testing::ReadFileBytes(Log()) : ""; }

    std::vector<std::string> Windows(pid_t pid) { return programtest::VisibleWindows(pid); }
    // True once the process has a visible window.
    bool WaitForWindow(pid_t pid) {
        return zolv::testing::XServer::WaitUntil([&] { return !Windows(pid).empty(); }, kBoundMs);
    }
    std::string Titles(pid_t pid) {
        std::string titles;
        for (const std::string& window : Windows(pid))
            titles += Trim(zolv::testing::ToolOutput({"xdotool", "getwindowname", window})) + "\n";
        return titles;
    }
    // A window of the process names the playing file (by its name without extension, as a title
    // made from the file name has it).
    bool WaitForPlaying(pid_t pid, const std::string& stem) {
        return zolv::testing::XServer::WaitUntil([&] { return Titles(pid).find(stem) != std::string::npos; },
                                                 kBoundMs);
    }
    using Geometry = programtest::Geometry;
    // The main window (titled "ZOLV3") and the other visible windows of the process.
    std::string MainWindow(pid_t pid, std::vector<std::string>* others = nullptr) {
        std::string main;
        for (const std::string& window : Windows(pid)) {
            if (main.empty() &&
                Trim(zolv::testing::ToolOutput({"xdotool", "getwindowname", window})) == "ZOLV3")
                main = window;
            else if (others)
                others->push_back(window);
        }
        return main;
    }
    int RunSecond(const std::vector<std::string>& args, const fs::path& cwd = {}) {
        Program second(args, Log(), cwd);
        return second.Wait();
    }

    zolv::testing::XServer* x = nullptr;
    fs::path dir, profile;
    std::unique_ptr<dbustest::PrivateBus> bus;
    std::vector<std::unique_ptr<zolv::testing::ScopedEnv>> env;
};

TEST_F(PlayerProgramTest, TakesSecondStartsAndSavesOnSigterm) {
    Program player({}, Log());
    ASSERT_GT(player.Pid(), 0);
    ASSERT_TRUE(WaitForWindow(player.Pid())) << LogText();

    // A second start hands its command line over and ends; names relative to its own folder
    // reach the running copy whole, and its files play.
    EXPECT_EQ(RunSecond({"tone1.wav", "tone2.flac"}, dir), 0);
    ASSERT_TRUE(WaitForPlaying(player.Pid(), "tone1")) << Titles(player.Pid()) << LogText();
    EXPECT_EQ(RunSecond({"/NEXT"}), 0);
    EXPECT_TRUE(WaitForPlaying(player.Pid(), "tone2")) << Titles(player.Pid());

    player.Signal(SIGTERM);
    ASSERT_EQ(player.Wait(), 0) << LogText();
    const std::string ini = ReadText(profile / "ZOLV3.ini");
    EXPECT_NE(ini.find("PlayerState=2"), std::string::npos) << ini;
    EXPECT_NE(ini.find("DeviceName=(no sound)"), std::string::npos);
    EXPECT_NE(ini.find("Item1=Default.zolvpl"), std::string::npos);
    // The file the save replaced is the backup.
    EXPECT_NE(ReadText(profile / "ZOLV3.ini.bak").find("Mark=1"), std::string::npos);
    const std::string playlist = ReadText(profile / "PLS" / "Default.zolvpl");
    for (const char* name : {"tone1.wav", "tone2.flac"})
        EXPECT_NE(playlist.find((dir / name).string()), std::string::npos) << name << "\n" << playlist;
}

TEST_F(PlayerProgramTest, ExitClosesItAndTheNextStartResumes) {
    {
        // The files of its own command line play.
        Program player({(dir / "tone2.flac").string()}, Log());
        ASSERT_TRUE(WaitForWindow(player.Pid())) << LogText();
        ASSERT_TRUE(WaitForPlaying(player.Pid(), "tone2")) << Titles(player.Pid());

        // The registration switch ends at once, without a window, even beside a running copy:
        // "R" registers the program's desktop entry and makes it the user's default player,
        // "UALL" takes all of it back.
        zolv::testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
        EXPECT_EQ(RunSecond({"/REG=R"}), 0);
        const std::string entry = ReadText(dir / "data" / "applications" / "ZOLV3.desktop");
        EXPECT_NE(entry.find("Exec=" + fs::canonical(ZOLV_DIST_DIR "/ZOLV3").string() + " %F"),
                  std::string::npos)
            << entry << LogText();
        EXPECT_NE(ReadText(dir / "cfg" / "mimeapps.list").find("audio/flac=ZOLV3.desktop;"),
                  std::string::npos);
        EXPECT_EQ(RunSecond({"-reg=UALL"}), 0);
        EXPECT_FALSE(fs::exists(dir / "data" / "applications" / "ZOLV3.desktop"));
        EXPECT_EQ(ReadText(dir / "cfg" / "mimeapps.list").find("ZOLV3"), std::string::npos);

        EXPECT_EQ(RunSecond({"/EXIT"}), 0);
        ASSERT_EQ(player.Wait(), 0) << LogText();
    }
    EXPECT_NE(ReadText(profile / "ZOLV3.ini").find("PlayerState=2"), std::string::npos);

    Program player({}, Log());
    ASSERT_TRUE(WaitForWindow(player.Pid())) << LogText();
    EXPECT_TRUE(WaitForPlaying(player.Pid(), "tone2")) << Titles(player.Pid());

    // "DEBUG" starts a second full player beside the first; SIGINT closes it as its window would.
    Program debug({"/DEBUG"}, Log());
    EXPECT_TRUE(WaitForWindow(debug.Pid())) << LogText();
    debug.Signal(SIGINT);
    EXPECT_EQ(debug.Wait(), 0) << LogText();

    EXPECT_EQ(RunSecond({"-exit"}), 0);
    EXPECT_EQ(player.Wait(), 0) << LogText();
}

// The main window's minimize button hides the player in the tray: its icon reaches the
// desktop's tray (a StatusNotifierWatcher stand-in on the session bus) with the skin's picture,
// the tray's menu opens at the pointer and Escape closes it with every window hidden, and /EXIT
// still ends the player.
TEST_F(PlayerProgramTest, MinimizedToTheTrayItsIconMenuAndExitWork) {
    ZOLV_REQUIRE_TOOL("dbus-send");
    const fs::path calls = dir / "tray-calls";
    ipctest::Child watcher("/usr/bin/python3",
                           {ZOLV_TEST_SOURCE_DIR "/../../../platform/dbus/tests/data/desktop_standins.py",
                            calls.string(), bus->Address(), "watcher"});
    ASSERT_EQ(watcher.Read(), "ready");

    Program player({}, Log());
    std::string main;
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil([&] { return !(main = MainWindow(player.Pid())).empty(); },
                                                  kBoundMs))
        << LogText();
    // The skin's minimize button, left of the close button at the top right.
    const Geometry m = GeometryOf(main);
    x->MovePointer(m.x + m.width - 35, m.y + 13);
    x->Click(1);
    // The item the watcher was told of by the n-th registration (empty when none came).
    auto registered = [&](int n) {
        std::string name;
        zolv::testing::XServer::WaitUntil(
            [&] {
                const std::string text = fs::exists(calls) ? zolv::testing::ReadFileBytes(calls) : "";
                std::size_t at = 0;
                for (int i = 0; i < n; ++i, at += 27)
                    if ((at = text.find("RegisterStatusNotifierItem ", at)) == std::string::npos)
                        return false;
                name = Trim(text.substr(at, text.find('\n', at) - at));
                return true;
            },
            kBoundMs);
        return name;
    };
    const std::string item = registered(1);
    ASSERT_FALSE(item.empty()) << LogText();
    EXPECT_TRUE(Windows(player.Pid()).empty()) << "hidden in the tray";
    auto call = [&](const std::string& member, std::vector<std::string> args) {
        std::vector<std::string> cmd{"dbus-send",      "--session",           "--print-reply",
                                     "--dest=" + item, "/StatusNotifierItem", member};
        cmd.insert(cmd.end(), args.begin(), args.end());
        return zolv::testing::ToolOutput(cmd);
    };
    const std::string pixmap = call("org.freedesktop.DBus.Properties.Get",
                                    {"string:org.kde.StatusNotifierItem", "string:IconPixmap"});
    EXPECT_NE(pixmap.find("int32 16"), std::string::npos) << "the skin's 16 x 16 tray picture:\n" << pixmap;

    x->MovePointer(300, 250);
    call("org.kde.StatusNotifierItem.ContextMenu", {"int32:300", "int32:250"});
    std::string menu;
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] {
            const std::vector<std::string> shown = Windows(player.Pid());
            if (shown.empty()) return false;
            menu = shown.front();
            return true;
        },
        kBoundMs))
        << LogText();
    const Geometry at = GeometryOf(menu);
    EXPECT_NEAR(at.x, 300, 2);
    EXPECT_NEAR(at.y, 250, 2);
    EXPECT_GT(at.height, 100) << "the tray menu's rows";
    ASSERT_EQ(zolv::testing::RunTool({"xdotool", "key", "Escape"}), 0);
    EXPECT_TRUE(zolv::testing::XServer::WaitUntil([&] { return Windows(player.Pid()).empty(); }, kBoundMs))
        << "Escape closes the menu";
    EXPECT_EQ(RunSecond({"/EXIT"}), 0);
    ASSERT_EQ(player.Wait(), 0) << LogText();

    // It ended in the tray, so the next start stays there without ever showing its windows, and
    // /EXIT still reaches it.
    Program again({}, Log());
    ASSERT_FALSE(registered(2).empty()) << LogText();
    EXPECT_TRUE(Windows(again.Pid()).empty());
    EXPECT_EQ(RunSecond({"/EXIT"}), 0);
    EXPECT_EQ(again.Wait(), 0) << LogText();
}

// The playlist window of the built-in skin: its rows show the files of the command line, and a
// double click on the second row plays that file.
TEST_F(PlayerProgramTest, ThePlaylistWindowShowsTheFilesAndADoubleClickPlaysOne) {
    Program player({(dir / "tone1.wav").string(), (dir / "tone2.flac").string()}, Log());
    ASSERT_TRUE(WaitForWindow(player.Pid())) << LogText();
    ASSERT_TRUE(WaitForPlaying(player.Pid(), "tone1")) << Titles(player.Pid());

    // The skin's playlist frame is the process's 380 x 200 window.
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    } list;
    auto find = [&] {
        for (const std::string& window : Windows(player.Pid())) {
            const std::string out =
                zolv::testing::ToolOutput({"xdotool", "getwindowgeometry", "--shell", window});
            Geometry g;
            std::sscanf(out.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &g.x, &g.y, &g.width,
                        &g.height);
            if (g.width == 380 && g.height == 200) {
                list = g;
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil(find, kBoundMs)) << LogText();
    // Light pixels (text) in a band of the window: the rows below the folder's header.
    auto textPixels = [&](int top, int height) {
        int light = 0;
        for (std::uint32_t p : x->Pixels(list.x + 10, list.y + top, 330, height)) {
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (r + g + b > 450) ++light;
        }
        return light;
    };
    // Below the playlist box, the tabs and the folder's header.
    const int firstRow = 82, secondRow = 114, rowHeight = 28;
    EXPECT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] { return textPixels(firstRow, rowHeight) > 40 && textPixels(secondRow, rowHeight) > 40; },
        kBoundMs))
        << textPixels(firstRow, rowHeight) << " " << textPixels(secondRow, rowHeight);
    // Below the last row the view is empty.
    EXPECT_LT(textPixels(secondRow + rowHeight + 2, 10), 5);

    // A click selects the row (and makes the window the active one), then a double click plays it.
    const std::vector<std::uint32_t> unselected = x->Pixels(list.x + 10, list.y + secondRow, 330, rowHeight);
    x->MovePointer(list.x + 60, list.y + secondRow + rowHeight / 2);
    x->Click(1);
    EXPECT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] { return x->Pixels(list.x + 10, list.y + secondRow, 330, rowHeight) != unselected; }, kBoundMs))
        << "the click selected the row";
    x->Click(1);
    x->Click(1);
    EXPECT_TRUE(WaitForPlaying(player.Pid(), "tone2")) << Titles(player.Pid());

    EXPECT_EQ(RunSecond({"/EXIT"}), 0);
    EXPECT_EQ(player.Wait(), 0) << LogText();
}

// A first start shows the main window in the middle of the screen with the playlist flush below
// it, and nothing else (the equalizer and the popups wait until asked); a second start puts them
// where the user left them.
TEST_F(PlayerProgramTest, FirstStartPlacesMainAndPlaylistAndTheNextRestoresThem) {
    const std::string screen = zolv::testing::ToolOutput({"xdotool", "getdisplaygeometry"});
    const int screenWidth = std::atoi(screen.c_str());
    const int screenHeight = std::atoi(screen.c_str() + screen.find(' ') + 1);
    ASSERT_GT(screenWidth, 0);
    {
        Program player({}, Log());
        ASSERT_TRUE(WaitForWindow(player.Pid())) << LogText();
        std::string main;
        std::vector<std::string> others;
        // Until both windows are up (the playlist may map a little after the main window).
        ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
            [&] {
                others.clear();
                main = MainWindow(player.Pid(), &others);
                return !main.empty() && others.size() >= 1;
            },
            kBoundMs))
            << Titles(player.Pid());
        ASSERT_EQ(others.size(), 1u) << "only the main window and the playlist show:\n"
                                     << Titles(player.Pid());
        const Geometry m = GeometryOf(main), p = GeometryOf(others[0]);
        EXPECT_EQ(p.x, m.x);
        EXPECT_EQ(p.y, m.y + m.height) << "the playlist is flush below the main window";
        EXPECT_EQ(p.width, m.width);
        EXPECT_GE(p.height, 200);
        // The pair stands in the middle of the screen.
        EXPECT_EQ(m.x, (screenWidth - m.width) / 2);
        EXPECT_EQ(m.y, (screenHeight - m.height - p.height) / 2);

        // The user puts them elsewhere.
        ASSERT_EQ(zolv::testing::RunTool({"xdotool", "windowmove", main, "100", "80"}), 0);
        ASSERT_EQ(zolv::testing::RunTool(
                      {"xdotool", "windowmove", others[0], "100", std::to_string(80 + m.height)}),
                  0);
        ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
            [&] { return GeometryOf(main).x == 100 && GeometryOf(others[0]).x == 100; }, kBoundMs));
        EXPECT_EQ(RunSecond({"/EXIT"}), 0);
        ASSERT_EQ(player.Wait(), 0) << LogText();
    }
    const std::string layout = ReadText(profile / "ZOLV3-SkinLayout.ini");
    EXPECT_NE(layout.find("[QFI]"), std::string::npos) << layout;

    Program player({}, Log());
    ASSERT_TRUE(WaitForWindow(player.Pid())) << LogText();
    std::string main;
    std::vector<std::string> others;
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] {
            others.clear();
            main = MainWindow(player.Pid(), &others);
            return !main.empty() && others.size() >= 1;
        },
        kBoundMs));
    ASSERT_EQ(others.size(), 1u) << Titles(player.Pid());
    const Geometry m = GeometryOf(main), p = GeometryOf(others[0]);
    EXPECT_EQ(m.x, 100);
    EXPECT_EQ(m.y, 80);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 80 + m.height);
    EXPECT_EQ(RunSecond({"/EXIT"}), 0);
    EXPECT_EQ(player.Wait(), 0) << LogText();
}

// On a fresh profile a second start hands its command over and ends at once: a skin package it
// applies is installed and becomes the skin (the one saved at the end), one that does not load
// shows its error, and an options page opens in the running copy.
TEST_F(PlayerProgramTest, ASecondStartAppliesASkinAndOpensAnOptionsPage) {
    fs::remove(profile / "ZOLV3.ini");
    Program player({}, Log());
    std::string main;
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil([&] { return !(main = MainWindow(player.Pid())).empty(); },
                                                  kBoundMs))
        << LogText();

    // The main window's mean brightness: the built-in skin is dark, its light variant light (a
    // new skin makes the window anew).
    auto brightness = [&] {
        main = MainWindow(player.Pid());
        if (main.empty()) return -1;
        const Geometry m = GeometryOf(main);
        const std::vector<std::uint32_t> pixels = x->Pixels(m.x, m.y, m.width, m.height);
        std::uint64_t sum = 0;
        for (std::uint32_t p : pixels)
            sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
        return pixels.empty() ? 0 : int(sum / (3 * pixels.size()));
    };
    const int dark = brightness();
    EXPECT_TRUE(dark >= 0 && dark < 100) << dark;

    // A package that does not load shows its error in the running copy, whose answer the second
    // start does not wait for.
    zolv::testing::WriteFileBytes(dir / "Broken.tuz3", "not a skin");
    EXPECT_EQ(RunSecond({"/SKIN_APPLY", (dir / "Broken.tuz3").string()}), 0) << LogText();
    std::string error;
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] {
            // The skin windows are made anew too: the message is the dialog among them.
            for (const std::string& window : Windows(player.Pid()))
                if (zolv::testing::ToolOutput({"xprop", "-id", window, "_NET_WM_WINDOW_TYPE"})
                        .find("_DIALOG") != std::string::npos)
                    error = window;
            return !error.empty();
        },
        kBoundMs))
        << "the error message" << Titles(player.Pid());
    // Its OK button, at the bottom right, clicked until the message goes (the window manager may
    // still be placing it).
    int polls = 0;
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] {
            const std::vector<std::string> now = Windows(player.Pid());
            if (std::find(now.begin(), now.end(), error) == now.end()) return true;
            if (polls++ % 50 == 0) {
                const std::string info = zolv::testing::ToolOutput({"xwininfo", "-id", error});
                auto field = [&](const std::string& key) {
                    const std::size_t at = info.find(key);
                    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + key.size());
                };
                x->MovePointer(field("Absolute upper-left X:") + field("Width:") - 61,
                               field("Absolute upper-left Y:") + field("Height:") - 31);
                x->Click(1);
            }
            return false;
        },
        kBoundMs))
        << Titles(player.Pid());

    fs::copy_file(fs::path(ZOLV_DIST_DIR) / "Skins" / "ZOLV3 Light.tuz3", dir / "Bright.tuz3");
    EXPECT_EQ(RunSecond({"/SKIN_APPLY", (dir / "Bright.tuz3").string()}), 0) << LogText();
    EXPECT_TRUE(fs::exists(profile / "Skins" / "Bright.tuz3"));
    EXPECT_TRUE(zolv::testing::XServer::WaitUntil([&] { return brightness() > 160; }, kBoundMs))
        << brightness();

    EXPECT_EQ(RunSecond({"/OPTIONFRAME 1"}), 0) << LogText();
    EXPECT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] { return Titles(player.Pid()).find("Options") != std::string::npos; }, kBoundMs))
        << Titles(player.Pid()) << LogText();

    EXPECT_EQ(RunSecond({"/EXIT"}), 0);
    ASSERT_EQ(player.Wait(), 0) << LogText();
    EXPECT_NE(ReadText(profile / "ZOLV3.ini").find("Skin=Bright.tuz3"), std::string::npos);
}

// The file of the command line reaches the private PulseAudio server's sink, with the settings given.
void HearTheFileOnTheSink(PlayerProgramTest& test, const std::string& settings) {
    auto& dir = test.dir;
    auto& profile = test.profile;
    auto LogText = [&] { return test.LogText(); };
    auto Log = [&] { return test.Log(); };
    zolv::testing::PulseServer server("zolvsink", "ZOLV Test Sink", 48000, 2);
    ZOLV_REQUIRE_SERVER(server, "pulseaudio");
    zolv::testing::WriteFileBytes(profile / "ZOLV3.ini", settings);
    const fs::path tone = dir / "sine1k.wav";
    ASSERT_EQ(zolv::testing::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone.string(),
                                      "synth", "60", "sine", "1000", "vol", "0.5"}),
              0);
    zolv::testing::MonitorCapture capture("zolvsink.monitor", (dir / "monitor.raw").string());

    Program player({tone.string()}, Log());
    ASSERT_TRUE(test.WaitForWindow(player.Pid())) << LogText();
    // Until the monitor has heard a second and a half of the sine (it starts with silence, and
    // the player fades the start in).
    EXPECT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] { return zolv::testing::CheckSine(capture.Samples(), 48000, 1000, 0.5).good >= 30; }, kBoundMs))
        << LogText();
    capture.Stop();
    // The last second: the sine at the file's level, a dropped block allowed on a busy machine.
    const std::vector<float> all = capture.Samples();
    const std::size_t second = 48000 * 2;
    const std::vector<float> tail(all.end() - std::ptrdiff_t(std::min(all.size(), second)), all.end());
    const auto blocks = zolv::testing::CheckSine(tail, 48000, 1000, 0.5);
    EXPECT_GE(blocks.good, 14) << blocks.loud << " blocks not silent";
    EXPECT_GE(blocks.good * 10, blocks.loud * 7) << blocks.loud << " blocks not silent";

    EXPECT_EQ(test.RunSecond({"/EXIT"}), 0);
    EXPECT_EQ(player.Wait(), 0) << LogText();
    // The sink's own device opened at once: no other device (an exclusive one, which would take
    // the card from every other program) was tried first.
    EXPECT_EQ(LogText().find("cannot be opened"), std::string::npos) << LogText();
}

// The running player on the desktop's media-player interface and its tray menu over dbusmenu:
// playerctl reads the metadata mutagen reads from the files and drives the player (its windows
// follow), a tray host that shows the menu itself reads the tray menu and clicks in it, and
// playerctl sees what that changed; gdbus introspects every property.
TEST_F(PlayerProgramTest, PlayerctlAndATrayHostDriveTheRunningPlayer) {
    ZOLV_REQUIRE_TOOL("playerctl");
    ZOLV_REQUIRE_TOOL("gdbus");
    ZOLV_REQUIRE_TOOL("dbus-send");
    ZOLV_REQUIRE(fs::exists("/usr/lib/python3/dist-packages/mutagen"), "python3-mutagen");
    zolv::testing::WriteFileBytes(
        profile / "ZOLV3.ini", "[ZOLVSoundOut]\nDeviceName=(no sound)\n[TraySettings]\nAlwaysShowIcon=1\n");
    const std::string tag = "import sys\n"
                            "from mutagen.flac import FLAC\n"
                            "f = FLAC(sys.argv[1])\n"
                            "f['title'], f['artist'], f['album'] = sys.argv[2], ['Ann', 'Bob'], 'Live'\n"
                            "f['albumartist'], f['tracknumber'] = 'The Band', sys.argv[3]\n"
                            "f.save()\n";
    const fs::path first = dir / "tone2.flac", second = dir / "tone3.flac";
    fs::copy_file(first, second);
    ASSERT_EQ(zolv::testing::RunTool({"/usr/bin/python3", "-c", tag, first.string(), "Opening Song", "4/12"}),
              0);
    ASSERT_EQ(
        zolv::testing::RunTool({"/usr/bin/python3", "-c", tag, second.string(), "Closing Song", "5/12"}), 0);
    // What mutagen reads, as playerctl's format prints it.
    const std::string mutagen = Trim(zolv::testing::ToolOutput(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom mutagen.flac import FLAC\nf = FLAC(sys.argv[1])\n"
         "print('|'.join([f['title'][0], ', '.join(f['artist']), f['album'][0], f['albumartist'][0],"
         " f['tracknumber'][0].split('/')[0], str(int(round(f.info.length * 1000000)))]))",
         first.string()}));
    const fs::path calls = dir / "host";
    ipctest::Child host("/usr/bin/python3",
                        {ZOLV_TEST_SOURCE_DIR "/../../../platform/dbus/tests/data/sni_host.py",
                         calls.string(), bus->Address()});
    ASSERT_EQ(host.Read(), "ready");

    Program player({first.string(), second.string()}, Log());
    ASSERT_TRUE(WaitForWindow(player.Pid())) << LogText();
    auto ctl = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"playerctl", "-p", "ZOLV3"});
        return Trim(zolv::testing::ToolOutput(args));
    };
    auto until = [](const std::function<bool()>& done) {
        return zolv::testing::XServer::WaitUntil(done, kBoundMs);
    };
    ASSERT_TRUE(until([&] { return ctl({"status"}) == "Playing"; })) << LogText();
    std::string meta;
    EXPECT_TRUE(until([&] {
        meta = ctl(
            {"metadata", "--format",
             "{{title}}|{{artist}}|{{album}}|{{xesam:albumArtist}}|{{xesam:trackNumber}}|{{mpris:length}}"});
        return meta == mutagen;
    })) << meta
        << " against mutagen's " << mutagen;
    EXPECT_EQ(ctl({"metadata", "xesam:url"}), "file://" + first.string());

    // The transport, and the windows follow.
    ctl({"pause"});
    EXPECT_TRUE(until([&] { return ctl({"status"}) == "Paused"; }));
    ctl({"play"});
    EXPECT_TRUE(until([&] { return ctl({"status"}) == "Playing"; }));
    ctl({"position", "20"});
    EXPECT_TRUE(until([&] { return std::atof(ctl({"position"}).c_str()) >= 20; }));
    ctl({"next"});
    EXPECT_TRUE(until([&] { return ctl({"metadata", "title"}) == "Closing Song"; }));
    EXPECT_TRUE(until([&] { return Titles(player.Pid()).find("Closing Song") != std::string::npos; }))
        << Titles(player.Pid());
    ctl({"previous"});
    EXPECT_TRUE(until([&] { return Titles(player.Pid()).find("Opening Song") != std::string::npos; }))
        << Titles(player.Pid());
    ctl({"volume", "0.25"});
    EXPECT_TRUE(until([&] { return ctl({"volume"}) == "0.250000"; }));

    // The tray menu as a host reads it, and its clicks: what they change shows in playerctl.
    const fs::path layout = calls.string() + ".json";
    std::string menu;
    EXPECT_TRUE(until([&] {
        menu = fs::exists(layout) ? zolv::testing::ReadFileBytes(layout) : std::string();
        return menu.find("\"label\": \"Shuffle\"") != std::string::npos;
    })) << LogText();
    for (const char* label : {"\"Play\"", "\"Pause\"", "\"Repeat\"", "\"Exit\""})
        EXPECT_NE(menu.find(label), std::string::npos) << label << " in " << menu;
    auto click = [&](const std::string& label) {
        return zolv::testing::ToolOutput({"dbus-send", "--session", "--print-reply",
                                          "--dest=org.zolv.TestHost", "/org/zolv/TestHost",
                                          "org.zolv.TestHost.Click", "string:" + label});
    };
    EXPECT_EQ(ctl({"shuffle"}), "Off");
    EXPECT_EQ(click("Shuffle").find("int32 -1"), std::string::npos);
    EXPECT_TRUE(until([&] { return ctl({"shuffle"}) == "On"; }));
    click("Repeat");
    EXPECT_TRUE(until([&] { return ctl({"loop"}) == "Track"; }));
    // And back from playerctl.
    ctl({"shuffle", "Off"});
    ctl({"loop", "None"});
    EXPECT_TRUE(until([&] { return ctl({"shuffle"}) == "Off" && ctl({"loop"}) == "None"; }));

    const std::string introspection = zolv::testing::ToolOutput({"gdbus", "introspect", "--session", "--dest",
                                                                 "org.mpris.MediaPlayer2.ZOLV3",
                                                                 "--object-path", "/org/mpris/MediaPlayer2"});
    for (const char* property : {"Identity",
                                 "DesktopEntry",
                                 "SupportedUriSchemes",
                                 "SupportedMimeTypes",
                                 "CanQuit",
                                 "CanRaise",
                                 "HasTrackList",
                                 "PlaybackStatus",
                                 "LoopStatus",
                                 "Shuffle",
                                 "Volume",
                                 "Position",
                                 "Rate",
                                 "MinimumRate",
                                 "MaximumRate",
                                 "Metadata",
                                 "CanGoNext",
                                 "CanGoPrevious",
                                 "CanPlay",
                                 "CanPause",
                                 "CanSeek",
                                 "CanControl"})
        EXPECT_NE(introspection.find(" " + std::string(property) + " = "), std::string::npos)
            << property << " in\n"
            << introspection;
    EXPECT_NE(introspection.find("Seeked"), std::string::npos);
    EXPECT_NE(introspection.find("audio/flac"), std::string::npos) << introspection;
    // Clients must not wait for the position to be told.
    EXPECT_NE(introspection.find("EmitsChangedSignal(\"false\")\n      readonly x Position = "),
              std::string::npos)
        << introspection;

    EXPECT_EQ(RunSecond({"/EXIT"}), 0);
    EXPECT_EQ(player.Wait(), 0) << LogText();
    // The volume playerctl set is the player's own.
    EXPECT_NE(ReadText(profile / "ZOLV3.ini").find("VolumeLevel=25"), std::string::npos);
}

// The playing title copied with a global hot key stays on the clipboard after the player exits,
// served by the desktop's clipboard manager (the small one of the X11 tests).
TEST_F(PlayerProgramTest, ACopiedTitleOutlivesThePlayerWithAClipboardManager) {
    ZOLV_REQUIRE_TOOL("xclip");
    ZOLV_REQUIRE(fs::exists("/usr/lib/python3/dist-packages/mutagen"), "python3-mutagen");
    // Ctrl+Alt+C (scCtrl | scAlt | 'C') copies the playing file's title.
    zolv::testing::WriteFileBytes(profile / "ZOLV3.ini",
                                  "[ZOLVSoundOut]\nDeviceName=(no sound)\n[Player]\nFmtCopyInfoStr=%T\n"
                                  "[Global Hotkeys]\nacPlayableFileCopyInfoToClipboard=" +
                                      std::to_string(0x4000 | 0x8000 | 'C') + "\n");
    const fs::path file = dir / "tone2.flac";
    ASSERT_EQ(zolv::testing::RunTool({"/usr/bin/python3", "-c",
                                      "import sys\nfrom mutagen.flac import FLAC\nf = FLAC(sys.argv[1])\n"
                                      "f['title'] = 'Copied Title \u2713'\nf.save()\n",
                                      file.string()}),
              0);
    ipctest::Child manager(ZOLV_TEST_BINARY_DIR "/x11_helper_clipmanager");
    ASSERT_EQ(manager.Read(), "ready");

    Program player({file.string()}, Log());
    ASSERT_TRUE(WaitForWindow(player.Pid())) << LogText();
    ASSERT_TRUE(WaitForPlaying(player.Pid(), "Copied Title")) << Titles(player.Pid());
    auto clipboard = [] {
        return zolv::testing::ToolOutput({"timeout", "5", "xclip", "-o", "-selection", "clipboard"});
    };
    // Pressed until it lands (the grab is taken as the player starts).
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] {
            zolv::testing::RunTool({"xdotool", "key", "ctrl+alt+c"});
            return zolv::testing::XServer::WaitUntil(
                [&] { return clipboard() == "Copied Title \xE2\x9C\x93"; }, 1000);
        },
        kBoundMs))
        << clipboard();
    EXPECT_EQ(RunSecond({"/EXIT"}), 0);
    EXPECT_EQ(player.Wait(), 0) << LogText();
    // Handed over at exit: the manager saved it and serves it now.
    EXPECT_EQ(manager.Read().rfind("saved ", 0), 0u);
    EXPECT_EQ(clipboard(), "Copied Title \xE2\x9C\x93");
}

TEST_F(PlayerProgramTest, TheSoundServerHearsTheFileOfTheCommandLine) {
    ZOLV_REQUIRE_TOOL("parec");
    // The sink by name, at full volume, so the monitor hears the file's own level.
    HearTheFileOnTheSink(*this, "[ZOLVSoundOut]\nDeviceName=WASAPI: ZOLV Test Sink\nVolumeLevel=100\n");
}

// With no device chosen, the default output reaches the sound server when one runs.
TEST_F(PlayerProgramTest, TheDefaultOutputReachesTheSoundServer) {
    ZOLV_REQUIRE_TOOL("parec");
    HearTheFileOnTheSink(*this, "[ZOLVSoundOut]\nVolumeLevel=100\n");
}

// Another program of the desktop drives the playing player through its remote-control window
// and reads the track from the shared block: tags as mutagen wrote them, the duration as ffprobe
// gives it.
TEST_F(PlayerProgramTest, ARemoteClientReadsTheTrackAndDrivesThePlayer) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ZOLV_REQUIRE_TOOL("ffprobe");
    ZOLV_REQUIRE(fs::exists("/usr/lib/python3/dist-packages/mutagen"), "python3-mutagen");
    const fs::path file = dir / "tagged.flac";
    ASSERT_EQ(zolv::testing::RunTool({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "sine=frequency=440:duration=20", "-ac", "2", file.string()}),
              0);
    ASSERT_EQ(zolv::testing::RunTool({"/usr/bin/python3", "-c",
                                      "import sys, mutagen.flac as f\n"
                                      "t = f.FLAC(sys.argv[1])\n"
                                      "t.update({'album': 'Alb', 'artist': 'Art', 'date': '2001', "
                                      "'genre': 'Rock', 'title': 'Tit', 'tracknumber': '3/12'})\n"
                                      "t.save()\n",
                                      file.string()}),
              0);
    const std::string seconds = Trim(zolv::testing::ToolOutput(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()}));
    const long durationMs = std::lround(std::stod(seconds) * 1000);

    Program player({file.string()}, Log());
    ASSERT_TRUE(WaitForPlaying(player.Pid(), "Tit")) << LogText();
    ipctest::Child client(std::string(ZOLV_TEST_BINARY_DIR) + "/legacy_helper_remote_client");
    ASSERT_EQ(client.Read(), "ready");
    ASSERT_EQ(client.Ask("find"), "1");
    EXPECT_EQ(client.Ask("block"), "88 -1 3 " + std::to_string(durationMs) + " 3 3 4 " +
                                       std::to_string(file.string().size()) + " 4 3 | Alb|Art|2001|" +
                                       file.string() + "|Rock|Tit | " +
                                       std::to_string(88 + 2 * (17 + file.string().size()) - 2));
    ASSERT_EQ(client.Ask("cmd 11 self"), "0");
    ASSERT_EQ(client.Ask("cmd 11 self"), "0");
    EXPECT_EQ(client.Ask("prop 81 50"), "-1");
    EXPECT_EQ(client.Ask("prop 80 0"), "50");
    // The playing player's position ticks (3,32) may come between the notices asked for.
    const auto notices = [&](std::size_t count) {
        std::string seen;
        std::size_t got = 0;
        for (int ask = 0; ask < 6 && got < count; ++ask) {
            std::istringstream in(client.Ask("notices 1"));
            for (std::string n; in >> n;)
                if (n != "3,32") {
                    seen += (got++ ? " " : "") + n;
                }
        }
        return seen;
    };
    EXPECT_EQ(notices(2), "3,80 3,80");
    EXPECT_EQ(client.Ask("prop 64 0"), "2");
    EXPECT_EQ(client.Ask("cmd 15 0"), "0");
    EXPECT_EQ(zolv::testing::XServer::WaitUntil([&] { return client.Ask("prop 64 0") == "1"; }, kBoundMs),
              true);
    EXPECT_EQ(notices(2), "3,64 3,64");
    EXPECT_EQ(client.Ask("prop 65 0"), "1");
    EXPECT_EQ(client.Ask("cmd 32 0"), "0");
    EXPECT_EQ(client.Ask("close"), "0");
    EXPECT_EQ(player.Wait(), 0) << LogText();
    EXPECT_EQ(client.Ask("find"), "0");
}

} // namespace
