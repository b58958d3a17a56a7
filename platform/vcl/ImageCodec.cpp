// BMP and ICO files for the picture classes, decoded through the imaging codecs.

#include "platform/vcl/ImageCodec.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"
#include "platform/vcl/Bitmap.h"

#include <cstring>

namespace vcl {
namespace {

// Converts between BMP or ICO bytes and straight 32-bit pixels in top-down rows. BMP input ends in
// DecodeWithCodecs, a bare DIB after getting a file header; icons are read in two steps,
// ReadIconDirectory to list the images and DecodeIconImage for the chosen one. The encoders build
// whole files in memory, writing little-endian fields through Put16 and Put32. The side limit
// bounds what DecodeWithCodecs accepts: 16384 by 16384 pixels already take 1 GiB.
constexpr int kMaxSide = 16384;

std::uint32_t Le32(const Byte* p) {
    // Built from single bytes, so it works at unaligned offsets and on any byte order. The casts
    // come before the shifts because a byte of 0x80 or more shifted by 24 would overflow an int.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
std::uint16_t Le16(const Byte* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
void Put16(std::vector<Byte>& v, unsigned x) {
    v.push_back(Byte(x));
    v.push_back(Byte(x >> 8));
}
void Put32(std::vector<Byte>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(Byte(x >> (8 * i)));
}

bool DecodeWithCodecs(const Byte* data, std::size_t size, DecodedImage& out) {
    // GDI+ may read from the stream for as long as the bitmap lives, so the stream must outlast
    // GdipDisposeImage below.
    gdi::MemoryGpStream stream(std::vector<std::uint8_t>(data, data + size));
    GpBitmap* bmp = nullptr;
    if (GdipCreateBitmapFromStream(&stream, &bmp) != Ok || !bmp) return false;
    UINT w = 0, h = 0;
    ::PixelFormat format = 0;
    GdipGetImageWidth(bmp, &w);
    GdipGetImageHeight(bmp, &h);
    GdipGetImagePixelFormat(bmp, &format);
    // Checked before the pixel buffer is allocated, so a header claiming a huge size costs no
    // memory here.
    bool ok = w > 0 && h > 0 && w <= UINT(kMaxSide) && h <= UINT(kMaxSide);
    if (ok) {
        GpRect rect{0, 0, INT(w), INT(h)};
        BitmapData bd;
        ok = GdipBitmapLockBits(bmp, &rect, ImageLockModeRead, PixelFormat32bppARGB, &bd) == Ok;
        if (ok) {
            out.width = int(w);
            out.height = int(h);
            out.argb.resize(std::size_t(w) * h);
            // Copied row by row because Stride may be larger than w * 4, or negative for a
            // bottom-up buffer.
            for (UINT y = 0; y < h; ++y)
                std::memcpy(out.argb.data() + std::size_t(y) * w,
                            static_cast<const Byte*>(bd.Scan0) + std::ptrdiff_t(y) * bd.Stride,
                            std::size_t(w) * 4);
            GdipBitmapUnlockBits(bmp, &bd);
            // Describes the source, not the buffer: the lock converts to 32 bits in each case, and
            // a palette image is reported as 24.
            out.bitsPerPixel = format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB ||
                                       format == PixelFormat32bppRGB
                                   ? 32
                                   : 24;
        }
    }
    GdipDisposeImage(bmp);
    return ok;
}

} // namespace

bool DecodeBmp(const Byte* data, std::size_t size, bool hasFileHeader, DecodedImage& out) {
    if (!data || size < 2) return false;
    if (hasFileHeader) {
        if (data[0] != 'B' || data[1] != 'M') return false;
        return DecodeWithCodecs(data, size, out);
    }
    // A DIB: put a file header in front so the BMP reader takes it.
    if (size < 40 || Le32(data) < 40 || Le32(data) > size) return false;
    const std::uint32_t headerSize = Le32(data);
    const unsigned bpp = Le16(data + 14);
    const std::uint32_t compression = Le32(data + 16);
    std::uint32_t colors = Le32(data + 32);
    // A colour count of 0 means the full palette: 16 entries at 4 bits, 256 at 8.
    if (colors == 0 && bpp <= 8) colors = 1u << bpp;
    // With bit fields (3) and a plain 40-byte header, three 4-byte masks follow the header; larger
    // headers contain them.
    std::uint32_t masks = compression == 3 && headerSize == 40 ? 12 : 0;
    // Computed in 64 bits so that a huge colour count cannot wrap past the check below. An 8-bit
    // DIB with a 40-byte header and a count of 0 gives 14 + 40 + 1024 = 1078.
    const std::uint64_t offBits = 14ull + headerSize + masks + std::uint64_t(colors) * 4;
    if (offBits > 14ull + size) return false;
    std::vector<Byte> file;
    file.reserve(size + 14);
    file.push_back('B');
    file.push_back('M');
    Put32(file, std::uint32_t(size + 14));
    Put32(file, 0);
    Put32(file, std::uint32_t(offBits));
    file.insert(file.end(), data, data + size);
    return DecodeWithCodecs(file.data(), file.size(), out);
}

bool DecodeImage(const Byte* data, std::size_t size, DecodedImage& out) {
    return data && size > 0 && DecodeWithCodecs(data, size, out);
}

std::vector<Byte> EncodeBmp(const TBitmap& bitmap) {
    std::vector<Byte> v;
    const int w = bitmap.Width(), h = bitmap.Height();
    const int bpp = bitmap.PixelFormat() == pf1bit ? 1 : bitmap.PixelFormat() == pf32bit ? 32 : 24;
    // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, giving 32 bytes. Rows are
    // copied straight from ScanLine, so this must match the bitmap's own row layout.
    const std::uint32_t stride = std::uint32_t(((w * bpp + 31) / 32) * 4);
    const std::uint32_t palette = bpp == 1 ? 8 : 0;
    // 62 for a 1-bit bitmap with its two palette entries, 54 otherwise.
    const std::uint32_t offBits = 14 + 40 + palette;
    const std::uint32_t imageSize = stride * std::uint32_t(h);
    v.push_back('B');
    v.push_back('M');
    Put32(v, offBits + imageSize);
    Put32(v, 0);
    Put32(v, offBits);
    Put32(v, 40);
    Put32(v, std::uint32_t(w));
    Put32(v, std::uint32_t(h)); // bottom-up, as BMP files usually are
    Put16(v, 1);
    Put16(v, unsigned(bpp));
    Put32(v, 0);
    Put32(v, imageSize);
    Put32(v, 3780);
    Put32(v, 3780);
    Put32(v, bpp == 1 ? 2 : 0);
    Put32(v, 0);
    if (bpp == 1) {
        Put32(v, 0);
        Put32(v, 0xFFFFFF);
    }
    // The positive height in the header promises bottom-up rows, so the last row is written first.
    for (int y = h - 1; y >= 0; --y) {
        const Byte* row = static_cast<const Byte*>(bitmap.ScanLine(y));
        v.insert(v.end(), row, row + stride);
    }
    return v;
}

bool ReadIconDirectory(const Byte* data, std::size_t size, std::vector<IconEntry>& out) {
    out.clear();
    if (!data || size < 6 || Le16(data) != 0) return false;
    const unsigned type = Le16(data + 2), count = Le16(data + 4);
    // Type 1 is an icon, 2 a cursor. The size test guarantees that the loop can read each 16-byte
    // entry.
    if ((type != 1 && type != 2) || count == 0 || 6 + std::size_t(count) * 16 > size) return false;
    for (unsigned i = 0; i < count; ++i) {
        const Byte* e = data + 6 + i * 16;
        IconEntry entry;
        // One byte cannot hold 256, so the format stores it as 0; EncodeIcon writes the same
        // convention.
        entry.width = e[0] ? e[0] : 256;
        entry.height = e[1] ? e[1] : 256;
        entry.size = Le32(e + 8);
        entry.offset = Le32(e + 12);
        // The offset is tested first so that size - entry.offset cannot wrap. A bad entry is
        // skipped, and the remaining ones can still be used.
        if (entry.offset > size || entry.size > size - entry.offset || entry.size == 0) continue;
        out.push_back(entry);
    }
    return !out.empty();
}

bool DecodeIconImage(const Byte* data, std::size_t size, DecodedImage& out) {
    if (!data || !gdi::DecodeIconImage(data, size, &out.width, &out.height, &out.argb)) return false;
    out.bitsPerPixel = 32;
    return true;
}

std::vector<Byte> EncodeIcon(const DecodedImage& img) {
    const int w = img.width, h = img.height;
    const std::uint32_t maskStride = std::uint32_t(((w + 31) / 32) * 4);
    // Header, colour rows and mask rows: 32 by 32 gives 40 + 4096 + 128 = 4264 bytes.
    const std::uint32_t imageSize =
        40 + std::uint32_t(w) * 4 * std::uint32_t(h) + maskStride * std::uint32_t(h);
    std::vector<Byte> v;
    Put16(v, 0);
    Put16(v, 1);
    Put16(v, 1);
    v.push_back(Byte(w >= 256 ? 0 : w));
    v.push_back(Byte(h >= 256 ? 0 : h));
    v.push_back(0);
    v.push_back(0);
    Put16(v, 1);
    Put16(v, 32);
    Put32(v, imageSize);
    // The image starts after the 6-byte directory header and its single 16-byte entry.
    Put32(v, 22);
    Put32(v, 40);
    Put32(v, std::uint32_t(w));
    // Doubled because an icon's header counts the colour rows and the mask rows together.
    Put32(v, std::uint32_t(h) * 2);
    Put16(v, 1);
    Put16(v, 32);
    for (int i = 0; i < 6; ++i)
        Put32(v, 0);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x)
            Put32(v, img.argb[std::size_t(y) * w + x]);
    // The mask follows the colour rows, also bottom-up, with a bit set where alpha is 0, as in the
    // mask MakeIcon builds.
    for (int y = h - 1; y >= 0; --y) {
        std::vector<Byte> row(maskStride, 0);
        for (int x = 0; x < w; ++x)
            if ((img.argb[std::size_t(y) * w + x] >> 24) == 0)
                row[std::size_t(x >> 3)] |= Byte(0x80 >> (x & 7));
        v.insert(v.end(), row.begin(), row.end());
    }
    return v;
}

} // namespace vcl
