/*
 * Keeps the range, page, position, arrow state and drag position of each window's own horizontal
 * and vertical scroll bars in one process-wide table. SetScrollInfo stores and clamps the values
 * under the table's lock, then lets go of it before it shows, hides or enables the bar and reports
 * the change through the hook. Whether a bar is present is not stored here: it is a style bit of
 * the window, guarded by the window table's lock. Requests for scroll bar controls (SB_CTL) bypass
 * the table and go to the control as messages or ShowWindow calls.
 */
#include "platform/win/WinScroll.h"

// Threading: one lock guards the table; nothing is called while it is held. The hooks are set
// once when the controls' library loads.

#include "platform/win/WinUser.h"
#include "platform/win/WindowTable.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace {

struct Bar {
    SCROLLINFO info;
    UINT arrows = ESB_ENABLE_BOTH;
    bool tracking = false;
    // Reported only while tracking is set; otherwise readers get the normal position.
    int trackPos = 0;
};
struct Bars {
    // Indexed by SB_HORZ (0) and SB_VERT (1), so the bar number must be checked before it is used
    // here.
    Bar bar[2];
};
struct ScrollTable {
    std::mutex lock;
    std::map<HWND, Bars> windows;
    win::ScrollBarHooks hooks;
};
// The table is never deleted, so calls made during static destruction at exit still find it.
ScrollTable& Scrolls() {
    static ScrollTable* t = new ScrollTable;
    return *t;
}

// Accepts the two window bars only; callers that support SB_CTL or SB_BOTH must deal with them
// first.
bool Valid(HWND hwnd, int bar) {
    if (!IsWindow(hwnd) || (bar != SB_HORZ && bar != SB_VERT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// The last position that still shows a full page: range 0 to 100 with page 10 gives 100 - 9 = 91.
// Pages 0 and 1 both give nMax, and a page larger than the range gives nMin.
int MaxPos(const SCROLLINFO& s) {
    return std::max(s.nMin, s.nMax - std::max<int>(int(s.nPage) - 1, 0));
}

int Clamp(const SCROLLINFO& s, int pos) {
    return std::max(s.nMin, std::min(pos, MaxPos(s)));
}

// Lock held: the entry of a live window, made on first use.
Bar& EntryLocked(ScrollTable& t, HWND hwnd, int bar) {
    // Windows of the past leave their entries when destroyed; keep the table to live ones.
    if (t.windows.find(hwnd) == t.windows.end())
        std::erase_if(t.windows, [](auto& e) { return !IsWindow(e.first); });
    // The reference may be used only while the lock is held, as a later call for a new window can
    // erase this entry once its window is gone.
    return t.windows[hwnd].bar[bar];
}

DWORD StyleBit(int bar) {
    return bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
}

// Takes the table's lock to copy the hooks, so it must be called with that lock released.
void Changed(HWND hwnd, int bar) {
    if (auto f = win::GetScrollBarHooks().changed) f(hwnd, bar);
}

} // namespace

// Returns the position after clamping, which can differ from the one asked for; 0 also stands for
// failure.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
    // A scroll bar control keeps its own state.
    if (bar == SB_CTL && info && IsWindow(hwnd))
        return int(SendMessageW(hwnd, SBM_SETSCROLLINFO, WPARAM(redraw), reinterpret_cast<LPARAM>(info)));
    if (!info || !Valid(hwnd, bar)) return 0;
    auto& t = Scrolls();
    int pos;
    bool scrolls;
    UINT arrowsBefore;
    {
        std::lock_guard<std::mutex> g(t.lock);
        Bar& b = EntryLocked(t, hwnd, bar);
        SCROLLINFO& s = b.info;
        if (info->fMask & SIF_RANGE) {
            s.nMin = info->nMin;
            // A reversed range collapses to the single value nMin.
            s.nMax = std::max(info->nMin, info->nMax);
        }
        // A page holds at most the whole range: 0 to 99 allows 100. A later change of range alone
        // leaves the page as it was, and MaxPos copes with one that is then too large.
        if (info->fMask & SIF_PAGE) s.nPage = std::min<UINT>(info->nPage, UINT(s.nMax - s.nMin + 1));
        if (info->fMask & SIF_POS) s.nPos = info->nPos;
        // Done whatever the mask says, since a smaller range or larger page can push the old
        // position out of bounds.
        s.nPos = Clamp(s, s.nPos);
        pos = s.nPos;
        // Range 0 to 9 with page 10 has nowhere to go (0 > 0 is false); with page 9 the last
        // position is 1 and the bar scrolls.
        scrolls = MaxPos(s) > s.nMin;
        arrowsBefore = b.arrows;
    }
    // A new range or page decides whether the bar is there: hidden when it cannot scroll, or
    // kept with its arrows disabled when asked to.
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
        const bool shown = (GetWindowLongW(hwnd, GWL_STYLE) & LONG(StyleBit(bar))) != 0;
        if (scrolls) {
            if (!shown) ShowScrollBar(hwnd, bar, 1);
            // Only a fully disabled bar is enabled again; one with a single arrow disabled keeps
            // that setting.
            if (arrowsBefore == ESB_DISABLE_BOTH) EnableScrollBar(hwnd, UINT(bar), ESB_ENABLE_BOTH);
        } else if (info->fMask & SIF_DISABLENOSCROLL) {
            if (!shown) ShowScrollBar(hwnd, bar, 1);
            EnableScrollBar(hwnd, UINT(bar), ESB_DISABLE_BOTH);
        } else if (shown) {
            ShowScrollBar(hwnd, bar, 0);
        }
    }
    if (redraw) Changed(hwnd, bar);
    return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    if (bar == SB_CTL && info && IsWindow(hwnd))
        return BOOL(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    if (!info || !Valid(hwnd, bar)) return 0;
    auto& t = Scrolls();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.windows.find(hwnd);
    // A window without an entry reads as a default bar, and asking does not create an entry.
    const Bar b = it == t.windows.end() ? Bar{} : it->second.bar[bar];
    const SCROLLINFO& s = b.info;
    if (info->fMask & SIF_RANGE) info->nMin = s.nMin, info->nMax = s.nMax;
    if (info->fMask & SIF_PAGE) info->nPage = s.nPage;
    if (info->fMask & SIF_POS) info->nPos = s.nPos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.tracking ? b.trackPos : s.nPos;
    return 1;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    int old = GetScrollPos(hwnd, bar);
    SCROLLINFO s;
    s.fMask = SIF_POS;
    s.nPos = pos;
    SetScrollInfo(hwnd, bar, &s, redraw);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO s;
    s.fMask = SIF_POS;
    return GetScrollInfo(hwnd, bar, &s) ? s.nPos : 0;
}

// SetScrollInfo returns a position, which may rightly be 0, so success is judged by the check
// before it and its result is dropped.
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    SCROLLINFO s;
    s.fMask = SIF_RANGE;
    s.nMin = minPos;
    s.nMax = maxPos;
    return (bar == SB_CTL ? IsWindow(hwnd) : Valid(hwnd, bar)) &&
           (SetScrollInfo(hwnd, bar, &s, redraw), true);
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
    SCROLLINFO s;
    s.fMask = SIF_RANGE;
    if (!GetScrollInfo(hwnd, bar, &s)) return 0;
    if (minPos) *minPos = s.nMin;
    if (maxPos) *maxPos = s.nMax;
    return 1;
}

// Flips the style bits under the window table's lock, then has the frame recalculated with the
// lock released. An unchanged style skips the recalculation.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    if (bar == SB_CTL) return IsWindow(hwnd) ? (ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE), 1) : 0;
    if (bar != SB_HORZ && bar != SB_VERT && bar != SB_BOTH) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    auto w = win::Need(hwnd);
    if (!w) return 0;
    const DWORD bits = bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : StyleBit(bar);
    bool changed;
    {
        std::lock_guard<std::mutex> g(win::T().lock);
        const DWORD style = show ? (w->style | bits) : (w->style & ~bits);
        changed = style != w->style;
        w->style = style;
    }
    // The bars' space is the frame's: a new frame gives the client area the rest.
    if (changed)
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 1;
}

// Returns nonzero only when the arrow state of at least one bar really changed, so 0 can also mean
// that it was already as requested.
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
    arrows &= ESB_DISABLE_BOTH;
    if (bar == UINT(SB_CTL))
        return IsWindow(hwnd) ? BOOL(SendMessageW(hwnd, SBM_ENABLE_ARROWS, arrows, 0)) : 0;
    if (bar != UINT(SB_HORZ) && bar != UINT(SB_VERT) && bar != UINT(SB_BOTH))
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    if (!IsWindow(hwnd)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
    auto& t = Scrolls();
    bool changed[2] = {false, false};
    {
        std::lock_guard<std::mutex> g(t.lock);
        for (int b : {SB_HORZ, SB_VERT}) {
            if (bar != UINT(SB_BOTH) && bar != UINT(b)) continue;
            Bar& e = EntryLocked(t, hwnd, b);
            changed[b] = e.arrows != arrows;
            e.arrows = arrows;
        }
    }
    // Reported after the lock is released, because Changed takes it again.
    for (int b : {SB_HORZ, SB_VERT})
        if (changed[b]) Changed(hwnd, b);
    return changed[0] || changed[1];
}

namespace win {

// Places the bar in the strip just outside the client area, in the same coordinates as the client
// rectangle. It fails when the strip does not fit: a client right edge of 300 and a bar 17 wide
// need a window width of at least 317.
bool GetScrollBarRect(HWND hwnd, int bar, RECT* out) {
    auto w = FindWindowRecord(hwnd);
    if (!w || !out || (bar != SB_HORZ && bar != SB_VERT)) return false;
    const DesktopSettings s = CurrentSettings();
    std::lock_guard<std::mutex> g(T().lock);
    if (!(w->style & StyleBit(bar)) || (w->style & WS_MINIMIZE)) return false;
    const RECT& c = w->client;
    *out = bar == SB_VERT ? RECT{c.right, c.top, c.right + s.vscrollCx, c.bottom}
                          : RECT{c.left, c.bottom, c.right, c.bottom + s.hscrollCy};
    return out->right <= w->width && out->bottom <= w->height && out->right > out->left &&
           out->bottom > out->top;
}

UINT GetScrollBarArrows(HWND hwnd, int bar) {
    if (bar != SB_HORZ && bar != SB_VERT) return ESB_ENABLE_BOTH;
    auto& t = Scrolls();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.windows.find(hwnd);
    return it == t.windows.end() ? ESB_ENABLE_BOTH : it->second.bar[bar].arrows;
}

void SetScrollTrackPos(HWND hwnd, int bar, bool tracking, int pos) {
    if (!Valid(hwnd, bar)) return;
    auto& t = Scrolls();
    std::lock_guard<std::mutex> g(t.lock);
    Bar& b = EntryLocked(t, hwnd, bar);
    b.tracking = tracking;
    b.trackPos = pos;
}

void SetScrollBarHooks(const ScrollBarHooks& hooks) {
    auto& t = Scrolls();
    std::lock_guard<std::mutex> g(t.lock);
    t.hooks = hooks;
}

// Returns a copy, so that a hook can be called without the lock and may itself use the functions
// here.
ScrollBarHooks GetScrollBarHooks() {
    auto& t = Scrolls();
    std::lock_guard<std::mutex> g(t.lock);
    return t.hooks;
}

} // namespace win
