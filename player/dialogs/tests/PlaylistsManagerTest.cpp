// The playlists manager headless over real playlist files in the profile's folder: open playlists
// first and the folder's other files after them; the check boxes open and close (the only, empty
// default playlist stays); a closed playlist's row becomes a file row; unapplied view settings ask
// before the selection moves; removal deletes, trashes and moves the selection on; the files page
// searches the selected playlists with a wildcard mask; single-playlist mode.

#include "player/dialogs/ZOLVPlaylistsManager.h"

#include "platform/vcl/ActnList.h"
#include "platform/vcl/MessageBox.h"
#include "player/dialogs/tests/DialogsTestSupport.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/VUX.TabControl.h"
#include "runtime/foundation/VUX.FileUtils.h"

using namespace dialogstest;

namespace {

// The tests call the dialog's methods and events directly and then check its rows, the playlist
// controller and the files on disk. SetUp makes the profile's playlist folder, and Saved writes
// playlists into it, so that one closed later can still be listed as a file. Select changes
// several rows but reports the change once, and Row finds a row again by name, because rows move
// when playlists open and close. The prompts are shared static functions that the tests replace
// with their own answers; TearDown closes the dialog before it empties them.
class PlaylistsManagerTest : public DialogsFixture {
protected:
    void SetUp() override {
        DialogsFixture::SetUp();
        folder = dir / "profile" / "playlists";
        fs::create_directories(folder);
    }
    void TearDown() override {
        if (PlaylistsManagerDialog()) PlaylistsManagerDialog()->Close();
        // Lets the close finish while the prompts and the controller are still as the test left
        // them.
        Pump();
        // The prompts hold lambdas that capture a test's locals by reference, so they must not
        // stay for the next test.
        TZOLVPlaylistsManagerDialog::Prompts() = {};
        PlaylistController()->SetSinglePlaylistMode(false);
        DialogsFixture::TearDown();
    }
    // A playlist of records written to its file in the folder.
    TZOLVPlaylistStorage* Saved(const UnicodeString& name, Integer count,
                                const UnicodeString& prefix = u"Song ") {
        // The file name is read only after ContentSave, and the file must be on disk, since the
        // tests depend on it once the playlist is closed.
        TZOLVPlaylistStorage* p = Records(name, count, prefix);
        EXPECT_TRUE(p->ContentSave());
        EXPECT_TRUE(WideFileExists(p->GetFileName())) << S(p->GetFileName());
        return p;
    }
    TZOLVPlaylistsManagerDialog* Open() {
        TZOLVPlaylistsManagerDialog* d = ShowPlaylistsManager(nullptr, 0);
        d->SetBounds(20, 20, 720, 600);
        Pump();
        return d;
    }
    std::vector<UnicodeString> Names(TZOLVPlaylistsManagerDialog* d) { return Column(d->lvPlaylists, 0); }
    // Gives -1 for a name that is not listed. Select passes the result straight to Item, so its
    // names must be in the list.
    Integer Row(TZOLVPlaylistsManagerDialog* d, const UnicodeString& name) {
        for (Integer i = 0; i < d->lvPlaylists->GetCount(); ++i)
            if (d->Item(i)->GetString(0) == name) return i;
        return -1;
    }
    void Select(TZOLVPlaylistsManagerDialog* d, std::initializer_list<UnicodeString> names) {
        // The update is held over all the rows and SelectionChanged is called once at the end, so
        // the dialog judges the finished selection. With unapplied settings this means one
        // question for each Select, not one for each row.
        d->lvPlaylists->BeginUpdate();
        d->lvPlaylists->SelectNone();
        bool first = true;
        for (const UnicodeString& n : names) {
            TZOLVPlaylistManagerItem* item = d->Item(Row(d, n));
            // The first name given takes the focus, whatever its place in the list.
            if (first) d->lvPlaylists->SetFocusedItem(item, false);
            first = false;
            d->lvPlaylists->Select(item, true);
        }
        d->lvPlaylists->EndUpdate();
        d->SelectionChanged();
    }

    fs::path folder;
};

using Texts = std::vector<UnicodeString>;

TEST_F(PlaylistsManagerTest, OpenPlaylistsThenFilesAndTheCheckBoxesOpenAndClose) {
    TZOLVPlaylistStorage* b = Saved(u"Beta", 2);
    Saved(u"Alpha", 1);
    TZOLVPlaylistStorage* gamma = Saved(u"Gamma", 1);
    PlaylistController()->CloseStorage(gamma, cmDefault); // its file stays
    TZOLVPlaylistsManagerDialog* d = Open();
    // Open playlists stand in the order they were added, not by name, so Beta comes before Alpha.
    EXPECT_EQ(Names(d), (Texts{u"Beta", u"Alpha", u"Gamma"}));
    EXPECT_TRUE(d->Item(0)->Checked());
    EXPECT_FALSE(d->Item(2)->Checked());
    UnicodeString group;
    d->lvPlaylists->OnGetItemGroupName(nullptr, d->Item(2), group);
    EXPECT_EQ(group, u"Files");

    // Checking the file's row opens it; unchecking an open row closes it, and its file stays as a row.
    d->Item(2)->SetChecked(true);
    // SetChecked alters just the box; this call does the opening or closing that follows from it.
    d->ItemCheckChanged(d->Item(2));
    ASSERT_EQ(PlaylistController()->GetStorageCount(), 3);
    EXPECT_TRUE(d->Item(2)->Storage() != nullptr);
    EXPECT_FALSE(PlaylistController()->GetStorageItem(2)->GetContentLoaded()) << "not loaded, not active";
    d->Item(Row(d, u"Beta"))->SetChecked(false);
    // The row is looked up by name again, not taken as a fixed index, as opening a file may have
    // reordered the list.
    d->ItemCheckChanged(d->Item(Row(d, u"Beta")));
    EXPECT_FALSE(PlaylistController()->IsValid(b));
    // Beta goes from the first row to the last: it is now a file, and files come after the open
    // playlists Alpha and Gamma.
    EXPECT_EQ(Names(d), (Texts{u"Alpha", u"Gamma", u"Beta"}));
    EXPECT_FALSE(d->Item(2)->Checked());
    EXPECT_EQ(d->Item(2)->Storage(), nullptr);

    // The lock toggles read-only; a read-only playlist's box cannot be unchecked.
    d->ToggleReadOnly(d->Item(0));
    EXPECT_TRUE(d->Item(0)->Storage()->GetReadOnly());
    EXPECT_FALSE(d->Item(0)->CheckEnabled());
    EXPECT_EQ(d->Item(0)->ImageIndex(), 1);
    d->ToggleReadOnly(d->Item(0));
}

TEST_F(PlaylistsManagerTest, TheOnlyEmptyDefaultPlaylistStaysOpen) {
    TZOLVPlaylistStorage* def = PlaylistController()->GetStorageDefault(true, false, true);
    TZOLVPlaylistsManagerDialog* d = Open();
    ASSERT_EQ(d->lvPlaylists->GetCount(), 1);
    d->Item(0)->SetChecked(false);
    d->ItemCheckChanged(d->Item(0));
    EXPECT_TRUE(PlaylistController()->IsValid(def));
    // The refused close also puts the tick back, so the box agrees with the playlist that is still
    // open.
    EXPECT_TRUE(d->Item(0)->Checked());
}

TEST_F(PlaylistsManagerTest, UnappliedViewSettingsAskBeforeTheSelectionMoves) {
    Saved(u"One", 1);
    Saved(u"Two", 1);
    TZOLVPlaylistsManagerDialog* d = Open();
    Select(d, {u"One"});
    d->ShowPage(TZOLVPlaylistsManagerDialog::pgViewSettings);
    // Ticking the group's box gives the playlist a layout of its own; once saved, it no longer
    // follows the global one.
    d->gbLayoutSettings->SetCheckBoxState(true);
    d->cbShowNumbers->SetChecked(false);
    ASSERT_TRUE(d->Modified());
    EXPECT_TRUE(d->bApply->Enabled());

    int asked = 0;
    // The prompt reads this variable by reference, so changing it later changes the answer without
    // setting the prompt again.
    Integer answer = IDCANCEL;
    TZOLVPlaylistsManagerDialog::Prompts().LeaveModified = [&](const UnicodeString&) {
        ++asked;
        return answer;
    };
    // The rows have already changed when the question comes, so Cancel has to put the old
    // selection back.
    Select(d, {u"Two"});
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(d->Item(Row(d, u"One"))->GetSelected()) << "Cancel keeps the first selection";
    EXPECT_FALSE(d->Item(Row(d, u"Two"))->GetSelected());
    EXPECT_FALSE(d->cbShowNumbers->GetChecked()) << "and the values";
    answer = IDYES;
    // Yes writes the values to One before the page takes up Two, which is why One's settings are
    // read afterwards.
    Select(d, {u"Two"});
    EXPECT_EQ(asked, 2);
    TZOLVPlaylistStorage* one = d->Item(Row(d, u"One"))->Storage();
    EXPECT_FALSE(one->Settings()->GetSetting(psbFollowGlobalLayout));
    EXPECT_FALSE(one->Settings()->GetLayoutSettings(psbShowNumbers));
    EXPECT_TRUE(d->cbShowNumbers->GetChecked()) << "Two's own values";

    // Apply writes every selected playlist.
    Select(d, {u"One", u"Two"});
    d->gbGrouping->SetCheckBoxState(true);
    d->cbGroupMode->SetChecked(true);
    d->edGroupTemplate->SetText(u"%R");
    d->bApply->Click();
    for (const char16_t* n : {u"One", u"Two"}) {
        TZOLVPlaylistSettings* s = d->Item(Row(d, n))->Storage()->Settings();
        EXPECT_FALSE(s->GetSetting(psbFollowGlobalGrouping)) << S(n);
        EXPECT_EQ(s->GetOwnGroupFormatLine(), u"%R");
    }
    EXPECT_FALSE(d->Modified());
}

TEST_F(PlaylistsManagerTest, RemovingDeletesTrashesAndSelectsTheNextRow) {
    TZOLVPlaylistStorage* a = Saved(u"A", 1);
    TZOLVPlaylistStorage* b = Saved(u"B", 1);
    Saved(u"C", 1);
    TZOLVPlaylistStorage* f = Saved(u"F", 1);
    // The names are copied now because the playlists are closed later and their pointers can then
    // no longer be used.
    const UnicodeString aFile = a->GetFileName(), bFile = b->GetFileName(), fFile = f->GetFileName();
    PlaylistController()->CloseStorage(f, cmDefault);
    TZOLVPlaylistsManagerDialog* d = Open();
    ASSERT_EQ(Names(d), (Texts{u"A", u"B", u"C", u"F"}));
    std::vector<UnicodeString> trashed;
    TZOLVPlaylistsManagerDialog::Prompts().ConfirmRemove = [](const UnicodeString& text) {
        EXPECT_NE(text.find(u"A"), UnicodeString::npos);
        return true;
    };
    // Deletes the file for real, so that F's row can go from the list, and notes which files came
    // this way.
    TZOLVPlaylistsManagerDialog::Prompts().Trash = [&](const UnicodeString& file) {
        trashed.push_back(file);
        return WideDeleteFile(file);
    };
    Select(d, {u"A", u"B", u"F"});
    EXPECT_TRUE(d->acRemove->Enabled());
    // Removal takes two ways: the open A and B lose their files as they are closed, while F, which
    // is just a file, goes through Trash.
    d->RemoveSelected();
    EXPECT_FALSE(WideFileExists(aFile) || WideFileExists(bFile)) << "closing deleted them";
    EXPECT_EQ(trashed, (Texts{fFile}));
    // Deleting on close is a common setting; left on, it would delete the file of any playlist
    // closed later.
    EXPECT_FALSE(PlaylistCommonSettings()->GetDeleteStorageOnClosing()) << "the setting is back";
    EXPECT_EQ(Names(d), (Texts{u"C"}));
    // C followed the removed A and B, so the selection moves to it.
    EXPECT_TRUE(d->Item(0)->GetSelected());
}

TEST_F(PlaylistsManagerTest, TheFilesPageSearchesTheSelectedPlaylists) {
    Saved(u"Rock", 3, u"Love ");
    TZOLVPlaylistStorage* jazz = Saved(u"Jazz", 3, u"Song ");
    // The title changes after the file was written, so the search can find "Glove" only if closing
    // the playlist saves it again.
    jazz->GetItem(2)->SetTitle(u"Glove");
    const UnicodeString jazzFile = jazz->GetFileName();
    PlaylistController()->CloseStorage(jazz, cmDefault); // read from its file
    TZOLVPlaylistsManagerDialog* d = Open();
    Select(d, {u"Rock", u"Jazz"});
    d->ShowPage(TZOLVPlaylistsManagerDialog::pgFiles);
    // The stars let the mask match inside a word, so "Glove" is found along with the three "Love"
    // titles.
    d->edSearch->SetText(u"*love*");
    d->FillFiles();
    EXPECT_EQ(Column(d->lvFiles, 1),
              (Texts{u"Artist 0 - Love 0", u"Artist 1 - Love 1", u"Artist 0 - Love 2", u"Artist 0 - Glove"}));
    // Glove is the third entry of Jazz, so its number is 3 again and not 4.
    EXPECT_EQ(Column(d->lvFiles, 0), (Texts{u"1", u"2", u"3", u"3"})) << "numbered within each playlist";
    EXPECT_EQ(Column(d->lvFiles, 3)[3], u"Jazz");
    d->edSearch->SetText(u"song 1");
    // Without wildcards each word must occur. "Artist 1 - Love 1" lacks "song" and "Artist 0 -
    // Song 0" lacks "1", which leaves one row.
    d->FillFiles();
    EXPECT_EQ(Column(d->lvFiles, 1), (Texts{u"Artist 1 - Song 1"}));
}

TEST_F(PlaylistsManagerTest, TheSummaryShowsThePlaylistAndItsPreimageButtonsWork) {
    TZOLVPlaylistStorage* p = Saved(u"Mirror", 2);
    p->SetFilePreimage(U(dir / "source.m3u"));
    TZOLVPlaylistsManagerDialog* d = Open();
    Select(d, {u"Mirror"});
    EXPECT_EQ(d->lbName->Caption(), u"Mirror");
    EXPECT_EQ(d->beStorage->Text(), p->GetFileName());
    EXPECT_EQ(d->bePreimage->Text(), U(dir / "source.m3u"));
    // The clear button, as its part in the edit reports a click.
    TVUXEditButtonSubControl* clear = d->bePreimage->Buttons()->GetItem(3)->SubControl();
    ASSERT_TRUE(d->bePreimage->Buttons()->GetItem(3)->Enabled());
    // The handler is called directly with the part as its own sender, as no pointer is used here.
    clear->OnClick(clear);
    EXPECT_EQ(p->GetFilePreimage(), u"");
    EXPECT_FALSE(d->bePreimage->Buttons()->GetItem(3)->Enabled());
}

// A new playlist is selected with the page the user was on still showing.
TEST_F(PlaylistsManagerTest, ANewPlaylistIsSelectedOnTheSamePage) {
    Records(u"one", 2);
    // Turns the name prompt off, which would otherwise wait for an answer, and keeps the old
    // value.
    const bool prompt = std::exchange(PlaylistTools().PromptForNewPlaylistName, false);
    TZOLVPlaylistsManagerDialog* d = Open();
    ASSERT_EQ(d->tcMain->GetActivePage(), d->tcMainPage1);
    const Integer before = d->lvPlaylists->GetCount();
    d->acNew->Execute();
    Pump();
    // Put back before the next ASSERT, which could leave the test early with the global setting
    // still changed.
    PlaylistTools().PromptForNewPlaylistName = prompt;
    ASSERT_EQ(d->lvPlaylists->GetCount(), before + 1);
    auto* focused = static_cast<TZOLVPlaylistManagerItem*>(d->lvPlaylists->FocusedItem());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->Storage(), PlaylistController()->GetActiveStorage()) << "the new playlist";
    EXPECT_EQ(d->tcMain->GetActivePage(), d->tcMainPage1) << "still the summary";
}

TEST_F(PlaylistsManagerTest, SinglePlaylistModeDisablesNewAndImport) {
    Saved(u"Only", 1);
    TZOLVPlaylistsManagerDialog* d = Open();
    EXPECT_TRUE(d->acNew->Enabled() && d->acImport->Enabled());
    PlaylistController()->SetSinglePlaylistMode(true);
    // Called directly, so that the check does not depend on when the actions are next refreshed.
    d->UpdateActions();
    EXPECT_FALSE(d->acNew->Enabled() || d->acImport->Enabled() || d->acImportDirs->Enabled());
}

TEST(PlaylistManagerSearch, WordsAndWildcards) {
    EXPECT_TRUE(PlaylistManagerSearchMatches(u"", u"anything"));
    // Case and the order of the words do not matter.
    EXPECT_TRUE(PlaylistManagerSearchMatches(u"LIVE rock", u"Rock (live)"));
    EXPECT_FALSE(PlaylistManagerSearchMatches(u"live", u"Rock"));
    EXPECT_TRUE(PlaylistManagerSearchMatches(u"*live*", u"Alive and well"));
    // A mask must fit the whole text: without a leading star, "Alive" fails because it does not
    // begin with "live".
    EXPECT_FALSE(PlaylistManagerSearchMatches(u"live*", u"Alive"));
    // The question mark takes exactly one character, here the "A".
    EXPECT_TRUE(PlaylistManagerSearchMatches(u"?live", u"Alive"));
    // A star also runs across slashes, here over "a/b".
    EXPECT_TRUE(PlaylistManagerSearchMatches(u"/music/*.mp3", u"/music/a/b.mp3"));
}

} // namespace
