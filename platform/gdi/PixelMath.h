#pragma once
// Premultiplying and unpremultiplying one 32-bit ARGB pixel, shared by the imaging layer.

#include <algorithm>
#include <cstdint>

namespace gdi::gp {

inline std::uint32_t Premul(std::uint32_t v) {
    unsigned a = v >> 24;
    if (a == 255 || a == 0) return a ? v : 0;
    auto m = [a](unsigned c) { return (c * a + 127) / 255; };
    return (a << 24) | (m((v >> 16) & 0xFF) << 16) | (m((v >> 8) & 0xFF) << 8) | m(v & 0xFF);
}

inline std::uint32_t Unpremul(std::uint32_t v) {
    unsigned a = v >> 24;
    if (a == 255 || a == 0) return a ? v : 0;
    auto u = [a](unsigned c) { return std::min(255u, (c * 255 + a / 2) / a); };
    return (a << 24) | (u((v >> 16) & 0xFF) << 16) | (u((v >> 8) & 0xFF) << 8) | u(v & 0xFF);
}

} // namespace gdi::gp
