// Reading the screen back: the root window's image, which holds what the screen shows (a
// compositor paints its blended picture there). Threading: any thread; one request and its reply.

#include "platform/x11/X11Internal.h"
#include "platform/x11/XcbReply.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace x11 {

std::vector<std::uint32_t> Impl::ReadScreen(const RECT& area) const {
    const int aw = std::max(0, int(area.right - area.left)), ah = std::max(0, int(area.bottom - area.top));
    if (lost_ || aw == 0 || ah == 0 || screen_->root_depth != 24) return {};
    std::vector<std::uint32_t> out(std::size_t(aw) * std::size_t(ah), 0xFF000000u);
    // GetImage of the root fails for a rectangle that leaves it: ask for the part on the screen.
    const int x0 = std::max<int>(0, area.left), y0 = std::max<int>(0, area.top);
    const int x1 = std::min<int>(screen_->width_in_pixels, area.right);
    const int y1 = std::min<int>(screen_->height_in_pixels, area.bottom);
    if (x1 <= x0 || y1 <= y0) return out;
    const int w = x1 - x0;
    // Rows in pieces of about 4 MiB, so one reply never holds a whole large screen.
    const int rowsPerRequest = std::max(1, int((std::size_t(1) << 22) / (4u * std::size_t(w))));
    for (int y = y0; y < y1; y += rowsPerRequest) {
        const int h = std::min(rowsPerRequest, y1 - y);
        auto r = x11::Reply(
            xcb_get_image_reply(c_,
                                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, std::int16_t(x0),
                                              std::int16_t(y), std::uint16_t(w), std::uint16_t(h), ~0u),
                                nullptr));
        // Depth 24 comes as 32 bits a pixel (checked at connection), rows unpadded.
        if (!r || std::size_t(xcb_get_image_data_length(r.get())) < std::size_t(w) * h * 4) {
            return {};
        }
        const auto* src = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(r.get()));
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x)
                out[std::size_t(y + row - area.top) * aw + std::size_t(x0 + x - area.left)] =
                    0xFF000000u | (src[std::size_t(row) * w + x] & 0xFFFFFF);
    }
    return out;
}

} // namespace x11
