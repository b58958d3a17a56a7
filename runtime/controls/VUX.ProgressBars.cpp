/*
 * Draws a fixed-height progress bar and an overlay box that blocks its parent while a long
 * operation runs. The operation calls StartProgress, then Progress repeatedly, and finally
 * StopProgress; its siblings stay disabled in between. Progress both updates the bar and pumps
 * messages, so a click on the cancel button arrives inside it and shows up as its false return
 * value. Cancelling only sets a flag: the run lasts until the operation itself calls StopProgress.
 * The box owns the bar and the button, places them in Calculate and copies its options to them in
 * ShowBox.
 */
#include "runtime/controls/VUX.ProgressBars.h"

#include "runtime/controls/VUX.GdiPlus.h"
#include "runtime/controls/VUX.Graphics.Background.h"
#include "runtime/controls/VUX.Graphics.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Ticks.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Sync.h"

#include <algorithm>
#include <cmath>

// The Index numbers are the selectors that GetIndex/SetIndex and GetText/SetText switch on, so
// they must change together with those methods. Text 0, the operation's own line, is not
// published.
ZOLV_DEFINE_ENUM_TYPE(TVUXProgressBoxOption, pboAllowCancel, pboWaitingMode)
ZOLV_PUBLISHED(
    TVUXProgressBar,
    rtl::Prop(u"Max", &TVUXProgressBar::GetIndex, &TVUXProgressBar::SetIndex).Index(0).Default(0),
    rtl::Prop(u"Min", &TVUXProgressBar::GetIndex, &TVUXProgressBar::SetIndex).Index(1).Default(0),
    rtl::Prop(u"Progress", &TVUXProgressBar::GetIndex, &TVUXProgressBar::SetIndex).Index(2).Default(0),
    rtl::Prop(u"Style", &TVUXProgressBar::Style, &TVUXProgressBar::SetStyle),
    rtl::Prop(u"WaitingMode", &TVUXProgressBar::WaitingMode, &TVUXProgressBar::SetWaitingMode).Default(false))
ZOLV_PUBLISHED(
    TVUXProgressBox,
    rtl::Prop(u"DelayShow", &TVUXProgressBox::DelayShow, &TVUXProgressBox::SetDelayShow)
        .Default(Cardinal(1000)),
    rtl::Prop(u"DelayUpdate", &TVUXProgressBox::DelayUpdate, &TVUXProgressBox::SetDelayUpdate)
        .Default(Cardinal(500)),
    rtl::Prop(u"Options", &TVUXProgressBox::Options, &TVUXProgressBox::SetOptions)
        .Default(TVUXProgressBoxOptions{pboAllowCancel}),
    rtl::Prop(u"Style", &TVUXProgressBox::Style, &TVUXProgressBox::SetStyle),
    rtl::Prop(u"StyleButton", &TVUXProgressBox::StyleButton, &TVUXProgressBox::SetStyleButton),
    rtl::Prop(u"StyleProgress", &TVUXProgressBox::StyleProgress, &TVUXProgressBox::SetStyleProgress),
    rtl::Prop(u"TextButtonCancel", &TVUXProgressBox::GetText, &TVUXProgressBox::SetText)
        .Index(1)
        .Stored(&TVUXProgressBox::IsTextStored),
    rtl::Prop(u"TextProgressSuffix", &TVUXProgressBox::GetText, &TVUXProgressBox::SetText)
        .Index(2)
        .Stored(&TVUXProgressBox::IsTextStored),
    rtl::Prop(u"TextWaitingModeTitle", &TVUXProgressBox::GetText, &TVUXProgressBox::SetText)
        .Index(3)
        .Stored(&TVUXProgressBox::IsTextStored),
    rtl::Prop(u"OnCancel", &TVUXProgressBox::OnCancel), rtl::Prop(u"OnFinish", &TVUXProgressBox::OnFinish),
    rtl::Prop(u"OnProgress", &TVUXProgressBox::OnProgress), rtl::Prop(u"OnStart", &TVUXProgressBox::OnStart))

namespace {

// Indexed like texts_. The constructor copies from it and IsTextStored compares with it, so a
// changed default also changes which texts count as stored.
const char16_t* const ProgressBoxDefaultTexts[4] = {u"", u"Cancel", u"Ready...", u""};

bool ProgressBarsIsEmpty(const TRect& r) {
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

} // namespace

// ---- Bar ----

TVUXProgressBar::TVUXProgressBar(TComponent* owner)
    : TVUXGraphicControl(owner), style_(rtl::New<TVUXStyleProgress>(this)),
      animationTimer_(std::make_unique<TVUXTimer>(TNotifyEvent(this, &TVUXProgressBar::AnimationTimerHandler),
                                                  AnimationInterval, false)) {
    style_->OnChanged = TNotifyEvent(this, &TVUXProgressBar::StyleChanged);
    SetBounds(Left(), Top(), 150, BarHeight);
    UpdateTransparency();
}

// The timer goes first because its handler uses this object.
TVUXProgressBar::~TVUXProgressBar() {
    animationTimer_.reset();
    rtl::Free(style_);
}

// The height passed in is ignored, so the bar stays BarHeight pixels high whatever a caller or an
// alignment asks for.
void TVUXProgressBar::SetBounds(Integer left, Integer top, Integer width, Integer) {
    TVUXGraphicControl::SetBounds(left, top, width, BarHeight);
}

Integer TVUXProgressBar::GetIndex(Integer index) const {
    switch (index) {
    case 0:
        return max_;
    case 1:
        return min_;
    default:
        return progress_;
    }
}

// Moving one bound past the other drags the other along, which keeps Min <= Max: with both at 0,
// setting Min to 10 makes Max 10 too. Progress is not clamped to the bounds; drawing copes with
// values outside them.
void TVUXProgressBar::SetIndex(Integer index, Integer value) {
    if (!Enabled()) return;
    Integer* field = index == 0 ? &max_ : index == 1 ? &min_ : index == 2 ? &progress_ : nullptr;
    if (!field || *field == value) return;
    *field = value;
    if (index == 0 && min_ > max_) min_ = max_;
    if (index == 1 && max_ < min_) max_ = min_;
    Invalidate();
}

// The block's position is not reset, so the animation resumes where it last stopped. Update paints
// the change at once instead of leaving it to the message loop.
void TVUXProgressBar::SetWaitingMode(bool value) {
    if (value == waitingMode_) return;
    waitingMode_ = value;
    animationTimer_->SetEnabled(value);
    Invalidate();
    Update();
}

void TVUXProgressBar::SetStyle(TVUXStyleProgress* value) {
    if (value) style_->Assign(value);
}

void TVUXProgressBar::StyleChanged(TObject*) {
    if (!GetIsDestroying()) Invalidate();
}

// Only 0 and 0 stand for a range of 100. Other equal bounds give 0, for which nothing is filled.
Int64 TVUXProgressBar::GetProgressRange() const {
    if (max_ == 0 && min_ == 0) return 100;
    return Int64(max_) - min_;
}

TRect TVUXProgressBar::GetProgressAreaRect() const {
    TRect r(0, 0, Width(), Height());
    r.Left += 1;
    r.Right -= 1;
    return r;
}

// For a bar 150 wide the area runs from 1 to 149. Progress 50 of 100 then gives 148 * 50 / 100 =
// 74, so the filled part ends at 75. A value above the maximum gives a rectangle wider than the
// area, which Paint clips.
void TVUXProgressBar::CalculateProgressRect(TRect& first, TRect& second) const {
    first = TRect();
    second = TRect();
    const TRect area = GetProgressAreaRect();
    if (!waitingMode_) {
        const Int64 range = GetProgressRange();
        // Also keeps the division below from dividing by zero.
        if (range <= 0) return;
        // In doubles: the span of two 32-bit values times a width overflows 32 bits.
        const double done = double(area.Width()) * (double(progress_) - double(min_)) / double(range);
        // The clamp keeps the later conversion to Integer in range, whatever the progress value
        // is.
        const double right = std::clamp(double(area.Left) + done, -1e9, 1e9);
        first = area;
        first.Right = area.Left + Integer(std::trunc(right - area.Left));
        return;
    }
    // With a width of 150 the block is 45 wide and h is 22. At position 10 the first part is -12
    // to 32 and the second 138 to 183; at position 140 they are 118 to 162 and -32 to 13. What
    // sticks out at one edge thus reappears at the other once Paint has clipped both.
    const Integer size = GetProgressAnimSize();
    const Integer h = size / 2;
    const Integer p = animationPosition_;
    const Integer w = Width();
    first = TRect(p - h, area.Top, p + h, area.Bottom);
    if (p < h)
        second = TRect(w + p - h, area.Top, w + p - h + size, area.Bottom);
    else if (w - h < p)
        second = TRect(p - w - h, area.Top, p - w - h + size, area.Bottom);
}

// The centre runs from 0 up to the width and then starts again at 0. Since the block is wrapped at
// both edges, the jump is hardly visible.
void TVUXProgressBar::AnimationTimerHandler(TObject*) {
    animationPosition_ += AnimationStep;
    if (animationPosition_ > Width()) animationPosition_ = 0;
    Invalidate();
}

void TVUXProgressBar::Paint() {
    HDC dc = Canvas()->Handle();
    style_->DrawBackground(dc, ClientRect(), Enabled());
    // A disabled bar shows its background only, without any fill.
    if (!Enabled()) return;
    TRect first, second;
    CalculateProgressRect(first, second);
    const TRect area = GetProgressAreaRect();
    const int saved = SaveDC(dc);
    // The rectangles may reach past the area, in waiting mode or with a value above the maximum.
    // The clip cuts them off, and RestoreDC removes it again.
    IntersectClipRect(dc, area.Left, area.Top, area.Right, area.Bottom);
    // A value below the minimum gives a rectangle turned inside out: nothing to fill.
    if (!ProgressBarsIsEmpty(first)) style_->DrawProgress(dc, first);
    if (!ProgressBarsIsEmpty(second)) style_->DrawProgress(dc, second);
    RestoreDC(dc, saved);
}

// ---- Box ----

TVUXProgressBox::TVUXProgressBox(TComponent* owner)
    : TVUXCustomControl(owner), delayTimer_(std::make_unique<TVUXTimer>(
                                    TNotifyEvent(this, &TVUXProgressBox::DelayTimerHandler), 1000, false)),
      style_(rtl::New<TVUXStyleProgressBox>(this)) {
    for (int i = 0; i < 4; ++i)
        texts_[i] = ProgressBoxDefaultTexts[i];
    style_->OnChanged = TNotifyEvent(this, &TVUXProgressBox::StyleChanged);
    SetVisible(false);
    SetDoubleBuffered(true);
    SetTabStop(true);

    bar_ = rtl::New<TVUXProgressBar>(static_cast<TComponent*>(this));
    bar_->SetParent(this);
    button_ = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    button_->SetCursor(crHandPoint);
    button_->SetCaption(texts_[1]);
    button_->OnClick = TNotifyEvent(this, &TVUXProgressBox::CancelClickHandler);
    button_->SetParent(this);
    // Comes after both children exist, so that Calculate places them. Earlier calls would find
    // null pointers there and skip them.
    SetBounds(Left(), Top(), BoxWidth, BoxHeight);
}

// The notification requests are withdrawn so that the locked controls keep no pointer to this box.
TVUXProgressBox::~TVUXProgressBox() {
    delayTimer_.reset();
    for (TControl* c : locked_)
        c->RemoveFreeNotification(this);
    locked_.clear();
    rtl::Free(style_);
}

// Clearing bar_ and button_ is what makes the null checks in the other methods work when a child
// is freed first.
void TVUXProgressBox::Notification(TComponent* component, TOperation operation) {
    TVUXCustomControl::Notification(component, operation);
    if (operation != opRemove) return;
    // A locked control freed during the run is not enabled again at the end.
    locked_.erase(std::remove(locked_.begin(), locked_.end(), component), locked_.end());
    if (component == bar_) bar_ = nullptr;
    if (component == button_) button_ = nullptr;
}

void TVUXProgressBox::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    TVUXCustomControl::SetBounds(left, top, width, height);
    Calculate();
}

void TVUXProgressBox::Resize() {
    TVUXCustomControl::Resize();
    Calculate();
}

// Centres the box and places the children relative to it. In a client area of 530 by 340 the box
// starts at (100, 100), the bar at (110, 176) and the button at (208, 204). A client area smaller
// than the box gives negative offsets, so the box is cut evenly on both sides.
void TVUXProgressBox::Calculate() {
    const TRect client(0, 0, Width(), Height());
    const Integer left = client.Left + (client.Width() - BoxWidth) / 2;
    const Integer top = client.Top + (client.Height() - BoxHeight) / 2;
    boxRect_ = TRect(left, top, left + BoxWidth, top + BoxHeight);
    if (bar_) bar_->SetBounds(left + 10, top + 76, 311, TVUXProgressBar::BarHeight);
    if (button_) button_->SetBounds(left + 108, top + 104, 120, 25);
}

void TVUXProgressBox::SetStyle(TVUXStyleProgressBox* value) {
    if (value) style_->Assign(value);
}

void TVUXProgressBox::SetStyleButton(TVUXStyleButton* value) {
    if (value) button_->SetStyle(value);
}

void TVUXProgressBox::StyleChanged(TObject*) {
    if (!GetIsDestroying()) Invalidate();
}

// The button takes over this box's style source before it is told to refresh, so that it refreshes
// from the right one.
void TVUXProgressBox::SkinDataChanged() {
    if (GetIsDestroying()) return;
    if (button_) {
        button_->SetStyleSource(StyleSource());
        button_->SkinDataChanged();
    }
    if (bar_) bar_->SkinDataChanged();
    TVUXCustomControl::SkinDataChanged();
}

UnicodeString TVUXProgressBox::GetText(Integer index) const {
    return index >= 0 && index < 4 ? texts_[index] : UnicodeString();
}

// Update repaints at once, so a new text appears even if the operation does not process messages
// for a while.
void TVUXProgressBox::SetText(Integer index, const UnicodeString& text) {
    if (index < 0 || index >= 4 || texts_[index] == text) return;
    texts_[index] = text;
    if (button_) button_->SetCaption(texts_[1]);
    InvalidateRect(boxRect_);
    Update();
}

bool TVUXProgressBox::IsTextStored(Integer index) const {
    return index >= 0 && index < 4 && texts_[index] != ProgressBoxDefaultTexts[index];
}

// The number is the bar's raw value, so it is a percentage only while the bar's range is 100
// starting from 0, as with its default bounds. A value of 42 and the default suffix give "42%
// Ready...".
UnicodeString TVUXProgressBox::GetTitle() const {
    if (options_.Contains(pboWaitingMode)) return texts_[3];
    return IntToStr(GetProgressValue()) + u"% " + texts_[2];
}

// The options are stored even when a run is already going on. GetTitle sees them at once, but the
// button and the bar take them only in ShowBox.
void TVUXProgressBox::StartProgress(bool showNow, TVUXProgressBoxOptions options) {
    SetOptions(options);
    StartProgress(showNow);
}

void TVUXProgressBox::StartProgress(bool showNow) {
    if (running_) return;
    // Must precede LockParent, which may disable the control that has the focus.
    savedFocus_ = acSaveFocus();
    LockParent();
    bar_->SetProgress(0);
    running_ = true;
    // Counts as an update, so calls of Progress within the first DelayUpdate milliseconds are
    // skipped.
    lastUpdate_ = GetTickCount();
    cancelled_ = false;
    if (showNow) {
        ShowBox();
    } else {
        delayTimer_->SetInterval(delayShow_);
        delayTimer_->SetEnabled(true);
    }
    // Raised last, when the run is fully set up, so a handler may already call Progress or
    // StopProgress.
    if (OnStart) OnStart(this);
}

// Fires once per run. The check covers a tick that is handled after the run has ended.
void TVUXProgressBox::DelayTimerHandler(TObject*) {
    delayTimer_->SetEnabled(false);
    if (running_) ShowBox();
}

void TVUXProgressBox::ShowBox() {
    BringToFront();
    SetAlign(alClient);
    button_->SetEnabled(options_.Contains(pboAllowCancel));
    bar_->SetWaitingMode(options_.Contains(pboWaitingMode));
    SetVisible(true);
}

// A skipped call drops its value and raises no event, but still reports a cancellation. With the
// default of 500 ms, a call 500 ms after the last update is skipped and one after 501 ms goes
// through. Handlers run by ProcessMessages may change this object's state, so the flag is read
// again afterwards.
bool TVUXProgressBox::Progress(Integer value) {
    const DWORD now = GetTickCount();
    // Unsigned: the tick count wraps after 49.7 days.
    if (DWORD(now - lastUpdate_) <= delayUpdate_) return !cancelled_;
    lastUpdate_ = now;
    bar_->SetProgress(value);
    if (OnProgress) OnProgress(this);
    InvalidateRect(boxRect_);
    Application->ProcessMessages();
    return !cancelled_;
}

// MulDiv rounds to the nearest value: for a count of 3, the items 0, 1 and 2 give 33, 67 and 100.
// It returns -1 for a count of 0.
bool TVUXProgressBox::Progress(Integer index, Integer count) {
    return Progress(MulDiv(100, index + 1, count));
}

// With wait set, this returns only after StopProgress has run, which must happen in a message
// handled by the loop below. Called from inside the operation itself, it would wait forever,
// because the operation cannot go on until this returns.
void TVUXProgressBox::Cancel(bool wait) {
    if (button_) button_->SetEnabled(false);
    cancelled_ = true;
    if (OnCancel) OnCancel(this);
    if (!wait) return;
    while (running_) {
        Application->ProcessMessages();
        // Avoids one more sleep when the run ended during the messages just handled.
        if (!running_) break;
        Sleep(50);
    }
}

// The click is normally handled inside Progress, thus within the operation, so it must not wait.
void TVUXProgressBox::CancelClickHandler(TObject*) {
    Cancel(false);
}

// The siblings are enabled before the focus is restored, as a disabled window cannot take it.
// OnFinish comes last, with the run already over, so its handler may start a new one. The
// cancelled flag stays readable until then.
void TVUXProgressBox::StopProgress() {
    if (!running_) return;
    UnlockParent();
    delayTimer_->SetEnabled(false);
    running_ = false;
    // No animation behind a hidden box; showing sets the mode again.
    bar_->SetWaitingMode(false);
    SetVisible(false);
    acRestoreFocus(savedFocus_);
    savedFocus_ = nullptr;
    if (OnFinish) OnFinish(this);
}

void TVUXProgressBox::LockParent() {
    TWinControl* parent = Parent();
    if (!parent) return;
    for (Integer i = parent->ControlCount() - 1; i >= 0; --i) {
        TControl* c = parent->Controls(i);
        // Controls that are already disabled stay off the list, so UnlockParent does not enable
        // them by mistake.
        if (c == this || !c->Enabled()) continue;
        c->SetEnabled(false);
        c->FreeNotification(this);
        locked_.push_back(c);
    }
}

// Each entry leaves the list before its control is enabled, and no iterator is held while
// SetEnabled runs, since Notification may shorten the list.
void TVUXProgressBox::UnlockParent() {
    while (!locked_.empty()) {
        TControl* c = locked_.back();
        locked_.pop_back();
        c->RemoveFreeNotification(this);
        c->SetEnabled(true);
    }
}

void TVUXProgressBox::Paint() {
    HDC dc = Canvas()->Handle();
    const TRect client = ClientRect();
    const bool outside = client.Left < boxRect_.Left || client.Top < boxRect_.Top ||
                         client.Right > boxRect_.Right || client.Bottom > boxRect_.Bottom;
    if (outside) {
        const int saved = SaveDC(dc);
        // Keeps the parent's background and the tint out of the box's rectangle, which the style
        // draws separately.
        ExcludeClipRect(dc, boxRect_.Left, boxRect_.Top, boxRect_.Right, boxRect_.Bottom);
        acDrawTransparentControlBackground(this, dc, client, true);
        GpFillRect(dc, client, style_->GetColor(3), 50);
        RestoreDC(dc, saved);
    }
    style_->Draw(dc, boxRect_);
    DrawTexts(dc);
}

// The text area is 47 pixels high. With both lines present the title gets the upper 23 and the
// operation text the lower 24; a single line is centred vertically in the whole area.
void TVUXProgressBox::DrawTexts(HDC dc) {
    TRect area(boxRect_.Left + 8, boxRect_.Top + 12, boxRect_.Left + 8 + boxRect_.Width() - 16,
               boxRect_.Top + 12 + 55);
    area = TRect(area.Left + 4, area.Top + 4, area.Right - 4, area.Bottom - 4);
    const UnicodeString title = GetTitle();
    const UnicodeString& text = texts_[0];
    TRect titleRect = area, textRect = area;
    if (!title.empty() && !text.empty()) {
        titleRect.Bottom = area.Top + area.Height() / 2;
        textRect.Top = titleRect.Bottom;
    }
    SetTextColor(dc, ColorToRGB(style_->GetColor(4)));
    SetBkMode(dc, TRANSPARENT);
    const UINT flags = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
    if (!text.empty()) WideTextDraw(dc, Font()->Handle(), text, textRect, flags | DT_LEFT);
    if (!title.empty()) {
        // A local copy, so that making the title bold leaves the control's own font unchanged.
        TFont bold;
        bold.Assign(Font());
        bold.SetStyle(bold.Style() + fsBold);
        WideTextDraw(dc, bold.Handle(), title, titleRect, flags | DT_CENTER);
    }
}
