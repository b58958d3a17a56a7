// The headless back end's screen: the shown native windows stacked bottom to top over the
// desktop colour, as a compositing window manager (or an X server without one) would show them,
// so whole-screen pixel tests need no X. Threading: under the back end's lock, like every call.

#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <algorithm>

namespace win {

namespace {

// Rounds c*a/255 to the nearest integer. With a = 255 it gives c back exactly, and Mul(128, 128)
// is (16384 + 127) / 255 = 64.
constexpr std::uint32_t Mul(std::uint32_t c, std::uint32_t a) {
    return (c * a + 127) / 255;
}

// Premultiplied `src` (0xAARRGGBB) over an opaque `dst`.
std::uint32_t Over(std::uint32_t src, std::uint32_t dst) {
    const std::uint32_t a = src >> 24;
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        // The sum is capped because a source whose colour exceeds its alpha would otherwise carry
        // into the next channel: s = 200, a = 100 over d = 255 gives 200 + 155 = 355, stored as
        // 255.
        out |= std::min<std::uint32_t>(255, s + Mul(d, 255 - a)) << shift;
    }
    return out;
}

// Scales alpha along with the colours, so a premultiplied pixel stays premultiplied and can go
// straight to Over.
std::uint32_t ScalePixel(std::uint32_t px, std::uint32_t alpha) {
    if (alpha == 255) return px;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= Mul((px >> shift) & 0xFF, alpha) << shift;
    return out;
}

// The point is relative to the window's corner, and right and bottom edges are exclusive. A shape
// that is not whole and has no rectangles contains nothing.
bool InShape(const WindowShape& s, int x, int y) {
    if (s.whole) return true;
    return std::any_of(s.rects.begin(), s.rects.end(), [&](const RECT& r) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    });
}

} // namespace

std::vector<HWND> HeadlessBackend::Stacking() const {
    std::lock_guard<std::mutex> g(lock_);
    return stacking_;
}

void HeadlessBackend::SetDesktopColor(std::uint32_t rgb) {
    std::lock_guard<std::mutex> g(lock_);
    desktopColor_ = rgb & 0xFFFFFF;
}

std::vector<std::uint32_t> HeadlessBackend::ComposeScreen(const RECT& area) const {
    std::lock_guard<std::mutex> g(lock_);
    // An inverted or empty area becomes size 0 and yields an empty vector.
    const int aw = std::max(0, int(area.right - area.left)), ah = std::max(0, int(area.bottom - area.top));
    std::vector<std::uint32_t> out(std::size_t(aw) * std::size_t(ah), 0xFF000000u | desktopColor_);
    const bool composited = settings_.compositor;
    // The front of stacking_ is the topmost window, so walking it backwards lets each window paint
    // over those below.
    for (auto it = stacking_.rbegin(); it != stacking_.rend(); ++it) {
        auto found = windows_.find(*it);
        if (found == windows_.end()) continue;
        const State& s = found->second;
        if (!s.visible || s.lastShow == NativeShow::Minimize || s.picture == State::Picture::None) continue;
        const bool fromLayered = s.picture == State::Picture::Layered;
        const int w = fromLayered ? s.layered.width : s.pixelsWidth;
        const int h = fromLayered ? s.layered.height : s.pixelsHeight;
        const std::uint32_t* px = fromLayered ? s.layered.pixels.data() : s.pixels.data();
        if (!px || w <= 0 || h <= 0) continue;
        // A colour key switches per-pixel alpha off: such pixels are either skipped or opaque.
        const bool perPixel = fromLayered && s.layered.perPixelAlpha && !s.layered.colorKey;
        const std::optional<std::uint32_t> key = fromLayered ? s.layered.colorKey : s.colorKey;
        // Without a compositor a window's constant alpha has no effect, while colour keys and
        // shapes below still apply.
        const std::uint32_t constant = composited ? (fromLayered ? s.layered.alpha : s.opacity) : 255;
        for (int y = 0; y < h; ++y) {
            const int sy = s.params.y + y - area.top;
            if (sy < 0 || sy >= ah) continue;
            for (int x = 0; x < w; ++x) {
                const int sx = s.params.x + x - area.left;
                if (sx < 0 || sx >= aw || !InShape(s.bounding, x, y)) continue;
                std::uint32_t p = px[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                // The key is compared on the colour bits only, before the constant alpha scales
                // the pixel and changes them.
                if (key && (p & 0xFFFFFF) == (*key & 0xFFFFFF)) continue;
                // Ordinary pixels and those whose alpha the screen drops are opaque.
                if (!perPixel || !composited) p |= 0xFF000000u;
                std::uint32_t& d = out[std::size_t(sy) * std::size_t(aw) + std::size_t(sx)];
                d = Over(ScalePixel(p, constant), d);
            }
        }
    }
    return out;
}

} // namespace win
