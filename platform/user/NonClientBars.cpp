// The scroll bars of WS_HSCROLL/WS_VSCROLL windows, drawn in their non-client area and run for the
// core (ScrollBarHooks): a press on a bar holds the capture in a loop of its own, as the platform
// does, until the button is up. Arrows and page areas send their request at once, again after
// 400 ms and then every 50 ms on the window clock; the thumb sends SB_THUMBTRACK per new position
// and SB_THUMBPOSITION at the release; every press ends with SB_ENDSCROLL. Requests go to the
// window itself (lParam 0), which sets the new position. Other messages are dispatched meanwhile.
//
// Threads: a press runs on the window's thread, which has at most one at a time (its loop is
// modal); the pressed state is that thread's.

#include "platform/user/ScrollBarParts.h"

#include "platform/gdi/Painting.h"
#include "platform/gdi/SysColors.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"

namespace {
namespace ncbars {

using namespace user_detail::sbparts;
namespace sbparts = user_detail::sbparts;

// A window timer of the pressed window that its own procedure never sees (the loop takes it).
constexpr UINT_PTR kRepeatTimer = 0x5CB0;

struct Press {
    HWND hwnd = nullptr;
    int bar = SB_VERT;
    Part held = Part::None;
    bool inside = true;
    int trackPos = 0;
    int grab = 0; // the pointer's offset into the thumb
    int at = 0;   // the pointer along the bar
};
thread_local Press* t_press = nullptr;

struct Bar {
    RECT rect{}; // window coordinates
    bool vertical = true;
    SCROLLINFO info;
    UINT arrows = ESB_ENABLE_BOTH;
};

bool BarOf(HWND h, int bar, Bar* out) {
    if (!win::GetScrollBarRect(h, bar, &out->rect)) return false;
    out->vertical = bar == SB_VERT;
    out->info.fMask = SIF_ALL;
    GetScrollInfo(h, bar, &out->info);
    out->arrows = win::GetScrollBarArrows(h, bar);
    return true;
}

Layout LayoutOf(const Bar& b, int pos) {
    const RECT& r = b.rect;
    return b.vertical ? sbparts::LayoutOf(r.bottom - r.top, r.right - r.left, b.info, pos)
                      : sbparts::LayoutOf(r.right - r.left, r.bottom - r.top, b.info, pos);
}

void PaintBar(HWND h, HDC dc, int bar) {
    Bar b;
    if (!BarOf(h, bar, &b)) return;
    const Press* p = t_press && t_press->hwnd == h && t_press->bar == bar ? t_press : nullptr;
    Look look;
    look.vertical = b.vertical;
    look.enabled = IsWindowEnabled(h);
    look.disabledArrows = b.arrows;
    look.held = p && p->inside ? p->held : Part::None;
    sbparts::Paint(dc, b.rect, LayoutOf(b, p && p->held == Part::Thumb ? p->trackPos : b.info.nPos), look);
}

void PaintAll(HWND h, HDC dc) {
    PaintBar(h, dc, SB_VERT);
    PaintBar(h, dc, SB_HORZ);
    RECT v, hz;
    if (win::GetScrollBarRect(h, SB_VERT, &v) && win::GetScrollBarRect(h, SB_HORZ, &hz)) {
        const RECT corner{v.left, hz.top, v.right, hz.bottom};
        FillRect(dc, &corner, GetSysColorBrush(COLOR_3DFACE));
    }
}

// Draws one bar now (a change of its state, or of the press).
void Redraw(HWND h, int bar) {
    if (!IsWindowVisible(h)) return;
    HDC dc = GetDCEx(h, nullptr, DCX_WINDOW);
    if (!dc) return;
    PaintBar(h, dc, bar);
    ReleaseDC(h, dc);
}

int Along(HWND h, const Bar& b, POINT screen) {
    RECT w;
    GetWindowRect(h, &w);
    return b.vertical ? screen.y - w.top - b.rect.top : screen.x - w.left - b.rect.left;
}

void Request(Press& p, int code, int pos = 0) {
    if (IsWindow(p.hwnd))
        SendMessageW(p.hwnd, p.bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(WORD(code), WORD(pos)),
                     0);
}

void Repeat(Press& p) {
    SetTimer(p.hwnd, kRepeatTimer, kRepeatMs, nullptr);
    if (!p.inside) return;
    Bar b;
    if (!BarOf(p.hwnd, p.bar, &b)) return;
    // A page area stops once the thumb reaches the pointer.
    if (p.held == Part::LineUp || p.held == Part::LineDown ||
        HitTest(LayoutOf(b, b.info.nPos), p.at) == p.held)
        Request(p, CodeOf(p.held));
}

void Move(Press& p) {
    Bar b;
    if (!BarOf(p.hwnd, p.bar, &b)) return;
    if (p.held == Part::Thumb) {
        const int pos = PosAt(LayoutOf(b, b.info.nMin), b.info, p.at - p.grab);
        if (pos == p.trackPos) return;
        p.trackPos = pos;
        win::SetScrollTrackPos(p.hwnd, p.bar, true, pos);
        Request(p, SB_THUMBTRACK, pos);
        Redraw(p.hwnd, p.bar);
        return;
    }
    const bool page = p.held == Part::PageUp || p.held == Part::PageDown;
    const bool inside = page || HitTest(LayoutOf(b, b.info.nPos), p.at) == p.held;
    if (inside != p.inside) {
        p.inside = inside;
        Redraw(p.hwnd, p.bar);
    }
}

void RunPress(HWND h, int bar, POINT screen) {
    Bar b;
    if (t_press || !BarOf(h, bar, &b) || !IsWindowEnabled(h) || b.arrows == ESB_DISABLE_BOTH) return;
    Press p;
    p.hwnd = h;
    p.bar = bar;
    p.at = Along(h, b, screen);
    const Layout l = LayoutOf(b, b.info.nPos);
    p.held = HitTest(l, p.at);
    if (p.held == Part::None || ArrowDisabled(b.arrows, p.held)) return;
    t_press = &p;
    SetCapture(h);
    if (p.held == Part::Thumb) {
        p.grab = p.at - l.thumbStart;
        p.trackPos = b.info.nPos;
        win::SetScrollTrackPos(h, bar, true, p.trackPos);
        Redraw(h, bar);
    } else {
        Redraw(h, bar);
        SetTimer(h, kRepeatTimer, kFirstRepeatMs, nullptr); // the delay counts from the press
        Request(p, CodeOf(p.held));
    }
    // Until the button is up, the capture is lost or the window goes.
    MSG m;
    while (IsWindow(h) && GetCapture() == h) {
        if (!GetMessageW(&m, nullptr, 0, 0)) {
            PostQuitMessage(int(m.wParam));
            break;
        }
        if (m.hwnd == h && m.message == WM_TIMER && m.wParam == kRepeatTimer) {
            if (p.held != Part::Thumb) Repeat(p);
            continue;
        }
        if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST && m.message != WM_MOUSEWHEEL &&
            m.message != WM_MOUSEHWHEEL) {
            POINT at{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
            ClientToScreen(m.hwnd, &at);
            if (BarOf(h, bar, &b)) p.at = Along(h, b, at);
            if (m.message == WM_LBUTTONUP) break;
            if (m.message == WM_MOUSEMOVE) Move(p);
            continue; // other buttons are the press's too
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    if (IsWindow(h)) {
        KillTimer(h, kRepeatTimer);
        if (GetCapture() == h) ReleaseCapture();
    }
    const Part held = p.held;
    p.held = Part::None;
    if (held == Part::Thumb) {
        if (IsWindow(h)) win::SetScrollTrackPos(h, bar, false, 0);
        Request(p, SB_THUMBPOSITION, p.trackPos);
    }
    Request(p, SB_ENDSCROLL);
    t_press = nullptr;
    if (IsWindow(h)) Redraw(h, bar);
}

[[maybe_unused]] const bool g_ncBarHooks = [] {
    win::ScrollBarHooks hooks;
    hooks.paint = &PaintAll;
    hooks.press = &RunPress;
    hooks.changed = &Redraw;
    win::SetScrollBarHooks(hooks);
    return true;
}();

} // namespace ncbars
} // namespace
