// The caret and the thread hooks: both belong to the calling thread, so nothing here locks.

#include "platform/win/WindowTable.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace win {

namespace {

// The handle is a serial number in pointer form and must not be dereferenced.
struct Hook {
    int id = 0;
    HOOKPROC proc = nullptr;
    HHOOK handle = nullptr;
};

struct CaretAndHooks {
    CaretState caret;
    // A count, not a flag: 0 means shown, and each HideCaret needs its own ShowCaret. After two
    // hides of a shown caret it is 2, and one show leaves it hidden at 1.
    int caretHidden = 1;
    std::vector<Hook> hooks;
};
thread_local CaretAndHooks t_ch;
std::atomic<UINT> g_caretBlinkMs{530};
// Starts at 1 so that the first handle is not null. Thread hooks and low-level hooks draw from the
// same counter, so their handles differ.
std::atomic<std::uintptr_t> g_nextHook{1};

// Runs just the newest hook of the kind; older ones run when that procedure calls CallNextHookEx.
// any tells a missing hook from a procedure that returned 0.
LRESULT CallHooks(int id, int code, WPARAM wParam, LPARAM lParam, bool* any) {
    *any = false;
    for (auto it = t_ch.hooks.rbegin(); it != t_ch.hooks.rend(); ++it)
        if (it->id == id) {
            *any = true;
            // Nothing touches the iterator after the call, so the procedure may add or remove
            // hooks, itself included.
            return it->proc(code, wParam, lParam);
        }
    return 0;
}

bool HasHooks(int id) {
    for (auto& h : t_ch.hooks)
        if (h.id == id) return true;
    return false;
}

} // namespace

void CallWndProcHooks(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool fromThisThread) {
    if (t_ch.hooks.empty() || !HasHooks(WH_CALLWNDPROC)) return;
    // The structure lives on this stack frame, so a hook must not keep its address.
    CWPSTRUCT cwp{lParam, wParam, msg, hwnd};
    bool any;
    CallHooks(WH_CALLWNDPROC, HC_ACTION, fromThisThread ? 1 : 0, reinterpret_cast<LPARAM>(&cwp), &any);
}

void GetMessageHooks(MSG* msg, UINT remove) {
    if (t_ch.hooks.empty() || !HasHooks(WH_GETMESSAGE)) return;
    bool any;
    // The hook gets the caller's own MSG and can alter it in place; the hook's result is ignored.
    CallHooks(WH_GETMESSAGE, HC_ACTION, remove & PM_REMOVE, reinterpret_cast<LPARAM>(msg), &any);
}

CaretState GetCaret() {
    CaretState c = t_ch.caret;
    // The stored visible field is not kept up to date; the answer is worked out here from the
    // window and the hide count.
    c.visible = c.hwnd && t_ch.caretHidden == 0;
    return c;
}

void ForgetCaretWindow(HWND hwnd) {
    if (t_ch.caret.hwnd == hwnd) t_ch.caret = CaretState{};
}

} // namespace win

// ---- caret ----

BOOL CreateCaret(HWND hwnd, void*, int width, int height) {
    auto w = win::Need(hwnd);
    if (!w) return 0;
    if (!win::IsOwnThread(*w)) return SetLastError(ERROR_ACCESS_DENIED), 0;
    // A zero width or height becomes the thickness of a window border.
    win::t_ch.caret = win::CaretState{hwnd, width ? width : GetSystemMetrics(SM_CXBORDER),
                                      height ? height : GetSystemMetrics(SM_CYBORDER), POINT{}, false};
    win::t_ch.caretHidden = 1; // a new caret starts hidden
    return 1;
}

BOOL DestroyCaret() {
    if (!win::t_ch.caret.hwnd) return 0;
    win::t_ch.caret = win::CaretState{};
    win::t_ch.caretHidden = 1;
    return 1;
}

BOOL ShowCaret(HWND hwnd) {
    // Showing a caret that is already visible fails, which keeps the count from going below 0.
    if (!win::t_ch.caret.hwnd || (hwnd && hwnd != win::t_ch.caret.hwnd) || win::t_ch.caretHidden == 0)
        return 0;
    --win::t_ch.caretHidden;
    return 1;
}

BOOL HideCaret(HWND hwnd) {
    if (!win::t_ch.caret.hwnd || (hwnd && hwnd != win::t_ch.caret.hwnd)) return 0;
    ++win::t_ch.caretHidden;
    return 1;
}

BOOL SetCaretPos(int x, int y) {
    if (!win::t_ch.caret.hwnd) return 0;
    win::t_ch.caret.pos = POINT{x, y};
    return 1;
}

BOOL GetCaretPos(POINT* pt) {
    if (!pt || !win::t_ch.caret.hwnd) return 0;
    *pt = win::t_ch.caret.pos;
    return 1;
}

UINT GetCaretBlinkTime() {
    return win::g_caretBlinkMs.load();
}

BOOL SetCaretBlinkTime(UINT ms) {
    win::g_caretBlinkMs.store(ms);
    return 1;
}

// ---- hooks ----

HHOOK SetWindowsHookExW(int id, HOOKPROC proc, HINSTANCE, DWORD threadId) {
    // Low-level hooks take thread id 0 and are kept elsewhere, under a handle drawn here.
    if (proc && threadId == 0 && (id == WH_KEYBOARD_LL || id == WH_MOUSE_LL))
        return win::SetLowLevelHook(id, proc, reinterpret_cast<HHOOK>(win::g_nextHook.fetch_add(1)));
    // Other hooks go into the calling thread's list, so the id must be 0 or that thread's own.
    if (!proc || (threadId && threadId != GetCurrentThreadId()))
        return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    if (id != WH_CALLWNDPROC && id != WH_GETMESSAGE && id != WH_MSGFILTER)
        return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    win::Hook h{id, proc, reinterpret_cast<HHOOK>(win::g_nextHook.fetch_add(1))};
    win::t_ch.hooks.push_back(h); // the newest is called first
    return h.handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    auto it = std::find_if(win::t_ch.hooks.begin(), win::t_ch.hooks.end(),
                           [&](const win::Hook& h) { return h.handle == hook; });
    if (it == win::t_ch.hooks.end())
        return win::UnhookLowLevel(hook) ? 1 : (SetLastError(ERROR_INVALID_HOOK_HANDLE), 0);
    win::t_ch.hooks.erase(it);
    return 1;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    auto it = std::find_if(win::t_ch.hooks.begin(), win::t_ch.hooks.end(),
                           [&](const win::Hook& h) { return h.handle == hook; });
    if (it == win::t_ch.hooks.end()) {
        // Stays 0 when the low-level side leaves it unset.
        LRESULT r = 0;
        win::CallNextLowLevel(hook, code, wParam, lParam, &r);
        return r;
    }
    const int id = it->id;
    // The next older hook of the same kind.
    while (it != win::t_ch.hooks.begin()) {
        // Older hooks lie toward the front. With A (WH_GETMESSAGE), B (WH_CALLWNDPROC) and C
        // (WH_GETMESSAGE) installed in that order, C passes on to A and B is skipped.
        --it;
        if (it->id == id) return it->proc(code, wParam, lParam);
    }
    return 0;
}

BOOL CallMsgFilterW(MSG* msg, int code) {
    bool any;
    const LRESULT r = win::CallHooks(WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(msg), &any);
    // 1 means that a filter hook exists and returned nonzero; without a hook the message is not
    // filtered.
    return any && r ? 1 : 0;
}
