// JPEG through libjpeg-turbo. Library errors jump back to the caller's frame (setjmp in the
// functions below, which hold no C++ objects with destructors between setjmp and longjmp).

#include "platform/gdi/ImageCodecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace gdi::codec {
namespace {

struct ErrorMgr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void OnError(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
    std::longjmp(e->jump, 1);
}
void Quiet(j_common_ptr c, int level) {
    if (level < 0) ++c->err->num_warnings; // counted, as the library's own handler does
}
void NoMessage(j_common_ptr) {}

ErrorMgr* InitErrors(ErrorMgr& e) {
    jpeg_std_error(&e.pub);
    e.pub.error_exit = OnError;
    e.pub.emit_message = Quiet;
    e.pub.output_message = NoMessage;
    return &e;
}

// Reads into buf (already sized by the caller after the header check).
bool ReadPixels(jpeg_decompress_struct& c, std::uint32_t* buf, bool cmyk, bool inverted) {
    JSAMPLE* rowbuf = static_cast<JSAMPLE*>(
        (*c.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, c.output_width * 4));
    while (c.output_scanline < c.output_height) {
        JSAMPROW rows[1] = {
            cmyk ? rowbuf
                 : reinterpret_cast<JSAMPLE*>(buf + std::size_t(c.output_scanline) * c.output_width)};
        std::size_t y = c.output_scanline;
        if (jpeg_read_scanlines(&c, rows, 1) != 1) return false;
        if (cmyk) {
            std::uint32_t* o = buf + y * c.output_width;
            for (JDIMENSION x = 0; x < c.output_width; ++x) {
                unsigned C = rowbuf[4 * x], M = rowbuf[4 * x + 1], Y = rowbuf[4 * x + 2],
                         K = rowbuf[4 * x + 3];
                if (inverted) {
                    C = 255 - C;
                    M = 255 - M;
                    Y = 255 - Y;
                    K = 255 - K;
                }
                unsigned r = (255 - C) * (255 - K) / 255, g = (255 - M) * (255 - K) / 255,
                         b = (255 - Y) * (255 - K) / 255;
                o[x] = b | (g << 8) | (r << 16) | 0xFF000000u;
            }
        }
    }
    return true;
}

} // namespace

Result DecodeJpeg(const std::uint8_t* data, std::size_t n, Picture& out) {
    jpeg_decompress_struct c;
    ErrorMgr err;
    c.err = &InitErrors(err)->pub;
    Result result = Result::Corrupt;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        // What was decoded before the error stays: a truncated file still shows its top part,
        // but is reported as corrupt.
        return result;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, data, static_cast<unsigned long>(n));
    if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&c);
        return Result::Corrupt;
    }
    if (!SizeAllowed(c.image_width, c.image_height)) {
        jpeg_destroy_decompress(&c);
        return Result::TooLarge;
    }
    // Huffman-coded scans spend at least a bit on every 8 x 8 block's DC value, and the most
    // finely sampled component has a block for every 8 x 32 pixels at least: a file shorter
    // than that cannot hold the picture and is refused before its pixels are allocated.
    if (!c.arith_code && std::uint64_t(n) * 8 * 256 < std::uint64_t(c.image_width) * c.image_height) {
        jpeg_destroy_decompress(&c);
        return Result::Corrupt;
    }
    bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    bool inverted = cmyk && c.saw_Adobe_marker;
    c.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&c);
    out.width = int(c.output_width);
    out.height = int(c.output_height);
    out.px.assign(std::size_t(out.width) * out.height, 0xFF000000u);
    out.sourceBits = c.output_components == 1 ? 8 : 24;
    if (!ReadPixels(c, out.px.data(), cmyk, inverted)) {
        jpeg_destroy_decompress(&c);
        return Result::Corrupt;
    }
    // A file that ends early has its missing rows filled by the library with a warning: report it.
    bool truncated = err.pub.num_warnings > 0;
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return truncated ? Result::Corrupt : Result::Ok;
}

bool EncodeJpeg(const Picture& p, int quality, std::vector<std::uint8_t>& out) {
    if (p.width <= 0 || p.height <= 0) return false;
    jpeg_compress_struct c;
    ErrorMgr err;
    c.err = &InitErrors(err)->pub;
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        std::free(mem);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(p.width);
    c.image_height = JDIMENSION(p.height);
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, std::max(0, std::min(100, quality)), TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(p.px.data()) +
                                                  std::size_t(c.next_scanline) * p.width);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    out.assign(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return true;
}

} // namespace gdi::codec
