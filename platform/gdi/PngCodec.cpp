// PNG through libpng's simplified interface, which reports errors by result (no longjmp here).

#include "platform/gdi/ImageCodecs.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace gdi::codec {

namespace {

// Turns PNG bytes into a Picture of 32-bit pixels, and a Picture back into PNG bytes. Decoding
// goes from cheap checks to costly ones: libpng reads the header, the size is held against the
// limit, the IDAT data is weighed against the picture's bits, and then the pixels are allocated
// and read. Once the begin call has succeeded, a path that gives up has to free the png_image,
// which holds libpng's read state. Encoding runs the writer twice, first for the length and then
// for the bytes.
std::uint64_t Be32(const std::uint8_t* p) {
    return std::uint64_t(p[0]) << 24 | std::uint64_t(p[1]) << 16 | std::uint64_t(p[2]) << 8 | p[3];
}

// Deflate expands by at most 1032:1, so image data shorter than the rows' bits over that cannot
// hold the picture: refused before its pixels are allocated. The header was checked by libpng.
bool DataCanHoldImage(const std::uint8_t* data, std::size_t n) {
    // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes, so the fixed reads up to
    // data[25] stay inside the buffer.
    if (n < 33) return false;
    const std::uint64_t depth = data[24], type = data[25];
    const std::uint64_t channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    const std::uint64_t bits = Be32(data + 16) * Be32(data + 20) * depth * channels;
    std::uint64_t compressed = 0;
    for (std::size_t at = 8; at + 12 <= n;) {
        const std::uint64_t length = Be32(data + at), left = n - at - 12;
        // A chunk whose length runs past the end counts just for the bytes present, and the walk
        // stops there.
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) compressed += std::min(length, left);
        if (std::memcmp(data + at + 4, "IEND", 4) == 0 || length > left) break;
        at += 12 + std::size_t(length);
    }
    // A 1000 x 1000 picture of 8 bits and 4 channels has 32,000,000 bits, so it needs at least
    // 3868 compressed bytes: (3868 + 8) * 8256 = 32,000,256.
    return (compressed + 8) * 1032 * 8 >= bits;
}

} // namespace

Result DecodePng(const std::uint8_t* data, std::size_t n, Picture& out) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, n)) return Result::Corrupt;
    if (!SizeAllowed(img.width, img.height)) {
        png_image_free(&img);
        return Result::TooLarge;
    }
    if (!DataCanHoldImage(data, n)) {
        png_image_free(&img);
        return Result::Corrupt;
    }
    // These describe the source, so they must be taken before img.format is overwritten with the
    // layout wanted for the output.
    out.hasAlpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    out.indexed = (img.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    out.sourceBits = out.hasAlpha ? 32 : out.indexed ? 8 : 24;
    img.format = PNG_FORMAT_BGRA;
    try {
        out.px.assign(std::size_t(img.width) * img.height, 0);
    } catch (const std::bad_alloc&) {
        png_image_free(&img);
        return Result::OutOfMemory;
    }
    if (!png_image_finish_read(&img, nullptr, out.px.data(), 0, nullptr)) {
        png_image_free(&img);
        out.px.clear();
        return Result::Corrupt;
    }
    out.width = int(img.width);
    out.height = int(img.height);
    return Result::Ok;
}

bool EncodePng(const Picture& p, bool alpha, std::vector<std::uint8_t>& out) {
    if (p.width <= 0 || p.height <= 0) return false;
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(p.width);
    img.height = png_uint_32(p.height);
    std::vector<std::uint8_t> rgb;
    const void* src = p.px.data();
    if (alpha) {
        img.format = PNG_FORMAT_BGRA;
    } else {
        img.format = PNG_FORMAT_BGR;
        rgb.resize(std::size_t(p.width) * p.height * 3);
        for (std::size_t i = 0; i < p.px.size(); ++i) {
            rgb[3 * i] = std::uint8_t(p.px[i]);
            rgb[3 * i + 1] = std::uint8_t(p.px[i] >> 8);
            rgb[3 * i + 2] = std::uint8_t(p.px[i] >> 16);
        }
        src = rgb.data();
    }
    png_alloc_size_t size = 0;
    // Without a buffer libpng stores the needed length in size, which the second call takes as the
    // buffer's capacity.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, src, 0, nullptr)) return false;
    out.resize(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, src, 0, nullptr)) return false;
    out.resize(size);
    return true;
}

} // namespace gdi::codec
