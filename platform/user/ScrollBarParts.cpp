/*
 * Turns a scroll range, page and position into pixels along a bar, and pixels back into a position
 * or a part. LayoutOf does the first step; HitTest, PosAt and Paint work from the Layout it gives,
 * so a click and the drawing agree when both use the same one. Everything runs along one axis, and
 * only Paint tells vertical from horizontal. Nothing is kept between calls.
 */
#include "platform/user/ScrollBarParts.h"

#include "platform/gdi/SysColors.h"
#include "platform/gdi/UserDrawing.h"

#include <algorithm>
#include <cstdint>

namespace user_detail::sbparts {

namespace {
constexpr int kMinThumb = 8;
}

// The last page must end at nMax: range 0..100 with a page of 25 stops at 76. Pages of 0 and 1
// both reach nMax, and an oversized page gives nMin.
int MaxPos(const SCROLLINFO& s) {
    return std::max(s.nMin, s.nMax - std::max(int(s.nPage) - 1, 0));
}

Layout LayoutOf(int length, int across, const SCROLLINFO& s, int pos) {
    Layout l;
    l.length = std::max(length, 0);
    // On a short bar the arrows share the length: 20 long and 16 across gives two of 10 and no
    // track.
    l.arrow = std::max(std::min(across, l.length / 2), 0);
    const int track = l.length - 2 * l.arrow;
    const int span = s.nMax - s.nMin + 1;
    // The thumb takes the page's share of the track: 168 * 25 / 101 = 41. Without a page it is
    // square. The 64-bit product keeps large pages from overflowing.
    l.thumbLength = s.nPage ? int(std::int64_t(track) * s.nPage / std::max(span, 1)) : across;
    l.thumbLength = std::clamp(l.thumbLength, std::min(kMinThumb, track), std::max(track, 0));
    const int range = MaxPos(s) - s.nMin;
    const int room = track - l.thumbLength;
    const int at = std::clamp(pos, s.nMin, MaxPos(s)) - s.nMin;
    // Room 127, position 38 of 76: 63 pixels past the arrow.
    l.thumbStart = l.arrow + (range > 0 ? int(std::int64_t(room) * at / range) : 0);
    if (track < kMinThumb || range <= 0) l.thumbLength = 0; // no thumb to show
    return l;
}

Part HitTest(const Layout& l, int at) {
    if (at < 0 || at >= l.length) return Part::None;
    if (at < l.arrow) return Part::LineUp;
    if (at >= l.length - l.arrow) return Part::LineDown;
    // Without a thumb the track has no page areas.
    if (l.thumbLength == 0) return Part::None;
    if (at < l.thumbStart) return Part::PageUp;
    if (at < l.thumbStart + l.thumbLength) return Part::Thumb;
    return Part::PageDown;
}

int PosAt(const Layout& l, const SCROLLINFO& s, int thumbStart) {
    const int room = l.length - 2 * l.arrow - l.thumbLength;
    const int range = MaxPos(s) - s.nMin;
    if (room <= 0) return s.nMin;
    const int at = std::clamp(thumbStart - l.arrow, 0, room);
    // Rounds to nearest, to undo LayoutOf's rounding down: 63 pixels of 127 over a range of 76
    // gives 38, where truncation would give 37.
    return s.nMin + int((std::int64_t(at) * range + room / 2) / room);
}

// Meant for arrows and page areas only: any other part falls to SB_LINEDOWN.
int CodeOf(Part p) {
    switch (p) {
    case Part::LineUp:
        return SB_LINEUP;
    case Part::PageUp:
        return SB_PAGEUP;
    case Part::PageDown:
        return SB_PAGEDOWN;
    default:
        return SB_LINEDOWN;
    }
}

bool ArrowDisabled(UINT disabledArrows, Part p) {
    if (p == Part::LineUp) return disabledArrows & ESB_DISABLE_LTUP;
    if (p == Part::LineDown) return disabledArrows & ESB_DISABLE_RTDN;
    return false;
}

void Paint(HDC dc, const RECT& area, const Layout& l, const Look& look) {
    const bool v = look.vertical;
    auto span = [&](int from, int to) {
        return v ? RECT{area.left, area.top + from, area.right, area.top + to}
                 : RECT{area.left + from, area.top, area.left + to, area.bottom};
    };
    RECT track = span(l.arrow, l.length - l.arrow);
    FillRect(dc, &track, look.track ? look.track : GetSysColorBrush(COLOR_SCROLLBAR));
    // A bar wholly off shows neither thumb nor pressed page area.
    const bool allOff = !look.enabled || look.disabledArrows == ESB_DISABLE_BOTH;
    if (!allOff && (look.held == Part::PageUp || look.held == Part::PageDown) && l.thumbLength > 0) {
        RECT pressed = look.held == Part::PageUp ? span(l.arrow, l.thumbStart)
                                                 : span(l.thumbStart + l.thumbLength, l.length - l.arrow);
        FillRect(dc, &pressed, GetSysColorBrush(COLOR_3DDKSHADOW));
    }
    for (Part p : {Part::LineUp, Part::LineDown}) {
        RECT a = p == Part::LineUp ? span(0, l.arrow) : span(l.length - l.arrow, l.length);
        UINT state = p == Part::LineUp ? (v ? DFCS_SCROLLUP : DFCS_SCROLLLEFT)
                                       : (v ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT);
        if (!look.enabled || ArrowDisabled(look.disabledArrows, p)) state |= DFCS_INACTIVE;
        if (look.held == p) state |= DFCS_PUSHED | DFCS_FLAT;
        DrawFrameControl(dc, &a, DFC_SCROLL, state);
    }
    if (l.thumbLength > 0 && !allOff) {
        RECT t = span(l.thumbStart, l.thumbStart + l.thumbLength);
        FillRect(dc, &t, GetSysColorBrush(COLOR_3DFACE));
        DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
    }
}

} // namespace user_detail::sbparts
