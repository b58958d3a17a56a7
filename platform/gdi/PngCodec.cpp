// PNG through libpng's simplified interface, which reports errors by result (no longjmp here).

#include "platform/gdi/ImageCodecs.h"

#include <png.h>

#include <cstring>
#include <new>

namespace gdi::codec {

Result DecodePng(const std::uint8_t* data, std::size_t n, Picture& out) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, n)) return Result::Corrupt;
    if (!SizeAllowed(img.width, img.height)) {
        png_image_free(&img);
        return Result::TooLarge;
    }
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
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, src, 0, nullptr)) return false;
    out.resize(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, src, 0, nullptr)) return false;
    out.resize(size);
    return true;
}

} // namespace gdi::codec
