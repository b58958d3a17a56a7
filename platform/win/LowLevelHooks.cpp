// Low-level keyboard and mouse hooks of the process, fed by the back end's raw input.
//
// Threading story: `lock` guards the hook list, the key state and the fallback; it is never held
// while a hook procedure runs or the back end is called. Raw events come from any thread (the
// back end's reader): the key state is updated and snapshotted under the lock, and the newest
// hook of the kind runs as a task on its installing thread with that snapshot, which GetKeyState
// answers from there. CallNextHookEx calls the next older hook of the kind on the same thread.
// `setup` serializes starting and stopping the raw input and the fallback (before `lock`).

#include "platform/win/WindowTable.h"

#include "platform/win/Clock.h"
#include "platform/win/Keyboard.h"
#include "platform/win/WinMediaKeys.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace win {

namespace {

struct LowLevelHook {
    int id = 0;
    HOOKPROC proc = nullptr;
    HHOOK handle = nullptr;
    std::shared_ptr<ThreadQueue> queue;
};

using KeyState = std::array<BYTE, 256>;

struct LowLevelState {
    std::mutex setup;
    std::mutex lock;
    std::vector<LowLevelHook> hooks; // newest last
    KeyState keys{};
    std::shared_ptr<WindowBackend> raw; // the back end whose raw input is on
    std::unique_ptr<MediaKeyCapture> fallback;
};
LowLevelState& LL() {
    static auto* s = new LowLevelState;
    return *s;
}

thread_local const BYTE* t_keys = nullptr;

int CountOf(int id) {
    auto& s = LL();
    return int(
        std::count_if(s.hooks.begin(), s.hooks.end(), [&](const LowLevelHook& h) { return h.id == id; }));
}

void SetKey(KeyState& k, UINT vk, bool down) {
    k[vk & 0xFF] = down ? 0x80 : 0;
    auto both = [&](UINT neutral, UINT l, UINT r) { k[neutral] = BYTE((k[l] | k[r]) & 0x80); };
    both(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    both(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    both(VK_MENU, VK_LMENU, VK_RMENU);
}

// Runs the newest hook of `id` with the event on its thread.
template <class Record> void Offer(int id, WPARAM msg, Record record, const KeyState& keys) {
    std::optional<LowLevelHook> newest;
    {
        std::lock_guard<std::mutex> g(LL().lock);
        for (auto it = LL().hooks.rbegin(); it != LL().hooks.rend(); ++it)
            if (it->id == id) {
                newest = *it;
                break;
            }
    }
    if (!newest) return;
    QueueTask(newest->queue, [h = *newest, msg, record, keys]() mutable {
        {
            std::lock_guard<std::mutex> g(LL().lock);
            const bool alive = std::any_of(LL().hooks.begin(), LL().hooks.end(),
                                           [&](const LowLevelHook& x) { return x.handle == h.handle; });
            if (!alive) return;
        }
        const BYTE* before = std::exchange(t_keys, keys.data());
        h.proc(HC_ACTION, msg, reinterpret_cast<LPARAM>(&record));
        t_keys = before;
    });
}

// Without raw input the keyboard hooks get the media keys through the back end's grabs; the
// capture runs on the installing thread, so the procedure is called right there.
std::unique_ptr<MediaKeyCapture> GrabMediaKeys() {
    std::vector<UINT> keys;
    for (UINT vk = kFirstMediaKey; vk <= kLastMediaKey; ++vk)
        keys.push_back(vk);
    return CaptureMediaKeys(keys, [](const MediaKeyEvent& e) {
        KeyState k{};
        if (e.modifiers & MOD_SHIFT) SetKey(k, VK_LSHIFT, true);
        if (e.modifiers & MOD_CONTROL) SetKey(k, VK_LCONTROL, true);
        if (e.modifiers & MOD_ALT) SetKey(k, VK_LMENU, true);
        if (e.modifiers & MOD_WIN) SetKey(k, VK_LWIN, true);
        const bool sys = (e.modifiers & MOD_ALT) && !(e.modifiers & MOD_CONTROL);
        KBDLLHOOKSTRUCT r;
        r.vkCode = e.vk;
        r.flags = (e.released ? LLKHF_UP : 0) | ((e.modifiers & MOD_ALT) ? LLKHF_ALTDOWN : 0);
        r.time = e.time;
        const WPARAM msg = e.released ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
        std::optional<LowLevelHook> newest;
        {
            std::lock_guard<std::mutex> g(LL().lock);
            for (auto it = LL().hooks.rbegin(); it != LL().hooks.rend(); ++it)
                if (it->id == WH_KEYBOARD_LL) {
                    newest = *it;
                    break;
                }
        }
        if (!newest) return false;
        const BYTE* before = std::exchange(t_keys, k.data());
        newest->proc(HC_ACTION, msg, reinterpret_cast<LPARAM>(&r));
        t_keys = before;
        return true; // the grab took the key whatever the answer
    });
}

} // namespace

HHOOK SetLowLevelHook(int id, HOOKPROC proc, HHOOK handle) {
    auto& s = LL();
    std::lock_guard<std::mutex> setup(s.setup);
    bool rawOn;
    {
        std::lock_guard<std::mutex> g(s.lock);
        rawOn = s.raw != nullptr;
    }
    if (!rawOn) {
        auto backend = GetWindowBackend();
        if (backend->StartRawInput()) {
            std::lock_guard<std::mutex> g(s.lock);
            s.raw = std::move(backend);
            rawOn = true;
        }
    }
    if (!rawOn) {
        if (id == WH_MOUSE_LL) return SetLastError(ERROR_NOT_SUPPORTED), nullptr;
        bool need;
        {
            std::lock_guard<std::mutex> g(s.lock);
            need = !s.fallback;
        }
        // Added first, so a key of the new grab finds the hook.
        {
            std::lock_guard<std::mutex> g(s.lock);
            s.hooks.push_back(LowLevelHook{id, proc, handle, CurrentQueue()});
        }
        if (need) {
            auto capture = GrabMediaKeys();
            std::lock_guard<std::mutex> g(s.lock);
            if (!capture) {
                std::erase_if(s.hooks, [&](const LowLevelHook& h) { return h.handle == handle; });
                return SetLastError(ERROR_ACCESS_DENIED), nullptr;
            }
            s.fallback = std::move(capture);
        }
        return handle;
    }
    std::lock_guard<std::mutex> g(s.lock);
    s.hooks.push_back(LowLevelHook{id, proc, handle, CurrentQueue()});
    return handle;
}

bool UnhookLowLevel(HHOOK hook) {
    auto& s = LL();
    std::lock_guard<std::mutex> setup(s.setup);
    std::shared_ptr<WindowBackend> stop;
    std::unique_ptr<MediaKeyCapture> ungrab;
    {
        std::lock_guard<std::mutex> g(s.lock);
        auto it = std::find_if(s.hooks.begin(), s.hooks.end(),
                               [&](const LowLevelHook& h) { return h.handle == hook; });
        if (it == s.hooks.end()) return false;
        s.hooks.erase(it);
        if (CountOf(WH_KEYBOARD_LL) == 0) ungrab = std::move(s.fallback);
        if (s.hooks.empty()) {
            stop = std::move(s.raw);
            s.keys = KeyState{};
        }
    }
    ungrab.reset();
    if (stop) stop->StopRawInput();
    return true;
}

bool CallNextLowLevel(HHOOK hook, int code, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    std::optional<LowLevelHook> next;
    {
        std::lock_guard<std::mutex> g(LL().lock);
        auto& hooks = LL().hooks;
        auto it =
            std::find_if(hooks.begin(), hooks.end(), [&](const LowLevelHook& h) { return h.handle == hook; });
        if (it == hooks.end()) return false;
        const int id = it->id;
        while (it != hooks.begin()) {
            --it;
            if (it->id == id) {
                next = *it;
                break;
            }
        }
    }
    *result = next ? next->proc(code, wParam, lParam) : 0;
    return true;
}

const BYTE* LowLevelKeyState() {
    return t_keys;
}

void DispatchRawInput(const RawInputEvent& e) {
    auto& s = LL();
    if (e.kind == RawInputEvent::Button) {
        MSLLHOOKSTRUCT r;
        r.time = e.time;
        WPARAM msg = 0;
        auto wheel = [&](UINT m, int delta) {
            msg = m;
            r.mouseData = DWORD(std::uint32_t(std::int32_t(delta)) << 16);
        };
        switch (e.button) {
        case 1:
            msg = WM_LBUTTONDOWN;
            break;
        case 2:
            msg = WM_MBUTTONDOWN;
            break;
        case 3:
            msg = WM_RBUTTONDOWN;
            break;
        case 4:
            wheel(WM_MOUSEWHEEL, WHEEL_DELTA);
            break;
        case 5:
            wheel(WM_MOUSEWHEEL, -WHEEL_DELTA);
            break;
        case 6:
            wheel(WM_MOUSEHWHEEL, -WHEEL_DELTA);
            break;
        case 7:
            wheel(WM_MOUSEHWHEEL, WHEEL_DELTA);
            break;
        case 8:
        case 9:
            msg = WM_XBUTTONDOWN;
            r.mouseData = DWORD(e.button == 8 ? 1 : 2) << 16; // XBUTTON1, XBUTTON2;
            break;
        default:
            return;
        }
        KeyState keys;
        {
            std::lock_guard<std::mutex> g(s.lock);
            keys = s.keys;
        }
        r.pt = GetWindowBackend()->PointerPosition();
        Offer(WH_MOUSE_LL, msg, r, keys);
        return;
    }
    const bool down = e.kind == RawInputEvent::KeyDown;
    KeyState keys;
    {
        std::lock_guard<std::mutex> g(s.lock);
        SetKey(s.keys, e.vk, down);
        keys = s.keys;
    }
    const bool alt = keys[VK_MENU] & 0x80, ctrl = keys[VK_CONTROL] & 0x80;
    const bool sys = alt && !ctrl;
    KBDLLHOOKSTRUCT r;
    r.vkCode = e.vk;
    r.scanCode = e.scanCode;
    r.flags = (down ? 0 : LLKHF_UP) | (alt ? LLKHF_ALTDOWN : 0);
    r.time = e.time;
    const WPARAM msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    Offer(WH_KEYBOARD_LL, msg, r, keys);
}

} // namespace win
