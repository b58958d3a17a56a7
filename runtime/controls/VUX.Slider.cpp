/*
 * Maps pointer, key and wheel input to an integer within a range, and maps that integer back to a
 * thumb on a track. CalculatePosition goes from pixels to a value and CalculateThumbBarRect from a
 * value to pixels, so the two must agree on travel length and inversion. Input that changes the
 * value ends in SetPosition, which clamps, reports and repaints; with JumpAtMouseUp a drag parks
 * its value in pendingPosition_ until EndDrag applies it. The options object calls back into its
 * slider when range or marks change. While the slider loads, checks of the range and the minimal
 * size wait for Loaded.
 */
#include "runtime/controls/VUX.Slider.h"

#include "runtime/foundation/VUX.SysUtils.h"

#include "platform/vcl/ControlMessages.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <cmath>
#include <limits>

ZOLV_DEFINE_ENUM_TYPE(TVUXSliderOrientation, stVertical, stHorizontal)
ZOLV_PUBLISHED(
    TVUXSliderOptions,
    rtl::Prop(u"InverseHorizontal", &TVUXSliderOptions::InverseHorizontal,
              &TVUXSliderOptions::SetInverseHorizontal)
        .Default(false),
    rtl::Prop(u"InverseVertical", &TVUXSliderOptions::InverseVertical, &TVUXSliderOptions::SetInverseVertical)
        .Default(false),
    rtl::Prop(u"JumpAtMouseUp", &TVUXSliderOptions::JumpAtMouseUp, &TVUXSliderOptions::SetJumpAtMouseUp)
        .Default(false),
    rtl::Prop(u"MagnetActive", &TVUXSliderOptions::MagnetActive, &TVUXSliderOptions::SetMagnetActive)
        .Default(false),
    rtl::Prop(u"MagnetValue", &TVUXSliderOptions::MagnetValue, &TVUXSliderOptions::SetMagnetValue).Default(0),
    rtl::Prop(u"MarkSize", &TVUXSliderOptions::MarkSize, &TVUXSliderOptions::SetMarkSize).Default(3),
    rtl::Prop(u"MarkVisible", &TVUXSliderOptions::MarkVisible, &TVUXSliderOptions::SetMarkVisible)
        .Default(true),
    rtl::Prop(u"PageSize", &TVUXSliderOptions::PageSize, &TVUXSliderOptions::SetPageSize).Default(1),
    rtl::Prop(u"TrackAreaOffset", &TVUXSliderOptions::TrackAreaOffset, &TVUXSliderOptions::SetTrackAreaOffset)
        .Default(5),
    rtl::Prop(u"ValueDefault", &TVUXSliderOptions::ValueDefault, &TVUXSliderOptions::SetValueDefault)
        .Default(0),
    rtl::Prop(u"ValueMax", &TVUXSliderOptions::ValueMax, &TVUXSliderOptions::SetValueMax).Default(100),
    rtl::Prop(u"ValueMin", &TVUXSliderOptions::ValueMin, &TVUXSliderOptions::SetValueMin).Default(0))
ZOLV_PUBLISHED(
    TVUXSlider, rtl::Prop(u"Enabled", &TVUXSlider::GetEnabled, &TVUXSlider::SetEnabledProp).Default(true),
    rtl::Prop(u"Options", &TVUXSlider::Options, &TVUXSlider::SetOptions),
    rtl::Prop(u"Orientation", &TVUXSlider::Orientation, &TVUXSlider::SetOrientation).Default(stVertical),
    rtl::Prop(u"Position", &TVUXSlider::Position, &TVUXSlider::SetPosition).Default(0),
    rtl::Prop(u"StyleSlider", &TVUXSlider::StyleSlider, &TVUXSlider::SetStyleSlider),
    rtl::Prop(u"Transparent", &TVUXSlider::Transparent, &TVUXSlider::SetTransparent).Default(false))

// ---- Options ----

void TVUXSliderOptions::Assign(TPersistent* source) {
    // Null or a source of another class makes the cast null and is left to the base class.
    auto* other = dynamic_cast<TVUXSliderOptions*>(source);
    if (!other) return TPersistent::Assign(source);
    // The fields are copied directly because the setters check against the other, still old,
    // limit: taking 200..300 into 0..100 minimum first would cut the minimum to 99. slider_ is not
    // copied, so the options stay with their own slider.
    inverseHorizontal_ = other->inverseHorizontal_;
    inverseVertical_ = other->inverseVertical_;
    jumpAtMouseUp_ = other->jumpAtMouseUp_;
    magnetActive_ = other->magnetActive_;
    magnetValue_ = other->magnetValue_;
    markSize_ = other->markSize_;
    markVisible_ = other->markVisible_;
    pageSize_ = other->pageSize_;
    trackAreaOffset_ = other->trackAreaOffset_;
    valueDefault_ = other->valueDefault_;
    valueMax_ = other->valueMax_;
    valueMin_ = other->valueMin_;
    if (!slider_) return;
    // The new range and marks may leave the position or the size outside what they allow.
    slider_->SetBounds(slider_->Left(), slider_->Top(), slider_->Width(), slider_->Height());
    slider_->SetPosition(slider_->Position());
    slider_->Invalidate();
}

// Equal or crossed limits are parted by moving the maximum: a stored minimum of 50 with a maximum
// of 20 becomes 50..51.
void TVUXSliderOptions::CheckRange() {
    if (valueMin_ < valueMax_) return;
    if (valueMin_ == std::numeric_limits<Integer>::max())
        valueMin_ = std::numeric_limits<Integer>::max() - 1;
    else
        valueMax_ = valueMin_ + 1;
}

void TVUXSliderOptions::Repaint() {
    if (slider_) slider_->Invalidate();
}

// Passing the current position back makes SetPosition clamp it to the new limits: 80 becomes 50
// when the maximum drops to 50. The extra Invalidate covers an unchanged position, where
// SetPosition returns early although the thumb moves: 50 lies halfway in 0..100 but a quarter
// along 0..200.
void TVUXSliderOptions::RangeChanged() {
    if (!slider_) return;
    slider_->SetPosition(slider_->Position());
    slider_->Invalidate();
}

void TVUXSliderOptions::SetInverseHorizontal(bool value) {
    if (value == inverseHorizontal_) return;
    inverseHorizontal_ = value;
    Repaint();
}

void TVUXSliderOptions::SetInverseVertical(bool value) {
    if (value == inverseVertical_) return;
    inverseVertical_ = value;
    Repaint();
}

void TVUXSliderOptions::SetMarkSize(TVUXSliderMarkSize value) {
    value = std::clamp<Integer>(value, 1, 5);
    if (value == markSize_) return;
    markSize_ = value;
    // Hidden marks take no room and are not drawn, so a new size matters to the layout only once
    // they are shown.
    if (!markVisible_ || !slider_) return;
    // Setting the same bounds again makes SetBounds apply the new minimum across the track. With
    // marks of 5 and an offset of 5 that is 2 * 5 + 2 * 5 + 1 = 21 pixels.
    slider_->SetBounds(slider_->Left(), slider_->Top(), slider_->Width(), slider_->Height());
    Repaint();
}

void TVUXSliderOptions::SetMarkVisible(bool value) {
    if (value == markVisible_) return;
    markVisible_ = value;
    if (!slider_) return;
    slider_->SetBounds(slider_->Left(), slider_->Top(), slider_->Width(), slider_->Height());
    Repaint();
}

void TVUXSliderOptions::SetPageSize(TVUXSliderPageSize value) {
    value = std::clamp<Integer>(value, 1, 1000000);
    if (value == pageSize_) return;
    pageSize_ = value;
    Repaint();
}

void TVUXSliderOptions::SetTrackAreaOffset(Integer value) {
    if (value == trackAreaOffset_) return;
    trackAreaOffset_ = value;
    Repaint();
}

bool TVUXSliderOptions::Loading() const {
    return slider_ && slider_->GetIsLoading();
}

void TVUXSliderOptions::SetValueMax(Integer value) {
    // Stored maxima come before their minima: the range is checked once both are in (Loaded).
    if (Loading()) {
        // Checking here would spoil a stored range of -20..-10: its maximum would meet the default
        // minimum of 0 and turn into 1.
        valueMax_ = value;
        return;
    }
    // The minimum is always below the maximum, so minimum + 1 cannot overflow.
    value = std::max(value, valueMin_ + 1);
    if (value == valueMax_) return;
    valueMax_ = value;
    RangeChanged();
}

void TVUXSliderOptions::SetValueMin(Integer value) {
    if (Loading()) {
        valueMin_ = value;
        return;
    }
    // The maximum lies above the minimum, so maximum - 1 cannot underflow. With a maximum of 100,
    // a requested minimum of 150 becomes 99.
    value = std::min(value, valueMax_ - 1);
    if (value == valueMin_) return;
    valueMin_ = value;
    RangeChanged();
}

// ---- Slider ----

void TVUXSlider::StyleFree::operator()(TVUXStyleSlider* s) const {
    // Pairs with the rtl::New in the constructor; the default deleter of unique_ptr would use
    // plain delete instead.
    rtl::Free(s);
}

TVUXSlider::TVUXSlider(TComponent* owner)
    : TVUXContainer(owner), options_(std::make_unique<TVUXSliderOptions>(this)),
      styleSlider_(rtl::New<TVUXStyleSlider>(this)) {
    FocusOnClick = true;
    SetDoubleBuffered(true);
    SetBorders(0);
    SetTabStop(true);
    SetBounds(Left(), Top(), 20, 100);
}

TVUXSlider::~TVUXSlider() = default;

void TVUXSlider::Loaded() {
    TVUXContainer::Loaded();
    // Has to come before Clamp, since std::clamp requires a low limit that is not above the high
    // one.
    options_->CheckRange();
    const Integer loaded = position_;
    position_ = Clamp(position_);
    // Reports only when the stored position had to be moved, such as 150 in a range of 0..100.
    if (position_ != loaded && !options_->JumpAtMouseUp()) DoChange();
    // SetBounds lets the stored size through unchecked during loading, so the minimum is applied
    // now that orientation and marks are known.
    SetBounds(Left(), Top(), Width(), Height());
}

// Takes Int64 so that callers can add a step to a position near the Integer limits without
// overflow. The result fits an Integer because both limits are Integers.
Integer TVUXSlider::Clamp(Int64 value) const {
    return Integer(std::clamp<Int64>(value, options_->ValueMin(), options_->ValueMax()));
}

// One frame of the style's texture 1 sets the thumb's size, and with it the travel length, the hit
// area and the place of the first mark. Without a style the size is zero.
TSize TVUXSlider::ThumbSize() {
    if (!styleSlider_) return TSize{0, 0};
    TVUXTexture* thumb = styleSlider_->GetTexture(1);
    return TSize{thumb->FrameWidth(), thumb->FrameHeight()};
}

Integer TVUXSlider::ThumbLength() {
    const TSize s = ThumbSize();
    return orientation_ == stHorizontal ? s.cx : s.cy;
}

// Zero or negative when the control is no wider than its thumb; CalculatePosition and
// DrawTrackMarks test for that before they use the length.
Integer TVUXSlider::GetRealWidth() {
    return Width() - ThumbSize().cx;
}

Integer TVUXSlider::GetRealHeight() {
    return Height() - ThumbSize().cy;
}

Integer TVUXSlider::RealLength() {
    return orientation_ == stHorizontal ? GetRealWidth() : GetRealHeight();
}

bool TVUXSlider::GetIsInversed() const {
    return orientation_ == stHorizontal ? options_->InverseHorizontal() : options_->InverseVertical();
}

// In a deferred drag the thumb follows the pointer through pendingPosition_, while Position()
// still gives the old value.
Integer TVUXSlider::GetDrawingPosition() const {
    return dragging_ && options_->JumpAtMouseUp() ? pendingPosition_ : position_;
}

void TVUXSlider::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    // The minimum applies across the track, so it limits the width of a vertical slider despite
    // the name GetMinimalHeight. The default marks of 3 and offset of 5 give 17 pixels.
    if (options_ && !GetIsLoading()) {
        if (orientation_ == stHorizontal)
            height = std::max(height, GetMinimalHeight());
        else
            width = std::max(width, GetMinimalHeight());
    }
    TVUXContainer::SetBounds(left, top, width, height);
}

void TVUXSlider::SetOrientation(TVUXSliderOrientation value) {
    if (value == orientation_) return;
    orientation_ = value;
    // Width and height are not swapped. In the designer the size across the new track is raised to
    // the minimum at once.
    if (GetIsDesigning() && !GetIsLoading()) SetBounds(Left(), Top(), Width(), Height());
    Invalidate();
}

void TVUXSlider::SetPosition(Integer value) {
    // Clamping comes before the comparison, so a request beyond a limit the slider already sits at
    // counts as no change.
    value = Clamp(value);
    if (value == position_) return;
    position_ = value;
    // position_ is already set, so a handler reads the new value. With JumpAtMouseUp nothing is
    // reported here; EndDrag calls DoChange itself.
    if (!options_->JumpAtMouseUp()) DoChange();
    InvalidateTrackArea();
}

void TVUXSlider::InternalSetPosition(Integer value) {
    value = Clamp(value);
    if (dragging_ && options_->JumpAtMouseUp())
        pendingPosition_ = value;
    else
        SetPosition(value);
    // A new pending value moves the drawn thumb without passing through SetPosition, so the
    // repaint is requested here as well.
    InvalidateTrackArea();
}

void TVUXSlider::DoChange() {
    if (OnChange) OnChange(this);
}

void TVUXSlider::DoMoving(TVUXSliderMovingState state, Integer value) {
    if (OnMoving) OnMoving(this, state, value);
}

TRect TVUXSlider::CalculateTrackBarRect() {
    // Insets the track across its direction only; along it the track keeps the full length. A
    // vertical slider 20 wide with the defaults gets 5 + 3 = 8 on both sides, leaving x from 8 to
    // 12.
    const Integer inset = options_->TrackAreaOffset() + GetMarkSize();
    TRect r = ClientRect();
    if (orientation_ == stVertical) {
        r.Left += inset;
        r.Right -= inset;
    } else {
        r.Top += inset;
        r.Bottom -= inset;
    }
    return r;
}

TRect TVUXSlider::CalculateThumbBarRect() {
    const Int64 range = options_->GetValueRange();
    // The fraction of the range that lies below the value. Subtracting in Int64 keeps a range
    // wider than an Integer from overflowing.
    float f = range > 0 ? float(Int64(GetDrawingPosition()) - options_->ValueMin()) / float(range) : 0.0f;
    if (GetIsInversed()) f = 1.0f - f;
    const TSize thumb = ThumbSize();
    const Integer inset = GetMarkSize() + 1;
    if (orientation_ == stVertical) {
        // With a height of 100, a thumb of 20 and position 25 in 0..100, the travel is 80 and the
        // thumb starts at 80 * 0.25 = 20. Inverted, the fraction is 0.75 and it starts at 60.
        const Integer offset = Integer(std::trunc(float(GetRealHeight()) * f));
        return TRect(inset, offset, Width() - inset, offset + thumb.cy);
    }
    const Integer offset = Integer(std::trunc(float(GetRealWidth()) * f));
    return TRect(offset, inset, offset + thumb.cx, Height() - inset);
}

Integer TVUXSlider::CalculatePosition(Integer x, Integer y) {
    Integer c = orientation_ == stHorizontal ? x : y;
    // Taking off half the thumb centres it on the pointer. With a height of 100 and a thumb of 20,
    // y = 30 gives 20 of 80 pixels, or 25 in 0..100; inverted it gives 75.
    c = std::max(c - ThumbLength() / 2, 0);
    const Integer length = RealLength();
    // A control no longer than its thumb has one place: the start.
    float d = length > 0 ? float(std::min(c, length)) / float(length) : 0.0f;
    if (GetIsInversed()) d = 1.0f - d;
    const double range = double(options_->GetValueRange());
    double v = range * d + options_->ValueMin();
    // The magnet's reach is in values and grows with the square of the range: over 80 pixels it is
    // 0.625 for 0..100 and 62.5 for 0..1000. The length test also guards the division.
    if (options_->MagnetActive() && length > 0 &&
        std::fabs(double(options_->MagnetValue()) - v) < range * range / 200.0 / length)
        v = options_->MagnetValue();
    // Clamping after the snap keeps a magnet value outside the range from carrying the result out
    // of it.
    return Clamp(Int64(std::trunc(v)));
}

void TVUXSlider::NextPage(Integer direction, Integer count) {
    if (direction == 0) return;
    const Int64 step = std::max<Integer>(count, 1);
    Int64 sign = direction > 0 ? 1 : -1;
    // Values grow downwards on a vertical track, so up means a smaller value: from 50, direction 1
    // with count 1 gives 49. Inversion flips the sign once more and gives 51.
    if (orientation_ == stVertical) sign = -sign;
    if (GetIsInversed()) sign = -sign;
    SetPosition(Clamp(Int64(position_) + sign * step));
}

TPoint TVUXSlider::CursorPoint() {
    POINT sp;
    // ScreenToClient needs a window, and sp is filled in only when GetCursorPos succeeds.
    if (!HandleAllocated() || !GetCursorPos(&sp)) return InvalidPoint;
    return ScreenToClient(TPoint(sp.x, sp.y));
}

void TVUXSlider::UpdateThumbState(const TPoint& p) {
    TVUXButtonState state;
    if (!Enabled())
        state = msbsDisabled;
    else if (!CalculateThumbBarRect().Contains(p) && (!Focused() || GetIsDesigning()))
        state = msbsNormal;
    else
        state = dragging_ ? msbsPressed : msbsHover;
    if (state == thumbState_) return;
    thumbState_ = state;
    InvalidateTrackArea();
}

// The marks do not depend on the position, so their strips are left out when only the thumb
// changes.
void TVUXSlider::InvalidateTrackArea() {
    const Integer marks = GetMarkSize();
    TRect r = ClientRect();
    if (orientation_ == stVertical) {
        r.Left += marks;
        r.Right -= marks;
    } else {
        r.Top += marks;
        r.Bottom -= marks;
    }
    InvalidateRect(r);
}

void TVUXSlider::Dispatch(TMessage& message) {
    switch (message.Msg) {
    case WM_GETDLGCODE:
        // Without this answer a dialog would use the arrow keys to move the focus, and KeyDown
        // would not get them.
        message.Result = DLGC_WANTARROWS;
        return;
    // A drag whose capture is cancelled or taken ends as a release would: the thumb must not
    // follow a pointer whose button is up.
    case WM_CANCELMODE:
        TVUXContainer::Dispatch(message);
        EndDrag();
        UpdateThumbState(CursorPoint());
        return;
    case WM_CAPTURECHANGED:
        TVUXContainer::Dispatch(message);
        // LParam is the window gaining the capture. Null means a plain release, which MouseUp
        // handles, and the slider's own handle means the capture stays here.
        if (message.LParam && HWND(message.LParam) != Handle()) {
            EndDrag();
            UpdateThumbState(CursorPoint());
        }
        return;
    case CM_ENABLEDCHANGED:
        TVUXContainer::Dispatch(message);
        UpdateThumbState(CursorPoint());
        // The track and the marks are drawn by enabled state too, and UpdateThumbState repaints at
        // most the track area.
        Invalidate();
        return;
    default:
        TVUXContainer::Dispatch(message);
    }
}

void TVUXSlider::FocusChanged() {
    TVUXContainer::FocusChanged();
    UpdateThumbState(CursorPoint());
    Invalidate();
}

void TVUXSlider::MouseLeave() {
    TVUXContainer::MouseLeave();
    // A drag goes on outside the control, so the thumb keeps its pressed look until the drag ends.
    if (!dragging_) UpdateThumbState(InvalidPoint);
}

void TVUXSlider::Paint() {
    TCanvas* canvas = Canvas();
    // The thumb goes on after the track because the two overlap.
    DrawTrackBar(canvas, CalculateTrackBarRect());
    DrawThumbBar(canvas, CalculateThumbBarRect());
    DrawTrackMarks(canvas);
}

void TVUXSlider::DrawTrackBar(TCanvas* canvas, const TRect& r) {
    bool handled = false;
    // A handler that sets handled replaces the style's drawing; otherwise the style draws as well,
    // on top of what the handler drew.
    if (OnDrawBackground) OnDrawBackground(this, canvas, r, handled);
    if (!handled) styleSlider_->Draw(canvas->Handle(), r, Enabled());
}

void TVUXSlider::DrawThumbBar(TCanvas* canvas, const TRect& r) {
    bool handled = false;
    if (OnDrawThumb) OnDrawThumb(this, canvas, r, handled);
    if (!handled) styleSlider_->DrawThumb(canvas->Handle(), r, thumbState_);
}

void TVUXSlider::DrawTrackMarks(TCanvas* canvas) {
    const Int64 range = options_->GetValueRange();
    if (!options_->MarkVisible() || range <= 0) return;
    // Pixels between marks one page apart: a travel of 80, pages of 10 and a range of 100 give 8.
    // The test below turns away a control no longer than its thumb.
    float spacing = float(RealLength()) * float(options_->PageSize()) / float(range);
    if (!(spacing > 0.0f)) return;
    // Marks closer than a pixel make one strip: draw it pixel by pixel instead of stepping by
    // ever smaller amounts (a tiny step added to a float may not move it at all).
    spacing = std::max(spacing, 1.0f);
    const Integer size = options_->MarkSize();
    const bool vertical = orientation_ == stVertical;
    const Integer length = vertical ? Height() : Width();
    // Half a thumb in, the first mark lines up with the thumb's centre at the start of the track.
    const float start = float(ThumbLength()) / 2.0f;
    canvas->Pen()->SetColor(styleSlider_->GetMarkColor(Enabled()));
    for (Integer i = 0;; ++i) {
        // Computed afresh from i, so rounding errors do not add up along the track.
        const float at = start + float(i) * spacing;
        if (at >= float(length)) break;
        const Integer p = Integer(std::trunc(at));
        if (vertical) {
            canvas->MoveTo(0, p);
            canvas->LineTo(size, p);
            canvas->MoveTo(Width() - size, p);
            canvas->LineTo(Width(), p);
        } else {
            canvas->MoveTo(p, 0);
            canvas->LineTo(p, size);
            canvas->MoveTo(p, Height() - size);
            canvas->LineTo(p, Height());
        }
    }
}

void TVUXSlider::KeyDown(Word& key, TShiftState shift) {
    TVUXContainer::KeyDown(key, shift);
    // Page steps and the ends go by the control's ends, whatever the inversion.
    const bool vertical = orientation_ == stVertical;
    const Integer towardsStart = vertical ? 1 : -1; // towards the top or the left end
    const bool inversed = GetIsInversed();
    switch (key) {
    // Left and down share a direction, as do up and right, so all four arrows work in both
    // orientations.
    case VK_LEFT:
    case VK_DOWN:
        NextPage(-1, 1);
        break;
    case VK_UP:
    case VK_RIGHT:
        NextPage(1, 1);
        break;
    case VK_PRIOR:
        NextPage(towardsStart, options_->PageSize());
        break;
    case VK_NEXT:
        NextPage(-towardsStart, options_->PageSize());
        break;
    case VK_HOME:
        // Inversion puts the maximum at the start of the track, so Home goes there.
        SetPosition(inversed ? options_->ValueMax() : options_->ValueMin());
        break;
    case VK_END:
        SetPosition(inversed ? options_->ValueMin() : options_->ValueMax());
        break;
    case VK_DELETE:
        // A default outside the range counts as not assigned: 0 with a range of 10..100 leaves the
        // position alone.
        if (options_->GetValueDefaultAssigned()) SetPosition(options_->ValueDefault());
        break;
    default:
        break;
    }
}

void TVUXSlider::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXContainer::MouseDown(button, shift, x, y);
    if (button != mbLeft || shift.Contains(ssDouble)) return;
    // Set before InternalSetPosition, which keeps the value pending only during a drag. Seeding
    // pendingPosition_ makes a press that moves nothing end on the current position.
    dragging_ = true;
    pendingPosition_ = position_;
    const Integer v = CalculatePosition(x, y);
    if (v != position_) InternalSetPosition(v);
    DoMoving(smaStart, v);
    UpdateThumbState(TPoint(x, y));
}

void TVUXSlider::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXContainer::MouseMove(shift, x, y);
    if (dragging_) {
        const Integer v = CalculatePosition(x, y);
        InternalSetPosition(v);
        // The handler gets the value under the pointer, which in a deferred drag differs from
        // Position().
        DoMoving(smaMoving, v);
    } else {
        UpdateThumbState(TPoint(x, y));
    }
}

void TVUXSlider::EndDrag() {
    // Makes a second call harmless, as when a lost capture is followed by the button's release.
    if (!dragging_) return;
    if (options_->JumpAtMouseUp()) {
        SetPosition(pendingPosition_);
        // SetPosition stays silent in this mode, so the change is reported here, even if the drag
        // ended where it began.
        DoChange();
    }
    DoMoving(smaStop, position_);
    dragging_ = false;
    InvalidateTrackArea();
}

void TVUXSlider::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    EndDrag();
    // Follows EndDrag so that a pending value cannot overwrite the default.
    if (button == mbRight && options_->GetValueDefaultAssigned()) SetPosition(options_->ValueDefault());
    UpdateThumbState(TPoint(x, y));
    TVUXContainer::MouseUp(button, shift, x, y);
}

bool TVUXSlider::DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) {
    if (options_->JumpAtMouseUp() || dragging_)
        return TVUXContainer::DoMouseWheel(shift, wheelDelta, mousePos);
    const Int64 range = options_->GetValueRange();
    // Only the sign of the wheel's delta counts. A range of 1000 on a width of 20 steps by 50; a
    // range of 100 on a width of 200 gives 0, which NextPage raises to 1.
    NextPage(wheelDelta, Integer(std::min<Int64>(range / std::max<Integer>(Width(), 1),
                                                 std::numeric_limits<Integer>::max())));
    return true;
}
