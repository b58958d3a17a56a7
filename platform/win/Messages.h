/*
 * Fixes the numeric vocabulary shared by code that sends, filters and handles window messages,
 * plus the plain records that travel with them. A message starts as a number with two parameters,
 * sits in an MSG while it is posted, and may point through lParam at a record such as NMHDR or
 * COPYDATASTRUCT. Nothing here holds state or runs code. Some names share a value as aliases or
 * range ends, and the flag groups are bit masks meant to be combined.
 */
#pragma once
// Window message numbers and the flags of the message functions, with their Windows values
// (stored files, plug-ins and peers rely on the numbers). Add new messages in numeric order.

#include "platform/win/WinTypes.h"

// clang-format off
constexpr UINT WM_NULL              = 0x0000;
constexpr UINT WM_CREATE            = 0x0001;
constexpr UINT WM_DESTROY           = 0x0002;
constexpr UINT WM_MOVE              = 0x0003;
constexpr UINT WM_SIZE              = 0x0005;
constexpr UINT WM_ACTIVATE          = 0x0006;
constexpr UINT WM_SETFOCUS          = 0x0007;
constexpr UINT WM_KILLFOCUS         = 0x0008;
constexpr UINT WM_ENABLE            = 0x000A;
constexpr UINT WM_SETREDRAW         = 0x000B;
constexpr UINT WM_SETTEXT           = 0x000C;
constexpr UINT WM_GETTEXT           = 0x000D;
constexpr UINT WM_GETTEXTLENGTH     = 0x000E;
// Not stored among posted messages: it is made while the thread's paintCount is above 0, so a
// handler that never validates its window keeps receiving it.
constexpr UINT WM_PAINT             = 0x000F;
constexpr UINT WM_CLOSE             = 0x0010;
constexpr UINT WM_QUERYENDSESSION   = 0x0011;
// Ends a message loop instead of reaching a window procedure. The queue keeps it as a quit flag
// with an exit code, apart from the posted messages.
constexpr UINT WM_QUIT              = 0x0012;
constexpr UINT WM_QUERYOPEN         = 0x0013;
constexpr UINT WM_ERASEBKGND        = 0x0014;
constexpr UINT WM_SYSCOLORCHANGE    = 0x0015;
constexpr UINT WM_SHOWWINDOW        = 0x0018;
constexpr UINT WM_SETTINGCHANGE     = 0x001A;
// Same value as WM_SETTINGCHANGE, so one switch cannot have a case for both names.
constexpr UINT WM_WININICHANGE      = 0x001A;
constexpr UINT WM_ACTIVATEAPP       = 0x001C;
constexpr UINT WM_CANCELMODE        = 0x001F;
constexpr UINT WM_SETCURSOR         = 0x0020;
constexpr UINT WM_MOUSEACTIVATE     = 0x0021;
constexpr UINT WM_CHILDACTIVATE     = 0x0022;
constexpr UINT WM_GETMINMAXINFO     = 0x0024;
constexpr UINT WM_SETFONT           = 0x0030;
constexpr UINT WM_GETFONT           = 0x0031;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED  = 0x0047;
constexpr UINT WM_COPYDATA          = 0x004A;
constexpr UINT WM_NOTIFY            = 0x004E;
constexpr UINT WM_HELP              = 0x0053;
constexpr UINT WM_CONTEXTMENU       = 0x007B;
constexpr UINT WM_STYLECHANGING     = 0x007C;
constexpr UINT WM_STYLECHANGED      = 0x007D;
constexpr UINT WM_DISPLAYCHANGE     = 0x007E;
constexpr UINT WM_GETICON           = 0x007F;
constexpr UINT WM_SETICON           = 0x0080;
// WM_SETICON / WM_GETICON wParam.
constexpr WPARAM ICON_SMALL = 0, ICON_BIG = 1, ICON_SMALL2 = 2;
// Arrives before WM_CREATE, and WM_NCDESTROY comes after WM_DESTROY. Per-window data set up here
// can therefore be released in WM_NCDESTROY, when no later message needs it.
constexpr UINT WM_NCCREATE          = 0x0081;
constexpr UINT WM_NCDESTROY         = 0x0082;
constexpr UINT WM_NCCALCSIZE        = 0x0083;
constexpr UINT WM_NCHITTEST         = 0x0084;
constexpr UINT WM_NCPAINT           = 0x0085;
constexpr UINT WM_NCACTIVATE        = 0x0086;
constexpr UINT WM_GETDLGCODE        = 0x0087;
constexpr UINT WM_SYNCPAINT         = 0x0088;
// From here to WM_NCMBUTTONDBLCLK each number is its client-area counterpart minus 0x0160:
// WM_NCLBUTTONDOWN 0x00A1 + 0x0160 gives WM_LBUTTONDOWN 0x0201. Their wParam carries a hit-test
// code, not key flags.
constexpr UINT WM_NCMOUSEMOVE       = 0x00A0;
constexpr UINT WM_NCLBUTTONDOWN     = 0x00A1;
constexpr UINT WM_NCLBUTTONUP       = 0x00A2;
constexpr UINT WM_NCLBUTTONDBLCLK   = 0x00A3;
constexpr UINT WM_NCRBUTTONDOWN     = 0x00A4;
constexpr UINT WM_NCRBUTTONUP       = 0x00A5;
constexpr UINT WM_NCRBUTTONDBLCLK   = 0x00A6;
constexpr UINT WM_NCMBUTTONDOWN     = 0x00A7;
constexpr UINT WM_NCMBUTTONUP       = 0x00A8;
constexpr UINT WM_NCMBUTTONDBLCLK   = 0x00A9;
// Lower end of the keyboard filter range, equal to WM_KEYDOWN. The range is inclusive, and
// WM_KEYLAST is its last member, WM_UNICHAR.
constexpr UINT WM_KEYFIRST          = 0x0100;
constexpr UINT WM_KEYDOWN           = 0x0100;
constexpr UINT WM_KEYUP             = 0x0101;
constexpr UINT WM_CHAR              = 0x0102;
constexpr UINT WM_DEADCHAR          = 0x0103;
constexpr UINT WM_SYSKEYDOWN        = 0x0104;
constexpr UINT WM_SYSKEYUP          = 0x0105;
constexpr UINT WM_SYSCHAR           = 0x0106;
constexpr UINT WM_SYSDEADCHAR       = 0x0107;
constexpr UINT WM_UNICHAR           = 0x0109;
constexpr UINT WM_KEYLAST           = 0x0109;
constexpr UINT WM_INITDIALOG        = 0x0110;
constexpr UINT WM_COMMAND           = 0x0111;
constexpr UINT WM_SYSCOMMAND        = 0x0112;
constexpr UINT WM_TIMER             = 0x0113;
constexpr UINT WM_HSCROLL           = 0x0114;
constexpr UINT WM_VSCROLL           = 0x0115;
constexpr UINT WM_INITMENU          = 0x0116;
constexpr UINT WM_INITMENUPOPUP     = 0x0117;
constexpr UINT WM_MENUSELECT        = 0x011F;
constexpr UINT WM_MENUCHAR          = 0x0120;
constexpr UINT WM_ENTERIDLE         = 0x0121;
constexpr UINT WM_MOUSEFIRST        = 0x0200;
constexpr UINT WM_MOUSEMOVE         = 0x0200;
// Buttons come in threes, down, up, double click: left starts at 0x0201, right at 0x0204, middle
// at 0x0207. The wheel at 0x020A breaks the run, so the X buttons start at 0x020B.
constexpr UINT WM_LBUTTONDOWN       = 0x0201;
constexpr UINT WM_LBUTTONUP         = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK     = 0x0203;
constexpr UINT WM_RBUTTONDOWN       = 0x0204;
constexpr UINT WM_RBUTTONUP         = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK     = 0x0206;
constexpr UINT WM_MBUTTONDOWN       = 0x0207;
constexpr UINT WM_MBUTTONUP         = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK     = 0x0209;
constexpr UINT WM_MOUSEWHEEL        = 0x020A;
constexpr UINT WM_XBUTTONDOWN       = 0x020B;
constexpr UINT WM_XBUTTONUP         = 0x020C;
constexpr UINT WM_XBUTTONDBLCLK     = 0x020D;
constexpr UINT WM_MOUSEHWHEEL       = 0x020E;
// Equals WM_MOUSEHWHEEL, so a filter from WM_MOUSEFIRST to here takes in both wheels but not
// WM_MOUSEHOVER or WM_MOUSELEAVE, which lie at 0x02A1 and 0x02A3.
constexpr UINT WM_MOUSELAST         = 0x020E;
constexpr UINT WM_PARENTNOTIFY      = 0x0210;
constexpr UINT WM_ENTERMENULOOP     = 0x0211;
constexpr UINT WM_EXITMENULOOP      = 0x0212;
constexpr UINT WM_SIZING            = 0x0214;
constexpr UINT WM_CAPTURECHANGED    = 0x0215;

constexpr UINT WM_MOVING            = 0x0216;
constexpr UINT WM_POWERBROADCAST    = 0x0218;
constexpr UINT WM_DEVICECHANGE      = 0x0219;
constexpr UINT WM_ENTERSIZEMOVE     = 0x0231;
constexpr UINT WM_EXITSIZEMOVE      = 0x0232;
constexpr UINT WM_DROPFILES         = 0x0233;
constexpr UINT WM_NCMOUSEHOVER      = 0x02A0;
constexpr UINT WM_MOUSEHOVER        = 0x02A1;
constexpr UINT WM_NCMOUSELEAVE      = 0x02A2;
constexpr UINT WM_MOUSELEAVE        = 0x02A3;
constexpr UINT WM_DPICHANGED        = 0x02E0;
constexpr UINT WM_CUT               = 0x0300;
constexpr UINT WM_COPY              = 0x0301;
constexpr UINT WM_PASTE             = 0x0302;
constexpr UINT WM_CLEAR             = 0x0303;
constexpr UINT WM_UNDO              = 0x0304;
constexpr UINT WM_HOTKEY            = 0x0312;
constexpr UINT WM_PRINT             = 0x0317;
constexpr UINT WM_PRINTCLIENT       = 0x0318;
constexpr UINT WM_APPCOMMAND        = 0x0319;
constexpr UINT WM_THEMECHANGED      = 0x031A;
// From here up to 0x7FFF the meaning belongs to the window class, so the same number can mean
// different things to two windows. WM_APP starts the application's own range.
constexpr UINT WM_USER              = 0x0400;
constexpr UINT WM_APP               = 0x8000;
// Numbers handed out by RegisterWindowMessageW.
constexpr UINT WM_REGISTERED_FIRST  = 0xC000;
// Inclusive, which leaves 0x4000 (16384) numbers for registered names.
constexpr UINT WM_REGISTERED_LAST   = 0xFFFF;

// PeekMessage
constexpr UINT PM_NOREMOVE = 0x0000;
// Test this bit to learn whether to remove; PM_NOREMOVE is zero and cannot be tested with a mask.
constexpr UINT PM_REMOVE   = 0x0001;
constexpr UINT PM_NOYIELD  = 0x0002;

// Queue status bits (wake masks of MsgWaitForMultipleObjects, GetQueueStatus).
constexpr UINT QS_KEY            = 0x0001;
constexpr UINT QS_MOUSEMOVE      = 0x0002;
constexpr UINT QS_MOUSEBUTTON    = 0x0004;
constexpr UINT QS_POSTMESSAGE    = 0x0008;
constexpr UINT QS_TIMER          = 0x0010;
constexpr UINT QS_PAINT          = 0x0020;
constexpr UINT QS_SENDMESSAGE    = 0x0040;
constexpr UINT QS_HOTKEY         = 0x0080;
constexpr UINT QS_ALLPOSTMESSAGE = 0x0100;
constexpr UINT QS_RAWINPUT       = 0x0400;
constexpr UINT QS_MOUSE          = QS_MOUSEMOVE | QS_MOUSEBUTTON;
// Works out to 0x0407: 0x0002 | 0x0004 for the mouse, 0x0001 for keys and 0x0400 for raw input.
constexpr UINT QS_INPUT          = QS_MOUSE | QS_KEY | QS_RAWINPUT;
// Gives 0x04BF. QS_SENDMESSAGE is left out, so a wait with this mask does not ask to be woken for
// sent messages; QS_ALLINPUT adds it and gives 0x04FF.
constexpr UINT QS_ALLEVENTS      = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
constexpr UINT QS_ALLINPUT       = QS_ALLEVENTS | QS_SENDMESSAGE;

// MsgWaitForMultipleObjectsEx
constexpr DWORD MWMO_WAITALL        = 0x0001;
constexpr DWORD MWMO_ALERTABLE      = 0x0002;
// Lets the wait return for input already in the queue, even if an earlier peek has seen it.
// Without it, only newly arrived input counts.
constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;

// SendMessageTimeout
constexpr UINT SMTO_NORMAL             = 0x0000;
constexpr UINT SMTO_BLOCK              = 0x0001;
// Judged from the receiver's lastLookMs and waitingForInput: a thread blocked waiting for messages
// does not count as hung, however old its last look is.
constexpr UINT SMTO_ABORTIFHUNG        = 0x0002;
constexpr UINT SMTO_NOTIMEOUTIFNOTHUNG = 0x0008;
constexpr UINT SMTO_ERRORONEXIT        = 0x0020;

// InSendMessageEx
constexpr DWORD ISMEX_NOSEND   = 0x00000000;
constexpr DWORD ISMEX_SEND     = 0x00000001;
constexpr DWORD ISMEX_NOTIFY   = 0x00000002;
constexpr DWORD ISMEX_CALLBACK = 0x00000004;
// Combined with ISMEX_SEND once the answer has been given early, so test it as a bit and do not
// compare the whole value.
constexpr DWORD ISMEX_REPLIED  = 0x00000008;

// WM_SYSCOMMAND
constexpr WPARAM SC_SIZE     = 0xF000;
constexpr WPARAM SC_MOVE     = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE    = 0xF060;
constexpr WPARAM SC_RESTORE  = 0xF120;
constexpr WPARAM SC_KEYMENU  = 0xF100;

// WM_NCHITTEST
constexpr LRESULT HTERROR       = -2;
// Negative, so keep hit-test results in a signed type. It passes the hit on to a window beneath
// that belongs to the same thread.
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTNOWHERE     = 0;
constexpr LRESULT HTCLIENT      = 1;
constexpr LRESULT HTCAPTION     = 2;
constexpr LRESULT HTSYSMENU     = 3;
constexpr LRESULT HTMENU        = 5;
constexpr LRESULT HTHSCROLL     = 6;
constexpr LRESULT HTVSCROLL     = 7;
constexpr LRESULT HTMINBUTTON   = 8;
constexpr LRESULT HTMAXBUTTON   = 9;
// The eight sizing edges and corners run without a gap from 10 to 17, so HTLEFT to HTBOTTOMRIGHT
// can be tested as a range.
constexpr LRESULT HTLEFT        = 10;
constexpr LRESULT HTRIGHT       = 11;
constexpr LRESULT HTTOP         = 12;
constexpr LRESULT HTTOPLEFT     = 13;
constexpr LRESULT HTTOPRIGHT    = 14;
constexpr LRESULT HTBOTTOM      = 15;
constexpr LRESULT HTBOTTOMLEFT  = 16;
constexpr LRESULT HTBOTTOMRIGHT = 17;
constexpr LRESULT HTBORDER      = 18;
constexpr LRESULT HTCLOSE       = 20;
// clang-format on

struct MSG {
    // Null for a message posted to the thread itself; dispatching such a message reaches no window
    // procedure.
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // Milliseconds in 32 bits, which wrap after about 49.7 days; compare two times by unsigned
    // subtraction.
    DWORD time = 0;
    POINT pt;
};

// The header of WM_NOTIFY's record.
struct NMHDR {
    // Notifications with more data put this header first in a larger record, so the receiver reads
    // `code` before casting lParam to the larger type.
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

// The data of WM_COPYDATA.
struct COPYDATASTRUCT {
    ULONG_PTR dwData = 0;
    DWORD cbData = 0;
    // Borrowed from the sender and valid only while the message is handled, so the receiver copies
    // what it keeps, and the message must be sent, not posted.
    void* lpData = nullptr;
};

// The message record of the class library's message handlers (TMessage).
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    // Written by the handler and handed back as the message's result; it stays 0 if no handler
    // sets it.
    LRESULT Result = 0;
};
