// The core's side of painting without the paint layer: WM_PAINT from pending windows in its
// place in retrieval, hit shapes, and the headless screen compositor's stacking.

#include "WinTestSupport.h"

#include "platform/win/Clock.h"
#include "platform/win/Threads.h"
#include "platform/win/WinPaint.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Gives each test its own headless backend and puts the former one back afterwards, so nothing
// reaches a real display and no window state passes between tests.
class PaintStage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WNDCLASSW wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ZolvPaintStage";
        RegisterClassW(&wc);
    }
    void SetUp() override {
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        // Messages left by earlier tests would otherwise be the first ones PeekMessageW returns.
        wintest::DrainQueue();
    }
    // The windows are destroyed and their last messages drained while the headless backend is
    // still installed. Only then does the former backend return, so it never hears of windows it
    // did not create.
    void TearDown() override {
        for (HWND h : made_)
            if (IsWindow(h)) DestroyWindow(h);
        wintest::DrainQueue();
        win::SetWindowBackend(previous_);
    }
    HWND Make(int x, int y, int w, int h, DWORD ex = 0) {
        HWND hwnd = CreateWindowExW(ex, u"ZolvPaintStage", u"", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr,
                                    nullptr, nullptr, nullptr);
        // ASSERT_NE cannot be used here, because it returns without a value and this method
        // returns a handle.
        EXPECT_NE(hwnd, nullptr);
        made_.push_back(hwnd);
        return hwnd;
    }
    void Fill(HWND h, int w, int hh, std::uint32_t px) {
        std::vector<std::uint32_t> pixels(std::size_t(w) * hh, px);
        // The row stride equals the width, and the one dirty rectangle covers the whole surface.
        headless_->Present(h, win::PixelView{pixels.data(), w, hh, w}, {RECT{0, 0, w, hh}});
    }
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    std::vector<HWND> made_;
};

TEST_F(PaintStage, PendingWindowsGetWmPaintUntilClearedAndWakeTheirThread) {
    HWND w = Make(4000, 100, 20, 20);
    win::SetPaintPending(w, true);
    win::SetPaintPending(w, true); // counted once
    EXPECT_NE(GetQueueStatus(QS_PAINT) & QS_PAINT, 0u);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_PAINT));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)); // not removed: still to paint
    EXPECT_EQ(m.message, UINT(WM_PAINT));
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)); // filtered out
    // One clear undoes both calls above: pending is a state of the window, not a number of
    // requests.
    win::SetPaintPending(w, false);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetQueueStatus(QS_PAINT) & QS_PAINT, 0u);
    // Another thread's invalidation wakes a thread waiting for paint.
    std::thread other([w] { win::SetPaintPending(w, true); });
    // With no handles to wait for, WAIT_OBJECT_0 + 0 stands for input of the asked kind. The ten
    // seconds only bound a failing run.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, 0, 10000, QS_PAINT), WAIT_OBJECT_0);
    other.join();
    // A window that goes takes its pending paint with it.
    DestroyWindow(w);
    EXPECT_EQ(GetQueueStatus(QS_PAINT) & QS_PAINT, 0u);
}

TEST_F(PaintStage, HitRegionsAndMasksDecideWhichPointsAWindowTakes) {
    HWND below = Make(4100, 100, 40, 40);
    // Both windows cover the same rectangle and this one is shown later, so a point falls through
    // to the lower window only where this one declines it.
    HWND w = Make(4100, 100, 40, 40, WS_EX_LAYERED);
    // The region is in window coordinates: screen x 4105 is column 5, inside, and 4125 is column
    // 25, outside.
    win::SetWindowHitRegion(w, std::vector<RECT>{RECT{0, 0, 20, 40}});
    EXPECT_EQ(WindowFromPoint(POINT{4105, 105}), w);
    EXPECT_EQ(WindowFromPoint(POINT{4125, 105}), below);
    auto mask = std::make_shared<win::HitMask>();
    mask->width = mask->height = 40;
    mask->bits.assign(40 * 40, 1);
    // The mask is stored row by row, so this clears row 5, column 5, which is screen point (4105,
    // 105). The region still takes that point, so both must agree for a hit.
    mask->bits[5 * 40 + 5] = 0;
    win::SetWindowHitMask(w, mask);
    EXPECT_EQ(WindowFromPoint(POINT{4105, 105}), below);
    EXPECT_EQ(WindowFromPoint(POINT{4106, 105}), w);
    win::SetWindowHitRegion(w, std::nullopt);
    win::SetWindowHitMask(w, nullptr);
    EXPECT_EQ(WindowFromPoint(POINT{4125, 105}), w);
}

TEST_F(PaintStage, TheCompositorStacksWindowsInZOrderWithOpacityAndShapes) {
    HWND a = Make(4200, 100, 20, 20);
    HWND b = Make(4210, 100, 20, 20, WS_EX_LAYERED);
    Fill(a, 20, 20, 0xFF0000FF);
    Fill(b, 20, 20, 0xFFFF0000);
    headless_->SetDesktopColor(0x000000);
    // Composes a single pixel of row 105. Window a covers x 4200 to 4219 and b covers 4210 to
    // 4229, so 4205 shows a alone, 4215 the overlap and 4225 b alone.
    auto at = [&](int x) { return headless_->ComposeScreen(RECT{x, 105, x + 1, 106})[0]; };
    EXPECT_EQ(at(4215), 0xFFFF0000u); // b was shown last: on top
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(headless_->Stacking().front(), a);
    EXPECT_EQ(at(4215), 0xFF0000FFu);
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // 51 of 255 is 20 %: red becomes 0.2 * 255 = 51 = 0x33 and the blue beneath 0.8 * 255 = 204 =
    // 0xCC.
    headless_->SetOpacity(b, 51, std::nullopt);
    auto s = headless_->Settings();
    s.compositor = true;
    headless_->SetSettings(s);
    EXPECT_EQ(at(4215), 0xFF3300CCu); // 20 % red over blue
    win::WindowShape shape;
    shape.whole = false;
    // Only columns 0 and 1 of b remain, x 4210 and 4211. At 4215 a shows unmixed, and at 4225 the
    // desktop does.
    shape.rects = {RECT{0, 0, 2, 20}};
    headless_->SetShape(b, shape, shape);
    EXPECT_EQ(at(4215), 0xFF0000FFu);
    EXPECT_EQ(at(4225), 0xFF000000u);
    ShowWindow(a, SW_HIDE);
    EXPECT_EQ(at(4205), 0xFF000000u);
}

} // namespace
