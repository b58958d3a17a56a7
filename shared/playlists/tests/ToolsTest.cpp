// The playlist commands over the real dialogs, answered by the class library's scripted responder
// (the input dialog, the message box) and the file dialog's scripted runner: names asked or not,
// the removal box's list, the menus, the add commands' targets and the one shared file dialog.

#include "PlaylistTestSupport.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/MessageBox.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.ShellBrowseDialog.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"
#include "shared/playlists/ZOLV.Playlists.Storage.Helpers.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace plstest;
namespace fs = std::filesystem;

namespace toolstest {

// Runs the playlist commands against a real controller, with scripts standing in for the user.
// Responder catches modal requests, Choose scripts the file dialog and a callback can replace the
// folder browser, so a test sets its answers first, calls the command, then checks both what was
// asked and what the playlists hold. The fixture rebuilds the global controller and settings
// around each test, and StartRecorder, its event handler, notes which playback starts were
// requested. Files and folders picked in a dialog arrive through asynchronous tasks, so those
// tests pump until no task is live before they read the items.
class StartRecorder : public TNoRefCountObject, public IZOLVPlaylistControllerEventsHandler {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistControllerEventsHandler)
public:
    // Playlist and item index of each start request, in the order they came.
    std::vector<std::pair<TZOLVPlaylistStorage*, Integer>> starts;
    void PlaylistCreateError() override {}
    void PlaylistConfirmPhysicalRemove(TVUXStringList*, bool&) override {}
    void PlaylistModified() override {}
    void PlaylistStartPlayback(TZOLVPlaylistStorage* p, Integer index) override {
        starts.emplace_back(p, index);
    }
    void PlaylistDeletePlayingItem(TZOLVPlaylistStorage*, bool, TZOLVPlaylistItem*, bool&) override {}
    void PlaylistUpdate() override {}
};

// Answers every modal request with the script, recording what was asked.
class Responder {
public:
    // The installed lambda captures this, so a Responder has to stay at one address for as long as
    // it is installed. The responder it replaces is kept in previous_, which lets a test nest a
    // second one inside the first.
    explicit Responder(std::function<std::optional<Integer>(const vcl::ModalRequest&)> script)
        : previous_(vcl::SetModalResponder([this, script](const vcl::ModalRequest& r) {
              requests.push_back(r);
              // The caption is copied out here because the form can't be asked for it later; a
              // message box has no form, so its caption comes from the request itself.
              captions.push_back(r.form ? r.form->Caption() : r.caption);
              // Only the stored copy loses its form pointer. The script below still gets the live
              // form through r.
              requests.back().form = nullptr; // freed once answered
              return script(r);
          })) {}
    // Putting the previous responder back is right only in reverse order of construction, which
    // local variables give by themselves.
    ~Responder() { vcl::SetModalResponder(previous_); }
    std::vector<vcl::ModalRequest> requests;
    std::vector<UnicodeString> captions;

private:
    vcl::ModalResponder previous_;
};

// The input dialog's answer: the typed text and OK, or Cancel.
std::optional<Integer> Type(const vcl::ModalRequest& r, const UnicodeString& text,
                            UnicodeString* shown = nullptr) {
    // A message box, whose form is null, and any other kind of form both fail this cast and are
    // answered with Cancel.
    auto* dialog = dynamic_cast<TVUXInputQueryDialog*>(r.form);
    if (!dialog) return mrCancel;
    // The offered text has to be read before SetText overwrites it.
    if (shown) *shown = dialog->Edit()->Text();
    dialog->Edit()->SetText(text);
    return mrOk;
}

// Gives each test fresh global playlist state and a temporary folder of its own. The controller,
// the settings and the tools settings are process-wide, so they are reset both before and after a
// test.
class PlaylistToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlaylistControllerFree();
        PlaylistCommonSettingsFree();
        // Set before the controller is first requested below, so that the new one starts with
        // automatic scanning already off.
        PlaylistCommonSettings()->SetAutoScanPlaylists(false);
        PlaylistTools() = TZOLVPlaylistToolsSettings();
        dir = zolv::testing::MakeTempDir("tools");
        c = PlaylistController();
        c->SetStoragePath(U(dir / "playlists") + u"/");
        // The folder is made from the path the controller reports back, not from the string passed
        // in.
        WideMakePath(c->GetStoragePath());
        c->SetEventsHandler(&starts);
    }
    void TearDown() override {
        // Adding tasks still running have to finish before the controller and its playlists are
        // freed below.
        PumpUntil([] { return TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() == 0; });
        // The runner set by Choose captures this fixture, so it must not outlive the test.
        TVUXFileDialog::SetRunner(nullptr);
        PlaylistToolsSetFolderChooser(nullptr);
        PlaylistControllerFree();
        PlaylistCommonSettingsFree();
        PlaylistTools() = TZOLVPlaylistToolsSettings();
        fs::remove_all(dir);
    }
    // Fills a playlist directly, with no dialog and no pumping. The names are taken without
    // expansion, so they need not exist on disk.
    static void Fill(TZOLVPlaylistStorage* p, std::initializer_list<const char16_t*> names) {
        TVUXStringList files;
        for (const char16_t* n : names)
            files.Add(n);
        p->AddNoExpand(&files, 0, -1);
    }
    static std::vector<UnicodeString> Names(TZOLVPlaylistStorage* p) {
        std::vector<UnicodeString> r;
        for (Integer i = 0; i < p->GetItemsCount(); ++i)
            r.push_back(p->GetItem(i)->GetFileName());
        return r;
    }
    // The file dialog chooses these files (and records the request).
    void Choose(std::vector<UnicodeString> files) {
        // The runner holds its own copy of the list, and a later Choose replaces it. The requests
        // vector isn't cleared, so its size counts dialogs over the whole test.
        TVUXFileDialog::SetRunner(
            [this, files](const shell::FileDialogRequest& r, shell::FileDialogResult& out) {
                requests.push_back(r);
                out.files = files;
                return files.empty() ? shell::FileDialogOutcome::Cancelled : shell::FileDialogOutcome::Chosen;
            });
    }

    fs::path dir;
    StartRecorder starts;
    TZOLVPlaylistController* c = nullptr;
    // File dialog requests in the order they were run, including those answered with Cancelled.
    std::vector<shell::FileDialogRequest> requests;
};

TEST_F(PlaylistToolsTest, NamesAreAskedInTheInputDialogOnlyWhenAsked) {
    UnicodeString shown;
    // Every prompt in this test gets "Mine", and shown is overwritten each time with the text that
    // the latest dialog offered.
    Responder typed([&](const vcl::ModalRequest& r) { return Type(r, u"Mine", &shown); });
    UnicodeString name;
    ASSERT_TRUE(GetNewPlaylistName(name, true));
    EXPECT_EQ(name, u"Mine");
    ASSERT_EQ(typed.requests.size(), 1u);
    EXPECT_EQ(typed.captions[0], u"New playlist");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The rest of the automatic name is left unchecked.
    EXPECT_EQ(shown.rfind(u"Pls at ", 0), 0u) << "the automatic name is offered";
    ASSERT_TRUE(GetNewPlaylistName(name, false));
    // The name still held "Mine" from the call before, so this also shows that an automatic name
    // replaces what was passed in.
    EXPECT_EQ(name.rfind(u"Pls at ", 0), 0u);
    EXPECT_EQ(typed.requests.size(), 1u) << "no dialog without the prompt";

    TZOLVPlaylistStorage* made = nullptr;
    ASSERT_TRUE(StorageCreateNew(made));
    EXPECT_EQ(made->GetName(), u"Mine");
    EXPECT_EQ(c->GetActiveStorage(), made);
    EXPECT_EQ(typed.captions.back(), u"New playlist");

    // Rename: the playlist's name in the dialog, the typed one taken; Cancel keeps it.
    ASSERT_TRUE(StorageRename(made));
    // Type reads the edit before it writes to it, so this is the playlist's current name as the
    // rename dialog offered it.
    EXPECT_EQ(shown, u"Mine");
    EXPECT_EQ(typed.captions.back(), u"Rename playlist");
}

TEST_F(PlaylistToolsTest, CancelledPromptsChangeNothing) {
    Responder cancel([](const vcl::ModalRequest&) { return std::optional<Integer>(mrCancel); });
    TZOLVPlaylistStorage* a = c->AddStorage(u"A", true);
    UnicodeString name;
    EXPECT_FALSE(GetNewPlaylistName(name, true));
    TZOLVPlaylistStorage* made = nullptr;
    EXPECT_FALSE(StorageCreateNew(made));
    EXPECT_FALSE(StorageRename(a));
    EXPECT_EQ(a->GetName(), u"A");
    // A cancelled name yields no target at all; the playlist passed in isn't used as a fallback.
    EXPECT_EQ(PrepareTargetPlaylist(a, ptkNewPlaylist, true), nullptr);
    EXPECT_EQ(c->GetStorageCount(), 1);
}

TEST_F(PlaylistToolsTest, TheRemovalBoxListsFirstThreeAndTheLast) {
    // Up to four files are listed in full. From five on, the middle becomes "..." and the last
    // keeps its real number: with five files, f3.mp3 is left out and f4.mp3 is shown as 5.
    const struct {
        int count;
        const char16_t* lines;
    } cases[] = {
        {3, u"\n1. f0.mp3\n2. f1.mp3\n3. f2.mp3"},
        {4, u"\n1. f0.mp3\n2. f1.mp3\n3. f2.mp3\n4. f3.mp3"},
        {5, u"\n1. f0.mp3\n2. f1.mp3\n3. f2.mp3\n...\n5. f4.mp3"},
    };
    for (const auto& t : cases) {
        TVUXStringList items;
        for (int i = 0; i < t.count; ++i)
            items.Add(u"/m/f" + IntToStr(i) + u".mp3");
        const UnicodeString text = StorageRemovePromptText(&items);
        // The comparison starts at the first line break, so the wording of the heading may change
        // without breaking the test, while the list must match exactly.
        EXPECT_EQ(text.substr(text.find(u'\n')), t.lines) << t.count;
    }

    Responder ok([](const vcl::ModalRequest&) { return std::optional<Integer>(IDOK); });
    TVUXStringList none;
    EXPECT_FALSE(StorageRemovePrompt(nullptr, &none));
    EXPECT_TRUE(ok.requests.empty()) << "no box for an empty list";
    TVUXStringList two;
    two.Add(u"/m/a.mp3");
    two.Add(u"/m/b.mp3");
    EXPECT_TRUE(StorageRemovePrompt(nullptr, &two));
    ASSERT_EQ(ok.requests.size(), 1u);
    // 4161 is 4096 + 64 + 1: system-modal, information icon, OK and Cancel.
    EXPECT_EQ(ok.requests[0].flags, 4161u) << "OK and Cancel, information icon, system-modal";
    // Installed over ok, so from here on this one answers. It is destroyed first and hands back to
    // ok.
    Responder cancel([](const vcl::ModalRequest&) { return std::optional<Integer>(IDCANCEL); });
    EXPECT_FALSE(StorageRemovePrompt(nullptr, &two));
}

TEST_F(PlaylistToolsTest, MenusListTheOpenPlaylists) {
    TZOLVPlaylistStorage* a = c->AddStorage(u"A", true);
    TZOLVPlaylistStorage* b = c->AddStorage(u"B", false);
    TZOLVPlaylistStorage* locked = c->AddStorage(u"L", false);
    locked->SetReadOnly(true);
    TPopupMenu popup(nullptr);
    TMenuItem* root = popup.Items();

    // A is passed as the source and is left out of the targets, which leaves four entries: the
    // new-playlist item, a line, B and the locked L.
    SendFilesToBuildMenu(root, a, u"New...", nullptr);
    ASSERT_EQ(root->Count(), 4);
    EXPECT_EQ(root->Items(0)->Caption(), u"New...");
    EXPECT_EQ(root->Items(0)->Tag(), 0);
    EXPECT_TRUE(root->Items(1)->IsLine());
    // Tags here carry the playlist's address, with 0 for a new one, whereas the playlist list menu
    // below uses indexes. A click handler for one menu can't read the other's tags.
    EXPECT_EQ(root->Items(2)->Tag(), reinterpret_cast<NativeInt>(b));
    EXPECT_EQ(root->Items(3)->Caption(), u"L [Locked]");
    EXPECT_FALSE(root->Items(3)->Enabled());
    EXPECT_TRUE(root->Enabled());

    // The playlist list: radio items, the active one checked and default, tags by index, and
    // every item bound to the one handler.
    struct Clicks : TObject {
        std::vector<NativeInt> tags;
        void Click(TObject* sender) { tags.push_back(static_cast<TMenuItem*>(sender)->Tag()); }
    } clicks;
    // Built into the root that still holds the four entries from above; three afterwards means it
    // was emptied first, not appended to.
    TZOLVPlaylistControllerHelper::BuildPlaylistListMenu(root, TNotifyEvent(&clicks, &Clicks::Click));
    ASSERT_EQ(root->Count(), 3) << "the old items went";
    EXPECT_TRUE(root->Items(0)->RadioItem());
    EXPECT_TRUE(root->Items(0)->Checked() && root->Items(0)->Default());
    EXPECT_FALSE(root->Items(1)->Checked());
    EXPECT_EQ(root->Items(2)->Caption(), u"L [Locked]");
    root->Items(1)->Click();
    EXPECT_EQ(clicks.tags, std::vector<NativeInt>{1});
}

TEST_F(PlaylistToolsTest, SendingToAPlaylistThatWentMakesOneByName) {
    // No Responder is installed in this test, so the new playlist has to take its automatic name
    // without a prompt.
    PlaylistTools().PromptForNewPlaylistName = false;
    TZOLVPlaylistStorage* gone = c->AddStorage(u"Gone", true);
    c->CloseStorage(gone, cmRemove);
    TVUXStringList files;
    files.Add(u"/m/x.mp3");
    files.Add(u"/m/dir");
    // Counted after the close. As new playlists go to the end, this count is also the index of the
    // one about to be made.
    const Integer before = c->GetStorageCount();
    SendFilesToNewPlaylist(gone, &files);

    ASSERT_EQ(c->GetStorageCount(), before + 1);
    TZOLVPlaylistStorage* made = c->GetStorageItem(before);
    EXPECT_NE(made->GetName(), u"Gone");
    EXPECT_EQ(Names(made), (std::vector<UnicodeString>{u"/m/x.mp3", u"/m/dir"})) << "added as given";
    EXPECT_NE(c->GetActiveStorage(), made);
}

TEST_F(PlaylistToolsTest, AddedFilesGoToTheChosenTarget) {
    TZOLVPlaylistStorage* active = c->AddStorage(u"Active", true);
    Fill(active, {u"/m/old.mp3"});
    TZOLVPlaylistStorage* def = c->GetStorageDefault(false, false, true);
    // The stale entry makes clearing visible: without it, adding two files to an empty playlist
    // would look the same.
    Fill(def, {u"/m/stale.mp3"});
    Choose({u"/in/a.mp3", u"/in/b.mp3"});
    UnicodeString folder = U(dir) + u"/";

    AddFilesToPlaylist(u"Audio|*.mp3", false, false, nullptr, folder, ptkDefaultPlaylist);
    ASSERT_TRUE(PumpUntil([] { return TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() == 0; }));
    EXPECT_EQ(Names(def), (std::vector<UnicodeString>{u"/in/a.mp3", u"/in/b.mp3"})) << "Default was cleared";
    // The folder goes in as the dialog's start and comes back as the folder of the chosen files;
    // the recorded request below still has the starting value.
    EXPECT_EQ(folder, u"/in/");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].folder, U(dir) + u"/");
    EXPECT_TRUE(requests[0].multiSelect);

    // A new playlist whose proposed name is taken: that playlist is cleared and reused.
    Responder typed([&](const vcl::ModalRequest& r) { return Type(r, u"Active"); });
    AddFilesToPlaylist(u"Audio|*.mp3", false, true, nullptr, folder, ptkNewPlaylist);
    ASSERT_TRUE(PumpUntil([] { return TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() == 0; }));
    EXPECT_EQ(Names(active), (std::vector<UnicodeString>{u"/in/a.mp3", u"/in/b.mp3"}));
    EXPECT_EQ(c->GetActiveStorage(), active);

    // A cancelled dialog, and a second dialog while one is open, add nothing.
    Choose({});
    AddFilesToPlaylist(u"Audio|*.mp3", false, false, nullptr, folder, ptkCurrentPlaylist);
    // While held exists, the next command can't get a dialog, so c.mp3 is never added. It has to
    // go back through FileDialogFree.
    TVUXFileDialog* held = nullptr;
    ASSERT_TRUE(FileDialogCreate(u"", u"", false, held));
    Choose({u"/in/c.mp3"});
    AddFilesToPlaylist(u"Audio|*.mp3", false, false, nullptr, folder, ptkCurrentPlaylist);
    FileDialogFree(held);
    ASSERT_TRUE(PumpUntil([] { return TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() == 0; }));
    EXPECT_EQ(Names(active).size(), 2u);
    // One request each for the default, the new and the cancelled target makes three.
    EXPECT_EQ(requests.size(), 3u) << "the refused command never opened a dialog";
}

TEST_F(PlaylistToolsTest, FoldersComeFromTheChooserWithTheirRecursion) {
    TZOLVCore core;
    TZOLVFileManager* manager = TZOLVFileManager::CreateInstance(&core);
    manager->KnownFormats()->Add(u"Audio", u"*.wav;", ffcAudio);
    // The names 2 and 10 tell natural order from plain text order, which would put 10.wav first.
    // The file in b/deep shows whether sub-folders were entered.
    for (const char* name : {"b/2.wav", "b/10.wav", "b/deep/x.wav", "a/1.wav"}) {
        fs::create_directories((dir / "music" / name).parent_path());
        zolv::testing::WriteFileBytes(dir / "music" / name, "x");
    }
    PlaylistTools().PromptForNewPlaylistName = false;
    int asked = 0;
    PlaylistToolsSetFolderChooser([&](const UnicodeString& caption, const UnicodeString& start,
                                      TVUXShellTreePaths& paths, bool& recursive, HWND) {
        ++asked;
        EXPECT_EQ(caption, u"Add folder");
        EXPECT_EQ(start, u"/start/");
        EXPECT_TRUE(recursive) << "the recursive check starts checked";
        // b is added before a on purpose: the files still come out with a first, while the
        // remembered folder is b, the first path added.
        paths.Add(U(dir / "music" / "b"), false);
        paths.Add(U(dir / "music" / "a"), true);
        recursive = false;
        return true;
    });
    UnicodeString folder = u"/start/";
    AddFoldersToPlaylist(u"Add folder", false, true, nullptr, folder, ptkNewPlaylist);
    ASSERT_TRUE(PumpUntil([] { return TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() == 0; }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(folder, U(dir / "music" / "b") + u"/");
    TZOLVPlaylistStorage* target = c->GetActiveStorage();
    ASSERT_NE(target, nullptr);
    // Sorted paths, naturally sorted children, b without its sub-folder.
    EXPECT_EQ(Names(target),
              (std::vector<UnicodeString>{U(dir / "music" / "a" / "1.wav"), U(dir / "music" / "b" / "2.wav"),
                                          U(dir / "music" / "b" / "10.wav")}));
    // The manager was created with a pointer to core, so it is freed before core goes out of
    // scope.
    TZOLVFileManager::FreeInstance();
}

TEST_F(PlaylistToolsTest, TheFolderBrowserIsTheDefaultChooser) {
    TZOLVCore core;
    TZOLVFileManager* manager = TZOLVFileManager::CreateInstance(&core);
    manager->KnownFormats()->Add(u"Audio", u"*.wav;", ffcAudio);
    fs::create_directories(dir / "music");
    zolv::testing::WriteFileBytes(dir / "music" / "1.wav", "x");
    PlaylistTools().PromptForNewPlaylistName = false;
    // Stays false unless the modal form really is the shell folder browser; any other form is
    // cancelled, and then nothing would be added.
    bool browsed = false;
    // Confirmed as it opened: the folder it opened in.
    Responder ok([&](const vcl::ModalRequest& r) {
        browsed = dynamic_cast<TVUXShellFolderBrowser*>(r.form) != nullptr;
        return std::optional<Integer>(browsed ? mrOk : mrCancel);
    });
    // No chooser is set, since the last TearDown clears it, and the folder is given without a
    // trailing slash this time.
    UnicodeString folder = U(dir / "music");
    AddFoldersToPlaylist(u"Add folder", false, true, nullptr, folder, ptkNewPlaylist);
    ASSERT_TRUE(PumpUntil([] { return TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() == 0; }));
    EXPECT_TRUE(browsed);
    ASSERT_NE(c->GetActiveStorage(), nullptr);
    EXPECT_EQ(Names(c->GetActiveStorage()), (std::vector<UnicodeString>{U(dir / "music" / "1.wav")}));
    TZOLVFileManager::FreeInstance();
}

TEST_F(PlaylistToolsTest, PlaylistFilesOpenAndTheFirstMayStartPlaying) {
    const fs::path list = dir / "mix.m3u";
    zolv::testing::WriteFileBytes(list, "/m/one.mp3\n/m/two.mp3\n");
    const fs::path other = dir / "other.m3u";
    zolv::testing::WriteFileBytes(other, "/m/three.mp3\n");
    TZOLVPlaylistStorage* before = c->AddStorage(u"Before", true);
    Choose({U(list), U(other)});
    UnicodeString folder;
    AddPlaylists(u"Lists|*.m3u", true, true, folder, nullptr);
    // "Before" keeps index 0, and the two files become playlists 1 and 2 in the order they were
    // chosen.
    ASSERT_EQ(c->GetStorageCount(), 3);
    TZOLVPlaylistStorage* mix = c->GetStorageItem(1);
    EXPECT_EQ(mix->GetName(), u"mix");
    EXPECT_EQ(c->GetActiveStorage(), mix) << "only the first is activated";
    EXPECT_EQ(folder, U(dir) + u"/");
    // Two playlists were opened but playback was requested once, for item 0 of the first.
    ASSERT_EQ(starts.starts.size(), 1u);
    EXPECT_EQ(starts.starts[0], std::make_pair(mix, Integer(0)));
    EXPECT_NE(c->GetActiveStorage(), before);
}

} // namespace toolstest
