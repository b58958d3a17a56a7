// The main form's ways into the playlist dialogs, with its own dialog table: the bookmarks
// manager by core command 25, the queue manager, the advanced search and the playlists manager
// by their actions, the selection's bookmarks by theirs, and the skin's "prvBookmarks".

#include "platform/vcl/ActnList.h"
#include "player/app/services/ZOLV.Bookmarks.h"
#include "player/dialogs/ZOLV.Dialogs.Bookmarks.h"
#include "player/dialogs/ZOLVAdvancedSearch.h"
#include "player/dialogs/ZOLVPlaylistsManager.h"
#include "player/dialogs/ZOLVQueueDialog.h"
#include "player/mainform/tests/MainFormTestSupport.h"

namespace {

using namespace mainformtest;
using namespace playertest;

// The dialogs are reached through global accessors rather than through the form, so the teardown
// has to close whatever a test opened.
class MainFormPlaylistDialogsTest : public MainFormFixture {
protected:
    void TearDown() override {
        // The accessors give null for a window that is not open, for instance when an assertion
        // ended the test early, hence the check before Close.
        for (TCustomForm* f : std::vector<TCustomForm*>{QueueManager(), AdvancedSearch(),
                                                        PlaylistsManagerDialog(), BookmarksManagerForm()})
            if (f) f->Close();
        // Closing a form can leave its release in the message queue; it runs here, before the
        // bookmarks manager and the main form go.
        PumpAll();
        BookmarksManagerFree();
        MainFormFixture::TearDown();
    }
};

TEST_F(MainFormPlaylistDialogsTest, CommandsAndActionsOpenTheWindows) {
    MakeForm();
    // With the default table in the hooks the commands open real windows, where MainFormTest only
    // finds the requests recorded in dialogs.
    ZOLVMainFormDefaultDialogs(ZOLVMainFormHooks());
    EXPECT_NE(form->FindComponent(u"prvBookmarks"), nullptr);

    ASSERT_EQ(CoreSend(cmd::BookmarksManager), S_OK);
    EXPECT_NE(BookmarksManagerForm(), nullptr);
    // Each check is a lambda so that it looks for the window after its action has run, not while
    // the table is built.
    for (const auto& [action, open] : std::vector<std::pair<const char16_t*, std::function<bool()>>>{
             {u"acQueueManager", [] { return QueueManager() != nullptr; }},
             {u"acSearchAdvanced", [] { return AdvancedSearch() != nullptr; }},
             {u"acPlaylistManager", [] { return PlaylistsManagerDialog() != nullptr; }}}) {
        ASSERT_NE(form->FindAction(action), nullptr) << S(action);
        form->FindAction(action)->Execute();
        PumpAll();
        EXPECT_TRUE(open()) << S(action);
    }

    const auto a = MakeTone(dir, "a.wav", 1), b = MakeTone(dir, "b.wav", 1);
    TZOLVPlaylistStorage* list = AddPlaylist("list", {a, b});
    // The action takes the selection from the active playlist, so the list is made active first.
    PlaylistController()->SetActiveStorage(list);
    list->GetItem(0)->SetSelected(true);
    list->GetItem(1)->SetSelected(true);
    form->FindAction(u"acPlaylistAddSelectedToBookmarks")->Execute();
    // Must hold before index 1 is read: a.wav is bookmark 0 and b.wav bookmark 1, in playlist
    // order.
    ASSERT_EQ(BookmarksManager()->BookmarkCount(), 2);
    EXPECT_EQ(BookmarksManager()->Bookmarks(1)->FileName(), U(b));
}

} // namespace
