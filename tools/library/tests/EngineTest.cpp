// The engine as the browser opens it: a library file of the first schema that the sqlite3 tool
// wrote becomes the second with its marks and plays; a file that is no database stays as it was
// and the browser hears why; labels, the mount points of files and a record's tags round-trip,
// read back by the sqlite3 tool.

#include "tools/library/ZOLV.AudioLib.h"

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "tools/library/mediagrid/tests/LibraryTestSupport.h"

namespace librarytest {
namespace {

// Opens the library the way the browser does, with AudioLibOpen and AudioLibClose, and checks each
// result through the sqlite3 tool, so the engine is not the only witness to its own writes. The
// fixture's library reference is shared state: BrowserOpens and BrowserCloses let go of it before
// the engine changes underneath. A test therefore calls Close first, prepares or replaces the
// file, opens it through the browser's path, and ends with Open so the fixture holds a library
// again.
class Engine : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        ZOLV_REQUIRE_TOOL("sqlite3");
    }
    bool BrowserOpens(UnicodeString& error) {
        library = nullptr;
        const bool opened = AudioLibOpen(U(folder), error);
        // Taken even when the opening failed, so that a test can see that the engine then hands
        // out no library.
        library = AudioLib();
        return opened;
    }
    void BrowserCloses() {
        library = nullptr;
        AudioLibClose();
        CheckSynchronize();
    }
};

TEST_F(Engine, AFirstSchemaFileOpensAsTheSecondWithItsMarksAndPlays) {
    Close();
    fs::remove(DataBase());
    // Builds the old file by hand: eight columns, user_version 1 and two rows. The second name
    // holds a doubled quote, so the migration must carry /other/b's.flac over unharmed, and its
    // dPlaying of 0 stands for a file without a play date.
    Sql("CREATE TABLE MediaBase(ID INTEGER PRIMARY KEY, iDriveID INTEGER NOT NULL DEFAULT 0, "
        "sName TEXT NOT NULL UNIQUE, iMark REAL NOT NULL DEFAULT 0, iPlayCount INTEGER NOT NULL DEFAULT 0, "
        "dAdded REAL NOT NULL DEFAULT 0, dFirstPlayed REAL NOT NULL DEFAULT 0, dPlaying REAL NOT NULL "
        "DEFAULT 0);"
        "CREATE INDEX MediaBasePlayCount ON MediaBase(iPlayCount);"
        "INSERT INTO MediaBase(sName, iMark, iPlayCount, dAdded, dPlaying) VALUES"
        "('/music/a.mp3', 4.5, 7, 45000.5, 45001.25), ('/other/b''s.flac', 1, 0, 45002, 0);"
        "PRAGMA user_version = 1;");
    UnicodeString error;
    ASSERT_TRUE(BrowserOpens(error)) << N(error);
    EXPECT_EQ(error, u"");
    TZOLVFileMark mark = 0;
    ASSERT_TRUE(library->GetMark(u"/music/a.mp3", mark));
    EXPECT_EQ(mark, 4.5f);
    BrowserCloses();

    EXPECT_EQ(Sql("PRAGMA user_version"), "2");
    EXPECT_EQ(Sql("SELECT group_concat(name, ',') FROM pragma_table_info('MediaBase')"),
              "ID,iDriveID,sName,iMark,iPlayCount,dAdded,dFirstPlayed,dPlaying,sTitle,sArtist,sAlbumArtist,"
              "sAlbum,sGenre,sDate,sTrack,sDisk,sComposer,sPublisher,sLabels,iFreq,iBitrate,iChannels,"
              "iDuration,iSize,iBPM,iModified");
    // Each row ends in "0|1": iDuration, a new column, starts at 0, and the comparison yields 1
    // because the migration replaced the old iDriveID of 0 with the ID of the mount point "/". The
    // empty fields before them are sTitle and sLabels.
    EXPECT_EQ(Sql("SELECT sName, iMark, iPlayCount, dAdded, dPlaying, sTitle, sLabels, iDuration, "
                  "iDriveID = (SELECT ID FROM MountPoints WHERE sPath = '/') FROM MediaBase ORDER BY ID"),
              "/music/a.mp3|4.5|7|45000.5|45001.25|||0|1\n/other/b's.flac|1.0|0|45002.0|0.0|||0|1");
    EXPECT_EQ(Sql("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              "Labels\nMediaBase\nMountPoints");
    // Opened again, it is migrated no more.
    ASSERT_TRUE(BrowserOpens(error)) << N(error);
    EXPECT_EQ(library->FileCount(), 2);
    BrowserCloses();
    Open();
}

TEST_F(Engine, AFileThatIsNoDatabaseIsLeftAsItIsAndTheBrowserSaysWhy) {
    Close();
    // 5041 bytes, more than the 100-byte header of an SQLite file, so the refusal has to come from
    // the content and not from a short read.
    const std::string junk = "not a database, but the user's own bytes\n" + std::string(5000, 'x');
    zolv::testing::WriteFileBytes(DataBase(), junk);
    UnicodeString error;
    EXPECT_FALSE(BrowserOpens(error));
    EXPECT_NE(N(error).find("not an SQLite database"), std::string::npos) << N(error);
    EXPECT_FALSE(library);
    AudioLibClose();
    EXPECT_EQ(zolv::testing::ReadFileBytes(DataBase()), junk);
    EXPECT_FALSE(fs::exists(DataBase() + "-wal"));
    fs::remove(DataBase());
    Open();
}

TEST_F(Engine, LabelsMountPointsAndTagsRoundTrip) {
    // Set before the reopening, so the new session starts with these two mount points and the
    // drives expected below do not depend on the machine.
    TZOLVAudioLibraryMounts::SetTable({u"/", u"/media/usb"});
    Close();
    Open();
    TNUQFileInfo info;
    for (const char16_t* name : {u"/music/one.mp3", u"/media/usb/two.flac", u"/music/three.ogg"}) {
        info.Clear();
        info.SetFileName(name);
        info.SetTitle(UnicodeString(u"Title of ") + name);
        info.SetArtist(u"it's \"quoted\"; DROP TABLE MediaBase;--");
        info.SetFileSize(12345);
        info.StreamInfo().Duration = 61000;
        info.StreamInfo().SampleRate = 44100;
        ASSERT_TRUE(library->Add(info, -1.0, 0, 0.0));
    }
    // The second name holds a quote and the "/" that separates IDs in sLabels; it does no harm
    // there because rows store label IDs, not names.
    const Int64 rock = library->LabelAdd(u"Rock"), mine = library->LabelAdd(u"it's mine/yours");
    EXPECT_EQ(library->LabelAdd(u""), -1);
    ASSERT_GT(rock, 0);
    ASSERT_GT(mine, rock);
    ASSERT_TRUE(library->Exec(TZOLVAudioLibraryQueryBuilder::QueryModifyFileLabels(rock, true, {1, 2})));
    ASSERT_TRUE(library->Exec(TZOLVAudioLibraryQueryBuilder::QueryModifyFileLabels(mine, true, {2, 3})));
    // File 2 already has this label from the line before; the expected "rock/mine" for it shows
    // that a repeated assignment adds no second ID.
    ASSERT_TRUE(library->Exec(TZOLVAudioLibraryQueryBuilder::QueryModifyFileLabels(mine, true, {2})));
    EXPECT_TRUE(library->LabelRename(rock, u"Hard Rock"));
    const std::string r = std::to_string(rock), m = std::to_string(mine);
    EXPECT_EQ(Sql("SELECT sLabels FROM MediaBase ORDER BY ID"), r + "\n" + r + "/" + m + "\n" + m);
    EXPECT_EQ(Sql("SELECT ID, sName FROM Labels ORDER BY ID"), r + "|Hard Rock\n" + m + "|it's mine/yours");
    EXPECT_EQ(
        Sql("SELECT COUNT(*) FROM MediaBase WHERE sArtist = 'it''s \"quoted\"; DROP TABLE MediaBase;--'"),
        "3");

    // What a new session reads back.
    Close();
    Open();
    ASSERT_EQ(library->GetLabelCount(), 2);
    EXPECT_EQ(library->GetLabelID(0), rock);
    EXPECT_EQ(library->GetLabelName(1), u"it's mine/yours");
    EXPECT_EQ(library->GetLabelNameByID(rock), u"Hard Rock");
    EXPECT_EQ(library->GetLabelNameByID(999), u"");
    ASSERT_TRUE(library->Exec(TZOLVAudioLibraryQueryBuilder::QueryModifyFileLabels(mine, false, {2})));
    EXPECT_TRUE(library->LabelDelete(rock));
    // File 1 had only rock, file 2 lost mine just before and now rock, file 3 keeps mine: two
    // empty lines, then the ID.
    EXPECT_EQ(Sql("SELECT sLabels FROM MediaBase ORDER BY ID"), "\n\n" + m);
    EXPECT_EQ(library->GetLabelCount(), 1);

    // Mount points: the longest that holds the file.
    const Int64 usb = library->GetDriveId(u"/media/usb"), root = library->GetDriveId(u"/");
    EXPECT_GT(usb, 0);
    EXPECT_NE(usb, root);
    // The lookup wants a mount point itself: "/nowhere" lies below "/" and still gives -1.
    EXPECT_EQ(library->GetDriveId(u"/nowhere"), -1);
    EXPECT_EQ(Sql("SELECT iDriveID FROM MediaBase ORDER BY ID"),
              std::to_string(root) + "\n" + std::to_string(usb) + "\n" + std::to_string(root));
    EXPECT_EQ(library->GetDrivePath(usb), u"/media/usb");

    // A row's tags back into a record.
    TNUQFileInfo back;
    ASSERT_TRUE(library->ReadTags(2, back));
    EXPECT_EQ(back.GetFileName(), u"/media/usb/two.flac");
    EXPECT_EQ(back.GetTitle(), u"Title of /media/usb/two.flac");
    EXPECT_EQ(back.GetArtist(), u"it's \"quoted\"; DROP TABLE MediaBase;--");
    EXPECT_EQ(back.GetFileSize(), 12345);
    EXPECT_EQ(back.StreamInfo().Duration, 61000);
    EXPECT_EQ(back.StreamInfo().SampleRate, 44100);
    EXPECT_FALSE(library->ReadTags(99, back));
}

} // namespace
} // namespace librarytest
