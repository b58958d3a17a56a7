#pragma once
// Internal: what the control sources share — the process-wide control state (capture, mouse,
// drag), the size check, and the paint calls of the windowing core that the controls use.

#include "platform/vcl/Controls.h"

namespace vcl {

// Runs the constraints, CanResize and AutoSize on a new size; false when it must not change.
bool CheckNewSize(TControl* control, Integer& newWidth, Integer& newHeight);
void SetMouseControl(TControl* control);
// A control going away: no global state may point at it afterwards.
void ForgetControl(TControl* control);
// A control hidden: it is no longer under the pointer nor holding the capture.
void ForgetHidden(TControl* control);
// The standard cursor number (IDC_*) of a cursor; 0 for none.
std::uint32_t CursorToStandard(TCursor cursor);
void ShowCursorFor(HWND hwnd, TCursor cursor);
// The screen's cursor over the whole application (crDefault: each control's own).
void SetScreenCursor(TCursor cursor);
TCursor ScreenCursor();
// The drag manager's capture window (the key messages of a drag go there).
bool IsDragWindow(HWND hwnd);
// A control going away: a drag of it ends, a drag over it forgets it.
void ForgetDragControl(TControl* control);
// The window goes: the control canvases holding its DC give it back.
void FreeDeviceContexts(HWND hwnd);

namespace paint {
// The update-region calls of the windowing core's painting half.
void InvalidateWindow(HWND hwnd, const RECT* r, bool erase);
void UpdateWindowNow(HWND hwnd);
// A WM_PAINT without a DC: the window's paint DC and the rectangle to paint.
struct PaintScope {
    HDC dc = nullptr;
    RECT rect{};
    PAINTSTRUCT ps{};
};
bool Begin(HWND hwnd, PaintScope& scope);
void End(HWND hwnd, PaintScope& scope);
} // namespace paint

} // namespace vcl
