#pragma once
// The shell's calls on freedesktop facilities, with the platform's names, records and values.
//
// - Special folders are the XDG user directories ($XDG_CONFIG_HOME/user-dirs.dirs) and the XDG
//   base directories; a folder with no Linux counterpart fails.
// - SHFileOperationW copies, moves, renames and deletes with no dialogs (there is no shell UI):
//   FOF_ALLOWUNDO deletes into the freedesktop Trash, otherwise deletion is permanent. An
//   existing target is replaced only with FOF_NOCONFIRMATION (the question that would have been
//   asked is answered "no": the operation stops with DE_OPCANCELLED and
//   fAnyOperationsAborted). Wildcards in the sources are not expanded.
// - ShellExecuteW opens only http, https and mailto addresses, file URLs and existing files and
//   folders, through xdg-open (or "gio open") with the target as one argument, never through a
//   shell. Parameters are passed only to an existing executable file, which is then run
//   directly with them.
// - ExitWindowsEx and SetSystemPowerState ask logind (org.freedesktop.login1 on the system bus);
//   whether the user may is logind's (polkit's) decision.
// - Icons come from the user's icon theme (PNG sizes only) or a small built-in set; the system
//   image lists (16 and 32 pixels) hold each icon once.
//
// Threading: every call may be made from any thread; the image lists lock themselves.

#include "platform/comctl/CommCtrl.h" // the system image lists are common-control image lists
#include "platform/gdi/GdiTypes.h"
#include "platform/win/WinTypes.h"
#include "platform/win/WinUser.h"

using INT = int;

// --- Special folders ------------------------------------------------------------------------

constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PROGRAMS = 0x0002;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_STARTMENU = 0x000B;
constexpr int CSIDL_MYMUSIC = 0x000D;
constexpr int CSIDL_MYVIDEO = 0x000E;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_NETHOOD = 0x0013;
constexpr int CSIDL_FONTS = 0x0014;
constexpr int CSIDL_TEMPLATES = 0x0015;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_MYPICTURES = 0x0027;
constexpr int CSIDL_PROFILE = 0x0028;
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// The folder's path (without trailing '/') into a buffer of MAX_PATH characters; with create
// the folder is made when missing. FALSE for a folder without a Linux counterpart.
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);
// "/usr/lib" (the system's libraries) and "/usr"; the length, 0 when the buffer is too small.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);

// --- File operations ------------------------------------------------------------------------

constexpr UINT FO_MOVE = 0x0001;
constexpr UINT FO_COPY = 0x0002;
constexpr UINT FO_DELETE = 0x0003;
constexpr UINT FO_RENAME = 0x0004;

using FILEOP_FLAGS = WORD;
constexpr FILEOP_FLAGS FOF_MULTIDESTFILES = 0x0001;
constexpr FILEOP_FLAGS FOF_SILENT = 0x0004;
constexpr FILEOP_FLAGS FOF_RENAMEONCOLLISION = 0x0008;
constexpr FILEOP_FLAGS FOF_NOCONFIRMATION = 0x0010;
constexpr FILEOP_FLAGS FOF_ALLOWUNDO = 0x0040;
constexpr FILEOP_FLAGS FOF_NOCONFIRMMKDIR = 0x0200;
constexpr FILEOP_FLAGS FOF_NOERRORUI = 0x0400;

// Result codes of SHFileOperationW beside the system's error codes.
constexpr int DE_SAMEFILE = 0x71;
constexpr int DE_OPCANCELLED = 0x75;
constexpr int DE_DESTSUBTREE = 0x76;
constexpr int DE_INVALIDFILES = 0x7C;
constexpr int DE_DESTSAMETREE = 0x7D;

struct SHFILEOPSTRUCTW {
    HWND hwnd = nullptr;
    UINT wFunc = 0;
    // Names, each ended by a zero character, the list by one more.
    LPCWSTR pFrom = nullptr;
    LPCWSTR pTo = nullptr;
    FILEOP_FLAGS fFlags = 0;
    BOOL fAnyOperationsAborted = 0;
    LPVOID hNameMappings = nullptr;
    LPCWSTR lpszProgressTitle = nullptr;
};

// 0 on success, else the code of the first failure (the rest is not done).
int SHFileOperationW(SHFILEOPSTRUCTW* operation);

// --- Opening ----------------------------------------------------------------------------------

constexpr INT SE_ERR_FNF = 2;
constexpr INT SE_ERR_PNF = 3;
constexpr INT SE_ERR_ACCESSDENIED = 5;
constexpr INT SE_ERR_OOM = 8;
constexpr INT SE_ERR_NOASSOC = 31;

// A value above 32 on success, else one of the SE_ERR codes. The verb is "open" (or null);
// "explore" opens a folder the same way; other verbs are SE_ERR_NOASSOC.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT show);

// --- Power ------------------------------------------------------------------------------------

constexpr UINT EWX_LOGOFF = 0x00000000;
constexpr UINT EWX_SHUTDOWN = 0x00000001;
constexpr UINT EWX_REBOOT = 0x00000002;
constexpr UINT EWX_FORCE = 0x00000004;
constexpr UINT EWX_POWEROFF = 0x00000008;
constexpr UINT EWX_FORCEIFHUNG = 0x00000010;

// logind's PowerOff, Reboot, or Terminate of the caller's session (log-off).
BOOL ExitWindowsEx(UINT flags, DWORD reason);
// logind's Suspend (suspend true) or Hibernate.
BOOL SetSystemPowerState(BOOL suspend, BOOL force);

// --- Icons and image lists --------------------------------------------------------------------

constexpr UINT SHGFI_LARGEICON = 0x0000;
constexpr UINT SHGFI_SMALLICON = 0x0001;
constexpr UINT SHGFI_PIDL = 0x0008;
constexpr UINT SHGFI_USEFILEATTRIBUTES = 0x0010;
constexpr UINT SHGFI_ICON = 0x0100;
constexpr UINT SHGFI_DISPLAYNAME = 0x0200;
constexpr UINT SHGFI_ATTRIBUTES = 0x0800;
constexpr UINT SHGFI_SYSICONINDEX = 0x4000;

struct SHFILEINFOW {
    HICON hIcon = nullptr;
    int iIcon = 0;
    DWORD dwAttributes = 0;
    WideChar szDisplayName[MAX_PATH] = {};
    WideChar szTypeName[80] = {};
};

// path is a file name, or with SHGFI_PIDL an absolute item identifier list. With
// SHGFI_USEFILEATTRIBUTES the file is not looked at: fileAttributes (FILE_ATTRIBUTE_DIRECTORY)
// and the name's extension decide. With SHGFI_SYSICONINDEX the result is the system image
// list (small or large; the process keeps it, ImageList_Destroy refuses it) and iIcon the index in it;
// otherwise nonzero on success. An icon asked for with SHGFI_ICON belongs to the caller (DestroyIcon).
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT infoSize, UINT flags);

// ---- File drops ----
// A file-drop block (CF_HDROP, the WM_DROPFILES wParam): see DROPFILES in Ole2.h. The calls
// read it within its size, so a short or foreign block gives no names rather than a crash.
#include "platform/com/Ole2.h"

using HDROP = HGLOBAL;

// Index 0xFFFFFFFF: the number of names. Null buffer: the name's length. Otherwise the name
// (cut to the buffer, with its zero) and the characters copied; 0 for an index past the end.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size);
// The drop point in the window's client area; true when it was in the client area.
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);
// The window (WS_EX_ACCEPTFILES) takes file drops as WM_DROPFILES when it has no drop target.
void DragAcceptFiles(HWND hwnd, BOOL accept);

// --- Notification area ------------------------------------------------------------------------
//
// Icons go to the desktop's StatusNotifierItem tray, else the XEmbed system tray (win::TrayAdd);
// NIM_ADD fails where the desktop has neither. The tip loses its menu prefixes ("&&" shows "&").
// Balloons (NIF_INFO) become the desktop's notifications; an empty text closes the icon's one.
// The user's mouse on an icon comes as the callback message (wParam the id, lParam the mouse
// message; WM_MOUSEWHEEL carries its delta in the high word); a restarted tray posts
// "TaskbarCreated".

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr DWORD NIM_SETFOCUS = 3;
constexpr DWORD NIM_SETVERSION = 4;
constexpr UINT NIF_MESSAGE = 0x01;
constexpr UINT NIF_ICON = 0x02;
constexpr UINT NIF_TIP = 0x04;
constexpr UINT NIF_STATE = 0x08;
constexpr UINT NIF_INFO = 0x10;
constexpr DWORD NIIF_NONE = 0;
constexpr DWORD NIIF_INFO = 1;
constexpr DWORD NIIF_WARNING = 2;
constexpr DWORD NIIF_ERROR = 3;
constexpr DWORD NIS_HIDDEN = 0x01;

struct NOTIFYICONDATAW {
    DWORD cbSize = 0;
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon = nullptr;
    WideChar szTip[128] = {};
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    WideChar szInfo[256] = {};
    union {
        UINT uTimeout;
        UINT uVersion;
    } u{};
    WideChar szInfoTitle[64] = {};
    DWORD dwInfoFlags = 0;
    TGUID guidItem{};
    HICON hBalloonIcon = nullptr;
};
// The record up to the balloon fields: the second version's size.
inline constexpr DWORD NOTIFYICONDATAW_V2_SIZE = DWORD(offsetof(NOTIFYICONDATAW, guidItem));

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);

struct NOTIFYICONIDENTIFIER {
    DWORD cbSize = sizeof(NOTIFYICONIDENTIFIER);
    HWND hWnd = nullptr;
    UINT uID = 0;
    TGUID guidItem{};
};
// Where the icon shows on the screen; E_FAIL when the tray cannot tell (or has no such icon).
HRESULT Shell_NotifyIconGetRect(const NOTIFYICONIDENTIFIER* identifier, RECT* iconLocation);

// --- Application bars ----------------------------------------------------------------------------
//
// An app bar is a dock window (_NET_WM_WINDOW_TYPE_DOCK) whose rectangle, once set, is reserved
// along its screen edge (_NET_WM_STRUT_PARTIAL). There is no taskbar window: ABM_GETTASKBARPOS
// fails.

constexpr DWORD ABM_NEW = 0;
constexpr DWORD ABM_REMOVE = 1;
constexpr DWORD ABM_QUERYPOS = 2;
constexpr DWORD ABM_SETPOS = 3;
constexpr DWORD ABM_GETSTATE = 4;
constexpr DWORD ABM_GETTASKBARPOS = 5;
constexpr DWORD ABM_ACTIVATE = 6;
constexpr DWORD ABM_GETAUTOHIDEBAR = 7;
constexpr DWORD ABM_SETAUTOHIDEBAR = 8;
constexpr DWORD ABM_WINDOWPOSCHANGED = 9;
constexpr UINT ABE_LEFT = 0;
constexpr UINT ABE_TOP = 1;
constexpr UINT ABE_RIGHT = 2;
constexpr UINT ABE_BOTTOM = 3;

struct APPBARDATA {
    DWORD cbSize = 0;
    HWND hWnd = nullptr;
    UINT uCallbackMessage = 0;
    UINT uEdge = 0;
    RECT rc{};
    LPARAM lParam = 0;
};

UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data);
