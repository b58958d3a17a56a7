// A program with one window on $DISPLAY running its message loop; it says "ready" once shown
// and "quit" when its loop ended. Tests stop the X server under it.

#include "platform/x11/X11Backend.h"

#include "platform/win/WinUser.h"

#include <cstdio>

int main() {
    if (!x11::InstallBackendFromEnvironment()) return 3;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"ZolvLostTest";
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(0, u"ZolvLostTest", u"lost", WS_POPUP, 10, 10, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
    if (!h) return 4;
    ShowWindow(h, SW_SHOW);
    std::printf("ready\n");
    std::fflush(stdout);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    // Whatever the program still does with its windows is harmless now.
    SetWindowPos(h, nullptr, 20, 20, 50, 50, SWP_NOZORDER);
    DestroyWindow(h);
    std::printf("quit\n");
    return 0;
}
