/*
 * Places, paints and hit-tests the skin's controls, answers their clicks, hints and menus through
 * the bindings, and tracks focus, hover and mouse capture for the whole process. A setter stores
 * its value and calls Changed with flags: a place change leads to Realign, which has
 * TRUKPlaceHelper work out the rectangle from the container, the place info and the skin's limits,
 * and a parent change also makes the controller check its references again. Each control owns its
 * font, place info and skin, but its parent and popup menu are plain pointers. The controller owns
 * none of the controls it points to: it relies on free notifications, and its setters turn a
 * control that cannot be active into null.
 */
#include "shared/skins/scene/RUK.Scene.Controls.h"

#include "platform/gdi/Gdi.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/Menus.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"

#include <cstdlib>

// ---- Component

ZOLV_CLASS_IMPL(TRUKComponent)

void TRUKComponent::SetName(const UnicodeString& value) {
    TRUKBindingClient::SetName(value);
    TRUKDesignHelper::NotifyNameChanged(this);
}

// ---- Place info

ZOLV_CLASS_IMPL(TRUKPlaceInfo)
ZOLV_CLASS_IMPL(TRUKControlPlaceInfo)

void TRUKPlaceInfo::SetAnchors(TAnchors value) {
    if (value == anchors_) return;
    anchors_ = value;
    Changed();
}

// An equal value returns early here and in the other setters, so writing back the same margins
// starts no new layout.
void TRUKPlaceInfo::SetMargins(const TRect& value) {
    if (value == margins_) return;
    margins_ = value;
    Changed();
}

void TRUKPlaceInfo::SetSize(const TSize& value) {
    if (value == size_) return;
    size_ = value;
    Changed();
}

// Copies the fields directly and notifies once, so the owner is laid out with all three new values
// together. Unlike the setters it notifies even when nothing differs.
void TRUKPlaceInfo::Assign(const TRUKPlaceInfo& source) {
    anchors_ = source.anchors_;
    margins_ = source.margins_;
    size_ = source.size_;
    Changed();
}

// A length counts along an axis when it is not zero and the axis is not stretched between both of
// its anchors. A size of 100 x 20 anchored left, right and top is stored because of its height;
// with all four edges anchored the size is worked out from the container and need not be stored.
bool TRUKPlaceInfo::IsSizesStored() const {
    const bool height = size_.cy != 0 && !(anchors_.Contains(akTop) && anchors_.Contains(akBottom));
    const bool width = size_.cx != 0 && !(anchors_.Contains(akLeft) && anchors_.Contains(akRight));
    return height || width;
}

// A null node leaves the present values and notifies nobody. Lengths pass through the schema's
// scale, anchors do not, since they are flags and not distances.
void TRUKPlaceInfo::Load(TVUXXMLNode* node, TRUKSchema* schema) {
    if (!node) return;
    TVUXXMLAttributes* a = node->Attributes();
    anchors_ = AnchorsDecode(a->GetValueRect("anchors"));
    margins_ = a->GetValueRect("margins");
    size_ = a->GetValueSize("Size");
    if (schema) {
        margins_ = schema->Scaled(margins_);
        size_ = schema->Scaled(size_);
    }
    Changed();
}

void TRUKPlaceInfo::Save(TVUXXMLNode* node, TRUKSchema* schema) {
    if (!node) return;
    TVUXXMLAttributes* a = node->Attributes();
    // Anchored edges are written as 1: an edge's ordinal would write the left edge as 0, which
    // reads back as not anchored.
    a->SetValueRect("anchors", AnchorsEncode(anchors_));
    // Undoes the scaling that Load applies, so that saving under a schema and loading again does
    // not scale the values twice.
    a->SetValueRect("margins", schema ? schema->Unscaled(margins_) : margins_);
    a->SetValueSize("Size", schema ? schema->Unscaled(size_) : size_);
}

void TRUKControlPlaceInfo::Changed() {
    // This is where an edit of the place info reaches the layout: the place flag makes the owner
    // realign at once.
    if (owner_) owner_->Changed({sobPlace});
}

// ---- Place helper

namespace {

struct RUKSceneAxis {
    Integer Near;
    Integer Far;
};

// One axis of AlignControl: the available span, the anchors and the length's limits.
RUKSceneAxis RUKSceneAlignAxis(Integer nearEdge, Integer farEdge, bool nearAnchor, bool farAnchor,
                               Integer size, Integer minValue, Integer maxValue) {
    // With both anchors the length is the span after the limits, and the near edge stays put. In a
    // span from 10 to 110 whose limits cut the length to 60, the result is 10 to 70: the far edge
    // gives way.
    Integer length;
    Integer start;
    if (nearAnchor && farAnchor) {
        length = rukCheckConstraints(minValue, maxValue, farEdge - nearEdge);
        start = nearEdge;
    } else {
        // The stored size decides the length here. For a span from 10 to 110 and a size of 40, the
        // near anchor gives 10 to 50, the far anchor 70 to 110, and no anchor centres it at (10 +
        // 110 - 40) / 2 = 40, so 40 to 80. The 64-bit sum cannot overflow, and the length is
        // limited first because the far and centred starts depend on it.
        length = rukCheckConstraints(minValue, maxValue, size);
        if (nearAnchor)
            start = nearEdge;
        else if (farAnchor)
            start = farEdge - length;
        else
            start = static_cast<Integer>((static_cast<Int64>(nearEdge) + farEdge - length) >> 1);
    }
    return {start, start + length};
}

} // namespace

TRect TRUKPlaceHelper::AlignControl(const TRect& container, const TRUKPlaceInfo& info,
                                    const TRUKConstraints& c) {
    // Margins are distances inward from the container's edges, not coordinates. A container of 0,
    // 0, 200, 100 with margins 10, 5, 10, 5 leaves 10, 5, 190, 95 for the control.
    const TRect& m = info.Margins();
    const TRect avail(container.Left + m.Left, container.Top + m.Top, container.Right - m.Right,
                      container.Bottom - m.Bottom);
    const TAnchors a = info.Anchors();
    const RUKSceneAxis h = RUKSceneAlignAxis(avail.Left, avail.Right, a.Contains(akLeft), a.Contains(akRight),
                                             info.Size().cx, c.MinWidth, c.MaxWidth);
    const RUKSceneAxis v = RUKSceneAlignAxis(avail.Top, avail.Bottom, a.Contains(akTop), a.Contains(akBottom),
                                             info.Size().cy, c.MinHeight, c.MaxHeight);
    return TRect(h.Near, v.Near, h.Far, v.Far);
}

void TRUKPlaceHelper::CalculatePlaceInfo(TRUKPlaceInfo& info, const TRect& container,
                                         const TRUKConstraints& c, const TSize& size, const TPoint& topLeft) {
    // The reverse of AlignControl: finds the margins that put a control at topLeft. The size is
    // limited first, since the right and bottom margins depend on it. In a container from 0 to
    // 200, a width of 30 at 50 gives a left margin of 50 and a right one of 120; anchored left,
    // right-anchored or centred, AlignControl then returns 50 to 80.
    const TSize s(c.CheckWidth(size.cx), c.CheckHeight(size.cy));
    info.SetMargins(TRect(topLeft.X - container.Left, topLeft.Y - container.Top,
                          container.Right - topLeft.X - s.cx, container.Bottom - topLeft.Y - s.cy));
    // Each setter notifies by itself, so an owning control may realign between the two calls; its
    // rectangle is final after this one.
    info.SetSize(s);
}

bool TRUKPlaceHelper::MakeVisible(TRUKPlaceInfo& info, const TRect& container, const TRUKConstraints& c,
                                  const TRect& control) {
    // The distance that brings one axis back inside. A control from 90 to 120 in a container from
    // 0 to 100 moves by -20, to 70 to 100. The near edge is tested first, so when both ends stick
    // out it is the near end that comes into view.
    auto shift = [](Integer rectNear, Integer rectFar, Integer near, Integer far) {
        if (near < rectNear) return rectNear - near;
        if (far > rectFar) return rectFar - far;
        return 0;
    };
    const Integer dx = shift(container.Left, container.Right, control.Left, control.Right);
    const Integer dy = shift(container.Top, container.Bottom, control.Top, control.Bottom);
    // A control already inside keeps its place info untouched and nobody is notified.
    if (dx == 0 && dy == 0) return false;
    CalculatePlaceInfo(info, container, c, TSize(control.Width(), control.Height()),
                       TPoint(control.Left + dx, control.Top + dy));
    return true;
}

// ---- Hit-test info

void TRUKHitTestInfo::Reset() {
    IncludeDisabled = false;
    ForHint = false;
    HitObject = nullptr;
    // The invalid point keeps the position of an earlier test from being taken for a new one.
    HitPoint = InvalidPoint;
}

TRUKControl* TRUKHitTestInfo::HitObjectAsControl() const {
    // A hit object of another class gives null here, so callers can ask for a control or an item
    // without knowing which was hit.
    return rtl::As<TRUKControl>(HitObject);
}

TRUKLayoutCustomItem* TRUKHitTestInfo::HitObjectAsItem() const {
    return rtl::As<TRUKLayoutCustomItem>(HitObject);
}

// ---- Control list

ZOLV_CLASS_IMPL(TRUKControls)

TRUKControl* TRUKControls::Items(Integer index) const {
    // The cast is unchecked, here and in Notify: the list must hold nothing but controls.
    return static_cast<TRUKControl*>(GetItem(index));
}

TRUKControls::~TRUKControls() {
    // The base destructor would free singletons too: its Notify is no longer ours by then.
    Clear();
}

void TRUKControls::Notify(void* item, TListNotification action) {
    auto* control = static_cast<TRUKControl*>(item);
    if (action == lnDeleted && control && control->Styles().Contains(csSingleton)) {
        // A singleton outlives the list, so it is only detached and the base is told of an
        // extraction, which does not free it. SetParent(nullptr) would call back into the
        // container while it is still removing this entry.
        control->DetachSilently();
        action = lnExtracted;
    } else if (action == lnDeleted && control) {
        // The control is leaving this list: it must not ask its container to remove it again.
        control->parent_ = nullptr;
    }
    TVUXObjectList::Notify(item, action);
}

// ---- Control bindings

ZOLV_CLASS_IMPL(TRUKControlBindings)

TRUKControlBindings::TRUKControlBindings(TRUKControl* owner) : TRUKBindings(owner), control_(owner) {}

// PinChanged reacts to accessibility, action and visibility. The hint and the context menu are
// read when they are asked for, by GetHint and ShowContextMenu.
void TRUKControlBindings::PopulatePins(std::vector<UnicodeString>& pins) {
    pins.push_back(u"Accessibility");
    pins.push_back(u"Action");
    pins.push_back(u"ContextMenu");
    pins.push_back(u"Hint");
    pins.push_back(u"Visibility");
}

void TRUKControlBindings::PinChanged(const UnicodeString& pin) {
    if (!control_) return;
    if (vuxCompareTokens(pin, u"Accessibility") || vuxCompareTokens(pin, u"Action")) {
        // The initial true is not a default: when the binding gives no answer, the control keeps
        // its present state. The same holds for visibility below.
        bool accessible = true;
        if (GetAccessibility(accessible)) control_->SetEnabled(accessible);
    } else if (vuxCompareTokens(pin, u"Visibility")) {
        bool visible = true;
        if (DataGetAsBoolean(u"Visibility", visible)) control_->SetVisible(visible);
    }
}

// ---- Control

ZOLV_PUBLISHED(TRUKControl, rtl::Prop(u"PlaceInfo", &TRUKControl::PlaceInfo),
               rtl::Prop(u"PopupMenu", &TRUKControl::PopupMenu, &TRUKControl::SetPopupMenu),
               rtl::Prop(u"Skin", &TRUKControl::Skin))

TRUKControl::TRUKControl(TComponent* owner)
    : TRUKComponent(owner), font_(std::make_unique<TRUKFont>()),
      placeInfo_(std::make_unique<TRUKControlPlaceInfo>(this)),
      skin_(std::make_unique<TVUXSkinImage>([this](TVUXSkinImage* s) { SkinChangeHandler(s); }, icmDefault)) {
    // The font and the skin both call back through a raw pointer to this control. That is why
    // SkinChangeHandler tests destroying_ and the destructor clears OnChange.
    font_->OnChange = TNotifyEvent(this, &TRUKControl::FontChangeHandler);
}

TRUKControl::~TRUKControl() {
    destroying_ = true;
    // Withdraws the free notification, or the menu would later notify a control that is gone.
    SetPopupMenu(nullptr);
    // Freed without BeforeDestruction (by a list, say): leave the container all the same.
    if (TRUKLayoutContainer* p = std::exchange(parent_, nullptr)) p->ControlRemove(this);
    font_->OnChange = nullptr;
}

void TRUKControl::BeforeDestruction() {
    // Set before SetParent: the parent change makes the controller validate its references, and
    // CanActivate refuses a control that is being destroyed, so focus, hover and capture are
    // dropped. Derived overrides can still run at this point, which they no longer can in the base
    // destructor.
    destroying_ = true;
    SetParent(nullptr);
    TRUKComponent::BeforeDestruction();
}

void TRUKControl::Notification(TComponent* component, TOperation operation) {
    TRUKComponent::Notification(component, operation);
    // The menu belongs to someone else; when it is freed first, the pointer must go with it.
    if (operation == opRemove && component == popupMenu_) popupMenu_ = nullptr;
}

std::unique_ptr<TRUKBindings> TRUKControl::CreateBindings() {
    // Controls that show data override this to supply bindings of their own, as the sound displays
    // do.
    return std::make_unique<TRUKControlBindings>(this);
}

void TRUKControl::FontChangeHandler(TObject* sender) {
    (void)sender;
    FontChanged();
}

void TRUKControl::SkinChangeHandler(TVUXSkinImage* sender) {
    (void)sender;
    if (!destroying_) TextureChanged();
}

void TRUKControl::DetachSilently() {
    // With the parent gone, Realign and MakeVisible return at once. What is left of the change is
    // the design helper's notice and the controller's check, which lets go of a control that no
    // longer has a parent.
    parent_ = nullptr;
    if (!destroying_) Changed({sobParent, sobPlace});
}

void TRUKControl::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    Changed({sobEnabled});
}

void TRUKControl::SetVisible(bool value) {
    if (value == visible_) return;
    // Copied before Changed, whose Realign may replace boundsRect_.
    const TRect old = boundsRect_;
    visible_ = value;
    Changed({sobPlace});
    // Hidden controls invalidate nothing themselves: the area they covered must be repainted.
    if (parent_) parent_->Invalidate(old, false);
}

void TRUKControl::SetFont(TRUKFont* value) {
    if (value) font_->Assign(value);
}

void TRUKControl::SetParent(TRUKLayoutContainer* value) {
    if (value == parent_) return;
    // parent_ is already null while the old container removes the control, so a nested
    // SetParent(nullptr) finds nothing to do. It holds the new container before ControlAdd, and
    // Changed comes last, when both sides agree.
    if (TRUKLayoutContainer* old = std::exchange(parent_, nullptr)) old->ControlRemove(this);
    parent_ = value;
    if (parent_) parent_->ControlAdd(this);
    Changed({sobParent, sobPlace});
}

void TRUKControl::SetPlaceInfo(TRUKPlaceInfo* value) {
    // Values are copied into the control's own object, which keeps its link to the owner; the
    // caller keeps what it passed.
    if (value) placeInfo_->Assign(*value);
}

void TRUKControl::SetPopupMenu(TPopupMenu* value) {
    if (value == popupMenu_) return;
    if (popupMenu_) popupMenu_->RemoveFreeNotification(this);
    popupMenu_ = value;
    if (popupMenu_) popupMenu_->FreeNotification(this);
}

Integer TRUKControl::GetZOrder() const {
    // A control outside a container has no order and reports -1.
    return parent_ ? parent_->ControlGetZOrder(this) : -1;
}

void TRUKControl::SetZOrder(Integer index) {
    if (!parent_) return;
    parent_->ControlSetZOrder(this, index);
    Changed({sobPlace});
}

bool TRUKControl::GetFocused() const {
    const TRUKController* c = RUKController();
    return c && c->FocusedControl() == this;
}

void TRUKControl::SetFocused(bool value) {
    if (value) {
        // A request that fails one of these conditions is ignored and leaves the focus where it
        // is. Giving focus up, below, acts only when this control holds it, so it cannot take the
        // focus from another one.
        if (enabled_ && GetRealVisible() && styles_.Contains(csCanFocus) && RUKController())
            RUKController()->SetFocusedControl(this);
    } else if (GetFocused()) {
        RUKController()->SetFocusedControl(nullptr);
    }
}

bool TRUKControl::GetIsHotTracked() const {
    const TRUKController* c = RUKController();
    return c && c->HoverControl() == this;
}

bool TRUKControl::GetMouseCapture() const {
    const TRUKController* c = RUKController();
    return c && c->MouseCapture() == this;
}

bool TRUKControl::GetRealVisible() const {
    // Asks up the chain of containers, so one hidden container hides everything in it. A control
    // without a parent goes by its own flag.
    return visible_ && (!parent_ || parent_->GetRealVisible());
}

bool TRUKControl::GetSeen() const {
    if (!GetRealVisible()) return false;
    // Adds the window's state to the scene's: without a window the control counts as seen. The
    // root window is asked about being minimized because the child windows inside it do not report
    // that themselves. The sound displays use this to refuse frames nobody can see.
    HWND window = GetSceneWindow();
    return !window || (IsWindowVisible(window) && !IsIconic(GetAncestor(window, GA_ROOT)));
}

HWND TRUKControl::GetSceneWindow() const {
    return parent_ ? parent_->GetContainer() : nullptr;
}

TPoint TRUKControl::ClientToScreen(const TPoint& p) const {
    // Bounds are in the scene window's coordinates: with a left edge of 50, the client x of 10 is
    // 60 in the window, before the window's own position is added. Without a window the result
    // stays in scene coordinates.
    POINT pt{p.X + boundsRect_.Left, p.Y + boundsRect_.Top};
    if (HWND wnd = GetSceneWindow()) ::ClientToScreen(wnd, &pt);
    return TPoint(pt.x, pt.y);
}

TPoint TRUKControl::ScreenToClient(const TPoint& p) const {
    // Unlike ClientToScreen, a control without a parent gets the invalid point here.
    if (!parent_) return InvalidPoint;
    POINT pt{p.X, p.Y};
    if (HWND wnd = GetSceneWindow()) ::ScreenToClient(wnd, &pt);
    return TPoint(pt.x - boundsRect_.Left, pt.y - boundsRect_.Top);
}

TRect TRUKControl::GetScreenRect() const {
    const TPoint tl = ClientToScreen(TPoint(0, 0));
    return TRect(tl.X, tl.Y, tl.X + GetWidth(), tl.Y + GetHeight());
}

TPoint TRUKControl::CalcCursorPos() const {
    POINT pt{};
    ::GetCursorPos(&pt);
    return ScreenToClient(TPoint(pt.x, pt.y));
}

Integer TRUKControl::GetSkinVersion() const {
    if (!parent_) return 0;
    TRUKLayout* root = parent_->GetRoot();
    return root && root->Host() ? root->Host()->LayoutSkinVersion() : 0;
}

void TRUKControl::InvalidateRect(const TRect& r, bool immediately) {
    // The rectangle is passed on unchanged, so it must be in the coordinates of boundsRect_, not
    // of the client area.
    if (visible_ && parent_) parent_->Invalidate(r, immediately);
}

void TRUKControl::Realign() {
    if (!parent_) return;
    const TRect r = TRUKPlaceHelper::AlignControl(parent_->BoundsRect(), *placeInfo_, GetConstraints());
    // An unchanged rectangle ends the pass here, so BoundsChanged runs for real moves and resizes
    // and displays do not rebuild their pictures for nothing.
    if (r == boundsRect_) return;
    // The old area is repainted too, or a moved control would leave its picture behind.
    Invalidate(false);
    boundsRect_ = r;
    BoundsChanged();
    Invalidate(false);
}

void TRUKControl::MakeVisible() {
    // A container that was never laid out has no rectangle to pull the control into.
    if (!visible_ || !parent_ || parent_->BoundsRect().IsEmpty()) return;
    // Writing the margins realigns the control through its place info. That change carries the
    // place flag without the parent flag, so it does not come back here.
    TRUKPlaceHelper::MakeVisible(*placeInfo_, parent_->BoundsRect(), GetConstraints(), boundsRect_);
}

void TRUKControl::Paint(HDC canvas) {
    const RECT bounds{boundsRect_.Left, boundsRect_.Top, boundsRect_.Right, boundsRect_.Bottom};
    if (boundsRect_.IsEmpty() || !RectVisible(canvas, &bounds)) return;
    const int saved = SaveDC(canvas);
    // The clip is set while coordinates are still the scene's. Then the origin moves: with a left
    // edge of 50, x = 0 in Draw lands on 50, so Draw works in client coordinates.
    IntersectClipRect(canvas, boundsRect_.Left, boundsRect_.Top, boundsRect_.Right, boundsRect_.Bottom);
    OffsetWindowOrgEx(canvas, -boundsRect_.Left, -boundsRect_.Top, nullptr);
    try {
        Draw(canvas);
    } catch (...) {
        // Without this, an exception would leave the shared canvas clipped and shifted for
        // whatever is painted next.
        RestoreDC(canvas, saved);
        throw;
    }
    RestoreDC(canvas, saved);
}

bool TRUKControl::HitTest(TRUKHitTestInfo& info) {
    return visible_ && boundsRect_.Contains(info.HitPoint) && HitTestContent(info);
}

bool TRUKControl::HitTestContent(TRUKHitTestInfo& info) {
    return skin_->HitTest(boundsRect_, info.HitPoint.X, info.HitPoint.Y);
}

void TRUKControl::Draw(HDC canvas) {
    skin_->Draw(canvas, GetClientRect(), 0, Byte(255));
}

TRUKConstraints TRUKControl::GetConstraints() {
    TRUKConstraints c;
    // The skin's frame is the smallest size. With csAdjustToSkin it is the largest too, which
    // fixes the size even when the control is anchored to opposite edges.
    const TSize s = skin_->GetFrameSize();
    c.MinWidth = s.cx;
    c.MinHeight = s.cy;
    if (styles_.Contains(csAdjustToSkin)) {
        c.MaxWidth = s.cx;
        c.MaxHeight = s.cy;
    }
    return c;
}

void TRUKControl::AdjustToSkin() {
    placeInfo_->SetSize(skin_->GetFrameSize());
}

UnicodeString TRUKControl::GetHint() {
    // The first source that answers wins, even with an empty text: the hint's service, the hint as
    // plain data, then the hints of the action and of the context menu.
    TRUKBindings* b = Bindings();
    ComPtr<IRUKBindingServiceHint> hint;
    if (b->GetService(u"Hint", hint)) return hint->GetHint();
    UnicodeString text;
    if (b->DataGetAsText(u"Hint", text)) return text;
    if (b->GetService(u"Action", hint)) return hint->GetHint();
    if (b->GetService(u"ContextMenu", hint)) return hint->GetHint();
    return UnicodeString();
}

void TRUKControl::BoundsChanged() {
    TRUKDesignHelper::NotifyBoundsChanged(this);
}

void TRUKControl::Changed(TRUKControlChanges changes) {
    // Place comes before parent: MakeVisible pulls in boundsRect_, so that must first be laid out
    // in the new container. The final Invalidate also covers changes that move nothing, such as
    // focus.
    if (changes.Contains(sobPlace)) {
        TRUKDesignHelper::NotifyStructureChanged(this);
        Realign();
    }
    if (changes.Contains(sobParent)) {
        if (TRUKController* c = RUKController()) c->ValidateState();
        MakeVisible();
    }
    Invalidate(false);
}

void TRUKControl::TextureChanged() {
    Invalidate(false);
    // A new skin can have another frame size and with it other limits. The repaint before it is
    // needed because Realign does nothing when the rectangle stays the same.
    Realign();
}

void TRUKControl::FontChanged() {
    Invalidate(false);
}

void TRUKControl::Click() {
    // In the designer a click must not run the bound action.
    if (ComponentState().Contains(csDesigning)) return;
    Bindings()->ActionExecute(u"Action");
}

void TRUKControl::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    (void)button, (void)shift;
    // MouseUp measures the movement from here, so an override that skips this leaves it comparing
    // with an older press.
    mouseDownPos_ = TPoint(x, y);
}

void TRUKControl::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    (void)shift;
    // Releasing outside the control cancels the click. If the system's drag width is 4, a
    // horizontal move of 3 pixels still clicks and one of 4 does not.
    if (button != mbLeft || !GetClientRect().Contains(TPoint(x, y))) return;
    // A press that moved as far as a drag starts is no click.
    if (std::abs(x - mouseDownPos_.X) < GetSystemMetrics(SM_CXDRAG) &&
        std::abs(y - mouseDownPos_.Y) < GetSystemMetrics(SM_CYDRAG))
        Click();
}

bool TRUKControl::MouseWheel(TShiftState shift, Integer delta, Integer x, Integer y) {
    (void)shift, (void)delta, (void)x, (void)y;
    return false;
}

bool TRUKControl::CanShowCustomPopupMenu(TMouseButton button) {
    return button == mbRight && popupMenu_ != nullptr;
}

bool TRUKControl::CanShowContextMenu(TMouseButton button) {
    // Order of choice: the control's own popup menu, a bound menu service, then a context menu
    // action on the right button. The service decides for itself which buttons it accepts.
    // ShowContextMenu goes through the same order, so a change to one belongs in the other.
    if (CanShowCustomPopupMenu(button)) return true;
    ComPtr<IRUKBindingServiceMenu> menu;
    if (Bindings()->GetServiceMenu(menu)) return menu->MenuCanShow(button);
    return button == mbRight && Bindings()->HasServiceAction(u"ContextMenu");
}

TComponent* TRUKControl::GetContextMenuInvoker(const TPoint& point) {
    (void)point;
    return this;
}

void TRUKControl::ShowContextMenu(TMouseButton button, const TPoint& screenPoint) {
    if (CanShowCustomPopupMenu(button)) {
        rukShowPopup(popupMenu_, button, screenPoint, GetScreenRect(), GetContextMenuInvoker(screenPoint));
        return;
    }
    ComPtr<IRUKBindingServiceMenu> menu;
    if (Bindings()->GetServiceMenu(menu)) {
        menu->MenuShow(button, screenPoint, GetScreenRect());
        return;
    }
    Bindings()->ActionExecute(u"ContextMenu");
}

// ---- The process-wide controller

ZOLV_CLASS_IMPL(TRUKController)

namespace {

struct RUKControllerHolder {
    std::unique_ptr<TRUKController> Instance;
    bool Finalized = false;
    ~RUKControllerHolder() {
        // The controller goes before the flag is set; from then on RUKController gives null
        // instead of making a new one, which is why its callers test the result.
        Instance.reset();
        Finalized = true;
    }
};

RUKControllerHolder& RUKControllerStorage() {
    static RUKControllerHolder holder;
    return holder;
}

// The containers from the item up to (not including) the stop item.
void RUKControllerSetActive(TRUKLayoutCustomItem* item, TRUKLayoutCustomItem* stop, bool active) {
    // A null stop item means the walk goes up to the root. Items that are not containers are
    // passed over.
    for (; item && item != stop; item = item->Parent())
        if (auto* container = rtl::As<TRUKLayoutContainer>(item)) container->SetIsActive(active);
}

// Walking up from the start: the first item that is the other item or holds it (the start looks
// at all its descendants, its ancestors only at their own sub-items).
TRUKLayoutCustomItem* RUKControllerMeeting(TRUKLayoutCustomItem* start, TRUKLayoutCustomItem* other) {
    // Example: a container holds two items and the pointer goes from one to the other. The start
    // is not the other item and does not hold it, but its parent does, so the parent is the
    // meeting point.
    if (!start || !other) return nullptr;
    if (start == other || start->IsChild(other, true)) return start;
    for (TRUKLayoutCustomItem* item = start->Parent(); item; item = item->Parent())
        if (item == other || item->IsChild(other, false)) return item;
    return nullptr;
}

} // namespace

TRUKController* RUKController() {
    RUKControllerHolder& holder = RUKControllerStorage();
    if (!holder.Instance && !holder.Finalized) holder.Instance = std::make_unique<TRUKController>();
    return holder.Instance.get();
}

TRUKController::TRUKController() : TComponent(nullptr) {}

TRUKController::~TRUKController() {
    // Goes through the setters rather than clearing the fields, so that controls still alive hear
    // of the lost focus and hover, and the free notifications are withdrawn.
    SetFocusedControl(nullptr);
    SetHoverLayoutItem(nullptr);
    SetHoverControl(nullptr);
    SetMouseCapture(nullptr);
    SetTouchControl(nullptr);
    SetContextMenuInvoker(nullptr);
}

template <class T> void TRUKController::Reference(T*& field, T* value) {
    if (field == value) return;
    TComponent* old = field;
    // Assigned before holds looks at the fields, so this field no longer counts as a holder of the
    // old component.
    field = value;
    // Another field may still hold the old component: keep its notification then.
    auto holds = [this](TComponent* c) {
        return c == contextMenuInvoker_ || c == focusedControl_ || c == hoverControl_ ||
               c == hoverLayoutItem_ || c == mouseCapture_ || c == touchControl_;
    };
    if (old && !holds(old)) old->RemoveFreeNotification(this);
    if (value) value->FreeNotification(this);
}

void TRUKController::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    // The same control can sit in several fields, so each is tested. They are cleared directly,
    // without MouseLeave or a focus change, because the component is being destroyed.
    if (component == contextMenuInvoker_) contextMenuInvoker_ = nullptr;
    if (component == focusedControl_) focusedControl_ = nullptr;
    if (component == hoverControl_) hoverControl_ = nullptr;
    if (component == hoverLayoutItem_) hoverLayoutItem_ = nullptr;
    if (component == mouseCapture_) mouseCapture_ = nullptr;
    if (component == touchControl_) touchControl_ = nullptr;
}

bool TRUKController::CanActivate(TRUKControl* control) {
    return control && !control->ControlDestroying() && control->Enabled() && control->GetRealVisible() &&
           control->Parent() != nullptr;
}

bool TRUKController::CanFocus(TRUKControl* control) {
    return CanActivate(control) && control->Styles().Contains(csCanFocus);
}

void TRUKController::CheckControlCanBeActive(TRUKControl*& control) {
    // Works on the caller's variable: a setter given a control that cannot be active goes on as if
    // it had been asked to clear the field.
    if (!CanActivate(control)) control = nullptr;
}

TRUKControl* TRUKController::GetActiveControl() const {
    // An open context menu outranks the capture, and the capture outranks whatever lies under the
    // pointer.
    if (contextMenuInvoker_) return contextMenuInvoker_;
    if (mouseCapture_) return mouseCapture_;
    return hoverControl_;
}

void TRUKController::SetContextMenuInvoker(TRUKControl* value) {
    Reference(contextMenuInvoker_, value);
}

void TRUKController::SetFocusedControl(TRUKControl* value) {
    CheckControlCanBeActive(value);
    if (value == focusedControl_) return;
    if (TRUKControl* old = focusedControl_) {
        // The field is empty before the old control hears of the change, so GetFocused is already
        // false in its handlers. A new control that can be active but not focused also gets this
        // far: the old one loses the focus and nobody gains it.
        Reference(focusedControl_, static_cast<TRUKControl*>(nullptr));
        old->Changed({sobFocus});
    }
    if (CanFocus(value)) {
        if (HWND wnd = value->GetSceneWindow()) ::SetFocus(wnd);
        Reference(focusedControl_, value);
        value->Changed({sobFocus});
    }
}

void TRUKController::SetHoverControl(TRUKControl* value) {
    CheckControlCanBeActive(value);
    if (value == hoverControl_) return;
    if (TRUKControl* old = hoverControl_) {
        // Cleared before MouseLeave and set before MouseEnter, so GetIsHotTracked gives the right
        // answer inside both handlers.
        Reference(hoverControl_, static_cast<TRUKControl*>(nullptr));
        old->MouseLeave();
    }
    // A hint of the old control must not stay up over the new one.
    if (THintManager* hints = vcl::HintManager()) hints->CancelHint();
    if (value) {
        Reference(hoverControl_, value);
        value->MouseEnter();
    }
}

void TRUKController::SetMouseCapture(TRUKControl* value) {
    CheckControlCanBeActive(value);
    if (value == mouseCapture_) return;
    if (mouseCapture_) {
        // Asked before the field is cleared, since the window is found through the captured
        // control. ReleaseCapture comes after the clearing because it notifies the window at once,
        // and a handler calling back here must find no capture left to release. A capture that has
        // passed to another window is left alone.
        const bool system =
            mouseCapture_->GetSceneWindow() && ::GetCapture() == mouseCapture_->GetSceneWindow();
        Reference(mouseCapture_, static_cast<TRUKControl*>(nullptr));
        if (system) ::ReleaseCapture();
    }
    if (value) {
        if (HWND wnd = value->GetSceneWindow()) ::SetCapture(wnd);
        if (value->Styles().Contains(csCanFocus)) SetFocusedControl(value);
        Reference(mouseCapture_, value);
    }
}

void TRUKController::SetTouchControl(TRUKControl* value) {
    Reference(touchControl_, value);
}

void TRUKController::SetHoverLayoutItem(TRUKLayoutCustomItem* value) {
    if (value == hoverLayoutItem_) return;
    TRUKLayoutCustomItem* old = hoverLayoutItem_;
    TRUKLayoutCustomItem* meeting = RUKControllerMeeting(old, value);
    // The search is not symmetric, as ancestors look only at their direct sub-items. From an item
    // directly under the root to one two levels down it finds nothing; started from the deeper
    // item, it reaches the root.
    if (!meeting) meeting = RUKControllerMeeting(value, old);
    Reference(hoverLayoutItem_, value);
    // Containers from the meeting point up keep their state, so they do not flicker. With no
    // meeting point both chains run to the root, and switching off before switching on leaves the
    // shared containers active.
    RUKControllerSetActive(old, meeting, false);
    RUKControllerSetActive(value, meeting, true);
}

void TRUKController::ValidateState() {
    // Passing a field to its own setter is not idle: if the control has since been hidden,
    // disabled, detached or is being destroyed, the setter turns it into null and lets it go.
    // Otherwise the value equals the field and nothing happens.
    SetMouseCapture(mouseCapture_);
    SetHoverControl(hoverControl_);
    SetFocusedControl(focusedControl_);
}

bool TRUKController::KeyPreview(const TMessage& message) {
    bool handled = false;
    // Without a focused control the key counts as not handled; otherwise the control decides
    // through the flag.
    if (focusedControl_)
        focusedControl_->KeyPreview(Word(message.WParam), KeyDataToShiftState(message.LParam), handled);
    return handled;
}
