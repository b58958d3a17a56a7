#pragma once
// What the SCROLLBAR control and the non-client bars of WS_HSCROLL/WS_VSCROLL windows share: the
// layout along a bar (arrows, track, thumb), which part a point is on, the position a dragged
// thumb stands for, and the classic drawing.

#include "platform/gdi/Gdi.h"
#include "platform/win/WinScroll.h"

namespace user_detail::sbparts {

// How long a held arrow or page area waits before it repeats, and then between repeats.
constexpr UINT kFirstRepeatMs = 400, kRepeatMs = 50;

enum class Part { None, LineUp, PageUp, Thumb, PageDown, LineDown };

// Along the bar: its length, the arrow size, and the thumb's start and length (0: no thumb).
struct Layout {
    int length = 0, arrow = 0, thumbStart = 0, thumbLength = 0;
};

int MaxPos(const SCROLLINFO& s);
// `length` along the bar, `across` its thickness, the thumb at `pos`.
Layout LayoutOf(int length, int across, const SCROLLINFO& s, int pos);
// The part at `at` pixels along the bar.
Part HitTest(const Layout& l, int at);
// The position of a thumb whose start is dragged to `thumbStart` pixels along the bar.
int PosAt(const Layout& l, const SCROLLINFO& s, int thumbStart);
// The WM_HSCROLL/WM_VSCROLL request of an arrow or page area.
int CodeOf(Part p);
bool ArrowDisabled(UINT disabledArrows, Part p);

struct Look {
    bool vertical = true;
    bool enabled = true;
    UINT disabledArrows = ESB_ENABLE_BOTH;
    Part held = Part::None; // pressed and under the pointer
    HBRUSH track = nullptr; // null: COLOR_SCROLLBAR
};
// Draws a bar laid out as `l` into `area` of the DC.
void Paint(HDC dc, const RECT& area, const Layout& l, const Look& look);

} // namespace user_detail::sbparts
