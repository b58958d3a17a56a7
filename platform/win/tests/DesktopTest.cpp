// Desktop facts from the back end (monitors, metrics, parameters), hot keys and window
// properties, headless.

#include "WinTestSupport.h"

#include "platform/win/SystemVersion.h"
#include "platform/win/WinMediaKeys.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Rectangles are left, top, right, bottom in desktop coordinates; `work` is the part of `bounds`
// that panels leave free.
win::MonitorDesc Monitor(RECT bounds, RECT work, bool primary, const char16_t* name) {
    win::MonitorDesc m;
    m.bounds = bounds;
    m.work = work;
    m.primary = primary;
    m.name = name;
    return m;
}

// Runs each test on its own headless back end and drains the queue after each switch, so messages
// left over from a switch do not reach the windows of a test.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        wintest::DrainQueue();
    }
    void TearDown() override {
        win::SetWindowBackend(previous_);
        wintest::DrainQueue();
    }
    // A primary 1920x1080 with a panel, and a 1280x1024 to its right, 200 pixels higher.
    void TwoMonitors() {
        headless_->SetMonitors(
            {Monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true, u"\\\\.\\DISPLAY1"),
             Monitor({1920, -200, 3200, 824}, {1920, -200, 3200, 824}, false, u"\\\\.\\DISPLAY2")});
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. With an
    // expired handle it records a failure and still returns a rectangle.
    static RECT Bounds(HMONITOR m) {
        MONITORINFO mi;
        EXPECT_TRUE(GetMonitorInfoW(m, &mi));
        return mi.rcMonitor;
    }
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
};

// Must match the bounds in TwoMonitors; the tests compare against these.
const RECT kPrimary{0, 0, 1920, 1080}, kSecond{1920, -200, 3200, 824};

TEST_F(Desktop, MonitorsFromAnInjectedTwoMonitorLayout) {
    TwoMonitors();
    struct Case {
        POINT pt;
        DWORD flags;
        const RECT* want; // null: no monitor
    };
    // Right and bottom edges lie outside a monitor, so x = 1919 is on the primary and x = 1920 on
    // the second. For the nearest monitor, (2500, 900) is some 76 pixels below the second but 580
    // to the right of the primary.
    const Case cases[] = {
        {{100, 100}, MONITOR_DEFAULTTONULL, &kPrimary},
        {{1920, -200}, MONITOR_DEFAULTTONULL, &kSecond}, // top left belongs to the monitor
        {{1919, 1079}, MONITOR_DEFAULTTONULL, &kPrimary},
        {{1900, -100}, MONITOR_DEFAULTTONULL, nullptr},     // above the primary, left of the second
        {{1900, -100}, MONITOR_DEFAULTTONEAREST, &kSecond}, // 20 pixels from it, 100 from the primary
        {{1900, -100}, MONITOR_DEFAULTTOPRIMARY, &kPrimary},
        {{-50, 500}, MONITOR_DEFAULTTONEAREST, &kPrimary},
        {{5000, 2000}, MONITOR_DEFAULTTONEAREST, &kSecond},
        {{2500, 900}, MONITOR_DEFAULTTONEAREST, &kSecond},
    };
    for (const Case& c : cases) {
        HMONITOR m = MonitorFromPoint(c.pt, c.flags);
        // Handled first, since asking for the bounds of a null monitor would itself fail.
        if (!c.want) {
            EXPECT_EQ(m, nullptr) << c.pt.x << "," << c.pt.y;
            continue;
        }
        ASSERT_NE(m, nullptr) << c.pt.x << "," << c.pt.y;
        EXPECT_EQ(Bounds(m), *c.want) << c.pt.x << "," << c.pt.y;
    }
    // A rectangle goes to the monitor it covers most.
    RECT straddle{1800, 0, 2100, 100};
    // The rectangle covers 120 by 100 pixels of the primary and 180 by 100 of the second, so the
    // second wins although the left edge is on the primary.
    EXPECT_EQ(Bounds(MonitorFromRect(&straddle, MONITOR_DEFAULTTONULL)), kSecond);
    // Touches neither monitor, so the flag decides: null, or the primary, whose corner is 400
    // pixels away each way.
    RECT off{-500, -500, -400, -400};
    EXPECT_EQ(MonitorFromRect(&off, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(Bounds(MonitorFromRect(&off, MONITOR_DEFAULTTONEAREST)), kPrimary);

    MONITORINFOEXW ex;
    // The flag 0 is MONITOR_DEFAULTTONULL. In the result, dwFlags 0 means that this is not the
    // primary monitor.
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({2000, 0}, 0), &ex));
    EXPECT_EQ(ex.dwFlags, 0u);
    EXPECT_EQ(UnicodeString(ex.szDevice), u"\\\\.\\DISPLAY2");
    MONITORINFO bad;
    // The size field tells the call which structure it was given; a size that fits none is
    // refused.
    bad.cbSize = 12;
    EXPECT_FALSE(GetMonitorInfoW(MonitorFromPoint({0, 0}, 0), &bad));

    std::vector<RECT> seen;
    // The callback has no captures, so the vector travels through the LPARAM. Returning 1 keeps
    // the enumeration going.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, RECT* r, LPARAM p) {
            reinterpret_cast<std::vector<RECT>*>(p)->push_back(*r);
            return BOOL(1);
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(seen, (std::vector<RECT>{kPrimary, kSecond}));

    // The virtual screen is the union of both monitors: from x = 0 to 3200 and from y = -200 to
    // 1080, so 3200 by 1280. SM_CXSCREEN and the work area below concern the primary alone.
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), 0);
    EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), -200);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work, (RECT{0, 0, 1920, 1040}));
}

TEST_F(Desktop, WindowsHearOfDisplayAndSettingChangesAndOldMonitorHandlesExpire) {
    std::vector<std::pair<UINT, WPARAM>> heard;
    wintest::LambdaWindow w([&](TMessage& m) {
        if (m.Msg == WM_DISPLAYCHANGE || m.Msg == WM_SETTINGCHANGE) heard.emplace_back(m.Msg, m.WParam);
        return false;
    });
    // Taken before the layout changes, to show below that it no longer works, although there is
    // still a primary monitor.
    HMONITOR before = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    TwoMonitors(); // the primary's work area is the same
    wintest::DrainQueue();
    // One message only: the layout changed but the work area did not. For WM_DISPLAYCHANGE the
    // WPARAM is the colour depth in bits.
    EXPECT_EQ(heard, (std::vector<std::pair<UINT, WPARAM>>{{WM_DISPLAYCHANGE, 32}}));
    MONITORINFO mi;
    EXPECT_FALSE(GetMonitorInfoW(before, &mi));
    heard.clear();
    // The panel is now 30 pixels at the top instead of 40 at the bottom. The work area changes, so
    // a WM_SETTINGCHANGE naming it follows the display message.
    headless_->SetMonitors({Monitor({0, 0, 1920, 1080}, {0, 30, 1920, 1080}, true, u"\\\\.\\DISPLAY1")});
    win::DesktopSettings s;
    s.dpi = 120;
    headless_->SetSettings(s);
    wintest::DrainQueue();
    // The order counts. The last entry, with WPARAM 0, comes from the new settings and names no
    // single parameter.
    const std::vector<std::pair<UINT, WPARAM>> want = {
        {WM_DISPLAYCHANGE, 32}, {WM_SETTINGCHANGE, SPI_SETWORKAREA}, {WM_SETTINGCHANGE, 0}};
    EXPECT_EQ(heard, want);
    // Frames and captions follow the system DPI.
    EXPECT_EQ(GetDpiForSystem(), 120u);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 29);
    EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
    RECT r{0, 0, 100, 100};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, 0, 0);
    // The frame adds 5 pixels on each side and the caption 29 more at the top: 0 - 5 - 29 = -34.
    EXPECT_EQ(r, (RECT{-5, -34, 105, 105}));
}

TEST_F(Desktop, SystemParametersReadAndSet) {
    ANIMATIONINFO ai;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETANIMATION, sizeof ai, &ai, 0));
    EXPECT_EQ(ai.iMinAnimate, 1);
    std::vector<WPARAM> heard;
    wintest::LambdaWindow w([&](TMessage& m) {
        if (m.Msg == WM_SETTINGCHANGE) heard.push_back(m.WParam);
        return false;
    });
    ai.iMinAnimate = 0;
    // SPIF_SENDCHANGE is what makes the windows hear of the change; the call that restores the
    // value passes 0 and stays silent.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETANIMATION, sizeof ai, &ai, SPIF_SENDCHANGE));
    // Set to the wrong value first, so the 0 checked below must have been written by the read.
    ai.iMinAnimate = 1;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETANIMATION, sizeof ai, &ai, 0));
    EXPECT_EQ(ai.iMinAnimate, 0);
    // A size that does not match the structure makes the call fail.
    ai.cbSize = 4;
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETANIMATION, sizeof ai, &ai, 0));
    ai.iMinAnimate = 1;
    ai.cbSize = sizeof ai;
    SystemParametersInfoW(SPI_SETANIMATION, sizeof ai, &ai, 0); // back, silently
    wintest::DrainQueue();
    // Holds one entry although the parameter was set twice, because the second call did not ask
    // for a message.
    EXPECT_EQ(heard, std::vector<WPARAM>{SPI_SETANIMATION});
    UINT v = 0;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &v, 0));
    EXPECT_EQ(v, 400u);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &v, 0));
    EXPECT_EQ(v, 3u);
    BOOL b = 0;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETDROPSHADOW, 0, &b, 0));
    EXPECT_EQ(b, 1);
    // An unknown parameter fails, while an unknown metric further down simply gives 0.
    EXPECT_FALSE(SystemParametersInfoW(0x7777, 0, &v, 0));
    EXPECT_EQ(GetDoubleClickTime(), 500u);
    EXPECT_EQ(GetSystemMetrics(SM_CXDRAG), 4);
    EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 20);
    EXPECT_EQ(GetSystemMetrics(12345), 0);
    EXPECT_FALSE(win::CompositionEnabled());
}

TEST_F(Desktop, HotKeysPostOneMessagePerPressAndFailWhenHeldElsewhere) {
    std::vector<std::pair<WPARAM, LPARAM>> got;
    wintest::LambdaWindow w([&](TMessage& m) {
        if (m.Msg == WM_HOTKEY) got.emplace_back(m.WParam, m.LParam);
        return false;
    });
    // The virtual-key codes of F9 and F10.
    constexpr UINT kF9 = 0x78, kF10 = 0x79;
    ASSERT_TRUE(RegisterHotKey(w.hwnd(), 7, MOD_CONTROL, kF9));
    EXPECT_TRUE(headless_->HotkeyGrabbed(MOD_CONTROL, kF9));
    EXPECT_FALSE(RegisterHotKey(w.hwnd(), 7, MOD_CONTROL, kF10)); // the id is taken
    headless_->HoldHotkeyElsewhere(MOD_CONTROL, kF10);
    // A free id this time, so the failure comes from the key being held by someone else, as the
    // error code says.
    EXPECT_FALSE(RegisterHotKey(w.hwnd(), 8, MOD_CONTROL, kF10));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_ALREADY_REGISTERED);
    headless_->InjectHotkey(MOD_CONTROL, kF9);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    // WPARAM is the id; LPARAM has the modifiers in its low word and the key in its high word,
    // here 0x00780002.
    EXPECT_EQ(got, (std::vector<std::pair<WPARAM, LPARAM>>{{7, MAKELPARAM(MOD_CONTROL, kF9)}}));
    ASSERT_TRUE(UnregisterHotKey(w.hwnd(), 7));
    EXPECT_FALSE(headless_->HotkeyGrabbed(MOD_CONTROL, kF9));
    EXPECT_FALSE(UnregisterHotKey(w.hwnd(), 7));
    // A window that goes away gives its hot keys back.
    HWND gone = AllocateHWnd([](TMessage&) {});
    // Never unregistered by hand: destroying the window must release the grab.
    ASSERT_TRUE(RegisterHotKey(gone, 1, MOD_ALT, kF9));
    DeallocateHWnd(gone);
    EXPECT_FALSE(headless_->HotkeyGrabbed(MOD_ALT, kF9));
}

// A stand-in for the desktop's media-key service.
struct FakeDesktopKeys : win::DesktopMediaKeys {
    // When false, Acquire turns the request down at once and is not counted.
    bool present = true;
    int acquired = 0, released = 0;
    // The callbacks handed over by the last Acquire. A test calls `pressed` to play a key press
    // and `refused` to play a late refusal.
    std::function<void(UINT)> pressed;
    std::function<void()> refused;
    bool Acquire(std::function<void(UINT)> p, std::function<void()> r) override {
        if (!present) return false;
        ++acquired;
        pressed = std::move(p);
        refused = std::move(r);
        return true;
    }
    // Drops only `pressed`; `refused` stays until the next Acquire replaces it.
    void Release() override {
        ++released;
        pressed = nullptr;
    }
};

TEST_F(Desktop, MediaKeysGoToCapturesFirstAndComeFromTheDesktopServiceWhereItRuns) {
    std::vector<WPARAM> hotkeys;
    wintest::LambdaWindow w([&](TMessage& m) {
        if (m.Msg == WM_HOTKEY) hotkeys.push_back(m.WParam);
        return false;
    });
    // Dispatches posted messages until the queue is empty, so results can be checked right after
    // it.
    auto pump = [] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    };
    auto service = std::make_shared<FakeDesktopKeys>();
    win::SetDesktopMediaKeys(service);
    // Play/pause comes from the service; volume up, which it does not serve, from a grab.
    std::vector<std::pair<UINT, bool>> seen;
    // Captured by reference: changing it later changes what the capture answers, and true keeps
    // the key from the hot keys.
    bool swallow = true;
    auto capture =
        win::CaptureMediaKeys({VK_MEDIA_PLAY_PAUSE, VK_VOLUME_UP, 'A'}, [&](const win::MediaKeyEvent& e) {
            seen.emplace_back(e.vk, e.released);
            return swallow;
        });
    ASSERT_NE(capture, nullptr);
    // 'A' is not a media key and is left out, while the other two keep their order.
    EXPECT_EQ(capture->Keys(), (std::vector<UINT>{VK_MEDIA_PLAY_PAUSE, VK_VOLUME_UP}));
    EXPECT_EQ(service->acquired, 1);
    EXPECT_FALSE(headless_->HotkeyGrabbed(0, VK_MEDIA_PLAY_PAUSE));
    EXPECT_TRUE(headless_->HotkeyGrabbed(0, VK_VOLUME_UP));
    // A hot key on a captured key shares it; the capture sees the key first.
    ASSERT_TRUE(RegisterHotKey(w.hwnd(), 3, 0, VK_MEDIA_PLAY_PAUSE));
    // Sharing is between a capture and a hot key; a second hot key on the same key is still
    // refused.
    EXPECT_FALSE(RegisterHotKey(w.hwnd(), 4, 0, VK_MEDIA_PLAY_PAUSE));
    // One press from the service reaches the capture as two events, a press and then a release.
    service->pressed(VK_MEDIA_PLAY_PAUSE);
    pump();
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, bool>>{{VK_MEDIA_PLAY_PAUSE, false},
                                                        {VK_MEDIA_PLAY_PAUSE, true}}));
    EXPECT_TRUE(hotkeys.empty()); // swallowed
    swallow = false;
    service->pressed(VK_MEDIA_PLAY_PAUSE);
    headless_->InjectHotkey(0, VK_VOLUME_UP); // no hot key there: the capture alone
    pump();
    EXPECT_EQ(hotkeys, (std::vector<WPARAM>{3}));
    // Two events for each of the two play/pause presses and one for the injected volume key, which
    // came without a release: 2 + 2 + 1.
    EXPECT_EQ(seen.size(), 5u);
    // The service is given back with its last user; the grab with the capture.
    capture.reset();
    // Hot key 3 still needs the service, so it is released only when that one is unregistered.
    EXPECT_EQ(service->released, 0);
    EXPECT_FALSE(headless_->HotkeyGrabbed(0, VK_VOLUME_UP));
    ASSERT_TRUE(UnregisterHotKey(w.hwnd(), 3));
    EXPECT_EQ(service->released, 1);
    // Without the service the key is grabbed; MOD_NOREPEAT drops repeats, releases never post.
    service->present = false;
    ASSERT_TRUE(RegisterHotKey(w.hwnd(), 5, MOD_NOREPEAT, VK_MEDIA_NEXT_TRACK));
    // The grab is found under modifier 0: MOD_NOREPEAT is not part of the key combination.
    EXPECT_TRUE(headless_->HotkeyGrabbed(0, VK_MEDIA_NEXT_TRACK));
    hotkeys.clear();
    // A press, a repeat and a release, in that order; only the first may post a message.
    headless_->InjectHotkey(0, VK_MEDIA_NEXT_TRACK);
    headless_->InjectHotkey(0, VK_MEDIA_NEXT_TRACK, false, true);
    headless_->InjectHotkey(0, VK_MEDIA_NEXT_TRACK, true);
    pump();
    EXPECT_EQ(hotkeys, (std::vector<WPARAM>{5}));
    ASSERT_TRUE(UnregisterHotKey(w.hwnd(), 5));

    // The service takes the keys at once and turns them down later (it answered late, or was
    // not there after all): the back end grabs them then, and a stale refusal changes nothing.
    service->present = true;
    ASSERT_TRUE(RegisterHotKey(w.hwnd(), 6, 0, VK_MEDIA_STOP));
    // Keeps the refusal callback of the first acquisition. The service is then released and
    // acquired again, which makes this copy outdated.
    auto stale = service->refused;
    ASSERT_TRUE(UnregisterHotKey(w.hwnd(), 6));
    ASSERT_TRUE(RegisterHotKey(w.hwnd(), 6, 0, VK_MEDIA_STOP));
    ASSERT_TRUE(RegisterHotKey(w.hwnd(), 7, 0, VK_MEDIA_PREV_TRACK));
    // One for the capture, one for each registration of hot key 6. Hot key 7 shares the last, and
    // the refused attempt was not counted.
    EXPECT_EQ(service->acquired, 3);
    stale();
    EXPECT_FALSE(headless_->HotkeyGrabbed(0, VK_MEDIA_STOP));
    // Must come before the refusal, so that the grab tried for this key then fails.
    headless_->HoldHotkeyElsewhere(0, VK_MEDIA_PREV_TRACK);
    // The current callback, unlike the outdated one, makes the back end grab the keys itself.
    service->refused();
    EXPECT_TRUE(headless_->HotkeyGrabbed(0, VK_MEDIA_STOP));
    hotkeys.clear();
    headless_->InjectHotkey(0, VK_MEDIA_STOP);
    pump();
    EXPECT_EQ(hotkeys, (std::vector<WPARAM>{6}));
    // The one held elsewhere stays registered, silent, and goes without asking anybody.
    const int released = service->released;
    ASSERT_TRUE(UnregisterHotKey(w.hwnd(), 7));
    ASSERT_TRUE(UnregisterHotKey(w.hwnd(), 6));
    EXPECT_EQ(service->released, released);
    EXPECT_FALSE(headless_->HotkeyGrabbed(0, VK_MEDIA_STOP));
    // The service is set apart from the back end, so TearDown does not remove it and the test has
    // to.
    win::SetDesktopMediaKeys(nullptr);
}

TEST_F(Desktop, WindowPropertiesByNameAndAtom) {
    wintest::LambdaWindow w(nullptr);
    // Made-up values: properties only store them, and the test compares them without following
    // them.
    HANDLE a = reinterpret_cast<HANDLE>(std::uintptr_t(0xA)),
           b = reinterpret_cast<HANDLE>(std::uintptr_t(0xB));
    // With no properties the callback does not run and the result is -1; otherwise the result is
    // the callback's last return value, as the 1 further down shows.
    EXPECT_EQ(EnumPropsExW(
                  w.hwnd(), [](HWND, LPWSTR, HANDLE, ULONG_PTR) { return BOOL(1); }, 0),
              -1);
    ASSERT_TRUE(SetPropW(w.hwnd(), u"ZolvDropTarget", a));
    ASSERT_TRUE(SetPropW(w.hwnd(), MAKEINTATOM(0xC123), b));
    EXPECT_EQ(GetPropW(w.hwnd(), u"ZOLVDROPTARGET"), a); // names ignore case
    EXPECT_EQ(GetPropW(w.hwnd(), MAKEINTATOM(0xC123)), b);
    ASSERT_TRUE(SetPropW(w.hwnd(), u"zolvdroptarget", b)); // replaces
    struct Seen {
        std::vector<UnicodeString> names;
        std::vector<HANDLE> data;
    } seen;
    EXPECT_EQ(EnumPropsExW(
                  w.hwnd(),
                  [](HWND, LPWSTR name, HANDLE d, ULONG_PTR p) {
                      auto* s = reinterpret_cast<Seen*>(p);
                      // A property set by atom arrives as a small number in the pointer, so it
                      // must be tested before it is read as a string.
                      s->names.push_back(IS_INTRESOURCE(name) ? UnicodeString(u"#") : UnicodeString(name));
                      s->data.push_back(d);
                      return BOOL(1);
                  },
                  reinterpret_cast<LPARAM>(&seen)),
              1);
    // Two entries, not three: the differently cased name replaced the value but kept its first
    // spelling. The atom comes first although it was set second.
    EXPECT_EQ(seen.names, (std::vector<UnicodeString>{u"#", u"ZolvDropTarget"}));
    // Removing returns the stored value, here the replacement, and does not free anything it
    // refers to.
    EXPECT_EQ(RemovePropW(w.hwnd(), u"ZolvDropTarget"), b);
    EXPECT_EQ(GetPropW(w.hwnd(), u"ZolvDropTarget"), nullptr);
    // An empty name and a null window are both refused.
    EXPECT_FALSE(SetPropW(w.hwnd(), u"", a));
    EXPECT_FALSE(SetPropW(nullptr, u"x", a));
}

} // namespace

TEST(SystemVersion, ProgramsWithoutAManifestSeeWindows8AndNoVisualStyles) {
    OSVERSIONINFOEXW ex{};
    // The size must be set before the call. It tells GetVersionExW whether the pointer leads to
    // the longer structure or the plain one, and another size such as 12 fails.
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
    // Version 6.2, build 9200, is Windows 8.
    EXPECT_EQ(ex.dwMajorVersion, 6u);
    EXPECT_EQ(ex.dwMinorVersion, 2u);
    EXPECT_EQ(ex.dwBuildNumber, 9200u);
    EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
    OSVERSIONINFOW plain{};
    plain.dwOSVersionInfoSize = sizeof plain;
    ASSERT_TRUE(GetVersionExW(&plain));
    EXPECT_EQ(plain.dwOSVersionInfoSize, sizeof plain);
    plain.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionExW(&plain));

    EXPECT_FALSE(IsThemeActive());
    // With visual styles off there is no theme data to open, so callers must expect null.
    EXPECT_EQ(OpenThemeData(nullptr, u"BUTTON"), nullptr);
}
