// The user interface's drawing calls in the classic look: edges, frame controls, images in states
// and focus rectangles (what they draw: UserDrawing.h). Edges and frame controls paint one-pixel
// spans in device coordinates; DrawStateW is made of the public calls.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/SysColors.h"
#include "platform/win/WinDesktop.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace gdi::ui {
namespace {

COLORREF Sys(int index) {
    return GetSysColor(index);
}

void Span(const DC& dc, int l, int t, int r, int b, COLORREF c) {
    // Rectangles are half-open, and empty or inverted ones draw nothing. The drawing code here
    // relies on that when insets use up a small rectangle.
    if (r <= l || b <= t) return;
    BrushPaint p;
    p.hollow = false;
    p.solid = ColorToPixel(c);
    FillDeviceRect(dc, RECT{l, t, r, b}, p);
}

void Dot(const DC& dc, int x, int y, COLORREF c) {
    Span(dc, x, y, x + 1, y + 1, c);
}

// Two colours in a checkerboard that starts with `first` at the rectangle's top-left.
void Dither(const DC& dc, const RECT& d, COLORREF first, COLORREF second) {
    for (int y = d.top; y < d.bottom; ++y)
        for (int x = d.left; x < d.right; ++x)
            Dot(dc, x, y, ((x - d.left) + (y - d.top)) % 2 == 0 ? first : second);
}

// Two colours for one ring of lines: tl goes on the top and left sides, br on the bottom and
// right.
struct Layer {
    COLORREF tl, br;
};

// One layer of lines on the sides asked for; gives the rectangle inside it.
RECT DrawLayer(const DC& dc, RECT d, UINT sides, const Layer& c) {
    if (d.right <= d.left || d.bottom <= d.top) return d;
    // The bottom and right lines own the shared corners. In (0, 0, 10, 10) with all sides, the top
    // line covers x 0 to 8 and the right line fills column 9 from top to bottom. If the right side
    // is not drawn, the top line runs to the full width.
    const int rightCut = (sides & BF_RIGHT) ? 1 : 0, bottomCut = (sides & BF_BOTTOM) ? 1 : 0;
    if (sides & BF_TOP) Span(dc, d.left, d.top, d.right - rightCut, d.top + 1, c.tl);
    if (sides & BF_LEFT) Span(dc, d.left, d.top, d.left + 1, d.bottom - bottomCut, c.tl);
    if (sides & BF_BOTTOM) Span(dc, d.left, d.bottom - 1, d.right, d.bottom, c.br);
    if (sides & BF_RIGHT) Span(dc, d.right - 1, d.top, d.right, d.bottom, c.br);
    // Only the sides that were drawn are moved inward. A one-pixel rectangle with all sides comes
    // back inverted, which later spans ignore.
    if (sides & BF_LEFT) ++d.left;
    if (sides & BF_TOP) ++d.top;
    if (sides & BF_RIGHT) --d.right;
    if (sides & BF_BOTTOM) --d.bottom;
    return d;
}

// Sunken is not simply raised with its colours swapped: the outer ring of a sunken edge uses
// shadow and highlight, while the raised one uses light and dark shadow. InnerOf holds the
// remaining pairs.
Layer OuterOf(bool raised) {
    return raised ? Layer{Sys(COLOR_3DLIGHT), Sys(COLOR_3DDKSHADOW)}
                  : Layer{Sys(COLOR_3DSHADOW), Sys(COLOR_3DHIGHLIGHT)};
}
Layer InnerOf(bool raised) {
    return raised ? Layer{Sys(COLOR_3DHIGHLIGHT), Sys(COLOR_3DSHADOW)}
                  : Layer{Sys(COLOR_3DDKSHADOW), Sys(COLOR_3DLIGHT)};
}

// DrawEdge on a logical rectangle; *rc becomes the rectangle inside the lines with BF_ADJUST.
void Edge(const DC& dc, RECT* rc, UINT edge, UINT flags) {
    Layer outer, inner;
    // These bits choose the colours and nothing else, so an edge without the raised bit gets
    // sunken colours. Whether a ring is drawn at all is decided by the BDR_OUTER and BDR_INNER
    // tests below.
    const bool outerRaised = edge & BDR_RAISEDOUTER, innerRaised = edge & BDR_RAISEDINNER;
    if (flags & BF_MONO) {
        outer = Layer{Sys(COLOR_WINDOWFRAME), Sys(COLOR_WINDOWFRAME)};
        inner = Layer{Sys(COLOR_WINDOW), Sys(COLOR_WINDOW)};
    } else if (flags & BF_FLAT) {
        outer = Layer{Sys(COLOR_3DSHADOW), Sys(COLOR_3DSHADOW)};
        inner = Layer{Sys(COLOR_3DFACE), Sys(COLOR_3DFACE)};
    } else {
        outer = OuterOf(outerRaised);
        inner = InnerOf(innerRaised);
        // Soft edges exchange the top-left colours of the two rings and keep the bottom-right
        // ones. A raised outer ring then starts with COLOR_3DHIGHLIGHT instead of COLOR_3DLIGHT.
        if (flags & BF_SOFT) {
            outer.tl = InnerOf(outerRaised).tl;
            inner.tl = OuterOf(innerRaised).tl;
        }
    }
    RECT d = dc.DevRect(*rc);
    const RECT start = d;
    const UINT sides = flags & BF_RECT;
    // The outer ring must come first, because it returns the smaller rectangle in which the inner
    // ring and then the middle are drawn.
    if (edge & BDR_OUTER) d = DrawLayer(dc, d, sides, outer);
    if (edge & BDR_INNER) d = DrawLayer(dc, d, sides, inner);
    if (flags & BF_MIDDLE)
        Span(dc, d.left, d.top, d.right, d.bottom,
             Sys(flags & (BF_MONO | BF_FLAT) ? COLOR_WINDOW : COLOR_3DFACE));
    if (flags & BF_ADJUST) {
        // The inset is the distance each side moved in device space. With one pixel per unit, a
        // two-ring edge on all sides turns (0, 0, 20, 20) into (2, 2, 18, 18).
        rc->left += d.left - start.left;
        rc->top += d.top - start.top;
        rc->right -= start.right - d.right;
        rc->bottom -= start.bottom - d.bottom;
    }
}

UINT EdgeFlags(UINT state) {
    // Both bits may be passed on together, in which case Edge lets BF_MONO win.
    return ((state & DFCS_FLAT) ? BF_FLAT : 0u) | ((state & DFCS_MONO) ? BF_MONO : 0u);
}

// A square of the rectangle's smaller side, centred.
RECT Square(const RECT& r) {
    // For 20 by 14 the side is 14 and the left edge moves in by 3. An odd remainder goes to the
    // right or the bottom, because the division truncates.
    const int w = r.right - r.left, h = r.bottom - r.top, s = std::min(w, h);
    const int l = r.left + (w - s) / 2, t = r.top + (h - s) / 2;
    return RECT{l, t, l + s, t + s};
}

// The classic tick: seven columns, three pixels each, scaled by k, centred in the device box.
void Tick(const DC& dc, const RECT& box, COLORREF c, int k) {
    // Each entry is the top row of a column, and three rows are filled from there. The lowest
    // column starts at row 4 and ends at row 6, so the tick fits a 7k by 7k box, which the two
    // lines below centre.
    static const int kTop[7] = {2, 3, 4, 3, 2, 1, 0};
    const int x0 = box.left + (box.right - box.left - 7 * k) / 2;
    const int y0 = box.top + (box.bottom - box.top - 7 * k) / 2;
    for (int i = 0; i < 7; ++i)
        Span(dc, x0 + i * k, y0 + kTop[i] * k, x0 + (i + 1) * k, y0 + (kTop[i] + 3) * k, c);
}

// A solid triangle of `a` rows pointing `dir` (0 up, 1 down, 2 left, 3 right) whose point is at
// (cx, cy) and whose base is 2a - 1 wide.
void Arrow(const DC& dc, int dir, int cx, int cy, int a, COLORREF c) {
    // Row i is 2i + 1 pixels wide and lies i steps from the point. For a = 3 the widths are 1, 3
    // and 5.
    for (int i = 0; i < a; ++i) {
        switch (dir) {
        case 0:
            Span(dc, cx - i, cy + i, cx + i + 1, cy + i + 1, c);
            break;
        case 1:
            Span(dc, cx - i, cy - i, cx + i + 1, cy - i + 1, c);
            break;
        case 2:
            Span(dc, cx + i, cy - i, cx + i + 1, cy + i + 1, c);
            break;
        default:
            Span(dc, cx - i, cy - i, cx - i + 1, cy + i + 1, c);
            break;
        }
    }
}

// An arrow of `a` rows centred in the device rectangle.
void CentredArrow(const DC& dc, const RECT& d, int dir, int a, COLORREF c) {
    // Up and down arrows cover the same rows although their points lie at opposite ends. With h =
    // 13 and a = 3, the up arrow has its point at row 5 and grows down to 7, while the down arrow
    // has its point at row 7 and grows up to 5.
    const int w = d.right - d.left, h = d.bottom - d.top;
    const bool vertical = dir <= 1;
    // The point sits so that the arrow's a rows and 2a - 1 columns are centred.
    int cx = d.left + (w - 1) / 2, cy = d.top + (h - 1) / 2;
    if (vertical)
        cy = dir == 0 ? d.top + (h - a) / 2 : d.top + (h - a) / 2 + a - 1;
    else
        cx = dir == 2 ? d.left + (w - a) / 2 : d.left + (w - a) / 2 + a - 1;
    Arrow(dc, dir, cx, cy, a, c);
}

BOOL PushButton(const DC& dc, RECT* rc, UINT state) {
    // Checked buttons look sunken just like pushed ones. The difference is the checkerboard laid
    // over the face when the button is checked but not pushed.
    const bool down = state & (DFCS_PUSHED | DFCS_CHECKED);
    // Edge shrinks this copy, and the caller's rectangle changes only when DFCS_ADJUSTRECT asks
    // for it.
    RECT inner = *rc;
    Edge(dc, &inner, down ? EDGE_SUNKEN : EDGE_RAISED,
         BF_RECT | BF_MIDDLE | BF_ADJUST | EdgeFlags(state) | (down ? 0u : BF_SOFT));
    if ((state & DFCS_CHECKED) && !(state & DFCS_PUSHED))
        Dither(dc, dc.DevRect(inner), Sys(COLOR_3DHIGHLIGHT), Sys(COLOR_3DFACE));
    if (state & DFCS_ADJUSTRECT) *rc = inner;
    return 1;
}

BOOL CheckBox(const DC& dc, const RECT& rc, UINT state) {
    RECT box = Square(rc);
    if (box.right <= box.left) return 1;
    // BF_ADJUST leaves the inside of the edge in box, which is then converted to device pixels for
    // the fill and the tick.
    Edge(dc, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST | EdgeFlags(state));
    const RECT d = dc.DevRect(box);
    const bool grey = state & (DFCS_PUSHED | DFCS_INACTIVE);
    const bool mixed = (state & DFCS_BUTTON3STATE) && (state & DFCS_CHECKED);
    // A mixed box shows a checkerboard, but pressing or disabling it replaces that with the plain
    // face colour.
    if (mixed && !grey)
        Dither(dc, d, Sys(COLOR_3DHIGHLIGHT), Sys(COLOR_3DFACE));
    else
        Span(dc, d.left, d.top, d.right, d.bottom, Sys(grey ? COLOR_3DFACE : COLOR_WINDOW));
    if (state & DFCS_CHECKED) {
        // The tick grows in whole steps with the interior. A 13-pixel box with a two-pixel edge
        // has an interior of 9, which gives k = 1, and an interior of 18 gives k = 2.
        const int k = std::max(1, (d.right - d.left) / 9);
        Tick(dc, d, Sys((state & DFCS_INACTIVE) || mixed ? COLOR_3DSHADOW : COLOR_WINDOWTEXT), k);
    }
    return 1;
}

BOOL RadioButton(const DC& dc, const RECT& rc, UINT state) {
    const RECT d = Square(dc.DevRect(rc));
    const int s = d.right - d.left;
    if (s <= 0) return 1;
    // The centre is kept as a fraction and pixels are measured at their own centres, so even and
    // odd sizes both come out symmetric.
    const double r = s / 2.0, cx = d.left + r, cy = d.top + r;
    // The whole low byte is compared, so state flags above it do not matter. In this mode the
    // square is filled completely, black inside the circle and white outside.
    const bool mask = (state & 0xFF) == DFCS_BUTTONRADIOMASK;
    Layer outer = OuterOf(false), inner = InnerOf(false);
    if (state & DFCS_MONO) {
        outer = Layer{Sys(COLOR_WINDOWFRAME), Sys(COLOR_WINDOWFRAME)};
        inner = Layer{Sys(COLOR_WINDOW), Sys(COLOR_WINDOW)};
    } else if (state & DFCS_FLAT) {
        outer = Layer{Sys(COLOR_3DSHADOW), Sys(COLOR_3DSHADOW)};
        inner = Layer{Sys(COLOR_3DFACE), Sys(COLOR_3DFACE)};
    }
    const COLORREF face = Sys(state & (DFCS_PUSHED | DFCS_INACTIVE) ? COLOR_3DFACE : COLOR_WINDOW);
    const COLORREF mark = Sys(state & DFCS_INACTIVE ? COLOR_3DSHADOW : COLOR_WINDOWTEXT);
    // A button with s = 12 has r = 6: the outer ring lies at distances 5 to 6, the inner ring at 4
    // to 5, and the dot reaches to 2. The lower limit of 1.5 keeps the dot visible in very small
    // buttons.
    const double dotRadius = std::max(1.5, s / 6.0);
    for (int y = d.top; y < d.bottom; ++y)
        for (int x = d.left; x < d.right; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, dist = std::sqrt(dx * dx + dy * dy);
            if (mask) {
                Dot(dc, x, y, dist < r ? 0x000000 : 0xFFFFFF);
                continue;
            }
            // Pixels outside the circle keep what was there before, unlike in mask mode.
            if (dist >= r) continue;
            // The light changes along the diagonal from bottom-left to top-right. Pixels exactly
            // on it take the bottom-right colour.
            const bool upperLeft = dx + dy < 0;
            if (dist >= r - 1)
                Dot(dc, x, y, upperLeft ? outer.tl : outer.br);
            else if (dist >= r - 2)
                Dot(dc, x, y, upperLeft ? inner.tl : inner.br);
            else
                Dot(dc, x, y, (state & DFCS_CHECKED) && dist < dotRadius ? mark : face);
        }
    return 1;
}

BOOL ScrollPart(const DC& dc, RECT* rc, UINT state) {
    // The low byte names the part, and the state flags sit above it.
    const UINT kind = state & 0xFF;
    if (kind == DFCS_SCROLLSIZEGRIP || kind == DFCS_SCROLLSIZEGRIPRIGHT) {
        // Raised diagonal stripes in the corner: the right one, or the left one when mirrored.
        const RECT d = dc.DevRect(*rc);
        const int n = std::min(d.right - d.left, d.bottom - d.top);
        Span(dc, d.left, d.top, d.right, d.bottom, Sys(COLOR_3DFACE));
        const bool mirrored = kind == DFCS_SCROLLSIZEGRIPRIGHT;
        for (int y = d.top; y < d.bottom; ++y)
            for (int x = d.left; x < d.right; ++x) {
                // Here u and v are distances from the corner the grip sits in, so s is constant
                // along each diagonal. Of every four diagonals, remainders 1 and 2 are shadow, 3
                // is highlight and 0 leaves the face. The limit n - 1 confines the stripes to a
                // triangle at the corner.
                const int u = mirrored ? x - d.left : d.right - 1 - x, v = d.bottom - 1 - y, s = u + v;
                if (s >= n - 1 || s % 4 == 0) continue;
                Dot(dc, x, y, Sys(s % 4 == 3 ? COLOR_3DHIGHLIGHT : COLOR_3DSHADOW));
            }
        return 1;
    }
    int dir;
    switch (kind) {
    case DFCS_SCROLLUP:
        dir = 0;
        break;
    case DFCS_SCROLLDOWN:
    case DFCS_SCROLLCOMBOBOX:
        dir = 1;
        break;
    case DFCS_SCROLLLEFT:
        dir = 2;
        break;
    case DFCS_SCROLLRIGHT:
        dir = 3;
        break;
    default:
        return 0;
    }
    const bool pushed = state & DFCS_PUSHED;
    RECT face = *rc;
    // BF_MIDDLE is left out because Edge would fill a flat control with COLOR_WINDOW. The face is
    // filled separately below.
    Edge(dc, &face, EDGE_RAISED, BF_RECT | BF_ADJUST | EdgeFlags(state) | (pushed ? BF_FLAT : 0u));
    const RECT inside = dc.DevRect(face);
    Span(dc, inside.left, inside.top, inside.right, inside.bottom, Sys(COLOR_3DFACE)); // flat too
    RECT d = dc.DevRect(*rc);
    // The arrow is sized from the whole control, not from the inside of its edge. A 17 by 17
    // button gives (17 - 4) / 3 = 4 rows, and tiny ones still get a single row.
    const int a = std::max(1, (std::min(d.right - d.left, d.bottom - d.top) - 4) / 3);
    // Pressing moves the arrow one pixel right and down, while the edge stays in place.
    if (pushed) OffsetRect(&d, 1, 1);
    // The disabled look is an engraving. The highlight copy, one pixel lower and to the right, has
    // to be drawn first so that the shadow copy covers it where they overlap.
    if (state & DFCS_INACTIVE) {
        RECT lit = d;
        OffsetRect(&lit, 1, 1);
        CentredArrow(dc, lit, dir, a, Sys(COLOR_3DHIGHLIGHT));
        CentredArrow(dc, d, dir, a, Sys(COLOR_3DSHADOW));
    } else {
        CentredArrow(dc, d, dir, a, Sys(COLOR_BTNTEXT));
    }
    if (state & DFCS_ADJUSTRECT) *rc = face;
    return 1;
}

// These share the low byte with the DFCS_MENU kinds and are compared as whole values, so a
// combination of kinds matches no case.
constexpr UINT kMenuArrowUp = 0x0008, kMenuArrowDown = 0x0010;

BOOL MenuGlyph(const DC& dc, const RECT& rc, UINT state) {
    const RECT d = dc.DevRect(rc);
    const int w = d.right - d.left, h = d.bottom - d.top, n = std::min(w, h);
    if (n <= 0) return 1;
    // Glyphs are fixed black on white, independent of the system colours. With DFCS_TRANSPARENT
    // only the black pixels are written.
    if (!(state & DFCS_TRANSPARENT)) Span(dc, d.left, d.top, d.right, d.bottom, 0xFFFFFF);
    switch (state & 0xFF) {
    case DFCS_MENUCHECK:
        Tick(dc, d, 0x000000, std::max(1, n / 12));
        return 1;
    case DFCS_MENUBULLET: {
        // The bullet's diameter is three eighths of the smaller side, with a minimum of 2. For n =
        // 16 that is 6, so r is 3, and squared distances make a root unnecessary.
        const double r = std::max(2, n * 3 / 8) / 2.0, cx = d.left + w / 2.0, cy = d.top + h / 2.0;
        for (int y = d.top; y < d.bottom; ++y)
            for (int x = d.left; x < d.right; ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                if (dx * dx + dy * dy < r * r) Dot(dc, x, y, 0x000000);
            }
        return 1;
    }
    case DFCS_MENUARROW:
        // For n = 16 the arrow has 4 rows and a base of 7 pixels.
        CentredArrow(dc, d, 3, std::max(1, n / 4), 0x000000);
        return 1;
    case DFCS_MENUARROWRIGHT:
        CentredArrow(dc, d, 2, std::max(1, n / 4), 0x000000);
        return 1;
    case kMenuArrowUp:
        CentredArrow(dc, d, 0, std::max(1, n / 4), 0x000000);
        return 1;
    case kMenuArrowDown:
        CentredArrow(dc, d, 1, std::max(1, n / 4), 0x000000);
        return 1;
    default:
        return 0;
    }
}

} // namespace
} // namespace gdi::ui

using namespace gdi;

BOOL DrawEdge(HDC h, RECT* rc, UINT edge, UINT flags) {
    DC* dc = GetDCObject(h);
    // Diagonal edges are refused before anything is drawn, so the rectangle stays unchanged.
    if (!dc || !rc || (flags & BF_DIAGONAL)) return 0;
    ui::Edge(*dc, rc, edge, flags);
    return 1;
}

BOOL DrawFrameControl(HDC h, RECT* rc, UINT type, UINT state) {
    DC* dc = GetDCObject(h);
    if (!dc || !rc) return 0;
    switch (type) {
    case DFC_BUTTON:
        // The order of tests matters, as a plain check box has no bit of its own and is what
        // remains after push and radio buttons. Push buttons and scroll parts receive the pointer
        // because they can write the inner rectangle back.
        if (state & DFCS_BUTTONPUSH) return ui::PushButton(*dc, rc, state);
        if (state & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE | DFCS_BUTTONRADIOMASK))
            return ui::RadioButton(*dc, *rc, state);
        return ui::CheckBox(*dc, *rc, state);
    case DFC_SCROLL:
        return ui::ScrollPart(*dc, rc, state);
    case DFC_MENU:
        return ui::MenuGlyph(*dc, *rc, state);
    default:
        return 0;
    }
}

BOOL DrawFocusRect(HDC h, const RECT* rc) {
    DC* dc = GetDCObject(h);
    if (!dc || !rc) return 0;
    const RECT d = dc->DevRect(*rc);
    if (d.right <= d.left || d.bottom <= d.top) return 1;
    const int bw = std::max(1, GetSystemMetrics(SM_CXFOCUSBORDER)),
              bh = std::max(1, GetSystemMetrics(SM_CYFOCUSBORDER));
    Target t = dc->GetTarget();
    // A one-bit bitmap in a memory DC is changed directly through its rows. Other surfaces go
    // through the target.
    Bitmap* mono = dc->memory && dc->st.bitmap && dc->st.bitmap->bpp == 1 ? dc->st.bitmap : nullptr;
    // With nowhere to draw, a screen DC still reports success, and other DCs report failure.
    if (!t && !mono) return dc->screen ? 1 : 0;
    auto invert = [&](int x, int y) {
        // Alternate pixels are chosen by their distance from the rectangle's corner. Since they
        // are inverted, drawing the same rectangle a second time restores the picture.
        if (((x - d.left) + (y - d.top)) % 2 != 0) return;
        if (mono) {
            // The leftmost pixel of a byte is its highest bit: x = 10 is in byte 1 under the mask
            // 0x20.
            mono->Row(y)[x >> 3] ^= std::uint8_t(0x80 >> (x & 7));
        } else if (t.Indexed()) {
            // All bits of the index are flipped, so at 4 bits per pixel index 3 becomes 12 and
            // returns to 3 the next time.
            WriteIndex(t, x, y, ReadIndex(t, x, y) ^ ((1u << t.bpp) - 1));
        } else {
            WritePx(t, x, y, ReadPx(t, x, y) ^ 0xFFFFFFu);
        }
    };
    // The four sides, each pixel once.
    const int innerTop = std::min(d.bottom, d.top + bh), innerBottom = std::max(innerTop, d.bottom - bh);
    const int innerLeft = std::min(d.right, d.left + bw), innerRight = std::max(innerLeft, d.right - bw);
    const RECT sides[4] = {
        RECT{d.left, d.top, d.right, innerTop}, RECT{d.left, innerBottom, d.right, d.bottom},
        RECT{d.left, innerTop, innerLeft, innerBottom}, RECT{innerRight, innerTop, d.right, innerBottom}};
    for (const RECT& side : sides)
        ForEachVisible(*dc, side, [&](const RECT& r) {
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    invert(x, y);
        });
    dc->Damage(d);
    return 1;
}

BOOL DrawStateW(HDC h, HBRUSH fore, DRAWSTATEPROC output, LPARAM data, WPARAM wdata, int x, int y, int cx,
                int cy, UINT flags) {
    if (!GetDCObject(h)) return 0;
    const UINT kind = flags & 0x000F;
    // Text kinds read data as a string pointer. A length of zero or less means that the string is
    // terminated and gets counted here.
    const bool isText = kind == DST_TEXT || kind == DST_PREFIXTEXT;
    const auto* text = reinterpret_cast<LPCWSTR>(data);
    int length = int(wdata);
    if (isText && !text) return 0;
    if (isText && length <= 0) length = int(std::char_traits<char16_t>::length(text));
    UINT textFormat = DT_SINGLELINE | DT_NOCLIP | (kind == DST_TEXT ? DT_NOPREFIX : 0u) |
                      ((flags & DSS_RIGHT) ? DT_RIGHT : 0u) |
                      ((flags & DSS_HIDEPREFIX) ? DT_HIDEPREFIX : 0u) |
                      ((flags & DSS_PREFIXONLY) ? DT_PREFIXONLY : 0u);
    // The image's own size where none is given.
    if (cx == 0 || cy == 0) {
        int w = 0, hh = 0;
        if (isText) {
            RECT r{0, 0, 0, 0};
            // DT_RIGHT is removed because only the extent is wanted from the empty starting
            // rectangle.
            DrawTextW(h, text, length, &r, (textFormat & ~DT_RIGHT) | DT_CALCRECT);
            w = r.right - r.left;
            hh = r.bottom - r.top;
        } else if (kind == DST_ICON) {
            ICONINFO ii;
            if (!GetIconInfo(reinterpret_cast<HICON>(data), &ii)) return 0;
            BITMAP bm;
            if (ii.hbmColor && GetObjectW(ii.hbmColor, sizeof bm, &bm)) {
                w = bm.bmWidth;
                hh = bm.bmHeight;
            } else if (ii.hbmMask && GetObjectW(ii.hbmMask, sizeof bm, &bm)) {
                w = bm.bmWidth;
                // An icon without a colour bitmap stacks two masks of equal height in one bitmap,
                // so a 32 by 64 mask describes a 32 by 32 icon.
                hh = bm.bmHeight / 2;
            }
            // GetIconInfo hands out new bitmaps that belong to the caller, so both are deleted
            // here.
            DeleteObject(ii.hbmColor);
            DeleteObject(ii.hbmMask);
        } else if (kind == DST_BITMAP) {
            BITMAP bm;
            if (!GetObjectW(reinterpret_cast<HBITMAP>(data), sizeof bm, &bm)) return 0;
            w = bm.bmWidth;
            hh = bm.bmHeight;
        } else {
            return 0; // DST_COMPLEX needs its size
        }
        if (cx == 0) cx = w;
        if (cy == 0) cy = hh;
    }
    if (cx <= 0 || cy <= 0) return 1;
    if (kind == DST_COMPLEX && !output) return 0;

    // Draws the image with its top-left at (ox, oy) of `target`.
    auto render = [&](HDC target, int ox, int oy) -> BOOL {
        if (output) {
            POINT old;
            OffsetViewportOrgEx(target, ox, oy, &old);
            BOOL ok = output(target, data, wdata, cx, cy);
            SetViewportOrgEx(target, old.x, old.y, nullptr);
            return ok;
        }
        switch (kind) {
        case DST_TEXT:
        case DST_PREFIXTEXT: {
            RECT r{ox, oy, ox + cx, oy + cy};
            DrawTextW(target, text, length, &r, textFormat);
            return 1;
        }
        case DST_ICON:
            return DrawIconEx(target, ox, oy, reinterpret_cast<HICON>(data), cx, cy, 0, nullptr, DI_NORMAL);
        case DST_BITMAP: {
            HDC mem = CreateCompatibleDC(target);
            HGDIOBJ old = SelectObject(mem, reinterpret_cast<HBITMAP>(data));
            // SelectObject returns null when the bitmap cannot be selected, and the copy is then
            // skipped and reported as a failure.
            BOOL ok = old && BitBlt(target, ox, oy, cx, cy, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
            return ok;
        }
        default:
            return 0;
        }
    };
    // Flags such as DSS_RIGHT are not in this mask, so they alone do not force the detour through
    // a shape.
    const UINT state = flags & (DSS_UNION | DSS_DISABLED | DSS_MONO);
    if (state == DSS_NORMAL) return render(h, x, y);

    // The image's shape: drawn in black on white, then white pixels are background.
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = cx;
    // A negative height makes the rows run from top to bottom.
    bi.bmiHeader.biHeight = -cy;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HBITMAP shape = CreateBitmap(cx, cy, 1, 1, nullptr);
    if (!picture || !shape) {
        DeleteObject(picture);
        DeleteObject(shape);
        return 0;
    }
    HDC pdc = CreateCompatibleDC(h);
    HDC sdc = CreateCompatibleDC(h);
    HGDIOBJ oldPicture = SelectObject(pdc, picture), oldShape = SelectObject(sdc, shape);
    RECT all{0, 0, cx, cy};
    FillRect(pdc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The scratch DC borrows the destination's font so that the text has the same size and form
    // there.
    SelectObject(pdc, GetCurrentObject(h, OBJ_FONT));
    SetTextColor(pdc, 0x000000);
    SetBkMode(pdc, TRANSPARENT);
    render(pdc, 0, 0);
    if (isText && !output) {
        // Text's anti-aliased edge belongs to the shape where it is more ink than paper, as
        // text drawn on a 1-bit bitmap would be.
        auto* px = static_cast<std::uint32_t*>(bits);
        for (int i = 0; i < cx * cy; ++i) {
            const std::uint32_t v = px[i];
            // The weights add up to 1000, so grey 127 stays 127 and turns black, while 128 turns
            // white. Only text drawn here is treated this way, not a callback's output.
            const unsigned lum = ((v >> 16 & 0xFF) * 299 + (v >> 8 & 0xFF) * 587 + (v & 0xFF) * 114) / 1000;
            px[i] = lum >= 128 ? 0xFFFFFFu : 0u;
        }
    }
    // Copying colour to one bit makes pixels equal to the source's background colour white and
    // everything else black. White therefore has to be the background colour before the copy.
    SetBkColor(pdc, 0xFFFFFF);
    BitBlt(sdc, 0, 0, cx, cy, pdc, 0, 0, SRCCOPY);

    // PSDPxax: the brush where the shape is black, the destination where it is white.
    constexpr DWORD kShapeThroughBrush = 0x00B8074A;
    // The one-bit shape is expanded with the destination's text and background colours, so these
    // must be pure black and white. The operation computes P ^ (S & (D ^ P)): S = 0 gives the
    // brush P, and S of all ones gives the destination D.
    const COLORREF oldText = SetTextColor(h, 0x000000), oldBk = SetBkColor(h, 0xFFFFFF);
    auto paintShape = [&](HBRUSH brush, int ox, int oy) {
        HGDIOBJ oldBrush = SelectObject(h, brush);
        BitBlt(h, ox, oy, cx, cy, sdc, 0, 0, kShapeThroughBrush);
        SelectObject(h, oldBrush);
    };
    // DSS_MONO wins over DSS_DISABLED, which wins over DSS_UNION. The brush parameter matters only
    // here, and null falls back to the brush selected in the DC.
    if (state & DSS_MONO) {
        paintShape(fore ? fore : static_cast<HBRUSH>(GetCurrentObject(h, OBJ_BRUSH)), x, y);
    } else if (state & DSS_DISABLED) {
        // The highlight goes down first, shifted by one pixel, and the shadow covers most of it,
        // which leaves an engraved rim.
        paintShape(GetSysColorBrush(COLOR_3DHIGHLIGHT), x + 1, y + 1);
        paintShape(GetSysColorBrush(COLOR_3DSHADOW), x, y);
    } else {
        // The image itself needs the caller's colours, so they return for this one call. The dots
        // that follow start at column 1 in even rows and column 0 in odd ones.
        SetTextColor(h, oldText);
        SetBkColor(h, oldBk);
        render(h, x, y);
        SetTextColor(h, 0x000000);
        SetBkColor(h, 0xFFFFFF);
        // Every other pixel of the shape in the highlight colour.
        for (int py = 0; py < cy; ++py)
            for (int px = (py & 1) ? 0 : 1; px < cx; px += 2)
                if (GetPixel(sdc, px, py) == 0) SetPixel(h, x + px, y + py, GetSysColor(COLOR_HIGHLIGHT));
    }
    SetTextColor(h, oldText);
    SetBkColor(h, oldBk);
    // The old bitmaps are selected back first, because a bitmap still selected in a DC cannot be
    // deleted properly.
    SelectObject(pdc, oldPicture);
    SelectObject(sdc, oldShape);
    DeleteDC(pdc);
    DeleteDC(sdc);
    DeleteObject(picture);
    DeleteObject(shape);
    return 1;
}
