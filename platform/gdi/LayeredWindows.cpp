// Layered-window pictures and window regions: the graphics side of windows, handed to the
// windowing core (platform/win) which moves the window and gives the picture to its back end.
//
// Threading: the region table is guarded by its own lock; UpdateLayeredWindow runs on the
// window's owner thread like any window call.

#include "platform/gdi/Gdi.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <map>
#include <mutex>

namespace {

std::mutex g_regionLock;
std::map<HWND, HRGN>& Regions() {
    static auto* regions = new std::map<HWND, HRGN>;
    return *regions;
}

// Drops regions of windows that are gone (lock held).
void ForgetDeadWindowsLocked() {
    auto& r = Regions();
    for (auto it = r.begin(); it != r.end();) {
        if (!IsWindow(it->first)) {
            DeleteObject(it->second);
            it = r.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

BOOL UpdateLayeredWindow(HWND wnd, HDC, const POINT* dstPoint, const SIZE* size, HDC src,
                         const POINT* srcPoint, COLORREF, const BLENDFUNCTION* blend, DWORD flags) {
    if (!IsWindow(wnd) || !(GetWindowLongW(wnd, GWL_EXSTYLE) & WS_EX_LAYERED) || !src || !size ||
        !(flags & ULW_ALPHA) || size->cx <= 0 || size->cy <= 0)
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    HBITMAP bmp = static_cast<HBITMAP>(GetCurrentObject(src, OBJ_BITMAP));
    BITMAP bm{};
    if (!bmp || !GetObjectW(bmp, sizeof(bm), &bm)) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    POINT sp = srcPoint ? *srcPoint : POINT{};
    LPtoDP(src, &sp, 1);
    if (sp.x < 0 || sp.y < 0 || sp.x + size->cx > bm.bmWidth || sp.y + size->cy > std::abs(bm.bmHeight))
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    // The whole source as 32-bit top-down rows, then the part asked for.
    const int w = bm.bmWidth, h = std::abs(bm.bmHeight);
    std::vector<std::uint32_t> all(std::size_t(w) * std::size_t(h));
    BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biBitCount = 32;
    GdiFlush();
    if (!GetDIBits(src, bmp, 0, UINT(h), all.data(), &info, DIB_RGB_COLORS))
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    win::LayeredSurface surface;
    surface.width = size->cx;
    surface.height = size->cy;
    surface.alpha = blend ? blend->SourceConstantAlpha : 255;
    surface.pixels.resize(std::size_t(size->cx) * std::size_t(size->cy));
    for (int y = 0; y < size->cy; ++y)
        std::copy_n(all.data() + std::size_t(sp.y + y) * w + sp.x, size->cx,
                    surface.pixels.data() + std::size_t(y) * size->cx);
    RECT now{};
    GetWindowRect(wnd, &now);
    const POINT at = dstPoint ? *dstPoint : POINT{now.left, now.top};
    return win::PresentLayeredWindow(wnd, at.x, at.y, surface) ? 1 : 0;
}

int SetWindowRgn(HWND wnd, HRGN rgn, BOOL) {
    if (!IsWindow(wnd)) return 0;
    std::lock_guard<std::mutex> g(g_regionLock);
    ForgetDeadWindowsLocked();
    auto& r = Regions();
    auto it = r.find(wnd);
    if (it != r.end()) {
        if (it->second != rgn) DeleteObject(it->second);
        r.erase(it);
    }
    if (rgn) r[wnd] = rgn;
    return 1;
}

int GetWindowRgn(HWND wnd, HRGN rgn) {
    std::lock_guard<std::mutex> g(g_regionLock);
    auto& r = Regions();
    auto it = r.find(wnd);
    if (it == r.end() || !IsWindow(wnd) || !rgn) return ERROR;
    return CombineRgn(rgn, it->second, nullptr, RGN_COPY);
}
