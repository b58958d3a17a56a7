// DoDragDrop: the modal loop of a drag. It follows the desktop's pointer and buttons (so it
// works on a thread without windows), asks the source whether to go on, and moves the drag
// between our registered targets; away from our windows the drag is offered to other programs.

#include "platform/com/OleInternal.h"

#include "platform/com/OleExternal.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"

#include <chrono>
#include <climits>
#include <thread>

namespace {

DWORD KeyState() {
    DWORD k = 0;
    if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) k |= MK_LBUTTON;
    if (GetAsyncKeyState(VK_RBUTTON) & 0x8000) k |= MK_RBUTTON;
    if (GetAsyncKeyState(VK_MBUTTON) & 0x8000) k |= MK_MBUTTON;
    if (GetAsyncKeyState(VK_SHIFT) & 0x8000) k |= MK_SHIFT;
    if (GetAsyncKeyState(VK_CONTROL) & 0x8000) k |= MK_CONTROL;
    if (GetAsyncKeyState(VK_MENU) & 0x8000) k |= MK_ALT;
    return k;
}

// The target the drag is over, with the thread it is called on.
struct Current {
    HWND window = nullptr;
    ComPtr<IDropTarget> target;
    DWORD thread = 0;
    HWND relay = nullptr;
    DWORD effect = DROPEFFECT_NONE;

    void Enter(IDataObject* data, DWORD keys, POINT pt, DWORD ok) {
        DWORD e = ok;
        ComPtr<IDropTarget> t = target;
        ComPtr<IDataObject> d(data);
        if (FAILED(com::CallTarget(thread, relay, [&] {
                t->DragEnter(d.Get(), keys, POINTL{pt.x, pt.y}, &e);
            })))
            e = DROPEFFECT_NONE;
        effect = e & (ok | DROPEFFECT_SCROLL);
    }
    void Over(DWORD keys, POINT pt, DWORD ok) {
        DWORD e = ok;
        ComPtr<IDropTarget> t = target;
        if (FAILED(com::CallTarget(thread, relay, [&] { t->DragOver(keys, POINTL{pt.x, pt.y}, &e); })))
            e = DROPEFFECT_NONE;
        effect = e & (ok | DROPEFFECT_SCROLL);
    }
    void Leave() {
        if (!target) return;
        ComPtr<IDropTarget> t = std::move(target);
        com::CallTarget(thread, relay, [&] { t->DragLeave(); });
        window = nullptr;
        effect = DROPEFFECT_NONE;
    }
    DWORD Drop(IDataObject* data, DWORD keys, POINT pt, DWORD ok) {
        DWORD e = effect & ok;
        ComPtr<IDropTarget> t = std::move(target);
        ComPtr<IDataObject> d(data);
        if (FAILED(com::CallTarget(thread, relay, [&] { t->Drop(d.Get(), keys, POINTL{pt.x, pt.y}, &e); })))
            e = DROPEFFECT_NONE;
        window = nullptr;
        return e & ok;
    }
};

// Drag-over is repeated this often even when nothing moves, so targets can scroll.
constexpr DWORD kOverRepeatMs = 50;
constexpr DWORD kPollMs = 10;

} // namespace

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) {
    if (!data || !source || !effect) return E_INVALIDARG;
    *effect = DROPEFFECT_NONE;
    // The loop has the pointer, as a capture would give it: no window sees the release first.
    win::BeginPointerDrag();
    const rtl::ScopeExit pointerDrag([] { win::EndPointerDrag(); });
    ComPtr<IDataObject> keepData(data);
    ComPtr<IDropSource> keepSource(source);
    Current cur;
    com::ExternalDrag external(data, okEffects);
    POINT lastPt{INT32_MIN, INT32_MIN};
    DWORD lastKeys = ~0u;
    auto lastOver = std::chrono::steady_clock::now();
    for (;;) {
        const BOOL escape = (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
        const DWORD keys = KeyState();
        POINT pt{};
        GetCursorPos(&pt);
        const HRESULT go = source->QueryContinueDrag(escape, keys);
        if (go == DRAGDROP_S_DROP) {
            if (cur.target && (cur.effect & okEffects)) {
                *effect = cur.Drop(data, keys, pt, okEffects);
                return DRAGDROP_S_DROP;
            }
            cur.Leave();
            if (external.Over()) {
                *effect = external.Drop();
                return *effect ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
            }
            external.Cancel();
            return DRAGDROP_S_CANCEL;
        }
        if (go != S_OK) {
            cur.Leave();
            external.Cancel();
            return go == DRAGDROP_S_CANCEL ? DRAGDROP_S_CANCEL : go;
        }
        HWND window = nullptr;
        ComPtr<IDropTarget> target;
        DWORD thread = 0;
        HWND relay = nullptr;
        const bool ours = WindowFromPoint(pt) != nullptr;
        com::FindRegisteredTarget(pt, &window, &target, &thread, &relay);
        const auto now = std::chrono::steady_clock::now();
        if (window != cur.window || (target && IdentityOf(target.Get()) != IdentityOf(cur.target.Get()))) {
            cur.Leave();
            if (target) {
                cur.window = window;
                cur.target = target;
                cur.thread = thread;
                cur.relay = relay;
                cur.Enter(data, keys, pt, okEffects);
                lastOver = now;
            }
        } else if (cur.target && (pt.x != lastPt.x || pt.y != lastPt.y || keys != lastKeys ||
                                  now - lastOver >= std::chrono::milliseconds(kOverRepeatMs))) {
            cur.Over(keys, pt, okEffects);
            lastOver = now;
        }
        DWORD shown = cur.effect;
        if (!ours)
            shown = external.Move(pt, keys);
        else
            external.Away();
        source->GiveFeedback(shown & ~DROPEFFECT_SCROLL);
        lastPt = pt;
        lastKeys = keys;
        // The desktop's pointer is polled in real time (a test's fake clock must not stop a drag).
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
}
