/*
 * Draws through a memory DC and exposes the bitmap's bits directly, so tests can set and read
 * pixels without GetDIBits. At and Fill assume 32 bits a pixel, and row 0 is the top only when
 * topDown is set.
 */
#pragma once
// A 32-bit top-down DIB section selected into its own memory DC, for pixel tests.

#include "platform/gdi/Gdi.h"

#include <cstdint>

namespace zolv::gditest {

struct Dib {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    std::uint32_t* px = nullptr;
    int w = 0, h = 0;
    Dib(int width, int height, int bpp = 32, bool topDown = true) : w(width), h(height) {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = topDown ? -height : height;
        bi.bmiHeader.biBitCount = WORD(bpp);
        void* bits = nullptr;
        bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        px = static_cast<std::uint32_t*>(bits);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bmp);
    }
    ~Dib() {
        // The old bitmap goes back first, since a bitmap still selected into a DC can't be
        // deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;
    std::uint32_t& At(int x, int y) { return px[y * w + x]; }
    void Fill(std::uint32_t v) {
        for (int i = 0; i < w * h; ++i)
            px[i] = v;
    }
};

} // namespace zolv::gditest
