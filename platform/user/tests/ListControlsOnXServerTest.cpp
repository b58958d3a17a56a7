// List controls on a private Xvfb with openbox: xdotool drags a list box's drawn thumb to the
// bottom, the list scrolls to its end and the thumb is drawn there on the screen
// (ZOLV_SCROLLBAR_SCREENSHOT=<file.png> keeps a screenshot); a drop-down combo's list opens on a
// click on its button and closes on a click outside, or chooses the item clicked
// (ZOLV_COMBO_SCREENSHOT=<file.png> keeps one of the dropped list).

#include "platform/user/WinControls.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/SysColors.h"
#include "platform/win/WinScroll.h"
#include "platform/x11/tests/X11TestSupport.h"

#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using zolv::testing::XServer;

void PumpScrollX() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    gdi::PresentThreadWindows();
}

WNDPROC g_listProc = nullptr;
std::vector<WORD> g_comboNotices;

LRESULT ComboParentProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // The list's notices; the focus ones are not this test's.
    if (msg == WM_COMMAND && LOWORD(wp) == 7 && HIWORD(wp) != CBN_SETFOCUS && HIWORD(wp) != CBN_KILLFOCUS)
        g_comboNotices.push_back(HIWORD(wp));
    return DefWindowProcW(h, msg, wp, lp);
}
std::vector<int> g_listCodes;

LRESULT LoggingListProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_VSCROLL) g_listCodes.push_back(LOWORD(wp));
    return CallWindowProcW(g_listProc, h, msg, wp, lp);
}

bool NearBarColour(std::uint32_t rgb, COLORREF c) {
    return std::abs(int((rgb >> 16) & 0xFF) - int(GetRValue(c))) <= 8 &&
           std::abs(int((rgb >> 8) & 0xFF) - int(GetGValue(c))) <= 8 &&
           std::abs(int(rgb & 0xFF) - int(GetBValue(c))) <= 8;
}

// A framed top-level window (its procedure logs the combo's notices) under openbox.
class ListControlsOnXServer : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_XSERVER(server);
        ZOLV_REQUIRE_TOOL("xdotool");
        ZOLV_REQUIRE_TOOL("openbox");
        server_ = server;
        wm_ = std::make_unique<zolv::testing::ScopedWindowManager>(server);
        ASSERT_TRUE(wm_->Started()) << wm_->Why();
        backend_ = std::make_unique<zolv::testing::ScopedX11Backend>(server->Display(), PumpScrollX);
        ASSERT_TRUE(backend_->Connected()) << backend_->Why();
        WNDCLASSW wc;
        wc.lpfnWndProc = &ComboParentProc;
        wc.hbrBackground = GetSysColorBrush(COLOR_3DFACE);
        wc.lpszClassName = u"ZolvListsOnX";
        RegisterClassW(&wc);
        top_ = CreateWindowExW(0, u"ZolvListsOnX", u"Lists", WS_OVERLAPPEDWINDOW, 100, 100, 300, 260, nullptr,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(top_, nullptr);
    }
    void TearDown() override {
        if (top_) DestroyWindow(top_);
        PumpScrollX();
        backend_.reset();
        wm_.reset();
    }
    bool Show() {
        ShowWindow(top_, SW_SHOW);
        return XServer::WaitUntil([&] { return GetForegroundWindow() == top_; }, 5000, PumpScrollX);
    }
    // Waits until the screen's pixel at a point is near a colour.
    bool WaitForColour(int x, int y, COLORREF c) {
        return XServer::WaitUntil(
            [&] {
                PumpScrollX();
                server_->Sync();
                return NearBarColour(server_->Pixel(x, y), c);
            },
            5000, PumpScrollX);
    }

    XServer* server_ = nullptr;
    std::unique_ptr<zolv::testing::ScopedWindowManager> wm_;
    std::unique_ptr<zolv::testing::ScopedX11Backend> backend_;
    HWND top_ = nullptr;
};

} // namespace

TEST_F(ListControlsOnXServer, XdotoolDragsAListBoxThumbToTheEnd) {
    HWND top = top_;
    HWND list = CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER, 20, 20,
                                160, 180, top, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 60; ++i) {
        const std::u16string text = u"Row " + std::u16string(1, char16_t(u'A' + i % 26));
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    g_listCodes.clear();
    g_listProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LoggingListProc)));
    ASSERT_TRUE(Show());

    // The bar's middle column on the screen, the thumb at its top, the bottom arrow's top.
    RECT bar, w;
    ASSERT_TRUE(win::GetScrollBarRect(list, SB_VERT, &bar));
    GetWindowRect(list, &w);
    OffsetRect(&bar, w.left, w.top);
    const int x = (bar.left + bar.right) / 2, arrow = bar.right - bar.left;
    const int thumbY = bar.top + arrow + 3, endY = bar.bottom - arrow / 2;
    // The face of the thumb is on the screen before the drag.
    ASSERT_TRUE(WaitForColour(x, thumbY, GetSysColor(COLOR_3DFACE)));
    zolv::testing::RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(thumbY), "mousedown",
                            "1", "mousemove", std::to_string(x), std::to_string(endY), "mouseup", "1"});
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0) << "nothing handled yet";
    const bool ended = XServer::WaitUntil(
        [&] { return !g_listCodes.empty() && g_listCodes.back() == SB_ENDSCROLL; }, 10000, PumpScrollX);
    EXPECT_TRUE(ended);
    RECT c;
    GetClientRect(list, &c);
    const int visible = c.bottom / int(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 60 - visible);
    ASSERT_GE(g_listCodes.size(), 3u);
    EXPECT_EQ(g_listCodes.front(), SB_THUMBTRACK);
    EXPECT_EQ(g_listCodes[g_listCodes.size() - 2], SB_THUMBPOSITION);
    // The thumb was drawn at the bottom: the track shows where it was.
    const bool moved =
        WaitForColour(x, bar.bottom - arrow - 1, GetSysColor(COLOR_3DDKSHADOW)) &&
        WaitForColour(x, bar.top + arrow + 1, GetSysColor(COLOR_SCROLLBAR)) &&
        !NearBarColour(server_->Pixel(x, bar.top + arrow + 1), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_TRUE(moved);
    if (const char* shot = std::getenv("ZOLV_SCROLLBAR_SCREENSHOT"))
        zolv::testing::RunTool({"import", "-window", "root", "-display", server_->Display(), shot});
}

TEST_F(ListControlsOnXServer, ADropDownCombosListOpensOnItsButtonAndClosesOnAClickOutside) {
    HWND top = top_;
    HWND combo = CreateWindowExW(0, WC_COMBOBOXW, u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 20, 20, 160, 150,
                                 top, reinterpret_cast<HMENU>(INT_PTR(7)), nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
    for (const char16_t* t : {u"Rock", u"Jazz", u"Blues"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    ASSERT_TRUE(Show());
    g_comboNotices.clear();

    RECT field;
    GetWindowRect(combo, &field);
    auto click = [&](int x, int y) {
        zolv::testing::RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    };
    auto dropped = [&] { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) == 1; };
    // The button drops the list; a click far from it on the window's face closes it, cancelled.
    click(field.right - 6, (field.top + field.bottom) / 2);
    ASSERT_TRUE(XServer::WaitUntil(dropped, 5000, PumpScrollX));
    HWND list = GetCapture();
    ASSERT_NE(list, nullptr);
    RECT l;
    GetWindowRect(list, &l);
    EXPECT_EQ(l.top, field.bottom);
    // Its first row on the screen, in the window colour.
    EXPECT_TRUE(WaitForColour(l.right - 30, l.top + 4, GetSysColor(COLOR_WINDOW)));
    if (const char* shot = std::getenv("ZOLV_COMBO_SCREENSHOT"))
        zolv::testing::RunTool({"import", "-window", "root", "-display", server_->Display(), shot});
    click(field.left + 250, field.top + 200);
    EXPECT_TRUE(XServer::WaitUntil([&] { return !dropped(); }, 5000, PumpScrollX));
    EXPECT_EQ(g_comboNotices, (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
    // Dropped again, a click on the second row chooses it into the edit.
    click(field.right - 6, (field.top + field.bottom) / 2);
    ASSERT_TRUE(XServer::WaitUntil(dropped, 5000, PumpScrollX));
    ASSERT_TRUE(WaitForColour(l.right - 30, l.top + 4, GetSysColor(COLOR_WINDOW))) << "shown again";
    g_comboNotices.clear();
    const int rowH = int(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
    click(l.left + 10, l.top + 1 + rowH + rowH / 2);
    EXPECT_TRUE(XServer::WaitUntil([&] { return !dropped(); }, 5000, PumpScrollX));
    char16_t text[16]{};
    GetWindowTextW(combo, text, 16);
    EXPECT_EQ(std::u16string(text), u"Jazz");
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(g_comboNotices, (std::vector<WORD>{CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
}
