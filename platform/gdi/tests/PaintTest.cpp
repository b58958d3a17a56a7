// Painting on the headless back end: update regions and WM_PAINT order, window DCs confined to
// their windows, presentation, layered and shaped windows seen through the screen compositor.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/tests/TestDib.h"
#include "platform/win/Clock.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using zolv::gditest::Dib;

namespace {

// One recorded message. paint holds rcPaint for WM_PAINT entries and stays an empty rectangle for
// the other messages.
struct Seen {
    HWND hwnd;
    UINT msg;
    RECT paint{};
};
// Filled by the window procedure in the order messages arrive. Tests clear it after their first
// Pump, so that the paint every new visible window gets does not count.
std::vector<Seen> g_seen;
// Gets the paint DC cast into the WPARAM argument; its result is ignored. SetUp and TearDown both
// reset it, since a hook may have captured a window of a test that has ended.
std::function<bool(HWND, UINT, WPARAM, LPARAM)> g_paint; // draws in WM_PAINT when set

// Shared by both test classes, so entries and hook calls from several windows mix and must be told
// apart by their HWND.
LRESULT CALLBACK_Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint empties the update region; without it WM_PAINT would be generated again and
        // again and Pump would not end. Any erase it triggers is recorded first, so after a paint
        // the WM_PAINT entry is the last one.
        BeginPaint(h, &ps);
        g_seen.push_back({h, msg, ps.rcPaint});
        if (g_paint) g_paint(h, msg, reinterpret_cast<WPARAM>(ps.hdc), 0);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_MOUSEMOVE:
    case WM_TIMER:
    case WM_USER:
    case WM_ERASEBKGND:
        // Recorded, then passed on to DefWindowProcW: returning here would stop WM_ERASEBKGND from
        // filling the background with the class brush.
        g_seen.push_back({h, msg});
        break;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

constexpr std::uint32_t kWhite = 0xFFFFFFFF;

class Paint : public ::testing::Test {
protected:
    // The classes are registered once and stay for all tests of the suite. Their brushes must live
    // as long, because each erase fills with them: red for the default class, green for the
    // second.
    static void SetUpTestSuite() {
        WNDCLASSW wc;
        wc.lpfnWndProc = &CALLBACK_Proc;
        wc.lpszClassName = u"ZolvPaintTest";
        wc.hbrBackground = red_ = CreateSolidBrush(RGB(255, 0, 0));
        RegisterClassW(&wc);
        wc.lpszClassName = u"ZolvPaintTestGreen";
        wc.hbrBackground = CreateSolidBrush(RGB(0, 255, 0));
        RegisterClassW(&wc);
    }
    // The fake clock goes in before the back end, and the compositor is switched on before the
    // back end is installed. The Pump then drains messages left in the queue, so the cleared
    // g_seen starts empty.
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        auto s = headless_->Settings();
        s.compositor = true;
        headless_->SetSettings(s);
        previous_ = win::SetWindowBackend(headless_);
        Pump();
        g_seen.clear();
        g_paint = nullptr;
    }
    void TearDown() override {
        g_paint = nullptr;
        // Newest first, so children and owned windows go before the parent or owner they were made
        // with. The IsWindow test skips windows a test has destroyed itself.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (IsWindow(*it)) DestroyWindow(*it);
        // Messages left by the destruction are drained while the headless back end and the fake
        // clock are still in place; only then are the previous ones restored.
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    // The position is in screen coordinates for a popup and in the parent's client area for
    // WS_CHILD. Every handle is kept for TearDown, and a failed creation is reported but still
    // returned as null.
    HWND Make(DWORD style, int x, int y, int w, int h, HWND parent = nullptr, DWORD ex = 0,
              LPCWSTR cls = u"ZolvPaintTest") {
        HWND hwnd = CreateWindowExW(ex, cls, u"", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr);
        made_.push_back(hwnd);
        return hwnd;
    }
    // Ends when the queue has nothing more to give. As WM_PAINT is generated while a visible
    // window has an update region, this also means pending painting is done. Tests that look at
    // presented pixels call Idle instead.
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
    // One loop turn up to the point where the thread would block: presents.
    static void Idle() {
        Pump();
        // With no handles and a zero timeout this returns at once, yet it still passes the point
        // where a waiting thread presents.
        MsgWaitForMultipleObjects(0, nullptr, 0, 0, QS_ALLINPUT);
    }
    // Composes a single pixel in screen coordinates, as 0xAARRGGBB; composed pixels are expected
    // with the alpha byte FF.
    std::uint32_t ScreenAt(int x, int y) const {
        return headless_->ComposeScreen(RECT{x, y, x + 1, y + 1})[0];
    }
    // Counts since g_seen was last cleared; the comparison adds 1 or 0 for each entry.
    int Paints(HWND h) const {
        int n = 0;
        for (auto& s : g_seen)
            n += s.hwnd == h && s.msg == WM_PAINT;
        return n;
    }
    static HBRUSH red_;
    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    std::vector<HWND> made_;
};
HBRUSH Paint::red_ = nullptr;

TEST_F(Paint, OverlappingInvalidationsGiveOneWmPaintWithTheirUnion) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 100, 100, 200, 100);
    Pump();
    g_seen.clear();
    // The two overlap in (30,20)-(50,40), and their union is not a rectangle, hence COMPLEXREGION
    // below.
    RECT a{10, 10, 50, 40}, b{30, 20, 80, 60};
    InvalidateRect(w, &a, 0);
    InvalidateRect(w, &b, 0);
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetUpdateRgn(w, r, 0), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(r, 45, 50));  // only b
    EXPECT_FALSE(PtInRegion(r, 15, 50)); // in the bounds of both, in neither
    DeleteObject(r);
    EXPECT_NE(GetQueueStatus(QS_PAINT) & QS_PAINT, 0u);
    Pump();
    ASSERT_EQ(Paints(w), 1);
    // rcPaint is the bounding box of the union: left and top are the smaller of 10, 30 and 10, 20,
    // right and bottom the larger of 50, 80 and 40, 60.
    EXPECT_EQ(g_seen.back().paint, (RECT{10, 10, 80, 60}));
    RECT left;
    EXPECT_FALSE(GetUpdateRect(w, &left, 0));
    // A hidden window is not painted; showing it paints it whole, erased with its class brush.
    ShowWindow(w, SW_HIDE);
    InvalidateRect(w, nullptr, 1);
    Pump();
    // Still the one paint from before: the invalidation made while hidden produced none.
    EXPECT_EQ(Paints(w), 1);
    ShowWindow(w, SW_SHOWNA);
    Pump();
    ASSERT_EQ(Paints(w), 2);
    EXPECT_EQ(g_seen.back().paint, (RECT{0, 0, 200, 100}));
    std::vector<std::uint32_t> px;
    int bw = 0, bh = 0;
    ASSERT_TRUE(gdi::ReadWindowBuffer(w, &px, &bw, &bh));
    EXPECT_EQ(bw, 200);
    // The pixel at (100,50), the middle of the window; the mask drops the top byte, which holds no
    // colour.
    EXPECT_EQ(px[50 * 200 + 100] & 0xFFFFFF, 0xFF0000u);
}

TEST_F(Paint, PaintComesAfterPostedAndInputAndBeforeADueTimer) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 300, 300, 50, 50);
    Pump();
    g_seen.clear();
    // The timer runs on the fake clock, so advancing by 20 makes the 10 ms timer due without any
    // real waiting.
    SetTimer(w, 1, 10, nullptr);
    clock_.Advance(20);
    InvalidateRect(w, nullptr, 0);
    // The requests are made in the reverse of the expected order: timer, invalidation, input,
    // post. A queue that simply kept arrival order would fail.
    headless_->InjectMouseMove(POINT{310, 310});
    PostMessageW(w, WM_USER, 0, 0);
    MSG m;
    std::vector<UINT> order;
    // At most four messages are taken, so a message that keeps coming back fails the comparison
    // instead of hanging the test.
    for (int i = 0; i < 4 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        // Killed on its first message so that it cannot come due again.
        if (m.message == WM_TIMER) KillTimer(w, 1);
        order.push_back(m.message);
        DispatchMessageW(&m);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}));
}

TEST_F(Paint, AChildDcStaysInsideItsChildAndKeepsItsOrigins) {
    HWND top = Make(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 500, 100, 100, 80);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 20, 10, 30, 20, top);
    HWND sibling = Make(WS_CHILD | WS_VISIBLE, 60, 10, 30, 20, top);
    Pump();
    HDC dc = GetDC(child);
    ASSERT_NE(dc, nullptr);
    SelectClipRgn(dc, nullptr);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    // Far larger than the 30 x 20 child on all sides. The clip region was removed just before, so
    // only the window's own limits can hold the fill back.
    RECT all{-100, -100, 300, 300};
    FillRect(dc, &all, blue);
    // The window origin keeps its meaning: logical (5,5) is the child's corner.
    SetWindowOrgEx(dc, 5, 5, nullptr);
    SetPixel(dc, 5, 5, RGB(1, 2, 3));
    RECT box;
    GetClipBox(dc, &box);
    // The 30 x 20 child seen from origin (5,5): the right edge is 5 + 30 = 35 and the bottom edge
    // 5 + 20 = 25.
    EXPECT_EQ(box, (RECT{5, 5, 35, 25}));
    ReleaseDC(child, dc);
    DeleteObject(blue);
    std::vector<std::uint32_t> px;
    int bw = 0, bh = 0;
    ASSERT_TRUE(gdi::ReadWindowBuffer(top, &px, &bw, &bh));
    // Coordinates are those of the top window's buffer, which the children share. The child covers
    // (20,10) to (49,29) there, so the checks below look at its corners and just outside them.
    auto at = [&](int x, int y) { return px[std::size_t(y) * bw + x] & 0xFFFFFF; };
    EXPECT_EQ(at(20, 10), 0x010203u);
    EXPECT_EQ(at(21, 11), 0x0000FFu);
    EXPECT_EQ(at(49, 29), 0x0000FFu);
    EXPECT_NE(at(19, 10), 0x0000FFu); // the parent
    EXPECT_NE(at(50, 15), 0x0000FFu);
    EXPECT_NE(at(60, 10), 0x0000FFu); // the sibling
    EXPECT_NE(at(20, 30), 0x0000FFu);
    // Reading the window DC back gives the buffer's pixels.
    Dib picture(4, 4);
    HDC mem = picture.dc;
    HDC src = GetDC(child);
    // Reads from (0,0), the child's corner in a fresh DC. Had the origin (5,5) set earlier carried
    // over, this would start outside the child and miss the marked pixel.
    BitBlt(mem, 0, 0, 4, 4, src, 0, 0, SRCCOPY);
    ReleaseDC(child, src);
    EXPECT_EQ(picture.At(0, 0) & 0xFFFFFF, 0x010203u);
    EXPECT_EQ(picture.At(1, 1) & 0xFFFFFF, 0x0000FFu);
    (void)sibling;
}

TEST_F(Paint, PresentsOncePerLoopTurnAndAtOnceOnUpdateWindow) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 700, 100, 40, 40);
    Idle();
    win::HeadlessBackend::State s;
    ASSERT_TRUE(headless_->Get(w, &s));
    // A baseline, because the number of presents while the window was created and first shown is
    // not what is tested.
    const int before = s.presents;
    EXPECT_EQ(s.pixels[0] & 0xFFFFFF, 0xFF0000u);
    RECT a{0, 0, 10, 10}, b{20, 20, 30, 30};
    InvalidateRect(w, &a, 1);
    InvalidateRect(w, &b, 1);
    // The first turn must present both invalid parts together. The second has nothing new to show
    // and must not raise the count.
    Idle();
    Idle();
    ASSERT_TRUE(headless_->Get(w, &s));
    EXPECT_EQ(s.presents, before + 1);
    // Two 10 x 10 squares at 4 bytes a pixel are 800 bytes. Copying their bounding box of 30 x 30
    // would take 3600, so this fails if the parts are merged into one rectangle.
    EXPECT_LE(s.lastCopiedBytes, std::size_t(2 * 10 * 10 * 4));
    g_paint = [](HWND, UINT, WPARAM dc, LPARAM) {
        RECT r{0, 0, 40, 40};
        HBRUSH g = CreateSolidBrush(RGB(0, 128, 0));
        FillRect(reinterpret_cast<HDC>(dc), &r, g);
        DeleteObject(g);
        return true;
    };
    // No erase is asked for, so the colour checked afterwards can only come from the paint hook.
    InvalidateRect(w, nullptr, 0);
    UpdateWindow(w); // paints and presents without a loop turn
    ASSERT_TRUE(headless_->Get(w, &s));
    EXPECT_EQ(s.presents, before + 2);
    EXPECT_EQ(s.pixels[0] & 0xFFFFFF, 0x008000u);
    EXPECT_EQ(ScreenAt(705, 105), 0xFF008000u);
}

TEST_F(Paint, ConstantAlphaOverWhiteComposesAsACompositorShowsIt) {
    headless_->SetDesktopColor(0xFFFFFF);
    HWND w = Make(WS_POPUP | WS_VISIBLE, 900, 100, 40, 40, nullptr, WS_EX_LAYERED);
    ASSERT_TRUE(SetLayeredWindowAttributes(w, 0, 128, LWA_ALPHA));
    Idle();
    // Red at alpha 128 over white: red stays 255, while green and blue keep 255 * 127 / 255 = 127,
    // which is 7F.
    EXPECT_EQ(ScreenAt(910, 110), 0xFFFF7F7Fu);
    EXPECT_EQ(ScreenAt(899, 110), kWhite);
    COLORREF key;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(w, &key, &alpha, &flags));
    EXPECT_EQ(alpha, 128);
    EXPECT_EQ(flags, LWA_ALPHA);
    // Such a window takes no picture of UpdateLayeredWindow.
    HDC mem = CreateCompatibleDC(nullptr);
    SIZE size{40, 40};
    POINT zero{};
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    EXPECT_FALSE(UpdateLayeredWindow(w, nullptr, nullptr, &size, mem, &zero, 0, &bf, ULW_ALPHA));
    DeleteDC(mem);
    // Without a compositor the screen drops the alpha.
    auto st = headless_->Settings();
    st.compositor = false;
    headless_->SetSettings(st);
    // No Idle is needed in between: composing follows the new setting at once, and the window
    // shows as plain opaque red.
    EXPECT_EQ(ScreenAt(910, 110), 0xFFFF0000u);
}

// A layered picture made with UpdateLayeredWindow: per-pixel alpha, alpha 0 lets clicks through.
TEST_F(Paint, PerPixelAlphaPicturesComposeAndPassClicksAtAlphaZero) {
    HWND below = Make(WS_POPUP | WS_VISIBLE, 1100, 100, 60, 60, nullptr, 0, u"ZolvPaintTestGreen");
    // Made second at the same place, so it lies above the green window, and clicks it lets through
    // land on that one.
    HWND w = Make(WS_POPUP | WS_VISIBLE, 1100, 100, 60, 60, nullptr, WS_EX_LAYERED);
    Dib picture(60, 60);
    HDC mem = picture.dc;
    std::uint32_t* px = picture.px;
    for (int i = 0; i < 60 * 60; ++i)
        px[i] = (i % 60) < 30 ? 0x80800000u : 0; // left half 50 % red (premultiplied), right half clear
    SIZE size{60, 60};
    POINT zero{}, at{1100, 100};
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, &at, &size, mem, &zero, 0, &bf, ULW_ALPHA));
    Idle();
    // Premultiplied red is added as it is, 80, and green keeps 255 * 127 / 255 = 127, which is 7F.
    EXPECT_EQ(ScreenAt(1110, 110), 0xFF807F00u); // 50 % red over green
    EXPECT_EQ(ScreenAt(1150, 110), 0xFF00FF00u);
    EXPECT_EQ(WindowFromPoint(POINT{1110, 110}), w);
    EXPECT_EQ(WindowFromPoint(POINT{1150, 110}), below);
    // Only the dirty part is copied, and the pixels there change.
    for (int y = 0; y < 10; ++y)
        for (int x = 40; x < 50; ++x)
            px[y * 60 + x] = 0xFF0000FFu;
    UPDATELAYEREDWINDOWINFO info;
    info.hdcSrc = mem;
    info.pptSrc = &zero;
    info.psize = &size;
    info.pblend = &bf;
    info.dwFlags = ULW_ALPHA;
    // Exactly the square just rewritten, in picture coordinates. It lies in the clear right half,
    // so both its colour and its click behaviour change.
    RECT dirty{40, 0, 50, 10};
    info.prcDirty = &dirty;
    ASSERT_TRUE(UpdateLayeredWindowIndirect(w, &info));
    // 400 bytes for the 10 x 10 square, where the whole picture would be 60 * 60 * 4 = 14400.
    EXPECT_EQ(gdi::LastLayeredCopyBytes(w), 10u * 10u * 4u);
    win::HeadlessBackend::State s;
    ASSERT_TRUE(headless_->Get(w, &s));
    EXPECT_EQ(s.lastCopiedBytes, 10u * 10u * 4u);
    EXPECT_EQ(ScreenAt(1145, 105), 0xFF0000FFu);
    // Picture pixel (45,5) had alpha 0 before and let clicks through; now it is opaque, so hit
    // testing must use the updated picture.
    EXPECT_EQ(WindowFromPoint(POINT{1145, 105}), w);
}

TEST_F(Paint, AColourKeyedWindowIsTransparentAndClickThroughAtTheKey) {
    HWND below = Make(WS_POPUP | WS_VISIBLE, 1300, 100, 60, 60);
    HWND w = Make(WS_POPUP | WS_VISIBLE, 1300, 100, 60, 60, nullptr, WS_EX_LAYERED, u"ZolvPaintTestGreen");
    g_paint = [w](HWND h, UINT, WPARAM dc, LPARAM) {
        // Both windows share the procedure, so the hook must leave the red window below alone;
        // otherwise the blue square would be there too.
        if (h != w) return false;
        RECT r{0, 0, 20, 20};
        HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(reinterpret_cast<HDC>(dc), &r, b);
        DeleteObject(b);
        return true;
    };
    // The key equals the green class brush, so everything the hook does not cover is cut out. The
    // alpha argument 0 has no effect because LWA_ALPHA is not given.
    ASSERT_TRUE(SetLayeredWindowAttributes(w, RGB(0, 255, 0), 0, LWA_COLORKEY));
    Idle();
    EXPECT_EQ(ScreenAt(1305, 105), 0xFF0000FFu);
    // Window pixel (40,40), outside the 20 x 20 blue square and so still in the key colour.
    EXPECT_EQ(ScreenAt(1340, 140), 0xFFFF0000u); // the window below shows through the key
    EXPECT_EQ(WindowFromPoint(POINT{1305, 105}), w);
    EXPECT_EQ(WindowFromPoint(POINT{1340, 140}), below);
    win::HeadlessBackend::State s;
    ASSERT_TRUE(headless_->Get(w, &s));
    ASSERT_TRUE(s.colorKey.has_value());
    EXPECT_EQ(*s.colorKey, 0x00FF00u);
}

// UpdateLayeredWindow's other flags and a move with a new size and picture in one request.
TEST_F(Paint, LayeredPicturesMoveInOneRequestAndHonourKeyOpaqueAndTransparent) {
    HWND below = Make(WS_POPUP | WS_VISIBLE, 100, 400, 200, 100, nullptr, 0, u"ZolvPaintTestGreen");
    // Starts hidden, at another place and with another size than the picture, so the first request
    // has to change position, size and content together.
    HWND w = Make(WS_POPUP, 100, 400, 20, 20, nullptr, WS_EX_LAYERED);
    Dib picture(40, 40);
    HDC mem = picture.dc;
    std::uint32_t* px = picture.px;
    // The right half has full blue under alpha 0 on purpose: it adds to what lies below with
    // ULW_ALPHA, shows as solid blue when alpha is ignored, and matches the colour key exactly.
    for (int i = 0; i < 40 * 40; ++i)
        px[i] = (i % 40) < 20 ? 0x80000080u : 0x000000FFu; // left half 50 % blue, right half blue at alpha 0
    SIZE size{40, 40};
    POINT zero{}, at{150, 420};
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    struct Case {
        const char* name;
        DWORD flags;
        COLORREF key;
        std::uint32_t left, right; // the screen at the picture's left and right halves
        bool rightTakesClicks;
    };
    // Over green, per-pixel alpha gives the left half green 127 and blue 128, 007F80, and the
    // right half full green plus full blue, 00FFFF. Opaque shows the stored colours. The key
    // removes only pixels equal to 0000FF, so the left half with blue 80 stays.
    const Case cases[] = {
        {"per-pixel alpha", ULW_ALPHA, 0, 0xFF007F80u, 0xFF00FFFFu, false},
        {"opaque", ULW_OPAQUE, 0, 0xFF000080u, 0xFF0000FFu, true},
        {"colour key", ULW_OPAQUE | ULW_COLORKEY, RGB(0, 0, 255), 0xFF000080u, 0xFF00FF00u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win::HeadlessBackend::State s;
        // Counts from 0 when the back end has no state for the window yet.
        const int before = headless_->Get(w, &s) ? s.presents : 0;
        ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, &at, &size, mem, &zero, c.key, &bf, c.flags));
        ASSERT_TRUE(headless_->Get(w, &s));
        EXPECT_EQ(s.presents, before + 1);
        EXPECT_EQ(s.params.x, 150);
        EXPECT_EQ(s.params.width, 40);
        RECT r;
        GetWindowRect(w, &r);
        EXPECT_EQ(r, (RECT{150, 420, 190, 460}));
        ShowWindow(w, SW_SHOWNA);
        Idle();
        EXPECT_EQ(ScreenAt(155, 425), c.left);
        EXPECT_EQ(ScreenAt(185, 425), c.right);
        EXPECT_EQ(WindowFromPoint(POINT{155, 425}), w);
        // Screen x 185 is picture column 35, in the right half; column 5 above is in the left one.
        EXPECT_EQ(WindowFromPoint(POINT{185, 425}), c.rightTakesClicks ? w : below);
    }
    // WS_EX_TRANSPARENT lets every click through, the picture still shows.
    SetWindowLongW(w, GWL_EXSTYLE, WS_EX_LAYERED | WS_EX_TRANSPARENT);
    EXPECT_EQ(WindowFromPoint(POINT{155, 425}), below);
    // The picture is still that of the last case, whose left half is opaque dark blue.
    EXPECT_EQ(ScreenAt(155, 425), 0xFF000080u);
}

TEST_F(Paint, ARegionShapedWindowIsHitAndShownOnlyInsideItsRegion) {
    headless_->SetDesktopColor(0xFFFFFF);
    HWND w = Make(WS_POPUP | WS_VISIBLE, 1500, 100, 80, 80);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 40, 40, 30, 30, w);
    // The window takes over the region passed in, so neither handle is deleted here.
    SetWindowRgn(w, CreateEllipticRgn(0, 0, 80, 80), 1);
    SetWindowRgn(child, CreateRectRgn(0, 0, 10, 10), 1);
    Idle();
    EXPECT_EQ(WindowFromPoint(POINT{1540, 130}), w);       // inside the ellipse
    // Window point (2,2) is about 54 pixels from the centre (40,40), beyond the radius of 40. No
    // other window lies there, hence null.
    EXPECT_EQ(WindowFromPoint(POINT{1502, 102}), nullptr); // a corner outside the ellipse
    // The child's corner is at (1540,140) on the screen, so this is its point (5,5), inside its 10
    // x 10 region. Its point (20,20), tested next, is within its size but outside the region.
    EXPECT_EQ(WindowFromPoint(POINT{1545, 145}), child);
    EXPECT_EQ(WindowFromPoint(POINT{1560, 160}), w); // the child outside its own region
    EXPECT_EQ(ScreenAt(1540, 120), 0xFFFF0000u);
    EXPECT_EQ(ScreenAt(1502, 102), kWhite);
    win::HeadlessBackend::State s;
    ASSERT_TRUE(headless_->Get(w, &s));
    EXPECT_FALSE(s.bounding.whole);
    // A child's drawing stays inside its region too.
    HDC dc = GetDC(child);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT all{0, 0, 30, 30};
    FillRect(dc, &all, blue);
    ReleaseDC(child, dc);
    DeleteObject(blue);
    Idle();
    EXPECT_EQ(ScreenAt(1545, 145), 0xFF0000FFu);
    EXPECT_NE(ScreenAt(1560, 160), 0xFF0000FFu);
}

TEST_F(Paint, AnOwnedPopupsRegionReachesItsNativeShapeEachTimeItChanges) {
    HWND owner = Make(WS_POPUP | WS_VISIBLE, 1500, 300, 60, 60);
    HWND owned = Make(WS_POPUP, 1600, 300, 1, 1, owner);
    // Set while the window is still 1 x 1, then again once it has its size and shows.
    SetWindowRgn(owned, CreateRectRgn(0, 0, 1, 1), 1);
    // SWP_NOMOVE makes the two zeros for the position ignored; only the size changes.
    SetWindowPos(owned, nullptr, 0, 0, 80, 40, SWP_NOMOVE | SWP_NOZORDER);
    ShowWindow(owned, SW_SHOWNOACTIVATE);
    SetWindowRgn(owned, CreateRectRgn(2, 0, 78, 40), 1);
    Idle();
    win::HeadlessBackend::State s;
    ASSERT_TRUE(headless_->Get(owned, &s));
    EXPECT_FALSE(s.bounding.whole);
    ASSERT_EQ(s.bounding.rects.size(), 1u);
    // The shape is kept in window coordinates, not screen ones, and replaces the first 1 x 1
    // region entirely.
    EXPECT_EQ(s.bounding.rects[0], (RECT{2, 0, 78, 40}));
    EXPECT_EQ(ScreenAt(1640, 320), 0xFFFF0000u);
    // Taking the region away gives the whole window back.
    SetWindowRgn(owned, nullptr, 1);
    Idle();
    ASSERT_TRUE(headless_->Get(owned, &s));
    EXPECT_TRUE(s.bounding.whole);
}

TEST_F(Paint, RedrawOffScrollAndChildMovesKeepTheUpdateRegionRight) {
    HWND top = Make(WS_POPUP | WS_VISIBLE, 1700, 100, 100, 100);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, top);
    Pump();
    RECT r;
    // Redrawing off: invalidation is not recorded until it is on again.
    SendMessageW(top, WM_SETREDRAW, 0, 0);
    InvalidateRect(top, nullptr, 1);
    EXPECT_FALSE(GetUpdateRect(top, &r, 0));
    SendMessageW(top, WM_SETREDRAW, 1, 0);
    InvalidateRect(top, nullptr, 1);
    // Needs the second InvalidateRect above: the request made while redrawing was off is not
    // recorded.
    EXPECT_TRUE(GetUpdateRect(top, &r, 0));
    Pump();
    // Moving a child repaints it and what it uncovered of its parent.
    SetWindowPos(child, nullptr, 50, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(GetUpdateRect(top, &r, 0));
    // Only the child's old place, 20 x 20 at (10,10), is invalid in the parent; the new place is
    // covered by the child itself.
    EXPECT_EQ(r, (RECT{10, 10, 30, 30}));
    EXPECT_TRUE(GetUpdateRect(child, &r, 0));
    Pump();
    // Scrolling moves the pixels and leaves the uncovered strip to paint.
    HDC dc = GetDC(top);
    // Marks a pixel inside the scrolled area; moved down by 10 it must turn up at (5,15).
    SetPixel(dc, 5, 5, RGB(9, 9, 9));
    ReleaseDC(top, dc);
    RECT strip{};
    HRGN uncovered = CreateRectRgn(0, 0, 0, 0);
    RECT area{0, 0, 40, 40};
    // The area is 40 x 40 and moves down by 10, so its top 10 rows are uncovered. That is a single
    // rectangle, hence SIMPLEREGION.
    EXPECT_EQ(ScrollWindowEx(top, 0, 10, &area, nullptr, uncovered, &strip, SW_INVALIDATE), SIMPLEREGION);
    EXPECT_EQ(strip, (RECT{0, 0, 40, 10}));
    DeleteObject(uncovered);
    std::vector<std::uint32_t> px;
    int bw = 0, bh = 0;
    ASSERT_TRUE(gdi::ReadWindowBuffer(top, &px, &bw, &bh));
    EXPECT_EQ(px[15 * bw + 5] & 0xFFFFFF, 0x090909u);
    ASSERT_TRUE(GetUpdateRect(top, &r, 0));
    // Nothing but the strip is invalid, so the scrolled part is moved without a repaint.
    EXPECT_EQ(r, strip);
}

TEST_F(Paint, WindowDcsAndPrintReachTheFrameAndTheChildren) {
    HWND top = Make(WS_POPUP | WS_BORDER | WS_VISIBLE, 1900, 100, 40, 30);
    Make(WS_CHILD | WS_VISIBLE, 10, 10, 10, 10, top, 0, u"ZolvPaintTestGreen");
    Pump();
    RECT client;
    GetClientRect(top, &client);
    // The border takes one pixel on each side: 40 - 2 = 38 and 30 - 2 = 28.
    EXPECT_EQ(client, (RECT{0, 0, 38, 28}));
    // A window DC starts at the window's corner, a client DC inside the border.
    HDC wdc = GetWindowDC(top);
    SetPixel(wdc, 0, 0, RGB(7, 7, 7));
    ReleaseDC(top, wdc);
    HDC cdc = GetDC(top);
    SetPixel(cdc, 0, 0, RGB(8, 8, 8));
    ReleaseDC(top, cdc);
    std::vector<std::uint32_t> px;
    int bw = 0, bh = 0;
    ASSERT_TRUE(gdi::ReadWindowBuffer(top, &px, &bw, &bh));
    EXPECT_EQ(px[0] & 0xFFFFFF, 0x070707u);
    // Client (0,0) lies one pixel in from the window's corner on both axes, at buffer position
    // (1,1).
    EXPECT_EQ(px[1 * bw + 1] & 0xFFFFFF, 0x080808u);
    EXPECT_EQ(px[20] & 0xFFFFFF, 0x646464u); // the default frame's top edge
    // WM_PRINT draws the frame, the erased client and the children into any DC.
    Dib picture(40, 30);
    HDC mem = picture.dc;
    SendMessageW(top, WM_PRINT, reinterpret_cast<WPARAM>(mem),
                 PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
    const std::uint32_t* out = picture.px;
    // The frame colour, not the 070707 set through the window DC: the frame is drawn anew into the
    // picture, not copied from the buffer.
    EXPECT_EQ(out[0] & 0xFFFFFF, 0x646464u);
    EXPECT_EQ(out[5 * 40 + 5] & 0xFFFFFF, 0xFF0000u);
    // With the border added the child starts at (11,11) in the picture, so (15,15) is inside it
    // and (5,5) above is plain client background.
    EXPECT_EQ(out[15 * 40 + 15] & 0xFFFFFF, 0x00FF00u); // the child at (10,10) of the client
}

TEST_F(Paint, ExposuresAndLocksUseTheRetainedBuffer) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 2100, 100, 20, 20);
    Idle();
    win::HeadlessBackend::State s;
    ASSERT_TRUE(headless_->Get(w, &s));
    const int presents = s.presents;
    g_seen.clear();
    // Reports a 5 x 5 part as exposed. It must be copied again, 5 * 5 * 4 = 100 bytes, without the
    // window being asked to paint.
    headless_->InjectExposed(w, RECT{0, 0, 5, 5});
    Idle();
    ASSERT_TRUE(headless_->Get(w, &s));
    EXPECT_EQ(s.presents, presents + 1);
    EXPECT_EQ(s.lastCopiedBytes, 5u * 5u * 4u);
    EXPECT_EQ(Paints(w), 0); // no repaint needed
    // A locked window draws nothing and is repainted when unlocked.
    ASSERT_TRUE(LockWindowUpdate(w));
    HWND other = Make(WS_POPUP, 2150, 100, 20, 20);
    EXPECT_FALSE(LockWindowUpdate(other)); // one window at a time
    HDC dc = GetDC(w);
    SetPixel(dc, 1, 1, RGB(3, 3, 3));
    ReleaseDC(w, dc);
    std::vector<std::uint32_t> px;
    int bw = 0, bh = 0;
    ASSERT_TRUE(gdi::ReadWindowBuffer(w, &px, &bw, &bh));
    // Still the red background: the pixel set during the lock did not reach the buffer.
    EXPECT_EQ(px[1 * bw + 1] & 0xFFFFFF, 0xFF0000u);
    ASSERT_TRUE(LockWindowUpdate(nullptr));
    RECT r;
    // The drawing that was held back during the lock now shows up as an update region.
    EXPECT_TRUE(GetUpdateRect(w, &r, 0));
}

TEST_F(Paint, CursorsMadeFromIconsReachTheBackEndAsPictures) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 8;
    bi.bmiHeader.biHeight = -8;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Only the first of the eight rows is filled, with premultiplied half red; the rest is clear.
    for (int i = 0; i < 64; ++i)
        static_cast<std::uint32_t*>(bits)[i] = i < 8 ? 0x80800000u : 0;
    ICONINFO ii;
    ii.fIcon = 0;
    ii.xHotspot = 3;
    ii.yHotspot = 4;
    ii.hbmColor = color;
    HCURSOR cursor = CreateIconIndirect(&ii);
    ASSERT_NE(cursor, nullptr);
    WNDCLASSW wc;
    // The default procedure picks the class cursor when the mouse moves over the window, so the
    // test sets none itself at first.
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ZolvPaintTestCursor";
    wc.hCursor = cursor;
    RegisterClassW(&wc);
    HWND w = Make(WS_POPUP | WS_VISIBLE, 2300, 100, 20, 20, nullptr, 0, u"ZolvPaintTestCursor");
    Pump();
    headless_->InjectMouseMove(POINT{2305, 105});
    Pump();
    win::HeadlessBackend::State s;
    ASSERT_TRUE(headless_->Get(w, &s));
    // 0 means the cursor is not a standard one and went down as pixels, with its size and hot
    // spot.
    EXPECT_EQ(s.cursor.standard, 0u);
    EXPECT_EQ(s.cursor.width, 8);
    EXPECT_EQ(s.cursor.hotX, 3);
    EXPECT_EQ(s.cursor.hotY, 4);
    ASSERT_EQ(s.cursor.pixels.size(), 64u);
    EXPECT_EQ(s.cursor.pixels[0], 0x80800000u);
    // A standard cursor set by the program goes down as its number.
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    ASSERT_TRUE(headless_->Get(w, &s));
    EXPECT_EQ(s.cursor.standard, 32649u);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    // The window must go before its class can be unregistered, and the cursor is destroyed only
    // once the class no longer refers to it. The colour bitmap stays the caller's, as
    // CreateIconIndirect copies it.
    DestroyWindow(w);
    UnregisterClassW(u"ZolvPaintTestCursor", nullptr);
    DestroyIcon(cursor);
    DeleteObject(color);
}

} // namespace

// The screen DC reads what the screen shows (the eyedroppers take colours anywhere); drawing on it
// stays a no-op.
TEST_F(Paint, TheScreenDcReadsTheComposedScreen) {
    headless_->SetDesktopColor(0xFFFFFF);
    HWND w = Make(WS_POPUP | WS_VISIBLE, 300, 300, 40, 40, nullptr, WS_EX_LAYERED);
    Dib picture(40, 40);
    HDC mem = picture.dc;
    std::uint32_t* px = picture.px;
    for (int i = 0; i < 40 * 40; ++i)
        px[i] = 0xFF0000FFu; // opaque blue
    SIZE size{40, 40};
    POINT zero{}, at{300, 300};
    // The constant alpha scales the opaque blue pixels to half strength: blue stays 128 + 127 =
    // 255 over white, red and green fall to 127.
    BLENDFUNCTION half{AC_SRC_OVER, 0, 128, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, &at, &size, mem, &zero, 0, &half, ULW_ALPHA));
    Idle();
    // Blue at alpha 128 over the white desktop.
    const COLORREF composed = RGB(127, 127, 255);
    ASSERT_EQ(ScreenAt(320, 320), 0xFF7F7FFFu);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetPixel(screen, 320, 320), composed);
    EXPECT_EQ(GetPixel(screen, 299, 320), RGB(255, 255, 255));
    // Blits from it read the same, as a surface without alpha.
    Dib copy(4, 2);
    // Starts two pixels left of the window, so columns 0 and 1 are desktop and columns 2 and 3 are
    // the window. The top byte of the copies is 0.
    ASSERT_TRUE(BitBlt(copy.dc, 0, 0, 4, 2, screen, 298, 300, SRCCOPY));
    EXPECT_EQ(copy.At(1, 0), 0x00FFFFFFu);
    EXPECT_EQ(copy.At(2, 1), 0x007F7FFFu);
    // Doubles a 2 x 1 source: destination columns 0 and 1 come from x = 299, the desktop, and
    // columns 2 and 3 from x = 300, the window's first column.
    ASSERT_TRUE(StretchBlt(copy.dc, 0, 0, 4, 2, screen, 299, 300, 2, 1, SRCCOPY));
    EXPECT_EQ(copy.At(1, 1), 0x00FFFFFFu);
    EXPECT_EQ(copy.At(2, 0), 0x007F7FFFu);
    // A source larger than any screen is refused, not read into a buffer of its size.
    EXPECT_FALSE(StretchBlt(copy.dc, 0, 0, 4, 2, screen, 0, 0, 40000, 40000, SRCCOPY));
    // Drawing on it changes nothing.
    RECT r{310, 310, 330, 330};
    // The call still reports success, so a caller cannot tell from the result that nothing was
    // drawn.
    EXPECT_TRUE(FillRect(screen, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    EXPECT_EQ(GetPixel(screen, 320, 320), composed);
    // What this thread drew into a window shows before the thread waits: read back at once.
    HWND plain = Make(WS_POPUP | WS_VISIBLE, 600, 300, 40, 40);
    Idle();
    HDC wdc = GetDC(plain);
    HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
    RECT all{0, 0, 40, 40};
    FillRect(wdc, &all, green);
    ReleaseDC(plain, wdc);
    // There is no Pump or Idle since the fill, so the read itself has to take in this thread's
    // drawing that has not been presented yet.
    EXPECT_EQ(GetPixel(screen, 620, 320), RGB(0, 200, 0));
    DeleteObject(green);
    ReleaseDC(nullptr, screen);
}
