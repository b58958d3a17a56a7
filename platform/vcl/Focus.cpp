// Focus, tab order and the keyboard of windowed controls: CM_ENTER/CM_EXIT bookkeeping at the
// root, dialog keys (Tab, arrows) and the key pre-translation of the message loop.

#include "platform/vcl/ControlsInternal.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ShortCutChain.h"

#include <algorithm>

// ---- Focus ----

TWinControl* TWinControl::RootControl() {
    // A control without a parent is its own root, so the result is not null.
    TWinControl* c = this;
    while (c->parent_)
        c = c->parent_;
    return c;
}

// A hidden or disabled container rules out everything inside it. The test reads the controls' own
// flags, not their windows, so it works before a handle exists.
bool TWinControl::CanFocus() {
    for (TControl* c = this; c; c = c->parent_)
        if (!c->visible_ || !c->Enabled()) return false;
    return true;
}

bool TWinControl::Focused() {
    // The handle is tested first because GetFocus can return null, which would equal the null
    // handle of a control without a window.
    return handle_ && GetFocus() == handle_;
}

void TWinControl::SetFocus() {
    if (!CanFocus()) throw EInvalidOperation(u"Cannot focus a disabled or invisible window");
    TWinControl* root = RootControl();
    // Recorded before the window focus moves, so handlers that run during the move already see the
    // new active control. A root does not name itself.
    if (root != this) root->activeControl_ = this;
    ::SetFocus(Handle());
}

void TWinControl::SetActiveControl(TWinControl* control) {
    if (control == activeControl_) return;
    // A form being built names its control before it shows; the check waits until it does.
    if (control && (!ContainsControl(control) || (showing_ && !control->CanFocus())))
        throw EInvalidOperation(u"Cannot focus a disabled or invisible window");
    activeControl_ = control;
    // The real focus moves only when this window is the active one; otherwise the choice is just
    // recorded. Passing null clears the record and leaves the focus where it is.
    if (control && showing_ && handle_ && GetActiveWindow() == handle_) control->SetFocus();
}

// Moves the enter and exit bookkeeping, not the window focus. Going from x inside A to y inside B
// sends CM_EXIT to x and A, then CM_ENTER to B and y. The control must lie inside this one, as the
// way down is found by climbing from it. False means that the move was refused or that a handler
// redirected it.
bool TWinControl::SetFocusedControl(TWinControl* control) {
    // csFocusing stops re-entry: a handler that focuses the same control again during the walk
    // gets false at once.
    if (!control || control->controlState_.Contains(csFocusing)) return false;
    // This control itself is stored as null, meaning that no child is active.
    activeControl_ = control == this ? nullptr : control;
    control->controlState_.Include(csFocusing);
    const rtl::ScopeExit clear([control] { control->controlState_.Exclude(csFocusing); });
    if (!focusedControl_) focusedControl_ = this;
    if (focusedControl_ != control) {
        // Leave the old chain up to the common container, then enter down to the new control.
        while (focusedControl_ && !focusedControl_->ContainsControl(control)) {
            TWinControl* leaving = focusedControl_;
            // During CM_EXIT focusedControl_ still names the control being left, while during
            // CM_ENTER it already names the one being entered. A changed value after the call
            // therefore shows that a nested call has taken over.
            leaving->Perform(CM_EXIT, 0, 0);
            if (focusedControl_ != leaving) return false; // a handler moved the focus
            focusedControl_ = leaving->parent_;
        }
        if (!focusedControl_) focusedControl_ = this;
        while (focusedControl_ != control) {
            // Climbs from the target to the ancestor directly below focusedControl_, so each pass
            // goes one level down and outer containers are entered before inner ones.
            TWinControl* entering = control;
            while (entering->parent_ != focusedControl_)
                entering = entering->parent_;
            focusedControl_ = entering;
            entering->Perform(CM_ENTER, 0, 0);
            if (focusedControl_ != entering) return false;
        }
    }
    Perform(CM_FOCUSCHANGED, 0, LPARAM(control));
    return true;
}

void TWinControl::CMFocusChanged(TMessage& m) {
    Broadcast(m);
    m.Result = 0;
}

void TWinControl::CMEnter(TMessage&) {
    DoEnter();
}
void TWinControl::CMExit(TMessage&) {
    DoExit();
}
void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
    if (OnExit) OnExit(this);
}

void TWinControl::WMSetFocus(TMessage& m) {
    DefaultHandler(m);
}

void TWinControl::WMKillFocus(TMessage& m) {
    DefaultHandler(m);
}

// ---- Tab order ----

Integer TWinControl::TabOrder() const {
    // The order is the position in the parent's list and is not stored, so moving one control
    // renumbers its siblings. Without a parent, or when not in the list, the result is -1.
    if (!parent_) return -1;
    const auto& list = parent_->tabList_;
    const auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : Integer(it - list.begin());
}

void TWinControl::SetTabOrder(Integer order) {
    if (!parent_) return;
    auto& list = parent_->tabList_;
    const auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return;
    // Taken out first, so the clamp works on the remaining siblings: of three controls two are
    // left, and an order of 9 becomes 2, the end. Negative orders become 0.
    list.erase(it);
    order = std::clamp<Integer>(order, 0, Integer(list.size()));
    list.insert(list.begin() + order, this);
}

void TWinControl::SetTabStop(bool value) {
    if (value == tabStop_) return;
    tabStop_ = value;
    if (handle_) {
        const LONG_PTR style = GetWindowLongPtrW(handle_, GWL_STYLE);
        SetWindowLongPtrW(handle_, GWL_STYLE, value ? (style | WS_TABSTOP) : (style & ~LONG_PTR(WS_TABSTOP)));
    }
    Perform(CM_TABSTOPCHANGED, 0, 0);
}

// Depth first: a control is followed by its own descendants before the next sibling, so A holding
// A1 and A2, then B, gives A, A1, A2, B. The list is appended to, not cleared.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) {
    for (TWinControl* c : tabList_) {
        list.push_back(c);
        c->GetTabOrderList(list);
    }
}

TWinControl* TWinControl::FindNextControl(TWinControl* current, bool goForward, bool checkTabStop,
                                          bool checkParent) {
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    if (list.empty()) return nullptr;
    const Integer count = Integer(list.size());
    auto found = std::find(list.begin(), list.end(), current);
    // An unknown current control starts at the far end, so that the first step wraps: forward from
    // count - 1 to 0, backward from 0 to the last entry.
    Integer start = found == list.end() ? (goForward ? count - 1 : 0) : Integer(found - list.begin());
    Integer i = start;
    // Steps before it looks and stops after the start entry, so each entry is visited once. With
    // three entries and current at 2, forward tries 0, then 1. The current control is not
    // returned, so null means there is no other candidate.
    do {
        if (goForward) {
            if (++i == count) i = 0;
        } else {
            if (i == 0) i = count;
            --i;
        }
        TWinControl* c = list[std::size_t(i)];
        if (c != current && c->CanFocus() && (!checkTabStop || c->tabStop_) &&
            (!checkParent || c->parent_ == this))
            return c;
    } while (i != start);
    return nullptr;
}

// The parent check is the opposite of the tab stop check: Tab reaches tab stops at any depth,
// while arrows move among direct children whether they are tab stops or not. If none qualifies the
// focus stays.
void TWinControl::SelectNext(TWinControl* current, bool goForward, bool checkTabStop) {
    if (TWinControl* next = FindNextControl(current, goForward, checkTabStop, !checkTabStop))
        next->SetFocus();
}

// ---- Keys ----

void TWinControl::KeyDown(Word& key, TShiftState shift) {
    // The key is passed by reference: a handler that sets it to 0 uses it up, and another value
    // replaces it.
    if (OnKeyDown) OnKeyDown(this, key, shift);
}
void TWinControl::KeyPress(WideChar& key) {
    if (OnKeyPress) OnKeyPress(this, key);
}
void TWinControl::KeyUp(Word& key, TShiftState shift) {
    if (OnKeyUp) OnKeyUp(this, key, shift);
}

namespace {
// The control whose key-down the shortcut chain already showed the form's key preview, so the
// WM_KEYDOWN that follows does not show it again.
TWinControl* g_previewedFor = nullptr;
// Compared along with the control, so a WM_KEYDOWN for a different key still gets its preview.
WPARAM g_previewedKey = 0;
// The control that kept the last Enter or Escape as its own (CM_WANTSPECIALKEY), only compared.
TWinControl* g_keptSpecialFor = nullptr;
WPARAM g_keptSpecialKey = 0;
} // namespace

// True means the key is used up. A previewing root gets it first through this same method, and the
// root != this test ends that recursion. A replaced key is written back to the message for whoever
// comes next.
bool TWinControl::DoKeyDown(TMessage& m) {
    if (controlStyle_.Contains(csNoStdEvents)) return false;
    const bool previewed = g_previewedFor == this && g_previewedKey == m.WParam;
    // The mark is good for one message only.
    if (previewed) g_previewedFor = nullptr;
    if (TWinControl* root = RootControl();
        !previewed && root != this && root->PreviewKeys() && root->DoKeyDown(m))
        return true;
    Word key = Word(m.WParam);
    KeyDown(key, KeyDataToShiftState(m.LParam));
    if (key == 0) return true;
    m.WParam = key;
    return false;
}

bool TWinControl::DoKeyPress(TMessage& m) {
    if (controlStyle_.Contains(csNoStdEvents)) return false;
    if (TWinControl* root = RootControl(); root != this && root->PreviewKeys() && root->DoKeyPress(m))
        return true;
    // Read after the root's preview, so a character the form has replaced is the one this control
    // sees.
    WideChar c = WideChar(m.WParam);
    KeyPress(c);
    if (c == 0) return true;
    m.WParam = c;
    return false;
}

bool TWinControl::DoKeyUp(TMessage& m) {
    if (controlStyle_.Contains(csNoStdEvents)) return false;
    if (TWinControl* root = RootControl(); root != this && root->PreviewKeys() && root->DoKeyUp(m))
        return true;
    Word key = Word(m.WParam);
    KeyUp(key, KeyDataToShiftState(m.LParam));
    if (key == 0) return true;
    m.WParam = key;
    return false;
}

void TWinControl::WMKeyDown(TMessage& m) {
    // DefaultHandler gets only keys that no handler used up, with any replacement already in the
    // message.
    if (!DoKeyDown(m)) DefaultHandler(m);
}
void TWinControl::WMSysKeyDown(TMessage& m) {
    if (!DoKeyDown(m)) DefaultHandler(m);
}
void TWinControl::WMKeyUp(TMessage& m) {
    if (!DoKeyUp(m)) DefaultHandler(m);
}
void TWinControl::WMChar(TMessage& m) {
    if (!DoKeyPress(m)) DefaultHandler(m);
}

void TWinControl::WMGetDlgCode(TMessage& m) {
    DefaultHandler(m);
}

void TWinControl::CNKeyDown(TMessage& m) {
    // Taken unless the end is reached: the early returns below leave 1, which makes
    // PreTranslateKeyMessage report the key as handled. In design mode the key goes straight
    // through.
    m.Result = 1;
    if (!IsDesigning()) {
        // Shortcuts first: a key they take never reaches the control.
        TMessage key = m;
        // The shortcut chain gets a copy under the plain WM_ number, because this message arrives
        // with a CN_ one. Its key is copied back afterwards, so a replacement counts for the steps
        // below.
        key.Msg = m.Msg == CN_SYSKEYDOWN ? WM_SYSKEYDOWN : WM_KEYDOWN;
        g_previewedFor = nullptr;
        const vcl::FormKeys keys = vcl::QueryFormKeys(this);
        if (vcl::IsShortCutChain(keys, this, key)) return;
        m.WParam = key.WParam;
        if (keys.form && keys.keyPreview && keys.form != this) {
            g_previewedFor = this;
            g_previewedKey = m.WParam;
        }
        // Climbs the parents through CMChildKey; a nonzero answer from one of them takes the key.
        if (Perform(CM_CHILDKEY, m.WParam, LPARAM(this)) != 0) return;
        // Stays 0 for keys without a dialog meaning, such as letters, which then skip the dialog
        // steps below.
        LRESULT mask = 0;
        switch (m.WParam) {
        case VK_TAB:
            mask = DLGC_WANTTAB;
            break;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
            mask = DLGC_WANTARROWS;
            break;
        case VK_RETURN:
        case VK_ESCAPE:
        case VK_CANCEL:
            mask = DLGC_WANTALLKEYS;
            break;
        }
        g_keptSpecialFor = nullptr;
        // A dialog key stays with the control if it or a parent asks for it, or if its dialog code
        // includes the mask. Otherwise the root may take it: Tab in a control without DLGC_WANTTAB
        // reaches CMDialogKey, which moves the focus and answers 1.
        if (mask != 0 && WantsSpecialKey(m.WParam, m.LParam)) {
            g_keptSpecialFor = this;
            g_keptSpecialKey = m.WParam;
        } else if (mask != 0 && (Perform(WM_GETDLGCODE, 0, 0) & mask) == 0 &&
                   RootControl()->Perform(CM_DIALOGKEY, m.WParam, m.LParam) != 0) {
            return;
        }
    }
    m.Result = 0;
}

// The focused control, or a parent that hosts it (a list with its in-place editor), may keep a
// dialog key for the control.
bool TWinControl::WantsSpecialKey(WPARAM key, LPARAM keyData) {
    for (TWinControl* c = this; c; c = c->parent_)
        if (c->Perform(CM_WANTSPECIALKEY, key, keyData) != 0) return true;
    return false;
}

void TWinControl::CNChar(TMessage& m) {
    m.Result = 1;
    // The character of an Enter or Escape the control kept for itself is its own too.
    const bool kept = g_keptSpecialFor == this && ((g_keptSpecialKey == VK_RETURN && m.WParam == u'\r') ||
                                                   (g_keptSpecialKey == VK_ESCAPE && m.WParam == 27));
    // Dropped at the next character whether it matched or not, so a kept Enter does not affect a
    // later one.
    g_keptSpecialFor = nullptr;
    // A control that asks for characters with DLGC_WANTCHARS gets them directly; for others the
    // root may use them up first.
    if (!kept && !IsDesigning() && (Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) == 0 &&
        RootControl()->Perform(CM_DIALOGCHAR, m.WParam, m.LParam) != 0)
        return;
    m.Result = 0;
}

void TWinControl::CMChildKey(TMessage& m) {
    // Passes the question up one level at a time; at the root the result is left as it came.
    if (parent_) m.Result = parent_->Perform(CM_CHILDKEY, m.WParam, m.LParam);
}

void TWinControl::CMDialogKey(TMessage& m) {
    if (!parent_) {
        // The root moves the focus (a form does the same with its ActiveControl).
        TWinControl* current = activeControl_;
        // With no active control recorded, the focused window decides. If that belongs to no
        // control, current stays null and Tab starts from an end of the list.
        if (!current && GetFocus()) current = FindControl(GetFocus());
        const TShiftState shift = KeyDataToShiftState(m.LParam);
        switch (m.WParam) {
        case VK_TAB:
            // Ctrl+Tab is not used for moving the focus; it leaves the switch and is broadcast to
            // the children.
            if (!shift.Contains(ssCtrl)) {
                SelectNext(current, !shift.Contains(ssShift), true);
                m.Result = 1;
                return;
            }
            break;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
            // Arrows move within the parent of the current control, Right and Down forward, Left
            // and Up backward. The key counts as taken even if no sibling can get the focus.
            if (current && current != this && current->parent_) {
                current->parent_->SelectNext(current, m.WParam == VK_RIGHT || m.WParam == VK_DOWN, false);
                m.Result = 1;
            }
            return;
        }
    }
    Broadcast(m);
}

void TWinControl::CMDialogChar(TMessage& m) {
    Broadcast(m);
}

bool vcl::PreTranslateKeyMessage(MSG& msg) {
    if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
    // While a window holds the mouse capture, keys go to it and not to the window the message
    // names.
    HWND wnd = GetCapture();
    if (!wnd) {
        // The nearest window of a control: other windows do not know the CN_ messages.
        wnd = msg.hwnd;
        while (wnd && !FindControl(wnd))
            wnd = GetParent(wnd);
        // No control up the parent chain: false leaves the message to ordinary dispatch.
        if (!wnd) return false;
    } else if (!FindControl(wnd) && !vcl::IsDragWindow(wnd)) {
        return false;
    }
    // The offset turns a WM_ key message into its CN_ counterpart, so WM_KEYDOWN arrives in
    // CNKeyDown, and the result set there tells whether the key is finished.
    return SendMessageW(wnd, CN_BASE + msg.message, msg.wParam, msg.lParam) != 0;
}
