// The update-region calls the controls use. A paint for a window with an update region goes
// through BeginPaint/EndPaint, which erases when due and validates, so the core stops asking
// for WM_PAINT; a paint asked for with nothing invalid takes the whole client area and erases
// it first.

#include "platform/vcl/ControlsInternal.h"

namespace vcl::paint {

void InvalidateWindow(HWND, const RECT*, bool) {}

void UpdateWindowNow(HWND) {}

bool Begin(HWND hwnd, PaintScope& scope) {
    RECT pending{};
    if (GetUpdateRect(hwnd, &pending, false)) {
        scope.dc = BeginPaint(hwnd, &scope.ps);
        if (!scope.dc) return false;
        scope.painting = true;
        scope.rect = scope.ps.rcPaint;
        return true;
    }
    scope.dc = GetDC(hwnd);
    if (!scope.dc) return false;
    GetClientRect(hwnd, &scope.rect);
    SendMessageW(hwnd, WM_ERASEBKGND, WPARAM(scope.dc), 0);
    return true;
}

void End(HWND hwnd, PaintScope& scope) {
    if (scope.painting) {
        EndPaint(hwnd, &scope.ps);
    } else if (scope.dc) {
        ReleaseDC(hwnd, scope.dc);
    }
    scope.dc = nullptr;
    scope.painting = false;
}

} // namespace vcl::paint
