// TControl: place, properties, text, the message path and the mouse, and the size constraints.

#include "platform/vcl/ControlsInternal.h"

#include "platform/vcl/ActnList.h"
#include "platform/vcl/Menus.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>

ZOLV_DEFINE_ENUM_TYPE(TAnchorKind, akLeft, akTop, akRight, akBottom)
ZOLV_CLASS_IMPL(TSizeConstraints)
ZOLV_CLASS_IMPL(TControl)

// ---- TSizeConstraints ----

void TSizeConstraints::Assign(TPersistent* source) {
    // Copying the fields directly fires Changed once instead of up to four times. Values that went
    // through the setters of the source already have their limits in order.
    if (auto* c = dynamic_cast<TSizeConstraints*>(source)) {
        minWidth_ = c->minWidth_;
        minHeight_ = c->minHeight_;
        maxWidth_ = c->maxWidth_;
        maxHeight_ = c->maxHeight_;
        Changed();
        return;
    }
    inherited::Assign(source);
}

void TSizeConstraints::Changed() {
    if (OnChange) OnChange(this);
}

// 0 means no limit, and a negative value counts as 0. The pair is kept in order by moving the
// other limit: with a maximum of 100, a minimum of 150 raises the maximum to 150. Changed comes
// last, when both are set.
void TSizeConstraints::SetMinWidth(Integer v) {
    v = std::max(0, v);
    if (v == minWidth_) return;
    minWidth_ = v;
    if (maxWidth_ > 0 && maxWidth_ < v) maxWidth_ = v;
    Changed();
}
void TSizeConstraints::SetMinHeight(Integer v) {
    v = std::max(0, v);
    if (v == minHeight_) return;
    minHeight_ = v;
    if (maxHeight_ > 0 && maxHeight_ < v) maxHeight_ = v;
    Changed();
}
// The mirror case: with a minimum of 150, a maximum of 100 lowers the minimum to 100. A maximum of
// 0 lifts the limit and leaves the minimum alone.
void TSizeConstraints::SetMaxWidth(Integer v) {
    v = std::max(0, v);
    if (v == maxWidth_) return;
    maxWidth_ = v;
    if (v > 0 && minWidth_ > v) minWidth_ = v;
    Changed();
}
void TSizeConstraints::SetMaxHeight(Integer v) {
    v = std::max(0, v);
    if (v == maxHeight_) return;
    maxHeight_ = v;
    if (v > 0 && minHeight_ > v) minHeight_ = v;
    Changed();
}

// ---- TControl ----

TControl::TControl(TComponent* owner)
    : TComponent(owner), constraints_(std::make_unique<TSizeConstraints>(this)),
      font_(std::make_unique<TFont>()) {
    WindowProc = TWndMethodEvent(this, &TControl::WndProc);
    font_->OnChange = TNotifyEvent(this, &TControl::DoFontChanged);
    constraints_->OnChange = TNotifyEvent(this, &TControl::ConstraintsChanged);
}

TControl::~TControl() {
    vcl::ForgetControl(this);
    // The dock site and the parent hold plain pointers to this control, so both have to let go
    // before its memory is freed.
    if (hostDockSite_) {
        auto& list = hostDockSite_->dockClients_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    if (parent_) parent_->RemoveControl(this);
}

void TControl::BeforeDestruction() {
    Destroying();
    inherited::BeforeDestruction();
}

TComponent* TControl::GetParentComponent() const {
    return parent_;
}

void TControl::SetParentComponent(TComponent* value) {
    if (auto* w = dynamic_cast<TWinControl*>(value)) SetParent(w);
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    if (parent == this) throw EInvalidOperation(u"A control cannot have itself as its parent");
    if (hostDockSite_ && parent != hostDockSite_) {
        // Moved out of its dock site by other means than docking.
        auto& list = hostDockSite_->dockClients_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        hostDockSite_ = nullptr;
    }
    // The old parent lets go before the new one takes the control. parent_ is not assigned here
    // but left to RemoveControl and InsertControl.
    if (parent_) parent_->RemoveControl(this);
    if (parent) parent->InsertControl(this);
}

void TControl::Notification(TComponent* component, TOperation operation) {
    inherited::Notification(component, operation);
    // The control does not own its popup menu or action. The free notification asked for in their
    // setters brings the call here when one is destroyed, so no dangling pointer stays behind.
    if (operation == opRemove && component == popupMenu_) popupMenu_ = nullptr;
    if (operation == opRemove && actionLink_ && component == actionLink_->Action()) SetAction(nullptr);
}

TBasicAction* TControl::Action() const {
    return actionLink_ ? actionLink_->Action() : nullptr;
}

// Moves the free notification from the old action to the new one and reuses the link object; null
// drops the link. Setting the action that is already linked does nothing, so its state is not
// copied again.
void TControl::SetAction(TBasicAction* action) {
    if (action == Action()) return;
    if (TBasicAction* old = Action()) old->RemoveFreeNotification(this);
    if (!action) {
        actionLink_.reset();
        return;
    }
    if (!actionLink_) actionLink_ = std::make_unique<TControlActionLink>(this);
    actionLink_->SetAction(action);
    action->FreeNotification(this);
    // The control takes the action's state at once.
    if (auto* a = dynamic_cast<TCustomAction*>(action)) {
        SetCaption(a->Caption());
        SetEnabled(a->Enabled());
        SetHint(a->Hint());
        SetVisible(a->Visible());
    }
}

void TControl::InitiateAction() {
    if (actionLink_) actionLink_->Update();
}

void TControl::Loaded() {
    inherited::Loaded();
    // UpdateAnchorRules returns early while the control is loading, so the rules are measured
    // here, from the loaded bounds.
    UpdateAnchorRules();
    RequestAlign();
}

// ---- Place ----

TRect TControl::ClientRect() {
    return Rect(0, 0, width_, height_);
}

void TControl::SetClientSize(Integer w, Integer h) {
    const TRect c = ClientRect();
    // The space between bounds and client area is kept: bounds 200 wide with a client width of 184
    // and a request for 300 give 200 - 184 + 300 = 316.
    SetBounds(left_, top_, width_ - c.Width() + w, height_ - c.Height() + h);
}

TPoint TControl::ClientOrigin() {
    if (!parent_) throw EInvalidOperation(u"Control '" + Name() + u"' has no parent window");
    const TPoint p = parent_->ClientOrigin();
    return {p.X + left_, p.Y + top_};
}

// Walks up from this control, adding each place until the wanted parent is reached; null means the
// direct parent. The client rectangle offsets of parents in between are added too, but not that of
// the target. Running out of parents before meeting the target raises the exception.
TPoint TControl::ClientToParent(TPoint p, TWinControl* parent) {
    if (!parent) parent = parent_;
    TControl* c = this;
    while (c && c != parent) {
        p.X += c->left_;
        p.Y += c->top_;
        c = c->parent_;
        if (c && c != parent) {
            const TRect cr = c->ClientRect();
            p.X += cr.Left;
            p.Y += cr.Top;
        }
    }
    if (c != parent) throw EInvalidOperation(u"Control is not a child of that parent");
    return p;
}

TPoint TControl::ParentToClient(TPoint p, TWinControl* parent) {
    const TPoint origin = ClientToParent(Point(0, 0), parent);
    return {p.X - origin.X, p.Y - origin.Y};
}

bool TControl::CanResize(Integer& newWidth, Integer& newHeight) {
    bool resize = true;
    if (OnCanResize) OnCanResize(this, newWidth, newHeight, resize);
    return resize;
}

bool TControl::CanAutoSize(Integer&, Integer&) {
    return true;
}

void TControl::ConstrainedResize(Integer& minWidth, Integer& minHeight, Integer& maxWidth,
                                 Integer& maxHeight) {
    if (OnConstrainedResize) OnConstrainedResize(this, minWidth, minHeight, maxWidth, maxHeight);
}

// The limits are copied to locals, so OnConstrainedResize can change them for this one check
// without touching the stored constraints. 0 is no limit. With limits of 50 and 200, a width of
// 300 becomes 200 and one of 20 becomes 50.
void TControl::DoConstrainedResize(Integer& newWidth, Integer& newHeight) {
    Integer minW = constraints_->MinWidth(), minH = constraints_->MinHeight();
    Integer maxW = constraints_->MaxWidth(), maxH = constraints_->MaxHeight();
    ConstrainedResize(minW, minH, maxW, maxH);
    if (maxW > 0 && newWidth > maxW)
        newWidth = maxW;
    else if (minW > 0 && newWidth < minW)
        newWidth = minW;
    if (maxH > 0 && newHeight > maxH)
        newHeight = maxH;
    else if (minH > 0 && newHeight < minH)
        newHeight = minH;
}

// Decides the size a control may take. The request first goes through CanResize and the limits;
// then, with AutoSize on, it is fitted. The references are written just when the size is accepted,
// so the caller's values survive a refusal.
bool vcl::CheckNewSize(TControl* c, Integer& newWidth, Integer& newHeight) {
    Integer w = newWidth, h = newHeight;
    auto doCanResize = [&](Integer& cw, Integer& ch) {
        if (!c->CanResize(cw, ch)) return false;
        c->DoConstrainedResize(cw, ch);
        return true;
    };
    if (!doCanResize(w, h)) return false;
    Integer w2 = w, h2 = h;
    bool ok = true;
    if (c->AutoSize() && c->Align() != alClient) {
        Integer aw = w2, ah = h2;
        ok = c->CanAutoSize(aw, ah);
        // Fitting applies to the directions the alignment leaves free: a control aligned to the
        // top gets its width from the parent, so there the height alone is fitted.
        if (c->Align() == alNone || c->Align() == alLeft || c->Align() == alRight) w2 = aw;
        if (c->Align() == alNone || c->Align() == alTop || c->Align() == alBottom) h2 = ah;
        // A fitted size that differs is new to the veto and the limits, so it passes through them
        // once more.
        if (!(ok && w2 == w && h2 == h)) ok = doCanResize(w2, h2);
    }
    if (ok) {
        newWidth = std::max(0, w2);
        newHeight = std::max(0, h2);
    }
    return ok;
}

void TControl::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    if (!vcl::CheckNewSize(this, width, height)) return;
    // Compared after the check, since the limits may have turned the request back into the present
    // size. A repeated call with the same bounds then sends no message and starts no aligning.
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    // Invalidate works from the current bounds, so it is called here for the old place and again
    // for the new one after the fields change.
    Invalidate();
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    UpdateAnchorRules();
    Invalidate();
    Perform(WM_WINDOWPOSCHANGED, 0, 0);
    RequestAlign();
    if (!IsLoading()) Resize();
}

void TControl::UpdateBoundsRect(const TRect& r) {
    left_ = r.Left;
    top_ = r.Top;
    width_ = r.Width();
    height_ = r.Height();
    UpdateAnchorRules();
}

void TControl::Resize() {
    if (OnResize) OnResize(this);
}

void TControl::RequestAlign() {
    if (parent_) parent_->AlignControl(this);
}

void TControl::SetAlign(TAlign align) {
    if (align == align_) return;
    const TAlign old = align_;
    align_ = align;
    // Indexed by the value of TAlign, so the rows must stay in the enum's order. Setting an
    // alignment replaces the anchors chosen before.
    static const TAnchors kAnchorAlign[] = {{akLeft, akTop},
                                            {akLeft, akTop, akRight},
                                            {akLeft, akRight, akBottom},
                                            {akLeft, akTop, akBottom},
                                            {akRight, akTop, akBottom},
                                            {akLeft, akTop, akRight, akBottom},
                                            {akLeft, akTop}};
    anchors_ = kAnchorAlign[align];
    // Width and height trade places when a control turns from a top or bottom bar into a side one
    // or back: 300 x 40 at the top becomes 40 x 300 at the left. Both flags true is the first
    // case, both false the second; going from left to right gives false and true, so nothing is
    // swapped.
    const bool wasVertical = old == alTop || old == alBottom, isSide = align == alLeft || align == alRight;
    if (!IsLoading() && old != alNone && old != alClient && old != alCustom && align != alNone &&
        align != alClient && align != alCustom && wasVertical == isSide)
        SetBounds(left_, top_, height_, width_);
    UpdateAnchorRules();
    RequestAlign();
}

void TControl::SetAnchors(TAnchors anchors) {
    if (anchors == anchors_) return;
    anchors_ = anchors;
    if (!IsLoading()) UpdateAnchorRules();
}

// Records what anchoring measures from: a base value for each direction and the parent's client
// size at that moment. While anchorMove_ is set or the control is loading, the old values stay.
// Left and top alone need no rule, which a zero originalParentSize_ marks for ChangeScale.
void TControl::UpdateAnchorRules() {
    if (anchorMove_ || IsLoading()) return;
    if (anchors_ == TAnchors{akLeft, akTop}) {
        originalParentSize_ = {};
        return;
    }
    // With both side anchors the base is the width, with the right one alone the left edge, and
    // without akRight the centre: left 10 and width 80 give 50. The vertical rule works the same
    // way.
    if (anchors_.Contains(akRight))
        anchorRules_.X = anchors_.Contains(akLeft) ? width_ : left_;
    else
        anchorRules_.X = left_ + width_ / 2;
    if (anchors_.Contains(akBottom))
        anchorRules_.Y = anchors_.Contains(akTop) ? height_ : top_;
    else
        anchorRules_.Y = top_ + height_ / 2;
    if (parent_) {
        const TRect r = parent_->ClientRect();
        originalParentSize_ = {r.Right, r.Bottom};
    }
}

void TControl::ConstraintsChanged(TObject*) {
    AdjustSize();
}

void TControl::SetAutoSize(bool value) {
    if (value == autoSize_) return;
    autoSize_ = value;
    if (value) AdjustSize();
}

void TControl::AdjustSize() {
    if (!IsLoading()) {
        // A size check with the current size lets AutoSize and the constraints apply.
        Integer w = width_, h = height_;
        if (vcl::CheckNewSize(this, w, h) && (w != width_ || h != height_)) SetBounds(left_, top_, w, h);
    }
}

void TControl::ChangeScale(Integer m, Integer d) {
    if (m == d || d == 0) return;
    const Integer x = MulDiv(left_, m, d), y = MulDiv(top_, m, d);
    // The far edge is scaled and the near edge subtracted, so neighbours that touched still touch.
    // At 3/2, left 3 and width 5 give left 5 and width 12 - 5 = 7, and a neighbour at 8 moves to
    // 12; scaling the width alone would give 8 and an overlap.
    const Integer w = MulDiv(left_ + width_, m, d) - x, h = MulDiv(top_ + height_, m, d) - y;
    if (constraints_->MinWidth() > 0) constraints_->SetMinWidth(MulDiv(constraints_->MinWidth(), m, d));
    if (constraints_->MinHeight() > 0) constraints_->SetMinHeight(MulDiv(constraints_->MinHeight(), m, d));
    if (constraints_->MaxWidth() > 0) constraints_->SetMaxWidth(MulDiv(constraints_->MaxWidth(), m, d));
    if (constraints_->MaxHeight() > 0) constraints_->SetMaxHeight(MulDiv(constraints_->MaxHeight(), m, d));
    SetBounds(x, y, w, h);
    // The parent scales after its controls: the anchors measure from the size it is about to
    // have, or the parent's growth would move anchored controls a second time.
    if (originalParentSize_.X != 0 || originalParentSize_.Y != 0)
        originalParentSize_ = {MulDiv(originalParentSize_.X, m, d), MulDiv(originalParentSize_.Y, m, d)};
    if (!parentFont_) {
        font_->SetHeight(MulDiv(font_->Height(), m, d));
        parentFont_ = false;
    }
}

// ---- State ----

bool TControl::Showing() const {
    return visible_ && parent_ && parent_->Showing();
}

void TControl::SetVisible(bool value) {
    if (value == visible_) return;
    VisibleChanging();
    visible_ = value;
    Perform(CM_VISIBLECHANGED, WPARAM(value), 0);
    RequestAlign();
}

void TControl::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    Perform(CM_ENABLEDCHANGED, 0, 0);
}

bool TControl::IsEnabledInParents() const {
    for (const TControl* c = this; c; c = c->parent_)
        if (!c->Enabled()) return false;
    return true;
}

// ---- Appearance ----

void TControl::DoFontChanged(TObject* sender) {
    FontChanged(sender);
}

// A change to the control's font counts as a font of its own, so it stops following the parent.
// Code that copies the parent's font has to set parentFont_ back afterwards, as
// CMParentFontChanged does.
void TControl::FontChanged(TObject*) {
    parentFont_ = false;
    Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetParentFont(bool value) {
    if (value == parentFont_) return;
    parentFont_ = value;
    // Turning it on fetches the parent's font at once, through the message with wParam 0; turning
    // it off keeps the present font.
    if (parent_ && value) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetColor(TColor color) {
    // Setting even the same colour is a choice of its own: the control stops following the parent,
    // but nothing needs repainting.
    if (color == color_) {
        parentColor_ = false;
        return;
    }
    color_ = color;
    parentColor_ = false;
    Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool value) {
    if (value == parentColor_) return;
    parentColor_ = value;
    if (parent_ && value) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::SetCursor(TCursor c) {
    if (c == cursor_) return;
    cursor_ = c;
    Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::SetShowHint(bool value) {
    parentShowHint_ = false;
    if (value == showHint_) return;
    showHint_ = value;
    Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool value) {
    if (value == parentShowHint_) return;
    parentShowHint_ = value;
    if (parent_ && value) Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
    if (menu == popupMenu_) return;
    if (popupMenu_) popupMenu_->RemoveFreeNotification(this);
    popupMenu_ = menu;
    if (menu) menu->FreeNotification(this);
}

// ---- Text ----

UnicodeString TControl::GetTextBuf() {
    return text_;
}

void TControl::SetTextBuf(const UnicodeString& text) {
    Perform(WM_SETTEXT, 0, LPARAM(text.c_str()));
}

Integer TControl::GetTextLen() {
    return Integer(Perform(WM_GETTEXTLENGTH, 0, 0));
}

UnicodeString TControl::GetText() {
    // Text is read by messages rather than from text_, so a replaced WindowProc can supply it. For
    // "abc" the length is 3, the buffer takes 4 with the terminator and the copy reports 3; the
    // clamp keeps any other answer within 0 and the length.
    const Integer len = GetTextLen();
    if (len <= 0) return {};
    UnicodeString buffer(std::size_t(len) + 1, u'\0');
    const LRESULT got = Perform(WM_GETTEXT, WPARAM(len + 1), LPARAM(buffer.data()));
    buffer.resize(std::size_t(std::clamp<LRESULT>(got, 0, len)));
    return buffer;
}

void TControl::SetText(const UnicodeString& text) {
    if (GetText() == text) return;
    SetTextBuf(text);
    Perform(CM_TEXTCHANGED, 0, 0);
}

// ---- Messages ----

LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
    TMessage m{msg, wParam, lParam, 0};
    WindowProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage& m) {
    if (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST) {
        // Without csDoubleClicks the second press arrives as an ordinary one. The three message
        // pairs lie the same distance apart, 0x0203 - 0x0201 = 2, so one subtraction serves them
        // all: 0x0206 becomes 0x0204.
        if (!controlStyle_.Contains(csDoubleClicks)) switch (m.Msg) {
            case WM_LBUTTONDBLCLK:
            case WM_RBUTTONDBLCLK:
            case WM_MBUTTONDBLCLK:
                m.Msg -= WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
                break;
            }
        switch (m.Msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // An automatic drag takes over the press: it does not reach Dispatch, so it leads to
            // no OnMouseDown and no click.
            if (dragMode_ == dmAutomatic && !IsDesigning()) {
                BeginDrag(false);
                return;
            }
            controlState_.Include(csLButtonDown);
            break;
        case WM_LBUTTONUP:
            controlState_.Exclude(csLButtonDown);
            break;
        }
    }
    Dispatch(m);
}

void TControl::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_LBUTTONDOWN:
        return WMLButtonDown(m);
    case WM_RBUTTONDOWN:
        return WMRButtonDown(m);
    case WM_MBUTTONDOWN:
        return WMMButtonDown(m);
    case WM_LBUTTONDBLCLK:
        return WMLButtonDblClk(m);
    case WM_RBUTTONDBLCLK:
        return WMRButtonDown(m);
    case WM_MBUTTONDBLCLK:
        return WMMButtonDown(m);
    case WM_LBUTTONUP:
        return WMLButtonUp(m);
    case WM_RBUTTONUP:
        return WMRButtonUp(m);
    case WM_MBUTTONUP:
        return WMMButtonUp(m);
    case WM_MOUSEMOVE:
        return WMMouseMove(m);
    case WM_CONTEXTMENU:
        return WMContextMenu(m);
    case WM_CANCELMODE:
        if (vcl::HoldsCapture(this)) vcl::SetCaptureControl(nullptr);
        return DefaultHandler(m);
    case CM_MOUSEWHEEL:
        return CMMouseWheel(m);
    case CM_MOUSEENTER:
        return CMMouseEnter(m);
    case CM_MOUSELEAVE:
        return CMMouseLeave(m);
    case CM_VISIBLECHANGED:
        return CMVisibleChanged(m);
    case CM_ENABLEDCHANGED:
        return CMEnabledChanged(m);
    case CM_FONTCHANGED:
        return CMFontChanged(m);
    case CM_COLORCHANGED:
        return CMColorChanged(m);
    case CM_PARENTFONTCHANGED:
        return CMParentFontChanged(m);
    case CM_PARENTCOLORCHANGED:
        return CMParentColorChanged(m);
    case CM_PARENTSHOWHINTCHANGED:
        return CMParentShowHintChanged(m);
    case CM_HITTEST:
        return CMHitTest(m);
    case CM_DRAG:
        return CMDrag(m);
    default:
        return DefaultHandler(m);
    }
}

void TControl::DefaultHandler(TMessage& m) {
    switch (m.Msg) {
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<WideChar*>(m.LParam);
        if (!buffer || m.WParam == 0) {
            m.Result = 0;
            return;
        }
        // wParam counts the terminator: for "abcdef" and a size of 4, three characters and a zero
        // are written and 3 is returned. A size of 0 is turned away above because 0 - 1 would wrap
        // to a huge count.
        const std::size_t n = std::min<std::size_t>(text_.size(), std::size_t(m.WParam) - 1);
        std::copy_n(text_.data(), n, buffer);
        buffer[n] = 0;
        m.Result = LRESULT(n);
        return;
    }
    case WM_GETTEXTLENGTH:
        m.Result = LRESULT(text_.size());
        return;
    case WM_SETTEXT:
        text_ = m.LParam ? UnicodeString(reinterpret_cast<const WideChar*>(m.LParam)) : UnicodeString();
        m.Result = 1;
        return;
    default:
        return;
    }
}

// ---- Mouse ----

TShiftState KeysToShiftState(WORD keys) {
    TShiftState s;
    if (keys & MK_SHIFT) s.Include(ssShift);
    if (keys & MK_CONTROL) s.Include(ssCtrl);
    if (keys & MK_LBUTTON) s.Include(ssLeft);
    if (keys & MK_RBUTTON) s.Include(ssRight);
    if (keys & MK_MBUTTON) s.Include(ssMiddle);
    // Mouse messages carry no flag for Alt, so it is read from the keyboard; a negative
    // GetKeyState means the key is down.
    if (GetKeyState(int(VK_MENU)) < 0) s.Include(ssAlt);
    return s;
}

TShiftState KeyDataToShiftState(LPARAM keyData) {
    TShiftState s;
    if (GetKeyState(int(VK_SHIFT)) < 0) s.Include(ssShift);
    if (GetKeyState(int(VK_CONTROL)) < 0) s.Include(ssCtrl);
    if (keyData & 0x20000000) s.Include(ssAlt);
    return s;
}

TShiftState KeyboardStateToShiftState() {
    TShiftState s;
    if (GetKeyState(int(VK_SHIFT)) < 0) s.Include(ssShift);
    if (GetKeyState(int(VK_CONTROL)) < 0) s.Include(ssCtrl);
    if (GetKeyState(int(VK_MENU)) < 0) s.Include(ssAlt);
    if (GetKeyState(int(VK_LBUTTON)) < 0) s.Include(ssLeft);
    if (GetKeyState(int(VK_RBUTTON)) < 0) s.Include(ssRight);
    if (GetKeyState(int(VK_MBUTTON)) < 0) s.Include(ssMiddle);
    return s;
}

// extra adds what the key flags of the message cannot tell, the double press. csNoStdEvents stops
// just the event; the callers have already done the default handling, capture and click state.
void TControl::MouseButtonDown(TMessage& m, TMouseButton button, TShiftState extra) {
    if (controlStyle_.Contains(csNoStdEvents)) return;
    const POINT p = PointOfMessage(m);
    MouseDown(button, KeysToShiftState(WORD(m.WParam)) + extra, p.x, p.y);
}

void TControl::MouseButtonUp(TMessage& m, TMouseButton button) {
    if (controlStyle_.Contains(csNoStdEvents)) return;
    const POINT p = PointOfMessage(m);
    MouseUp(button, KeysToShiftState(WORD(m.WParam)), p.x, p.y);
}

// Starts a click that WMLButtonUp completes. The capture lets the release arrive here even outside
// the control, and both it and csClicked are set before OnMouseDown runs, so a handler finds them
// in place.
void TControl::WMLButtonDown(TMessage& m) {
    DefaultHandler(m);
    if (controlStyle_.Contains(csCaptureMouse)) vcl::SetCaptureControl(this);
    if (controlStyle_.Contains(csClickEvents)) controlState_.Include(csClicked);
    MouseButtonDown(m, mbLeft, {});
}

void TControl::WMRButtonDown(TMessage& m) {
    DefaultHandler(m);
    MouseButtonDown(m, mbRight, m.Msg == WM_RBUTTONDBLCLK ? TShiftState{ssDouble} : TShiftState{});
}

void TControl::WMMButtonDown(TMessage& m) {
    DefaultHandler(m);
    MouseButtonDown(m, mbMiddle, m.Msg == WM_MBUTTONDBLCLK ? TShiftState{ssDouble} : TShiftState{});
}

void TControl::WMLButtonDblClk(TMessage& m) {
    DefaultHandler(m);
    if (controlStyle_.Contains(csCaptureMouse)) vcl::SetCaptureControl(this);
    // csClicked is not set here, so the release after a double press gives no second Click: press,
    // release, press, release gives Click, then DblClick.
    if (controlStyle_.Contains(csClickEvents)) DblClick();
    MouseButtonDown(m, mbLeft, {ssDouble});
}

void TControl::WMLButtonUp(TMessage& m) {
    DefaultHandler(m);
    if (controlStyle_.Contains(csCaptureMouse) && vcl::HoldsCapture(this)) vcl::SetCaptureControl(nullptr);
    if (controlState_.Contains(csClicked)) {
        // Cleared before Click, so a message loop run by the handler cannot complete the same
        // click twice. The release has to fall inside the client area, and Click comes before
        // OnMouseUp.
        controlState_.Exclude(csClicked);
        const POINT p = PointOfMessage(m);
        if (ClientRect().Contains({p.x, p.y})) Click();
    }
    MouseButtonUp(m, mbLeft);
}

void TControl::WMRButtonUp(TMessage& m) {
    DefaultHandler(m);
    MouseButtonUp(m, mbRight);
}

void TControl::WMMButtonUp(TMessage& m) {
    DefaultHandler(m);
    MouseButtonUp(m, mbMiddle);
}

void TControl::WMMouseMove(TMessage& m) {
    DefaultHandler(m);
    if (controlStyle_.Contains(csNoStdEvents)) return;
    const POINT p = PointOfMessage(m);
    MouseMove(KeysToShiftState(WORD(m.WParam)), p.x, p.y);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}
void TControl::MouseMove(TShiftState shift, Integer x, Integer y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}
void TControl::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}
void TControl::Click() {
    // An OnClick of its own wins over the action's, unless it is the action's handler itself.
    TBasicAction* action = Action();
    if (OnClick && (!action || !(OnClick == action->OnExecute)))
        OnClick(this);
    else if (actionLink_ && !IsDesigning())
        actionLink_->Execute(this);
    else if (OnClick)
        OnClick(this);
}
void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

bool TControl::DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) {
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
    return handled;
}

void TControl::CMMouseWheel(TMessage& m) {
    // wParam: keys in the low word, the delta in the high one; lParam: the screen point.
    const TShiftState shift = KeysToShiftState(WORD(m.WParam & 0xFFFF));
    // The cast keeps the sign: a high word of 0xFF88 is -120, not 65416.
    const Integer delta = std::int16_t(HIWORD(m.WParam));
    const TPoint pos{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
    m.Result = DoMouseWheel(shift, delta, pos) ? 1 : 0;
    // An unhandled turn of the wheel climbs from parent to parent until one handles it or none is
    // left.
    if (!m.Result && parent_) m.Result = parent_->Perform(CM_MOUSEWHEEL, m.WParam, m.LParam);
}

void TControl::DoContextPopup(TPoint mousePos, bool& handled) {
    if (OnContextPopup) OnContextPopup(this, mousePos, handled);
}

void TControl::WMContextMenu(TMessage& m) {
    if (m.Result != 0 || IsDesigning()) return;
    TPoint pt{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
    // (-1, -1) is how the message tells that the keyboard asked for the menu. OnContextPopup gets
    // it as it is, without mapping or the test against the client area, and the popup menu opens
    // at the client area's top left corner.
    const bool fromKeyboard = pt.X == -1 && pt.Y == -1;
    TPoint local = pt;
    if (!fromKeyboard) {
        local = ScreenToClient(pt);
        if (!ClientRect().Contains(local)) return DefaultHandler(m);
    }
    bool handled = false;
    DoContextPopup(local, handled);
    m.Result = handled ? 1 : 0;
    if (handled) return;
    if (popupMenu_ && popupMenu_->AutoPopup()) {
        popupMenu_->SetPopupComponent(this);
        if (fromKeyboard) pt = ClientToScreen(Point(0, 0));
        popupMenu_->Popup(pt.X, pt.Y);
        m.Result = 1;
    }
    if (m.Result == 0) DefaultHandler(m);
}

void TControl::DoMouseEnter() {
    if (OnMouseEnter) OnMouseEnter(this);
}
void TControl::DoMouseLeave() {
    if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::CMMouseEnter(TMessage& m) {
    if (m.LParam == 0 || m.LParam == LPARAM(this)) DoMouseEnter();
}

void TControl::CMMouseLeave(TMessage& m) {
    if (m.LParam == 0 || m.LParam == LPARAM(this)) DoMouseLeave();
}

// ---- Component messages ----

void TControl::CMVisibleChanged(TMessage&) {
    if (!visible_) vcl::ForgetHidden(this);
    if (parent_) parent_->Invalidate();
}

void TControl::CMEnabledChanged(TMessage&) {
    Invalidate();
}

void TControl::CMFontChanged(TMessage&) {
    Invalidate();
}

void TControl::CMColorChanged(TMessage&) {
    Invalidate();
}

// With wParam other than 0, lParam holds the font to take; with 0 the parent is asked. Assign can
// fire OnChange, and FontChanged then clears parentFont_, so it is set again at the end, or the
// control would stop following after one change.
void TControl::CMParentFontChanged(TMessage& m) {
    if (!parentFont_) return;
    if (m.WParam != 0)
        font_->Assign(reinterpret_cast<TFont*>(m.LParam));
    else if (parent_)
        font_->Assign(parent_->Font());
    parentFont_ = true;
}

// The same pattern with the colour in lParam: SetColor clears parentColor_, so it is restored.
void TControl::CMParentColorChanged(TMessage& m) {
    if (!parentColor_) return;
    if (m.WParam != 0)
        SetColor(TColor(m.LParam));
    else if (parent_)
        SetColor(parent_->Color());
    parentColor_ = true;
}

void TControl::CMParentShowHintChanged(TMessage&) {
    if (!parentShowHint_ || !parent_) return;
    SetShowHint(parent_->ShowHint());
    parentShowHint_ = true;
}

void TControl::CMHitTest(TMessage& m) {
    m.Result = HTCLIENT;
}

// ---- Painting of a windowless control ----

HWND TControl::ParentWindowHandle() const {
    return parent_ ? parent_->ParentWindowHandle() : nullptr;
}

// A windowless control marks its bounds in the parent's window, whose coordinates they use. A
// parent without a handle is left alone. The background is erased just when neither the control
// nor the parent is opaque.
void TControl::Invalidate() {
    if (!parent_ || !parent_->HandleAllocated()) return;
    const TRect b = BoundsRect();
    const RECT r{b.Left, b.Top, b.Right, b.Bottom};
    vcl::paint::InvalidateWindow(parent_->Handle(), &r,
                                 !controlStyle_.Contains(csOpaque) &&
                                     !parent_->ControlStyle().Contains(csOpaque));
}

void TControl::Update() {
    if (parent_) parent_->Update();
}

void TControl::Repaint() {
    if (!visible_ || !parent_ || !parent_->HandleAllocated()) return;
    // An opaque control covers what is behind it and can be drawn at once into a DC clipped to its
    // bounds. Any other needs the background behind it first, so it goes through Invalidate and an
    // immediate Update.
    if (controlStyle_.Contains(csOpaque)) {
        HWND wnd = parent_->Handle();
        HDC dc = GetDC(wnd);
        if (dc) {
            IntersectClipRect(dc, left_, top_, left_ + width_, top_ + height_);
            parent_->PaintControls(dc, this);
            ReleaseDC(wnd, dc);
        }
    } else {
        Invalidate();
        Update();
    }
}

HDC TControl::GetDeviceContext(HWND& windowHandle) {
    if (!parent_) throw EInvalidOperation(u"Control '" + Name() + u"' has no parent window");
    HDC dc = parent_->GetDeviceContext(windowHandle);
    if (dc) {
        // The origin moves to the control's corner first, because the clip rectangle is given in
        // logical coordinates: (0, 0) to (width_, height_) then covers exactly the control.
        SetViewportOrgEx(dc, left_, top_, nullptr);
        IntersectClipRect(dc, 0, 0, width_, height_);
    }
    return dc;
}

void TControl::BringToFront() {
    SetZOrder(true);
}
void TControl::SendToBack() {
    SetZOrder(false);
}

void TControl::SetZOrder(bool topMost) {
    if (!parent_) return;
    auto& list = parent_->controls_;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return;
    list.erase(it);
    // The end of controls_ is the top of the order, its start the bottom.
    if (topMost)
        list.push_back(this);
    else
        list.insert(list.begin(), this);
    Invalidate();
}
