// Regions: banded rectangle lists (pixman), their construction from shapes and data blocks,
// combination and queries.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace gdi {

// Implements the region calls on top of pixman's 32-bit regions. Shapes are turned into one list
// of column spans per pixel row, FromRows stacks equal spans into boxes, and pixman makes a region
// of them; rectangles and data blocks skip the row step. A pixel belongs to a shape when its
// centre does, and boxes leave out their right and bottom edges. The handle functions look the
// Region up first and return their failure value when that gives nothing.
int RegionKind(const pixman_region32_t* r) {
    int n = pixman_region32_n_rects(const_cast<pixman_region32_t*>(r));
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// pixman_region32_t is a plain C struct without a destructor, so the deleter must call fini before
// delete or the rectangle list would leak.
std::shared_ptr<pixman_region32_t> NewClip() {
    auto* r = new pixman_region32_t;
    pixman_region32_init(r);
    return std::shared_ptr<pixman_region32_t>(r, [](pixman_region32_t* p) {
        pixman_region32_fini(p);
        delete p;
    });
}

namespace {

// Goes through Object* so that the handle carries the address of the base part, wherever that lies
// inside a Region.
HRGN ToHandle(Region* r) {
    return reinterpret_cast<HRGN>(static_cast<Object*>(r));
}
Region* Rgn(HRGN h) {
    return As<Region>(h, Kind::Region);
}

// Expects an initialised region, since the old contents are released before the new ones are set
// up. Swapped edges are put in order, and a rectangle without width or height gives an empty
// region.
void SetRect32(pixman_region32_t* r, int l, int t, int rr, int b) {
    if (l > rr) std::swap(l, rr);
    if (t > b) std::swap(t, b);
    pixman_region32_fini(r);
    if (l == rr || t == b)
        pixman_region32_init(r);
    else
        pixman_region32_init_rect(r, l, t, std::uint32_t(rr - l), std::uint32_t(b - t));
}

// Builds a region from per-row spans; span(y, &x1, &x2) gives the covered pixels [x1, x2) of a row.
template <class F> Region* FromRows(int top, int bottom, F&& span) {
    std::vector<pixman_box32_t> boxes;
    for (int y = top; y < bottom; ++y) {
        std::vector<std::pair<int, int>> spans;
        span(y, spans);
        for (auto [x1, x2] : spans)
            if (x2 > x1) {
                // Merge with the box right above when it covers the same columns.
                bool merged = false;
                // Boxes touched in this row end at y + 1 and those of the row above at y, so the
                // search goes back until it meets one that ended earlier. A mergeable box behind
                // that one is missed, which costs an extra box but does not change the pixels
                // covered.
                for (auto it = boxes.rbegin(); it != boxes.rend() && it->y2 >= y; ++it)
                    if (it->y2 == y && it->x1 == x1 && it->x2 == x2) {
                        it->y2 = y + 1;
                        merged = true;
                        break;
                    }
                if (!merged) boxes.push_back(pixman_box32_t{x1, y, x2, y + 1});
            }
    }
    auto* r = New<Region>();
    pixman_region32_fini(&r->r);
    // pixman accepts the boxes in any order and sorts them into bands itself, so the order left by
    // merging does not matter.
    pixman_region32_init_rects(&r->r, boxes.data(), int(boxes.size()));
    return r;
}

// Pixels whose centres lie inside the ellipse of the box.
void EllipseSpan(double cx, double cy, double rx, double ry, int y, int& x1, int& x2) {
    // For a 10 x 10 circle centred on (5, 5), row 0 has py = -4.5 and dx = 2.18, which gives x1 =
    // ceil(2.32) = 3 and x2 = floor(6.68) + 1 = 7. Rows outside the ellipse and boxes without size
    // give the empty span 0, 0, which FromRows drops.
    double py = y + 0.5 - cy;
    x1 = x2 = 0;
    if (rx <= 0 || ry <= 0 || std::fabs(py) > ry) return;
    double dx = rx * std::sqrt(std::max(0.0, 1.0 - (py * py) / (ry * ry)));
    x1 = int(std::ceil(cx - dx - 0.5));
    x2 = int(std::floor(cx + dx - 0.5)) + 1;
}

} // namespace

// The pixels a polygon covers: those whose centres are inside by the fill rule.
void PolygonSpans(const POINT* pts, int count, int fillMode, int y, std::vector<std::pair<int, int>>& out) {
    double py = y + 0.5;
    std::vector<std::pair<double, int>> xs; // crossing and winding direction
    for (int i = 0; i < count; ++i) {
        const POINT& a = pts[i];
        const POINT& b = pts[(i + 1) % count];
        // A horizontal edge never crosses a row's centre line, and skipping it avoids dividing by
        // zero below.
        if (a.y == b.y) continue;
        bool down = b.y > a.y;
        double y0 = down ? a.y : b.y, y1 = down ? b.y : a.y;
        // The upper end counts and the lower does not, so a corner shared by two edges going the
        // same way is counted once.
        if (py < y0 || py >= y1) continue;
        double x = a.x + (py - a.y) * double(b.x - a.x) / double(b.y - a.y);
        xs.push_back({x, down ? 1 : -1});
    }
    std::sort(xs.begin(), xs.end());
    int wind = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        // WINDING adds the edge directions and is inside while the sum is not zero; other modes
        // count crossings and are inside after an odd number.
        wind += fillMode == WINDING ? xs[i].second : 1;
        bool inside = fillMode == WINDING ? wind != 0 : (wind & 1) != 0;
        if (inside) {
            // Both ends round the same way, so shapes sharing an edge neither overlap nor leave a
            // gap. For the triangle (0,0), (4,0), (0,4), row 0 crosses at 0 and 3.5 and covers [0,
            // 3).
            int x1 = int(std::ceil(xs[i].first - 0.5));
            int x2 = int(std::ceil(xs[i + 1].first - 0.5));
            if (x2 > x1) {
                // Spans that touch or overlap are joined, which keeps the row's list sorted and
                // disjoint. This needs out to be empty at the start of a row, as FromRows passes
                // it.
                if (!out.empty() && out.back().second >= x1)
                    out.back().second = std::max(out.back().second, x2);
                else
                    out.push_back({x1, x2});
            }
        }
    }
}

void RoundRectSpan(int l, int t, int r, int b, int w, int h, int y, int& x1, int& x2) {
    // w and h are the full width and height of the corner ellipse, cut to the rectangle so that
    // opposite corners cannot overlap. Below 2 in either direction the corners stay square.
    w = std::min(std::abs(w), r - l);
    h = std::min(std::abs(h), b - t);
    x1 = l;
    x2 = r;
    if (w < 2 || h < 2) return;
    double ry = h / 2.0, rx = w / 2.0;
    if (y < t + ry) {
        int a1, a2, b1, b2;
        EllipseSpan(l + rx, t + ry, rx, ry, y, a1, a2);
        EllipseSpan(r - rx, t + ry, rx, ry, y, b1, b2);
        // The left corner gives the start and the right corner the end. With l = 0, r = 20 and w =
        // h = 10, row 0 runs from 3 to 17.
        x1 = a1;
        x2 = b2;
        if (a2 <= a1) x1 = x2 = 0;
    } else if (y >= b - ry) {
        int a1, a2, b1, b2;
        EllipseSpan(l + rx, b - ry, rx, ry, y, a1, a2);
        EllipseSpan(r - rx, b - ry, rx, ry, y, b1, b2);
        x1 = a1;
        x2 = b2;
        if (a2 <= a1) x1 = x2 = 0;
    }
}

} // namespace gdi

using namespace gdi;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto* r = New<Region>();
    SetRect32(&r->r, left, top, right, bottom);
    return ToHandle(r);
}

HRGN CreateRectRgnIndirect(const RECT* rc) {
    return rc ? CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom) : nullptr;
}

HRGN CreateEllipticRgn(int l, int t, int r, int b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    double cx = (l + r) / 2.0, cy = (t + b) / 2.0, rx = (r - l) / 2.0, ry = (b - t) / 2.0;
    return ToHandle(FromRows(t, b, [&](int y, std::vector<std::pair<int, int>>& s) {
        int x1, x2;
        EllipseSpan(cx, cy, rx, ry, y, x1, x2);
        s.push_back({x1, x2});
    }));
}

HRGN CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    return ToHandle(FromRows(t, b, [&](int y, std::vector<std::pair<int, int>>& s) {
        int x1, x2;
        RoundRectSpan(l, t, r, b, w, h, y, x1, x2);
        s.push_back({x1, x2});
    }));
}

HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode) {
    // The count limit bounds the work per row, and the height limit further down bounds the number
    // of rows.
    if (!pts || count < 2 || count > 1 << 20) return nullptr;
    int top = pts[0].y, bottom = pts[0].y;
    for (int i = 1; i < count; ++i) {
        top = std::min<int>(top, pts[i].y);
        bottom = std::max<int>(bottom, pts[i].y);
    }
    if (std::int64_t(bottom) - top > 1 << 20) return nullptr;
    return ToHandle(FromRows(top, bottom, [&](int y, std::vector<std::pair<int, int>>& s) {
        PolygonSpans(pts, count, fillMode, y, s);
    }));
}

HRGN ExtCreateRegion(const void*, DWORD size, const RGNDATA* data) {
    if (!data || size < sizeof(RGNDATAHEADER)) return nullptr;
    const RGNDATAHEADER& h = data->rdh;
    if (h.dwSize != sizeof(RGNDATAHEADER) || h.iType != RDH_RECTANGLES) return nullptr;
    // Compared in 64 bits so that a huge nCount cannot wrap. The subtraction cannot go below zero
    // because size was checked against the header first.
    if (std::uint64_t(h.nCount) * sizeof(RECT) > size - sizeof(RGNDATAHEADER)) return nullptr;
    std::vector<pixman_box32_t> boxes;
    boxes.reserve(h.nCount);
    for (DWORD i = 0; i < h.nCount; ++i) {
        RECT rc;
        // Copied out because the caller's buffer need not be aligned for a RECT.
        std::memcpy(&rc, data->Buffer + i * sizeof(RECT), sizeof rc);
        if (rc.left < rc.right && rc.top < rc.bottom)
            boxes.push_back(pixman_box32_t{rc.left, rc.top, rc.right, rc.bottom});
    }
    auto* r = New<Region>();
    pixman_region32_fini(&r->r);
    pixman_region32_init_rects(&r->r, boxes.data(), int(boxes.size()));
    return ToHandle(r);
}

DWORD GetRegionData(HRGN h, DWORD size, RGNDATA* data) {
    Region* r = Rgn(h);
    if (!r) return 0;
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(&r->r, &n);
    DWORD need = DWORD(sizeof(RGNDATAHEADER) + std::size_t(n) * sizeof(RECT));
    // A call without a buffer asks for the size; a buffer that is too small gets nothing written.
    if (!data) return need;
    if (size < need) return 0;
    RGNDATAHEADER hdr;
    hdr.nCount = DWORD(n);
    hdr.nRgnSize = DWORD(std::size_t(n) * sizeof(RECT));
    if (n > 0) {
        const pixman_box32_t* e = pixman_region32_extents(&r->r);
        hdr.rcBound = RECT{e->x1, e->y1, e->x2, e->y2};
    }
    std::memcpy(&data->rdh, &hdr, sizeof hdr);
    for (int i = 0; i < n; ++i) {
        RECT rc{b[i].x1, b[i].y1, b[i].x2, b[i].y2};
        std::memcpy(data->Buffer + std::size_t(i) * sizeof(RECT), &rc, sizeof rc);
    }
    return size;
}

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
    Region* d = Rgn(dst);
    Region* a = Rgn(src1);
    if (!d || !a) return ERROR;
    if (mode == RGN_COPY) {
        pixman_region32_copy(&d->r, &a->r);
        return RegionKind(&d->r);
    }
    Region* b = Rgn(src2);
    if (!b) return ERROR;
    switch (mode) {
    case RGN_AND:
        pixman_region32_intersect(&d->r, &a->r, &b->r);
        break;
    case RGN_OR:
        pixman_region32_union(&d->r, &a->r, &b->r);
        break;
    case RGN_DIFF:
        pixman_region32_subtract(&d->r, &a->r, &b->r);
        break;
    // Built from the two one-sided differences in temporaries, because dst may be the same region
    // as either source and must not change before both have been read.
    case RGN_XOR: {
        pixman_region32_t ab, ba;
        pixman_region32_init(&ab);
        pixman_region32_init(&ba);
        pixman_region32_subtract(&ab, &a->r, &b->r);
        pixman_region32_subtract(&ba, &b->r, &a->r);
        pixman_region32_union(&d->r, &ab, &ba);
        pixman_region32_fini(&ab);
        pixman_region32_fini(&ba);
        break;
    }
    default:
        return ERROR;
    }
    return RegionKind(&d->r);
}

BOOL SetRectRgn(HRGN h, int l, int t, int r, int b) {
    Region* rg = Rgn(h);
    if (!rg) return 0;
    SetRect32(&rg->r, l, t, r, b);
    return 1;
}

int OffsetRgn(HRGN h, int dx, int dy) {
    Region* r = Rgn(h);
    if (!r) return ERROR;
    pixman_region32_translate(&r->r, dx, dy);
    return RegionKind(&r->r);
}

int GetRgnBox(HRGN h, RECT* box) {
    Region* r = Rgn(h);
    if (!r || !box) return ERROR;
    if (pixman_region32_not_empty(&r->r)) {
        const pixman_box32_t* e = pixman_region32_extents(&r->r);
        *box = RECT{e->x1, e->y1, e->x2, e->y2};
    } else {
        *box = RECT{};
    }
    return RegionKind(&r->r);
}

BOOL PtInRegion(HRGN h, int x, int y) {
    Region* r = Rgn(h);
    return r && pixman_region32_contains_point(&r->r, x, y, nullptr) ? 1 : 0;
}

BOOL RectInRegion(HRGN h, const RECT* rc) {
    Region* r = Rgn(h);
    if (!r || !rc) return 0;
    // Works on an ordered copy, so the caller's rectangle may have its edges swapped and stays
    // unchanged.
    RECT n = *rc;
    if (n.left > n.right) std::swap(n.left, n.right);
    if (n.top > n.bottom) std::swap(n.top, n.bottom);
    if (n.left == n.right || n.top == n.bottom) return 0;
    pixman_box32_t box{n.left, n.top, n.right, n.bottom};
    // A partial overlap is enough, so anything but wholly outside counts.
    return pixman_region32_contains_rectangle(&r->r, &box) != PIXMAN_REGION_OUT ? 1 : 0;
}

BOOL EqualRgn(HRGN a, HRGN b) {
    Region* ra = Rgn(a);
    Region* rb = Rgn(b);
    if (!ra || !rb) return ERROR;
    return pixman_region32_equal(&ra->r, &rb->r) ? 1 : 0;
}
