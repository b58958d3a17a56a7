/*
 * Draws push buttons, check boxes and radio boxes and turns mouse, key and dialog input into
 * clicks. Each control hosts a windowless part that holds the state flags, works out the look from
 * them and fires OnClick; the control forwards its events to the part and feeds it bounds and the
 * enabled flag through Calculate. InitParts must run in the concrete constructor before there is a
 * part to forward to. A part whose layout input changes calls the owner's FullRefresh, which
 * recalculates, resizes and repaints. Push buttons also share one controller that decides which
 * default button looks like the default.
 */
#include "runtime/controls/VUX.Buttons.h"

#include "platform/gdi/Gdi.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Forms.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <algorithm>
#include <cwctype>

ZOLV_CLASS_IMPL(TVUXCustomButtonSubControl)
ZOLV_CLASS_IMPL(TVUXButtonSubControl)
ZOLV_CLASS_IMPL(TVUXCheckBoxSubControl)
ZOLV_CLASS_IMPL(TVUXCustomButton)
ZOLV_CLASS_IMPL(TVUXButton)
ZOLV_CLASS_IMPL(TVUXCustomCheckBox)
ZOLV_CLASS_IMPL(TVUXCheckBox)
ZOLV_CLASS_IMPL(TVUXRadioBox)

namespace {

// The character after a single "&" of the caption ("&&" is a literal ampersand), any case.
bool vuxButtonIsAccel(WideChar c, const UnicodeString& caption) {
    // The first single "&" decides and later ones are not looked at. In "Save && &Close" the pair
    // at 5 and 6 is skipped, the "&" at 8 is found and "C" is compared. Stopping one short of the
    // end keeps a trailing "&" from reading past the caption, and an empty caption never enters
    // the loop.
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&') continue;
        if (caption[i + 1] == u'&') {
            ++i;
            continue;
        }
        return std::towupper(wint_t(caption[i + 1])) == std::towupper(wint_t(c));
    }
    return false;
}

bool vuxButtonPtIn(const TRect& r, const TPoint& p) {
    // The right and bottom edges are outside, so two parts that share an edge never both claim a
    // point: with parts at 0..100 and 100..115, x = 100 belongs to the second. A rectangle of zero
    // width contains no point at all.
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

// Clears the pressed flag on the way out, also when a click handler throws.
struct TVUXButtonReleaseScope {
    TVUXCustomButtonSubControl* part;
    ~TVUXButtonReleaseScope() { part->SetFlag(bsfPressed, false); }
};

} // namespace

// ---- TVUXCustomButtonSubControl ----

TVUXCustomButtonSubControl::TVUXCustomButtonSubControl(IVUXButtonOwner* owner) : Owner(owner) {}

TVUXCustomButtonSubControl::~TVUXCustomButtonSubControl() {
    // A fade started by RefreshState refers to this part as its animated control, so it has to be
    // dropped before the part is gone.
    if (AnimationManagerExists()) AnimationManager().Remove(this);
}

// The order of the tests is the priority of the looks: a button that is focused and hovered shows
// hover, and one that is pressed stays pressed even when the pointer has left it. Disabled hides
// everything else, though the other flags keep their values underneath.
TVUXButtonState TVUXCustomButtonSubControl::CalculateState() {
    if (!Flags.Contains(bsfEnabled)) return msbsDisabled;
    if (Flags.Contains(bsfPressed)) return msbsPressed;
    if (Flags.Contains(bsfActive)) return msbsHover;
    if (Flags.Contains(bsfFocused)) return msbsActive;
    return msbsNormal;
}

bool TVUXCustomButtonSubControl::CanClickOnDialogChar(WideChar c) {
    return vuxButtonIsAccel(c, Caption);
}

TRect TVUXCustomButtonSubControl::GetFocusRect() {
    TRect r = Bounds;
    if (TVUXStyleButton* style = GetStyle()) {
        // The offsets are margins, not a rectangle: each one moves its own side inwards.
        const TRect o = style->GetContentOffsets();
        r = TRect(r.Left + o.Left, r.Top + o.Top, r.Right - o.Right, r.Bottom - o.Bottom);
    }
    return r;
}

TColor TVUXCustomButtonSubControl::GetTextColor() {
    TVUXStyleButton* style = GetStyle();
    return style ? style->GetTextColor(State) : clBlack;
}

bool TVUXCustomButtonSubControl::GetTransparent() {
    TVUXStyleButton* style = GetStyle();
    return style && style->GetTexture(0)->HasAlpha();
}

UINT TVUXCustomButtonSubControl::GetDrawTextFlags(HDC dc, const TRect& r) {
    // Clearing DT_NOPREFIX lets DrawText treat "&" as the accelerator prefix, which matches how
    // vuxButtonIsAccel reads the caption.
    return (acTextWordWrap[CanWordWrap(dc, r, Caption) ? 1 : 0] | acTextAligns[Alignment]) & ~DT_NOPREFIX;
}

void TVUXCustomButtonSubControl::DrawContent(HDC dc) {
    if (Caption.empty()) return;
    TRect r = GetTextRect();
    SetTextColor(dc, ColorToRGB(GetTextColor()));
    SetBkMode(dc, TRANSPARENT);
    RECT rc{r.Left, r.Top, r.Right, r.Bottom};
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(Caption.c_str()), Integer(Caption.size()), &rc,
              GetDrawTextFlags(dc, r));
}

bool TVUXCustomButtonSubControl::FadingCanStarts() {
    // Masks the flags down to pressed and enabled and asks that just enabled is left; hover and
    // focus do not matter here.
    return (Flags * TVUXButtonStateFlags{bsfPressed, bsfEnabled}) == TVUXButtonStateFlags{bsfEnabled};
}

void TVUXCustomButtonSubControl::DoClick() {
    if (OnClick) OnClick(this);
}

void TVUXCustomButtonSubControl::DoRecalculate() {
    Owner->FullRefresh();
}

void TVUXCustomButtonSubControl::Calculate(const TRect& r, bool enabled) {
    // The bounds go first: SetFlag can repaint through RefreshState, and that has to work on the
    // new rectangle.
    Bounds = r;
    SetFlag(bsfEnabled, enabled);
}

// True means the character was ours, even when no click followed. The click depends on the focus
// flag, which the host's FocusChanged sets, so a control that could not take the focus swallows
// its accelerator without clicking.
bool TVUXCustomButtonSubControl::DialogChar(WideChar c) {
    if (!Flags.Contains(bsfEnabled) || !CanClickOnDialogChar(c)) return false;
    ComPtr<IVUXFocusableControl> focusable;
    if (Supports(Owner, focusable) && focusable->CanFocus()) focusable->SetFocus();
    if (Flags.Contains(bsfFocused)) DoClick();
    return true;
}

void TVUXCustomButtonSubControl::KeyDown(Word& key, TShiftState) {
    if (key == VK_SPACE) SetFlag(bsfPressed, true);
}

void TVUXCustomButtonSubControl::KeyUp(Word& key, TShiftState) {
    // Space clicks on release, and only if the press is still pending: Escape or a loss of focus
    // in between clears the flag and so cancels the click.
    if (key == VK_ESCAPE) {
        SetFlag(bsfPressed, false);
    } else if (key == VK_SPACE && Flags.Contains(bsfPressed)) {
        TVUXButtonReleaseScope release{this};
        DoClick();
    }
}

void TVUXCustomButtonSubControl::Draw(HDC dc) {
    if (TFont* font = GetFont()) SelectObject(dc, font->Handle());
    const TRect r = GetButtonRect();
    // While the manager has a running fade for this part it paints the background itself; the
    // plain background is the fallback. The focus frame and the content go on top in both cases.
    if (!(AnimationManagerExists() && AnimationManager().Draw(this, dc, r))) DrawBackground(dc, r);
    if (Flags.Contains(bsfFocused)) acDrawFocusRect(dc, GetFocusRect(), GetTextColor());
    DrawContent(dc);
}

void TVUXCustomButtonSubControl::MouseDown(TMouseButton button, const TPoint& p) {
    // Any press that does not qualify, such as a right button or a point outside, also clears a
    // pending press rather than leaving it alone.
    SetFlag(bsfPressed, Flags.Contains(bsfEnabled) && button == mbLeft && vuxButtonPtIn(Bounds, p));
}

void TVUXCustomButtonSubControl::MouseMove(const TPoint& p) {
    SetFlag(bsfActive, Flags.Contains(bsfEnabled) && vuxButtonPtIn(Bounds, p));
}

void TVUXCustomButtonSubControl::MouseUp(TMouseButton button, const TPoint& p) {
    TVUXButtonReleaseScope release{this};
    // A click needs both the press and the release inside the bounds. MouseMove leaves the pressed
    // flag alone, so dragging out and back before the release still clicks, while releasing
    // outside just lets the button up.
    if (button == mbLeft && Flags.Contains(bsfPressed) && vuxButtonPtIn(Bounds, p)) DoClick();
}

void TVUXCustomButtonSubControl::SetFlag(TVUXButtonStateFlag flag, bool on) {
    // Leaving early when nothing changes spares the state calculation on every mouse move.
    if (Flags.Contains(flag) == on) return;
    if (on)
        Flags.Include(flag);
    else
        Flags.Exclude(flag);
    // Losing the focus releases a pressed part.
    if (flag == bsfFocused && !on) Flags.Exclude(bsfPressed);
    // Runs once after all flag changes, so that losing the focus while pressed goes to the final
    // look directly.
    RefreshState();
}

void TVUXCustomButtonSubControl::RefreshState() {
    const TVUXButtonState next = CalculateState();
    if (next == State) return;
    // Only leaving hover is faded, towards normal or active; entering hover, pressing and
    // disabling switch at once.
    if (FadingCanStarts() && State == msbsHover && (next == msbsNormal || next == msbsActive) &&
        acEngineFadingEnabled && GetStyle()) {
        const TRect r = GetButtonRect();
        const TRect local(0, 0, r.Width(), r.Height());
        auto* fade = rtl::New<TVUXFadingAnimation>(static_cast<IVUXAnimateControl*>(this), acEngineFadingTime,
                                                   ateLinear);
        // DrawBackground reads State, so the old look must be drawn before State is changed and
        // the new one after it. Both frames are drawn from their own origin, hence the rectangle
        // that starts at 0, 0.
        DrawBackground(fade->AllocateFrame1(r).Canvas(), local);
        State = next;
        DrawBackground(fade->AllocateFrame2(r).Canvas(), local);
        fade->Run();
    }
    State = next;
    StateChanged();
    Invalidate();
}

void TVUXCustomButtonSubControl::SetCaption(const UnicodeString& value) {
    if (Caption == value) return;
    Caption = value;
    // The caption can change the text size, so the owner lays out again; a change of alignment
    // needs no more than a repaint.
    DoRecalculate();
    Invalidate();
}

void TVUXCustomButtonSubControl::SetAlignment(TAlignment value) {
    if (Alignment == value) return;
    Alignment = value;
    Invalidate();
}

TSize TVUXCustomButtonSubControl::GetTextureSize() {
    TVUXStyleButton* style = GetStyle();
    return style ? style->GetTexture(0)->FrameSize() : TSize{0, 0};
}

void TVUXCustomButtonSubControl::Invalidate() {
    if (Owner) Owner->InvalidateRect(Bounds);
}

// ---- TVUXButtonSubControl ----

TVUXButtonState TVUXButtonSubControl::CalculateState() {
    // Down forces the pressed look without the pressed flag, so it never causes a click. Default
    // only replaces the normal look, so hover and pressed still show on a default button.
    TVUXButtonState s = TVUXCustomButtonSubControl::CalculateState();
    if (Down && s != msbsDisabled) s = msbsPressed;
    if (Default && s == msbsNormal) s = msbsActive;
    return s;
}

bool TVUXButtonSubControl::CanClickOnDialogChar(WideChar c) {
    // Character 13 is Enter: a default or focused button answers it as if it were its accelerator.
    return TVUXCustomButtonSubControl::CanClickOnDialogChar(c) ||
           (c == 13 && (Default || Flags.Contains(bsfFocused)));
}

TRect TVUXButtonSubControl::GetArrowRect() {
    if (!HasArrow) return TRect(0, 0, 0, 0);
    if (Part == msbpDropRight) return Bounds;
    // The arrow sits 7 pixels in from the right edge and spans the full height. With a right bound
    // of 115 and an arrow 8 wide it takes 100..108. A separate drop-down part uses its whole
    // bounds instead.
    const Integer right = Bounds.Right - 7;
    return TRect(right - acDropArrowSize.cx, Bounds.Top, right, Bounds.Bottom);
}

bool TVUXButtonSubControl::GetHasImage() {
    return GetImages() && ImageIndex >= 0 && Part != msbpDropRight;
}

TRect TVUXButtonSubControl::GetImageRect() {
    if (!GetHasImage()) return TRect(0, 0, 0, 0);
    TCustomImageList* images = GetImages();
    TRect work(Bounds.Left + 2, Bounds.Top + 2, Bounds.Right - 2, Bounds.Bottom - 2);
    if (HasArrow) work.Right = GetArrowRect().Left - 2;
    const Integer w = images->Width(), h = images->Height();
    // Centred vertically; horizontally centred only without a caption. For bounds of 115 by 25 and
    // a 16 by 16 image the work area is 2..113 by 2..23, so top is 2 + 5 / 2 = 4, and left is 7
    // with a caption or 2 + 95 / 2 = 49 without one.
    const Integer top = work.Top + (work.Height() - h) / 2;
    const Integer left = Caption.empty() ? work.Left + (work.Width() - w) / 2 : work.Left + 5;
    return TRect(left, top, left + w, top + h);
}

TRect TVUXButtonSubControl::GetTextRect() {
    // Starts from the content area inside the style's margins, then gives up the left side to the
    // image and the right side to the arrow, each with a gap of 2.
    TRect r = TVUXCustomButtonSubControl::GetFocusRect();
    if (GetHasImage()) r.Left = GetImageRect().Right + 2;
    if (HasArrow) r.Right = GetArrowRect().Left - 2;
    return r;
}

void TVUXButtonSubControl::DrawBackground(HDC dc, const TRect& r) {
    if (TVUXStyleButton* style = GetStyle()) style->Draw(dc, r, State, Part);
}

void TVUXButtonSubControl::DrawContent(HDC dc) {
    TVUXCustomButtonSubControl::DrawContent(dc);
    if (HasArrow) acDrawDropArrow(dc, GetArrowRect(), GetTextColor());
    const TRect ir = GetImageRect();
    if (!acRectIsEmpty(ir)) {
        TCanvas canvas;
        // The canvas only borrows the caller's dc, so the handle is taken away again before the
        // canvas is destroyed.
        canvas.SetHandle(dc);
        GetImages()->Draw(&canvas, ir.Left, ir.Top, ImageIndex, Flags.Contains(bsfEnabled));
        canvas.SetHandle(nullptr);
    }
}

void TVUXButtonSubControl::SetDefault(bool value) {
    if (Default == value) return;
    Default = value;
    RefreshState();
}

void TVUXButtonSubControl::SetDown(bool value) {
    if (Down == value) return;
    Down = value;
    RefreshState();
}

void TVUXButtonSubControl::SetImageIndex(Integer value) {
    if (ImageIndex == value) return;
    ImageIndex = value;
    Invalidate();
}

// ---- TVUXCheckBoxSubControl ----

TVUXCheckBoxSubControl::TVUXCheckBoxSubControl(IVUXButtonOwner* owner) : TVUXCustomButtonSubControl(owner) {
    Alignment = taLeftJustify;
}

void TVUXCheckBoxSubControl::Calculate(const TRect& r, bool enabled) {
    TVUXCustomButtonSubControl::Calculate(r, enabled);
    // The text is measured on a memory dc, since a layout can be asked for outside of painting.
    // DT_CALCRECT makes DrawText adjust the rectangle instead of drawing, with the same flags as
    // the real drawing so that wrapping agrees.
    HDC dc = CreateCompatibleDC(nullptr);
    if (TFont* font = GetFont()) SelectObject(dc, font->Handle());
    const TRect tr = GetTextRect();
    RECT rc{tr.Left, tr.Top, tr.Right, tr.Bottom};
    if (!Caption.empty())
        DrawTextW(dc, reinterpret_cast<LPCWSTR>(Caption.c_str()), Integer(Caption.size()), &rc,
                  GetDrawTextFlags(dc, tr) | DT_CALCRECT);
    else
        rc.right = rc.left, rc.bottom = rc.top;
    // The height of "Wg" is the least height of the text: an empty caption measures zero wide but
    // still one line high, which keeps the automatic height from collapsing.
    SIZE wg{0, 0};
    GetTextExtentPoint32W(dc, u"Wg", 2, &wg);
    DeleteDC(dc);
    TextSize = TSize{rc.right - rc.left, std::max<Integer>(rc.bottom - rc.top, wg.cy)};
}

TRect TVUXCheckBoxSubControl::GetButtonRect() {
    if (!ShowCheckMark) return TRect(0, 0, 0, 0);
    const TSize s = GetTextureSize();
    // With word wrap the mark stays at the first line; otherwise it is centred. A mark 13 high in
    // a box 25 high starts at 6.
    const Integer top = WordWrap ? Bounds.Top + 1 : Bounds.Top + (Bounds.Height() - s.cy) / 2;
    return TRect(Bounds.Left, top, Bounds.Left + s.cx, top + s.cy);
}

TRect TVUXCheckBoxSubControl::GetTextRect() {
    TRect r = Bounds;
    if (ShowCheckMark) r.Left = GetButtonRect().Right + 5;
    r.Bottom -= 1;
    return r;
}

TRect TVUXCheckBoxSubControl::GetFocusRect() {
    const TRect tr = GetTextRect();
    // With no text to frame, the focus goes around the mark, and around the whole box when the
    // mark is hidden as well.
    if (acRectIsEmpty(tr) || Caption.empty()) {
        const TRect b = GetButtonRect();
        return acRectIsEmpty(b) ? Bounds : b;
    }
    TRect r = tr;
    // The frame follows the measured text but never exceeds the room for it, then is placed the
    // way the text is aligned.
    const Integer w = std::min<Integer>(TextSize.cx, tr.Width());
    switch (Alignment) {
    case taLeftJustify:
        r.Right = r.Left + w;
        break;
    case taRightJustify:
        r.Left = r.Right - w;
        break;
    case taCenter:
        r.Left = tr.Left + (tr.Width() - w) / 2, r.Right = r.Left + w;
        break;
    }
    if (WordWrap) {
        r.Bottom = r.Top + TextSize.cy;
    } else {
        const Integer diff = tr.Height() - TextSize.cy;
        // An odd remainder is rounded up: text 13 high in a space of 24 leaves 11, so it starts at
        // 5 + 1 = 6.
        r.Top = tr.Top + diff / 2 + (diff % 2 != 0 ? 1 : 0);
        r.Bottom = r.Top + TextSize.cy;
    }
    // Leaves 2 pixels of air around the text; the clamping after it keeps the frame within the
    // bounds when the text touches an edge.
    r = TRect(r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 2);
    r.Left = std::max(r.Left, Bounds.Left), r.Top = std::max(r.Top, Bounds.Top);
    r.Right = std::min(r.Right, Bounds.Right), r.Bottom = std::min(r.Bottom, Bounds.Bottom);
    return r;
}

void TVUXCheckBoxSubControl::DrawBackground(HDC dc, const TRect& r) {
    if (TVUXStyleButton* style = GetStyle(); style && !acRectIsEmpty(r))
        style->Draw(dc, r, State, CheckState);
}

Integer TVUXCheckBoxSubControl::CalculateAutoHeight() {
    // The taller of text and mark plus 2: text of 13 and a mark of 16 give 18. It relies on the
    // TextSize of the last Calculate.
    return std::max<Integer>(TextSize.cy, GetTextureSize().cy) + 2;
}

void TVUXCheckBoxSubControl::SetCheckState(TCheckBoxState value) {
    if (CheckState == value) return;
    CheckState = value;
    Invalidate();
}

void TVUXCheckBoxSubControl::SetShowCheckMark(bool value) {
    if (ShowCheckMark == value) return;
    ShowCheckMark = value;
    DoRecalculate();
    Invalidate();
}

void TVUXCheckBoxSubControl::SetWordWrap(bool value) {
    if (WordWrap == value) return;
    WordWrap = value;
    DoRecalculate();
    Invalidate();
}

// ---- TVUXCustomButton ----

TVUXCustomButton::TVUXCustomButton(TComponent* owner) : TVUXCustomControl(owner) {
    FocusOnClick = true;
    SetDoubleBuffered(true);
    SetTabStop(true);
    // Clicks come from the sub-control only.
    controlStyle_ -= TControlStyle{csClickEvents, csDoubleClicks};
    SetBounds(Left(), Top(), 115, 25);
}

// Builds the style and the part through the virtual creators, so it is called from the
// constructors of derived classes, where their overrides are in effect. It may run again and
// replaces what an earlier call made.
void TVUXCustomButton::InitParts() {
    delete subControl_;
    subControl_ = nullptr;
    delete style_;
    style_ = CreateStyle();
    subControl_ = CreateSubControl();
    subControl_->OnClick = TNotifyEvent(this, &TVUXCustomButton::SubControlClick);
    UpdateTransparency();
    UpdateCaption();
    // Needed although UpdateCaption can lay out too: SetCaption returns early when the caption is
    // unchanged, for example empty, and the part would then have no bounds.
    Calculate();
}

TVUXCustomButton::~TVUXCustomButton() {
    delete subControl_;
    subControl_ = nullptr;
    delete style_;
    style_ = nullptr;
}

void TVUXCustomButton::Calculate() {
    // There is no part before InitParts or during destruction; sizing at those times does nothing.
    if (subControl_) subControl_->Calculate(ClientRect(), Enabled());
}

void TVUXCustomButton::FullRefresh() {
    // Calculate comes before AdjustSize because the automatic height of a check box is taken from
    // the text size measured there.
    Calculate();
    AdjustSize();
    Invalidate();
}

void TVUXCustomButton::SkinDataChanged() {
    if (GetIsDestroying()) return;
    Calculate();
    TVUXCustomControl::SkinDataChanged();
}

bool TVUXCustomButton::HasTransparency() {
    return subControl_ && subControl_->GetTransparent();
}

void TVUXCustomButton::FocusChanged() {
    if (GetIsDesigning() || !subControl_) return;
    subControl_->SetFlag(bsfFocused, Focused());
    // Invalidated explicitly because the focus frame depends on the flag and not on the state: a
    // hovered button that gains the focus stays in hover, and RefreshState would not repaint it.
    subControl_->Invalidate();
}

void TVUXCustomButton::MouseEnter() {
    TVUXCustomControl::MouseEnter();
    Invalidate();
}

void TVUXCustomButton::MouseLeave() {
    TVUXCustomControl::MouseLeave();
    // Moves the part's pointer to InvalidPoint so that the bounds test turns hover off.
    if (subControl_) subControl_->MouseMove(InvalidPoint);
    Invalidate();
}

TCursor TVUXCustomButton::GetCursor(const TPoint& p) {
    const TCursor c = TVUXCustomControl::GetCursor(p);
    // The hand replaces only the default cursor; a cursor chosen by the base wins.
    return c == crDefault && ShowsHandCursor() ? crHandPoint : c;
}

void TVUXCustomButton::SetShowCaption(bool value) {
    if (showCaption_ == value) return;
    showCaption_ = value;
    UpdateCaption();
}

void TVUXCustomButton::UpdateCaption() {
    // Hiding the caption empties the part's copy only; the control keeps its own text and can show
    // it again.
    if (subControl_) subControl_->SetCaption(showCaption_ ? Caption() : UnicodeString());
}

void TVUXCustomButton::Paint() {
    if (subControl_) subControl_->Draw(Canvas()->Handle());
}

void TVUXCustomButton::Resize() {
    TVUXCustomControl::Resize();
    Calculate();
}

void TVUXCustomButton::KeyDown(Word& key, TShiftState shift) {
    TVUXCustomControl::KeyDown(key, shift);
    if (subControl_) subControl_->KeyDown(key, shift);
}

void TVUXCustomButton::KeyUp(Word& key, TShiftState shift) {
    TVUXCustomControl::KeyUp(key, shift);
    if (subControl_) subControl_->KeyUp(key, shift);
}

void TVUXCustomButton::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXCustomControl::MouseDown(button, shift, x, y);
    if (subControl_) subControl_->MouseDown(button, TPoint{x, y});
}

void TVUXCustomButton::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXCustomControl::MouseMove(shift, x, y);
    if (subControl_) subControl_->MouseMove(TPoint{x, y});
}

void TVUXCustomButton::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXCustomControl::MouseUp(button, shift, x, y);
    if (subControl_) subControl_->MouseUp(button, TPoint{x, y});
}

void TVUXCustomButton::Dispatch(TMessage& message) {
    switch (message.Msg) {
    case CM_DIALOGCHAR:
        if (subControl_ && subControl_->DialogChar(WideChar(message.WParam))) {
            // A result of 1 marks the character as handled, so it is not offered further.
            message.Result = 1;
            return;
        }
        break;
    case CM_HINTSHOW:
        // A non-zero result suppresses the hint while the button looks pressed.
        if (subControl_ && subControl_->State == msbsPressed) {
            message.Result = 1;
            return;
        }
        break;
    case CM_ENABLEDCHANGED:
        // The base goes first, then the refresh carries the new enabled state to the parts through
        // Calculate.
        TVUXCustomControl::Dispatch(message);
        FullRefresh();
        return;
    case CM_TEXTCHANGED:
        TVUXCustomControl::Dispatch(message);
        UpdateCaption();
        return;
    }
    TVUXCustomControl::Dispatch(message);
}

// ---- TVUXButton ----

TVUXButton::TVUXButton(TComponent* owner) : TVUXCustomButton(owner) {
    imageLink_ = new TChangeLink();
    imageLink_->OnChange = TNotifyEvent(this, &TVUXButton::ImageListChange);
    SetColor(clWindow);
    InitParts();
}

TVUXButton::~TVUXButton() {
    // Repeats the clean-up of BeforeDestruction. After that has run this is harmless: Unregister
    // ignores a button it does not hold, and the image list is already null.
    if (default_) DefaultButtonsController().Unregister(this);
    if (DefaultButtonsController().FocusedButton() == this)
        DefaultButtonsController().SetFocusedButton(nullptr);
    if (images_) vuxSetImageList(nullptr, images_, imageLink_, this);
    delete dropDown_;
    dropDown_ = nullptr;
    delete imageLink_;
}

void TVUXButton::BeforeDestruction() {
    // The controller keeps plain pointers and calls into the buttons on each update, so this one
    // must be out of it before it is torn down.
    DefaultButtonsController().Unregister(this);
    if (DefaultButtonsController().FocusedButton() == this)
        DefaultButtonsController().SetFocusedButton(nullptr);
    SetImages(nullptr);
    TVUXCustomButton::BeforeDestruction();
}

TVUXStyleButton* TVUXButton::CreateStyle() {
    return rtl::New<TVUXStyleButton>(this);
}

TVUXCustomButtonSubControl* TVUXButton::CreateSubControl() {
    // The drop-down part is made once and survives a second InitParts; the destructor frees it.
    // The main part is new on every call and belongs to the base.
    if (!dropDown_) {
        dropDown_ = new TVUXButtonSubControl(this);
        dropDown_->Part = msbpDropRight;
        dropDown_->OnClick = TNotifyEvent(this, &TVUXButton::DropDownClick);
    }
    return new TVUXButtonSubControl(this);
}

void TVUXButton::Notification(TComponent* component, TOperation operation) {
    TVUXCustomButton::Notification(component, operation);
    if (operation != opRemove) return;
    // Clears the pointers to a menu or image list that is being freed, so that neither is used
    // afterwards.
    if (component == dropDownMenu_) dropDownMenu_ = nullptr;
    if (component == images_) {
        images_ = nullptr;
        FullRefresh();
    }
}

void TVUXButton::Calculate() {
    if (!subControl_ || !dropDown_) return;
    const TRect c = ClientRect();
    // Only the split kind gives width to the drop-down part: with a client width of 115 and a
    // texture 15 wide the main part gets 0..100 and the drop-down 100..115. For other kinds the
    // width is 0, so the part contains no point and mouse events can be forwarded to it without
    // checking the kind.
    const Integer w = kind_ == sbkDropDownButton ? dropDown_->GetTextureSize().cx : 0;
    dropDown_->HasArrow = true;
    dropDown_->Calculate(TRect(c.Right - w, c.Top, c.Right, c.Bottom), Enabled());
    TVUXButtonSubControl* main = MainPart();
    main->ImageIndex = imageIndex_;
    main->HasArrow = kind_ == sbkDropDown;
    main->Part = kind_ == sbkDropDownButton ? msbpDropMain : msbpButton;
    main->Calculate(TRect(c.Left, c.Top, c.Right - w, c.Bottom), Enabled());
}

bool TVUXButton::HasTransparency() {
    return TVUXCustomButton::HasTransparency() ||
           (kind_ == sbkDropDownButton && dropDown_ && dropDown_->GetTransparent());
}

void TVUXButton::FocusChanged() {
    TVUXCustomButton::FocusChanged();
    if (GetIsDesigning()) return;
    DefaultButtonsController().SetFocusedButton(Focused() ? this : nullptr);
}

// Enter and Escape that the focused control let go (the platform's dialog key): Enter goes to
// the focused push button, else to the form's default one; Escape to the cancel button.
bool TVUXButton::AnswersDialogKey(WPARAM key) {
    // GetKeyState is negative while a key is held, so Enter and Escape count only without Shift,
    // Ctrl or Alt.
    if (GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
    if (!Enabled() || !Visible() || !Showing()) return false;
    if (key == VK_ESCAPE) return cancel_;
    if (key != VK_RETURN) return false;
    if (Focused()) return true;
    if (!default_) return false;
    TVUXButton* focused = DefaultButtonsController().FocusedButton();
    // The default button gives way to a focused push button on the same form, but not to one on
    // another form.
    return !focused || GetParentForm(focused) != GetParentForm(this);
}

void TVUXButton::Dispatch(TMessage& message) {
    if (message.Msg == CM_DIALOGKEY && AnswersDialogKey(message.WParam)) {
        Click();
        message.Result = 1;
        return;
    }
    TVUXCustomButton::Dispatch(message);
}

void TVUXButton::Click() {
    if (!Enabled()) return;
    // A handler, an action or a modal result makes this an ordinary click. Without them a split
    // button runs the first default item of its menu, or opens the menu if there is none, and the
    // other kinds open the menu straight away.
    if (OnClick || Action() || modalResult_ != 0) {
        TVUXCustomButton::Click();
    } else if (kind_ == sbkDropDownButton && dropDownMenu_) {
        TMenuItem* items = dropDownMenu_->Items();
        TMenuItem* item = nullptr;
        for (Integer i = 0; items && i < items->Count() && !item; ++i)
            if (items->Items(i)->Default()) item = items->Items(i);
        if (item)
            item->Click();
        else
            ShowDropDownMenu();
    } else {
        ShowDropDownMenu();
    }
    // Set last, so the click handler has finished before the form learns the result.
    if (modalResult_ != 0)
        if (TCustomForm* form = GetParentForm(this)) form->SetModalResult(modalResult_);
}

void TVUXButton::ShowDropDownMenu() {
    if (!dropDownMenu_) return;
    dropDownMenu_->SetPopupComponent(this);
    // A menu that can place itself under a control does so; any other is opened at screen
    // coordinates, one pixel below the button's height.
    ComPtr<IVUXPopup> popup;
    if (Supports(dropDownMenu_, popup)) {
        popup->PopupUnderControl(this, taLeftJustify);
        return;
    }
    const TPoint p = ClientOrigin();
    dropDownMenu_->Popup(p.X, p.Y + Height() + 1);
}

void TVUXButton::DropDownClick(TObject*) {
    if (OnDropDownClick)
        OnDropDownClick(this);
    else
        ShowDropDownMenu();
}

void TVUXButton::ImageListChange(TObject*) {
    FullRefresh();
}

void TVUXButton::SetDefault(bool value) {
    if (default_ == value) return;
    default_ = value;
    if (value) {
        DefaultButtonsController().Register(this);
    } else {
        DefaultButtonsController().Unregister(this);
        // The controller no longer updates it: stop looking like and answering as the default.
        MainPart()->SetDefault(false);
    }
}

void TVUXButton::SetDropDownMenu(TPopupMenu* value) {
    if (dropDownMenu_ == value) return;
    // The free notification moves with the pointer: it is what brings opRemove to Notification
    // when the menu is destroyed.
    if (dropDownMenu_) dropDownMenu_->RemoveFreeNotification(this);
    dropDownMenu_ = value;
    if (value) value->FreeNotification(this);
}

void TVUXButton::SetImageIndex(Integer value) {
    if (imageIndex_ == value) return;
    imageIndex_ = value;
    // The part receives the index in Calculate, so a full refresh is needed. Without images there
    // is nothing to show, and the stored index is picked up by a later layout.
    if (images_) FullRefresh();
}

void TVUXButton::SetImages(TCustomImageList* value) {
    if (images_ == value) return;
    vuxSetImageList(value, images_, imageLink_, this);
    FullRefresh();
}

void TVUXButton::SetKind(TVUXButtonKind value) {
    if (kind_ == value) return;
    kind_ = value;
    UpdateTransparency();
    FullRefresh();
}

void TVUXButton::KeyUp(Word& key, TShiftState shift) {
    TVUXCustomButton::KeyUp(key, shift);
    if (kind_ == sbkDropDownButton && acIsDropDownCommand(key, shift)) {
        // DoClick does not look at the flags; the flag is set so that the part looks pressed while
        // the handler or menu runs, and the scope then releases it.
        dropDown_->SetFlag(bsfPressed, true);
        TVUXButtonReleaseScope release{dropDown_};
        dropDown_->DoClick();
    }
}

void TVUXButton::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXCustomButton::MouseDown(button, shift, x, y);
    // Both parts see each mouse event, and each decides by its own bounds and pressed flag whether
    // it is concerned.
    dropDown_->MouseDown(button, TPoint{x, y});
}

void TVUXButton::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXCustomButton::MouseMove(shift, x, y);
    dropDown_->MouseMove(TPoint{x, y});
}

void TVUXButton::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXCustomButton::MouseUp(button, shift, x, y);
    if (dropDown_) dropDown_->MouseUp(button, TPoint{x, y});
}

void TVUXButton::MouseLeave() {
    if (dropDown_) dropDown_->MouseMove(InvalidPoint);
    TVUXCustomButton::MouseLeave();
}

void TVUXButton::Paint() {
    TVUXCustomButton::Paint();
    if (kind_ == sbkDropDownButton && dropDown_) dropDown_->Draw(Canvas()->Handle());
}

// ---- Check boxes ----

TVUXCustomCheckBox::TVUXCustomCheckBox(TComponent* owner) : TVUXCustomButton(owner) {
    InitParts();
    SetAutoSize(true);
}

TVUXStyleButton* TVUXCustomCheckBox::CreateStyle() {
    return rtl::New<TVUXStyleCheckBox>(this);
}

TVUXCustomButtonSubControl* TVUXCustomCheckBox::CreateSubControl() {
    return new TVUXCheckBoxSubControl(this);
}

void TVUXCustomCheckBox::Calculate() {
    TVUXCustomButton::Calculate();
    if (!subControl_) return;
    // A box without a check mark never takes the focus.
    FocusOnClick = GetShowCheckMark();
    SetTabStop(GetShowCheckMark());
}

bool TVUXCustomCheckBox::CanAutoSize(Integer& newWidth, Integer& newHeight) {
    if (subControl_) newHeight = Part()->CalculateAutoHeight();
    return true;
}

void TVUXCustomCheckBox::Click() {
    // Toggles first, so that a click handler already sees the new state.
    if (GetShowCheckMark()) ToggleState();
    TVUXCustomButton::Click();
}

void TVUXCustomCheckBox::SetChecked(bool value) {
    Part()->SetChecked(value);
}

void TVUXCustomCheckBox::SetStateWithNotify(bool value) {
    SetChecked(value);
    // Calls the base Click by name: the override in TVUXCustomCheckBox would toggle the state that
    // was just set.
    TVUXCustomButton::Click();
}

TVUXRadioBox::TVUXRadioBox(TComponent* owner) : TVUXCustomCheckBox(owner) {
    // The base constructor ran InitParts while the object was still a check box, so its virtual
    // calls made a check box style. Running it again here replaces that with the radio style and
    // lays out by the radio rules.
    InitParts();
}

TVUXStyleButton* TVUXRadioBox::CreateStyle() {
    return rtl::New<TVUXStyleRadioBox>(this);
}

void TVUXRadioBox::SetChecked(bool value) {
    // Setting false is ignored, so a checked box is cleared only by checking another one. That is
    // done on the parts directly, since this method on the others would refuse it.
    if (!value || GetChecked()) return;
    for (TVUXRadioBox* other : Group())
        if (other != this) other->Part()->SetChecked(false);
    Part()->SetChecked(true);
    UpdateGroupTabStops();
}

std::vector<TVUXRadioBox*> TVUXRadioBox::Group() const {
    std::vector<TVUXRadioBox*> group;
    TWinControl* parent = Parent();
    // Without a parent the box is a group of its own. Otherwise the group is every radio box
    // directly on the same parent, in tab order; the stable sort keeps the parent's order for
    // equal values.
    if (!parent) return {const_cast<TVUXRadioBox*>(this)};
    for (Integer i = 0; i < parent->ControlCount(); ++i)
        if (auto* box = dynamic_cast<TVUXRadioBox*>(parent->Controls(i))) group.push_back(box);
    std::stable_sort(group.begin(), group.end(),
                     [](TVUXRadioBox* a, TVUXRadioBox* b) { return a->TabOrder() < b->TabOrder(); });
    return group;
}

void TVUXRadioBox::UpdateGroupTabStops() {
    const std::vector<TVUXRadioBox*> group = Group();
    const bool anyChecked =
        std::any_of(group.begin(), group.end(), [](TVUXRadioBox* b) { return b->GetChecked(); });
    // The group has at most one tab stop when one box is checked: that box, or the first in tab
    // order when none is. With three boxes and the second checked, only the second stops. An empty
    // group is fine, as front() is read only inside the loop.
    for (TVUXRadioBox* box : group)
        box->SetTabStop(box->GetShowCheckMark() && (anyChecked ? box->GetChecked() : box == group.front()));
}

void TVUXRadioBox::Calculate() {
    TVUXCustomCheckBox::Calculate();
    // Comes after the base, which has just made this box a tab stop by its check mark alone.
    if (subControl_) UpdateGroupTabStops();
}

void TVUXRadioBox::Dispatch(TMessage& message) {
    if (message.Msg == WM_GETDLGCODE) {
        // Asks for the arrow keys, which dialog navigation would otherwise take before KeyDown
        // sees them.
        message.Result = DLGC_WANTARROWS;
        return;
    }
    TVUXCustomCheckBox::Dispatch(message);
}

void TVUXRadioBox::KeyDown(Word& key, TShiftState shift) {
    const bool forward = key == VK_DOWN || key == VK_RIGHT;
    if (!(forward || key == VK_UP || key == VK_LEFT) || shift.Contains(ssCtrl) || shift.Contains(ssAlt)) {
        TVUXCustomCheckBox::KeyDown(key, shift);
        return;
    }
    // The arrow is used up even when no other box can take it.
    key = 0;
    const std::vector<TVUXRadioBox*> group = Group();
    const auto self = std::find(group.begin(), group.end(), this);
    if (self == group.end()) return;
    const std::size_t count = group.size(), at = std::size_t(self - group.begin());
    for (std::size_t step = 1; step < count; ++step) {
        // Walks round the group with wrap-around, backwards by adding count - step. In a group of
        // 4, going back from 0 gives (0 + 3) % 4 = 3, and forward from 3 gives 4 % 4 = 0. As step
        // stays below count, the search never comes back to this box.
        TVUXRadioBox* next = group[(at + (forward ? step : count - step)) % count];
        if (!next->CanFocus() || !next->GetShowCheckMark()) continue;
        next->SetFocus();
        next->SetStateWithNotify(true);
        return;
    }
}

// ---- Default buttons ----

void TVUXDefaultButtonsController::Register(TVUXButton* button) {
    // A button is held once, so one Unregister is enough to remove it.
    if (std::find(buttons_.begin(), buttons_.end(), button) != buttons_.end()) return;
    buttons_.push_back(button);
    UpdateButtons();
}

void TVUXDefaultButtonsController::Unregister(TVUXButton* button) {
    auto it = std::find(buttons_.begin(), buttons_.end(), button);
    if (it == buttons_.end()) return;
    buttons_.erase(it);
    UpdateButtons();
}

void TVUXDefaultButtonsController::SetFocusedButton(TVUXButton* button) {
    if (focused_ == button) return;
    focused_ = button;
    UpdateButtons();
}

void TVUXDefaultButtonsController::UpdateButtons() {
    for (TVUXButton* b : buttons_) {
        // A focused push button takes the default look from the registered buttons with the same
        // owner, itself included, though it still looks active through its focus flag. Buttons of
        // other owners keep theirs. With no push button focused, every registered one looks like
        // the default.
        if (focused_) {
            if (b->Owner() == focused_->Owner()) b->MainPart()->SetDefault(false);
        } else {
            b->MainPart()->SetDefault(true);
        }
    }
}

TVUXDefaultButtonsController& DefaultButtonsController() {
    // Created on the first call and shared by all buttons from then on.
    static TVUXDefaultButtonsController controller;
    return controller;
}
