// The bookmarks windows headless: the manager's grouped rows, its word search, removal by Delete,
// adding to and playing from a playlist, drops, Escape and the remembered folder; the editor
// writing its four values back; the popup's width, hot rows and command rows; the provider's pin.

#include "player/dialogs/ZOLV.Dialogs.Bookmarks.h"

#include "platform/vcl/MessageBox.h"
#include "player/dialogs/tests/DialogsTestSupport.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "shared/core/VUX.Editors.Spin.h"
#include "shared/core/ZOLV.Core.Config.h"

using namespace dialogstest;

namespace {

// The beep hook captures nothing, so its count lives outside the fixture; SetUp sets it to zero
// for the next test.
int gBeeps = 0;

class BookmarksDialogsTest : public DialogsFixture {
protected:
    void SetUp() override {
        DialogsFixture::SetUp();
        gBeeps = 0;
        // The hook that was set before comes back as the result and is kept, because TearDown has
        // to restore it.
        previousBeep_ = vcl::SetBeepHook([](UINT) { ++gBeeps; });
    }
    void TearDown() override {
        // The windows go first and the messages are pumped, since they show bookmarks that
        // BookmarksManagerFree destroys further down. Swapping the two would leave open windows
        // over a freed manager.
        if (BookmarksManagerForm()) BookmarksManagerForm()->Close();
        if (BookmarkPopup()) BookmarkPopup()->PopupClose();
        Pump();
        PumpUntil([] { return BookmarkPopup() == nullptr; });
        // Both runners outlive the test that set them, and some capture its locals or the fixture
        // by reference, so they are cleared here before another test could call them.
        SetBookmarkEditorRunner(nullptr);
        TVUXFileDialog::SetRunner(nullptr);
        vcl::SetBeepHook(previousBeep_);
        BookmarksManagerFree();
        DialogsFixture::TearDown();
    }
    // Ungrouped "Live at Home" and "Studio", group Rock with "Rock Live" and sub-group Old with
    // "Old Rock".
    void Tree() {
        // The order of adding matters: the tests rely on it for the row order and for Bookmarks(1)
        // being "Studio". Positions are whole seconds.
        TZOLVBookmarksManager* m = BookmarksManager();
        m->AddBookmarkFor(u"/music/home.mp3", u"Live at Home", 65)->SetNotes(u"encore");
        m->AddBookmarkFor(u"/music/studio.mp3", u"Studio", 0);
        TZOLVBookmarkGroup* rock = m->AddGroup(u"Rock");
        rock->AddBookmarkFor(u"/music/rock.mp3", u"Rock Live", 3700)->SetNotes(u"LIVE");
        rock->AddGroup(u"Old")->AddBookmarkFor(u"/music/old.mp3", u"Old Rock", 0);
    }
    TZOLVBookmarksManagerForm* Open() {
        TZOLVBookmarksManagerForm* f = ShowBookmarksManager();
        f->SetBounds(30, 30, 720, 540);
        Pump();
        return f;
    }
    vcl::BeepHook previousBeep_ = nullptr;
};

using Texts = std::vector<UnicodeString>;

TEST_F(BookmarksDialogsTest, TheManagerListsGroupsAndFindsWords) {
    Tree();
    TZOLVBookmarksManagerForm* f = Open();
    TVUXListView* lv = f->lvItems;
    ASSERT_EQ(lv->GetCount(), 4);
    // Ungrouped bookmarks come first, then those of a group, then those of its sub-group. The
    // position 65 shows as 1:05, and 3700 = 3600 + 60 + 40 as 1:01:40.
    EXPECT_EQ(Column(lv, 0), (Texts{u"Live at Home", u"Studio", u"Rock Live", u"Old Rock"}));
    EXPECT_EQ(Column(lv, 2), (Texts{u"1:05", u"0:00", u"1:01:40", u"0:00"}));
    EXPECT_EQ(Column(lv, 3)[0], u"encore");
    UnicodeString group;
    // The handler is called directly, as the list would call it for a row. A sub-group gives its
    // whole path joined by a backslash, an ungrouped bookmark an empty name.
    lv->OnGetItemGroupName(nullptr, lv->Items()->GetItem(3), group);
    EXPECT_EQ(group, u"Rock\\Old");
    lv->OnGetItemGroupName(nullptr, lv->Items()->GetItem(0), group);
    EXPECT_EQ(group, u"");

    // Title, notes and file name are searched, ignoring case. "live rock" leaves out "Live at
    // Home" and "Old Rock", which have one of the words each, and takes "Rock Live" although the
    // order differs. An empty search lists everything.
    const struct {
        const char16_t* search;
        Texts titles;
    } cases[] = {
        {u"live", {u"Live at Home", u"Rock Live"}},
        {u"live rock", {u"Rock Live"}}, // both words in one of the texts
        {u"ENCORE", {u"Live at Home"}},
        {u"old.mp3", {u"Old Rock"}},
        {u"", {u"Live at Home", u"Studio", u"Rock Live", u"Old Rock"}},
    };
    for (const auto& c : cases) {
        f->edSearch->SetText(c.search);
        f->Fill();
        EXPECT_EQ(Column(lv, 0), c.titles) << S(c.search);
    }
    // A change shows at once; with a search set the rows are made again.
    f->edSearch->SetText(u"live");
    f->Fill();
    // "Studio" did not match "live" until this note. It appears between the other two without a
    // call of Fill, so the window itself must follow the manager's changes.
    BookmarksManager()->Bookmarks(1)->SetNotes(u"live take");
    EXPECT_EQ(Column(lv, 0), (Texts{u"Live at Home", u"Studio", u"Rock Live"}));
}

TEST_F(BookmarksDialogsTest, DeleteRemovesTheSelectionAndTheButtonsOpenIt) {
    const auto a = MakeTone(dir, "a.wav", 4), b = MakeTone(dir, "b.wav", 4, 660);
    TZOLVPlaylistStorage* list = AddPlaylist("list", {});
    PlaylistController()->SetActiveStorage(list);
    TZOLVBookmarksManager* m = BookmarksManager();
    m->AddFile(U(a), 0);
    m->AddFile(U(b), 2);
    m->AddFile(u"/gone.mp3", 0);
    TZOLVBookmarksManagerForm* f = Open();
    TVUXListView* lv = f->lvItems;
    // Keys go to the focused control, so without this Delete would not reach the list.
    lv->SetFocus();
    Pump();
    SelectRows(lv, {2});
    Key(VK_DELETE);
    EXPECT_EQ(m->BookmarkCount(), 2);
    EXPECT_EQ(lv->GetCount(), 2);
    // The deleted row was the last one, index 2, so the focus falls back to the new last row,
    // index 1.
    EXPECT_EQ(lv->ItemIndex(), 1);

    // B1 without a selection takes every bookmark, without playing.
    lv->SelectNone();
    f->B1->Click();
    EXPECT_EQ(list->GetItemsCount(), 2);
    EXPECT_FALSE(Player().GetHasAudioStream());
    // B2 plays the focused one from its position.
    SelectRows(lv, {1});
    f->B2->Click();
    // Playback starts asynchronously, so the test pumps until the file plays. A start from zero
    // instead of the bookmark's 2 seconds would then fail the position check.
    ASSERT_TRUE(PumpUntil([&] { return Plays("b.wav"); }));
    EXPECT_GE(Player().GetPosition(), 2.0);
    EXPECT_EQ(list->GetItemsCount(), 2) << "nothing added twice";
}

TEST_F(BookmarksDialogsTest, DropsEscapeAndTheRememberedFolder) {
    TZOLVBookmarksManagerForm* f = Open();
    TVUXStringList files;
    files.Add(u"/music/one.flac");
    files.Add(u"/music/two.flac");
    f->DropFiles(&files);
    f->DropText(u"  https://radio.example/live  ");
    f->DropText(u"not a link");
    // A dropped file is titled by its name without folder and extension. Dropped text is trimmed
    // and taken when it is a link; other text adds no row.
    EXPECT_EQ(Column(f->lvItems, 0), (Texts{u"one", u"two", u"https://radio.example/live"}));

    f->edSearch->SetFocus();
    Pump();
    f->edSearch->SetText(u"one");
    f->Fill();
    ASSERT_EQ(f->lvItems->GetCount(), 1);
    Key(VK_ESCAPE);
    EXPECT_EQ(f->edSearch->Text(), u"");
    EXPECT_EQ(f->lvItems->GetCount(), 3);
    EXPECT_EQ(gBeeps, 1);
    EXPECT_NE(BookmarksManagerForm(), nullptr) << "Escape in the search only clears it";
    // The test moves no focus between the two presses: the search is empty by now, so the same key
    // closes the window.
    Key(VK_ESCAPE);
    Pump();
    EXPECT_EQ(BookmarksManagerForm(), nullptr) << "elsewhere it closes the window";
    f = Open();

    // The add-file dialog starts where the last one ended, also in a window made anew.
    const fs::path music = dir / "music";
    fs::create_directories(music);
    UnicodeString folder;
    // Stands in for the file dialog: it records the folder the window asked for and answers with
    // one path. No such file is created, yet the bookmark is added.
    TVUXFileDialog::SetRunner([&](const shell::FileDialogRequest& r, shell::FileDialogResult& result) {
        folder = r.folder;
        result.files = {U(music / "x.flac")};
        return shell::FileDialogOutcome::Chosen;
    });
    f->AddFiles();
    EXPECT_EQ(f->lvItems->GetCount(), 4);
    f->Close();
    Pump();
    ASSERT_EQ(BookmarksManagerForm(), nullptr);
    // The folder is stored with a trailing slash, and the new window below has to read it from
    // there.
    EXPECT_EQ(GlobalConfig()->ReadString(u"BookmarksManagerDialog", u"LastPath", u""), U(music) + u"/");
    f = Open();
    f->AddFiles();
    EXPECT_EQ(folder, U(music) + u"/");
}

TEST_F(BookmarksDialogsTest, TheEditorWritesItsValuesBack) {
    TZOLVBookmark* b = BookmarksManager()->AddBookmarkFor(u"/music/a.mp3", u"A", 90);
    SetBookmarkEditorRunner([](TZOLVBookmarksEditorForm* form) {
        EXPECT_EQ(form->edTitle->Text(), u"A");
        EXPECT_EQ(form->edPath->Text(), u"/music/a.mp3");
        // The time editor holds a fraction of a day, so 90 seconds are 90 / 86400. On the way back
        // 125.4 seconds become the whole number 125.
        EXPECT_NEAR(double(form->edPosition->GetTime()) * 86400.0, 90.0, 0.01);
        form->edTitle->SetText(u"B");
        form->edNotes->SetText(u"note");
        form->edPosition->SetTime(TDateTime(125.4 / 86400.0));
        return TModalResult(mrOk);
    });
    // Taken after the bookmark was added, so that only the editor's own write is counted.
    const Integer saves = BookmarksManager()->SaveCount();
    ASSERT_TRUE(EditBookmark(nullptr, b));
    EXPECT_EQ(b->Title(), u"B");
    EXPECT_EQ(b->Notes(), u"note");
    EXPECT_EQ(b->Position(), 125);
    EXPECT_EQ(BookmarksManager()->SaveCount(), saves + 1) << "one write for the four values";
    SetBookmarkEditorRunner([](TZOLVBookmarksEditorForm* form) {
        form->edTitle->SetText(u"C");
        return TModalResult(mrCancel);
    });
    EXPECT_FALSE(EditBookmark(nullptr, b));
    EXPECT_EQ(b->Title(), u"B");

    // Enter typed in an edit confirms, as the default OK button would.
    SetBookmarkEditorRunner([this](TZOLVBookmarksEditorForm* form) {
        form->Show();
        Pump();
        form->edTitle->SetFocus();
        Pump();
        form->edTitle->SetText(u"D");
        Key(VK_RETURN);
        return form->ModalResult();
    });
    EXPECT_TRUE(EditBookmark(nullptr, b));
    EXPECT_EQ(b->Title(), u"D");
}

TEST_F(BookmarksDialogsTest, ThePopupSizesItselfAndRunsItsRows) {
    BookmarksManager()->AddBookmarkFor(u"/a.mp3", u"Short", 0);
    std::unique_ptr<TRUKBookmarksProvider> provider(ZOLVBookmarksProviderCreate(nullptr));
    EXPECT_EQ(provider->Name(), u"prvBookmarks");
    // Declared after the provider, so the interface is released before the provider is destroyed.
    ComPtr<IRUKBindingServiceMenu> menu;
    ASSERT_TRUE(
        provider->GetService(u"ContextMenu", IRUKBindingServiceMenu::IID, menu.ReleaseAndGetAddressOf()));
    EXPECT_TRUE(menu->MenuCanShow(mbLeft));
    EXPECT_FALSE(menu->MenuCanShow(mbRight));
    ASSERT_TRUE(menu->MenuShow(mbLeft, TPoint(100, 100), TRect(100, 100, 140, 120)));
    TZOLVBookmarkPopup* popup = BookmarkPopup();
    ASSERT_NE(popup, nullptr);
    Pump();
    // One short title leaves the popup at 250 by 300, placed directly under the given rectangle,
    // whose bottom is 120.
    EXPECT_EQ(popup->Width(), 250);
    EXPECT_EQ(popup->Height(), 300);
    EXPECT_EQ(popup->Top(), 120);
    EXPECT_EQ(popup->List->GetCount(), 1);

    // Hot rows follow the pointer.
    MoveTo(popup, TPoint(40, popup->RowRect(1).Top + 2));
    EXPECT_EQ(popup->HotRow(), 1);
    MoveTo(popup, TPoint(40, popup->RowRect(0).Top + 2));
    EXPECT_EQ(popup->HotRow(), 0);

    // A long title widens it; the second row asks for the manager.
    BookmarksManager()->AddBookmarkFor(u"/b.mp3", UnicodeString(80, u'W'), 0);
    EXPECT_GT(popup->CalculateSize().cx, 500);
    // Cleared so that only what the click sends is counted. The click also closes the popup, so
    // the pointer must not be used after it.
    recorder->Clear();
    popup->RowClicked(1);
    EXPECT_EQ(recorder->Count(25), 1);
    EXPECT_TRUE(PumpUntil([] { return BookmarkPopup() == nullptr; })) << "a closed popup goes";
}

} // namespace
