/*
 * Resizes, hides and shows a neighbouring control as the user drags or double-clicks the bar
 * beside it. A view info object does the work along one axis, widths or heights, and SetAlign
 * swaps it to follow the control's alignment. A drag goes from MouseMove to
 * CalculateControlPosition, which sizes the control and returns the shift that took effect; the
 * bar is then placed against the control again. StoredSize outlives a swap of the view info. The
 * sizing methods use the control without a null test, so control_ is checked before they are
 * called.
 */
#include "runtime/controls/VUX.Splitter.h"

#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.INI.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/win/WinInput.h"

ZOLV_CLASS_IMPL(TVUXSplitterViewInfo)
ZOLV_CLASS_IMPL(TVUXSplitterVerticalViewInfo)
ZOLV_PUBLISHED(TVUXSplitter,
               rtl::Prop(u"CanToggle", &TVUXSplitter::CanToggle, &TVUXSplitter::SetCanToggle).Default(true),
               rtl::Prop(u"Control", &TVUXSplitter::Control, &TVUXSplitter::SetControl))

namespace {

// A size within the constraints the control has (0: none).
Integer SplitterBound(Integer size, Integer minimum, Integer maximum) {
    // The maximum is applied last, so it wins if the two conflict. A size of 30 with limits 50 and
    // 200 becomes 50.
    if (minimum != 0 && size < minimum) size = minimum;
    if (maximum != 0 && size > maximum) size = maximum;
    return size;
}

} // namespace

// ---- Widths ----

TControl* TVUXSplitterViewInfo::GetControl() {
    return Splitter->Control();
}

// A control on the right or at the bottom grows as the bar moves left or up, so shifts change sign
// for it.
bool TVUXSplitterViewInfo::Reversed() {
    return Splitter->Align() == alRight || Splitter->Align() == alBottom;
}

void TVUXSplitterViewInfo::AdjustSize() {
    TControl* c = GetControl();
    // The bar sits on the control's inner edge: a bar 5 wide goes to 295 for a right-aligned
    // control at 300, and to 120 for a left-aligned one at 0 that is 120 wide.
    if (Splitter->Align() == alRight)
        Splitter->SetLeft(c->Left() - Splitter->Width());
    else
        Splitter->SetLeft(c->Left() + c->Width());
}

Integer TVUXSplitterViewInfo::GetParentSize() {
    TControl* c = GetControl();
    return c && c->Parent() ? c->Parent()->Width() : 0;
}

Integer TVUXSplitterViewInfo::GetControlSize() {
    return GetControl()->Width();
}

void TVUXSplitterViewInfo::SetControlSize(Integer size) {
    TControl* c = GetControl();
    c->SetWidth(SplitterBound(size, c->Constraints()->MinWidth(), c->Constraints()->MaxWidth()));
}

Integer TVUXSplitterViewInfo::CalculateControlPosition(Integer delta) {
    TControl* c = GetControl();
    const Integer s0 = c->Visible() ? GetControlSize() : 0;
    if (Reversed()) delta = -delta;
    Integer s = s0 + delta;
    // Dragging to nothing asks for a hidden control, and dragging a hidden one open asks to show
    // it. Toggle may refuse, so visibility is read again below.
    if (s < 1) s = 0;
    if (c->Visible() != (s != 0)) {
        Splitter->Toggle();
    }
    if (c->Visible()) SetControlSize(s);
    // Reports what the constraints allowed, not what was asked: width 100 with a minimum of 80 and
    // a delta of -40 gives -20. For a right-aligned control the sign is turned back to the bar's
    // direction.
    const Integer applied = c->Visible() ? GetControlSize() - s0 : -s0;
    return Reversed() ? -applied : applied;
}

// ---- Heights ----

void TVUXSplitterVerticalViewInfo::AdjustSize() {
    TControl* c = GetControl();
    if (Splitter->Align() == alBottom)
        Splitter->SetTop(c->Top() - Splitter->Height());
    else
        Splitter->SetTop(c->Top() + c->Height());
}

Integer TVUXSplitterVerticalViewInfo::GetParentSize() {
    TControl* c = GetControl();
    return c && c->Parent() ? c->Parent()->Height() : 0;
}

Integer TVUXSplitterVerticalViewInfo::GetControlSize() {
    return GetControl()->Height();
}

void TVUXSplitterVerticalViewInfo::SetControlSize(Integer size) {
    TControl* c = GetControl();
    c->SetHeight(SplitterBound(size, c->Constraints()->MinHeight(), c->Constraints()->MaxHeight()));
}

// ---- Splitter ----

TVUXSplitter::TVUXSplitter(TComponent* owner)
    : TVUXGraphicControl(owner), viewInfo_(std::make_unique<TVUXSplitterViewInfo>(this)) {
    // Goes past this class's own SetAlign, which would build another view info; the one made above
    // already fits alLeft.
    TGraphicControl::SetAlign(alLeft);
    SetBounds(Left(), Top(), 5, 5);
    // Capturing the mouse keeps moves coming when the pointer outruns the narrow bar.
    SetControlStyle(ControlStyle() + csCaptureMouse + csClickEvents + csDoubleClicks);
    SetCursor(viewInfo_->Cursor);
    UpdateTransparency();
}

TVUXSplitter::~TVUXSplitter() {
    SetControl(nullptr);
}

void TVUXSplitter::Notification(TComponent* component, TOperation operation) {
    TVUXGraphicControl::Notification(component, operation);
    // A control destroyed elsewhere is dropped here, so the null tests on control_ stay
    // meaningful.
    if (operation == opRemove && component == control_) control_ = nullptr;
}

void TVUXSplitter::SetControl(TControl* value) {
    if (vuxComponentFieldSet(control_, this, value)) Refresh();
}

void TVUXSplitter::SetAlign(TAlign value) {
    // An attached control's alignment overrides the requested one.
    if (control_) value = control_->Align();
    // Also ends the recursion: Refresh calls SetAlign again, which finds the alignment already in
    // place.
    if (value == Align()) return;
    TGraphicControl::SetAlign(value);
    // Carried over by hand because the new view info would lose the size remembered for a hidden
    // control.
    const Integer stored = viewInfo_->StoredSize;
    if (value == alLeft || value == alRight)
        viewInfo_ = std::make_unique<TVUXSplitterViewInfo>(this);
    else
        viewInfo_ = std::make_unique<TVUXSplitterVerticalViewInfo>(this);
    viewInfo_->StoredSize = stored;
    Refresh();
}

void TVUXSplitter::Refresh() {
    if (control_) {
        // Comes first because it may replace viewInfo_, whose cursor is read next.
        SetAlign(control_->Align());
        SetCursor(viewInfo_->Cursor);
        UpdateControlBounds();
    }
    Invalidate();
}

void TVUXSplitter::SetCanToggle(bool value) {
    if (value == canToggle_) return;
    canToggle_ = value;
    // Shows a hidden control, which the user could no longer bring back. Toggle would refuse now
    // that canToggle_ is false, hence DoToggle.
    if (!value && control_ && !control_->Visible()) DoToggle();
    Refresh();
}

void TVUXSplitter::Toggle() {
    if (canToggle_) DoToggle();
}

void TVUXSplitter::DoToggle() {
    if (!control_) return;
    // The size is stored before hiding and restored before showing, and the bar moves only after
    // visibility has changed.
    if (control_->Visible())
        viewInfo_->StoreSize();
    else
        viewInfo_->RestoreSize();
    control_->SetVisible(!control_->Visible());
    UpdateControlBounds();
}

void TVUXSplitter::UpdateControlBounds() {
    AdjustSize();
}

void TVUXSplitter::AdjustSize() {
    if (!GetIsControlVisible())
        InheritedAdjustSize();
    else
        viewInfo_->AdjustSize();
}

void TVUXSplitter::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXGraphicControl::MouseDown(button, shift, x, y);
    // The second press of a double click starts no drag, since DblClick toggles instead.
    dragging_ = button == mbLeft && control_ && !shift.Contains(ssDouble);
    if (dragging_ && control_->Visible()) viewInfo_->StoreSize();
    POINT p{};
    // Screen coordinates are used because the bar moves during the drag and x and y would shift
    // with it.
    GetCursorPos(&p);
    lastPos_ = TPoint(p.x, p.y);
}

void TVUXSplitter::MouseMove(TShiftState shift, Integer x, Integer y) {
    TVUXGraphicControl::MouseMove(shift, x, y);
    if (!dragging_ || !control_) return;
    POINT p{};
    GetCursorPos(&p);
    const TPoint now(p.x, p.y);
    const Integer applied =
        viewInfo_->CalculateControlPosition(viewInfo_->Along(now) - viewInfo_->Along(lastPos_));
    // Advances by the applied shift, not the pointer's. If a limit stops the control 20 pixels
    // short, those 20 stay in the difference, and the control moves again only after the pointer
    // has come back over them. The test finds the axis the view measures along.
    if (viewInfo_->Along(TPoint(1, 0)) == 1)
        lastPos_.X += applied;
    else
        lastPos_.Y += applied;
    UpdateControlBounds();
    if (Parent()) {
        Parent()->Invalidate();
        // Repaints at once, so the layout keeps up with the pointer.
        Parent()->Update();
    }
}

void TVUXSplitter::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXGraphicControl::MouseUp(button, shift, x, y);
    dragging_ = false;
}

void TVUXSplitter::DblClick() {
    TVUXGraphicControl::DblClick();
    POINT p{};
    GetCursorPos(&p);
    const TPoint before = ClientToScreen(TPoint(0, 0));
    Toggle();
    const TPoint after = ClientToScreen(TPoint(0, 0));
    // Moves the pointer along with the bar so that another double click toggles back: if the bar
    // jumps from 200 to 0, the pointer moves by -200.
    if (after != before) SetCursorPos(p.x + after.X - before.X, p.y + after.Y - before.Y);
}

void TVUXSplitter::Paint() {
    TVUXGraphicControl::Paint();
    if (OnPaint) OnPaint(this);
}

void TVUXSplitter::ConfigSave(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& prefix) {
    if (!control_) return;
    ini->WriteBool(section, prefix + u"Visible", control_->Visible());
    ini->WriteInteger(section, prefix + u"StoredSize", viewInfo_->StoredSize);
    ini->WriteInteger(section, prefix + u"Value", viewInfo_->GetControlSize());
}

void TVUXSplitter::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& prefix) {
    if (!control_) return;
    // Sets visibility directly, since Toggle would store or restore a size and depends on
    // canToggle_.
    control_->SetVisible(ini->ReadBool(section, prefix + u"Visible", control_->Visible()));
    viewInfo_->StoredSize = ini->ReadInteger(section, prefix + u"StoredSize", 0);
    // Without a saved value the control keeps its size; a saved one still passes through the
    // constraints. The bar is placed last, against the final size.
    if (ini->ExistsKey(section, prefix + u"Value"))
        viewInfo_->SetControlSize(ini->ReadInteger(section, prefix + u"Value", viewInfo_->GetControlSize()));
    UpdateControlBounds();
}
