// Fills, frames, lines and shapes with the DC's pen and brush. Shapes are not anti-aliased, as
// with GDI: a pixel belongs to a shape when its centre lies inside.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"

#include <cmath>
#include <cstdlib>

using namespace gdi;

namespace {

// Builds shapes as pixman regions in device coordinates and paints their boxes through
// FillDeviceRect, with a BrushPaint made from a brush or the pen. Rectangle, Ellipse and RoundRect
// hand a region builder to Shape, which fills the inside with the brush and the ring around it
// with the pen. Lines and polygon edges go through DeviceLine, which leaves out its end point so
// that the next segment can start there. The RECT helpers at the end need no DC.
void FillRegion(const DC& dc, pixman_region32_t* r, const BrushPaint& paint) {
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(r, &n);
    for (int i = 0; i < n; ++i)
        FillDeviceRect(dc, RECT{b[i].x1, b[i].y1, b[i].x2, b[i].y2}, paint);
}

// Initialises out itself, so the caller passes an unused region and must call pixman_region32_fini
// on it later. The callback adds half-open spans for row y; empty or reversed ones are dropped
// here.
template <class F> void RegionFromRows(pixman_region32_t* out, int top, int bottom, F&& span) {
    std::vector<pixman_box32_t> boxes;
    for (int y = top; y < bottom; ++y) {
        std::vector<std::pair<int, int>> spans;
        span(y, spans);
        for (auto [a, b] : spans)
            if (b > a) boxes.push_back(pixman_box32_t{a, y, b, y + 1});
    }
    pixman_region32_init_rects(out, boxes.data(), int(boxes.size()));
}

// Solves the ellipse for x at each row's centre. For a box from 0 to 4 both ways, row 0 has py =
// -1.5 and dx of about 1.32, giving the span [1, 3); row 1 has dx of about 1.94, giving [0, 4).
void EllipseRows(pixman_region32_t* out, int l, int t, int r, int b) {
    double cx = (l + r) / 2.0, cy = (t + b) / 2.0, rx = (r - l) / 2.0, ry = (b - t) / 2.0;
    RegionFromRows(out, t, b, [&](int y, std::vector<std::pair<int, int>>& s) {
        double py = y + 0.5 - cy;
        if (rx <= 0 || ry <= 0 || std::fabs(py) > ry) return;
        double dx = rx * std::sqrt(std::max(0.0, 1.0 - py * py / (ry * ry)));
        s.push_back({int(std::ceil(cx - dx - 0.5)), int(std::floor(cx + dx - 0.5)) + 1});
    });
}

void RoundRows(pixman_region32_t* out, int l, int t, int r, int b, int w, int h) {
    RegionFromRows(out, t, b, [&](int y, std::vector<std::pair<int, int>>& s) {
        int x1, x2;
        RoundRectSpan(l, t, r, b, w, h, y, x1, x2);
        s.push_back({x1, x2});
    });
}

BrushPaint PenPaint(const DC& dc) {
    BrushPaint p;
    const Pen* pen = dc.st.pen;
    // No pen and PS_NULL both return the default paint, which callers recognise by its hollow
    // flag.
    if (!pen || pen->style == PS_NULL) return p;
    p.hollow = false;
    p.solid = ColorToPixel(pen->dcPen ? dc.st.dcPenColor : pen->color);
    return p;
}

int PenWidth(const DC& dc) {
    return dc.st.pen ? std::max(1, dc.st.pen->width) : 1;
}

// On/off lengths of the cosmetic dash styles.
const std::vector<int>& DashPattern(int style) {
    // Even entries are drawn, odd ones skipped. Every non-empty list has an even length, so
    // wrapping round leads from a gap back to a drawn run: dashDot repeats after 9 + 6 + 3 + 6 =
    // 24 steps.
    static const std::vector<int> none, dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6},
        dashDotDot{9, 3, 3, 3, 3, 3};
    switch (style) {
    case PS_DASH:
        return dash;
    case PS_DOT:
        return dot;
    case PS_DASHDOT:
        return dashDot;
    case PS_DASHDOTDOT:
        return dashDotDot;
    default:
        return none;
    }
}

// A line in device coordinates without its last point.
void DeviceLine(const DC& dc, int x0, int y0, int x1, int y1) {
    BrushPaint p = PenPaint(dc);
    // Must come before dc.st.pen is dereferenced below, as a null pen also gives a hollow paint.
    if (p.hollow) return;
    int w = PenWidth(dc);
    // Only pens one pixel wide are dashed; wider ones draw solid whatever their style.
    const std::vector<int>& dashes = w == 1 ? DashPattern(dc.st.pen->style) : DashPattern(PS_SOLID);
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int stepX = x0 < x1 ? 1 : -1, stepY = y0 < y1 ? 1 : -1;
    // Bresenham's error term, with dy kept negative. From (0, 0) to (3, 1) err starts at 3 - 1 = 2
    // and the pixels are (0, 0), (1, 0) and (2, 1); the loop ends on reaching (3, 1).
    int err = dx + dy;
    std::size_t dashIndex = 0;
    int dashLeft = dashes.empty() ? 0 : dashes[0];
    int x = x0, y = y0;
    for (int guard = 0; (x != x1 || y != y1) && guard < (1 << 26); ++guard) {
        bool on = dashes.empty() || dashIndex % 2 == 0;
        if (on) {
            // Each step stamps a square of side w; with w = 4 it covers x - 2 to x + 1.
            int h = w / 2;
            FillDeviceRect(dc, RECT{x - h, y - h, x - h + w, y - h + w}, p);
        }
        // Dash lengths count steps, not distance, so diagonal dashes come out longer. The pattern
        // restarts with every call, thus at each vertex of a polyline.
        if (!dashes.empty() && --dashLeft <= 0) {
            dashIndex = (dashIndex + 1) % dashes.size();
            dashLeft = dashes[dashIndex];
        }
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += stepX;
        }
        if (e2 <= dx) {
            err += dx;
            y += stepY;
        }
    }
}

// Outline of a shape given as a region builder: the shape less the shape inset by the pen width.
template <class Build> void Shape(DC& dc, int l, int t, int r, int b, Build&& build) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    RECT d = dc.DevRect(RECT{l, t, r, b});
    BrushPaint pen = PenPaint(dc);
    int pw = pen.hollow ? 0 : PenWidth(dc);
    if (pen.hollow) {
        // Without a pen the shape is one pixel smaller, as with GDI.
        d.right -= 1;
        d.bottom -= 1;
    }
    pixman_region32_t outer, inner;
    // The builder must initialise the region for any box, since both are freed below. A wide pen
    // can reverse the inner box: on a shape 4 pixels across, pw = 3 puts its left edge at 3 and
    // its right at 1. inner is then empty and the pen covers the whole shape.
    build(&outer, d.left, d.top, d.right, d.bottom, 0);
    build(&inner, d.left + pw, d.top + pw, d.right - pw, d.bottom - pw, pw);
    FillRegion(dc, &inner, PaintOf(dc, dc.st.brush));
    if (!pen.hollow) {
        pixman_region32_subtract(&outer, &outer, &inner);
        FillRegion(dc, &outer, pen);
    }
    pixman_region32_fini(&outer);
    pixman_region32_fini(&inner);
}

Brush* BrushArg(HBRUSH b) {
    return As<Brush>(b, Kind::Brush);
}

} // namespace

int FillRect(HDC h, const RECT* rc, HBRUSH hb) {
    DC* dc = GetDCObject(h);
    Brush* b = BrushArg(hb);
    if (!dc || !rc || !b) return 0;
    if (rc->right > rc->left && rc->bottom > rc->top) FillDeviceRect(*dc, dc->DevRect(*rc), PaintOf(*dc, b));
    return 1;
}

int FrameRect(HDC h, const RECT* rc, HBRUSH hb) {
    DC* dc = GetDCObject(h);
    Brush* b = BrushArg(hb);
    if (!dc || !rc || !b) return 0;
    if (rc->right <= rc->left || rc->bottom <= rc->top) return 1;
    RECT d = dc->DevRect(*rc);
    BrushPaint p = PaintOf(*dc, b);
    FillDeviceRect(*dc, RECT{d.left, d.top, d.right, d.top + 1}, p);
    FillDeviceRect(*dc, RECT{d.left, d.bottom - 1, d.right, d.bottom}, p);
    FillDeviceRect(*dc, RECT{d.left, d.top + 1, d.left + 1, d.bottom - 1}, p);
    FillDeviceRect(*dc, RECT{d.right - 1, d.top + 1, d.right, d.bottom - 1}, p);
    return 1;
}

BOOL InvertRect(HDC h, const RECT* rc) {
    if (!rc) return 0;
    return PatBlt(h, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, DSTINVERT);
}

BOOL MoveToEx(HDC h, int x, int y, POINT* old) {
    DC* dc = GetDCObject(h);
    if (!dc) return 0;
    if (old) *old = dc->st.pos;
    // Kept in logical coordinates; LineTo converts it only when drawing.
    dc->st.pos = POINT{x, y};
    return 1;
}

BOOL LineTo(HDC h, int x, int y) {
    DC* dc = GetDCObject(h);
    if (!dc) return 0;
    DeviceLine(*dc, dc->DX(dc->st.pos.x), dc->DY(dc->st.pos.y), dc->DX(x), dc->DY(y));
    dc->st.pos = POINT{x, y};
    return 1;
}

BOOL Polyline(HDC h, const POINT* pts, int count) {
    DC* dc = GetDCObject(h);
    if (!dc || !pts || count < 2) return 0;
    for (int i = 0; i + 1 < count; ++i)
        DeviceLine(*dc, dc->DX(pts[i].x), dc->DY(pts[i].y), dc->DX(pts[i + 1].x), dc->DY(pts[i + 1].y));
    // Polyline draws its last point too only when it closes; GDI leaves it out like LineTo.
    return 1;
}

BOOL Rectangle(HDC h, int l, int t, int r, int b) {
    DC* dc = GetDCObject(h);
    if (!dc) return 0;
    Shape(*dc, l, t, r, b, [](pixman_region32_t* out, int l, int t, int r, int b, int) {
        // Guards the unsigned casts: a reversed inner box of width -2 would otherwise become a
        // huge one.
        if (r > l && b > t)
            pixman_region32_init_rect(out, l, t, std::uint32_t(r - l), std::uint32_t(b - t));
        else
            pixman_region32_init(out);
    });
    return 1;
}

BOOL Ellipse(HDC h, int l, int t, int r, int b) {
    DC* dc = GetDCObject(h);
    if (!dc) return 0;
    Shape(*dc, l, t, r, b,
          [](pixman_region32_t* out, int l, int t, int r, int b, int) { EllipseRows(out, l, t, r, b); });
    return 1;
}

BOOL RoundRect(HDC h, int l, int t, int r, int b, int w, int hh) {
    DC* dc = GetDCObject(h);
    if (!dc) return 0;
    Shape(*dc, l, t, r, b, [w, hh](pixman_region32_t* out, int l, int t, int r, int b, int inset) {
        // The corner ellipse loses the inset on both sides, so its radii shrink by the pen width:
        // w = 10 with a pen of 2 gives 6, a radius of 3 instead of 5. A pen thicker than the
        // radius leaves square inner corners.
        RoundRows(out, l, t, r, b, std::max(0, w - 2 * inset), std::max(0, hh - 2 * inset));
    });
    return 1;
}

BOOL Polygon(HDC h, const POINT* pts, int count) {
    DC* dc = GetDCObject(h);
    if (!dc || !pts || count < 2 || count > (1 << 20)) return 0;
    std::vector<POINT> d(static_cast<std::size_t>(count));
    int top = INT32_MAX, bottom = INT32_MIN;
    for (int i = 0; i < count; ++i) {
        d[std::size_t(i)] = POINT{dc->DX(pts[i].x), dc->DY(pts[i].y)};
        top = std::min<int>(top, d[std::size_t(i)].y);
        bottom = std::max<int>(bottom, d[std::size_t(i)].y);
    }
    pixman_region32_t rg;
    // Rows run from the smallest y up to, but not including, the largest: vertices between y = 2
    // and y = 5 scan rows 2, 3 and 4.
    RegionFromRows(&rg, top, bottom, [&](int y, std::vector<std::pair<int, int>>& s) {
        PolygonSpans(d.data(), count, dc->st.polyFillMode, y, s);
    });
    FillRegion(*dc, &rg, PaintOf(*dc, dc->st.brush));
    pixman_region32_fini(&rg);
    // The edges come after the fill so that the outline lies on top; the modulo joins the last
    // vertex back to the first.
    for (int i = 0; i < count; ++i) {
        const POINT& a = d[std::size_t(i)];
        const POINT& b = d[std::size_t((i + 1) % count)];
        DeviceLine(*dc, a.x, a.y, b.x, b.y);
    }
    return 1;
}

BOOL FillRgn(HDC h, HRGN hr, HBRUSH hb) {
    DC* dc = GetDCObject(h);
    Region* r = As<Region>(hr, Kind::Region);
    Brush* b = BrushArg(hb);
    if (!dc || !r || !b) return 0;
    pixman_region32_t d;
    pixman_region32_init(&d);
    pixman_region32_copy(&d, &r->r);
    // Shifts a copy, so the caller's region stays as it was. The region moves by the device
    // position of the logical origin and is not scaled.
    pixman_region32_translate(&d, dc->DX(0), dc->DY(0));
    FillRegion(*dc, &d, PaintOf(*dc, b));
    pixman_region32_fini(&d);
    return 1;
}

BOOL PaintRgn(HDC h, HRGN hr) {
    DC* dc = GetDCObject(h);
    if (!dc) return 0;
    // The handle is the address of the Object base, hence the inner cast; BrushArg in FillRgn
    // turns it back.
    return FillRgn(h, hr, reinterpret_cast<HBRUSH>(static_cast<Object*>(dc->st.brush)));
}

BOOL FrameRgn(HDC h, HRGN hr, HBRUSH hb, int w, int hh) {
    DC* dc = GetDCObject(h);
    Region* r = As<Region>(hr, Kind::Region);
    Brush* b = BrushArg(hb);
    if (!dc || !r || !b || w < 0 || hh < 0) return 0;
    // The frame is the region less its erosion by (w, h).
    pixman_region32_t inner, moved;
    pixman_region32_init(&inner);
    pixman_region32_init(&moved);
    pixman_region32_copy(&inner, &r->r);
    const int offs[4][2] = {{w, 0}, {-w, 0}, {0, hh}, {0, -hh}};
    // A pixel stays in inner only if it lies in all four shifted copies too. For a 10 by 10 region
    // at the origin with w = 2 and hh = 1, inner is [2, 8) by [1, 9), leaving a frame 2 wide at
    // the sides and 1 high at top and bottom.
    for (const auto& o : offs) {
        pixman_region32_copy(&moved, &r->r);
        pixman_region32_translate(&moved, o[0], o[1]);
        pixman_region32_intersect(&inner, &inner, &moved);
    }
    pixman_region32_subtract(&moved, &r->r, &inner);
    pixman_region32_translate(&moved, dc->DX(0), dc->DY(0));
    FillRegion(*dc, &moved, PaintOf(*dc, b));
    pixman_region32_fini(&inner);
    pixman_region32_fini(&moved);
    return 1;
}

// Rectangle helpers.
BOOL SetRect(RECT* r, int l, int t, int rr, int b) {
    if (!r) return 0;
    *r = RECT{l, t, rr, b};
    return 1;
}
BOOL SetRectEmpty(RECT* r) {
    return SetRect(r, 0, 0, 0, 0);
}
BOOL IsRectEmpty(const RECT* r) {
    return !r || r->left >= r->right || r->top >= r->bottom;
}
BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return 0;
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    // Rectangles that only touch do not intersect: right edge 5 against left edge 5 gives an empty
    // result, and dst is zeroed.
    if (r.left >= r.right || r.top >= r.bottom) {
        *dst = RECT{};
        return 0;
    }
    *dst = r;
    return 1;
}
BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return 0;
    // An empty rectangle is ignored, so its position cannot stretch the union: {0, 0, 0, 0} with
    // {5, 5, 9, 9} gives {5, 5, 9, 9}.
    if (IsRectEmpty(a)) {
        *dst = IsRectEmpty(b) ? RECT{} : *b;
    } else if (IsRectEmpty(b)) {
        *dst = *a;
    } else {
        *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                    std::max(a->bottom, b->bottom)};
    }
    return !IsRectEmpty(dst);
}
BOOL OffsetRect(RECT* r, int dx, int dy) {
    if (!r) return 0;
    *r = RECT{r->left + dx, r->top + dy, r->right + dx, r->bottom + dy};
    return 1;
}
BOOL InflateRect(RECT* r, int dx, int dy) {
    if (!r) return 0;
    *r = RECT{r->left - dx, r->top - dy, r->right + dx, r->bottom + dy};
    return 1;
}
BOOL PtInRect(const RECT* r, POINT p) {
    // The right and bottom edges lie outside, so neighbouring rectangles never both claim a point.
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
BOOL CopyRect(RECT* dst, const RECT* src) {
    if (!dst || !src) return 0;
    *dst = *src;
    return 1;
}
