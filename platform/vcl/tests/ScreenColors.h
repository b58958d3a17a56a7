#pragma once
// Colours as a test X server's screen pixels read them (0xRRGGBB).

#include "platform/gdi/GdiTypes.h"
#include "platform/vcl/Colors.h"

#include <cstdint>

inline std::uint32_t ScreenPixel(COLORREF v) {
    return (std::uint32_t(GetRValue(v)) << 16) | (std::uint32_t(GetGValue(v)) << 8) | GetBValue(v);
}

inline std::uint32_t ScreenRgb(TColor c) {
    return ScreenPixel(ColorToRGB(c));
}
