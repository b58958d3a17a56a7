#pragma once
// Internal to platform/win: the window table and the window tree behind WinUser.h, shared by
// Windows.cpp (classes, creation, routing), WindowTree.cpp (tree and z-order), WindowPos.cpp
// (positions, states, the non-client area), Desktop.cpp (monitors, settings, back-end events)
// and WindowProps.cpp.
//
// Threading: one mutex (`Table::lock`) guards the table, every window record's fields and the
// tree links (`parentRec`, `children`, `topLevel`, `messageOnly`). It is taken before any queue
// lock and never held while a window procedure or the back end runs. A record stays in the
// table as long as it is linked into the tree, so raw links are valid while the lock is held.

#include "platform/win/MessageQueue.h"
#include "platform/win/RemoteWindows.h"
#include "platform/win/Threads.h"
#include "platform/win/WindowBackend.h"

#include <atomic>
#include <functional>
#include <map>
#include <vector>

namespace win {

struct WindowClass {
    UnicodeString name;
    UnicodeString menuName;
    ATOM atom = 0;
    WNDCLASSEXW info;
    int windows = 0;
};

struct Table {
    std::mutex lock;
    std::map<std::uint32_t, std::shared_ptr<Window>> windows; // by number: creation order
    std::uint32_t next = 1;
    std::map<UnicodeString, std::shared_ptr<WindowClass>> classes; // by folded name
    ATOM nextClassAtom = 0xC000;
    std::atomic<RemoteWindowRouter*> router{nullptr};
    // Sibling lists of the windows without a parent, topmost first.
    std::vector<Window*> topLevel;
    std::vector<Window*> messageOnly;
    int defaultPlacements = 0; // CW_USEDEFAULT cascade step
    // The 32-bit keys of this process's published windows (IpcWindowKeys.h). A leaf lock of its
    // own, so that lookups under `lock` may resolve keys.
    std::mutex keyLock;
    std::map<std::uint32_t, HWND> keys;
};
Table& T();

// Runs `read` under the table's lock and hands back what it returned: a copy of a window's fields
// to use once the lock is given back (a window procedure or the back end may not run under it).
template <class F> auto Snapshot(F&& read) {
    std::lock_guard<std::mutex> g(T().lock);
    return read();
}

// The local window a key names, or the handle itself when it is no key of ours.
HWND CanonicalHandle(HWND h);
// Files (key != 0) or drops (key 0) the key of a local window.
void SetLocalWindowKey(HWND hwnd, std::uint32_t key);

std::uint32_t NumberOf(HWND h);
// The record of a local window (lock held); null when there is none.
Window* FindLocked(HWND hwnd);
std::shared_ptr<Window> Need(HWND hwnd); // sets ERROR_INVALID_WINDOW_HANDLE when missing
inline bool IsOwnThread(const Window& w) {
    return w.tid == GetCurrentThreadId();
}

// ---- Tree (WindowTree.cpp; lock held) ----
std::vector<Window*>& SiblingsLocked(Window& w);
// Links `w` under `parent` (null: top level or message-only, by w.messageOnly) at the top of
// its band; unlinks it first when it is linked.
void LinkLocked(Window& w, Window* parent);
void UnlinkLocked(Window& w);
bool IsDescendantLocked(const Window& w, const Window& ancestor);
// The top-level window at the root of w's parent chain.
Window* RootLocked(Window& w);
// Places `w` among its siblings per an insert-after value (HWND_TOP, HWND_BOTTOM,
// HWND_TOPMOST, HWND_NOTOPMOST or a sibling), keeping the topmost band and, for top-level
// windows, owned windows above their owner (moved with it unless `ownerZOrder` is false).
// True when the order or the topmost state changed; the windows whose topmost state changed
// are added to `topmostChanged` when given.
bool RestackLocked(Window& w, HWND insertAfter, bool ownerZOrder,
                   std::vector<HWND>* topmostChanged = nullptr);
// The native window that ends up right above `w` (for the back end's restack).
StackPlace NativePlaceLocked(Window& w);
// The window's rectangle in screen pixels, and the screen position of its client origin.
RECT ScreenRectLocked(const Window& w);
POINT ClientOriginLocked(const Window& w);

// ---- Positions and non-client area (WindowPos.cpp) ----
// The frame a window's styles give it (left, top, right, bottom insets).
RECT FrameInsets(DWORD style, DWORD exStyle, bool menu, const DesktopSettings& s);
// A window manager came or went: captioned top-level windows with the default frame take the
// frame they need now (the manager's or their own), each on its own thread, the client area
// staying where it is on the screen.
void ReframeForWindowManager();
// Sends WM_NCCALCSIZE and stores the client rectangle (owner thread, no lock).
void RecalcClient(const std::shared_ptr<Window>& w);
// Default handling of the position, state and non-client messages; false when `msg` is not one.
bool DefPositionMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Gives a shown top-level window its native window when it has none yet (owner thread).
bool EnsureNativeWindow(const std::shared_ptr<Window>& w);
void DestroyNativeWindow(Window& w);
// Tells the back end of a style, owner or title change (owner thread, no lock).
void ForwardStyle(const std::shared_ptr<Window>& w);
// What the window manager did, on the owner thread: the window follows (and is told by the
// usual messages) without the change going back down, unless a WM_WINDOWPOSCHANGING handler
// rewrote it.
void ApplyNativeConfigure(HWND hwnd, const RECT& screenRect);
void ApplyNativeState(HWND hwnd, NativeState state);
void ApplyNativeMoveSize(HWND hwnd, bool begin, MoveResize how);
// The normal position of CW_USEDEFAULT windows.
void DefaultPlacement(DWORD style, HWND owner, int* x, int* y, int* cx, int* cy, bool defaultPos,
                      bool defaultSize);

// ---- Desktop (Desktop.cpp) ----
std::vector<MonitorDesc> CurrentMonitors();
DesktopSettings CurrentSettings();
BackendEvents* CoreEvents();
RECT MonitorWorkAreaFor(const RECT& r);

// ---- Hot keys and media keys (Hotkeys.cpp) ----
void ForgetWindowHotkeys(HWND hwnd);
// A grabbed key went down or up (any thread).
void DispatchHotkeyEvent(const HotkeyEvent& e);

// ---- Input (Input.cpp) ----
// Queues a back-end input record for the thread it is for (any thread).
void QueueInput(const InputEvent& e);
// The desktop's focus moved to or from a window (its owner thread).
void NativeFocusChanged(HWND hwnd, bool gained, DWORD time);
// Routes and hands out the next input message the filter accepts (owner thread, no lock held).
bool TakeInput(ThreadQueue& q, MSG* out, const std::function<bool(HWND, UINT)>& accepts, UINT remove);
// Focus, activation and capture follow a window that goes, hides, shows or is disabled.
void ForgetInputWindow(HWND hwnd);
void WindowShown(HWND hwnd, bool activate, bool hidden);
void WindowDisabled(HWND hwnd);
bool DefInputMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
std::uint64_t HoverDue();
// ---- The caret and hooks (CaretHooks.cpp) ----
// The calling thread's hooks.
void CallWndProcHooks(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool fromThisThread);
void GetMessageHooks(MSG* msg, UINT remove);

// ---- Low-level hooks (LowLevelHooks.cpp) ----
HHOOK SetLowLevelHook(int id, HOOKPROC proc, HHOOK handle);
// False when `hook` is no low-level hook of this process.
bool UnhookLowLevel(HHOOK hook);
bool CallNextLowLevel(HHOOK hook, int code, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Raw input of the back end (any thread).
void DispatchRawInput(const RawInputEvent& e);
// The key state a low-level hook procedure sees while it runs on this thread, else null.
const BYTE* LowLevelKeyState();
void ForgetCaretWindow(HWND hwnd);

// ---- Painting and hit shapes (WindowPaint.cpp) ----
// Whether a screen point inside the window's rectangle is one it takes: inside its window
// region and, for a layered window with a mask, on a pixel that takes clicks (lock held).
bool TakesPointLocked(const Window& w, POINT screen);
// The first window of the thread (parents before children, in z-order) with a paint pending
// that the filter accepts, or null.
HWND NextPaintWindow(DWORD tid, const std::function<bool(HWND)>& accepts);
// Drops a window's pending paint from its queue's count (lock held).
void ForgetPaintLocked(Window& w);

// ---- Properties (WindowProps.cpp) ----
void DropProperties(Window& w); // lock held

// Runs `fn` on w's owner thread (directly on that thread) and waits; false when the owner is
// gone. For calls that must change a window on its own thread, as SetWindowPos does.
bool RunOnOwner(const std::shared_ptr<Window>& w, const std::function<void()>& fn);

} // namespace win
