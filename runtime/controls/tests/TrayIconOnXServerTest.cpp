// The tray icon's one real run: trayer on the test's X server holds it (through the XEmbed
// tray), xdotool clicks, double-clicks and scrolls it, and the component's events follow. The
// click timer runs on a fake clock; the double click is the X server's (by its event times).

#include "runtime/controls/VUX.TrayIcon.h"

#include "platform/win/Clock.h"
#include "platform/win/WinTray.h"
#include "platform/win/WindowBackend.h"
#include "platform/x11/X11Tray.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using zolv::testing::RunTool;
using zolv::testing::XServer;

struct TrayLog {
    std::vector<std::string> events;
    void Click(TObject*) { events.push_back("click"); }
    void Dbl(TObject*) { events.push_back("dbl"); }
    void Enter(TObject*) { events.push_back("enter"); }
    void Down(TObject*, TMouseButton b, TShiftState, Integer, Integer) {
        events.push_back("down" + std::to_string(b));
    }
    void Up(TObject*, TMouseButton b, TShiftState, Integer, Integer) {
        events.push_back("up" + std::to_string(b));
    }
    void Wheel(TObject*, TShiftState, Integer d, TPoint, bool&) {
        events.push_back("wheel" + std::to_string(d));
    }
};

TEST(TrayIconOnXServer, ClicksDoubleClickAndWheelOnTheDockedIconAreEvents) {
    ZOLV_REQUIRE_XSERVER(server);
    ::setenv("DISPLAY", server->Display().c_str(), 1);
    ZOLV_REQUIRE_TOOL("trayer");
    ZOLV_REQUIRE_TOOL("xdotool");
    auto headless = std::make_shared<win::HeadlessBackend>();
    auto previous = win::SetWindowBackend(headless);
    // A generous double-click time, so a loaded machine still pairs xdotool's two presses.
    win::DesktopSettings settings = headless->Settings();
    settings.doubleClickMs = 2000;
    headless->SetSettings(settings);
    win::FakeClock clock;
    win::Clock* previousClock = win::SetClock(&clock);
    ASSERT_NE(MessageWindow(), nullptr);
    auto host = x11::InstallXEmbedTray(server->Display().c_str());
    ASSERT_NE(host, nullptr);

    TrayLog log;
    auto icon = std::make_unique<TVUXTrayIcon>(nullptr);
    icon->OnClick = TNotifyEvent(&log, &TrayLog::Click);
    icon->OnDblClick = TNotifyEvent(&log, &TrayLog::Dbl);
    icon->OnMouseEnter = TNotifyEvent(&log, &TrayLog::Enter);
    icon->OnMouseDown = TMouseEvent(&log, &TrayLog::Down);
    icon->OnMouseUp = TMouseEvent(&log, &TrayLog::Up);
    icon->OnMouseWheel = TMouseWheelEvent(&log, &TrayLog::Wheel);
    icon->SetHint(u"ZOLV");
    icon->SetEnabled(true);
    icon->SetIconVisible(true);
    // No tray yet: the icon is not shown, and comes when trayer does.
    EXPECT_FALSE(icon->GetVisible());
    const pid_t trayer = zolv::testing::StartTrayer();
    ASSERT_GT(trayer, 0);
    RECT r{};
    const bool docked = XServer::WaitUntil(
        [&] {
            return icon->GetVisible() &&
                   win::TrayGeometry(MessageWindow()->Handle(), icon->Identifier(), &r) &&
                   r.right - r.left > 4 && (r.left > 0 || r.top > 0) && r.top < 32;
        },
        20000, &PumpMessages);
    const std::string x = std::to_string((r.left + r.right) / 2), y = std::to_string((r.top + r.bottom) / 2);
    if (docked) {
        RunTool({"xdotool", "mousemove", x, y});
        EXPECT_TRUE(XServer::WaitUntil([&] { return !log.events.empty(); }, 20000, &PumpMessages));
        EXPECT_EQ(log.events, std::vector<std::string>{"enter"});
        log.events.clear();
        // A single click waits for the double-click time of the fake clock.
        RunTool({"xdotool", "click", "1"});
        EXPECT_TRUE(XServer::WaitUntil([&] { return log.events.size() >= 2; }, 20000, &PumpMessages));
        clock.Advance(GetDoubleClickTime() + 10);
        PumpMessages();
        RunTool({"xdotool", "click", "3"});
        RunTool({"xdotool", "click", "--repeat", "2", "--delay", "40", "1"});
        RunTool({"xdotool", "click", "4"});
        RunTool({"xdotool", "click", "5"});
        const std::vector<std::string> want{"down0", "up0", "click", "down1",    "up1",      "down0",
                                            "up0",   "dbl", "up0",   "wheel120", "wheel-120"};
        EXPECT_TRUE(
            XServer::WaitUntil([&] { return log.events.size() >= want.size(); }, 20000, &PumpMessages));
        EXPECT_EQ(log.events, want);
    }
    icon.reset();
    zolv::testing::StopTrayer(trayer);
    x11::RemoveXEmbedTray();
    PumpMessages();
    win::SetClock(previousClock);
    win::SetWindowBackend(previous);
    ASSERT_TRUE(docked) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
}

} // namespace
