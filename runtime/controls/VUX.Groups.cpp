/*
 * Implements three skinned containers: a panel with a paint hook, a group box whose caption can
 * carry a check mark, and a category with a header band above its content. The group box forwards
 * mouse, key and focus input to a caption object, which keeps the hot and pressed state and
 * reports a completed click back to the group box. Geometry is cached by Calculate and reused by
 * painting, hit testing and child alignment, so a change of caption, font, size or skin has to go
 * through Calculate first. The check box can also switch the child controls on and off,
 * remembering which were already off.
 */
#include "runtime/controls/VUX.Groups.h"

#include "runtime/controls/VUX.Graphics.h"

#include "platform/gdi/Gdi.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/win/WinInput.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TVUXPanel)
ZOLV_DEFINE_ENUM_TYPE(TVUXGroupBoxCheckBoxMode, msgcbNone, msgcbNormal, msgcbToggleEnableState)
ZOLV_PUBLISHED(TVUXCustomGroupBox,
               rtl::Prop(u"Caption", &TVUXCustomGroupBox::GetCaption, &TVUXCustomGroupBox::SetCaption),
               rtl::Prop(u"Transparent", &TVUXCustomGroupBox::Transparent,
                         &TVUXCustomGroupBox::SetTransparent)
                   .Default(false))
ZOLV_PUBLISHED(TVUXGroupBox,
               rtl::Prop(u"CheckBoxMode", &TVUXGroupBox::CheckBoxMode, &TVUXGroupBox::SetCheckBoxMode)
                   .Default(msgcbNone),
               rtl::Prop(u"CheckBoxState", &TVUXGroupBox::GetCheckBoxState, &TVUXGroupBox::SetCheckBoxState)
                   .Default(true))
ZOLV_PUBLISHED(TVUXCategory, rtl::Prop(u"Caption", &TVUXCategory::Caption, &TVUXCategory::SetCaption))

namespace {

// Positive values shrink the rectangle: (0, 0, 150, 200) with dx 6 and dy 0 gives (6, 0, 144,
// 200).
TRect GroupsInflate(const TRect& r, Integer dx, Integer dy) {
    return TRect(r.Left + dx, r.Top + dy, r.Right - dx, r.Bottom - dy);
}

void GroupsSetPadding(TVUXCustomControl* control, Integer value) {
    TVUXPadding padding(value);
    padding.SetAll(value);
    control->SetPadding(&padding);
}

} // namespace

// ---- Panel ----

TVUXPanel::TVUXPanel(TComponent* owner) : TVUXContainer(owner) {
    SetControlStyle(ControlStyle() + csAcceptsControls);
}

void TVUXPanel::Paint() {
    TVUXContainer::Paint();
    if (OnPaint) OnPaint(this);
}

// ---- Caption of the group box ----

TVUXButtonState TVUXCustomGroupBoxCaptionSubControl::State() const {
    // The order of the tests is the priority. A mouse press dragged off the caption stops looking
    // pressed and falls back to hover when focused, or else to normal; a held space key looks
    // pressed wherever the pointer is.
    if (!Enabled) return msbsDisabled;
    if (Pressed() && (hot_ || keyPressed_)) return msbsPressed;
    if (hot_ || Focused) return msbsHover;
    return msbsNormal;
}

void TVUXCustomGroupBoxCaptionSubControl::Draw(HDC dc) {
    TRect text = Bounds;
    if (CheckMarkVisible) {
        // CalculateCaptionRect makes the band at least CheckMarkSize high, so the difference is
        // not negative; an odd spare pixel ends up below the mark.
        const Integer top = Bounds.Top + (Bounds.Height() - CheckMarkSize) / 2;
        const TRect mark(Bounds.Left, top, Bounds.Left + CheckMarkSize, top + CheckMarkSize);
        owner_->ButtonOwnerGetStyle()->Draw(dc, mark, State(), Checked ? cbChecked : cbUnchecked);
        // The same gap of 5 is reserved in CalculateCaptionRect; change both together or the text
        // loses room and is cut with an ellipsis.
        text.Left = mark.Right + 5;
    }
    if (Caption.empty()) return;
    TVUXStyleContent* content = owner_->Style();
    const TColor color = Enabled ? content->GetColor(4) : content->GetColor(6);
    SetTextColor(dc, ColorToRGB(color));
    SetBkMode(dc, TRANSPARENT);
    // The text is measured and drawn with the font already selected into the DC, which DrawCaption
    // does before calling here.
    WideTextDraw(dc, Caption, text, taLeftJustify, taVerticalCenter, true);
}

void TVUXCustomGroupBoxCaptionSubControl::KeyDown(Word key) {
    // Space only arms the click and KeyUp completes it, so the auto-repeat of a held key still
    // gives one click.
    if (CheckMarkVisible && Enabled && key == VK_SPACE) keyPressed_ = true;
}

void TVUXCustomGroupBoxCaptionSubControl::KeyUp(Word key) {
    if (key != VK_SPACE || !keyPressed_) return;
    // Cleared before Click so that a handler already sees the key as released. A KeyUp without a
    // matching armed KeyDown never gets this far.
    keyPressed_ = false;
    Click();
}

void TVUXCustomGroupBoxCaptionSubControl::MouseDown(TMouseButton button, const TPoint& p) {
    hot_ = Bounds.Contains(p);
    // The press is latched only when it starts inside Bounds; moving in with the button already
    // down does not arm a click.
    if (button == mbLeft && hot_ && CheckMarkVisible && Enabled) pressed_ = true;
}

void TVUXCustomGroupBoxCaptionSubControl::MouseMove(const TPoint& p) {
    hot_ = Bounds.Contains(p);
}

void TVUXCustomGroupBoxCaptionSubControl::MouseUp(TMouseButton button, const TPoint& p) {
    hot_ = Bounds.Contains(p);
    if (button != mbLeft || !pressed_) return;
    // The latch is dropped wherever the button is released, but only a release inside Bounds
    // clicks, so dragging off cancels.
    pressed_ = false;
    if (hot_) Click();
}

void TVUXCustomGroupBoxCaptionSubControl::Click() {
    // Enabled is tested again because it can change between press and release. Checked is not
    // altered here; the handler decides that, and it receives the owning control as sender.
    if (CheckMarkVisible && Enabled && OnClick) OnClick(owner_);
}

// ---- Group box base ----

TVUXCustomGroupBox::TVUXCustomGroupBox(TComponent* owner)
    : TVUXContainer(owner), caption_(std::make_unique<TVUXCustomGroupBoxCaptionSubControl>(this)) {
    SetControlStyle(ControlStyle() + csAcceptsControls);
    SetDoubleBuffered(true);
    GroupsSetPadding(this, 5);
    caption_->OnClick = TNotifyEvent(this, &TVUXCustomGroupBox::CheckBoxClickHandler);
    // While there is no window handle the SetBounds override skips Calculate; CreateHandle makes
    // up for it.
    SetBounds(Left(), Top(), 150, 200);
}

TVUXCustomGroupBox::~TVUXCustomGroupBox() = default;

void TVUXCustomGroupBox::AfterConstruction() {
    TVUXContainer::AfterConstruction();
    styleButton_.reset(CreateStyleButton());
}

// The steps depend on each other: the text size gives the caption rectangle, and that gives the
// caption's hit area and the top of the frame. The tab stop follows the check mark, since without
// one there is nothing to operate by keyboard.
void TVUXCustomGroupBox::Calculate() {
    SetTabStop(caption_->CheckMarkVisible);
    TSize size{0, 0};
    {
        TVUXScreenCanvasScope screen;
        HDC dc = screen.Handle();
        HFONT font = Font()->Handle();
        HGDIOBJ old = SelectObject(dc, font);
        size = WideTextSize(dc, caption_->Caption);
        // An empty caption keeps the height of a text line but a width of 0, so a lone check mark
        // still gets a normal band.
        if (caption_->Caption.empty()) size.cy = WideTextSize(dc, u"Wg").cy;
        // The old font goes back before the scope ends and releases the shared screen DC.
        SelectObject(dc, old);
    }
    CalculateCaptionRect(size);
    // Takes 8 of the 9 extra pixels added to the text width. Text 60 wide gives a band from 6 to
    // 75 and bounds from 10 to 71, leaving 61 for the text.
    caption_->Bounds = GroupsInflate(captionRect_, 4, 0);
    caption_->Enabled = Enabled();
    CalculateFrameRect();
}

void TVUXCustomGroupBox::CalculateCaptionRect(const TSize& textSize) {
    Integer width = textSize.cx > 0 ? textSize.cx + 9 : 0;
    Integer height = textSize.cy + 1;
    if (caption_->CheckMarkVisible) {
        width += TVUXCustomGroupBoxCaptionSubControl::CheckMarkSize + 5;
        height = std::max(height, TVUXCustomGroupBoxCaptionSubControl::CheckMarkSize);
    }
    const TRect band = GroupsInflate(ClientRect(), 6, 0);
    // The band is limited to the client width less 6 on each side; the outer max keeps the width
    // at 0 when the control is narrower than 12.
    width = std::max<Integer>(0, std::min<Integer>(width, band.Width()));
    captionRect_ = TRect(band.Left, band.Top, band.Left + width, band.Top + height);
}

void TVUXCustomGroupBox::CalculateFrameRect() {
    frameRect_ = ClientRect();
    // Puts the top frame line through the middle of the caption: a band 14 high moves it down by
    // 7.
    frameRect_.Top += captionRect_.Height() / 2;
}

void TVUXCustomGroupBox::FullRefresh() {
    Calculate();
    Invalidate();
}

void TVUXCustomGroupBox::SetCaption(const UnicodeString& value) {
    if (value == caption_->Caption) return;
    caption_->Caption = value;
    FullRefresh();
    // The caption height feeds GetContentOffset, so the children are aligned again after the new
    // geometry is known.
    Realign();
}

TRect TVUXCustomGroupBox::GetContentRect() {
    TRect r = ClientRect();
    AdjustClientRect(r);
    return r;
}

TRect TVUXCustomGroupBox::GetContentOffset() {
    TRect r = TVUXContainer::GetContentOffset();
    // Children start at the caption's last pixel row, for example 13 for a band 14 high. Without
    // text or check mark the rectangle has no width and the inherited top stays.
    if (!captionRect_.IsEmpty()) r.Top = captionRect_.Bottom - 1;
    return r;
}

TCursor TVUXCustomGroupBox::GetCursor(const TPoint& p) {
    if (caption_->CheckMarkVisible && captionRect_.Contains(p)) return crHandPoint;
    return TVUXContainer::GetCursor(p);
}

void TVUXCustomGroupBox::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    TVUXContainer::SetBounds(left, top, width, height);
    if (HandleAllocated()) Calculate();
}

void TVUXCustomGroupBox::Resize() {
    TVUXContainer::Resize();
    if (HandleAllocated()) Calculate();
}

void TVUXCustomGroupBox::CreateHandle() {
    TVUXContainer::CreateHandle();
    Calculate();
}

void TVUXCustomGroupBox::SkinDataChanged() {
    TVUXContainer::SkinDataChanged();
    // The notice can arrive during destruction, when measuring and repainting must not start.
    if (!GetIsDestroying()) FullRefresh();
}

void TVUXCustomGroupBox::Dispatch(TMessage& message) {
    TVUXContainer::Dispatch(message);
    // Calculate copies Enabled into the caption object; without this the caption would keep its
    // old colour and go on accepting or refusing clicks as before.
    if (message.Msg == CM_ENABLEDCHANGED) FullRefresh();
}

void TVUXCustomGroupBox::Paint() {
    TCanvas* canvas = Canvas();
    canvas->SetFont(Font());
    canvas->Brush()->SetStyle(bsClear);
    HDC dc = canvas->Handle();
    const int saved = SaveDC(dc);
    if (!Transparent()) Style()->DrawContent(dc, ClientRect());
    DrawCaption(canvas, captionRect_);
    // The caption is painted first and then cut out of the clip region, so neither the content nor
    // the frame line runs over it. RestoreDC brings the old clip back, so the exclusion must stay
    // between SaveDC and RestoreDC.
    ExcludeClipRect(dc, captionRect_.Left, captionRect_.Top, captionRect_.Right, captionRect_.Bottom);
    DrawContent(canvas, GetContentRect());
    Style()->DrawBorder(dc, frameRect_, Borders());
    RestoreDC(dc, saved);
}

void TVUXCustomGroupBox::DrawCaption(TCanvas* canvas, const TRect&) {
    HDC dc = canvas->Handle();
    HGDIOBJ old = SelectObject(dc, Font()->Handle());
    caption_->Draw(dc);
    SelectObject(dc, old);
}

void TVUXCustomGroupBox::KeyDown(Word& key, TShiftState shift) {
    TVUXContainer::KeyDown(key, shift);
    caption_->KeyDown(key);
    Invalidate();
}

void TVUXCustomGroupBox::KeyUp(Word& key, TShiftState shift) {
    TVUXContainer::KeyUp(key, shift);
    caption_->KeyUp(key);
    Invalidate();
}

void TVUXCustomGroupBox::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXContainer::MouseDown(button, shift, x, y);
    caption_->MouseDown(button, TPoint(x, y));
    Invalidate();
}

void TVUXCustomGroupBox::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXContainer::MouseMove(shift, x, y);
    const bool hot = caption_->Hot();
    caption_->MouseMove(TPoint(x, y));
    // Repaints only when the pointer enters or leaves the caption, not on each move.
    if (hot != caption_->Hot()) Invalidate();
}

void TVUXCustomGroupBox::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXContainer::MouseUp(button, shift, x, y);
    caption_->MouseUp(button, TPoint(x, y));
    Invalidate();
}

void TVUXCustomGroupBox::MouseLeave() {
    TVUXContainer::MouseLeave();
    // A point outside the caption bounds clears the hot state; a latched press is left for
    // MouseUp.
    caption_->MouseMove(TPoint(-1, -1));
    Invalidate();
}

void TVUXCustomGroupBox::FocusChanged() {
    caption_->Focused = Focused();
    Invalidate();
}

void TVUXCustomGroupBox::CheckBoxClickHandler(TObject*) {
    DoCheckBoxClick();
}

// ---- Group box ----

void TVUXGroupBox::Calculate() {
    // Has to precede the inherited Calculate, which reads the flag for the tab stop and the
    // caption width.
    CaptionSubControl()->CheckMarkVisible = mode_ != msgcbNone;
    TVUXCustomGroupBox::Calculate();
}

void TVUXGroupBox::SetCheckBoxState(bool value) {
    // Setting the current value again neither touches the children nor raises the event.
    if (value == CaptionSubControl()->Checked) return;
    CaptionSubControl()->Checked = value;
    UpdateChildrenState();
    Invalidate();
}

void TVUXGroupBox::SetCheckBoxMode(TVUXGroupBoxCheckBoxMode value) {
    if (value == mode_) return;
    disabledBefore_.reset();
    mode_ = value;
    UpdateChildrenState();
    FullRefresh();
}

// The state may be read before the children are: switch them off once they are all there.
void TVUXGroupBox::Loaded() {
    TVUXCustomGroupBox::Loaded();
    // Calls DisableChildren directly, so no state event is raised here. Children loaded as
    // disabled are remembered as such.
    if (mode_ == msgcbToggleEnableState && !GetCheckBoxState()) DisableChildren();
}

void TVUXGroupBox::UpdateChildrenState() {
    // While loading, the children are left to Loaded, but the event below is still raised. It is
    // also raised when only the mode changed.
    if (mode_ == msgcbToggleEnableState && !GetIsLoading()) {
        if (GetCheckBoxState())
            EnableChildren();
        else
            DisableChildren();
    }
    DoCheckBoxStateChanged();
}

void TVUXGroupBox::DoCheckBoxStateChanged() {
    if (OnCheckBoxStateChanged) OnCheckBoxStateChanged(this);
}

// Notes the children that are already off before switching all off. With A on and B off, the list
// holds B, and EnableChildren later turns on A alone. The stored pointers are only compared, not
// dereferenced.
void TVUXGroupBox::DisableChildren() {
    for (Integer i = 0; i < ControlCount(); ++i) {
        TControl* child = Controls(i);
        if (!child->Enabled()) {
            if (!disabledBefore_) disabledBefore_ = std::make_unique<std::vector<TControl*>>();
            if (std::find(disabledBefore_->begin(), disabledBefore_->end(), child) == disabledBefore_->end())
                disabledBefore_->push_back(child);
        }
        child->SetEnabled(false);
    }
}

void TVUXGroupBox::EnableChildren() {
    for (Integer i = 0; i < ControlCount(); ++i) {
        TControl* child = Controls(i);
        if (disabledBefore_ &&
            std::find(disabledBefore_->begin(), disabledBefore_->end(), child) != disabledBefore_->end())
            continue;
        child->SetEnabled(true);
    }
    // The list describes one off period; the next DisableChildren starts a new one.
    disabledBefore_.reset();
}

// ---- Category ----

TVUXCategory::TVUXCategory(TComponent* owner)
    : TVUXCustomControl(owner), style_(rtl::Create<TVUXStyleCategory>(this)) {
    SetControlStyle(ControlStyle() + csAcceptsControls);
    GroupsSetPadding(this, 5);
}

TVUXCategory::~TVUXCategory() = default;

void TVUXCategory::SetCaption(const UnicodeString& value) {
    if (value == caption_) return;
    caption_ = value;
    Calculate();
    Invalidate();
}

// Works on the screen DC, so it needs no window. The header font is created for this one
// measurement and must be deselected before it is deleted.
TSize TVUXCategory::CalculateTextSize() {
    TVUXScreenCanvasScope screen;
    HDC dc = screen.Handle();
    HFONT font = style_->HeaderTextFont()->CreateHandle();
    HGDIOBJ old = SelectObject(dc, font);
    TSize size = WideTextSize(dc, caption_.empty() ? UnicodeString(u"Wg") : caption_);
    if (caption_.empty()) size.cx = 0;
    SelectObject(dc, old);
    DeleteObject(font);
    return size;
}

void TVUXCategory::Calculate() {
    contentBounds_ = ClientRect();
    // Leaves 8 pixels around the text, with a minimum of 22: a text height of 13 gives 22, and 16
    // gives 24.
    const Integer height = std::max<Integer>(CalculateTextSize().cy + 8, 22);
    headerRect_ =
        TRect(contentBounds_.Left, contentBounds_.Top, contentBounds_.Right, contentBounds_.Top + height);
    contentBounds_.Top = headerRect_.Bottom;
    // The header height sets the children's top offset, so alignment has to follow the new
    // rectangles.
    Realign();
}

TRect TVUXCategory::GetContentOffset() {
    // These are distances from each side: a header 22 high puts the children at 23, with 2 left
    // free at the other sides.
    return TRect(2, headerRect_.Bottom + 1, 2, 2);
}

void TVUXCategory::DrawOpaqueBackground(TCanvas* canvas, const TRect& r) {
    (void)r;
    // Fills only the part below the header; Paint covers the header band, so the two together fill
    // the client area.
    style_->DrawContent(canvas->Handle(), contentBounds_);
}

void TVUXCategory::Paint() {
    HDC dc = Canvas()->Handle();
    style_->DrawHeader(dc, headerRect_);
    SetBkMode(dc, TRANSPARENT);
    style_->DrawHeaderText(dc, headerRect_, caption_);
}

void TVUXCategory::SkinDataChanged() {
    TVUXCustomControl::SkinDataChanged();
    // A new skin can bring another header font, so the header is measured again.
    if (!GetIsDestroying()) Calculate();
}

void TVUXCategory::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    TVUXCustomControl::SetBounds(left, top, width, height);
    Calculate();
}
