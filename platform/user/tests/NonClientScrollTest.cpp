// The drawn scroll bars of WS_VSCROLL/WS_HSCROLL windows headless: hit tests, the bars coming and
// going with the range, arrows, page areas and the dragged thumb sending their requests through
// injected input, a held arrow repeating on the fake clock, and the bars in the back buffer of a
// list box.

#include "platform/user/WinControls.h"

#include "platform/gdi/Painting.h"
#include "platform/gdi/SysColors.h"
#include "platform/win/Clock.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinScroll.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Request {
    UINT msg;
    int code, pos;
    bool operator==(const Request&) const = default;
};

struct ScrolledLog {
    std::vector<Request> requests;
    std::vector<int> trackPos; // GetScrollInfo's SIF_TRACKPOS at each SB_THUMBTRACK
    std::vector<LPARAM> lParams;
    std::function<void(UINT msg, WPARAM)> hook;
} g_scrolled;

LRESULT ScrolledProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_VSCROLL || msg == WM_HSCROLL) {
        g_scrolled.requests.push_back({msg, LOWORD(wp), HIWORD(wp)});
        g_scrolled.lParams.push_back(lp);
        if (LOWORD(wp) == SB_THUMBTRACK) {
            SCROLLINFO si;
            si.fMask = SIF_TRACKPOS;
            GetScrollInfo(h, msg == WM_VSCROLL ? SB_VERT : SB_HORZ, &si);
            g_scrolled.trackPos.push_back(si.nTrackPos);
        }
    }
    if (g_scrolled.hook) g_scrolled.hook(msg, wp);
    return DefWindowProcW(h, msg, wp, lp);
}

std::vector<Request> Codes(UINT msg, std::initializer_list<int> codes) {
    std::vector<Request> r;
    for (int c : codes)
        r.push_back({msg, c, 0});
    return r;
}

class NonClientScrollBars : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc;
            wc.lpfnWndProc = &ScrolledProc;
            wc.lpszClassName = u"ZolvScrolled";
            RegisterClassW(&wc);
            registered = true;
        }
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        g_scrolled = {};
    }
    void TearDown() override {
        if (window_) DestroyWindow(window_);
        g_scrolled = {};
        Drain();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    // A borderless top-level window at the screen's origin with range 0..99, page 10 on its bars.
    HWND Make(DWORD bars, int cx, int cy) {
        window_ = CreateWindowExW(0, u"ZolvScrolled", u"", WS_POPUP | WS_VISIBLE | bars, 0, 0, cx, cy,
                                  nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(window_, nullptr);
        for (int bar : {SB_VERT, SB_HORZ}) {
            if (!(bars & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) continue;
            SetRange(bar, 99, 10);
        }
        g_scrolled = {};
        return window_;
    }
    void SetRange(int bar, int max, UINT page, UINT extra = 0) {
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | extra;
        si.nMax = max;
        si.nPage = page;
        SetScrollInfo(window_, bar, &si, 1);
    }
    void Press(POINT at) {
        headless_->InjectMouseMove(at);
        headless_->InjectButton(win::MouseButton::Left, true);
    }
    void Click(POINT at) {
        Press(at);
        headless_->InjectButton(win::MouseButton::Left, false);
        Drain();
    }
    static void Drain() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
    static LRESULT Hit(HWND h, int x, int y) { return SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(x, y)); }

    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    HWND window_ = nullptr;
};

} // namespace

TEST_F(NonClientScrollBars, HitTestsAndComeAndGoWithTheRange) {
    HWND w = Make(WS_VSCROLL | WS_HSCROLL, 200, 200);
    RECT c;
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 200 - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(c.bottom, 200 - GetSystemMetrics(SM_CYHSCROLL));
    EXPECT_EQ(Hit(w, 50, 50), HTCLIENT);
    EXPECT_EQ(Hit(w, 190, 50), HTVSCROLL);
    EXPECT_EQ(Hit(w, 50, 190), HTHSCROLL);
    EXPECT_EQ(Hit(w, 190, 190), HTBORDER) << "the corner between the bars";

    // Nothing to scroll hides a bar (the client area takes its room); SIF_DISABLENOSCROLL keeps
    // it with both arrows off, and a range that scrolls brings it back enabled.
    SetRange(SB_VERT, 5, 10);
    EXPECT_FALSE(GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL);
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 200);
    EXPECT_EQ(Hit(w, 190, 50), HTCLIENT);
    SetRange(SB_VERT, 5, 10, SIF_DISABLENOSCROLL);
    EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL);
    EXPECT_EQ(win::GetScrollBarArrows(w, SB_VERT), ESB_DISABLE_BOTH);
    Click({190, 5});
    EXPECT_TRUE(g_scrolled.requests.empty()) << "a disabled bar takes no press";
    SetRange(SB_VERT, 99, 10);
    EXPECT_EQ(win::GetScrollBarArrows(w, SB_VERT), ESB_ENABLE_BOTH);

    EXPECT_TRUE(EnableScrollBar(w, SB_BOTH, ESB_DISABLE_UP));
    EXPECT_FALSE(EnableScrollBar(w, SB_VERT, ESB_DISABLE_UP)) << "already so";
    EXPECT_EQ(win::GetScrollBarArrows(w, SB_HORZ), ESB_DISABLE_UP);
    EnableScrollBar(w, SB_BOTH, ESB_ENABLE_BOTH);

    EXPECT_TRUE(ShowScrollBar(w, SB_BOTH, 0));
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 200);
    EXPECT_EQ(c.bottom, 200);
    ShowScrollBar(w, SB_HORZ, 1);
    GetClientRect(w, &c);
    EXPECT_EQ(c.bottom, 200 - GetSystemMetrics(SM_CYHSCROLL));
    EXPECT_EQ(Hit(w, 190, 190), HTHSCROLL) << "alone, the bar runs the whole width";
    EXPECT_FALSE(ShowScrollBar(w, 7, 1));
}

TEST_F(NonClientScrollBars, ArrowsAndPageAreasSendTheirRequests) {
    // 200 x 200 with both bars: each 183 long, arrows of 17, a track of 149 with a thumb of 14;
    // at position 45 the thumb spans 84 .. 98.
    HWND w = Make(WS_VSCROLL | WS_HSCROLL, 200, 200);
    ASSERT_EQ(GetSystemMetrics(SM_CXVSCROLL), 17);
    SetScrollPos(w, SB_VERT, 45, 1);
    SetScrollPos(w, SB_HORZ, 45, 1);
    const struct Case {
        const char* name;
        POINT at;
        UINT msg;
        int code;
    } cases[] = {
        {"up arrow", {191, 5}, WM_VSCROLL, SB_LINEUP},
        {"above the thumb", {191, 50}, WM_VSCROLL, SB_PAGEUP},
        {"below the thumb", {191, 150}, WM_VSCROLL, SB_PAGEDOWN},
        {"down arrow", {191, 175}, WM_VSCROLL, SB_LINEDOWN},
        {"left arrow", {5, 191}, WM_HSCROLL, SB_LINELEFT},
        {"left of the thumb", {50, 191}, WM_HSCROLL, SB_PAGELEFT},
        {"right of the thumb", {150, 191}, WM_HSCROLL, SB_PAGERIGHT},
        {"right arrow", {175, 191}, WM_HSCROLL, SB_LINERIGHT},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        g_scrolled = {};
        Click(k.at);
        EXPECT_EQ(g_scrolled.requests, Codes(k.msg, {k.code, SB_ENDSCROLL}));
        EXPECT_EQ(g_scrolled.lParams, (std::vector<LPARAM>{0, 0})) << "the window's own bar";
        EXPECT_EQ(GetCapture(), nullptr);
    }

    // A disabled arrow, or a disabled window, takes nothing.
    g_scrolled = {};
    EnableScrollBar(w, SB_VERT, ESB_DISABLE_UP);
    Click({191, 5});
    EXPECT_TRUE(g_scrolled.requests.empty());
    EnableWindow(w, 0);
    Click({191, 175});
    EXPECT_TRUE(g_scrolled.requests.empty());
}

TEST_F(NonClientScrollBars, TheDraggedThumbTracksThenSetsItsPosition) {
    // 100 x 216, the bar alone: 216 long, arrows of 17, a track of 182, a thumb of 18 (17 .. 35),
    // 164 pixels to move over positions 0 .. 90.
    HWND w = Make(WS_VSCROLL, 100, 216);
    // Input outside the window reaches it once the press holds the pointer.
    g_scrolled.hook = [&](UINT msg, WPARAM wp) {
        if (msg != WM_VSCROLL || LOWORD(wp) != SB_THUMBTRACK || g_scrolled.trackPos.size() != 1) return;
        headless_->InjectMouseMove({20, 600}); // past the end, off the bar: the last position
        headless_->InjectButton(win::MouseButton::Left, false);
    };
    Press({91, 20});
    headless_->InjectMouseMove({91, 20 + 82}); // half way
    Drain();
    EXPECT_EQ(g_scrolled.requests, (std::vector<Request>{{WM_VSCROLL, SB_THUMBTRACK, 45},
                                                         {WM_VSCROLL, SB_THUMBTRACK, 90},
                                                         {WM_VSCROLL, SB_THUMBPOSITION, 90},
                                                         {WM_VSCROLL, SB_ENDSCROLL, 0}}));
    EXPECT_EQ(g_scrolled.trackPos, (std::vector<int>{45, 90}));
    SCROLLINFO si;
    si.fMask = SIF_POS | SIF_TRACKPOS;
    GetScrollInfo(w, SB_VERT, &si);
    EXPECT_EQ(si.nPos, 0) << "the window sets the position, not the bar";
    EXPECT_EQ(si.nTrackPos, 0) << "tracking ended";
}

TEST_F(NonClientScrollBars, AHeldArrowRepeatsOnTheWindowClock) {
    HWND w = Make(WS_VSCROLL, 100, 216);
    const UINT kCheck = WM_APP + 7;
    std::vector<std::uint64_t> times;
    std::vector<std::size_t> seenAtChecks;
    const std::uint64_t start = clock_.NowMs();
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    g_scrolled.hook = [&](UINT msg, WPARAM wp) {
        if (msg == kCheck) {
            seenAtChecks.push_back(times.size());
            clock_.Advance(1); // now due
        }
        if (msg != WM_VSCROLL) return;
        if (LOWORD(wp) != SB_LINEDOWN) return;
        times.push_back(clock_.NowMs() - start);
        if (times.size() == 1) {
            clock_.Advance(399);
            PostMessageW(w, kCheck, 0, 0);
        } else if (times.size() == 2) {
            clock_.Advance(49);
            PostMessageW(w, kCheck, 0, 0);
        } else {
            headless_->InjectButton(win::MouseButton::Left, false);
        }
    };
    // Should a repeat never come, the button goes up after a while and the counts fail.
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; }))
            headless_->InjectButton(win::MouseButton::Left, false);
    });
    Press({91, 210});
    Drain();
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    guard.join();
    EXPECT_EQ(times, (std::vector<std::uint64_t>{0, 400, 450}));
    EXPECT_EQ(seenAtChecks, (std::vector<std::size_t>{1, 2})) << "nothing came early";
    ASSERT_FALSE(g_scrolled.requests.empty());
    EXPECT_EQ(g_scrolled.requests.back().code, SB_ENDSCROLL);
    clock_.Advance(500);
    Drain();
    EXPECT_EQ(times.size(), 3u) << "the timer went with the press";
}

namespace {

// A COLORREF against a back-buffer pixel (0xAARRGGBB).
bool Is(std::uint32_t px, COLORREF c) {
    return ((px >> 16) & 0xFF) == GetRValue(c) && ((px >> 8) & 0xFF) == GetGValue(c) &&
           (px & 0xFF) == GetBValue(c);
}

} // namespace

TEST_F(NonClientScrollBars, AListBoxDrawsItsBarAndMovesItsThumb) {
    HWND parent = Make(0, 200, 200);
    HWND list = CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 10, 10, 120, 120,
                                parent, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 40; ++i)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Item"));
    auto picture = [&] {
        Drain();
        gdi::PresentThreadWindows();
        win::HeadlessBackend::State st;
        EXPECT_TRUE(headless_->Get(parent, &st));
        return st;
    };
    auto at = [](const win::HeadlessBackend::State& st, int x, int y) {
        return st.pixels[std::size_t(y) * st.pixelsWidth + x];
    };
    RECT c;
    GetClientRect(list, &c);
    const int barLeft = 10 + c.right, mid = barLeft + 8; // the bar's column in the parent
    const int barBottom = 10 + c.bottom;
    EXPECT_EQ(c.right, 120 - 17);
    auto st = picture();
    ASSERT_EQ(st.pixels.size(), std::size_t(st.pixelsWidth) * st.pixelsHeight);
    // The up arrow: a face-coloured button with a dark glyph in its middle; the thumb's raised
    // edge right below it; the track further down.
    EXPECT_TRUE(Is(at(st, barLeft + 3, 12), GetSysColor(COLOR_3DFACE)));
    EXPECT_TRUE(Is(at(st, mid, 10 + 8), GetSysColor(COLOR_BTNTEXT))) << std::hex << at(st, mid, 18);
    EXPECT_TRUE(Is(at(st, mid, 10 + 18), GetSysColor(COLOR_BTNHIGHLIGHT))) << std::hex << at(st, mid, 28);
    EXPECT_TRUE(Is(at(st, mid, 10 + 80), GetSysColor(COLOR_SCROLLBAR)));
    EXPECT_TRUE(Is(at(st, mid, barBottom - 17 + 8), GetSysColor(COLOR_BTNTEXT))) << "the down arrow's glyph";

    // Dragging the thumb to the bottom scrolls the list to its end and moves the thumb there.
    headless_->InjectMouseMove({mid, 10 + 20});
    headless_->InjectButton(win::MouseButton::Left, true);
    headless_->InjectMouseMove({mid, 10 + 115}); // past the end
    headless_->InjectButton(win::MouseButton::Left, false);
    st = picture();
    const int rows = c.bottom / int(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 40 - rows);
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 40 - rows);
    EXPECT_TRUE(Is(at(st, mid, 10 + 17 + 1), GetSysColor(COLOR_SCROLLBAR))) << "the thumb left the top";
    EXPECT_TRUE(Is(at(st, mid, barBottom - 17 - 1), GetSysColor(COLOR_3DDKSHADOW)))
        << "its bottom edge over the down arrow " << std::hex << at(st, mid, 10 + 120 - 18);

    // Emptied, the list needs no bar: its text area takes the room, painted in the window colour.
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    GetClientRect(list, &c);
    EXPECT_EQ(c.right, 120);
    InvalidateRect(list, nullptr, 1);
    st = picture();
    EXPECT_TRUE(Is(at(st, mid, 10 + 60), GetSysColor(COLOR_WINDOW)));
    DestroyWindow(list);
}
