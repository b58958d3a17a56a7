// Icons as drawing needs them: a colour bitmap (32-bit with alpha, or any depth with an AND
// mask) drawn by DrawIconEx. System cursors belong to the windowing layer.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"

#include <cstring>

using namespace gdi;

namespace {

// Stores icons as private copies of a colour bitmap and a mask, and paints them onto a device
// context. CreateIconIndirect, GetIconInfo and CopyIcon deep-copy through CopyOf, so bitmaps are
// not shared between an icon and its callers. DrawIconEx picks alpha blending when HasAlpha finds
// any alpha, and otherwise combines mask and colour bitwise.
Bitmap* CopyOf(const Bitmap* b) {
    if (!b) return nullptr;
    Bitmap* c = NewBitmap(b->width, b->height, b->bpp, true, false);
    if (!c) return nullptr;
    for (int y = 0; y < b->height; ++y)
        std::memcpy(c->Row(y), b->Row(y), std::size_t(std::min(b->stride, c->stride)));
    c->colors = b->colors;
    return c;
}

// A 32-bit bitmap whose alpha bytes are all zero counts as having none; blending it would draw
// nothing, so the mask path is used.
bool HasAlpha(const Bitmap* b) {
    if (!b || b->bpp != 32) return false;
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x)
            if (PixelOf(b, x, y) >> 24) return true;
    return false;
}

HICON ToHandle(Icon* i) {
    return reinterpret_cast<HICON>(static_cast<Object*>(i));
}

} // namespace

HICON CreateIconIndirect(const ICONINFO* info) {
    if (!info || (!info->hbmColor && !info->hbmMask)) return nullptr;
    Bitmap* color = As<Bitmap>(info->hbmColor, Kind::Bitmap);
    Bitmap* mask = As<Bitmap>(info->hbmMask, Kind::Bitmap);
    if (!color && !mask) return nullptr;
    auto* icon = New<Icon>();
    icon->info = *info;
    icon->color = CopyOf(color);
    icon->mask = CopyOf(mask);
    // The caller's handles are dropped, as the caller may delete those bitmaps at any time.
    icon->info.hbmColor = nullptr;
    icon->info.hbmMask = nullptr;
    return ToHandle(icon);
}

BOOL DestroyIcon(HICON h) {
    Icon* i = As<Icon>(h, Kind::Icon);
    if (!i) return 0;
    if (i->stock) return 1; // shared (LoadIconW, LR_SHARED): the process keeps it
    Destroy(i);
    return 1;
}

BOOL GetIconInfo(HICON h, ICONINFO* info) {
    Icon* i = As<Icon>(h, Kind::Icon);
    if (!i || !info) return 0;
    *info = i->info;
    // The caller owns copies of the bitmaps, as with the platform.
    info->hbmColor = reinterpret_cast<HBITMAP>(static_cast<Object*>(CopyOf(i->color)));
    info->hbmMask = reinterpret_cast<HBITMAP>(static_cast<Object*>(CopyOf(i->mask)));
    return 1;
}

HICON CopyIcon(HICON h) {
    Icon* i = As<Icon>(h, Kind::Icon);
    if (!i) return nullptr;
    auto* c = New<Icon>();
    // The stock mark is not carried over from the source.
    c->info = i->info;
    c->color = CopyOf(i->color);
    c->mask = CopyOf(i->mask);
    return ToHandle(c);
}

BOOL DrawIconEx(HDC h, int x, int y, HICON hi, int w, int hh, UINT, HBRUSH flicker, UINT flags) {
    DC* dc = GetDCObject(h);
    Icon* icon = As<Icon>(hi, Kind::Icon);
    if (!dc || !icon) return 0;
    const Bitmap* color = icon->color;
    const Bitmap* mask = icon->mask;
    int iw = color ? color->width : mask->width;
    // A mask without colour stacks two halves, so 32 by 64 means an icon of 32 by 32.
    int ih = color ? color->height : (mask->height / 2 > 0 && !color ? mask->height / 2 : mask->height);
    if (w <= 0) w = iw;
    if (hh <= 0) hh = ih;
    if (!flags) flags = DI_NORMAL;
    Target t = dc->GetTarget();
    if (!t) return dc->screen ? 1 : 0;
    // Painted first, so the pixels read back below already contain the brush.
    if (Brush* fb = As<Brush>(flicker, Kind::Brush))
        FillDeviceRect(*dc, RECT{dc->DX(x), dc->DY(y), dc->DX(x) + w, dc->DY(y) + hh}, PaintOf(*dc, fb));
    bool alpha = HasAlpha(color);
    // The position goes through the device mapping, but width and height are added as device
    // pixels, unscaled.
    RECT dev{dc->DX(x), dc->DY(y), dc->DX(x) + w, dc->DY(y) + hh};
    ForEachVisible(*dc, dev, [&](const RECT& r) {
        for (int py = r.top; py < r.bottom; ++py)
            for (int px = r.left; px < r.right; ++px) {
                // Nearest source pixel, counted from the full rectangle so clipping does not shift
                // the picture: at 16 stretched to 32, offset 31 reads 15. The product is 64-bit to
                // avoid overflow.
                int sx = int(std::int64_t(px - dev.left) * iw / w),
                    sy = int(std::int64_t(py - dev.top) * ih / hh);
                std::uint32_t d = ReadPx(t, px, py);
                if (alpha && (flags & DI_IMAGE) == DI_IMAGE) {
                    // Straight (not premultiplied) alpha, blended source-over.
                    std::uint32_t s = PixelOf(color, sx, sy);
                    unsigned a = s >> 24, out = 0;
                    for (int c = 0; c < 24; c += 8)
                        out |= (((s >> c & 0xFF) * a + (d >> c & 0xFF) * (255 - a) + 127) / 255) << c;
                    unsigned da = a + ((d >> 24) * (255 - a) + 127) / 255;
                    WritePx(t, px, py, out | (t.bpp == 32 ? da << 24 : 0));
                    continue;
                }
                std::uint32_t v = d;
                // White mask pixels keep the destination and black ones clear it, after which XOR
                // lays in the colour. Both steps leave the destination's top byte alone.
                if (mask && (flags & DI_MASK)) v &= PixelOf(mask, sx, sy) | 0xFF000000u;
                if (color && (flags & DI_IMAGE)) v ^= PixelOf(color, sx, sy) & 0xFFFFFF;
                WritePx(t, px, py, v);
            }
    });
    dc->Damage(dev);
    return 1;
}

BOOL DrawIcon(HDC h, int x, int y, HICON icon) {
    // Zero sizes select the icon's own dimensions.
    return DrawIconEx(h, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}
