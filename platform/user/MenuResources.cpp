// Menus from templates (standard and extended), through the checked template reader.

#include "platform/user/WinMenus.h"

#include "platform/rc/ResourceTemplates.h"
#include "platform/rtl/Resources.h"
#include "platform/win/WinResources.h"

namespace {

// Fills `menu` from a template level; false (and the caller destroys what was made) when an item
// cannot be added.
bool Fill(HMENU menu, const std::vector<rc::MenuItem>& items, bool extended) {
    for (const rc::MenuItem& item : items) {
        HMENU sub = nullptr;
        if (item.popup) {
            sub = CreatePopupMenu();
            if (!Fill(sub, item.items, extended)) {
                DestroyMenu(sub);
                return false;
            }
        }
        BOOL ok;
        if (extended) {
            MENUITEMINFOW info;
            info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
            info.fType = item.type;
            info.fState = item.state;
            info.wID = item.id;
            info.hSubMenu = sub;
            UnicodeString text = item.text;
            if (!(item.type & (MFT_SEPARATOR | MFT_OWNERDRAW | MFT_BITMAP))) {
                info.fMask |= MIIM_STRING;
                info.dwTypeData = text.data();
            }
            ok = InsertMenuItemW(menu, UINT(GetMenuItemCount(menu)), 1, &info);
        } else if (item.IsSeparator()) {
            ok = AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            // The stored flags are the item's MF_* flags (the end mark is already off).
            const UINT flags = (item.flags & ~UINT(rc::kMenuPopup)) | (sub ? MF_POPUP : 0);
            ok = AppendMenuW(menu, flags, sub ? reinterpret_cast<UINT_PTR>(sub) : item.id, item.text.c_str());
        }
        if (!ok) {
            if (sub) DestroyMenu(sub);
            return false;
        }
    }
    return true;
}

HMENU Build(const void* data, std::size_t size) {
    rc::MenuTemplate t;
    if (!data || !rc::ReadMenuTemplate(data, size, t)) return SetLastError(ERROR_INVALID_DATA), nullptr;
    HMENU menu = CreateMenu();
    if (!Fill(menu, t.items, t.extended)) {
        DestroyMenu(menu);
        return nullptr;
    }
    return menu;
}

} // namespace

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
    HRSRC res = FindResourceW(instance, name, RT_MENU);
    if (!res) return nullptr;
    const void* data = LockResource(LoadResource(instance, res));
    return Build(data, SizeofResource(instance, res));
}

HMENU LoadMenuIndirectW(const void* menuTemplate) {
    // No size comes with it: the reader stops at the template's end marks.
    constexpr std::size_t kUnbounded = std::size_t(1) << 24;
    return Build(menuTemplate, kUnbounded);
}
