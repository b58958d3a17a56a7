// Fuzzes the drawing stand-in's image decoders with hostile files (skins, cover art and icons
// come from anywhere). The first byte picks the decoder (or the format sniffer, which reaches TIFF
// too); the rest is the file. A decoded picture must be what it says, and must encode and decode
// again to the same size. Anything else (a crash, a hang, unbounded memory, a sanitizer report) is
// a finding.

#include "platform/gdi/ImageCodecs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace gdi::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t pick = data[0];
    const std::uint8_t* file = data + 1;
    const std::size_t n = size - 1;
    Picture p;
    Result r;
    switch (pick % 5) {
    case 0:
        r = Decode(file, n, p);
        break;
    case 1:
        r = DecodeBmp(file, n, p);
        break;
    case 2:
        r = DecodePng(file, n, p);
        break;
    case 3:
        r = DecodeGif(file, n, p);
        break;
    default:
        r = DecodeJpeg(file, n, p);
        break;
    }
    (void)Sniff(file, n);
    if (r != Result::Ok) return 0;
    if (p.width <= 0 || p.height <= 0 || !SizeAllowed(p.width, p.height) ||
        p.px.size() != std::size_t(p.width) * std::size_t(p.height)) {
        std::fprintf(stderr, "decoded %dx%d with %zu pixels\n", p.width, p.height, p.px.size());
        std::abort();
    }
    // Round trips only for small pictures: the encoders are not what is fuzzed here.
    if (std::int64_t(p.width) * p.height > 64 * 64) return 0;
    std::vector<std::uint8_t> out;
    Picture back;
    switch ((pick >> 3) % 4) {
    case 0:
        if (!EncodeBmp(p, (pick & 0x80) != 0, out) || DecodeBmp(out.data(), out.size(), back) != Result::Ok)
            std::abort();
        break;
    case 1:
        if (!EncodePng(p, (pick & 0x80) != 0, out) || DecodePng(out.data(), out.size(), back) != Result::Ok)
            std::abort();
        break;
    case 2:
        if (!EncodeGif(p, out) || DecodeGif(out.data(), out.size(), back) != Result::Ok) std::abort();
        break;
    default:
        if (!EncodeJpeg(p, 75, out) || DecodeJpeg(out.data(), out.size(), back) != Result::Ok) std::abort();
        break;
    }
    if (back.width != p.width || back.height != p.height) {
        std::fprintf(stderr, "%dx%d came back %dx%d\n", p.width, p.height, back.width, back.height);
        std::abort();
    }
    return 0;
}
