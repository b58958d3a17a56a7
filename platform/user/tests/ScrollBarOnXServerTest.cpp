// A list box's drawn scroll bar on a private Xvfb with openbox: xdotool drags the thumb to the
// bottom, the list scrolls to its end and the thumb is drawn there on the screen
// (ZOLV_SCROLLBAR_SCREENSHOT=<file.png> keeps a screenshot).

#include "platform/user/WinControls.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/SysColors.h"
#include "platform/win/WinScroll.h"
#include "platform/x11/tests/X11TestSupport.h"

#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using zolv::testing::XServer;

// Performs a real mouse drag on a list box's vertical bar on an X server and checks the result
// three ways: by the WM_VSCROLL codes the list receives, by its top index and by pixels read back
// from the screen. A logging procedure placed in front of the list's own fills g_listCodes, which
// the later waits and assertions read. Dispatching and presenting go through this pump, so each
// wait is given it.
void PumpScrollX() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    gdi::PresentThreadWindows();
}

// The list's own procedure, as returned by SetWindowLongPtrW; the logging one passes each message
// on to it, so the list still scrolls.
WNDPROC g_listProc = nullptr;
std::vector<int> g_listCodes;

LRESULT LoggingListProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_VSCROLL) g_listCodes.push_back(LOWORD(wp));
    return CallWindowProcW(g_listProc, h, msg, wp, lp);
}

// Compares per channel because rgb keeps red in its high byte and a COLORREF in its low one. The
// casts to int keep a negative difference from wrapping: 0xCC against 0xD4 is -8 and passes, -9
// does not.
bool NearBarColour(std::uint32_t rgb, COLORREF c) {
    return std::abs(int((rgb >> 16) & 0xFF) - int(GetRValue(c))) <= 8 &&
           std::abs(int((rgb >> 8) & 0xFF) - int(GetGValue(c))) <= 8 &&
           std::abs(int(rgb & 0xFF) - int(GetBValue(c))) <= 8;
}

} // namespace

TEST(ScrollBarOnXServer, XdotoolDragsAListBoxThumbToTheEnd) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    ZOLV_REQUIRE_TOOL("openbox");
    zolv::testing::ScopedWindowManager wm(server);
    ASSERT_TRUE(wm.Started()) << wm.Why();
    // Declared after the window manager, so it is destroyed before it.
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpScrollX);
    ASSERT_TRUE(backend.Connected()) << backend.Why();

    WNDCLASSW wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hbrBackground = GetSysColorBrush(COLOR_3DFACE);
    wc.lpszClassName = u"ZolvScrollOnX";
    RegisterClassW(&wc);
    HWND top = CreateWindowExW(0, u"ZolvScrollOnX", u"Scroll bar", WS_OVERLAPPEDWINDOW, 100, 100, 300, 260,
                               nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    HWND list = CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER, 20, 20,
                                160, 180, top, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 60; ++i) {
        const std::u16string text = u"Row " + std::u16string(1, char16_t(u'A' + i % 26));
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    g_listCodes.clear();
    // Hooked in after the rows are added, so the log holds only codes that arrive from here on.
    g_listProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LoggingListProc)));
    ShowWindow(top, SW_SHOW);
    ASSERT_TRUE(XServer::WaitUntil([&] { return GetForegroundWindow() == top; }, 5000, PumpScrollX));

    // The bar's middle column on the screen, the thumb at its top, the bottom arrow's top.
    RECT bar, w;
    ASSERT_TRUE(win::GetScrollBarRect(list, SB_VERT, &bar));
    GetWindowRect(list, &w);
    // GetScrollBarRect answers relative to the window; the tool and the pixel reads need screen
    // coordinates.
    OffsetRect(&bar, w.left, w.top);
    const int x = (bar.left + bar.right) / 2, arrow = bar.right - bar.left;
    // At position 0 the thumb begins right under the top arrow, so 3 pixels further lies on it.
    // The end point is the middle of the bottom arrow, past the track, which forces the last
    // position.
    const int thumbY = bar.top + arrow + 3, endY = bar.bottom - arrow / 2;
    // The face of the thumb is on the screen before the drag.
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            PumpScrollX();
            server->Sync();
            return NearBarColour(server->Pixel(x, thumbY), GetSysColor(COLOR_3DFACE));
        },
        5000, PumpScrollX));
    zolv::testing::RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(thumbY), "mousedown",
                            "1", "mousemove", std::to_string(x), std::to_string(endY), "mouseup", "1"});
    // The drag's input still waits to be pumped, so the list has not moved yet.
    const int rows = int(SendMessageW(list, LB_GETTOPINDEX, 0, 0)); // 0 before
    EXPECT_EQ(rows, 0);
    const bool ended = XServer::WaitUntil(
        [&] { return !g_listCodes.empty() && g_listCodes.back() == SB_ENDSCROLL; }, 10000, PumpScrollX);
    EXPECT_TRUE(ended);
    RECT c;
    GetClientRect(list, &c);
    // Only whole rows count: with 16-pixel rows a client height of 178 shows 11, and the last top
    // index is 49.
    const int visible = c.bottom / int(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 60 - visible);
    // The shortest complete drag is track, position, end; this also keeps the size() - 2 index
    // below in range.
    ASSERT_GE(g_listCodes.size(), 3u);
    EXPECT_EQ(g_listCodes.front(), SB_THUMBTRACK);
    EXPECT_EQ(g_listCodes[g_listCodes.size() - 2], SB_THUMBPOSITION);
    // The thumb was drawn at the bottom: the track shows where it was.
    const bool moved = XServer::WaitUntil(
        [&] {
            PumpScrollX();
            server->Sync();
            // The thumb's dark bottom edge must touch the bottom arrow, and its old place must
            // show the track. The last test rejects a pixel that the tolerance would also accept
            // as the thumb's light edge.
            return NearBarColour(server->Pixel(x, bar.bottom - arrow - 1), GetSysColor(COLOR_3DDKSHADOW)) &&
                   NearBarColour(server->Pixel(x, bar.top + arrow + 1), GetSysColor(COLOR_SCROLLBAR)) &&
                   !NearBarColour(server->Pixel(x, bar.top + arrow + 1), GetSysColor(COLOR_BTNHIGHLIGHT));
        },
        5000, PumpScrollX);
    EXPECT_TRUE(moved);
    if (const char* shot = std::getenv("ZOLV_SCROLLBAR_SCREENSHOT"))
        zolv::testing::RunTool({"import", "-window", "root", "-display", server->Display(), shot});
    // Takes the child list with it; the pump then clears what is left while the backend still
    // exists.
    DestroyWindow(top);
    PumpScrollX();
}
