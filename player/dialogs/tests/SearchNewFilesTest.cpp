// "Search for new files" headless over a watched folder of sox files: the files added to it since
// the playlist took the others are found (letter case aside, a name the playlist holds is not new),
// grouped by folder, and the checked ones added; a folder with nothing new leaves the list empty
// and adding off; the start folder follows the group or the playlist; closing during a scan stops
// the scan before the dialog goes.

#include "player/dialogs/ZOLVSearchNewFiles.h"

#include "player/app/ZOLVPlayerConfigs.h"
#include "player/dialogs/tests/DialogsTestSupport.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Statics.h"

using namespace dialogstest;

namespace {

class SearchNewFilesTest : public DialogsFixture {
protected:
    void TearDown() override {
        SetSearchNewFilesRunner(nullptr);
        DialogsFixture::TearDown();
    }
    // The dialog over the playlist, run by the test's script.
    void Run(TZOLVPlaylistStorage* playlist, const std::function<void(TZOLVSearchNewFilesForm*)>& script,
             TZOLVPlaylistGroup* group = nullptr) {
        SetSearchNewFilesRunner([&](TZOLVSearchNewFilesForm* form) {
            form->Show();
            Pump();
            script(form);
            return form->ModalResult();
        });
        ShowSearchNewFiles(playlist, group);
    }
    bool Scan(TZOLVSearchNewFilesForm* form) {
        form->StartSearch();
        return PumpUntil([&] { return !form->Searching(); });
    }
    std::vector<UnicodeString> Rows(TZOLVSearchNewFilesForm* form) {
        std::vector<UnicodeString> out;
        for (Integer i = 0; i < form->ListView->GetCount(); ++i)
            out.push_back(form->ListView->Items()->GetItem(i)->GetString(1));
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(SearchNewFilesTest, FilesAddedToTheWatchedFolderAreFoundAndTheCheckedOnesAdded) {
    const fs::path watched = dir / "watched";
    fs::create_directories(watched / "sub");
    const auto a = MakeTone(watched, "a.wav", 0.1), b = MakeTone(watched, "b.wav", 0.1);
    TZOLVPlaylistStorage* list = AddPlaylist("list", {a});
    // The playlist knows b only by another letter case.
    list->AddNoExpand(U(watched / "B.WAV"), 0);
    // Added since.
    const auto c = MakeTone(watched, "c.flac", 0.1), d = MakeTone(watched / "sub", "d.wav", 0.1);
    zolv::testing::WriteFileBytes(watched / "notes.txt", "not audio");
    (void)b;

    Run(list, [&](TZOLVSearchNewFilesForm* f) {
        EXPECT_EQ(f->bePath->Text(), U(watched) + u"/") << "the playlist's common folder";
        ASSERT_TRUE(f->bSearch->Enabled());
        f->bePath->SetText(U(watched));
        ASSERT_TRUE(Scan(f));
        EXPECT_EQ(Rows(f), (std::vector<UnicodeString>{U(c), U(d)}));
        EXPECT_EQ(f->lbFinded->Caption(), u"Files found: 2");
        UnicodeString group;
        TVUXListViewItem* first = f->ListView->Items()->GetItem(0);
        f->ListView->OnGetItemGroupName(nullptr, first, group);
        EXPECT_EQ(group, first->GetString(1) == U(c) ? u"/" : u"sub/");
        EXPECT_TRUE(f->bAddFiles->Enabled());
        // Only checked rows go.
        for (Integer i = 0; i < f->ListView->GetCount(); ++i)
            if (f->ListView->Items()->GetItem(i)->GetString(1) == U(d))
                f->ListView->Items()->GetItem(i)->SetChecked(false);
        f->bAddFiles->Click();
        EXPECT_EQ(f->ModalResult(), mrOk);
    });
    ASSERT_EQ(list->GetItemsCount(), 3);
    EXPECT_EQ(list->GetItem(2)->GetFileName(), U(c));
}

TEST_F(SearchNewFilesTest, NothingNewLeavesTheListEmptyAndWithoutSubFoldersOnlyTheFolder) {
    const fs::path watched = dir / "music";
    fs::create_directories(watched / "deeper");
    const auto a = MakeTone(watched, "a.wav", 0.1);
    MakeTone(watched / "deeper", "x.wav", 0.1);
    TZOLVPlaylistStorage* list = AddPlaylist("list", {a});
    Run(list, [&](TZOLVSearchNewFilesForm* f) {
        f->cbWithSubFolders->SetChecked(false);
        ASSERT_TRUE(Scan(f));
        EXPECT_EQ(f->ListView->GetCount(), 0);
        EXPECT_FALSE(f->bAddFiles->Enabled());
        EXPECT_EQ(f->lbFinded->Caption(), u"Files found: 0")
            << "the end of a search with nothing new says so";
        f->cbWithSubFolders->SetChecked(true);
        ASSERT_TRUE(Scan(f));
        EXPECT_EQ(Rows(f), (std::vector<UnicodeString>{U(watched / "deeper" / "x.wav")}));
    });
}

TEST_F(SearchNewFilesTest, TheStartFolderFollowsTheGroupThenThePlaylistThenTheLastFolder) {
    TZOLVPlaylistStorage* list = Records(u"list", 0);
    TNUQFileInfo info;
    list->InternalAddItem(u"/music/jazz/a.mp3", &info, -1);
    list->InternalAddItem(u"/music/jazz/b.mp3", &info, -1);
    list->InternalAddItem(u"/music/rock/c.mp3", &info, -1);
    TZOLVPlaylistSettings* s = list->Settings();
    s->BeginUpdate();
    s->SetSetting(psbFollowGlobalGrouping, false);
    s->SetSetting(psbGroupMode, true);
    s->SetGroupFormatLine(u"%D");
    s->EndUpdate();
    list->ValidateListState(true);
    ASSERT_GE(list->Groups()->Count(), 2);
    EXPECT_EQ(TZOLVSearchNewFilesForm::InitialFolder(list, list->Groups()->GetItem(0)), u"/music/jazz/");
    EXPECT_EQ(TZOLVSearchNewFilesForm::InitialFolder(list, nullptr), u"/music/");
    LastDir = u"/last/";
    EXPECT_EQ(TZOLVSearchNewFilesForm::InitialFolder(Records(u"empty", 0), nullptr), u"/last/");
}

TEST_F(SearchNewFilesTest, ClosingDuringAScanStopsItBeforeTheDialogGoes) {
    const fs::path watched = dir / "many";
    fs::create_directories(watched);
    const auto tone = MakeTone(watched, "0.wav", 0.1);
    for (int i = 1; i < 200; ++i)
        fs::copy_file(tone, watched / (std::to_string(i) + ".wav"));
    TZOLVPlaylistStorage* list = Records(u"list", 0);
    TVUXTaskHandle task = 0;
    {
        std::unique_ptr<TZOLVSearchNewFilesForm> form(rtl::New<TZOLVSearchNewFilesForm>());
        form->SetPlaylist(list, nullptr);
        form->bePath->SetText(U(watched));
        form->StartSearch();
        task = form->Task();
        EXPECT_TRUE(form->Searching());
        EXPECT_NE(task, 0u);
    }
    // Whatever the scan had queued for the dialog finds it gone and does nothing.
    Pump();
    EXPECT_FALSE(TaskDispatcher()->WaitFor(task));
    EXPECT_EQ(list->GetItemsCount(), 0);
}

} // namespace
