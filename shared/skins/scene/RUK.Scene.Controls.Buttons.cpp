/*
 * Animates skinned controls and implements the buttons built on them. One shared timer, the
 * animation manager, steps each fading control until its ProcessFrame returns false, and controls
 * join and leave it through StartFading and StopFading. For buttons, input and binding changes all
 * end in UpdateDrawingFrameIndex, which works out the skin frame from the state, hover, press and
 * enabled flags and starts a fade where one is due. The manager keeps raw pointers, so a control
 * has to leave it before it dies.
 */
#include "shared/skins/scene/RUK.Scene.Controls.Buttons.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/MathRoutines.h"
#include "runtime/controls/VUX.Controls.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/skins/scene/RUK.Scene.Controller.h"

#include <algorithm>

// ---- Animation manager

ZOLV_CLASS_IMPL(TRUKAnimationManager)

namespace {

// Finalized is set before the manager is deleted, so code that asks for it during shutdown gets
// null and does not create a new one.
struct RUKButtonsManagerHolder {
    std::unique_ptr<TRUKAnimationManager> Instance;
    bool Finalized = false;
    ~RUKButtonsManagerHolder() {
        Finalized = true;
        Instance.reset();
    }
};

RUKButtonsManagerHolder& RUKButtonsManagerStorage() {
    static RUKButtonsManagerHolder holder;
    return holder;
}

// Sets a flag for the lifetime of the guard.
class RUKButtonsFlagGuard {
public:
    // Remembers the earlier value and puts that back, so an inner guard does not clear the flag
    // while an outer one is still active.
    explicit RUKButtonsFlagGuard(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~RUKButtonsFlagGuard() { flag_ = old_; }
    RUKButtonsFlagGuard(const RUKButtonsFlagGuard&) = delete;
    RUKButtonsFlagGuard& operator=(const RUKButtonsFlagGuard&) = delete;

private:
    bool& flag_;
    bool old_;
};

} // namespace

// Creates the manager on first use and returns null once it has been finalized, which is why
// callers test the result.
TRUKAnimationManager* RUKAnimationManager() {
    RUKButtonsManagerHolder& holder = RUKButtonsManagerStorage();
    if (!holder.Instance && !holder.Finalized) holder.Instance = std::make_unique<TRUKAnimationManager>();
    return holder.Instance.get();
}

// The timer stays off until the first object is added.
TRUKAnimationManager::TRUKAnimationManager() : TVUXTimer(nullptr) {
    SetEnabled(false);
    SetInterval(Interval);
}

TRUKAnimationManager::~TRUKAnimationManager() {
    SetEnabled(false);
}

// Adding an object twice keeps one entry, so it is not stepped twice per tick. The flag makes
// ProcessFrame skip a tick that arrives while the list is changing.
void TRUKAnimationManager::Add(IRUKAnimatedObject* object) {
    if (!object) return;
    RUKButtonsFlagGuard guard(changing_);
    if (objects_.empty()) SetEnabled(true);
    if (!Contains(object)) objects_.push_back(object);
}

// Does nothing for an object that is not in the list, so callers need not check. The timer stops
// with the last object.
void TRUKAnimationManager::Remove(IRUKAnimatedObject* object) {
    RUKButtonsFlagGuard guard(changing_);
    objects_.erase(std::remove(objects_.begin(), objects_.end(), object), objects_.end());
    if (objects_.empty()) SetEnabled(false);
}

bool TRUKAnimationManager::Contains(IRUKAnimatedObject* object) const {
    return std::find(objects_.begin(), objects_.end(), object) != objects_.end();
}

// Objects may remove themselves while being stepped, so the loop goes by index. If B of A, B, C
// ends at i = 1, C slides into its place and i stays at 1, so C is not skipped.
void TRUKAnimationManager::ProcessFrame() {
    if (changing_) return;
    std::size_t i = 0;
    while (i < objects_.size()) {
        IRUKAnimatedObject* object = objects_[i];
        if (object->ProcessFrame()) {
            ++i;
        } else if (i < objects_.size() && objects_[i] == object) {
            // An object that ended without leaving would be stepped forever.
            Remove(object);
        }
    }
}

void TRUKAnimationManager::Timer() {
    ProcessFrame();
}

// ---- Animator

ZOLV_PUBLISHED(TRUKAnimator, rtl::Prop(u"AnimationInterval", &TRUKAnimator::AnimationInterval,
                                       &TRUKAnimator::SetAnimationInterval)
                                 .Default(0))

TRUKAnimator::TRUKAnimator(TComponent* owner) : TRUKControl(owner) {}

TRUKAnimator::~TRUKAnimator() = default;

void TRUKAnimator::SetAnimationInterval(Integer value) {
    // A negative interval counts as 0, which means no timer and a still picture.
    value = std::max<Integer>(value, 0);
    if (value == animationInterval_) return;
    animationInterval_ = value;
    // A change always rebuilds the timer, so the new interval starts from zero.
    timer_.reset();
    if (value > 0)
        timer_ = std::make_unique<TVUXTimer>(TNotifyEvent(this, &TRUKAnimator::TimerHandler), Cardinal(value),
                                             true);
}

void TRUKAnimator::SetFrameIndex(Integer value) {
    if (value == frameIndex_) return;
    frameIndex_ = value;
    Invalidate(false);
}

void TRUKAnimator::TimerHandler(TObject* sender) {
    (void)sender;
    const Integer count = Skin()->FrameCount();
    // The animation rests on its current frame while the control is disabled or the skin is empty.
    // The count test also protects the modulo below from zero.
    if (Skin()->GetEmpty() || count <= 0 || !Enabled()) return;
    SetFrameIndex((frameIndex_ + 1) % count);
}

void TRUKAnimator::Draw(HDC canvas) {
    Skin()->Draw(canvas, GetClientRect(), frameIndex_, Byte(255));
}

// ---- Animated control

ZOLV_CLASS_IMPL(TRUKAnimatedControl)

TRUKAnimatedControl::TRUKAnimatedControl(TComponent* owner) : TRUKControl(owner) {}

// Remove is repeated here as a last safeguard against the manager keeping a dangling pointer; a
// second call has no effect.
TRUKAnimatedControl::~TRUKAnimatedControl() {
    if (TRUKAnimationManager* m = RUKAnimationManager()) m->Remove(this);
}

// Leaves the manager while the object is still whole, so no tick reaches a partly destroyed
// control.
void TRUKAnimatedControl::BeforeDestruction() {
    if (TRUKAnimationManager* m = RUKAnimationManager()) m->Remove(this);
    TRUKControl::BeforeDestruction();
}

// Starts at 255 when a fade begins and falls to 0 as fadingStep_ runs down.
Byte TRUKAnimatedControl::GetAnimateAlpha() const {
    return Byte(MulDiv(255, fadingStep_, FadingSteps));
}

void TRUKAnimatedControl::Changed(TRUKControlChanges changes) {
    TRUKControl::Changed(changes);
    if (changes.Contains(sobEnabled)) UpdateDrawingFrameIndex();
}

void TRUKAnimatedControl::MouseEnter() {
    TRUKControl::MouseEnter();
    UpdateDrawingFrameIndex();
}

void TRUKAnimatedControl::MouseLeave() {
    TRUKControl::MouseLeave();
    UpdateDrawingFrameIndex();
}

void TRUKAnimatedControl::UpdateDrawingFrameIndex() {
    SetDrawingFrameIndex(CalculateDrawingFrameIndex());
}

// Only a change to the first frame of a state, its normal look, fades; the other frames appear at
// once. With four frames per state, going from 5 to 4 fades because 4 % 4 is 0, while going from 4
// to 5 does not.
void TRUKAnimatedControl::SetDrawingFrameIndex(Integer index) {
    if (index == drawingFrameIndex_) return;
    StopFading();
    // Must be saved before the index is overwritten, as Draw blends from this frame.
    prevDrawingFrameIndex_ = drawingFrameIndex_;
    drawingFrameIndex_ = index;
    const Integer perState = std::max<Integer>(GetFramesPerState(), 1);
    if (index % perState == 0) StartFading();
    Invalidate(false);
}

void TRUKAnimatedControl::StartFading() {
    StopFading();
    if (!acEngineFadingEnabled || ControlDestroying()) return;
    TRUKAnimationManager* m = RUKAnimationManager();
    if (!m) return;
    // Set only once a manager is known to exist; otherwise nothing would count the step down and
    // the fade would never end.
    fadingStep_ = FadingSteps;
    m->Add(this);
    Invalidate(false);
}

void TRUKAnimatedControl::StopFading() {
    if (TRUKAnimationManager* m = RUKAnimationManager()) m->Remove(this);
    // With the step at 0, Draw shows the current frame alone.
    fadingStep_ = 0;
    Invalidate(false);
}

// Counts one step per tick. The tick that finds 0 leaves the manager by StopFading and returns
// false, so the last step is still shown for one interval.
bool TRUKAnimatedControl::ProcessFrame() {
    if (fadingStep_ <= 0) {
        StopFading();
        return false;
    }
    --fadingStep_;
    Invalidate(false);
    return true;
}

void TRUKAnimatedControl::Draw(HDC canvas) {
    if (fadingStep_ <= 0)
        Skin()->Draw(canvas, GetClientRect(), drawingFrameIndex_, Byte(255));
    else
        Skin()->Draw(canvas, GetClientRect(), drawingFrameIndex_, prevDrawingFrameIndex_, GetAnimateAlpha());
}

// ---- Button bindings

ZOLV_CLASS_IMPL(TRUKCustomButtonBindings)
ZOLV_CLASS_IMPL(TRUKButtonBindings)

TRUKCustomButtonBindings::TRUKCustomButtonBindings(TRUKCustomButton* owner)
    : TRUKControlBindings(owner), button_(owner) {}

void TRUKCustomButtonBindings::PopulatePins(std::vector<UnicodeString>& pins) {
    TRUKControlBindings::PopulatePins(pins);
    pins.push_back(u"Flashing");
    pins.push_back(u"State");
}

void TRUKCustomButtonBindings::PinChanged(const UnicodeString& pin) {
    TRUKControlBindings::PinChanged(pin);
    // Both pins feed GetDrawingParams, so a change to either can select another frame.
    if (button_ && (vuxCompareTokens(pin, u"Flashing") || vuxCompareTokens(pin, u"State")))
        button_->UpdateDrawingFrameIndex();
}

void TRUKButtonBindings::PopulatePins(std::vector<UnicodeString>& pins) {
    TRUKCustomButtonBindings::PopulatePins(pins);
    pins.push_back(u"ActionOnHold");
}

// ---- Custom button

ZOLV_CLASS_IMPL(TRUKCustomButton)

TRUKCustomButton::TRUKCustomButton(TComponent* owner) : TRUKAnimatedControl(owner) {
    SetCursor(crHandPoint);
}

std::unique_ptr<TRUKBindings> TRUKCustomButton::CreateBindings() {
    return std::make_unique<TRUKCustomButtonBindings>(this);
}

// An unbound State counts as 0. Flashing gives the hot look without the pointer being over the
// button.
void TRUKCustomButton::GetDrawingParams(Integer& state, bool& hot) {
    TRUKBindings* b = Bindings();
    state = b->DataGetAsIntegerDef(u"State", 0);
    hot = b->DataGetAsBooleanDef(u"Flashing", false) || GetIsHotTracked();
}

// Six or seven frames are read as three per state, without a disabled frame; any other count as
// four.
Integer TRUKCustomButton::GetFramesPerState() {
    const Integer count = Skin()->FrameCount();
    return count == 6 || count == 7 ? 3 : 4;
}

// The frame is an offset within a state (0 normal, 1 hot, 2 pressed, 3 disabled) plus the frames
// of the states before it. With 8 frames, four per state, a hot button in state 1 draws 1 + 4 = 5;
// state 2 would need 12 frames, so it draws 1. Int64 keeps a huge state from overflowing the test.
Integer TRUKCustomButton::CalculateDrawingFrameIndex() {
    Integer state = 0;
    bool hot = false;
    GetDrawingParams(state, hot);
    const Integer perState = GetFramesPerState();
    Integer base;
    // Pressed wins over hot. A skin with three frames per state has no disabled frame and shows
    // the normal one.
    if (Enabled())
        base = pressed_ ? 2 : hot ? 1 : 0;
    else
        base = perState > 3 ? 3 : 0;
    // A state the skin has no frames for (or a negative one) draws the frames of state 0.
    if (state >= 0 && Int64(Skin()->FrameCount()) >= Int64(perState) * (Int64(state) + 1))
        return base + perState * state;
    return base;
}

void TRUKCustomButton::SetPressed(bool value) {
    if (value == pressed_) return;
    pressed_ = value;
    UpdateDrawingFrameIndex();
}

void TRUKCustomButton::Changed(TRUKControlChanges changes) {
    // Cleared directly, not through SetPressed, because the inherited Changed picks the new frame
    // right after. A button disabled while held down does not come back pressed.
    if (changes.Contains(sobEnabled)) pressed_ = false;
    TRUKAnimatedControl::Changed(changes);
}

void TRUKCustomButton::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    SetPressed(button == mbLeft);
    TRUKAnimatedControl::MouseDown(button, shift, x, y);
}

void TRUKCustomButton::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TRUKAnimatedControl::MouseUp(button, shift, x, y);
    // Released after the inherited handling, so the button still looks pressed while that runs.
    SetPressed(false);
}

// A bound action claims the left button and moves the menu to the right one; without an action the
// left button opens it.
bool TRUKCustomButton::CanShowCustomPopupMenu(TMouseButton button) {
    if (!PopupMenu()) return false;
    return Bindings()->ActionIsAssigned() ? button == mbRight : button == mbLeft;
}

// ---- Button

ZOLV_CLASS_IMPL(TRUKButton)

TRUKButton::TRUKButton(TComponent* owner) : TRUKCustomButton(owner) {}

TRUKButton::~TRUKButton() = default;

std::unique_ptr<TRUKBindings> TRUKButton::CreateBindings() {
    return std::make_unique<TRUKButtonBindings>(this);
}

// Holding is not offered when the left button opens the menu, as one press would then mean two
// things.
bool TRUKButton::CanStartActionOnHoldTimer() {
    return !HoldTimerRunning() && !CanShowCustomPopupMenu(mbLeft) &&
           Bindings()->HasServiceAction(u"ActionOnHold");
}

void TRUKButton::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    // Each press starts as a plain click until the hold timer fires.
    held_ = false;
    // A timer stopped by a lost capture is still held: let it go before a new press.
    if (holdTimer_ && !holdTimer_->GetEnabled()) holdTimer_.reset();
    TRUKCustomButton::MouseDown(button, shift, x, y);
    if (button == mbLeft && CanStartActionOnHoldTimer())
        holdTimer_ = std::make_unique<TVUXTimer>(TNotifyEvent(this, &TRUKButton::ActionOnHoldHandler),
                                                 HoldDelay, true);
}

void TRUKButton::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    // Stopped before the release is handled, so the hold action cannot fire again meanwhile. held_
    // stays set for Click to see.
    holdTimer_.reset();
    TRUKCustomButton::MouseUp(button, shift, x, y);
}

// The first tick comes after HoldDelay and the later ones every HoldRepeat. Moving off the button
// pauses the action, but the press still counts as held.
void TRUKButton::ActionOnHoldHandler(TObject* sender) {
    (void)sender;
    held_ = true;
    holdTimer_->SetInterval(HoldRepeat);
    if (GetIsHotTracked()) Bindings()->ActionExecute(u"ActionOnHold");
    // The action may have ended the capture or dropped the timer, so both are looked at again
    // after it.
    if (!GetMouseCapture() && holdTimer_) {
        // Stopped rather than freed: the timer is the one calling.
        holdTimer_->SetEnabled(false);
        SetPressed(false);
    }
}

void TRUKButton::Click() {
    // The release that ends a hold does not also count as a click.
    if (!held_) TRUKCustomButton::Click();
}

// ---- Switch

ZOLV_CLASS_IMPL(TRUKSwitch)

Integer TRUKSwitch::GetFramesPerState() {
    // Unlike the base button, a skin of up to seven frames is read as three per state: four frames
    // give 3 here and 4 there.
    return Skin()->FrameCount() > 7 ? 4 : 3;
}

ZOLV_REGISTER_CLASS(TRUKAnimator)
ZOLV_REGISTER_CLASS(TRUKButton)
ZOLV_REGISTER_CLASS(TRUKSwitch)
