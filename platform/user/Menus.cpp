// The menu table and the calls that build and query menus.

#include "platform/user/MenuTable.h"

#include "platform/win/MenuStateCalls.h"
#include "platform/win/WinDesktop.h"

#include <cstddef>
#include <unordered_map>

namespace user::detail {
namespace {

// Menus nest through their items; a loop of sub-menus (a menu made its own descendant) is cut
// at this depth instead of being followed for ever.
constexpr int kMaxMenuNesting = 64;

// The table behind every menu handle. A handle is a map key, not an address, so an old or invented
// one simply isn't found. Each record sits in its own unique_ptr, so a MenuRec pointer stays good
// when the map grows, until that menu is destroyed.
struct Table {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::unique_ptr<MenuRec>> menus;
    std::uintptr_t next = 0x1000;
};

Table& T() {
    static Table* t = new Table; // lives as long as the process: menus may outlive statics
    return *t;
}

// Keys start at 0x1000 and step by 0x10, so the first two menus are 0x1000 and 0x1010. `next` only
// moves forward: the handle of a destroyed menu isn't given out again and fails in Find.
HMENU NewMenu() {
    std::lock_guard<std::mutex> g(T().lock);
    const std::uintptr_t key = T().next;
    T().next += 0x10;
    T().menus.emplace(key, std::make_unique<MenuRec>());
    return reinterpret_cast<HMENU>(key);
}

// The item a position or command names: its menu and index. Commands are searched depth first.
struct Where {
    // Points into the table, so a Where is good only while the lock is held and until the menu's
    // items change.
    MenuRec* menu = nullptr;
    std::size_t index = 0;
};
// An item with a sub-menu never matches by its own id; its sub-menu is searched in its place,
// before the items after it. With duplicate ids the first in that order wins. A sub-menu handle
// that is no longer in the table is skipped.
bool FindCommand(MenuRec* m, UINT id, int depth, Where* out) {
    if (depth > kMaxMenuNesting) return false;
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        MenuItemRec& it = m->items[i];
        if (!it.subMenu && it.id == id) return *out = {m, i}, true;
        if (it.subMenu)
            if (MenuRec* sub = Find(it.subMenu); sub && FindCommand(sub, id, depth + 1, out)) return true;
    }
    return false;
}
// Resolves the item argument of the public calls, with the lock held. On failure the last error
// tells a bad menu handle from a missing item, and `out` is left as it was.
bool Locate(HMENU menu, UINT item, bool byPosition, Where* out) {
    MenuRec* m = Find(menu);
    if (!m) return false;
    if (byPosition) {
        // `item` is unsigned, so a position of -1 arrives as a huge number and is refused here
        // too.
        if (item >= m->items.size()) return SetLastError(ERROR_MENU_ITEM_NOT_FOUND), false;
        *out = {m, item};
        return true;
    }
    if (!FindCommand(m, item, 0, out)) return SetLastError(ERROR_MENU_ITEM_NOT_FOUND), false;
    return true;
}

// The item an AppendMenu-style call describes.
bool FromFlags(UINT flags, UINT_PTR id, LPCWSTR item, MenuItemRec* out) {
    // The MF_* flags arrive in one word; type and state are split out here because the record
    // keeps them apart. The check bitmaps and the measured size aren't touched, so ModifyMenuW,
    // which passes a copy of the old item, keeps them.
    out->type = flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR | MF_MENUBARBREAK | MF_MENUBREAK | MF_HELP);
    out->state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE);
    out->text.clear();
    out->bitmap = nullptr;
    out->data = 0;
    // The one `item` pointer has three readings: the owner's data, a bitmap handle or a string.
    // Owner-draw is tested first, so that such a pointer is never read as text.
    if (flags & MF_OWNERDRAW)
        out->data = reinterpret_cast<ULONG_PTR>(item);
    else if (flags & MF_BITMAP)
        out->bitmap = reinterpret_cast<HBITMAP>(const_cast<WideChar*>(item));
    else if (!(flags & MF_SEPARATOR) && item)
        out->text = item;
    // With MF_POPUP the id argument carries the sub-menu's handle, which must already be in the
    // table. A failure here leaves `out` half filled, so callers pass a scratch record and not the
    // stored item.
    if (flags & MF_POPUP) {
        if (!Find(reinterpret_cast<HMENU>(id))) return false;
        out->subMenu = reinterpret_cast<HMENU>(id);
        out->id = 0;
    } else {
        out->subMenu = nullptr;
        out->id = UINT(id);
    }
    return true;
}

// Whether `sub` may become an item's sub-menu of `parent`: not the menu itself or one of its
// ancestors' chain through `sub` (that would make a loop).
bool Nests(MenuRec* sub, const MenuRec* parent, int depth) {
    if (sub == parent) return true;
    // Too deep to tell counts as a loop, so the caller refuses the sub-menu instead of storing a
    // chain it could not check.
    if (depth > kMaxMenuNesting) return true;
    for (const MenuItemRec& it : sub->items)
        if (it.subMenu)
            if (MenuRec* s = Find(it.subMenu); s && Nests(s, parent, depth + 1)) return true;
    return false;
}

// Removes a menu and the sub-menus its items name; the caller holds the lock. A handle that is
// already gone is ignored, so a sub-menu shared by two items does no harm the second time.
void DestroyTree(HMENU menu, int depth) {
    auto& menus = T().menus;
    auto f = menus.find(reinterpret_cast<std::uintptr_t>(menu));
    if (f == menus.end()) return;
    // The record leaves the map before its items are walked. A chain that leads back to this menu
    // then finds nothing and ends, while `rec` keeps the items alive for the loop.
    std::unique_ptr<MenuRec> rec = std::move(f->second);
    menus.erase(f);
    if (depth > kMaxMenuNesting) return;
    for (const MenuItemRec& it : rec->items)
        if (it.subMenu) DestroyTree(it.subMenu, depth + 1);
}

// On entry `*cch` is the buffer's size with room for the terminator; on return it is a length
// without it. With no buffer or a size of 0 it reports the full length, so a caller can ask first
// and allocate after.
void CopyText(const UnicodeString& text, LPWSTR buffer, UINT* cch) {
    if (!buffer || *cch == 0) {
        *cch = UINT(text.size());
        return;
    }
    // One place is kept for the terminator; the size can't be 0 here, so the subtraction doesn't
    // wrap. "Open" with a size of 3 gives n = 2: "Op" is stored and `*cch` becomes 2.
    const std::size_t n = std::min<std::size_t>(text.size(), *cch - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    *cch = UINT(n);
}

// Copies the fields that fMask selects into `it` and leaves the rest alone. `owner` is the menu
// the loop check is made against. The lock must be held.
bool ApplyInfo(MenuRec* owner, MenuItemRec& it, const MENUITEMINFOW* info) {
    const UINT mask = info->fMask;
    const bool hasBitmapField = info->cbSize >= sizeof(MENUITEMINFOW);
    // The only step that can fail comes first, so a refused sub-menu leaves `it` unchanged. A null
    // hSubMenu is valid and detaches the sub-menu.
    if (mask & MIIM_SUBMENU) {
        HMENU sub = info->hSubMenu;
        if (sub) {
            MenuRec* s = Find(sub);
            if (!s || Nests(s, owner, 0)) return SetLastError(ERROR_INVALID_MENU_HANDLE), false;
        }
        it.subMenu = sub;
    }
    const UINT oldType = it.type;
    if (mask & MIIM_FTYPE) it.type = info->fType;
    // MIIM_TYPE sets type and content together: the type decides whether dwTypeData is a bitmap
    // handle or a string. For a separator or an owner-drawn item dwTypeData is not read.
    if (mask & MIIM_TYPE) {
        it.type = info->fType;
        if (info->fType & MFT_BITMAP)
            it.bitmap = reinterpret_cast<HBITMAP>(info->dwTypeData);
        else if (!(info->fType & (MFT_SEPARATOR | MFT_OWNERDRAW)))
            it.text = info->dwTypeData ? UnicodeString(info->dwTypeData) : UnicodeString();
    }
    // A stored size belongs to the owner-drawn form, so switching that form on or off makes the
    // item due for measuring again.
    if ((oldType ^ it.type) & MFT_OWNERDRAW) it.measured = false;
    if (mask & MIIM_STATE) it.state = info->fState;
    if (mask & MIIM_ID) it.id = info->wID;
    if (mask & MIIM_DATA) it.data = info->dwItemData;
    if (mask & MIIM_STRING) it.text = info->dwTypeData ? UnicodeString(info->dwTypeData) : UnicodeString();
    if (mask & MIIM_CHECKMARKS) {
        it.checked = info->hbmpChecked;
        it.unchecked = info->hbmpUnchecked;
    }
    // A shorter structure ends before hbmpItem, so the field is read only when cbSize says it is
    // there, even if the mask asks for it.
    if ((mask & MIIM_BITMAP) && hasBitmapField) it.bitmap = info->hbmpItem;
    return true;
}

// The smallest cbSize accepted: the structure without its last field, hbmpItem.
constexpr std::size_t kInfoWithoutBitmap = offsetof(MENUITEMINFOW, hbmpItem);

// Packs state and type into one word, as GetMenuState reports them. The lock must be held.
UINT StateWord(const MenuItemRec& it) {
    UINT r = (it.state & (MFS_GRAYED | MFS_CHECKED | MFS_HILITE | MFS_DEFAULT)) |
             (it.type & (MFT_BITMAP | MFT_OWNERDRAW | MFT_SEPARATOR | MFT_MENUBARBREAK | MFT_MENUBREAK |
                         MFT_RADIOCHECK | MFT_RIGHTJUSTIFY));
    if (it.subMenu) {
        std::size_t count = 0;
        if (MenuRec* s = Find(it.subMenu)) count = s->items.size();
        // For a sub-menu the high byte holds its item count, so type and state bits above 0xFF are
        // dropped first or they would corrupt the number. Three items and no other flags give
        // 0x300 | 0x10 = 0x310. The count stops at 255 and is 0 when the sub-menu is gone.
        r = (r & 0xFF) | MF_POPUP | UINT(std::min<std::size_t>(count, 0xFF) << 8);
    }
    return r;
}

// Returns the earlier grayed and disabled bits, or -1 when the item isn't found. Both bits are
// cleared before the new ones go in, so flags with neither of them enable the item.
BOOL EnableItem(HMENU menu, UINT id, UINT flags) {
    std::lock_guard<std::mutex> g(Lock());
    Where w;
    if (!Locate(menu, id, flags & MF_BYPOSITION, &w)) return -1;
    MenuItemRec& it = w.menu->items[w.index];
    const BOOL was = BOOL(it.state & MFS_GRAYED);
    it.state = (it.state & ~MFS_GRAYED) | (flags & (MF_GRAYED | MF_DISABLED));
    return was;
}

UINT ItemState(HMENU menu, UINT id, UINT flags) {
    std::lock_guard<std::mutex> g(Lock());
    Where w;
    if (!Locate(menu, id, flags & MF_BYPOSITION, &w)) return UINT(-1);
    return StateWord(w.menu->items[w.index]);
}

// The core is given this object's address during static initialisation, so it must have static
// storage. Both functions take the lock themselves and must be called without it.
const win::MenuStateCalls kStateCalls{&EnableItem, &ItemState};
// EnableMenuItem and GetMenuState live in the windowing core (the system menu's); menus of this
// table answer through it.
[[maybe_unused]] const bool kInstalled = (win::SetMenuStateCalls(&kStateCalls), true);

} // namespace

// A std::mutex is not recursive. A public menu call that locks must therefore not call another
// that does; shared work goes through helpers such as Find, Locate and DestroyTree, which expect
// the lock to be held already.
std::mutex& Lock() {
    return T().lock;
}

MenuRec* Find(HMENU menu) {
    auto& menus = T().menus;
    auto f = menus.find(reinterpret_cast<std::uintptr_t>(menu));
    if (f == menus.end()) return SetLastError(ERROR_INVALID_MENU_HANDLE), nullptr;
    return f->second.get();
}

// On a bad handle `*items` keeps its old content. The sub-menu handles in the copy can go stale
// once the lock is released.
bool Snapshot(HMENU menu, std::vector<MenuItemRec>* items) {
    std::lock_guard<std::mutex> g(Lock());
    MenuRec* m = Find(menu);
    if (!m) return false;
    *items = m->items;
    return true;
}

// The menu may have been destroyed or shortened since the caller took its snapshot, so a missing
// menu or position is ignored.
void StoreMeasure(HMENU menu, int position, UINT width, UINT height) {
    std::lock_guard<std::mutex> g(Lock());
    MenuRec* m = Find(menu);
    if (!m || position < 0 || std::size_t(position) >= m->items.size()) return;
    MenuItemRec& it = m->items[std::size_t(position)];
    it.measured = true;
    it.measuredWidth = width;
    it.measuredHeight = height;
}

} // namespace user::detail

HMENU CreateMenu() {
    return user::detail::NewMenu();
}

HMENU CreatePopupMenu() {
    return user::detail::NewMenu();
}

// Items of other menus that name this one are not searched for. They keep the dead handle, which
// the helpers treat as an empty sub-menu.
BOOL DestroyMenu(HMENU menu) {
    std::lock_guard<std::mutex> g(user::detail::Lock());
    if (!user::detail::Find(menu)) return 0;
    user::detail::DestroyTree(menu, 0);
    return 1;
}

BOOL IsMenu(HMENU menu) {
    std::lock_guard<std::mutex> g(user::detail::Lock());
    // Asks the map directly and not through Find, so that a plain "no" does not set the last
    // error.
    return user::detail::T().menus.count(reinterpret_cast<std::uintptr_t>(menu)) ? 1 : 0;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR item) {
    std::lock_guard<std::mutex> g(user::detail::Lock());
    user::detail::MenuRec* m = user::detail::Find(menu);
    if (!m) return 0;
    user::detail::MenuItemRec it;
    if (!user::detail::FromFlags(flags, id, item, &it)) return 0;
    // FromFlags has just found this sub-menu under the same lock, so Find can't return null here.
    if (it.subMenu && user::detail::Nests(user::detail::Find(it.subMenu), m, 0))
        return SetLastError(ERROR_INVALID_MENU_HANDLE), 0;
    std::size_t at = m->items.size();
    // UINT(-1) means append, whatever the flags say, and AppendMenuW relies on it. Otherwise a
    // position past the end is clamped to the end: position 9 in a menu of three items inserts at
    // index 3.
    if (position != UINT(-1)) {
        if (flags & MF_BYPOSITION) {
            at = std::min<std::size_t>(position, m->items.size());
        } else {
            // Before the item with that command, in the menu that holds it.
            user::detail::Where w;
            if (!user::detail::FindCommand(m, position, 0, &w))
                return SetLastError(ERROR_MENU_ITEM_NOT_FOUND), 0;
            w.menu->items.insert(w.menu->items.begin() + std::ptrdiff_t(w.index), std::move(it));
            return 1;
        }
    }
    m->items.insert(m->items.begin() + std::ptrdiff_t(at), std::move(it));
    return 1;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR item) {
    return InsertMenuW(menu, UINT(-1), flags | MF_BYPOSITION, id, item);
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
    if (!info || info->cbSize < user::detail::kInfoWithoutBitmap)
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    std::lock_guard<std::mutex> g(user::detail::Lock());
    user::detail::MenuRec* m = user::detail::Find(menu);
    if (!m) return 0;
    user::detail::MenuItemRec it;
    // The record is completed before anything is inserted, so a refused sub-menu leaves the menu
    // as it was.
    if (!user::detail::ApplyInfo(m, it, info)) return 0;
    if (byPosition) {
        m->items.insert(m->items.begin() + std::ptrdiff_t(std::min<std::size_t>(item, m->items.size())),
                        std::move(it));
        return 1;
    }
    user::detail::Where w;
    if (!user::detail::FindCommand(m, item, 0, &w)) {
        m->items.push_back(std::move(it)); // an unknown command appends, as the platform does
        return 1;
    }
    w.menu->items.insert(w.menu->items.begin() + std::ptrdiff_t(w.index), std::move(it));
    return 1;
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR item) {
    std::lock_guard<std::mutex> g(user::detail::Lock());
    user::detail::Where w;
    if (!user::detail::Locate(menu, position, flags & MF_BYPOSITION, &w)) return 0;
    user::detail::MenuItemRec& old = w.menu->items[w.index];
    // Edits a copy, so each early return leaves the stored item intact. The copy also carries over
    // what FromFlags doesn't set, such as the check bitmaps.
    user::detail::MenuItemRec it = old;
    if (!user::detail::FromFlags(flags, id, item, &it)) return 0;
    if (!(flags & MF_POPUP) && old.subMenu) {
        // Only the text or state changes: the pop-up keeps its sub-menu and id.
        it.subMenu = old.subMenu;
        it.id = old.id;
    } else if ((flags & MF_POPUP) && it.subMenu != old.subMenu) {
        // The new sub-menu is checked before the old one is destroyed, so a refusal costs nothing.
        // Passing the same sub-menu again skips this branch and keeps it alive.
        if (user::detail::Nests(user::detail::Find(it.subMenu), w.menu, 0))
            return SetLastError(ERROR_INVALID_MENU_HANDLE), 0;
        if (old.subMenu) user::detail::DestroyTree(old.subMenu, 0); // the replaced sub-menu was the item's
    }
    if ((old.type ^ it.type) & MFT_OWNERDRAW) it.measured = false;
    old = std::move(it);
    return 1;
}

namespace {
// Shared by RemoveMenu, after which a sub-menu lives on under its own handle, and DeleteMenu,
// which destroys it too.
BOOL RemoveItem(HMENU menu, UINT position, UINT flags, bool destroy) {
    std::lock_guard<std::mutex> g(user::detail::Lock());
    user::detail::Where w;
    if (!user::detail::Locate(menu, position, flags & MF_BYPOSITION, &w)) return 0;
    // Read before the erase, which ends the item's life.
    const HMENU sub = w.menu->items[w.index].subMenu;
    w.menu->items.erase(w.menu->items.begin() + std::ptrdiff_t(w.index));
    if (destroy && sub) user::detail::DestroyTree(sub, 0);
    return 1;
}
} // namespace

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    return RemoveItem(menu, position, flags, false);
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    return RemoveItem(menu, position, flags, true);
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard<std::mutex> g(user::detail::Lock());
    user::detail::MenuRec* m = user::detail::Find(menu);
    return m ? int(m->items.size()) : -1;
}

// -1 stands for a bad handle, a bad position and an item that opens a sub-menu alike.
UINT GetMenuItemID(HMENU menu, int position) {
    std::lock_guard<std::mutex> g(user::detail::Lock());
    user::detail::MenuRec* m = user::detail::Find(menu);
    if (!m || position < 0 || std::size_t(position) >= m->items.size()) return UINT(-1);
    const user::detail::MenuItemRec& it = m->items[std::size_t(position)];
    return it.subMenu ? UINT(-1) : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard<std::mutex> g(user::detail::Lock());
    user::detail::MenuRec* m = user::detail::Find(menu);
    if (!m || position < 0 || std::size_t(position) >= m->items.size()) return nullptr;
    return m->items[std::size_t(position)].subMenu;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags) {
    std::lock_guard<std::mutex> g(user::detail::Lock());
    user::detail::Where w;
    if (!user::detail::Locate(menu, item, flags & MF_BYPOSITION, &w)) return 0;
    const UnicodeString& text = w.menu->items[w.index].text;
    // A null buffer or a maxCount of 0 or less becomes size 0, which makes CopyText return the
    // full text length.
    UINT cch = buffer && maxCount > 0 ? UINT(maxCount) : 0;
    user::detail::CopyText(text, buffer, &cch);
    return int(cch);
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
    if (!info || info->cbSize < user::detail::kInfoWithoutBitmap)
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    std::lock_guard<std::mutex> g(user::detail::Lock());
    user::detail::Where w;
    if (!user::detail::Locate(menu, item, byPosition, &w)) return 0;
    const user::detail::MenuItemRec& it = w.menu->items[w.index];
    const UINT mask = info->fMask;
    if (mask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = it.type;
    // The counterpart of MIIM_TYPE in ApplyInfo: dwTypeData receives the bitmap handle itself or
    // is used as the text buffer. For a separator or an owner-drawn item it and cch stay as the
    // caller set them.
    if (mask & MIIM_TYPE) {
        if (it.type & MFT_BITMAP)
            info->dwTypeData = reinterpret_cast<LPWSTR>(it.bitmap);
        else if (!(it.type & (MFT_SEPARATOR | MFT_OWNERDRAW)))
            user::detail::CopyText(it.text, info->dwTypeData, &info->cch);
    }
    if (mask & MIIM_STATE) info->fState = it.state;
    if (mask & MIIM_ID) info->wID = it.id;
    if (mask & MIIM_SUBMENU) info->hSubMenu = it.subMenu;
    if (mask & MIIM_DATA) info->dwItemData = it.data;
    if (mask & MIIM_STRING) user::detail::CopyText(it.text, info->dwTypeData, &info->cch);
    if (mask & MIIM_CHECKMARKS) {
        info->hbmpChecked = it.checked;
        info->hbmpUnchecked = it.unchecked;
    }
    if ((mask & MIIM_BITMAP) && info->cbSize >= sizeof(MENUITEMINFOW)) info->hbmpItem = it.bitmap;
    return 1;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
    if (!info || info->cbSize < user::detail::kInfoWithoutBitmap)
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    std::lock_guard<std::mutex> g(user::detail::Lock());
    user::detail::Where w;
    if (!user::detail::Locate(menu, item, byPosition, &w)) return 0;
    // ApplyInfo works on a copy that is stored only on success. A sub-menu replaced this way is
    // not destroyed, unlike in ModifyMenuW.
    user::detail::MenuItemRec copy = w.menu->items[w.index];
    if (!user::detail::ApplyInfo(w.menu, copy, info)) return 0;
    w.menu->items[w.index] = std::move(copy);
    return 1;
}

// Returns the earlier MFS_CHECKED bit, or -1 when the item isn't found, so 0 means "was unchecked"
// and not failure.
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check) {
    std::lock_guard<std::mutex> g(user::detail::Lock());
    user::detail::Where w;
    if (!user::detail::Locate(menu, id, check & MF_BYPOSITION, &w)) return DWORD(-1);
    user::detail::MenuItemRec& it = w.menu->items[w.index];
    const DWORD was = it.state & MFS_CHECKED;
    it.state = (it.state & ~MFS_CHECKED) | (check & MF_CHECKED);
    return was;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    std::lock_guard<std::mutex> g(user::detail::Lock());
    if (first > last) return 0;
    user::detail::MenuRec* m = user::detail::Find(menu);
    if (!m) return 0;
    user::detail::MenuRec* in = m;
    if (!(flags & MF_BYPOSITION)) {
        // The range is of commands, in the menu that holds the one to check.
        user::detail::Where w;
        if (!user::detail::FindCommand(m, check, 0, &w)) return SetLastError(ERROR_MENU_ITEM_NOT_FOUND), 0;
        in = w.menu;
    }
    bool found = false;
    for (std::size_t i = 0; i < in->items.size(); ++i) {
        user::detail::MenuItemRec& it = in->items[i];
        const UINT key = (flags & MF_BYPOSITION) ? UINT(i) : it.id;
        // Sub-menus and separators inside the range are passed over and keep their state.
        if (key < first || key > last || it.subMenu || user::detail::IsSeparator(it)) continue;
        if (key == check) {
            it.state |= MFS_CHECKED;
            it.type |= MFT_RADIOCHECK;
            found = true;
        } else {
            // Only the check goes; MFT_RADIOCHECK stays on the item. For the range 10 to 12 with
            // 11 chosen, 10 and 12 are cleared and 11 is checked.
            it.state &= ~MFS_CHECKED;
        }
    }
    return found ? 1 : 0;
}

BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked) {
    std::lock_guard<std::mutex> g(user::detail::Lock());
    user::detail::Where w;
    if (!user::detail::Locate(menu, position, flags & MF_BYPOSITION, &w)) return 0;
    // Only the handles are stored. The table doesn't delete these bitmaps, even when the item
    // goes.
    w.menu->items[w.index].unchecked = unchecked;
    w.menu->items[w.index].checked = checked;
    return 1;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
    std::lock_guard<std::mutex> g(user::detail::Lock());
    user::detail::MenuRec* m = user::detail::Find(menu);
    if (!m) return 0;
    // An index no item has. It stays so for item -1, and the last loop then clears every default
    // mark without setting a new one.
    std::size_t at = m->items.size();
    if (item != UINT(-1)) {
        // Looks at this menu's own items only, not into sub-menus. There is no break, so of
        // several items with the same id the last one is taken.
        for (std::size_t i = 0; i < m->items.size(); ++i)
            if (byPosition ? i == item : (m->items[i].id == item && !m->items[i].subMenu)) at = i;
        // Returns before any state is written, so an unknown item leaves the present default in
        // place.
        if (at == m->items.size()) return SetLastError(ERROR_MENU_ITEM_NOT_FOUND), 0;
    }
    for (std::size_t i = 0; i < m->items.size(); ++i)
        m->items[i].state = (m->items[i].state & ~MFS_DEFAULT) | (i == at ? MFS_DEFAULT : 0);
    return 1;
}

UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags) {
    std::lock_guard<std::mutex> g(user::detail::Lock());
    user::detail::MenuRec* m = user::detail::Find(menu);
    if (!m) return UINT(-1);
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        const user::detail::MenuItemRec& it = m->items[i];
        if (!(it.state & MFS_DEFAULT)) continue;
        // A disabled default ends the search with -1 unless the caller accepts disabled items; no
        // later item is tried.
        if (user::detail::IsDisabled(it) && !(flags & GMDI_USEDISABLED)) return UINT(-1);
        return byPosition ? UINT(i) : it.id;
    }
    return UINT(-1);
}

LONG GetMenuCheckMarkDimensions() {
    // Width in the low word, height in the high word: 15 by 15 gives 0x000F000F.
    return LONG(MAKELPARAM(WORD(GetSystemMetrics(SM_CXMENUCHECK)), WORD(GetSystemMetrics(SM_CYMENUCHECK))));
}
