// How the C visualization modules paint the device context they are handed: through the
// platform's drawing calls, as a module on Linux links them.
#include "platform/gdi/Gdi.h"

#include <cstdint>

extern "C" void LegacyFixturePaint(void* dc, int32_t width, int32_t height, uint32_t rgb) {
    if (!dc || width <= 0 || height <= 0) return;
    HBRUSH brush = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    const RECT rect{0, 0, width, height};
    FillRect(static_cast<HDC>(dc), &rect, brush);
    DeleteObject(brush);
}
