// The hint window and the hint manager.

#include "platform/vcl/Hints.h"

#include "platform/vcl/ActnList.h"
#include "platform/win/ObjectInstance.h"
#include "platform/win/WindowBackend.h"

#include <algorithm>

// Decides when a control's hint appears, then draws it. Messages from the application's loop enter
// ProcessMessage, which finds the control under a moving pointer and passes it to
// HintMouseMessage; that picks the hint control and starts a pause timer. When the timer fires,
// ActivateHint lets the control, its action and OnShowHint edit or refuse the hint, places the
// window and sets the same timer to hide it or ask again. hintControl_, hintCursorRect_ and
// hintActive_ carry the state between these steps, and CancelHint ends the cycle.
ZOLV_CLASS_IMPL(THintWindow)

namespace {

THintManager* g_manager = nullptr;
constexpr UINT_PTR kHintTimer = 1;
// The text's distance from the window's border.
constexpr Integer kPadX = 4, kPadY = 2;

bool IsMouseMessage(UINT msg) {
    return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST;
}

// Messages that end a hint: keys, clicks and wheel, activation, commands.
bool IsHintCancelMessage(UINT msg) {
    // Strictly above WM_MOUSEMOVE: a plain move must not cancel, since moves are what bring hints
    // up.
    return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg > WM_MOUSEMOVE && msg <= WM_MOUSELAST) ||
           msg == WM_NCLBUTTONDOWN || msg == WM_NCMBUTTONDOWN || msg == WM_ACTIVATE || msg == CM_ACTIVATE ||
           msg == CM_DEACTIVATE || msg == WM_COMMAND || msg == CM_APPKEYDOWN || msg == CM_APPSYSCOMMAND;
}

// The control whose hint shows for a control under the pointer: the first of it and its parents
// with ShowHint.
TControl* GetHintControl(TControl* control) {
    while (control && !control->ShowHint())
        control = control->Parent();
    if (control && control->IsDesigning()) return nullptr;
    return control;
}

// A control's hint, or its nearest parent's when it has none.
UnicodeString GetHint(TControl* control) {
    // Looks at the text alone, not at ShowHint, so a button with ShowHint but an empty Hint shows
    // its panel's text.
    for (; control; control = control->Parent())
        if (!control->Hint().empty()) return control->Hint();
    return {};
}

// The process's hint window class; the serial tells managers that it changed.
struct HintWindowClassInfo {
    vcl::THintWindowClass make;
    // Starts at 1 because a manager stores 0 for a window that did not come from this factory.
    unsigned serial = 1;
};
HintWindowClassInfo& HintWindowClassState() {
    static HintWindowClassInfo state;
    return state;
}

TRect ScreenRectOf(TControl* control, const TRect& clientRect) {
    const TPoint o = control->ClientOrigin();
    return Rect(clientRect.Left + o.X, clientRect.Top + o.Y, clientRect.Right + o.X, clientRect.Bottom + o.Y);
}

} // namespace

// "Open|Opens a file" gives "Open" here and "Opens a file" from GetLongHint; without a bar both
// return the whole text. "|Opens a file" gives an empty short hint, for which ActivateHint shows
// no window.
UnicodeString GetShortHint(const UnicodeString& hint) {
    const auto bar = hint.find(u'|');
    return bar == UnicodeString::npos ? hint : hint.substr(0, bar);
}

UnicodeString GetLongHint(const UnicodeString& hint) {
    const auto bar = hint.find(u'|');
    return bar == UnicodeString::npos ? hint : hint.substr(bar + 1);
}

THintManager* vcl::HintManager() {
    return g_manager;
}
// Keeps a plain pointer without ownership; the manager's destructor clears it if it is still the
// installed one.
void vcl::SetHintManager(THintManager* manager) {
    g_manager = manager;
}
vcl::THintWindowClass vcl::SetHintWindowClass(THintWindowClass windowClass) {
    auto& state = HintWindowClassState();
    THintWindowClass previous = std::move(state.make);
    state.make = std::move(windowClass);
    // The new serial makes ActivateHint replace its window at the next hint; one already on screen
    // stays as it is.
    ++state.serial;
    return previous;
}

// ---- THintWindow ----

THintWindow::THintWindow(TComponent* owner) : TCustomControl(owner) {
    visible_ = false;
    SetColor(clInfoBk);
    Font()->SetColor(clInfoText);
}

void THintWindow::CreateParams(TCreateParams& params) {
    TCustomControl::CreateParams(params);
    params.Style = WS_POPUP | WS_BORDER;
    params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
    params.WindowClass.style |= CS_SAVEBITS;
    params.WndParent = nullptr;
}

void THintWindow::Dispatch(TMessage& m) {
    if (m.Msg == WM_NCHITTEST) {
        // Clicks pass to the window under the hint.
        m.Result = HTTRANSPARENT;
        return;
    }
    TCustomControl::Dispatch(m);
}

TRect THintWindow::CalcHintRect(Integer maxWidth, const UnicodeString& hint, void*) {
    // Wraps the text in the width left after padding. A text measured at 60 by 13 gives a window
    // of 70 by 19: 60 + 8 + 2 and 13 + 4 + 2. Paint uses the same font, padding and wrapping
    // flags, so a change to one side must be made to the other.
    TRect r = Rect(0, 0, std::max<Integer>(maxWidth - 2 * kPadX, 1), 0);
    UnicodeString text = hint;
    Canvas()->Font()->Assign(Font());
    Canvas()->TextRect(r, text, {tfCalcRect, tfWordBreak, tfNoPrefix, tfLeft});
    // The border (one pixel each side) and the padding around the text.
    return Rect(0, 0, r.Width() + 2 * kPadX + 2, r.Height() + 2 * kPadY + 2);
}

void THintWindow::ActivateHint(const TRect& rect, const UnicodeString& hint) {
    ActivateHintData(rect, hint, nullptr);
}

void THintWindow::ActivateHintData(const TRect& rect, const UnicodeString& hint, void*) {
    text_ = hint;
    SetBoundsRect(rect);
    if (!HandleAllocated()) {
        HandleNeeded();
        win::SetWindowRole(Handle(), win::WindowRole::Tooltip);
    }
    SetWindowPos(Handle(), HWND_TOPMOST, rect.Left, rect.Top, rect.Width(), rect.Height(), SWP_NOACTIVATE);
    // The text may have changed while the bounds stayed the same, so a repaint is requested
    // explicitly; Update then paints without waiting for the message loop.
    Invalidate();
    Show();
    Update();
}

void THintWindow::ReleaseHint() {
    Hide();
}

void THintWindow::Paint() {
    TCanvas* c = Canvas();
    const TRect all = ClientRect();
    // The last paint left the brush clear; setting a colour makes it solid again (see Graphics.h),
    // which FillRect needs.
    c->Brush()->SetColor(Color());
    c->FillRect(all);
    c->Font()->Assign(Font());
    // Clear again, so that the text does not paint its own background.
    c->Brush()->SetStyle(bsClear);
    TRect r = Rect(all.Left + kPadX, all.Top + kPadY, all.Right - kPadX, all.Bottom - kPadY);
    UnicodeString text = text_;
    c->TextRect(r, text, {tfWordBreak, tfNoPrefix, tfLeft});
}

// ---- THintManager ----

THintManager::THintManager() {
    // The callback holds this manager's address, so the window must not outlive it; the destructor
    // deallocates it.
    timerWindow_ = AllocateHWnd([this](TMessage& m) {
        if (m.Msg == WM_TIMER && m.WParam == kHintTimer) {
            TimerExpired();
            m.Result = 0;
            return;
        }
        m.Result = DefWindowProcW(timerWindow_, m.Msg, m.WParam, m.LParam);
    });
}

THintManager::~THintManager() {
    // Unregistered first, so that nothing running while the window is destroyed can reach this
    // manager through vcl::HintManager.
    if (g_manager == this) g_manager = nullptr;
    StopTimer();
    window_.reset();
    DeallocateHWnd(timerWindow_);
}

void THintManager::SetShowHint(bool v) {
    if (v == showHint_) return;
    showHint_ = v;
    if (!v) CancelHint();
}

void THintManager::StartTimer(Integer ms, TimerMode mode) {
    // Show and Hide share one timer id, so at most one of them is pending and the latest request
    // wins.
    StopTimer();
    timerMode_ = mode;
    // At least 1 ms: a negative pause would turn into a huge unsigned one.
    timerSet_ = SetTimer(timerWindow_, kHintTimer, UINT(std::max<Integer>(ms, 1)), nullptr) != 0;
}

void THintManager::StopTimer() {
    if (!timerSet_) return;
    KillTimer(timerWindow_, kHintTimer);
    timerSet_ = false;
}

void THintManager::TimerExpired() {
    // WM_TIMER repeats until killed, so this makes it fire once. It must come before ActivateHint,
    // which may start the next timer.
    StopTimer();
    if (timerMode_ == TimerMode::Hide) return HideHint();
    POINT p{};
    GetCursorPos(&p);
    ActivateHint({p.x, p.y});
}

void THintManager::RefreshHint() {
    if (!HintShowing() || !hintControl_) return;
    POINT p{};
    GetCursorPos(&p);
    ActivateHint({p.x, p.y});
}

void THintManager::HideHint() {
    if (window_) window_->ReleaseHint();
}

void THintManager::CancelHint() {
    // The timer runs for a hint control, so without one there is nothing to stop here. The pointer
    // is compared and cleared but not dereferenced, which lets ForgetControl call this for a
    // control that is going away.
    if (!hintControl_) return;
    HideHint();
    hintControl_ = nullptr;
    hintActive_ = false;
    StopTimer();
}

void THintManager::ForgetControl(TControl* control) {
    if (control == hintControl_) CancelHint();
}

void THintManager::SetHintText(const UnicodeString& hint) {
    if (hint == hint_) return;
    hint_ = hint;
    if (OnHint) OnHint(nullptr);
}

void THintManager::ProcessMessage(const MSG& msg) {
    // A click or key also ends a hint still waiting for its pause.
    if (IsHintCancelMessage(msg.message) && (hintControl_ || HintShowing())) {
        // CancelHint returns early without a hint control, so HideHint covers a window still on
        // screen in that case.
        CancelHint();
        HideHint();
    }
    if (msg.message != WM_MOUSEMOVE) return;
    // The signed macros keep negative coordinates, which occur on monitors left of or above the
    // primary one.
    POINT screen{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    if (msg.hwnd) ClientToScreen(msg.hwnd, &screen);
    // The hint window lets the pointer through, so the control under it still counts.
    TControl* control = FindDragTarget({screen.x, screen.y}, true);
    if (control && control == window_.get()) return;
    if (!control) {
        SetHintText({});
        CancelHint();
        return;
    }
    // The message's point is relative to the window that received it, while HintMouseMessage
    // expects the control's own client coordinates.
    const TPoint local = control->ScreenToClient({screen.x, screen.y});
    TMessage m{};
    m.Msg = WM_MOUSEMOVE;
    m.WParam = msg.wParam;
    m.LParam = PointToLParam(local.X, local.Y);
    HintMouseMessage(control, m);
}

void THintManager::HintMouseMessage(TControl* control, const TMessage& message) {
    if (!control || !IsMouseMessage(message.Msg)) return;
    const POINT local = PointOfMessage(message);
    const TPoint screen = control->ClientToScreen({local.x, local.y});
    // Done before the ShowHint checks, so the status line's text follows the pointer even when
    // hint windows are off.
    SetHintText(GetLongHint(GetHint(control)));
    TControl* newControl = GetHintControl(FindDragTarget(screen, true));
    if (!newControl || !showHint_) {
        CancelHint();
        return;
    }
    // Moves inside the same area neither restart the pause nor disturb a visible hint.
    if (newControl == hintControl_ && hintCursorRect_.Contains(screen)) return;
    // Saved because CancelHint below clears the flag; it is put back so that the next ActivateHint
    // or move still knows a hint was up.
    const bool wasActive = hintActive_;
    Integer pause = wasActive ? hintShortPause_ : hintPause_;
    newControl->Perform(CM_HINTSHOWPAUSE, wasActive ? 1 : 0, LPARAM(&pause));
    CancelHint();
    hintActive_ = wasActive;
    hintControl_ = newControl;
    // The whole client area for now; ActivateHint narrows it to the CursorRect the control answers
    // with.
    hintCursorRect_ = ScreenRectOf(newControl, newControl->ClientRect());
    StartTimer(pause, TimerMode::Show);
}

void THintManager::ActivateHint(TPoint cursorPos) {
    // The pointer may have left the control during the pause, so the target is looked up again
    // before anything is shown.
    hintActive_ = false;
    if (!showHint_ || !hintControl_ || FindDragTarget(cursorPos, true) == nullptr ||
        GetHintControl(FindDragTarget(cursorPos, true)) != hintControl_)
        return;
    THintInfo info;
    info.HintControl = hintControl_;
    info.HintPos = cursorPos;
    // Below the pointer's arrow.
    info.HintPos.Y += std::max(GetSystemMetrics(SM_CYCURSOR) * 2 / 3, 16);
    info.HintMaxWidth = std::max(GetSystemMetrics(SM_CXSCREEN), 100);
    info.HintColor = hintColor_;
    info.CursorRect = hintControl_->ClientRect();
    info.CursorPos = hintControl_->ScreenToClient(cursorPos);
    info.HintStr = GetShortHint(GetHint(hintControl_));
    info.HideTimeout = hintHidePause_;
    // Handlers below can cancel the hint or choose another control; this copy is what hintControl_
    // is compared with afterwards.
    TControl* control = hintControl_;
    bool canShow = control->Perform(CM_HINTSHOW, 0, LPARAM(&info)) == 0;
    if (canShow && control->ActionLink())
        if (auto* a = dynamic_cast<TCustomAction*>(control->Action())) canShow = a->DoHint(info.HintStr);
    if (canShow && OnShowHint) OnShowHint(info.HintStr, canShow, info);
    if (hintControl_ != control) return; // a handler cancelled the hint or moved it
    hintActive_ = canShow;
    if (canShow && !info.HintStr.empty()) {
        hintCursorRect_ = ScreenRectOf(control, info.CursorRect);
        if (info.HintWindowClass) {
            window_.reset(info.HintWindowClass());
            // Factory serials start at 1, so 0 forces a new default window at the next hint that
            // names no class.
            windowClassSerial_ = 0;
        } else if (!window_ || windowClassSerial_ != HintWindowClassState().serial) {
            const auto& state = HintWindowClassState();
            window_.reset(state.make ? state.make() : new THintWindow(nullptr));
            windowClassSerial_ = state.serial;
        }
        window_->SetColor(info.HintColor);
        TRect r = window_->CalcHintRect(info.HintMaxWidth, info.HintStr, info.HintData);
        r = Rect(info.HintPos.X, info.HintPos.Y, info.HintPos.X + r.Width(), info.HintPos.Y + r.Height());
        // Kept on the work area of the pointer's monitor.
        RECT work{};
        HMONITOR mon = MonitorFromPoint({cursorPos.X, cursorPos.Y}, MONITOR_DEFAULTTONEAREST);
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (mon && GetMonitorInfoW(mon, &mi)) {
            work = mi.rcWork;
            // Right edge first, left edge second: a hint wider than the work area ends up aligned
            // left, with its start readable.
            if (r.Right > work.right) r = Rect(work.right - r.Width(), r.Top, work.right, r.Bottom);
            if (r.Left < work.left) r = Rect(work.left, r.Top, work.left + r.Width(), r.Bottom);
            if (r.Bottom > work.bottom) {
                // Above the pointer instead.
                const Integer h = r.Height();
                // With the pointer at Y 1030 and a height of 20, the hint covers 1008 to 1028,
                // leaving two pixels above the pointer.
                r = Rect(r.Left, cursorPos.Y - h - 2, r.Right, cursorPos.Y - 2);
            }
        }
        window_->ActivateHintData(r, info.HintStr, info.HintData);
        // A reshow time takes precedence over the hide time: the timer then runs ActivateHint
        // again instead of hiding.
        if (info.ReshowTimeout > 0)
            StartTimer(info.ReshowTimeout, TimerMode::Show);
        else
            StartTimer(info.HideTimeout, TimerMode::Hide);
        return;
    }
    if (info.ReshowTimeout > 0)
        StartTimer(info.ReshowTimeout, TimerMode::Show);
    else
        HideHint();
}
