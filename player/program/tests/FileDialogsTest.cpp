// The player's open, add and save commands through the class library's file dialog, with the
// dialog's stand-in scripted: the chosen files reach the playlist and the save writes the file.
// Adding a folder goes through the folder browser, answered by a scripted responder.

#include "player/app/tests/PlayerTestSupport.h"

#include "player/app/ZOLV.Dialogs.Playlists.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "player/app/services/ZOLV.Services.Playlists.h"
#include "player/program/ZOLVFileDialogs.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.ShellBrowseDialog.h"

#include "platform/vcl/Forms.h"

#include <optional>

using namespace playertest;
using zolv::testing::ReadFileBytes;

namespace {

// Sends the player's playlist commands through the core and answers the dialogs they raise from
// scripted callbacks, so no window needs a user. SetUp saves the installed dialog hooks before
// connecting the program's own, and TearDown puts them back. A test calls Script first, then sends
// a command, pumps messages, and checks both the recorded request and the effect on the playlist,
// the disk or LastDir. The folder browser is a modal form and not a file dialog, so its test
// installs a modal responder instead.
class FileDialogsFixture : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        // A fatal failure or skip in the base SetUp only returns from that function, so it has to
        // be asked for here before the controllers are used.
        if (HasFatalFailure() || IsSkipped()) return;
        Core()->RegisterService(Core()->MessageDispatcher());
        service = std::make_unique<TZOLVServicePlaylistManager>(PlaylistController());
        // SetDialogs hands back the hooks it replaces, so they are read by swapping in an empty
        // set and are put back on the next line.
        previousDialogs = TZOLVServicePlaylistManager::SetDialogs({});
        TZOLVServicePlaylistManager::SetDialogs(previousDialogs);
        previousSave = TZOLVPlaylistSaveDialog::SetRunner(nullptr);
        // Comes after both saves, so that TearDown restores what stood before the connection.
        ZOLVConnectFileDialogs();
    }
    void TearDown() override {
        vcl::SetModalResponder(nullptr);
        TVUXFileDialog::SetRunner(nullptr);
        TZOLVServicePlaylistManager::SetDialogs(previousDialogs);
        TZOLVPlaylistSaveDialog::SetRunner(previousSave);
        // Undoes SetUp in reverse: the service goes before the dispatcher is unregistered and the
        // base fixture is torn down.
        service.reset();
        Core()->UnregisterService(Core()->MessageDispatcher());
        ControllerFixture::TearDown();
    }
    // The stand-in answers with these files (none: cancelled) and records what it was asked.
    void Script(std::vector<fs::path> files, int filterIndex = -1) {
        // The files and the index are captured by copy, since the runner outlives this call and
        // answers every dialog until the next Script or TearDown.
        TVUXFileDialog::SetRunner([this, files, filterIndex](const shell::FileDialogRequest& request,
                                                             shell::FileDialogResult& result) {
            // Recorded before the cancel check, so a cancelled dialog leaves its request behind
            // too.
            requests.push_back(request);
            if (files.empty()) return shell::FileDialogOutcome::Cancelled;
            for (const auto& f : files)
                result.files.push_back(U(f));
            // Counts from 0; the default of -1 stands for no filter reported.
            result.filterIndex = filterIndex;
            return shell::FileDialogOutcome::Chosen;
        });
    }

    std::unique_ptr<TZOLVServicePlaylistManager> service;
    TZOLVPlaylistManagerDialogs previousDialogs;
    TZOLVPlaylistSaveDialog::TRunner previousSave;
    // Grows through the whole test, as Script does not clear it: the second dialog is requests[1].
    std::vector<shell::FileDialogRequest> requests;
};

TEST_F(FileDialogsFixture, AddAndOpenCommandsTakeTheChosenFiles) {
    const fs::path album = dir / "album";
    fs::create_directories(album);
    const auto a = MakeTone(album, "a.wav", 1), b = MakeTone(album, "b.wav", 1, 550);
    TZOLVPlaylistStorage* playlist = AddPlaylist("Target", {});
    PlaylistController()->SetActiveStorage(playlist);
    // LastDir and the tool settings outlive the test, and a destructor restores them even when an
    // ASSERT returns early.
    struct Restore {
        TZOLVPlaylistToolsSettings tools = PlaylistTools();
        UnicodeString lastDir = LastDir;
        ~Restore() {
            PlaylistTools() = tools;
            LastDir = lastDir;
        }
    } restore;
    PlaylistTools().AutoPlayAfterOpen = false;
    // New playlists take the automatic name: the name prompt is a modal dialog.
    struct KeepName {
        TZOLVPlaylistNamePrompt previous = PlaylistToolsSetNamePrompt(
            [](const UnicodeString&, UnicodeString&, TComponent*) { return true; });
        ~KeepName() { PlaylistToolsSetNamePrompt(previous); }
    } keepName;
    // A known start folder that differs from the album, so the later check can tell that LastDir
    // moved.
    LastDir = U(dir);

    Script({a, b});
    CoreSend(cmd::PlaylistAddFiles);
    ASSERT_TRUE(PumpUntil([&] { return playlist->GetItemsCount() == 2; }));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].save);
    EXPECT_TRUE(requests[0].multiSelect);
    EXPECT_EQ(S(requests[0].folder), dir.string());
    EXPECT_FALSE(requests[0].filters.empty());
    // The next dialog starts in the folder of the files just chosen.
    EXPECT_EQ(S(LastDir), album.string());

    // A cancel adds nothing.
    Script({});
    CoreSend(cmd::PlaylistAddFiles);
    // Nothing is expected to change, so there is no state to wait for; pumping gives a wrong
    // addition the chance to show.
    Pump();
    EXPECT_EQ(playlist->GetItemsCount(), 2);
    EXPECT_EQ(S(requests.back().folder), album.string());

    Script({b});
    CoreSend(cmd::OpenFiles);
    // Opening puts the file in a new active playlist, unlike adding, which filled the current one.
    ASSERT_TRUE(PumpUntil([&] { return PlaylistController()->GetActiveStorage() != playlist; }));
    TZOLVPlaylistStorage* opened = PlaylistController()->GetActiveStorage();
    ASSERT_TRUE(PumpUntil([&] { return opened->GetItemsCount() == 1; }));
}

TEST_F(FileDialogsFixture, AddFolderTakesTheFolderChosenInTheBrowser) {
    const fs::path album = dir / "album";
    fs::create_directories(album / "cd2");
    MakeTone(album, "a.wav", 1);
    MakeTone(album / "cd2", "b.wav", 1, 550);
    TZOLVPlaylistStorage* playlist = AddPlaylist("Target", {});
    PlaylistController()->SetActiveStorage(playlist);
    struct Restore {
        UnicodeString lastDir = LastDir;
        ~Restore() { LastDir = lastDir; }
    } restore;
    LastDir = U(dir);

    // The browser opens at the remembered folder; the user picks the album and confirms.
    std::vector<std::string> opened;
    // Captured by reference below, so changing it to mrCancel later alters the answer without a
    // new responder.
    std::optional<Integer> answer = mrOk;
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        auto* browser = dynamic_cast<TVUXShellFolderBrowser*>(r.form);
        // Leaves any other modal form without a scripted answer.
        if (!browser) return std::nullopt;
        // Read before the next line changes the selection, so it holds the folder the browser
        // opened with.
        opened.push_back(S(browser->Tree()->GetSelectedPath()));
        browser->Tree()->SetSelectedPath(U(album));
        return answer;
    });
    CoreSend(cmd::PlaylistAddFolder);
    ASSERT_TRUE(PumpUntil([&] { return playlist->GetItemsCount() == 2; })) << "the folder and its sub-folder";
    ASSERT_EQ(opened, std::vector<std::string>{dir.string()});
    EXPECT_EQ(S(LastDir), album.string()) << "the next dialog starts there";

    // A cancel adds nothing.
    answer = mrCancel;
    CoreSend(cmd::PlaylistAddFolder);
    Pump();
    // Shows that the browser did come up a second time; otherwise an unchanged count would prove
    // nothing about cancelling.
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened.back(), album.string());
    EXPECT_EQ(playlist->GetItemsCount(), 2);
    EXPECT_FALSE(acShellIsDialogActive());
}

TEST_F(FileDialogsFixture, SaveCommandWritesTheChosenFileInTheChosenFormat) {
    const auto a = MakeTone(dir, "a.wav", 1);
    TZOLVPlaylistStorage* playlist = AddPlaylist("Evening", {a});
    PlaylistController()->SetActiveStorage(playlist);
    const auto rows = TZOLVPlaylistSaveDialog().FilterRows();
    // Position of the first row whose pattern starts with *.m3u, counted from 1 as FilterIndex is,
    // with 0 for not found. A match at i = 2 gives 3, and the scripted answers below pass 3 - 1 =
    // 2.
    Integer m3u = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (S(rows[i].second).find("*.m3u") == 0 && m3u == 0) m3u = Integer(i + 1);
    ASSERT_GT(m3u, 0);

    // zenity says no filter: the name's own extension picks the format.
    Script({dir / "Evening.m3u"});
    CoreSend(cmd::PlaylistSave);
    Pump();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_FALSE(requests[0].multiSelect);
    // The playlist's name is proposed bare, without an extension.
    EXPECT_EQ(S(requests[0].fileName), "Evening");
    ASSERT_TRUE(fs::exists(dir / "Evening.m3u"));
    EXPECT_NE(ReadFileBytes(dir / "Evening.m3u").find(a.string()), std::string::npos);

    // The portal names the filter: a name without extension takes that format's.
    Script({dir / "Later"}, int(m3u - 1));
    CoreSend(cmd::PlaylistSave);
    Pump();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].filterIndex, 0);
    EXPECT_TRUE(fs::exists(dir / "Later.m3u"));
    // Saving under another name renames the playlist from Evening to Later.
    EXPECT_EQ(S(playlist->GetName()), "Later");

    // A cancel writes nothing.
    Script({});
    // A name no earlier save has used, so a file found under it could only come from the cancelled
    // dialog.
    playlist->SetName(u"Never");
    CoreSend(cmd::PlaylistSave);
    Pump();
    EXPECT_FALSE(fs::exists(dir / "Never.m3u"));

    // A proposed bare name opens in the proposed folder.
    TZOLVPlaylistSaveDialog dialog;
    dialog.FileName = u"Mix";
    dialog.InitialDir = U(dir) + u"/";
    Script({dir / "Mix.m3u"}, int(m3u - 1));
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(S(requests.back().folder), dir.string() + "/");
    EXPECT_EQ(S(requests.back().fileName), "Mix");
    // FileName goes in as the bare name and comes back as the full chosen path.
    EXPECT_EQ(S(dialog.FileName), (dir / "Mix.m3u").string());
    // The runner's index from 0 is turned back into one from 1: an answer of 2 reads as 3 here.
    EXPECT_EQ(dialog.FilterIndex, m3u);
}

} // namespace
