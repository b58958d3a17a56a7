#include "runtime/controls/VUX.Animation.h"

#include "platform/gdi/tests/TestDib.h"
#include "platform/win/Clock.h"
#include "platform/win/WinUser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

class FakeControl : public TInterfacedObject, public IVUXAnimateControl {
    ZOLV_CLASS(FakeControl, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IVUXAnimateControl)
public:
    int invalidations = 0;
    std::vector<float> progress;
    TVUXAnimation* watched = nullptr;
    void Invalidate() override {
        ++invalidations;
        if (watched) progress.push_back(watched->Progress());
    }
};
ZOLV_CLASS_IMPL(FakeControl)

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = win::SetClock(&clock_); }
    void TearDown() override {
        Pump();
        win::SetClock(previous_);
    }
    // Runs due timers of this thread.
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, 1 /* PM_REMOVE */))
            DispatchMessageW(&msg);
    }
    win::FakeClock clock_{5000};
    win::Clock* previous_ = nullptr;
    ComPtr<FakeControl> control_{new FakeControl};
};

TEST_F(AnimationTest, Curves) {
    EXPECT_FLOAT_EQ(acAnimationTransition(ateTanh, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(acAnimationTransition(ateAccelerateDecelerate, 0.5f), 0.984375f);
    EXPECT_FLOAT_EQ(acAnimationTransition(ateLinear, 0.25f), 0.25f);
    EXPECT_NEAR(acAnimationTransition(ateTanh, 0), 0, 1e-6);
    EXPECT_NEAR(acAnimationTransition(ateTanh, 1), 1, 1e-6);
}

TEST_F(AnimationTest, ZeroDurationFinishesOnItsFirstStep) {
    auto* a = new TVUXAnimation(control_.Get(), 0, ateLinear);
    a->FreeOnTerminate = false;
    a->Run();
    clock_.Advance(20);
    Pump();
    EXPECT_TRUE(a->Finished());
    EXPECT_EQ(a->Progress(), 1.0f);
    EXPECT_EQ(AnimationManager().Count(), 0);
    EXPECT_FALSE(AnimationManager().Enabled());
    rtl::Free(a);
}

TEST_F(AnimationTest, TimerDrivesProgressOnTheFakeClock) {
    auto* a = new TVUXAnimation(control_.Get(), 200, ateLinear);
    a->FreeOnTerminate = false;
    control_->watched = a;
    a->Run();
    EXPECT_TRUE(AnimationManager().Enabled());
    clock_.Advance(50);
    Pump();
    ASSERT_FALSE(control_->progress.empty());
    EXPECT_FLOAT_EQ(control_->progress.back(), 0.25f);
    clock_.Advance(100);
    Pump();
    EXPECT_FLOAT_EQ(control_->progress.back(), 0.75f);
    EXPECT_FALSE(a->Finished());
    clock_.Advance(500);
    Pump();
    EXPECT_TRUE(a->Finished());
    EXPECT_FLOAT_EQ(control_->progress.back(), 1.0f);
    EXPECT_FALSE(AnimationManager().Enabled());

    // A restart keeps nothing of the finished run.
    a->SetFinished(false);
    EXPECT_FALSE(a->Finished());
    EXPECT_FLOAT_EQ(a->Progress(), 0.0f);
    control_->watched = nullptr;
    rtl::Free(a);
}

TEST_F(AnimationTest, ANewerAnimationOfTheSameControlEndsTheOlder) {
    auto* first = new TVUXAnimation(control_.Get(), 1000, ateLinear);
    first->FreeOnTerminate = false;
    first->Run();
    clock_.Advance(100);
    Pump();
    control_->watched = first;
    auto* second = new TVUXAnimation(control_.Get(), 1000, ateLinear);
    second->Run(); // the first's last step paints its final state
    EXPECT_TRUE(first->Finished());
    EXPECT_FLOAT_EQ(control_->progress.back(), 1.0f);
    TVUXAnimation* found = nullptr;
    ASSERT_TRUE(AnimationManager().FindAnimation(control_.Get(), found));
    EXPECT_EQ(found, second);
    control_->watched = nullptr;
    // Removing the control ends (and frees) its animation.
    AnimationManager().Remove(static_cast<TObject*>(control_.Get()));
    EXPECT_FALSE(AnimationManager().FindAnimation(control_.Get(), found));
    EXPECT_EQ(AnimationManager().Count(), 0);
    rtl::Free(first);
}

TEST_F(AnimationTest, RunImmediateRunsWithoutTheTimer) {
    auto* a = new TVUXAnimation(control_.Get(), 300, ateLinear);
    control_->watched = a;
    a->RunImmediate(); // the clock does not move; the final state is painted, then it is freed
    control_->watched = nullptr;
    ASSERT_EQ(control_->progress.size(), 2u);
    EXPECT_FLOAT_EQ(control_->progress.front(), 0.0f);
    EXPECT_FLOAT_EQ(control_->progress.back(), 1.0f);
    EXPECT_EQ(AnimationManager().Count(), 0);
}

TEST_F(AnimationTest, FadingDrawMixesFramesAndEndsOnResize) {
    auto* fade = new TVUXFadingAnimation(control_.Get(), 100, ateLinear);
    const TRect r(0, 0, 4, 4);
    acFillRect(fade->AllocateFrame1(r).Canvas(), r, clRed);
    fade->FirstFrame().MakeOpaque();
    acFillRect(fade->AllocateFrame2(r).Canvas(), r, clBlue);
    fade->SecondFrame().MakeOpaque();
    fade->Run();
    clock_.Advance(50);
    Pump();
    zolv::gditest::Dib d(4, 4);
    ASSERT_TRUE(AnimationManager().Draw(control_.Get(), d.dc, r));
    const std::uint32_t p = d.At(1, 1);
    const int red = (p >> 16) & 0xFF, blue = p & 0xFF;
    EXPECT_NEAR(red, 127, 2);
    EXPECT_NEAR(blue, 128, 2);
    EXPECT_EQ(p >> 24, 255u);
    // A resized control: the fade ends at its next paint.
    EXPECT_TRUE(AnimationManager().Draw(control_.Get(), d.dc, TRect(0, 0, 3, 3)));
    TVUXAnimation* found = nullptr;
    EXPECT_FALSE(AnimationManager().FindAnimation(control_.Get(), found));
}

} // namespace

// A process that ends without finalizing the library frees the animation manager, then the
// message window; whoever asks for the window after that gets none, never freed memory (ASan
// fails the child on any use after free).
TEST(AnimationAtExitDeathTest, LateCallersAfterTheWindowIsFreedGetNone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh child: the window is made in it
    EXPECT_EXIT(
        {
            // Registered before the window exists, so it runs after the window's own exit step.
            std::atexit([] {
                if (MessageWindow() != nullptr || AnimationManagerExists()) std::_Exit(3);
            });
            ComPtr<FakeControl> control(new FakeControl);
            auto* running = new TVUXAnimation(control.Get(), 1000, ateLinear);
            running->Run(); // the manager's timer is set on the window
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
