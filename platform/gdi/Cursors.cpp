// Cursors: the standard IDC_* numbers pass down to the window back end as they are; a cursor
// made from icon bitmaps (CreateIconIndirect) goes down as its picture and hot spot.
// Threading: the current cursor is per thread, as on the platform.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/PaintState.h"

using namespace gdi;

namespace {

thread_local HCURSOR t_cursor = nullptr;

constexpr std::uintptr_t kFirstStandard = 32512, kLastStandard = 32651;

bool IsStandard(HCURSOR c) {
    const auto v = reinterpret_cast<std::uintptr_t>(c);
    return v >= kFirstStandard && v <= kLastStandard;
}

// The window the calling thread's cursor shows over: the capture, else its window under the
// pointer.
HWND CursorWindow() {
    if (HWND c = GetCapture()) return c;
    POINT p{};
    GetCursorPos(&p);
    HWND under = WindowFromPoint(p);
    DWORD pid = 0;
    if (under && GetWindowThreadProcessId(under, &pid) == GetCurrentThreadId()) return under;
    return GetActiveWindow();
}

} // namespace

namespace gdi::paint {

bool CursorPicture(HICON cursor, win::CursorImage* out) {
    if (!cursor || IsStandard(cursor)) return false;
    Icon* icon = As<Icon>(cursor, Kind::Icon);
    if (!icon || !out) return false;
    const Bitmap* color = icon->color;
    const Bitmap* mask = icon->mask;
    const int w = color ? color->width : mask->width;
    // A mask without a colour bitmap holds the AND half above the XOR half.
    const int h = color ? color->height : mask->height / 2;
    bool alpha = false;
    if (color && color->bpp == 32)
        for (int y = 0; y < h && !alpha; ++y)
            for (int x = 0; x < w && !alpha; ++x)
                alpha = (PixelOf(color, x, y) >> 24) != 0;
    win::CursorImage c;
    c.standard = 0;
    c.width = w;
    c.height = h;
    c.hotX = int(icon->info.xHotspot);
    c.hotY = int(icon->info.yHotspot);
    c.pixels.resize(std::size_t(w) * std::size_t(std::max(0, h)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t p;
            if (alpha) {
                p = PixelOf(color, x, y); // 32-bit icons are premultiplied already
            } else {
                const bool hole = mask && (PixelOf(mask, x, y) & 0xFFFFFF) != 0;
                const std::uint32_t rgb =
                    color ? PixelOf(color, x, y) & 0xFFFFFF : (PixelOf(mask, x, y + h) & 0xFFFFFF);
                p = hole ? 0 : (0xFF000000u | rgb);
            }
            c.pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] = p;
        }
    *out = std::move(c);
    return true;
}

} // namespace gdi::paint

HCURSOR GetCursor() {
    return t_cursor;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = std::exchange(t_cursor, cursor);
    HWND over = CursorWindow();
    HWND root = over ? GetAncestor(over, GA_ROOT) : nullptr;
    auto be = root ? win::NativeBackendOf(root) : nullptr;
    if (!be) return old;
    win::CursorImage image;
    if (!cursor) {
        image.standard = 0; // no cursor: an empty picture
    } else if (!gdi::paint::CursorPicture(cursor, &image)) {
        image.standard = std::uint32_t(reinterpret_cast<std::uintptr_t>(cursor));
    }
    be->SetCursor(root, image);
    return old;
}
