#pragma once
// Owner-drawn menu items: WM_MEASUREITEM and WM_DRAWITEM with their records (CtlType ODT_MENU,
// hwndItem the HMENU, itemID the command); the records themselves are the windowing core's.

#include "platform/gdi/GdiTypes.h"
#include "platform/win/ControlMessages.h"
#include "platform/win/WinUser.h"

constexpr UINT WM_UNINITMENUPOPUP = 0x0125;
