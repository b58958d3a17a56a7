// Menus as tables: loaded from the test script's templates and built by hand, queried, changed,
// and refused once destroyed.

#include "platform/user/WinMenus.h"

#include "platform/rtl/Resources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks menus as data, without showing one: templates 101 and 220 are loaded from the test
// resources, other menus are built item by item, and queries by position and by command id are
// compared with the expected rows. Text reads an item's string into a fixed buffer and builds the
// result from the returned length, so an item without text gives an empty string. OwnedMenu keeps
// the top menu for the length of a test, while handles from GetSubMenu belong to their parent and
// are not destroyed separately. The last test turns to handles that are no longer, or never were,
// menus.
UnicodeString Text(HMENU menu, UINT item, UINT flags) {
    char16_t buffer[64] = {};
    const int n = GetMenuStringW(menu, item, buffer, 64, flags);
    return UnicodeString(buffer, std::size_t(n));
}

// Destroys the menu at the end of the scope, even when a failed ASSERT leaves the test early. A
// copy would destroy the same handle twice.
struct OwnedMenu {
    HMENU h;
    ~OwnedMenu() { DestroyMenu(h); }
};

} // namespace

TEST(Menus, AStandardTemplateLoadsPositionsIdsAndStates) {
    OwnedMenu bar{LoadMenuW(nullptr, MAKEINTRESOURCEW(101))};
    ASSERT_TRUE(IsMenu(bar.h));
    ASSERT_EQ(GetMenuItemCount(bar.h), 1);
    HMENU lyric = GetSubMenu(bar.h, 0);
    ASSERT_TRUE(IsMenu(lyric));
    EXPECT_EQ(Text(bar.h, 0, MF_BYPOSITION), u"Lyric");
    struct Row {
        // GetMenuItemID gives UINT(-1) for an item that opens a pop-up and 0 for this separator.
        UINT id;
        UINT state; // GetMenuState by position, the pop-up's count byte off
        const char16_t* text;
    } rows[] = {
        {32771, MF_ENABLED, u"&Search\tCtrl+F"},
        {32772, MF_ENABLED, u"&Associate"},
        {0, MF_SEPARATOR, u""},
        {UINT(-1), MF_POPUP, u"&Font size"},
        {32773, MF_GRAYED, u"&Unload"},
        {32774, MF_ENABLED, u"&Edit lyric\tCtrl+E"},
    };
    ASSERT_EQ(GetMenuItemCount(lyric), 6);
    for (UINT i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(GetMenuItemID(lyric, int(i)), rows[i].id);
        const UINT state = GetMenuState(lyric, i, MF_BYPOSITION);
        // For item 3 the bits above the low byte hold the sub-menu's item count, so only the low
        // byte is compared; the count of 3 is checked below.
        EXPECT_EQ(i == 3 ? state & 0xFF : state, rows[i].state);
        EXPECT_EQ(Text(lyric, i, MF_BYPOSITION), rows[i].text);
    }
    // A pop-up's state carries its item count; commands are found through sub-menus.
    EXPECT_EQ(GetMenuState(lyric, 3, MF_BYPOSITION) >> 8, 3u);
    // The item sits two levels below the bar; a search by command goes down through sub-menus,
    // whereas a position counts only within the given menu.
    EXPECT_EQ(GetMenuState(bar.h, 32781, MF_BYCOMMAND), MF_CHECKED);
    EXPECT_EQ(Text(bar.h, 32782, MF_BYCOMMAND), u"&Large");
    EXPECT_EQ(GetMenuState(bar.h, 99999, MF_BYCOMMAND), UINT(-1));
    // The six positions are 0 to 5, so 6 is one past the end.
    EXPECT_EQ(GetMenuItemID(lyric, 6), UINT(-1));
    EXPECT_EQ(GetSubMenu(lyric, 0), nullptr);

    // Enabling through the windowing core's call reaches this table.
    EXPECT_EQ(EnableMenuItem(bar.h, 32773, MF_BYCOMMAND | MF_ENABLED), BOOL(MF_GRAYED));
    // Changed by id through the bar and read by position through the sub-menu: both lead to the
    // same item. EnableMenuItem returned the earlier state, MF_GRAYED.
    EXPECT_EQ(GetMenuState(lyric, 4, MF_BYPOSITION), MF_ENABLED);
}

TEST(Menus, AnExtendedTemplateKeepsTypesStatesAndIds) {
    OwnedMenu bar{LoadMenuW(nullptr, MAKEINTRESOURCEW(220))};
    HMENU editor = GetSubMenu(bar.h, 0);
    ASSERT_EQ(GetMenuItemCount(editor), 4);
    struct Row {
        UINT type, state, id;
    } rows[] = {{MFT_STRING, MFS_ENABLED, 40001},
                {MFT_SEPARATOR, 0, 0},
                {MFT_STRING, MFS_CHECKED, 40002},
                {MFT_RADIOCHECK, MFS_GRAYED, 40003}};
    for (UINT i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        MENUITEMINFOW info;
        // fMask selects the fields to be filled in; a field checked below must have its flag here.
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID;
        // The third argument, 1, makes i a position rather than a command id.
        ASSERT_TRUE(GetMenuItemInfoW(editor, i, 1, &info));
        EXPECT_EQ(info.fType, rows[i].type);
        EXPECT_EQ(info.fState, rows[i].state);
        EXPECT_EQ(info.wID, rows[i].id);
    }
    EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(4242)), nullptr);
}

TEST(Menus, ModifyByPositionKeepsIdsAndSubMenus) {
    OwnedMenu bar{LoadMenuW(nullptr, MAKEINTRESOURCEW(101))};
    HMENU lyric = GetSubMenu(bar.h, 0);
    HMENU sizes = GetSubMenu(lyric, 3);
    // Only the text of the pop-up changes: its sub-menu stays, alive and the same.
    ASSERT_TRUE(ModifyMenuW(lyric, 3, MF_BYPOSITION | MF_STRING, 0, u"&Size"));
    // The changed item keeps the same sub-menu handle, so sizes stays usable for the rest of the
    // test.
    EXPECT_EQ(GetSubMenu(lyric, 3), sizes);
    EXPECT_TRUE(IsMenu(sizes));
    EXPECT_EQ(Text(lyric, 3, MF_BYPOSITION), u"&Size");
    ASSERT_TRUE(ModifyMenuW(lyric, 0, MF_BYPOSITION | MF_STRING | MF_GRAYED, 32771, u"Find"));
    EXPECT_EQ(GetMenuItemID(lyric, 0), 32771u);
    EXPECT_EQ(GetMenuState(lyric, 0, MF_BYPOSITION), MF_GRAYED);
    // By command, inside a sub-menu.
    ASSERT_TRUE(ModifyMenuW(bar.h, 32780, MF_BYCOMMAND | MF_STRING, 32790, u"Tiny"));
    EXPECT_EQ(GetMenuItemID(sizes, 0), 32790u);

    // Text through the item information, with a buffer too small for it.
    char16_t small[4];
    MENUITEMINFOW info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = small;
    // The size counts the terminating zero, so only three characters of "&Associate" fit: "&As".
    info.cch = 4;
    ASSERT_TRUE(GetMenuItemInfoW(lyric, 1, 1, &info));
    EXPECT_EQ(UnicodeString(small), u"&As");
    // A null buffer asks for the length alone: "&Associate" has 10 characters, the terminator not
    // counted.
    info.dwTypeData = nullptr;
    ASSERT_TRUE(GetMenuItemInfoW(lyric, 1, 1, &info));
    EXPECT_EQ(info.cch, 10u);

    // RemoveMenu leaves the sub-menu to the caller; DeleteMenu destroys it.
    ASSERT_TRUE(RemoveMenu(lyric, 3, MF_BYPOSITION));
    // While it is detached no parent would destroy it, so it is inserted again; DeleteMenu can
    // then show the difference.
    EXPECT_TRUE(IsMenu(sizes));
    ASSERT_TRUE(InsertMenuW(lyric, 3, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sizes), u"Sizes"));
    ASSERT_TRUE(DeleteMenu(lyric, 3, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(sizes));
}

TEST(Menus, CheckMenuRadioItemMarksOneOfARange) {
    OwnedMenu m{CreatePopupMenu()};
    for (UINT id = 10; id <= 14; ++id)
        AppendMenuW(m.h, MF_STRING | (id == 10 ? MF_CHECKED : 0), id, u"x");
    ASSERT_TRUE(CheckMenuRadioItem(m.h, 11, 13, 12, MF_BYCOMMAND));
    const UINT want[] = {MF_CHECKED, 0, MF_CHECKED, 0, 0}; // 10 lies outside the range
    for (UINT i = 0; i < 5; ++i)
        EXPECT_EQ(GetMenuState(m.h, i, MF_BYPOSITION) & MF_CHECKED, want[i]) << i;
    EXPECT_TRUE(GetMenuState(m.h, 12, MF_BYCOMMAND) & MFT_RADIOCHECK);
    // The range now covers all five positions, so the check on id 10, which the first call left
    // alone, is cleared as well.
    ASSERT_TRUE(CheckMenuRadioItem(m.h, 0, 4, 4, MF_BYPOSITION));
    for (UINT i = 0; i < 5; ++i)
        EXPECT_EQ(GetMenuState(m.h, i, MF_BYPOSITION) & MF_CHECKED, i == 4 ? MF_CHECKED : 0u) << i;
    // An id that is not in the menu.
    EXPECT_FALSE(CheckMenuRadioItem(m.h, 11, 13, 99, MF_BYCOMMAND));
    EXPECT_FALSE(CheckMenuRadioItem(m.h, 0, 1, 3, MF_BYPOSITION)); // outside its own range

    // The last argument, 0, makes 13 a command id. GetMenuDefaultItem then returns the id when its
    // second argument is 0 and the position, 3, when it is 1.
    ASSERT_TRUE(SetMenuDefaultItem(m.h, 13, 0));
    EXPECT_EQ(GetMenuDefaultItem(m.h, 0, 0), 13u);
    EXPECT_EQ(GetMenuDefaultItem(m.h, 1, 0), 3u);
    // The result is the state before the call: 13 was unchecked, and the next call finds it
    // checked.
    EXPECT_EQ(CheckMenuItem(m.h, 13, MF_BYCOMMAND | MF_CHECKED), DWORD(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(m.h, 13, MF_BYCOMMAND | MF_UNCHECKED), DWORD(MF_CHECKED));
}

TEST(Menus, StaleAndForeignHandlesFailWithoutHarm) {
    HMENU top = CreateMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 7, u"seven");
    ASSERT_TRUE(AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Sub"));
    // A menu cannot become its own descendant.
    EXPECT_FALSE(AppendMenuW(sub, MF_POPUP, reinterpret_cast<UINT_PTR>(top), u"Loop"));
    EXPECT_FALSE(AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(top), u"Self"));
    // Destroys sub along with its parent, so both handles are stale in the loop below.
    ASSERT_TRUE(DestroyMenu(top));
    HMENU never = reinterpret_cast<HMENU>(std::uintptr_t(0x7777770));
    for (HMENU h : {top, sub, never}) {
        // Clears the error of the previous round, so the code read below was set in this one.
        SetLastError(0);
        EXPECT_FALSE(IsMenu(h));
        EXPECT_EQ(GetMenuItemCount(h), -1);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
        EXPECT_FALSE(AppendMenuW(h, MF_STRING, 1, u"x"));
        // Failure looks different from call to call: -1 in the matching type for counts and
        // states, FALSE for the rest.
        EXPECT_EQ(GetMenuState(h, 7, MF_BYCOMMAND), UINT(-1));
        EXPECT_EQ(EnableMenuItem(h, 7, MF_GRAYED), -1);
        EXPECT_EQ(CheckMenuItem(h, 7, MF_CHECKED), DWORD(-1));
        EXPECT_FALSE(DestroyMenu(h));
        MENUITEMINFOW info;
        info.fMask = MIIM_ID;
        EXPECT_FALSE(GetMenuItemInfoW(h, 0, 1, &info));
    }
    // A new menu never takes a destroyed one's handle.
    OwnedMenu fresh{CreatePopupMenu()};
    // Were a handle reused, a stale copy of it would quietly act on the new menu instead of
    // failing.
    EXPECT_NE(fresh.h, top);
    EXPECT_NE(fresh.h, sub);
}
