// The hint manager, headless on the fake clock: a hint after HintPause over a control, moved to
// the next control after HintShortPause, hidden after HintHidePause and at once by a click,
// following the items of a list control, asked again for its text on a refresh, and the hint
// window's own picture.

#include "platform/vcl/Hints.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/tests/TestRoot.h"

#include "platform/gdi/SysColors.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

namespace vcl_hints_test {

namespace {

constexpr int X0 = 300, Y0 = 200; // on the headless screen, so the hint stays where it is put

class Box : public TGraphicControl {
public:
    explicit Box(TComponent* owner) : TGraphicControl(owner) {}
};

// A list of 10-pixel items whose hint is the item under the pointer.
class List : public TCustomControl {
public:
    explicit List(TComponent* owner) : TCustomControl(owner) {}
    bool refuse = false;
    void Dispatch(TMessage& m) override {
        if (m.Msg == CM_HINTSHOW) {
            auto* info = reinterpret_cast<THintInfo*>(m.LParam);
            const int item = info->CursorPos.Y / 10;
            info->CursorRect = Rect(0, item * 10, Width(), item * 10 + 10);
            info->HintStr = u"item " + IntToStrU(item);
            m.Result = refuse ? 1 : 0;
            return;
        }
        TCustomControl::Dispatch(m);
    }
    static UnicodeString IntToStrU(int v) {
        std::string s = std::to_string(v);
        return UnicodeString(s.begin(), s.end());
    }
};

class Hints : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        hints_ = std::make_unique<THintManager>();
        vcl::SetHintManager(hints_.get());
    }
    void TearDown() override {
        root_.reset();
        hints_.reset();
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (hints_) hints_->ProcessMessage(m);
            if (vcl::PreTranslateKeyMessage(m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    void MoveTo(int x, int y) {
        headless_->InjectMouseMove({X0 + x, Y0 + y});
        Pump();
    }
    void Wait(std::uint64_t ms) {
        clock_.Advance(ms);
        Pump();
    }
    // The hint text showing, "" for none.
    std::string Shown() {
        if (!hints_->HintShowing()) return "";
        const UnicodeString& t = hints_->HintWindow()->HintText();
        return std::string(t.begin(), t.end());
    }
    TestRoot* MakeRoot() {
        root_ = std::make_unique<TestRoot>();
        root_->SetBounds(X0, Y0, 300, 200);
        return root_.get();
    }
    template <class T> T* Child(TWinControl* parent, TRect r, const char16_t* hint) {
        auto* c = new T(parent);
        c->SetBoundsRect(r);
        c->SetHint(hint);
        c->SetShowHint(true);
        c->SetParent(parent);
        return c;
    }
    win::FakeClock clock_;
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<THintManager> hints_;
    std::unique_ptr<TestRoot> root_;
};

TEST_F(Hints, AppearsAfterThePauseMovesAfterTheShortOneAndHides) {
    TestRoot* root = MakeRoot();
    Child<Box>(root, Bounds(10, 10, 50, 50), u"Volume|Drag to change the volume");
    Child<Box>(root, Bounds(100, 10, 50, 50), u"Balance");
    root->Show();
    Pump();
    MoveTo(20, 20);
    EXPECT_EQ(hints_->Hint(), u"Drag to change the volume") << "the long part is the status text";
    Wait(499);
    EXPECT_EQ(Shown(), "");
    Wait(1);
    EXPECT_EQ(Shown(), "Volume");
    const TRect r = hints_->HintWindow()->BoundsRect();
    EXPECT_EQ(r.Left, X0 + 20);
    EXPECT_GT(r.Top, Y0 + 20) << "below the pointer";
    // Moving inside the control keeps the hint.
    MoveTo(30, 30);
    Wait(100);
    EXPECT_EQ(Shown(), "Volume");
    // Another control while a hint shows: after the short pause.
    MoveTo(110, 20);
    Wait(49);
    EXPECT_EQ(Shown(), "");
    Wait(1);
    EXPECT_EQ(Shown(), "Balance");
    // The hide pause ends it, and resting there does not bring it back.
    Wait(2499);
    EXPECT_EQ(Shown(), "Balance");
    Wait(1);
    EXPECT_EQ(Shown(), "");
    Wait(5000);
    EXPECT_EQ(Shown(), "");
    // A control without ShowHint (the root) has none.
    MoveTo(200, 150);
    Wait(1000);
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(hints_->HintControl(), nullptr);
}

TEST_F(Hints, AClickHidesTheHintAtOnce) {
    TestRoot* root = MakeRoot();
    Child<Box>(root, Bounds(10, 10, 50, 50), u"Play");
    root->Show();
    Pump();
    MoveTo(20, 20);
    Wait(500);
    ASSERT_EQ(Shown(), "Play");
    headless_->InjectButton(win::MouseButton::Left, true);
    Pump();
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(hints_->HintControl(), nullptr);
    headless_->InjectButton(win::MouseButton::Left, false);
    Pump();
    // A click while the hint waits for its pause ends it too.
    MoveTo(30, 30);
    Wait(200);
    headless_->InjectButton(win::MouseButton::Left, true);
    headless_->InjectButton(win::MouseButton::Left, false);
    Pump();
    Wait(1000);
    EXPECT_EQ(Shown(), "");
    // ShowHint off: nothing comes back.
    hints_->SetShowHint(false);
    MoveTo(25, 25);
    Wait(1000);
    EXPECT_EQ(Shown(), "");
}

TEST_F(Hints, ARefreshAsksTheControlAgainOnlyWhileItsHintShows) {
    TestRoot* root = MakeRoot();
    Box* next = Child<Box>(root, Bounds(10, 10, 50, 50), u"Next track: One");
    root->Show();
    Pump();
    // Nothing showing: a refresh shows nothing.
    MoveTo(20, 20);
    hints_->RefreshHint();
    EXPECT_EQ(Shown(), "");
    Wait(500);
    ASSERT_EQ(Shown(), "Next track: One");
    // The answer changes while the hint shows (the track after the current one changed).
    next->SetHint(u"Next track: Two");
    EXPECT_EQ(Shown(), "Next track: One") << "the hint keeps its text until asked";
    hints_->RefreshHint();
    EXPECT_EQ(Shown(), "Next track: Two");
    EXPECT_EQ(hints_->HintWindow()->BoundsRect().Left, X0 + 20) << "still at the pointer";
    // Once hidden, a refresh does not bring it back.
    Wait(2500);
    ASSERT_EQ(Shown(), "");
    next->SetHint(u"Next track: Three");
    hints_->RefreshHint();
    EXPECT_EQ(Shown(), "");
}

TEST_F(Hints, HintsFollowTheItemsOfAList) {
    TestRoot* root = MakeRoot();
    auto* list = Child<List>(root, Bounds(10, 10, 100, 100), u"unused");
    root->Show();
    Pump();
    MoveTo(20, 22); // item 1
    Wait(500);
    EXPECT_EQ(Shown(), "item 1");
    MoveTo(60, 28); // the same item
    Wait(500);
    EXPECT_EQ(Shown(), "item 1");
    MoveTo(60, 35); // item 2, after the short pause
    Wait(50);
    EXPECT_EQ(Shown(), "item 2");
    // A control that refuses in CM_HINTSHOW shows nothing.
    list->refuse = true;
    MoveTo(60, 65);
    Wait(500);
    EXPECT_EQ(Shown(), "");
}

TEST_F(Hints, AHintNearTheScreensEdgeStaysOnTheWorkArea) {
    TestRoot* root = MakeRoot();
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({X0, Y0}, MONITOR_DEFAULTTONEAREST), &mi));
    const RECT work = mi.rcWork;
    root->SetBounds(work.right - 60, work.bottom - 30, 60, 30);
    auto* box = Child<Box>(root, Bounds(0, 0, 60, 30), u"A rather long hint that cannot fit at the edge");
    root->Show();
    Pump();
    headless_->InjectMouseMove({work.right - 10, work.bottom - 10});
    Pump();
    Wait(500);
    ASSERT_TRUE(hints_->HintShowing());
    EXPECT_EQ(hints_->HintControl(), box);
    const TRect r = hints_->HintWindow()->BoundsRect();
    EXPECT_LE(r.Right, work.right);
    EXPECT_GE(r.Left, work.left);
    EXPECT_LE(r.Bottom, work.bottom - 10) << "above the pointer when there is no room below";
}

TEST_F(Hints, TheHintWindowDrawsItsTextOnItsBackground) {
    THintWindow window(nullptr);
    const TRect size = window.CalcHintRect(400, u"Shuffle", nullptr);
    EXPECT_GT(size.Width(), 20);
    EXPECT_GT(size.Height(), 8);
    EXPECT_LT(size.Width(), 400);
    // Long text wraps at the width asked for.
    const TRect wrapped = window.CalcHintRect(80, u"Repeat the whole playlist when it ends", nullptr);
    EXPECT_LE(wrapped.Width(), 80);
    EXPECT_GT(wrapped.Height(), size.Height());

    window.ActivateHint(Bounds(X0, Y0, size.Width(), size.Height()), u"Shuffle");
    EXPECT_TRUE(window.IsShowing());
    TBitmap bmp(size.Width(), size.Height());
    window.PaintTo(bmp.Canvas(), 0, 0);
    const TColor bk = TColor(ColorToRGB(clInfoBk));
    int background = 0, ink = 0;
    for (int y = 0; y < size.Height(); ++y)
        for (int x = 0; x < size.Width(); ++x) {
            const TColor c = bmp.Canvas()->Pixels(x, y);
            if (c == bk)
                ++background;
            else if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 100)
                ++ink;
        }
    EXPECT_GT(background, size.Width() * size.Height() / 2);
    EXPECT_GT(ink, 10) << "the text is drawn";
    window.ReleaseHint();
    EXPECT_FALSE(window.IsShowing());
}

} // namespace

} // namespace vcl_hints_test
