// A program with a published window on $DISPLAY that enables a hook library for it: `client keys`
// or `client mouse`, optionally the answer its window gives. It prints "ready <result of the
// enable>" and then "msg <wParam> <lParam>" (hexadecimal) for each message the library sends.

#include "platform/x11/X11Backend.h"

#include "platform/win/WinUser.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

UINT g_message = 0;
LRESULT g_answer = 0;

LRESULT Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (g_message && msg == g_message) {
        std::printf("msg %lx %lx\n", static_cast<unsigned long>(w), static_cast<unsigned long>(l));
        std::fflush(stdout);
        return g_answer;
    }
    return DefWindowProcW(h, msg, w, l);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool keys = std::strcmp(argv[1], "keys") == 0;
    if (argc > 2) g_answer = std::atol(argv[2]);
    if (!x11::InstallBackendFromEnvironment()) return 3;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = u"ZolvHookClient";
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(0, u"ZolvHookClient", u"hook client", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
    if (!h) return 4;
    const std::string lib =
        std::string(ZOLV_DIST_DIR) + (keys ? "/System/zolv_mediakeys.so" : "/System/zolv_mousehook.so");
    void* so = dlopen(lib.c_str(), RTLD_NOW);
    if (!so) return 5;
    using Export = BOOL (*)(BOOL, HWND, UINT*);
    auto hook = reinterpret_cast<Export>(dlsym(so, keys ? "ZOLVKeyboardHook" : "ZOLVMouseHook"));
    if (!hook) return 6;
    const BOOL on = hook(1, h, &g_message);
    std::printf("ready %d\n", on);
    std::fflush(stdout);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    hook(0, nullptr, nullptr);
    return 0;
}
