// The update-region calls the controls use, over the graphics layer's painting: invalidation
// records into the window's update region, an update paints what waits now, and a paint runs
// between BeginPaint and EndPaint on a DC confined to the update region (erased first when the
// invalidation asked for it).

#include "platform/vcl/ControlsInternal.h"

namespace vcl::paint {

void InvalidateWindow(HWND hwnd, const RECT* r, bool erase) {
    InvalidateRect(hwnd, r, erase ? 1 : 0);
}

void UpdateWindowNow(HWND hwnd) {
    UpdateWindow(hwnd);
}

bool Begin(HWND hwnd, PaintScope& scope) {
    scope.ps = PAINTSTRUCT{};
    scope.dc = BeginPaint(hwnd, &scope.ps);
    if (!scope.dc) return false;
    scope.rect = scope.ps.rcPaint;
    return true;
}

void End(HWND hwnd, PaintScope& scope) {
    if (scope.dc) EndPaint(hwnd, &scope.ps);
    scope.dc = nullptr;
}

} // namespace vcl::paint
