/*
 * Turns one scene's window messages into calls on skinned controls. ProcessMessage is the entry:
 * mouse messages are hit-tested against the layout, and the hover, capture and focus held by the
 * process-wide RUKController() then settle which control receives them. What belongs to this scene
 * alone, such as the control to refocus or the current drop target, is kept as raw pointers that
 * Notification clears when the component is freed. Drops arrive by a second path, through the
 * events of the owned drop target, and SetDropTarget pairs each DropEnter with a DropLeave.
 */
#include "shared/skins/scene/RUK.Scene.Controller.h"

#include "platform/gdi/Painting.h"
#include "platform/vcl/ControlMessages.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Messages.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinScroll.h"
#include "platform/win/WinUser.h"
#include "shared/skins/base/RUK.FormsHooks.h"
#include "shared/skins/base/RUK.SkinHint.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"

#include <cstdlib>
#include <memory>

ZOLV_CLASS_IMPL(TRUKSceneControllerDropTarget)
ZOLV_CLASS_IMPL(TRUKSceneController)

// ---- Scene controller ----

namespace {

// The hint stays while the pointer moves less than this from where it was shown.
constexpr Integer RUKSceneControllerHintSlack = 5;
constexpr UINT RUKSceneControllerGestureEnd = 258;
constexpr LRESULT RUKSceneControllerDlgCode = 133; // arrows, all keys, characters

// The casts to short keep the sign, because a captured mouse can report points left of or above
// the client area. A low word of 0xFFFB becomes -5, not 65531.
TPoint RUKSceneControllerPoint(LPARAM lParam) {
    return TPoint(short(LOWORD(DWORD(lParam))), short(HIWORD(DWORD(lParam))));
}

// Anything that is not a right or middle button message counts as left, so pass only button
// messages.
TMouseButton RUKSceneControllerButton(UINT msg) {
    switch (msg) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        return mbRight;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        return mbMiddle;
    default:
        return mbLeft;
    }
}

// An object without IRUKMessageTarget ignores the message silently; callers get no sign of it.
void RUKSceneControllerDispatch(TObject* target, TMessage& message) {
    ComPtr<IRUKMessageTarget> handler;
    if (Supports(target, handler)) handler->Dispatch(message);
}

} // namespace

TRUKSceneControllerDropTarget::TRUKSceneControllerDropTarget(TRUKSceneController* owner)
    : TVUXDropTarget(owner), controller_(owner) {}

// The result is in the client coordinates of the scene window. Without a control as the drop
// target, or without a window, the base class decides.
TRect TRUKSceneControllerDropTarget::GetTargetClientRect() {
    auto* control = rtl::As<TRUKControl>(controller_->DropTargetObject());
    HWND scene = Target() && Target()->HandleAllocated() ? Target()->Handle() : nullptr;
    if (!control || !scene) return TVUXDropTarget::GetTargetClientRect();
    TRect r = control->BoundsRect();
    HWND from = control->GetSceneWindow();
    // A control hosted in another window, such as a docked form, has bounds relative to that
    // window, so both corners go through screen coordinates. With that window at screen (100, 50)
    // and the scene at (20, 10), the corner (0, 0) becomes (80, 40).
    if (from && from != scene) {
        POINT pts[2] = {{r.Left, r.Top}, {r.Right, r.Bottom}};
        for (POINT& pt : pts) {
            ::ClientToScreen(from, &pt);
            ::ScreenToClient(scene, &pt);
        }
        r = TRect(pts[0].x, pts[0].y, pts[1].x, pts[1].y);
    }
    return r;
}

TRUKSceneController::TRUKSceneController(TWinControl* scene, TRUKLayout* layout)
    : TComponent(nullptr), scene_(scene), layout_(layout) {
    // Lets Notification clear scene_ when the window goes first; the methods below test scene_ for
    // null for that reason.
    if (scene_) scene_->FreeNotification(this);
    dropTarget_ = new TRUKSceneControllerDropTarget(this);
    dropTarget_->OnDrop = TVUXDropTargetDropEvent(this, &TRUKSceneController::DropHandler);
    dropTarget_->OnEnter = TNotifyEvent(this, &TRUKSceneController::DropEnterHandler);
    dropTarget_->OnLeave = TNotifyEvent(this, &TRUKSceneController::DropLeaveHandler);
    dropTarget_->OnOver = TVUXDropTargetOverEvent(this, &TRUKSceneController::DropOverHandler);
    dropTarget_->OnScroll = TVUXDropTargetScrollEvent(this, &TRUKSceneController::DropScrollHandler);
    // Attached last, once every handler is set, so no drop event finds the object half wired.
    dropTarget_->SetTarget(scene_);
}

TRUKSceneController::~TRUKSceneController() {
    MouseTracker()->Remove(this);
    SetPrevFocusedControl(nullptr);
    // This must run while dropTarget_ still exists, because the object being left receives it in
    // DropLeave.
    SetDropTarget(nullptr);
    dropTarget_->SetTarget(nullptr);
    delete dropTarget_; // owned as a component too: the delete takes it off the list
    dropTarget_ = nullptr;
    if (scene_) scene_->RemoveFreeNotification(this);
}

// One component can fill several roles at once, for instance the remembered focus and the drop
// target, so every pointer is compared and none of the matches returns early.
void TRUKSceneController::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == prevFocusedControl_) prevFocusedControl_ = nullptr;
    if (component == releasing_) releasing_ = nullptr;
    if (component == dropTargetObject_) dropTargetObject_ = nullptr;
    if (component == scene_) scene_ = nullptr;
}

TRUKControl* TRUKSceneController::ContextMenuInvoker() const {
    return RUKController()->ContextMenuInvoker();
}
void TRUKSceneController::SetContextMenuInvoker(TRUKControl* value) {
    RUKController()->SetContextMenuInvoker(value);
}
TRUKControl* TRUKSceneController::FocusedControl() const {
    return RUKController()->FocusedControl();
}
void TRUKSceneController::SetFocusedControl(TRUKControl* value) {
    RUKController()->SetFocusedControl(value);
}
TRUKControl* TRUKSceneController::HoverControl() const {
    return RUKController()->HoverControl();
}
void TRUKSceneController::SetHoverControl(TRUKControl* value) {
    RUKController()->SetHoverControl(value);
}
TRUKControl* TRUKSceneController::MouseCapture() const {
    return RUKController()->MouseCapture();
}
void TRUKSceneController::SetMouseCapture(TRUKControl* value) {
    RUKController()->SetMouseCapture(value);
}
TRUKControl* TRUKSceneController::TouchControl() const {
    return RUKController()->TouchControl();
}
void TRUKSceneController::SetTouchControl(TRUKControl* value) {
    RUKController()->SetTouchControl(value);
}

// The free notification is shared between the roles a control can have here. It is withdrawn from
// the old control only if that control is neither being released nor the drop target, since those
// pointers still need Notification to clear them.
void TRUKSceneController::SetPrevFocusedControl(TRUKControl* value) {
    if (value == prevFocusedControl_) return;
    if (prevFocusedControl_ && prevFocusedControl_ != releasing_ && prevFocusedControl_ != dropTargetObject_)
        prevFocusedControl_->RemoveFreeNotification(this);
    prevFocusedControl_ = value;
    if (value) value->FreeNotification(this);
}

// Compares windows, so a control in another scene gives false, and so does any control while this
// scene has no window. HandleAllocated is asked first because reading Handle would create the
// window.
bool TRUKSceneController::IsOurControl(TRUKControl* control) const {
    return control && scene_ && scene_->HandleAllocated() && control->GetSceneWindow() == scene_->Handle();
}

// One info can be reused for several tests in a row, as DoGetHintInfo does. Without a layout the
// result is false.
bool TRUKSceneController::HitTest(const TPoint& point, bool includeDisabled, TRUKHitTestInfo& info,
                                  bool forHint) {
    info.Reset();
    info.IncludeDisabled = includeDisabled;
    info.ForHint = forHint;
    info.HitPoint = point;
    return layout_ && layout_->HitTest(info);
}

// Works in two passes: a button press first brings the keyboard focus to the scene, then the
// second switch routes the message. Returning false leaves the message to the scene's own
// handling.
bool TRUKSceneController::ProcessMessage(TMessage& message) {
    switch (message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        // Keys go to the skinned controls only through the scene's window.
        try {
            // Taking the focus can bring WM_SETFOCUS back into this method, which restores the
            // remembered control before the press is routed. An exception is swallowed so that the
            // press still goes through.
            if (scene_ && scene_->CanFocus() && !scene_->Focused()) scene_->SetFocus();
        } catch (...) {
        }
        break;
    default:
        break;
    }

    const TRUKController* global = RUKController();
    switch (message.Msg) {
    case WM_SETFOCUS:
        DoSetFocus();
        return true;
    case WM_KILLFOCUS:
        DoKillFocus();
        return true;
    case WM_SETCURSOR:
        return DoSetCursor(message);
    case WM_GETDLGCODE:
        // With no enabled control focused, the scene answers for itself.
        if (!global->FocusedControl() || !global->FocusedControl()->Enabled()) return false;
        message.Result = RUKSceneControllerDlgCode;
        return true;
    case WM_KEYDOWN:
    case WM_KEYUP: {
        TRUKControl* focused = global->FocusedControl();
        if (!focused || !focused->Enabled()) return false;
        Word key = Word(message.WParam);
        const TShiftState shift = KeyDataToShiftState(message.LParam);
        if (message.Msg == WM_KEYDOWN)
            focused->KeyDown(key, shift);
        else
            focused->KeyUp(key, shift);
        // The key goes back into the message, so later handling reads whatever value it has after
        // the control's handler.
        message.WParam = key;
        return true;
    }
    case WM_CHAR: {
        TRUKControl* focused = global->FocusedControl();
        if (!focused || !focused->Enabled()) return false;
        focused->KeyChar(WideChar(message.WParam));
        return true;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
        // Scrolling goes to the active control without a hit test and counts as handled even if
        // that control does not take messages.
        TRUKControl* active = global->GetActiveControl();
        if (!active) return false;
        RUKSceneControllerDispatch(active, message);
        return true;
    }
    case WM_MOUSEMOVE: {
        // Some window holds the system capture but no skinned control does, so the move belongs to
        // someone else's drag.
        if (::GetCapture() && !global->MouseCapture()) return false;
        if (!DoMouseMove(KeysToShiftState(WORD(message.WParam)), RUKSceneControllerPoint(message.LParam)))
            return false;
        // The hint manager hears of the move only after it was routed, when the hover control is
        // already up to date.
        if (THintManager* hints = vcl::HintManager(); hints && scene_)
            hints->HintMouseMessage(scene_, message);
        return true;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        return DoMouseDown(RUKSceneControllerButton(message.Msg), KeysToShiftState(WORD(message.WParam)),
                           RUKSceneControllerPoint(message.LParam));
    case WM_RBUTTONDBLCLK:
    // The key flags of the message do not say that this is a double click, so ssDouble is added
    // for ProcessMouseDown to test.
    case WM_MBUTTONDBLCLK:
        return DoMouseDown(RUKSceneControllerButton(message.Msg),
                           KeysToShiftState(WORD(message.WParam)) + ssDouble,
                           RUKSceneControllerPoint(message.LParam));
    case WM_LBUTTONDBLCLK: {
        const TPoint p = RUKSceneControllerPoint(message.LParam);
        if (DoMouseDown(mbLeft, KeysToShiftState(WORD(message.WParam)) + ssDouble, p)) return true;
        // A double click on a disabled control must not reach the scene (it would maximise it).
        TRUKHitTestInfo info;
        HitTest(p, true, info);
        return info.HitObjectAsControl() != nullptr;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        return DoMouseUp(RUKSceneControllerButton(message.Msg), KeysToShiftState(WORD(message.WParam)),
                         RUKSceneControllerPoint(message.LParam));
    case WM_MOUSEWHEEL:
        return DoMouseWheel(message);
    case CM_DIALOGKEY:
        if (!DoDialogKey(Word(message.WParam))) return false;
        // Non-zero tells the class library's key handling that the key was taken.
        message.Result = 1;
        return true;
    case CM_HINTSHOW:
        // LParam carries a pointer to the THintInfo to fill in; a null one is refused.
        return message.LParam && DoGetHintInfo(*reinterpret_cast<THintInfo*>(message.LParam));
    default:
        return false;
    }
}

// Gives the focus back to the control DoKillFocus put aside. The local copy is needed because the
// field is cleared before the control is focused.
void TRUKSceneController::DoSetFocus() {
    if (TRUKControl* prev = prevFocusedControl_) {
        SetPrevFocusedControl(nullptr);
        SetFocusedControl(prev);
    }
}

// Puts the focused control aside for DoSetFocus. The focus is process-wide, so a control that
// lives in another scene is left focused, and this scene then remembers nothing.
void TRUKSceneController::DoKillFocus() {
    SetPrevFocusedControl(nullptr);
    TRUKControl* focused = FocusedControl();
    if (IsOurControl(focused)) {
        SetPrevFocusedControl(focused);
        SetFocusedControl(nullptr);
    }
}

// WParam is the window under the cursor and the low word of LParam the hit-test code. Only the
// client area of the scene itself is served, so borders keep their sizing cursors.
bool TRUKSceneController::DoSetCursor(TMessage& message) {
    if (!scene_ || !scene_->HandleAllocated() || reinterpret_cast<HWND>(message.WParam) != scene_->Handle() ||
        LRESULT(short(LOWORD(DWORD(message.LParam)))) != HTCLIENT)
        return false;
    TRUKControl* hover = HoverControl();
    // Cursor 0 is the default one, which leaves the choice to the scene window.
    if (!hover || hover->Cursor() == 0) return false;
    ::SetCursor(Screen ? Screen->Cursors(hover->Cursor()) : nullptr);
    // A non-zero result stops Windows from setting another cursor over this one.
    message.Result = 1;
    return true;
}

// The slack is a square around the point stored by DoGetHintInfo. For a hint shown at (100, 100),
// a move to (104, 96) keeps it and a move to (105, 100) hides it.
void TRUKSceneController::CheckHideHint(const TPoint& point) {
    THintManager* hints = vcl::HintManager();
    if (!hints || !hints->HintShowing()) return;
    if (std::abs(point.X - hintPosition_.X) >= RUKSceneControllerHintSlack ||
        std::abs(point.Y - hintPosition_.Y) >= RUKSceneControllerHintSlack)
        hints->HideHint();
}

// With the left button down the capture is kept whatever the system reports; the first move or
// press without it cleans up.
void TRUKSceneController::CheckMouseCapture(TShiftState shift) {
    // The capture was lost behind our back (another window took it, a menu ran).
    if (MouseCapture() && !shift.Contains(ssLeft) && !::GetCapture()) SetMouseCapture(nullptr);
}

// A stale capture has to go before the hit test result is used, because UpdateMouseTracking lets a
// capturing control block the hover of all others.
bool TRUKSceneController::DoMouseMove(TShiftState shift, const TPoint& point) {
    CheckHideHint(point);
    CheckMouseCapture(shift);
    MouseTracker()->Add(this);
    TRUKHitTestInfo info;
    HitTest(point, false, info);
    return ProcessMouseMove(shift, info);
}

// Tracking is updated first since it can change which control is active. The active control need
// not be the one hit, so its local coordinates may lie outside it: with a left edge at 40, a
// pointer at 35 gives x = -5.
bool TRUKSceneController::ProcessMouseMove(TShiftState shift, const TRUKHitTestInfo& info) {
    UpdateMouseTracking(info.HitObject);
    TRUKControl* active = RUKController()->GetActiveControl();
    if (!active) return false;
    active->MouseMove(shift, info.HitPoint.X - active->BoundsRect().Left,
                      info.HitPoint.Y - active->BoundsRect().Top);
    return true;
}

// While a control holds the capture, only that control can be hovered; over anything else the
// hover is null. Passing null clears the hover.
void TRUKSceneController::UpdateMouseTracking(TObject* object) {
    TRUKController* global = RUKController();
    auto* control = rtl::As<TRUKControl>(object);
    TRUKControl* capture = global->MouseCapture();
    SetHoverControl(control && (!capture || capture == control) ? control : nullptr);
    // The hovered layout item is the active control's parent. Only without an active control is
    // the object itself used, and then only if it is a layout item.
    if (TRUKControl* active = global->GetActiveControl())
        global->SetHoverLayoutItem(active->Parent());
    else
        global->SetHoverLayoutItem(rtl::As<TRUKLayoutCustomItem>(object));
}

bool TRUKSceneController::DoMouseDown(TMouseButton button, TShiftState shift, const TPoint& point) {
    TRUKHitTestInfo info;
    HitTest(point, false, info);
    return ProcessMouseDown(button, shift, info);
}

bool TRUKSceneController::ProcessMouseDown(TMouseButton button, TShiftState shift,
                                           const TRUKHitTestInfo& info) {
    CheckMouseCapture(shift);
    TRUKControl* control = MouseCapture();
    // A control that already holds the capture gets the press even when the pointer is over
    // another one.
    if (!control) control = info.HitObjectAsControl();
    // Left and middle presses need the matching mouse action. Right presses skip the test, so a
    // control without click actions can still offer its menu.
    if (control && button != mbRight) {
        const TRUKControlMouseAction action = button == mbMiddle ? acmaMiddleClick : acmaLeftClick;
        if (!control->MouseActions().Contains(action)) control = nullptr;
    }
    // When the action test failed this passes null and so also ends an earlier capture.
    SetMouseCapture(control);
    control = MouseCapture(); // a control that cannot be active took nothing
    if (!control) return false;
    // A press on the control whose menu is open only closes the menu.
    suppressContextMenu_ = control == ContextMenuInvoker() && button != mbRight;
    // A control without the double click action gets the second press as an ordinary MouseDown, so
    // fast clicking loses no clicks there.
    if (shift.Contains(ssDouble) && control->MouseActions().Contains(acmaDoubleClick)) {
        // A right or middle double click is consumed without a call. The capture is dropped in
        // either case, so the button-up that follows finds none and opens no menu.
        if (button == mbLeft) control->DblClick();
        SetMouseCapture(nullptr);
    } else {
        control->MouseDown(button, shift, info.HitPoint.X - control->BoundsRect().Left,
                           info.HitPoint.Y - control->BoundsRect().Top);
    }
    return true;
}

// Without a capture the press did not start on a skinned control, and the scene keeps the release.
bool TRUKSceneController::DoMouseUp(TMouseButton button, TShiftState shift, const TPoint& point) {
    SetTouchControl(nullptr);
    TRUKControl* capture = MouseCapture();
    if (!capture) return false;
    ProcessMouseUp(button, shift, point, capture);
    return true;
}

// Delivers a release in a fixed order: end the capture, show the menu if one is due, call MouseUp,
// then refresh the hover. The control can be freed during the menu or MouseUp, so after the menu
// only releasing_ is used, which Notification sets to null.
void TRUKSceneController::ProcessMouseUp(TMouseButton button, TShiftState shift, const TPoint& point,
                                         TRUKControl* capture) {
    if (!capture) return;
    SetMouseCapture(nullptr);
    // The control may go away in its menu or its handlers.
    releasing_ = capture;
    capture->FreeNotification(this);
    // Copied now because the control may be gone when MouseUp needs its local coordinates.
    const TRect bounds = capture->BoundsRect();
    // A press dragged off the control and released elsewhere opens no menu.
    if (bounds.Contains(point) && !suppressContextMenu_ && capture->CanShowContextMenu(button)) {
        POINT sp{point.X, point.Y};
        if (scene_ && scene_->HandleAllocated()) ::ClientToScreen(scene_->Handle(), &sp);
        // Marks the control while its menu is up, which is how ProcessMouseDown recognises a press
        // meant to close that menu.
        SetContextMenuInvoker(capture);
        try {
            capture->ShowContextMenu(button, TPoint(sp.x, sp.y));
        } catch (...) {
            // The mark must not outlive the menu, even when showing it fails.
            SetContextMenuInvoker(nullptr);
            throw;
        }
        SetContextMenuInvoker(nullptr);
    }
    // The suppression lasts for one press and its release.
    suppressContextMenu_ = false;
    if (releasing_ && !releasing_->ControlDestroying())
        releasing_->MouseUp(button, shift, point.X - bounds.Left, point.Y - bounds.Top);
    // Tested again because MouseUp itself may have freed the control. The notification stays if
    // the control is also the remembered focus.
    if (releasing_ && releasing_ != prevFocusedControl_) releasing_->RemoveFreeNotification(this);
    releasing_ = nullptr;
    // The real cursor position is read because the pointer may have moved while a menu was open.
    // The simulated move then gives the hover to whatever lies under it now.
    POINT cursor{};
    ::GetCursorPos(&cursor);
    if (scene_ && scene_->HandleAllocated()) {
        ::ScreenToClient(scene_->Handle(), &cursor);
        DoMouseMove(shift, TPoint(cursor.x, cursor.y));
    }
}

// Wheel messages carry screen coordinates, unlike the other mouse messages, hence the conversion.
// The delta is signed: a high word of 0xFF88 is -120, a turn towards the user.
bool TRUKSceneController::DoMouseWheel(TMessage& message) {
    POINT pt{short(LOWORD(DWORD(message.LParam))), short(HIWORD(DWORD(message.LParam)))};
    if (scene_ && scene_->HandleAllocated()) ::ScreenToClient(scene_->Handle(), &pt);
    const TShiftState shift = KeysToShiftState(LOWORD(DWORD(message.WParam)));
    const Integer delta = short(HIWORD(DWORD(message.WParam)));
    TRUKControl* target = RUKController()->GetActiveControl();
    // With no active control, the one under the pointer gets the turn.
    if (!target) {
        TRUKHitTestInfo info;
        HitTest(TPoint(pt.x, pt.y), false, info);
        target = info.HitObjectAsControl();
    }
    // The control receives scene client coordinates here, not local ones as in MouseMove. A turn
    // it does not take stays unhandled for the scene.
    if (!target || !target->MouseWheel(shift, delta, pt.x, pt.y)) return false;
    message.Result = 1;
    return true;
}

// A hidden item drops its whole subtree, docked form included. A docked layout's controls come
// after the item's own and before those of its children.
void TRUKSceneController::EnumerateFocusable(TRUKLayoutCustomItem* item, std::vector<TRUKControl*>& list) {
    if (!item || !item->Visible()) return;
    if (auto* container = rtl::As<TRUKLayoutContainer>(item))
        for (Integer i = 0; i < container->GetControlCount(); ++i)
            if (TRUKController::CanFocus(container->GetControl(i))) list.push_back(container->GetControl(i));
    // A docked form's controls take their turn where its site stands.
    if (ComPtr<IRUKDockSite> site; Supports(item, site))
        if (TRUKLayout* docked = site->DockSiteDockedLayout()) EnumerateFocusable(docked, list);
    for (Integer i = 0; i < item->GetCount(); ++i)
        EnumerateFocusable(item->GetItem(i), list);
}

void TRUKSceneController::EnumerateFocusableControls(std::vector<TRUKControl*>& list) {
    list.clear();
    EnumerateFocusable(layout_, list);
}

bool TRUKSceneController::DoDialogKey(Word key) {
    if (key != VK_TAB) return false;
    std::vector<TRUKControl*> list;
    EnumerateFocusableControls(list);
    // Tab is taken even when there is nothing to focus.
    if (list.empty()) return true;
    // Starts at the first control when the focused one is not in the list. With three controls and
    // the last one focused, (2 + 1) % 3 wraps to 0.
    size_t next = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == FocusedControl()) next = (i + 1) % list.size();
    SetFocusedControl(list[next]);
    return true;
}

// Tries three candidates in turn: the enabled control under the pointer, then the same point with
// disabled controls included, so that a disabled button can still explain itself, then the hover
// control. The first two must have a hint text; the hover control is accepted even with an empty
// one.
bool TRUKSceneController::DoGetHintInfo(THintInfo& hint) {
    if (MouseCapture()) return false;
    TRUKHitTestInfo info;
    HitTest(hint.CursorPos, false, info, true);
    TRUKControl* control = info.HitObjectAsControl();
    if (!control || control->GetHint().empty()) {
        HitTest(hint.CursorPos, true, info, true);
        control = info.HitObjectAsControl();
    }
    if (!control || control->GetHint().empty()) control = HoverControl();
    if (!control) return false;
    // CheckHideHint measures later moves from here.
    hintPosition_ = hint.CursorPos;
    hint.HintWindowClass = [] { return rtl::New<TRUKSkinHint>(static_cast<TComponent*>(nullptr)); };
    // Hands the control to the hint window along with the text.
    hint.HintData = control;
    hint.HintStr = control->GetHint();
    return true;
}

// Asks for the window at the cursor, so a window covering the scene counts as having left it.
bool TRUKSceneController::IsMouseAtControl() {
    if (!scene_ || !scene_->HandleAllocated()) return false;
    POINT pt{};
    ::GetCursorPos(&pt);
    return ::WindowFromPoint(pt) == scene_->Handle();
}

void TRUKSceneController::MouseEnter() {
    if (auto* form = dynamic_cast<TRUKFormHover*>(scene_)) form->FormHovered();
}

// If the hovered item already belongs to another window, the pointer has moved on into another
// scene and the shared hover is no longer this one's to clear.
void TRUKSceneController::MouseLeave() {
    TRUKLayoutCustomItem* item = RUKController()->HoverLayoutItem();
    if (item && scene_ && scene_->HandleAllocated() && item->GetContainer() != scene_->Handle()) return;
    UpdateMouseTracking(nullptr);
}

// ---- Drops ----

IRUKDropTarget* TRUKSceneController::DropTargetIntf() const {
    IRUKDropTarget* target = nullptr;
    if (dropTargetObject_)
        dropTargetObject_->GetInterface(IRUKDropTarget::IID, reinterpret_cast<void**>(&target));
    return target; // components do not count references
}

// The old target is told first, while it is still the current one, and the new one only after the
// switch.
void TRUKSceneController::SetDropTarget(TObject* object) {
    if (object == dropTargetObject_) return;
    if (IRUKDropTarget* old = DropTargetIntf()) old->DropLeave(dropTarget_);
    // The scene and the remembered focus keep their notification, since those pointers still
    // depend on it.
    if (auto* c = rtl::As<TComponent>(dropTargetObject_); c && c != scene_ && c != prevFocusedControl_)
        c->RemoveFreeNotification(this);
    dropTargetObject_ = object;
    if (auto* c = rtl::As<TComponent>(object)) c->FreeNotification(this);
    if (IRUKDropTarget* target = DropTargetIntf()) target->DropEnter(dropTarget_);
}

// Runs on every move of a drag. The object under the pointer is preferred, and the scene stands in
// when that object takes no drops. SetDropTarget ignores an unchanged target, so DropEnter and
// DropLeave come only on real changes.
void TRUKSceneController::DropOverHandler(TObject*, TShiftState shift, TPoint point, UnicodeString& hint,
                                          bool& allow, TVUXDropAction& action) {
    TRUKHitTestInfo info;
    HitTest(point, false, info);
    TObject* target = nullptr;
    if (Supports(info.HitObject, IRUKDropTarget::IID))
        target = info.HitObject;
    else if (scene_ && Supports(static_cast<TObject*>(scene_), IRUKDropTarget::IID))
        target = scene_;
    SetDropTarget(target);
    if (IRUKDropTarget* t = DropTargetIntf())
        t->DropOver(dropTarget_, shift, scene_ ? scene_->ClientToScreen(point) : point, hint, allow, action);
    else
        allow = false;
}

// A drag does not bring the mouse moves that normally join the tracker, so it is done here.
void TRUKSceneController::DropEnterHandler(TObject*) {
    MouseTracker()->Add(this);
}

void TRUKSceneController::DropLeaveHandler(TObject*) {
    SetDropTarget(nullptr);
}

void TRUKSceneController::DropHandler(TObject*, TShiftState, TPoint point, TVUXDropAction) {
    if (IRUKDropTarget* t = DropTargetIntf()) t->Drop(dropTarget_, point);
}

// The sign of speed is the direction and its size the number of lines: -3 sends three SB_LINEUP, 2
// sends two SB_LINEDOWN and 0 sends none.
void TRUKSceneController::DropScrollHandler(TObject*, TPoint, Integer speed, bool& accept) {
    accept = true;
    if (!dropTargetObject_) return;
    for (Integer i = 0; i < std::abs(speed); ++i) {
        TMessage m;
        m.Msg = WM_VSCROLL;
        m.WParam = speed < 1 ? SB_LINEUP : SB_LINEDOWN;
        RUKSceneControllerDispatch(dropTargetObject_, m);
    }
}
