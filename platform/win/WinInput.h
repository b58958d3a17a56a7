#pragma once
// Input: the per-thread input queue, focus, activation, capture, the keyboard, the caret and the
// thread hooks. Included by WinUser.h.
//
// Input comes from the window back end into the input queue of the thread it is for (the capture
// window's, the window under the pointer's, the foreground window's for keys), apart from posted
// messages (no quota; mouse moves coalesce). It is routed when the message is taken, after
// posted messages and before timers: capture first, then WM_NCHITTEST down the tree
// (HTTRANSPARENT passes to the window below, disabled windows take nothing), WM_SETCURSOR and
// WM_MOUSEACTIVATE on a button, double clicks for CS_DBLCLKS classes from time and distance on
// the window clock. Keys go to the focus window (the active window as WM_SYSKEY* when nothing has
// the focus). TranslateMessage makes WM_CHAR, WM_DEADCHAR and WM_SYSCHAR, only when called, from
// the text the keyboard layout gave the key, so a key taken as a shortcut never also types.
//
// Threading: focus, activation, capture, key state, the caret and hooks belong to the calling
// thread (as on Windows with no attached input); GetForegroundWindow is process-wide.

#include "platform/win/WinTypes.h"

struct MSG;

// clang-format off
constexpr UINT VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04, VK_XBUTTON1 = 0x05,
               VK_XBUTTON2 = 0x06, VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
               VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
               VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
               VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D,
               VK_DELETE = 0x2E, VK_HELP = 0x2F, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
               VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D,
               VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F4 = 0x73, VK_F9 = 0x78, VK_F10 = 0x79, VK_F12 = 0x7B, VK_F24 = 0x87,
               VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2,
               VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5,
               VK_BROWSER_BACK = 0xA6, VK_BROWSER_HOME = 0xAC, VK_VOLUME_MUTE = 0xAD, VK_VOLUME_DOWN = 0xAE,
               VK_VOLUME_UP = 0xAF, VK_MEDIA_NEXT_TRACK = 0xB0, VK_MEDIA_PREV_TRACK = 0xB1, VK_MEDIA_STOP = 0xB2,
               VK_MEDIA_PLAY_PAUSE = 0xB3, VK_LAUNCH_MAIL = 0xB4, VK_LAUNCH_APP2 = 0xB7,
               VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
               VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD,
               VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2, VK_PACKET = 0xE7;

// Mouse message key states (wParam).
constexpr WPARAM MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10,
                 MK_XBUTTON1 = 0x20, MK_XBUTTON2 = 0x40;
constexpr int WHEEL_DELTA = 120;

// WM_APPCOMMAND: lParam's high word is the command and where it came from, its low word the key
// state (MK_*). DefWindowProcW makes one of each media key press (VK_BROWSER_BACK … VK_LAUNCH_APP2
// give the commands 1 … 18 in order) and of an X button release (back, forward).
constexpr UINT APPCOMMAND_BROWSER_BACKWARD = 1, APPCOMMAND_BROWSER_FORWARD = 2, APPCOMMAND_VOLUME_MUTE = 8,
               APPCOMMAND_VOLUME_DOWN = 9, APPCOMMAND_VOLUME_UP = 10, APPCOMMAND_MEDIA_NEXTTRACK = 11,
               APPCOMMAND_MEDIA_PREVIOUSTRACK = 12, APPCOMMAND_MEDIA_STOP = 13, APPCOMMAND_MEDIA_PLAY_PAUSE = 14,
               APPCOMMAND_LAUNCH_APP2 = 18;
constexpr WORD FAPPCOMMAND_KEY = 0, FAPPCOMMAND_MOUSE = 0x8000, FAPPCOMMAND_OEM = 0x1000,
               FAPPCOMMAND_MASK = 0xF000;
constexpr UINT GET_APPCOMMAND_LPARAM(LPARAM lParam) {
    return UINT((DWORD(lParam) >> 16) & ~UINT(FAPPCOMMAND_MASK) & 0xFFFF);
}
constexpr WORD GET_DEVICE_LPARAM(LPARAM lParam) {
    return WORD((DWORD(lParam) >> 16) & FAPPCOMMAND_MASK);
}

// WM_MOUSEACTIVATE answers, WM_ACTIVATE states.
constexpr LRESULT MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3, MA_NOACTIVATEANDEAT = 4;
constexpr WORD WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;

// TrackMouseEvent
constexpr DWORD TME_HOVER = 0x00000001, TME_LEAVE = 0x00000002, TME_NONCLIENT = 0x00000010,
                TME_QUERY = 0x40000000, TME_CANCEL = 0x80000000;
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;
// clang-format on

struct TRACKMOUSEEVENT {
    DWORD cbSize = sizeof(TRACKMOUSEEVENT);
    DWORD dwFlags = 0;
    HWND hwndTrack = nullptr;
    DWORD dwHoverTime = HOVER_DEFAULT;
};
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);

BOOL GetCursorPos(POINT* pt);
// Moves the pointer; the windows under it get a mouse move.
BOOL SetCursorPos(int x, int y);
// The screen position of the last message taken (x low word, y high word) and its time.
DWORD GetMessagePos();

// Focus, activation, capture.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
// Input stays per thread here; attaching is accepted and changes nothing.
BOOL AttachThreadInput(DWORD from, DWORD to, BOOL attach);

// Keyboard state as the messages taken so far left it (high bit: down; low bit: toggled).
// The tick (GetTickCount) of the last keyboard or mouse input any window of the process got.
struct LASTINPUTINFO {
    UINT cbSize;
    DWORD dwTime;
};
BOOL GetLastInputInfo(LASTINPUTINFO* info);

SHORT GetKeyState(int vk);
// The key as the desktop has it now (high bit: down).
SHORT GetAsyncKeyState(int vk);
BOOL GetKeyboardState(BYTE* state256);
BOOL SetKeyboardState(const BYTE* state256);
constexpr UINT MAPVK_VK_TO_VSC = 0, MAPVK_VSC_TO_VK = 1, MAPVK_VK_TO_CHAR = 2, MAPVK_VSC_TO_VK_EX = 3;
// The stand-in's keyboard tables are the US layout's (the X11 back end passes the real layout's
// text with each key).
UINT MapVirtualKeyW(UINT code, UINT mapType);
// Low byte the virtual key, high byte the shift state (1 Shift, 2 Ctrl, 4 Alt); -1 when none.
SHORT VkKeyScanW(WideChar ch);
int ToUnicode(UINT vk, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int size, UINT flags);
// The key's name from a key message's lParam ("Ctrl", "Enter", "F5", "Num +" …).
int GetKeyNameTextW(LONG lParam, LPWSTR buffer, int size);

// The caret of the calling thread. The paint layer draws it (win::GetCaret).
BOOL CreateCaret(HWND hwnd, void* bitmap, int width, int height);
BOOL DestroyCaret();
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* pt);
UINT GetCaretBlinkTime();
BOOL SetCaretBlinkTime(UINT ms);

// Thread hooks (WH_CALLWNDPROC, WH_GETMESSAGE, WH_MSGFILTER) of the calling thread; thread id 0
// means the calling thread.
//
// Low-level hooks (WH_KEYBOARD_LL, WH_MOUSE_LL, thread id 0) see the desktop's keys and buttons
// wherever the focus is, from the back end's raw input. The procedure runs on the installing
// thread where it serves sent messages; GetKeyState answers the key state at the event during
// the call. Handles are keys of this process. The desktop delivers each event on whatever the
// procedure answers (raw input is observed, not withheld). Without raw input the keyboard hook
// gets the media keys (0xA6..0xB7) through the back end's key grabs, which swallow them, and the
// mouse hook cannot be installed.
struct HHOOK__;
using HHOOK = HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
constexpr int WH_MSGFILTER = -1, WH_GETMESSAGE = 3, WH_CALLWNDPROC = 4;
constexpr int HC_ACTION = 0;
constexpr int WH_KEYBOARD_LL = 13, WH_MOUSE_LL = 14;
constexpr DWORD LLKHF_EXTENDED = 0x01, LLKHF_INJECTED = 0x10, LLKHF_ALTDOWN = 0x20, LLKHF_UP = 0x80;
struct KBDLLHOOKSTRUCT {
    DWORD vkCode = 0;
    DWORD scanCode = 0;
    DWORD flags = 0;
    DWORD time = 0;
    ULONG_PTR dwExtraInfo = 0;
};
struct MSLLHOOKSTRUCT {
    POINT pt{};
    DWORD mouseData = 0; // wheels: the signed delta (±120 a notch) in the high word
    DWORD flags = 0;
    DWORD time = 0;
    ULONG_PTR dwExtraInfo = 0;
};
constexpr int MSGF_DIALOGBOX = 0, MSGF_MENU = 2;
struct CWPSTRUCT {
    LPARAM lParam = 0;
    WPARAM wParam = 0;
    UINT message = 0;
    HWND hwnd = nullptr;
};
HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// Lets the WH_MSGFILTER hooks see a message of a modal loop; TRUE when one took it.
BOOL CallMsgFilterW(MSG* msg, int code);

namespace win {
// While a drag's modal loop runs (DoDragDrop, on any thread) the pointer is the loop's, as under
// its capture: the process's windows get no mouse messages, so the window a drag began in never
// sees the release before the drop is handled. Calls nest.
void BeginPointerDrag();
void EndPointerDrag();

struct CaretState {
    HWND hwnd = nullptr;
    int width = 0, height = 0;
    POINT pos{};
    bool visible = false;
};
CaretState GetCaret();
} // namespace win
