#include "runtime/controls/VUX.Animation.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/win/Clock.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <cmath>

ZOLV_CLASS_IMPL(TVUXAnimation)
ZOLV_CLASS_IMPL(TVUXFadingAnimation)

namespace {

std::unique_ptr<TVUXAnimationManager> gManager;
TVUXAnimationManager* gManagerForTimer = nullptr;

UInt64 Now() {
    return win::GetClock().NowMs();
}

} // namespace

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
    if (AnimationManagerExists()) AnimationManager().Remove(this);
}

void TVUXAnimation::InitializeTime() {
    const UInt64 now = Now();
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
    const UInt64 t = std::min(Now(), finishTime_);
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
        Terminate();
        return;
    }
    TVUXBitmap mix(w, h, pf32bit, false);
    if (mix.Empty()) return;
    BitBlt(mix.Canvas(), 0, 0, w, h, first_.Canvas(), 0, 0, SRCCOPY);
    const Byte alpha = Byte(std::clamp<Int64>(Round(Progress() * 255.0), 0, 255));
    acAlphaBlend(mix.Canvas(), second_, mix.GetClientRect(), alpha, false);
    acAlphaBlend(dc, mix, r, 255, true);
}

// ---- TVUXAnimationManager ----

TVUXAnimationManager::TVUXAnimationManager() = default;

TVUXAnimationManager::~TVUXAnimationManager() {
    if (timerId_) KillTimer(nullptr, timerId_);
    if (gManagerForTimer == this) gManagerForTimer = nullptr;
    // Animations still running end with the manager.
    while (!objects_.empty()) {
        TVUXAnimation* a = objects_.back();
        objects_.pop_back();
        a->Terminate();
    }
}

void TVUXAnimationManager::TimerProc(HWND, UINT, UINT_PTR, DWORD) {
    if (gManagerForTimer) gManagerForTimer->Timer();
}

void TVUXAnimationManager::UpdateTimer() {
    if (!objects_.empty() && !timerId_) {
        gManagerForTimer = this;
        // Ticks as often as the platform's timers allow.
        timerId_ = SetTimer(nullptr, 0, 1, &TVUXAnimationManager::TimerProc);
    } else if (objects_.empty() && timerId_) {
        KillTimer(nullptr, timerId_);
        timerId_ = 0;
    }
}

bool TVUXAnimationManager::CanAddObject(TVUXAnimation* animation) {
    // A control runs at most one animation, the newest.
    for (std::size_t i = objects_.size(); i-- > 0;) {
        if (i >= objects_.size()) continue;
        TVUXAnimation* other = objects_[i];
        if (other != animation && !other->IsCompatible(*animation)) {
            objects_.erase(objects_.begin() + std::ptrdiff_t(i));
            other->Terminate();
        }
    }
    return true;
}

void TVUXAnimationManager::Add(TVUXAnimation* animation) {
    if (!animation || !CanAddObject(animation)) return;
    objects_.push_back(animation);
    UpdateTimer();
}

void TVUXAnimationManager::Remove(TVUXAnimation* animation) {
    objects_.erase(std::remove(objects_.begin(), objects_.end(), animation), objects_.end());
    UpdateTimer();
}

void TVUXAnimationManager::Remove(IUnknown* object) {
    ComPtr<IVUXAnimateControl> control;
    if (object && Supports(object, control)) {
        for (std::size_t i = objects_.size(); i-- > 0;) {
            if (i >= objects_.size()) continue;
            TVUXAnimation* a = objects_[i];
            if (a->Control() == control.Get()) {
                objects_.erase(objects_.begin() + std::ptrdiff_t(i));
                a->Terminate();
            }
        }
    }
    UpdateTimer();
}

bool TVUXAnimationManager::FindAnimation(IVUXAnimateControl* control, TVUXAnimation*& animation) const {
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it)
        if ((*it)->Control() == control) {
            animation = *it;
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

void TVUXAnimationManager::TimerObject(TVUXAnimation* animation) {
    animation->Animate();
    if (animation->Finished()) {
        Remove(animation);
        animation->Terminate();
    }
}

void TVUXAnimationManager::Timer() {
    // From the last to the first, so that a step may remove its animation.
    for (std::size_t i = objects_.size(); i-- > 0;)
        if (i < objects_.size()) TimerObject(objects_[i]);
}

TVUXAnimationManager& AnimationManager() {
    if (!gManager) gManager = std::make_unique<TVUXAnimationManager>();
    return *gManager;
}
bool AnimationManagerExists() {
    return gManager != nullptr;
}
