// The command processor: splitting command texts, classifying bare names, the queue before the
// deferred start-up, and the files commands on a real playlist controller.

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Clock.h"
#include "player/program/ZOLVCmdLineProcessor.h"

#include "player/app/services/ZOLV.Bookmarks.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"
#include "shared/sound/tests/PumpTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The tests write commands and expected values as UTF-8 std::string, so paths join with + and
// failures print readably. The processor works in UTF-16; these two convert at its border.
UnicodeString U(const std::string& s) {
    return rtl::Utf8ToUtf16(s);
}
std::string S(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

// The file manager goes before the process's statics (it leaves the core as it goes).
struct FileManagerEnvironment : ::testing::Environment {
    // Google Test calls this once, after the last test has ended and while statics still exist, so
    // no test may count on the manager being gone.
    void TearDown() override { TZOLVFileManager::FreeInstance(); }
};

// The file manager knows WAV files as audio, so names classify as they do in the program.
void EnsureFormats() {
    // Each test's SetUp comes through here, so the flag keeps the environment and the WAV format
    // from being added again for every test.
    static bool done = false;
    if (done) return;
    done = true;
    ::testing::AddGlobalTestEnvironment(new FileManagerEnvironment);
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    // A manager that already exists is reused; otherwise one is created on the core.
    if (!manager) manager = TZOLVFileManager::CreateInstance(TZOLVCore::Core());
    manager->KnownFormats()->Add(u"Test audio", u"*.wav;", ffcAudio);
}

// Gives each test a folder of its own with one audio name, one playlist and one folder with a
// space in its name. The contents are placeholders: "x" is no real sound, which is enough because
// names are classified by extension.
class CmdLineProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureFormats();
        dir = zolv::testing::MakeTempDir("cmdline");
        fs::create_directories(dir / "Music Folder");
        zolv::testing::WriteFileBytes(dir / "a.wav", "x");
        zolv::testing::WriteFileBytes(dir / "list.m3u", "#EXTM3U\n");
    }
    std::string D() const { return dir.string(); }
    fs::path dir;
};

// Split leaves the command as typed, with its "/" or "-", and ends it at the first "=", space or
// line break. A name without a command gets one from its class, or a single space when the class
// is unknown, and the whole text becomes the parameters.
TEST_F(CmdLineProcessorTest, SplitsEveryKindOfCommandText) {
    struct Case {
        std::string text, command, params;
    };
    // In the two-file quote case only the outermost quotes go, which leaves the inner ones in the
    // middle of the parameters. Two quotes with nothing between them stay as they are.
    const Case cases[] = {
        {"/PLAY", "/PLAY", ""},
        {"-PLAY", "-PLAY", ""},
        {"/VOLUP=5", "/VOLUP", "5"},
        {"/OPTIONFRAME 3", "/OPTIONFRAME", "3"},
        {"/NEXT\r\n", "/NEXT", ""},
        // One pair of enclosing quotes goes, once for the whole text.
        {"/FILE \"/m/a b.wav\"", "/FILE", "/m/a b.wav"},
        {"/FILE \"/m/a.wav\" \"/m/b.wav\"", "/FILE", "/m/a.wav\" \"/m/b.wav"},
        {"/FILE \"\"", "/FILE", "\"\""},
        {"/FILE\r\n/m/a.wav\r\n/m/b.wav", "/FILE", "/m/a.wav\r\n/m/b.wav"},
        {"/AL_MSG_PLAY 2\r\nAudio Library\r\n/m/a.wav", "/AL_MSG_PLAY", "2\r\nAudio Library\r\n/m/a.wav"},
        {"/SKIN_APPLY=x.tuz3", "/SKIN_APPLY", "x.tuz3"},
        {"/MUTE", "/MUTE", ""},
        {"-EXIT", "-EXIT", ""},
        // Bare names by class, all lines kept as the parameters.
        {D() + "/a.wav\r\n" + D() + "/b.wav", "/FILE", D() + "/a.wav\r\n" + D() + "/b.wav"},
        {"http://radio.example/stream", "/FILE", "http://radio.example/stream"},
        {D() + "/list.m3u", "/PLS", D() + "/list.m3u"},
        {D() + "/Music Folder", "/DIR", D() + "/Music Folder"},
        {"Blue.tuz3", "/SKIN", "Blue.tuz3"},
        {"hello", " ", "hello"},
        // A path that starts like a switch but names no command is a name.
        {"/m/x.wav", "/FILE", "/m/x.wav"},
        {"/m/unknown thing", " ", "/m/unknown thing"},
    };
    // Only Split is called, so nothing runs and the callbacks can be empty. Their names still
    // matter: a text that starts with "/" counts as a command only if the processor knows it,
    // which is how "/m/x.wav" ends up as a file.
    TZOLVCommandProcessor p;
    // The main form's commands, as its set-up registers them.
    for (const char16_t* name : {u"/PLAY", u"/PLAYPAUSE", u"/PAUSE", u"/STOP", u"/NEXT", u"/PREV", u"/MUTE",
                                 u"/VOLUP", u"/VOLDWN", u"/EXIT"})
        p.RegisterCallback(name, false, [](const UnicodeString&, const std::vector<UnicodeString>&) {});
    for (const Case& c : cases) {
        UnicodeString command, params;
        p.Split(U(c.text), command, params);
        EXPECT_EQ(S(command), c.command) << c.text;
        EXPECT_EQ(S(params), c.params) << c.text;
    }
}

// The order of the checks shows where a name fits two classes: "folder.wav" is a real folder here,
// yet comes out as a file. A folder has to exist to be one, so "missing-folder" is unknown, while
// an audio extension is enough by itself.
TEST_F(CmdLineProcessorTest, ClassifiesNamesFirstMatchFirst) {
    fs::create_directories(dir / "folder.wav");
    struct Case {
        std::string name;
        TZOLVNameClass cls;
    };
    const Case cases[] = {
        {D() + "/a.wav", ncFile},
        {"/nowhere/missing.wav", ncFile}, // by extension, existing or not
        {"https://radio.example/live", ncFile},
        {D() + "/list.m3u", ncPlaylist},
        {"/x/skin.TUZ2", ncSkin},
        {D() + "/Music Folder", ncFolder},
        {D() + "/folder.wav", ncFile}, // the audio extension wins over the folder
        {D() + "/missing-folder", ncUnknown},
        {"", ncUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TZOLVCommandProcessor::ClassifyName(U(c.name)), c.cls) << c.name;
}

TEST_F(CmdLineProcessorTest, QueuesUntilStartedThenRunsInArrivalOrder) {
    TZOLVCommandProcessor p;
    std::vector<std::string> ran;
    // Writes a call as the name and its parameters joined by "|". The name is the registered
    // spelling, not the typed one: "/volup=10" is recorded as "/VOLUP|10" and "-T_OPEN" as
    // "/T_OPEN".
    auto record = [&ran](const UnicodeString& name, const std::vector<UnicodeString>& params) {
        std::string line = S(name);
        for (const UnicodeString& param : params)
            line += "|" + S(param);
        ran.push_back(line);
    };
    p.RegisterCallback(u"/VOLUP", false, record);
    // The second argument marks a command that opens files. HasQueuedFileCommands looks at this
    // mark, so a queued "/VOLUP" leaves it false and a queued "/T_OPEN" turns it true.
    p.RegisterCallback(u"/T_OPEN", true, record);

    p.ProcessCommandLine(u"/volup=10");
    // An unknown switch and an empty text are dropped on arrival, so of the four texts sent before
    // the start only two are in the queue.
    p.ProcessCommandLine(u"/UNKNOWN x");
    p.ProcessCommandLine(u"");
    EXPECT_FALSE(p.HasQueuedFileCommands());
    p.ProcessCommandLine(u"-T_OPEN /m/a.wav\r\n/m/b.wav");
    EXPECT_TRUE(p.HasQueuedFileCommands());
    EXPECT_EQ(p.QueueCount(), 2);
    EXPECT_TRUE(ran.empty());

    p.RunQueuedCommands();
    // The number after "=" reaches the callback as a parameter; the command runs once.
    EXPECT_EQ(ran, (std::vector<std::string>{"/VOLUP|10", "/T_OPEN|/m/a.wav|/m/b.wav"}));
    EXPECT_EQ(p.QueueCount(), 0);

    // After RunQueuedCommands a command runs at once. Without a value the callback gets an empty
    // parameter list, so no "|" is recorded.
    p.ProcessCommandLine(u"/VOLUP");
    EXPECT_EQ(ran.back(), "/VOLUP");

    // Reset returns the processor to its state before the start and removes the built-in commands
    // too, so "/FILE" is no longer found. The last "/VOLUP" does not run: the size stays 3, two
    // from the queue and one direct.
    p.Reset();
    TZOLVCommandInfoItem* item = nullptr;
    EXPECT_FALSE(p.Started());
    EXPECT_FALSE(p.Find(u"/FILE", item));
    p.ProcessCommandLine(u"/VOLUP");
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(CmdLineProcessorTest, BuiltInTableKnowsEveryCommandWithItsFilesFlag) {
    // The built-in commands are there from construction; nothing is registered in this test.
    TZOLVCommandProcessor p;
    const std::pair<const char16_t*, bool> table[] = {
        {u"/ADD_PLAY", true},     {u"/BOOKMARK", false},   {u"/CDA", true},         {u"/DIR", true},
        {u"/FILE", true},         {u"/INSERT", true},      {u"/PLS", true},         {u"/RESTORE", false},
        {u"/SKIN", false},        {u"/SKIN_APPLY", false}, {u"-Embedding", true},   {u"/QUEUE", false},
        {u"/OPTIONFRAME", false}, {u"/AL_MSG_ADD", true},  {u"/AL_MSG_PLAY", true},
    };
    for (const auto& [name, opensFiles] : table) {
        TZOLVCommandInfoItem* item = nullptr;
        ASSERT_TRUE(p.Find(name, item)) << S(name);
        EXPECT_EQ(item->OpensFiles(), opensFiles) << S(name);
    }
    // "-Embedding" runs nothing but keeps the resume from happening.
    p.ProcessCommandLine(u"-embedding");
    EXPECT_TRUE(p.HasQueuedFileCommands());
    // Also marks the processor as started, so the "/OPTIONFRAME" texts below run at once and are
    // not queued.
    p.RunQueuedCommands();

    // "/OPTIONFRAME" takes a page number only.
    std::vector<Integer> pages;
    // The hook is shared by the whole process and the lambda refers to a local vector, so the
    // previous hook is put back before the test ends.
    auto previous = std::move(TZOLVBuiltInCommands::ShowOptionsProc());
    TZOLVBuiltInCommands::ShowOptionsProc() = [&pages](Integer page) { pages.push_back(page); };
    p.ProcessCommandLine(u"/OPTIONFRAME=abc");
    p.ProcessCommandLine(u"/OPTIONFRAME=7");
    TZOLVBuiltInCommands::ShowOptionsProc() = std::move(previous);
    EXPECT_EQ(pages, (std::vector<Integer>{7}));
}

// The files commands on the process's playlist controller, with a recorder for the playback
// requests the adding makes.
class Handler : public TNoRefCountObject, public IZOLVPlaylistControllerEventsHandler {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistControllerEventsHandler)
public:
    int starts = 0;
    void PlaylistCreateError() override {}
    void PlaylistConfirmPhysicalRemove(TVUXStringList*, bool& allow) override { allow = false; }
    void PlaylistModified() override {}
    void PlaylistStartPlayback(TZOLVPlaylistStorage*, Integer) override { ++starts; }
    void PlaylistDeletePlayingItem(TZOLVPlaylistStorage*, bool, TZOLVPlaylistItem*, bool&) override {}
    void PlaylistUpdate() override {}
};

class CmdLineFilesTest : public CmdLineProcessorTest {
protected:
    void SetUp() override {
        CmdLineProcessorTest::SetUp();
        // The controller and its settings are shared by the process. Freeing both first gives each
        // test fresh ones, whatever ran before.
        PlaylistControllerFree();
        PlaylistCommonSettingsFree();
        PlaylistCommonSettings()->SetAutoScanPlaylists(false);
        fs::create_directories(dir / "pls");
        PlaylistController()->SetStoragePath(U((dir / "pls").string()) + u"/");
        PlaylistController()->SetEventsHandler(&handler);
        // A copy of the import settings, since tests change them in place; TearDown writes it
        // back.
        tools = PlaylistTools();
        win::SetClock(&clock);
    }
    void TearDown() override {
        // The clock and the handler are members of the fixture, so the clock is unset and the
        // controller freed here, before they are destroyed.
        win::SetClock(nullptr);
        PlaylistTools() = tools;
        PlaylistControllerFree();
        PlaylistCommonSettingsFree();
    }
    // Null while no playlist of that name exists; WaitForEntries checks for this before it counts.
    TZOLVPlaylistStorage* Default() {
        TZOLVPlaylistStorage* playlist = nullptr;
        PlaylistController()->FindStorageByName(u"Default", playlist);
        return playlist;
    }
    bool WaitForEntries(Integer n) {
        return pumptest::PumpUntil([&] { return Default() && Default()->Items()->Count() == n; });
    }
    win::FakeClock clock;
    Handler handler;
    TZOLVPlaylistToolsSettings tools;
};

TEST_F(CmdLineFilesTest, AbsolutePathsAreFilesAndABurstStartsPlaybackOnce) {
    zolv::testing::WriteFileBytes(dir / "b.wav", "x");
    zolv::testing::WriteFileBytes(dir / "c.wav", "x");
    PlaylistTools().ActionOnFilesImport = ptkDefaultPlaylist;
    PlaylistTools().AutoPlayAfterImport = true;
    TZOLVCommandProcessor p;
    // Nothing is queued yet; the call only starts the processor so that later texts run on
    // arrival.
    p.RunQueuedCommands();

    // A second start's hand-over: absolute names, one a line; '/' is no switch here.
    p.ProcessCommandLine(U(D() + "/a.wav\r\n" + D() + "/b.wav"));
    ASSERT_TRUE(WaitForEntries(2));
    EXPECT_EQ(handler.starts, 1);
    EXPECT_EQ(PlaylistController()->GetActiveStorage(), Default());

    // 300 ms later (one process a file, as a file manager starts them): added, not restarted.
    clock.Advance(300);
    p.ProcessCommandLine(U("/FILE \"" + D() + "/c.wav\""));
    ASSERT_TRUE(WaitForEntries(3));
    EXPECT_EQ(handler.starts, 1);

    // Long after: the next one plays.
    clock.Advance(701);
    // This comes 701 ms after the last file and 1001 ms after the first. The same file is added a
    // second time, so the count rises to 4.
    p.ProcessCommandLine(U(D() + "/a.wav"));
    ASSERT_TRUE(WaitForEntries(4));
    EXPECT_EQ(handler.starts, 2);
}

TEST_F(CmdLineFilesTest, LibraryBrowserRequestsFillTheirPlaylist) {
    TZOLVCommandProcessor p;
    p.RunQueuedCommands();
    // Too few parameters: nothing.
    p.ProcessCommandLine(u"/AL_MSG_ADD Audio Library");
    TZOLVPlaylistStorage* library = nullptr;
    EXPECT_FALSE(PlaylistController()->FindStorageByName(u"Audio Library", library));

    // The first line names the playlist, space included, and the lines after it are the entries.
    // With the name alone, as above, no playlist is made.
    p.ProcessCommandLine(U("/AL_MSG_ADD Audio Library\r\n" + D() + "/Music Folder\r\n" + D() + "/a.wav"));
    ASSERT_TRUE(PlaylistController()->FindStorageByName(u"Audio Library", library));
    // Added as given: the folder is not expanded.
    ASSERT_EQ(library->Items()->Count(), 2);
    EXPECT_EQ(PlaylistController()->GetActiveStorage(), library);
}

TEST_F(CmdLineFilesTest, TheBookmarkSwitchTakesFilesAndFoldersInOneWrite) {
    // The configuration goes into the temporary folder, so the bookmarks are written there.
    ConfigInitialize(U((dir / "profile").string()) + u"/");
    TZOLVCommandProcessor p;
    p.RunQueuedCommands();
    p.ProcessCommandLine(
        U("/BOOKMARK " + D() + "/a.wav\r\n" + D() + "/Music Folder\r\n" + D() + "/notes.xyz"));
    TZOLVBookmarksManager* m = BookmarksManager();
    // Three names go in and two bookmarks come out: "notes.xyz" is neither a known format nor an
    // existing folder. The title "a" is the file's name without its extension.
    ASSERT_EQ(m->BookmarkCount(), 2);
    EXPECT_EQ(m->Bookmarks(0)->Title(), u"a");
    EXPECT_EQ(m->Bookmarks(1)->FileName(), U(D() + "/Music Folder"));
    EXPECT_EQ(m->SaveCount(), 1);
    BookmarksManagerFree();
    ConfigFinalize();
}

} // namespace
