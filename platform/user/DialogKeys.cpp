// The dialog manager's keyboard: tab and group order, IsDialogMessageW, mnemonics, the default
// push button; and the item calls (GetDlgItem, Set/GetDlgItemText/Int, the button checks).
//
// Threads: on the dialog's thread; no state of its own.

#include "platform/user/DialogTable.h"

#include "platform/gdi/EditControl.h"
#include "platform/win/WinInput.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// Focus, mnemonics and tab order all skip a control that fails this test. IsWindowVisible also
// looks at the ancestors, so controls on a hidden page drop out without being hidden themselves.
bool Usable(HWND h) {
    return IsWindowVisible(h) && IsWindowEnabled(h);
}

bool IsControlParent(HWND h) {
    return (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0;
}

// The dialog's controls in tab order: children in z order, a usable control parent replaced by
// its own controls.
void Flatten(HWND parent, std::vector<HWND>& out, int depth = 0) {
    // Bounds the recursion: control parents nested deeper than this contribute no controls.
    if (depth > 16) return;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        // A control parent that is hidden, disabled or childless is listed as a single entry, so
        // the controls inside an unusable one stay out of the order.
        if (IsControlParent(c) && Usable(c) && GetWindow(c, GW_CHILD))
            Flatten(c, out, depth + 1);
        else
            out.push_back(c);
    }
}

DWORD StyleOf(HWND h) {
    return DWORD(GetWindowLongW(h, GWL_STYLE));
}

// Compares without regard to case. Both strings must end at the same index, so a mere prefix does
// not match.
bool IsClass(HWND h, const char16_t* name) {
    char16_t buf[32];
    const int n = GetClassNameW(h, buf, 32);
    for (int i = 0; i <= n; ++i) {
        const char16_t a = std::towupper(buf[i]), b = std::towupper(name[i]);
        if (a != b) return false;
        if (!a) return true;
    }
    return false;
}

// Asks the control which keys it wants. With a message, the control can answer for that particular
// key; a null msg asks in general.
LRESULT DlgCode(HWND h, const MSG* msg) {
    LRESULT code = SendMessageW(h, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
    // A multi-line edit takes Return only with ES_WANTRETURN, Tab only with Ctrl, never Escape.
    if (msg && msg->message == WM_KEYDOWN && IsClass(h, WC_EDITW) && (StyleOf(h) & ES_MULTILINE)) {
        // GetKeyState is negative while a key is down, so >= 0 means Ctrl is up. Clearing the bit
        // hands the key back to the dialog's own navigation in IsDialogMessageW.
        if (msg->wParam == VK_ESCAPE || (msg->wParam == VK_RETURN && !(StyleOf(h) & ES_WANTRETURN)) ||
            (msg->wParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0))
            code &= ~DLGC_WANTALLKEYS;
    }
    return code;
}

// The text's mnemonic ("&x", "&&" a literal ampersand), folded to upper case; 0 for none.
char16_t MnemonicOf(HWND h) {
    // With SS_NOPREFIX an ampersand is ordinary text, so it marks no mnemonic.
    if (IsClass(h, WC_STATICW) && (StyleOf(h) & SS_NOPREFIX)) return 0;
    const int n = GetWindowTextLengthW(h);
    if (n <= 0 || n > 4096) return 0;
    std::u16string text(std::size_t(n) + 1, u'\0');
    GetWindowTextW(h, text.data(), n + 1);
    // The buffer includes the terminating null, so text[i + 1] is always readable, and a lone
    // ampersand at the end yields 0, meaning none. "A && &B" skips the pair and returns 'B'.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'&') {
            if (text[i + 1] != u'&') return char16_t(std::towupper(text[i + 1]));
            ++i;
        }
    return 0;
}

// Reports a click to the dialog as WM_COMMAND without touching the button. A disabled item blocks
// it, but a missing one does not: the command then goes out with a null lParam, so Escape still
// sends IDCANCEL in a dialog without such a button.
void Click(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    if (item && !IsWindowEnabled(item)) return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), reinterpret_cast<LPARAM>(item));
}

// A mnemonic lands on a control: buttons are clicked (a group box or static passes the focus
// to the next tab stop after it).
void Activate(HWND dialog, HWND control) {
    const LRESULT code = SendMessageW(control, WM_GETDLGCODE, 0, 0);
    const bool groupBox = IsClass(control, WC_BUTTONW) && (StyleOf(control) & BS_TYPEMASK) == BS_GROUPBOX;
    // A label cannot take the focus itself, so its mnemonic goes to the next usable control in
    // Flatten's order that is neither static nor a group box. The search does not wrap: a label
    // with nothing suitable after it does nothing.
    if ((code & DLGC_STATIC) || groupBox) {
        std::vector<HWND> all;
        Flatten(dialog, all);
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i] == control) {
                for (std::size_t j = i + 1; j < all.size(); ++j)
                    if (Usable(all[j]) && !(SendMessageW(all[j], WM_GETDLGCODE, 0, 0) & DLGC_STATIC) &&
                        !(IsClass(all[j], WC_BUTTONW) && (StyleOf(all[j]) & BS_TYPEMASK) == BS_GROUPBOX)) {
                        user::detail::FocusControl(dialog, all[j]);
                        // A button reached through its label is clicked too. The recursion ends
                        // after one step, because the target is neither static nor a group box.
                        if (SendMessageW(all[j], WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) Activate(dialog, all[j]);
                        return;
                    }
                return;
            }
        return;
    }
    if (code & (DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON | DLGC_RADIOBUTTON)) {
        // Push buttons are clicked without SetFocus being called here; check boxes and radio
        // buttons take the focus first.
        if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) SetFocus(control);
        SendMessageW(control, BM_CLICK, 0, 0);
        return;
    }
    user::detail::FocusControl(dialog, control);
}

bool Mnemonic(HWND dialog, char16_t ch) {
    ch = char16_t(std::towupper(ch));
    // 0 is MnemonicOf's answer for "none", so letting it through would match every control without
    // a mnemonic.
    if (!ch) return false;
    std::vector<HWND> all;
    Flatten(dialog, all);
    HWND focus = GetFocus();
    // The search starts just after the focus and wraps, so controls sharing a letter are reached
    // in turn. With four controls and the focus on index 1, the order is 2, 3, 0, 1. A focus
    // outside the list starts at 0.
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == focus) start = i + 1;
    for (std::size_t k = 0; k < all.size(); ++k) {
        HWND c = all[(start + k) % all.size()];
        if (!Usable(c) || MnemonicOf(c) != ch) continue;
        Activate(dialog, c);
        return true;
    }
    return false;
}

} // namespace

// EM_SETSEL from 0 to -1 selects the whole text of a control that reports DLGC_HASSETSEL, so
// typing replaces it.
void user::detail::FocusControl(HWND dialog, HWND control) {
    SetFocus(control);
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
}

// The id recorded by SetDefaultId wins; 0 there means none is recorded, and the first control
// reporting itself as default is used. The id is in the low word and DC_HASDEFID in the high word;
// a plain 0 means no default.
LRESULT user::detail::DefaultId(HWND dialog) {
    auto s = StateOf(dialog);
    if (s && s->defId) return MAKELPARAM(WORD(s->defId), DC_HASDEFID);
    std::vector<HWND> all;
    Flatten(dialog, all);
    for (HWND c : all)
        if (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)
            return MAKELPARAM(WORD(GetDlgCtrlID(c)), DC_HASDEFID);
    return 0;
}

// Only push buttons change style: another button showing as default is demoted and the one with
// this id promoted, so the two looks do not coexist. The id is recorded even if no control carries
// it.
void user::detail::SetDefaultId(HWND dialog, int id) {
    std::vector<HWND> all;
    Flatten(dialog, all);
    for (HWND c : all) {
        const LRESULT code = SendMessageW(c, WM_GETDLGCODE, 0, 0);
        const bool mine = GetDlgCtrlID(c) == id;
        if ((code & DLGC_DEFPUSHBUTTON) && !mine)
            SendMessageW(c, BM_SETSTYLE, BS_PUSHBUTTON, 1);
        else if ((code & DLGC_UNDEFPUSHBUTTON) && mine)
            SendMessageW(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
    }
    if (auto s = StateOf(dialog)) s->defId = id;
}

// Moves through the usable WS_TABSTOP controls as a ring. A null control, or one outside the
// dialog, gives the first stop, or the last when going back; without any stops the control itself
// comes back.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> all;
    Flatten(dialog, all);
    // A window inside a control (the combo of an extended combo box) stands for that control.
    while (control && std::find(all.begin(), all.end(), control) == all.end() && IsChild(dialog, control))
        control = GetParent(control);
    std::vector<HWND> stops;
    for (HWND c : all)
        if (Usable(c) && (StyleOf(c) & WS_TABSTOP)) stops.push_back(c);
    if (stops.empty()) return control;
    // Inside a control (a combo box's edit): from the control it belongs to.
    while (control && std::find(all.begin(), all.end(), control) == all.end() && IsChild(dialog, control))
        control = GetParent(control);
    // stops.size() serves as "not found".
    std::size_t at = stops.size();
    for (std::size_t i = 0; i < stops.size(); ++i)
        if (stops[i] == control) at = i;
    if (at == stops.size()) {
        // Not a tab stop itself: from its place in the whole order.
        std::size_t pos = all.size();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i] == control) pos = i;
        if (pos == all.size()) return previous ? stops.back() : stops.front();
        // Walks outward from the control's own place, wrapping at the ends, until it meets a tab
        // stop. Adding all.size() before subtracting k keeps the unsigned index from going below
        // zero.
        for (std::size_t k = 1; k <= all.size(); ++k) {
            HWND c = all[(previous ? pos + all.size() - k : pos + k) % all.size()];
            if (Usable(c) && (StyleOf(c) & WS_TABSTOP)) return c;
        }
        return stops.front();
    }
    // With three stops, going back from index 0 gives (0 + 3 - 1) % 3 = 2, the last one.
    return stops[(previous ? at + stops.size() - 1 : at + 1) % stops.size()];
}

// Works on the control's direct siblings rather than the flattened order, so arrow keys stay
// within one parent. If no other member of the group is usable, the control itself is returned.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    if (!control || !IsChild(dialog, control)) return GetNextDlgTabItem(dialog, nullptr, previous);
    HWND parent = GetParent(control);
    std::vector<HWND> siblings;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        siblings.push_back(c);
    std::size_t at = 0;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i] == control) at = i;
    std::size_t first = at;
    // A group runs from a control with WS_GROUP up to, but not including, the next one that has
    // it. Without one before the control, it starts at the first sibling.
    while (first > 0 && !(StyleOf(siblings[first]) & WS_GROUP))
        --first;
    std::size_t end = at + 1;
    while (end < siblings.size() && !(StyleOf(siblings[end]) & WS_GROUP))
        ++end;
    const std::size_t n = end - first;
    for (std::size_t k = 1; k < n; ++k) {
        // Offsets count from the start of the group. For a group at 2 to 4 and the control at 2,
        // one step back is 2 + (0 + 3 - 1) % 3 = 4.
        HWND c = siblings[first + (previous ? at - first + n - k : at - first + k) % n];
        if (Usable(c)) return c;
    }
    return control;
}

// Returns 1 when the message was consumed or dispatched here, so the caller must not dispatch it
// again; 0 means it does not belong to this dialog. Keys handled as navigation skip
// TranslateMessage and so produce no character message.
BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
    if (!dialog || !msg || !IsWindow(dialog)) return 0;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return 0;
    HWND focus = msg->hwnd;
    const LRESULT code = DlgCode(focus, msg);
    auto pass = [&] {
        TranslateMessage(msg);
        DispatchMessageW(msg);
        return 1;
    };
    // DLGC_WANTMESSAGE is the same bit as DLGC_WANTALLKEYS, so what DlgCode clears counts here
    // too. Tab is left to its own case, where DLGC_WANTTAB also matters.
    if (code & DLGC_WANTMESSAGE && msg->message == WM_KEYDOWN && msg->wParam != VK_TAB) return pass();
    switch (msg->message) {
    case WM_KEYDOWN:
        switch (msg->wParam) {
        case VK_TAB: {
            if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) break;
            const bool back = GetKeyState(VK_SHIFT) < 0;
            if (HWND next = GetNextDlgTabItem(dialog, focus, back)) user::detail::FocusControl(dialog, next);
            return 1;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS)) break;
            const bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
            HWND next = GetNextDlgGroupItem(dialog, focus, back);
            if (next && next != focus) {
                user::detail::FocusControl(dialog, next);
                // Moving onto an automatic radio button with the arrows also selects it; other
                // controls only get the focus.
                if (IsClass(next, WC_BUTTONW) && (StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                    SendMessageW(next, BM_CLICK, 0, 0);
            }
            return 1;
        }
        case VK_RETURN: {
            if (code & DLGC_WANTALLKEYS) break;
            // A focused push button takes Return itself, ahead of the dialog's default. If it is
            // disabled, the key is still consumed.
            if (code & DLGC_DEFPUSHBUTTON || code & DLGC_UNDEFPUSHBUTTON) {
                if (IsWindowEnabled(focus)) SendMessageW(focus, BM_CLICK, 0, 0);
                return 1;
            }
            // Asked by message, so the dialog's window procedure gives the answer. Without
            // DC_HASDEFID the command falls back to IDOK.
            const LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
            Click(dialog, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK);
            return 1;
        }
        case VK_ESCAPE:
            if (code & DLGC_WANTALLKEYS) break;
            Click(dialog, IDCANCEL);
            return 1;
        default:
            break;
        }
        return pass();
    case WM_CHAR:
        // A control that takes characters gets them as text; elsewhere a plain letter, without
        // Alt, works as a mnemonic.
        if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) return pass();
        if (msg->wParam == u'\t' || msg->wParam == u'\r' || msg->wParam == 27) return 1;
        if (Mnemonic(dialog, char16_t(msg->wParam))) return 1;
        return pass();
    // Alt with a letter is tried as a mnemonic whatever the control wants; an unmatched one is
    // still dispatched.
    case WM_SYSCHAR:
        if (Mnemonic(dialog, char16_t(msg->wParam))) return 1;
        return pass();
    default:
        return pass();
    }
    return pass();
}

// Looks at direct children only, not inside control parents as Flatten does. With duplicate ids
// the first in z order wins.
HWND GetDlgItem(HWND dialog, int id) {
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) == id) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    return int(GetWindowLongPtrW(hwnd, GWLP_ID));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND h = GetDlgItem(dialog, id);
    return h ? SetWindowTextW(h, text ? text : u"") : 0;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount) {
    HWND h = GetDlgItem(dialog, id);
    if (!h) {
        // Leaves the caller an empty string when the item is missing.
        if (buffer && maxCount > 0) buffer[0] = 0;
        return 0;
    }
    return UINT(GetWindowTextW(h, buffer, maxCount));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The same bits print differently: 0xFFFFFFFF gives "-1" when signed and "4294967295"
    // otherwise.
    const std::string s = isSigned ? std::to_string(int(value)) : std::to_string(value);
    return SetDlgItemTextW(dialog, id, std::u16string(s.begin(), s.end()).c_str());
}

// Accepts blanks or tabs around the digits and, when signed, one leading minus; anything else
// fails. Failure returns 0, which is also a valid value, so only ok tells them apart.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* ok, BOOL isSigned) {
    if (ok) *ok = 0;
    char16_t buf[64];
    const UINT n = GetDlgItemTextW(dialog, id, buf, 64);
    std::size_t i = 0, end = n;
    while (i < end && (buf[i] == u' ' || buf[i] == u'\t'))
        ++i;
    while (end > i && (buf[end - 1] == u' ' || buf[end - 1] == u'\t'))
        --end;
    bool negative = false;
    if (i < end && buf[i] == u'-' && isSigned) negative = true, ++i;
    if (i == end) return 0;
    unsigned long long v = 0;
    for (; i < end; ++i) {
        if (buf[i] < u'0' || buf[i] > u'9') return 0;
        v = v * 10 + unsigned(buf[i] - u'0');
        // Checked after each digit, so v cannot overflow however long the text is.
        if (v > 0xFFFF'FFFFull) return 0;
    }
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
    if (isSigned && v > (negative ? 0x8000'0000ull : 0x7FFF'FFFFull)) return 0;
    if (ok) *ok = 1;
    return negative ? UINT(-static_cast<long long>(v)) : UINT(v);
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND h = GetDlgItem(dialog, id);
    return h ? SendMessageW(h, msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND h = GetDlgItem(dialog, id);
    if (!h) return 0;
    SendMessageW(h, BM_SETCHECK, check, 0);
    return 1;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND h = GetDlgItem(dialog, id);
    return h ? UINT(SendMessageW(h, BM_GETCHECK, 0, 0)) : 0;
}

// Checks one button and clears the others whose ids lie in first to last, inclusive. If check is
// outside that range, all of them end up cleared. The result says whether any child was in range.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    bool any = false;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(c);
        if (id < first || id > last) continue;
        SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
        any = true;
    }
    return any;
}
