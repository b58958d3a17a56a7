// A modeless property sheet on a private Xvfb with openbox, driven by xdotool: a click on a tab
// shows its page (the frame's line opens under the selected tab on the screen), typing on the page
// enables Apply, Apply applies, OK closes (ZOLV_SHEET_SCREENSHOT=<file.png> keeps a screenshot).

#include "platform/comctl/CommCtrl.h"

#include "platform/gdi/EditControl.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/SysColors.h"
#include "platform/rtl/Resources.h"
#include "platform/user/WinControls.h"
#include "platform/user/WinDialogs.h"
#include "platform/x11/tests/X11TestSupport.h"

#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using zolv::testing::XServer;

// The page procedure appends "<page index>:<notification>" strings here in the order the sheet
// sends them, and the test compares the whole list after each user action. It is cleared before
// the sheet is created and again before the Apply and OK clicks, so each comparison covers only
// what happened since. Real input reaches the sheet through PumpSheetX, which each wait runs while
// it polls.
std::vector<std::string> g_xSheetEvents;
HWND g_xSheet = nullptr;

// WM_INITDIALOG receives the page's PROPSHEETPAGEW, whose lParam is the page index. Keeping it in
// DWLP_USER lets this one procedure serve all three pages and still label their events.
INT_PTR XSheetPageProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(h, DWLP_USER, reinterpret_cast<const PROPSHEETPAGEW*>(lp)->lParam);
        return 1;
    case WM_COMMAND:
        // The edit's change notification arrives in the high word of wParam. PSM_CHANGED goes to
        // the page's parent, the sheet, and names the page that is now dirty, which is what
        // enables Apply.
        if (HIWORD(wp) == EN_CHANGE) SendMessageW(GetParent(h), PSM_CHANGED, WPARAM(h), 0);
        return 1;
    case WM_NOTIFY: {
        const auto* n = reinterpret_cast<const NMHDR*>(lp);
        const std::string page = std::to_string(GetWindowLongPtrW(h, DWLP_USER));
        if (n->code == PSN_SETACTIVE) g_xSheetEvents.push_back(page + ":SETACTIVE");
        if (n->code == PSN_KILLACTIVE) g_xSheetEvents.push_back(page + ":KILLACTIVE");
        if (n->code == PSN_APPLY) g_xSheetEvents.push_back(page + ":APPLY");
        return 0;
    }
    default:
        return 0;
    }
}

void PumpSheetX() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        // The sheet gets first refusal on each message for its keyboard handling. One it takes has
        // already been processed, so dispatching it again would handle it twice.
        if (g_xSheet && IsWindow(g_xSheet) &&
            SendMessageW(g_xSheet, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&m)))
            continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    // Presenting comes after the queue is drained, so the screen shows what the handled messages
    // painted.
    gdi::PresentThreadWindows();
}

// The pixel holds red in bits 16 to 23, while a COLORREF holds it in the low byte, so channels are
// compared one by one. A difference of 8 passes and 9 fails. The int casts keep the subtraction
// from wrapping when the pixel is darker.
bool NearColour(std::uint32_t rgb, COLORREF c) {
    return std::abs(int((rgb >> 16) & 0xFF) - int(GetRValue(c))) <= 8 &&
           std::abs(int((rgb >> 8) & 0xFF) - int(GetGValue(c))) <= 8 &&
           std::abs(int(rgb & 0xFF) - int(GetBValue(c))) <= 8;
}

// Moves the pointer, waits until the server has it there, then clicks.
void ClickScreen(POINT p) {
    const std::string x = std::to_string(p.x), y = std::to_string(p.y);
    zolv::testing::RunTool({"xdotool", "mousemove", x, y});
    std::string loc;
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            loc = zolv::testing::ToolOutput({"xdotool", "getmouselocation", "--shell"});
            // The newline ends the number, so waiting for X=12 is not satisfied by X=123.
            return loc.find("X=" + x + "\n") != std::string::npos &&
                   loc.find("Y=" + y + "\n") != std::string::npos;
        },
        5000, PumpSheetX))
        << loc;
    PumpSheetX();
    zolv::testing::RunTool({"xdotool", "click", "1"});
}

POINT CentreOf(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

} // namespace

TEST(PropertySheetOnXServer, ATabClickApplyAndOkWorkWithTheRealPointerAndKeys) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    ZOLV_REQUIRE_TOOL("openbox");
    zolv::testing::ScopedWindowManager wm(server);
    ASSERT_TRUE(wm.Started()) << wm.Why();
    // Declared after the window manager, so it is destroyed first, while the manager is still
    // running.
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpSheetX);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    g_xSheetEvents.clear();

    PROPSHEETPAGEW pages[3];
    for (int i = 0; i < 3; ++i) {
        pages[i].pszTemplate = MAKEINTRESOURCEW(611 + i);
        pages[i].pfnDlgProc = &XSheetPageProc;
        pages[i].lParam = i;
    }
    PROPSHEETHEADERW h;
    // PSH_MODELESS makes PropertySheetW return the sheet's handle at once, leaving the test to
    // pump messages and destroy the window. PSH_PROPSHEETPAGE says that ppsp is an array of page
    // structures.
    h.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE;
    h.pszCaption = u"Sheet on X";
    h.nPages = 3;
    h.ppsp = pages;
    g_xSheet = reinterpret_cast<HWND>(PropertySheetW(&h));
    ASSERT_NE(g_xSheet, nullptr);
    ASSERT_TRUE(XServer::WaitUntil([&] { return GetForegroundWindow() == g_xSheet; }, 5000, PumpSheetX));
    // The window manager has given it the focus too, so it takes clicks.
    const std::string id = std::to_string(backend->WindowId(g_xSheet));
    std::string focus;
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            focus = zolv::testing::ToolOutput({"xdotool", "getwindowfocus"});
            return focus.find(id) != std::string::npos;
        },
        5000, PumpSheetX))
        << focus;
    HWND tab = reinterpret_cast<HWND>(SendMessageW(g_xSheet, PSM_GETTABCONTROL, 0, 0));
    HWND apply = GetDlgItem(g_xSheet, ID_APPLY_NOW);

    // The frame's top line, on the screen, below the middle of tab i: open (the face colour) only
    // under the selected tab.
    auto lineUnder = [&](int i) {
        RECT item, area;
        SendMessageW(tab, TCM_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&item));
        GetClientRect(tab, &area);
        // With wParam 0 the client rectangle shrinks to the page area. If that area starts at y 30
        // and the tab spans x 60 to 120, the sampled point is (90, 26), then converted to screen
        // coordinates.
        SendMessageW(tab, TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&area));
        POINT p{(item.left + item.right) / 2, area.top - 4}; // the frame sits 4 pixels outside the area
        ClientToScreen(tab, &p);
        return server->Pixel(p.x, p.y);
    };
    const COLORREF face = GetSysColor(COLOR_3DFACE);
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            PumpSheetX();
            server->Sync();
            // Both tabs are checked, because a blank area in the face colour would satisfy the
            // first condition alone.
            return NearColour(lineUnder(0), face) && !NearColour(lineUnder(1), face);
        },
        5000, PumpSheetX));

    // A click on the second tab shows its page.
    RECT item;
    SendMessageW(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    POINT onTab{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    ClientToScreen(tab, &onTab);
    ClickScreen(onTab);
    ASSERT_TRUE(
        XServer::WaitUntil([&] { return SendMessageW(tab, TCM_GETCURSEL, 0, 0) == 1; }, 5000, PumpSheetX));
    // Page 0 was activated when the sheet opened, and loses activation before page 1 gains it.
    EXPECT_EQ(g_xSheetEvents, (std::vector<std::string>{"0:SETACTIVE", "0:KILLACTIVE", "1:SETACTIVE"}));
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            PumpSheetX();
            server->Sync();
            return NearColour(lineUnder(1), face) && !NearColour(lineUnder(0), face);
        },
        5000, PumpSheetX));
    HWND page = reinterpret_cast<HWND>(SendMessageW(g_xSheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_NE(page, nullptr);

    // Typing in the page's edit enables Apply; a click on Apply applies and disables it again.
    EXPECT_FALSE(IsWindowEnabled(apply));
    HWND edit = GetDlgItem(page, 2011);
    ClickScreen(CentreOf(edit));
    // xdotool types into whatever has the focus, so the edit must own it before any key is sent.
    ASSERT_TRUE(XServer::WaitUntil([&] { return GetFocus() == edit; }, 5000, PumpSheetX));
    zolv::testing::RunTool({"xdotool", "type", "--delay", "20", "red"});
    ASSERT_TRUE(XServer::WaitUntil([&] { return IsWindowEnabled(apply); }, 5000, PumpSheetX));
    if (const char* shot = std::getenv("ZOLV_SHEET_SCREENSHOT")) {
        PumpSheetX();
        server->Sync();
        zolv::testing::RunTool({"import", "-window", "root", "-display", server->Display(), shot});
    }
    g_xSheetEvents.clear();
    ClickScreen(CentreOf(apply));
    ASSERT_TRUE(XServer::WaitUntil([&] { return !IsWindowEnabled(apply); }, 5000, PumpSheetX));
    // The active page is asked to give up activation first, then each page visited so far applies,
    // including hidden page 0. Page 2 was never shown and gets nothing. Page 1 is activated again
    // because the sheet stays open.
    EXPECT_EQ(g_xSheetEvents,
              (std::vector<std::string>{"1:KILLACTIVE", "0:APPLY", "1:APPLY", "1:SETACTIVE"}));

    // OK applies and closes.
    g_xSheetEvents.clear();
    ClickScreen(CentreOf(GetDlgItem(g_xSheet, IDOK)));
    // OK does not destroy a modeless sheet. A null current page is the signal that it has finished
    // and its owner should call DestroyWindow.
    ASSERT_TRUE(XServer::WaitUntil([&] { return !SendMessageW(g_xSheet, PSM_GETCURRENTPAGEHWND, 0, 0); },
                                   5000, PumpSheetX));
    // The same order as for Apply, but without the final SETACTIVE, since the sheet is closing.
    EXPECT_EQ(g_xSheetEvents, (std::vector<std::string>{"1:KILLACTIVE", "0:APPLY", "1:APPLY"}));
    DestroyWindow(g_xSheet);
    // Cleared before the last pump, so leftover messages are not offered to the destroyed sheet.
    g_xSheet = nullptr;
    PumpSheetX();
}
