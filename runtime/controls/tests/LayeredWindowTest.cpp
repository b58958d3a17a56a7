/*
 * Creates plain windows and runs the alpha-layer, mapping and region helpers on them. One test
 * fills a layer, presents it through acUpdateLayeredWindow and reads the result back from the
 * headless backend's state; the other checks point and rectangle mapping and the round trip of a
 * window region. Windows are destroyed at the end of a test, and a destroyed parent takes its
 * child with it.
 */
#include "runtime/controls/VUX.Graphics.h"

#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

namespace {

HWND MakeWindow(HWND parent, int x, int y, int w, int h, DWORD style) {
    // The static initializer runs once, so later calls reuse the class instead of registering its
    // name again.
    static const ATOM cls = [] {
        WNDCLASSW wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ControlsTestWindow";
        return RegisterClassW(&wc);
    }();
    EXPECT_NE(cls, 0);
    return CreateWindowExW(0, u"ControlsTestWindow", u"", style, x, y, w, h, parent, nullptr, nullptr,
                           nullptr);
}

TEST(LayeredWindow, PresentsTheLayerOnTheHeadlessBackEnd) {
    HWND wnd = MakeWindow(nullptr, 5, 5, 10, 10, WS_POPUP);
    ASSERT_NE(wnd, nullptr);
    TVUXAlphaLayer layer(30, 20);
    for (Integer i = 0; i < layer.GetPixels(); ++i)
        layer.Colors()[i] = {Byte(i), 0, 0, 200};
    // The target rectangle is 30 by 20, exactly the layer's size, and also moves the window away
    // from 5,5.
    ASSERT_TRUE(acUpdateLayeredWindow(wnd, layer.Handle(), TRect(100, 50, 130, 70), 180));
    EXPECT_NE(GetWindowLongW(wnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    RECT r;
    GetWindowRect(wnd, &r);
    EXPECT_EQ(FromRECT(r), TRect(100, 50, 130, 70));
    auto headless = win::GetHeadlessBackend();
    ASSERT_NE(headless, nullptr);
    win::HeadlessBackend::State state;
    ASSERT_TRUE(headless->Get(wnd, &state));
    EXPECT_EQ(state.params.x, 100);
    EXPECT_EQ(state.layered.width, 30);
    EXPECT_EQ(state.layered.height, 20);
    EXPECT_EQ(state.layered.alpha, 180);
    ASSERT_EQ(state.layered.pixels.size(), 600u);
    // Alpha 200 is 0xC8 in the top byte; the first colour component, Byte(37), lands in the
    // lowest.
    EXPECT_EQ(state.layered.pixels[37], 0xC8000000u | 37u);
    // A source smaller than the window's size is refused, nothing presented.
    EXPECT_FALSE(acUpdateLayeredWindow(wnd, layer.Handle(), TRect(0, 0, 40, 20), 255));
    DestroyWindow(wnd);
}

TEST(LayeredWindow, RegionsAndMapping) {
    HWND top = MakeWindow(nullptr, 100, 200, 50, 40, WS_POPUP);
    HWND child = MakeWindow(top, 10, 5, 20, 20, WS_CHILD);
    ASSERT_NE(child, nullptr);
    // The popup has no frame, so the offsets simply add up: 100 + 10 + 1 = 111 and 200 + 5 + 1 =
    // 206.
    EXPECT_EQ(acMapPoint(child, nullptr, TPoint(1, 1)), TPoint(111, 206));
    EXPECT_EQ(acMapRect(nullptr, child, TRect(110, 205, 120, 215)), TRect(0, 0, 10, 10));
    EXPECT_EQ(acMapPoint(child, top, TPoint(0, 0)), TPoint(10, 5));

    TVUXRegion whole(top);
    EXPECT_EQ(whole.GetBounds(), TRect(0, 0, 50, 40));
    TVUXRegion shape(TRect(2, 2, 8, 9));
    shape.SetToWindow(top, false);
    TVUXRegion back(top);
    EXPECT_EQ(back.GetBounds(), TRect(2, 2, 8, 9));
    EXPECT_FALSE(shape.GetIsEmpty()); // the window got a copy
    DestroyWindow(top);
}

} // namespace
