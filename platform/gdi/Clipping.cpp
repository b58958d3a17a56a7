// Clip regions of device contexts. The clip is kept in surface coordinates (a window DC's device
// coordinates plus its origin); no clip means the whole surface within the DC's system clip.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"

using namespace gdi;

namespace {

constexpr int kScreenW = 1920, kScreenH = 1080;

// The area a DC without a clip may draw in: its surface, or the screen's size for the screen DC.
void Bounds(const DC& dc, pixman_region32_t* out) {
    // out is initialised on both paths, so callers must release it with pixman_region32_fini.
    Target t = dc.GetTarget();
    if (t) {
        dc.BoundsRegion(out);
        return;
    }
    int w = t ? t.width : dc.memory && dc.st.bitmap ? dc.st.bitmap->width : kScreenW;
    int h = t ? t.height : dc.memory && dc.st.bitmap ? dc.st.bitmap->height : kScreenH;
    pixman_region32_init_rect(out, 0, 0, std::uint32_t(w), std::uint32_t(h));
}

// The current clip as a region the caller may change (a copy of the bounds when there is none).
std::shared_ptr<pixman_region32_t> Current(const DC& dc) {
    auto c = NewClip();
    if (dc.st.clip) {
        pixman_region32_copy(c.get(), dc.st.clip.get());
    } else {
        pixman_region32_t b;
        Bounds(dc, &b);
        pixman_region32_copy(c.get(), &b);
        pixman_region32_fini(&b);
    }
    return c;
}

// The stored clip may reach outside the surface; intersecting it with the bounds here is what
// confines it. The caller must release out.
void Visible(const DC& dc, pixman_region32_t* out) {
    Bounds(dc, out);
    if (dc.st.clip) pixman_region32_intersect(out, out, dc.st.clip.get());
}

// Maps a logical rectangle and puts its corners in order, since callers cast x2 - x1 to unsigned
// and a negative width would turn into a huge one. Edges that map to 50 and 10 come back as 10 and
// 50.
pixman_box32_t Box(const DC& dc, int l, int t, int r, int b) {
    RECT d = dc.DevRect(RECT{l, t, r, b});
    if (d.left > d.right) std::swap(d.left, d.right);
    if (d.top > d.bottom) std::swap(d.top, d.bottom);
    return pixman_box32_t{d.left, d.top, d.right, d.bottom};
}

// Judges the clip within the bounds rather than the clip alone, so a clip that lies wholly off the
// surface is reported as empty.
int ClipKind(const DC& dc) {
    pixman_region32_t v;
    Visible(dc, &v);
    int k = RegionKind(&v);
    pixman_region32_fini(&v);
    return k;
}

} // namespace

int ExtSelectClipRgn(HDC h, HRGN rgn, int mode) {
    DC* dc = GetDCObject(h);
    if (!dc) return ERROR;
    Region* r = As<Region>(rgn, gdi::Kind::Region);
    if (!r) {
        // A null region with RGN_COPY removes the clip. A null region with another mode, or a
        // handle that names no region, is an error and leaves the clip alone.
        if (mode != RGN_COPY || rgn) return ERROR;
        dc->st.clip.reset();
        return SIMPLEREGION;
    }
    auto c = NewClip();
    // The region comes in the DC's device coordinates.
    auto given = NewClip();
    pixman_region32_copy(given.get(), &r->r);
    // The shift is made on a copy, so the application's region keeps its own coordinates. With an
    // origin of (100, 50), a region at (0, 0) moves to (100, 50).
    pixman_region32_translate(given.get(), dc->origin.x, dc->origin.y);
    pixman_region32_t* in = given.get();
    if (mode == RGN_COPY) {
        pixman_region32_copy(c.get(), in);
    } else {
        auto cur = Current(*dc);
        switch (mode) {
        case RGN_AND:
            pixman_region32_intersect(c.get(), cur.get(), in);
            break;
        case RGN_OR:
            pixman_region32_union(c.get(), cur.get(), in);
            break;
        case RGN_DIFF:
            pixman_region32_subtract(c.get(), cur.get(), in);
            break;
        case RGN_XOR: {
            pixman_region32_t a, b;
            pixman_region32_init(&a);
            pixman_region32_init(&b);
            // Exclusive or is built from two differences: a clip covering x 0 to 10 and a region
            // covering 5 to 15 leave 0 to 5 and 10 to 15.
            pixman_region32_subtract(&a, cur.get(), in);
            pixman_region32_subtract(&b, in, cur.get());
            pixman_region32_union(c.get(), &a, &b);
            pixman_region32_fini(&a);
            pixman_region32_fini(&b);
            break;
        }
        default:
            return ERROR;
        }
    }
    dc->st.clip = c;
    return ClipKind(*dc);
}

int SelectClipRgn(HDC h, HRGN rgn) {
    return ExtSelectClipRgn(h, rgn, RGN_COPY);
}

int IntersectClipRect(HDC h, int l, int t, int r, int b) {
    DC* dc = GetDCObject(h);
    if (!dc) return ERROR;
    pixman_box32_t box = Box(*dc, l, t, r, b);
    auto c = NewClip();
    pixman_region32_t rect;
    pixman_region32_init_rect(&rect, box.x1, box.y1, std::uint32_t(box.x2 - box.x1),
                              std::uint32_t(box.y2 - box.y1));
    // Without a clip the rectangle alone becomes the clip; Visible cuts it to the bounds later. An
    // empty rectangle leaves an empty clip, which hides everything, unlike a null clip, which
    // limits nothing beyond the bounds.
    if (dc->st.clip)
        pixman_region32_intersect(c.get(), dc->st.clip.get(), &rect);
    else
        pixman_region32_copy(c.get(), &rect);
    pixman_region32_fini(&rect);
    dc->st.clip = c;
    return ClipKind(*dc);
}

int ExcludeClipRect(HDC h, int l, int t, int r, int b) {
    DC* dc = GetDCObject(h);
    if (!dc) return ERROR;
    pixman_box32_t box = Box(*dc, l, t, r, b);
    // Subtraction needs an area to start from, so a DC without a clip starts from its bounds and
    // has a clip of its own afterwards.
    auto cur = Current(*dc);
    auto c = NewClip();
    pixman_region32_t rect;
    pixman_region32_init_rect(&rect, box.x1, box.y1, std::uint32_t(box.x2 - box.x1),
                              std::uint32_t(box.y2 - box.y1));
    pixman_region32_subtract(c.get(), cur.get(), &rect);
    pixman_region32_fini(&rect);
    dc->st.clip = c;
    return ClipKind(*dc);
}

int OffsetClipRgn(HDC h, int dx, int dy) {
    DC* dc = GetDCObject(h);
    if (!dc) return ERROR;
    if (dc->st.clip) {
        auto c = NewClip();
        pixman_region32_copy(c.get(), dc->st.clip.get());
        pixman_region32_translate(c.get(), dx, dy);
        dc->st.clip = c;
    }
    return ClipKind(*dc);
}

// Returns -1 for a bad handle, 0 when there is no clip, leaving rgn untouched, and 1 after
// overwriting rgn. The clip is not cut to the bounds, and the origin that ExtSelectClipRgn added
// is taken off again.
int GetClipRgn(HDC h, HRGN rgn) {
    DC* dc = GetDCObject(h);
    Region* r = As<Region>(rgn, gdi::Kind::Region);
    if (!dc || !r) return -1;
    if (!dc->st.clip) return 0;
    pixman_region32_copy(&r->r, dc->st.clip.get());
    pixman_region32_translate(&r->r, -dc->origin.x, -dc->origin.y);
    return 1;
}

int GetClipBox(HDC h, RECT* rect) {
    DC* dc = GetDCObject(h);
    if (!dc || !rect) return ERROR;
    pixman_region32_t v;
    Visible(*dc, &v);
    int k = RegionKind(&v);
    if (k == NULLREGION) {
        *rect = RECT{};
    } else {
        const pixman_box32_t* e = pixman_region32_extents(&v);
        // Turns surface coordinates back into logical ones: with windowOrg.x 10, viewportOrg.x 0
        // and origin.x 100, the offset is -90 and a left edge at 150 becomes 60. e points into v,
        // so v is released after this.
        POINT off{dc->st.windowOrg.x - dc->st.viewportOrg.x - dc->origin.x,
                  dc->st.windowOrg.y - dc->st.viewportOrg.y - dc->origin.y};
        *rect = RECT{e->x1 + off.x, e->y1 + off.y, e->x2 + off.x, e->y2 + off.y};
    }
    pixman_region32_fini(&v);
    return k;
}

BOOL RectVisible(HDC h, const RECT* rect) {
    DC* dc = GetDCObject(h);
    if (!dc || !rect) return 0;
    pixman_box32_t box = Box(*dc, rect->left, rect->top, rect->right, rect->bottom);
    if (box.x1 == box.x2 || box.y1 == box.y2) return 0;
    pixman_region32_t v;
    Visible(*dc, &v);
    // A rectangle partly inside counts as visible.
    BOOL in = pixman_region32_contains_rectangle(&v, &box) != PIXMAN_REGION_OUT;
    pixman_region32_fini(&v);
    return in;
}

BOOL PtVisible(HDC h, int x, int y) {
    DC* dc = GetDCObject(h);
    if (!dc) return 0;
    pixman_region32_t v;
    Visible(*dc, &v);
    BOOL in = pixman_region32_contains_point(&v, dc->DX(x), dc->DY(y), nullptr) ? 1 : 0;
    pixman_region32_fini(&v);
    return in;
}
