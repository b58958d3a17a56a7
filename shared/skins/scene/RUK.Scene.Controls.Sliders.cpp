/*
 * Draws skinned scroll bars and sliders and passes their values to and from the service linked to
 * the "Action" pin. A scroll bar hands mouse input to a controller, whose scroll requests come
 * back through the view owner to the service, and a change of the pin makes the bar read the range
 * again. A slider turns a mouse point into a percentage with CalcPosition, passes it through
 * SetPosition to the service and reads the position back from there when drawing. The drag flag,
 * the wheel hint and the moving position are shared by the mouse handlers, the Escape timer and
 * the animation tick. Service pointers are valid only between ServicesInitialize and
 * ServicesFinalize, so slider code tests service_ before use.
 */
#include "shared/skins/scene/RUK.Scene.Controls.Sliders.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/vcl/Forms.h"
#include "platform/win/WinInput.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <algorithm>
#include <cmath>

ZOLV_DEFINE_ENUM_TYPE(TRUKSliderProgressFillingMode, pfmOverlay, pfmReplace)

namespace {

// The scroll range a slider spans: maximum - page - minimum, 0 for a bad range.
Int64 RUKSlidersScrollRange(IRUKBindingServiceActionScroll* scroll, Integer& minimum, Integer& step,
                            Integer& position) {
    Integer maximum = 0, pageSize = 0;
    minimum = step = position = 0;
    scroll->ScrollInfoGet(maximum, minimum, pageSize, step, position);
    // Widened to 64 bits before subtracting, so extreme Integer limits can't overflow. A maximum
    // of 100, a page of 10 and a minimum of 0 give 90. The result can also be zero or negative,
    // which callers must test before dividing by it.
    return Int64(maximum) - pageSize - minimum;
}

// The skin frame for a scroll-bar part state: the state itself, disabled as normal.
Integer RUKSlidersPartFrame(TVUXButtonState state) {
    switch (state) {
    case msbsHover:
        return 1;
    case msbsPressed:
        return 2;
    default:
        return 0;
    }
}

} // namespace

// ---- Scroll-to-slider adapter

ZOLV_CLASS_IMPL(TRUKBindingActionScrollToSliderAdapter)

TRUKBindingActionScrollToSliderAdapter::TRUKBindingActionScrollToSliderAdapter(
    IRUKBindingServiceActionScroll* scroll)
    : scroll_(scroll) {}

// The position's share of the range: with minimum 10 and a range of 90, position 55 gives 45 * 100
// / 90 = 50. An empty range gives 0 and avoids the division.
float TRUKBindingActionScrollToSliderAdapter::GetProgress() {
    Integer minimum, step, position;
    const Int64 r = RUKSlidersScrollRange(scroll_, minimum, step, position);
    if (r <= 0) return 0;
    return float(double(Int64(position) - minimum) * 100 / double(r));
}

// One scroll step expressed as a percentage, used as the wheel step: a step of 9 in a range of 90
// gives 10.
float TRUKBindingActionScrollToSliderAdapter::GetProgressSmallChange() {
    Integer minimum, step, position;
    const Int64 r = RUKSlidersScrollRange(scroll_, minimum, step, position);
    if (r <= 0) return 0;
    return float(double(step) * 100 / double(r));
}

// Inverse of GetProgress: 50 percent of a range of 90 above minimum 10 gives 55. The result is
// rounded to the nearest integer, so a position read as a percentage and written back isn't pulled
// down by float truncation.
void TRUKBindingActionScrollToSliderAdapter::SetProgress(float value) {
    Integer minimum, step, position;
    const Int64 r = RUKSlidersScrollRange(scroll_, minimum, step, position);
    if (r <= 0) return;
    Integer next = Integer(std::llround(double(value) / 100 * double(r) + minimum));
    scroll_->ScrollInfoSet(next);
}

// ---- Scroll bars

ZOLV_CLASS_IMPL(TRUKScrollBarBindings)
ZOLV_CLASS_IMPL(TRUKScrollBarViewOwner)

TRUKScrollBarBindings::TRUKScrollBarBindings(TRUKCustomScrollBar* owner)
    : TRUKControlBindings(owner), bar_(owner) {}

void TRUKScrollBarBindings::PinChanged(const UnicodeString& pin) {
    TRUKControlBindings::PinChanged(pin);
    if (bar_ && vuxCompareTokens(pin, u"Action")) bar_->UpdateScrollInfo();
}

// The base call comes first because UpdateScrollInfo asks the bindings for the service and gives
// up if it isn't there.
void TRUKScrollBarBindings::ServicesInitialize() {
    TRUKControlBindings::ServicesInitialize();
    if (bar_) bar_->UpdateScrollInfo();
}

TPoint TRUKScrollBarViewOwner::CalcCursorPos() {
    return bar_->CalcCursorPos();
}
Integer TRUKScrollBarViewOwner::GetButtonDownSize() {
    return bar_->GetButtonDownSize();
}
Integer TRUKScrollBarViewOwner::GetButtonUpSize() {
    return bar_->GetButtonUpSize();
}
bool TRUKScrollBarViewOwner::GetEnabled() {
    return bar_->Enabled();
}
Integer TRUKScrollBarViewOwner::GetScrollBarSize() {
    return bar_->GetScrollBarSize();
}
Integer TRUKScrollBarViewOwner::GetThumbNominalSize() {
    return bar_->GetThumbNominalSize();
}
// These are the same offsets that GetThumbNominalSize subtracts from the thumb's frame, so the two
// answers must stay consistent.
TRect TRUKScrollBarViewOwner::GetThumbExtends() {
    return bar_->SkinThumbOffsets();
}
bool TRUKScrollBarViewOwner::IsMouseCaptured() {
    return bar_->GetMouseCapture();
}
void TRUKScrollBarViewOwner::DrawBackground(TCanvas* canvas, const TRect& r) {
    bar_->DrawBackground(canvas->Handle(), r);
}
void TRUKScrollBarViewOwner::DrawPart(TCanvas* canvas, const TRect& r, TVUXScrollBarPart part,
                                      TVUXButtonState state) {
    bar_->DrawPart(canvas->Handle(), r, part, state);
}
// Shifts the rectangle by the bar's origin: a left edge of 5 in a bar placed at 100 becomes 105.
// The qualified call goes straight to the TRUKControl version.
void TRUKScrollBarViewOwner::InvalidateRect(const TRect& r, bool updateNow) {
    const TRect& b = bar_->BoundsRect();
    bar_->TRUKControl::InvalidateRect(
        TRect(r.Left + b.Left, r.Top + b.Top, r.Right + b.Left, r.Bottom + b.Top), updateNow);
}
void TRUKScrollBarViewOwner::Scroll(TScrollCode code, Integer& position) {
    bar_->Scroll(code, position);
}

ZOLV_PUBLISHED(TRUKCustomScrollBar,
               rtl::Prop(u"SkinButtonDown", &TRUKCustomScrollBar::SkinButtonDown).Index(0),
               rtl::Prop(u"SkinButtonUp", &TRUKCustomScrollBar::SkinButtonUp).Index(1),
               rtl::Prop(u"SkinThumb", &TRUKCustomScrollBar::SkinThumb).Index(2),
               rtl::Prop(u"SkinThumbOffsets", &TRUKCustomScrollBar::SkinThumbOffsets,
                         &TRUKCustomScrollBar::SetSkinThumbOffsets)
                   .Stored(&TRUKCustomScrollBar::IsSkinThumbOffsetsStored))

TRUKCustomScrollBar::TRUKCustomScrollBar(TComponent* owner, TScrollBarKind kind)
    : TRUKControl(owner), skinButtonDown_(std::make_unique<TVUXSkinImage>(
                              [this](TVUXSkinImage* s) { PartSkinChanged(s); }, icmDefault)),
      skinButtonUp_(
          std::make_unique<TVUXSkinImage>([this](TVUXSkinImage* s) { PartSkinChanged(s); }, icmDefault)),
      skinThumb_(
          std::make_unique<TVUXSkinImage>([this](TVUXSkinImage* s) { PartSkinChanged(s); }, icmDefault)),
      viewOwner_(this), viewInfo_(std::make_unique<TVUXScrollBarViewInfo>(&viewOwner_, kind)),
      controller_(std::make_unique<TVUXScrollBarController>(viewInfo_.get())) {}

// The images' handlers capture this, so they are detached before anything is torn down. The
// controller goes before the view info because it was built on a raw pointer to it.
TRUKCustomScrollBar::~TRUKCustomScrollBar() {
    skinButtonDown_->OnChange = nullptr;
    skinButtonUp_->OnChange = nullptr;
    skinThumb_->OnChange = nullptr;
    controller_.reset();
    viewInfo_.reset();
}

std::unique_ptr<TRUKBindings> TRUKCustomScrollBar::CreateBindings() {
    return std::make_unique<TRUKScrollBarBindings>(this);
}

// Shared by the button and thumb images. Their frame sizes feed the layout, so a changed image is
// treated like a changed track, except during destruction, when the layout objects may be going
// away.
void TRUKCustomScrollBar::PartSkinChanged(TVUXSkinImage* sender) {
    (void)sender;
    if (!ControlDestroying()) TextureChanged();
}

// The offsets enter the nominal thumb size, so a new value needs the full recalculation in
// TextureChanged; an equal value skips it.
void TRUKCustomScrollBar::SetSkinThumbOffsets(const TRect& value) {
    if (value == skinThumbOffsets_) return;
    skinThumbOffsets_ = value;
    TextureChanged();
}

// Either stretch margins or a tile point is enough. The answer selects how UpdateScrollInfo
// describes the range to the view info.
bool TRUKCustomScrollBar::GetIsThumbResizable() const {
    return skinThumb_->Margins() != TRect() || !skinThumb_->TilePoint().IsEmpty();
}

void TRUKCustomScrollBar::DrawBackground(HDC dc, const TRect& r) {
    Skin()->Draw(dc, r, 0, Byte(255));
}

void TRUKCustomScrollBar::DrawPart(HDC dc, const TRect& r, TVUXScrollBarPart part, TVUXButtonState state) {
    TVUXSkinImage* image = nullptr;
    switch (part) {
    case sbpLineUp:
        image = skinButtonUp_.get();
        break;
    case sbpLineDown:
        image = skinButtonDown_.get();
        break;
    case sbpThumbnail:
        image = skinThumb_.get();
        break;
    // Parts without an image of their own draw nothing here.
    default:
        return;
    }
    if (image->GetEmpty()) return;
    // An image may have fewer frames than there are states: pressed asks for frame 2, but a
    // two-frame image gives frame 1 and a single-frame image frame 0.
    image->Draw(dc, r, std::min(RUKSlidersPartFrame(state), image->FrameCount() - 1), Byte(255));
}

// The service is looked up on each call, not stored, so the bar has no pointer to outlive the
// provider. Without a service the request is dropped.
void TRUKCustomScrollBar::Scroll(TScrollCode code, Integer& position) {
    (void)code;
    ComPtr<IRUKBindingServiceActionScroll> scroll;
    if (Bindings()->GetService(u"Action", scroll)) scroll->ScrollInfoSet(position);
}

void TRUKCustomScrollBar::UpdateScrollInfo() {
    ComPtr<IRUKBindingServiceActionScroll> scroll;
    if (!Bindings()->GetService(u"Action", scroll)) return;
    Integer maximum = 0, minimum = 0, pageSize = 0, step = 0, position = 0;
    scroll->ScrollInfoGet(maximum, minimum, pageSize, step, position);
    // There is something to scroll only if the page is smaller than the range: 0 to 100 with page
    // 10 enables the bar, with page 100 it is disabled. The sum is 64-bit to avoid overflow.
    SetEnabled(Int64(minimum) + pageSize < maximum);
    // SmallChange is a Word, so the step is limited to 0..65535 to keep the cast from wrapping.
    viewInfo_->SmallChange = Word(std::clamp(step, 0, 0xFFFF));
    if (GetIsThumbResizable()) {
        // With a page, the upper limit is inclusive: 0 to 100 with page 10 passes 99, and by the
        // Win32 scroll bar convention the last position is then 99 - 10 + 1 = 90. The limit
        // doesn't fall below minimum + page, and the clamp keeps the 64-bit result within Integer.
        const Int64 top = std::max<Int64>(pageSize, Int64(maximum) - minimum - 1) + minimum;
        viewInfo_->SetScrollParams(minimum, Integer(std::clamp<Int64>(top, INT32_MIN, INT32_MAX)), position,
                                   pageSize);
    } else {
        // A fixed-size thumb is given page 0, so the page is taken off the limit instead: 100 - 10
        // = 90, the same last position as in the other branch.
        const Int64 top = Int64(maximum) - pageSize;
        viewInfo_->SetScrollParams(minimum, Integer(std::clamp<Int64>(top, INT32_MIN, INT32_MAX)), position,
                                   0);
    }
}

void TRUKCustomScrollBar::BoundsChanged() {
    TRUKControl::BoundsChanged();
    viewInfo_->Calculate(GetClientRect());
}

void TRUKCustomScrollBar::Changed(TRUKControlChanges changes) {
    TRUKControl::Changed(changes);
    if (changes.Contains(sobEnabled)) {
        // A controller action in progress is cancelled before the part states are recalculated, so
        // that they are worked out without it.
        if (!Enabled()) controller_->Cancel();
        viewInfo_->CalculatePartStates();
        Invalidate(false);
    }
}

void TRUKCustomScrollBar::Draw(HDC canvas) {
    TCanvas c;
    c.SetHandle(canvas);
    viewInfo_->Draw(&c);
    // The canvas only borrows the caller's DC, so it is detached before the local canvas is
    // destroyed.
    c.SetHandle(nullptr);
}

// The thickness is pinned to the track's frame, while the limits along the bar are cleared to 0,
// whatever the base class had set.
TRUKConstraints TRUKCustomScrollBar::GetConstraints() {
    TRUKConstraints c = TRUKControl::GetConstraints();
    if (GetOrientation() == sbHorizontal) {
        c.MinHeight = c.MaxHeight = Skin()->GetFrameHeight();
        c.MinWidth = 0;
        c.MaxWidth = 0;
    } else {
        c.MinWidth = c.MaxWidth = Skin()->GetFrameWidth();
        c.MinHeight = 0;
        c.MaxHeight = 0;
    }
    return c;
}

// Order matters: the size is first checked against the new images and stored, then the base class
// reacts, and the parts are laid out last in the resulting client rectangle.
void TRUKCustomScrollBar::TextureChanged() {
    TSize size = PlaceInfo()->Size();
    viewInfo_->CheckScrollBarSizes(size.cx, size.cy);
    PlaceInfo()->SetSize(size);
    TRUKControl::TextureChanged();
    viewInfo_->Calculate(GetClientRect());
}

void TRUKCustomScrollBar::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TRUKControl::MouseDown(button, shift, x, y);
    // Only the press depends on Enabled. Moves, leaves and releases reach the controller
    // regardless, so it can finish what it began if the bar is disabled meanwhile.
    if (Enabled()) controller_->MouseDown(button, shift, x, y);
}

void TRUKCustomScrollBar::MouseEnter() {
    TRUKControl::MouseEnter();
    controller_->MouseEnter();
}

void TRUKCustomScrollBar::MouseLeave() {
    TRUKControl::MouseLeave();
    controller_->MouseLeave();
}

void TRUKCustomScrollBar::MouseMove(TShiftState shift, Integer x, Integer y) {
    TRUKControl::MouseMove(shift, x, y);
    controller_->MouseMove(x, y);
}

void TRUKCustomScrollBar::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    (void)shift;
    controller_->MouseUp(button, x, y);
}

// Only the sign of delta counts: each call scrolls one line, up for a positive value. The wheel is
// reported as handled even when the bar is disabled.
bool TRUKCustomScrollBar::MouseWheel(TShiftState shift, Integer delta, Integer x, Integer y) {
    (void)shift, (void)x, (void)y;
    if (Enabled()) controller_->Scroll(delta > 0 ? scLineUp : scLineDown);
    return true;
}

// Button sizes are measured along the bar, so a horizontal bar uses the frame width here and the
// frame height for its thickness in GetScrollBarSize.
Integer TRUKScrollBarHorizontal::GetButtonDownSize() {
    return SkinButtonDown()->GetFrameWidth();
}
Integer TRUKScrollBarHorizontal::GetButtonUpSize() {
    return SkinButtonUp()->GetFrameWidth();
}
Integer TRUKScrollBarHorizontal::GetScrollBarSize() {
    return Skin()->GetFrameHeight();
}
// Offsets at both ends don't count as thumb length: a frame 20 wide with offsets 2 and 3 gives 15.
Integer TRUKScrollBarHorizontal::GetThumbNominalSize() {
    return SkinThumb()->GetFrameWidth() - SkinThumbOffsets().Left - SkinThumbOffsets().Right;
}

// The vertical bar swaps the axes: lengths come from frame heights and the thickness from the
// frame width.
Integer TRUKScrollBarVertical::GetButtonDownSize() {
    return SkinButtonDown()->GetFrameHeight();
}
Integer TRUKScrollBarVertical::GetButtonUpSize() {
    return SkinButtonUp()->GetFrameHeight();
}
Integer TRUKScrollBarVertical::GetScrollBarSize() {
    return Skin()->GetFrameWidth();
}
Integer TRUKScrollBarVertical::GetThumbNominalSize() {
    return SkinThumb()->GetFrameHeight() - SkinThumbOffsets().Top - SkinThumbOffsets().Bottom;
}

ZOLV_CLASS_IMPL(TRUKScrollBarHorizontal)
ZOLV_CLASS_IMPL(TRUKScrollBarVertical)
ZOLV_CLASS_IMPL(TRUKScrollBar)

// ---- Sliders

ZOLV_CLASS_IMPL(TRUKSliderBindings)

TRUKSliderBindings::TRUKSliderBindings(TRUKCustomSlider* owner)
    : TRUKControlBindings(owner), slider_(owner) {}

void TRUKSliderBindings::PinChanged(const UnicodeString& pin) {
    TRUKControlBindings::PinChanged(pin);
    // A repaint is enough, because the slider keeps no copy of the position and asks the service
    // again when it draws.
    if (slider_ && vuxCompareTokens(pin, u"Action")) slider_->Invalidate(false);
}

// The slider lets go of its raw service pointer before the base class ends the services;
// ServicesInitialize runs in the opposite order.
void TRUKSliderBindings::ServicesFinalize() {
    if (slider_) slider_->ServicesFinalize();
    TRUKControlBindings::ServicesFinalize();
}

void TRUKSliderBindings::ServicesInitialize() {
    TRUKControlBindings::ServicesInitialize();
    if (slider_) slider_->ServicesInitialize();
}

ZOLV_CLASS_IMPL(TRUKCustomSlider)

TRUKCustomSlider::TRUKCustomSlider(TComponent* owner) : TRUKControl(owner) {
    SetCursor(crHandPoint);
}

TRUKCustomSlider::~TRUKCustomSlider() {
    // MouseWheel adds the slider to the manager, which must not go on ticking a destroyed object.
    // The manager itself may already be gone, hence the test.
    if (TRUKAnimationManager* m = RUKAnimationManager()) m->Remove(this);
}

// Ticks and the timer are stopped while the object is still whole, since both call back into it.
void TRUKCustomSlider::BeforeDestruction() {
    if (TRUKAnimationManager* m = RUKAnimationManager()) m->Remove(this);
    cancelTimer_.reset();
    TRUKControl::BeforeDestruction();
}

std::unique_ptr<TRUKBindings> TRUKCustomSlider::CreateBindings() {
    return std::make_unique<TRUKSliderBindings>(this);
}

// A real slider service is preferred, and a scroll service is wrapped only if there is none. With
// neither, service_ stays null, the position reads as 0 and SetPosition changes nothing.
void TRUKCustomSlider::ServicesInitialize() {
    ComPtr<IRUKBindingServiceActionSlider> slider;
    if (Bindings()->GetService(u"Action", slider)) {
        service_ = slider.Get();
    } else {
        ComPtr<IRUKBindingServiceActionScroll> scroll;
        if (Bindings()->GetService(u"Action", scroll)) {
            // adapter_ holds the counted reference that keeps the adapter alive, as service_ is
            // only a raw pointer to it.
            adapter_ = ComPtr<IRUKBindingServiceActionSlider>(
                new TRUKBindingActionScrollToSliderAdapter(scroll.Get()));
            service_ = adapter_.Get();
        }
    }
    Invalidate(false);
}

void TRUKCustomSlider::ServicesFinalize() {
    // The drag and the hint end with the service, untold: it may already be freed.
    service_ = nullptr;
    // Both calls end in DoMovingAction, which does nothing now that service_ is null; they still
    // reset the flags, the countdown and the timer.
    SetHintAtWheelShowen(false);
    MovingStop();
    adapter_ = nullptr;
}

float TRUKCustomSlider::GetPosition() {
    return service_ ? service_->GetProgress() : 0.0f;
}

float TRUKCustomSlider::GetWheelDelta() {
    return service_ ? service_->GetProgressSmallChange() : 3.0f;
}

// True implies that service_ is set, which MouseUp relies on when it calls the service directly.
bool TRUKCustomSlider::GetDefaultPosition(float& value) {
    return service_ && service_->GetProgressDefault(value);
}

void TRUKCustomSlider::SetPosition(float value) {
    // SetProgress may lead back here through a change notification; such a nested call is ignored
    // so the value can't bounce between slider and service.
    if (applying_) return;
    // std::clamp would let NaN through, because each comparison with NaN is false.
    if (!std::isfinite(value)) return;
    value = std::clamp(value, 0.0f, 100.0f);
    // Only pointer changes snap to the default. If the wheel did too, a step from a default of 50
    // to 53 would be pulled back to 50 and the wheel could not leave it.
    if (settingInternally_ && !changeByWheel_) DoMagnetCheck(value);
    // Compared after clamping and snapping, so a drag held within the snap distance doesn't send
    // the same value repeatedly.
    if (!service_ || value == GetPosition()) return;
    applying_ = true;
    service_->SetProgress(value);
    applying_ = false;
    Invalidate(false);
}

// The flag tells SetPosition that the change comes from the pointer or the wheel, so snapping may
// apply. A nested call returns at once and so can't clear the flag early.
void TRUKCustomSlider::InternalSetPosition(float value) {
    if (settingInternally_) return;
    settingInternally_ = true;
    SetPosition(value);
    settingInternally_ = false;
}

// The distance is inclusive: with a default of 50, values from 45 to 55 become 50 and 44 stays.
// Without a default the value is left alone.
void TRUKCustomSlider::DoMagnetCheck(float& value) {
    float def = 0;
    if (GetDefaultPosition(def) && std::fabs(value - def) <= MagnetDistance) value = def;
}

void TRUKCustomSlider::DoMovingAction(TVUXSliderMovingState state, float value) {
    if (service_) service_->Moving(state, GetScreenRect(), value);
}

// Acts only on a change, so the service gets one start and one stop per hint however often this is
// called. Hiding also resets the countdown and ends the animation ticks.
void TRUKCustomSlider::SetHintAtWheelShowen(bool value) {
    if (value == hintAtWheelShown_) return;
    hintAtWheelShown_ = value;
    if (!value) {
        wheelHintCountdown_ = 0;
        if (TRUKAnimationManager* m = RUKAnimationManager()) m->Remove(this);
    }
    DoMovingAction(value ? smaStart : smaStop, GetPosition());
}

bool TRUKCustomSlider::IsDeferredDrag() {
    return moving_ && service_ && !service_->GetImmediatePositionChanging();
}

void TRUKCustomSlider::MovingStart() {
    if (moving_) return;
    if (Application) Application->CancelHint();
    // The wheel hint is closed before the drag begins, so its stop report doesn't arrive after the
    // drag's start report.
    SetHintAtWheelShowen(false);
    moving_ = true;
    // Seeded with the current position, so a deferred drag has a valid place for the moving thumb
    // before the first move sets one.
    movingPosition_ = GetPosition();
    if (!cancelTimer_)
        cancelTimer_ = std::make_unique<TVUXTimer>(
            TNotifyEvent(this, &TRUKCustomSlider::DoMovingCheckCancelAction), CancelCheckInterval, true);
    cancelTimer_->SetEnabled(true);
    DoMovingAction(smaStart, GetPosition());
    Invalidate(false);
}

void TRUKCustomSlider::MovingStop() {
    if (!moving_) return;
    // Kept, only stopped: this may run inside the timer's own handler.
    if (cancelTimer_) cancelTimer_->SetEnabled(false);
    // Cleared before the report, so a call back into MovingStop returns at once. The reported
    // value is the service's own position; a pending moving position is not applied here.
    moving_ = false;
    DoMovingAction(smaStop, GetPosition());
    Invalidate(false);
}

void TRUKCustomSlider::DoMovingCheckCancelAction(TObject* sender) {
    (void)sender;
    // A negative result means the top bit is set, that is, the key is down now. Polling finds
    // Escape without waiting for a key message to reach this control.
    if (moving_ && GetAsyncKeyState(VK_ESCAPE) < 0) MovingStop();
}

void TRUKCustomSlider::Changed(TRUKControlChanges changes) {
    TRUKControl::Changed(changes);
    // Any change of Enabled ends a running drag; in deferred mode the pending value is dropped.
    if (changes.Contains(sobEnabled) && moving_) {
        SetHintAtWheelShowen(false);
        MovingStop();
    }
}

// With a service linked, the press and release have already set the value, so the base click is
// raised only for an unlinked slider.
void TRUKCustomSlider::Click() {
    if (!service_) TRUKControl::Click();
}

void TRUKCustomSlider::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TRUKControl::MouseDown(button, shift, x, y);
    if (button != mbLeft || !Enabled()) return;
    MovingStart();
    // Handled as a move so that a press jumps to the point at once. MovingStart has to run first,
    // since MouseMove changes no value unless a drag is on.
    MouseMove(shift, x, y);
}

void TRUKCustomSlider::MouseMove(TShiftState shift, Integer x, Integer y) {
    TRUKControl::MouseMove(shift, x, y);
    if (!moving_) return;
    float value = 0;
    if (!CalcPosition(x, y, value)) return;
    // In immediate mode the value is applied now and read back, so the report shows what the
    // service accepted, including any snapping. Otherwise it is only remembered, and it is snapped
    // here because SetPosition doesn't run until the release.
    if (service_ && service_->GetImmediatePositionChanging()) {
        movingPosition_ = value;
        InternalSetPosition(value);
        value = GetPosition();
    } else {
        DoMagnetCheck(value);
        movingPosition_ = value;
    }
    DoMovingAction(smaMoving, value);
    Invalidate(false);
}

void TRUKCustomSlider::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TRUKControl::MouseUp(button, shift, x, y);
    if (button == mbLeft && moving_) {
        float value = 0;
        // For a deferred service this is the moment the value is applied. It precedes MovingStop
        // so that the stop report carries the new position; a point that gives no value leaves the
        // position as it was.
        if (CalcPosition(x, y, value)) InternalSetPosition(value);
        MovingStop();
    } else if (button == mbRight) {
        float def = 0;
        // A right click resets to the default unless it is needed for a context menu.
        if (!CanShowContextMenu(mbRight) && GetDefaultPosition(def)) service_->SetProgress(def);
        MovingStop();
    }
}

// One step per call, whatever the size of delta: from 50 with a wheel delta of 10 it goes to 60 or
// 40. During a drag or when disabled the wheel is consumed without effect.
bool TRUKCustomSlider::MouseWheel(TShiftState shift, Integer delta, Integer x, Integer y) {
    (void)shift, (void)x, (void)y;
    if (!Enabled() || moving_) return true;
    changeByWheel_ = true;
    InternalSetPosition(GetPosition() + GetWheelDelta() * (delta > 0 ? 1.0f : -1.0f));
    changeByWheel_ = false;
    SetHintAtWheelShowen(true);
    // Tested again because the start report goes out to the service, and a call back from there
    // may have hidden the hint. Each further wheel step restarts the countdown.
    if (hintAtWheelShown_) {
        wheelHintCountdown_ = WheelHintTicks;
        if (TRUKAnimationManager* m = RUKAnimationManager()) m->Add(this);
        DoMovingAction(smaMoving, GetPosition());
    }
    return true;
}

void TRUKCustomSlider::MouseLeave() {
    TRUKControl::MouseLeave();
    SetHintAtWheelShowen(false);
}

// Returns true while more ticks are wanted. From a countdown of 10, nine ticks return true and the
// tenth hides the hint.
bool TRUKCustomSlider::ProcessFrame() {
    if (--wheelHintCountdown_ > 0) return true;
    SetHintAtWheelShowen(false);
    // Needed even after the call above, which does nothing if the hint was already hidden.
    if (TRUKAnimationManager* m = RUKAnimationManager()) m->Remove(this);
    return false;
}

// ---- Tracking sliders

ZOLV_PUBLISHED(TRUKCustomTrackingSlider,
               rtl::Prop(u"ProgressFillingMode", &TRUKCustomTrackingSlider::ProgressFillingMode,
                         &TRUKCustomTrackingSlider::SetProgressFillingMode)
                   .Default(pfmOverlay),
               rtl::Prop(u"Segmentation", &TRUKCustomTrackingSlider::Segmentation,
                         &TRUKCustomTrackingSlider::SetSegmentation)
                   .Default(0),
               rtl::Prop(u"SkinThumb", &TRUKCustomTrackingSlider::SkinThumb))

TRUKCustomTrackingSlider::TRUKCustomTrackingSlider(TComponent* owner)
    : TRUKCustomSlider(owner), skinThumb_(std::make_unique<TVUXSkinImage>(
                                   [this](TVUXSkinImage*) {
                                       if (!ControlDestroying()) TextureChanged();
                                   },
                                   icmDefault)) {}

TRUKCustomTrackingSlider::~TRUKCustomTrackingSlider() {
    skinThumb_->OnChange = nullptr;
}

void TRUKCustomTrackingSlider::SetHotParts(TRUKSliderHotParts value) {
    // Called on each mouse move, so an unchanged set must not cause a repaint.
    if (value == hotParts_) return;
    hotParts_ = value;
    Invalidate(false);
}

void TRUKCustomTrackingSlider::SetProgressFillingMode(TRUKSliderProgressFillingMode value) {
    if (value == progressFillingMode_) return;
    progressFillingMode_ = value;
    Invalidate(false);
}

void TRUKCustomTrackingSlider::SetSegmentation(Integer value) {
    // Negative values become 0, which turns segmentation off.
    value = std::max(value, 0);
    if (value == segmentation_) return;
    segmentation_ = value;
    Invalidate(false);
}

// The thumb's centre travels over l - t pixels, starting at t / 2. With l = 110 and t = 10,
// coordinate 55 gives 50 percent, 3 gives 0 and 108 gives 100. A thumb that fills the track leaves
// no travel, so the result is 0 instead of a division by zero.
float TRUKCustomTrackingSlider::DoCalcPosition(Integer coordinate, Integer l, Integer t) {
    const Integer free = l - t;
    if (free <= 0) return 0;
    const double c = std::clamp(coordinate, 0, l);
    return float(std::clamp(c - double(t) / 2, 0.0, double(free)) * 100 / free);
}

// Inverse of DoCalcPosition: 50 percent with l = 110 and t = 10 gives 50 + 5 = 55. Fractions are
// cut off to whole pixels.
Integer TRUKCustomTrackingSlider::DoCalcThumbPos(float value, Integer l, Integer t) {
    return Integer(std::trunc(double(value) / 100 * (l - t) + double(t) / 2));
}

// Pressed wins over a hot thumb, and that over a hot track. Images with one or two frames use
// frame 0 for each state, and frame 3 is chosen only if it exists.
Integer TRUKCustomTrackingSlider::GetThumbFrameIndex(bool pressed, bool hot) {
    const Integer frames = skinThumb_->FrameCount();
    if (frames <= 2) return 0;
    if (pressed) return 2;
    if (hot) return 1;
    if (hotParts_.Contains(shpSlider) && frames > 3) return 3;
    return 0;
}

void TRUKCustomTrackingSlider::Draw(HDC canvas) {
    // A disabled slider shows just the plain track, without progress or thumb.
    if (!Enabled()) {
        Skin()->Draw(canvas, GetClientRect(), 0, Byte(255));
        return;
    }
    DrawProgress(canvas);
    DrawThumb(canvas);
}

void TRUKCustomTrackingSlider::DrawProgress(HDC canvas) {
    const TRect client = GetClientRect();
    // The hot pair of frames is used only if the skin has at least four, so base + 1 stays within
    // the skin.
    const Integer base = Skin()->FrameCount() > 3 && hotParts_.Contains(shpSlider) ? 2 : 0;
    const TRect progress = CalcProgressRect(CalcThumbPosition(GetPosition()));
    // In replace mode the track is left out beneath the progress, so a translucent progress frame
    // doesn't blend with it. Overlay mode paints the whole track first.
    if (progressFillingMode_ == pfmReplace) {
        // The progress grows from the left or the bottom edge: the rest is one rectangle.
        const TRect other = progress.Top > client.Top
                                ? TRect(client.Left, client.Top, client.Right, progress.Top)
                                : TRect(progress.Right, client.Top, client.Right, client.Bottom);
        if (!other.IsEmpty()) Skin()->DrawClipped(canvas, other, client, base, Byte(255));
    } else {
        Skin()->Draw(canvas, client, base, Byte(255));
    }
    if (!progress.IsEmpty()) Skin()->DrawClipped(canvas, progress, client, base + 1, Byte(255));
}

void TRUKCustomTrackingSlider::DrawThumb(HDC canvas) {
    if (skinThumb_->GetEmpty()) return;
    const bool hot = hotParts_.Contains(shpThumb);
    // A deferred drag shows two thumbs: an opaque one where the service still stands and a
    // translucent one, alpha 100 of 255, where the pointer would put it.
    if (IsDeferredDrag()) {
        skinThumb_->Draw(canvas, CalcThumbRect(CalcThumbPosition(GetPosition())),
                         GetThumbFrameIndex(false, false), Byte(255));
        skinThumb_->Draw(canvas, CalcThumbRect(CalcThumbPosition(MovingPosition())),
                         GetThumbFrameIndex(true, hot), Byte(100));
    } else {
        skinThumb_->Draw(canvas, CalcThumbRect(CalcThumbPosition(GetPosition())),
                         GetThumbFrameIndex(Moving(), hot), Byte(255));
    }
}

// The thumb also counts as content where the base test fails. Its rectangle is moved from control
// to scene coordinates to match HitPoint, and the image then decides whether that pixel is hit.
bool TRUKCustomTrackingSlider::HitTestContent(TRUKHitTestInfo& info) {
    if (TRUKCustomSlider::HitTestContent(info)) return true;
    const TRect& b = BoundsRect();
    TRect thumb = CalcThumbRect(CalcThumbPosition(GetPosition()));
    thumb = TRect(thumb.Left + b.Left, thumb.Top + b.Top, thumb.Right + b.Left, thumb.Bottom + b.Top);
    return thumb.Contains(info.HitPoint) && skinThumb_->HitTest(thumb, info.HitPoint.X, info.HitPoint.Y);
}

void TRUKCustomTrackingSlider::MouseLeave() {
    TRUKCustomSlider::MouseLeave();
    SetHotParts({});
}

void TRUKCustomTrackingSlider::MouseMove(TShiftState shift, Integer x, Integer y) {
    // The base call may change the position, so it runs before the thumb's rectangle is computed
    // for the hot test.
    TRUKCustomSlider::MouseMove(shift, x, y);
    const TPoint p(x, y);
    const bool inThumb = CalcThumbRect(CalcThumbPosition(GetPosition())).Contains(p);
    const bool inClient = GetClientRect().Contains(p);
    TRUKSliderHotParts parts;
    if (inThumb) parts += shpThumb;
    if (inClient) parts += shpSlider;
    SetHotParts(parts);
}

// The y coordinate is ignored, so a drag goes on when the pointer strays above or below the track.
bool TRUKSliderHorizontal::CalcPosition(Integer x, Integer y, float& value) {
    (void)y;
    value = DoCalcPosition(x, GetWidth(), SkinThumb()->GetFrameWidth());
    return true;
}

Integer TRUKSliderHorizontal::CalcThumbPosition(float value) {
    return DoCalcThumbPos(value, GetWidth(), SkinThumb()->GetFrameWidth());
}

// Integer halving keeps the full width for odd sizes: position 50 with a thumb 11 wide gives 45 to
// 56.
TRect TRUKSliderHorizontal::CalcThumbRect(Integer position) {
    const Integer t = SkinThumb()->GetFrameWidth();
    const Integer left = position - t / 2;
    return TRect(left, 0, left + t, GetHeight());
}

TRect TRUKSliderHorizontal::CalcProgressRect(Integer position) {
    // Rounds down to whole segments: position 57 with segments of 10 fills 50 pixels.
    if (Segmentation() > 0) position -= position % Segmentation();
    return TRect(0, 0, position, GetHeight());
}

TRUKConstraints TRUKSliderHorizontal::GetConstraints() {
    TRUKConstraints c = TRUKControl::GetConstraints();
    c.MinHeight = c.MaxHeight = Skin()->GetFrameHeight();
    return c;
}

// The y axis grows downwards, so the result is inverted: with height 110 and a thumb of 10, y = 5
// gives 100 and y = 105 gives 0.
bool TRUKSliderVertical::CalcPosition(Integer x, Integer y, float& value) {
    (void)x;
    value = 100 - DoCalcPosition(y, GetHeight(), SkinThumb()->GetFrameHeight());
    return true;
}

// Mirrors the value in the same way as CalcPosition, and the two must stay inverse or the thumb
// would not follow the pointer.
Integer TRUKSliderVertical::CalcThumbPosition(float value) {
    return DoCalcThumbPos(100 - value, GetHeight(), SkinThumb()->GetFrameHeight());
}

TRect TRUKSliderVertical::CalcThumbRect(Integer position) {
    const Integer t = SkinThumb()->GetFrameHeight();
    const Integer top = position - t / 2;
    return TRect(0, top, GetWidth(), top + t);
}

// The filled part runs from the position down to the bottom edge.
TRect TRUKSliderVertical::CalcProgressRect(Integer position) {
    if (Segmentation() > 0) position += (Segmentation() - position) % Segmentation();
    return TRect(0, position, GetWidth(), GetHeight());
}

TRUKConstraints TRUKSliderVertical::GetConstraints() {
    TRUKConstraints c = TRUKControl::GetConstraints();
    c.MinWidth = c.MaxWidth = Skin()->GetFrameWidth();
    return c;
}

ZOLV_CLASS_IMPL(TRUKSliderHorizontal)
ZOLV_CLASS_IMPL(TRUKSliderVertical)

// ---- Masked slider

ZOLV_CLASS_IMPL(TRUKSliderMasked)

TRUKSliderMasked::TRUKSliderMasked(TComponent* owner) : TRUKCustomSlider(owner) {
    SetStyles(Styles() + csAdjustToSkin);
}

// The last frame is the mask and isn't shown, so this count equals the mask's index: 12 frames
// give 11 positions, 0 to 10, and the mask at 11.
Integer TRUKSliderMasked::GetAnimationFramesCount() const {
    return Skin()->FrameCount() - 1;
}

Integer TRUKSliderMasked::GetMaskFrameIndex() const {
    return Skin()->FrameCount() - 1;
}

// With 11 frames, 55 gives trunc(5.5) = 5. A value of 100 gives 10, which is the mask, so it is
// limited to 9. The inner max keeps the clamp's bounds in order for a skin with fewer than two
// frames.
Integer TRUKSliderMasked::CalcFrameIndex(float value) const {
    const Integer n = Skin()->FrameCount();
    const Integer index = Integer(std::trunc(double(n - 1) * value / 100));
    return std::clamp(index, 0, std::max(n - 2, 0));
}

bool TRUKSliderMasked::CalcPosition(Integer x, Integer y, float& value) {
    TVUXSkinImage* skin = Skin();
    if (skin->FrameCount() < 2 || skin->GetEmpty()) return false;
    const TRect first = skin->GetFrameRect(0);
    // Control pixels map one to one to mask pixels, so points outside a frame are refused before
    // they could read a neighbouring frame.
    if (x < 0 || y < 0 || x >= first.Width() || y >= first.Height()) return false;
    const TRect mask = skin->GetFrameRect(GetMaskFrameIndex());
    TRGBQuad px{};
    if (!skin->GetPixel(mask.Left + x, mask.Top + y, px)) return false;
    // Besides rejecting faint pixels, this guarantees an alpha of at least 128 for the division
    // below.
    if ((px.rgbReserved & 0x80) == 0) return false;
    // Prepared bits are premultiplied: the mask's value is the pixel's own colour.
    const auto own = [&](Byte c) { return Integer(c) * 255 / px.rgbReserved; };
    // The premultiplication is undone per channel: 64 at alpha 128 gives 64 * 255 / 128 = 127. The
    // limit of 255 covers a channel stored larger than its alpha.
    const Integer sum =
        std::min(own(px.rgbBlue), 255) + std::min(own(px.rgbGreen), 255) + std::min(own(px.rgbRed), 255);
    // 765 is three full channels of 255, so white gives 100 and black 0; three channels of 127
    // give 381 * 100 / 765, about 49.8.
    value = float(double(sum) * 100 / 765);
    return true;
}

void TRUKSliderMasked::Draw(HDC canvas) {
    if (Skin()->FrameCount() < 2) return;
    Integer frame = 0;
    // Disabled shows frame 0. A deferred drag shows the pending value, as this slider has no
    // second thumb for it.
    if (Enabled()) frame = CalcFrameIndex(IsDeferredDrag() ? MovingPosition() : GetPosition());
    Skin()->Draw(canvas, GetClientRect(), frame, Byte(255));
}

// Only the concrete classes are registered; the abstract TRUKCustom bases can't be created.
ZOLV_REGISTER_CLASS(TRUKScrollBar)
ZOLV_REGISTER_CLASS(TRUKScrollBarHorizontal)
ZOLV_REGISTER_CLASS(TRUKScrollBarVertical)
ZOLV_REGISTER_CLASS(TRUKSliderMasked)
ZOLV_REGISTER_CLASS(TRUKSliderHorizontal)
ZOLV_REGISTER_CLASS(TRUKSliderVertical)
