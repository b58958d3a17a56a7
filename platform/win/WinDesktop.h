#pragma once
// Monitors, system metrics and system parameters: facts of the desktop, read from the window
// back end (the headless one's are settable; the X11 one reads RandR, the work area and
// Xft.dpi). When they change, top-level windows get WM_DISPLAYCHANGE or WM_SETTINGCHANGE.
// Included by WinUser.h.
//
// Threading: every call may be made from any thread.

#include "platform/win/WinTypes.h"

struct HMONITOR__;
using HMONITOR = HMONITOR__*;
struct HDC__;
using HDC = HDC__*;

// clang-format off
constexpr DWORD MONITOR_DEFAULTTONULL    = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY     = 1;
constexpr int CCHDEVICENAME = 32;
// clang-format on

struct MONITORINFO {
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor{};
    RECT rcWork{};
    DWORD dwFlags = 0;
};
struct MONITORINFOEXW : MONITORINFO {
    MONITORINFOEXW() { cbSize = sizeof(MONITORINFOEXW); }
    WideChar szDevice[CCHDEVICENAME] = {};
};

using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC dc, RECT* rect, LPARAM lParam);
// Only a null DC is supported (the whole desktop); `clip` limits the monitors to those it meets.
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM lParam);
// The monitor that contains the point, or per the flags (the nearest one by distance, the
// primary, or null) when none does.
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
// The monitor with the largest intersection.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
// A minimized window counts at its normal position.
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
// Takes a MONITORINFO or MONITORINFOEXW by its cbSize.
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);

// clang-format off
constexpr int SM_CXSCREEN          = 0;
constexpr int SM_CYSCREEN          = 1;
constexpr int SM_CXVSCROLL         = 2;
constexpr int SM_CYHSCROLL         = 3;
constexpr int SM_CYCAPTION         = 4;
constexpr int SM_CXBORDER          = 5;
constexpr int SM_CYBORDER          = 6;
constexpr int SM_CXDLGFRAME        = 7;
constexpr int SM_CYDLGFRAME        = 8;
constexpr int SM_CYVTHUMB          = 9;
constexpr int SM_CXHTHUMB          = 10;
constexpr int SM_CXICON            = 11;
constexpr int SM_CYICON            = 12;
constexpr int SM_CXCURSOR          = 13;
constexpr int SM_CYCURSOR          = 14;
constexpr int SM_CYMENU            = 15;
constexpr int SM_CXFULLSCREEN      = 16;
constexpr int SM_CYFULLSCREEN      = 17;
constexpr int SM_CYVSCROLL         = 20;
constexpr int SM_CXHSCROLL         = 21;
constexpr int SM_SWAPBUTTON        = 23;
constexpr int SM_CXMIN             = 28;
constexpr int SM_CYMIN             = 29;
constexpr int SM_CXSIZE            = 30;
constexpr int SM_CYSIZE            = 31;
constexpr int SM_CXFRAME           = 32;
constexpr int SM_CYFRAME           = 33;
constexpr int SM_CXMINTRACK        = 34;
constexpr int SM_CYMINTRACK        = 35;
constexpr int SM_CXDOUBLECLK       = 36;
constexpr int SM_CYDOUBLECLK       = 37;
constexpr int SM_CXEDGE            = 45;
constexpr int SM_CYEDGE            = 46;
constexpr int SM_CXSMICON          = 49;
constexpr int SM_CYSMICON          = 50;
constexpr int SM_CYSMCAPTION       = 51;
constexpr int SM_CXMINIMIZED       = 57;
constexpr int SM_CYMINIMIZED       = 58;
constexpr int SM_CXMAXTRACK        = 59;
constexpr int SM_CYMAXTRACK        = 60;
constexpr int SM_CXMAXIMIZED       = 61;
constexpr int SM_CYMAXIMIZED       = 62;
constexpr int SM_CXDRAG            = 68;
constexpr int SM_CYDRAG            = 69;
constexpr int SM_CXMENUCHECK       = 71;
constexpr int SM_CYMENUCHECK       = 72;
constexpr int SM_MOUSEWHEELPRESENT = 75;
constexpr int SM_XVIRTUALSCREEN    = 76;
constexpr int SM_YVIRTUALSCREEN    = 77;
constexpr int SM_CXVIRTUALSCREEN   = 78;
constexpr int SM_CYVIRTUALSCREEN   = 79;
constexpr int SM_CMONITORS         = 80;
constexpr int SM_SAMEDISPLAYFORMAT = 81;
constexpr int SM_CXFOCUSBORDER     = 83;
constexpr int SM_CYFOCUSBORDER     = 84;
constexpr int SM_REMOTESESSION     = 0x1000;
constexpr int SM_CXFIXEDFRAME      = SM_CXDLGFRAME;
constexpr int SM_CYFIXEDFRAME      = SM_CYDLGFRAME;
constexpr int SM_CXSIZEFRAME       = SM_CXFRAME;
constexpr int SM_CYSIZEFRAME       = SM_CYFRAME;
// clang-format on
// 0 for an index it does not know, as on Windows.
int GetSystemMetrics(int index);

// clang-format off
constexpr UINT SPI_GETANIMATION          = 0x0048;
constexpr UINT SPI_SETANIMATION          = 0x0049;
constexpr UINT SPI_GETWORKAREA           = 0x0030;
constexpr UINT SPI_SETWORKAREA           = 0x002F;
constexpr UINT SPI_GETKEYBOARDSPEED      = 0x000A;
constexpr UINT SPI_GETKEYBOARDDELAY      = 0x0016;
constexpr UINT SPI_GETDRAGFULLWINDOWS    = 0x0026;
constexpr UINT SPI_GETFONTSMOOTHING      = 0x004A;
constexpr UINT SPI_GETWHEELSCROLLLINES   = 0x0068;
constexpr UINT SPI_SETWHEELSCROLLLINES   = 0x0069;
constexpr UINT SPI_GETMENUSHOWDELAY      = 0x006A;
constexpr UINT SPI_SETMENUSHOWDELAY      = 0x006B;
constexpr UINT SPI_GETWHEELSCROLLCHARS   = 0x006C;
constexpr UINT SPI_GETMOUSEHOVERWIDTH    = 0x0062;
constexpr UINT SPI_GETMOUSEHOVERHEIGHT   = 0x0064;
constexpr UINT SPI_GETMOUSEHOVERTIME     = 0x0066;
constexpr UINT SPI_GETMENUANIMATION      = 0x1002;
constexpr UINT SPI_GETCOMBOBOXANIMATION  = 0x1004;
constexpr UINT SPI_GETMENUFADE           = 0x1012;
constexpr UINT SPI_GETTOOLTIPANIMATION   = 0x1016;
constexpr UINT SPI_GETDROPSHADOW         = 0x1024;
constexpr UINT SPI_SETDROPSHADOW         = 0x1025;
constexpr UINT SPI_GETCLIENTAREAANIMATION = 0x1042;
constexpr UINT SPIF_UPDATEINIFILE        = 0x0001;
constexpr UINT SPIF_SENDCHANGE           = 0x0002;
// clang-format on

struct ANIMATIONINFO {
    UINT cbSize = sizeof(ANIMATIONINFO);
    int iMinAnimate = 0;
};
static_assert(sizeof(ANIMATIONINFO) == 8);

// The values the system's code reads and sets; others give FALSE with ERROR_INVALID_PARAMETER.
// BOOL values are written as BOOL, numbers as UINT, the work area as a RECT. A set with
// SPIF_SENDCHANGE sends WM_SETTINGCHANGE (wParam: the SPI_SET* number) to the top-level windows.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, void* pvParam, UINT winIni);
constexpr UINT SPI_GETNONCLIENTMETRICS = 0x0029; // answered by platform/gdi (it knows the fonts)

namespace win {
// Actions a library above answers (gdi: the non-client metrics with their fonts). True when it
// took the action, with the call's result in *result.
using SystemParametersHook = bool (*)(UINT action, UINT uiParam, void* pvParam, BOOL* result);
void SetSystemParametersHook(SystemParametersHook hook);
} // namespace win

UINT GetDoubleClickTime();
UINT GetDpiForSystem();
UINT GetDpiForWindow(HWND hwnd);

namespace win {
// Whether a compositing manager runs, so per-pixel alpha is shown as such (the answer the
// desktop-composition query gives).
bool CompositionEnabled();
} // namespace win

// ---- Visual styles (uxtheme) ----
// There are none here: controls draw their classic look.
using HTHEME = void*;
BOOL IsThemeActive();
BOOL IsAppThemed();
HTHEME OpenThemeData(HWND hwnd, LPCWSTR classList);
HRESULT CloseThemeData(HTHEME theme);
