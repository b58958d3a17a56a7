// The screen DC on a private Xvfb under xcompmgr: GetPixel reads the composited root, the same
// colour the X server shows and the headless compositor gives.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/tests/TestDib.h"
#include "platform/win/WinUser.h"
#include "platform/x11/tests/X11TestSupport.h"

#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A half-transparent layered window is shown on a real X server, and its blended colour is read
// both from the server and through GetPixel. PumpAndPresent dispatches the waiting messages and
// then presents the thread's windows. The waits call it too, since the window only makes progress
// while this thread pumps. The back end connects first, then the compositor starts, and the window
// is created once the back end has seen it.
void PumpAndPresent() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    gdi::PresentThreadWindows();
}

// Compares channel by channel, because rgb has red in the high byte and COLORREF has it in the low
// one. A difference equal to the tolerance still passes.
bool Near(std::uint32_t rgb, COLORREF c, int tolerance) {
    const int want[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
    const int got[3] = {int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)};
    for (int i = 0; i < 3; ++i)
        if (std::abs(want[i] - got[i]) > tolerance) return false;
    return true;
}

} // namespace

TEST(ScreenOnXServer, AHalfTransparentLayeredWindowReadsAsComposedThroughX) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xcompmgr");
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    zolv::testing::ScopedCompositor compositor(server);
    ASSERT_TRUE(compositor.Started()) << compositor.Why();
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil([&] { return backend->Settings().compositor; }, 15000,
                                                  PumpAndPresent));
    // This point lies where the window will be; the expected blend holds only over white.
    ASSERT_EQ(server->Pixel(702, 402), 0xFFFFFFu); // the white root

    WNDCLASSW wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"ZolvScreenOnX";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW, u"ZolvScreenOnX", u"", WS_POPUP, 700, 400, 40,
                             40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    zolv::gditest::Dib picture(40, 40);
    HDC mem = picture.dc;
    std::uint32_t* px = picture.px;
    for (int i = 0; i < 40 * 40; ++i)
        px[i] = 0xFF0000FFu; // opaque blue
    SIZE size{40, 40};
    POINT zero{}, at{700, 400};
    // The constant alpha 128 multiplies the picture's own 255, so the window as a whole is half
    // transparent.
    BLENDFUNCTION half{AC_SRC_OVER, 0, 128, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, &at, &size, mem, &zero, 0, &half, ULW_ALPHA));
    ShowWindow(w, SW_SHOWNA);
    PumpAndPresent();

    // The headless compositor's colour: blue at alpha 128 over white.
    const COLORREF composed = RGB(127, 127, 255);
    ASSERT_TRUE(zolv::testing::XServer::WaitUntil([&] { return Near(server->Pixel(720, 420), composed, 3); },
                                                  15000, PumpAndPresent))
        << std::hex << server->Pixel(720, 420);
    HDC screen = GetDC(nullptr);
    const COLORREF got = GetPixel(screen, 720, 420);
    const std::uint32_t shown = server->Pixel(720, 420);
    // This match is exact, while the blend itself may be off by 3 through rounding.
    EXPECT_EQ(got, RGB((shown >> 16) & 0xFF, (shown >> 8) & 0xFF, shown & 0xFF));
    EXPECT_TRUE(Near(shown, composed, 3));
    // Two pixels left of the window's edge at 700, so still the bare root.
    EXPECT_EQ(GetPixel(screen, 698, 420), RGB(255, 255, 255));
    // Off the screen is black, as GetImage of a rectangle part outside the root is not asked for.
    zolv::gditest::Dib pair(2, 1);
    // The source starts at x = -1: the first pixel is off the screen, the second is the root's
    // (0,0).
    ASSERT_TRUE(BitBlt(pair.dc, 0, 0, 2, 1, screen, -1, 0, SRCCOPY));
    EXPECT_EQ(pair.px[0], 0u);
    EXPECT_EQ(pair.px[1], server->Pixel(0, 0));
    ReleaseDC(nullptr, screen);

    DestroyWindow(w);
    PumpAndPresent();
}
