// TCustomForm: the frame from the border properties, placement at the first show, states,
// activation, closing with its actions, the modal loop and the owner window. Threading: main
// thread only.

#include "platform/vcl/Forms.h"
#include "platform/vcl/MessageBox.h"
#include "platform/vcl/ShortCutChain.h"

#include "platform/gdi/Painting.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/Threads.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinPaint.h"
#include "platform/win/WindowBackend.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TCustomForm)
ZOLV_CLASS_IMPL(TForm)

TCustomForm* GetParentForm(TControl* control) {
    // A control without a parent is its own top, so a lone form yields itself and any other lone
    // control yields null from the cast. A form placed inside another form yields the outermost
    // one, not the nearest.
    while (control && control->Parent())
        control = control->Parent();
    return dynamic_cast<TCustomForm*>(control);
}

namespace {
TWMKey ToKey(const TMessage& m) {
    TWMKey key;
    key.Msg = m.Msg;
    key.CharCode = WORD(m.WParam);
    key.KeyData = LONG(m.LParam);
    return key;
}

vcl::FormKeys FormKeysOf(TCustomForm* form) {
    vcl::FormKeys keys;
    keys.form = form;
    if (!form) return keys;
    keys.keyPreview = form->KeyPreview();
    // The chain calls back through ChainShortCut because it passes a TMessage while OnShortCut
    // takes a TWMKey. Without a handler the delegate stays unset.
    if (form->OnShortCut) keys.onShortCut = vcl::TShortCutEvent(form, &TCustomForm::ChainShortCut);
    return keys;
}
} // namespace

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner), icon_(std::make_unique<TIcon>()) {
    visible_ = false;
    controlStyle_ += csAcceptsControls;
    SetColor(clBtnFace);
    width_ = 320;
    height_ = 240;
    // Stays set until AfterConstruction. A form destroyed before then skips DoDestroy, so
    // OnDestroy does not run for a form that never reached OnCreate.
    formState_ += fsCreating;
    icon_->OnChange = TNotifyEvent(this, &TCustomForm::IconChanged);
    Screen->AddForm(this);
    // The controls' shortcut chain learns of forms through this; installed again by every form
    // since tests may reset it.
    vcl::SetFormKeysQuery([](TWinControl* focused) {
        TCustomForm* form = focused ? GetParentForm(focused) : nullptr;
        if (!form) {
            vcl::FormKeys keys;
            // A focused control whose topmost parent is no form still reports that root control,
            // with the other FormKeys members left at their defaults.
            keys.form = focused ? focused->RootControl() : nullptr;
            return keys;
        }
        return FormKeysOf(form);
    });
}

void TCustomForm::AfterConstruction() {
    TWinControl::AfterConstruction();
    // Built at 96 pixels per inch: grown to the screen's once its controls are made, before it
    // is placed in a parent or shown.
    if (scaled_ && !scaledToScreen_) {
        // Also set by ChangeScale, so a form already scaled during its construction is not scaled
        // a second time here. On a 120 ppi screen ChangeScale(120, 96) enlarges by a quarter and
        // leaves currentPPI_ at 120.
        scaledToScreen_ = true;
        const Integer ppi = Screen ? Screen->PixelsPerInch() : 96;
        if (ppi != 96 && ppi > 0) ChangeScale(ppi, 96);
    }
    formState_ -= fsCreating;
    DoCreate();
}

// Runs DoDestroy while the derived object is still whole, so an override of it is reached.
// fsCreating is set again as the mark that this has happened, which makes the destructor skip its
// own call.
void TCustomForm::BeforeDestruction() {
    if (!formState_.Contains(fsCreating)) {
        formState_ += fsCreating; // once
        DoDestroy();
    }
    TWinControl::BeforeDestruction();
}

TCustomForm::~TCustomForm() {
    if (!formState_.Contains(fsCreating)) {
        formState_ += fsCreating;
        // Reached when the form is deleted without BeforeDestruction having run; only this class's
        // DoDestroy can be called by now. An exception leaving a destructor would end the program,
        // so it is shown instead.
        try {
            DoDestroy();
        } catch (...) {
            Application->HandleException(this);
        }
    }
    Screen->RemoveForm(this);
    if (Application->MainForm() == this) Application->SetMainForm(nullptr);
    if (popupParent_) popupParent_->RemoveFreeNotification(this);
}

void TCustomForm::Notification(TComponent* component, TOperation operation) {
    TWinControl::Notification(component, operation);
    if (operation == opRemove && component == popupParent_) {
        // Cleared before UpdateOwnerWindow, which reads it through OwnerWindow. With the mode back
        // at pmNone the owner becomes the main form.
        popupParent_ = nullptr;
        if (popupMode_ == pmExplicit) popupMode_ = pmNone;
        UpdateOwnerWindow();
    }
}

void TCustomForm::DoCreate() {
    if (OnCreate) OnCreate(this);
}
void TCustomForm::DoDestroy() {
    if (OnDestroy) OnDestroy(this);
}
void TCustomForm::DoShow() {
    if (OnShow) OnShow(this);
}
void TCustomForm::DoHide() {
    if (OnHide) OnHide(this);
}
void TCustomForm::DoClose(TCloseAction& action) {
    if (OnClose) OnClose(this, action);
}
void TCustomForm::Activate() {
    if (OnActivate) OnActivate(this);
}
void TCustomForm::Deactivate() {
    if (OnDeactivate) OnDeactivate(this);
}

// ---- Frame ----

void TCustomForm::FrameStyles(DWORD& style, DWORD& exStyle) const {
    const bool menuIcons = borderIcons_.Contains(biSystemMenu);
    switch (borderStyle_) {
    case bsNone:
        style |= WS_POPUP;
        break;
    case bsSingle:
        style |= WS_CAPTION | WS_BORDER;
        break;
    case bsSizeable:
        style |= WS_CAPTION | WS_THICKFRAME;
        break;
    case bsDialog:
        style |= WS_POPUP | WS_CAPTION;
        exStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
        break;
    case bsToolWindow:
        style |= WS_CAPTION;
        exStyle |= WS_EX_TOOLWINDOW;
        break;
    case bsSizeToolWin:
        style |= WS_CAPTION | WS_THICKFRAME;
        exStyle |= WS_EX_TOOLWINDOW;
        break;
    }
    // The system menu carries the other title bar buttons: without biSystemMenu, none of the
    // remaining border icons has an effect.
    if (borderStyle_ != bsNone && menuIcons) {
        style |= WS_SYSMENU;
        if (borderStyle_ == bsSingle || borderStyle_ == bsSizeable) {
            if (borderIcons_.Contains(biMinimize)) style |= WS_MINIMIZEBOX;
            if (borderIcons_.Contains(biMaximize)) style |= WS_MAXIMIZEBOX;
        }
        // Windows shows no help button beside minimize or maximize boxes. A bsSizeable form with
        // biSystemMenu and biHelp gets it; adding biMinimize takes it away again.
        if (borderIcons_.Contains(biHelp) &&
            (borderStyle_ == bsDialog || !(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))))
            exStyle |= 0x00000400; // WS_EX_CONTEXTHELP
    }
}

RECT TCustomForm::FrameBeforeHandle() const {
    DWORD style = 0, exStyle = 0;
    FrameStyles(style, exStyle);
    // Starting from an empty client area, the adjusted rectangle is the frame alone, with left and
    // top zero or negative. A result of {-8, -31, 8, 8} means 16 pixels of width and 39 of height,
    // so a 320 by 240 form has a client area of 304 by 201.
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, style, 0, exStyle);
    return frame;
}

TRect TCustomForm::ClientRect() {
    if (HandleAllocated() || parent_) return TWinControl::ClientRect();
    // Before the window exists its frame is taken off already: a client size set in a constructor
    // is the one the window gets, and children placed by it stay inside.
    const RECT f = FrameBeforeHandle();
    return Rect(0, 0, std::max<Integer>(0, width_ - (f.right - f.left)),
                std::max<Integer>(0, height_ - (f.bottom - f.top)));
}

TPoint TCustomForm::ClientOrigin() {
    if (HandleAllocated() || parent_) return TWinControl::ClientOrigin();
    const RECT f = FrameBeforeHandle();
    // The left and top insets are negative, so subtracting them moves inward: left_ 100 with an
    // inset of -8 gives 108.
    return {left_ - f.left, top_ - f.top};
}

void TCustomForm::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    if (parent_) return; // a form placed in a control is an ordinary child
    // Assigned rather than added, which drops the style bits the base class chose for a child
    // control. FrameStyles only adds bits, so it has to come after this.
    p.Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    p.ExStyle &= ~WS_EX_CONTROLPARENT;
    FrameStyles(p.Style, p.ExStyle);
    if (formStyle_ == fsStayOnTop) p.ExStyle |= WS_EX_TOPMOST;
    if (alphaBlend_ || transparentColor_) p.ExStyle |= WS_EX_LAYERED;
    p.WndParent = OwnerWindow();
    p.WindowClass.style |= CS_DBLCLKS;
}

void TCustomForm::CreateWnd() {
    TWinControl::CreateWnd();
    // A window created with WS_EX_LAYERED stays invisible until its layered attributes are set, so
    // they are applied as soon as the handle exists.
    ApplyLayered();
    if (!icon_->Empty()) SendMessageW(Handle(), WM_SETICON, ICON_BIG, LPARAM(icon_->Handle()));
    if (parent_) return;
    // Takes back the forms DestroyWnd let go, but only those whose owner now resolves to this
    // window. The others keep ownerLost_ until their own owner's window is made.
    for (Integer i = 0; i < Screen->CustomFormCount(); ++i) {
        TCustomForm* f = Screen->CustomForms(i);
        if (f == this || !f->ownerLost_ || !f->HandleAllocated() || f->OwnerWindow() != Handle()) continue;
        f->ownerLost_ = false;
        f->UpdateOwnerWindow();
    }
}

void TCustomForm::DestroyWnd() {
    if (HandleAllocated() && !parent_) {
        const HWND h = Handle();
        for (Integer i = 0; i < Screen->CustomFormCount(); ++i) {
            TCustomForm* f = Screen->CustomForms(i);
            // Asks for the owner the window really has, not the one OwnerWindow would choose now,
            // because it is the real one that Windows destroys together with this window.
            if (f == this || !f->HandleAllocated() || f->parent_ || GetWindow(f->Handle(), GW_OWNER) != h)
                continue;
            SetWindowLongPtrW(f->Handle(), GWLP_HWNDPARENT, 0);
            f->ownerLost_ = true;
        }
    }
    TWinControl::DestroyWnd();
}

void TCustomForm::IconChanged(TObject*) {
    if (HandleAllocated()) SendMessageW(Handle(), WM_SETICON, ICON_BIG, LPARAM(icon_->Handle()));
}

void TCustomForm::SetBorderStyle(TFormBorderStyle v) {
    if (borderStyle_ == v) return;
    borderStyle_ = v;
    // The frame styles are worked out in CreateParams, so a new border needs a new window.
    // SetFormStyle can change the live window instead, since topmost is a matter of z-order.
    RecreateWnd();
}

void TCustomForm::SetBorderIcons(TBorderIcons v) {
    if (borderIcons_ == v) return;
    borderIcons_ = v;
    RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle v) {
    if (formStyle_ == v) return;
    formStyle_ = v;
    if (HandleAllocated())
        SetWindowPos(Handle(), v == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// ---- Layered window ----

void TCustomForm::ApplyLayered() {
    if (!HandleAllocated()) return;
    const HWND h = Handle();
    const LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
    const bool layered = alphaBlend_ || transparentColor_;
    if (bool(ex & WS_EX_LAYERED) != layered)
        SetWindowLongPtrW(h, GWL_EXSTYLE, layered ? (ex | WS_EX_LAYERED) : (ex & ~LONG_PTR(WS_EX_LAYERED)));
    // The flags decide which values count, so an unused colour or alpha does no harm. With both
    // properties off the style bit has been removed above and there are no attributes to set.
    if (layered)
        SetLayeredWindowAttributes(h, ColorToRGB(transparentColorValue_),
                                   alphaBlend_ ? alphaBlendValue_ : 255,
                                   (alphaBlend_ ? LWA_ALPHA : 0) | (transparentColor_ ? LWA_COLORKEY : 0));
}

void TCustomForm::SetAlphaBlend(bool v) {
    if (alphaBlend_ == v) return;
    alphaBlend_ = v;
    ApplyLayered();
}
void TCustomForm::SetAlphaBlendValue(Byte v) {
    if (alphaBlendValue_ == v) return;
    alphaBlendValue_ = v;
    ApplyLayered();
}
void TCustomForm::SetTransparentColor(bool v) {
    if (transparentColor_ == v) return;
    transparentColor_ = v;
    ApplyLayered();
}
void TCustomForm::SetTransparentColorValue(TColor v) {
    if (transparentColorValue_ == v) return;
    transparentColorValue_ = v;
    ApplyLayered();
}

// ---- Owner window ----

HWND TCustomForm::OwnerWindow() {
    TCustomForm* owner = nullptr;
    switch (popupMode_) {
    case pmExplicit:
        owner = popupParent_;
        break;
    case pmAuto:
        // The window recorded by ShowModal wins while it exists, because after the show the active
        // form may be this one.
        if (autoOwner_ && IsWindow(autoOwner_)) return autoOwner_;
        owner = Screen->ActiveCustomForm();
        break;
    case pmNone:
        break;
    }
    if (!owner || owner == this) owner = Application->MainForm();
    if (!owner || owner == this) return nullptr;
    return owner->Handle();
}

void TCustomForm::UpdateOwnerWindow() {
    if (HandleAllocated() && !parent_)
        SetWindowLongPtrW(Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(OwnerWindow()));
}

void TCustomForm::SetPopupMode(TPopupMode v) {
    if (popupMode_ == v) return;
    popupMode_ = v;
    // A window recorded under the earlier mode must not decide the owner if pmAuto is chosen again
    // later.
    autoOwner_ = nullptr;
    UpdateOwnerWindow();
}

void TCustomForm::SetPopupParent(TCustomForm* form) {
    if (popupParent_ == form) return;
    if (popupParent_) popupParent_->RemoveFreeNotification(this);
    popupParent_ = form;
    // Asks the new parent to announce its destruction, which Notification needs in order to drop
    // the pointer in time.
    if (form) form->FreeNotification(this);
    popupMode_ = form ? pmExplicit : pmNone;
    UpdateOwnerWindow();
}

// ---- Place and state ----

TMonitor* TCustomForm::Monitor() {
    return HandleAllocated() ? Screen->MonitorFromWindow(Handle()) : Screen->MonitorFromRect(BoundsRect());
}

void TCustomForm::ApplyPosition() {
    if (formState_.Contains(fsPositioned) || parent_) return;
    // Marks the placement as done, so a form that is hidden, moved and shown again keeps its
    // place.
    formState_ += fsPositioned;
    auto centreOn = [&](const TRect& r) {
        // A 320 by 240 form in a 1920 by 1040 work area starting at 0, 0 lands at 800, 400.
        SetBounds(r.Left + (r.Width() - width_) / 2, r.Top + (r.Height() - height_) / 2, width_, height_);
    };
    TCustomForm* main = Application->MainForm();
    TRect work = Screen->WorkAreaRect();
    // A form opens on the monitor that holds the main form; the primary monitor's work area serves
    // only when there is no other main form with a window.
    if (TMonitor* m = main && main != this && main->HandleAllocated() ? main->Monitor() : nullptr)
        work = m->WorkareaRect();
    switch (position_) {
    case poDesigned:
        return;
    case poDefault:
    case poDefaultPosOnly:
    case poDefaultSizeOnly: {
        // A cascade over the work area, one step per form shown this way.
        static int step = 0;
        // The offsets run 0, 24, 48 up to 168 and then start over, so the ninth form lies where
        // the first did.
        const int s = 24 * (step++ % 8);
        if (position_ == poDefaultSizeOnly) return;
        SetBounds(work.Left + 16 + s, work.Top + 16 + s, width_, height_);
        return;
    }
    case poScreenCenter:
        centreOn(work);
        break;
    case poDesktopCenter:
        centreOn(Screen->DesktopRect());
        break;
    case poMainFormCenter:
    case poOwnerFormCenter: {
        // For poOwnerFormCenter the search goes from the Owner component to the window's real
        // owner, then the main form, then the work area. poMainFormCenter starts at the main form.
        TCustomForm* over = position_ == poOwnerFormCenter ? dynamic_cast<TCustomForm*>(Owner()) : nullptr;
        HWND ownerWnd = over && over != this && over->HandleAllocated() ? over->Handle() : nullptr;
        if (!ownerWnd && position_ == poOwnerFormCenter && HandleAllocated())
            ownerWnd = GetWindow(Handle(), GW_OWNER);
        if (!ownerWnd && main && main != this && main->HandleAllocated()) ownerWnd = main->Handle();
        RECT r;
        if (ownerWnd && GetWindowRect(ownerWnd, &r))
            centreOn({r.left, r.top, r.right, r.bottom});
        else
            centreOn(work);
        break;
    }
    }
    // Keep the frame on the monitor it landed on.
    TRect on = Screen->MonitorFromRect(BoundsRect())->WorkareaRect();
    // The left and top edges win when the form is too large. In a work area from 0 to 1920, a form
    // 320 wide at 1800 moves to 1600, while one 2000 wide gets min -80 and then max 0, keeping its
    // title bar's start in view.
    Integer x = std::max(on.Left, std::min(left_, on.Right - width_));
    Integer y = std::max(on.Top, std::min(top_, on.Bottom - height_));
    if (x != left_ || y != top_) SetBounds(x, y, width_, height_);
}

void TCustomForm::SetWindowState(TWindowState v) {
    if (windowState_ == v) return;
    windowState_ = v;
    // A form not showing only remembers the state; CMShowingChanged picks the matching show
    // command from it later.
    if (HandleAllocated() && Showing())
        ShowWindow(Handle(), v == wsMinimized   ? SW_MINIMIZE
                             : v == wsMaximized ? SW_SHOWMAXIMIZED
                                                : SW_RESTORE);
}

// Follows changes made by the user or the desktop. It writes the field directly, since
// SetWindowState would call ShowWindow again from inside the size message.
void TCustomForm::WMSize(TMessage& m) {
    if (!parent_) {
        if (m.WParam == SIZE_MINIMIZED)
            windowState_ = wsMinimized;
        else if (m.WParam == SIZE_MAXIMIZED)
            windowState_ = wsMaximized;
        else if (m.WParam == SIZE_RESTORED)
            windowState_ = wsNormal;
    }
    TWinControl::Dispatch(m);
}

// ---- Showing ----

void TCustomForm::Show() {
    SetVisible(true);
    if (HandleAllocated() && Showing() && !parent_) {
        if (IsIconic(Handle())) ShowWindow(Handle(), SW_RESTORE);
        SetActiveWindow(Handle());
    }
}

void TCustomForm::Hide() {
    SetVisible(false);
}

Integer TCustomForm::ScaleValue(Integer value) const {
    // MulDiv rounds to the nearest whole number: at 120 pixels per inch, 10 gives 12.5 and so 13,
    // and 5 gives 6.
    return MulDiv(value, currentPPI_, 96);
}

void TCustomForm::ChangeScale(Integer m, Integer d) {
    if (m == d || d == 0) return;
    if (parent_) {
        // A form in a form (an options page) that grew to the screen's scale when it was made
        // is already where its parent's scale takes it.
        const TCustomForm* host = GetParentForm(parent_);
        // At a screen scale of 144 both the page and its host are already at 144, and multiplying
        // again would make the page half as large again.
        if (scaledToScreen_ && host && host->CurrentPPI() == currentPPI_) return;
        scaledToScreen_ = true;
        currentPPI_ = MulDiv(currentPPI_, m, d);
        return TWinControl::ChangeScale(m, d);
    }
    scaledToScreen_ = true;
    currentPPI_ = MulDiv(currentPPI_, m, d);
    // A window's frame is the desktop's and keeps its size: the client area and the size limits
    // less the frame scale, the place stays.
    const Integer x = left_, y = top_;
    // Client size, frame and limits are all taken before the base class scales the form, because
    // afterwards the old measures are gone.
    const TRect client = ClientRect();
    const Integer frameX = width_ - client.Width(), frameY = height_ - client.Height();
    auto limit = [&](Integer value, Integer frame) {
        // Zero means no limit and stays zero. A minimum width of 216 with a 16 pixel frame scaled
        // by 120/96 becomes 200 * 1.25 + 16 = 266; scaling the whole would give 270.
        return value > 0 ? MulDiv(std::max<Integer>(value - frame, 0), m, d) + frame : value;
    };
    const Integer minW = limit(Constraints()->MinWidth(), frameX),
                  minH = limit(Constraints()->MinHeight(), frameY),
                  maxW = limit(Constraints()->MaxWidth(), frameX),
                  maxH = limit(Constraints()->MaxHeight(), frameY);
    TWinControl::ChangeScale(m, d);
    Constraints()->SetMaxWidth(maxW);
    Constraints()->SetMaxHeight(maxH);
    Constraints()->SetMinWidth(minW);
    Constraints()->SetMinHeight(minH);
    // Without a parent the form's font is its own: it scales, and the controls that take their
    // parent's font follow it.
    if (ParentFont()) Font()->SetHeight(MulDiv(Font()->Height(), m, d));
    // Puts the form back at its old place first; the client size then sets the outer size, with
    // the frame added unscaled.
    SetBounds(x, y, width_, height_);
    SetClientSize(MulDiv(client.Width(), m, d), MulDiv(client.Height(), m, d));
}

void TCustomForm::CMShowingChanged(TMessage& m) {
    if (parent_) return TWinControl::Dispatch(m);
    const HWND h = Handle();
    if (Showing()) {
        // OnShow runs before the placement, so a size or Position set in the handler still counts.
        // An exception there is displayed and the form is shown all the same.
        try {
            DoShow();
        } catch (...) {
            Application->HandleException(this);
        }
        ApplyPosition();
        formState_ += fsVisible;
        int cmd = windowState_ == wsMinimized   ? SW_SHOWMINIMIZED
                  : windowState_ == wsMaximized ? SW_SHOWMAXIMIZED
                                                : SW_SHOWNORMAL;
        ShowWindow(h, cmd);
    } else {
        try {
            DoHide();
        } catch (...) {
            Application->HandleException(this);
        }
        formState_ -= fsVisible;
        ShowWindow(h, SW_HIDE);
    }
}

// ---- Activation and focus ----

void TCustomForm::WMActivate(TMessage& m) {
    const bool activating = LOWORD(m.WParam) != WA_INACTIVE;
    // A repeated message, such as a click activation of a form already active, goes to the base
    // only, so Activate and Deactivate take strict turns.
    if (activating == active_) return TWinControl::Dispatch(m);
    active_ = activating;
    if (activating) {
        // The screen is told first and the focus is placed before Activate, so an OnActivate
        // handler finds both settled. Losing the activation runs the other way round: the handler
        // first, then the screen.
        Screen->FormActivated(this);
        if (TWinControl* c = ActiveControl(); c && c != this && c->CanFocus())
            ::SetFocus(c->Handle());
        else if (!ActiveControl())
            SelectNext(nullptr, true, true);
        Activate();
    } else {
        Deactivate();
        Screen->FormDeactivated(this);
    }
    // The message ends here, because the default window procedure would move the focus to the
    // form's own window, away from the control chosen above.
    m.Result = 0;
}

void TCustomForm::FocusControl(TWinControl* control) {
    SetActiveControl(control);
}

bool TCustomForm::SetFocusedControl(TWinControl* control) {
    const bool changed = TWinControl::SetFocusedControl(control);
    Screen->FocusChanged();
    return changed;
}

void TCustomForm::SetFocus() {
    if (!parent_ && HandleAllocated() && Showing()) {
        // Activating the window is enough: WMActivate then gives the focus to the active control.
        SetActiveWindow(Handle());
        return;
    }
    TWinControl::SetFocus();
}

void TCustomForm::ChainShortCut(TMessage& message, bool& handled) {
    TWMKey key = ToKey(message);
    if (OnShortCut) OnShortCut(key, handled);
    // Hands a key code changed by the handler back to the chain. Changes to the handler's other
    // fields are not carried over.
    message.WParam = key.CharCode;
}

bool TCustomForm::IsShortCut(TWMKey& message) {
    TMessage m;
    m.Msg = message.Msg;
    m.WParam = message.CharCode;
    m.LParam = message.KeyData;
    return vcl::IsFormShortCut(FormKeysOf(this), m);
}

// ---- Messages ----

void TCustomForm::WndProc(TMessage& m) {
    if (!parent_ && Application->MainForm() == this && Application->CallMainWindowHooks(m)) return;
    TWinControl::WndProc(m);
}

void TCustomForm::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_CLOSE:
        // Kept from the default handling, which would destroy the window at once without asking
        // CloseQuery or OnClose.
        Close();
        return;
    case WM_ACTIVATE:
        return WMActivate(m);
    case WM_ACTIVATEAPP:
        Application->SetActive(m.WParam != 0);
        return TWinControl::Dispatch(m);
    case WM_SIZE:
        return WMSize(m);
    case CM_SHOWINGCHANGED:
        return CMShowingChanged(m);
    case CM_RELEASE:
        // No member may be touched after this, so the case returns at once.
        delete this;
        return;
    default:
        return TWinControl::Dispatch(m);
    }
}

// ---- Closing ----

bool TCustomForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TCustomForm::Close() {
    if (formState_.Contains(fsModal)) {
        // The modal loop notices the result and runs CloseModal, which asks CloseQuery and
        // OnClose. Asking here as well would fire both events twice.
        modalResult_ = mrCancel;
        return;
    }
    if (!CloseQuery()) return;
    TCloseAction action = caHide;
    DoClose(action);
    if (action == caNone) return;
    // Comes before the switch, so for the main form every action except caNone ends the
    // application, caMinimize included.
    if (Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    switch (action) {
    case caHide:
        Hide();
        break;
    case caMinimize:
        SetWindowState(wsMinimized);
        break;
    case caFree:
        Release();
        break;
    case caNone:
        break;
    }
}

void TCustomForm::Release(int) {
    // A second posted message would arrive for a form already deleted, so only the first call
    // posts.
    if (released_) return;
    released_ = true;
    PostMessageW(Handle(), CM_RELEASE, 0, 0);
}

void TCustomForm::CloseModal() {
    TCloseAction action = caNone;
    if (CloseQuery()) {
        action = caHide;
        DoClose(action);
    }
    switch (action) {
    case caNone:
        // A refusal by CloseQuery or caNone clears the result, which keeps the loop in ShowModal
        // running.
        modalResult_ = mrNone;
        break;
    case caFree:
        // The release is only posted, so ShowModal can still hide the form and return its result
        // before the form is freed.
        Release();
        break;
    default:
        break;
    }
}

namespace {

// The other enabled, visible top-level windows of this thread, disabled for a modal window.
std::vector<HWND> DisableTaskWindows(HWND modal) {
    std::vector<HWND> disabled;
    const DWORD me = GetCurrentThreadId();
    for (HWND h : win::LocalTopLevelWindows()) {
        if (h == modal || GetWindowThreadProcessId(h, nullptr) != me) continue;
        // Windows already disabled are left out. With dialog A over the main form and dialog B
        // over A, B records only A, so the main form stays disabled when B ends.
        if (!IsWindowVisible(h) || !IsWindowEnabled(h)) continue;
        EnableWindow(h, 0);
        disabled.push_back(h);
    }
    return disabled;
}

void EnableTaskWindows(const std::vector<HWND>& windows) {
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (IsWindow(*it)) EnableWindow(*it, 1);
}

} // namespace

Integer TCustomForm::ShowModal() {
    if (Visible() || !Enabled() || formState_.Contains(fsModal) || formStyle_ == fsMDIChild || parent_)
        throw EInvalidOperation(u"Cannot make a visible window modal");
    // A drag or an open menu holding the mouse would keep taking the input meant for the modal
    // form, so it is cancelled first.
    if (HWND cap = GetCapture()) {
        SendMessageW(cap, WM_CANCELMODE, 0, 0);
        ReleaseCapture();
    }
    if (popupMode_ == pmAuto) {
        TCustomForm* a = Screen->ActiveCustomForm();
        // Recorded before the form is shown, while the active form is still the one beneath it.
        autoOwner_ = a && a != this && a->HandleAllocated() ? a->Handle() : nullptr;
        UpdateOwnerWindow();
    }
    const HWND activeBefore = GetActiveWindow();
    Application->ModalStarted();
    // Set before Show, so that a Close called from OnShow sets the result instead of hiding the
    // form.
    formState_ += fsModal;
    // A result left from an earlier run would end the loop at once.
    modalResult_ = mrNone;
    const HWND self = Handle();
    std::vector<HWND> disabled = DisableTaskWindows(self);
    auto backend = win::NativeBackendOf(self);
    try {
        Show();
        // Asked again because the window may have had no backend before it was shown.
        if (!backend) backend = win::NativeBackendOf(self);
        if (backend) backend->SetModal(self, true);
        vcl::ModalRequest request;
        request.kind = vcl::ModalRequest::Form;
        request.form = this;
        request.owner = GetWindow(self, GW_OWNER);
        request.caption = Caption();
        // An answer of 0 equals mrNone and would leave the loop running, so it counts as mrCancel.
        if (auto answer = vcl::AskModalResponder(request)) modalResult_ = *answer ? *answer : mrCancel;
        // Covers a result set by OnShow or the responder. If closing is refused, the result is
        // mrNone again and the loop starts as usual.
        if (modalResult_ != mrNone) CloseModal();
        while (modalResult_ == mrNone) {
            Application->HandleMessage();
            // Termination skips CloseModal, so an OnCloseQuery handler cannot hold up the end of
            // the program.
            if (Application->Terminated())
                modalResult_ = mrCancel;
            else if (modalResult_ != mrNone)
                CloseModal();
        }
    } catch (...) {
        // Undoes the modal state as the normal way out does, then passes the exception on;
        // otherwise the other windows would stay disabled and the modal level raised.
        if (backend && IsWindow(self)) backend->SetModal(self, false);
        EnableTaskWindows(disabled);
        formState_ -= fsModal;
        if (IsWindow(self)) Hide();
        Application->ModalFinished();
        throw;
    }
    if (backend && IsWindow(self)) backend->SetModal(self, false);
    // The owners come back before the form hides, so the activation can return to them.
    EnableTaskWindows(disabled);
    formState_ -= fsModal;
    Hide();
    // The window active before may have been closed or hidden while the form was open.
    if (activeBefore && IsWindow(activeBefore) && IsWindowVisible(activeBefore))
        SetActiveWindow(activeBefore);
    Application->ModalFinished();
    return modalResult_;
}
