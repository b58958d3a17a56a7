// Block transfers: BitBlt and StretchBlt with ternary raster operations, PatBlt, AlphaBlend and
// TransparentBlt. SRCCOPY between 32-bit surfaces copies all four bytes; other operations work
// bitwise on the whole pixel, with the pattern's alpha byte 0. On a 4- or 8-bit destination they
// work on colour-table indexes: source and pattern colours become the nearest entries first.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace gdi;

namespace {

// Pixels of a DC as 32-bit values; 1-bit bitmaps read as 0 / 0xFFFFFFFF, 4- and 8-bit ones as
// their table's colours (GetIndex and SetIndex reach the indexes).
struct Surf {
    Target t;
    Bitmap* mono = nullptr;
    int w = 0, h = 0;
    explicit operator bool() const { return w > 0 && h > 0; }
    bool Indexed() const { return !mono && t.Indexed(); }
    unsigned GetIndex(int x, int y) const { return ReadIndex(t, x, y); }
    void SetIndex(int x, int y, unsigned i) const { WriteIndex(t, x, y, i & ((1u << t.bpp) - 1)); }
    std::uint32_t Get(int x, int y) const {
        if (mono) return (mono->Row(y)[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFFFFFFFFu : 0u;
        return ReadPx(t, x, y);
    }
    void Set(int x, int y, std::uint32_t v) const {
        if (mono) {
            std::uint8_t* row = mono->Row(y);
            std::uint8_t bit = std::uint8_t(0x80 >> (x & 7));
            row[x >> 3] = (v & 1) ? std::uint8_t(row[x >> 3] | bit) : std::uint8_t(row[x >> 3] & ~bit);
            return;
        }
        WritePx(t, x, y, v);
    }
};

Surf SurfOf(const DC& dc) {
    Surf s;
    if (dc.memory && dc.st.bitmap && dc.st.bitmap->bpp == 1) {
        s.mono = dc.st.bitmap;
        s.w = s.mono->width;
        s.h = s.mono->height;
        return s;
    }
    s.t = dc.GetTarget();
    if (s.t) {
        s.w = s.t.width;
        s.h = s.t.height;
    }
    return s;
}

std::uint32_t Rop3(unsigned code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    std::uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (code >> i & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r;
}
bool NeedsSource(unsigned code) {
    return (((code >> 2) ^ code) & 0x33) != 0;
}
bool NeedsPattern(unsigned code) {
    return (((code >> 4) ^ code) & 0x0F) != 0;
}

// A source pixel converted to the destination's kind: mono sources take the destination's text
// (0) and background (1) colours; colour sources become mono by comparing with their background.
std::uint32_t Convert(std::uint32_t v, const Surf& src, const DC& sdc, const Surf& dst, const DC& ddc) {
    if (src.mono && !dst.mono) return ColorToPixel(v ? ddc.st.bkColor : ddc.st.textColor);
    if (!src.mono && dst.mono) return (v & 0xFFFFFF) == ColorToPixel(sdc.st.bkColor) ? 0xFFFFFFFFu : 0u;
    if (!dst.mono && dst.t.bpp == 24) return v & 0xFFFFFF;
    if (!dst.mono && src.t.bpp == 24) return v & 0xFFFFFF;
    return v;
}

std::uint32_t MonoPattern(std::uint32_t p) {
    unsigned lum = ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3;
    return lum >= 128 ? 0xFFFFFFFFu : 0u;
}

// A negative extent runs leftwards from x inclusive (the mirroring idiom x + w - 1, -w).
void Normalize(int& x, int& w, bool inclusive) {
    if (w < 0) {
        x += w + (inclusive ? 1 : 0);
        w = -w;
    }
}

// Maps a destination offset to a source offset for a stretch of n source pixels over m.
inline int MapNearest(int i, int m, int n, bool mirror) {
    int s = int((std::int64_t(2 * i + 1) * n) / (2 * std::int64_t(m)));
    return mirror ? n - 1 - s : s;
}

// Average of the source pixels a destination pixel covers (HALFTONE), channel by channel.
std::uint32_t BoxSample(const Surf& s, double x0, double x1, double y0, double y1) {
    int ix0 = std::max(0, int(x0)), ix1 = std::min(s.w, std::max(ix0 + 1, int(std::ceil(x1))));
    int iy0 = std::max(0, int(y0)), iy1 = std::min(s.h, std::max(iy0 + 1, int(std::ceil(y1))));
    std::uint64_t acc[4] = {0, 0, 0, 0};
    std::uint64_t n = 0;
    for (int y = iy0; y < iy1; ++y)
        for (int x = ix0; x < ix1; ++x) {
            std::uint32_t v = s.Get(x, y);
            for (int c = 0; c < 4; ++c)
                acc[c] += (v >> (8 * c)) & 0xFF;
            ++n;
        }
    if (!n) return 0;
    std::uint32_t r = 0;
    for (int c = 0; c < 4; ++c)
        r |= std::uint32_t((acc[c] + n / 2) / n) << (8 * c);
    return r;
}

// The device rectangle of a destination at (x, y), w x h (device units), kept inside the range
// where its edges cannot overflow.
RECT DeviceRect(int x, int y, int w, int h) {
    constexpr std::int64_t lo = INT32_MIN / 2, hi = INT32_MAX / 2;
    auto clamp = [&](std::int64_t v) { return LONG(std::clamp(v, lo, hi)); };
    return RECT{clamp(x), clamp(y), clamp(std::int64_t(x) + w), clamp(std::int64_t(y) + h)};
}

// The part of a destination rectangle that drawing reaches (its visible bounds), as offsets from
// its top-left corner: an empty rectangle when nothing is visible.
RECT VisibleOffsets(const DC& dc, const RECT& dev) {
    RECT out{0, 0, 0, 0};
    bool any = false;
    ForEachVisible(dc, dev, [&](const RECT& r) {
        if (!any) {
            out = r;
            any = true;
            return;
        }
        out.left = std::min(out.left, r.left);
        out.top = std::min(out.top, r.top);
        out.right = std::max(out.right, r.right);
        out.bottom = std::max(out.bottom, r.bottom);
    });
    if (!any) return RECT{0, 0, 0, 0};
    return RECT{out.left - dev.left, out.top - dev.top, out.right - dev.left, out.bottom - dev.top};
}

// A stretched source sampled for the part `win` (offsets into the dw x dh destination) of the
// destination: what is drawn is never more than what shows, so a huge destination mostly outside
// the surface or the clip costs no more memory than its visible part.
struct Scaled {
    RECT win{0, 0, 0, 0};
    std::vector<std::uint32_t> px;
    bool empty() const { return px.empty(); }
    std::uint32_t At(int ox, int oy) const {
        return px[std::size_t(oy - win.top) * std::size_t(win.right - win.left) + std::size_t(ox - win.left)];
    }
};

// Samples the source rectangle (device units, w x h may be negative: mirrored) into the window of
// a dw x dh destination.
Scaled Resample(const Surf& s, int sx, int sy, int sw, int sh, int dw, int dh, bool mirrorX, bool mirrorY,
                bool smooth, const RECT& win) {
    Scaled out;
    out.win = win;
    const int ww = win.right - win.left, wh = win.bottom - win.top;
    if (ww <= 0 || wh <= 0) return out;
    out.px.resize(std::size_t(ww) * std::size_t(wh));
    for (int y = win.top; y < win.bottom; ++y)
        for (int x = win.left; x < win.right; ++x) {
            std::uint32_t v = 0;
            if (smooth && (sw > dw || sh > dh)) {
                int mx = mirrorX ? dw - 1 - x : x, my = mirrorY ? dh - 1 - y : y;
                double fx0 = sx + double(mx) * sw / dw, fx1 = sx + double(mx + 1) * sw / dw;
                double fy0 = sy + double(my) * sh / dh, fy1 = sy + double(my + 1) * sh / dh;
                v = BoxSample(s, fx0, fx1, fy0, fy1);
            } else {
                int px = sx + MapNearest(x, dw, sw, mirrorX), py = sy + MapNearest(y, dh, sh, mirrorY);
                if (px >= 0 && py >= 0 && px < s.w && py < s.h) v = s.Get(px, py);
            }
            out.px[std::size_t(y - win.top) * std::size_t(ww) + std::size_t(x - win.left)] = v;
        }
    return out;
}

BOOL Transfer(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, DWORD rop,
              bool stretch) {
    DC* dst = GetDCObject(hdst);
    if (!dst) return 0;
    unsigned code = (rop >> 16) & 0xFF;
    DC* src = NeedsSource(code) ? GetDCObject(hsrc) : nullptr;
    if (NeedsSource(code) && !src) return 0;
    bool mirrorX = false, mirrorY = false;
    if (stretch) {
        mirrorX = (w < 0) != (sw < 0);
        mirrorY = (h < 0) != (sh < 0);
        Normalize(sx, sw, true);
        Normalize(sy, sh, true);
    }
    Normalize(x, w, stretch);
    Normalize(y, h, stretch);
    if (!stretch) {
        sw = w;
        sh = h;
    }
    if (w == 0 || h == 0) return 1;
    Surf ds = SurfOf(*dst);
    if (!ds) return dst->screen ? 1 : 0;
    const RECT dev = DeviceRect(dst->DX(x), dst->DY(y), w, h);
    BrushPaint pat = PaintOf(*dst, dst->st.brush);
    Surf ss;
    int dsx = 0, dsy = 0;
    Scaled scaled;
    std::vector<std::uint32_t> screen;
    if (src && src->screen) {
        // The screen DC's pixels are what the screen shows: the source rectangle is read first.
        RECT area{src->DX(sx), src->DY(sy), src->DX(sx) + sw, src->DY(sy) + sh};
        if (!ReadScreen(area, screen)) return 0;
        ss.t.bits = reinterpret_cast<std::uint8_t*>(screen.data());
        ss.t.width = ss.w = sw;
        ss.t.height = ss.h = sh;
        ss.t.stride = std::ptrdiff_t(sw) * 4;
    } else if (src) {
        ss = SurfOf(*src);
        if (!ss) return 0;
        dsx = src->DX(sx);
        dsy = src->DY(sy);
    }
    if (src) {
        if (stretch && (sw != w || sh != h || mirrorX || mirrorY)) {
            if (sw == 0 || sh == 0) return 0;
            bool smooth = dst->st.stretchMode == HALFTONE;
            const RECT win = VisibleOffsets(*dst, dev);
            if (win.right <= win.left || win.bottom <= win.top) return 1;
            scaled = Resample(ss, dsx, dsy, sw, sh, w, h, mirrorX, mirrorY, smooth, win);
        }
    }
    // SRCCOPY between 32-bit surfaces of the same kind: plain row copies.
    bool fast =
        src && scaled.empty() && code == 0xCC && !ss.mono && !ds.mono && ss.t.bpp == 32 && ds.t.bpp == 32;
    // Between tables of the same depth and colours the indexes pass as they are.
    const bool sameTable = src && ss.Indexed() && ds.Indexed() && ss.t.bpp == ds.t.bpp &&
                           ss.t.colorCount == ds.t.colorCount &&
                           std::memcmp(ss.t.colors, ds.t.colors, std::size_t(ds.t.colorCount) * 4) == 0;
    Target patTable = ds.t; // its own match cache for the pattern's colour
    ForEachVisible(*dst, dev, [&](const RECT& r) {
        for (int py = r.top; py < r.bottom; ++py) {
            int oy = py - dev.top;
            if (fast) {
                int syy = dsy + oy;
                if (syy < 0 || syy >= ss.h) continue;
                int x0 = r.left, x1 = r.right;
                int sx0 = dsx + (x0 - dev.left);
                if (sx0 < 0) {
                    x0 -= sx0;
                    sx0 = 0;
                }
                if (sx0 + (x1 - x0) > ss.w) x1 = x0 + std::max(0, ss.w - sx0);
                if (x1 > x0)
                    std::memmove(reinterpret_cast<std::uint32_t*>(ds.t.Row(py)) + x0,
                                 reinterpret_cast<const std::uint32_t*>(ss.t.Row(syy)) + sx0,
                                 std::size_t(x1 - x0) * 4);
                continue;
            }
            for (int px = r.left; px < r.right; ++px) {
                int ox = px - dev.left;
                std::uint32_t s = 0;
                bool sourceIndex = false;
                if (src) {
                    if (!scaled.empty()) {
                        s = scaled.At(ox, oy);
                    } else {
                        int qx = dsx + ox, qy = dsy + oy;
                        if (qx < 0 || qy < 0 || qx >= ss.w || qy >= ss.h) continue;
                        sourceIndex = sameTable;
                        s = sameTable ? ss.GetIndex(qx, qy) : ss.Get(qx, qy);
                    }
                    if (!sourceIndex) s = Convert(s, ss, *src, ds, *dst);
                }
                std::uint32_t p = NeedsPattern(code) ? pat.At(px, py) : 0;
                if (ds.Indexed()) {
                    // Raster operations on a colour table work on its indexes.
                    unsigned si = src && !sourceIndex ? NearestIndex(ds.t, s) : s;
                    unsigned pi = NeedsPattern(code) ? NearestIndex(patTable, p) : 0;
                    unsigned di = ds.GetIndex(px, py);
                    ds.SetIndex(px, py, code == 0xCC ? si : Rop3(code, pi, si, di));
                    continue;
                }
                if (ds.mono) p = MonoPattern(p);
                std::uint32_t d = ds.Get(px, py);
                std::uint32_t v = code == 0xCC ? s : Rop3(code, p, s, d);
                if (!ds.mono && ds.t.bpp == 24) v &= 0xFFFFFF;
                ds.Set(px, py, v);
            }
        }
    });
    dst->Damage(dev);
    return 1;
}

inline unsigned Div255(unsigned v) {
    return (v + 128 + ((v + 128) >> 8)) >> 8;
}

} // namespace

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
    return Transfer(dst, x, y, w, h, src, sx, sy, w, h, rop, false);
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
    return Transfer(dst, x, y, w, h, src, sx, sy, sw, sh, rop, true);
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
    unsigned code = (rop >> 16) & 0xFF;
    if (NeedsSource(code)) return 0;
    return Transfer(dc, x, y, w, h, nullptr, 0, 0, w, h, rop, false);
}

BOOL AlphaBlend(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh,
                BLENDFUNCTION bf) {
    DC* dst = GetDCObject(hdst);
    DC* src = GetDCObject(hsrc);
    if (!dst || !src || bf.BlendOp != AC_SRC_OVER) return 0;
    if (w < 0 || h < 0 || sw < 0 || sh < 0) return 0;
    if (w == 0 || h == 0) return 1;
    Surf ds = SurfOf(*dst), ss = SurfOf(*src);
    if (!ss || ss.mono || (!ds && !dst->screen) || ds.mono) return 0;
    if (!ds) return 1;
    int qx = src->DX(sx), qy = src->DY(sy);
    // The source rectangle must lie within the source surface.
    if (qx < 0 || qy < 0 || sw == 0 || sh == 0 || std::int64_t(qx) + sw > ss.w ||
        std::int64_t(qy) + sh > ss.h)
        return 0;
    bool perPixel = (bf.AlphaFormat & AC_SRC_ALPHA) != 0;
    if (perPixel && ss.t.bpp != 32) return 0;
    unsigned ca = bf.SourceConstantAlpha;
    const RECT dev = DeviceRect(dst->DX(x), dst->DY(y), w, h);
    Scaled scaled;
    if (sw != w || sh != h) {
        const RECT win = VisibleOffsets(*dst, dev);
        if (win.right <= win.left || win.bottom <= win.top) return 1;
        scaled = Resample(ss, qx, qy, sw, sh, w, h, false, false, dst->st.stretchMode == HALFTONE, win);
    }
    ForEachVisible(*dst, dev, [&](const RECT& r) {
        for (int py = r.top; py < r.bottom; ++py) {
            int oy = py - dev.top;
            for (int px = r.left; px < r.right; ++px) {
                int ox = px - dev.left;
                std::uint32_t s = scaled.empty() ? ss.Get(qx + ox, qy + oy) : scaled.At(ox, oy);
                if (ss.t.bpp == 24) s &= 0xFFFFFF;
                std::uint32_t d = ds.Get(px, py);
                std::uint32_t out = 0;
                if (perPixel) {
                    unsigned sa = Div255((s >> 24) * ca);
                    if (sa == 255 && ca == 255) {
                        out = s;
                    } else {
                        for (int c = 0; c < 32; c += 8) {
                            unsigned v =
                                Div255(((s >> c) & 0xFF) * ca) + Div255(((d >> c) & 0xFF) * (255 - sa));
                            out |= std::min(255u, v) << c;
                        }
                    }
                } else {
                    for (int c = 0; c < 32; c += 8) {
                        unsigned v = Div255(((s >> c) & 0xFF) * ca + ((d >> c) & 0xFF) * (255 - ca));
                        out |= std::min(255u, v) << c;
                    }
                }
                ds.Set(px, py, out);
            }
        }
    });
    dst->Damage(dev);
    return 1;
}

BOOL GdiAlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                   BLENDFUNCTION bf) {
    return AlphaBlend(dst, x, y, w, h, src, sx, sy, sw, sh, bf);
}

BOOL TransparentBlt(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh,
                    UINT key) {
    DC* dst = GetDCObject(hdst);
    DC* src = GetDCObject(hsrc);
    if (!dst || !src || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return 0;
    Surf ds = SurfOf(*dst), ss = SurfOf(*src);
    if (!ds || !ss || ds.mono || ss.mono) return 0;
    int qx = src->DX(sx), qy = src->DY(sy);
    std::uint32_t k = ColorToPixel(key);
    const RECT dev = DeviceRect(dst->DX(x), dst->DY(y), w, h);
    const RECT win = VisibleOffsets(*dst, dev);
    if (win.right <= win.left || win.bottom <= win.top) return 1;
    const Scaled px = Resample(ss, qx, qy, sw, sh, w, h, false, false, false, win);
    ForEachVisible(*dst, dev, [&](const RECT& r) {
        for (int yy = r.top; yy < r.bottom; ++yy)
            for (int xx = r.left; xx < r.right; ++xx) {
                std::uint32_t v = px.At(xx - dev.left, yy - dev.top);
                if ((v & 0xFFFFFF) != k) ds.Set(xx, yy, ds.t.bpp == 24 ? v & 0xFFFFFF : v);
            }
    });
    dst->Damage(dev);
    return 1;
}
