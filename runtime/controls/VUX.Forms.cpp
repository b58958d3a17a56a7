/*
 * Gives the library's forms their skin colour, saved placement, topmost state, dialog keys and
 * wheel routing, and builds translated forms and popups on top of that. Set-up that needs virtual
 * calls runs from AfterConstruction, base class first, once the whole object exists. Topmost state
 * is never set directly: forms report what they want, and the helper compares that with the real
 * window style whenever a form is shown, moved or switched, or a modal dialog begins or ends. A
 * popup's life hangs on isPopupVisible_, which ShowPopup sets and PopupClose clears; activation
 * messages are ignored while it is false.
 */
#include "runtime/controls/VUX.Forms.h"

#include "platform/vcl/ControlMessages.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"
#include "runtime/controls/VUX.Controls.h"
#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <algorithm>
#include <memory>

ZOLV_CLASS_IMPL(TVUXForm)
ZOLV_CLASS_IMPL(TVUXLocalizableForm)
ZOLV_CLASS_IMPL(TVUXCustomPopupForm)

// ---- TVUXForm ----

// Dialogs are laid out at 96 pixels per inch and grow with the screen's.
TVUXForm::TVUXForm(TComponent* owner) : TForm(owner) {
    SetScaled(true);
}

// The unnamed bool only selects this overload. The form has no owning component, so its creator
// must free it; the window is used solely by OwnerWindow().
TVUXForm::TVUXForm(HWND ownerWindow, bool) : TForm(nullptr), ownerWindow_(ownerWindow) {
    SetScaled(true);
}

TVUXForm::~TVUXForm() {
    // The listener is a member of this form, so it must leave the global list before the form's
    // memory goes.
    acGlobalSourceRemoveListener(&skinDataListener_);
    MinimizeMemoryUsage();
}

void TVUXForm::AfterConstruction() {
    BeforeFormCreate();
    AfterFormCreate();
    TForm::AfterConstruction();
}

void TVUXForm::AfterFormCreate() {
    wheelRedirect_ = true;
    // The class library scales nothing by itself; nothing to turn off.
    acGlobalSourceAddListener(&skinDataListener_);
    UpdateFormColor();
}

void TVUXForm::UpdateFormColor() {
    SetColor(acGlobalSourceContentColor());
}

// The listener is a member object and not a base class, so a cast of the form would not find it;
// its address is handed out here.
void* TVUXForm::GetInterfaceEntry(const TGUID& iid) {
    if (iid == IVUXSkinDataListener::IID) return static_cast<IVUXSkinDataListener*>(&skinDataListener_);
    return TForm::GetInterfaceEntry(iid);
}

void TVUXForm::SkinDataChanged() {
    UpdateFormColor();
}

// The window parameters' owner: the foreign owner window when set, else the main form's.
HWND TVUXForm::OwnerWindow() {
    // A form placed inside another control is a child window and takes no owner, even when a
    // foreign one was given.
    if (Parent()) return nullptr;
    if (ownerWindow_) return ownerWindow_;
    return TForm::OwnerWindow();
}

// Stores the restored rectangle even while the form is maximized, so both facts survive. Windows
// gives it in workspace coordinates: with a 40 pixel taskbar at the top of the primary screen, a
// window at screen y 100 is stored as 60. It therefore has to go back through SetWindowPlacement,
// as LoadPosition does, and not through SetBounds.
void TVUXForm::SavePosition(TVUXIniFile* ini) {
    WINDOWPLACEMENT placement{};
    if (!ini || !HandleAllocated() || !GetWindowPlacement(Handle(), &placement)) return;
    const RECT& r = placement.rcNormalPosition;
    const UnicodeString section = GetConfigSection();
    ini->WriteRect(section, u"WindowRect", TRect(r.left, r.top, r.right, r.bottom));
    ini->WriteBool(section, u"WindowMaximized", WindowState() == wsMaximized);
}

void TVUXForm::LoadPosition(TVUXIniFile* ini) {
    if (!ini) return;
    const UnicodeString section = GetConfigSection();
    if (ini->ExistsKey(section, u"WindowRect")) {
        const TRect r = ini->ReadRect(section, u"WindowRect", BoundsRect());
        // A rectangle without area would leave an invisible window: keep the designed place.
        if (r.Width() > 0 && r.Height() > 0) {
            WINDOWPLACEMENT placement{};
            placement.rcNormalPosition = RECT{r.Left, r.Top, r.Right, r.Bottom};
            // Show command 0 hides the window: a form already on the screen stays there.
            placement.showCmd = IsWindowVisible(Handle()) ? SW_SHOWNA : 0;
            SetWindowPlacement(Handle(), &placement);
            // poDesigned stops a later show from centring the form away from the loaded place. The
            // VCL recreates the window when Position changes at run time, and the designing state,
            // held just for this assignment, avoids that.
            IncludeState(csDesigning);
            SetPosition(poDesigned);
            ExcludeState(csDesigning);
            // The saved place may lie on a screen that has since gone or shrunk.
            if (!acRectInRect(BoundsRect(), MonitorGetBounds(Handle()))) MakeFullyVisible();
        }
    }
    // Comes after the normal rectangle, so that restoring the maximized window returns it to the
    // loaded place. It also applies when no rectangle was stored.
    if (ini->ReadBool(section, u"WindowMaximized", false)) SetWindowState(wsMaximized);
}

// Moves the form into the work area without resizing it. The left and top checks come last, so a
// form too large for the screen keeps its top left corner in view. With a work area from 0 to
// 1920, a form 400 wide at 1800 moves to 1520; one 2000 wide at 100 first gets -80, then 0.
void TVUXForm::MakeFullyVisible() {
    TVUXMonitor* monitor = HandleAllocated() ? MonitorGet(Handle()) : MonitorGet(BoundsRect());
    if (!monitor) return;
    const TRect work = monitor->GetWorkareaRect();
    const TRect r = BoundsRect();
    Integer left = r.Left, top = r.Top;
    if (r.Right > work.Right) left = work.Right - r.Width();
    if (left < work.Left) left = work.Left;
    if (r.Bottom > work.Bottom) top = work.Bottom - r.Height();
    if (top < work.Top) top = work.Top;
    if (left != r.Left || top != r.Top) SetBounds(left, top, r.Width(), r.Height());
}

void TVUXForm::ShowAndActivate() {
    // Hiding first makes the following Show a real change; on a form already marked visible it
    // would do nothing.
    if (TVUXAppUtils::IsMinimized()) SetVisible(false);
    Show();
    SetForegroundWindow(Handle());
    SetFocus();
}

void TVUXForm::SetStayOnTop(bool value) {
    if (stayOnTop_ == value) return;
    stayOnTop_ = value;
    // Refreshes all forms, since the forms owned by this one follow its setting through
    // ShouldBeStayOnTop.
    TVUXStayOnTopHelper::Refresh();
    StayOnTopChanged();
}

// Climbs the chain of owner windows through the helper until a form asks to be topmost. An owner
// that is no TVUXForm ends the climb with false.
bool TVUXForm::ShouldBeStayOnTop() {
    if (stayOnTop_) return true;
    return HandleAllocated() && TVUXStayOnTopHelper::ShouldBeStayOnTop(GetWindow(Handle(), GW_OWNER));
}

void TVUXForm::WndProc(TMessage& message) {
    if (TVUXControlsHelper::ProcessMessage(this, message)) return;
    TForm::WndProc(message);
    // Centring over a main or owner form near the screen's edge can leave part of this form
    // outside. The check runs after the base class has handled the showing.
    if (message.Msg == CM_SHOWINGCHANGED && Visible() &&
        (Position() == poMainFormCenter || Position() == poOwnerFormCenter))
        MakeFullyVisible();
}

void TVUXForm::Dispatch(TMessage& message) {
    switch (message.Msg) {
    case CM_DIALOGKEY:
        return CMDialogKey(message);
    case WM_SHOWWINDOW:
        TForm::Dispatch(message);
        TVUXStayOnTopHelper::Refresh();
        return;
    case WM_WINDOWPOSCHANGED:
        TForm::Dispatch(message);
        // The refresh may call SetWindowPos, which sends this message again. The nested call finds
        // the style already as wanted and stops there.
        if (Visible()) TVUXStayOnTopHelper::Refresh(this);
        return;
    default:
        return TForm::Dispatch(message);
    }
}

// Ctrl+Enter accepts a modal form; plain Escape cancels a modal form or closes another one that
// allows it. Modal forms get a modal result instead of Close, so their loop ends with an answer
// for the caller. Alt counts if either the message or the current key state reports it.
void TVUXForm::CMDialogKey(TMessage& message) {
    const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0,
               alt = (message.LParam & 0x20000000) != 0 || GetKeyState(VK_MENU) < 0;
    const bool modal = FormState().Contains(fsModal);
    if (message.WParam == VK_RETURN && ctrl && !shift && !alt && modal) {
        SetModalResult(mrOk);
        message.Result = 1;
        return;
    }
    if (message.WParam == VK_ESCAPE && !shift && !alt && !ctrl) {
        // A cancel button of the form takes it first.
        TForm::Dispatch(message);
        if (message.Result != 0) return;
        if (modal) {
            SetModalResult(mrCancel);
            message.Result = 1;
            return;
        }
        if (CanCloseByEscape()) {
            Close();
            message.Result = 1;
            return;
        }
    }
    TForm::Dispatch(message);
}

TControl* TVUXForm::WheelTarget(TPoint p) {
    const HWND under = WindowFromPoint(POINT{p.X, p.Y});
    if (!under || !WideSameText(WideGetClassName(under), u"SynTrackCursorWindowClass"))
        return FindDragTarget(p, false);
    // That window tracks the pointer above the controls: find the control below it by hand.
    TControl* current = this;
    // Goes down one level per turn, converting the point to each parent's client coordinates. It
    // stops at a control without a window or where no child lies under the point; disabled
    // children are passed over.
    while (auto* win = dynamic_cast<TWinControl*>(current)) {
        TControl* child = win->ControlAtPos(win->ScreenToClient(p), false, true);
        if (!child) break;
        current = child;
    }
    return current;
}

void TVUXForm::MouseWheelHandler(TMessage& message) {
    if (wheelRedirect_) {
        TPoint p{GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)};
        // A position of -1, -1 is taken as no position, and the real pointer is used. Other
        // negative values are valid on screens left of or above the primary one.
        if (p.X == -1 && p.Y == -1) p = MouseCursorPos();
        TControl* target = WheelTarget(p);
        // The form itself is left to the base handler, which also gets the message when the target
        // does not answer 1.
        if (target && target != this && target->Perform(CM_MOUSEWHEEL, message.WParam, message.LParam) == 1) {
            message.Result = 1;
            return;
        }
    }
    TForm::MouseWheelHandler(message);
}

// ---- TVUXLocalizableForm ----

void TVUXLocalizableForm::AfterConstruction() {
    TVUXForm::AfterConstruction();
    LangChange();
}

void* TVUXLocalizableForm::GetInterfaceEntry(const TGUID& iid) {
    if (iid == IVUXLocalizableComponentRoot::IID)
        return static_cast<IVUXLocalizableComponentRoot*>(&langRoot_);
    return TVUXForm::GetInterfaceEntry(iid);
}

void TVUXLocalizableForm::LangChange() {
    const UnicodeString section = GetLangSection();
    // The present caption is the default, so a language without this entry leaves it unchanged.
    SetCaption(LangGet(section, u"Caption", Caption()));
    LangApplyTo(section, this);
}

void TVUXLocalizableForm::Dispatch(TMessage& message) {
    if (message.Msg == WM_LANGCHANGED) {
        LangChange();
        message.Result = 0;
        return;
    }
    TVUXForm::Dispatch(message);
}

// ---- TVUXCustomPopupForm ----

// Popups take their size from what they drop down from.
TVUXCustomPopupForm::TVUXCustomPopupForm(TComponent* owner) : TVUXForm(owner) {
    SetScaled(false);
}

// The two owners differ: the component frees the form, while the window becomes the owner of the
// popup's window in CreateParams.
TVUXCustomPopupForm::TVUXCustomPopupForm(HWND ownerWindow, TComponent* owner)
    : TVUXForm(owner), popupOwnerWindow_(ownerWindow) {
    SetScaled(false);
}

TVUXCustomPopupForm::~TVUXCustomPopupForm() {
    ObjectLinks()->RemoveObject(this);
    if (control_) {
        // The control is detached and freed here, before the base destructors take down the form
        // it sits in.
        control_->SetParent(nullptr);
        delete control_;
        control_ = nullptr;
    }
}

void TVUXCustomPopupForm::AfterConstruction() {
    TVUXForm::AfterConstruction();
    Initialize();
}

void TVUXCustomPopupForm::Initialize() {
    SetVisible(false);
    SetBorderStyle(bsNone);
    SetPosition(poDesigned);
    // With this style the helper keeps the popup topmost even during a modal dialog, when the
    // stay-on-top setting of other forms is suspended.
    SetFormStyle(fsStayOnTop);
    // Without a control class the popup stays empty and control_ stays null.
    if (TVUXControlClass make = GetControlClass()) {
        control_ = make();
        control_->SetParent(this);
        control_->SetAlign(alClient);
    }
}

void TVUXCustomPopupForm::CreateParams(TCreateParams& params) {
    TVUXForm::CreateParams(params);
    params.WindowClass.style |= CS_DROPSHADOW | CS_HREDRAW | CS_VREDRAW;
    if (popupOwnerWindow_) params.WndParent = popupOwnerWindow_;
}

void TVUXCustomPopupForm::DoPopup() {
    if (OnPopup) OnPopup(this);
}

void TVUXCustomPopupForm::DoClosePopup() {
    if (OnClosePopup) OnClosePopup(this);
}

// Grows the rectangle to the minimum size from its top left corner: with a minimum width of 200,
// 50 to 150 becomes 50 to 250.
void TVUXCustomPopupForm::ValidatePopupFormBounds(TRect& rect) {
    const Integer minW = Constraints()->MinWidth(), minH = Constraints()->MinHeight();
    if (rect.Width() < minW) rect.Right = rect.Left + minW;
    if (rect.Height() < minH) rect.Bottom = rect.Top + minH;
}

void TVUXCustomPopupForm::Popup(TRect rect) {
    // The handler runs before the size is checked, so constraints it changes still count.
    DoPopup();
    ValidatePopupFormBounds(rect);
    const TRect m = MonitorGetBounds(rect.TopLeft());
    // Slides the popup back without shrinking it: on a monitor ending at 1920, a popup from 1800
    // to 2000 moves to 1720.
    if (rect.Right > m.Right) rect = Bounds(m.Right - rect.Width(), rect.Top, rect.Width(), rect.Height());
    if (rect.Bottom > m.Bottom)
        rect = Bounds(rect.Left, m.Bottom - rect.Height(), rect.Width(), rect.Height());
    ShowPopup(rect);
}

void TVUXCustomPopupForm::PopupUnderControl(TControl* control, TAlignment alignment) {
    PopupUnderControl(control->BoundsRect(), control->ClientOrigin(), alignment);
}

void TVUXCustomPopupForm::PopupUnderControl(const TRect& controlRect, TPoint screenPoint,
                                            TAlignment alignment) {
    DoPopup();
    TRect r(0, 0, controlRect.Width(), Height());
    ValidatePopupFormBounds(r);
    Integer dx = 0;
    if (alignment == taRightJustify)
        dx = controlRect.Width() - Width();
    else if (alignment == taCenter)
        dx = (controlRect.Width() - Width()) / 2;
    // Below the control, else above it, 2 pixels clear; kept in the work area across.
    const TPoint below(r.Left + dx + screenPoint.X, r.Top + screenPoint.Y + controlRect.Height() + 2);
    // This is the bottom right corner of the upper place, while below is a top left corner. For a
    // left-aligned popup 150 wide under a control at 100, 200 that is 24 high, below is 100, 226
    // and above is 250, 198.
    const TPoint above(below.X + r.Width(), screenPoint.Y - 2);
    ShowPopup(
        PopupPlaceInWorkArea(MonitorGetWorkArea(screenPoint), below, above, TSize{r.Width(), r.Height()}));
}

void TVUXCustomPopupForm::ShowPopup(const TRect& rect) {
    SetBoundsRect(rect);
    // Set before showing, because the activation that showing causes is handled in WndProc only
    // while this is true.
    isPopupVisible_ = true;
    SetVisible(true);
    BringToFront();
}

void TVUXCustomPopupForm::PopupClose() {
    if (!isPopupVisible_) return;
    // Cleared before hiding: Hide deactivates the form and so can call this method again, and
    // OnClosePopup must run once per popup.
    isPopupVisible_ = false;
    Hide();
    DoClosePopup();
}

void TVUXCustomPopupForm::Deactivate() {
    TVUXForm::Deactivate();
    PopupClose();
}

bool TVUXCustomPopupForm::IsShortCut(TWMKey& message) {
    const bool taken = TVUXForm::IsShortCut(message);
    if (message.CharCode == VK_ESCAPE) {
        PopupClose();
        return true;
    }
    return taken;
}

void TVUXCustomPopupForm::WndProc(TMessage& message) {
    // Escape typed into the open popup reaches it as a dialog key (the key chain runs the form's
    // menus and actions, not this form's IsShortCut): it closes the popup, and only it.
    if (message.Msg == CM_DIALOGKEY && message.WParam == VK_ESCAPE && isPopupVisible_) {
        PopupClose();
        message.Result = 1;
        return;
    }
    // The release frees the form inside the call (a menu's loop dispatches it): nothing after.
    const bool release = message.Msg == CM_RELEASE;
    TVUXForm::WndProc(message);
    // The flag is read after the base call, since handling the message there may already have
    // closed the popup.
    if (release || !isPopupVisible_) return;
    switch (message.Msg) {
    case WM_ACTIVATE:
        if (LOWORD(message.WParam) != WA_INACTIVE) {
            // The window that had the activation keeps an active caption while the popup is open.
            prevActiveWindow_ = reinterpret_cast<HWND>(message.LParam);
            if (prevActiveWindow_) SendMessageW(prevActiveWindow_, WM_NCACTIVATE, 1, 0);
        } else {
            // Closing is posted, so the change of activation finishes before the popup hides. If
            // something else closes it meanwhile, the late message is dropped by the check above.
            PostMessageW(Handle(), WM_USER, 0, 0);
        }
        break;
    case WM_ACTIVATEAPP:
        if (!message.WParam) {
            // The application is losing the activation, so the caption kept active earlier is
            // drawn inactive again. That window may have been destroyed while the popup was open.
            if (prevActiveWindow_ && IsWindow(prevActiveWindow_))
                SendMessageW(prevActiveWindow_, WM_NCACTIVATE, 0, 0);
            PopupClose();
        }
        break;
    case WM_USER:
        PopupClose();
        break;
    default:
        break;
    }
}

// ---- TVUXStayOnTopHelper ----

bool TVUXStayOnTopHelper::IsStayOnTop(HWND window) {
    return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

bool TVUXStayOnTopHelper::ShouldBeStayOnTop(HWND window) {
    auto* form = window ? dynamic_cast<TVUXForm*>(FindControl(window)) : nullptr;
    return form && form->ShouldBeStayOnTop();
}

bool TVUXStayOnTopHelper::StayOnTopAvailable() {
    return Application->ModalLevel() == 0;
}

void TVUXStayOnTopHelper::CheckForApplicationEvents() {
    // Lives to the end of the process, from the first form that becomes topmost.
    class ModalEvents : public TApplicationEvents {
    public:
        ModalEvents() : TApplicationEvents(nullptr) {
            OnModalBegin = TNotifyEvent(this, &ModalEvents::Modal);
            OnModalEnd = TNotifyEvent(this, &ModalEvents::Modal);
        }
        void Modal(TObject* sender) { TVUXStayOnTopHelper::AppEventsModalHandler(sender); }
    };
    static std::unique_ptr<ModalEvents> events;
    if (!events) events = std::make_unique<ModalEvents>();
}

void TVUXStayOnTopHelper::AppEventsModalHandler(TObject*) {
    Refresh();
}

void TVUXStayOnTopHelper::Refresh(TVUXForm* form) {
    if (!form || !form->HandleAllocated() || !IsWindowVisible(form->Handle())) return;
    // The form style wins at any time; the stay-on-top setting counts only while no modal dialog
    // is open, so that such a form cannot cover the dialog.
    const bool wanted =
        form->FormStyle() == fsStayOnTop || (StayOnTopAvailable() && form->ShouldBeStayOnTop());
    if (IsStayOnTop(form->Handle()) == wanted) return;
    // Modal changes matter only once some form is topmost, so the events object is first made
    // here.
    if (wanted) CheckForApplicationEvents();
    SetWindowPos(form->Handle(), wanted ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void TVUXStayOnTopHelper::Refresh() {
    for (Integer i = Screen->CustomFormCount() - 1; i >= 0; --i)
        if (auto* form = dynamic_cast<TVUXForm*>(Screen->CustomForms(i))) Refresh(form);
}

// ---- Free routines ----

void FormDisableCloseButton(HWND window) {
    // Passing 0 returns the window's own copy of the system menu, so other windows keep their
    // Close command.
    EnableMenuItem(GetSystemMenu(window, 0), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
}

void TerminateOpenForms() {
    for (Integer i = Screen->CustomFormCount() - 1; i >= 0; --i) {
        // Closing one form can take others with it. If five forms shrink to two after the first
        // Close, indexes 3 and 2 are skipped and the loop goes on at 1.
        if (i >= Screen->CustomFormCount()) continue;
        TCustomForm* form = Screen->CustomForms(i);
        if (form != Application->MainForm()) form->Close();
    }
    // Lets messages posted during the closing, such as delayed releases of forms, run before the
    // caller goes on.
    Application->ProcessMessages();
}
