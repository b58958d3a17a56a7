// zolv_mediakeys: the eighteen browser and media keys (0xA6..0xB7), wherever the focus is, to
// the window that enabled it: wParam 1 for a release, lParam the key with the modifiers held.

#include "hooks/common/HookLibrary.h"

namespace {

struct MediaKeys {
    static constexpr const WideChar* kMessageName = u"ZOLV3:KeyboardHookMessage";
    static constexpr const WideChar* kShareName = u"ZOLV3:KeyboardHookShare";
    static constexpr int kKind = WH_KEYBOARD_LL;
    static LRESULT Proc(int code, WPARAM wParam, LPARAM lParam);
};
using THook = zolvhook::THook<MediaKeys>;

bool Down(int vk) {
    return GetKeyState(vk) < 0;
}

LRESULT MediaKeys::Proc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        if (k->vkCode - 0xA6u < 18u) {
            LPARAM value = LPARAM(k->vkCode);
            if (Down(VK_CONTROL)) value |= 0x4000;
            if (Down(VK_SHIFT)) value |= 0x2000;
            if (Down(VK_LWIN) || Down(VK_RWIN)) value |= 0x10000;
            if (Down(VK_MENU)) value |= 0x8000;
            const WPARAM released = (wParam == WM_KEYUP || wParam == WM_SYSKEYUP) ? 1 : 0;
            if (THook::Send(released, value, 1000)) return -1;
        }
    }
    return THook::Next(code, wParam, lParam);
}

struct Start {
    Start() { THook::Initialize(); }
} g_start;

} // namespace

extern "C" __attribute__((visibility("default"))) BOOL ZOLVKeyboardHook(BOOL enable, HWND window,
                                                                        UINT* message) {
    return THook::Export(enable, window, message);
}
