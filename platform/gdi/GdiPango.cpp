// Drawing with cairo onto a DC as GDI text is drawn: a transparent premultiplied surface over the
// visible part of the bounds, blended onto the target afterwards with the alpha byte left 0.
// The Pango context and font descriptions live with the text engine (TextEngine.cpp).

#include "platform/gdi/GdiPango.h"

#include "platform/gdi/GdiObjects.h"

#include <cairo.h>

namespace gdi {

namespace {

// Premultiplied source over the target's colour; the alpha byte is GDI's 0.
void BlendScratch(const Target& t, const std::uint8_t* scratch, int scratchStride, int sx0, int sy0,
                  const RECT& r) {
    for (int y = r.top; y < r.bottom; ++y) {
        const auto* src =
            reinterpret_cast<const std::uint32_t*>(scratch + std::ptrdiff_t(y - sy0) * scratchStride);
        for (int x = r.left; x < r.right; ++x) {
            std::uint32_t s = src[x - sx0];
            if (!s) continue;
            unsigned a = s >> 24;
            if (a == 255) {
                WritePx(t, x, y, s & 0xFFFFFF);
                continue;
            }
            std::uint32_t d = ReadPx(t, x, y), out = 0;
            for (int sh = 0; sh < 24; sh += 8) {
                unsigned v = ((s >> sh) & 0xFF) + (((d >> sh) & 0xFF) * (255 - a) + 127) / 255;
                out |= std::uint32_t(v > 255 ? 255 : v) << sh;
            }
            WritePx(t, x, y, out);
        }
    }
}

} // namespace

bool DrawWithCairo(HDC h, const RECT& bounds, CairoDraw draw, void* context) {
    DC* dc = GetDCObject(h);
    if (!dc || !draw) return false;
    Target t = dc->GetTarget();
    if (!t) return false;
    RECT dev = dc->DevRect(bounds);
    if (dev.right <= dev.left || dev.bottom <= dev.top) return false;
    pixman_region32_t part;
    dc->VisibleRegion(&part);
    pixman_region32_intersect_rect(&part, &part, dev.left, dev.top, std::uint32_t(dev.right - dev.left),
                                   std::uint32_t(dev.bottom - dev.top));
    const pixman_box32_t* box = pixman_region32_extents(&part);
    const int w = box->x2 - box->x1, hgt = box->y2 - box->y1;
    bool drawn = false;
    if (w > 0 && hgt > 0) {
        const int x0 = box->x1, y0 = box->y1;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, hgt);
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
            cairo_t* cr = cairo_create(s);
            cairo_translate(cr, dc->DX(0) - x0, dc->DY(0) - y0);
            draw(cr, context);
            cairo_destroy(cr);
            cairo_surface_flush(s);
            const std::uint8_t* data = cairo_image_surface_get_data(s);
            const int stride = cairo_image_surface_get_stride(s);
            int n = 0;
            const pixman_box32_t* rects = pixman_region32_rectangles(&part, &n);
            for (int i = 0; i < n; ++i)
                BlendScratch(t, data, stride, x0, y0,
                             RECT{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2});
            dc->Damage(RECT{box->x1, box->y1, box->x2, box->y2});
            drawn = true;
        }
        cairo_surface_destroy(s);
    }
    pixman_region32_fini(&part);
    return drawn;
}

} // namespace gdi
