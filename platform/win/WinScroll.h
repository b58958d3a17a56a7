#pragma once
// Scroll bars of windows (WS_HSCROLL/WS_VSCROLL): range, page, position and disabled arrows per
// bar, kept by the core per window; controls such as the edit set them and their owners read
// them. The bars take their space in the non-client area (the frame insets); the core answers
// WM_NCHITTEST with HTHSCROLL/HTVSCROLL there. Drawing them and running a press on them
// (WM_NCLBUTTONDOWN) belong to the standard controls' library, which installs ScrollBarHooks.
//
// Threading: any thread; one lock guards the table. Hooks run on the window's owner thread with
// no lock held.

#include "platform/win/WinTypes.h"

struct HDC__;
using HDC = HDC__*;

constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
               SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
// The requests of WM_HSCROLL/WM_VSCROLL (low word of wParam).
constexpr int SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
              SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5,
              SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;

// The SCROLLBAR control's messages; SetScrollInfo and GetScrollInfo with SB_CTL send the last two.
constexpr UINT SBM_SETPOS = 0x00E0, SBM_GETPOS = 0x00E1, SBM_SETRANGE = 0x00E2, SBM_GETRANGE = 0x00E3,
               SBM_ENABLE_ARROWS = 0x00E4, SBM_SETRANGEREDRAW = 0x00E6, SBM_SETSCROLLINFO = 0x00E9,
               SBM_GETSCROLLINFO = 0x00EA;
constexpr UINT ESB_ENABLE_BOTH = 0, ESB_DISABLE_LTUP = 1, ESB_DISABLE_LEFT = 1, ESB_DISABLE_UP = 1,
               ESB_DISABLE_RTDN = 2, ESB_DISABLE_RIGHT = 2, ESB_DISABLE_DOWN = 2, ESB_DISABLE_BOTH = 3;

struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

// The position after the change (clamped to nMin .. nMax - max(nPage - 1, 0)). A change of range
// or page shows a window's bar when it can scroll and hides it when it cannot, or with
// SIF_DISABLENOSCROLL keeps it shown with both arrows disabled.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);
// SB_HORZ, SB_VERT, SB_BOTH (the style bits, the frame recalculated) or SB_CTL (the control shown).
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
// ESB_* arrows disabled; zero when they already were (or on an error).
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);

namespace win {

// A window's bar in window coordinates (its arrows included); false when the window shows none.
bool GetScrollBarRect(HWND hwnd, int bar, RECT* out);
// The ESB_* arrows disabled on a window's bar.
UINT GetScrollBarArrows(HWND hwnd, int bar);
// While the thumb is dragged: the position GetScrollInfo answers for SIF_TRACKPOS (ended by
// `tracking` false).
void SetScrollTrackPos(HWND hwnd, int bar, bool tracking, int pos);

struct ScrollBarHooks {
    // Draws a window's bars (and the corner between two) into a DC of the whole window.
    void (*paint)(HWND hwnd, HDC windowDc) = nullptr;
    // A press on a bar (HTHSCROLL/HTVSCROLL) at a screen point: runs until the button is up.
    void (*press)(HWND hwnd, int bar, POINT screen) = nullptr;
    // A bar's state changed and the caller asked for a redraw.
    void (*changed)(HWND hwnd, int bar) = nullptr;
};
void SetScrollBarHooks(const ScrollBarHooks& hooks);
ScrollBarHooks GetScrollBarHooks();

} // namespace win
