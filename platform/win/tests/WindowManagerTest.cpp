// The window-manager half of the windowing core, headless: tree and z-order, positions and the
// WINDOWPOS messages, states and placement, the frame, parent and style changes, lazy natives.

#include "WinTestSupport.h"

#include "platform/win/Threads.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace {

using wintest::DrainQueue;

struct MessageRecorder {
    std::vector<std::pair<HWND, UINT>> msgs;
    std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> hook;
} g_rec;

const UINT kRecorded[] = {
    WM_SHOWWINDOW,    WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE,          WM_SIZE,
    WM_GETMINMAXINFO, WM_NCCALCSIZE,        WM_SYSCOMMAND,       WM_CLOSE,         WM_DESTROY,
    WM_NCDESTROY,     WM_STYLECHANGING,     WM_STYLECHANGED,     WM_DISPLAYCHANGE, WM_SETTINGCHANGE,
    WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE,      WM_MOVING,           WM_SIZING};

LRESULT RecordingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (std::find(std::begin(kRecorded), std::end(kRecorded), msg) != std::end(kRecorded))
        g_rec.msgs.emplace_back(h, msg);
    LRESULT r = 0;
    if (g_rec.hook && g_rec.hook(h, msg, wp, lp, &r)) return r;
    return DefWindowProcW(h, msg, wp, lp);
}

class WindowManager : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WNDCLASSW wc;
        wc.lpfnWndProc = &RecordingProc;
        wc.lpszClassName = u"ZolvWmTest";
        RegisterClassW(&wc);
    }
    void SetUp() override {
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        Pump();
        g_rec = MessageRecorder{};
    }
    void TearDown() override {
        g_rec = MessageRecorder{}; // its hook may point into the finished test
        for (HWND h : made_)
            if (IsWindow(h)) DestroyWindow(h);
        win::SetWindowBackend(previous_);
        DrainQueue();
    }
    HWND Make(DWORD style, int x = 10, int y = 20, int w = 300, int h = 200, HWND parent = nullptr,
              DWORD ex = 0) {
        HWND hwnd =
            CreateWindowExW(ex, u"ZolvWmTest", u"", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr);
        made_.push_back(hwnd);
        return hwnd;
    }
    // Runs what the back end reported and whatever was posted.
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
    std::vector<UINT> Messages(HWND h) const {
        std::vector<UINT> r;
        for (auto& [w, m] : g_rec.msgs)
            if (w == h) r.push_back(m);
        return r;
    }
    win::HeadlessBackend::State Native(HWND h) const {
        win::HeadlessBackend::State s;
        EXPECT_TRUE(headless_->Get(h, &s));
        return s;
    }
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    std::vector<HWND> made_;
};

// Runs `fn` on another thread while this one serves what that thread asks of its windows.
void RunElsewhere(const std::function<void()>& fn) {
    std::atomic<bool> done{false};
    const DWORD me = GetCurrentThreadId();
    std::thread t([&] {
        fn();
        done = true;
        PostThreadMessageW(me, WM_NULL, 0, 0);
    });
    MSG m;
    while (!done) {
        WaitMessage();
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
    t.join();
}

RECT WindowRect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}
// ---- z-order ----

// The order of the named windows among the top-level windows, topmost first, with a '*' after
// each one that has WS_EX_TOPMOST.
std::string Order(const std::map<HWND, char>& names) {
    std::string r;
    HWND first = names.begin()->first;
    for (HWND h = GetWindow(first, GW_HWNDFIRST); h; h = GetWindow(h, GW_HWNDNEXT)) {
        auto it = names.find(h);
        if (it == names.end()) continue;
        r += it->second;
        if (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOPMOST) r += '*';
    }
    return r;
}

TEST_F(WindowManager, ZOrderAfterEveryInsertAfterValue) {
    struct Case {
        const char* what;
        std::function<void(HWND a, HWND b, HWND c, HWND d)> act;
        const char* want; // d is owned by a and made last
    };
    auto top = [](HWND h, HWND after) { SetWindowPos(h, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); };
    const Case cases[] = {
        {"as created: newest on top, owned window above", [](HWND, HWND, HWND, HWND) {}, "dcba"},
        {"HWND_TOP takes the owned window along", [&](HWND a, HWND, HWND, HWND) { top(a, HWND_TOP); },
         "dacb"},
        {"HWND_BOTTOM", [&](HWND, HWND, HWND c, HWND) { top(c, HWND_BOTTOM); }, "dbac"},
        {"after a sibling", [&](HWND, HWND b, HWND c, HWND) { top(c, b); }, "dbca"},
        {"an owned window never goes below its owner", [&](HWND, HWND, HWND, HWND d) { top(d, HWND_BOTTOM); },
         "cbda"},
        {"HWND_TOPMOST", [&](HWND, HWND b, HWND, HWND) { top(b, HWND_TOPMOST); }, "b*dca"},
        {"HWND_TOP stays below the topmost band",
         [&](HWND a, HWND b, HWND, HWND) {
             top(b, HWND_TOPMOST);
             top(a, HWND_TOP);
         },
         "b*dac"},
        {"after a topmost window: the first of the other band",
         [&](HWND, HWND b, HWND c, HWND) {
             top(b, HWND_TOPMOST);
             top(c, HWND_BOTTOM);
             top(c, b);
         },
         "b*cda"},
        {"HWND_NOTOPMOST: the top of the other band",
         [&](HWND, HWND b, HWND, HWND) {
             top(b, HWND_TOPMOST);
             top(b, HWND_NOTOPMOST);
         },
         "bdca"},
        {"HWND_NOTOPMOST on a window that is not topmost changes nothing",
         [&](HWND, HWND b, HWND, HWND) { top(b, HWND_NOTOPMOST); }, "dcba"},
        {"HWND_BOTTOM ends topmost",
         [&](HWND, HWND b, HWND, HWND) {
             top(b, HWND_TOPMOST);
             top(b, HWND_BOTTOM);
         },
         "dcab"},
        {"a topmost owner makes its owned windows topmost",
         [&](HWND a, HWND, HWND, HWND) { top(a, HWND_TOPMOST); }, "d*a*cb"},
        {"SWP_NOOWNERZORDER leaves the owned window",
         [&](HWND a, HWND, HWND c, HWND) {
             top(c, HWND_TOP);
             SetWindowPos(a, c, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER);
         },
         "cadb"},
        {"SWP_NOZORDER",
         [](HWND a, HWND, HWND, HWND) { SetWindowPos(a, HWND_TOP, 1, 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
         "dcba"},
    };
    for (const Case& c : cases) {
        HWND a = Make(WS_POPUP), b = Make(WS_POPUP), cw = Make(WS_POPUP), d = Make(WS_POPUP, 0, 0, 10, 10, a);
        c.act(a, b, cw, d);
        EXPECT_EQ(Order({{a, 'a'}, {b, 'b'}, {cw, 'c'}, {d, 'd'}}), c.want) << c.what;
        for (HWND h : {d, a, b, cw})
            DestroyWindow(h);
    }
}

// A shown window made topmost (or not) by SetWindowPos tells its back end, with the windows it
// owns that follow it: the window manager's "above" state comes from there (stay on top did
// nothing on the desktop).
TEST_F(WindowManager, TheTopmostStateSetLaterReachesTheBackEnd) {
    HWND a = Make(WS_POPUP | WS_VISIBLE);
    HWND owned = Make(WS_POPUP | WS_VISIBLE, 10, 20, 300, 200, a);
    ASSERT_FALSE(Native(a).params.exStyle & WS_EX_TOPMOST);
    SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(Native(a).params.exStyle & WS_EX_TOPMOST);
    EXPECT_TRUE(Native(owned).params.exStyle & WS_EX_TOPMOST) << "the owned window follows";
    SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_FALSE(Native(a).params.exStyle & WS_EX_TOPMOST);
}

TEST_F(WindowManager, ChildListsAndTreeWalks) {
    HWND top = Make(WS_POPUP);
    HWND c1 = Make(WS_CHILD, 0, 0, 50, 50, top), c2 = Make(WS_CHILD, 0, 0, 50, 50, top);
    HWND g = Make(WS_CHILD, 0, 0, 5, 5, c1);
    EXPECT_EQ(GetWindow(top, GW_CHILD), c2); // newest child on top
    EXPECT_EQ(GetWindow(c2, GW_HWNDNEXT), c1);
    EXPECT_EQ(GetWindow(c1, GW_HWNDPREV), c2);
    EXPECT_EQ(GetWindow(c1, GW_HWNDLAST), c1);
    SetWindowPos(c1, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(top, GW_CHILD), c1);
    EXPECT_TRUE(IsChild(top, g));
    EXPECT_FALSE(IsChild(c2, g));
    EXPECT_EQ(GetAncestor(g, GA_ROOT), top);
    EXPECT_EQ(GetAncestor(g, GA_PARENT), c1);
    std::vector<HWND> seen;
    EnumChildWindows(
        top,
        [](HWND h, LPARAM p) {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return BOOL(1);
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(seen, (std::vector<HWND>{c1, g, c2})); // depth first in z-order
    // A filtered PeekMessageW takes messages of the window's descendants only.
    PostMessageW(c2, WM_USER, 0, 0);
    PostMessageW(g, WM_USER + 1, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, c1, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, g);
    EXPECT_FALSE(PeekMessageW(&m, c1, 0, 0, PM_REMOVE));
    DrainQueue();
}

// ---- positions ----

TEST_F(WindowManager, WindowPosChangingRewriteSticksAlsoForTheWindowManagersMoves) {
    HWND h = Make(WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
    g_rec.hook = [&](HWND w, UINT msg, WPARAM, LPARAM lp, LRESULT*) {
        if (w == h && msg == WM_WINDOWPOSCHANGING) {
            auto* wp = reinterpret_cast<WINDOWPOS*>(lp);
            if (!(wp->flags & SWP_NOMOVE)) wp->x = std::max(wp->x, 50); // a magnet at x = 50
        }
        return false;
    };
    SetWindowPos(h, nullptr, 20, 30, 100, 100, SWP_NOZORDER);
    EXPECT_EQ(WindowRect(h), (RECT{50, 30, 150, 130}));
    EXPECT_EQ(Native(h).params.x, 50);
    // The window manager moves it to x = 5: the rewrite goes back down.
    headless_->InjectConfigured(h, RECT{5, 40, 105, 140});
    Pump();
    EXPECT_EQ(WindowRect(h), (RECT{50, 40, 150, 140}));
    EXPECT_EQ(Native(h).params.x, 50);
    // A move the handler leaves alone is only followed.
    headless_->InjectConfigured(h, RECT{70, 40, 170, 140});
    Pump();
    EXPECT_EQ(WindowRect(h), (RECT{70, 40, 170, 140}));
}

TEST_F(WindowManager, InteractiveMovesAndSizesGoThroughTheWindowManager) {
    HWND h = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
    // A press on the caption asks the back end for a move, one on a corner for sizing.
    SendMessageW(h, WM_NCLBUTTONDOWN, WPARAM(HTCAPTION), MAKELPARAM(200, 110));
    EXPECT_EQ(Native(h).moveResize, win::MoveResize::Move);
    SendMessageW(h, WM_NCLBUTTONDOWN, WPARAM(HTBOTTOMRIGHT), MAKELPARAM(399, 299));
    EXPECT_EQ(Native(h).moveResize, win::MoveResize::BottomRight);
    // During the window manager's move WM_MOVING may pull the window to an edge (a magnet).
    g_rec.hook = [&](HWND w, UINT msg, WPARAM, LPARAM lp, LRESULT*) {
        auto* r = reinterpret_cast<RECT*>(lp);
        if (w == h && msg == WM_MOVING && r->left < 10) {
            r->right -= r->left;
            r->left = 0;
        }
        return false;
    };
    g_rec.msgs.clear();
    headless_->InjectMoveSize(h, true, win::MoveResize::Move);
    headless_->InjectConfigured(h, RECT{5, 100, 305, 300});
    headless_->InjectMoveSize(h, false, win::MoveResize::Move);
    Pump();
    // The tracking limits are asked for (a sizable window), the client area stays.
    const std::vector<UINT> want = {WM_ENTERSIZEMOVE, WM_MOVING,      WM_WINDOWPOSCHANGING,
                                    WM_GETMINMAXINFO, WM_NCCALCSIZE,  WM_WINDOWPOSCHANGED,
                                    WM_MOVE,          WM_EXITSIZEMOVE};
    EXPECT_EQ(Messages(h), want);
    EXPECT_EQ(WindowRect(h), (RECT{0, 100, 300, 300}));
    EXPECT_EQ(Native(h).params.x, 0);
    // Outside the loop a configure is only followed.
    g_rec.msgs.clear();
    headless_->InjectConfigured(h, RECT{7, 100, 307, 300});
    Pump();
    EXPECT_EQ(WindowRect(h).left, 7);
}

TEST_F(WindowManager, MessageOrderOfShowMoveSizeMinimizeRestoreAndClose) {
    HWND h = Make(WS_OVERLAPPEDWINDOW, 100, 100, 400, 300);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<UINT> want;
    };
    const Step steps[] = {
        {"show", [&] { ShowWindow(h, SW_SHOW); }, {WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}},
        {"move",
         [&] { SetWindowPos(h, nullptr, 120, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
         {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE}},
        {"size",
         [&] { SetWindowPos(h, nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER); },
         {WM_WINDOWPOSCHANGING, WM_GETMINMAXINFO, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_SIZE}},
        {"minimize",
         [&] { SendMessageW(h, WM_SYSCOMMAND, SC_MINIMIZE, 0); },
         {WM_SYSCOMMAND, WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}},
        {"restore",
         [&] { SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0); },
         {WM_SYSCOMMAND, WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}},
        {"close from the window manager",
         [&] {
             headless_->InjectClose(h);
             Pump();
         },
         {WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}},
    };
    std::vector<std::pair<UINT, WPARAM>> sizes;
    g_rec.hook = [&](HWND w, UINT msg, WPARAM wp, LPARAM lp, LRESULT*) {
        if (w == h && msg == WM_SIZE) sizes.emplace_back(LOWORD(lp), wp);
        return false;
    };
    for (const Step& s : steps) {
        g_rec.msgs.clear();
        s.act();
        EXPECT_EQ(Messages(h), s.want) << s.what;
    }
    EXPECT_FALSE(IsWindow(h));
    // Sizes are the client's: 500 less the 4-pixel frames; minimized has none.
    const std::vector<std::pair<UINT, WPARAM>> wantSizes = {
        {492, SIZE_RESTORED}, {0, SIZE_MINIMIZED}, {492, SIZE_RESTORED}};
    EXPECT_EQ(sizes, wantSizes);
}

TEST_F(WindowManager, StatesPlacementAndTheirRoundTrip) {
    HWND h = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50, 400, 300);
    const RECT normal = WindowRect(h);
    ShowWindow(h, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(h));
    // Maximized: the work area with the frame outside it.
    EXPECT_EQ(WindowRect(h), (RECT{-4, -4, 1924, 1044}));
    EXPECT_EQ(Native(h).lastShow, win::NativeShow::Maximize);
    ShowWindow(h, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(h));
    EXPECT_FALSE(IsZoomed(h));
    EXPECT_TRUE(IsWindowVisible(h));
    WINDOWPLACEMENT wp;
    ASSERT_TRUE(GetWindowPlacement(h, &wp));
    EXPECT_EQ(wp.showCmd, UINT(SW_SHOWMINIMIZED));
    EXPECT_EQ(wp.flags, WPF_RESTORETOMAXIMIZED);
    EXPECT_EQ(wp.rcNormalPosition, normal);
    // Restoring a window minimized from maximized maximizes it; the next restore is normal.
    ShowWindow(h, SW_RESTORE);
    EXPECT_TRUE(IsZoomed(h));
    ShowWindow(h, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(h));
    EXPECT_EQ(WindowRect(h), normal);

    // A placement set on another window reads back the same.
    HWND other = Make(WS_OVERLAPPEDWINDOW, 0, 0, 10, 10);
    WINDOWPLACEMENT set;
    set.showCmd = SW_SHOWMAXIMIZED;
    set.rcNormalPosition = RECT{200, 150, 700, 550};
    ASSERT_TRUE(SetWindowPlacement(other, &set));
    WINDOWPLACEMENT back;
    ASSERT_TRUE(GetWindowPlacement(other, &back));
    EXPECT_EQ(back.showCmd, UINT(SW_SHOWMAXIMIZED));
    EXPECT_EQ(back.rcNormalPosition, set.rcNormalPosition);
    ShowWindow(other, SW_RESTORE);
    EXPECT_EQ(WindowRect(other), set.rcNormalPosition);
    WINDOWPLACEMENT bad;
    bad.length = 3;
    EXPECT_FALSE(SetWindowPlacement(other, &bad));

    // The window manager's state changes are followed without going back down.
    headless_->InjectState(other, win::NativeState::Minimized);
    Pump();
    EXPECT_TRUE(IsIconic(other));
    EXPECT_NE(Native(other).lastShow, win::NativeShow::Minimize);
}

TEST_F(WindowManager, SysCommandsAndADisabledClose) {
    HWND h = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    EXPECT_EQ(EnableMenuItem(GetSystemMenu(h, 0), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), BOOL(MF_ENABLED));
    EXPECT_EQ(GetMenuState(GetSystemMenu(h, 0), SC_CLOSE, MF_BYCOMMAND), MF_GRAYED);
    SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(h));
    SendMessageW(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(IsZoomed(h));
    GetSystemMenu(h, 1); // revert
    SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(EnableMenuItem(reinterpret_cast<HMENU>(std::uintptr_t(0x1234)), SC_CLOSE, MF_GRAYED), -1);
}

TEST_F(WindowManager, FrameClientAreaAndMapping) {
    HWND h = Make(WS_OVERLAPPEDWINDOW, 100, 100, 300, 200);
    RECT c;
    GetClientRect(h, &c);
    EXPECT_EQ(c, (RECT{0, 0, 292, 169})); // 4-pixel frame, 23-pixel caption
    RECT adj{0, 0, 292, 169};
    AdjustWindowRectEx(&adj, WS_OVERLAPPEDWINDOW, 0, 0);
    EXPECT_EQ(adj, (RECT{-4, -27, 296, 173}));
    POINT p{0, 0};
    ClientToScreen(h, &p);
    EXPECT_EQ(p.x, 104);
    EXPECT_EQ(p.y, 127);
    HWND child = Make(WS_CHILD | WS_BORDER | WS_VSCROLL, 10, 10, 100, 50, h);
    GetClientRect(child, &c);
    EXPECT_EQ(c, (RECT{0, 0, 81, 48})); // 1-pixel border, 17-pixel scroll bar
    p = POINT{0, 0};
    MapWindowPoints(child, h, &p, 1);
    EXPECT_EQ(p.x, 11);
    EXPECT_EQ(p.y, 11);
    // A skin window that keeps WM_NCCALCSIZE to itself has its whole rectangle as client.
    g_rec.hook = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
        *r = 0;
        return msg == WM_NCCALCSIZE;
    };
    HWND skin = Make(WS_OVERLAPPEDWINDOW, 0, 0, 300, 200);
    GetClientRect(skin, &c);
    EXPECT_EQ(c, (RECT{0, 0, 300, 200}));
}

// Under a window manager that frames captioned windows the core adds no frame of its own (the
// caption would show twice); a child's caption and a popup's border stay. A window that keeps
// WM_NCCALCSIZE to itself draws its own caption: the back end sees it without one, so that no
// window manager decorates it.
TEST_F(WindowManager, AWindowManagersFrameStandsInForTheCoresOwn) {
    win::DesktopSettings s;
    s.windowManagerFrames = true;
    headless_->SetSettings(s);
    Pump();
    struct Case {
        DWORD style;
        RECT client;
    };
    HWND top = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
    for (const Case& k :
         {Case{WS_OVERLAPPEDWINDOW, {0, 0, 300, 200}}, Case{WS_POPUP | WS_BORDER, {0, 0, 298, 198}},
          Case{WS_CHILD | WS_CAPTION, {0, 0, 294, 171}}}) {
        SCOPED_TRACE(k.style);
        HWND h = Make(k.style, 0, 0, 300, 200, (k.style & WS_CHILD) ? top : nullptr);
        RECT c;
        GetClientRect(h, &c);
        EXPECT_EQ(c, k.client);
        RECT adj = c;
        AdjustWindowRectEx(&adj, k.style, 0, 0);
        EXPECT_EQ(adj.right - adj.left, 300);
        EXPECT_EQ(adj.bottom - adj.top, 200);
    }
    EXPECT_EQ(Native(top).params.style & WS_CAPTION, DWORD(WS_CAPTION));

    g_rec.hook = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
        *r = 0;
        return msg == WM_NCCALCSIZE;
    };
    HWND skin = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    EXPECT_EQ(Native(skin).params.style & WS_CAPTION, 0u);
    EXPECT_EQ(GetWindowLongW(skin, GWL_STYLE) & WS_CAPTION, LONG(WS_CAPTION)) << "its own style keeps it";
}

// A window made before the window manager started has the core's frame; when the manager comes
// it gives it up for the manager's, and takes it back when the manager goes, the client area
// staying where it is on the screen (the frame showed twice).
TEST_F(WindowManager, WindowsMadeBeforeTheWindowManagerTakeItsFrameWhenItComes) {
    HWND h = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
    RECT c, r;
    GetClientRect(h, &c);
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    const RECT before{origin.x, origin.y, origin.x + c.right, origin.y + c.bottom};
    ASSERT_LT(c.bottom, 200) << "the core's caption";
    win::DesktopSettings s = headless_->Settings();
    s.windowManagerFrames = true;
    headless_->SetSettings(s);
    Pump();
    GetWindowRect(h, &r);
    EXPECT_EQ(r, before) << "the window is its client area";
    GetClientRect(h, &c);
    EXPECT_EQ(c, (RECT{0, 0, before.right - before.left, before.bottom - before.top}));
    s.windowManagerFrames = false;
    headless_->SetSettings(s);
    Pump();
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (RECT{100, 100, 400, 300}));
    GetClientRect(h, &c);
    EXPECT_EQ(c.right, before.right - before.left);
}

TEST_F(WindowManager, HitTestsAndWindowFromPoint) {
    HWND back = Make(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND front = Make(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200);
    HWND c1 = Make(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, front);
    HWND c2 = Make(WS_CHILD | WS_VISIBLE, 20, 20, 50, 50, front); // above c1
    EXPECT_EQ(WindowFromPoint(POINT{130, 130}), c2);
    EXPECT_EQ(WindowFromPoint(POINT{105, 105}), c1);
    EXPECT_EQ(WindowFromPoint(POINT{50, 50}), back);
    EXPECT_EQ(WindowFromPoint(POINT{250, 250}), front);
    // HTTRANSPARENT lets the point through to the sibling below, then to the window below.
    g_rec.hook = [&](HWND w, UINT msg, WPARAM, LPARAM, LRESULT* r) {
        if (msg != WM_NCHITTEST || (w != c2 && w != c1)) return false;
        *r = HTTRANSPARENT;
        return true;
    };
    EXPECT_EQ(WindowFromPoint(POINT{130, 130}), front);
    g_rec.hook = nullptr;
    EnableWindow(c2, 0);
    EXPECT_EQ(WindowFromPoint(POINT{130, 130}), c1);
    EXPECT_EQ(ChildWindowFromPointEx(front, POINT{30, 30}, CWP_SKIPDISABLED), c1);
    EXPECT_EQ(ChildWindowFromPointEx(front, POINT{30, 30}, CWP_ALL), c2);
    EXPECT_EQ(ChildWindowFromPointEx(front, POINT{150, 150}, CWP_ALL), front);
    EXPECT_EQ(ChildWindowFromPointEx(front, POINT{250, 10}, CWP_ALL), nullptr);
    HWND framed = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 500, 300, 200);
    EXPECT_EQ(SendMessageW(framed, WM_NCHITTEST, 0, MAKELPARAM(600, 510)), HTCAPTION);
    EXPECT_EQ(SendMessageW(framed, WM_NCHITTEST, 0, MAKELPARAM(501, 501)), HTTOPLEFT);
    EXPECT_EQ(SendMessageW(framed, WM_NCHITTEST, 0, MAKELPARAM(798, 600)), HTRIGHT);
    EXPECT_EQ(SendMessageW(framed, WM_NCHITTEST, 0, MAKELPARAM(600, 600)), HTCLIENT);
}

// ---- natives, parents and styles ----

TEST_F(WindowManager, NativeWindowsComeAtTheFirstShowOnly) {
    HWND hidden = Make(WS_POPUP);
    EXPECT_FALSE(headless_->Get(hidden, nullptr));
    HWND util = AllocateHWnd([](TMessage&) {});
    ShowWindow(util, SW_HIDE);
    EXPECT_FALSE(headless_->Get(util, nullptr));
    DeallocateHWnd(util);
    HWND msgOnly =
        CreateWindowExW(0, u"ZolvWmTest", u"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    made_.push_back(msgOnly);
    ShowWindow(msgOnly, SW_SHOW);
    EXPECT_FALSE(headless_->Get(msgOnly, nullptr));
    HWND child = Make(WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, hidden);
    EXPECT_FALSE(headless_->Get(child, nullptr));
    ShowWindow(hidden, SW_SHOWNA);
    auto s = Native(hidden);
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.lastShow, win::NativeShow::ShowNoActivate);
    EXPECT_EQ(s.params.width, 300);
    ShowWindow(hidden, SW_HIDE);
    EXPECT_FALSE(Native(hidden).visible); // kept, hidden
    DestroyWindow(hidden);
    EXPECT_FALSE(headless_->Get(hidden, nullptr));
    EXPECT_EQ(headless_->NativeCount(), 0u);
}

TEST_F(WindowManager, SetParentBothWaysWithTheNativeWindowFollowing) {
    HWND host = Make(WS_POPUP | WS_VISIBLE, 0, 0, 400, 400);
    HWND w = Make(WS_POPUP | WS_VISIBLE, 30, 40, 100, 100);
    ASSERT_TRUE(headless_->Get(w, nullptr));
    EXPECT_EQ(SetParent(w, host), nullptr); // it was top-level
    EXPECT_EQ(GetParent(w), host);
    EXPECT_TRUE(IsChild(host, w));
    EXPECT_NE(GetWindowLongW(w, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(GetWindowLongW(w, GWL_STYLE) & int(WS_POPUP), 0);
    EXPECT_FALSE(headless_->Get(w, nullptr));           // children have no native window
    EXPECT_EQ(WindowRect(w), (RECT{30, 40, 130, 140})); // the same position, now in the host
    // A window cannot become the child of its own descendant.
    HWND inner = Make(WS_CHILD, 0, 0, 5, 5, w);
    EXPECT_EQ(SetParent(host, inner), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Back to top level: the native window comes back because it is visible.
    EXPECT_EQ(SetParent(w, nullptr), host);
    EXPECT_EQ(GetParent(w), nullptr);
    EXPECT_EQ(GetWindowLongW(w, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_TRUE(Native(w).visible);
    EXPECT_EQ(GetAncestor(inner, GA_ROOT), w);
    // From another thread it runs on the owner's.
    RunElsewhere([&] { EXPECT_EQ(SetParent(w, host), nullptr); });
    EXPECT_EQ(GetParent(w), host);
}

TEST_F(WindowManager, LiveStyleAndOwnerChangesReachTheBackEnd) {
    HWND owner = Make(WS_POPUP | WS_VISIBLE);
    HWND h = Make(WS_POPUP | WS_VISIBLE);
    std::vector<std::pair<WPARAM, DWORD>> changed;
    g_rec.hook = [&](HWND w, UINT msg, WPARAM wp, LPARAM lp, LRESULT*) {
        auto* ss = reinterpret_cast<STYLESTRUCT*>(lp);
        if (w == h && msg == WM_STYLECHANGING && wp == WPARAM(GWL_EXSTYLE)) ss->styleNew &= ~WS_EX_APPWINDOW;
        if (w == h && msg == WM_STYLECHANGED) changed.emplace_back(wp, ss->styleNew);
        return false;
    };
    SetWindowLongPtrW(h, GWL_EXSTYLE, WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_APPWINDOW);
    const DWORD want = WS_EX_LAYERED | WS_EX_TOOLWINDOW;
    EXPECT_EQ(DWORD(GetWindowLongW(h, GWL_EXSTYLE)), want); // the handler's rewrite holds
    EXPECT_EQ(Native(h).params.exStyle, want);
    EXPECT_EQ(changed, (std::vector<std::pair<WPARAM, DWORD>>{{WPARAM(GWL_EXSTYLE), want}}));
    SetWindowLongPtrW(h, GWL_EXSTYLE, 0);
    EXPECT_EQ(Native(h).params.exStyle, 0u);
    // From another thread too.
    RunElsewhere([&] { SetWindowLongPtrW(h, GWL_STYLE, LONG_PTR(WS_POPUP | WS_VISIBLE | WS_BORDER)); });
    EXPECT_EQ(Native(h).params.style & WS_BORDER, WS_BORDER);
    SetWindowLongPtrW(h, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    EXPECT_EQ(GetWindow(h, GW_OWNER), owner);
    EXPECT_EQ(Native(h).params.owner, owner);
    // An owner chain may not loop.
    EXPECT_EQ(SetWindowLongPtrW(owner, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(h)), 0);
    EXPECT_EQ(GetWindow(owner, GW_OWNER), nullptr);
}

TEST_F(WindowManager, DefaultPositionsCascadeLikeAWindowManager) {
    HWND a = Make(WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    HWND b = Make(WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, 640, 480);
    const RECT ra = WindowRect(a), rb = WindowRect(b);
    EXPECT_EQ(ra.right - ra.left, 1440); // three quarters of the 1920x1040 work area
    EXPECT_EQ(ra.bottom - ra.top, 780);
    EXPECT_EQ(rb.right - rb.left, 640);
    if (rb.left != 0) { // the cascade may just have started over
        EXPECT_EQ(rb.left - ra.left, 27);
        EXPECT_EQ(rb.top - ra.top, 27);
    }
    HWND popup = Make(WS_POPUP, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    EXPECT_EQ(WindowRect(popup), (RECT{0, 0, 0, 0}));
}

TEST_F(WindowManager, LayeredPicturesMoveAndPresentInOneRequest) {
    HWND h = Make(WS_POPUP, 0, 0, 10, 10, nullptr, WS_EX_LAYERED);
    win::LayeredSurface s;
    s.width = 4;
    s.height = 2;
    s.pixels.assign(8, 0x80402010u);
    ASSERT_TRUE(win::PresentLayeredWindow(h, 300, 200, s));
    auto n = Native(h);
    EXPECT_EQ(n.params.x, 300);
    EXPECT_EQ(n.params.width, 4);
    EXPECT_EQ(n.presents, 1);
    EXPECT_EQ(n.layered.pixels, s.pixels);
    EXPECT_EQ(WindowRect(h), (RECT{300, 200, 304, 202}));
    HWND plain = Make(WS_POPUP);
    EXPECT_FALSE(win::PresentLayeredWindow(plain, 0, 0, s));
}

} // namespace
