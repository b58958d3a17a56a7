#pragma once
// Internal: reading and writing the picture files of TBitmap and TIcon. Decoding goes through the
// graphics stand-in's imaging codecs (every BMP depth, PNG inside icons); the sizes are checked
// before anything is allocated.

#include "platform/rtl/System.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TBitmap;

namespace vcl {

// Larger picture files are refused unread.
constexpr std::int64_t kMaxImageBytes = std::int64_t(512) << 20;

struct DecodedImage {
    int width = 0, height = 0;
    // Straight (not premultiplied) blue, green, red, alpha; top row first.
    std::vector<std::uint32_t> argb;
    // 1, 24 or 32: the stored form that keeps the picture (32 when it has alpha).
    int bitsPerPixel = 24;
};

// A BMP file, or a DIB without its file header (resources).
bool DecodeBmp(const Byte* data, std::size_t size, bool hasFileHeader, DecodedImage& out);
// Any picture the imaging codecs know (PNG, JPEG, GIF, BMP).
bool DecodeImage(const Byte* data, std::size_t size, DecodedImage& out);
// A BMP file of the bitmap: 1, 24 or 32 bits as it is stored.
std::vector<Byte> EncodeBmp(const TBitmap& bitmap);

struct IconEntry {
    int width = 0, height = 0;
    std::size_t offset = 0, size = 0;
};
// The directory of an ICO (or CUR) file; false when it is not one.
bool ReadIconDirectory(const Byte* data, std::size_t size, std::vector<IconEntry>& out);
// One entry's picture: PNG, or a DIB of the doubled height with its AND mask.
bool DecodeIconImage(const Byte* data, std::size_t size, DecodedImage& out);
// An ICO file with one 32-bit entry of straight pixels.
std::vector<Byte> EncodeIcon(const DecodedImage& image);

} // namespace vcl
