// The full-screen rule on a private X server under openbox: another program's window that fills
// the monitor (mpv in full screen) keeps the bar away unless the user lets it show over such
// programs, and once that window is gone the bar may show again.
#include "plugins/infobar/ZOLV.InfoBar.h"

#include "platform/win/WinUser.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using zolv::testing::XServer;

TEST(InfoBarOnXServer, AnotherProgramInFullScreenKeepsTheBarAway) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("openbox");
    ZOLV_REQUIRE_TOOL("mpv");
    zolv::testing::ScopedWindowManager wm(server);
    ASSERT_TRUE(wm.Started()) << wm.Why();
    auto pump = [] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    };
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    ::setenv("DISPLAY", server->Display().c_str(), 1);

    TZOLVInfoBarOptions o;
    ASSERT_TRUE(InfoBarMayShowOnMonitor(o, 0)) << "nothing in full screen yet";
    const TRect monitor = InfoBarMonitorBounds(0);
    auto fullScreenForeign = [&] {
        HWND w = GetForegroundWindow();
        RECT r{};
        WideChar cls[64] = {};
        return w && !win::IsLocalWindowHandle(w) && GetWindowRect(w, &r) && GetClassNameW(w, cls, 64) > 0 &&
               UnicodeString(cls) == u"mpv" && r.right - r.left >= monitor.Width() &&
               r.bottom - r.top >= monitor.Height();
    };
    {
        zolv::testing::ChildRun mpv({"mpv", "--no-config", "--fs", "--idle=yes", "--force-window=yes",
                                     "--vo=x11", "--no-audio", "--really-quiet"},
                                    zolv::testing::MakeTempDir("infobar-mpv") / "mpv.log");
        ASSERT_TRUE(XServer::WaitUntil(fullScreenForeign, 20000, pump)) << "mpv never came up in full screen";
        EXPECT_FALSE(InfoBarMayShowOnMonitor(o, 0));
        o.IgnoreFullScreenApps = true;
        EXPECT_TRUE(InfoBarMayShowOnMonitor(o, 0));
        o.IgnoreFullScreenApps = false;
    }
    EXPECT_TRUE(XServer::WaitUntil([&] { return InfoBarMayShowOnMonitor(o, 0); }, 20000, pump))
        << "the window went with its program";
}

} // namespace
