// The player as a user's desktop session runs it: ZOLV3 from the program folder on a private X
// server with openbox and trayer (an XEmbed tray), a session bus of dbus-daemon's own, PulseAudio
// with a null sink whose monitor parec records. Twice: a bus with no desktop services at all, and
// one whose media-key daemon answers 30 s late and whose dock reads the launcher entry 30 s a
// message: later than every bound below, so a player that waits for them fails. The player gets three
// 3-second files and is watched as a user would: the window maps, the sink hears each file in order with no
// gap between them, the time display moves every second, the windows come back whole from the tray, and /EXIT
// ends it.
//
// What a user waits for (the window, the next file, the end after /EXIT) is measured and printed
// ("[ figures  ]"); the checks on them are hang bounds, seconds beyond what a loaded machine with
// the sanitizers needs, so that they catch a player that blocks (as on a bus that answers late)
// and never a slow machine. What is heard and shown, and in which order, is checked strictly.

#include "platform/dbus/tests/PrivateBus.h"
#include "platform/win/tests/IpcChild.h"
#include "player/program/tests/ProgramRun.h"
#include "testing/SoundServers.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using programtest::GeometryOf;
using programtest::kBoundMs;
using programtest::Program;
using SteadyClock = std::chrono::steady_clock;

constexpr std::array<double, 3> kTones{440, 660, 880};
constexpr double kSeconds = 3;
constexpr unsigned kRate = 48000; // the monitor's
// Hang bounds: the window maps, /EXIT ends the player (the waits' own bound, kBoundMs, is
// larger); the next file starts after the end of the one before; the time display stands still
// while a file plays. A player blocked on the bus waits far longer (minutes).
constexpr double kMapBound = 10, kExitBound = 10, kGapBound = 3, kStillBound = 4;
// The watch ends once the display has stood still this long after the last file, or at the end.
constexpr double kQuietEnd = kStillBound + 1, kWatchBound = 60;
// How late the slow stand-ins answer, in seconds: beyond every bound, the waits' own included.
constexpr const char* kStandInDelay = "30";

double Since(SteadyClock::time_point t) {
    return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

// The recording cut into 50 ms blocks, each named by the tone it carries: its index in kTones,
// -1 for silence, -2 for anything else (a block across a change of file).
std::vector<int> Blocks(const std::vector<float>& stereo) {
    const std::size_t block = kRate / 20;
    std::vector<int> out;
    for (std::size_t at = 0; (at + block) * 2 <= stereo.size(); at += block) {
        double energy = 0;
        int crossings = 0;
        for (std::size_t i = at; i < at + block; ++i) {
            const float l = stereo[2 * i];
            energy += double(l) * l;
            if (i > at && (stereo[2 * (i - 1)] < 0) != (l < 0)) ++crossings;
        }
        const double rms = std::sqrt(energy / double(block));
        const double hz = crossings * 10.0; // crossings / 2 per 1/20 s
        int kind = rms < 0.05 ? -1 : -2;
        for (std::size_t t = 0; t < kTones.size(); ++t)
            if (rms >= 0.05 && std::abs(hz - kTones[t]) < 30) kind = int(t);
        out.push_back(kind);
    }
    return out;
}

struct Variant {
    const char* name;
    std::vector<std::string> services; // desktop_standins.py's, none: a bare bus
};

class PlayerSession : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        for (const char* tool : {"xdotool", "xwininfo", "sox", "openbox", "trayer", "dbus-daemon",
                                 "pulseaudio", "parec", "python3"})
            ZOLV_REQUIRE_TOOL(tool);
        std::string why;
        x_ = zolv::testing::XServer::Shared(&why);
        if (!x_) {
            if (zolv::testing::UnderCI()) FAIL() << "X server missing under CI: " << why;
            GTEST_SKIP() << "no X server: " << why;
        }
        ASSERT_TRUE(x_->StartWindowManager(&why)) << why;
        trayer_ = zolv::testing::StartTrayer();
        ASSERT_GT(trayer_, 0);
        dir_ = zolv::testing::MakeTempDir("session");
        pulse_ = std::make_unique<zolv::testing::PulseServer>("zolvsink", "ZOLV Session Sink", 48000, 2);
        ZOLV_REQUIRE_SERVER(*pulse_, "pulseaudio");
        bus_ = std::make_unique<dbustest::PrivateBus>(dir_);
        ASSERT_FALSE(bus_->Address().empty()) << "dbus-daemon did not start";
        if (!GetParam().services.empty()) {
            std::vector<std::string> args{ZOLV_TEST_SOURCE_DIR
                                          "/../../../platform/dbus/tests/data/desktop_standins.py",
                                          (dir_ / "calls").string(), bus_->Address()};
            args.insert(args.end(), GetParam().services.begin(), GetParam().services.end());
            // Later than every bound below: a player that waits for them fails, whatever the
            // machine's speed.
            env_.push_back(std::make_unique<zolv::testing::ScopedEnv>("ZOLV_STANDIN_DELAY", kStandInDelay));
            services_ = std::make_unique<ipctest::Child>("/usr/bin/python3", args);
            ASSERT_EQ(services_->Read(), "ready");
        }
        const fs::path runtime = dir_ / "run";
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        // The bounds time the program as a user has it: the sanitizer build's leak check at exit
        // (half the time /EXIT takes there) is left to the program tests.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string sanitizer =
            (asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0";
        for (const auto& [name, value] :
             std::vector<std::pair<const char*, std::string>>{{"ASAN_OPTIONS", sanitizer},
                                                              {"DBUS_SESSION_BUS_ADDRESS", bus_->Address()},
                                                              {"DBUS_SYSTEM_BUS_ADDRESS", bus_->Address()},
                                                              {"XDG_CONFIG_HOME", (dir_ / "cfg").string()},
                                                              {"XDG_RUNTIME_DIR", runtime.string()}})
            env_.push_back(std::make_unique<zolv::testing::ScopedEnv>(name, value));
        fs::create_directories(dir_ / "cfg" / "ZOLV3");
        // A new user's profile, at full volume so the monitor hears the files' own level.
        zolv::testing::WriteFileBytes(dir_ / "cfg" / "ZOLV3" / "ZOLV3.ini",
                                      "[ZOLVSoundOut]\nVolumeLevel=100\n");
        for (std::size_t i = 0; i < kTones.size(); ++i) {
            files_.push_back((dir_ / ("tone" + std::to_string(i + 1) + ".wav")).string());
            ASSERT_EQ(zolv::testing::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16",
                                              files_.back(), "synth", std::to_string(kSeconds), "sine",
                                              std::to_string(int(kTones[i])), "vol", "0.5"}),
                      0);
        }
    }
    void TearDown() override {
        services_.reset();
        env_.clear();
        bus_.reset();
        pulse_.reset();
        zolv::testing::StopTrayer(trayer_);
        if (x_) x_->StopWindowManager();
    }

    fs::path Log() const { return dir_ / "zolv3.log"; }
    std::string LogText() const { return fs::exists(Log()) ? zolv::testing::ReadFileBytes(Log()) : ""; }
    // The main window (titled "ZOLV3") and the process's other visible windows.
    std::string MainWindow(pid_t pid, std::vector<std::string>* others = nullptr) {
        std::string main;
        for (const std::string& w : programtest::VisibleWindows(pid)) {
            if (main.empty() && programtest::WindowName(w) == "ZOLV3")
                main = w;
            else if (others)
                others->push_back(w);
        }
        return main;
    }
    // The shape's extents as xwininfo -shape tells them ("WxH+X+Y").
    static std::string ShapeOf(const std::string& window) {
        const std::string out = zolv::testing::ToolOutput({"xwininfo", "-shape", "-id", window});
        const std::size_t at = out.find("Window shape extents:");
        if (at == std::string::npos) return "";
        std::istringstream in(out.substr(at + 21));
        std::string extents;
        in >> extents;
        return extents;
    }
    // The player's icon in trayer's panel once it shows there (an XEmbed window named "ZOLV3"
    // with no class), as x, y, width, height on the screen.
    static std::optional<std::array<int, 4>> TrayIcon() {
        std::istringstream tree(zolv::testing::ToolOutput({"xwininfo", "-root", "-tree"}));
        for (std::string line; std::getline(tree, line);) {
            if (line.find("\"ZOLV3\": ()") == std::string::npos) continue;
            std::istringstream in(line);
            std::string id, name, cls, size, at;
            in >> id >> name >> cls >> size >> at;
            const std::string state = zolv::testing::ToolOutput({"xwininfo", "-id", id});
            if (state.find("IsViewable") == std::string::npos) continue;
            std::array<int, 4> r{};
            if (std::sscanf(size.c_str(), "%dx%d", &r[2], &r[3]) == 2 &&
                std::sscanf(at.c_str(), "+%d+%d", &r[0], &r[1]) == 2)
                return r;
        }
        return std::nullopt;
    }
    // A hash of the screen's pixels in a rectangle.
    std::uint64_t Hash(int x, int y, int w, int h) {
        std::uint64_t hash = 1469598103934665603ull;
        for (std::uint32_t p : x_->Pixels(x, y, w, h))
            hash = (hash ^ p) * 1099511628211ull;
        return hash;
    }

    zolv::testing::XServer* x_ = nullptr;
    pid_t trayer_ = -1;
    fs::path dir_;
    std::unique_ptr<zolv::testing::PulseServer> pulse_;
    std::unique_ptr<dbustest::PrivateBus> bus_;
    std::unique_ptr<ipctest::Child> services_;
    std::vector<std::unique_ptr<zolv::testing::ScopedEnv>> env_;
    std::vector<std::string> files_;
};

TEST_P(PlayerSession, PlaysThreeFilesInOrderComesBackFromTheTrayWholeAndExits) {
    zolv::testing::MonitorCapture capture("zolvsink.monitor", (dir_ / "monitor.raw").string());
    ASSERT_TRUE(capture.Running());

    const auto started = SteadyClock::now();
    Program player(files_, Log());
    ASSERT_GT(player.Pid(), 0);
    std::string main;
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil([&] { return !(main = MainWindow(player.Pid())).empty(); },
                                                  kBoundMs))
        << LogText();
    const double mapped = Since(started);
    EXPECT_LT(mapped, kMapBound) << "the window mapped after " << mapped << " s";
    std::cout << "[ figures  ] " << GetParam().name << ": the window mapped after " << mapped << " s\n";

    // The time display (left of the middle of the main window, below the title) changes at every
    // second of each file; it stops when the list has played. Watched until it has stood still
    // for longer than a playing file lets it, once it has shown the list's seconds.
    const programtest::Geometry m = GeometryOf(main);
    std::vector<double> changes;
    std::uint64_t shown = Hash(m.x + 70, m.y + 45, 70, 25);
    const auto watching = SteadyClock::now();
    while (Since(watching) < kWatchBound) {
        const std::uint64_t now = Hash(m.x + 70, m.y + 45, 70, 25);
        if (now != shown) changes.push_back(Since(watching));
        shown = now;
        const double still = Since(watching) - (changes.empty() ? 0 : changes.back());
        if (changes.size() >= 7 && still > kQuietEnd) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::cout << "[ figures  ] " << GetParam().name << ": watched for " << Since(watching) << " s\n";
    capture.Stop();
    const std::vector<int> blocks = Blocks(capture.Samples());
    auto heard = [&] {
        std::string seq;
        for (int b : blocks)
            seq += b == -1 ? '.' : b == -2 ? '?' : char('1' + b);
        std::string at;
        for (double c : changes)
            at += " " + std::to_string(c);
        return "heard (a sign each 50 ms): " + seq + "\nthe time display changed at:" + at;
    };
    // From the end of its first second on: before it the display takes the file, and the first
    // second also waits for the start's fade-in and buffers.
    ASSERT_GE(changes.size(), 7u) << heard();
    std::size_t from = 1;
    while (from < changes.size() && changes[from] - changes[0] < 1.0)
        ++from;
    double longest = 0;
    for (std::size_t i = from + 1; i < changes.size(); ++i)
        longest = std::max(longest, changes[i] - changes[i - 1]);
    EXPECT_LT(longest, kStillBound) << "the time display stood still for " << longest << " s\n" << heard();
    std::cout << "[ figures  ] " << GetParam().name << ": the time display stood still for at most "
              << longest << " s\n";

    // Each file on the sink, in order, the next one soon after the end of the one before (a busy
    // machine may drop a block now and then). The player's default crossfade (a
    // second) mixes the end of one into the start of the next: each is heard for a little less
    // than its length, none after another has begun.
    std::array<int, 3> first{-1, -1, -1}, last{-1, -1, -1}, good{0, 0, 0};
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i] >= 0) {
            if (first[blocks[i]] < 0) first[blocks[i]] = int(i);
            last[blocks[i]] = int(i);
            ++good[blocks[i]];
        }
    for (std::size_t t = 0; t < kTones.size(); ++t) {
        ASSERT_GE(first[t], 0) << kTones[t] << " Hz was never heard\n" << heard() << "\n" << LogText();
        EXPECT_GE((last[t] - first[t] + 1) * 0.05, kSeconds - 1.2) << kTones[t] << " Hz\n" << heard();
        EXPECT_LE((last[t] - first[t] + 1) * 0.05, kSeconds + 0.3) << kTones[t] << " Hz\n" << heard();
        EXPECT_GE(good[t] * 10, (last[t] - first[t] + 1) * 8) << kTones[t] << " Hz: gaps in the file\n"
                                                              << heard();
        if (t > 0) {
            EXPECT_GT(first[t], last[t - 1]) << "in order\n" << heard();
            const double gap = (first[t] - last[t - 1] - 1) * 0.05;
            EXPECT_LE(gap, kGapBound)
                << "the file of " << kTones[t] << " Hz began " << gap << " s after the end";
            std::cout << "[ figures  ] " << GetParam().name << ": gap before file " << t + 1 << ": " << gap
                      << " s\n";
        }
    }

    // Minimized to the tray with the skin's button (left of the close button), brought back with a
    // double click on its icon (the first in trayer's panel at the top left): both windows come
    // back at their places with their whole shape, and they take the mouse again.
    std::vector<std::string> others;
    main = MainWindow(player.Pid(), &others);
    ASSERT_EQ(others.size(), 1u) << "the main window and the playlist";
    const std::string list = others[0];
    const programtest::Geometry mainBefore = GeometryOf(main), listBefore = GeometryOf(list);
    x_->MovePointer(m.x + m.width - 35, m.y + 13);
    x_->Click(1);
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] { return programtest::VisibleWindows(player.Pid()).empty(); }, kBoundMs))
        << "hidden in the tray";
    std::optional<std::array<int, 4>> icon;
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil([&] { return (icon = TrayIcon()).has_value(); }, kBoundMs))
        << "the icon docks in the tray";
    // The panel may still be placing a newly docked icon: click where it has settled.
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] {
            const auto before = icon;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return (icon = TrayIcon()).has_value() && icon == before;
        },
        kBoundMs))
        << "the docked icon settles";
    x_->MovePointer((*icon)[0] + (*icon)[2] / 2, (*icon)[1] + (*icon)[3] / 2);
    const auto restoring = SteadyClock::now();
    x_->Click(1);
    x_->Click(1);
    const auto back = [&] { return programtest::VisibleWindows(player.Pid()).size() >= 2; };
    // A double click the window manager's focus change split is given once more (and shown),
    // so what is checked is that the restore never hangs.
    if (!zolv::testing::XServer::WaitUntil(back, 3000)) {
        std::cout << "[ figures  ] " << GetParam().name << ": double click on the icon given again\n";
        x_->Click(1);
        x_->Click(1);
    }
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil(back, kBoundMs)) << "back from the tray";
    std::cout << "[ figures  ] " << GetParam().name << ": back from the tray after " << Since(restoring)
              << " s\n";
    EXPECT_EQ(GeometryOf(main), mainBefore);
    EXPECT_EQ(GeometryOf(list), listBefore);
    auto whole = [](const programtest::Geometry& g) {
        return std::to_string(g.width) + "x" + std::to_string(g.height) + "+0+0";
    };
    EXPECT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] { return ShapeOf(main) == whole(mainBefore) && ShapeOf(list) == whole(listBefore); }, kBoundMs))
        << ShapeOf(main) << " " << ShapeOf(list);
    // Clicks reach both, far from the corner the minimized shape had: the shuffle button of the
    // main window (right of the transport buttons) and the playlist's third row take them.
    auto clicked = [&](int x, int y, int w, int h) {
        const std::uint64_t before = Hash(x, y, w, h);
        x_->MovePointer(x + w / 2, y + h / 2);
        x_->Click(1);
        return zolv::testing::XServer::WaitUntil([&] { return Hash(x, y, w, h) != before; }, kBoundMs);
    };
    EXPECT_TRUE(clicked(m.x + 176, m.y + 100, 22, 18)) << "the shuffle button took the click";
    EXPECT_TRUE(clicked(listBefore.x + 12, listBefore.y + 146, 340, 30)) << "the playlist took the click";

    const auto exiting = SteadyClock::now();
    Program exit({"/EXIT"}, Log());
    EXPECT_EQ(player.Wait(), 0) << LogText();
    const double ended = Since(exiting);
    EXPECT_LT(ended, kExitBound) << "/EXIT took " << ended << " s";
    std::cout << "[ figures  ] " << GetParam().name << ": /EXIT ended it after " << ended << " s\n";
    EXPECT_EQ(exit.Wait(), 0);
    if (!GetParam().services.empty()) {
        // The slow services were asked all along.
        const fs::path calls = dir_ / "calls";
        const std::string asked = fs::exists(calls) ? zolv::testing::ReadFileBytes(calls) : "";
        EXPECT_NE(asked.find("GrabMediaPlayerKeys ZOLV3"), std::string::npos) << asked;
        EXPECT_NE(asked.find("Update application://"), std::string::npos) << asked;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Buses, PlayerSession,
    ::testing::Values(Variant{"NoDesktopServices", {}},
                      Variant{"SlowDesktopServices", {"slow-mediakeys", "slow-launcher"}}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

} // namespace
