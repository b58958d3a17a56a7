// The update-region calls the controls use, over what the windowing core has today: window DCs
// from GetDC. Invalidation and synchronous updates have nothing to act on until windows keep
// update regions; a paint takes the whole client area and erases it first, as BeginPaint does
// for an erase-pending window.

#include "platform/vcl/ControlsInternal.h"

namespace vcl::paint {

void InvalidateWindow(HWND, const RECT*, bool) {}

void UpdateWindowNow(HWND) {}

bool Begin(HWND hwnd, PaintScope& scope) {
    scope.dc = GetDC(hwnd);
    if (!scope.dc) return false;
    GetClientRect(hwnd, &scope.rect);
    SendMessageW(hwnd, WM_ERASEBKGND, WPARAM(scope.dc), 0);
    return true;
}

void End(HWND hwnd, PaintScope& scope) {
    if (scope.dc) ReleaseDC(hwnd, scope.dc);
    scope.dc = nullptr;
}

} // namespace vcl::paint
