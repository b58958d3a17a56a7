// TIFF through libtiff, first page only, read from memory. Grey, palette and RGB images of 1 to 16
// bits with one sample plane, strips or tiles, are read sample by sample, so an alpha channel keeps
// its exact values (16 bits scale to 8 with rounding, associated alpha is divided out); every other
// layout (YCbCr, CMYK, separate planes, other orientations, ...) goes through libtiff's RGBA reader.
// Errors go to a handler of each file (no global state), and any error makes the file corrupt.

#include "platform/gdi/ImageCodecs.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>

namespace gdi::codec {
namespace {

constexpr tmsize_t kMaxBuffer = tmsize_t(256) << 20;

struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool failed = false; // libtiff reported an error
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<Source*>(h);
    if (n <= 0 || s->pos >= s->size) return 0;
    std::size_t take = std::min<std::size_t>(std::size_t(n), s->size - s->pos);
    std::memcpy(buf, s->data + s->pos, take);
    s->pos += take;
    return tmsize_t(take);
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<Source*>(h);
    std::uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
    std::uint64_t to = base + off; // libtiff passes offsets as unsigned; wraps mean a seek back
    if (to > s->size) return toff_t(-1);
    s->pos = std::size_t(to);
    return to;
}
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t h) {
    return static_cast<Source*>(h)->size;
}
int MapProc(thandle_t h, void** base, toff_t* size) {
    auto* s = static_cast<Source*>(h);
    *base = const_cast<std::uint8_t*>(s->data);
    *size = s->size;
    return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char*, const char*, va_list) {
    static_cast<Source*>(user)->failed = true;
    return 1; // handled: nothing is printed
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct Closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

std::uint8_t To8(std::uint32_t v, int bits) {
    if (bits == 8) return std::uint8_t(v);
    if (bits == 16) return std::uint8_t((v * 255 + 32767) / 65535);
    const std::uint32_t max = (1u << bits) - 1;
    return std::uint8_t((v * 255 + max / 2) / max);
}

// One sample of a row of contiguous samples.
std::uint32_t Sample(const std::uint8_t* row, std::size_t index, int bits) {
    switch (bits) {
    case 8:
        return row[index];
    case 16: {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * index, 2); // libtiff gives 16-bit samples in the machine's order
        return v;
    }
    default: {
        const std::size_t bit = index * std::size_t(bits);
        return (row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1u << bits) - 1);
    }
    }
}

struct Layout {
    int bits = 1, samples = 1, colour = 1; // colour: samples that make the colour (1 or 3)
    int alpha = -1;                        // index of the alpha sample, -1 for none
    bool associated = false, minIsWhite = false, palette = false;
    std::vector<std::uint32_t> table; // palette colours, straight ARGB
};

// The pixel at x of a decoded row.
std::uint32_t Pixel(const Layout& l, const std::uint8_t* row, int x) {
    const std::size_t base = std::size_t(x) * std::size_t(l.samples);
    if (l.palette) {
        std::uint32_t i = Sample(row, base, l.bits);
        return i < l.table.size() ? l.table[i] : 0xFF000000u;
    }
    std::uint32_t c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = Sample(row, base + std::size_t(l.colour == 3 ? k : 0), l.bits);
    const std::uint32_t max = (1u << l.bits) - 1;
    if (l.minIsWhite)
        for (std::uint32_t& v : c)
            v = max - v;
    std::uint32_t a = l.alpha >= 0 ? Sample(row, base + std::size_t(l.alpha), l.bits) : max;
    if (l.associated && a > 0 && a < max)
        for (std::uint32_t& v : c)
            v = std::uint32_t(std::min<std::uint64_t>(max, (std::uint64_t(v) * max + a / 2) / a));
    return (std::uint32_t(To8(a, l.bits)) << 24) | (std::uint32_t(To8(c[0], l.bits)) << 16) |
           (std::uint32_t(To8(c[1], l.bits)) << 8) | To8(c[2], l.bits);
}

// The layout when the image can be read sample by sample; false for libtiff's RGBA reader.
bool Direct(TIFF* t, Layout& l) {
    std::uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    std::uint16_t format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
    if (planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT || orientation != ORIENTATION_TOPLEFT)
        return false;
    l.bits = bits;
    l.samples = samples;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return false;
        l.colour = 1;
        l.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
        break;
    case PHOTOMETRIC_RGB:
        if (bits != 8 && bits != 16) return false;
        l.colour = 3;
        break;
    case PHOTOMETRIC_PALETTE: {
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return false;
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) return false;
        const std::size_t n = std::size_t(1) << bits;
        // Old writers put 8-bit values in the 16-bit map.
        bool eight = true;
        for (std::size_t i = 0; i < n && eight; ++i)
            eight = r[i] < 256 && g[i] < 256 && b[i] < 256;
        auto c = [eight](std::uint16_t v) { return eight ? std::uint32_t(v) : std::uint32_t(To8(v, 16)); };
        for (std::size_t i = 0; i < n; ++i)
            l.table.push_back(0xFF000000u | (c(r[i]) << 16) | (c(g[i]) << 8) | c(b[i]));
        l.palette = true;
        l.colour = 1;
        break;
    }
    default:
        return false;
    }
    if (samples < l.colour) return false;
    std::uint16_t extras = 0;
    std::uint16_t* kinds = nullptr;
    if (!l.palette && samples > l.colour && TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extras, &kinds) &&
        extras > 0 && (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA)) {
        l.alpha = l.colour;
        l.associated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    return true;
}

// Stored bytes decode to at most this many times as many (fax coding of blank pages comes near).
constexpr std::uint64_t kMaxRatio = 10000;

// Whether the strips or tiles the file holds can decode to the image's samples: a header that
// claims a huge picture over a few bytes is refused before its pixels are allocated.
bool Plausible(TIFF* t, std::size_t fileSize) {
    const std::uint32_t n = TIFFIsTiled(t) ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    const std::uint64_t each = std::uint64_t(TIFFIsTiled(t) ? TIFFTileSize64(t) : TIFFStripSize64(t));
    if (n == 0 || each == 0) return false;
    std::uint64_t stored = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t off = TIFFGetStrileOffset(t, i), count = TIFFGetStrileByteCount(t, i);
        if (off < fileSize) stored += std::min<std::uint64_t>(count, fileSize - off);
    }
    return stored > 0 && std::uint64_t(n) * each / kMaxRatio <= stored;
}

Result ReadDirect(TIFF* t, Source& src, const Layout& l, int w, int h, Picture& out) {
    std::unique_ptr<std::uint8_t[]> buf;
    tmsize_t bufSize = 0;
    auto alloc = [&](tmsize_t n) {
        if (n <= 0 || n > kMaxBuffer) return false;
        buf.reset(new (std::nothrow) std::uint8_t[std::size_t(n)]); // what is not decoded is not read
        bufSize = n;
        return buf != nullptr;
    };
    if (TIFFIsTiled(t)) {
        std::uint32_t tw = 0, th = 0;
        if (!TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(t, TIFFTAG_TILELENGTH, &th) ||
            tw == 0 || th == 0)
            return Result::Corrupt;
        const tmsize_t rowBytes = TIFFTileRowSize(t);
        if (rowBytes <= 0 || !alloc(TIFFTileSize(t))) return Result::Corrupt;
        for (std::uint32_t ty = 0; ty < std::uint32_t(h); ty += th)
            for (std::uint32_t tx = 0; tx < std::uint32_t(w); tx += tw) {
                if (TIFFReadTile(t, buf.get(), tx, ty, 0, 0) < bufSize || src.failed) return Result::Corrupt;
                for (std::uint32_t y = 0; y < th && ty + y < std::uint32_t(h); ++y) {
                    const std::uint8_t* row = buf.get() + std::size_t(y) * std::size_t(rowBytes);
                    std::uint32_t* o = out.px.data() + std::size_t(ty + y) * std::size_t(w);
                    for (std::uint32_t x = 0; x < tw && tx + x < std::uint32_t(w); ++x)
                        o[tx + x] = Pixel(l, row, int(x));
                }
            }
        return Result::Ok;
    }
    std::uint32_t rowsPerStrip = std::uint32_t(h);
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::max(1u, std::min(rowsPerStrip, std::uint32_t(h)));
    const tmsize_t rowBytes = TIFFScanlineSize(t);
    if (rowBytes <= 0 || !alloc(TIFFStripSize(t))) return Result::Corrupt;
    for (std::uint32_t y0 = 0; y0 < std::uint32_t(h); y0 += rowsPerStrip) {
        const std::uint32_t rows = std::min(rowsPerStrip, std::uint32_t(h) - y0);
        const tmsize_t want = tmsize_t(rows) * rowBytes;
        if (want > bufSize) return Result::Corrupt;
        const tmsize_t got = TIFFReadEncodedStrip(t, TIFFComputeStrip(t, y0, 0), buf.get(), want);
        if (got < want || src.failed) return Result::Corrupt; // short or broken strip
        for (std::uint32_t y = 0; y < rows; ++y) {
            const std::uint8_t* row = buf.get() + std::size_t(y) * std::size_t(rowBytes);
            std::uint32_t* o = out.px.data() + std::size_t(y0 + y) * std::size_t(w);
            for (int x = 0; x < w; ++x)
                o[x] = Pixel(l, row, x);
        }
    }
    return Result::Ok;
}

Result ReadRgba(TIFF* t, Source& src, int w, int h, Picture& out) {
    char why[1024] = {};
    if (!TIFFRGBAImageOK(t, why)) return Result::Corrupt;
    // The raster is ABGR words with associated (premultiplied) alpha.
    if (!TIFFReadRGBAImageOriented(t, std::uint32_t(w), std::uint32_t(h), out.px.data(), ORIENTATION_TOPLEFT,
                                   1) ||
        src.failed)
        return Result::Corrupt;
    std::uint16_t extras = 0;
    std::uint16_t* kinds = nullptr;
    out.hasAlpha = TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0 &&
                   (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA);
    for (std::uint32_t& v : out.px) {
        std::uint32_t r = TIFFGetR(v), g = TIFFGetG(v), b = TIFFGetB(v), a = TIFFGetA(v);
        if (a > 0 && a < 255) {
            r = std::min(255u, (r * 255 + a / 2) / a);
            g = std::min(255u, (g * 255 + a / 2) / a);
            b = std::min(255u, (b * 255 + a / 2) / a);
        }
        v = (a << 24) | (r << 16) | (g << 8) | b;
    }
    out.sourceBits = out.hasAlpha ? 32 : 24;
    return Result::Ok;
}

} // namespace

Result DecodeTiff(const std::uint8_t* data, std::size_t n, Picture& out) {
    Source src{data, n};
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return Result::OutOfMemory;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxBuffer);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, &src);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, &src);
    std::unique_ptr<TIFF, Closer> t(TIFFClientOpenExt("memory", "rm", &src, ReadProc, WriteProc, SeekProc,
                                                      CloseProc, SizeProc, MapProc, UnmapProc, opts));
    TIFFOpenOptionsFree(opts);
    if (!t || src.failed) return Result::Corrupt;
    std::uint32_t w = 0, h = 0;
    if (!TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h))
        return Result::Corrupt;
    if (w == 0 || h == 0) return Result::Corrupt;
    if (!SizeAllowed(w, h)) return Result::TooLarge;
    if (!Plausible(t.get(), n)) return Result::Corrupt;
    try {
        out.px.assign(std::size_t(w) * std::size_t(h), 0xFF000000u);
    } catch (const std::bad_alloc&) {
        return Result::OutOfMemory;
    }
    out.width = int(w);
    out.height = int(h);
    Layout l;
    Result r;
    if (Direct(t.get(), l)) {
        r = ReadDirect(t.get(), src, l, int(w), int(h), out);
        out.hasAlpha = l.alpha >= 0;
        out.indexed = l.palette || (l.colour == 1 && l.bits <= 8 && l.alpha < 0);
        const int depth = l.bits == 16 ? 16 : 8;
        out.sourceBits = out.indexed ? 8 : (out.hasAlpha ? 4 : 3) * depth;
    } else {
        r = ReadRgba(t.get(), src, int(w), int(h), out);
    }
    if (r != Result::Ok) {
        out.px.clear();
        out.width = out.height = 0;
    }
    return r;
}

} // namespace gdi::codec
