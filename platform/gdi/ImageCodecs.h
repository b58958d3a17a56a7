#pragma once
// Internal: decoders of BMP, PNG, GIF, JPEG and TIFF, encoders of the first four. Decoders take untrusted
// bytes: sizes are checked against kMaxSide and kMaxPixels before anything is allocated, and every failure is
// a status, never a crash.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gdi::codec {

constexpr int kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = std::int64_t(64) << 20; // 256 MiB of 32-bit pixels

enum class Format { Unknown, Bmp, Png, Gif, Jpeg, Tiff, Icon };

enum class Result { Ok, Unknown, Corrupt, TooLarge, OutOfMemory };

// Decoded pixels: blue, green, red, alpha bytes (alpha not premultiplied), rows top-down.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> px;
    bool hasAlpha = false; // the format carries transparency
    int sourceBits = 32;   // bits per pixel of the stored picture (for the reported pixel format;
                           // 48 and 64 for 16 bits a sample)
    bool indexed = false;
};

Format Sniff(const std::uint8_t* data, std::size_t n);
Result Decode(const std::uint8_t* data, std::size_t n, Picture& out);
bool SizeAllowed(std::int64_t w, std::int64_t h);

Result DecodeBmp(const std::uint8_t* data, std::size_t n, Picture& out);
Result DecodePng(const std::uint8_t* data, std::size_t n, Picture& out);
Result DecodeGif(const std::uint8_t* data, std::size_t n, Picture& out);
Result DecodeJpeg(const std::uint8_t* data, std::size_t n, Picture& out);
Result DecodeTiff(const std::uint8_t* data, std::size_t n, Picture& out);

// Encoders write a whole file into out. alpha: keep the alpha channel (32-bit BMP, RGBA PNG).
bool EncodeBmp(const Picture& p, bool alpha, std::vector<std::uint8_t>& out);
bool EncodePng(const Picture& p, bool alpha, std::vector<std::uint8_t>& out);
bool EncodeGif(const Picture& p, std::vector<std::uint8_t>& out);
bool EncodeJpeg(const Picture& p, int quality, std::vector<std::uint8_t>& out);

} // namespace gdi::codec
