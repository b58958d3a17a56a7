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

} // namespace user_detail
