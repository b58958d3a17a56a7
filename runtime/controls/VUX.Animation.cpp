/*
 * Moves timed animations from 0 to 1 and repaints their controls on the way. Run fixes the start
 * and finish times and hands the animation to the manager, whose timer calls Animate; this reads
 * the clock, bends the elapsed share through the transition curve and invalidates the control. The
 * manager's Draw then lets the control's animation put its current picture on a DC. An animation
 * ends through Terminate, which may free it, so nothing here touches an animation after that call.
 */
#include "runtime/controls/VUX.Animation.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/win/Clock.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <cmath>

ZOLV_CLASS_IMPL(TVUXAnimation)
ZOLV_CLASS_IMPL(TVUXFadingAnimation)
ZOLV_CLASS_IMPL(TVUXAnimationManager)

namespace {

TVUXAnimationManager* gManager = nullptr;

void FreeManager() {
    // The pointer is cleared before the manager is freed, so an animation destroyed meanwhile
    // finds no manager and does not call back into it.
    TVUXAnimationManager* m = gManager;
    gManager = nullptr;
    rtl::Free(m);
}

// Without the library's finalization, the manager goes among the static destructors: made after
// the message window, so freed before it.
struct ManagerOwner {
    ~ManagerOwner() { FreeManager(); }
};

UInt64 AnimationNowMs() {
    return win::GetClock().NowMs();
}

} // namespace

// Its timer lives on the message window (key 210): freed before it.
RTL_REGISTER_UNIT("ZOLV.Runtime", 230, "VUX.Animation", nullptr, &FreeManager);

// Each curve runs from 0 at x = 0 to 1 at x = 1. At x = 0.5 the power curve is already at 1 -
// (-0.5)^6, about 0.984, so it starts fast and ends slowly; tanh is at 0.5 there and steepest.
float acAnimationTransition(TVUXAnimationTransitionMode mode, float x) {
    switch (mode) {
    case ateLinear:
        return x;
    case ateAccelerateDecelerate:
        return float(1 - std::pow(double(x) - 1, 6));
    case ateTanh:
        return float((std::tanh(6.0 * x - 3) + std::tanh(3.0)) / (2 * std::tanh(3.0)));
    }
    return x;
}

// ---- TVUXAnimation ----

TVUXAnimation::TVUXAnimation(IVUXAnimateControl* control, Cardinal timeMs, TVUXAnimationTransitionMode mode)
    : control_(control), time_(timeMs), mode_(mode) {}

TVUXAnimation::~TVUXAnimation() {
    // An animation can be freed while it is still listed. The manager's Remove sees an animation
    // here, not a control, and just drops the entry.
    if (AnimationManagerExists()) AnimationManager().Remove(this);
}

void TVUXAnimation::InitializeTime() {
    const UInt64 now = AnimationNowMs();
    // Zero means not started. Otherwise the elapsed part is kept: started at 1000, last stepped at
    // 1050 and run again at 5000, the start moves to 4950 and a 200 ms animation ends at 5150.
    if (currentTime_ == 0) {
        startTime_ = now;
    } else {
        const UInt64 elapsed = currentTime_ - startTime_;
        startTime_ = now - elapsed;
        currentTime_ = now;
    }
    // The clock counts milliseconds: the duration needs no conversion.
    finishTime_ = startTime_ + time_;
}

void TVUXAnimation::Run() {
    InitializeTime();
    AnimationManager().Add(this);
}

void TVUXAnimation::RunImmediate() {
    // One step now, then the final state: waiting for the clock here would block the main
    // thread for the whole duration.
    InitializeTime();
    Animate();
    Terminate();
}

void TVUXAnimation::Terminate() {
    SetFinished(true);
    if (FreeOnTerminate) rtl::Free(this);
}

void TVUXAnimation::SetFinished(bool value) {
    // An unchanged value makes no step, so Terminate on a finished animation does not repaint
    // again. False starts over from zero, but does not put the animation back into the manager.
    if (value == finished_) return;
    currentTime_ = finishTime_;
    finished_ = value;
    if (!value) {
        currentTime_ = 0;
        InitializeTime();
    }
    Animate();
}

void TVUXAnimation::Animate() {
    // The cap at the finish time keeps x at 1 or below when a tick comes late: from 1000 to 1200,
    // a step at 1050 gives x = 0.25 and one at 1500 gives 1.
    const UInt64 t = std::min(AnimationNowMs(), finishTime_);
    currentTime_ = t;
    finished_ = finished_ || t >= finishTime_;
    if (finished_) currentTime_ = finishTime_;
    // A zero duration is complete at once (not 0 / 0).
    const float x = finishTime_ == startTime_
                        ? 1.0f
                        : float(double(currentTime_ - startTime_) / double(finishTime_ - startTime_));
    progress_ = acAnimationTransition(mode_, x);
    DoAnimate();
}

void TVUXAnimation::DoAnimate() {
    if (control_) control_->Invalidate();
}

bool TVUXAnimation::IsCompatible(const TVUXAnimation& other) const {
    return control_.Get() != other.control_.Get();
}

// ---- TVUXFadingAnimation ----

namespace {
TVUXBitmap& Allocate(TVUXBitmap& b, const TRect& r) {
    b.SetPixelFormat(pf32bit);
    b.SetSize(std::max(0, acRectWidth(r)), std::max(0, acRectHeight(r)));
    b.Reset();
    return b;
}
} // namespace

TVUXBitmap& TVUXFadingAnimation::AllocateFrame1(const TRect& r) {
    return Allocate(first_, r);
}
TVUXBitmap& TVUXFadingAnimation::AllocateFrame2(const TRect& r) {
    return Allocate(second_, r);
}

void TVUXFadingAnimation::Draw(HDC dc, const TRect& r) {
    const Integer w = acRectWidth(r), h = acRectHeight(r);
    if (acRectIsEmpty(r) || first_.Width() != w || first_.Height() != h || second_.Width() != w ||
        second_.Height() != h) {
        // This may free the object, so only the return can follow.
        Terminate();
        return;
    }
    TVUXBitmap mix(w, h, pf32bit, false);
    if (mix.Empty()) return;
    BitBlt(mix.Canvas(), 0, 0, w, h, first_.Canvas(), 0, 0, SRCCOPY);
    // The new look goes over a copy of the old one, the stronger the further the progress: 0.25
    // gives an alpha of 64.
    const Byte alpha = Byte(std::clamp<Int64>(Round(Progress() * 255.0), 0, 255));
    acAlphaBlend(mix.Canvas(), second_, mix.GetClientRect(), alpha, false);
    acAlphaBlend(dc, mix, r, 255, true);
}

// ---- TVUXAnimationManager ----

TVUXAnimationManager::TVUXAnimationManager() : TVUXTimerList(false) {
    SetInterval(1);
}

bool TVUXAnimationManager::CanAddObject(TObject* object) {
    auto* animation = dynamic_cast<TVUXAnimation*>(object);
    if (!animation) return false;
    // A control runs at most one animation, the newest.
    for (Integer i = Count(); i-- > 0;) {
        // Terminate calls the control and may free the animation, so the list can have lost more
        // than one entry since the last pass.
        if (i >= Count()) continue;
        auto* other = static_cast<TVUXAnimation*>(GetObject(i));
        if (other != animation && !other->IsCompatible(*animation)) {
            TVUXTimerList::Remove(other);
            other->Terminate();
        }
    }
    return true;
}

void TVUXAnimationManager::Remove(TObject* object) {
    ComPtr<IVUXAnimateControl> control;
    if (object && !dynamic_cast<TVUXAnimation*>(object) && Supports(object, control)) {
        for (Integer i = Count(); i-- > 0;) {
            if (i >= Count()) continue;
            auto* a = static_cast<TVUXAnimation*>(GetObject(i));
            if (a->Control() == control.Get()) {
                TVUXTimerList::Remove(a);
                a->Terminate();
            }
        }
    }
    TVUXTimerList::Remove(object);
}

bool TVUXAnimationManager::FindAnimation(IVUXAnimateControl* control, TVUXAnimation*& animation) const {
    for (Integer i = Count(); i-- > 0;)
        if (auto* a = static_cast<TVUXAnimation*>(GetObject(i)); a->Control() == control) {
            animation = a;
            return true;
        }
    return false;
}

bool TVUXAnimationManager::Draw(IVUXAnimateControl* control, HDC dc, const TRect& r) {
    TVUXAnimation* a = nullptr;
    if (!FindAnimation(control, a)) return false;
    a->Draw(dc, r);
    return true;
}

void TVUXAnimationManager::TimerObject(TObject* object) {
    auto* animation = static_cast<TVUXAnimation*>(object);
    animation->Animate();
    if (animation->Finished()) {
        // Out of the list first: an animation kept after it ends must not keep the timer going.
        TVUXTimerList::Remove(animation);
        animation->Terminate();
    }
}

TVUXAnimationManager& AnimationManager() {
    if (!gManager) {
        // The message window exists first, so this owner goes before it at exit.
        MessageWindow();
        static ManagerOwner owner;
        gManager = rtl::New<TVUXAnimationManager>();
    }
    return *gManager;
}
bool AnimationManagerExists() {
    return gManager != nullptr;
}
