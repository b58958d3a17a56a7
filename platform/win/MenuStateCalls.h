#pragma once
// EnableMenuItem and GetMenuState (WinUser.h) answer the system menu's handles themselves and
// pass every other handle to the menu library (platform/user), which installs its calls here
// once when it loads.

#include "platform/win/WinUser.h"

namespace win {
struct MenuStateCalls {
    BOOL (*enable)(HMENU menu, UINT id, UINT flags);
    UINT (*state)(HMENU menu, UINT id, UINT flags);
};
// Null: none (such handles fail with ERROR_INVALID_MENU_HANDLE).
void SetMenuStateCalls(const MenuStateCalls* calls);
} // namespace win
