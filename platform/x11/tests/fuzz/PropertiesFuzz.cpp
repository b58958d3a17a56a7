// Fuzzes the readers of properties other X clients set (the window manager, a desktop's
// settings daemon): RESOURCE_MANAGER for the screen's dpi, _NET_CURRENT_DESKTOP with
// _NET_WORKAREA for the work area, WM_STATE with _NET_WM_STATE for a window's state. The first
// byte picks the property, the second splits the rest between the two of a pair. A crash or a
// sanitizer report is a finding (a desktop number near 2^28 read past the work areas).

#include "platform/x11/X11Pixels.h"

#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t* body = data + 2;
    const std::size_t n = size - 2;
    const std::size_t split = std::size_t(data[1]) * n / 255;
    const std::vector<std::uint8_t> first(body, body + split), second(body + split, body + n);
    switch (data[0] % 3) {
    case 0:
        (void)x11::ScreenDpi(std::string_view(reinterpret_cast<const char*>(body), n), 1920, int(data[1]));
        break;
    case 1: {
        RECT r;
        (void)x11::WorkAreaOfProperties(first, second, r);
        break;
    }
    default:
        (void)x11::StateOfProperties(first, second, 301, 302, 303);
        break;
    }
    return 0;
}
