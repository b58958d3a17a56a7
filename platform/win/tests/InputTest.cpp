// Input, headless: scripted mouse and keys on the fake clock through the back end's event path,
// routed when taken; focus, activation, capture, translation, tracking, hooks and the caret.

#include "WinTestSupport.h"

#include "platform/rtl/Ticks.h"
#include "platform/win/Clock.h"
#include "platform/win/Threads.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// One message as the window procedure got it, kept so that order and arguments can be checked
// after pumping.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Shared by LoggingProc and the tests. SetUp and TearDown replace it whole, which also drops a
// hook whose captured locals are gone.
struct Log {
    std::vector<Seen> all;
    // Returning true answers the message with the value written through the last argument; false
    // leaves it to DefWindowProcW. It runs after logging, so a message it takes is still recorded.
    std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> hook;
} g_log;

// Messages outside this list still reach the hook but are not recorded; WM_NCHITTEST is one such.
const UINT kLogged[] = {WM_MOUSEMOVE,   WM_LBUTTONDOWN, WM_LBUTTONUP,     WM_LBUTTONDBLCLK, WM_RBUTTONDOWN,
                        WM_MOUSEWHEEL,  WM_KEYDOWN,     WM_KEYUP,         WM_CHAR,          WM_DEADCHAR,
                        WM_SYSKEYDOWN,  WM_SYSCHAR,     WM_MOUSEACTIVATE, WM_NCACTIVATE,    WM_ACTIVATE,
                        WM_ACTIVATEAPP, WM_SETFOCUS,    WM_KILLFOCUS,     WM_SETCURSOR,     WM_CAPTURECHANGED,
                        WM_MOUSELEAVE,  WM_MOUSEHOVER,  WM_CONTEXTMENU,   WM_NCLBUTTONDOWN, WM_APPCOMMAND};

// Logs first, then asks the hook, then falls back to the default handling, on which the bubbling
// and activation tests depend.
LRESULT LoggingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (std::find(std::begin(kLogged), std::end(kLogged), msg) != std::end(kLogged))
        g_log.all.push_back({h, msg, wp, lp});
    LRESULT r = 0;
    if (g_log.hook && g_log.hook(h, msg, wp, lp, &r)) return r;
    return DefWindowProcW(h, msg, wp, lp);
}

// The screen area the tests use, away from other tests' windows.
constexpr int X0 = 3000, Y0 = 2000;

class Input : public ::testing::Test {
protected:
    // The two classes share a window procedure and differ in CS_DBLCLKS, so a test can compare
    // double click handling with and without it.
    static void SetUpTestSuite() {
        WNDCLASSW wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &LoggingProc;
        wc.lpszClassName = u"ZolvInputTest";
        RegisterClassW(&wc);
        wc.style = 0;
        wc.lpszClassName = u"ZolvInputTestNoDbl";
        RegisterClassW(&wc);
    }
    // The clock and the back end go in first. Pumping before the log is reset keeps messages left
    // over from earlier from being counted in the new test.
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        Pump();
        g_log = Log{};
    }
    // Drops the hook before anything else, because destroying windows still sends messages and the
    // hook's captured locals no longer exist. The back end and the clock are then put back in the
    // reverse order of SetUp.
    void TearDown() override {
        g_log = Log{};
        ReleaseCapture();
        // Newest first, so children and owned windows go before the windows they depend on.
        // IsWindow skips those a test has already destroyed.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (IsWindow(*it)) DestroyWindow(*it);
        win::SetWindowBackend(previous_);
        wintest::DrainQueue();
        win::SetClock(previousClock_);
    }
    // Records the window for TearDown. Popup positions are screen coordinates, child positions are
    // relative to the parent. A failed creation is reported but does not end the test.
    HWND Make(DWORD style, int x, int y, int w, int h, HWND parent = nullptr,
              LPCWSTR cls = u"ZolvInputTest") {
        HWND hwnd = CreateWindowExW(0, cls, u"", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr);
        made_.push_back(hwnd);
        return hwnd;
    }
    // Takes every message; `translate` decides which keys are translated (all by default).
    void Pump(std::function<bool(const MSG&)> translate = nullptr) {
        MSG m;
        // PeekMessageW returns false on an empty queue, so the loop ends there, where GetMessageW
        // would wait.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // The character message that translation posts is taken by this same loop, after the
            // key that caused it.
            if (!translate || translate(m)) TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Moves first so that the button events happen at the given point, and pumps once after all
    // three are queued.
    void Click(POINT at, win::MouseButton b = win::MouseButton::Left) {
        headless_->InjectMouseMove(at);
        headless_->InjectButton(b, true);
        headless_->InjectButton(b, false);
        Pump();
    }
    // Only injects; the test decides when to pump, which lets it look at the state between
    // injection and delivery.
    void Key(UINT vk, bool down, char32_t text = 0, bool dead = false) {
        headless_->InjectKey(vk, down, text, dead);
    }
    // Keeps arrival order and returns copies, so a result stays usable after the log is cleared.
    static std::vector<Seen> Of(HWND h, std::initializer_list<UINT> msgs) {
        std::vector<Seen> r;
        for (auto& s : g_log.all)
            if (s.hwnd == h && std::find(msgs.begin(), msgs.end(), s.msg) != msgs.end()) r.push_back(s);
        return r;
    }
    static std::vector<UINT> Msgs(const std::vector<Seen>& v) {
        std::vector<UINT> r;
        for (auto& s : v)
            r.push_back(s.msg);
        return r;
    }
    // Installed by address, so TearDown has to put the previous clock back before the fixture is
    // destroyed.
    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    std::vector<HWND> made_;
};

TEST_F(Input, HttransparentClickReachesTheSiblingBelow) {
    HWND top = Make(WS_POPUP | WS_VISIBLE, X0, Y0, 300, 300);
    HWND below = Make(WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, top);
    HWND above = Make(WS_CHILD | WS_VISIBLE, 50, 50, 100, 100, top);
    // Only the upper child calls itself transparent, so the hit test has to go on to the sibling
    // beneath it.
    g_log.hook = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
        if (h != above || msg != WM_NCHITTEST) return false;
        *r = HTTRANSPARENT;
        return true;
    };
    // The point lies in both children: one covers 10 to 110 inside the popup, the other 50 to 150.
    // In the lower child it is 70 - 10 = 60 on both axes.
    Click({X0 + 70, Y0 + 70});
    auto downs = Of(below, {WM_LBUTTONDOWN});
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 60);
    EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), 60);
    EXPECT_EQ(downs[0].wParam, MK_LBUTTON);
    EXPECT_TRUE(Of(above, {WM_LBUTTONDOWN, WM_MOUSEMOVE}).empty());
    // Without the hook the upper sibling takes it; the message's point and time are set.
    g_log.hook = nullptr;
    // Moves the time on, so the stamp checked below cannot be that of the earlier click.
    clock_.Advance(1000);
    headless_->InjectMouseMove({X0 + 71, Y0 + 71});
    MSG m;
    // Taken by hand instead of through Pump, because the MSG fields and GetMessagePos belong to
    // the message just taken.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, above);
    EXPECT_EQ(m.message, WM_MOUSEMOVE);
    EXPECT_EQ(m.pt.x, X0 + 71);
    EXPECT_EQ(m.time, DWORD(clock_.NowMs()));
    EXPECT_EQ(GetMessagePos(), DWORD(MAKELPARAM(WORD(X0 + 71), WORD(Y0 + 71))));
}

TEST_F(Input, MouseMovesCoalesceAndCaptureKeepsThemOutsideTheWindow) {
    HWND top = Make(WS_POPUP | WS_VISIBLE, X0, Y0, 200, 200);
    // Nothing is taken between the moves, so they merge into one. The last has i = 4, which gives
    // the client x of 10 + 4 = 14 expected below.
    for (int i = 0; i < 5; ++i)
        headless_->InjectMouseMove({X0 + 10 + i, Y0 + 10});
    EXPECT_NE(GetQueueStatus(QS_MOUSEMOVE) & QS_MOUSEMOVE, 0u);
    Pump();
    auto moves = Of(top, {WM_MOUSEMOVE});
    ASSERT_EQ(moves.size(), 1u); // one move, at the last point
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 14);
    g_log.all.clear();
    // Returns the previous holder, here none. The capture must also reach the back end as a
    // pointer grab, which the next check reads.
    EXPECT_EQ(SetCapture(top), nullptr);
    EXPECT_EQ(headless_->Grabbed(win::GrabKind::Pointer), top);
    // Left of the window and below it: the client point is (-50, 500), so coordinates have to stay
    // signed and must not be clipped to the window.
    headless_->InjectMouseMove({X0 - 50, Y0 + 500});
    Pump();
    moves = Of(top, {WM_MOUSEMOVE});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), -50);
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 500);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(Msgs(Of(top, {WM_CAPTURECHANGED})), std::vector<UINT>{WM_CAPTURECHANGED});
    EXPECT_EQ(headless_->Grabbed(win::GrabKind::Pointer), nullptr);
    g_log.all.clear();
    // Without capture, a point outside the window must no longer reach it. The x differs from the
    // last one, so this is a real move.
    headless_->InjectMouseMove({X0 - 60, Y0 + 500});
    Pump();
    EXPECT_TRUE(Of(top, {WM_MOUSEMOVE}).empty());
}

TEST_F(Input, DoubleClicksFromTimeAndDistance) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, X0, Y0, 200, 200);
    HWND plain = Make(WS_POPUP | WS_VISIBLE, X0 + 300, Y0, 200, 200, nullptr, u"ZolvInputTestNoDbl");
    // Each row clicks twice, afterMs apart and dx pixels to the right. 500 ms and 2 pixels still
    // count as a double click, 501 ms or 3 pixels do not, and the class without CS_DBLCLKS gets a
    // plain press.
    struct Case {
        HWND hwnd;
        std::uint64_t afterMs;
        int dx;
        bool wantDouble;
    };
    const Case cases[] = {
        {w, 100, 0, true}, {w, 500, 0, true},  {w, 501, 0, false},
        {w, 100, 2, true}, {w, 100, 3, false}, {plain, 100, 0, false},
    };
    for (const Case& c : cases) {
        clock_.Advance(5000); // far from the last case
        const POINT at{c.hwnd == w ? X0 + 50 : X0 + 350, Y0 + 50};
        Click(at);
        clock_.Advance(c.afterMs);
        // Forgets the first click, so that only the second press is compared.
        g_log.all.clear();
        Click({at.x + c.dx, at.y});
        const auto m = Msgs(Of(c.hwnd, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}));
        EXPECT_EQ(m, std::vector<UINT>{c.wantDouble ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN})
            << c.afterMs << " ms, " << c.dx << " px";
    }
    // A third press right after a double click starts over.
    clock_.Advance(100);
    g_log.all.clear();
    Click({X0 + 50, Y0 + 50});
    EXPECT_EQ(Msgs(Of(w, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK})), std::vector<UINT>{WM_LBUTTONDOWN});
}

TEST_F(Input, WheelGoesToTheParentWhenTheChildDoesNotTakeIt) {
    HWND parent = Make(WS_POPUP | WS_VISIBLE, X0, Y0, 200, 200);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, parent);
    // The child has the focus and also lies under the pointer at (20, 30), so it is the first
    // receiver by either measure.
    SetFocus(child);
    headless_->InjectMouseMove({X0 + 20, Y0 + 30});
    headless_->InjectWheel(-120);
    Pump();
    auto atParent = Of(parent, {WM_MOUSEWHEEL});
    ASSERT_EQ(atParent.size(), 1u);
    // The delta is a signed high word; without the cast -120 would read as 65416.
    EXPECT_EQ(short(HIWORD(atParent[0].wParam)), -120);
    EXPECT_EQ(GET_X_LPARAM(atParent[0].lParam), X0 + 20); // screen coordinates
    // The child was asked first, and its default handling passed the message up.
    EXPECT_EQ(Of(child, {WM_MOUSEWHEEL}).size(), 1u);
    // A child that takes it keeps it.
    g_log.all.clear();
    // The answer is written for every message, but LoggingProc uses it only when the hook returns
    // true.
    g_log.hook = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
        *r = 0;
        return h == child && msg == WM_MOUSEWHEEL;
    };
    headless_->InjectWheel(120);
    Pump();
    EXPECT_TRUE(Of(parent, {WM_MOUSEWHEEL}).empty());
    // A right click asks for the context menu at the screen point, up the parents.
    g_log.all.clear();
    // The hook is still set but takes only the child's wheel messages, so the default handling
    // sees the right button release and makes the context menu request from it.
    Click({X0 + 20, Y0 + 30}, win::MouseButton::Right);
    auto menus = Of(parent, {WM_CONTEXTMENU});
    ASSERT_EQ(menus.size(), 1u);
    // The parent's copy still names the window that was clicked, not the one that passed it on.
    EXPECT_EQ(menus[0].wParam, reinterpret_cast<WPARAM>(child));
    EXPECT_EQ(GET_Y_LPARAM(menus[0].lParam), Y0 + 30);
}

TEST_F(Input, KeysTranslateOnlyWhenAsked) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, X0, Y0, 100, 100);
    // Creating a visible popup activates it, and the keys below depend on it having the focus.
    ASSERT_EQ(GetFocus(), w);
    // Ctrl+A taken as a shortcut: never translated, so no WM_CHAR.
    bool shortcut = false;
    // Plays the accelerator check of a message loop: false keeps the message from being
    // translated. The flag proves that this branch was really taken.
    auto notShortcuts = [&](const MSG& m) {
        if (m.message == WM_KEYDOWN && m.wParam == 'A' && (GetKeyState(VK_CONTROL) & 0x8000)) {
            shortcut = true;
            return false;
        }
        return true;
    };
    // All four events are queued before the loop runs, so Ctrl is already up again when A is
    // taken. GetKeyState must therefore answer for the message being handled, not for the latest
    // event.
    Key(VK_CONTROL, true);
    Key('A', true);
    Key('A', false);
    Key(VK_CONTROL, false);
    Pump(notShortcuts);
    EXPECT_TRUE(shortcut);
    EXPECT_TRUE(Of(w, {WM_CHAR}).empty());
    EXPECT_EQ(Msgs(Of(w, {WM_KEYDOWN, WM_KEYUP})),
              (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP, WM_KEYUP}));
    // Shift+a types 'A'.
    g_log.all.clear();
    Key(VK_SHIFT, true);
    Key('A', true);
    Key('A', false);
    Key(VK_SHIFT, false);
    Pump();
    auto chars = Of(w, {WM_CHAR});
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].wParam, WPARAM(u'A'));
    EXPECT_EQ((chars[0].lParam >> 16) & 0xFF, 30); // the key's scan code
    // A dead key and a letter compose; a dead key before a letter it does not take gives both.
    g_log.all.clear();
    // The back end supplies the text here. U+00B4 and e join into U+00E9, one character for two
    // keys; U+00B4 and x do not join, so both come out and three WM_CHAR result in total.
    Key(VK_OEM_7, true, U'\u00B4', true);
    Key(VK_OEM_7, false);
    Key('E', true, U'e');
    Key('E', false);
    Key(VK_OEM_7, true, U'\u00B4', true);
    Key('X', true, U'x');
    Pump();
    // Each dead key press is announced, whether or not it later joins with a letter.
    EXPECT_EQ(Msgs(Of(w, {WM_DEADCHAR})), (std::vector<UINT>{WM_DEADCHAR, WM_DEADCHAR}));
    std::vector<WPARAM> typed;
    for (auto& s : Of(w, {WM_CHAR}))
        typed.push_back(s.wParam);
    EXPECT_EQ(typed, (std::vector<WPARAM>{u'\u00E9', u'\u00B4', u'x'}));
    Key('X', false);
    // Alt+F is a system key and character; the key state follows the messages taken.
    g_log.all.clear();
    Key(VK_MENU, true);
    Key('F', true);
    EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0); // not taken yet
    Pump();
    EXPECT_NE(GetKeyState(VK_MENU) & 0x8000, 0);
    EXPECT_NE(GetAsyncKeyState(VK_MENU) & 0x8000, 0);
    auto sys = Of(w, {WM_SYSKEYDOWN, WM_SYSCHAR});
    // The presses of Alt and F, then the character translated from F; so index 1 is F's own press.
    ASSERT_EQ(sys.size(), 3u);
    EXPECT_EQ(sys[2].msg, WM_SYSCHAR);
    EXPECT_EQ(sys[2].wParam, WPARAM(u'f'));
    EXPECT_NE(sys[1].lParam & (1 << 29), 0); // the Alt context bit
    Key('F', false);
    Key(VK_MENU, false);
    Pump();
    EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0);
}

// A window shown without activation while nothing of the thread is active (a menu popped up
// from the tray with every window hidden) takes the keys the back end reports at it: it grabbed
// the keyboard. A key reported at no window has nowhere to go.
TEST_F(Input, WithNothingFocusedAKeyGoesToTheWindowTheBackEndReportsItAt) {
    HWND menu = Make(WS_POPUP, X0, Y0, 100, 100);
    // Created hidden and shown this way because WS_VISIBLE at creation would have activated it.
    ShowWindow(menu, SW_SHOWNOACTIVATE);
    Pump();
    ASSERT_EQ(GetFocus(), nullptr);
    ASSERT_EQ(GetActiveWindow(), nullptr);
    // The last argument is the window the back end reports the key at, or null for none.
    auto key = [&](HWND at, bool down) { headless_->InjectKey(VK_ESCAPE, down, 0, false, 0, at); };
    key(nullptr, true);
    key(nullptr, false);
    Pump();
    EXPECT_TRUE(Of(menu, {WM_KEYDOWN, WM_SYSKEYDOWN}).empty());
    key(menu, true);
    key(menu, false);
    Pump();
    // Both forms count, since Windows delivers keys as system keys when no window has the focus.
    const auto downs = Of(menu, {WM_KEYDOWN, WM_SYSKEYDOWN});
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].wParam, WPARAM(VK_ESCAPE));
    EXPECT_EQ(GetFocus(), nullptr) << "the key moves no focus";
}

TEST_F(Input, MediaKeysAndXButtonsBecomeAppCommandsThatBubbleToTheParent) {
    HWND top = Make(WS_POPUP | WS_VISIBLE, X0, Y0, 200, 200);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top);
    // The command has to start at the focused child and climb from there to the popup.
    SetFocus(child);
    struct Case {
        UINT vk;
        UINT command;
    };
    const Case cases[] = {{VK_BROWSER_BACK, APPCOMMAND_BROWSER_BACKWARD},
                          {VK_VOLUME_MUTE, APPCOMMAND_VOLUME_MUTE},
                          {VK_MEDIA_NEXT_TRACK, APPCOMMAND_MEDIA_NEXTTRACK},
                          {VK_MEDIA_PLAY_PAUSE, APPCOMMAND_MEDIA_PLAY_PAUSE},
                          {VK_LAUNCH_APP2, APPCOMMAND_LAUNCH_APP2}};
    for (const auto& c : cases) {
        g_log.all.clear();
        Key(c.vk, true);
        Key(c.vk, false);
        Pump();
        auto seen = Of(top, {WM_APPCOMMAND});
        // A press and its release together give one command. The end of this test, which pumps
        // after a press alone, shows that the press is what gives it.
        ASSERT_EQ(seen.size(), 1u) << c.vk;
        EXPECT_EQ(GET_APPCOMMAND_LPARAM(seen[0].lParam), c.command);
        EXPECT_EQ(GET_DEVICE_LPARAM(seen[0].lParam), FAPPCOMMAND_KEY);
        EXPECT_EQ(reinterpret_cast<HWND>(seen[0].wParam), child); // where it began
    }
    g_log.all.clear();
    Key('A', true);
    Key('A', false);
    Pump();
    EXPECT_TRUE(Of(top, {WM_APPCOMMAND}).empty());
    // Taken by the child: the parent never sees it.
    g_log.hook = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
        // Taking the message here keeps DefWindowProcW from running, and with it the step that
        // passes the command to the parent.
        if (h != child || msg != WM_APPCOMMAND) return false;
        *r = 1;
        return true;
    };
    Key(VK_MEDIA_STOP, true);
    Pump();
    EXPECT_EQ(Of(child, {WM_APPCOMMAND}).size(), 1u);
    EXPECT_TRUE(Of(top, {WM_APPCOMMAND}).empty());
    g_log.hook = nullptr;
    // Completes the press above so that the key is not left down.
    Key(VK_MEDIA_STOP, false);
    Pump();
}

TEST_F(Input, FocusAndActivationOrderWhenClickingBetweenTopLevelWindows) {
    HWND a = Make(WS_POPUP | WS_VISIBLE, X0, Y0, 100, 100);
    HWND b = Make(WS_POPUP, X0 + 200, Y0, 100, 100);
    // Shows b without activating it, so a keeps activation and focus until the click.
    ShowWindow(b, SW_SHOWNA);
    ASSERT_EQ(GetActiveWindow(), a);
    ASSERT_EQ(GetFocus(), a);
    Pump();
    g_log.all.clear();
    Click({X0 + 250, Y0 + 50});
    std::vector<std::pair<HWND, UINT>> got;
    // Moves and the release are left out; all else that was logged must match in exact order.
    for (auto& s : g_log.all)
        if (s.msg != WM_MOUSEMOVE && s.msg != WM_LBUTTONUP) got.emplace_back(s.hwnd, s.msg);
    // The window clicked is asked first, the old one is deactivated before the new one is
    // activated, the focus follows, and only then does the press arrive. The last two WM_SETCURSOR
    // go with the press and the release.
    const std::vector<std::pair<HWND, UINT>> want = {
        {b, WM_SETCURSOR}, // the move before the press
        {b, WM_MOUSEACTIVATE}, {a, WM_NCACTIVATE}, {a, WM_ACTIVATE},  {b, WM_NCACTIVATE},  {b, WM_ACTIVATE},
        {a, WM_KILLFOCUS},     {b, WM_SETFOCUS},   {b, WM_SETCURSOR}, {b, WM_LBUTTONDOWN}, {b, WM_SETCURSOR}};
    EXPECT_EQ(got, want);
    auto act = Of(b, {WM_ACTIVATE});
    ASSERT_EQ(act.size(), 1u);
    // The low word tells how activation came about, and lParam names the window on the other side:
    // a in b's message, b in a's.
    EXPECT_EQ(LOWORD(act[0].wParam), WA_CLICKACTIVE);
    EXPECT_EQ(act[0].lParam, reinterpret_cast<LPARAM>(a));
    EXPECT_EQ(Of(a, {WM_ACTIVATE})[0].lParam, reinterpret_cast<LPARAM>(b));
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetForegroundWindow(), b);
    // The back end has to be told as well, not just the state that GetActiveWindow reads.
    EXPECT_EQ(headless_->LastActivated(), b);
    // The app lost and got activation as a whole only when another program's window came in.
    EXPECT_TRUE(Of(a, {WM_ACTIVATEAPP}).empty());
    g_log.all.clear();
    // The focus leaves b and no other window here gains it, so this counts as the whole
    // application losing activation. That is why WM_ACTIVATEAPP appears now and did not for the
    // click between a and b.
    headless_->InjectFocus(b, false);
    Pump();
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(Msgs(Of(b, {WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS})),
              (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
}

TEST_F(Input, ADisabledModalOwnerTakesNothingAndMenusNeedNoActivation) {
    HWND owner = Make(WS_POPUP | WS_VISIBLE, X0, Y0, 300, 300);
    HWND modal = Make(WS_POPUP | WS_VISIBLE, X0 + 100, Y0 + 100, 100, 100, owner);
    EnableWindow(owner, 0);
    ASSERT_EQ(GetActiveWindow(), modal);
    Pump();
    g_log.all.clear();
    // This point is in the owner but outside the modal window, which starts at 100. The disabled
    // owner must not even be asked about activation or the cursor.
    Click({X0 + 20, Y0 + 20});
    EXPECT_TRUE(Of(owner, {WM_LBUTTONDOWN, WM_MOUSEACTIVATE, WM_ACTIVATE, WM_SETCURSOR}).empty());
    EXPECT_EQ(GetActiveWindow(), modal);
    Click({X0 + 150, Y0 + 150});
    EXPECT_EQ(Of(modal, {WM_LBUTTONDOWN}).size(), 1u);
    // Enabled again because the next part makes it the active window.
    EnableWindow(owner, 1);
    // A popup menu answers MA_NOACTIVATE: the click reaches it, activation stays.
    HWND menu = Make(WS_POPUP | WS_VISIBLE, X0 + 400, Y0, 100, 100);
    // The menu was created visible and so became active; activation goes back to the owner before
    // the click is tried.
    SetActiveWindow(owner);
    g_log.hook = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
        if (h != menu || msg != WM_MOUSEACTIVATE) return false;
        *r = MA_NOACTIVATE;
        return true;
    };
    g_log.all.clear();
    Click({X0 + 450, Y0 + 50});
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(Of(menu, {WM_LBUTTONDOWN}).size(), 1u);
    // Disabling the window with the focus takes the focus away.
    HWND edit = Make(WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, owner);
    SetFocus(edit);
    EnableWindow(edit, 0);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(SetFocus(edit), nullptr); // a disabled window takes no focus
}

// A window that goes away gives activation to its owner, else to the window that was active
// before it (skinned tool windows included), not to whichever window comes first.
TEST_F(Input, ClosingTheActiveWindowActivatesItsOwnerElseThePreviousOne) {
    HWND hiddenOwner = Make(WS_POPUP, X0, Y0, 10, 10); // the application's unseen main window
    HWND main = Make(WS_POPUP | WS_VISIBLE, X0, Y0, 100, 100, hiddenOwner);
    HWND playlist = Make(WS_POPUP | WS_VISIBLE, X0 + 200, Y0, 100, 100, hiddenOwner);
    for (HWND h : {main, playlist})
        SetWindowLongW(h, GWL_EXSTYLE, GetWindowLongW(h, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
    // A further candidate that is not the right answer in any row, so picking just some visible
    // window would show up as a failure.
    HWND other = Make(WS_POPUP | WS_VISIBLE, X0 + 400, Y0, 100, 100);
    HWND ownedByMain = Make(WS_POPUP, X0 + 50, Y0 + 50, 100, 100, main);
    // The window in before is active when editor opens, and want must hold activation and focus
    // once editor has gone. In the first two rows the owner is hidden, so history decides. In the
    // third the owner is visible and wins, although playlist was active before.
    struct Case {
        HWND before, editor;
        bool destroy;
        HWND want;
        const char* what;
    } cases[] = {
        {playlist, Make(WS_POPUP, X0 + 50, Y0 + 50, 100, 100, hiddenOwner), false, playlist,
         "hidden: back to the window active before it"},
        {main, Make(WS_POPUP, X0 + 50, Y0 + 50, 100, 100, hiddenOwner), true, main,
         "destroyed: back to the window active before it"},
        {playlist, ownedByMain, false, main, "a visible owner comes first"},
    };
    for (const Case& c : cases) {
        // Activating other first makes the history the same for each row, whatever the row before
        // it left active.
        SetActiveWindow(other);
        SetActiveWindow(c.before);
        ShowWindow(c.editor, SW_SHOW);
        // Closing a window that is not active would prove nothing, so the test stops here if the
        // editor did not take over.
        ASSERT_EQ(GetActiveWindow(), c.editor) << c.what;
        if (c.destroy)
            DestroyWindow(c.editor);
        else
            ShowWindow(c.editor, SW_HIDE);
        Pump();
        EXPECT_EQ(GetActiveWindow(), c.want) << c.what;
        EXPECT_EQ(GetFocus(), c.want) << c.what << ": the keys go there at once";
    }
}

TEST_F(Input, MouseLeaveAndHoverFromTrackMouseEvent) {
    HWND a = Make(WS_POPUP | WS_VISIBLE, X0, Y0, 100, 100);
    HWND b = Make(WS_POPUP | WS_VISIBLE, X0 + 100, Y0, 100, 100);
    headless_->InjectMouseMove({X0 + 50, Y0 + 50});
    Pump();
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE | TME_HOVER;
    tme.hwndTrack = a;
    tme.dwHoverTime = 300;
    ASSERT_TRUE(TrackMouseEvent(&tme));
    // One millisecond short of the 300 asked for, so nothing may come yet; the next step of 1
    // makes the hover due.
    clock_.Advance(299);
    Pump();
    EXPECT_TRUE(Of(a, {WM_MOUSEHOVER}).empty());
    clock_.Advance(1);
    // A hover that is due must show in the queue status before anything is pumped, or a loop that
    // waits for input would not wake for it.
    EXPECT_NE(GetQueueStatus(QS_MOUSEMOVE) & QS_MOUSEMOVE, 0u);
    Pump();
    auto hover = Of(a, {WM_MOUSEHOVER});
    ASSERT_EQ(hover.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(hover[0].lParam), 50);
    // The hover request is used up once it fires, while the leave request stays until the pointer
    // moves to b below.
    clock_.Advance(1000);
    Pump();
    EXPECT_EQ(Of(a, {WM_MOUSEHOVER}).size(), 1u); // once
    EXPECT_TRUE(Of(a, {WM_MOUSELEAVE}).empty());
    headless_->InjectMouseMove({X0 + 150, Y0 + 50});
    Pump();
    EXPECT_EQ(Of(a, {WM_MOUSELEAVE}).size(), 1u);
    // The pointer leaving every window of the process ends tracking too.
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = b;
    ASSERT_TRUE(TrackMouseEvent(&tme));
    headless_->InjectPointerLeft();
    Pump();
    EXPECT_EQ(Of(b, {WM_MOUSELEAVE}).size(), 1u);
    // Tracking a window the pointer is not over reports the leave at once.
    tme.hwndTrack = a;
    ASSERT_TRUE(TrackMouseEvent(&tme));
    Pump();
    // The log was not cleared, so this counts the earlier leave as well.
    EXPECT_EQ(Of(a, {WM_MOUSELEAVE}).size(), 2u);
}

TEST_F(Input, KeyboardTablesAndNames) {
    struct Case {
        UINT vk;
        const char16_t* name;
    };
    const Case cases[] = {{'A', u"A"},           {VK_F1 + 4, u"F5"},      {VK_RETURN, u"Enter"},
                          {VK_CONTROL, u"Ctrl"}, {VK_NEXT, u"Page Down"}, {VK_ADD, u"Num +"},
                          {VK_OEM_COMMA, u","},  {VK_DELETE, u"Delete"}};
    for (const Case& c : cases) {
        // Goes from virtual key to scan code, from there to the name and, where the scan code
        // alone is enough, back to the key.
        const UINT scan = MapVirtualKeyW(c.vk, MAPVK_VK_TO_VSC);
        // Page Down and Delete share their scan codes with numeric keypad keys. Bit 24 marks the
        // extended key and so selects the right name, and the way back without that bit is not
        // checked for these two.
        const bool ext = c.vk == VK_NEXT || c.vk == VK_DELETE;
        WideChar buf[32];
        GetKeyNameTextW(LONG((scan << 16) | (ext ? 1u << 24 : 0)), buf, 32);
        EXPECT_EQ(UnicodeString(buf), c.name) << c.vk;
        if (!ext) {
            EXPECT_EQ(MapVirtualKeyW(scan, MAPVK_VSC_TO_VK), c.vk) << c.vk;
        }
    }
    EXPECT_EQ(VkKeyScanW(u'a'), SHORT('A'));
    // The high byte carries the shift state, 1 for Shift. The -1 below means that no key types the
    // character.
    EXPECT_EQ(VkKeyScanW(u'?'), SHORT(0x100 | VK_OEM_2));
    EXPECT_EQ(VkKeyScanW(u'\u00E9'), SHORT(-1));
    BYTE state[256] = {};
    WideChar out[2];
    EXPECT_EQ(ToUnicode('Q', 0, state, out, 2, 0), 1);
    EXPECT_EQ(out[0], u'q');
    // The low bit means switched on and the high bit 0x80 means held down, so this is Caps Lock on
    // with Shift held.
    state[VK_CAPITAL] = 1;
    state[VK_SHIFT] = 0x80;
    ToUnicode('Q', 0, state, out, 2, 0);
    EXPECT_EQ(out[0], u'q'); // Caps Lock and Shift cancel out
    EXPECT_EQ(MapVirtualKeyW(VK_OEM_1, MAPVK_VK_TO_CHAR), UINT(u';'));
}

TEST_F(Input, ThreadHooksAndTheCaret) {
    // Static because the hook procedures are lambdas without captures and can reach no locals.
    // Statics outlive the test body, hence the clear when it starts.
    static std::vector<UINT> seen;
    seen.clear();
    static HHOOK getHook = nullptr;
    getHook = SetWindowsHookExW(
        WH_GETMESSAGE,
        [](int code, WPARAM wp, LPARAM lp) {
            seen.push_back(reinterpret_cast<MSG*>(lp)->message);
            return CallNextHookEx(getHook, code, wp, lp);
        },
        nullptr, 0);
    ASSERT_NE(getHook, nullptr);
    HHOOK callHook = SetWindowsHookExW(
        WH_CALLWNDPROC,
        [](int, WPARAM, LPARAM lp) {
            // The offset keeps sent messages apart from those taken from the queue, as both hooks
            // write to one list.
            seen.push_back(reinterpret_cast<CWPSTRUCT*>(lp)->message + 0x10000);
            return LRESULT(0);
        },
        nullptr, GetCurrentThreadId());
    // A nonzero result means the filter took the message, and CallMsgFilterW returns that to its
    // caller; here only the menu code is taken.
    HHOOK filter = SetWindowsHookExW(
        WH_MSGFILTER, [](int code, WPARAM, LPARAM) { return LRESULT(code == MSGF_MENU); }, nullptr, 0);
    // Global hooks other than the low-level ones are not offered (WH_KEYBOARD).
    EXPECT_EQ(SetWindowsHookExW(
                  2, [](int, WPARAM, LPARAM) { return LRESULT(0); }, nullptr, 0),
              nullptr);
    HWND w = Make(WS_POPUP, X0, Y0, 10, 10);
    // The posted message is recorded when Pump takes it from the queue, the sent one when it goes
    // straight to the window procedure.
    PostMessageW(w, WM_USER, 0, 0);
    SendMessageW(w, WM_USER + 1, 0, 0);
    Pump();
    EXPECT_NE(std::find(seen.begin(), seen.end(), WM_USER), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), WM_USER + 1 + 0x10000), seen.end());
    MSG m{};
    EXPECT_TRUE(CallMsgFilterW(&m, MSGF_MENU));
    EXPECT_FALSE(CallMsgFilterW(&m, MSGF_DIALOGBOX));
    // TearDown removes no hooks, so the test does it here; removing the same one again must fail.
    for (HHOOK h : {getHook, callHook, filter})
        EXPECT_TRUE(UnhookWindowsHookEx(h));
    EXPECT_FALSE(UnhookWindowsHookEx(filter));

    ASSERT_TRUE(CreateCaret(w, nullptr, 2, 14));
    EXPECT_FALSE(win::GetCaret().visible); // a new caret is hidden
    EXPECT_TRUE(ShowCaret(w));
    EXPECT_TRUE(win::GetCaret().visible);
    // Starting from shown, two hides and one show leave one hide outstanding, so the caret stays
    // hidden.
    HideCaret(w);
    HideCaret(w);
    ShowCaret(w);
    EXPECT_FALSE(win::GetCaret().visible); // hides count
    SetCaretPos(5, 6);
    POINT p;
    ASSERT_TRUE(GetCaretPos(&p));
    EXPECT_EQ(p.y, 6);
    // The caret belongs to its window and must go with it.
    DestroyWindow(w);
    EXPECT_EQ(win::GetCaret().hwnd, nullptr);
}

} // namespace

TEST_F(Input, TheLastInputIsTheTickOfTheLatestKeyOrPointerEvent) {
    Make(WS_POPUP | WS_VISIBLE, X0, Y0, 100, 100);
    clock_.Advance(500);
    Key('A', true);
    Key('A', false);
    // The clock has not moved since the keys were injected, so this is their tick. Nothing has
    // been pumped yet: input counts when it is injected, not when its message is taken.
    const DWORD typed = GetTickCount();
    LASTINPUTINFO li{sizeof(LASTINPUTINFO), 0};
    ASSERT_TRUE(GetLastInputInfo(&li));
    EXPECT_EQ(li.dwTime, typed);
    clock_.Advance(250);
    ASSERT_TRUE(GetLastInputInfo(&li));
    EXPECT_EQ(li.dwTime, typed); // time alone is no input
    Click({X0 + 10, Y0 + 10});
    ASSERT_TRUE(GetLastInputInfo(&li));
    EXPECT_EQ(li.dwTime, typed + 250);
    // A size that does not match the structure is refused.
    li.cbSize = 4;
    EXPECT_FALSE(GetLastInputInfo(&li));
    Pump();
}
