// The pop-up menu on a private Xvfb with openbox: near the bottom edge it opens upward, the item
// under the pointer turns the highlight colour on the screen, a click outside closes the menu,
// and xdotool's keys choose by mnemonic.

#include "platform/user/WinMenus.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/SysColors.h"
#include "platform/x11/tests/X11TestSupport.h"

#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

using zolv::testing::XServer;

void PumpAndPresentX() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    gdi::PresentThreadWindows();
}

bool NearColour(std::uint32_t rgb, COLORREF c) {
    return std::abs(int((rgb >> 16) & 0xFF) - int(GetRValue(c))) <= 8 &&
           std::abs(int((rgb >> 8) & 0xFF) - int(GetGValue(c))) <= 8 &&
           std::abs(int(rgb & 0xFF) - int(GetBValue(c))) <= 8;
}

// The owner drives each step when the loop waits (WM_ENTERIDLE) and on a 100 ms timer, which
// also bounds the run: after 200 ticks the menu is ended and the test fails.
std::function<void()> g_step;
int g_ticks = 0;

LRESULT XOwnerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if ((msg == WM_ENTERIDLE || (msg == WM_TIMER && wp == 77)) && g_step) {
        if (msg == WM_TIMER && ++g_ticks > 200) EndMenu();
        g_step();
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

} // namespace

TEST(MenuOnXServer, OpensUpwardNearTheBottomHighlightsClosesOutsideAndTakesMnemonics) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    ZOLV_REQUIRE_TOOL("openbox");
    zolv::testing::ScopedWindowManager wm(server);
    ASSERT_TRUE(wm.Started()) << wm.Why();
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresentX);
    ASSERT_TRUE(backend.Connected()) << backend.Why();

    WNDCLASSW wc;
    wc.lpfnWndProc = &XOwnerProc;
    wc.lpszClassName = u"ZolvMenuOnX";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, u"ZolvMenuOnX", u"Menu owner", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    ShowWindow(owner, SW_SHOW);
    // The keys below reach the pop-up through its grab whether or not the owner has the focus.
    XServer::WaitUntil([&] { return GetForegroundWindow() == owner; }, 5000, PumpAndPresentX);

    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, u"&Play");
    HMENU sizes = CreatePopupMenu();
    AppendMenuW(sizes, MF_STRING, 11, u"S&mall");
    AppendMenuW(sizes, MF_STRING, 12, u"&Large");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sizes), u"&Size");
    AppendMenuW(menu, MF_STRING, 4, u"&Quit");
    SetTimer(owner, 77, 100, nullptr);

    // Near the bottom edge (the screen is 800 high) the pop-up opens upward; hovering the first
    // item paints it in the highlight colour; a click far outside closes the menu.
    int state = 0;
    RECT shown{};
    std::uint32_t before = 0;
    bool highlighted = false;
    POINT probe{};
    g_ticks = 0;
    g_step = [&] {
        gdi::PresentThreadWindows();
        server->Sync();
        HWND popup = FindWindowW(u"#32768", nullptr);
        if (!popup) return;
        if (state == 0) {
            GetWindowRect(popup, &shown);
            const int rowHeight = (shown.bottom - shown.top - 6) / 3;
            probe = {shown.left + 6, shown.top + 3 + rowHeight / 2};
            before = server->Pixel(probe.x, probe.y);
            if (!NearColour(before, GetSysColor(COLOR_MENU))) return; // not on the screen yet
            server->MovePointer(probe.x + 20, probe.y);
            state = 1;
        } else if (state == 1) {
            if (!NearColour(server->Pixel(probe.x, probe.y), GetSysColor(COLOR_HIGHLIGHT))) return;
            highlighted = true;
            server->MovePointer(1200, 60);
            server->Click(1);
            state = 2;
        }
    };
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 300, 790, owner, nullptr), 0);
    EXPECT_LT(g_ticks, 200);
    EXPECT_EQ(shown.bottom, 790);
    EXPECT_EQ(shown.left, 300);
    EXPECT_TRUE(highlighted);
    EXPECT_EQ(FindWindowW(u"#32768", nullptr), nullptr);

    // Keys go to the pop-up's keyboard grab: "s" opens the sub-menu, "l" chooses in it.
    state = 0;
    g_ticks = 0;
    g_step = [&] {
        gdi::PresentThreadWindows();
        if (state == 0 && FindWindowW(u"#32768", nullptr)) {
            state = 1;
            zolv::testing::RunTool({"xdotool", "key", "--clearmodifiers", "s", "l"});
        }
    };
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 300, 300, owner, nullptr), 12);
    EXPECT_LT(g_ticks, 200);

    g_step = nullptr;
    KillTimer(owner, 77);
    DestroyMenu(menu);
    DestroyWindow(owner);
    PumpAndPresentX();
}
