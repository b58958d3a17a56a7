/*
 * Converts premultiplied pictures for X windows, turns the kept pixels of a picture into
 * rectangles, and reads screen and window-manager properties. Everything here works on memory the
 * caller passes in and makes no X request. MaskHash and MaskRects walk the same pixels with the
 * same Mask, so a caller can compare hashes first and build rectangles only after a change. The
 * property readers check lengths before they copy and fall back to a default or report failure
 * when data is short.
 */
#include "platform/x11/X11Pixels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace x11 {

// `r` must lie inside the source, as nothing is clipped here. The pixel at r's top left goes to
// out[0], so a caller that wants the rectangle at its own place in a larger buffer must offset
// `out` itself.
void ConvertRect(const std::uint32_t* src, int srcStride, const RECT& r, PixelMode mode, std::uint32_t* out,
                 int outStride) {
    const int w = int(r.right - r.left);
    for (int y = int(r.top); y < int(r.bottom); ++y) {
        const std::uint32_t* s = src + std::size_t(y) * srcStride + r.left;
        std::uint32_t* d = out + std::size_t(y - r.top) * outStride;
        switch (mode) {
        case PixelMode::Premultiplied:
            std::memcpy(d, s, std::size_t(w) * 4);
            break;
        case PixelMode::Opaque:
            for (int x = 0; x < w; ++x)
                d[x] = s[x] | 0xFF000000u;
            break;
        case PixelMode::Unpremultiplied:
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = s[x], a = p >> 24;
                if (a == 255) {
                    d[x] = p;
                } else if (a < 128) {
                    d[x] = 0; // outside the shape
                } else {
                    // Division by alpha rounds to nearest: channel 64 at alpha 128 gives (64 * 255
                    // + 64) / 128 = 128. The cap matters for a channel larger than its alpha,
                    // whose result would otherwise spill into the next channel's bits.
                    auto ch = [&](int shift) {
                        return std::min<std::uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a)
                               << shift;
                    };
                    d[x] = 0xFF000000u | ch(16) | ch(8) | ch(0);
                }
            }
            break;
        }
    }
}

// Each row becomes runs of kept pixels, stored as start and one past the end. Three rows that keep
// columns 2 to 4 give the single rectangle {2, 0, 5, 3}.
std::vector<RECT> MaskRects(const std::uint32_t* pixels, int width, int height, int stride,
                            const Mask& keep) {
    std::vector<RECT> out;
    std::vector<std::pair<int, int>> prev, runs;
    std::size_t bandStart = 0; // first rectangle of the band that `prev` describes
    for (int y = 0; y < height; ++y) {
        runs.clear();
        const std::uint32_t* row = pixels + std::size_t(y) * stride;
        for (int x = 0; x < width;) {
            while (x < width && !keep.Keeps(row[x]))
                ++x;
            if (x >= width) break;
            const int start = x;
            while (x < width && keep.Keeps(row[x]))
                ++x;
            runs.emplace_back(start, x);
        }
        // A row with the same runs as the one above only lengthens the current band's rectangles.
        // For an empty band that loop has nothing to touch, because bandStart equals out.size().
        if (y > 0 && runs == prev) {
            for (std::size_t i = bandStart; i < out.size(); ++i)
                out[i].bottom = y + 1;
            continue;
        }
        bandStart = out.size();
        for (auto [l, r] : runs)
            out.push_back(RECT{l, y, r, y + 1});
        prev.swap(runs);
    }
    return out;
}

// Packs one bit per pixel into 64-bit words and mixes each full word in, so a colour change that
// leaves the kept set alone gives the same hash. The size goes into the seed, as 2 by 8 and 4 by 4
// pictures can have equal bits.
std::uint64_t MaskHash(const std::uint32_t* pixels, int width, int height, int stride, const Mask& keep) {
    std::uint64_t h = 1469598103934665603ull ^ (std::uint64_t(width) << 32 | std::uint32_t(height));
    std::uint64_t bits = 0;
    int n = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = pixels + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            bits = bits << 1 | (keep.Keeps(row[x]) ? 1 : 0);
            if (++n == 64) {
                h = (h ^ bits) * 1099511628211ull;
                bits = 0, n = 0;
            }
        }
    }
    return (h ^ bits ^ std::uint64_t(n)) * 1099511628211ull;
}

UINT ScreenDpi(std::string_view resources, int widthPixels, int widthMillimetres) {
    for (std::size_t at = 0; at < resources.size();) {
        std::size_t end = resources.find('\n', at);
        if (end == std::string_view::npos) end = resources.size();
        const std::string_view line = resources.substr(at, end - at);
        if (line.starts_with("Xft.dpi:")) {
            const double v = std::atof(std::string(line.substr(8)).c_str());
            // An unreadable number comes out of atof as 0 and fails the range test; the search
            // then goes on with later lines.
            if (v >= 48 && v <= 960) return UINT(v + 0.5);
        }
        at = end + 1;
    }
    if (widthPixels > 0 && widthMillimetres > 0) {
        // 3840 pixels over 600 mm give 162.56, so 163; 1920 pixels over 508 mm give 96, below the
        // limit, and fall through to the default.
        const double physical = widthPixels * 25.4 / widthMillimetres;
        if (physical >= 144 && physical <= 960) return UINT(std::lround(physical));
    }
    return 96;
}

bool WorkAreaOfProperties(const std::vector<std::uint8_t>& currentDesktop,
                          const std::vector<std::uint8_t>& workArea, RECT& out) {
    // One desktop takes four 32-bit values, 16 bytes. With less than that `out` is left untouched.
    if (workArea.size() < 16) return false;
    std::uint32_t desk = 0;
    if (currentDesktop.size() >= 4) std::memcpy(&desk, currentDesktop.data(), 4);
    // In 64 bits: a desktop number near 2^28 made the offset wrap past the property's end.
    if ((std::uint64_t(desk) + 1) * 16 > workArea.size()) desk = 0;
    std::int32_t v[4];
    std::memcpy(v, workArea.data() + std::size_t(desk) * 16, 16);
    // Sizes beyond the coordinate range are cut to it.
    auto clamp = [](std::int64_t x) { return LONG(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX)); };
    out = RECT{v[0], v[1], clamp(std::int64_t(v[0]) + v[2]), clamp(std::int64_t(v[1]) + v[3])};
    return true;
}

ManagedState StateOfProperties(const std::vector<std::uint8_t>& wmState,
                               const std::vector<std::uint8_t>& netState, std::uint32_t maximizedVert,
                               std::uint32_t maximizedHorz, std::uint32_t hidden) {
    constexpr std::uint32_t kIconic = 3, kNormal = 1;
    // Without WM_STATE the window counts as normal, and the hidden atom alone then makes it
    // neither minimized nor in between.
    const bool known = wmState.size() >= 4;
    std::uint32_t st = kNormal;
    if (known) std::memcpy(&st, wmState.data(), 4);
    bool vert = false, horz = false, isHidden = false;
    // A trailing piece shorter than one atom is ignored.
    for (std::size_t i = 0; i + 4 <= netState.size(); i += 4) {
        std::uint32_t a;
        std::memcpy(&a, netState.data() + i, 4);
        vert |= a == maximizedVert;
        horz |= a == maximizedHorz;
        isHidden |= a == hidden;
    }
    // Hidden yet normal: the window manager is between the two properties of an iconify or a
    // restore, and the second one tells where it ends.
    if (isHidden && known && st == kNormal) return ManagedState::InBetween;
    if (st == kIconic || (isHidden && known)) return ManagedState::Minimized;
    // Tested after Minimized, so a maximized window that is iconified reports Minimized. Maximized
    // along one axis only counts as Normal.
    if (vert && horz) return ManagedState::Maximized;
    return ManagedState::Normal;
}

} // namespace x11
