/*
 * Implements a scroll bar as three cooperating parts. The control receives mouse input, messages
 * and painting; the controller turns presses, drags and timer ticks into scroll codes; the view
 * info keeps the range, the rectangles of the parts and the conversion between position and thumb
 * offset. Both helpers reach the control through IVUXScrollBar, whose Scroll passes the position
 * by reference so that a handler can change it. A press lasts until Cancel, which stops the repeat
 * timer, settles a dragged thumb and reports the end of scrolling. The buttons and the thumb are
 * items that draw themselves in their current state and fade when the pointer leaves them.
 */
#include "runtime/controls/VUX.ScrollBar.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/win/WinUser.h"
#include "runtime/controls/VUX.Geometry.h"

#include <algorithm>
#include <limits>

ZOLV_CLASS_IMPL(TVUXScrollBarViewInfoItem)
ZOLV_CLASS_IMPL(TVUXScrollBarViewInfo)
ZOLV_CLASS_IMPL(TVUXScrollBarController)
ZOLV_PUBLISHED(
    TVUXScrollBar, rtl::Prop(u"Kind", &TVUXScrollBar::Kind, &TVUXScrollBar::SetKind).Default(sbHorizontal),
    rtl::Prop(u"SmallChange", &TVUXScrollBar::SmallChange, &TVUXScrollBar::SetSmallChange).Default(1),
    rtl::Prop(u"Style", &TVUXScrollBar::Style, &TVUXScrollBar::SetStyle))

namespace vuxscrollbar {

// The pause before a held part starts to repeat, and the shorter one between the repeats that
// follow.
constexpr Cardinal kFirstRepeatMs = 400, kNextRepeatMs = 60;

// These parts repeat while held; the thumb is dragged instead.
bool IsStepPart(TVUXScrollBarPart part) {
    return part == sbpLineUp || part == sbpLineDown || part == sbpPageUp || part == sbpPageDown;
}

// a·b/c rounded, with spans of the whole 32-bit range (c > 0).
Int64 ScaleSpan(Int64 a, Int64 b, Int64 c) {
    const __int128 p = static_cast<__int128>(a) * b;
    return static_cast<Int64>((p < 0 ? p - c / 2 : p + c / 2) / c);
}

// Limits to Min..Max alone, without regard to the page; SetScrollParams applies the tighter limit
// of the last page. std::clamp needs ordered bounds, so a Max below Min is treated as Min.
Integer ClampPosition(Int64 v, const TVUXScrollInfo& si) {
    return Integer(std::clamp<Int64>(v, si.Min, std::max(si.Min, si.Max)));
}

} // namespace vuxscrollbar

// ---- TVUXScrollInfo ----

Integer TVUXScrollInfo::CalculateProgressOffset(Integer length) const {
    // Equal limits would mean a division by zero below. Otherwise the offset is the position's
    // share of the length: length 140, range 0 to 100 and position 50 give 70.
    if (length <= 0 || Max == Min) return 0;
    return Integer(vuxscrollbar::ScaleSpan(length, Int64(Position) - Min, Int64(Max) - Min));
}

// ---- TVUXScrollBarViewInfoItem ----

TVUXScrollBarViewInfoItem::TVUXScrollBarViewInfoItem(TVUXScrollBarViewInfo* viewInfo, TVUXScrollBarPart part)
    : viewInfo_(viewInfo), part_(part) {}

TVUXScrollBarViewInfoItem::~TVUXScrollBarViewInfoItem() {
    // A running fade holds this item: it must end before the item goes.
    if (AnimationManagerExists()) AnimationManager().Remove(this);
}

// The thumb is shown, hit and invalidated with the owner's extents applied, while the arithmetic
// along the track uses the plain Bounds. An empty thumb is returned as it is, so that the extents
// cannot make it visible.
TRect TVUXScrollBarViewInfoItem::GetDisplayBounds() {
    if (part_ != sbpThumbnail || acRectIsEmpty(Bounds)) return Bounds;
    return acRectExtent(Bounds, viewInfo_->Owner()->GetThumbExtends());
}

void TVUXScrollBarViewInfoItem::Draw(TCanvas* canvas) {
    const TRect r = GetDisplayBounds();
    if (acRectIsEmpty(r)) return;
    // When the animation manager reports that it has drawn this item, the plain state must not be
    // painted over the blended frame.
    if (AnimationManagerExists() && AnimationManager().Draw(this, canvas->Handle(), r)) return;
    InternalDraw(canvas, r);
}

void TVUXScrollBarViewInfoItem::InternalDraw(TCanvas* canvas, const TRect& r) {
    viewInfo_->Owner()->DrawPart(canvas, r, part_, state_);
}

// Renders a frame for a fade with the same drawing code as the screen. The canvas borrows the
// bitmap's handle, which is detached again before the canvas is destroyed.
void TVUXScrollBarViewInfoItem::InternalDraw(TVUXBitmap& bitmap) {
    TCanvas canvas;
    canvas.SetHandle(bitmap.Canvas());
    InternalDraw(&canvas, bitmap.GetClientRect());
    canvas.SetHandle(nullptr);
}

// The order sets the priority: a disabled bar shows no hover or press, and a pressed part stays
// pressed even when it is also the hot one.
void TVUXScrollBarViewInfoItem::UpdateState() {
    if (!viewInfo_->Owner()->GetEnabled())
        SetState(msbsDisabled);
    else if (part_ == viewInfo_->PressedPart())
        SetState(msbsPressed);
    else if (part_ == viewInfo_->HotPart())
        SetState(msbsHover);
    else
        SetState(msbsNormal);
}

void TVUXScrollBarViewInfoItem::SetState(TVUXButtonState value) {
    if (value == state_) return;
    // A fade runs just on the way from hover to normal; other changes show at once. An empty part
    // has no area to make frames for.
    if (acEngineFadingEnabled && state_ == msbsHover && value == msbsNormal &&
        !acRectIsEmpty(GetDisplayBounds())) {
        // The first frame must be drawn before state_ changes and the second after it, because
        // InternalDraw paints whatever state_ holds at that moment.
        TVUXFadingAnimation* fade = FadingPrepare();
        state_ = value;
        InternalDraw(fade->AllocateFrame2(GetDisplayBounds()));
        FadingRun(fade);
    }
    state_ = value;
    // Needed after a fade has started as well, so that the part is painted again.
    Invalidate();
}

TVUXFadingAnimation* TVUXScrollBarViewInfoItem::FadingPrepare() {
    auto* fade = new TVUXFadingAnimation(this, acEngineFadingTime, ateLinear);
    InternalDraw(fade->AllocateFrame1(GetDisplayBounds()));
    return fade;
}

void TVUXScrollBarViewInfoItem::FadingRun(TVUXFadingAnimation* animation) {
    animation->Run();
}

// Marks the displayed area rather than Bounds, so that the extents of the thumb are repainted too.
// The painting itself is left for later.
void TVUXScrollBarViewInfoItem::Invalidate() {
    viewInfo_->Owner()->InvalidateRect(GetDisplayBounds(), false);
}

// ---- TVUXScrollBarViewInfo ----

TVUXScrollBarViewInfo::TVUXScrollBarViewInfo(IVUXScrollBar* owner, TScrollBarKind kind)
    : buttonDown_(std::make_unique<TVUXScrollBarViewInfoItem>(this, sbpLineDown)),
      buttonUp_(std::make_unique<TVUXScrollBarViewInfoItem>(this, sbpLineUp)), kind_(kind), owner_(owner),
      thumb_(std::make_unique<TVUXScrollBarViewInfoItem>(this, sbpThumbnail)) {}

TVUXScrollBarViewInfo::~TVUXScrollBarViewInfo() = default;

// The rectangles come before the states: a state change looks at the item's rectangle to decide on
// a fade and to invalidate.
void TVUXScrollBarViewInfo::Calculate(const TRect& bounds) {
    bounds_ = bounds;
    thumbNominalSize_ = owner_->GetThumbNominalSize();
    CalculateRects();
    CalculatePartStates();
}

// The thumb comes last because its place depends on the track between the two buttons.
void TVUXScrollBarViewInfo::CalculateRects() {
    buttonDown_->Bounds = CalculateButtonDownRect();
    buttonUp_->Bounds = CalculateButtonUpRect();
    thumb_->Bounds = CalculateThumbnailRect();
}

void TVUXScrollBarViewInfo::CalculatePartStates() {
    buttonDown_->UpdateState();
    thumb_->UpdateState();
    buttonUp_->UpdateState();
}

// The button size is measured along the bar; across it the button takes the full thickness.
TRect TVUXScrollBarViewInfo::CalculateButtonDownRect() {
    const Integer size = owner_->GetButtonDownSize();
    const TRect& b = bounds_;
    return IsVertical() ? TRect(b.Left, b.Bottom - size, b.Right, b.Bottom)
                        : TRect(b.Right - size, b.Top, b.Right, b.Bottom);
}

TRect TVUXScrollBarViewInfo::CalculateButtonUpRect() {
    const Integer size = owner_->GetButtonUpSize();
    const TRect& b = bounds_;
    return IsVertical() ? TRect(b.Left, b.Top, b.Right, b.Top + size)
                        : TRect(b.Left, b.Top, b.Left + size, b.Bottom);
}

// The room between the buttons. It turns negative when they overlap: a bar 30 long with two
// buttons of 20 gives -10, and the thumb calculation then finds no room.
Integer TVUXScrollBarViewInfo::TrackLength() const {
    return IsVertical() ? buttonDown_->Bounds.Top - buttonUp_->Bounds.Bottom
                        : buttonDown_->Bounds.Left - buttonUp_->Bounds.Right;
}

// An empty result means that there is no thumb, which also removes the page areas. That is the
// case for a disabled bar, for an empty range and for a track shorter than the nominal thumb.
TRect TVUXScrollBarViewInfo::CalculateThumbnailRect() {
    if (!owner_->GetEnabled()) return TRect();
    const TVUXScrollInfo& si = scrollInfo_;
    const Integer track = TrackLength(), nominal = thumbNominalSize_;
    // An empty range has nothing to scroll; the page is clamped to 0 there, so test the range.
    if (si.Max == si.Min) return TRect();
    Integer length, offset;
    // Without a page the thumb keeps its nominal size, and the position is spread over the rest of
    // the track. With a track of 160, a nominal size of 20, range 0 to 100 and position 50, the
    // offset is 140·50/100 = 70.
    if (si.Page == 0) {
        if (track < nominal) return TRect();
        length = nominal;
        offset = si.CalculateProgressOffset(track - nominal);
    } else {
        if (track < nominal || si.Max == si.Min) return TRect();
        // The thumb takes the page's share of the range, but no less than the nominal size. Range
        // 0 to 99 holds 100 units, so a page of 25 on a track of 160 gives 160·25/100 = 40.
        const Integer proportional = Integer(
            std::min<Int64>(vuxscrollbar::ScaleSpan(si.Page, track, Int64(si.Max) - si.Min + 1), track));
        length = std::max(proportional, nominal);
        // The distance from the first to the last position that still shows a full page. In the
        // same example it is 99 - 0 - 25 + 1 = 75: position 30 gives an offset of 120·30/75 = 48,
        // and position 75 gives 120, where the thumb touches the end of the track.
        const Int64 d = Int64(si.Max) - si.Min - si.Page + 1;
        offset = d > 0 ? Integer(vuxscrollbar::ScaleSpan(
                             track - length, std::clamp<Int64>(Int64(si.Position) - si.Min, 0, d), d))
                       : 0;
    }
    const Integer start = (IsVertical() ? buttonUp_->Bounds.Bottom : buttonUp_->Bounds.Right) + offset;
    return IsVertical() ? TRect(bounds_.Left, start, bounds_.Right, start + length)
                        : TRect(start, bounds_.Top, start + length, bounds_.Bottom);
}

// The part of the track before the thumb. Without a thumb there is nothing to page towards, so the
// area is empty.
TRect TVUXScrollBarViewInfo::GetPageUpRect() {
    const TRect& t = thumb_->Bounds;
    if (acRectIsEmpty(t)) return TRect();
    const TRect& up = buttonUp_->Bounds;
    return IsVertical() ? TRect(bounds_.Left, up.Bottom, bounds_.Right, t.Top)
                        : TRect(up.Right, bounds_.Top, t.Left, bounds_.Bottom);
}

TRect TVUXScrollBarViewInfo::GetPageDownRect() {
    const TRect& t = thumb_->Bounds;
    if (acRectIsEmpty(t)) return TRect();
    const TRect& down = buttonDown_->Bounds;
    return IsVertical() ? TRect(bounds_.Left, t.Bottom, bounds_.Right, down.Top)
                        : TRect(t.Right, bounds_.Top, down.Left, bounds_.Bottom);
}

// The thumb is tested first because its displayed area can differ from its place in the track and
// reach over its neighbours; there it wins.
TVUXScrollBarPart TVUXScrollBarViewInfo::HitTest(const TPoint& p) {
    if (!acRectIsEmpty(thumb_->Bounds) && thumb_->GetDisplayBounds().Contains(p)) return sbpThumbnail;
    if (buttonUp_->Bounds.Contains(p)) return sbpLineUp;
    if (buttonDown_->Bounds.Contains(p)) return sbpLineDown;
    if (GetPageUpRect().Contains(p)) return sbpPageUp;
    if (GetPageDownRect().Contains(p)) return sbpPageDown;
    return sbpNone;
}

void TVUXScrollBarViewInfo::CheckScrollBarSizes(Integer& width, Integer& height) {
    (IsVertical() ? width : height) = owner_->GetScrollBarSize();
}

bool TVUXScrollBarViewInfo::SetScrollParams(Integer minimum, Integer maximum, Integer position, Integer page,
                                            bool redraw) {
    // The limits are settled in order: the maximum must not lie below the minimum, the page
    // depends on that range, and the position depends on the page.
    maximum = std::max(maximum, minimum);
    page = std::clamp(
        page, 0, Integer(std::min<Int64>(Int64(maximum) - minimum, std::numeric_limits<Integer>::max())));
    // The last position shows the last page whole; without a page it is the maximum itself.
    const Int64 last = page > 0 ? Int64(maximum) - page + 1 : maximum;
    // With range 0 to 99 and a page of 25 the last position is 75, so a request for 90 is stored
    // as 75.
    position = Integer(std::min<Int64>(std::max(position, minimum), last));

    TVUXScrollInfo& si = scrollInfo_;
    // Both comparisons must be made before the new values are stored. The result tells about the
    // position alone; a changed range or page leads to a repaint but not to true.
    const bool changed = si.Min != minimum || si.Max != maximum || si.Page != page || si.Position != position;
    const bool positionChanged = si.Position != position;
    si.Min = minimum;
    si.Max = maximum;
    si.Page = page;
    si.Position = position;
    Calculate(bounds_);
    // During a thumb drag the repaint happens at once, so that the thumb keeps up with the
    // pointer.
    if (changed && redraw) Invalidate(pressedPart_ == sbpThumbnail);
    return positionChanged;
}

// The fields are read whatever fMask says, so the caller must fill in range, page and position.
// nPage is unsigned; capping it keeps a large value from turning negative in the conversion.
bool TVUXScrollBarViewInfo::SetScrollParams(const SCROLLINFO& info, bool redraw) {
    return SetScrollParams(info.nMin, info.nMax, info.nPos,
                           Integer(std::min<UINT>(info.nPage, std::numeric_limits<Integer>::max())), redraw);
}

void TVUXScrollBarViewInfo::UpdateParts(TVUXScrollBarPart hot, TVUXScrollBarPart pressed) {
    // The pointer reports the same parts again and again while it moves; nothing is recalculated
    // until one of them changes.
    if (hot == hotPart_ && pressed == pressedPart_) return;
    hotPart_ = hot;
    pressedPart_ = pressed;
    CalculatePartStates();
}

// The background goes first and the thumb last, so the thumb lies on top where its displayed area
// overlaps a button.
void TVUXScrollBarViewInfo::Draw(TCanvas* canvas) {
    owner_->DrawBackground(canvas, bounds_);
    buttonUp_->Draw(canvas);
    buttonDown_->Draw(canvas);
    thumb_->Draw(canvas);
}

void TVUXScrollBarViewInfo::Invalidate(bool updateNow) {
    owner_->InvalidateRect(bounds_, updateNow);
}

Integer TVUXScrollBarViewInfo::CalculatePositionFromThumbnail(Integer range) {
    return Integer(ScaleThumbOffset(range));
}

// The reverse of the offset in CalculateThumbnailRect. With a track of 160 and a thumb of 40, 120
// is free; a thumb at offset 48 and a range of 75 give 75·48/120 = 30, the position it was placed
// from.
Int64 TVUXScrollBarViewInfo::ScaleThumbOffset(Int64 range) {
    const TRect& t = thumb_->Bounds;
    const Integer length = IsVertical() ? t.Height() : t.Width();
    const Integer free = TrackLength() - length;
    // A thumb that fills the track has nowhere to go: it stands for the first position.
    if (free <= 0) return 0;
    const Integer offset = IsVertical() ? t.Top - buttonUp_->Bounds.Bottom : t.Left - buttonUp_->Bounds.Right;
    // The clamp keeps the result within 0..range and makes the free length a nonzero divisor
    // together with the test above.
    return vuxscrollbar::ScaleSpan(range, std::clamp(offset, 0, free), free);
}

// The range must be the same one that placed the thumb, with the page taken off when there is one.
// Otherwise a thumb at the end of the track would not stand for the last position.
Integer TVUXScrollBarViewInfo::PositionFromThumbnail() {
    const TVUXScrollInfo& si = scrollInfo_;
    const Int64 range = si.Page >= 1 ? Int64(si.Max) - si.Min - si.Page + 1 : Int64(si.Max) - si.Min;
    // Ranges wider than 31 bits skip the overridable step, whose range is an Integer.
    const Int64 offset = range <= std::numeric_limits<Integer>::max()
                             ? CalculatePositionFromThumbnail(Integer(range))
                             : ScaleThumbOffset(range);
    return vuxscrollbar::ClampPosition(Int64(si.Min) + offset, si);
}

// Moves the thumb with the pointer, limited to the track, and reports the position it now stands
// for. thumbStart and downPoint are the values saved at the press, not those of the last move.
void TVUXScrollBarViewInfo::Tracking(Integer x, Integer y, const TPoint& thumbStart,
                                     const TPoint& downPoint) {
    TRect& t = thumb_->Bounds;
    if (acRectIsEmpty(t)) return;
    const bool vertical = IsVertical();
    const Integer length = vertical ? t.Height() : t.Width();
    const Integer start = vertical ? thumbStart.Y : thumbStart.X;
    const Integer first = vertical ? buttonUp_->Bounds.Bottom : buttonUp_->Bounds.Right;
    const Integer last = vertical ? buttonDown_->Bounds.Top : buttonDown_->Bounds.Left;
    Integer delta = vertical ? y - downPoint.Y : x - downPoint.X;
    // Example: a track from 20 to 180 and a thumb of 40 that started at 68 can move at most 180 -
    // 108 = 72, so a pointer 100 further on puts the thumb at 140 to 180.
    if (delta < 0) delta = std::max(delta, first - start);
    if (delta > 0) delta = std::min(delta, last - (start + length));
    // Measured from the press, so coming back to the press point puts the thumb back too.
    const TRect moved = vertical ? TRect(t.Left, start + delta, t.Right, start + delta + length)
                                 : TRect(start + delta, t.Top, start + delta + length, t.Bottom);
    if (moved == t) return;
    t = moved;
    Integer position = PositionFromThumbnail();
    // Several pixels can stand for one position, and the owner hears of real changes alone. The
    // thumb is still redrawn below, because it follows the pointer by pixels.
    if (position != scrollInfo_.Position) {
        // Stored before the call, so that a handler that reads the scroll info sees the new
        // position. The handler may alter its argument, hence the clamp afterwards.
        scrollInfo_.Position = position;
        owner_->Scroll(scTrack, position);
        scrollInfo_.Position = vuxscrollbar::ClampPosition(position, scrollInfo_);
    }
    Invalidate();
}

// ---- TVUXScrollBarController ----

TVUXScrollBarController::TVUXScrollBarController(TVUXScrollBarViewInfo* viewInfo)
    : timer_(std::make_unique<TVUXTimer>(TNotifyEvent(this, &TVUXScrollBarController::ScrollTimerHandler),
                                         vuxscrollbar::kFirstRepeatMs, false)),
      viewInfo_(viewInfo) {}

TVUXScrollBarController::~TVUXScrollBarController() = default;

// Works out the new position for a code, lets the owner adjust it, then stores and shows it. Codes
// without a step of their own, such as scTrack, scPosition and scEndScroll, report the current
// position.
void TVUXScrollBarController::Scroll(TScrollCode code) {
    const TVUXScrollInfo si = viewInfo_->ScrollInfo();
    // 64 bits, so that a step near the limits of Integer cannot wrap before it is clamped.
    Int64 next = si.Position;
    // A page step is never smaller than a line step. Without a page, a click in the track moves by
    // SmallChange.
    const Int64 page = std::max<Int64>(si.Page, viewInfo_->SmallChange);
    switch (code) {
    case scLineUp:
        next -= viewInfo_->SmallChange;
        break;
    case scLineDown:
        next += viewInfo_->SmallChange;
        break;
    case scPageUp:
        next -= page;
        break;
    case scPageDown:
        next += page;
        break;
    case scTop:
        next = si.Min;
        break;
    case scBottom:
        next = si.Max;
        break;
    default:
        break;
    }
    Integer position = vuxscrollbar::ClampPosition(next, si);
    viewInfo_->Owner()->Scroll(code, position);
    position = vuxscrollbar::ClampPosition(position, si);
    // Nothing is stored or repainted when the handler puts the position back or the step ran into
    // a limit; the owner has been told all the same.
    if (position == si.Position) return;
    if (code == scTrack) {
        // While tracking, the thumb stays where the pointer has put it, so its rectangle is not
        // recalculated from the position.
        viewInfo_->ScrollInfo().Position = position;
        viewInfo_->Invalidate();
    } else {
        // Applies the limit of the last page and moves the thumb. scBottom with range 0 to 99 and
        // a page of 25 ends at 75.
        viewInfo_->SetScrollParams(si.Min, si.Max, position, si.Page, true);
    }
}

// Translates a pressed part into its scroll code; sbpNone and other values do nothing.
void TVUXScrollBarController::Scroll(TVUXScrollBarPart part) {
    switch (part) {
    case sbpLineUp:
        Scroll(scLineUp);
        break;
    case sbpLineDown:
        Scroll(scLineDown);
        break;
    case sbpThumbnail:
        Scroll(scTrack);
        break;
    case sbpPageUp:
        Scroll(scPageUp);
        break;
    case sbpPageDown:
        Scroll(scPageDown);
        break;
    default:
        break;
    }
}

// Starts a drag on the thumb, or a step that repeats on the other parts. With Shift held, a press
// on any part other than the thumb becomes a drag as long as there is a thumb.
void TVUXScrollBarController::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (button != mbLeft) return;
    const TPoint p(x, y);
    TVUXScrollBarPart part = viewInfo_->HitTest(p);
    if (part == sbpNone) return;
    const TRect& thumb = viewInfo_->Thumbnail()->Bounds;
    if (part == sbpThumbnail) {
        // Tracking measures from these values for the whole drag, so they are taken before the
        // owner hears of the press.
        downPoint_ = p;
        downPosition_ = viewInfo_->ScrollInfo().Position;
        downThumb_ = thumb.TopLeft();
        Scroll(scTrack);
    } else if (shift.Contains(ssShift) && !acRectIsEmpty(thumb)) {
        // The thumb's centre jumps under the pointer and the drag goes on from there.
        downPosition_ = viewInfo_->ScrollInfo().Position;
        downThumb_ = thumb.TopLeft();
        // The centre serves as the press point, so the first tracking call moves the thumb by the
        // distance from its centre to the pointer.
        downPoint_ = acRectCenter(thumb);
        Scroll(scTrack);
        MouseThumbTracking(x, y);
        part = sbpThumbnail;
    } else {
        Scroll(part);
        // The first step is made at once. The interval is set again because the previous press may
        // have left the shorter one.
        timer_->SetInterval(vuxscrollbar::kFirstRepeatMs);
        timer_->SetEnabled(true);
    }
    // The pressed part is what later moves, timer ticks and Cancel go by. After a Shift press it
    // is the thumb, although another part was hit.
    viewInfo_->UpdateParts(part, part);
    viewInfo_->Invalidate(true);
}

void TVUXScrollBarController::MouseThumbTracking(Integer x, Integer y) {
    viewInfo_->Tracking(x, y, downThumb_, downPoint_);
}

void TVUXScrollBarController::MouseMove(Integer x, Integer y) {
    const TVUXScrollBarPart pressed = viewInfo_->PressedPart();
    // A drag goes on wherever the pointer is, so no hit test is made.
    if (pressed == sbpThumbnail) {
        MouseThumbTracking(x, y);
        return;
    }
    const TVUXScrollBarPart part = viewInfo_->HitTest(TPoint(x, y));
    // Leaving the held part pauses the repeat, and coming back resumes it, without ending the
    // press.
    if (pressed != sbpNone) timer_->SetEnabled(part == pressed);
    viewInfo_->SetHotPart(part);
}

void TVUXScrollBarController::MouseUp(TMouseButton, Integer x, Integer y) {
    // Cancel clears the hot part together with the pressed one, so the part under the pointer has
    // to be found again afterwards.
    Cancel();
    viewInfo_->SetHotPart(viewInfo_->HitTest(TPoint(x, y)));
}

void TVUXScrollBarController::MouseEnter() {
    viewInfo_->Invalidate(true);
}

void TVUXScrollBarController::MouseLeave() {
    // The thumb keeps its look while it is dragged, even with the pointer outside the bar.
    if (viewInfo_->PressedPart() != sbpThumbnail) viewInfo_->SetHotPart(sbpNone);
}

// Repeats the step of the held part. Without the mouse capture the release might not arrive here,
// so the press is ended instead of repeating on.
void TVUXScrollBarController::ScrollTimerHandler(TObject*) {
    IVUXScrollBar* owner = viewInfo_->Owner();
    const TVUXScrollBarPart pressed = viewInfo_->PressedPart();
    if (!owner->IsMouseCaptured() || !vuxscrollbar::IsStepPart(pressed)) {
        Cancel();
        return;
    }
    timer_->SetInterval(vuxscrollbar::kNextRepeatMs);
    // The step comes before the hit test, which has to see the thumb at its new place.
    Scroll(pressed);
    // A page repeat ends once the thumb has come under the pointer.
    timer_->SetEnabled(viewInfo_->HitTest(owner->CalcCursorPos()) == pressed);
}

Integer TVUXScrollBarController::GetPositionFromThumbnail() {
    return viewInfo_->PositionFromThumbnail();
}

// The common end of a press, whether by release, lost capture, hiding or a cancel message. Without
// a press it does nothing, so it can be called freely and does not report an end twice.
void TVUXScrollBarController::Cancel() {
    const TVUXScrollBarPart pressed = viewInfo_->PressedPart();
    if (pressed == sbpNone) return;
    timer_->SetEnabled(false);
    if (pressed == sbpThumbnail) {
        // The position is read from the thumb's pixels, which may have moved since the last
        // report, and is then announced as final.
        viewInfo_->ScrollInfo().Position = GetPositionFromThumbnail();
        Scroll(scPosition);
    }
    // Cleared before the last report, so that a handler of scEndScroll finds no part pressed any
    // more.
    viewInfo_->UpdateParts(sbpNone, sbpNone);
    Scroll(scEndScroll);
    // Puts the thumb back at the exact place of the stored position; during a drag it may have
    // stood between two positions.
    viewInfo_->CalculateRects();
    viewInfo_->Invalidate();
}

// ---- TVUXScrollBar ----

void TVUXScrollBar::StyleFree::operator()(TVUXStyleScrollBar* s) const {
    // The style is made with rtl::New, so it has to go through rtl::Free and not through delete.
    rtl::Free(s);
}

TVUXScrollBar::TVUXScrollBar(TComponent* owner)
    : TVUXGraphicControl(owner), style_(rtl::New<TVUXStyleScrollBar>(this)) {
    // With this style the control captures the mouse on a press. Dragging outside the bar depends
    // on it, and so does the capture test in the timer handler.
    controlStyle_ += csCaptureMouse;
    // The bar paints its whole area itself, so what lies behind it need not be drawn first.
    controlStyle_ += csOpaque;
    style_->OnChanged = TNotifyEvent(this, &TVUXScrollBar::StyleChanged);
    viewInfo_ = std::make_unique<TVUXScrollBarViewInfo>(this, kind_);
    // The controller keeps a plain pointer to the view info, so the view info must be made first.
    controller_ = std::make_unique<TVUXScrollBarController>(viewInfo_.get());
}

TVUXScrollBar::~TVUXScrollBar() {
    // The reverse of creation: the timer goes with the controller before the view info it works
    // on.
    controller_.reset();
    viewInfo_.reset();
}

void TVUXScrollBar::AfterConstruction() {
    TVUXGraphicControl::AfterConstruction();
    // A default size; SetBounds then replaces the thickness with the one the style asks for.
    SetBounds(Left(), Top(), 200, 20);
}

// Can run before the view info exists, hence the null tests. While loading, the stored size is
// taken as it is; otherwise the thickness follows the style. The parts are laid out last, from the
// client area that the base class has settled.
void TVUXScrollBar::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    if (viewInfo_ && !GetIsLoading()) viewInfo_->CheckScrollBarSizes(width, height);
    TVUXGraphicControl::SetBounds(left, top, width, height);
    if (viewInfo_) viewInfo_->Calculate(ClientRect());
}

void TVUXScrollBar::AdjustSize() {
    if (!GetIsLoading()) SetBounds(Left(), Top(), Width(), Height());
}

void TVUXScrollBar::StyleChanged(TObject*) {
    // The layout must not be touched once destruction has begun, as the view info may already be
    // gone.
    if (GetIsDestroying()) return;
    AdjustSize();
    Invalidate();
}

void TVUXScrollBar::SetKind(TScrollBarKind value) {
    if (value == kind_) return;
    kind_ = value;
    // Must come before AdjustSize, because the kind decides whether the width or the height is set
    // to the bar's thickness.
    viewInfo_->SetKind(value);
    AdjustSize();
    Invalidate();
}

void TVUXScrollBar::SetSmallChange(Word value) {
    // 0 becomes 1, since a step of 0 would leave the arrows without effect.
    viewInfo_->SmallChange = value < 2 ? 1 : value;
}

void TVUXScrollBar::SetStyle(TVUXStyleScrollBar* value) {
    // The control keeps its own style object and hands the value to Assign; null leaves the style
    // unchanged.
    if (value) style_->Assign(value);
}

void TVUXScrollBar::SetScrollParams(Integer minimum, Integer maximum, Integer position, Integer page,
                                    bool redraw) {
    viewInfo_->SetScrollParams(minimum, maximum, position, page, redraw);
}

void TVUXScrollBar::SetScrollParams(const SCROLLINFO& info, bool redraw) {
    viewInfo_->SetScrollParams(info, redraw);
}

// The handler receives the position by reference and may change it; the callers in the controller
// and the view info clamp what comes back.
void TVUXScrollBar::Scroll(TScrollCode code, Integer& position) {
    if (OnScroll) OnScroll(this, code, position);
}

TPoint TVUXScrollBar::CalcCursorPos() {
    POINT p{};
    // A point outside the client area, for a cursor that cannot be read.
    if (!GetCursorPos(&p)) return TPoint(-1, -1);
    return ScreenToClient(TPoint(p.x, p.y));
}

// The frame width serves as the length along the bar for both kinds, so a vertical bar uses the
// same measure.
Integer TVUXScrollBar::GetButtonDownSize() {
    return style_->GetTexture(2)->FrameWidth();
}

Integer TVUXScrollBar::GetButtonUpSize() {
    return style_->GetTexture(2)->FrameWidth();
}

Integer TVUXScrollBar::GetScrollBarSize() {
    return style_->GetTexture(0)->FrameWidth();
}

Integer TVUXScrollBar::GetThumbNominalSize() {
    return style_->GetTexture(1)->FrameWidth();
}

bool TVUXScrollBar::IsMouseCaptured() {
    return vcl::CaptureControl() == this;
}

void TVUXScrollBar::DrawBackground(TCanvas* canvas, const TRect& r) {
    style_->DrawBackground(canvas->Handle(), r);
}

void TVUXScrollBar::DrawPart(TCanvas* canvas, const TRect& r, TVUXScrollBarPart part, TVUXButtonState state) {
    style_->DrawPart(canvas->Handle(), r, part, state, kind_ == sbVertical);
}

void TVUXScrollBar::InvalidateRect(const TRect& r, bool updateNow) {
    TVUXGraphicControl::InvalidateRect(r);
    // Invalidating just marks the area; Update paints it now instead of with the next paint
    // message.
    if (updateNow) Update();
}

void TVUXScrollBar::Paint() {
    viewInfo_->Draw(Canvas());
}

void TVUXScrollBar::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXGraphicControl::MouseDown(button, shift, x, y);
    controller_->MouseDown(button, shift, x, y);
}

void TVUXScrollBar::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXGraphicControl::MouseMove(shift, x, y);
    controller_->MouseMove(x, y);
}

void TVUXScrollBar::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXGraphicControl::MouseUp(button, shift, x, y);
    controller_->MouseUp(button, x, y);
}

void TVUXScrollBar::MouseEnter() {
    TVUXGraphicControl::MouseEnter();
    controller_->MouseEnter();
}

void TVUXScrollBar::MouseLeave() {
    controller_->MouseLeave();
    TVUXGraphicControl::MouseLeave();
}

void TVUXScrollBar::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case CM_ENABLEDCHANGED:
        TVUXGraphicControl::Dispatch(m);
        viewInfo_->Calculate(ClientRect());
        if (!Enabled()) controller_->Cancel();
        Invalidate();
        return;
    case CM_VISIBLECHANGED:
        // A hidden bar gets no release of the button, so the press is ended here.
        if (!Visible()) controller_->Cancel();
        TVUXGraphicControl::Dispatch(m);
        return;
    // The low word alone is read: a thumb code reports the current position, not the one in the
    // high word.
    case CN_HSCROLL:
    case CN_VSCROLL:
        // Codes from outside the list are not ours to act on.
        if (const UINT code = LOWORD(m.WParam); code <= UINT(scEndScroll))
            controller_->Scroll(TScrollCode(code));
        return;
    // The system sends this when something else takes over the input, such as a dialog; the held
    // part must not go on repeating.
    case WM_CANCELMODE:
        controller_->Cancel();
        TVUXGraphicControl::Dispatch(m);
        return;
    case WM_ERASEBKGND:
        // Reports the background as erased. Draw covers the whole bar, and erasing first would
        // make it flicker.
        m.Result = 1;
        return;
    default:
        TVUXGraphicControl::Dispatch(m);
    }
}
