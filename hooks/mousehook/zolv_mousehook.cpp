// zolv_mousehook: turns of the mouse wheel, wherever the pointer is, to the window that enabled
// it: wParam the record's mouseData (the signed delta in its high word). The window decides by
// the pointer position whether to take a turn.

#include "hooks/common/HookLibrary.h"

namespace {

struct MouseWheel {
    static constexpr const WideChar* kMessageName = u"ZOLV3:MouseHookMessage";
    static constexpr const WideChar* kShareName = u"ZOLV3:MouseHookShare";
    static constexpr int kKind = WH_MOUSE_LL;
    static LRESULT Proc(int code, WPARAM wParam, LPARAM lParam);
};
using THook = zolvhook::THook<MouseWheel>;

LRESULT MouseWheel::Proc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == WM_MOUSEWHEEL) {
        const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
        if (THook::Send(WPARAM(m->mouseData), 0, 100)) return -1;
    }
    return THook::Next(code, wParam, lParam);
}

struct Start {
    Start() { THook::Initialize(); }
} g_start;

} // namespace

extern "C" __attribute__((visibility("default"))) BOOL ZOLVMouseHook(BOOL enable, HWND window,
                                                                     UINT* message) {
    return THook::Export(enable, window, message);
}
