// The three legacy visualization kinds in the real player: ZOLV3 from a program folder of the
// test's own (the build's folder, with the test modules in its Plugins/) on a private X server
// with openbox and a private D-Bus session. Each is chosen from the visualization area's menu,
// and its module's colour fills the area.

#include "platform/dbus/tests/PrivateBus.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace {
namespace fs = std::filesystem;

constexpr int kBoundMs = 20000;

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (end > at) lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
};

Geometry GeometryOf(const std::string& window) {
    Geometry g;
    const std::string out = zolv::testing::ToolOutput({"xdotool", "getwindowgeometry", "--shell", window});
    auto value = [&](const std::string& key) {
        const std::size_t at = out.find("\n" + key + "=");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size() + 2);
    };
    g.x = value("X");
    g.y = value("Y");
    g.width = value("WIDTH");
    g.height = value("HEIGHT");
    return g;
}

// The program folder: links to the build's files, a copy of the program (its own folder is
// where it looks for plug-ins) and the test modules among the plug-ins.
fs::path MakeProgramFolder(const fs::path& dir) {
    const fs::path dist(ZOLV_DIST_DIR), prog = dir / "prog";
    fs::create_directories(prog / "Plugins");
    for (const auto& entry : fs::directory_iterator(dist)) {
        const std::string name = entry.path().filename().string();
        if (name == "ZOLV3" || name == "Plugins") continue;
        fs::create_symlink(entry.path(), prog / name);
    }
    fs::copy_file(dist / "ZOLV3", prog / "ZOLV3");
    // The program's own visualization stays out: the menu lists "None" and the three.
    for (const auto& entry : fs::directory_iterator(dist / "Plugins"))
        if (entry.path().filename() != "RastomelAnalogMeter")
            fs::create_symlink(entry.path(), prog / "Plugins" / entry.path().filename());
    for (const char* name : {"legacy_sonique1", "legacy_visual2", "legacy_visual3"}) {
        const fs::path from = fs::path(ZOLV_TEST_LEGACY_PLUGINS_DIR) / name / (std::string(name) + ".so");
        fs::create_directories(prog / "Plugins" / name);
        fs::copy_file(from, prog / "Plugins" / name / (std::string(name) + ".so"));
    }
    return prog;
}

TEST(LegacyVisualsOnXServer, TheThreeKindsAreListedAndDrawInThePlayer) {
    ZOLV_REQUIRE_TOOL("xdotool");
    ZOLV_REQUIRE_TOOL("openbox");
    ZOLV_REQUIRE_TOOL("dbus-daemon");
    ZOLV_REQUIRE_XSERVER(x);
    zolv::testing::ScopedWindowManager wm(x);
    ASSERT_TRUE(wm.Started()) << wm.Why();

    const fs::path dir = zolv::testing::MakeTempDir("legacyvisuals");
    const fs::path prog = MakeProgramFolder(dir);
    dbustest::PrivateBus bus(dir);
    ASSERT_FALSE(bus.Address().empty());
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    zolv::testing::ScopedEnv busEnv("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    zolv::testing::ScopedEnv configEnv("XDG_CONFIG_HOME", (dir / "cfg").string());
    zolv::testing::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", (dir / "run").string());
    fs::create_directories(dir / "cfg" / "ZOLV3");
    zolv::testing::WriteFileBytes(dir / "cfg" / "ZOLV3" / "ZOLV3.ini",
                                  "[ZOLVSoundOut]\nDeviceName=(no sound)\n");

    const fs::path log = dir / "zolv3.log";
    zolv::testing::ChildRun player({(prog / "ZOLV3").string()}, log);
    ASSERT_GT(player.Pid(), 0);
    auto windows = [&] {
        return Lines(zolv::testing::ToolOutput(
            {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(player.Pid())}));
    };
    std::string main;
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil(
        [&] {
            for (const std::string& w : windows())
                if (Trim(zolv::testing::ToolOutput({"xdotool", "getwindowname", w})) == "ZOLV3") main = w;
            return !main.empty();
        },
        kBoundMs))
        << zolv::testing::ReadFileBytes(log);
    const Geometry form = GeometryOf(main);

    // The visualization area: the skin's logo until one is chosen, found by its menu, which
    // lists "None" and the three.
    constexpr std::uint32_t kSonique = 0xE03020, kV2 = 0x20C040, kV3 = 0x2060E0;
    const std::vector<std::string> before = windows();
    auto openMenu = [&](int atX, int atY, std::string& menu) {
        menu.clear();
        x->MovePointer(atX, atY);
        x->Click(3);
        return zolv::testing::XServer::WaitUntil(
            [&] {
                for (const std::string& w : windows())
                    if (std::find(before.begin(), before.end(), w) == before.end()) menu = w;
                return !menu.empty();
            },
            2000);
    };
    auto choose = [&](const std::string& menu, int row) {
        const Geometry g = GeometryOf(menu);
        // Entries of equal height below each other.
        const int rowHeight = g.height / 4;
        x->MovePointer(g.x + g.width / 2, g.y + rowHeight * row + rowHeight / 2);
        x->Click(1);
    };

    // The area sits in the window's right part, in the built-in skin beside the time at half
    // height: probed from there outwards.
    int areaX = -1, areaY = -1;
    std::string menu;
    for (int step = 0; step < 8 && areaX < 0; ++step) {
        const int px = form.x + form.width * 4 / 5;
        const int py = form.y + form.height / 2 + (step % 2 ? -1 : 1) * ((step + 1) / 2) * 6;
        if (openMenu(px, py, menu) && GeometryOf(menu).height >= 4 * 16) {
            areaX = px;
            areaY = py;
            break;
        }
        // Escape: some other menu, of the player or of the desktop.
        x->Key(9, true);
        x->Key(9, false);
        x->Sync();
    }
    ASSERT_GE(areaX, 0) << "no visualization menu in the window";

    const struct {
        int row;
        std::uint32_t colour;
    } choices[] = {{1, kSonique}, {2, kV2}, {3, kV3}};
    bool first = true;
    for (const auto& choice : choices) {
        if (!first) ASSERT_TRUE(openMenu(areaX, areaY, menu)) << "no menu for row " << choice.row;
        first = false;
        ASSERT_GE(GeometryOf(menu).height, 4 * 16) << "four entries";
        choose(menu, choice.row);
        EXPECT_TRUE(zolv::testing::XServer::WaitUntil([&] { return x->Pixel(areaX, areaY) == choice.colour; },
                                                      kBoundMs))
            << std::hex << x->Pixel(areaX, areaY) << " for row " << choice.row;
    }

    zolv::testing::ChildRun exit({(prog / "ZOLV3").string(), "/EXIT"}, log);
    EXPECT_EQ(exit.Wait(kBoundMs), 0);
    EXPECT_EQ(player.Wait(kBoundMs), 0) << zolv::testing::ReadFileBytes(log);
}

} // namespace
