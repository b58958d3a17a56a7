// The process-wide control state: the windowless control holding the capture, the control
// under the pointer, cursors, and finding controls under a screen point.

#include "platform/vcl/ControlsInternal.h"
#include "platform/vcl/Hints.h"

#include "platform/rtl/SysUtils.h"

#include "platform/win/WindowBackend.h"

namespace {

// Keeps one set of pointers and a cursor for the whole process, and answers which control a screen
// point or a wheel message belongs to. Only windows can hold the system's capture, so a windowless
// control is remembered here while its parent's window holds it. The pointers do not own their
// controls: ForgetControl has to run before a control goes away, and ForgetHidden deals with one
// that stays alive. The lookups start from a window and then narrow down to a child.
TControl* g_captureControl = nullptr;
TControl* g_mouseControl = nullptr;

} // namespace

namespace vcl {

TControl* CaptureControl() {
    return g_captureControl;
}

// Whatever was captured is released first, so null simply ends the capture. A windowed control is
// not recorded in g_captureControl; HoldsCapture asks the system about it.
void SetCaptureControl(TControl* control) {
    ReleaseCapture();
    g_captureControl = nullptr;
    if (!control) return;
    if (auto* w = dynamic_cast<TWinControl*>(control)) {
        if (w->HandleAllocated()) SetCapture(w->Handle());
        return;
    }
    // A windowless control: its parent's window takes the capture and passes the mouse on.
    if (control->Parent() && control->Parent()->HandleAllocated()) {
        g_captureControl = control;
        SetCapture(control->Parent()->Handle());
    }
}

bool HoldsCapture(TControl* control) {
    if (!control) return false;
    // While a windowless control is recorded, its parent's window has the system capture, yet the
    // parent itself gets false here.
    if (g_captureControl) return g_captureControl == control;
    auto* w = dynamic_cast<TWinControl*>(control);
    return w && w->HandleAllocated() && GetCapture() == w->Handle();
}

TControl* MouseControl() {
    return g_mouseControl;
}

void SetMouseControl(TControl* control) {
    g_mouseControl = control;
}

void ForgetControl(TControl* control) {
    ForgetDragControl(control);
    if (THintManager* hints = HintManager()) hints->ForgetControl(control);
    if (g_captureControl == control) {
        // Cleared before the release, so that code run by the release no longer finds this
        // control.
        g_captureControl = nullptr;
        ReleaseCapture();
    }
    if (g_mouseControl == control) g_mouseControl = nullptr;
}

void ForgetHidden(TControl* control) {
    if (g_captureControl == control) SetCaptureControl(nullptr);
    if (g_mouseControl == control) {
        // Cleared before the message, so a handler that asks for MouseControl does not get the
        // hidden control.
        g_mouseControl = nullptr;
        control->Perform(CM_MOUSELEAVE, 0, LPARAM(control));
    }
}

// Several cursors share one number, such as crSizeNS and crVSplit. Values without a case, among
// them crDefault, crArrow and crDrag, get 32512.
std::uint32_t CursorToStandard(TCursor cursor) {
    switch (cursor) {
    case crNone:
        return 0;
    case crCross:
        return 32515;
    case crIBeam:
        return 32513;
    case crSizeNESW:
        return 32643;
    case crSizeNS:
    case crVSplit:
        return 32645;
    case crSizeNWSE:
        return 32642;
    case crSizeWE:
    case crHSplit:
        return 32644;
    case crUpArrow:
        return 32516;
    case crHourGlass:
    case crSQLWait:
        return 32514;
    case crNoDrop:
    case crNo:
        return 32648;
    case crAppStart:
        return 32650;
    case crHelp:
        return 32651;
    case crHandPoint:
        return 32649;
    case crSizeAll:
        return 32646;
    default:
        return 32512;
    }
}

namespace {
TCursor g_screenCursor = crDefault;
}
void SetScreenCursor(TCursor cursor) {
    g_screenCursor = cursor;
}
TCursor ScreenCursor() {
    return g_screenCursor;
}

void ShowCursorFor(HWND hwnd, TCursor cursor) {
    auto backend = win::GetWindowBackend();
    if (!backend || !hwnd) return;
    HWND top = GetAncestor(hwnd, GA_ROOT);
    win::CursorImage image;
    image.standard = CursorToStandard(cursor);
    // The cursor is set on the top-level window; hwnd itself serves when no root is found.
    backend->SetCursor(top ? top : hwnd, image);
}

} // namespace vcl

// ---- Wheel ----

void TControl::MouseWheelHandler(TMessage& m) {
    // The climb ends at the control without a parent, whose override is then called. There top
    // equals this, so the call is passed on at most once.
    TControl* top = this;
    while (top->parent_)
        top = top->parent_;
    // The form decides first (one may hand the wheel to the control under the pointer).
    if (top != this) return top->MouseWheelHandler(m);
    TControl* target = this;
    if (auto* root = dynamic_cast<TWinControl*>(top); root && root->focusedControl_)
        target = root->focusedControl_;
    m.Result = target->Perform(CM_MOUSEWHEEL, m.WParam, m.LParam);
}

void TControl::WMMouseWheel(TMessage& m) {
    MouseWheelHandler(m);
    // Zero means that no control took the wheel, so the default handling still gets its turn.
    if (m.Result == 0) DefaultHandler(m);
}

// ---- Finding controls ----

TControl* FindVCLWindow(TPoint screenPos) {
    HWND wnd = WindowFromPoint(POINT{screenPos.X, screenPos.Y});
    while (wnd) {
        if (TWinControl* c = FindControl(wnd)) return c;
        // A window that is no control of ours, such as one nested inside a control, resolves to
        // the nearest ancestor that is one.
        wnd = GetParent(wnd);
    }
    return nullptr;
}

TControl* FindDragTarget(TPoint screenPos, bool allowDisabled) {
    // The cast holds because FindVCLWindow returns only what FindControl found, which is a
    // TWinControl. ControlAtPos then looks at windowless children only, and the window itself is
    // the answer when none is hit.
    auto* window = static_cast<TWinControl*>(FindVCLWindow(screenPos));
    if (!window) return nullptr;
    if (TControl* c = window->ControlAtPos(window->ScreenToClient(screenPos), allowDisabled)) return c;
    return window;
}

TControl* CreateControl(TClass cls, TWinControl* parent, const TRect& bounds, TAlign align,
                        TAnchors anchors) {
    if (!cls || !cls->InheritsFrom(TControl::ClassId())) throw EInvalidOperation(u"Not a control class");
    TObject* obj = cls->NewInstance(TCreateArgs{parent, nullptr});
    // The parent passed to NewInstance becomes the owner. An object that turns out not to be a
    // control is deleted before the exception.
    auto* c = dynamic_cast<TControl*>(obj);
    if (!c) {
        delete obj;
        throw EInvalidOperation(u"Cannot create a control of class " + cls->ClassName());
    }
    c->SetBoundsRect(bounds);
    c->SetAnchors(anchors);
    c->SetAlign(align);
    // Comes last, so the control already has its bounds, anchors and alignment when the parent
    // receives it.
    c->SetParent(parent);
    return c;
}
