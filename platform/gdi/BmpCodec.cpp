// BMP files: reading 1, 4, 8, 16, 24 and 32 bits (BI_RGB, BI_BITFIELDS, RLE8/RLE4), writing 24
// and 32 bits; and the format sniffing and size rules shared by the decoders.

#include "platform/gdi/ImageCodecs.h"

#include <cstring>
#include <new>

namespace gdi::codec {
namespace {

// Reads four bytes little-endian, whatever the host's byte order or the pointer's alignment. The
// last byte is widened first, because 0x80 or more shifted up 24 bits would not fit in an int.
std::uint32_t U32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t U16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}

int Shift(std::uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}
// Counts the run of ones from the lowest set bit, so 0x03E0 gives 5. Counting stops at the first
// gap in the mask.
int Bits(std::uint32_t mask) {
    int b = 0;
    mask >>= Shift(mask);
    while (mask & 1) {
        mask >>= 1;
        ++b;
    }
    return b;
}
std::uint8_t Channel(std::uint32_t v, std::uint32_t mask) {
    if (!mask) return 0;
    int bits = Bits(mask);
    std::uint32_t c = (v & mask) >> Shift(mask);
    // Wide channels keep their top eight bits: 1023 under a 10-bit mask becomes 1023 >> 2 = 255.
    if (bits >= 8) return std::uint8_t(c >> (bits - 8));
    // Narrow channels are scaled to 0..255 with rounding: 16 out of 5 bits gives (16 * 255 + 15) /
    // 31 = 132, and the full value 31 gives 255, which a plain shift left by 3 would miss.
    return std::uint8_t(bits ? (c * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1) : 0);
}

void Put(std::vector<std::uint8_t>& v, std::uint32_t x, int n) {
    for (int i = 0; i < n; ++i)
        v.push_back(std::uint8_t(x >> (8 * i)));
}

} // namespace

// Both sides are tested before the product, so w * h is formed only for sides within kMaxSide.
// Zero and negative sizes fail here too.
bool SizeAllowed(std::int64_t w, std::int64_t h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

Format Sniff(const std::uint8_t* d, std::size_t n) {
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return Format::Bmp;
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::Png;
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return Format::Gif;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Format::Jpeg;
    if (n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0)) return Format::Tiff;
    if (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == 0) return Format::Icon;
    return Format::Unknown;
}

// Sniff recognises icon data, but it has no case here and returns Unknown just as unrecognised
// data does.
Result Decode(const std::uint8_t* data, std::size_t n, Picture& out) {
    switch (Sniff(data, n)) {
    case Format::Bmp:
        return DecodeBmp(data, n, out);
    case Format::Png:
        return DecodePng(data, n, out);
    case Format::Gif:
        return DecodeGif(data, n, out);
    case Format::Jpeg:
        return DecodeJpeg(data, n, out);
    case Format::Tiff:
        return DecodeTiff(data, n, out);
    default:
        return Result::Unknown;
    }
}

// Reads the headers, then the palette, then fills out with 0xAARRGGBB pixels, top row first
// whatever the row order in the file. The size fields of out are set before the pixel data is
// read, so a Corrupt result can leave a picture partly filled; callers must go by the result.
Result DecodeBmp(const std::uint8_t* d, std::size_t n, Picture& out) {
    if (n < 14 + 12) return Result::Corrupt;
    std::uint32_t offBits = U32(d + 10);
    std::uint32_t hsize = U32(d + 14);
    // Compared with n - 14 because hsize + 14 could wrap in 32 bits; the length test above keeps
    // the subtraction from going below zero.
    if (hsize < 12 || hsize > n - 14) return Result::Corrupt;
    const std::uint8_t* h = d + 14;
    std::int64_t w, hh;
    int bpp;
    std::uint32_t comp = 0, clrUsed = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    int palEntry = 4;
    if (hsize == 12) {
        w = U16(h + 4);
        hh = std::int16_t(U16(h + 6));
        bpp = U16(h + 10);
        palEntry = 3;
    } else {
        if (hsize < 40) return Result::Corrupt;
        w = std::int32_t(U32(h + 4));
        hh = std::int32_t(U32(h + 8));
        bpp = U16(h + 14);
        comp = U32(h + 16);
        clrUsed = U32(h + 32);
        if (comp == 3 || comp == 6) {
            // Masks follow a 40-byte header, or sit inside a larger one.
            const std::uint8_t* m = h + 40;
            // The fourth mask, alpha, is read for compression 6 or when the header is long enough
            // to hold it: 40 + 4 * 4 = 56 bytes. Otherwise it stays zero, which later means opaque
            // pixels.
            int count = comp == 6 || hsize >= 56 ? 4 : 3;
            if (std::size_t(m - d) + 4 * count > n) return Result::Corrupt;
            for (int i = 0; i < count; ++i)
                masks[i] = U32(m + 4 * i);
        }
    }
    bool topDown = hh < 0;
    // A negative height marks rows stored from the top. hh is 64 bits wide, so even the lowest
    // 32-bit value can be negated.
    if (topDown) hh = -hh;
    if (!SizeAllowed(w, hh)) return Result::TooLarge;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return Result::Corrupt;
    bool rle = comp == 1 || comp == 2;
    if (!(comp == 0 || comp == 3 || comp == 6 || (comp == 1 && bpp == 8) || (comp == 2 && bpp == 4)))
        return Result::Unknown; // JPEG or PNG inside BMP and the like
    if (comp == 0 && bpp == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    // Palette.
    std::vector<std::uint32_t> pal;
    if (bpp <= 8) {
        // A zero colour count means the full table, and a count above that is cut down: 300
        // entries at 4 bits become 16.
        std::size_t count = clrUsed ? std::min<std::uint32_t>(clrUsed, 1u << bpp) : 1u << bpp;
        std::size_t at = 14 + hsize + (hsize == 40 && (comp == 3) ? 12 : 0);
        // A table running past the end of the file is cut to the whole entries present; palColor
        // gives opaque black for the missing ones.
        if (at + count * palEntry > n) count = at < n ? (n - at) / palEntry : 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* e = d + at + i * palEntry;
            pal.push_back(e[0] | (e[1] << 8) | (e[2] << 16) | 0xFF000000u);
        }
    }
    if (offBits >= n) return Result::Corrupt;
    // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31)
    // / 32 * 4 = 12 bytes.
    std::size_t stride = ((std::size_t(w) * bpp + 31) / 32) * 4;
    try {
        out.px.assign(std::size_t(w) * std::size_t(hh), 0xFF000000u);
    } catch (const std::bad_alloc&) {
        return Result::OutOfMemory;
    }
    out.width = int(w);
    out.height = int(hh);
    out.sourceBits = bpp;
    out.indexed = bpp <= 8;
    const std::uint8_t* bits = d + offBits;
    std::size_t avail = n - offBits;
    auto row = [&](std::int64_t y) -> std::uint32_t* {
        std::int64_t r = topDown ? y : hh - 1 - y;
        return out.px.data() + std::size_t(r) * std::size_t(w);
    };
    auto palColor = [&](unsigned i) { return i < pal.size() ? pal[i] : 0xFF000000u; };
    if (rle) {
        // Run-length coded rows from the bottom; pixels the codes skip stay black.
        std::size_t p = 0;
        std::int64_t x = 0, y = 0;
        // The data may end early or without an end code; what was decoded by then stands and the
        // result is Ok. Testing y here also stops after a delta that jumps past the last row.
        while (p + 1 < avail && y < hh) {
            unsigned a = bits[p], b = bits[p + 1];
            p += 2;
            if (a > 0) {
                // A run past the right edge is cut off, not carried to the next row. In 4-bit data
                // the two halves of b alternate, high first: 05 12 gives 1 2 1 2 1.
                for (unsigned i = 0; i < a && x < w; ++i, ++x)
                    row(y)[x] = palColor(bpp == 8 ? b : (i & 1 ? b & 0xF : b >> 4));
            } else if (b == 0) {
                x = 0;
                ++y;
            } else if (b == 1) {
                break;
            } else if (b == 2) {
                if (p + 1 >= avail) break;
                // x may land beyond w; the x < w tests in both pixel loops then drop pixels until
                // an end-of-line code sets x back to 0.
                x += bits[p];
                y += bits[p + 1];
                p += 2;
            } else {
                std::size_t bytes = bpp == 8 ? b : (b + 1) / 2;
                if (p + bytes > avail) break;
                for (unsigned i = 0; i < b && x < w; ++i, ++x) {
                    unsigned v =
                        bpp == 8 ? bits[p + i] : (i & 1 ? bits[p + i / 2] & 0xF : bits[p + i / 2] >> 4);
                    row(y)[x] = palColor(v);
                }
                // Literal pixels are padded to an even byte count: five 4-bit pixels take 3 bytes
                // and p moves on by 4.
                p += (bytes + 1) & ~std::size_t(1);
            }
        }
        return Result::Ok;
    }
    bool alphaMask = masks[3] != 0;
    out.hasAlpha = alphaMask;
    for (std::int64_t y = 0; y < hh; ++y) {
        std::size_t at = std::size_t(y) * stride;
        if (at + stride > avail) return Result::Corrupt; // truncated pixel data
        const std::uint8_t* s = bits + at;
        std::uint32_t* o = out.px.data() + std::size_t(topDown ? y : hh - 1 - y) * std::size_t(w);
        for (std::int64_t x = 0; x < w; ++x) {
            std::uint32_t v;
            switch (bpp) {
            case 1:
                // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
                v = palColor((s[x >> 3] >> (7 - (x & 7))) & 1);
                break;
            case 4:
                v = palColor(x & 1 ? s[x >> 1] & 0xF : s[x >> 1] >> 4);
                break;
            case 8:
                v = palColor(s[x]);
                break;
            case 16: {
                std::uint32_t raw = U16(s + 2 * x);
                v = Channel(raw, masks[2]) | (Channel(raw, masks[1]) << 8) | (Channel(raw, masks[0]) << 16) |
                    (alphaMask ? std::uint32_t(Channel(raw, masks[3])) << 24 : 0xFF000000u);
                break;
            }
            case 24:
                v = s[3 * x] | (s[3 * x + 1] << 8) | (s[3 * x + 2] << 16) | 0xFF000000u;
                break;
            default: {
                std::uint32_t raw = U32(s + 4 * x);
                if (comp == 0) {
                    v = raw | 0xFF000000u; // BI_RGB: the fourth byte is not alpha
                } else {
                    v = Channel(raw, masks[2]) | (Channel(raw, masks[1]) << 8) |
                        (Channel(raw, masks[0]) << 16) |
                        (alphaMask ? std::uint32_t(Channel(raw, masks[3])) << 24 : 0xFF000000u);
                }
            }
            }
            o[x] = v;
        }
    }
    return Result::Ok;
}

bool EncodeBmp(const Picture& p, bool alpha, std::vector<std::uint8_t>& out) {
    // A refused picture leaves out as it was. The caller must supply width * height pixels in px.
    if (p.width <= 0 || p.height <= 0) return false;
    int bpp = alpha ? 32 : 24;
    std::size_t stride = ((std::size_t(p.width) * bpp + 31) / 32) * 4;
    std::size_t image = stride * std::size_t(p.height);
    std::uint32_t off = 14 + 40;
    out.clear();
    out.reserve(off + image);
    out.push_back('B');
    out.push_back('M');
    Put(out, std::uint32_t(off + image), 4);
    Put(out, 0, 4);
    Put(out, off, 4);
    Put(out, 40, 4);
    Put(out, std::uint32_t(p.width), 4);
    Put(out, std::uint32_t(p.height), 4); // bottom-up, as writers of the format expect
    Put(out, 1, 2);
    Put(out, std::uint32_t(bpp), 2);
    Put(out, 0, 4);
    Put(out, std::uint32_t(image), 4);
    Put(out, 3780, 4);
    Put(out, 3780, 4);
    Put(out, 0, 4);
    Put(out, 0, 4);
    for (int y = p.height - 1; y >= 0; --y) {
        const std::uint32_t* r = p.px.data() + std::size_t(y) * p.width;
        std::size_t start = out.size();
        for (int x = 0; x < p.width; ++x)
            Put(out, alpha ? r[x] : r[x] & 0xFFFFFF, alpha ? 4 : 3);
        // Fills the row up to stride: 3 pixels of 24 bits write 9 bytes and then 3 zeros. Rows of
        // 32 bits are already a multiple of four.
        while (out.size() - start < stride)
            out.push_back(0);
    }
    return true;
}

} // namespace gdi::codec
