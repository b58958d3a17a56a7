// A tooltip on a private Xvfb with openbox: override-redirect and typed as a tooltip, its face on
// the screen in the tip colours, the focus where it was, and a click on it reaching the window
// below (ZOLV_TOOLTIP_SCREENSHOT=<file.png> keeps a screenshot).

#include "platform/comctl/CommCtrl.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/SysColors.h"
#include "platform/x11/tests/X11TestSupport.h"

#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using zolv::testing::XServer;

// Shows a tracking tooltip over an owner window on an X server and checks it from outside, with
// command-line tools and pixels read from the screen. PumpTipX runs during each wait, so messages
// are handled and drawing is presented while a condition is polled. TipOwnerProc stores a press in
// g_tipClick, by which the test learns that a click aimed at the tip reached the owner. The focus
// is noted before the tip exists and compared at the end.
void PumpTipX() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    gdi::PresentThreadWindows();
}

// -1 means no click yet; a press inside the owner's client area has x of 0 or more, which is what
// the wait looks for.
POINT g_tipClick{-1, -1};

LRESULT TipOwnerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_LBUTTONDOWN) g_tipClick = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    return DefWindowProcW(h, msg, wp, lp);
}

// Compares channel by channel, since the pixel has red in its high byte and a COLORREF in its low
// one. Each channel may differ by 8: 247 against 255 passes, 246 does not.
bool Near(std::uint32_t rgb, COLORREF c) {
    return std::abs(int((rgb >> 16) & 0xFF) - int(GetRValue(c))) <= 8 &&
           std::abs(int((rgb >> 8) & 0xFF) - int(GetGValue(c))) <= 8 &&
           std::abs(int(rgb & 0xFF) - int(GetBValue(c))) <= 8;
}

} // namespace

TEST(TooltipOnXServer, IsOverrideRedirectKeepsTheFocusAndLetsClicksThrough) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    ZOLV_REQUIRE_TOOL("xprop");
    ZOLV_REQUIRE_TOOL("xwininfo");
    ZOLV_REQUIRE_TOOL("openbox");
    zolv::testing::ScopedWindowManager wm(server);
    ASSERT_TRUE(wm.Started()) << wm.Why();
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpTipX);
    ASSERT_TRUE(backend.Connected()) << backend.Why();

    WNDCLASSW wc;
    wc.lpfnWndProc = &TipOwnerProc;
    wc.lpszClassName = u"ZolvTipOnX";
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, u"ZolvTipOnX", u"Tip owner", WS_OVERLAPPEDWINDOW, 100, 100, 500, 400,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    ShowWindow(owner, SW_SHOW);
    ASSERT_TRUE(XServer::WaitUntil([&] { return GetForegroundWindow() == owner; }, 5000, PumpTipX));
    std::string focusBefore;
    // The foreground window is this side's view; the X server's focus may follow later, so this
    // waits until the server itself names the owner.
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            focusBefore = zolv::testing::ToolOutput({"xdotool", "getwindowfocus"});
            return focusBefore.find(std::to_string(backend->WindowId(owner))) != std::string::npos;
        },
        5000, PumpTipX))
        << focusBefore;

    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                               owner, nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    TTTOOLINFOW ti;
    ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    ti.hwnd = owner;
    ti.uId = 1;
    ti.lpszText = const_cast<LPWSTR>(u"A tip on the X server");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    // A point well inside the owner, so that the owner lies under the tip when it is clicked.
    POINT client{60, 80};
    POINT at = client;
    ClientToScreen(owner, &at);
    // The position is set before the tip is activated, so it appears at the point at once.
    SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(WORD(at.x), WORD(at.y)));
    SendMessageW(tip, TTM_TRACKACTIVATE, 1, reinterpret_cast<LPARAM>(&ti));

    const std::string id = std::to_string(backend->WindowId(tip));
    std::string info;
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            info = zolv::testing::ToolOutput({"xwininfo", "-id", id});
            return info.find("IsViewable") != std::string::npos;
        },
        5000, PumpTipX))
        << info;
    EXPECT_NE(info.find("Override Redirect State: yes"), std::string::npos) << info;
    const std::string props = zolv::testing::ToolOutput({"xprop", "-id", id});
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_TOOLTIP"), std::string::npos) << props;

    // Its face: the tip colour inside a frame, the owner's window beside it.
    RECT r;
    GetWindowRect(tip, &r);
    bool face = XServer::WaitUntil(
        [&] {
            PumpTipX();
            server->Sync();
            // The four points are the face at the left and right, the frame at the corner, and the
            // owner's background 3 pixels outside. They are polled together, because drawing can
            // reach the screen after the window is viewable.
            return Near(server->Pixel(r.left + 2, (r.top + r.bottom) / 2), GetSysColor(COLOR_INFOBK)) &&
                   Near(server->Pixel(r.right - 2, r.top + 2), GetSysColor(COLOR_INFOBK)) &&
                   Near(server->Pixel(r.left, r.top), GetSysColor(COLOR_WINDOWFRAME)) &&
                   Near(server->Pixel(r.left - 3, r.top - 3), GetSysColor(COLOR_WINDOW));
        },
        5000, PumpTipX);
    EXPECT_TRUE(face);
    if (const char* shot = std::getenv("ZOLV_TOOLTIP_SCREENSHOT"))
        zolv::testing::RunTool({"import", "-window", "root", "-display", server->Display(), shot});

    // A click on the tip reaches the owner below it; the focus never moved.
    const POINT onTip{r.left + 5, r.top + 5};
    zolv::testing::RunTool(
        {"xdotool", "mousemove", std::to_string(onTip.x), std::to_string(onTip.y), "click", "1"});
    EXPECT_TRUE(XServer::WaitUntil([&] { return g_tipClick.x >= 0; }, 5000, PumpTipX));
    // The owner reports client coordinates, so the screen point is converted. A position relative
    // to the tip would read 5, 5 and fail here.
    POINT expected = onTip;
    ScreenToClient(owner, &expected);
    EXPECT_EQ(g_tipClick.x, expected.x);
    EXPECT_EQ(g_tipClick.y, expected.y);
    EXPECT_EQ(zolv::testing::ToolOutput({"xdotool", "getwindowfocus"}), focusBefore);
    EXPECT_EQ(GetForegroundWindow(), owner);

    SendMessageW(tip, TTM_TRACKACTIVATE, 0, reinterpret_cast<LPARAM>(&ti));
    DestroyWindow(tip);
    DestroyWindow(owner);
    PumpTipX();
}
