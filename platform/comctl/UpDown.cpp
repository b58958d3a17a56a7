// msctls_updown32: two arrows that step a position within a range, with a buddy window that can
// show the position (UDS_SETBUDDYINT) and take its arrow keys (UDS_ARROWKEYS). A held arrow steps
// at once, after 500 ms and then every 100 ms on the window clock; the step grows with the time
// held as the acceleration table says. Each step asks the parent (UDN_DELTAPOS: nonzero refuses),
// then sends WM_VSCROLL / WM_HSCROLL (SB_THUMBPOSITION, position); the release sends SB_ENDSCROLL.
//
// Threads: the record is reached from the window's extra bytes, on its thread.

#include "platform/comctl/ComCtlInternal.h"

#include "platform/gdi/SysColors.h"
#include "platform/gdi/UserDrawing.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/user/ControlClass.h"
#include "platform/user/WinDialogs.h"
#include "platform/win/Clock.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinScroll.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {
namespace updown {

// WM_TIMER compares its wParam with this id, and setting the same id again replaces the running
// timer, which is how the first long wait turns into the short repeat.
constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kFirstRepeatMs = 500, kRepeatMs = 100;

// One record per window, made at WM_NCCREATE and freed at WM_NCDESTROY. lower may be above upper,
// as it is by default, so code that needs bounds takes the smaller and the larger of the two. When
// the buddy shows the number, its text counts for more than pos: Step and the position messages
// read the text in first.
struct Rec {
    int lower = 100, upper = 0; // the platform's default: the up arrow lowers the number
    int pos = 0;
    int base = 10;
    HWND buddy = nullptr;
    bool autoBuddyPending = false; // chosen at creation, chosen again once the control is placed
    // Pairs of seconds held and step size: 1 at once, 5 from 2 s, 20 from 5 s.
    std::vector<UDACCEL> accels{{0, 1}, {2, 5}, {5, 20}};
    // Nonzero also means that a press is under way; the timer, the mouse moves and EndPress go by
    // it.
    int held = 0;        // +1 the up (right) arrow, -1 the down (left) arrow
    bool inside = false; // the pointer is over the held arrow
    std::uint64_t heldSince = 0;
};

// Null until WM_NCCREATE has made the record, so callers test the result before using it.
Rec* RecOf(HWND h) {
    return comctl_detail::RecordOf<Rec>(h);
}

DWORD StyleOf(HWND h) {
    return DWORD(GetWindowLongW(h, GWL_STYLE));
}

bool Horizontal(HWND h) {
    return StyleOf(h) & UDS_HORZ;
}

// +1 for the up (or right) arrow under the point, -1 for the other, 0 outside.
int ArrowAt(HWND h, POINT p) {
    // With an odd size the middle pixel belongs to the right or lower arrow: at height 21, rows 0
    // to 9 are up and 10 to 20 down. Paint halves the area in the same way; change both together,
    // or clicks will miss the arrow that is drawn.
    RECT c;
    GetClientRect(h, &c);
    if (!PtInRect(&c, p)) return 0;
    return Horizontal(h) ? (p.x >= c.right / 2 ? 1 : -1) : (p.y < c.bottom / 2 ? 1 : -1);
}

// Digits come out lowest first and are put in at the front. The do-while loops run at least once,
// so 0 gives a digit rather than an empty text.
UnicodeString FormatPos(int pos, int base, bool thousands) {
    if (base == 16) {
        static const char16_t digits[] = u"0123456789ABCDEF";
        UnicodeString hex;
        // Hex shows the 32-bit pattern without a sign: -1 becomes 0xFFFFFFFF, which ParsePos turns
        // back into -1.
        std::uint32_t v = std::uint32_t(pos);
        do {
            hex.insert(hex.begin(), digits[v & 0xF]);
            v >>= 4;
        } while (v);
        return u"0x" + hex;
    }
    const bool negative = pos < 0;
    // Widened before the sign is turned, because the lowest int has no positive counterpart in 32
    // bits.
    std::uint64_t v = negative ? std::uint64_t(-std::int64_t(pos)) : std::uint64_t(pos);
    UnicodeString out;
    int n = 0;
    do {
        // n counts the digits written so far, so the separator goes in just before the fourth, the
        // seventh and so on. For 1234567 it comes after 567 and again after 234, and none is left
        // in front.
        if (thousands && n && n % 3 == 0) out.insert(out.begin(), FormatSettings.ThousandSeparator);
        out.insert(out.begin(), char16_t(u'0' + v % 10));
        v /= 10;
        ++n;
    } while (v);
    return negative ? u"-" + out : out;
}

// The number a buddy's text holds (thousands separators allowed in base 10).
bool ParsePos(const UnicodeString& text, int base, int& out) {
    std::size_t i = 0, end = text.size();
    while (i < end && text[i] == u' ')
        ++i;
    while (end > i && text[end - 1] == u' ')
        --end;
    bool negative = false;
    // A sign is taken in base 10 alone; in base 16 it falls through to the digit loop and fails
    // there.
    if (base == 10 && i < end && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // The prefix is skipped when something follows it. A bare "0x" keeps its x, which is no digit,
    // so the text is refused.
    if (base == 16 && end - i > 2 && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) i += 2;
    std::int64_t v = 0;
    bool any = false;
    for (; i < end; ++i) {
        const char16_t c = text[i];
        int d = -1;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else if (base == 10 && any && c == FormatSettings.ThousandSeparator)
            continue;
        // A separator is passed over wherever it follows a digit, without a check for groups of
        // three: with a comma as separator, 1,23 reads as 123. Other characters end the parse and
        // leave out as it was.
        if (d < 0) return false;
        v = v * base + d;
        // Checked after each digit, so v stays within 32 bits and the next multiplication cannot
        // overflow 64. The limit is the full unsigned range because hex needs it; base 10 is
        // narrowed below.
        if (v > 0xFFFFFFFFll) return false;
        any = true;
    }
    if (!any) return false;
    if (base == 16) {
        out = int(std::uint32_t(v));
        return true;
    }
    // The sign is applied before the range test, so -2147483648 is accepted while 2147483648 is
    // refused.
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = int(v);
    return true;
}

// True when the buddy's text stands for the position; the buddy may have been destroyed since it
// was set, hence the window check.
bool BuddyInt(HWND h, const Rec* r) {
    return r->buddy && (StyleOf(h) & UDS_SETBUDDYINT) && IsWindow(r->buddy);
}

void WriteBuddy(HWND h, const Rec* r) {
    if (!BuddyInt(h, r)) return;
    const UnicodeString text = FormatPos(r->pos, r->base, r->base == 10 && !(StyleOf(h) & UDS_NOTHOUSANDS));
    SetWindowTextW(r->buddy, text.c_str());
}

// Takes the buddy's number into the position; false when its text holds none.
bool ReadBuddy(HWND h, Rec* r) {
    // Without a number-showing buddy, pos itself is the position, which counts as success.
    if (!BuddyInt(h, r)) return true;
    WideChar buf[64]{};
    GetWindowTextW(r->buddy, buf, 64);
    int v = 0;
    if (!ParsePos(buf, r->base, v)) return false;
    // Stored as read, even outside the range; Step clamps it before stepping. On a failed parse
    // pos keeps its last value.
    r->pos = v;
    return true;
}

// std::clamp requires its low bound not to be above the high one, and the default range of 100 to
// 0 runs the other way.
int Clamp(const Rec* r, int v) {
    return std::clamp(v, std::min(r->lower, r->upper), std::max(r->lower, r->upper));
}

// The position travels in 16 bits, so 70000 arrives as 4464; UDM_GETPOS32 returns it whole. The
// message is sent, not posted, so the parent's handler has run by the time this returns.
void Request(HWND h, int code, int pos) {
    if (HWND parent = GetParent(h))
        SendMessageW(parent, Horizontal(h) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(WORD(code), WORD(pos)),
                     reinterpret_cast<LPARAM>(h));
}

// The last entry whose time has been reached wins, so the table has to run in rising order of
// seconds. With the default, 1999 ms gives 1, 2000 ms gives 5 and 5000 ms gives 20. The first
// entry's step applies even before its own time.
int Increment(const Rec* r, std::uint64_t heldMs) {
    if (r->accels.empty()) return 1;
    int inc = int(r->accels.front().nInc);
    for (const UDACCEL& a : r->accels)
        if (heldMs >= std::uint64_t(a.nSec) * 1000) inc = int(a.nInc);
    return inc;
}

// One step towards the up (dir +1) or down end, asked of the parent first.
void Step(HWND h, Rec* r, int dir, std::uint64_t heldMs) {
    // The user may have typed into the buddy since the last step; text that holds no number leaves
    // the old position to step from.
    ReadBuddy(h, r);
    const int lo = std::min(r->lower, r->upper), hi = std::max(r->lower, r->upper);
    // Up moves towards upper, whichever way the range runs: with lower 100 and upper 0, dir +1
    // gives sign -1 and the number falls.
    const int sign = r->upper >= r->lower ? dir : -dir;
    const bool wrap = StyleOf(h) & UDS_WRAP;
    r->pos = std::clamp(r->pos, lo, hi);
    // At the end of a range that does not wrap, the parent gets neither the notice nor the scroll
    // message.
    if (!wrap && ((sign > 0 && r->pos >= hi) || (sign < 0 && r->pos <= lo))) return; // at the end
    NMUPDOWN nm;
    nm.iPos = r->pos;
    nm.iDelta = sign * Increment(r, heldMs);
    if (comctl_detail::Notify(h, nm.hdr, UDN_DELTAPOS)) return;
    // iDelta is read after the notice, so a change the parent made to it takes effect. The sum is
    // 64-bit because that delta may be large or pos may be near the limit of int.
    const std::int64_t next = std::int64_t(r->pos) + nm.iDelta;
    int pos;
    // Wrapping lands on the opposite end and drops the overshoot: in 0 to 100, 98 + 5 goes to 0,
    // not to 2.
    if (next > hi)
        pos = wrap ? lo : hi;
    else if (next < lo)
        pos = wrap ? hi : lo;
    else
        pos = int(next);
    if (pos == r->pos) return;
    // Position, then buddy, then parent. A parent that asks for the position from its scroll
    // handler makes ReadBuddy run, and a text not yet rewritten would put the old number back.
    r->pos = pos;
    WriteBuddy(h, r);
    Request(h, SB_THUMBPOSITION, pos);
}

// Declared ahead because SetBuddy needs its address, while the body calls Step.
LRESULT BuddyKeys(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref);

// Takes a new buddy: placed beside it with UDS_ALIGNRIGHT / UDS_ALIGNLEFT, its arrow keys
// subclassed with UDS_ARROWKEYS, its text the position with UDS_SETBUDDYINT.
HWND SetBuddy(HWND h, Rec* r, HWND buddy) {
    const HWND old = r->buddy;
    // The up-down's own handle is the subclass id, so this removes its hook and leaves those of
    // other up-downs on the same buddy alone.
    if (old && IsWindow(old)) RemoveWindowSubclass(old, &BuddyKeys, reinterpret_cast<UINT_PTR>(h));
    r->buddy = buddy && IsWindow(buddy) ? buddy : nullptr;
    if (!r->buddy) return old;
    const DWORD style = StyleOf(h);
    if (style & UDS_ARROWKEYS)
        SetWindowSubclass(r->buddy, &BuddyKeys, reinterpret_cast<UINT_PTR>(h),
                          reinterpret_cast<DWORD_PTR>(h));
    // Both windows are placed in one parent's coordinates, so alignment applies to siblings only.
    if ((style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) && GetParent(r->buddy) == GetParent(h)) {
        RECT b, own;
        GetWindowRect(r->buddy, &b);
        GetWindowRect(h, &own);
        HWND parent = GetParent(h);
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&b), 2);
        int width = own.right - own.left;
        if (width <= 0) width = GetSystemMetrics(SM_CXVSCROLL);
        // Leaves the buddy at least one pixel where it has two or more: for a buddy 10 wide, a
        // width of 17 is cut to 9.
        width = std::min(width, std::max(int(b.right - b.left) - 1, 1));
        const bool right = style & UDS_ALIGNRIGHT;
        // The control takes its width out of the buddy's own rectangle. With a buddy from 100 to
        // 160 and a width of 17, right alignment leaves the buddy 43 wide at 100 and puts the
        // control at 143.
        SetWindowPos(r->buddy, nullptr, right ? b.left : b.left + width, b.top, b.right - b.left - width,
                     b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(h, nullptr, right ? b.right - width : b.left, b.top, width, b.bottom - b.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    WriteBuddy(h, r);
    return old;
}

// Runs for the buddy's messages, with the up-down's handle in ref. Up and Down are consumed here,
// so the buddy does not act on them itself; the rest goes on down the subclass chain.
LRESULT BuddyKeys(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
    HWND updown = reinterpret_cast<HWND>(ref);
    if (msg == WM_KEYDOWN && (wp == VK_UP || wp == VK_DOWN) && IsWindow(updown))
        if (Rec* r = RecOf(updown)) {
            // A held time of 0 keeps auto-repeated keys at the table's starting step, however long
            // the key is down.
            Step(updown, r, wp == VK_UP ? 1 : -1, 0);
            return 0;
        }
    if (msg == WM_KEYUP && (wp == VK_UP || wp == VK_DOWN) && IsWindow(updown))
        if (const Rec* r = RecOf(updown)) {
            Request(updown, SB_ENDSCROLL, r->pos);
            return 0;
        }
    return DefSubclassProc(h, msg, wp, lp);
}

void Paint(HWND h, HDC dc, const Rec* r) {
    RECT c;
    GetClientRect(h, &c);
    const bool horz = Horizontal(h);
    for (int dir : {1, -1}) {
        RECT a = c;
        if (horz)
            (dir > 0 ? a.left : a.right) = c.right / 2;
        else
            (dir > 0 ? a.bottom : a.top) = c.bottom / 2;
        UINT state = horz ? (dir > 0 ? DFCS_SCROLLRIGHT : DFCS_SCROLLLEFT)
                          : (dir > 0 ? DFCS_SCROLLUP : DFCS_SCROLLDOWN);
        if (!IsWindowEnabled(h)) state |= DFCS_INACTIVE;
        // Drawn pushed while the pointer is over the held arrow; dragging off it lifts the arrow
        // but does not end the press.
        if (r->held == dir && r->inside) state |= DFCS_PUSHED;
        DrawFrameControl(dc, &a, DFC_SCROLL, state);
    }
}

void EndPress(HWND h, Rec* r, bool release) {
    if (!r->held) return;
    // Cleared before ReleaseCapture, which brings WM_CAPTURECHANGED straight back into this
    // function. The second entry then finds nothing held, and the parent gets a single
    // SB_ENDSCROLL.
    r->held = 0;
    r->inside = false;
    KillTimer(h, kRepeatTimer);
    if (release) ReleaseCapture();
    Request(h, SB_ENDSCROLL, r->pos);
    InvalidateRect(h, nullptr, 1);
}

LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Rec* r = RecOf(h);
    if (!r && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wp, lp);
    switch (msg) {
    case WM_NCCREATE:
        comctl_detail::MakeRecord<Rec>(h);
        return DefWindowProcW(h, msg, wp, lp);
    case WM_CREATE:
        if (StyleOf(h) & UDS_AUTOBUDDY) {
            // The core puts a new window on top, so the one made before it is just below; the
            // dialog manager moves each control it made to the bottom, so there it is the last.
            WideChar cls[16]{};
            GetClassNameW(GetParent(h), cls, 16);
            const bool dialog = std::u16string_view(cls) == WC_DIALOG;
            SetBuddy(h, r, GetWindow(h, dialog ? GW_HWNDLAST : GW_HWNDNEXT));
            r->autoBuddyPending = dialog;
        }
        return 0;
    case WM_WINDOWPOSCHANGED: {
        const auto* wpos = reinterpret_cast<const WINDOWPOS*>(lp);
        // Placed below the controls before it: the buddy is the one just above.
        if (r->autoBuddyPending && wpos && !(wpos->flags & SWP_NOZORDER)) {
            // Cleared first, because SetBuddy can move this window and so bring the same message
            // again.
            r->autoBuddyPending = false;
            if (HWND prev = GetWindow(h, GW_HWNDPREV); prev && prev != r->buddy) SetBuddy(h, r, prev);
        }
        return DefWindowProcW(h, msg, wp, lp);
    }
    case WM_NCDESTROY:
        // The buddy can outlive this window, so its hook has to go while the record still names
        // it.
        if (r->buddy && IsWindow(r->buddy))
            RemoveWindowSubclass(r->buddy, &BuddyKeys, reinterpret_cast<UINT_PTR>(h));
        comctl_detail::FreeRecord<Rec>(h);
        return DefWindowProcW(h, msg, wp, lp);
    case WM_GETDLGCODE:
        // Keeps a dialog from taking the arrow keys to move the focus.
        return DLGC_WANTARROWS;
    case WM_ERASEBKGND:
        // Claims the erase as done; the two arrows cover the whole client area.
        return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return comctl_detail::PaintMessage(h, msg, wp, [&](HDC dc) { Paint(h, dc, r); });
    case WM_ENABLE:
        InvalidateRect(h, nullptr, 1);
        return 0;
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double-click, and it has to step as well.
    case WM_LBUTTONDBLCLK: {
        const int dir = ArrowAt(h, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        if (!dir || !IsWindowEnabled(h)) return 0;
        if (r->buddy && IsWindow(r->buddy)) SetFocus(r->buddy);
        SetCapture(h);
        // The press is recorded before Step, because the parent's handlers run inside it and may
        // take the capture away, which ends the press through EndPress.
        r->held = dir;
        r->inside = true;
        r->heldSince = win::GetClock().NowMs();
        Step(h, r, dir, 0);
        SetTimer(h, kRepeatTimer, kFirstRepeatMs, nullptr);
        InvalidateRect(h, nullptr, 1);
        return 0;
    }
    case WM_TIMER:
        if (wp != kRepeatTimer) return 0;
        // If the press ended inside its first step, the button handler still set the timer
        // afterwards; that leftover timer stops here.
        if (!r->held) {
            KillTimer(h, kRepeatTimer);
            return 0;
        }
        // Set before the step, so that a press ended within Step has its timer killed and not
        // started again.
        SetTimer(h, kRepeatTimer, kRepeatMs, nullptr);
        // Away from the arrow the timer runs on without stepping, but the held time still counts:
        // coming back after 5 s steps by 20 with the default table.
        if (r->inside) Step(h, r, r->held, win::GetClock().NowMs() - r->heldSince);
        return 0;
    case WM_MOUSEMOVE:
        if (r->held) {
            const bool inside = ArrowAt(h, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) == r->held;
            if (inside != r->inside) {
                r->inside = inside;
                InvalidateRect(h, nullptr, 1);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        EndPress(h, r, true);
        return 0;
    case WM_CAPTURECHANGED:
        EndPress(h, r, false);
        return 0;
    case WM_KEYDOWN:
        if (wp == VK_UP || wp == VK_DOWN || wp == VK_LEFT || wp == VK_RIGHT) {
            Step(h, r, wp == VK_UP || wp == VK_RIGHT ? 1 : -1, 0);
            return 0;
        }
        break;
    case UDM_SETRANGE:
        // Both ends are signed 16-bit values, upper in the low word. The position is not moved
        // into the new range here; the next Step or set-position message does that.
        r->upper = short(LOWORD(lp));
        r->lower = short(HIWORD(lp));
        return 0;
    case UDM_GETRANGE:
        return MAKELONG(WORD(r->upper), WORD(r->lower));
    case UDM_SETRANGE32:
        // The order is the reverse of UDM_SETRANGE: lower comes first, in wParam.
        r->lower = int(wp);
        r->upper = int(lp);
        return 0;
    case UDM_GETRANGE32:
        if (wp) *reinterpret_cast<int*>(wp) = r->lower;
        if (lp) *reinterpret_cast<int*>(lp) = r->upper;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        // Read first so that the value returned is the number the buddy was showing, not an older
        // stored one.
        ReadBuddy(h, r);
        const int old = r->pos;
        r->pos = Clamp(r, msg == UDM_SETPOS ? short(LOWORD(lp)) : int(lp));
        WriteBuddy(h, r);
        return msg == UDM_SETPOS ? LRESULT(short(old)) : LRESULT(old);
    }
    case UDM_GETPOS:
    case UDM_GETPOS32: {
        const bool ok = ReadBuddy(h, r);
        if (msg == UDM_GETPOS32) {
            // The flag reports failure: it is set to true when the buddy's text holds no number,
            // and the result is then the last known position.
            if (lp) *reinterpret_cast<BOOL*>(lp) = !ok;
            return r->pos;
        }
        return MAKELONG(WORD(r->pos), WORD(ok ? 0 : 1));
    }
    case UDM_SETBUDDY:
        r->autoBuddyPending = false;
        return reinterpret_cast<LRESULT>(SetBuddy(h, r, reinterpret_cast<HWND>(wp)));
    case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(r->buddy);
    case UDM_SETACCEL: {
        const auto* a = reinterpret_cast<const UDACCEL*>(lp);
        // A refused table leaves the current one in force, so accels does not become empty through
        // this message.
        if (!a || wp == 0 || wp > 64) return 0;
        r->accels.assign(a, a + wp);
        return 1;
    }
    case UDM_GETACCEL: {
        auto* out = reinterpret_cast<UDACCEL*>(lp);
        // Copies no more than the caller has room for but returns the full count, so a call with 0
        // tells how much room is needed.
        const std::size_t n = std::min<std::size_t>(wp, r->accels.size());
        if (out) std::copy_n(r->accels.begin(), n, out);
        return LRESULT(r->accels.size());
    }
    case UDM_SETBASE: {
        if (wp != 10 && wp != 16) return 0;
        const int old = r->base;
        r->base = int(wp);
        WriteBuddy(h, r);
        return old;
    }
    case UDM_GETBASE:
        return r->base;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// The initializer registers the window class during static initialization; the constant's own
// value is not read.
[[maybe_unused]] const bool g_class = user_detail::RegisterControlClass(&Proc, UPDOWN_CLASSW);

} // namespace updown
} // namespace
