// The parent's picture behind a transparent control, headless: the parent's own painting lines
// up under the control, siblings below it show with PaintSiblings and those above never do, the
// rectangle clips, and a windowless child asking from its own painting ends.

#include "runtime/controls/VUX.Graphics.Background.h"

#include "platform/vcl/Controls.h"
#include "platform/win/WindowBackend.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using BackgroundRoot = PatternRoot;

class Solid : public TCustomControl {
public:
    Solid(TComponent* owner, TColor c) : TCustomControl(owner) { Brush()->SetColor(c); }
};

// Windowless: its background from the parent, then a one-pixel frame.
class SeeThrough : public TGraphicControl {
public:
    explicit SeeThrough(TComponent* owner) : TGraphicControl(owner) {}
    int paints = 0;

protected:
    void Paint() override {
        ++paints;
        acDrawTransparentControlBackground(this, Canvas()->Handle(), TRect(0, 0, Width(), Height()), false);
        Canvas()->Brush()->SetColor(clBlack);
        Canvas()->FrameRect(Rect(0, 0, Width(), Height()));
    }
};

// Filled with a marker colour.
class BackgroundSurface : public DibSurface {
public:
    static constexpr std::uint32_t kMarker = 0x00FF00FF;
    BackgroundSurface(int w, int h) : DibSurface(w, h, kMarker) {}
};

class TransparentBackground : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = win::SetWindowBackend(std::make_shared<win::HeadlessBackend>());
        root_ = std::make_unique<BackgroundRoot>();
        root_->SetBounds(300, 200, 200, 150);
        // z-order from the bottom: below, the control, above.
        below_ = Add<Solid>(TRect(20, 20, 90, 60), TColor(clLime));
        control_ = Add<Solid>(TRect(40, 30, 100, 70), TColor(clRed));
        above_ = Add<Solid>(TRect(80, 50, 130, 90), TColor(clYellow));
    }
    void TearDown() override {
        root_.reset();
        PumpMessages();
        win::SetWindowBackend(previous_);
    }
    template <class T, class... A> T* Add(TRect r, A&&... args) {
        auto* c = new T(root_.get(), std::forward<A>(args)...);
        c->SetBoundsRect(r);
        c->SetParent(root_.get());
        return c;
    }
    void Show() {
        root_->Show();
        PumpMessages();
    }
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<BackgroundRoot> root_;
    Solid *below_ = nullptr, *control_ = nullptr, *above_ = nullptr;
};

TEST_F(TransparentBackground, ParentAndSiblingsBelowLineUp) {
    Show();
    for (bool siblings : {false, true}) {
        BackgroundSurface s(60, 40);
        acDrawTransparentControlBackground(control_, s.dc(), TRect(0, 0, 60, 40), siblings);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                const int px = x + 40, py = y + 30;
                const bool underBelow = px < 90 && py < 60;
                const std::uint32_t want = siblings && underBelow ? ColorToRGB(clLime) : TestPattern(px, py);
                ASSERT_EQ(s.At(x, y), want) << x << "," << y << " siblings " << siblings;
            }
    }
    // The rectangle clips: nothing outside it, and the DC is as it was afterwards.
    BackgroundSurface s(60, 40);
    acDrawTransparentControlBackground(control_, s.dc(), TRect(10, 5, 30, 25), false);
    EXPECT_EQ(s.At(9, 5), BackgroundSurface::kMarker);
    EXPECT_EQ(s.At(30, 10), BackgroundSurface::kMarker);
    EXPECT_EQ(s.At(10, 5), TestPattern(50, 35));
    EXPECT_EQ(s.At(29, 24), TestPattern(69, 54));
    POINT org;
    GetWindowOrgEx(s.dc(), &org);
    EXPECT_EQ(org.x, 0);
    SetPixel(s.dc(), 59, 39, RGB(1, 2, 3)); // the clip is gone again
    EXPECT_EQ(s.At(59, 39), RGB(1, 2, 3));
}

TEST_F(TransparentBackground, NothingWithoutAVisiblePainter) {
    BackgroundSurface hidden(60, 40);
    acDrawTransparentControlBackground(control_, hidden.dc(), TRect(0, 0, 60, 40), true);
    EXPECT_EQ(hidden.At(30, 20), BackgroundSurface::kMarker); // the root's window is not shown

    Show();
    Solid orphan(nullptr, clNavy);
    orphan.SetBounds(0, 0, 10, 10);
    BackgroundSurface none(10, 10);
    acDrawTransparentControlBackground(&orphan, none.dc(), TRect(0, 0, 10, 10), true);
    EXPECT_EQ(none.At(5, 5), BackgroundSurface::kMarker);

    // Parented to the root's window, not to the control: the root paints, siblings never.
    std::unique_ptr<TWinControl> parented(TWinControl::CreateParented(root_->Handle()));
    parented->SetBounds(40, 30, 60, 40);
    BackgroundSurface s(60, 40);
    acDrawTransparentControlBackground(parented.get(), s.dc(), TRect(0, 0, 60, 40), true);
    EXPECT_EQ(s.At(0, 0), TestPattern(40, 30));
    EXPECT_EQ(s.At(59, 39), TestPattern(99, 69));
}

TEST_F(TransparentBackground, WindowlessChildAskingFromItsPaintEnds) {
    auto* glass = Add<SeeThrough>(TRect(150, 100, 190, 140));
    Show();
    BackgroundSurface s(200, 150);
    glass->paints = 0;
    root_->PaintTo(s.dc(), 0, 0);
    EXPECT_GT(glass->paints, 0);
    EXPECT_LE(glass->paints, 2);
    EXPECT_EQ(s.At(150, 100), RGB(0, 0, 0));          // its frame
    EXPECT_EQ(s.At(170, 120), TestPattern(170, 120)); // the parent's picture inside
}

} // namespace
