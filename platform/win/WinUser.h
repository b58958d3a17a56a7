#pragma once
// Windows, window classes and the per-thread message queues.
//
// A window belongs to the thread that created it; its procedure runs only on that thread.
// PostMessageW queues and returns. SendMessageW calls the procedure directly on the owner
// thread; from another thread it queues the message for the owner and blocks until the owner
// has handled it — the owner serves incoming sent messages inside GetMessageW, PeekMessageW,
// WaitMessage and its own cross-thread SendMessageW (so two threads sending to each other do not
// deadlock). MsgWaitForMultipleObjects(Ex) returns when such a message arrives (QS_SENDMESSAGE);
// the caller then peeks, which serves it. Windows of other processes are routed through the
// hook in RemoteWindows.h.
//
// Threading: windows and queues live in process-wide tables guarded by one mutex each; window
// procedures run with no lock held. Lock order: window table before a queue's lock.

#include "platform/win/Messages.h"
#include "platform/win/Sync.h"

#include <cstdint>
#include <vector>

struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HMENU__;
using HMENU = HMENU__*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct WNDCLASSW {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    LPCWSTR lpszMenuName = nullptr;
    LPCWSTR lpszClassName = nullptr;
};

struct WNDCLASSEXW {
    UINT cbSize = sizeof(WNDCLASSEXW);
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    LPCWSTR lpszMenuName = nullptr;
    LPCWSTR lpszClassName = nullptr;
    HICON hIconSm = nullptr;
};

struct CREATESTRUCTW {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    LONG style = 0;
    LPCWSTR lpszName = nullptr;
    LPCWSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

// clang-format off
// Window styles.
constexpr DWORD WS_OVERLAPPED   = 0x00000000;
constexpr DWORD WS_TABSTOP      = 0x00010000;
constexpr DWORD WS_MAXIMIZEBOX  = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX  = 0x00020000;
constexpr DWORD WS_GROUP        = 0x00020000;
constexpr DWORD WS_THICKFRAME   = 0x00040000;
constexpr DWORD WS_SYSMENU      = 0x00080000;
constexpr DWORD WS_HSCROLL      = 0x00100000;
constexpr DWORD WS_VSCROLL      = 0x00200000;
constexpr DWORD WS_DLGFRAME     = 0x00400000;
constexpr DWORD WS_BORDER       = 0x00800000;
constexpr DWORD WS_CAPTION      = 0x00C00000;
constexpr DWORD WS_MAXIMIZE     = 0x01000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_DISABLED     = 0x08000000;
constexpr DWORD WS_VISIBLE      = 0x10000000;
constexpr DWORD WS_MINIMIZE     = 0x20000000;
constexpr DWORD WS_CHILD        = 0x40000000;
constexpr DWORD WS_POPUP        = 0x80000000;
constexpr DWORD WS_OVERLAPPEDWINDOW = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                      WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_EX_TOPMOST     = 0x00000008;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_TOOLWINDOW  = 0x00000080;
constexpr DWORD WS_EX_APPWINDOW   = 0x00040000;
constexpr DWORD WS_EX_LAYERED     = 0x00080000;
constexpr DWORD WS_EX_NOACTIVATE  = 0x08000000;

// Window long indices.
constexpr int GWLP_WNDPROC    = -4;
constexpr int GWLP_HINSTANCE  = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID         = -12;
constexpr int GWL_STYLE       = -16;
constexpr int GWL_EXSTYLE     = -20;
constexpr int GWLP_USERDATA   = -21;
// As on 64-bit Windows there is no GWL_WNDPROC/GWL_USERDATA/GWL_HWNDPARENT/GWL_ID: pointer-sized
// values go through Get/SetWindowLongPtrW only, so no caller truncates a procedure address.

// GetWindow
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST  = 1;
constexpr UINT GW_HWNDNEXT  = 2;
constexpr UINT GW_HWNDPREV  = 3;
constexpr UINT GW_OWNER     = 4;
constexpr UINT GW_CHILD     = 5;

// ShowWindow
constexpr int SW_HIDE            = 0;
constexpr int SW_SHOWNORMAL      = 1;
constexpr int SW_SHOWMINIMIZED   = 2;
constexpr int SW_SHOWMAXIMIZED   = 3;
constexpr int SW_SHOWNOACTIVATE  = 4;
constexpr int SW_SHOW            = 5;
constexpr int SW_MINIMIZE        = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA          = 8;
constexpr int SW_RESTORE         = 9;
// clang-format on

constexpr int CW_USEDEFAULT = int(0x80000000);
// The parent of message-only windows: never shown, never enumerated as top-level windows.
inline HWND const HWND_MESSAGE = reinterpret_cast<HWND>(std::intptr_t(-3));
inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(std::intptr_t(0xFFFF));
constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

inline LPCWSTR MAKEINTATOM(ATOM a) {
    return reinterpret_cast<LPCWSTR>(std::uintptr_t(a));
}
inline bool IS_INTRESOURCE(LPCWSTR p) {
    return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0;
}
constexpr WORD LOWORD(std::uintptr_t v) {
    return WORD(v & 0xFFFF);
}
constexpr WORD HIWORD(std::uintptr_t v) {
    return WORD((v >> 16) & 0xFFFF);
}

// Window classes (per process). A class name may also be given as MAKEINTATOM(atom).
ATOM RegisterClassW(const WNDCLASSW* wc);
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount);

// Windows.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
inline HWND CreateWindowW(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    return CreateWindowExW(0, className, windowName, style, x, y, width, height, parent, menu, instance,
                           param);
}
// Only the owner thread may destroy a window (ERROR_ACCESS_DENIED otherwise).
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount);
int GetWindowTextLengthW(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND newParent);
HWND GetWindow(HWND hwnd, UINT cmd);
BOOL IsChild(HWND parent, HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);

// Geometry. The stand-in's windows have no frame: the client area is the whole window, and a
// child's position is relative to its parent's client area.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// Null windows are the screen. Returns the offset (x in the low word, y in the high word).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);

// Messages.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// 0 on time-out (ERROR_TIMEOUT), on a hung receiver with SMTO_ABORTIFHUNG, or on a bad window.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            DWORD_PTR* result);
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// 1 for a message, 0 for WM_QUIT, -1 on error.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
BOOL WaitMessage();
DWORD GetQueueStatus(UINT flags);
DWORD GetMessageTime();
BOOL InSendMessage();
DWORD InSendMessageEx(void* reserved);
BOOL ReplyMessage(LRESULT result);
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                  DWORD flags);

// Timers: WM_TIMER on the owner thread, generated only when no posted message waits, one per
// timer however late (no catch-up). A null window makes a thread timer with a new id.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Messages registered by name (0xC000..0xFFFF, the same number for the same name ignoring case),
// shared by the processes of the user (RegisteredMessages.h); when the per-user table cannot be
// used, numbers private to this process.
UINT RegisterWindowMessageW(LPCWSTR name);

// The process's local atom table (names ignore case; integer atoms below 0xC000).
ATOM AddAtomW(LPCWSTR name);
ATOM FindAtomW(LPCWSTR name);
ATOM DeleteAtomW(ATOM atom);
UINT GetAtomNameW(ATOM atom, LPWSTR buffer, int size);

namespace win {

// The windows of this process, for the cross-process layer and tests.
HWND FindLocalWindow(LPCWSTR className, LPCWSTR windowName);
// Top-level windows (no parent, not message-only) in creation order.
std::vector<HWND> LocalTopLevelWindows();
// The process id in a window handle, and whether the handle names a window of this process.
inline DWORD WindowProcessId(HWND h) {
    return DWORD(reinterpret_cast<std::uintptr_t>(h) >> 32);
}
bool IsLocalWindowHandle(HWND h);

} // namespace win

// ---- Cross-process windows (IpcRouter.cpp) ----
// Top-level windows of this process, then the published windows of the user's other processes
// (in handle order). Class and title compare without regard to case; either may be null. A class
// given as MAKEINTATOM names a class of this process and finds local windows only.
using WNDENUMPROC = BOOL (*)(HWND hwnd, LPARAM lParam);
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
// Top-level windows only (parent null): the next match after childAfter.
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);

namespace win {
// Makes a top-level window of this process findable by and reachable from the user's other
// processes (until it is destroyed or unpublished); its retitles follow.
bool PublishWindow(HWND hwnd);
void UnpublishWindow(HWND hwnd);
namespace ipc {
// Class and title of a published window of another process (GetClassNameW, GetWindowTextW).
int RemoteClassName(HWND hwnd, LPWSTR buffer, int maxCount);
int RemoteWindowText(HWND hwnd, LPWSTR buffer, int maxCount);
} // namespace ipc
} // namespace win
