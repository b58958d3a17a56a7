// The fading of skin forms: their opacity follows activity and the pointer.

#include "shared/skins/forms/RUK.Scene.Forms.h"

#include <cmath>

ZOLV_CLASS_IMPL(TRUKFormAnimation)

// ---- Fading ----

TRUKFormAnimation::TRUKFormAnimation(TRUKForm* form) : TRUKFormPersistent(form) {
    appActive_ = Application ? Application->Active() : true;
}

TRUKFormAnimation::~TRUKFormAnimation() {
    MouseTracker()->Remove(this);
}

void TRUKFormAnimation::Hover() {
    // The tracker tells MouseEnter when it takes the animation, MouseLeave when the pointer left.
    MouseTracker()->Add(this);
}

bool TRUKFormAnimation::IsMouseAtControl() {
    TControl* control = vcl::CaptureControl();
    if (!control) {
        POINT p{};
        GetCursorPos(&p);
        control = FindControl(WindowFromPoint(p));
    }
    for (TControl* c = control; c; c = c->Parent())
        if (c == form_ || (form_->ChildForms() && form_->ChildForms()->IndexOf(c) >= 0)) return true;
    return false;
}

void TRUKFormAnimation::SetEnabled(bool value) {
    enabled_ = value;
    Update();
}

void TRUKFormAnimation::ActivateApp(bool active) {
    appActive_ = active;
    Update();
}

void TRUKFormAnimation::MouseEnter() {
    hovered_ = true;
    Update();
}

void TRUKFormAnimation::MouseLeave() {
    hovered_ = false;
    Update();
}

void TRUKFormAnimation::Update() {
    const TRUKFormsHooks& hooks = rukFormsHooks();
    const TRUKAlphaBlendOptions o = hooks.AlphaBlendOptions;
    Byte target = 255;
    if (!((o.Contains(aboDisableIfActive) && appActive_) || (o.Contains(aboDisableIfHover) && hovered_) ||
          !enabled_))
        target = Byte(15 + MulDiv(240, std::clamp<Integer>(hooks.AlphaBlendPercent, 0, 100), 100));
    Fade(target);
}

void TRUKFormAnimation::Fade(Byte target) {
    timer_.reset();
    if (target == form_->AlphaBlendValue()) return;
    start_ = form_->AlphaBlendValue();
    target_ = target;
    progress_ = 0;
    step_ = 0.1f;
    if (rukFormsHooks().AlphaBlendOptions.Contains(aboAnimation)) {
        timer_ = std::make_unique<TVUXTimer>(TNotifyEvent(this, &TRUKFormAnimation::Tick), 10, true);
    } else {
        form_->SetAlphaBlendValue(target);
    }
}

void TRUKFormAnimation::Tick(TObject*) {
    progress_ += step_;
    // Ten steps of 0.1 add up to a little less than 1 in single precision.
    if (progress_ < 1 - 1e-4f) {
        form_->SetAlphaBlendValue(Byte(std::trunc((1 - progress_) * start_ + progress_ * target_)));
        return;
    }
    // A timer is not freed from its own event: it stops here and goes with the next fade.
    timer_->SetEnabled(false);
    form_->SetAlphaBlendValue(target_);
}
