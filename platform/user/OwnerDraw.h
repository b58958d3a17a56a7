#pragma once
// Owner-drawn menu items: WM_MEASUREITEM and WM_DRAWITEM with their records (CtlType ODT_MENU,
// hwndItem the HMENU, itemID the command).
//
// The class library (platform/vcl/ControlMessages.h) numbers WM_DRAWITEM and WM_MEASUREITEM and
// has its own DRAWITEMSTRUCT for owner-drawn child windows; until both take them from the
// windowing core, a unit includes one of the two headers, not both.

#include "platform/gdi/GdiTypes.h"
#include "platform/win/WinUser.h"

// clang-format off
constexpr UINT WM_DRAWITEM = 0x002B, WM_MEASUREITEM = 0x002C, WM_UNINITMENUPOPUP = 0x0125;
constexpr UINT ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4, ODT_STATIC = 5;
constexpr UINT ODA_DRAWENTIRE = 0x0001, ODA_SELECT = 0x0002, ODA_FOCUS = 0x0004;
constexpr UINT ODS_SELECTED = 0x0001, ODS_GRAYED = 0x0002, ODS_DISABLED = 0x0004, ODS_CHECKED = 0x0008,
               ODS_FOCUS = 0x0010, ODS_DEFAULT = 0x0020, ODS_HOTLIGHT = 0x0040, ODS_INACTIVE = 0x0080,
               ODS_NOACCEL = 0x0100;
// clang-format on

struct MEASUREITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemWidth = 0;
    UINT itemHeight = 0;
    ULONG_PTR itemData = 0;
};

struct DRAWITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = 0;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    HDC hDC = nullptr;
    RECT rcItem{};
    ULONG_PTR itemData = 0;
};
