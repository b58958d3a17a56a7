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

namespace win {
enum class WindowRole;
}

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
constexpr DWORD WS_ICONIC       = WS_MINIMIZE;
constexpr DWORD WS_POPUPWINDOW  = WS_POPUP | WS_BORDER | WS_SYSMENU;
constexpr DWORD WS_OVERLAPPEDWINDOW = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                      WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
constexpr DWORD WS_EX_TOPMOST     = 0x00000008;
constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_MDICHILD    = 0x00000040;
constexpr DWORD WS_EX_TOOLWINDOW  = 0x00000080;
constexpr DWORD WS_EX_WINDOWEDGE  = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE  = 0x00000200;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
constexpr DWORD WS_EX_STATICEDGE  = 0x00020000;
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
constexpr int SW_SHOWDEFAULT     = 10;
constexpr int SW_FORCEMINIMIZE   = 11;
constexpr int SW_MAXIMIZE        = SW_SHOWMAXIMIZED;

// Class styles.
constexpr UINT CS_VREDRAW    = 0x0001;
constexpr UINT CS_HREDRAW    = 0x0002;
constexpr UINT CS_DBLCLKS    = 0x0008;
constexpr UINT CS_OWNDC      = 0x0020;
constexpr UINT CS_CLASSDC    = 0x0040;
constexpr UINT CS_PARENTDC   = 0x0080;
constexpr UINT CS_NOCLOSE    = 0x0200;
constexpr UINT CS_SAVEBITS   = 0x0800;
constexpr UINT CS_GLOBALCLASS = 0x4000;
constexpr UINT CS_DROPSHADOW = 0x00020000;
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
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return LPARAM(DWORD(lo) | (DWORD(hi) << 16));
}
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
    return WPARAM(DWORD(lo) | (DWORD(hi) << 16));
}
// The signed coordinates packed in a mouse message's lParam.
constexpr int GET_X_LPARAM(LPARAM lp) {
    return int(std::int16_t(lp & 0xFFFF));
}
constexpr int GET_Y_LPARAM(LPARAM lp) {
    return int(std::int16_t((lp >> 16) & 0xFFFF));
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

// Geometry. A window's rectangle includes its frame; its client area is what WM_NCCALCSIZE
// leaves (DefWindowProcW: the frame its styles give it, and the scroll bars). A child's position
// is relative to its parent's client area.
// clang-format off
constexpr UINT SWP_NOSIZE         = 0x0001;
constexpr UINT SWP_NOMOVE         = 0x0002;
constexpr UINT SWP_NOZORDER       = 0x0004;
constexpr UINT SWP_NOREDRAW       = 0x0008;
constexpr UINT SWP_NOACTIVATE     = 0x0010;
constexpr UINT SWP_FRAMECHANGED   = 0x0020;
constexpr UINT SWP_SHOWWINDOW     = 0x0040;
constexpr UINT SWP_HIDEWINDOW     = 0x0080;
constexpr UINT SWP_NOCOPYBITS     = 0x0100;
constexpr UINT SWP_NOOWNERZORDER  = 0x0200;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;
constexpr UINT SWP_NOREPOSITION   = SWP_NOOWNERZORDER;
constexpr UINT SWP_DRAWFRAME      = SWP_FRAMECHANGED;
// Set in WM_WINDOWPOSCHANGED when the client area did not move or change size.
constexpr UINT SWP_NOCLIENTSIZE   = 0x0800;
constexpr UINT SWP_NOCLIENTMOVE   = 0x1000;
constexpr UINT SWP_DEFERERASE     = 0x2000;
constexpr UINT SWP_ASYNCWINDOWPOS = 0x4000;
// clang-format on
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(std::intptr_t(1));
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(std::intptr_t(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(std::intptr_t(-2));

struct WINDOWPOS {
    HWND hwnd = nullptr;
    HWND hwndInsertAfter = nullptr;
    int x = 0, y = 0, cx = 0, cy = 0;
    UINT flags = 0;
};
struct NCCALCSIZE_PARAMS {
    RECT rgrc[3];
    WINDOWPOS* lppos = nullptr;
};
struct MINMAXINFO {
    POINT ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
};
struct STYLESTRUCT {
    DWORD styleOld = 0;
    DWORD styleNew = 0;
};
// Positions are screen coordinates (the stand-in's workspace coordinates are the screen's).
struct WINDOWPLACEMENT {
    UINT length = sizeof(WINDOWPLACEMENT);
    UINT flags = 0;
    UINT showCmd = 0;
    POINT ptMinPosition{-1, -1};
    POINT ptMaxPosition{-1, -1};
    RECT rcNormalPosition{};
};
constexpr UINT WPF_SETMINPOSITION = 0x0001;
constexpr UINT WPF_RESTORETOMAXIMIZED = 0x0002;
constexpr UINT WPF_ASYNCWINDOWPLACEMENT = 0x0004;

// WM_SIZE
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
// Runs on the window's owner thread (another thread's call waits for it).
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
// Null windows are the screen. Returns the offset (x in the low word, y in the high word).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
// The deepest visible, enabled window under a screen point (a disabled child gives its parent);
// windows of the calling thread answering WM_NCHITTEST with HTTRANSPARENT let it through.
HWND WindowFromPoint(POINT screen);
constexpr UINT CWP_ALL = 0x0000;
constexpr UINT CWP_SKIPINVISIBLE = 0x0001;
constexpr UINT CWP_SKIPDISABLED = 0x0002;
constexpr UINT CWP_SKIPTRANSPARENT = 0x0004;
// The direct child under a point of the parent's client area; the parent itself when none is,
// null outside it.
HWND ChildWindowFromPoint(HWND parent, POINT client);
HWND ChildWindowFromPointEx(HWND parent, POINT client, UINT flags);

// The window tree. Siblings are kept in z-order, topmost first; top-level windows with
// WS_EX_TOPMOST come before the others, and owned windows above their owners.
constexpr UINT GA_PARENT = 1;
constexpr UINT GA_ROOT = 2;
constexpr UINT GA_ROOTOWNER = 3;
constexpr UINT GW_ENABLEDPOPUP = 6;
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetTopWindow(HWND hwnd);
// Descendants depth first in z-order (the list is taken before the first call).
BOOL EnumChildWindows(HWND parent, BOOL (*proc)(HWND, LPARAM), LPARAM lParam);

// The system menu: only its Close command (SC_CLOSE) can be disabled until menus exist.
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL EnableMenuItem(HMENU menu, UINT id, UINT flags);
UINT GetMenuState(HMENU menu, UINT id, UINT flags);

// System-wide hot keys: WM_HOTKEY (wParam the id, lParam the modifiers and key) is posted to the
// window, or to the main thread for a null window. Fails when another program holds the keys.
constexpr UINT MOD_ALT = 0x0001;
constexpr UINT MOD_CONTROL = 0x0002;
constexpr UINT MOD_SHIFT = 0x0004;
constexpr UINT MOD_WIN = 0x0008;
constexpr UINT MOD_NOREPEAT = 0x4000;
constexpr DWORD ERROR_HOTKEY_ALREADY_REGISTERED = 1409;
constexpr DWORD ERROR_HOTKEY_NOT_REGISTERED = 1419;
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk);
BOOL UnregisterHotKey(HWND hwnd, int id);

// Window properties: names ignore case, or MAKEINTATOM values.
BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
HANDLE GetPropW(HWND hwnd, LPCWSTR name);
HANDLE RemovePropW(HWND hwnd, LPCWSTR name);
using PROPENUMPROCEXW = BOOL (*)(HWND hwnd, LPWSTR name, HANDLE data, ULONG_PTR param);
// Calls `proc` for each property (newest first) until it returns FALSE; -1 when there are none.
int EnumPropsExW(HWND hwnd, PROPENUMPROCEXW proc, LPARAM lParam);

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

// Tells the back end what a borderless popup is for (menus, drop-downs, hints …).
void SetWindowRole(HWND hwnd, WindowRole role);
// The screen strip a docked window (an app bar) keeps for itself; empty gives it back.
void SetWindowStrut(HWND hwnd, const RECT& reserved);
// Called on any thread right before it blocks waiting for messages (the paint layer presents
// the thread's damaged windows there). One hook per process; null removes it.
void SetPreBlockHook(void (*hook)());

// The windows of this process, for the cross-process layer and tests.
HWND FindLocalWindow(LPCWSTR className, LPCWSTR windowName);
// Top-level windows (no parent, not message-only) in creation order.
std::vector<HWND> LocalTopLevelWindows();
// The process id in a window handle, and whether the handle names a window of this process.
inline DWORD WindowProcessId(HWND h) {
    return DWORD(reinterpret_cast<std::uintptr_t>(h) >> 32);
}
bool IsLocalWindowHandle(HWND h);
// Other programs' windows (the back end's ForeignWindow): the handle of a native window id, and
// the id in such a handle (0 for every other handle).
HWND ForeignWindowHandle(std::uint32_t id);
std::uint32_t ForeignWindowId(HWND h);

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
// A 32-bit key for a window, for records that carry windows in 32-bit fields: 0x10000 to
// 0x7FFFFFFF, the same for every process of the user and never given to another window while
// the user's session lasts. Asking for the key of a window of this process publishes it. 0 with
// ERROR_INVALID_WINDOW_HANDLE when there is no such window. Every window call takes a key where
// it takes a window.
DWORD WindowKey(HWND hwnd);
// The window of a key, of any process of the user; null (ERROR_INVALID_WINDOW_HANDLE) when the
// window or its process has ended.
HWND WindowFromKey(DWORD key);
namespace ipc {
// Class and title of a published window of another process (GetClassNameW, GetWindowTextW).
int RemoteClassName(HWND hwnd, LPWSTR buffer, int maxCount);
int RemoteWindowText(HWND hwnd, LPWSTR buffer, int maxCount);
} // namespace ipc
} // namespace win

#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
