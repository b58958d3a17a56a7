// The skinned hint window, headless on an injected layout of two monitors: its size for one and
// several lines, where it lands against the monitor's edges, the floating placements, the same
// hint asked for twice, and its rounded shape.

#include "runtime/controls/VUX.HintWindow.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/NumberConv.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/controls/VUX.Styles.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace hintwindowtest {

// The hint style's background colours (index 0 and 1: its gradient's ends), for the test on the
// X server, whose unit cannot include the styles beside the forms.
TColor StyleHintBackground(int index) {
    return acGlobalSource()->StyleHint()->GetColor(index == 0 ? 1 : 2);
}

class VuxHintWindow : public ::testing::Test {
protected:
    void SetUp() override {
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        // A primary 1920x1080 and a 1280x1024 to its right.
        headless_->SetMonitors({TestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true),
                                TestMonitor({1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, false)});
        Pump();
        ScreenHelper()->EnumerateMonitors();
        hint_ = std::make_unique<TVUXHintWindow>(nullptr);
    }
    void TearDown() override {
        hint_.reset();
        Pump();
        win::SetWindowBackend(previous_);
        Pump();
        ScreenHelper()->EnumerateMonitors();
    }
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    TSize Text(const UnicodeString& s) { return WideTextSize(ScreenHintFont()->Handle(), s); }
    TRect OnScreen() {
        RECT r{};
        GetWindowRect(hint_->Handle(), &r);
        return TRect(r.left, r.top, r.right, r.bottom);
    }

    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<TVUXHintWindow> hint_;
};

TEST_F(VuxHintWindow, SizeForOneAndSeveralLines) {
    const TSize one = Text(u"Next track");
    ASSERT_GT(one.cx, 0);
    EXPECT_EQ(hint_->CalcHintRect(1000, u"Next track", nullptr), TRect(0, 0, one.cx + 16, one.cy + 6));

    const TSize first = Text(u"Artist: Someone"), second = Text(u"Album");
    EXPECT_EQ(hint_->CalcHintRect(1000, u"Artist: Someone\r\nAlbum", nullptr),
              TRect(0, 0, std::max(first.cx, second.cx) + 16, 2 * one.cy + 6));

    // Words wrap at the width asked for.
    const TRect wrapped =
        hint_->CalcHintRect(120, u"a rather long hint that cannot fit on one line", nullptr);
    EXPECT_LE(wrapped.Width(), 120 + 16);
    EXPECT_GE(wrapped.Height(), 3 * one.cy + 6);
    EXPECT_EQ((wrapped.Height() - 6) % one.cy, 0);

    // On the screen the window is 4 pixels higher than asked.
    hint_->ActivateHint(Bounds(100, 100, one.cx + 16, one.cy + 6), u"Next track");
    EXPECT_EQ(OnScreen(), Bounds(100, 100, one.cx + 16, one.cy + 10));
    EXPECT_TRUE(IsWindowVisible(hint_->Handle()));
    EXPECT_EQ(GetWindowLongPtrW(hint_->Handle(), GWL_STYLE) & ~LONG_PTR(WS_VISIBLE), LONG_PTR(WS_POPUP));
}

TEST_F(VuxHintWindow, StaysOnTheMonitorOfItsTopLeftCorner) {
    struct Case {
        const char* what;
        TRect asked, shown;
    } cases[] = {
        {"fits", Bounds(100, 100, 116, 19), Bounds(100, 100, 116, 23)},
        {"past the right edge", Bounds(1850, 100, 116, 19), Bounds(1804, 100, 116, 23)},
        {"past the bottom, over the panel", Bounds(100, 1070, 116, 19), Bounds(100, 1057, 116, 23)},
        {"second monitor, past its corner", Bounds(3150, 1010, 116, 19), Bounds(3084, 1001, 116, 23)},
        {"larger than the monitor", Bounds(50, 50, 2500, 1200), Bounds(0, 0, 2500, 1204)},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new text each time: the same hint while visible would stay where it is.
        hint_->ActivateHint(c.asked, u"hint " + IntToStr(++n));
        EXPECT_EQ(OnScreen(), c.shown) << c.what;
        EXPECT_EQ(hint_->BoundsRect(), c.shown) << c.what;
    }
}

TEST_F(VuxHintWindow, TheSameHintAgainDoesNotMoveIt) {
    hint_->ActivateHint(Bounds(100, 100, 116, 19), u"Volume 40%");
    hint_->ActivateHint(Bounds(300, 300, 116, 19), u"Volume 40%");
    EXPECT_EQ(OnScreen(), Bounds(100, 100, 116, 23));
    hint_->ActivateHint(Bounds(300, 300, 116, 19), u"Volume 45%");
    EXPECT_EQ(OnScreen(), Bounds(300, 300, 116, 23));
    EXPECT_EQ(hint_->HintText(), u"Volume 45%");

    hint_->Hide();
    EXPECT_FALSE(IsWindowVisible(hint_->Handle()));
    EXPECT_EQ(OnScreen(), Bounds(300, 300, 116, 23)) << "hidden where it was";
    hint_->ActivateHint(Bounds(500, 500, 116, 19), u"Volume 45%");
    EXPECT_TRUE(IsWindowVisible(hint_->Handle())) << "a hidden hint shows again";
    EXPECT_EQ(OnScreen(), Bounds(500, 500, 116, 23));
}

// At a popup scale of 2 the hint's text and paddings are twice as big.
TEST_F(VuxHintWindow, SizeFollowsThePopupScale) {
    const TRect one = hint_->CalcHintRect(1000, u"Next track", nullptr);
    vuxSetPopupScale(2);
    const TRect two = hint_->CalcHintRect(1000, u"Next track", nullptr);
    vuxSetPopupScale(1);
    EXPECT_NEAR(two.Height(), 2 * one.Height(), 2);
    EXPECT_NEAR(two.Width(), 2 * one.Width(), 8);
}

TEST_F(VuxHintWindow, FloatingHintsAroundARectangle) {
    const UnicodeString text = u"Drop to add";
    const TRect size = hint_->CalcHintRect(GetSystemMetrics(SM_CXSCREEN) / 3, text, nullptr);
    const Integer w = size.Width(), h = size.Height();
    const TRect r(500, 400, 600, 420);
    struct Case {
        TVUXHintWindowHorzAlignment horz;
        TVUXHintWindowVertAlignment vert;
        Integer x, y;
    } cases[] = {
        {hwhaLeft, hwvaBelow, 492, 425},
        {hwhaCenter, hwvaOver, (1100 - w) / 2, (820 - h) / 2},
        {hwhaRight, hwvaAbove, 600 - w, 400 - h - 5},
    };
    for (const Case& c : cases) {
        hint_->Hide();
        hint_->ShowFloatHint(text, r, c.horz, c.vert);
        EXPECT_EQ(OnScreen(), Bounds(c.x, c.y, w, h + 4)) << int(c.horz) << int(c.vert);
    }
    hint_->Hide();
    hint_->ShowFloatHint(text, TPoint(700, 300));
    EXPECT_EQ(OnScreen(), Bounds(700, 300, w, h + 4));
}

TEST_F(VuxHintWindow, TakesTheRoundedShapeOfTheHintStyleForItsSize) {
    // A larger radius than the default style's, so that whole corner pixels fall outside.
    TVUXStyleHint* style = acGlobalSource()->StyleHint();
    struct Radius {
        TVUXStyleHint* style;
        Integer saved;
        ~Radius() { style->RoundRadius = saved; }
    } radius{style, style->RoundRadius};
    style->RoundRadius = 8;
    auto inside = [&](int x, int y) {
        HRGN rgn = CreateRectRgn(0, 0, 0, 0);
        EXPECT_NE(GetWindowRgn(hint_->Handle(), rgn), ERROR);
        const bool in = PtInRegion(rgn, x, y) != 0;
        DeleteObject(rgn);
        return in;
    };
    hint_->ActivateHint(Bounds(100, 100, 116, 19), u"Rounded");
    EXPECT_TRUE(inside(58, 11));
    EXPECT_TRUE(inside(1, 11));
    EXPECT_TRUE(inside(58, 22));
    EXPECT_FALSE(inside(0, 11)) << "the border's outer column is cut";
    EXPECT_FALSE(inside(1, 1));
    EXPECT_FALSE(inside(115, 22));
    EXPECT_FALSE(inside(115, 1));

    // A new size takes a new shape.
    hint_->ActivateHint(Bounds(100, 100, 200, 36), u"Rounded and larger");
    EXPECT_TRUE(inside(190, 20));
    EXPECT_TRUE(inside(150, 38));
    EXPECT_FALSE(inside(199, 39));
}

} // namespace hintwindowtest
