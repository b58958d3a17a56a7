#pragma once
// Work of the X11 back end without a server: premultiplied pictures to what an X window shows,
// masks of a picture as rectangles for SHAPE, and the readers of properties other clients (the
// window manager) set, which may hold anything.

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace x11 {

// Copies a rectangle of premultiplied BGRA pixels (stride in pixels) to `out` (row length `outStride`):
// `Opaque` drops alpha (a 24-bit window shows the colour as it is), `Unpremultiplied` gives the
// colour of pixels at alpha >= 128 divided by their alpha (a layered window without a compositor
// shows them opaque, the rest is cut away by the shape), `Premultiplied` copies (a 32-bit window
// under a compositor).
enum class PixelMode { Opaque, Unpremultiplied, Premultiplied };
void ConvertRect(const std::uint32_t* src, int srcStride, const RECT& r, PixelMode mode, std::uint32_t* out,
                 int outStride);

// Which pixels of a picture a shape keeps.
struct Mask {
    enum Kind { AlphaAbove0, AlphaAtLeast128, NotColorKey } kind = AlphaAbove0;
    std::uint32_t key = 0; // 0x00RRGGBB for NotColorKey
    bool Keeps(std::uint32_t p) const {
        switch (kind) {
        case AlphaAbove0:
            return (p >> 24) != 0;
        case AlphaAtLeast128:
            return (p >> 24) >= 128;
        default:
            return (p & 0xFFFFFF) != key;
        }
    }
};

// The rectangles (window coordinates, bands of equal rows merged) of the pixels of a picture that
// `keep` keeps.
std::vector<RECT> MaskRects(const std::uint32_t* pixels, int width, int height, int stride, const Mask& keep);

// A hash of which pixels `keep` keeps, so a mask is rebuilt only when it changed.
std::uint64_t MaskHash(const std::uint32_t* pixels, int width, int height, int stride, const Mask& keep);

// The screen's pixels per inch: Xft.dpi of the resource database (`resources`, the root's
// RESOURCE_MANAGER text) when it gives one, else the screen's own size when that says a
// high-density screen (at least 144; a server started with -dpi 192 and no desktop settings),
// else 96. Ordinary screens stay at 96 (Xvfb's own size says 100).
UINT ScreenDpi(std::string_view resources, int widthPixels, int widthMillimetres);

// The work area from the root's _NET_CURRENT_DESKTOP and _NET_WORKAREA (CARDINAL/32 as fetched,
// native byte order): the current desktop's x, y, width, height; the first desktop's when the
// current one is not in the list; false without one.
bool WorkAreaOfProperties(const std::vector<std::uint8_t>& currentDesktop,
                          const std::vector<std::uint8_t>& workArea, RECT& out);

// What a window manager made of a window, from its WM_STATE and _NET_WM_STATE (as fetched) and
// the atoms of the three _NET_WM_STATE members that count.
enum class ManagedState { Normal, Minimized, Maximized, InBetween };
ManagedState StateOfProperties(const std::vector<std::uint8_t>& wmState,
                               const std::vector<std::uint8_t>& netState, std::uint32_t maximizedVert,
                               std::uint32_t maximizedHorz, std::uint32_t hidden);

} // namespace x11
