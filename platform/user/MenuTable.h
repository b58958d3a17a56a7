#pragma once
// The menu table the menu calls and the menu loop share. Threads: every access holds Lock();
// the loop copies what it needs (Snapshot) and sends no message while holding it.

#include "platform/user/WinMenus.h"

#include <memory>
#include <mutex>
#include <vector>

namespace user::detail {

struct MenuItemRec {
    UINT type = 0;  // MFT_*
    UINT state = 0; // MFS_*
    UINT id = 0;
    HMENU subMenu = nullptr;
    ULONG_PTR data = 0;
    UnicodeString text;
    HBITMAP bitmap = nullptr; // hbmpItem, or the MFT_BITMAP picture
    HBITMAP checked = nullptr, unchecked = nullptr;
    // An owner-drawn item's size, asked once (WM_MEASUREITEM).
    bool measured = false;
    UINT measuredWidth = 0, measuredHeight = 0;
};

struct MenuRec {
    std::vector<MenuItemRec> items;
};

std::mutex& Lock();
// The menu of a handle, or null (ERROR_INVALID_MENU_HANDLE set); with Lock() held.
MenuRec* Find(HMENU menu);

// A copy of a menu's items; false for a bad handle.
bool Snapshot(HMENU menu, std::vector<MenuItemRec>* items);
// Stores an owner-drawn item's measured size.
void StoreMeasure(HMENU menu, int position, UINT width, UINT height);

inline bool IsSeparator(const MenuItemRec& item) {
    return (item.type & MFT_SEPARATOR) != 0;
}
inline bool IsDisabled(const MenuItemRec& item) {
    return (item.state & MFS_GRAYED) != 0;
}

} // namespace user::detail
