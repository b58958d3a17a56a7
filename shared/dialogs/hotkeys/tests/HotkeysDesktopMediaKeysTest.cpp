// Media keys through the desktop's media-key service: a python3-dbus stand-in for
// org.gnome.SettingsDaemon.MediaKeys on a private dbus-daemon hands the player its keys, and
// each one runs the action whose global hotkey it is exactly once.

#include "shared/dialogs/hotkeys/tests/HotkeysTestSupport.h"

#include "platform/dbus/DesktopServices.h"
#include "platform/dbus/tests/PrivateBus.h"
#include "platform/win/WinInput.h"
#include "platform/win/tests/IpcChild.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using dbustest::ServeUntil;
using hotkeystest::Program;
using zolv::testing::RunTool;

TEST(HotkeysDesktopMediaKeys, DesktopKeysRunTheirActionsOnce) {
    ZOLV_REQUIRE_TOOL("dbus-daemon");
    ZOLV_REQUIRE_TOOL("dbus-send");
    const auto dir = zolv::testing::MakeTempDir("hotkeys-dbus");
    dbustest::PrivateBus bus(dir);
    ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
    zolv::testing::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    zolv::testing::ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", bus.Address());
    auto headless = std::make_shared<win::HeadlessBackend>();
    auto previous = win::SetWindowBackend(headless);
    {
        ipctest::Child standIn("/usr/bin/python3",
                               {ZOLV_TEST_SOURCE_DIR
                                "/../../../../platform/dbus/tests/data/desktop_standins.py",
                                (dir / "calls").string(), bus.Address(), "mediakeys"});
        ASSERT_EQ(standIn.Read(), "ready");
        ASSERT_TRUE(desktopbus::InstallDesktopServices("zolv-hotkeys"));
        {
            Program program({u"acPlayerNextTrack", u"acPlayerPlayPause"});
            TZOLVCustomHotkeysManager manager(program.List());
            manager.Items()
                ->FindByAction(program[u"acPlayerNextTrack"])
                ->SetHotkeyGlobal1(VK_MEDIA_NEXT_TRACK);
            manager.Items()
                ->FindByAction(program[u"acPlayerPlayPause"])
                ->SetHotkeyGlobal2(VK_MEDIA_PLAY_PAUSE);
            // The desktop holds the key, not the back end's grab.
            EXPECT_FALSE(headless->HotkeyGrabbed(0, VK_MEDIA_NEXT_TRACK));
            auto press = [](const char* key) {
                RunTool({"dbus-send", "--session", "--type=signal", "/org/gnome/SettingsDaemon/MediaKeys",
                         "org.gnome.SettingsDaemon.MediaKeys.MediaPlayerKeyPressed", "string:zolv-hotkeys",
                         std::string("string:") + key});
            };
            press("Next");
            ASSERT_TRUE(ServeUntil([&] { return program.Runs(u"acPlayerNextTrack") >= 1; }));
            // Signals arrive in order: once play has run, a second next would have shown.
            press("Play");
            ASSERT_TRUE(ServeUntil([&] { return program.Runs(u"acPlayerPlayPause") >= 1; }));
            EXPECT_EQ(program.Runs(u"acPlayerNextTrack"), 1);
            EXPECT_EQ(program.Runs(u"acPlayerPlayPause"), 1);
        }
        desktopbus::RemoveDesktopServices();
    }
    win::SetWindowBackend(previous);
    std::filesystem::remove_all(dir);
}

} // namespace
