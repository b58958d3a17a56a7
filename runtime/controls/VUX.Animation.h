#pragma once
// Short visual transitions of controls: an animation has a duration, a transition curve and a
// progress from 0 to 1, and asks its control to repaint at every step; the fading animation
// cross-fades the control's look before and after a state change. One process-wide manager
// drives every running animation from a timer on the main thread's message loop.
//
// Time is the platform's replaceable clock in milliseconds (win::GetClock), so tests move it
// by hand and pump messages (the manager's timer is a timer of the message window).
//
// Threading: main thread only (the manager's timer runs in the main thread's message loop).

#include "platform/rtl/Interfaces.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.Classes.h"

#include <memory>
#include <vector>

struct IVUXAnimateControl : IUnknown {
    ZOLV_INTERFACE(IVUXAnimateControl, "{49F437A3-B40C-4463-81E3-9F4462D956FD}")
    virtual void Invalidate() = 0;
};

enum TVUXAnimationTransitionMode { ateLinear, ateAccelerateDecelerate, ateTanh };

// The curve of a transition mode at x in 0..1.
float acAnimationTransition(TVUXAnimationTransitionMode mode, float x);

class TVUXAnimation : public TVUXUnknownObject {
    ZOLV_CLASS(TVUXAnimation, TVUXUnknownObject)
public:
    bool FreeOnTerminate = true;

    TVUXAnimation(IVUXAnimateControl* control, Cardinal timeMs, TVUXAnimationTransitionMode mode);
    ~TVUXAnimation() override;

    IVUXAnimateControl* Control() const { return control_.Get(); }
    UInt64 CurrentTime() const { return currentTime_; }
    UInt64 StartTime() const { return startTime_; }
    UInt64 FinishTime() const { return finishTime_; }
    bool Finished() const { return finished_; }
    float Progress() const { return progress_; }
    Cardinal Time() const { return time_; }

    // Starts the animation in the manager (ending other animations of the same control).
    void Run();
    // Runs every step at once, then terminates.
    void RunImmediate();
    // Finishes; frees the animation when FreeOnTerminate.
    void Terminate();
    void SetFinished(bool value);
    void Animate();

    virtual bool IsCompatible(const TVUXAnimation& other) const;
    virtual void Draw(HDC dc, const TRect& r) {}

protected:
    virtual void DoAnimate();

private:
    void InitializeTime();

    ComPtr<IVUXAnimateControl> control_;
    UInt64 currentTime_ = 0;
    bool finished_ = false;
    UInt64 finishTime_ = 0;
    float progress_ = 0;
    UInt64 startTime_ = 0;
    Cardinal time_;
    TVUXAnimationTransitionMode mode_;
};

// Cross-fades two pictures of a control.
class TVUXFadingAnimation : public TVUXAnimation {
    ZOLV_CLASS(TVUXFadingAnimation, TVUXAnimation)
public:
    using TVUXAnimation::TVUXAnimation;
    TVUXBitmap& FirstFrame() { return first_; }
    TVUXBitmap& SecondFrame() { return second_; }
    // Sized to R and cleared: paint the old (1) or new (2) look into it.
    TVUXBitmap& AllocateFrame1(const TRect& r);
    TVUXBitmap& AllocateFrame2(const TRect& r);
    // Ends the animation when R no longer matches the frames.
    void Draw(HDC dc, const TRect& r) override;

private:
    TVUXBitmap first_, second_;
};

// Drives the running animations: a timer list (ticking as often as the platform's timers allow)
// whose step calls Animate on each animation, newest first, and ends those that finished.
class TVUXAnimationManager : public TVUXTimerList {
    ZOLV_CLASS(TVUXAnimationManager, TVUXTimerList)
public:
    TVUXAnimationManager();

    // For a control (an object with IVUXAnimateControl): terminates its animations; then the
    // object leaves the list.
    void Remove(TObject* object) override;
    bool FindAnimation(IVUXAnimateControl* control, TVUXAnimation*& animation) const;
    // Draws the control's running animation; false when it has none.
    bool Draw(IVUXAnimateControl* control, HDC dc, const TRect& r);
    bool Enabled() const { return GetEnabled() && Count() > 0; }

protected:
    // Only animations; ends running animations of the same control first.
    bool CanAddObject(TObject* object) override;
    void TimerObject(TObject* object) override;
};

// The process-wide manager, created on first use.
TVUXAnimationManager& AnimationManager();
// Whether the manager exists (animations freed at shut-down do not create it).
bool AnimationManagerExists();
