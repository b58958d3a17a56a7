// A slider and a scroll bar on a headless scene window: presses, drags and releases from the
// headless desktop reach them through the scene controller, which holds the capture for the drag.

#include "shared/skins/scene/RUK.Scene.Controls.Sliders.h"

#include "platform/win/Messages.h"
#include "platform/win/WinInput.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"
#include "shared/skins/scene/RUK.Scene.Controller.h"
#include "shared/skins/scene/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sliderscontrollertest {

// Tests a slider and a scroll bar through simulated desktop input: cursor moves and button presses
// enter the headless desktop, arrive at the root window as messages, and WndProc offers them to
// the scene controller before the base class. The controller drives the controls of the layout,
// which read and write the two providers held by the fixture. SetUp attaches the controller to the
// window once the layout has its size; TearDown detaches it first, before the controller and the
// layout are destroyed.
class SlidersSceneWindow : public BareRoot {
public:
    TRUKSceneController* Controller = nullptr;

protected:
    void WndProc(TMessage& m) override {
        if (Controller && Controller->ProcessMessage(m)) return;
        BareRoot::WndProc(m);
    }
};

class SlidersWindowHost : public scenetest::TestHost {
public:
    // Answers null until the window has a handle, so the layout gets either an existing window or
    // none.
    HWND LayoutWindow() override { return Window && Window->HandleAllocated() ? Window->Handle() : nullptr; }
    TWinControl* Window = nullptr;
};

class SlidersScrollService : public TRUKBindingProviderCustomService, public IRUKBindingServiceActionScroll {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceActionScroll)
public:
    explicit SlidersScrollService(TComponent* owner) : TRUKBindingProviderCustomService(owner) {}
    void ScrollInfoGet(Integer& maximum, Integer& minimum, Integer& pageSize, Integer& step,
                       Integer& position) override {
        // The page is 0, so the whole range 0 to 100 can be scrolled and a click beside the thumb
        // moves by the step of 5.
        maximum = 100, minimum = 0, pageSize = 0, step = 5, position = Position;
    }
    void ScrollInfoSet(Integer& position) override {
        // Stores the position without notifying; a test calls the provider's Changed to have the
        // bar read it again.
        Position = position;
        ++Sets;
    }
    Integer Position = 0;
    int Sets = 0;
};

class SlidersScrollProvider : public TRUKCustomProvider {
public:
    SlidersScrollProvider() : TRUKCustomProvider(nullptr) {
        scroll = new SlidersScrollService(this);
        // The pin name has to match the one in NotifyPinChanged below and in the fixture's
        // LinkAdd.
        Binding()->RegisterService(u"Scroll", scroll);
    }
    // The service's position changed: the bar reads it again.
    void Changed() { Binding()->NotifyPinChanged(u"Scroll"); }
    SlidersScrollService* scroll;
};

// Scene at (100, 100), 200 x 100: a seek slider (0,0)-(100,10) on a slider provider of 0 … 200
// and a vertical bar (150,0)-(160,100).
class SlidersController : public HeadlessRootTest<SlidersSceneWindow> {
protected:
    void SetUp() override {
        HeadlessRootTest::SetUp();
        root_->SetBounds(100, 100, 200, 100);
        host.Window = root_.get();
        layout = std::make_unique<TRUKLayout>(&host);
        auto* client = new TRUKLayoutContainer(nullptr);
        client->SetAlignment(laClient);
        client->SetParent(layout.get());
        seek.SetPositionMax(200);
        // The drag test relies on this: the provider's position stays 0 until the button is
        // released.
        seek.SetPositionImmediateChanging(false);
        slider = new TRUKSliderHorizontal(nullptr);
        controlstest::MakeFrames(*slider->Skin(), 100, 10, {0x10, 0x20});
        controlstest::MakeFrames(*slider->SkinThumb(), 10, 10, {0x100000});
        slider->SetParent(client);
        slider->Bindings()->LinkAdd(&seek, u"Action", u"Action");
        bar = new TRUKScrollBar(nullptr);
        bar->PlaceInfo()->SetMargins(TRect(150, 0, 0, 0));
        bar->PlaceInfo()->SetSize(TSize(10, 100));
        controlstest::MakeFrames(*bar->Skin(), 10, 10, {0x30});
        controlstest::MakeFrames(*bar->SkinButtonUp(), 10, 10, {0x40});
        controlstest::MakeFrames(*bar->SkinButtonDown(), 10, 10, {0x50});
        controlstest::MakeFrames(*bar->SkinThumb(), 10, 10, {0x60});
        bar->SetParent(client);
        bar->Bindings()->LinkAdd(&scrollProvider, u"Scroll", u"Action");
        layout->Resize(TRect(0, 0, 200, 100));
        controller = std::make_unique<TRUKSceneController>(root_.get(), layout.get());
        root_->Controller = controller.get();
        Show();
    }
    void TearDown() override {
        // From here on, messages that arrive during the teardown go to the base window procedure
        // and not to a destroyed controller.
        root_->Controller = nullptr;
        // Capture and hover are kept by the shared RUKController(), so they are cleared before the
        // controls they may point at go away.
        RUKController()->SetMouseCapture(nullptr);
        RUKController()->SetHoverControl(nullptr);
        RUKController()->SetHoverLayoutItem(nullptr);
        // The controller was given a raw pointer to the layout, so it goes first.
        controller.reset();
        layout.reset();
        HeadlessRootTest::TearDown();
    }
    void MoveTo(TPoint p) {
        // Points are in scene coordinates; with the window at (100, 100), the point (50, 5)
        // becomes (150, 105) on the screen.
        SetCursorPos(100 + p.X, 100 + p.Y);
        PumpMessages();
    }
    void Button(bool down, TPoint p) {
        // The move is handled before the button changes, so the press or release happens at p.
        MoveTo(p);
        backend_->InjectButton(win::MouseButton::Left, down);
        PumpMessages();
    }
    void Advance(int ms) {
        // Steps of 10 ms with a pump after each let a repeating timer fire at its due times, where
        // one big jump could merge several ticks. The time is rounded up to a multiple of 10.
        for (int i = 0; i < ms; i += 10) {
            clock_.Advance(10);
            PumpMessages();
        }
    }

    SlidersWindowHost host;
    std::unique_ptr<TRUKLayout> layout;
    TRUKProviderSlider seek{nullptr};
    SlidersScrollProvider scrollProvider;
    TRUKSliderHorizontal* slider = nullptr;
    TRUKScrollBar* bar = nullptr;
    std::unique_ptr<TRUKSceneController> controller;
};

TEST_F(SlidersController, ADragHoldsTheCaptureBeyondTheSliderAndSetsTheProviderOnRelease) {
    ASSERT_EQ(slider->BoundsRect(), TRect(0, 0, 100, 10));
    Button(true, TPoint(50, 5));
    EXPECT_EQ(RUKController()->MouseCapture(), slider);
    EXPECT_TRUE(slider->Moving());
    // Dragged far past the end and below the slider: still the slider's drag, clamped.
    MoveTo(TPoint(140, 60));
    EXPECT_FLOAT_EQ(slider->MovingPosition(), 100);
    EXPECT_FLOAT_EQ(seek.Position(), 0) << "not before the release";
    Button(false, TPoint(140, 60));
    EXPECT_FALSE(slider->Moving());
    EXPECT_EQ(RUKController()->MouseCapture(), nullptr);
    // The drag ended at 100 %, which is 200 on the provider's scale of 0 to 200.
    EXPECT_FLOAT_EQ(seek.Position(), 200);
    EXPECT_FLOAT_EQ(slider->GetPosition(), 100);

    // The wheel over the slider steps the provider back.
    const LPARAM screen = MAKELPARAM(WORD(100 + 50), WORD(100 + 5));
    // The message carries screen coordinates, and the pointer was left at (140, 60), off the
    // slider, so the position is spelled out here. Sending it directly lets the test see the
    // result 1, handled.
    EXPECT_EQ(SendMessageW(root_->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(-120))), screen), 1);
    EXPECT_LT(seek.Position(), 200);
    EXPECT_TRUE(slider->HintAtWheelShown());
    Advance(600);
    EXPECT_FALSE(slider->HintAtWheelShown());
}

TEST_F(SlidersController, APageClickOnTheBarRepeatsUntilTheThumbReachesThePointer) {
    SlidersScrollService& s = *scrollProvider.scroll;
    scrollProvider.Changed();
    ASSERT_TRUE(bar->Enabled());
    // Each step is applied by the provider and read back, as a list would.
    Button(true, TPoint(155, 70));
    EXPECT_EQ(RUKController()->MouseCapture(), bar);
    EXPECT_EQ(s.Position, 5);
    // Holds the button for 40 * 60 = 2400 ms. Buttons and thumb leave 100 - 30 = 70 pixels of
    // travel for 100 positions, so the thumb, 10 to 20 at the start, covers y = 70 at a position
    // of about 75, and the repeat ends there.
    for (int i = 0; i < 40; ++i) {
        scrollProvider.Changed();
        Advance(60);
    }
    Button(false, TPoint(155, 70));
    // The press itself set the position once, so more than 2 means at least two repeats.
    EXPECT_GT(s.Sets, 2) << "held: repeated";
    EXPECT_LT(s.Position, 100) << "stopped once the thumb came under the pointer";
    const TRect thumb = bar->ViewInfo()->Thumbnail()->Bounds;
    EXPECT_LE(thumb.Top, 70);
    EXPECT_GE(thumb.Bottom, 60);
    EXPECT_EQ(RUKController()->MouseCapture(), nullptr);
}

} // namespace sliderscontrollertest
