// The dialogs' own menus come up where the user asks for them: the bookmarks manager's add
// button, the playlists manager's list and the search results' context menus (headless, by the
// pointer). A menu that only the class library's model knows never shows.

#include "player/dialogs/ZOLV.Dialogs.Bookmarks.h"
#include "player/dialogs/ZOLVAdvancedSearch.h"
#include "player/dialogs/ZOLVPlaylistsManager.h"

#include "player/dialogs/tests/DialogsTestSupport.h"
#include "runtime/controls/VUX.Buttons.h"

using namespace dialogstest;

namespace {

using DialogMenusTest = DialogsFixture;

TEST_F(DialogMenusTest, ButtonsAndListsOpenTheirMenus) {
    Records(u"one", 3);

    TZOLVBookmarksManagerForm* bookmarks = ShowBookmarksManager();
    bookmarks->SetBounds(30, 30, 720, 540);
    Pump();
    EXPECT_TRUE(MenuComesUp(bookmarks->pmAdd, [&] { Click(bookmarks->btnAdd, TPoint(20, 10)); }))
        << "the add button's menu";
    bookmarks->Close();
    Pump();

    TZOLVPlaylistsManagerDialog* manager = ShowPlaylistsManager(nullptr, 0);
    manager->SetBounds(20, 20, 720, 600);
    Pump();
    ASSERT_GT(manager->lvPlaylists->GetCount(), 0);
    EXPECT_TRUE(MenuComesUp(manager->pmPlaylists, [&] {
        Click(manager->lvPlaylists, RowPoint(manager->lvPlaylists, 0), win::MouseButton::Right);
    })) << "the playlists' context menu";
    manager->Close();
    Pump();

    TZOLV3SearchForm* search = ShowAdvancedSearch();
    search->SetBounds(40, 40, 520, 560);
    Pump();
    EXPECT_TRUE(MenuComesUp(search->PopupMenu, [&] {
        Click(search->Table, TPoint(60, 40), win::MouseButton::Right);
    })) << "the results' context menu";
    search->Close();
    Pump();
}

} // namespace
