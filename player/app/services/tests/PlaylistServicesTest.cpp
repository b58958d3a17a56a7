// The playlist manager and skins manager services: a plug-in built apart on the SDK, loaded by
// the plug-in manager, makes, finds, renames, activates, plays and closes playlists, fills and
// orders the play queue and works the skins folders through them; the playlist commands, their
// states and properties run through the core's dispatcher.

#include "player/app/services/tests/ProbeTestSupport.h"
#include "player/app/tests/PlayerTestSupport.h"
#include "plugins/ServicesProbe.h"

#include "player/app/ZOLV.Dialogs.Playlists.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "player/app/services/ZOLV.Services.Playlists.h"
#include "player/app/services/ZOLV.Services.Skins.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Plugins.h"
#include "shared/skins/packages/RUK.Skins.v350.h"

#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace playertest;
using zolv::testing::ReadFileBytes;
using zolv::testing::WriteFileBytes;

namespace {

// Codes of the probe (ServicesPlugin.cpp).
enum : int32_t {
    // Run passes these numbers to the plug-in, so both sides must agree on them. A name without a
    // number counts on from the one before: OpenPlaylist is 2, MoveIndex 22 and SkinProps 47. A
    // name put in the middle of a group shifts those after it.
    NewPlaylist = 1,
    OpenPlaylist,
    ByName,
    ByIndex,
    ByID,
    CurrentID,
    Rename,
    Activate,
    Active,
    PlayingPl,
    Count,
    PlayIt,
    ActivateForeign,
    Close,
    Enqueue = 20,
    EnqueueList,
    MoveIndex,
    MoveItem,
    RemoveItem,
    RemovePlaylist,
    Queue,
    Suspend,
    ItemAt,
    EnumSkins = 40,
    SkinInfo,
    ApplySkin,
    InstallSkin,
    RemoveSkin,
    FromHSL,
    ToHSL,
    SkinProps,
};

// The result code and text of one probe call. The text is also empty when the probe gave no string
// at all, so a test that cares about the difference looks at hr.
struct Answer {
    HRESULT hr;
    std::string text;
};

// Sets up both services before a plug-in can ask for them. Loading the plug-in is left to the
// test, because some tests talk to the service or the dispatcher directly and need no probe.
class ServicesFixture : public ProgramFolderFixture {
protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        // A failed or skipped base set-up returns here like a good one, so it is checked before
        // the core is touched.
        if (HasFatalFailure() || IsSkipped()) return;
        Core()->RegisterService(Core()->MessageDispatcher());
        service = std::make_unique<TZOLVServicePlaylistManager>(PlaylistController());
        skins = rtl::New<TZOLVServiceSkinsManager>();
        Core()->RegisterService(static_cast<IZOLVServiceSkinsManager*>(skins.Get()));
    }
    // Takes things down in the reverse order: the probe's reference goes before the plug-in
    // manager that loaded it, and the services go after both, so the plug-in can still reach them
    // while it is shut down.
    void TearDown() override {
        probe = nullptr;
        manager.reset();
        // GoogleTest calls TearDown even after a skipped or failed SetUp, and then there is no
        // skins service to unregister.
        if (skins) Core()->UnregisterService(static_cast<IZOLVServiceSkinsManager*>(skins.Get()));
        skins = nullptr;
        service.reset();
        // The dialogs are static and the tests' callbacks capture local variables that are gone by
        // now. Clearing them keeps a later test from calling into a dead stack frame.
        TZOLVServicePlaylistManager::SetDialogs({});
        Core()->UnregisterService(Core()->MessageDispatcher());
        ProgramFolderFixture::TearDown();
    }
    // The assertions in here end just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE;
    // otherwise the test would run on with a null probe.
    void LoadPlugin() {
        InstallPlugin("zolv_test_services");
        manager = std::make_unique<TZOLVPluginManager>(Core());
        TVUXIniFile ini;
        manager->ConfigLoad(&ini);
        ASSERT_EQ(manager->GetCount(), 1);
        // The probe is asked of the core, not of the plug-in, so this also proves that the plug-in
        // has made its object known there.
        ASSERT_EQ(Core()->QueryInterface(IZOLVTestServicesProbe::IID, probe.ReleaseAndGetAddressOf()), S_OK);
    }
    // One call through the probe. What a and b mean depends on the code: an index, a place, a
    // switch or a set of flags.
    Answer Run(int32_t code, const std::string& arg = {}, int32_t a = 0, int32_t b = 0) {
        ComPtr<IZOLVString> out;
        // The string adapter is a temporary that lives until this statement ends, so the raw
        // pointer is good for the length of the call.
        const HRESULT hr = probe->Run(code, MakeStringAdapter(U(arg)).Get(), a, b, out.Out());
        return {hr, out ? S(SafeGetString(out->GetData(), out->GetLength())) : std::string()};
    }
    // For calls that have to succeed. A failure is reported with its code and argument, but the
    // test goes on with whatever text came back.
    std::string Text(int32_t code, const std::string& arg = {}, int32_t a = 0, int32_t b = 0) {
        const Answer answer = Run(code, arg, a, b);
        EXPECT_EQ(answer.hr, S_OK) << code << " " << arg;
        return answer.text;
    }
    std::vector<std::string> Journal() { return ProbeJournal(*probe); }
    bool Heard(const std::string& line) { return ProbeHeard(*probe, line); }

    // The fixture owns this service outright, while the skins service below is counted by
    // reference.
    std::unique_ptr<TZOLVServicePlaylistManager> service;
    ComPtr<TZOLVServiceSkinsManager> skins;
    std::unique_ptr<TZOLVPluginManager> manager;
    ComPtr<IZOLVTestServicesProbe> probe;
};

TEST_F(ServicesFixture, APlugInMakesFindsRenamesActivatesPlaysAndClosesPlaylists) {
    const auto a = MakeTone(dir, "a.wav", 2), b = MakeTone(dir, "b.wav", 2, 660);
    AddPlaylist("A", {a, b});
    ASSERT_NO_FATAL_FAILURE(LoadPlugin());

    // A nil name takes the automatic one.
    const std::string automatic = Text(NewPlaylist, "", 1);
    // The automatic name holds the time of day, so its form is checked and not its value.
    EXPECT_TRUE(std::regex_match(automatic, std::regex("Pls at [0-2][0-9]-[0-5][0-9]-[0-5][0-9]")))
        << automatic;
    EXPECT_TRUE(Heard("created " + automatic));
    EXPECT_TRUE(Heard("active " + automatic));
    EXPECT_EQ(Text(Active), automatic);
    // The last number says whether the new playlist becomes the active one: 1 did so for the
    // automatic one above, 0 leaves that active here.
    EXPECT_EQ(Text(NewPlaylist, "Road", 0), "Road");
    EXPECT_EQ(Text(Active), automatic);
    // "A", the automatic one and "Road".
    EXPECT_EQ(Text(Count), "3");

    // A playlist file opens as a playlist named after it.
    const fs::path m3u = dir / "mix.m3u";
    WriteFileBytes(m3u, "#EXTM3U\n" + a.string() + "\n" + b.string() + "\n");
    EXPECT_EQ(Text(OpenPlaylist, m3u.string(), 0), "mix");
    EXPECT_EQ(Run(OpenPlaylist, "").hr, E_INVALIDARG);
    EXPECT_EQ(Text(Count), "4");

    // A successful lookup also makes the found playlist the probe's current one, and CurrentID,
    // Rename, Activate, PlayIt and Close work on that one.
    EXPECT_EQ(Text(ByName, "A"), "A");
    const std::string id = Text(CurrentID);
    // Places count from 0, so "A" is 0 and the automatic playlist 1. This lookup moves the probe's
    // current playlist away from "A", and the one by ID brings it back.
    EXPECT_EQ(Text(ByIndex, {}, 1), automatic);
    EXPECT_EQ(Text(ByID, id), "A");
    // A proper question without a match gives E_FAIL; an empty text or a place outside the list
    // gives E_INVALIDARG. With four playlists the places are 0 to 3, so 4 and -1 both fall
    // outside. None of these failures may change the probe's current playlist, as the next steps
    // rely on it.
    for (const auto& [code, arg, index, expected] :
         {std::tuple{ByName, "Nowhere", 0, E_FAIL}, std::tuple{ByName, "", 0, E_INVALIDARG},
          std::tuple{ByID, "{0}", 0, E_FAIL}, std::tuple{ByID, "", 0, E_INVALIDARG},
          std::tuple{ByIndex, "", 4, E_INVALIDARG}, std::tuple{ByIndex, "", -1, E_INVALIDARG}})
        EXPECT_EQ(Run(code, arg, index).hr, expected) << code << " " << arg << " " << index;

    // The current playlist is still "A": renamed, activated and played through the plug-in.
    ASSERT_EQ(Run(Rename, "Trip").hr, S_OK);
    EXPECT_EQ(Text(ByName, "Trip"), "Trip");
    EXPECT_EQ(Run(Activate).hr, S_OK);
    EXPECT_EQ(Text(Active), "Trip");
    EXPECT_TRUE(Heard("active Trip"));
    // An object that is no playlist of this system changes nothing.
    EXPECT_EQ(Run(ActivateForeign).hr, S_OK);
    EXPECT_EQ(Text(Active), "Trip");

    // "Trip" is active but nothing plays yet: the active and the playing playlist are two separate
    // things.
    EXPECT_EQ(Text(PlayingPl), "-");
    ASSERT_EQ(Run(PlayIt).hr, S_OK);
    // Playback does not start within the call, so the main loop is pumped until the file is heard
    // to play.
    ASSERT_TRUE(PumpUntil([&] { return Plays("a.wav"); }));
    EXPECT_EQ(Text(PlayingPl), "Trip");
    // The playing entry changed: the jump-to-playing command's state is announced.
    EXPECT_GT(recorder->Count(evt::CommandStateChanged, cmd::PlaylistJumpToPlaying), 0);
    EXPECT_EQ(CoreSend(cmd::GetState, cmd::PlaylistJumpToPlaying), S_OK);

    // A closed playlist is heard of and its objects answer E_HANDLE.
    EXPECT_EQ(Text(ByName, "Road"), "Road");
    ASSERT_EQ(Run(Close).hr, S_OK);
    EXPECT_TRUE(Heard("closed Road"));
    EXPECT_EQ(Run(ByName, "Road").hr, E_FAIL);
    // The failed lookup just above left the probe holding the closed "Road", so this call reaches
    // the dead playlist and not "Trip".
    EXPECT_EQ(Run(Activate).hr, E_HANDLE);
    EXPECT_EQ(Text(Count), "3");
}

TEST_F(ServicesFixture, APlugInFillsAndOrdersThePlayQueue) {
    const auto a = MakeTone(dir, "a.wav", 1), b = MakeTone(dir, "b.wav", 1, 550),
               c = MakeTone(dir, "c.wav", 1, 660);
    TZOLVPlaylistStorage* playlist = AddPlaylist("Q", {a, b, c});
    ASSERT_NO_FATAL_FAILURE(LoadPlugin());
    ASSERT_EQ(Text(ByName, "Q"), "Q");
    // Shortens the queue to one letter for each entry. The probe gives one path a line, so lines
    // ending in a.wav, b.wav and c.wav become "abc".
    const auto queue = [&] {
        std::string names;
        std::istringstream in(Text(Queue));
        for (std::string line; std::getline(in, line);)
            names += fs::path(line).stem().string();
        return names;
    };

    // The first number picks the entry by its place in the playlist and the second chooses the
    // front (1) or the end (0). Entry 1 is b, so the queue is now "b".
    ASSERT_EQ(Run(Enqueue, {}, 1, 0).hr, S_OK);
    // Three entries at the front keep their order there; the plug-in's own object is skipped.
    ASSERT_EQ(Run(EnqueueList, "3", 0, 1).hr, S_OK);
    // a, b and c went in before the b already there. An entry may be queued more than once.
    EXPECT_EQ(queue(), "abcb");
    ASSERT_EQ(Run(EnqueueList, "2", 1, 0).hr, S_OK);
    // Two entries starting at place 1, b and c, were added to the end.
    EXPECT_EQ(queue(), "abcbbc");
    EXPECT_EQ(PlaylistController()->Queue()->GetItemCount(), 6);

    // Moving is between valid places only.
    EXPECT_EQ(Run(MoveIndex, {}, 0, 6).hr, E_INVALIDARG);
    // Six entries have the places 0 to 5. The call above had a bad target; this one and the next
    // have a bad source.
    EXPECT_EQ(Run(MoveIndex, {}, -1, 0).hr, E_INVALIDARG);
    EXPECT_EQ(Run(MoveIndex, {}, 6, 0).hr, E_INVALIDARG);
    // The target counts after the entry has been taken out: without its first a, "abcbbc" is
    // "bcbbc", and place 5 is then the end, giving "bcbbca".
    ASSERT_EQ(Run(MoveIndex, {}, 0, 5).hr, S_OK);
    EXPECT_EQ(queue(), "bcbbca");
    // Moves by entry, not by place: entry 0 of the playlist is a, found at the end of the queue
    // and brought to place 0.
    ASSERT_EQ(Run(MoveItem, {}, 0, 0).hr, S_OK);
    EXPECT_EQ(queue(), "abcbbc");
    // One occurrence goes.
    ASSERT_EQ(Run(RemoveItem, {}, 1).hr, S_OK);
    // b stood at places 1, 3 and 4; the first of them went and the other two stayed.
    EXPECT_EQ(queue(), "acbbc");
    EXPECT_EQ(fs::path(Text(ItemAt, {}, 1)).filename(), "c.wav");
    // Five entries are left, so 4 is the last valid place.
    EXPECT_EQ(Run(ItemAt, {}, 5).hr, E_INVALIDARG);

    // The suspended switch is the queue's enabled state, inverted.
    EXPECT_EQ(Text(Suspend, {}, -1), "0");
    // With -1 the switch was just read. Any other number sets it, and 7 reads back as 1 because
    // nonzero counts as true.
    EXPECT_EQ(Text(Suspend, {}, 7), "1");
    EXPECT_FALSE(PlaylistController()->Queue()->GetEnabled());
    EXPECT_EQ(Text(Suspend, {}, 0), "0");
    EXPECT_TRUE(PlaylistController()->Queue()->GetEnabled());

    // Every queued entry came from this playlist, so taking out the playlist's entries empties the
    // queue.
    ASSERT_EQ(Run(RemovePlaylist).hr, S_OK);
    EXPECT_EQ(queue(), "");
    // An entry that is not queued cannot move; a deleted one is gone.
    EXPECT_EQ(Run(MoveItem, {}, 0, 0).hr, E_INVALIDARG);
    // Puts c back in the queue, so that deleting the playlist's entries has something to take out
    // of it.
    ASSERT_EQ(Run(Enqueue, {}, 2, 0).hr, S_OK);
    playlist->DeleteAll();
    EXPECT_EQ(queue(), "");
}

TEST_F(ServicesFixture, PlugInCallsOutsideTheMainThreadAreRefused) {
    TZOLVPlaylistStorage* playlist = AddPlaylist("T", {});
    PlaylistController()->SetActiveStorage(playlist);
    // This local hides the fixture's plug-in manager of the same name. The service is called
    // directly through its interface, with no plug-in loaded.
    IZOLVServicePlaylistManager* manager = service.get();
    // The starting values differ from the expected ones, so a call that was never made would show
    // up as a failure.
    HRESULT active = S_OK, moved = S_OK;
    int32_t count = -1;
    // The thread is joined at once, which keeps the captured locals alive and lets the results be
    // read without a lock.
    std::thread([&] {
        ComPtr<IZOLVPlaylist> out;
        active = manager->ActivePlaylist(out.Out());
        moved = service->QueueAdapter()->MoveIndex(0, 0);
        count = manager->PlaylistCount();
    }).join();
    EXPECT_EQ(active, E_ACCESSDENIED);
    EXPECT_EQ(moved, E_ACCESSDENIED);
    // The count has no result code to refuse with, and it is answered from this thread too.
    EXPECT_EQ(count, 1);
}

// --- The dispatcher's side ------------------------------------------------------------------------

HRESULT State(Cardinal command) {
    HRESULT result = E_NOTIMPL;
    // The command in question travels as the first parameter. S_OK means it can be used now,
    // E_FAIL that it cannot.
    result = CoreSend(cmd::GetState, Integer(command));
    return result;
}

TEST_F(ServicesFixture, CommandStatesFollowTheActivePlaylistAndTheSummary) {
    const auto a = MakeTone(dir, "a.wav", 1), b = MakeTone(dir, "b.wav", 1, 550);
    TZOLVPlaylistStorage* playlist = AddPlaylist("S", {a, b});
    PlaylistController()->SetActiveStorage(playlist);
    playlist->Items()->GetItem(0)->SetSelected(true);
    // Drops what the set-up steps announced, so that the list below holds the answers to the new
    // summary alone.
    recorder->Clear();
    service->SetSummary({1, 2});
    // A new summary announces every playlist command, in its order.
    std::vector<Integer> announced;
    for (const auto& m : recorder->messages)
        if (m.id == evt::CommandStateChanged) announced.push_back(m.param1);
    // The comparison is exact: another order, a repeated command or one left out fails the test.
    EXPECT_EQ(announced, (std::vector<Integer>{46, 47, 48, 49, 29, 37, 30, 31, 33, 34, 35,
                                               36, 55, 27, 38, 41, 40, 39, 43, 42, 45, 44}));

    // 21 to 24 can be asked about although a new summary does not announce them.
    for (Cardinal c :
         {21, 22, 23, 24, 27, 29, 30, 31, 33, 34, 37, 38, 39, 40, 41, 42, 43, 45, 46, 47, 48, 49, 55})
        EXPECT_EQ(State(c), S_OK) << c;
    // All on: nothing to switch on, nothing switched off to delete; nothing plays.
    for (Cardinal c : {28, 35, 36, 44})
        EXPECT_EQ(State(c), E_FAIL) << c;

    // Read-only: only the switches of the selected entries and the plain commands stay.
    CoreSend(cmd::PlaylistSwitchOff);
    // The switching off comes first, while the playlist can still be changed; read-only is set
    // after it.
    playlist->SetReadOnly(true);
    service->SetSummary({2, 2});
    for (Cardinal c : {29, 30, 31, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46, 47, 48, 49, 55})
        EXPECT_EQ(State(c), E_FAIL) << c;
    // 44 and 45 have traded answers since the first round: the selected entry is now off, so it
    // can be switched on but not off.
    EXPECT_EQ(State(44), S_OK);
    EXPECT_EQ(State(45), E_FAIL);
    EXPECT_EQ(State(27), S_OK);
    // A command of someone else is left unanswered.
    EXPECT_EQ(CoreSend(cmd::GetState, 14), S_OK);

    playlist->SetReadOnly(false);
    // The playlist still holds its two entries. 27 and 29 turn off because the summary says so,
    // while 46 does not depend on it.
    service->SetSummary({0, 0});
    EXPECT_EQ(State(27), E_FAIL);
    EXPECT_EQ(State(29), E_FAIL);
    EXPECT_EQ(State(46), S_OK);
}

TEST_F(ServicesFixture, CommandsChangeTheActivePlaylist) {
    const auto a = MakeTone(dir, "a.wav", 1), b = MakeTone(dir, "b.wav", 1, 550);
    // The third file is never made. The order runs from a, b, missing to missing, b, a when
    // reversed, then b, a once the missing one is deleted, and a, b after sorting.
    TZOLVPlaylistStorage* playlist = AddPlaylist("C", {a, b, dir / "missing.wav"});
    PlaylistController()->SetActiveStorage(playlist);
    ASSERT_EQ(playlist->GetItemsCount(), 3);

    CoreSend(cmd::PlaylistReverse);
    EXPECT_EQ(fs::path(S(playlist->Items()->GetItem(0)->GetFileName())).filename(), "missing.wav");
    CoreSend(cmd::PlaylistDeleteNonExists);
    EXPECT_EQ(playlist->GetItemsCount(), 2);
    CoreSend(cmd::PlaylistSortByFileName);
    EXPECT_EQ(fs::path(S(playlist->Items()->GetItem(0)->GetFileName())).filename(), "a.wav");

    // The add-URL command takes the dialog's address and title.
    TZOLVPlaylistManagerDialogs dialogs;
    // Stands in for the dialog: it fills in both texts, and true means the user accepted.
    dialogs.AddLink = [](UnicodeString& link, UnicodeString& name) {
        link = u"http://radio.example/stream";
        name = u"Example";
        return true;
    };
    TZOLVServicePlaylistManager::SetDialogs(dialogs);
    EXPECT_EQ(CoreSend(cmd::PlaylistAddURL), S_OK);
    ASSERT_EQ(playlist->GetItemsCount(), 3);
    // The new entry went to the end, after a and b.
    EXPECT_EQ(playlist->Items()->GetItem(2)->GetFileName(), u"http://radio.example/stream");

    playlist->Items()->GetItem(0)->SetSelected(true);
    CoreSend(cmd::PlaylistDeleteSelected);
    EXPECT_EQ(playlist->GetItemsCount(), 2);
    // The selected entry left the playlist, but its file stays on the disk.
    EXPECT_TRUE(fs::exists(a));
    CoreSend(cmd::PlaylistDeleteAll);
    EXPECT_EQ(playlist->GetItemsCount(), 0);

    // Without an active playlist the commands do nothing.
    PlaylistController()->SetActiveStorage(nullptr);
    // The controller may keep or pick an active playlist of its own, so the check runs just when
    // there really is none.
    if (PlaylistController()->GetActiveStorage() == nullptr) {
        EXPECT_EQ(CoreSend(cmd::PlaylistDeleteAll), S_OK);
    }
}

TEST_F(ServicesFixture, OpenAndAddCommandsTakeTheChosenFilesFoldersAndPlaylists) {
    const auto a = MakeTone(dir, "a.wav", 1), b = MakeTone(dir, "b.wav", 1, 550);
    const fs::path folder = dir / "album";
    fs::create_directories(folder);
    MakeTone(folder, "c.wav", 1, 660);
    const fs::path m3u = dir / "mix.m3u";
    WriteFileBytes(m3u, "#EXTM3U\n" + a.string() + "\n" + b.string() + "\n");
    TZOLVPlaylistStorage* playlist = AddPlaylist("Target", {});
    PlaylistController()->SetActiveStorage(playlist);
    // The settings go back as they were when the test ends.
    struct Restore {
        // The copies are taken when restore is declared, so that has to come before the first
        // setting is changed. Its destructor also runs when an ASSERT leaves the test early.
        TZOLVPlaylistToolsSettings tools = PlaylistTools();
        UnicodeString lastDir = LastDir, lastPlsDir = LastPlsDir;
        ~Restore() {
            PlaylistTools() = tools;
            LastDir = lastDir;
            LastPlsDir = lastPlsDir;
        }
    } restore;
    PlaylistTools().AutoPlayAfterOpen = false;
    // New playlists take the automatic name: the name prompt is a modal dialog, answered here.
    int prompts = 0;
    bool answer = true;
    // Holds the prompt that was set before and puts it back on leaving. It is declared after
    // prompts and answer, so it goes first and the lambda never outlives them.
    struct KeepName {
        TZOLVPlaylistNamePrompt previous;
        ~KeepName() { PlaylistToolsSetNamePrompt(previous); }
    } keepName{PlaylistToolsSetNamePrompt([&](const UnicodeString&, UnicodeString&, TComponent*) {
        ++prompts;
        return answer;
    })};
    LastDir = U(dir);

    std::vector<UnicodeString> chosen;
    std::vector<std::string> filters, folders;
    TZOLVPlaylistManagerDialogs dialogs;
    // Notes the filter and start folder it was given, then answers with chosen. An empty chosen
    // counts as a cancelled dialog.
    dialogs.OpenFiles = [&](const UnicodeString& filter, UnicodeString& start,
                            std::vector<UnicodeString>& files) {
        filters.push_back(S(filter));
        folders.push_back(S(start));
        files = chosen;
        return !chosen.empty();
    };
    // Always accepts, and writes the album folder over the start folder it was given.
    dialogs.ChooseFolder = [&](UnicodeString& start) {
        folders.push_back(S(start));
        start = U(folder);
        return true;
    };
    TZOLVServicePlaylistManager::SetDialogs(dialogs);
    const auto count = [](TZOLVPlaylistStorage* p) { return p->GetItemsCount(); };

    chosen = {U(a), U(b)};
    CoreSend(cmd::PlaylistAddFiles);
    // The files arrive after the command has returned, so the count is waited for. It grows from 0
    // to 2, then to 3 with the folder's c.wav and to 5 with the two files of mix.m3u.
    ASSERT_TRUE(PumpUntil([&] { return count(playlist) == 2; }));
    EXPECT_EQ(folders.back(), dir.string());
    EXPECT_EQ(filters.back().find("*.m3u"), std::string::npos) << "adding files offers no playlists";
    CoreSend(cmd::PlaylistAddFolder);
    ASSERT_TRUE(PumpUntil([&] { return count(playlist) == 3; }));
    // The chosen folder is remembered as the start of the next dialog.
    EXPECT_EQ(S(LastDir), folder.string());
    chosen = {U(m3u)};
    CoreSend(cmd::PlaylistAddPlaylists);
    ASSERT_TRUE(PumpUntil([&] { return count(playlist) == 5; }));
    EXPECT_NE(filters.back().find("*.m3u"), std::string::npos);

    // Opening goes to a new playlist (the setting's default) and makes it the active one.
    const Integer before = PlaylistController()->GetStorageCount();
    chosen = {U(a)};
    CoreSend(cmd::OpenFiles);
    ASSERT_TRUE(PumpUntil([&] { return PlaylistController()->GetActiveStorage() != playlist; }));
    TZOLVPlaylistStorage* opened = PlaylistController()->GetActiveStorage();
    ASSERT_TRUE(PumpUntil([&] { return count(opened) == 1; }));
    EXPECT_EQ(PlaylistController()->GetStorageCount(), before + 1);
    // The name prompt follows the user's setting: asked while it is on (a cancel adds nothing),
    // never while it is off, so a plug-in's open command does not stop on it.
    EXPECT_EQ(prompts, 1);
    answer = false;
    CoreSend(cmd::OpenFolder);
    // Gives any late work a chance to run before the test claims that nothing changed.
    Pump();
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(PlaylistController()->GetStorageCount(), before + 1);
    EXPECT_EQ(PlaylistController()->GetActiveStorage(), opened);
    PlaylistTools().PromptForNewPlaylistName = false;
    for (Cardinal command : {cmd::OpenFiles, cmd::OpenFolder}) {
        // The old playlist is made active again each round, because a change of the active one is
        // the sign that the command has worked. Either command brings one entry: a.wav, or the
        // folder's c.wav.
        PlaylistController()->SetActiveStorage(playlist);
        CoreSend(command);
        ASSERT_TRUE(PumpUntil([&] {
            TZOLVPlaylistStorage* now = PlaylistController()->GetActiveStorage();
            return now != playlist && count(now) == 1;
        })) << command;
    }
    EXPECT_EQ(prompts, 2);
    chosen = {U(m3u)};
    CoreSend(cmd::OpenPlaylists);
    TZOLVPlaylistStorage* mix = nullptr;
    // Looked up without pumping: the playlist has to be there when the command returns, under the
    // name of its file.
    ASSERT_TRUE(PlaylistController()->FindStorageByName(u"mix", mix));
    EXPECT_EQ(PlaylistController()->GetActiveStorage(), mix);

    // A cancelled dialog and a read-only target change nothing.
    chosen.clear();
    PlaylistController()->SetActiveStorage(playlist);
    CoreSend(cmd::PlaylistAddFiles);
    playlist->SetReadOnly(true);
    chosen = {U(a)};
    CoreSend(cmd::PlaylistAddFiles);
    Pump();
    // Still the 2, 1 and 2 entries added above.
    EXPECT_EQ(count(playlist), 5);
}

TEST_F(ServicesFixture, PropertiesAndRatingEvents) {
    TZOLVPlaylistController* c = PlaylistController();
    // 5 is stored as the same mode that 2 gives, and -1 as ppmJumpToNext: a number out of range is
    // not refused but brought to a valid mode.
    for (const auto& [written, stored] : {std::pair{5, ppmStopOnEnd}, std::pair{-1, ppmJumpToNext},
                                          std::pair{1, ppmRepeat}, std::pair{2, ppmStopOnEnd}}) {
        // The first parameter of a property message is 1 to write and 0 to read, and the value
        // passes through the pointer. The pair is const, so a copy that can be pointed to is
        // needed.
        Integer value = written;
        ASSERT_EQ(CoreSend(prop::PlaylistPlaybackMode, 1, &value), S_OK);
        EXPECT_EQ(c->PlaybackMode, stored) << written;
        // -7 is no mode, so a read that wrote nothing would be noticed.
        Integer read = -7;
        ASSERT_EQ(CoreSend(prop::PlaylistPlaybackMode, 0, &read), S_OK);
        EXPECT_EQ(read, Integer(stored));
    }
    Integer on = 3, read = 0;
    ASSERT_EQ(CoreSend(prop::RepeatSingleFilePlaylists, 1, &on), S_OK);
    EXPECT_TRUE(c->RepeatSingleFilePlaylists);
    ASSERT_EQ(CoreSend(prop::RepeatSingleFilePlaylists, 0, &read), S_OK);
    // 3 was written, but a switch keeps just true or false, and true reads back as -1.
    EXPECT_EQ(read, -1);
    // 2 is neither a read nor a write.
    EXPECT_EQ(CoreSend(prop::PlaylistPlaybackMode, 2, &read), E_INVALIDARG);

    // A rating notice without a file name changes nothing; with one it reaches the playlists.
    EXPECT_EQ(CoreSend(evt::FileMarkChanged, 4, nullptr), S_OK);
    const std::u16string name = u"/music/a.wav";
    // The notice takes a plain pointer to zero-ended UTF-16 text; name has to live until the call
    // returns.
    EXPECT_EQ(CoreSend(evt::FileMarkChanged, 4, const_cast<char16_t*>(name.c_str())), S_OK);
    EXPECT_EQ(CoreSend(evt::FileMarksFlushed), S_OK);
}

TEST_F(ServicesFixture, SaveCommandWritesEachPlaylistFormat) {
    const auto a = MakeTone(dir, "a.wav", 1), b = MakeTone(dir, "b.wav", 1, 550);
    TZOLVPlaylistStorage* playlist = AddPlaylist("Save", {a, b});
    PlaylistController()->SetActiveStorage(playlist);
    // The save callback is the fourth member, so three empty ones stand before it. A new member in
    // front of it would shift this list.
    TZOLVServicePlaylistManager::SetDialogs({{}, {}, {}, [](TZOLVPlaylistStorage* p) { SavePlaylistAs(p); }});

    // Each offered format in turn, chosen by the filter row with a name without extension.
    std::vector<std::pair<UnicodeString, UnicodeString>> rows = TZOLVPlaylistSaveDialog().FilterRows();
    ASSERT_GE(rows.size(), 4u);
    std::string stem;
    Integer row = 0;
    bool absolute = true, offeredAbsolute = false;
    // Answers in place of the modal dialog. It captures by reference, so the row, stem and
    // absolute set before each command are the ones it uses.
    const auto previous = TZOLVPlaylistSaveDialog::SetRunner([&](TZOLVPlaylistSaveDialog& dialog) {
        // Read before it is overwritten below, as this is the state the dialog was offered with.
        offeredAbsolute = dialog.CheckBoxState;
        dialog.FileName = U(dir / stem);
        dialog.FilterIndex = row;
        dialog.CheckBoxState = absolute;
        return true;
    });
    // Filter rows count from 1 and the vector from 0, hence row - 1 further down.
    for (row = 1; row <= Integer(rows.size()); ++row) {
        stem = "Road Trip " + std::to_string(row);
        CoreSend(cmd::PlaylistSave);
        // The chosen file takes the format's extension, and the playlist the file's name.
        const std::string ext = S(rows[size_t(row - 1)].second);
        // Cuts the first extension out of the mask: for "*.m3u;*.m3u8" the semicolon is at 5, so
        // four characters from 1 give ".m3u". Without a semicolon, find gives npos and substr
        // takes everything to the end.
        const fs::path written = dir / (stem + ext.substr(1, ext.find(';') - 1));
        ASSERT_TRUE(fs::exists(written)) << written;
        EXPECT_EQ(S(playlist->GetName()), stem);
        // Read back as a playlist it holds the two files.
        TZOLVPlaylistStorage* reread = PlaylistController()->AddStorageFromFile(U(written), false);
        ASSERT_NE(reread, nullptr) << written;
        // Has the entries loaded before they are counted.
        reread->ContentNeeded();
        EXPECT_EQ(reread->GetItemsCount(), 2) << written;
        // The INI form of PLS as Python's own parser reads it.
        if (written.extension() == ".pls") {
            ZOLV_REQUIRE_TOOL("/usr/bin/python3");
            // RawConfigParser leaves percent signs in paths alone, strict=False accepts repeated
            // keys, and utf-8-sig skips a byte order mark if there is one.
            const std::string script = "import configparser,sys\n"
                                       "c=configparser.RawConfigParser(strict=False)\n"
                                       "c.read(sys.argv[1],encoding='utf-8-sig')\n"
                                       "p=c['playlist']\n"
                                       "print(p['NumberOfEntries'],p['File1'],p['File2'])\n";
            EXPECT_EQ(zolv::testing::ToolOutput({"/usr/bin/python3", "-c", script, written.string()}),
                      "2 " + a.string() + " " + b.string() + "\n");
        }
    }
    EXPECT_TRUE(offeredAbsolute);

    // Relative names when the box is cleared; the setting stays as it was.
    absolute = false;
    row = 1;
    // This name brings its own extension, which must not be added a second time; the playlist is
    // still named without it.
    stem = "relative.m3u";
    CoreSend(cmd::PlaylistSave);
    const std::string text = ReadFileBytes(dir / "relative.m3u");
    EXPECT_EQ(text.find(a.string()), std::string::npos) << text;
    EXPECT_NE(text.find("a.wav"), std::string::npos) << text;
    EXPECT_TRUE(PlaylistCommonSettings()->GetSaveAbsolutePaths());
    EXPECT_EQ(S(playlist->GetName()), "relative");
    TZOLVPlaylistSaveDialog::SetRunner(previous);
}

// --- Skins --------------------------------------------------------------------------------

std::string SkinPackage(const UnicodeString& name, const UnicodeString& author) {
    TRUKSkin skin;
    skin.Details().Name = name;
    skin.Details().Author = author;
    skin.Details().Info = u"For tests";
    skin.Details().Version = rukDefaultSkinVersion;
    // 7 is the length of the text without its closing zero.
    skin.Files().Add(u"Main.xml")->GetData()->WriteBuffer("<skin/>", 7);
    TMemoryStream out;
    TRUKSkinFormatTUZ3v6().Save(&out, &skin, 7);
    // Copied with its size, because a package is binary and may hold zero bytes, and the stream is
    // gone after the return.
    return std::string(static_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.Size()));
}

TEST_F(ServicesFixture, APlugInInstallsListsInspectsAppliesAndRemovesSkins) {
    ASSERT_NO_FATAL_FAILURE(LoadPlugin());
    EXPECT_EQ(Text(EnumSkins), "<built-in>\n");

    const fs::path download = dir / "Night.tuz3";
    WriteFileBytes(download, SkinPackage(u"Night", u"Tester"));
    ASSERT_EQ(Run(InstallSkin, download.string(), 0).hr, S_OK);
    // Without the flag a skin goes to the user's profile; with it, to the program's folder.
    EXPECT_TRUE(fs::exists(dir / "profile" / "Skins" / "Night.tuz3"));
    ASSERT_EQ(Run(InstallSkin, download.string(), ZOLV_SKINS_INSTALL_FOR_ALL_USERS).hr, S_OK);
    EXPECT_TRUE(fs::exists(program / "Skins" / "Night.tuz3"));
    EXPECT_EQ(Run(InstallSkin, (dir / "absent.tuz3").string(), 0).hr,
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Run(InstallSkin, "").hr, E_INVALIDARG);
    // Both folders now hold a Night.tuz3, yet it is listed once.
    EXPECT_EQ(Text(EnumSkins), "<built-in>\nNight.tuz3\n");

    EXPECT_EQ(Text(SkinInfo, "Night.tuz3"), "Night|Tester|For tests|none");
    EXPECT_EQ(Run(SkinInfo, "Nothing.tuz3").hr, E_FAIL);
    EXPECT_EQ(Run(SkinInfo, "").hr, E_INVALIDARG);

    ASSERT_EQ(Run(ApplySkin, "Night.tuz3").hr, S_OK);
    // -1 leaves a number as it is, so this just reads the state after applying.
    EXPECT_EQ(Text(SkinProps, {}, -1, -1), "Night.tuz3|0|100");
    // Nil reloads the skin in use.
    EXPECT_EQ(Run(ApplySkin).hr, S_OK);
    WriteFileBytes(dir / "profile" / "Skins" / "Broken.tuz3", "TUZ3 but nothing else");
    EXPECT_EQ(Run(ApplySkin, "Broken.tuz3").hr, E_FAIL);
    // The broken skin did not replace the one in use. Of the two numbers written, 40 is kept and
    // 300 is held to 255.
    EXPECT_EQ(Text(SkinProps, {}, 40, 300), "Night.tuz3|40|255");

    // Only bare names go; the profile's copy first, then the program's.
    for (const char* bad : {"../Night.tuz3", "Skins/Night.tuz3", "/etc/passwd", ".."})
        EXPECT_EQ(Run(RemoveSkin, bad).hr, E_INVALIDARG) << bad;
    EXPECT_EQ(Run(RemoveSkin, "").hr, E_INVALIDARG);
    EXPECT_EQ(Run(RemoveSkin, "Nothing.tuz3").hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // Two copies are installed, so it takes two calls to be rid of the skin, one for each folder.
    ASSERT_EQ(Run(RemoveSkin, "Night.tuz3").hr, S_OK);
    EXPECT_FALSE(fs::exists(dir / "profile" / "Skins" / "Night.tuz3"));
    EXPECT_TRUE(fs::exists(program / "Skins" / "Night.tuz3"));
    ASSERT_EQ(Run(RemoveSkin, "Night.tuz3").hr, S_OK);
    EXPECT_FALSE(fs::exists(program / "Skins" / "Night.tuz3"));
    // The built-in skin is no file.
    EXPECT_EQ(Run(RemoveSkin, "").hr, E_INVALIDARG);

    // An installed package's program folder takes no skin "for all users" (as root it could).
    const fs::path installed = "/usr/lib/zolv3-services-test-" + std::to_string(::getpid());
    // The process number in the path keeps runs at the same time apart and makes it unlikely that
    // the folder exists.
    ConfigSetProgramPath(U(installed) + u"/");
    EXPECT_EQ(Run(InstallSkin, download.string(), ZOLV_SKINS_INSTALL_FOR_ALL_USERS).hr, E_ACCESSDENIED);
    // The refusal comes before any folder is made.
    EXPECT_FALSE(fs::exists(installed));
    // The profile does not depend on the program path, so installing for this user still works.
    EXPECT_EQ(Run(InstallSkin, download.string(), 0).hr, S_OK);
    ConfigSetProgramPath(U(program) + u"/");
}

TEST_F(ServicesFixture, SkinColoursConvertLikeTheColourSchema) {
    ASSERT_NO_FATAL_FAILURE(LoadPlugin());
    // The three parts are packed into one number, eight bits each, with the lightness lowest. Full
    // lightness is white whatever the hue, and none is black.
    EXPECT_EQ(Text(FromHSL, {}, 0 << 16 | 0 << 8 | 255), "255 255 255");
    EXPECT_EQ(Text(FromHSL, {}, 0 << 16 | 0 << 8 | 0), "0 0 0");
    EXPECT_EQ(Text(ToHSL, {}, 255 << 16 | 255 << 8 | 255), "0 0 255");
    // Pure red has a lightness halfway between its largest and smallest part: (255 + 0) / 2 is
    // 127, rounded down.
    EXPECT_EQ(Text(ToHSL, {}, 255 << 16 | 0 << 8 | 0), "0 255 127");
}

} // namespace

namespace {

TEST(SkinsManagerRuntime, ApplyingSucceedsOnlyWhenTheRuntimeNowUsesThatSkin) {
    UnicodeString inUse = u"Old.tuz3";
    std::vector<UnicodeString> loads;
    TRUKColorSchema schema;
    // A skin that cannot be read leaves the built-in one, as the runtime manager does.
    TZOLVSkinsRuntime runtime{[&] { return inUse; },
                              [&](const UnicodeString& name) {
                                  // Each request is noted, including those that fail, so that the
                                  // order and number of loads can be compared later.
                                  loads.push_back(name);
                                  inUse = name == u"Bad.tuz3" ? UnicodeString() : name;
                              },
                              [&]() -> TRUKColorSchema& { return schema; }};
    ComPtr<TZOLVServiceSkinsManager> skins(rtl::New<TZOLVServiceSkinsManager>(runtime));
    IZOLVServiceSkinsManager* api = skins.Get();

    // A null name loads the skin in use again, which is why Old.tuz3 heads the list of loads.
    EXPECT_EQ(api->ApplySkin(nullptr), S_OK);
    EXPECT_EQ(api->ApplySkin(MakeStringAdapter(u"New.tuz3").Get()), S_OK);
    // The load itself reports nothing. The service compares the name in use afterwards, which is
    // now empty and not Bad.tuz3, and so knows that it failed.
    EXPECT_EQ(api->ApplySkin(MakeStringAdapter(u"Bad.tuz3").Get()), E_FAIL);
    // Three calls made three loads: the failed one was not tried again, nor was New.tuz3 brought
    // back.
    EXPECT_EQ(loads, (std::vector<UnicodeString>{u"Old.tuz3", u"New.tuz3", u"Bad.tuz3"}));

    ComPtr<IZOLVPropertyList> props;
    ASSERT_EQ(api->QueryInterface(IZOLVPropertyList::IID, reinterpret_cast<void**>(props.Out())), S_OK);
    EXPECT_EQ(props->SetValueAsInt32(ZOLV_SKINS_HUE, 77), S_OK);
    // The value went straight into the runtime's own schema, which is handed out by reference.
    EXPECT_EQ(schema.Hue, 77);
    Integer value = 0;
    EXPECT_EQ(props->GetValueAsInt32(4, &value), E_INVALIDARG);
    ComPtr<IZOLVString> name;
    EXPECT_EQ(props->GetValueAsObject(ZOLV_SKINS_CURRENT_FILENAME, IZOLVString::IID,
                                      reinterpret_cast<void**>(name.Out())),
              S_OK);
    // The failed load left the built-in skin in use, and that one has an empty name.
    EXPECT_EQ(TZOLVStringHelper::GetData(name.Get()), u"");

    HRESULT applied = S_OK, listed = E_FAIL;
    std::thread([&] {
        applied = api->ApplySkin(nullptr);
        uint8_t r, g, b;
        // Converting a colour touches no shared state, so it is answered on any thread, while
        // applying a skin is refused outside the main one.
        listed = api->ColorFromHSL(0, 0, 255, &r, &g, &b);
    }).join();
    EXPECT_EQ(applied, E_ACCESSDENIED);
    EXPECT_EQ(listed, S_OK);
}

} // namespace
