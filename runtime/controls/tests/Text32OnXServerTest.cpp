// One real run: alpha-correct text on a layered window, presented by the X11 back end on a
// private Xvfb without a compositor, where the back end shows the pixels of alpha 128 and more
// un-premultiplied and opaque and the desktop elsewhere. So over the transparent half every
// text pixel on the screen must be the text colour itself (no dark fringe), and over the opaque
// panel the blended colours of the layer.

#include "runtime/controls/VUX.Graphics.Text32.h"

#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "testing/XServer.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using zolv::testing::XServer;

constexpr int kLeft = 140, kTop = 110, kWidth = 220, kHeight = 48;

TEST(Text32OnXServer, LayeredWindowShowsTheRenderedText) {
    ZOLV_REQUIRE_XSERVER(server);
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpMessages);
    ASSERT_TRUE(backend.Connected()) << backend.Why();

    static const ATOM cls = [] {
        WNDCLASSW wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"Text32OnXServer";
        return RegisterClassW(&wc);
    }();
    ASSERT_NE(cls, 0);
    HWND wnd = CreateWindowExW(0, u"Text32OnXServer", u"", WS_POPUP, kLeft, kTop, kWidth, kHeight, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);

    // The upper half transparent, the lower half an opaque panel; the text crosses both.
    TVUXAlphaLayer layer(kWidth, kHeight);
    for (int y = kHeight / 2; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            layer.Colors()[y * kWidth + x] = {70, 40, 20, 255};
    HFONT font = CreateFontW(-34, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
    DrawText32(layer.Handle(), layer.GetClientRect(), u"Zölv 2026", font, clWhite, taCenter, taVerticalCenter,
               false, TColor(RGB(255, 200, 60)));
    DeleteObject(font);
    GdiFlush();
    const std::uint32_t desktop = server->Pixel(kLeft - 5, kTop - 5);
    // 0xRRGGBB, or kDesktop where the window is cut away.
    constexpr std::uint32_t kDesktop = 0xFF000000;
    std::vector<std::uint32_t> want(std::size_t(kWidth) * kHeight);
    int edges = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const TRGBQuad& p = layer.Colors()[i];
        const unsigned a = p.rgbReserved;
        if (a < 128) {
            want[i] = kDesktop;
            continue;
        }
        auto un = [a](unsigned v) { return std::min(255u, (v * 255 + a / 2) / a); };
        want[i] = (un(p.rgbRed) << 16) | (un(p.rgbGreen) << 8) | un(p.rgbBlue);
        edges += a < 255;
    }
    ASSERT_GT(edges, 20) << "no anti-aliased text over the transparent half";
    auto close = [&](std::uint32_t shown, std::uint32_t w) {
        if (w == kDesktop) return shown == desktop;
        for (int shift : {0, 8, 16})
            if (std::abs(int((shown >> shift) & 0xFF) - int((w >> shift) & 0xFF)) > 1) return false;
        return true;
    };
    // Rounding of the premultiplied bytes leaves at most 1 either way.
    for (std::size_t i = 0; i < want.size(); ++i)
        if (layer.Colors()[i].rgbReserved >= 128 && layer.Colors()[i].rgbReserved < 255) {
            ASSERT_TRUE(close(want[i], 0xFFC83C))
                << "a text edge is not the text colour at " << i % kWidth << "," << i / kWidth;
        }
    auto differing = [&](const std::vector<std::uint32_t>& shot, std::size_t* first) {
        int bad = 0;
        for (std::size_t i = 0; i < want.size(); ++i)
            if (i >= shot.size() || !close(shot[i], want[i]))
                if (bad++ == 0) *first = i;
        return bad;
    };

    ASSERT_TRUE(
        acUpdateLayeredWindow(wnd, layer.Handle(), TRect(kLeft, kTop, kLeft + kWidth, kTop + kHeight), 255));
    ShowWindow(wnd, SW_SHOWNOACTIVATE);
    std::vector<std::uint32_t> shot;
    std::size_t first = 0;
    const bool same = XServer::WaitUntil(
        [&] {
            shot = server->Pixels(kLeft, kTop, kWidth, kHeight);
            return differing(shot, &first) == 0;
        },
        15000, [] { PumpMessages(); });
    if (!same)
        ADD_FAILURE() << differing(shot, &first) << " pixels differ (of " << shot.size() << "), the first at "
                      << first % kWidth << "," << first / kWidth << std::hex << ": screen "
                      << (first < shot.size() ? shot[first] : 0) << ", wanted " << want[first] << " (desktop "
                      << desktop << ")";
    DestroyWindow(wnd);
}

} // namespace
