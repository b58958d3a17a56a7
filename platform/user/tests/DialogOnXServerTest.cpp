// A modal dialog on a private Xvfb with openbox: transient for its owner and modal in the
// window manager's properties, the owner disabled, its face on the screen, and xdotool's Tab,
// space and Return moving the focus, checking a radio button and pressing the default button
// (ZOLV_DIALOG_SCREENSHOT=<file.png> keeps a screenshot).

#include "platform/user/WinControls.h"
#include "platform/user/WinDialogs.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/SysColors.h"
#include "platform/rtl/Resources.h"
#include "platform/x11/tests/X11TestSupport.h"

#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using zolv::testing::XServer;

void PumpDialogsX() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    gdi::PresentThreadWindows();
}

// The owner drives each step when the loop waits and on a 100 ms timer, which also bounds the
// run: after 200 ticks the dialog is ended with 0 and the test fails.
std::function<void(HWND dialog)> g_xStep;
int g_xTicks = 0;
std::vector<int> g_xCommands;
bool g_xFastAtOk = false;

LRESULT XDialogOwnerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if ((msg == WM_ENTERIDLE || (msg == WM_TIMER && wp == 78)) && g_xStep) {
        HWND dialog = FindWindowW(WC_DIALOG, u"Keys");
        if (msg == WM_TIMER && ++g_xTicks > 200 && dialog) EndDialog(dialog, 0);
        if (dialog) g_xStep(dialog);
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

INT_PTR XKeysDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) return 1;
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
        g_xCommands.push_back(LOWORD(wp));
        if (LOWORD(wp) == IDOK) g_xFastAtOk = IsDlgButtonChecked(dlg, 1003) == BST_CHECKED;
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dlg, LOWORD(wp));
        return 1;
    }
    return 0;
}

bool NearDialogColour(std::uint32_t rgb, COLORREF c) {
    return std::abs(int((rgb >> 16) & 0xFF) - int(GetRValue(c))) <= 8 &&
           std::abs(int((rgb >> 8) & 0xFF) - int(GetGValue(c))) <= 8 &&
           std::abs(int(rgb & 0xFF) - int(GetBValue(c))) <= 8;
}

} // namespace

TEST(DialogOnXServer, IsModalAndTransientDisablesItsOwnerAndTakesTabSpaceAndReturn) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    ZOLV_REQUIRE_TOOL("xprop");
    ZOLV_REQUIRE_TOOL("openbox");
    zolv::testing::ScopedWindowManager wm(server);
    ASSERT_TRUE(wm.Started()) << wm.Why();
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpDialogsX);
    ASSERT_TRUE(backend.Connected()) << backend.Why();

    WNDCLASSW wc;
    wc.lpfnWndProc = &XDialogOwnerProc;
    wc.lpszClassName = u"ZolvDialogOnX";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, u"ZolvDialogOnX", u"Dialog owner", WS_OVERLAPPEDWINDOW, 100, 100, 500,
                                 400, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    ShowWindow(owner, SW_SHOW);
    XServer::WaitUntil([&] { return GetForegroundWindow() == owner; }, 5000, PumpDialogsX);
    SetTimer(owner, 78, 100, nullptr);

    int state = 0;
    std::string props;
    bool ownerDisabled = false, faceShown = false;
    g_xTicks = 0;
    g_xCommands.clear();
    g_xStep = [&](HWND dialog) {
        gdi::PresentThreadWindows();
        server->Sync();
        if (state == 0) {
            props = zolv::testing::ToolOutput({"xprop", "-id", std::to_string(backend->WindowId(dialog))});
            if (props.find("_NET_WM_STATE_MODAL") == std::string::npos) return;
            ownerDisabled = !IsWindowEnabled(owner);
            RECT r;
            GetClientRect(dialog, &r);
            POINT p{r.right - 4, (r.bottom + r.top) / 2}; // the dialog's face right of the controls
            ClientToScreen(dialog, &p);
            if (!NearDialogColour(server->Pixel(p.x, p.y), GetSysColor(COLOR_3DFACE))) return;
            faceShown = true;
            // ZOLV_DIALOG_SCREENSHOT=<file.png> keeps a picture of the screen for a look.
            if (const char* shot = std::getenv("ZOLV_DIALOG_SCREENSHOT"))
                zolv::testing::RunTool({"import", "-window", "root", "-display", server->Display(), shot});
            if (GetForegroundWindow() != dialog) return;
            state = 1;
            zolv::testing::RunTool({"xdotool", "key", "--clearmodifiers", "Tab", "space", "Return"});
        }
    };
    const INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(501), owner, &XKeysDlgProc, 0);
    EXPECT_EQ(result, IDOK);
    EXPECT_LT(g_xTicks, 200);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%x", backend->WindowId(owner));
    EXPECT_NE(props.find(std::string("WM_TRANSIENT_FOR(WINDOW): window id # ") + hex), std::string::npos)
        << props;
    EXPECT_NE(props.find("_NET_WM_STATE_MODAL"), std::string::npos) << props;
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(faceShown);
    // Tab reached the first radio button, space checked it, Return pressed OK.
    EXPECT_EQ(g_xCommands, (std::vector<int>{1003, IDOK}));
    EXPECT_TRUE(g_xFastAtOk);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(FindWindowW(WC_DIALOG, u"Keys"), nullptr);

    g_xStep = nullptr;
    KillTimer(owner, 78);
    DestroyWindow(owner);
    PumpDialogsX();
}
