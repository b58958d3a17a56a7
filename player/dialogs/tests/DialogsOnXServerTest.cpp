// One real run of each of the player's playlist windows on a private Xvfb, driven by xdotool: the
// window maps under its caption, and a real click or real typing does its work: the queue manager
// clears the queue, the advanced search finds typed words, the new-files search finds a file, the
// playlists manager closes a playlist by its check box, the bookmarks manager opens its editor,
// which takes typing and OK, the bookmarks popup adds a bookmark, and the track-list page takes
// a click on its box. Screen pixels show the windows painted.

#include "player/dialogs/ZOLV.Dialogs.Bookmarks.h"
#include "player/dialogs/ZOLVAdvancedSearch.h"
#include "player/dialogs/ZOLVPlaylistsManager.h"
#include "player/dialogs/ZOLVQueueDialog.h"
#include "player/dialogs/ZOLVSearchNewFiles.h"
#include "player/dialogs/ZOLVTrackListExport.h"

#include "platform/rtl/NumberConv.h"
#include "player/app/tests/PlayerXServerSupport.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.Statics.h"

#include <set>
#include <string>

namespace dialogsxtest {

using namespace playertest;
using zolv::testing::RunTool;
using zolv::testing::XServer;

// Each test shows a real form on the X server, sends its input through the separate xdotool
// process, and then pumps the application's messages in a bounded wait until the program's state
// has changed. A click does nothing until Loop lets the program handle it, so results are awaited
// rather than read at once. Place comes before the clicks on a form, as their screen coordinates
// follow from where it stands. Forms that end with a modal result are driven from inside runner
// callbacks, and TearDown clears those hooks and the shared state.
constexpr int kLeft = 80, kTop = 50;

class DialogsOnXServer : public PlayerOnXServerFixture {
protected:
    DialogsOnXServer() : PlayerOnXServerFixture(Loop) {}
    void TearDown() override {
        for (TCustomForm* f : std::vector<TCustomForm*>{QueueManager(), AdvancedSearch(),
                                                        PlaylistsManagerDialog(), BookmarksManagerForm()})
            if (f) f->Close();
        if (BookmarkPopup()) BookmarkPopup()->PopupClose();
        // Closing may finish only in a later message, so this pumps until all five accessors give
        // null, for 15 seconds at most. The windows should be gone before BookmarksManagerFree
        // below.
        XServer::WaitUntil(
            [] {
                return !QueueManager() && !AdvancedSearch() && !PlaylistsManagerDialog() &&
                       !BookmarksManagerForm() && !BookmarkPopup();
            },
            15000, Loop);
        // The runners are global and the tests' lambdas capture locals by reference, so they must
        // not outlive the test that set them.
        SetSearchNewFilesRunner(nullptr);
        SetBookmarkEditorRunner(nullptr);
        TZOLV3SearchForm::LastSearchText().clear();
        BookmarksManagerFree();
        PlayerOnXServerFixture::TearDown();
    }
    // Messages go first, so that the painting they cause is part of what is presented next. It is
    // static because the waits take it as a plain callback and it needs no fixture state.
    static void Loop() {
        Application->ProcessMessages();
        gdi::PresentThreadWindows();
    }
    // Borderless (no window manager here) at a fixed place, shown and mapped under its caption.
    void Place(TCustomForm* form, const std::string& caption) {
        form->SetBorderStyle(bsNone);
        form->SetLeft(kLeft);
        form->SetTop(kTop);
        form->Show();
        // A failed ASSERT leaves only Place, not the test that called it.
        ASSERT_TRUE(XServer::WaitUntil([&] { return form->Showing(); }, 15000, Loop));
        std::string found;
        // With --sync the tool blocks until a visible window matches, hence the wait for Showing
        // before it. The caption is a regular expression and may match just a part of the title.
        EXPECT_EQ(RunTool({"xdotool", "search", "--sync", "--onlyvisible", "--name", caption}, &found), 0)
            << caption;
        for (int i = 0; i < 10; ++i)
            Loop();
    }
    // The point is in the control's own client coordinates. The call returns when xdotool has sent
    // the click, not when the program has handled it. Buttons are X's numbers: 1 is left, 3 is
    // right.
    void Click(TControl* control, TPoint at, int button = 1) {
        const TPoint p = control->ClientToScreen(at);
        EXPECT_EQ(RunTool({"xdotool", "mousemove", std::to_string(p.X), std::to_string(p.Y), "click",
                           std::to_string(button)}),
                  0);
    }
    void ClickButton(TControl* button) { Click(button, TPoint(button->Width() / 2, button->Height() / 2)); }
    // The window draws something of its own over its area (not one flat colour); a loaded
    // machine may take a while to show it.
    void ExpectPainted(TControl* control) {
        const TPoint p = control->ClientToScreen(TPoint(0, 0));
        std::size_t colours = 0;
        XServer::WaitUntil(
            [&] {
                // The sample is the top left corner, at most 200 by 120 pixels and never larger
                // than the control, so neighbouring windows do not add colours.
                const auto px = server->Pixels(p.X, p.Y, std::min(control->Width(), 200),
                                               std::min(control->Height(), 120));
                colours = std::set<std::uint32_t>(px.begin(), px.end()).size();
                // Two colours could be just a background and a border, so a third is asked for.
                return colours > 2;
            },
            15000, Loop);
        EXPECT_GT(colours, 2u) << "flat area";
    }
    // Records(u"list", 2, u"Pick") gives "Pick 0" at /music/list/0.mp3 and "Pick 1" at
    // /music/list/1.mp3. The files need not exist.
    TZOLVPlaylistStorage* Records(const UnicodeString& name, Integer count, const UnicodeString& title) {
        TZOLVPlaylistStorage* p = PlaylistController()->AddStorage(name, false);
        for (Integer i = 0; i < count; ++i) {
            TNUQFileInfo info;
            info.SetTitle(title + u" " + IntToStr(i));
            p->InternalAddItem(u"/music/" + name + u"/" + IntToStr(i) + u".mp3", &info, -1);
        }
        return p;
    }
};

TEST_F(DialogsOnXServer, TheQueueManagerClearsTheQueueOnARealClick) {
    TZOLVPlaylistStorage* list = Records(u"list", 3, u"Queued");
    for (Integer i = 0; i < 3; ++i)
        PlaylistController()->Queue()->Add(list->GetItem(i));
    TZOLVQueueManagerForm* f = ShowQueueManager();
    Place(f, "Queue Manager");
    ExpectPainted(f->ListView);
    ClickButton(f->B1);
    EXPECT_TRUE(
        XServer::WaitUntil([] { return PlaylistController()->Queue()->GetItemCount() == 0; }, 15000, Loop));
    // The list is awaited separately, as it may follow the emptied queue only in a later message.
    EXPECT_TRUE(XServer::WaitUntil([&] { return f->ListView->GetCount() == 0; }, 15000, Loop));
}

TEST_F(DialogsOnXServer, TheAdvancedSearchFindsTypedWords) {
    Records(u"one", 20, u"Hay");
    Records(u"two", 3, u"Needle");
    TZOLV3SearchForm::LastSearchText().clear();
    TZOLV3SearchForm* f = ShowAdvancedSearch();
    Place(f, "Advanced Search");
    TVUXEdit* field = f->SearchField;
    // Keys typed before the editor has the focus would be lost, so the click is repeated until it
    // has it.
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            Click(field, TPoint(10, field->Height() / 2));
            for (int i = 0; i < 10; ++i)
                Loop();
            return field->IsEditorFocused();
        },
        15000, Loop));
    EXPECT_EQ(RunTool({"xdotool", "type", "--delay", "20", "needle"}), 0);
    EXPECT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
    // The count alone could be right for a moment while the search still runs, so the search must
    // have ended too. Of 23 entries the lower-case word finds the three "Needle" titles.
    EXPECT_TRUE(XServer::WaitUntil([&] { return f->Table->GetCount() == 3 && !f->Searching(); }, 30000, Loop))
        << f->Table->GetCount();
    ExpectPainted(f->Table);
}

TEST_F(DialogsOnXServer, TheNewFilesSearchFindsANewFile) {
    const auto known = MakeTone(dir, "known.wav", 0.1);
    TZOLVPlaylistStorage* list = AddPlaylist("list", {known});
    MakeTone(dir, "fresh.wav", 0.1);
    bool found = false;
    // The form is driven from within this callback, which runs inside ShowSearchNewFiles and
    // returns the modal result to it.
    SetSearchNewFilesRunner([&](TZOLVSearchNewFilesForm* form) {
        Place(form, "Search for New Files");
        ClickButton(form->bSearch);
        // Both files lie in the folder, but known.wav is already in the playlist, so one row is
        // expected.
        found = XServer::WaitUntil([&] { return !form->Searching() && form->ListView->GetCount() == 1; },
                                   30000, Loop);
        ClickButton(form->bAddFiles);
        EXPECT_TRUE(XServer::WaitUntil([&] { return form->ModalResult() == mrOk; }, 15000, Loop));
        form->Hide();
        return form->ModalResult();
    });
    ShowSearchNewFiles(list, nullptr);
    EXPECT_TRUE(found);
    ASSERT_EQ(list->GetItemsCount(), 2);
    EXPECT_EQ(list->GetItem(1)->GetFileName(), U(dir / "fresh.wav"));
}

TEST_F(DialogsOnXServer, ThePlaylistsManagerClosesAPlaylistByItsCheckBox) {
    TZOLVPlaylistStorage* keep = Records(u"Keep", 1, u"K");
    TZOLVPlaylistStorage* drop = Records(u"Drop", 1, u"D");
    (void)keep;
    TZOLVPlaylistsManagerDialog* f = ShowPlaylistsManager(nullptr, 0);
    Place(f, "Playlists Manager");
    TVUXListView* lv = f->lvPlaylists;
    TZOLVPlaylistManagerItem* item = f->FindItem(drop);
    ASSERT_NE(item, nullptr);
    const TRect box = item->GetCheckBoxRect();
    Click(lv, TPoint((box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2));
    // The playlist is gone by then, so its pointer is only handed to IsValid and never followed.
    EXPECT_TRUE(XServer::WaitUntil([&] { return !PlaylistController()->IsValid(drop); }, 15000, Loop));
    ExpectPainted(lv);
}

TEST_F(DialogsOnXServer, TheBookmarksManagerOpensItsEditorWhichTakesTyping) {
    TZOLVBookmark* b = BookmarksManager()->AddBookmarkFor(u"/music/song.mp3", u"Song", 30);
    TZOLVBookmarksManagerForm* f = ShowBookmarksManager();
    Place(f, "Edit Bookmarks");
    ExpectPainted(f->lvItems);
    bool edited = false;
    SetBookmarkEditorRunner([&](TZOLVBookmarksEditorForm* form) {
        // With poDesigned the form keeps the Left and Top that Place sets instead of being
        // positioned when shown.
        form->SetPosition(poDesigned);
        Place(form, "Edit Bookmarks");
        TVUXEdit* notes = form->edNotes;
        EXPECT_TRUE(XServer::WaitUntil(
            [&] {
                Click(notes, TPoint(10, notes->Height() / 2));
                for (int i = 0; i < 10; ++i)
                    Loop();
                return notes->IsEditorFocused();
            },
            15000, Loop));
        EXPECT_EQ(RunTool({"xdotool", "type", "--delay", "20", "encore"}), 0);
        // All the letters must have arrived before OK is clicked, or the form could end with a
        // part of the word.
        EXPECT_TRUE(XServer::WaitUntil([&] { return notes->Text() == u"encore"; }, 15000, Loop));
        ClickButton(form->btnOk);
        edited = XServer::WaitUntil([&] { return form->ModalResult() == mrOk; }, 15000, Loop);
        form->Hide();
        return form->ModalResult();
    });
    const TRect row = f->lvItems->Items()->GetItem(0)->GetBounds();
    const TPoint p = f->lvItems->ClientToScreen(TPoint(row.Left + 40, (row.Top + row.Bottom) / 2));
    // Two clicks 80 ms apart on the first row count as a double click.
    EXPECT_EQ(RunTool({"xdotool", "mousemove", std::to_string(p.X), std::to_string(p.Y), "click", "--repeat",
                       "2", "--delay", "80", "1"}),
              0);
    // The editor's runner is called from the messages pumped in this wait, so its own waits run
    // nested in this one.
    EXPECT_TRUE(XServer::WaitUntil([&] { return b->Notes() == u"encore"; }, 15000, Loop));
    EXPECT_TRUE(edited);
}

TEST_F(DialogsOnXServer, TheBookmarksPopupAddsTheSelection) {
    TZOLVPlaylistStorage* list = Records(u"list", 2, u"Pick");
    PlaylistController()->SetActiveStorage(list);
    // The second entry is selected, not the first, so the bookmark's file shows that the selection
    // was used: 1.mp3, not 0.mp3.
    list->GetItem(1)->SetSelected(true);
    TZOLVBookmarkMenuService service(nullptr);
    ASSERT_TRUE(service.MenuShow(mbLeft, TPoint(kLeft, kTop), TRect(kLeft, kTop, kLeft + 60, kTop + 20)));
    TZOLVBookmarkPopup* popup = BookmarkPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(XServer::WaitUntil([&] { return popup->Showing(); }, 15000, Loop));
    for (int i = 0; i < 10; ++i)
        Loop();
    ExpectPainted(popup);
    const TRect add = popup->RowRect(0);
    Click(popup, TPoint(add.Left + 30, (add.Top + add.Bottom) / 2));
    EXPECT_TRUE(XServer::WaitUntil([] { return BookmarksManager()->BookmarkCount() == 1; }, 15000, Loop));
    EXPECT_EQ(BookmarksManager()->Bookmarks(0)->FileName(), u"/music/list/1.mp3");
}

TEST_F(DialogsOnXServer, TheTrackListPageTakesAClickOnItsBox) {
    // The page has no owner, so the pointer must free it.
    std::unique_ptr<TZOLVOptionsFrameTrackList> page(rtl::New<TZOLVOptionsFrameTrackList>(nullptr));
    page->SetCaption(u"Track List");
    page->LoadConfig();
    ASSERT_TRUE(page->CB55->GetChecked());
    Place(page.get(), "Track List");
    ClickButton(page->CB55);
    EXPECT_TRUE(XServer::WaitUntil([&] { return !page->CB55->GetChecked(); }, 15000, Loop));
    // The click changes just the box; the shared settings follow when the page is saved.
    page->SaveConfig();
    EXPECT_FALSE(TrackListSettings().ShowGroups);
    // The settings are global, so they go back to their defaults for later tests.
    TrackListSettings() = {};
    EXPECT_NE(page->lbTrackListExportTemplate->Caption(), u"") << "the preview of the template";
}

} // namespace dialogsxtest
