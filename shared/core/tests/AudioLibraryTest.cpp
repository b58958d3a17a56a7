// The audio library engine ("ZOLV3lib.so", built by this project) through its loader and the
// file manager: marks and plays survive a restart and are read back by the sqlite3 tool, rows
// follow renames and deletions announced by the file-change notices, a missing or failing engine
// leaves the statistics empty, and calls from several threads and after the close are safe.

#include "shared/core/ZOLVAudioLibraryAPI.h"

#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/ZOLVCommonUtils.h"
#include "shared/core/tests/AudioLibraryFixture.h"

#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace audiolibtest {
using coretest::N;
using zolv::testing::RunTool;
using zolv::testing::WriteFileBytes;

class AudioLibrary : public AudioLibraryFixture {
protected:
    // The sqlite3 tool's answer to a query on the engine's database.
    std::string Sql(const std::string& query) {
        std::string out;
        EXPECT_EQ(RunTool({"sqlite3", N(folder) + "AudioLibrary.db", query}, &out), 0);
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
};

TEST_F(AudioLibrary, MarksAndPlaysSurviveARestartAndTheSqlite3ToolReadsThem) {
    ZOLV_REQUIRE_TOOL("sqlite3");
    const UnicodeString song = File("song.mp3"), other = File("other.flac");
    AudioLibInitialize(folder);
    ASSERT_TRUE(AudioLibLoaded());
    ASSERT_TRUE(manager->HasStatisticsLibrary());
    EXPECT_TRUE(manager->FileSetMark(song, 3.6f));
    const TDateTime before = Now();
    Play(song);
    Play(song);
    Play(other);
    Play(u"http://radio.example/stream"); // not a file of the library
    Play(other, kStreamTagsChanged);      // new tags of a stream are no new play
    EXPECT_FLOAT_EQ(manager->FileGetMark(song), 3.6f);
    TZOLVFileStatistics s;
    ASSERT_TRUE(manager->FileGetStatistics(song, s));
    EXPECT_EQ(s.PlayCount, 2);
    EXPECT_EQ(s.Mark, 4);
    EXPECT_DOUBLE_EQ(s.Rating, 1.0); // the most played file
    EXPECT_GE(s.LastPlayDate, before);
    ASSERT_TRUE(manager->FileGetStatistics(other, s));
    EXPECT_EQ(s.PlayCount, 1);
    EXPECT_DOUBLE_EQ(s.Rating, 0.5);
    EXPECT_FALSE(manager->FileGetStatistics(u"http://radio.example/stream", s));

    AudioLibFinalize();
    EXPECT_FALSE(AudioLibLoaded());
    EXPECT_FALSE(manager->HasStatisticsLibrary());
    EXPECT_EQ(manager->FileGetMark(song), 0.0);

    // Read by a program that is not ours: the schema, WAL mode, the rows.
    EXPECT_EQ(Sql("PRAGMA user_version"), "2");
    EXPECT_EQ(Sql("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(Sql("SELECT printf('%.1f', iMark), iPlayCount, dFirstPlayed > 0, dFirstPlayed <= dPlaying, "
                  "dAdded > 0 FROM MediaBase WHERE sName = '" +
                  N(song) + "'"),
              "3.6|2|1|1|1");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM MediaBase"), "2");

    // A restart finds everything again.
    AudioLibInitialize(folder);
    ASSERT_TRUE(AudioLibLoaded());
    EXPECT_FLOAT_EQ(manager->FileGetMark(song), 3.6f);
    ASSERT_TRUE(manager->FileGetStatistics(song, s));
    EXPECT_EQ(s.PlayCount, 2);
    Play(song);
    ASSERT_TRUE(manager->FileGetStatistics(song, s));
    EXPECT_EQ(s.PlayCount, 3);
    // Marks are kept within 0..5.
    for (auto [given, kept] : {std::pair{7.0f, 5.0f}, {-1.0f, 0.0f}, {std::nanf(""), 0.0f}}) {
        manager->FileSetMark(other, given);
        EXPECT_EQ(manager->FileGetMark(other), kept) << given;
    }
}

TEST_F(AudioLibrary, RowsFollowRenamesAndDeletionsAnnouncedByTheFileChangeNotices) {
    const UnicodeString a = File("a.mp3"), b = U(program / "music" / "b.mp3");
    const UnicodeString cue = File("album.cue"), cue2 = U(program / "music" / "renamed.cue");
    const UnicodeString inDir = File("dir/x.ogg");
    const UnicodeString dir = U(program / "music" / "dir"), dir2 = U(program / "music" / "moved");
    const UnicodeString lookalike = File("a.mp3.bak");
    AudioLibInitialize(folder);
    ASSERT_TRUE(AudioLibLoaded());
    manager->FileSetMark(a, 1);
    manager->FileSetMark(b, 5); // the file the move replaces: its row goes
    manager->FileSetMark(cue + u":1", 2);
    manager->FileSetMark(cue + u":2", 3);
    manager->FileSetMark(inDir, 4);
    manager->FileSetMark(lookalike, 2.5f);

    fs::rename(N(a), N(b));
    FileChangeNotifier()->Renamed(a, b);
    fs::rename(N(cue), N(cue2));
    FileChangeNotifier()->Renamed(cue, cue2);
    fs::rename(N(dir), N(dir2));
    FileChangeNotifier()->Renamed(dir, dir2);
    TZOLVFileMark mark = 0;
    EXPECT_FALSE(manager->FileGetMark(a, mark));
    EXPECT_EQ(manager->FileGetMark(b), 1.0);
    EXPECT_EQ(manager->FileGetMark(cue2 + u":1"), 2.0);
    EXPECT_EQ(manager->FileGetMark(cue2 + u":2"), 3.0);
    EXPECT_FALSE(manager->FileGetMark(cue + u":1", mark));
    EXPECT_EQ(manager->FileGetMark(dir2 + u"/x.ogg"), 4.0);
    EXPECT_EQ(manager->FileGetMark(lookalike), 2.5) << "a name that only begins like the old one stays";

    // A save locks and unlocks a file that stays: nothing changes. A deletion leaves it gone.
    FileChangeNotifier()->Lock(b);
    FileChangeNotifier()->Unlock(b);
    EXPECT_EQ(manager->FileGetMark(b), 1.0);
    FileChangeNotifier()->Lock(cue2);
    fs::remove(N(cue2));
    FileChangeNotifier()->Unlock(cue2);
    EXPECT_FALSE(manager->FileGetMark(cue2 + u":1", mark));
    EXPECT_FALSE(manager->FileGetMark(cue2 + u":2", mark));
    EXPECT_EQ(manager->FileGetMark(b), 1.0);

    // The program's own removal from disk announces it the same way.
    TVUXStringList removed;
    removed.Add(b);
    TaskDispatcher()->WaitFor(AsyncPhysicallyRemoveFiles(&removed));
    CheckSynchronize();
    EXPECT_FALSE(fs::exists(N(b)));
    EXPECT_FALSE(manager->FileGetMark(b, mark));
    EXPECT_EQ(manager->FileGetMark(dir2 + u"/x.ogg"), 4.0);

    // Closed, the session hears nothing more.
    AudioLibFinalize();
    FileChangeNotifier()->Renamed(lookalike, a);
    AudioLibInitialize(folder);
    EXPECT_EQ(manager->FileGetMark(lookalike), 2.5);
}

TEST_F(AudioLibrary, AMissingOrFailingEngineLeavesTheStatisticsEmpty) {
    const UnicodeString song = File("song.mp3");
    const fs::path noExport =
        fs::path(ZOLV_TEST_CORE_PLUGINS_DIR) / "zolv_core_noexport" / "zolv_core_noexport.so";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        UnicodeString folder;
    };
    const fs::path notAFolder = program / "profile" / "file-not-folder";
    WriteFileBytes(notAFolder, "x");
    const fs::path newer = program / "newer";
    fs::create_directories(newer);
    ZOLV_REQUIRE_TOOL("sqlite3");
    ASSERT_EQ(RunTool({"sqlite3", (newer / "AudioLibrary.db").string(), "PRAGMA user_version = 3"}), 0);
    const Case cases[] = {
        {"no engine", [&] { fs::remove(program / "ZOLV3lib.so"); }, folder},
        {"no exports", [&] { InstallEngine(noExport); }, folder},
        {"folder cannot be made", [&] { InstallEngine(ZOLV_TEST_AUDIOLIB_ENGINE); }, U(notAFolder) + u"/"},
        {"newer schema", [&] { InstallEngine(ZOLV_TEST_AUDIOLIB_ENGINE); }, U(newer) + u"/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        AudioLibInitialize(c.folder);
        EXPECT_FALSE(AudioLibLoaded());
        EXPECT_FALSE(manager->HasStatisticsLibrary());
        EXPECT_FALSE(manager->FileSetMark(song, 3));
        EXPECT_EQ(manager->FileGetMark(song), 0.0);
        TZOLVFileStatistics s;
        EXPECT_FALSE(manager->FileGetStatistics(song, s));
        AudioLibDialogFrame(OptionsFrames(), true);
        EXPECT_EQ(OptionsFrames()->GetCount(), 0) << "no page without an engine";
        AudioLibFinalize();
    }
    EXPECT_EQ(Sql("SELECT 1"), "1"); // the tool itself works
    std::string version;
    RunTool({"sqlite3", (newer / "AudioLibrary.db").string(), "PRAGMA user_version"}, &version);
    EXPECT_EQ(version, "3\n") << "a newer database is left alone";
}

TEST_F(AudioLibrary, CallsFromSeveralThreadsAndAfterTheCloseAreSafe) {
    AudioLibInitialize(folder);
    ASSERT_TRUE(AudioLibLoaded());
    const UnicodeString played = File("played.mp3");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const UnicodeString mine = U(program / "music" / ("thread" + std::to_string(t) + ".mp3"));
            TZOLVFileStatistics s;
            for (int i = 0; i < 40; ++i) {
                manager->FileSetMark(mine, float(i % 6));
                manager->FileGetStatistics(played, s);
                manager->FileGetMark(mine);
            }
        });
    for (int i = 0; i < 40; ++i)
        Play(played); // the main thread's core events meanwhile
    for (std::thread& t : threads)
        t.join();
    TZOLVFileStatistics s;
    ASSERT_TRUE(manager->FileGetStatistics(played, s));
    EXPECT_EQ(s.PlayCount, 40);
    EXPECT_EQ(manager->FileGetMark(U(program / "music" / "thread3.mp3")), 3.0);

    // An interface still held after the close answers nothing instead of reaching a closed file.
    ComPtr<IZOLVFileStatisticsLibrary> kept = manager->StatisticsLibrary();
    ASSERT_TRUE(kept);
    AudioLibFinalize();
    TZOLVFileMark mark = 1;
    EXPECT_FALSE(kept->GetMark(played, mark));
    EXPECT_FALSE(kept->GetStatistics(played, s));
    kept->SetMark(played, 2);
    kept = nullptr;
}

} // namespace audiolibtest
