#pragma once
// Menus and accelerator tables of the drawn user-interface library (ZOLV.Platform.User).
//
// - A menu (HMENU) and an accelerator table (HACCEL) are keys of process-wide tables, never
//   pointers: a handle that was destroyed or never made fails (ERROR_INVALID_MENU_HANDLE,
//   ERROR_INVALID_ACCEL_HANDLE) and is never followed. Handles are not reused.
// - Items are found by command (MF_BYCOMMAND, searched depth first through sub-menus) or by
//   position (MF_BYPOSITION, in this menu only).
// - TrackPopupMenu(Ex) runs the menu loop on the calling thread until an item is chosen or the
//   menu is cancelled. Each pop-up is a window of class "#32768" in the back end's menu role
//   (override-redirect under X11) holding the capture and the keyboard grab; a press outside
//   every pop-up cancels. The owner hears WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP before
//   each pop-up shows (its items may change then), WM_MEASUREITEM once for each owner-drawn item,
//   WM_DRAWITEM for each paint of one, WM_MENUSELECT as the selection moves, WM_MENUCHAR for a key
//   no mnemonic takes, WM_ENTERIDLE (MSGF_MENU) each time the loop waits for input, WM_UNINITMENUPOPUP as
//   each pop-up closes and WM_EXITMENULOOP. The chosen command is posted to the owner as WM_COMMAND after the
//   loop unless TPM_RETURNCMD or TPM_NONOTIFY is given. A sub-menu opens on a click, Enter or Right, or after
//   the pointer rests on its item for SPI_GETMENUSHOWDELAY on the window clock.
// - Without a display the loop runs on the input the headless back end is given, or, when a
//   responder is set (user::SetMenuResponder), on the responder's answer to each pop-up shown.
// - Items are drawn in the classic look from the system colours: check and radio marks, a
//   sub-menu arrow, etched separators, the text before the first tab (or "\a") left-aligned and
//   the text after the last right-aligned, disabled items embossed. Menu breaks (MFT_MENUBREAK)
//   do not start new columns: every pop-up is one column.
//
// Threads: the tables are locked, so any thread may build and query menus; the loop and its
// windows belong to the thread that calls TrackPopupMenu, and its messages go to the owner,
// which must be a window of that thread.

#include "platform/gdi/GdiTypes.h"
#include "platform/user/OwnerDraw.h"
#include "platform/win/WinUser.h"

#include <functional>
#include <vector>

// clang-format off
constexpr UINT MF_INSERT = 0x0000, MF_CHANGE = 0x0080, MF_APPEND = 0x0100, MF_DELETE = 0x0200, MF_REMOVE = 0x1000,
               MF_SEPARATOR = 0x0800, MF_UNCHECKED = 0x0000, MF_CHECKED = 0x0008,
               MF_USECHECKBITMAPS = 0x0200, MF_STRING = 0x0000, MF_BITMAP = 0x0004, MF_OWNERDRAW = 0x0100,
               MF_POPUP = 0x0010, MF_MENUBARBREAK = 0x0020, MF_MENUBREAK = 0x0040, MF_UNHILITE = 0x0000,
               MF_HILITE = 0x0080, MF_DEFAULT = 0x1000, MF_SYSMENU = 0x2000, MF_HELP = 0x4000,
               MF_RIGHTJUSTIFY = 0x4000, MF_MOUSESELECT = 0x8000;
constexpr UINT MFT_STRING = MF_STRING, MFT_BITMAP = MF_BITMAP, MFT_MENUBARBREAK = MF_MENUBARBREAK,
               MFT_MENUBREAK = MF_MENUBREAK, MFT_OWNERDRAW = MF_OWNERDRAW, MFT_RADIOCHECK = 0x0200,
               MFT_SEPARATOR = MF_SEPARATOR, MFT_RIGHTORDER = 0x2000, MFT_RIGHTJUSTIFY = MF_RIGHTJUSTIFY;
constexpr UINT MFS_GRAYED = 0x0003, MFS_DISABLED = MFS_GRAYED, MFS_CHECKED = MF_CHECKED, MFS_HILITE = MF_HILITE,
               MFS_ENABLED = MF_ENABLED, MFS_UNCHECKED = MF_UNCHECKED, MFS_UNHILITE = MF_UNHILITE,
               MFS_DEFAULT = MF_DEFAULT;
constexpr UINT MIIM_STATE = 0x0001, MIIM_ID = 0x0002, MIIM_SUBMENU = 0x0004, MIIM_CHECKMARKS = 0x0008,
               MIIM_TYPE = 0x0010, MIIM_DATA = 0x0020, MIIM_STRING = 0x0040, MIIM_BITMAP = 0x0080,
               MIIM_FTYPE = 0x0100;
constexpr UINT TPM_LEFTBUTTON = 0x0000, TPM_RIGHTBUTTON = 0x0002, TPM_LEFTALIGN = 0x0000,
               TPM_CENTERALIGN = 0x0004, TPM_RIGHTALIGN = 0x0008, TPM_TOPALIGN = 0x0000,
               TPM_VCENTERALIGN = 0x0010, TPM_BOTTOMALIGN = 0x0020, TPM_HORIZONTAL = 0x0000,
               TPM_VERTICAL = 0x0040, TPM_NONOTIFY = 0x0080, TPM_RETURNCMD = 0x0100, TPM_RECURSE = 0x0001,
               TPM_NOANIMATION = 0x4000;
// WM_MENUCHAR answers (high word; the low word is the item's position).
constexpr LRESULT MNC_IGNORE = 0, MNC_CLOSE = 1, MNC_EXECUTE = 2, MNC_SELECT = 3;
constexpr UINT GMDI_USEDISABLED = 0x0001;
// Accelerator flags.
constexpr BYTE FVIRTKEY = 0x01, FNOINVERT = 0x02, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10;
constexpr DWORD ERROR_INVALID_ACCEL_HANDLE = 1403, ERROR_POPUP_ALREADY_ACTIVE = 1446,
                ERROR_MENU_ITEM_NOT_FOUND = 1456;
// clang-format on

struct MENUITEMINFOW {
    UINT cbSize = sizeof(MENUITEMINFOW);
    UINT fMask = 0;
    UINT fType = 0;
    UINT fState = 0;
    UINT wID = 0;
    HMENU hSubMenu = nullptr;
    HBITMAP hbmpChecked = nullptr;
    HBITMAP hbmpUnchecked = nullptr;
    ULONG_PTR dwItemData = 0;
    LPWSTR dwTypeData = nullptr; // the text (MFT_STRING) or the bitmap (MFT_BITMAP, MIIM_TYPE)
    UINT cch = 0;                // Get: the buffer's size in; the text's length out
    HBITMAP hbmpItem = nullptr;
};

struct TPMPARAMS {
    UINT cbSize = sizeof(TPMPARAMS);
    RECT rcExclude{}; // screen rectangle the pop-up must not cover
};

struct HACCEL__;
using HACCEL = HACCEL__*;
struct ACCEL {
    BYTE fVirt = 0;
    WORD key = 0;
    WORD cmd = 0;
};

// Menus.
HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and, depth first, its sub-menus.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// `item` is the text (MF_STRING), the bitmap (MF_BITMAP) or the item data (MF_OWNERDRAW); with
// MF_POPUP `id` is the sub-menu, which the menu then owns.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR item);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR item);
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
// Replaces the item; one that has a sub-menu keeps it (and its id) unless MF_POPUP names another.
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR item);
// RemoveMenu leaves a sub-menu alive for the caller; DeleteMenu destroys it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
int GetMenuItemCount(HMENU menu);
// -1 for a pop-up item, a position past the end or a bad handle.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// The text's length without the zero (0 when there is none); `buffer` null asks for the length.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
// The previous check state (MF_CHECKED or MF_UNCHECKED), -1 when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check);
// Checks `check` with a radio mark and clears the others of first..last.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked);
// `item` (UINT(-1): none) becomes the menu's one default item, drawn bold.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);
// Width in the low word, height in the high word.
LONG GetMenuCheckMarkDimensions();
// EnableMenuItem and GetMenuState: WinUser.h (the system menu's too). GetMenuState gives a pop-up's
// item count in its high byte.

// A menu from a template: the standard layout or the extended one.
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
// The template is trusted as on the platform: it has no size, and is read up to its end marks.
HMENU LoadMenuIndirectW(const void* menuTemplate);

// Shows the pop-up at a screen point and runs the menu loop; see above. With TPM_RETURNCMD the
// chosen command (0 when cancelled); otherwise nonzero when the loop ran. 0 when the menu or
// owner is bad, or a loop already runs on the thread without TPM_RECURSE.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params);
inline BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}
// Closes the menu loop of the calling thread (as a cancel).
BOOL EndMenu();

// Accelerator tables.
HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// The entry count when `out` is null; else copies up to `count` entries and returns how many.
int CopyAcceleratorTableW(HACCEL table, ACCEL* out, int count);
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
// A key down (WM_KEYDOWN, WM_SYSKEYDOWN) matching an FVIRTKEY entry with exactly its Ctrl, Shift and
// Alt, or a character (WM_CHAR, WM_SYSCHAR with Alt) matching an ASCII entry, is sent to `hwnd` as
// WM_COMMAND with the entry's command and 1 in the high word. Nonzero when taken: the caller then
// skips TranslateMessage and DispatchMessageW, so the key makes no WM_CHAR.
int TranslateAcceleratorW(HWND hwnd, HACCEL table, const MSG* msg);

namespace user {

// One item of a pop-up as the responder sees it.
struct MenuItemView {
    UINT id = 0;
    UINT type = 0;  // MFT_*
    UINT state = 0; // MFS_*
    UnicodeString text;
    HMENU subMenu = nullptr;
    ULONG_PTR data = 0;
};
// A pop-up shown by the loop: its menu, window, depth (0 the root), screen rectangle and items.
struct MenuPopupView {
    HMENU menu = nullptr;
    HWND window = nullptr;
    int level = 0;
    RECT rect{};
    std::vector<MenuItemView> items;
};
// Choose the item at `position` (a pop-up item opens its sub-menu, which the responder sees
// next; a disabled item or a separator is refused and asked again), close this pop-up
// (Back: the parent is asked again) or cancel the whole menu.
struct MenuAnswer {
    enum Kind { Choose, Back, Cancel } kind = Cancel;
    int position = -1;
};
using MenuResponder = std::function<MenuAnswer(const MenuPopupView&)>;
// Called on the loop's thread for each pop-up once it is shown; null (the default) lets the
// loop run on input. A responder answering the same pop-up wrongly 64 times cancels the menu.
void SetMenuResponder(MenuResponder responder);

} // namespace user
