// Buttons, switches, the animator and the animation manager on the fake clock.

#include "shared/skins/scene/RUK.Scene.Controls.Buttons.h"

#include "platform/vcl/Menus.h"
#include "runtime/controls/VUX.Controls.h"
#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "shared/skins/scene/tests/ControlsTestSupport.h"

#include <cstdlib>
#include <vector>

namespace {

using controlstest::MakeFrames;
using controlstest::MakeGreyFrames;
using controlstest::SceneFixture;
using controlstest::TestProvider;

// ---- Animation manager

class CountingObject : public TInterfacedObject, public IRUKAnimatedObject {
    ZOLV_INTERFACES(TInterfacedObject, IRUKAnimatedObject)
public:
    // `steps` is the number of ProcessFrame calls up to and including the one that returns false.
    // With `leaves` false the object ends without removing itself, which tests the manager's own
    // removal. The log is borrowed and must outlive the object.
    CountingObject(std::vector<int>* log, int id, int steps, bool leaves = true)
        : log_(log), id_(id), steps_(steps), leaves_(leaves) {}
    bool ProcessFrame() override {
        log_->push_back(id_);
        // The decrement comes first, so 1 step ends on the first call, while 2 steps return true
        // once and end on the second.
        if (--steps_ > 0) return true;
        // This removal runs inside the manager's own ProcessFrame, so the list shrinks while the
        // manager is stepping through it.
        if (leaves_) RUKAnimationManager()->Remove(this);
        return false;
    }

private:
    std::vector<int>* log_;
    int id_;
    int steps_;
    bool leaves_;
};

// The manager is reached through a global accessor, so the test needs it empty at the start and
// has to leave it empty. The three objects live on the stack and must be out of the list before
// the function returns.
TEST(AnimationManager, StepsInListOrder_AnObjectThatEndsLetsTheNextMoveUp) {
    TRUKAnimationManager* m = RUKAnimationManager();
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->GetEnabled()) << "no objects, no timer";
    std::vector<int> log;
    CountingObject a(&log, 1, 1), b(&log, 2, 2), c(&log, 3, 1, false);
    m->Add(&a);
    EXPECT_TRUE(m->GetEnabled());
    m->Add(&b);
    // Adding `a` again must not give it a second entry: four Add calls leave three objects.
    m->Add(&a);
    m->Add(&c);
    EXPECT_EQ(m->Count(), 3) << "an object is listed once";

    m->ProcessFrame();
    // a ends and leaves, b moves into its place and is stepped in the same tick; c ends without
    // leaving and is taken out all the same.
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(m->Count(), 1);
    m->ProcessFrame();
    // Only `b` is left for the second tick. Its counter goes from 1 to 0, so it logs once more,
    // removes itself and leaves the list empty, which also turns the timer off.
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 2}));
    EXPECT_EQ(m->Count(), 0);
    EXPECT_FALSE(m->GetEnabled());
}

// ---- Animator

class AnimatorTest : public SceneFixture {};

// With three frames the index wraps after 2, so four intervals starting from frame 0 give 1, 2, 0,
// 1.
TEST_F(AnimatorTest, CyclesFramesOnItsIntervalWhileEnabled) {
    auto* animator = Place(new TRUKAnimator(nullptr), 0, 0);
    MakeGreyFrames(*animator->Skin(), 4, 4, 3);
    // A negative interval is stored as 0, and an interval of 0 means no animation even though the
    // control is enabled.
    animator->SetAnimationInterval(-5);
    EXPECT_EQ(animator->AnimationInterval(), 0);
    EXPECT_FALSE(animator->Animating());
    animator->SetAnimationInterval(100);
    ASSERT_TRUE(animator->Animating());

    std::vector<Integer> frames;
    for (int i = 0; i < 4; ++i) {
        Advance(100);
        frames.push_back(animator->FrameIndex());
    }
    EXPECT_EQ(frames, (std::vector<Integer>{1, 2, 0, 1}));
    animator->SetEnabled(false);
    // Three more intervals would bring an enabled animator back to frame 1 as well, since 1 + 3
    // wraps to 1 over three frames.
    Advance(300);
    EXPECT_EQ(animator->FrameIndex(), 1);

    scenetest::Surface surface(10, 10);
    layout.Paint(surface.DC());
    // Painting checks that the frame held in FrameIndex is the one drawn: this grey is the one
    // expected for frame 1.
    EXPECT_EQ(surface.At(1, 1), 0x202020u);
}

// ---- Buttons

class ButtonTest : public SceneFixture {
protected:
    // Builds a button whose state follows the provider's `Int` and whose flashing follows its
    // `Bool`. Every button made in one test shares that provider, so a single SetInt reaches them
    // all.
    template <class T> T* MakeButton(Integer frames) {
        auto* b = Place(new T(nullptr), 10, 10);
        MakeGreyFrames(*b->Skin(), 8, 8, frames);
        b->Bindings()->LinkAdd(&provider, u"Int", u"State");
        b->Bindings()->LinkAdd(&provider, u"Bool", u"Flashing");
        return b;
    }
    TestProvider provider;
};

// One row of the frame table. `Hot` is fed through the Flashing link and not by hovering, and
// `Expected` counts from the start of the whole strip, not from the start of the state.
struct FrameCase {
    const char* Name;
    bool IsSwitch;
    Integer Frames;
    Integer State;
    bool Hot;
    bool Pressed;
    bool Enabled;
    Integer Expected;
};

// The rows expect four frames per state (normal, hot, pressed, disabled) when the count divides by
// 4, otherwise three without a disabled one. The index is state x frames per state + offset: 12
// frames, state 2, hot is 2 x 4 + 1 = 9. With 7 frames there are two full states, so state 2 falls
// back to state 0. Disabled outranks hot, and pressed outranks hot.
TEST_F(ButtonTest, FrameIndexByStatePressHoverAndFrames) {
    const FrameCase cases[] = {
        {"12 frames, state 2, hot", false, 12, 2, true, false, true, 9},
        {"12 frames, state 3 has no frames: state 0", false, 12, 3, true, false, true, 1},
        {"12 frames, negative state: state 0", false, 12, -1, false, false, true, 0},
        {"12 frames, pressed in state 1", false, 12, 1, false, true, true, 6},
        {"12 frames, disabled in state 1", false, 12, 1, true, false, false, 7},
        {"6 frames: 3 per state, disabled shows normal", false, 6, 0, false, false, false, 0},
        {"6 frames, state 1 pressed", false, 6, 1, true, true, true, 5},
        {"7 frames, state 1 hot", false, 7, 1, true, false, true, 4},
        {"3 frames: pressed", false, 3, 0, false, true, true, 2},
        {"switch, 6 frames, state 1 hot", true, 6, 1, true, false, true, 4},
        {"switch, 7 frames, state 2 lacks frames", true, 7, 2, false, false, true, 0},
        {"switch, 8 frames, state 1 disabled", true, 8, 1, false, false, false, 7},
    };
    for (const FrameCase& c : cases) {
        // The cast gives both branches of the conditional a common pointer type.
        TRUKCustomButton* b = c.IsSwitch ? static_cast<TRUKCustomButton*>(MakeButton<TRUKSwitch>(c.Frames))
                                         : MakeButton<TRUKButton>(c.Frames);
        provider.Int = c.State;
        provider.SetBool(c.Hot);
        b->SetPressed(c.Pressed);
        b->SetEnabled(c.Enabled);
        EXPECT_EQ(b->DrawingFrameIndex(), c.Expected) << c.Name;
        // Each row has its own button at the same place, bound to the same provider, so the old
        // one goes before the next is made.
        delete b;
    }
}

// Eight frames make two states of four. State stays 0 here, so the frames seen are 0 to 3: normal,
// hot, pressed and disabled.
TEST_F(ButtonTest, HoverPressAndReleaseDrawTheirFrames_AClickRunsTheAction) {
    auto* b = MakeButton<TRUKButton>(8);
    b->Bindings()->LinkAdd(&provider, u"Action", u"Action");
    EXPECT_EQ(b->Cursor(), crHandPoint);
    RUKController()->SetHoverControl(b);
    EXPECT_EQ(b->DrawingFrameIndex(), 1);
    b->MouseDown(mbLeft, {}, 3, 3);
    EXPECT_TRUE(b->Pressed());
    EXPECT_EQ(b->DrawingFrameIndex(), 2);
    b->MouseUp(mbLeft, {}, 3, 3);
    EXPECT_FALSE(b->Pressed());
    // The pointer is still over the button after the release, so it falls back to the hot frame
    // and not to the normal one.
    EXPECT_EQ(b->DrawingFrameIndex(), 1);
    EXPECT_EQ(provider.Actions, 1);

    b->MouseDown(mbRight, {}, 3, 3);
    EXPECT_FALSE(b->Pressed()) << "only the left button presses";
    b->MouseDown(mbLeft, {}, 3, 3);
    // The button is hovered and pressed at this moment, so frame 3 also shows that disabled
    // outranks both.
    b->SetEnabled(false);
    EXPECT_FALSE(b->Pressed()) << "disabling lets go of the press";
    EXPECT_EQ(b->DrawingFrameIndex(), 3);
}

TEST_F(ButtonTest, SwitchFollowsTheStateItsActionToggles) {
    auto* s = MakeButton<TRUKSwitch>(6);
    s->Bindings()->LinkAdd(&provider, u"Action", u"Action");
    // The action flips `Int` between 0 and 1, and the State link brings the new value back to the
    // switch. With three frames per state, state 1 starts at frame 3.
    provider.OnAction = [this] { provider.SetInt(1 - provider.Int); };
    EXPECT_EQ(s->DrawingFrameIndex(), 0);
    s->MouseDown(mbLeft, {}, 1, 1);
    s->MouseUp(mbLeft, {}, 1, 1);
    EXPECT_EQ(provider.Int, 1);
    EXPECT_EQ(s->DrawingFrameIndex(), 3);
    s->MouseDown(mbLeft, {}, 1, 1);
    s->MouseUp(mbLeft, {}, 1, 1);
    EXPECT_EQ(s->DrawingFrameIndex(), 0);
}

// Channel of 0xRRGGBB.
int Channel(std::uint32_t rgb, int shift) {
    // Shift 16 gives red, 8 green and 0 blue: 0xFF8000 at shift 8 yields 0x80, or 128.
    return int((rgb >> shift) & 0xFF);
}

// The step is the weight of the old frame: 6 shows it whole, 0 shows only the new one, and each
// manager tick takes one off. At step 3 the alpha is 255 x 3 / 6 = 127.5, rounded to 128, so red
// and blue are mixed about evenly.
TEST_F(ButtonTest, NewStateFadesFromTheOldFrameOverSixTicks) {
    auto* b = Place(new TRUKButton(nullptr), 0, 0);
    // State 0 red, state 1 blue (frames 0 and 3 of three per state).
    MakeFrames(*b->Skin(), 8, 8, {0xFF0000, 0, 0, 0x0000FF, 0, 0});
    b->Bindings()->LinkAdd(&provider, u"Int", u"State");
    provider.SetInt(1);
    ASSERT_EQ(b->DrawingFrameIndex(), 3);
    EXPECT_EQ(b->PrevDrawingFrameIndex(), 0);
    EXPECT_EQ(b->FadingStep(), 6);
    EXPECT_TRUE(RUKAnimationManager()->Contains(b));

    scenetest::Surface surface(8, 8);
    layout.Paint(surface.DC());
    EXPECT_EQ(surface.At(4, 4), 0xFF0000u) << "the fade starts on the old frame";

    std::vector<Integer> steps;
    for (int i = 0; i < 3; ++i) {
        Advance(TRUKAnimationManager::Interval);
        steps.push_back(b->FadingStep());
    }
    EXPECT_EQ(steps, (std::vector<Integer>{5, 4, 3}));
    EXPECT_EQ(b->GetAnimateAlpha(), 128) << "255 x 3 / 6, rounded";
    layout.Paint(surface.DC());
    const std::uint32_t mid = surface.At(4, 4);
    // The tolerance of 2 leaves room for rounding in the blend.
    EXPECT_NEAR(Channel(mid, 16), 127, 2);
    EXPECT_NEAR(Channel(mid, 0), 126, 2);

    // Three ticks take the step from 3 to 0, but the button stays in the manager until one further
    // tick finds nothing left to do.
    Advance(3 * TRUKAnimationManager::Interval);
    EXPECT_EQ(b->FadingStep(), 0);
    Advance(TRUKAnimationManager::Interval);
    EXPECT_FALSE(RUKAnimationManager()->Contains(b)) << "the tick after the last step ends the fade";
    EXPECT_FALSE(RUKAnimationManager()->GetEnabled());
    layout.Paint(surface.DC());
    EXPECT_EQ(surface.At(4, 4), 0x0000FFu);
}

// A fade starts only when the new frame is the first of a state: 0 to 1 on hover changes at once,
// while 1 back to 0 fades.
TEST_F(ButtonTest, HoverWithinAStateAndDisabledFadingChangeFramesAtOnce) {
    auto* b = MakeButton<TRUKButton>(8);
    RUKController()->SetHoverControl(b);
    EXPECT_EQ(b->FadingStep(), 0) << "the hot frame is no state's first frame";
    RUKController()->SetHoverControl(nullptr);
    EXPECT_EQ(b->FadingStep(), 6) << "back to the state's first frame fades";

    // The flag is global, so it is off only around the state change. The fade begun above still
    // stands at step 6 here, so the checks below also show that a change without fading ends a
    // running one.
    acEngineFadingEnabled = false;
    provider.SetInt(1);
    acEngineFadingEnabled = true;
    EXPECT_EQ(b->DrawingFrameIndex(), 4);
    EXPECT_EQ(b->FadingStep(), 0);
    EXPECT_FALSE(RUKAnimationManager()->Contains(b));
}

TEST_F(ButtonTest, AControlFreedMidFadeLeavesTheManager) {
    auto* b = MakeButton<TRUKButton>(8);
    auto* other = MakeButton<TRUKSwitch>(6);
    // Both controls follow the same provider, so one change starts two fades.
    provider.SetInt(1);
    ASSERT_TRUE(RUKAnimationManager()->Contains(b));
    ASSERT_TRUE(RUKAnimationManager()->Contains(other));
    delete b;
    EXPECT_FALSE(RUKAnimationManager()->Contains(b));
    Advance(TRUKAnimationManager::Interval);
    EXPECT_EQ(other->FadingStep(), 5) << "the others go on";
    delete other;
    EXPECT_FALSE(RUKAnimationManager()->GetEnabled());
}

// The hold action first runs 1000 ms after the press and then every 100 ms: nothing at 990, one at
// 1000, and three more in the next 300 give 4.
TEST_F(ButtonTest, HoldRepeatsTheHoldActionAndSuppressesTheClick) {
    auto* b = MakeButton<TRUKButton>(8);
    b->Bindings()->LinkAdd(&provider, u"Action", u"Action");
    b->Bindings()->LinkAdd(&provider, u"Hold", u"ActionOnHold");
    // MouseDown is called directly here, so hover and capture, which the hold depends on, are set
    // by hand.
    RUKController()->SetHoverControl(b);
    RUKController()->SetMouseCapture(b);
    b->MouseDown(mbLeft, {}, 2, 2);
    ASSERT_TRUE(b->HoldTimerRunning());
    Advance(990);
    EXPECT_EQ(provider.Holds, 0);
    Advance(10);
    EXPECT_EQ(provider.Holds, 1);
    EXPECT_TRUE(b->Held());
    Advance(300);
    EXPECT_EQ(provider.Holds, 4);

    RUKController()->SetHoverControl(nullptr);
    Advance(200);
    EXPECT_EQ(provider.Holds, 4) << "only while the pointer is over the button";
    // The pointer is brought back before the release, so the missing click can only come from the
    // hold and not from releasing outside the button.
    RUKController()->SetHoverControl(b);
    b->MouseUp(mbLeft, {}, 2, 2);
    EXPECT_FALSE(b->HoldTimerRunning());
    EXPECT_EQ(provider.Actions, 0) << "a hold is no click";
    Advance(500);
    EXPECT_EQ(provider.Holds, 4);

    // A short press clicks; losing the capture stops the hold and the press.
    b->MouseDown(mbLeft, {}, 2, 2);
    b->MouseUp(mbLeft, {}, 2, 2);
    EXPECT_EQ(provider.Actions, 1);
    b->MouseDown(mbLeft, {}, 2, 2);
    // The count still rises from 4 to 5: the hold due 1000 ms after the press runs once, and after
    // it the timer is off and the button is up.
    RUKController()->SetMouseCapture(nullptr);
    Advance(1000);
    EXPECT_EQ(provider.Holds, 5);
    EXPECT_FALSE(b->HoldTimerRunning());
    EXPECT_FALSE(b->Pressed());
}

// Without a hold action the left button opens the menu. Once ActionOnHold is linked the left
// button is taken, and the menu moves to the right one.
TEST_F(ButtonTest, PopupMenuTakesTheButtonTheActionLeavesFree) {
    auto* b = MakeButton<TRUKButton>(8);
    TPopupMenu menu(nullptr);
    EXPECT_FALSE(b->CanShowCustomPopupMenu(mbLeft)) << "no menu";
    b->SetPopupMenu(&menu);
    EXPECT_TRUE(b->CanShowCustomPopupMenu(mbLeft));
    EXPECT_FALSE(b->CanShowCustomPopupMenu(mbRight));
    b->Bindings()->LinkAdd(&provider, u"Hold", u"ActionOnHold");
    EXPECT_FALSE(b->CanShowCustomPopupMenu(mbLeft));
    EXPECT_TRUE(b->CanShowCustomPopupMenu(mbRight));
    // The button belongs to the fixture's layout and outlives the local menu, so the menu is
    // detached before it is destroyed.
    b->SetPopupMenu(nullptr);
}

} // namespace

namespace {

// ---- Skin XML

TEST(ButtonsSkin, TheLayoutCreatesButtonsByClassName) {
    scenetest::TestHost host;
    // LoadFromSkin asks the host for this name to choose the XML document, so it has to be set
    // before loading.
    host.DocumentName = u"Controls";
    TRUKLayout layout(&host);
    TRUKSkinResources resources;
    resources.Files().AddFromFile(UnicodeString(u"" ZOLV_TEST_SOURCE_DIR) + u"/data/Controls.xml");
    TRUKSchema schema(&resources);
    layout.LoadFromSkin(&schema);
    TRUKLayoutCustomItem* item = nullptr;
    ASSERT_TRUE(layout.Find(u"Panel", item));
    auto* panel = rtl::As<TRUKLayoutContainer>(item);
    ASSERT_TRUE(panel);
    // More controls may follow, but the first three are checked by index, so their order in the
    // XML matters.
    ASSERT_GE(panel->GetControlCount(), 3);
    EXPECT_TRUE(rtl::As<TRUKButton>(panel->GetControl(0)));
    EXPECT_TRUE(rtl::As<TRUKSwitch>(panel->GetControl(1)));
    auto* animator = rtl::As<TRUKAnimator>(panel->GetControl(2));
    ASSERT_TRUE(animator);
    EXPECT_EQ(animator->AnimationInterval(), 150);
    EXPECT_EQ(panel->GetControl(1)->PlaceInfo()->Margins(), TRect(20, 2, 0, 0));
}

} // namespace
