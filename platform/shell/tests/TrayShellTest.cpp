// Shell_NotifyIconW over a recording tray host and SHAppBarMessage over the headless back end.

#include "platform/gdi/Gdi.h"
#include "platform/shell/ShellApi.h"
#include "platform/win/WinTray.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Logs each call by name and keeps the data of the last add or modify, so a test can check both
// which requests got through and what they carried. The comma expressions record, copy, then yield
// true.
struct Host : win::TrayHost {
    bool available = true;
    std::vector<std::string> calls;
    win::TrayIconData last;
    bool Available() override { return available; }
    bool Add(const win::TrayIconData& d) override { return calls.push_back("add"), last = d, true; }
    bool Modify(const win::TrayIconData& d) override { return calls.push_back("modify"), last = d, true; }
    void Remove(HWND, UINT) override { calls.push_back("remove"); }
};

TEST(ShellTray, IconsGoToTheHostAndModifyChangesOnlyFlaggedFields) {
    auto host = std::make_shared<Host>();
    win::AddTrayHost(host, 0);
    // No window stands behind this handle; with uID it names the icon in the later calls.
    HWND hwnd = reinterpret_cast<HWND>(0x1234);
    NOTIFYICONDATAW d;
    d.cbSize = NOTIFYICONDATAW_V2_SIZE;
    d.hWnd = hwnd;
    d.uID = 9;
    d.uFlags = NIF_MESSAGE | NIF_TIP | NIF_ICON;
    d.uCallbackMessage = 0x800;
    // Each run of ampersands comes out as one: the three before B and the two before C.
    std::u16string tip = u"A &&&B && C";
    std::copy(tip.begin(), tip.end(), d.szTip);
    // A 2x1 icon: one opaque red pixel, one hole of the mask.
    const std::uint32_t color[2] = {0x00FF0000, 0x0000FF00};
    // Bits run from the high end of the byte: 0x40 is 01 for the two pixels, so the first is
    // opaque.
    const std::uint8_t mask[4] = {0x40, 0, 0, 0}; // the second pixel is a hole
    ICONINFO ii;
    ii.hbmColor = CreateBitmap(2, 1, 1, 32, color);
    ii.hbmMask = CreateBitmap(2, 1, 1, 1, mask);
    d.hIcon = CreateIconIndirect(&ii);
    ASSERT_NE(d.hIcon, nullptr);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
    // The same window and uID are already present; the call list below shows that this attempt
    // never reaches the host.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d)); // once
    EXPECT_EQ(host->last.tip, u"A &B & C");
    EXPECT_EQ(host->last.callbackMessage, 0x800u);
    ASSERT_EQ(host->last.pixels.size(), 2u);
    // The colour had a zero top byte, so the opaque alpha comes from the mask; the hole loses its
    // green as well.
    EXPECT_EQ(host->last.pixels[0], 0xFFFF0000u);
    EXPECT_EQ(host->last.pixels[1], 0u);

    // Only the tip is flagged, yet the host receives the whole icon again, with pixels and
    // callback message kept from the add.
    NOTIFYICONDATAW tipOnly;
    tipOnly.cbSize = NOTIFYICONDATAW_V2_SIZE;
    tipOnly.hWnd = hwnd;
    tipOnly.uID = 9;
    tipOnly.uFlags = NIF_TIP;
    tipOnly.szTip[0] = u'x';
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &tipOnly));
    EXPECT_EQ(host->last.tip, u"x");
    EXPECT_EQ(host->last.pixels.size(), 2u); // the icon stays
    EXPECT_EQ(host->last.callbackMessage, 0x800u);

    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &d));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &d));
    // The refused second add and the modify after the delete leave no entry.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"add", "modify", "remove"}));
    // No tray: the add fails.
    host->available = false;
    // The icon was deleted above, so this refusal is not the duplicate case again.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d));
    DestroyIcon(d.hIcon);
    // CreateIconIndirect copies the bitmaps, so both still belong to the test.
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
    win::RemoveTrayHost(host);
}

TEST(ShellAppBar, RegisteredBarIsADockWindowThatReservesItsRectangle) {
    auto headless = std::make_shared<win::HeadlessBackend>();
    // The back end is shared state; the old one is kept to be put back at the end.
    auto previous = win::SetWindowBackend(headless);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"AppBarTest";
    RegisterClassW(&wc);
    HWND bar =
        CreateWindowExW(0, u"AppBarTest", u"", WS_POPUP, 0, 0, 40, 800, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(bar, SW_SHOWNOACTIVATE);
    APPBARDATA abd;
    abd.cbSize = sizeof abd;
    abd.hWnd = bar;
    abd.uEdge = ABE_LEFT;
    abd.rc = RECT{0, 0, 40, 800};
    EXPECT_FALSE(SHAppBarMessage(ABM_SETPOS, &abd)); // not registered
    ASSERT_TRUE(SHAppBarMessage(ABM_NEW, &abd));
    EXPECT_FALSE(SHAppBarMessage(ABM_NEW, &abd));
    EXPECT_TRUE(SHAppBarMessage(ABM_QUERYPOS, &abd));
    EXPECT_TRUE(SHAppBarMessage(ABM_SETPOS, &abd));
    win::HeadlessBackend::State s;
    ASSERT_TRUE(headless->Get(bar, &s));
    EXPECT_EQ(s.role, win::WindowRole::Dock);
    // The bar spans x 0 to 40 and y 0 to 800 on the left edge, and the strut holds those same
    // bounds.
    EXPECT_EQ(s.strut.right, 40);
    EXPECT_EQ(s.strut.bottom, 800);
    EXPECT_TRUE(SHAppBarMessage(ABM_REMOVE, &abd));
    ASSERT_TRUE(headless->Get(bar, &s));
    // Removal gives the reserved space back while the window itself still exists.
    EXPECT_EQ(s.strut.right, 0);
    EXPECT_FALSE(SHAppBarMessage(ABM_GETTASKBARPOS, &abd));
    // The window goes first, while the back end it was created on is still installed.
    DestroyWindow(bar);
    win::SetWindowBackend(previous);
}

} // namespace
