// Screen and monitors on injected monitor layouts of the headless back end: work areas, the
// nearest monitor for points, rectangles and windows off every screen, the taskbar, full-screen
// windows, DPI and the cursor.

#include "runtime/controls/VUX.Screen.h"

#include "platform/vcl/Controls.h"
#include "platform/win/WindowBackend.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

HWND MakeWindow(const char16_t* cls, TRect r) {
    static const ATOM atom = [] {
        WNDCLASSW wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ScreenTestWindow";
        return RegisterClassW(&wc);
    }();
    EXPECT_NE(atom, 0);
    if (std::u16string_view(cls) != u"ScreenTestWindow") {
        WNDCLASSW wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = cls;
        RegisterClassW(&wc); // again for a later test: already there
    }
    return CreateWindowExW(0, cls, u"", WS_POPUP, r.Left, r.Top, r.Width(), r.Height(), nullptr, nullptr,
                           nullptr, nullptr);
}

class Screen : public ::testing::Test {
protected:
    void SetUp() override {
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        PumpMessages();
        ScreenHelper()->EnumerateMonitors();
    }
    void TearDown() override {
        for (HWND w : windows_)
            DestroyWindow(w);
        win::SetWindowBackend(previous_);
        PumpMessages();
        ScreenHelper()->EnumerateMonitors();
    }
    // The layout reaches the helper as from a real desktop: a message to the message window.
    void Layout(std::vector<win::MonitorDesc> monitors) {
        headless_->SetMonitors(std::move(monitors));
        PumpMessages();
    }
    // A primary 1920x1080 with its panel at the bottom, and a 1280x1024 to its right, 200 pixels
    // higher, with a 50-pixel panel on its right edge.
    void TwoMonitors() {
        Layout({TestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true),
                TestMonitor({1920, -200, 3200, 824}, {1920, -200, 3150, 824}, false)});
    }
    HWND Window(const char16_t* cls, TRect r, bool foreground = false) {
        HWND w = MakeWindow(cls, r);
        windows_.push_back(w);
        ShowWindow(w, SW_SHOWNA);
        if (foreground) SetForegroundWindow(w);
        PumpMessages();
        return w;
    }
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    std::vector<HWND> windows_;
};

const TRect kPrimary(0, 0, 1920, 1080), kSecond(1920, -200, 3200, 824);

TEST_F(Screen, MonitorsBoundsAndWorkAreas) {
    TwoMonitors();
    TVUXScreenHelper* h = ScreenHelper();
    ASSERT_EQ(h->GetMonitorCount(), 2);
    EXPECT_EQ(h->GetMonitor(0)->Index(), 0);
    EXPECT_EQ(h->GetMonitor(1)->Index(), 1);
    EXPECT_EQ(h->GetMonitor(2), nullptr);
    EXPECT_TRUE(h->GetMonitor(0)->GetPrimary());
    EXPECT_FALSE(h->GetMonitor(1)->GetPrimary());
    EXPECT_EQ(h->GetMonitor(0)->GetWorkareaRect(), TRect(0, 0, 1920, 1040));
    EXPECT_EQ(h->GetMonitor(1)->GetBoundsRect(), kSecond);
    EXPECT_EQ(h->GetMonitor(1)->GetWorkareaRect(), TRect(1920, -200, 3150, 824));
    EXPECT_EQ(MonitorGetDefaultBounds(), kPrimary);
    EXPECT_EQ(MonitorGetWorkArea(TPoint(2000, 0)), TRect(1920, -200, 3150, 824));
    EXPECT_EQ(MonitorGetWorkArea(TPoint(10, 10)), TRect(0, 0, 1920, 1040));

    // Out of range: the primary monitor; its bounds as well.
    struct {
        Integer index;
        TRect bounds;
    } byIndex[] = {{-1, kPrimary}, {0, kPrimary}, {1, kSecond}, {2, kPrimary}};
    for (auto c : byIndex) {
        EXPECT_EQ(MonitorGetByIndex(c.index)->GetBoundsRect(), c.bounds) << c.index;
        EXPECT_EQ(MonitorGetBoundsByIndex(c.index), c.bounds) << c.index;
    }

    // A monitor unplugged: the list follows without a lookup missing first, and a handle from
    // before names nothing.
    TVUXMonitor* gone = h->GetMonitor(1);
    const HMONITOR old = gone->Handle();
    Layout({TestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)});
    EXPECT_EQ(h->GetMonitorCount(), 1);
    EXPECT_EQ(h->FindByHandle(old), nullptr);
    EXPECT_EQ(MonitorGetBoundsByIndex(1), kPrimary);
}

TEST_F(Screen, NearestMonitorOffEveryScreen) {
    TwoMonitors();
    struct {
        TPoint p;
        TRect bounds;
    } points[] = {
        {{10, 10}, kPrimary},      {{2000, -150}, kSecond},   {{-5000, 500}, kPrimary},
        {{10000, -3000}, kSecond}, {{1000, 90000}, kPrimary}, {{3300, 900}, kSecond},
    };
    for (auto c : points) {
        EXPECT_EQ(MonitorGetBounds(c.p), c.bounds) << c.p.X << "," << c.p.Y;
        EXPECT_EQ(ScreenHelper()->FindByPoint(c.p)->GetBoundsRect(), c.bounds) << c.p.X << "," << c.p.Y;
    }
    // Rectangles by their centre; the centre's halves cut towards zero.
    EXPECT_EQ(MonitorGet(TRect(1800, 0, 2200, 100))->GetBoundsRect(), kSecond);
    EXPECT_EQ(MonitorGet(TRect(-9000, -9000, -8000, -8000))->GetBoundsRect(), kPrimary);
    Layout({TestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1080}, true),
            TestMonitor({-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}, false)});
    EXPECT_EQ(MonitorGet(TRect(-1, 10, 0, 20))->GetBoundsRect(), kPrimary); // centre x 0, not -1
    EXPECT_EQ(MonitorGet(TRect(-3, 10, 0, 20))->GetBoundsRect(), TRect(-1280, 0, 0, 1024));

    // Windows: the monitor with most of the window, else the nearest one.
    TwoMonitors();
    struct {
        TRect r;
        TRect bounds;
    } windows[] = {
        {TRect(1800, 100, 2200, 400), kSecond},   // mostly on the second
        {TRect(5000, 5000, 5100, 5100), kSecond}, // far below right: nearest
        {TRect(-3000, -3000, -2900, -2900), kPrimary},
    };
    for (auto c : windows) {
        HWND w = Window(u"ScreenTestWindow", c.r);
        EXPECT_EQ(MonitorGetBounds(w), c.bounds) << c.r.Left;
        EXPECT_EQ(MonitorGet(w)->GetBoundsRect(), c.bounds) << c.r.Left;
    }
}

TEST_F(Screen, TaskbarAndDesktopClientArea) {
    // The headless default: one monitor with a 40-pixel panel at the bottom.
    TRect bar;
    EXPECT_EQ(MonitorGetTaskBarRect(bar), tbpBottom);
    EXPECT_EQ(bar, TRect(0, 1040, 1920, 1080));
    EXPECT_EQ(MonitorGetDesktopClientArea(TPoint(5, 5)), TRect(0, 0, 1920, 1040));

    struct Case {
        RECT work;
        TTaskBarPosition edge;
        TRect bar, client;
    } cases[] = {
        {{0, 0, 1880, 1080}, tbpRight, TRect(1880, 0, 1920, 1080), TRect(0, 0, 1880, 1080)},
        {{64, 0, 1920, 1080}, tbpLeft, TRect(0, 0, 64, 1080), TRect(64, 0, 1920, 1080)},
        {{0, 28, 1920, 1080}, tbpTop, TRect(0, 0, 1920, 28), TRect(0, 28, 1920, 1080)},
        // Two panels: the wider one is the taskbar.
        {{0, 28, 1920, 1032}, tbpBottom, TRect(0, 1032, 1920, 1080), TRect(0, 0, 1920, 1032)},
    };
    for (const Case& c : cases) {
        Layout({TestMonitor({0, 0, 1920, 1080}, c.work, true)});
        EXPECT_EQ(MonitorGetTaskBarRect(bar), c.edge) << c.work.left;
        EXPECT_EQ(bar, c.bar) << c.work.left;
        EXPECT_EQ(MonitorGetTaskBarRect(), c.edge);
        EXPECT_EQ(MonitorGetDesktopClientArea(TPoint(100, 100)), c.client) << c.work.left;
    }

    // A taskbar on the other monitor leaves this one whole.
    Layout({TestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1080}, true),
            TestMonitor({1920, 0, 3200, 1024}, {1920, 0, 3150, 1024}, false)});
    EXPECT_EQ(MonitorGetTaskBarRect(bar), tbpRight);
    EXPECT_EQ(bar, TRect(3150, 0, 3200, 1024));
    EXPECT_EQ(MonitorGetDesktopClientArea(TPoint(100, 100)), kPrimary);
    EXPECT_EQ(MonitorGetDesktopClientArea(TPoint(2000, 100)), TRect(1920, 0, 3150, 1024));

    // No panel anywhere: the desktop's last row, at the bottom.
    Layout({TestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1080}, true),
            TestMonitor({1920, -200, 3200, 824}, {1920, -200, 3200, 824}, false)});
    EXPECT_EQ(MonitorGetTaskBarRect(bar), tbpBottom);
    EXPECT_EQ(bar, TRect(0, 1079, 3200, 1080));
    EXPECT_EQ(MonitorGetDesktopClientArea(TPoint(100, 100)), TRect(0, 0, 1920, 1079));
    EXPECT_EQ(MonitorGetDesktopClientArea(TPoint(2000, 0)), kSecond);
}

TEST_F(Screen, FullScreenApplication) {
    TwoMonitors();
    EXPECT_FALSE(MonitorIsFullScreenApplicationRunning(nullptr)); // nothing in the foreground

    // The desktop covers the monitor but never counts.
    Window(u"Progman", kPrimary, true);
    EXPECT_FALSE(MonitorIsFullScreenApplicationRunning(nullptr));
    Window(u"workerw", kPrimary, true);
    EXPECT_FALSE(MonitorIsFullScreenApplicationRunning(nullptr));

    // Borderless and as large as the monitor: full screen wherever it sits on it; the size
    // counts against the bounds, not the work area.
    Window(u"ScreenTestWindow", TRect(0, 0, 1920, 1040), true);
    EXPECT_FALSE(MonitorIsFullScreenApplicationRunning(nullptr));
    Window(u"ScreenTestWindow", TRect(100, 60, 2020, 1140), true);
    EXPECT_TRUE(MonitorIsFullScreenApplicationRunning(nullptr));
    EXPECT_TRUE(MonitorIsFullScreenApplicationRunning(MonitorGetDefault()));
    EXPECT_FALSE(MonitorIsFullScreenApplicationRunning(ScreenHelper()->GetMonitor(1)));
    Window(u"ScreenTestWindow", TRect(1920, -200, 3200, 824), true);
    EXPECT_TRUE(MonitorIsFullScreenApplicationRunning(ScreenHelper()->GetMonitor(1)));
    EXPECT_FALSE(MonitorIsFullScreenApplicationRunning(MonitorGetDefault()));
}

TEST_F(Screen, DpiAndCursor) {
    win::DesktopSettings s;
    s.dpi = 144;
    headless_->SetSettings(s);
    TwoMonitors();
    // Monitors are in pixels at any DPI; the cursor's metrics follow it.
    EXPECT_EQ(MonitorGetBoundsByIndex(1), kSecond);
    EXPECT_EQ(MonitorGetWorkArea(TPoint(0, 0)), TRect(0, 0, 1920, 1040));
    EXPECT_EQ(MouseCursorSize(), TSize(48, 48));
    s.dpi = 96;
    headless_->SetSettings(s);
    PumpMessages();
    EXPECT_EQ(MouseCursorSize(), TSize(32, 32));

    HWND w = Window(u"ScreenTestWindow", TRect(2000, 100, 2300, 400));
    headless_->InjectMouseMove(POINT{2100, 150});
    PumpMessages();
    EXPECT_EQ(MouseCursorPos(), TPoint(2100, 150));
    EXPECT_EQ(MouseCurrentWindow(), w);
    EXPECT_EQ(MonitorGet(MouseCursorPos())->GetBoundsRect(), kSecond);
}

class ScreenRoot : public TWinControl {
public:
    ScreenRoot() : TWinControl(nullptr) {
        visible_ = false;
        controlStyle_ += csAcceptsControls;
    }

protected:
    void CreateParams(TCreateParams& p) override {
        TWinControl::CreateParams(p);
        p.Style = WS_POPUP;
        p.WndParent = nullptr;
    }
    bool ShowsWithoutParent() const override { return true; }
};

class Field : public TWinControl {
public:
    explicit Field(TComponent* owner) : TWinControl(owner) { SetTabStop(true); }
};

TEST_F(Screen, FocusedForm) {
    EXPECT_EQ(MonitorGetFocusedForm(), nullptr);
    ScreenRoot form;
    form.SetBounds(100, 100, 200, 100);
    auto* field = new Field(&form);
    field->SetBounds(5, 5, 50, 20);
    field->SetParent(&form);
    form.Show();
    PumpMessages();
    field->SetFocus();
    PumpMessages();
    ASSERT_TRUE(field->Focused());
    EXPECT_EQ(MonitorGetFocusedForm(), &form);
}

} // namespace
