// TWinControl: the window (creation, re-creation, destruction), the children, the message path
// of windowed controls and the reflection of child notifications.

#include "platform/vcl/ControlsInternal.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextCompare.h"
#include "platform/vcl/Forms.h"
#include "platform/win/ObjectInstance.h"

#include <algorithm>

namespace {

// The window property that holds the control's pointer. It is set when a window is bound to its
// control and read by FindControl, which is how a bare handle leads back to an object.
constexpr const WideChar* kControlProp = u"ZolvVclControl";

// The control whose window is being made on this thread: InitWndProc binds the window to it
// at the window's first message.
thread_local TWinControl* g_creationControl = nullptr;

// Takes the pointer out of the list and closes the gap. The object itself is not deleted, and a
// missing entry changes nothing.
template <class T> void EraseValue(std::vector<T*>& v, T* x) {
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

} // namespace

ZOLV_CLASS_IMPL(TWinControl)

TWinControl* FindControl(HWND hwnd) {
    // A stored pointer means something just to the process that stored it, so the handle is
    // checked before the property is read. A window without the property gives null.
    if (!hwnd || !win::IsLocalWindowHandle(hwnd)) return nullptr;
    return static_cast<TWinControl*>(GetPropW(hwnd, kControlProp));
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner), brush_(std::make_unique<TBrush>()) {
    brush_->SetColor(Color());
    // The object instance is a window procedure tied to this one object. It is made before any
    // window, outlasts each re-creation and is freed at the end of the destructor.
    objectInstance_ = MakeObjectInstance([this](TMessage& m) { MainWndProc(m); });
    if (!objectInstance_) throw EOutOfMemory();
}

// The control has no owner, so the caller has to delete it.
TWinControl* TWinControl::CreateParented(HWND parentWindow) {
    auto* c = new TWinControl(nullptr);
    c->SetParentWindow(parentWindow);
    return c;
}

TWinControl::~TWinControl() {
    Destroying();
    if (TWinControl* root = RootControl(); root != this) {
        // The root keeps plain pointers to the active and the focused control. Both are cleared or
        // moved if they lie in this subtree, which includes this control itself.
        if (root->activeControl_ && ContainsControl(root->activeControl_)) root->activeControl_ = nullptr;
        if (root->focusedControl_ && ContainsControl(root->focusedControl_)) root->focusedControl_ = parent_;
    }
    // Leave the parent while still a windowed control: by ~TControl the parent would look for it
    // among its windowless children and keep a dangling entry.
    if (parent_) parent_->RemoveControl(this);
    // Docked controls are not owned through this list, so they are cut loose and not deleted.
    for (TControl* c : dockClients_)
        c->hostDockSite_ = nullptr;
    dockClients_.clear();
    if (handle_) DestroyWindowHandle();
    // RemoveControl shortens the list each time, which is what ends the loop. Children are taken
    // from the back, those with windows first.
    while (!controls_.empty() || !winControls_.empty()) {
        TControl* child =
            !winControls_.empty() ? static_cast<TControl*>(winControls_.back()) : controls_.back();
        RemoveControl(child);
        delete child;
    }
    // Freed after the window is gone, since destroying a window still sends messages through this
    // procedure.
    FreeObjectInstance(objectInstance_);
}

void TWinControl::Notification(TComponent* component, TOperation operation) {
    inherited::Notification(component, operation);
}

// ---- The window ----

HWND TWinControl::Handle() {
    HandleNeeded();
    return handle_;
}

void TWinControl::HandleNeeded() {
    if (handle_) return;
    // The parent's window comes first, because this window is created inside it.
    if (parent_) parent_->HandleNeeded();
    CreateHandle();
}

void TWinControl::CreateParams(TCreateParams& p) {
    p = TCreateParams{};
    // While there is no window, text_ holds the text; it becomes the new window's caption.
    p.Caption = text_;
    p.Style = WS_CHILD | WS_CLIPSIBLINGS;
    if (controlStyle_.Contains(csAcceptsControls)) {
        p.Style |= WS_CLIPCHILDREN;
        p.ExStyle |= WS_EX_CONTROLPARENT;
    }
    if (!IsDesigning() && !Enabled()) p.Style |= WS_DISABLED;
    if (tabStop_) p.Style |= WS_TABSTOP;
    p.X = left_;
    p.Y = top_;
    p.Width = width_;
    p.Height = height_;
    // A parent control's Handle() may itself create windows up the chain. Without a parent
    // control, the plain window handle set by SetParentWindow is used.
    p.WndParent = parent_ ? parent_->Handle() : parentWindow_;
    p.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    p.WindowClass.lpfnWndProc = &DefWindowProcW;
    p.WindowClass.hCursor = reinterpret_cast<HCURSOR>(std::uintptr_t(32512)); // IDC_ARROW
    p.WinClassName = ClassName();
}

// Takes over a system class's data but keeps the control's own class name. CreateWnd then saves
// that class's procedure in defWndProc_, so DefaultHandler can still reach the system's behaviour.
// An unknown class leaves params unchanged.
void TWinControl::CreateSubClass(TCreateParams& params, const WideChar* controlClassName) {
    WNDCLASSW wc;
    if (!GetClassInfoW(nullptr, controlClassName, &wc)) return;
    const UnicodeString name = params.WinClassName;
    params.WindowClass = wc;
    params.WinClassName = name;
}

// The procedure all control classes are registered with, which serves a window for its first
// message. It binds window and control, replaces itself with the control's object instance and
// passes the message on, so the control sees creation messages too.
LRESULT TWinControl::InitWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TWinControl* c = g_creationControl;
    if (!c) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // Cleared before the message is passed on, so a window created while handling it is not bound
    // to this control.
    g_creationControl = nullptr;
    c->handle_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(c->objectInstance_));
    SetPropW(hwnd, kControlProp, c);
    return CallWindowProcW(c->objectInstance_, hwnd, msg, wParam, lParam);
}

void TWinControl::CreateWnd() {
    TCreateParams params;
    CreateParams(params);
    if (!params.WndParent && (params.Style & WS_CHILD))
        throw EInvalidOperation(u"Control '" + Name() + u"' has no parent window");
    // Kept before InitWndProc takes its place in the registered class, or the class's own
    // behaviour could not be reached any more.
    defWndProc_ = params.WindowClass.lpfnWndProc ? params.WindowClass.lpfnWndProc : &DefWindowProcW;
    WNDCLASSW existing;
    const bool registered = GetClassInfoW(nullptr, params.WinClassName.c_str(), &existing);
    // Classes are registered on first use. One of the same name with another procedure is
    // replaced, since its windows would not be bound through InitWndProc.
    if (!registered || existing.lpfnWndProc != &TWinControl::InitWndProc) {
        if (registered) UnregisterClassW(params.WinClassName.c_str(), nullptr);
        WNDCLASSW wc = params.WindowClass;
        wc.lpfnWndProc = &TWinControl::InitWndProc;
        wc.lpszClassName = params.WinClassName.c_str();
        if (!RegisterClassW(&wc))
            throw EInvalidOperation(u"Cannot register the window class " + params.WinClassName);
    }
    // InitWndProc picks this up inside CreateWindowExW. The scope exit clears it even when
    // creation throws or fails before the first message, so no later window is bound by mistake.
    g_creationControl = this;
    {
        const rtl::ScopeExit cleanUp([&] { g_creationControl = nullptr; });
        CreateWindowHandle(params);
    }
    if (!handle_) throw EInvalidOperation(u"Cannot create the window of '" + Name() + u"'");
    // A child without an identifier gets one from its handle, cut to 31 bits so it stays positive:
    // 0x80012345 gives 0x12345.
    if ((GetWindowLongPtrW(handle_, GWL_STYLE) & WS_CHILD) && GetWindowLongPtrW(handle_, GWLP_ID) == 0)
        SetWindowLongPtrW(handle_, GWLP_ID, LONG_PTR(reinterpret_cast<std::uintptr_t>(handle_) & 0x7FFFFFFF));
    // From here on the window holds the text, and GetTextBuf reads it there until DestroyWnd
    // copies it back.
    text_.clear();
    RECT r;
    // The window may have chosen another size or place than it was asked for, so the real bounds
    // are read back. They come in screen coordinates, and a child's are mapped to its parent.
    GetWindowRect(handle_, &r);
    if (GetWindowLongPtrW(handle_, GWL_STYLE) & WS_CHILD)
        MapWindowPoints(nullptr, GetParent(handle_), reinterpret_cast<POINT*>(&r), 2);
    TControl::UpdateBoundsRect({r.left, r.top, r.right, r.bottom});
    Perform(WM_SETFONT, WPARAM(Font()->Handle()), 1);
    if (AutoSize()) AdjustSize();
}

void TWinControl::CreateWindowHandle(const TCreateParams& p) {
    HWND h = CreateWindowExW(p.ExStyle, p.WinClassName.c_str(), p.Caption.c_str(), p.Style, p.X, p.Y, p.Width,
                             p.Height, p.WndParent, nullptr, p.WindowClass.hInstance, p.Param);
    // Normally InitWndProc has set handle_ by now, and this step is skipped.
    if (h && !handle_) {
        // A window class whose procedure never ran ours (subclassed system classes).
        handle_ = h;
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(objectInstance_));
        SetPropW(h, kControlProp, this);
    }
}

void TWinControl::CreateHandle() {
    if (!handle_) {
        // The flag covers the whole creation, and the scope exit removes it even if CreateWnd
        // throws.
        controlState_.Include(csCreating);
        const rtl::ScopeExit cleanUp([&] { controlState_.Exclude(csCreating); });
        CreateWnd();
    }
    // Windows may be created in another order than the list has, so the siblings are put in list
    // order again.
    if (parent_) parent_->RestoreZOrder();
    for (TControl* c : controls_)
        c->UpdateAnchorRules();
    for (TWinControl* c : winControls_)
        c->UpdateAnchorRules();
}

// Puts the child windows that exist in the order of the list (the last on top).
void TWinControl::RestoreZOrder() {
    if (!handle_) return;
    // Each window is placed behind the one before it. For the list A, B, C the loop puts C on top,
    // B behind C and A behind B. Children without a window are passed over and find their place
    // when they get one.
    HWND above = HWND_TOP;
    for (auto it = winControls_.rbegin(); it != winControls_.rend(); ++it) {
        if (!(*it)->handle_) continue;
        SetWindowPos((*it)->handle_, above, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING);
        above = (*it)->handle_;
    }
}

void TWinControl::DestroyWnd() {
    // The text must be read before the window goes, as the next CreateParams uses it for the
    // caption.
    text_ = GetTextBuf();
    DestroyWindowHandle();
}

void TWinControl::DestroyWindowHandle() {
    controlState_.Include(csDestroyingHandle);
    // Kept in a local because WMNCDestroy clears handle_ while DestroyWindow is running. The
    // property is removed first, so FindControl no longer finds a control whose window is going.
    HWND h = handle_;
    if (h) {
        RemovePropW(h, kControlProp);
        DestroyWindow(h);
    }
    controlState_.Exclude(csDestroyingHandle);
    handle_ = nullptr;
    showing_ = false;
}

void TWinControl::DestroyHandle() {
    if (!handle_) return;
    // Children go first and one by one. If the system took them down with the parent, their
    // DestroyWnd would not run and their texts would be lost.
    for (TWinControl* c : winControls_)
        c->DestroyHandle();
    DestroyWnd();
}

// Goes through a message, so a descendant can handle the re-creation itself. Without a window
// nothing happens, as the next creation reads the current settings anyway.
void TWinControl::RecreateWnd() {
    if (handle_) Perform(CM_RECREATEWND, 0, 0);
}

void TWinControl::CMRecreateWnd(TMessage&) {
    // The focus inside the re-created windows goes back to the control that had it.
    TWinControl* focused = nullptr;
    if (HWND f = GetFocus(); f && (f == handle_ || IsChild(handle_, f))) {
        // The focus can be in an inner window that belongs to no control, so the search climbs to
        // the nearest one that does. The control object outlives its window, which is why it is
        // remembered rather than the handle.
        while (f && !FindControl(f))
            f = GetParent(f);
        focused = FindControl(f);
    }
    controlState_.Include(csRecreating);
    {
        const rtl::ScopeExit cleanUp([&] { controlState_.Exclude(csRecreating); });
        DestroyHandle();
        // Makes the windows again just for controls that should be showing; others get theirs when
        // needed.
        UpdateControlState();
    }
    // The control may have no window after the re-creation, and then the focus is left alone.
    if (focused && focused->handle_) ::SetFocus(focused->handle_);
}

// Has no effect while a parent control is set. Between two real windows the live window is moved
// over; to or from null it is destroyed, and made again if it should show.
void TWinControl::SetParentWindow(HWND wnd) {
    if (parent_ || wnd == parentWindow_) return;
    if (handle_ && parentWindow_ && wnd) {
        ::SetParent(handle_, wnd);
        parentWindow_ = wnd;
    } else {
        DestroyHandle();
        parentWindow_ = wnd;
    }
    UpdateControlState();
}

void TWinControl::UpdateShowing() {
    const bool show =
        visible_ && !controlState_.Contains(csReadingState) && (parent_ || ShowsWithoutParent());
    if (show) {
        if (!handle_) CreateHandle();
        // Works on a copy, because creating or showing a child can run handlers that change the
        // list.
        const auto children = winControls_;
        for (TWinControl* c : children)
            c->UpdateShowing();
    }
    // Comes after the children, so a window appears with its children already in place. A hidden
    // control keeps its window and its children are not visited; showing_ makes sure the message
    // is sent just on a change.
    if (handle_ && showing_ != show) {
        showing_ = show;
        Perform(CM_SHOWINGCHANGED, 0, 0);
    }
}

// Climbs to the top and gives up at the first ancestor that is not showing, since nothing below it
// can be seen. That ancestor's own UpdateShowing reaches this control later.
void TWinControl::UpdateControlState() {
    TWinControl* c = this;
    while (c->parent_) {
        c = c->parent_;
        if (!c->Showing()) return;
    }
    if (c->ShowsWithoutParent()) UpdateShowing();
}

void TWinControl::CMShowingChanged(TMessage&) {
    SetWindowPos(handle_, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE |
                     (showing_ ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void TWinControl::CMVisibleChanged(TMessage& m) {
    if (!visible_) vcl::ForgetHidden(this);
    if (!IsDesigning()) UpdateControlState();
    (void)m;
}

void TWinControl::CMEnabledChanged(TMessage& m) {
    if (!Enabled()) vcl::ForgetHidden(this);
    if (handle_ && !IsDesigning()) EnableWindow(handle_, Enabled());
    TControl::CMEnabledChanged(m);
}

// ---- Children ----

TControl* TWinControl::Controls(Integer index) const {
    const Integer n = Integer(controls_.size());
    if (index < 0 || index >= ControlCount()) throw EListError::IndexOutOfBounds(index);
    // Windowless children come first, windowed ones after them. With two windowless children,
    // index 3 is winControls_[1].
    return index < n ? controls_[std::size_t(index)] : winControls_[std::size_t(index - n)];
}

Integer TWinControl::IndexOfControl(TControl* control) const {
    for (Integer i = 0; i < ControlCount(); ++i)
        if (Controls(i) == control) return i;
    return -1;
}

// Follows the parent chain upwards, so a control contains itself and null gives false.
bool TWinControl::ContainsControl(TControl* control) const {
    while (control && control != this)
        control = control->parent_;
    return control != nullptr;
}

TControl* TWinControl::FindChildControl(const UnicodeString& name) const {
    for (Integer i = 0; i < ControlCount(); ++i)
        if (TControl* c = Controls(i); rtl::SameText(c->Name(), name)) return c;
    return nullptr;
}

void TWinControl::InsertControl(TControl* control) {
    ValidateInsert(control);
    if (auto* w = dynamic_cast<TWinControl*>(control)) {
        w->parentWindow_ = nullptr;
        // A window made under an earlier parent is dropped, and UpdateControlState below makes a
        // new one in this parent if it should show.
        if (w->handle_) w->DestroyHandle();
        winControls_.push_back(w);
        tabList_.push_back(w);
    } else {
        controls_.push_back(control);
    }
    // Must be set before the messages below, with which the child takes over its parent's font,
    // colour and hint setting.
    control->parent_ = this;
    if (control->parentFont_) control->Perform(CM_PARENTFONTCHANGED, 0, 0);
    if (control->parentColor_) control->Perform(CM_PARENTCOLORCHANGED, 0, 0);
    if (control->parentShowHint_) control->Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
    Perform(CM_CONTROLLISTCHANGE, WPARAM(control), 1);
    if (auto* w = dynamic_cast<TWinControl*>(control))
        w->UpdateControlState();
    else
        control->Invalidate();
    control->UpdateAnchorRules();
    AlignControl(control);
}

// Unlinks the child without deleting it, so ownership stays where it was. A control whose parent
// is another one is ignored.
void TWinControl::RemoveControl(TControl* control) {
    if (control->parent_ != this) return;
    // Sent while the child is still in the list, so a receiver can still find it there.
    Perform(CM_CONTROLLISTCHANGE, WPARAM(control), 0);
    vcl::ForgetHidden(control);
    TWinControl* root = RootControl();
    if (auto* w = dynamic_cast<TWinControl*>(control)) {
        if (root->activeControl_ && w->ContainsControl(root->activeControl_)) root->activeControl_ = nullptr;
        if (root->focusedControl_ && w->ContainsControl(root->focusedControl_)) {
            if (w->handle_ && GetFocus() && IsChild(w->handle_, GetFocus())) {
            }
            root->focusedControl_ = this;
        }
        // Done while parent_ is still set and the child is listed, so handlers run by the
        // destruction see a complete tree.
        w->DestroyHandle();
        EraseValue(winControls_, w);
        EraseValue(tabList_, w);
    } else {
        // The area is marked for repainting before the link to the parent is cut, as a windowless
        // control is drawn in the parent's window.
        control->Invalidate();
        EraseValue(controls_, control);
    }
    if (mouseControl_ == control) mouseControl_ = nullptr;
    control->parent_ = nullptr;
    if (!IsDestroying()) Realign();
}

// Stops at the first child that answers with a result other than 0, so a child can end the round
// by handling the message.
void TWinControl::Broadcast(TMessage& m) {
    for (Integer i = 0; i < ControlCount(); ++i) {
        Controls(i)->WindowProc(m);
        if (m.Result != 0) return;
    }
}

void TWinControl::NotifyControls(UINT msg) {
    TMessage m{msg, 0, 0, 0};
    Broadcast(m);
}

TControl* TWinControl::ControlAtPos(TPoint pos, bool allowDisabled, bool allowWinControls, bool allLevels) {
    auto hit = [&](TControl* c) {
        // Each child is tested in its own coordinates: the point (50, 30) over a child at (40, 20)
        // becomes (10, 10). CM_HITTEST lets a child refuse points inside its rectangle.
        const TPoint p{pos.X - c->left_, pos.Y - c->top_};
        return c->ClientRect().Contains(p) && c->visible_ && (c->Enabled() || allowDisabled) &&
               c->Perform(CM_HITTEST, 0, PointToLParam(p.X, p.Y)) != 0;
    };
    TControl* found = nullptr;
    // Child windows lie above anything drawn in this window, so they are asked first. Both lists
    // run backwards because the last entry is on top.
    if (allowWinControls)
        for (auto it = winControls_.rbegin(); it != winControls_.rend() && !found; ++it)
            if (hit(*it)) found = *it;
    for (auto it = controls_.rbegin(); it != controls_.rend() && !found; ++it)
        if (hit(*it)) found = *it;
    if (allLevels)
        if (auto* w = dynamic_cast<TWinControl*>(found)) {
            const TRect cr = w->ClientRect();
            (void)cr;
            // The inner search gets the point relative to the found child; if it finds nothing
            // there, the child itself stays the answer.
            if (TControl* inner = w->ControlAtPos({pos.X - w->left_, pos.Y - w->top_}, allowDisabled,
                                                  allowWinControls, true))
                found = inner;
        }
    return found;
}

// Among siblings, the list decides and the windows follow it through RestoreZOrder, so the order
// also holds for windows not yet created. The end of the list is the top.
void TWinControl::SetZOrder(bool topMost) {
    if (!parent_) {
        if (handle_)
            SetWindowPos(handle_, topMost ? HWND_TOP : HWND_BOTTOM, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return;
    }
    auto& list = parent_->winControls_;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return;
    list.erase(it);
    if (topMost)
        list.push_back(this);
    else
        list.insert(list.begin(), this);
    parent_->RestoreZOrder();
}

void TWinControl::SetZOrderPosition(Integer position) {
    if (!parent_) return;
    auto& list = parent_->winControls_;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return;
    list.erase(it);
    // The control is already out of the list, so the size is one less. With three siblings a
    // position of 5 becomes 2, the top, and 0 is the bottom.
    position = std::clamp<Integer>(position, 0, Integer(list.size()));
    list.insert(list.begin() + position, this);
    parent_->RestoreZOrder();
}

// ---- Text ----

UnicodeString TWinControl::GetTextBuf() {
    if (!handle_) return text_;
    const int len = GetWindowTextLengthW(handle_);
    // One more place than the text needs, since GetWindowTextW also writes a terminating null. The
    // string is then cut to what was really copied.
    UnicodeString s(std::size_t(len) + 1, u'\0');
    const int got = GetWindowTextW(handle_, s.data(), len + 1);
    s.resize(std::size_t(std::max(0, got)));
    return s;
}

void TWinControl::SetTextBuf(const UnicodeString& text) {
    TControl::SetTextBuf(text);
}

void TWinControl::CMTextChanged(TMessage& m) {
    DefaultHandler(m);
}

// ---- Message path ----

void TWinControl::MainWndProc(TMessage& m) {
    // The outermost point of the message path. Exceptions stop here so that they do not run
    // through the system's call; they pass on just when there is no application object.
    try {
        WindowProc(m);
    } catch (...) {
        if (Application)
            Application->HandleException(this);
        else
            throw;
    }
}

void TWinControl::WndProc(TMessage& m) {
    switch (m.Msg) {
    case WM_SETFOCUS:
        // The root may refuse the focus change, and then the control does not see the message.
        if (TWinControl* root = RootControl(); !root->SetFocusedControl(this)) return;
        break;
    case WM_KILLFOCUS:
        if (controlState_.Contains(csFocusing)) return;
        break;
    case WM_NCHITTEST:
        TControl::WndProc(m);
        // A window that lets the pointer through still has to catch it where one of its windowless
        // children lies, or that child would get no mouse messages.
        if (m.Result == HTTRANSPARENT && handle_) {
            POINT p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
            ::ScreenToClient(handle_, &p);
            if (ControlAtPos({p.x, p.y}, false)) m.Result = HTCLIENT;
        }
        return;
    case WM_MOUSELEAVE:
        // The system reports leaving once per request, so the flag is cleared and TrackMouse asks
        // again at the next move.
        trackingLeave_ = false;
        if (TControl* mc = vcl::MouseControl(); mc && (mc == this || mc->parent_ == this))
            TrackMouse(nullptr);
        break;
    case WM_CANCELMODE:
        if (TControl* cc = vcl::CaptureControl(); cc && cc->parent_ == this) cc->Perform(WM_CANCELMODE, 0, 0);
        break;
    default:
        // Wheel messages are left out: they carry screen coordinates, where the other mouse
        // messages have client ones.
        if (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST && m.Msg != WM_MOUSEWHEEL &&
            m.Msg != WM_MOUSEHWHEEL) {
            TControl* target = MouseTarget(m);
            if (m.Msg == WM_MOUSEMOVE) TrackMouse(target ? target : this);
            // If a windowless child takes the message, this control's own handlers do not see it.
            if (target && IsControlMouseMsg(m)) {
                if (m.Result == 0 && handle_) DefWindowProcW(handle_, m.Msg, m.WParam, m.LParam);
                return;
            }
        } else if (m.Msg >= WM_KEYFIRST && m.Msg <= WM_KEYLAST) {
            if (Dragging()) return;
        }
        break;
    }
    TControl::WndProc(m);
}

// The windowless child a mouse message is for: the one holding the capture, else the one under
// the point; null for the window itself.
TControl* TWinControl::MouseTarget(TMessage& m) {
    // While this window holds the capture, the capturing child gets the message even with the
    // pointer outside it. If no child holds it, the message is for the window itself.
    if (handle_ && GetCapture() == handle_) {
        TControl* cc = vcl::CaptureControl();
        return cc && cc->parent_ == this ? cc : nullptr;
    }
    const POINT p = PointOfMessage(m);
    return ControlAtPos({p.x, p.y}, false);
}

bool TWinControl::IsControlMouseMsg(TMessage& m) {
    TControl* c = MouseTarget(m);
    if (!c) return false;
    const POINT p = PointOfMessage(m);
    // The child expects coordinates relative to its own corner, so its position is taken off.
    m.Result = c->Perform(m.Msg, m.WParam, PointToLParam(p.x - c->left_, p.y - c->top_));
    return true;
}

// The pointer is over `target` (this window or one of its windowless children; null: it left).
void TWinControl::TrackMouse(TControl* target) {
    TControl* old = vcl::MouseControl();
    if (target && handle_ && !trackingLeave_) {
        TRACKMOUSEEVENT tme;
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = handle_;
        trackingLeave_ = TrackMouseEvent(&tme) != 0;
    }
    if (old == target) return;
    // Stored before the two messages, so their handlers already see the new state. A leave handler
    // may change it again, which is why the enter message checks it once more.
    vcl::SetMouseControl(target);
    if (old) old->Perform(CM_MOUSELEAVE, 0, LPARAM(old));
    if (target && vcl::MouseControl() == target) target->Perform(CM_MOUSEENTER, 0, LPARAM(target));
}

void TWinControl::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_PAINT:
        return WMPaint(m);
    case WM_ERASEBKGND:
        return WMEraseBkgnd(m);
    case WM_SETFOCUS:
        return WMSetFocus(m);
    case WM_KILLFOCUS:
        return WMKillFocus(m);
    case WM_WINDOWPOSCHANGED:
        return WMWindowPosChanged(m);
    case WM_SIZE:
        return WMSize(m);
    case WM_MOVE:
        return WMMove(m);
    case WM_KEYDOWN:
        return WMKeyDown(m);
    case WM_SYSKEYDOWN:
        return WMSysKeyDown(m);
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return WMKeyUp(m);
    case WM_CHAR:
        return WMChar(m);
    case WM_MOUSEWHEEL:
        return WMMouseWheel(m);
    case WM_SETCURSOR:
        return WMSetCursor(m);
    case WM_COMMAND:
        return WMCommand(m);
    case WM_NOTIFY:
        return WMNotify(m);
    case WM_DRAWITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
        return WMReflected(m);
    case WM_CONTEXTMENU: {
        if (m.Result != 0) return;
        // A request from the keyboard comes with (-1, -1) and has no point to look for a child at,
        // so it goes straight to this control.
        if (handle_ && !(GET_X_LPARAM(m.LParam) == -1 && GET_Y_LPARAM(m.LParam) == -1)) {
            POINT p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
            ::ScreenToClient(handle_, &p);
            if (TControl* c = ControlAtPos({p.x, p.y}, false))
                m.Result = c->Perform(WM_CONTEXTMENU, 0, m.LParam);
        }
        if (m.Result == 0) WMContextMenu(m);
        return;
    }
    case WM_NCDESTROY:
        return WMNCDestroy(m);
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN:
        return CNKeyDown(m);
    case CN_CHAR:
    case CN_SYSCHAR:
        return CNChar(m);
    case CM_DIALOGKEY:
        return CMDialogKey(m);
    case CM_DIALOGCHAR:
        return CMDialogChar(m);
    case CM_CHILDKEY:
        return CMChildKey(m);
    case CM_ENTER:
        return CMEnter(m);
    case CM_EXIT:
        return CMExit(m);
    case CM_FOCUSCHANGED:
        return CMFocusChanged(m);
    case CM_SHOWINGCHANGED:
        return CMShowingChanged(m);
    case CM_VISIBLECHANGED:
        return CMVisibleChanged(m);
    case CM_ENABLEDCHANGED:
        return CMEnabledChanged(m);
    case CM_FONTCHANGED:
        return CMFontChanged(m);
    case CM_COLORCHANGED:
        return CMColorChanged(m);
    case CM_SHOWHINTCHANGED:
        return NotifyControls(CM_PARENTSHOWHINTCHANGED);
    case CM_TEXTCHANGED:
        return CMTextChanged(m);
    case CM_RECREATEWND:
        return CMRecreateWnd(m);
    case CM_INVALIDATE:
        return CMInvalidate(m);
    default:
        return TControl::Dispatch(m);
    }
}

void TWinControl::DefaultHandler(TMessage& m) {
    if (!handle_) return TControl::DefaultHandler(m);
    switch (m.Msg) {
    case WM_CONTEXTMENU:
        // The parent controls are asked here; the default procedure would ask their windows again.
        if (parent_) {
            m.Result = parent_->Perform(m.Msg, m.WParam, m.LParam);
            return;
        }
        break;
    case WM_MOUSEWHEEL:
        if (parent_) return;
        break;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        // The system asks the parent for colours, but the child knows them. The message goes back
        // to the child's window as its CN_ form, and the child answers in the cases below.
        m.Result = SendMessageW(reinterpret_cast<HWND>(m.LParam), CN_BASE + m.Msg, m.WParam, m.LParam);
        return;
    case CN_CTLCOLORMSGBOX:
    case CN_CTLCOLOREDIT:
    case CN_CTLCOLORLISTBOX:
    case CN_CTLCOLORBTN:
    case CN_CTLCOLORDLG:
    case CN_CTLCOLORSCROLLBAR:
    case CN_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(m.WParam);
        SetTextColor(dc, ColorToRGB(Font()->Color()));
        SetBkColor(dc, ColorToRGB(brush_->Color()));
        // The brush stays the control's property; the system just paints with it and must not
        // delete it.
        m.Result = LRESULT(brush_->Handle());
        return;
    }
    case WM_PAINT:
        // Painted by PaintWindow's descendants; the default procedure only validates. A
        // subclassed window class (the edit) paints itself into the given DC.
        if (m.WParam && defWndProc_ == &DefWindowProcW) return;
        break;
    default:
        // The library's own CN_ and CM_ messages end here, as the system's procedure has no use
        // for them.
        if (m.Msg >= CN_BASE && m.Msg < CN_BASE + 0x400) return;
        if (m.Msg >= CM_BASE && m.Msg < CN_BASE) return;
        break;
    }
    // The procedure saved by CreateWnd: for a subclassed system class its own, so an edit still
    // does its editing here.
    m.Result = CallWindowProcW(defWndProc_, handle_, m.Msg, m.WParam, m.LParam);
}

void TWinControl::WMNCDestroy(TMessage& m) {
    if (handle_) vcl::FreeDeviceContexts(handle_);
    // Runs before handle_ is cleared, because DefaultHandler needs it for the window's own
    // procedure. This path also serves a window the system destroys by itself.
    DefaultHandler(m);
    if (handle_) RemovePropW(handle_, kControlProp);
    handle_ = nullptr;
    showing_ = false;
    trackingLeave_ = false;
}

void TWinControl::WMWindowPosChanged(TMessage& m) {
    if (handle_ && m.LParam) {
        RECT r;
        GetWindowRect(handle_, &r);
        if (GetWindowLongPtrW(handle_, GWL_STYLE) & WS_CHILD)
            MapWindowPoints(nullptr, GetParent(handle_), reinterpret_cast<POINT*>(&r), 2);
        // The bounds are stored before the default handling, since the default procedure sends
        // WM_SIZE and WM_MOVE from there and WMSize lays out the children.
        UpdateBoundsRect({r.left, r.top, r.right, r.bottom});
    }
    DefaultHandler(m);
}

void TWinControl::WMSize(TMessage& m) {
    DefaultHandler(m);
    Realign();
    if (!IsLoading()) Resize();
}

void TWinControl::WMMove(TMessage& m) {
    DefaultHandler(m);
}

void TWinControl::UpdateBoundsRect(const TRect& r) {
    TControl::UpdateBoundsRect(r);
}

// ---- Reflection ----

void TWinControl::WMCommand(TMessage& m) {
    // The handle is 0 for menu and accelerator commands, which then take the default way. The test
    // against this control keeps it from sending the message to itself.
    if (TWinControl* c = FindControl(reinterpret_cast<HWND>(m.LParam)); c && c != this) {
        m.Result = c->Perform(CN_BASE + m.Msg, m.WParam, m.LParam);
        return;
    }
    DefaultHandler(m);
}

void TWinControl::WMNotify(TMessage& m) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(m.LParam);
    if (hdr)
        if (TWinControl* c = FindControl(hdr->hwndFrom); c && c != this) {
            m.Result = c->Perform(CN_NOTIFY, m.WParam, m.LParam);
            return;
        }
    DefaultHandler(m);
}

void TWinControl::WMReflected(TMessage& m) {
    HWND from = nullptr;
    // A draw request names its window inside the structure, a scroll message in LParam. A window's
    // own scroll bars give 0 there and are handled by the window itself.
    if (m.Msg == WM_DRAWITEM) {
        if (const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(m.LParam)) from = dis->hwndItem;
    } else {
        from = reinterpret_cast<HWND>(m.LParam);
    }
    if (TWinControl* c = FindControl(from); c && c != this) {
        m.Result = c->Perform(CN_BASE + m.Msg, m.WParam, m.LParam);
        return;
    }
    DefaultHandler(m);
}

// ---- Colour and font ----

void TWinControl::CMColorChanged(TMessage& m) {
    TControl::CMColorChanged(m);
    // The brush gets the new colour before the children are told, so it matches if one of them
    // repaints at once.
    brush_->SetColor(Color());
    NotifyControls(CM_PARENTCOLORCHANGED);
}

void TWinControl::CMFontChanged(TMessage& m) {
    TControl::CMFontChanged(m);
    if (handle_) Perform(WM_SETFONT, WPARAM(Font()->Handle()), 0);
    NotifyControls(CM_PARENTFONTCHANGED);
}

// ---- Cursor ----

void TWinControl::WMSetCursor(TMessage& m) {
    // The hit code is a signed 16-bit number in the low word; without the cast to short, -1 would
    // be read as 65535.
    if (reinterpret_cast<HWND>(m.WParam) == handle_ && LRESULT(short(LOWORD(DWORD(m.LParam)))) == HTCLIENT) {
        // A cursor set for the whole screen wins over the child's and the control's own.
        if (vcl::ScreenCursor() != crDefault) {
            vcl::ShowCursorFor(handle_, vcl::ScreenCursor());
            m.Result = 1;
            return;
        }
        TCursor cursor = crDefault;
        POINT p;
        GetCursorPos(&p);
        ::ScreenToClient(handle_, &p);
        // The child under the pointer is asked first, then this control. If both say crDefault,
        // the default handler chooses the cursor.
        if (TControl* c = ControlAtPos({p.x, p.y}, false)) cursor = c->Cursor();
        if (cursor == crDefault) cursor = Cursor();
        if (cursor != crDefault) {
            vcl::ShowCursorFor(handle_, cursor);
            m.Result = 1;
            return;
        }
    }
    DefaultHandler(m);
}
