#pragma once
// A device context over pixels that someone else owns (a window's back buffer). The owner keeps
// the memory alive and unchanged in size while the DC exists; drawing reports what it touched so
// that the owner can present only those rectangles.

#include "platform/gdi/GdiTypes.h"

#include <memory>

namespace gdi {

class IExternalSurface {
public:
    virtual ~IExternalSurface() = default;
    // 32-bit top-down blue, green, red, alpha pixels; stride in bytes (at least width * 4).
    virtual std::uint8_t* Pixels() = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual int Stride() const = 0;
    // Called after drawing with the device rectangle that may have changed.
    virtual void Damaged(const RECT& r) {}
};

// A DC that draws into the surface; DeleteDC releases it. Its clip starts as the whole surface.
HDC CreateSurfaceDC(std::shared_ptr<IExternalSurface> surface);

// GetDC/ReleaseDC of a window go to the windowing layer once it registers here; until then (and
// for the null window) they give a screen DC without pixels.
struct WindowDCProvider {
    HDC (*get)(HWND wnd) = nullptr;
    int (*release)(HWND wnd, HDC dc) = nullptr;
};
void SetWindowDCProvider(const WindowDCProvider& provider);

} // namespace gdi
