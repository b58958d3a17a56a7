// Brush fills and coverage masks, GDI style: colour written, alpha byte 0 on 32-bit surfaces; on 4-
// and 8-bit surfaces the nearest colour-table entry, and coverage cut at half (no anti-aliasing).

#include "platform/gdi/GdiObjects.h"

namespace gdi {

// Paints a brush onto a device context's surface, over a whole rectangle or through an 8-bit
// coverage mask. Both functions leave early for a hollow brush or a missing target, let
// ForEachVisible cut the rectangle into visible pieces, write the pixels of those, and end by
// reporting the whole rectangle as damaged. Solid fills take a path chosen by pixel depth, while
// pattern brushes are asked for a colour pixel by pixel.
void FillDeviceRect(const DC& dc, const RECT& dev, const BrushPaint& paint) {
    if (paint.hollow) return;
    Target t = dc.GetTarget();
    if (!t) return;
    bool solid = !(paint.brush && paint.brush->style == BS_PATTERN);
    // The colour-table search does not depend on the position, so it is done once, ahead of the
    // pixel loops.
    const unsigned index = t.Indexed() ? NearestIndex(t, paint.solid) : 0;
    ForEachVisible(dc, dev, [&](const RECT& r) {
        for (int y = r.top; y < r.bottom; ++y) {
            if (solid && t.bpp == 32) {
                auto* row = reinterpret_cast<std::uint32_t*>(t.Row(y));
                std::fill(row + r.left, row + r.right, paint.solid);
            } else if (solid && t.bpp == 8) {
                std::fill(t.Row(y) + r.left, t.Row(y) + r.right, std::uint8_t(index));
            } else if (solid && t.Indexed()) {
                for (int x = r.left; x < r.right; ++x)
                    WriteIndex(t, x, y, index);
            } else {
                for (int x = r.left; x < r.right; ++x)
                    WritePx(t, x, y, paint.At(x, y));
            }
        }
    });
    dc.Damage(dev);
}

void PaintMask(const DC& dc, const std::uint8_t* mask, int maskStride, int mx, int my, int mw, int mh,
               const BrushPaint& paint) {
    if (paint.hollow) return;
    Target t = dc.GetTarget();
    if (!t) return;
    RECT dev{mx, my, mx + mw, my + mh};
    ForEachVisible(dc, dev, [&](const RECT& r) {
        for (int y = r.top; y < r.bottom; ++y) {
            // Shifted back by mx so that m[x] can be indexed with the device column: x == mx reads
            // the row's first mask byte.
            const std::uint8_t* m = mask + std::ptrdiff_t(y - my) * maskStride - mx;
            for (int x = r.left; x < r.right; ++x) {
                unsigned c = m[x];
                if (!c || (t.Indexed() && c < 128)) continue;
                std::uint32_t p = paint.At(x, y);
                if (c == 255 || t.Indexed()) {
                    WritePx(t, x, y, p);
                    continue;
                }
                std::uint32_t d = ReadPx(t, x, y), out = 0;
                for (int sh = 0; sh < 24; sh += 8) {
                    // Adding 127 rounds the division: brush 200 over surface 100 at coverage 128
                    // gives (25600 + 12700 + 127) / 255 = 150.
                    unsigned v = (((p >> sh) & 0xFF) * c + ((d >> sh) & 0xFF) * (255 - c) + 127) / 255;
                    out |= std::uint32_t(v) << sh;
                }
                WritePx(t, x, y, out);
            }
        }
    });
    dc.Damage(dev);
}

} // namespace gdi
