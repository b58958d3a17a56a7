#pragma once
// The window class every standard control registers: double clicks, the parent's DC, one pointer
// of extra bytes for its record, the arrow cursor.

#include "platform/gdi/Painting.h"
#include "platform/win/WinUser.h"

namespace user_detail {

inline bool RegisterControlClass(WNDPROC proc, LPCWSTR name) {
    WNDCLASSW wc;
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = sizeof(void*);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    return RegisterClassW(&wc) != 0;
}

// WM_PAINT paints between BeginPaint and EndPaint; WM_PRINTCLIENT (or a WM_PAINT naming a DC)
// paints on the DC it hands over.
template <class Paint> LRESULT PaintOwnOrGivenDC(HWND h, UINT msg, WPARAM wParam, Paint&& paint) {
    PAINTSTRUCT ps;
    const bool own = msg == WM_PAINT && !wParam;
    HDC dc = own ? BeginPaint(h, &ps) : reinterpret_cast<HDC>(wParam);
    paint(dc);
    if (own) EndPaint(h, &ps);
    return 0;
}

} // namespace user_detail
