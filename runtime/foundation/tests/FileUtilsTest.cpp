/*
 * Pins down the Wide file routines: splitting and cleaning names, file and folder operations,
 * temporary files, and command line parsing. The name and command line tests are mostly tables of
 * input and expected output, and apart from the program's own path they need no files. The file
 * tests work in fresh temporary folders and often check a result through std::filesystem or
 * another tool, so a routine is not judged only by its own siblings. Steps inside a file test
 * build on each other, so their order matters.
 */
#include "runtime/foundation/VUX.FileUtils.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/TempFiles.h"

#include "runtime/foundation/tests/FileTestSupport.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(FileUtilsNames, SplittingTable) {
    struct Case {
        UnicodeString path, name, filePath, dir, ext, extDouble;
    };
    // The file path keeps its closing '/', the folder drops it, except for the root, where "/" is
    // all there is. A dot in a folder name gives no extension, as "/a.b/noext" shows. The double
    // form takes two parts, ".tar.gz", but a leading dot does not count as one, so ".hidden.gz"
    // still gives ".gz".
    const Case cases[] = {
        {u"/a/b.mp3", u"b.mp3", u"/a/", u"/a", u".mp3", u".mp3"},
        {u"/x.txt", u"x.txt", u"/", u"/", u".txt", u".txt"},
        {u"/a/b.c d", u"b.c d", u"/a/", u"/a", u"", u""}, // a space after the last dot
        {u"/a/f.tar.gz", u"f.tar.gz", u"/a/", u"/a", u".gz", u".tar.gz"},
        {u"/a.b/noext", u"noext", u"/a.b/", u"/a.b", u"", u""},
        {u"name", u"name", u"", u"", u"", u""},
        {u"/a/.hidden.gz", u".hidden.gz", u"/a/", u"/a", u".gz", u".gz"},
        {u"/a/b:c.ogg", u"b:c.ogg", u"/a/", u"/a", u".ogg", u".ogg"}, // ':' is an ordinary character
        {u"", u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        // Names the row in failure messages, since all rows run through the same lines.
        SCOPED_TRACE(U8(c.path));
        EXPECT_EQ(WideExtractFileName(c.path), c.name);
        EXPECT_EQ(WideExtractFilePath(c.path), c.filePath);
        EXPECT_EQ(WideExtractFileDir(c.path), c.dir);
        EXPECT_EQ(WideExtractFileExt(c.path), c.ext);
        EXPECT_EQ(WideExtractFileExt(c.path, true), c.extDouble);
        EXPECT_EQ(WideExtractFileDrive(c.path), u"");
    }
    EXPECT_EQ(WideExtractFileFormat(u"/m/song.Flac"), u"FLAC");
    EXPECT_EQ(WideExtractFileNameWithoutExt(u"/m/song.mp3"), u"song");
    EXPECT_EQ(WideExtractDirName(u"/music/album/"), u"album");
    EXPECT_EQ(WideExtractFileDirName(u"/music/album/01.mp3"), u"album");
    // A space before the last dot does no harm, unlike the space after it in the table. A name
    // without an extension gets the new one appended, and the dot in "/m.d" is left alone. With
    // true, both parts of ".tar.gz" are replaced.
    EXPECT_EQ(WideChangeFileExt(u"/m/a b.mp3", u".ogg"), u"/m/a b.ogg");
    EXPECT_EQ(WideChangeFileExt(u"/m.d/file", u".lrc"), u"/m.d/file.lrc");
    EXPECT_EQ(WideChangeFileExt(u"/m/f.tar.gz", u".zip", true), u"/m/f.zip");
    EXPECT_TRUE(WideIsDoubleExtFile(u"f.tar.gz"));
    EXPECT_FALSE(WideIsDoubleExtFile(u"f.gz"));
    // Empty text stays empty; adding a delimiter would turn "no path" into the root folder.
    EXPECT_EQ(WideIncludeTrailingPathDelimiter(u""), u"");
    EXPECT_EQ(WideIncludeTrailingPathDelimiter(u"/a"), u"/a/");
    EXPECT_EQ(WideIncludeTrailingPathDelimiter(u"/a/"), u"/a/");
    // Positions count from 1, so the dot at index 4 of "/a/b.c" gives 5, and 0 is free to mean
    // that no delimiter was found.
    EXPECT_EQ(WideLastDelimiter(u"/.", u"/a/b.c"), 5);
    EXPECT_EQ(WideLastDelimiter(u"#", u"abc"), 0);
}

TEST(FileUtilsNames, ExtensionListsAndUrls) {
    // A mask counts only when a ';' closes it, and the whole extension must match: ".mp" is not
    // accepted for "*.mp3;". Letter case is ignored on both sides.
    EXPECT_TRUE(WideIsOurFileEx(u"*.MP3;*.ogg;", u".mp3"));
    EXPECT_TRUE(WideIsOurFileEx(u"*.MP3;*.ogg;", u".OGG"));
    EXPECT_FALSE(WideIsOurFileEx(u"*.mp3", u".mp3")); // no closing ';'
    EXPECT_FALSE(WideIsOurFileEx(u"*.mp3;", u""));
    EXPECT_FALSE(WideIsOurFileEx(u"*.mp3;", u".mp"));
    EXPECT_FALSE(WideIsOurFileEx(u"*;", u";"));
    // The last argument chooses the double extension. With true the text looked up is ".tar.gz";
    // with false it is ".gz", which is no entry of this list.
    EXPECT_TRUE(WideIsOurFile(u"*.tar.gz;", u"/x/a.tar.gz", true));
    EXPECT_FALSE(WideIsOurFile(u"*.tar.gz;", u"/x/a.tar.gz", false));

    // What stands before "://" decides: it may be empty, but a '/' or a digit in it makes the text
    // an ordinary name. A single slash after the colon is not enough.
    EXPECT_TRUE(IsUrlFileName(u"http://host/x"));
    EXPECT_TRUE(IsUrlFileName(u"://x"));
    EXPECT_FALSE(IsUrlFileName(u"/home/a://b"));
    EXPECT_FALSE(IsUrlFileName(u"a:/"));
    EXPECT_FALSE(IsUrlFileName(u"mms1://x"));
}

TEST(FileUtilsNames, OutsideTextCannotClimbOut) {
    struct Case {
        UnicodeString in, out;
    };
    // Parts made of "." or ".." are dropped, not resolved, so "a/./b/../c" becomes "a/b/c" and not
    // "a/c". Backslashes count as separators, which is why the Windows style row loses its ".."
    // too. A leading slash goes, so the result is relative. Trailing dots and spaces are cut from
    // a part, but leading dots stay, as in "...hidden".
    const Case cases[] = {
        {u"../../etc/passwd", u"etc/passwd"},
        {u"/abs/path/", u"abs/path/"},
        {u"a/./b/../c", u"a/b/c"},
        {u"Artist: \"Best\" <of>?*|", u"Artist Best of"},
        {u"  lead/trail. . /x", u"lead/trail/x"},
        {u"ctl\x01\x1F\x7Fname", u"ctlname"},
        {u"win\\style\\..\\path", u"win/style/path"},
        {u"..", u""},
        {u"...hidden", u"...hidden"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WideValidateFoldersNames(c.in), c.out) << U8(c.in);
    // A single name is cut to 255 characters, the usual limit for one path component.
    EXPECT_EQ(WideValidateFoldersNames(UnicodeString(300, u'n')).size(), 255u);
    // Here each forbidden character becomes '_', separators included, so the text keeps its length
    // and is one single name.
    EXPECT_EQ(WideFixupFileName(u"AC/DC: \"Live\" <1>|*?\\"), u"AC_DC_ _Live_ _1_____");
}

TEST(FileUtilsNames, CommonPathAndFitting) {
    // The first argument is both input and result: it shrinks to the shared folders and keeps its
    // own letter case, though the comparison ignores case. A bare "/" still counts as common; two
    // relative paths with nothing shared return false.
    UnicodeString p = u"/music/Rock/Album/";
    EXPECT_TRUE(WideGetMinimalCommonPath(p, u"/MUSIC/rock/Other/x.mp3"));
    EXPECT_EQ(p, u"/music/Rock/");
    p = u"/music/a/";
    EXPECT_TRUE(WideGetMinimalCommonPath(p, u"/other/b"));
    EXPECT_EQ(p, u"/");
    p = u"music/a";
    EXPECT_FALSE(WideGetMinimalCommonPath(p, u"video/b"));

    // One unit per character, so the limit given to vuxFitFileName is simply a text length.
    auto width = [](const UnicodeString& s) { return Integer(s.size()); };
    UnicodeString f = u"/home/user/music/album/track.mp3";
    // The full path is 32 long. Replacing only "home" by "..." gives 31, still over 26; dropping
    // "user" as well gives exactly 26, so a text that just fits is accepted.
    vuxFitFileName(width, 26, f);
    EXPECT_EQ(f, u"/.../music/album/track.mp3");
    f = u"/home/user/music/album/track.mp3";
    vuxFitFileName(width, 1, f); // cannot fit: every folder goes, the name stays
    EXPECT_EQ(f, u"/.../track.mp3");
    f = u"/a/b.mp3";
    vuxFitFileName(width, 100, f);
    EXPECT_EQ(f, u"/a/b.mp3");
}

TEST(FileUtilsFiles, CreateOpenAndAttributes) {
    const fs::path dir = MakeTempDir("fu");
    const UnicodeString missing = W(dir / "missing.bin");
    // Opening for reading must fail without creating the file, which the check on the disk
    // confirms.
    EXPECT_EQ(WideFileCreate(missing, fmOpenRead), INVALID_THANDLE);
    EXPECT_FALSE(fs::exists(dir / "missing.bin"));
    {
        TVUXFileStream s(missing, fmOpenRead);
        EXPECT_FALSE(s.GetIsValid());
        EXPECT_EQ(s.GetSize(), 0);
    }
    {
        // The inner block closes the stream before the file is looked at by name below.
        TVUXFileStream s(W(dir / "new.bin"), fmCreate);
        ASSERT_TRUE(s.GetIsValid());
        s.WriteBuffer("hello", 5);
        EXPECT_EQ(s.GetSize(), 5);
        EXPECT_EQ(s.FileName(), W(dir / "new.bin"));
    }
    EXPECT_EQ(WideFileSize(W(dir / "new.bin")), 5);
    EXPECT_EQ(WideFileSize(missing), 0);
    EXPECT_TRUE(WideFileExists(W(dir / "new.bin")));
    EXPECT_FALSE(WideDirectoryExists(W(dir / "new.bin")));
    EXPECT_TRUE(WideDirectoryExists(W(dir)));
    EXPECT_EQ(WideFileCreate(W(dir), fmOpenRead), INVALID_THANDLE); // a folder is no file
    // -1 is the failure value of this form; the overload with a second parameter reports failure
    // through its bool result.
    EXPECT_EQ(WideFileGetAttr(u""), -1);
    EXPECT_EQ(WideFileGetAttr(missing), -1);

    ASSERT_TRUE(WideFileSetAttr(W(dir / "new.bin"), FILE_ATTRIBUTE_READONLY));
    Cardinal a = 0;
    ASSERT_TRUE(WideFileGetAttr(W(dir / "new.bin"), a));
    EXPECT_TRUE(a & FILE_ATTRIBUTE_READONLY);
    // The read-only mark has to go before the file is opened with fmCreate further down.
    ASSERT_TRUE(WideFileSetAttr(W(dir / "new.bin"), 0));
    // -1 cast to Cardinal has all bits set, so a failed query would fail this check too instead of
    // passing as "not read-only".
    EXPECT_FALSE(Cardinal(WideFileGetAttr(W(dir / "new.bin"))) & FILE_ATTRIBUTE_READONLY);

    // Create truncates.
    { TVUXFileStream s(W(dir / "new.bin"), fmCreate); }
    EXPECT_EQ(WideFileSize(W(dir / "new.bin")), 0);

    WriteFileBytes(dir / "x.txt", "1");
    WriteFileBytes(dir / "x (2).txt", "2");
    // Both "x.txt" and "x (2).txt" exist, so the next number is 3. A name that is not taken comes
    // back unchanged.
    EXPECT_EQ(WideGetFreeFileName(W(dir / "x.txt")), W(dir / "x (3).txt"));
    EXPECT_EQ(WideGetFreeFileName(W(dir / "y.txt")), W(dir / "y.txt"));
}

TEST(FileUtilsFiles, LongPathsWork) {
    const fs::path dir = MakeTempDir("long");
    fs::path deep = dir;
    // Three parts of 100 characters pass the classic Windows limit of 260 for a whole path, while
    // each part stays below 255. Only the path text is built here; WideMakePath has to create all
    // three levels.
    for (int i = 0; i < 3; ++i)
        deep /= std::string(100, char('a' + i));
    const UnicodeString folder = W(deep);
    ASSERT_GT(folder.size(), 300u);
    ASSERT_TRUE(WideMakePath(folder));
    const UnicodeString f = folder + u"/file.bin";
    WriteFileBytes(deep / "file.bin", "12345");
    EXPECT_TRUE(WideFileExists(f));
    EXPECT_EQ(WideFileSize(f), 5);
    // With true as the last argument an existing target makes the copy fail, which the second call
    // shows.
    EXPECT_TRUE(WideCopyFile(f, f + u".copy", true));
    EXPECT_FALSE(WideCopyFile(f, f + u".copy", true)); // fails when it exists
    EXPECT_TRUE(WideMoveFile(f + u".copy", f + u".moved"));
    EXPECT_EQ(ReadFileBytes(deep / "file.bin.moved"), "12345");
    EXPECT_TRUE(WideDeleteFile(f + u".moved"));
    EXPECT_FALSE(WideFileExists(f + u".moved"));
    // The plain delete refuses a folder with content. file.bin is still inside, so the full delete
    // has to clear it together with the nested folders.
    EXPECT_FALSE(WideDeleteDirectory(folder)); // not empty
    EXPECT_TRUE(WideDeleteDirectoryFull(W(dir / std::string(100, 'a')), true));
    EXPECT_FALSE(fs::exists(dir / std::string(100, 'a')));
}

TEST(FileUtilsFiles, TreeCopyKeepsHiddenFilesAndDeleteStopsAtLinks) {
    ZOLV_REQUIRE_TOOL("diff");
    const fs::path dir = MakeTempDir("tree");
    const fs::path src = dir / "Album";
    fs::create_directories(src / ".hidden-dir" / "deep");
    fs::create_directories(src / "CD 2");
    WriteFileBytes(src / ".cover.jpg", "jpeg");
    WriteFileBytes(src / "01 - Intro.flac", "flac");
    WriteFileBytes(src / "CD 2" / "02.flac", "two");
    WriteFileBytes(src / ".hidden-dir" / "deep" / "x", "x");
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    WriteFileBytes(outside / "keep.txt", "keep");

    // The source folder itself is placed inside the target, so the result is copy/Album and not
    // the bare content. diff -r returns 0 only when both trees match, hidden entries included.
    ASSERT_TRUE(WideCopyDirectory(W(src), W(dir / "copy")));
    EXPECT_EQ(zolv::testing::RunTool({"diff", "-r", src.string(), (dir / "copy" / "Album").string()}), 0);
    EXPECT_FALSE(WideCopyDirectoryContent(W(dir / "nothing"), W(dir / "copy2")));

    // Deleting a tree removes a link inside it, not what the link points at.
    fs::create_directory_symlink(outside, dir / "copy" / "Album" / "link");
    EXPECT_TRUE(WideDeleteDirectoryFull(W(dir / "copy"), true));
    EXPECT_FALSE(fs::exists(dir / "copy"));
    EXPECT_EQ(ReadFileBytes(outside / "keep.txt"), "keep");

    // Not recursive: files go, a sub-folder keeps the folder itself alive.
    EXPECT_FALSE(WideDeleteDirectoryFull(W(src), false));
    EXPECT_FALSE(fs::exists(src / "01 - Intro.flac"));
    EXPECT_TRUE(fs::exists(src / "CD 2" / "02.flac"));
}

TEST(FileUtilsFiles, TempFilesAndProgramPaths) {
    const UnicodeString temp = WideTempPath();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), u'/');
    const UnicodeString f = WideTempFileName(u"zlv");
    EXPECT_EQ(WideExtractFilePath(f), temp);
    struct stat st {};
    // stat succeeding proves that the call creates the file and does not merely invent a name.
    // Masking with 0777 strips the file type bits, leaving read and write for the owner alone.
    ASSERT_EQ(stat(U8(f).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const UnicodeString second = WideTempFileName(u"zlv");
    EXPECT_NE(second, f);
    // Made to reserve the names: ours to remove, or later tests of the process find them.
    EXPECT_TRUE(std::filesystem::remove(U8(f)));
    EXPECT_TRUE(std::filesystem::remove(U8(second)));

    UnicodeString streamFile;
    {
        // The file exists while the stream lives and is removed when the block ends. The name is
        // copied out first, because the stream is gone by the time of the last check.
        TVUXTemporaryFileStream t(u"tmp");
        ASSERT_TRUE(t.GetIsValid());
        streamFile = t.FileName();
        t.WriteBuffer("abc", 3);
        EXPECT_TRUE(WideFileExists(streamFile));
    }
    EXPECT_FALSE(WideFileExists(streamFile));

    EXPECT_TRUE(WideFileExists(WideSelfExeName()));
    EXPECT_EQ(WideSelfPath(), WideExtractFilePath(WideSelfExeName()));
    EXPECT_EQ(WideGetCurrentDir().back(), u'/');
    EXPECT_EQ(WideExpandFileName(u"/a/b/../c"), u"/a/c");
    EXPECT_EQ(WideExpandFileName(u"/a/b"), u"/a/b");
    EXPECT_EQ(WideGetShortFileName(u"/a/Long Name.mp3"), u"/a/Long Name.mp3");
    EXPECT_EQ(WideDriveType(u'C'), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(WideDriveTitle(u"C:", u"Disk"), u"Disk (C:)");
}

TEST(FileUtilsCommandLine, SwitchesAndParameters) {
    struct Case {
        UnicodeString line, name;
        bool found;
        UnicodeString value;
    };
    // A switch starts with '/' or '-', and its name must match whole, so "/player" is not "play".
    // The value follows '=' or is the next word, unless that word is itself a switch, as in "/play
    // -next". Quotes of either kind are removed, and a quoted value may begin with '/'.
    const Case cases[] = {
        {u"ZOLV3 /lang=en", u"lang", true, u"en"},
        {u"ZOLV3 -lang en", u"LANG", true, u"en"},
        {u"ZOLV3 x.mp3 /play", u"PLAY", true, u""},
        {u"ZOLV3 /play -next", u"play", true, u""},
        {u"ZOLV3 /add \"/music/My Album\"", u"add", true, u"/music/My Album"},
        {u"ZOLV3 /add='a b' /x", u"add", true, u"a b"},
        {u"ZOLV3 play", u"play", false, u""},
        {u"ZOLV3 /player", u"play", false, u""},
        {u"", u"play", false, u""},
    };
    for (const Case& c : cases) {
        // Starting with old text shows that the value is cleared even when the switch is missing
        // or has no value.
        UnicodeString value = u"stale";
        EXPECT_EQ(WideFindSwitch(c.line, c.name, value), c.found) << U8(c.line);
        EXPECT_EQ(value, c.value) << U8(c.line);
    }
    EXPECT_TRUE(WideFindSwitch(u"a /b", u"b"));

    // Quotes group characters but do not split a word, so x"y z" gives "xy z", and the empty pair
    // before prog adds nothing. Spaces and tabs separate.
    const UnicodeString line = u"  \"\"prog  \"two words\" x\"y z\"\tlast";
    std::vector<UnicodeString> params;
    UnicodeString param;
    // Each call returns the place where the next one continues. An empty parameter ends the loop.
    for (const WideChar* p = WideGetParamStr(line.c_str(), param); !param.empty();
         p = WideGetParamStr(p, param))
        params.push_back(param);
    EXPECT_EQ(params, (std::vector<UnicodeString>{u"prog", u"two words", u"xy z", u"last"}));

    EXPECT_EQ(WideParamStr(0), WideSelfExeName());
    EXPECT_EQ(WideParamStr(WideParamCount() + 1), u"");
    EXPECT_GE(WideParamCount(), 0);
}

} // namespace
