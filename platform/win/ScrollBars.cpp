#include "platform/win/WinScroll.h"

// Threading: one lock guards the table; nothing is called while it is held.

#include "platform/win/WinUser.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

struct Bars {
    SCROLLINFO bar[2];
};
struct ScrollTable {
    std::mutex lock;
    std::map<HWND, Bars> windows;
};
ScrollTable& Scrolls() {
    static ScrollTable* t = new ScrollTable;
    return *t;
}

bool Valid(HWND hwnd, int bar) {
    if (!IsWindow(hwnd) || (bar != SB_HORZ && bar != SB_VERT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

int Clamp(const SCROLLINFO& s, int pos) {
    int top = s.nMax - std::max<int>(int(s.nPage) - 1, 0);
    return std::max(s.nMin, std::min(pos, std::max(top, s.nMin)));
}

} // namespace

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
    // A scroll bar control keeps its own state.
    if (bar == SB_CTL && info && IsWindow(hwnd))
        return int(SendMessageW(hwnd, SBM_SETSCROLLINFO, WPARAM(redraw), reinterpret_cast<LPARAM>(info)));
    if (!info || !Valid(hwnd, bar)) return 0;
    auto& t = Scrolls();
    std::lock_guard<std::mutex> g(t.lock);
    // Windows of the past leave their entries when destroyed; keep the table to live ones.
    std::erase_if(t.windows, [](auto& e) { return !IsWindow(e.first); });
    SCROLLINFO& s = t.windows[hwnd].bar[bar];
    if (info->fMask & SIF_RANGE) {
        s.nMin = info->nMin;
        s.nMax = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) s.nPage = std::min<UINT>(info->nPage, UINT(s.nMax - s.nMin + 1));
    if (info->fMask & SIF_POS) s.nPos = info->nPos;
    s.nPos = Clamp(s, s.nPos);
    return s.nPos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    if (bar == SB_CTL && info && IsWindow(hwnd))
        return BOOL(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    if (!info || !Valid(hwnd, bar)) return 0;
    auto& t = Scrolls();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.windows.find(hwnd);
    SCROLLINFO s = it == t.windows.end() ? SCROLLINFO{} : it->second.bar[bar];
    if (info->fMask & SIF_RANGE) info->nMin = s.nMin, info->nMax = s.nMax;
    if (info->fMask & SIF_PAGE) info->nPage = s.nPage;
    if (info->fMask & SIF_POS) info->nPos = s.nPos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s.nPos;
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
