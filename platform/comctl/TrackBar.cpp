// msctls_trackbar32: a thumb on a channel between a minimum and a maximum, with ticks. Keys and
// clicks move it by lines and pages (a held click on the channel pages again after 400 ms and
// every 100 ms on the window clock until the thumb reaches the pointer), a drag tracks it; each
// move goes to the parent as WM_HSCROLL / WM_VSCROLL with a TB_* code (the position in the high
// word for TB_THUMBTRACK and TB_THUMBPOSITION), and the end of each key press or click as
// TB_ENDTRACK. Painting asks the parent through NM_CUSTOMDRAW: the whole control, then the
// channel, the ticks and the thumb (TBCD_*), each of which the parent may draw instead.
//
// Threads: the record is reached from the window's extra bytes, on its thread.

#include "platform/comctl/ComCtlInternal.h"

#include "platform/gdi/SysColors.h"
#include "platform/gdi/UserDrawing.h"
#include "platform/user/ControlClass.h"
#include "platform/win/WinInput.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {
namespace trackbar {

// WM_TIMER compares against this id, so a tick of another timer on the window is ignored.
constexpr UINT_PTR kRepeatTimer = 1;
// The press arms the longer wait. WM_TIMER then sets the timer again under the same id, which
// replaces the interval rather than adding a second timer.
constexpr UINT kFirstRepeatMs = 400, kRepeatMs = 100;
constexpr int kMargin = 8;   // from the ends of the control to the channel's ends
constexpr int kThumbGap = 4; // from the control's side to the thumb
constexpr int kTickRoom = 6; // a tick of 3 pixels and its gaps

// State of one control. min <= max and min <= pos <= max hold between messages: MoveTo, TBM_SETPOS
// and the range messages clamp to them, and std::clamp needs its bounds in that order.
struct Rec {
    int min = 0, max = 100, pos = 0;
    int line = 1, page = 20;
    int freq = 1;
    int thumbLength = 20;
    int selStart = 0, selEnd = 0;
    // Values are checked against the range only when added. TickPositions filters them again,
    // because a later range change leaves the list alone.
    std::vector<int> tics; // set by TBM_SETTIC, sorted
    // Set when the button goes down and back to None on WM_LBUTTONUP or WM_CAPTURECHANGED. It
    // decides whether mouse moves drag and whether the timer pages.
    enum class Held { None, Thumb, PageUp, PageDown } held = Held::None;
    // A press 3 pixels right of the centre stores 3, and moves subtract it again, so the thumb
    // doesn't jump under the pointer.
    int grab = 0; // pointer offset from the thumb's centre
    HWND tips = nullptr;
    // True only for the tooltip made in WM_CREATE. One handed in through TBM_SETTOOLTIPS stays the
    // caller's to destroy.
    bool ownTips = false;
};

Rec* RecOf(HWND h) {
    return comctl_detail::RecordOf<Rec>(h);
}

DWORD StyleOf(HWND h) {
    return DWORD(GetWindowLongW(h, GWL_STYLE));
}

bool Vertical(HWND h) {
    return StyleOf(h) & TBS_VERT;
}

// Rectangles of the parts, computed along and across and turned for a vertical bar.
struct Layout {
    RECT channel, thumb;
    // Both ends are included: pos == min puts the centre at chanStart, pos == max at chanEnd.
    int chanStart = 0, chanEnd = 0;  // along: where the thumb's centre can be
    int tickNear = -1, tickFar = -1; // across: where ticks start on each side (-1: none)
};

// Lets the layout be written once for both directions. Turn(true, 8, 28, 4, 24) gives left 4, top
// 8, right 24, bottom 28; with false it gives left 8, top 4, right 28, bottom 24.
RECT Turn(bool vertical, int alongFrom, int alongTo, int acrossFrom, int acrossTo) {
    return vertical ? RECT{acrossFrom, alongFrom, acrossTo, alongTo}
                    : RECT{alongFrom, acrossFrom, alongTo, acrossTo};
}

int CentreOf(const Rec* r, const Layout& l, int pos) {
    const int span = r->max - r->min;
    const int room = l.chanEnd - l.chanStart;
    return l.chanStart + (span > 0 ? int((std::int64_t(pos - r->min) * room + span / 2) / span) : 0);
}

// Worked out afresh from the client size, the style and the record on each call. Painting, hit
// testing, dragging and the tooltip all use it, so they agree on where the thumb is.
Layout LayoutOf(HWND h, const Rec* r) {
    RECT c;
    GetClientRect(h, &c);
    const bool v = Vertical(h);
    const DWORD style = StyleOf(h);
    const int along = v ? c.bottom : c.right, across = v ? c.right : c.bottom;
    const bool ticks = !(style & TBS_NOTICKS);
    const bool near = ticks && (style & (TBS_TOP | TBS_BOTH)); // above (left of) the thumb
    // Without TBS_TOP or TBS_BOTH the ticks are on the far side only, with TBS_TOP alone on the
    // near side only, with TBS_BOTH on both.
    const bool far = ticks && (!(style & TBS_TOP) || (style & TBS_BOTH));
    // The thumb shrinks to what is left of the control's depth, but not below 4. The inner max
    // keeps the upper bound from falling under the lower one, which std::clamp does not allow.
    const int length =
        std::clamp(r->thumbLength, 4, std::max(across - (near ? kThumbGap + kTickRoom : kThumbGap), 4));
    // A thumb 20 long is 11 wide; the odd width leaves 5 pixels on either side of the centre.
    const int wide = length / 2 + 1;
    Layout l;
    l.chanStart = std::min(kMargin, along / 2);
    // In a control too short for both margins the end falls back to the start. For a length of 10
    // both are 5, so the room is 0 and never negative.
    l.chanEnd = std::max(l.chanStart, along - kMargin - 1);
    const int top = near ? kThumbGap + kTickRoom : kThumbGap;
    const int mid = top + length / 2;
    // RECT ends are exclusive, so + 2 reaches one pixel past the last centre, matching the one
    // pixel before the first.
    l.channel = Turn(v, l.chanStart - 1, l.chanEnd + 2, mid - 2, mid + 2);
    const int centre = CentreOf(r, l, r->pos);
    l.thumb = Turn(v, centre - wide / 2, centre - wide / 2 + wide, top, top + length);
    // Ticks are 3 pixels deep, so starting 5 before the thumb leaves a 2 pixel gap. The far side
    // starts 2 past the thumb for the same gap.
    if (near) l.tickNear = top - 5;
    if (far) l.tickFar = top + length + 2;
    return l;
}

// Lists the ticks in ascending order with min first and, unless the range is empty, max last.
// TBM_GETTICPOS counts on that order. With TBS_AUTOTICKS, range 0..10 and frequency 4 it gives 0,
// 4, 8, 10, and the ticks set by TBM_SETTIC are not used.
std::vector<int> TickPositions(HWND h, const Rec* r) {
    std::vector<int> out{r->min};
    if (StyleOf(h) & TBS_AUTOTICKS) {
        // Counted in 64 bits so that the step past a max near the top of int ends the loop instead
        // of overflowing.
        for (std::int64_t p = std::int64_t(r->min) + std::max(r->freq, 1); p < r->max;
             p += std::max(r->freq, 1))
            out.push_back(int(p));
    } else {
        // Strictly inside only: a tick set on an end would otherwise be listed twice, and ticks
        // outside the present range are passed over.
        for (int t : r->tics)
            if (t > r->min && t < r->max) out.push_back(t);
    }
    if (r->max != r->min) out.push_back(r->max);
    return out;
}

// Sends and waits, so the parent's handler runs before this returns and may send messages back to
// the control. Only the low 16 bits of pos fit: 70000 arrives as 4464, and a parent with a wider
// range has to read TBM_GETPOS.
void Request(HWND h, WORD code, int pos = 0) {
    if (HWND parent = GetParent(h))
        SendMessageW(parent, Vertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, WORD(pos)),
                     reinterpret_cast<LPARAM>(h));
}

// Moves the thumb; false when it stays where it was.
bool MoveTo(HWND h, Rec* r, int pos) {
    // Callers pass positions past the ends, such as pos - page, and rely on this clamp. A false
    // result also tells them to send the parent nothing.
    pos = std::clamp(pos, r->min, r->max);
    if (pos == r->pos) return false;
    r->pos = pos;
    InvalidateRect(h, nullptr, 1);
    return true;
}

void Fill(HDC dc, const RECT& rc, int colour) {
    FillRect(dc, &rc, GetSysColorBrush(colour));
}

// Any part other than the channel and the thumb is drawn as the ticks.
void DrawPart(HWND h, HDC dc, const Rec* r, const Layout& l, DWORD_PTR part) {
    const bool v = Vertical(h);
    if (part == TBCD_CHANNEL) {
        // A copy, because DrawEdge takes a pointer to a rectangle it may change while the layout
        // is const.
        RECT ch = l.channel;
        Fill(dc, ch, COLOR_WINDOW);
        DrawEdge(dc, &ch, EDGE_SUNKEN, BF_RECT);
    } else if (part == TBCD_THUMB) {
        if (StyleOf(h) & TBS_NOTHUMB) return;
        RECT t = l.thumb;
        Fill(dc, t, r->held == Rec::Held::Thumb ? COLOR_3DLIGHT : COLOR_3DFACE);
        DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
    } else {
        for (int p : TickPositions(h, r)) {
            // The same mapping as for the thumb, so a tick sits exactly under the thumb's centre
            // when pos reaches its value.
            const int at = CentreOf(r, l, p);
            for (int side : {l.tickNear, l.tickFar}) {
                // With TBS_NOTICKS both sides are -1 and nothing is drawn.
                if (side < 0) continue;
                RECT tick = Turn(v, at, at + 1, side, side + 3);
                Fill(dc, tick, COLOR_BTNTEXT);
            }
        }
    }
}

// The rectangle told to the parent for a part. The ticks have no single rectangle of their own, so
// they report the whole client area.
RECT PartRect(HWND h, const Rec* r, const Layout& l, DWORD_PTR part) {
    if (part == TBCD_CHANNEL) return l.channel;
    if (part == TBCD_THUMB) return l.thumb;
    RECT c;
    GetClientRect(h, &c);
    (void)r;
    return c;
}

void Paint(HWND h, HDC dc, Rec* r) {
    using comctl_detail::CustomDraw;
    RECT c;
    GetClientRect(h, &c);
    const LRESULT pre = CustomDraw(h, dc, CDDS_PREPAINT, c);
    // The parent has drawn everything: not even the background is filled, and no later stage is
    // announced.
    if (pre & CDRF_SKIPDEFAULT) return;
    HWND parent = GetParent(h);
    // The parent picks the background with its WM_CTLCOLORSTATIC brush, which stays its own and is
    // not deleted here. Without a parent or a brush the button face colour is used.
    HBRUSH bg =
        parent ? reinterpret_cast<HBRUSH>(SendMessageW(
                     parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)))
               : nullptr;
    FillRect(dc, &c, bg ? bg : GetSysColorBrush(COLOR_3DFACE));
    const Layout l = LayoutOf(h, r);
    // The thumb comes last because it lies over the channel.
    for (DWORD_PTR part : {TBCD_CHANNEL, TBCD_TICS, TBCD_THUMB}) {
        const RECT rc = PartRect(h, r, l, part);
        const UINT state = part == TBCD_THUMB && r->held == Rec::Held::Thumb ? CDIS_SELECTED : 0;
        // Parts are announced only when the answer to CDDS_PREPAINT asked for it. The 0 otherwise
        // means default drawing and no notice afterwards.
        const LRESULT item =
            (pre & CDRF_NOTIFYITEMDRAW) ? CustomDraw(h, dc, CDDS_ITEMPREPAINT, rc, part, state) : 0;
        if (!(item & CDRF_SKIPDEFAULT)) DrawPart(h, dc, r, l, part);
        if (item & CDRF_NOTIFYPOSTPAINT) CustomDraw(h, dc, CDDS_ITEMPOSTPAINT, rc, part, state);
    }
    if (GetFocus() == h) DrawFocusRect(dc, &c);
    if (pre & CDRF_NOTIFYPOSTPAINT) CustomDraw(h, dc, CDDS_POSTPAINT, c);
}

// Shows the tooltip beside the thumb with the current position, or hides it. It does nothing
// without a tooltip or when its window is already gone.
void ShowTip(HWND h, Rec* r, bool show) {
    if (!r->tips || !IsWindow(r->tips)) return;
    TTTOOLINFOW ti;
    // The window and the id 1 name the tool, so they must match what WM_CREATE registers.
    ti.hwnd = h;
    ti.uId = 1;
    if (show) {
        // Digits and the minus sign are ASCII, so widening each char gives the right text.
        const std::u16string text = [&] {
            std::string s = std::to_string(r->pos);
            return std::u16string(s.begin(), s.end());
        }();
        ti.lpszText = const_cast<LPWSTR>(text.c_str());
        SendMessageW(r->tips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
        const Layout l = LayoutOf(h, r);
        POINT at =
            Vertical(h) ? POINT{l.thumb.right + 4, l.thumb.top} : POINT{l.thumb.left, l.thumb.bottom + 4};
        // Tracking positions are screen coordinates, while the layout is in client ones.
        ClientToScreen(h, &at);
        SendMessageW(r->tips, TTM_TRACKPOSITION, 0, MAKELPARAM(WORD(at.x), WORD(at.y)));
    }
    SendMessageW(r->tips, TTM_TRACKACTIVATE, show, reinterpret_cast<LPARAM>(&ti));
}

// Moves one page if the pointer is still beyond the thumb on the side that was pressed. It reads
// the live cursor because a timer message carries no position. The direction stays fixed during
// the hold, so once the thumb covers or passes the pointer the ticks do nothing rather than page
// back.
void PageTowards(HWND h, Rec* r) {
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(h, &p);
    const Layout l = LayoutOf(h, r);
    const int at = Vertical(h) ? p.y : p.x;
    const RECT& t = l.thumb;
    const int from = Vertical(h) ? t.top : t.left, to = Vertical(h) ? t.bottom : t.right;
    if (r->held == Rec::Held::PageUp && at < from) {
        // At the end of the range MoveTo returns false, so the parent gets no code for a page that
        // moved nothing.
        if (MoveTo(h, r, r->pos - r->page)) Request(h, TB_PAGEUP);
    } else if (r->held == Rec::Held::PageDown && at >= to) {
        if (MoveTo(h, r, r->pos + r->page)) Request(h, TB_PAGEDOWN);
    }
}

LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT answered = 0;
    Rec* r = comctl_detail::RecordFor<Rec>(h, msg, wp, lp, &answered);
    // Without a record the message has been dealt with and the answer filled in.
    if (!r) return answered;
    switch (msg) {
    case WM_CREATE:
        if (StyleOf(h) & TBS_TOOLTIPS) {
            r->tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                      WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0, h, nullptr,
                                      nullptr, nullptr);
            r->ownTips = r->tips != nullptr;
            TTTOOLINFOW ti;
            // Tracking and absolute: the tooltip appears and moves only when ShowTip says so, not
            // by hovering.
            ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
            ti.hwnd = h;
            ti.uId = 1;
            // Only a first text; ShowTip replaces it before each showing.
            ti.lpszText = const_cast<LPWSTR>(u"0");
            if (r->tips) SendMessageW(r->tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        }
        return 0;
    case WM_DESTROY:
        // The window may have gone first, hence IsWindow. Clearing the handle turns any later
        // ShowTip into a no-op.
        if (r->ownTips && IsWindow(r->tips)) DestroyWindow(r->tips);
        r->tips = nullptr;
        return DefWindowProcW(h, msg, wp, lp);
    case WM_GETDLGCODE:
        // In a dialog the arrow keys would otherwise move the focus to another control.
        return DLGC_WANTARROWS;
    case WM_ERASEBKGND:
        // Paint fills the whole background itself, so erasing first would only flicker.
        return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return comctl_detail::PaintMessage(h, msg, wp, [&](HDC dc) { Paint(h, dc, r); });
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SIZE:
        InvalidateRect(h, nullptr, 1);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (!IsWindowEnabled(h)) return 0;
        SetFocus(h);
        const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        const Layout l = LayoutOf(h, r);
        // Keeps the moves and the release coming while the pointer is outside the control.
        SetCapture(h);
        const int at = Vertical(h) ? p.y : p.x;
        // With TBS_NOTHUMB there is nothing to grab, so every press pages.
        if (PtInRect(&l.thumb, p) && !(StyleOf(h) & TBS_NOTHUMB)) {
            r->held = Rec::Held::Thumb;
            r->grab = at - CentreOf(r, l, r->pos);
            ShowTip(h, r, true);
        } else {
            r->held = at < CentreOf(r, l, r->pos) ? Rec::Held::PageUp : Rec::Held::PageDown;
            PageTowards(h, r);
            // The first page has already been made above; the timer only repeats it.
            SetTimer(h, kRepeatTimer, kFirstRepeatMs, nullptr);
        }
        InvalidateRect(h, nullptr, 1);
        return 0;
    }
    case WM_TIMER:
        if (wp != kRepeatTimer) return 0;
        // A tick may still be queued after the hold has ended, so the timer is stopped here as
        // well.
        if (r->held != Rec::Held::PageUp && r->held != Rec::Held::PageDown) {
            KillTimer(h, kRepeatTimer);
            return 0;
        }
        SetTimer(h, kRepeatTimer, kRepeatMs, nullptr);
        PageTowards(h, r);
        return 0;
    case WM_MOUSEMOVE: {
        if (r->held != Rec::Held::Thumb) return 0;
        const Layout l = LayoutOf(h, r);
        const int at = (Vertical(h) ? GET_Y_LPARAM(lp) : GET_X_LPARAM(lp)) - r->grab;
        const int room = l.chanEnd - l.chanStart;
        const int span = r->max - r->min;
        // The inverse of CentreOf, also rounded to the nearest: with the channel from 8 to 191 and
        // range 0..100, pixel 100 gives (92 * 100 + 91) / 183 = 50. The pointer is clamped to the
        // channel first, and a channel without room gives min.
        const int pos =
            room > 0
                ? r->min + int((std::int64_t(std::clamp(at - l.chanStart, 0, room)) * span + room / 2) / room)
                : r->min;
        if (MoveTo(h, r, pos)) {
            Request(h, TB_THUMBTRACK, r->pos);
            ShowTip(h, r, true);
        }
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
        if (r->held == Rec::Held::None) return 0;
        const bool thumb = r->held == Rec::Held::Thumb;
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back into this case. That
        // nested call finds None and returns, so the parent hears of the end once.
        r->held = Rec::Held::None;
        KillTimer(h, kRepeatTimer);
        if (msg == WM_LBUTTONUP) ReleaseCapture();
        if (thumb) {
            ShowTip(h, r, false);
            // The final position of a drag comes before TB_ENDTRACK, so the parent knows it when
            // tracking ends.
            Request(h, TB_THUMBPOSITION, r->pos);
        }
        Request(h, TB_ENDTRACK);
        InvalidateRect(h, nullptr, 1);
        return 0;
    }
    case WM_KEYDOWN: {
        WORD code;
        int to;
        switch (wp) {
        case VK_LEFT:
        case VK_UP:
            code = TB_LINEUP, to = r->pos - r->line;
            break;
        case VK_RIGHT:
        case VK_DOWN:
            code = TB_LINEDOWN, to = r->pos + r->line;
            break;
        case VK_PRIOR:
            code = TB_PAGEUP, to = r->pos - r->page;
            break;
        case VK_NEXT:
            code = TB_PAGEDOWN, to = r->pos + r->page;
            break;
        case VK_HOME:
            code = TB_TOP, to = r->min;
            break;
        case VK_END:
            code = TB_BOTTOM, to = r->max;
            break;
        default:
            return DefWindowProcW(h, msg, wp, lp);
        }
        // A key at the end of the range sends no code, but its release still sends TB_ENDTRACK.
        if (MoveTo(h, r, to)) Request(h, code);
        return 0;
    }
    case WM_KEYUP:
        switch (wp) {
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END:
            Request(h, TB_ENDTRACK);
            return 0;
        default:
            return DefWindowProcW(h, msg, wp, lp);
        }
    case TBM_GETPOS:
        return r->pos;
    case TBM_SETPOS:
    case TBM_SETPOSNOTIFY:
        // Doesn't go through MoveTo, because here wp decides about the redraw and TBM_SETPOSNOTIFY
        // reports even an unchanged position.
        r->pos = std::clamp(int(lp), r->min, r->max);
        if (msg == TBM_SETPOSNOTIFY) Request(h, TB_THUMBPOSITION, r->pos);
        if (wp || msg == TBM_SETPOSNOTIFY) InvalidateRect(h, nullptr, 1);
        return 0;
    case TBM_GETRANGEMIN:
        return r->min;
    case TBM_GETRANGEMAX:
        return r->max;
    case TBM_SETRANGE:
    case TBM_SETRANGE32:
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX:
        // Both ends are signed 16-bit halves: 0x0064FFF6 means -10 to 100.
        if (msg == TBM_SETRANGE) r->min = short(LOWORD(lp)), r->max = short(HIWORD(lp));
        if (msg == TBM_SETRANGE32) r->min = int(wp), r->max = int(lp);
        if (msg == TBM_SETRANGEMIN) r->min = int(lp);
        if (msg == TBM_SETRANGEMAX) r->max = int(lp);
        // Reversed ends are swapped before the clamp below, which needs them in order.
        if (r->max < r->min) std::swap(r->min, r->max);
        r->pos = std::clamp(r->pos, r->min, r->max);
        // Every range message resets the page to a fifth of the range, at least 1 (0..50 gives 10,
        // 0..3 gives 1). A TBM_SETPAGESIZE has to come after the range to last.
        r->page = std::max((r->max - r->min) / 5, 1);
        if (wp || msg == TBM_SETRANGE32) InvalidateRect(h, nullptr, 1);
        return 0;
    case TBM_SETTICFREQ:
        r->freq = std::max(int(wp), 1);
        InvalidateRect(h, nullptr, 1);
        return 0;
    case TBM_SETTIC: {
        const int t = int(lp);
        if (t < r->min || t > r->max) return 0;
        // Inserting at the upper bound keeps the list sorted; a value set twice is kept twice.
        r->tics.insert(std::upper_bound(r->tics.begin(), r->tics.end(), t), t);
        InvalidateRect(h, nullptr, 1);
        return 1;
    }
    case TBM_GETTIC:
        // Indexes the ticks set by TBM_SETTIC only, neither the ends nor the automatic ones.
        return wp < r->tics.size() ? r->tics[wp] : -1;
    case TBM_CLEARTICS:
        r->tics.clear();
        if (wp) InvalidateRect(h, nullptr, 1);
        return 0;
    case TBM_GETNUMTICS:
        return (StyleOf(h) & TBS_NOTICKS) ? 0 : LRESULT(TickPositions(h, r).size());
    case TBM_GETTICPOS: {
        const auto ticks = TickPositions(h, r);
        // Of the ticks between the ends, as the platform numbers them.
        if (wp + 1 >= ticks.size() || ticks.size() < 3) return -1;
        // Index 0 of the list is min, so + 1 skips it: with ticks 0, 4, 8, 10 a wp of 0 means 4.
        return CentreOf(r, LayoutOf(h, r), ticks[wp + 1]);
    }
    case TBM_SETPAGESIZE: {
        const int old = r->page;
        r->page = int(lp);
        return old;
    }
    case TBM_GETPAGESIZE:
        return r->page;
    case TBM_SETLINESIZE: {
        const int old = r->line;
        r->line = int(lp);
        return old;
    }
    case TBM_GETLINESIZE:
        return r->line;
    case TBM_SETTHUMBLENGTH:
        // The same lower limit as in LayoutOf.
        r->thumbLength = std::max(int(wp), 4);
        InvalidateRect(h, nullptr, 1);
        return 0;
    // Answers the length as laid out, which is less than the one set when the control is too
    // shallow for it.
    case TBM_GETTHUMBLENGTH: {
        const Layout l = LayoutOf(h, r);
        return Vertical(h) ? l.thumb.right - l.thumb.left : l.thumb.bottom - l.thumb.top;
    }
    case TBM_GETTHUMBRECT:
    case TBM_GETCHANNELRECT:
        if (auto* out = reinterpret_cast<RECT*>(lp)) {
            const Layout l = LayoutOf(h, r);
            *out = msg == TBM_GETTHUMBRECT ? l.thumb : l.channel;
        }
        return 0;
    case TBM_SETSEL:
        r->selStart = short(LOWORD(lp)), r->selEnd = short(HIWORD(lp));
        if (wp) InvalidateRect(h, nullptr, 1);
        return 0;
    case TBM_SETSELSTART:
        r->selStart = int(lp);
        return 0;
    case TBM_SETSELEND:
        r->selEnd = int(lp);
        return 0;
    case TBM_GETSELSTART:
        return r->selStart;
    case TBM_GETSELEND:
        return r->selEnd;
    case TBM_CLEARSEL:
        r->selStart = r->selEnd = 0;
        return 0;
    case TBM_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(r->tips);
    case TBM_SETTOOLTIPS:
        // An owned tooltip is destroyed when replaced, unless the caller hands back the same
        // window. From here on the caller owns whatever is set.
        if (r->ownTips && IsWindow(r->tips) && r->tips != reinterpret_cast<HWND>(wp)) DestroyWindow(r->tips);
        r->tips = reinterpret_cast<HWND>(wp);
        r->ownTips = false;
        return 0;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// The initialiser registers the class while the program's static objects are set up; nothing reads
// the value.
[[maybe_unused]] const bool g_class = user_detail::RegisterControlClass(&Proc, TRACKBAR_CLASSW);

} // namespace trackbar
} // namespace
