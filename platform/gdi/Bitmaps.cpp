// Bitmaps: DIB sections (1, 4, 8, 24 and 32 bits; the 4- and 8-bit ones with their colour table),
// device bitmaps, reading and writing their bits, single pixels.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace gdi;

namespace {

// The cast goes through Object* first because reinterpret_cast does not adjust pointers: if the
// Object base were not at the start of Bitmap, a direct cast would give a wrong address. A null
// Bitmap stays null, so callers can pass on a failed NewBitmap unchecked.
HBITMAP ToHandle(Bitmap* b) {
    return reinterpret_cast<HBITMAP>(static_cast<Object*>(b));
}

// The layout a BITMAPINFO describes, when it is one we read or write.
struct DibLayout {
    // After Describe the height is positive; the sign that BITMAPINFO uses for row order is kept
    // in topDown instead.
    int width = 0, height = 0, bpp = 0;
    bool topDown = false;
    std::size_t stride = 0;
    const RGBQUAD* palette = nullptr;
    int paletteSize = 0;
};

// Returns false for a layout the other functions cannot handle, and writes to out only once all
// checks have passed. The palette is borrowed from info, so a DibLayout must not outlive the
// BITMAPINFO it came from.
bool Describe(const BITMAPINFO* info, DibLayout& out) {
    if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // INT32_MIN is refused because its negation below would overflow an int. Zero heights and
    // widths below 1 are refused too, so the row loops can rely on positive sizes.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes != 1) return false;
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && h.biBitCount == 32)) return false;
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24 &&
        h.biBitCount != 32)
        return false;
    out.width = h.biWidth;
    out.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    out.topDown = h.biHeight < 0;
    out.bpp = h.biBitCount;
    // Rows are padded to a multiple of 4 bytes. Three pixels of 24 bits are 72 bits: (72 + 31) /
    // 32 = 3 double words, so 12 bytes. The size_t cast comes before the multiplication so that a
    // large width does not overflow an int.
    out.stride = ((std::size_t(out.width) * out.bpp + 31) / 32) * 4;
    if (out.bpp <= 8) {
        out.palette = info->bmiColors;
        // A biClrUsed of 0 means a full table, 16 entries at 4 bits; a larger count than the depth
        // can address is cut, so 300 at 8 bits becomes 256.
        out.paletteSize = h.biClrUsed ? int(std::min<DWORD>(h.biClrUsed, 1u << out.bpp)) : 1 << out.bpp;
    }
    return true;
}

// The colour-table index of a pixel of a 1-, 4- or 8-bit DIB row.
unsigned DibIndex(const DibLayout& l, const std::uint8_t* row, int x) {
    switch (l.bpp) {
    case 8:
        return row[x];
    case 4:
        // The left pixel of a pair is in the high half of the byte: x = 4 reads the top four bits
        // of row[2], x = 5 the low four.
        return x & 1 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default:
        // The leftmost pixel is the highest bit: x = 10 is in row[1], shifted down by 7 - 2 = 5.
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
}

// Writes one index without disturbing the pixels that share its byte, so a row can be filled in
// any order. Index bits beyond the depth are dropped.
void PutDibIndex(const DibLayout& l, std::uint8_t* row, int x, unsigned index) {
    if (l.bpp == 8) {
        row[x] = std::uint8_t(index);
    } else if (l.bpp == 4) {
        std::uint8_t& b = row[x >> 1];
        b = x & 1 ? std::uint8_t((b & 0xF0) | (index & 0x0F))
                  : std::uint8_t((b & 0x0F) | ((index & 0x0F) << 4));
    } else {
        std::uint8_t bit = std::uint8_t(0x80 >> (x & 7));
        row[x >> 3] = index & 1 ? std::uint8_t(row[x >> 3] | bit) : std::uint8_t(row[x >> 3] & ~bit);
    }
}

// One-bit bitmaps do not count as indexed even though DibLayout gives them a palette; they take
// their own branches in the functions below.
bool Indexed(const Bitmap* b) {
    return b->bpp == 4 || b->bpp == 8;
}

// A pixel of a DIB row as blue, green, red, alpha (alpha 0 for fewer than 32 bits, as GDI reads them).
std::uint32_t DibPixel(const DibLayout& l, const std::uint8_t* row, int x) {
    switch (l.bpp) {
    case 32:
        return reinterpret_cast<const std::uint32_t*>(row)[x];
    case 24:
        // The bytes lie as blue, green, red, so 0x33 0x22 0x11 becomes 0x00112233, the same order
        // as a 32-bit pixel.
        return row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
    default:
        return TableColor(l.palette, l.paletteSize, DibIndex(l, row, x));
    }
}

// Callers keep x and y inside the bitmap: GetPixel tests them, and GetDIBits relies on equal
// widths and its row test.
std::uint32_t BitmapPixel(const Bitmap* b, int x, int y) {
    return PixelOf(b, x, y);
}

void SetBitmapPixel(Bitmap* b, int x, int y, std::uint32_t v) {
    std::uint8_t* row = b->Row(y);
    if (b->bpp == 32) {
        reinterpret_cast<std::uint32_t*>(row)[x] = v;
    } else if (b->bpp == 24) {
        row[x * 3] = BYTE(v);
        row[x * 3 + 1] = BYTE(v >> 8);
        row[x * 3 + 2] = BYTE(v >> 16);
    } else if (b->bpp <= 8 && b->bpp > 1) {
        // The colour, not an index, is passed here; it ends up as an entry of the bitmap's own
        // table.
        WritePx(TargetOf(b), x, y, v);
    } else {
        // A 1-bit bitmap takes the plain average of the channels, so their order does not matter:
        // 255, 128 and 0 give 383 / 3 = 127, just under the limit, and the bit is cleared.
        unsigned lum = (GetBValue(v) + GetGValue(v) + GetRValue(v)) / 3; // blue in the low byte here
        std::uint8_t bit = std::uint8_t(0x80 >> (x & 7));
        if (lum >= 128)
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= std::uint8_t(~bit);
    }
}

} // namespace

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    // Cleared before any check, so the caller finds null there on each failure return.
    if (bits) *bits = nullptr;
    DibLayout l;
    if (!Describe(info, l)) return nullptr;
    Bitmap* b = NewBitmap(l.width, l.height, l.bpp, l.topDown, true);
    if (!b) return nullptr;
    // The entries are copied, so the caller may free or change its BITMAPINFO afterwards.
    if (Indexed(b)) b->colors.assign(l.palette, l.palette + l.paletteSize);
    if (bits) *bits = b->bits;
    return ToHandle(b);
}

HBITMAP CreateCompatibleBitmap(HDC h, int width, int height) {
    DC* dc = GetDCObject(h);
    if (!dc) return nullptr;
    // A memory DC holding a 1-bit bitmap makes 1-bit bitmaps, as GDI does; one holding a 4- or
    // 8-bit DIB section makes a DIB section of its depth and colour table; all else is 32-bit.
    const Bitmap* held = dc->memory ? dc->st.bitmap : nullptr;
    int bpp = held && held->bpp == 1 ? 1 : 32;
    // A stock bitmap still held by the memory DC gives 1 bit even if it is stored deeper; a colour
    // bitmap has to be selected first to get a colour result.
    if (held && held->stock) bpp = 1;
    // An empty size is not an error: it yields a 1 x 1 monochrome bitmap, as in GDI.
    if (width == 0 || height == 0) return ToHandle(NewBitmap(1, 1, 1, true, false));
    if (held && Indexed(held)) {
        Bitmap* b = NewBitmap(width, height, held->bpp, held->topDown, true);
        if (b) b->colors = held->colors;
        return ToHandle(b);
    }
    return ToHandle(NewBitmap(width, height, bpp, true, false));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
    // No colour table can be passed here, and depths 4 and 8 are refused; such bitmaps come from
    // CreateDIBSection or CreateCompatibleBitmap.
    if (planes != 1 || (bpp != 1 && bpp != 32 && bpp != 24)) return nullptr;
    Bitmap* b = NewBitmap(width, height, int(bpp), true, false);
    if (!b) return nullptr;
    if (bits) std::memcpy(b->bits, bits, std::size_t(b->stride) * std::size_t(height));
    return ToHandle(b);
}

// Works in three ways: with no bits and a zero biBitCount it fills in the header; with no bits but
// a full header it delivers the colour table, if the depth has one, and the height; with bits it
// converts scan lines to the requested depth.
int GetDIBits(HDC, HBITMAP hb, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
    Bitmap* b = As<Bitmap>(hb, Kind::Bitmap);
    if (!b || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    if (!bits && info->bmiHeader.biBitCount == 0) {
        // Asked for the bitmap's description only.
        info->bmiHeader.biWidth = b->width;
        info->bmiHeader.biHeight = b->height;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = WORD(b->bpp);
        info->bmiHeader.biCompression = BI_RGB;
        // The size uses the same 4-byte row padding as Describe: 10 pixels of 24 bits take 32
        // bytes, so 4 rows give 128.
        info->bmiHeader.biSizeImage = DWORD(((b->width * b->bpp + 31) / 32) * 4 * b->height);
        info->bmiHeader.biClrUsed = DWORD(b->colors.size());
        return b->height;
    }
    DibLayout l;
    // Nothing is scaled here. Equal widths also keep x within both the bitmap and the caller's
    // rows in the loop below.
    if (!Describe(info, l) || l.width != b->width) return 0;
    // 4- and 8-bit rows come from a bitmap with a colour table only; the caller's table (2^bpp
    // entries) gets the bitmap's, black past its end.
    std::vector<RGBQUAD> table;
    if (l.bpp == 4 || l.bpp == 8) {
        if (!Indexed(b)) return 0;
        table.assign(std::size_t(1) << l.bpp, RGBQUAD{});
        std::copy_n(b->colors.begin(), std::min(table.size(), b->colors.size()), table.begin());
        std::copy(table.begin(), table.end(), info->bmiColors);
        // Zero declares the full table of 2^bpp entries, which is what has just been written.
        info->bmiHeader.biClrUsed = 0;
    }
    if (!bits) return b->height;
    if (start >= UINT(l.height)) return 0;
    UINT n = std::min<UINT>(lines, UINT(std::min(l.height, b->height)) - start);
    auto* out = static_cast<std::uint8_t*>(bits);
    for (UINT i = 0; i < n; ++i) {
        // Scan line start + i counts from the bottom of a bottom-up DIB.
        int line = int(start + i);
        int srcY = l.topDown ? line : l.height - 1 - line;
        if (srcY < 0 || srcY >= b->height) continue;
        // Rows are placed by i, not by line: the buffer begins with scan line start, not with the
        // first line of the DIB.
        std::uint8_t* row = out + std::size_t(i) * l.stride;
        for (int x = 0; x < l.width; ++x) {
            std::uint32_t v = BitmapPixel(b, x, srcY);
            if (l.bpp == 32) {
                // Only a 32-bit bitmap passes on its top byte; for other depths it is set to 0.
                if (b->bpp != 32) v &= 0xFFFFFF;
                reinterpret_cast<std::uint32_t*>(row)[x] = v;
            } else if (l.bpp == 24) {
                row[x * 3] = BYTE(v);
                row[x * 3 + 1] = BYTE(v >> 8);
                row[x * 3 + 2] = BYTE(v >> 16);
            } else if (l.bpp != 1) {
                // The same index where the depths agree, else the nearest entry.
                unsigned index = b->bpp == l.bpp ? ReadIndex(TargetOf(b), x, srcY)
                                                 : NearestIndex(table.data(), int(table.size()), v);
                PutDibIndex(l, row, x, index);
            } else {
                std::uint8_t bit = std::uint8_t(0x80 >> (x & 7));
                // Only exact white gives a 1; even 0xFEFEFE is written as 0. The top byte is
                // ignored.
                if ((v & 0xFFFFFF) == 0xFFFFFF)
                    row[x >> 3] |= bit;
                else
                    row[x >> 3] &= std::uint8_t(~bit);
            }
        }
    }
    return int(n);
}

int SetDIBits(HDC, HBITMAP hb, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT) {
    Bitmap* b = As<Bitmap>(hb, Kind::Bitmap);
    DibLayout l;
    if (!b || !bits || !Describe(info, l) || l.width != b->width) return 0;
    if (start >= UINT(l.height)) return 0;
    // The test above keeps start below the height, so the subtraction cannot wrap.
    UINT n = std::min<UINT>(lines, UINT(l.height) - start);
    auto* in = static_cast<const std::uint8_t*>(bits);
    // Indexes go in as they are into a bitmap of the same depth with the same table.
    const bool sameTable = Indexed(b) && b->bpp == l.bpp && int(b->colors.size()) == l.paletteSize &&
                           std::memcmp(b->colors.data(), l.palette, b->colors.size() * sizeof(RGBQUAD)) == 0;
    for (UINT i = 0; i < n; ++i) {
        int line = int(start + i);
        int dstY = l.topDown ? line : l.height - 1 - line;
        if (dstY < 0 || dstY >= b->height) continue;
        const std::uint8_t* row = in + std::size_t(i) * l.stride;
        for (int x = 0; x < l.width; ++x) {
            if (sameTable)
                WriteIndex(TargetOf(b), x, dstY, DibIndex(l, row, x));
            else
                SetBitmapPixel(b, x, dstY, DibPixel(l, row, x));
        }
    }
    return int(n);
}

int StretchDIBits(HDC h, int x, int y, int w, int hh, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
    DibLayout l;
    if (!bits || !Describe(info, l)) return 0;
    // The whole DIB is first converted to a temporary 32-bit top-down section, so StretchBlt does
    // the scaling, clipping and raster operation without knowing the DIB's format.
    Bitmap* tmp = NewBitmap(l.width, l.height, 32, true, true);
    if (!tmp) return 0;
    SetDIBits(nullptr, ToHandle(tmp), 0, UINT(l.height), bits, info, usage);
    // Source y of a bottom-up DIB counts from its bottom.
    int srcY = l.topDown ? sy : l.height - sy - sh;
    HDC mem = CreateCompatibleDC(h);
    SelectObject(mem, ToHandle(tmp));
    BOOL ok = StretchBlt(h, x, y, w, hh, mem, sx, srcY, sw, sh, rop);
    // The DC goes first because GDI does not delete a bitmap that is still selected into one.
    DeleteDC(mem);
    DeleteObject(ToHandle(tmp));
    return ok ? hh : 0;
}

COLORREF GetPixel(HDC h, int x, int y) {
    DC* dc = GetDCObject(h);
    if (dc && dc->screen) {
        std::vector<std::uint32_t> px;
        const int sx = dc->DX(x), sy = dc->DY(y);
        if (!ReadScreen(RECT{sx, sy, sx + 1, sy + 1}, px)) return CLR_INVALID;
        // Pixels hold blue in the low byte but a COLORREF holds red there, so the channels are
        // swapped: 0x00112233 becomes 0x00332211.
        return RGB(BYTE(px[0] >> 16), BYTE(px[0] >> 8), BYTE(px[0]));
    }
    if (!dc || !dc->memory || !dc->st.bitmap) return CLR_INVALID;
    int dx = dc->DX(x), dy = dc->DY(y);
    Bitmap* b = dc->st.bitmap;
    // The test is made in device units, after DX and DY, since those are what index the bitmap's
    // rows.
    if (dx < 0 || dy < 0 || dx >= b->width || dy >= b->height) return CLR_INVALID;
    std::uint32_t v = BitmapPixel(b, dx, dy);
    return RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v));
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF color) {
    DC* dc = GetDCObject(h);
    if (!dc) return CLR_INVALID;
    int dx = dc->DX(x), dy = dc->DY(y);
    bool done = false;
    std::uint32_t set = ColorToPixel(color);
    // The callback runs only if the 1 x 1 rectangle is visible; otherwise done stays false and the
    // caller gets CLR_INVALID.
    ForEachVisible(*dc, RECT{dx, dy, dx + 1, dy + 1}, [&](const RECT&) {
        if (dc->external) {
            WritePx(dc->GetTarget(), dx, dy, set);
        } else if (dc->st.bitmap) {
            SetBitmapPixel(dc->st.bitmap, dx, dy, set);
            set = BitmapPixel(dc->st.bitmap, dx, dy); // the colour it got: a table's nearest
        }
        done = true;
    });
    dc->Damage(RECT{dx, dy, dx + 1, dy + 1});
    return done ? RGB(BYTE(set >> 16), BYTE(set >> 8), BYTE(set)) : CLR_INVALID;
}

UINT GetDIBColorTable(HDC h, UINT start, UINT count, RGBQUAD* colors) {
    DC* dc = GetDCObject(h);
    Bitmap* b = dc && dc->memory ? dc->st.bitmap : nullptr;
    if (!b || !Indexed(b) || !colors || start >= b->colors.size()) return 0;
    // start is already known to be below the table size, so this cannot wrap: start 250 and count
    // 20 on 256 entries copy 6.
    UINT n = std::min<UINT>(count, UINT(b->colors.size()) - start);
    std::copy_n(b->colors.begin() + start, n, colors);
    return n;
}

UINT SetDIBColorTable(HDC h, UINT start, UINT count, const RGBQUAD* colors) {
    DC* dc = GetDCObject(h);
    Bitmap* b = dc && dc->memory ? dc->st.bitmap : nullptr;
    if (!b || !Indexed(b) || !colors || start >= b->colors.size()) return 0;
    UINT n = std::min<UINT>(count, UINT(b->colors.size()) - start);
    // Only the table changes. The stored indexes stay, so pixels already drawn take the new
    // colours when next read, and the table keeps its size.
    std::copy_n(colors, n, b->colors.begin() + start);
    return n;
}
