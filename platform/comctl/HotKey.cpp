// msctls_hotkey32: takes the key combination the user types (modifiers and one key) and shows it
// as "Ctrl + Alt + S" with the key names of GetKeyNameTextW. The rules (HKM_SETRULES) name the
// modifier combinations that are not allowed and the modifiers used in their place; a
// combination still not allowed then is refused and the value stays. Backspace or Delete alone
// clears the value. Every change the user makes goes to the parent as EN_CHANGE.
//
// Threads: the record is reached from the window's extra bytes, on its thread.

#include "platform/comctl/ComCtlInternal.h"

#include "platform/gdi/EditControl.h"
#include "platform/gdi/SysColors.h"
#include "platform/user/ControlClass.h"
#include "platform/win/WinInput.h"

#include <algorithm>

namespace {
namespace hotkey {

constexpr int kIndent = 2;

// vk and mods hold the accepted combination. held is only a preview of modifiers being pressed and
// never becomes part of the value by itself.
struct Rec {
    BYTE vk = 0, mods = 0;
    WPARAM invalid = 0; // HKCOMB_* bits
    BYTE fallback = 0;  // HOTKEYF_* used instead of a combination not allowed
    BYTE held = 0;      // modifiers down while no key has been taken yet
    HFONT font = nullptr;
};

Rec* RecOf(HWND h) {
    return comctl_detail::RecordOf<Rec>(h);
}

// Maps a set of modifiers to its one HKCOMB_* bit, so it can be tested against the invalid mask.
// HOTKEYF_EXT is masked off first, as it describes the key and is no modifier.
WPARAM CombinationOf(BYTE mods) {
    switch (mods & (HOTKEYF_SHIFT | HOTKEYF_CONTROL | HOTKEYF_ALT)) {
    case 0:
        return HKCOMB_NONE;
    case HOTKEYF_SHIFT:
        return HKCOMB_S;
    case HOTKEYF_CONTROL:
        return HKCOMB_C;
    case HOTKEYF_ALT:
        return HKCOMB_A;
    case HOTKEYF_SHIFT | HOTKEYF_CONTROL:
        return HKCOMB_SC;
    case HOTKEYF_SHIFT | HOTKEYF_ALT:
        return HKCOMB_SA;
    case HOTKEYF_CONTROL | HOTKEYF_ALT:
        return HKCOMB_CA;
    default:
        return HKCOMB_SCA;
    }
}

// Builds the lParam GetKeyNameTextW expects: scan code from bit 16, extended flag in bit 24. The
// flag tells apart keys that share a scan code, such as the arrows and the numeric pad.
UnicodeString NameOf(UINT vk, bool extended) {
    const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    WideChar buf[64]{};
    GetKeyNameTextW(LONG(scan << 16 | (extended ? 1u << 24 : 0u)), buf, 64);
    // The virtual key codes of digits and capital letters equal their characters, so the code
    // itself can serve as the name.
    if (!buf[0] && ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')))
        return UnicodeString(1, char16_t(vk));
    return buf;
}

// While modifiers are held their names replace the old value, as in "Ctrl + " with nothing after
// it. Painting, caret and WM_GETTEXT all use this text, so they agree.
UnicodeString TextOf(const Rec* r) {
    const BYTE mods = r->held ? r->held : r->mods;
    if (!r->vk && !r->held) return u"None";
    UnicodeString out;
    if (mods & HOTKEYF_CONTROL) out += NameOf(VK_CONTROL, false) + u" + ";
    if (mods & HOTKEYF_SHIFT) out += NameOf(VK_SHIFT, false) + u" + ";
    if (mods & HOTKEYF_ALT) out += NameOf(VK_MENU, false) + u" + ";
    if (!r->held && r->vk) out += NameOf(r->vk, r->mods & HOTKEYF_EXT);
    return out;
}

// A negative result from GetKeyState means the key is down. The state matches the message being
// handled, not the keyboard at this instant.
BYTE ModifiersDown() {
    BYTE m = 0;
    if (GetKeyState(VK_SHIFT) < 0) m |= HOTKEYF_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) m |= HOTKEYF_CONTROL;
    if (GetKeyState(VK_MENU) < 0) m |= HOTKEYF_ALT;
    return m;
}

// Callers store the new value first, so a parent that asks with HKM_GETHOTKEY during EN_CHANGE
// already gets it.
void Changed(HWND h) {
    InvalidateRect(h, nullptr, 1);
    if (HWND parent = GetParent(h))
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(WORD(comctl_detail::ControlId(h)), EN_CHANGE),
                     reinterpret_cast<LPARAM>(h));
}

void PlaceCaret(HWND h, const Rec* r) {
    // The caret is shared by the thread's windows; moving it without the focus could disturb
    // another control's caret.
    if (GetFocus() != h) return;
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, comctl_detail::ControlFont(r->font));
    const UnicodeString text = TextOf(r);
    SIZE s{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &s);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    SetCaretPos(kIndent + s.cx, kIndent);
}

// Takes one key press. A modifier only updates the preview; another key clears, replaces or leaves
// the value, and EN_CHANGE goes out only in the first two cases.
void Key(HWND h, Rec* r, UINT vk, LPARAM lp) {
    const BYTE down = ModifiersDown();
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_LSHIFT || vk == VK_RSHIFT ||
        vk == VK_LCONTROL || vk == VK_RCONTROL || vk == VK_LMENU || vk == VK_RMENU) {
        r->held = down;
        InvalidateRect(h, nullptr, 1);
        PlaceCaret(h, r);
        return;
    }
    r->held = 0;
    // With a modifier down, Backspace and Delete are ordinary keys and can become part of a
    // combination.
    if ((vk == VK_BACK || vk == VK_DELETE) && !down) {
        r->vk = r->mods = 0;
        Changed(h);
        PlaceCaret(h, r);
        return;
    }
    BYTE mods = down;
    // The fallback replaces the typed modifiers and is not added to them. If HKCOMB_NONE is
    // invalid and the fallback is Ctrl and Alt, a plain S becomes Ctrl + Alt + S.
    if (r->invalid & CombinationOf(mods)) mods = r->fallback;
    if (r->invalid & CombinationOf(mods)) { // still not allowed: refused
        // The preview is already cleared, so repainting brings back the old value.
        InvalidateRect(h, nullptr, 1);
        PlaceCaret(h, r);
        return;
    }
    // Added after the rules are applied, because the fallback would otherwise overwrite it.
    if (lp & (1 << 24)) mods |= HOTKEYF_EXT;
    r->vk = BYTE(vk);
    r->mods = mods;
    Changed(h);
    PlaceCaret(h, r);
}

void Paint(HWND h, HDC dc, const Rec* r) {
    RECT c;
    GetClientRect(h, &c);
    FillRect(dc, &c, GetSysColorBrush(IsWindowEnabled(h) ? COLOR_WINDOW : COLOR_3DFACE));
    HGDIOBJ old = SelectObject(dc, comctl_detail::ControlFont(r->font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    const UnicodeString text = TextOf(r);
    RECT t{c.left + kIndent, c.top + kIndent, c.right, c.bottom};
    DrawTextW(dc, text.c_str(), int(text.size()), &t, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
}

LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT answered = 0;
    Rec* r = comctl_detail::RecordFor<Rec>(h, msg, wp, lp, &answered);
    if (!r) return answered;
    switch (msg) {
    case WM_GETDLGCODE:
        // Tab is not asked for, so in a dialog it still moves to the next control.
        return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_SETFONT:
        r->font = reinterpret_cast<HFONT>(wp);
        if (lp) InvalidateRect(h, nullptr, 1);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(r->font);
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return comctl_detail::PaintMessage(h, msg, wp, [&](HDC dc) { Paint(h, dc, r); });
    case WM_SETFOCUS: {
        HDC dc = GetDC(h);
        HGDIOBJ old = SelectObject(dc, comctl_detail::ControlFont(r->font));
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(h, dc);
        // The caret must exist before PlaceCaret can position it; 13 is the height used when the
        // font gives none.
        CreateCaret(h, nullptr, 1, tm.tmHeight > 0 ? tm.tmHeight : 13);
        PlaceCaret(h, r);
        ShowCaret(h);
        return 0;
    }
    case WM_KILLFOCUS:
        r->held = 0;
        DestroyCaret();
        InvalidateRect(h, nullptr, 1);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(h);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Alt combinations and F10 arrive as system keys. Keeping them from DefWindowProcW makes
        // them input here instead of opening a menu.
        Key(h, r, UINT(wp), lp);
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        // Once a key has been taken held is 0, so letting go of the modifiers changes nothing.
        // Otherwise the preview shrinks, and releasing the last modifier shows the stored value
        // again.
        if (r->held) {
            r->held = ModifiersDown();
            InvalidateRect(h, nullptr, 1);
            PlaceCaret(h, r);
        }
        return 0;
    case WM_CHAR:
    case WM_SYSCHAR:
        // The key was already handled on its key down; passing on WM_SYSCHAR would start a menu
        // search and beep.
        return 0;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        // The text shown, for readers of the window's text.
        const UnicodeString text = TextOf(r);
        if (msg == WM_GETTEXTLENGTH) return LRESULT(text.size());
        auto* out = reinterpret_cast<WideChar*>(lp);
        if (!out || wp == 0) return 0;
        // wp counts the ending zero: "None" with wp 3 is returned as "No" with length 2.
        const std::size_t n = std::min<std::size_t>(text.size(), wp - 1);
        std::copy_n(text.data(), n, out);
        out[n] = 0;
        return LRESULT(n);
    }
    case HKM_SETHOTKEY:
        // The low byte is the key and the high byte the modifiers. The rules are not applied and
        // no EN_CHANGE is sent, as the change does not come from the user.
        r->vk = LOBYTE(LOWORD(wp));
        r->mods = HIBYTE(LOWORD(wp));
        r->held = 0;
        InvalidateRect(h, nullptr, 1);
        PlaceCaret(h, r);
        return 0;
    case HKM_GETHOTKEY:
        return MAKEWORD(r->vk, r->mods);
    case HKM_SETRULES:
        // Rules affect later key presses only; the current value is not checked again.
        r->invalid = wp;
        r->fallback = BYTE(LOWORD(lp));
        return 0;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

[[maybe_unused]] const bool g_class = user_detail::RegisterControlClass(&Proc, HOTKEY_CLASSW);

} // namespace hotkey
} // namespace
