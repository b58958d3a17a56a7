// The SCROLLBAR class (SBS_HORZ / SBS_VERT): range, page and position of its own, arrows and page
// areas that repeat while held (on the window clock), thumb tracking with SB_THUMBTRACK and then
// SB_THUMBPOSITION, disabled arrows, and the classic drawing. Requests go to the parent as
// WM_HSCROLL / WM_VSCROLL with the control as lParam; the parent sets the new position.
//
// Threads: the record is reached from the window's extra bytes, on its thread.

#include "platform/user/WinControls.h"

#include "platform/user/ControlClass.h"
#include "platform/user/ScrollBarParts.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/gdi/SysColors.h"
#include "platform/gdi/UserDrawing.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinScroll.h"

#include <algorithm>

// Named inside, so that a unity batch with the other controls' units keeps the helpers apart.
namespace {
namespace scrollbar {

namespace sbparts = user_detail::sbparts;
using namespace user_detail::sbparts;

// Byte offset of the BarRec pointer in the window's extra bytes.
constexpr int kRecordSlot = 0;
constexpr UINT_PTR kRepeatTimer = 1;

// Owned by its window: WMNcCreate allocates it and WMNcDestroy frees it. `held` is the state of a
// press, and while it is None the timer and mouse-move handlers send nothing.
struct BarRec {
    SCROLLINFO info;
    UINT disabledArrows = ESB_ENABLE_BOTH;
    Part held = Part::None; // the part the pressed button started on
    bool inside = false;    // the pointer is over the held part
    // Meaningful only while `held` is Thumb: the position the drag stands at, kept apart from
    // info.nPos, which changes only through SetInfo.
    int trackPos = 0;
    int grab = 0; // pointer offset into the thumb
};

BarRec* RecOf(HWND h) {
    return reinterpret_cast<BarRec*>(GetWindowLongPtrW(h, kRecordSlot));
}

bool Vertical(HWND h) {
    return DWORD(GetWindowLongW(h, GWL_STYLE)) & SBS_VERT;
}

// `pos` is passed apart from the record because a dragged thumb is drawn at trackPos, while hit
// tests use info.nPos.
Layout LayoutOf(HWND h, const BarRec* r, int pos) {
    RECT c;
    GetClientRect(h, &c);
    const bool v = Vertical(h);
    return sbparts::LayoutOf(v ? c.bottom : c.right, v ? c.right : c.bottom, r->info, pos);
}

// Only the distance along the bar counts, so a pointer that has strayed sideways is still on the
// part.
Part HitTest(HWND h, const BarRec* r, POINT p) {
    return sbparts::HitTest(LayoutOf(h, r, r->info.nPos), Vertical(h) ? p.y : p.x);
}

bool Disabled(HWND h, const BarRec* r, Part p) {
    return !IsWindowEnabled(h) || ArrowDisabled(r->disabledArrows, p);
}

// Sent, not posted, so the parent has handled the request when this returns. Only the low 16 bits
// of `pos` fit in wParam: 70000 arrives as 4464. During a drag the parent can read the full value
// with SIF_TRACKPOS.
void Request(HWND h, int code, int pos = 0) {
    if (HWND parent = GetParent(h))
        SendMessageW(parent, Vertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(WORD(code), WORD(pos)),
                     reinterpret_cast<LPARAM>(h));
}

// Takes only the fields named in fMask and returns the position that resulted. An inverted range
// collapses to nMin alone.
int SetInfo(HWND h, BarRec* r, const SCROLLINFO& in, bool redraw) {
    SCROLLINFO& s = r->info;
    if (in.fMask & SIF_RANGE) {
        s.nMin = in.nMin;
        s.nMax = std::max(in.nMin, in.nMax);
    }
    // Must follow the range, which bounds it: a page of 80 on 0..50 is stored as 51.
    if (in.fMask & SIF_PAGE) s.nPage = std::min<UINT>(in.nPage, UINT(s.nMax - s.nMin + 1));
    if (in.fMask & SIF_POS) s.nPos = in.nPos;
    // Runs even without SIF_POS, since a new range or page can strand the old position: at 80, a
    // range cut to 0..50 with no page moves it to 50.
    s.nPos = std::clamp(s.nPos, s.nMin, MaxPos(s));
    if (redraw) InvalidateRect(h, nullptr, 1);
    return s.nPos;
}

void Paint(HWND h, HDC dc, BarRec* r) {
    RECT c;
    GetClientRect(h, &c);
    HWND parent = GetParent(h);
    Look look;
    look.vertical = Vertical(h);
    look.enabled = IsWindowEnabled(h);
    look.disabledArrows = r->disabledArrows;
    // An arrow is drawn pressed only while the pointer is over it, though it stays held when the
    // pointer leaves.
    look.held = r->inside ? r->held : Part::None;
    look.track =
        parent ? reinterpret_cast<HBRUSH>(SendMessageW(
                     parent, WM_CTLCOLORSCROLLBAR, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)))
               : nullptr;
    sbparts::Paint(dc, c, LayoutOf(h, r, r->held == Part::Thumb ? r->trackPos : r->info.nPos), look);
}

// One function a message (BarProc dispatches).
namespace barmsg {

LRESULT WMNcCreate(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* rec = new BarRec;
    rec->info.nMax = 100;
    SetWindowLongPtrW(h, kRecordSlot, reinterpret_cast<LONG_PTR>(rec));
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT WMNcDestroy(HWND h, BarRec* r, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Cleared before the delete, so a message arriving later finds no record and BarProc gives it
    // default handling.
    SetWindowLongPtrW(h, kRecordSlot, 0);
    delete r;
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT WMPaint(HWND h, BarRec* r, UINT msg, WPARAM wParam) {
    return user_detail::PaintOwnOrGivenDC(h, msg, wParam, [&](HDC dc) { Paint(h, dc, r); });
}

LRESULT SBMGetScrollInfo(BarRec* r, LPARAM lParam) {
    auto* out = reinterpret_cast<SCROLLINFO*>(lParam);
    if (!out) return 0;
    if (out->fMask & SIF_RANGE) out->nMin = r->info.nMin, out->nMax = r->info.nMax;
    if (out->fMask & SIF_PAGE) out->nPage = r->info.nPage;
    if (out->fMask & SIF_POS) out->nPos = r->info.nPos;
    // Outside a drag trackPos may be stale, so the current position is reported instead.
    if (out->fMask & SIF_TRACKPOS) out->nTrackPos = r->held == Part::Thumb ? r->trackPos : r->info.nPos;
    return 1;
}

// Returns the position from before the change, unlike SBM_SETSCROLLINFO, which returns the new
// one.
LRESULT SBMSetPos(HWND h, BarRec* r, WPARAM wParam, LPARAM lParam) {
    const int old = r->info.nPos;
    SCROLLINFO s;
    s.fMask = SIF_POS;
    s.nPos = int(wParam);
    SetInfo(h, r, s, lParam != 0);
    return old;
}

LRESULT SBMSetRange(HWND h, BarRec* r, UINT msg, WPARAM wParam, LPARAM lParam) {
    SCROLLINFO s;
    // The mask keeps SetInfo from reading the fields left unset here; the page stays, and the
    // position is clamped to the new range.
    s.fMask = SIF_RANGE;
    s.nMin = int(wParam);
    s.nMax = int(lParam);
    SetInfo(h, r, s, msg == SBM_SETRANGEREDRAW);
    return r->info.nPos;
}

LRESULT SBMGetRange(BarRec* r, WPARAM wParam, LPARAM lParam) {
    if (wParam) *reinterpret_cast<int*>(wParam) = r->info.nMin;
    if (lParam) *reinterpret_cast<int*>(lParam) = r->info.nMax;
    return 0;
}

LRESULT SBMEnableArrows(HWND h, BarRec* r, WPARAM wParam) {
    // Replaces both flags at once, so a wParam of 0 enables both arrows again.
    r->disabledArrows = UINT(wParam) & ESB_DISABLE_BOTH;
    InvalidateRect(h, nullptr, 1);
    return 1;
}

// Starts a hold. An arrow or page area sends its request at once and then repeats by timer; the
// thumb sends nothing until it has moved to another position.
LRESULT WMLButtonDown(HWND h, BarRec* r, LPARAM lParam) {
    const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const Part part = HitTest(h, r, p);
    if (part == Part::None || Disabled(h, r, part)) return 0;
    SetCapture(h);
    r->held = part;
    r->inside = true;
    if (part == Part::Thumb) {
        const Layout l = LayoutOf(h, r, r->info.nPos);
        // Keeps the thumb from jumping to the pointer: pressed at 100 with the thumb starting at
        // 92, grab is 8, so a pointer at 110 puts the start at 102.
        r->grab = (Vertical(h) ? p.y : p.x) - l.thumbStart;
        r->trackPos = r->info.nPos;
    } else {
        Request(h, CodeOf(part));
        SetTimer(h, kRepeatTimer, kFirstRepeatMs, nullptr);
    }
    InvalidateRect(h, nullptr, 1);
    return 0;
}

LRESULT WMTimer(HWND h, BarRec* r, WPARAM wParam) {
    if (wParam != kRepeatTimer) return 0;
    // The timer can outlive the hold: if the parent runs a message loop inside the first request,
    // the release may come before WMLButtonDown sets the timer.
    if (r->held == Part::None || r->held == Part::Thumb) {
        KillTimer(h, kRepeatTimer);
        return 0;
    }
    // Setting the same id again replaces the timer, so the long first delay gives way to the short
    // repeat interval.
    SetTimer(h, kRepeatTimer, kRepeatMs, nullptr);
    // A page area stops repeating once the thumb reaches the pointer.
    if (r->inside && (r->held == Part::LineUp || r->held == Part::LineDown || HitTest(h, r, [&] {
                                                                                  // The pointer is read afresh because the thumb moves
                                                                                  // under a still mouse, which sends no WM_MOUSEMOVE.
                                                                                  // With a page of 25 on 0..100, a bar 200 long and 16
                                                                                  // across, and Page Down held at 120, the thumb
                                                                                  // covers 57..97 at position 25 and 99..139 at 50,
                                                                                  // where the repeat stops.
                                                                                  POINT p;
                                                                                  GetCursorPos(&p);
                                                                                  ScreenToClient(h, &p);
                                                                                  return p;
                                                                              }()) == r->held))
        Request(h, CodeOf(r->held));
    return 0;
}

LRESULT WMMouseMove(HWND h, BarRec* r, LPARAM lParam) {
    if (r->held == Part::None) return 0;
    const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (r->held == Part::Thumb) {
        // PosAt uses only the bar, arrow and thumb lengths, so the layout may be taken at any
        // position; nMin serves.
        const int pos = PosAt(LayoutOf(h, r, r->info.nMin), r->info, (Vertical(h) ? p.y : p.x) - r->grab);
        if (pos != r->trackPos) {
            r->trackPos = pos;
            Request(h, SB_THUMBTRACK, pos);
            InvalidateRect(h, nullptr, 1);
        }
        return 0;
    }
    // A held page area always counts as inside; WMTimer makes its own test of the pointer.
    const bool inside = HitTest(h, r, p) == r->held || (r->held == Part::PageUp || r->held == Part::PageDown);
    if (inside != r->inside) {
        r->inside = inside;
        InvalidateRect(h, nullptr, 1);
    }
    return 0;
}

// Ends a hold on release or on loss of the capture; in both cases a dragged thumb reports its last
// position before SB_ENDSCROLL.
LRESULT WMLButtonUp(HWND h, BarRec* r, UINT msg) {
    if (r->held == Part::None) return 0;
    const Part held = r->held;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this window: the nested
    // call then returns at the top, and the parent hears the end once.
    r->held = Part::None;
    r->inside = false;
    KillTimer(h, kRepeatTimer);
    // After WM_CAPTURECHANGED the capture is no longer this window's to release.
    if (msg == WM_LBUTTONUP) ReleaseCapture();
    if (held == Part::Thumb) Request(h, SB_THUMBPOSITION, r->trackPos);
    Request(h, SB_ENDSCROLL);
    InvalidateRect(h, nullptr, 1);
    return 0;
}

} // namespace barmsg

LRESULT BarProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    BarRec* r = RecOf(h);
    // Some messages reach a window before WM_NCCREATE, and the handlers below dereference the
    // record.
    if (!r && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wParam, lParam);
    switch (msg) {
    case WM_NCCREATE:
        return barmsg::WMNcCreate(h, msg, wParam, lParam);
    case WM_NCDESTROY:
        return barmsg::WMNcDestroy(h, r, msg, wParam, lParam);
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_ERASEBKGND:
        // Painting covers the whole client area, so erasing first would only flicker.
        return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return barmsg::WMPaint(h, r, msg, wParam);
    case WM_ENABLE:
        InvalidateRect(h, nullptr, 1);
        return 0;
    case SBM_SETSCROLLINFO:
        return lParam ? SetInfo(h, r, *reinterpret_cast<const SCROLLINFO*>(lParam), wParam != 0) : 0;
    case SBM_GETSCROLLINFO:
        return barmsg::SBMGetScrollInfo(r, lParam);
    case SBM_SETPOS:
        return barmsg::SBMSetPos(h, r, wParam, lParam);
    case SBM_GETPOS:
        return r->info.nPos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW:
        return barmsg::SBMSetRange(h, r, msg, wParam, lParam);
    case SBM_GETRANGE:
        return barmsg::SBMGetRange(r, wParam, lParam);
    case SBM_ENABLE_ARROWS:
        return barmsg::SBMEnableArrows(h, r, wParam);
    case WM_LBUTTONDOWN:
    // A fast second press may come as a double click and must scroll like the first.
    case WM_LBUTTONDBLCLK:
        return barmsg::WMLButtonDown(h, r, lParam);
    case WM_TIMER:
        return barmsg::WMTimer(h, r, wParam);
    case WM_MOUSEMOVE:
        return barmsg::WMMouseMove(h, r, lParam);
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
        return barmsg::WMLButtonUp(h, r, msg);
    case WM_KEYDOWN: {
        const bool v = Vertical(h);
        // -1 stands for no request, because SB_LINEUP and SB_LINELEFT are 0. Arrow keys across the
        // bar's direction keep it.
        int code = -1;
        switch (wParam) {
        case VK_UP:
            code = v ? SB_LINEUP : -1;
            break;
        case VK_LEFT:
            code = v ? -1 : SB_LINELEFT;
            break;
        case VK_DOWN:
            code = v ? SB_LINEDOWN : -1;
            break;
        case VK_RIGHT:
            code = v ? -1 : SB_LINERIGHT;
            break;
        case VK_PRIOR:
            code = SB_PAGEUP;
            break;
        case VK_NEXT:
            code = SB_PAGEDOWN;
            break;
        case VK_HOME:
            code = SB_TOP;
            break;
        case VK_END:
            code = SB_BOTTOM;
            break;
        default:
            break;
        }
        if (code >= 0) {
            Request(h, code);
            // A key has no release to wait for here, so each request is closed at once.
            Request(h, SB_ENDSCROLL);
        }
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

// Exists for its initialiser, which registers the class during static initialisation.
[[maybe_unused]] const bool g_barClass = user_detail::RegisterControlClass(&BarProc, WC_SCROLLBARW);

} // namespace scrollbar
} // namespace
