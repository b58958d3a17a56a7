/*
 * Runs the path helpers on UTF-16 literals with forward slashes. A table drives the splitting
 * functions, one MAX_PATH buffer is carried through a chain of building calls, and a temporary
 * folder backs the existence checks. Helpers that edit their argument work on a writable copy. In
 * the building test each step starts from what the last one left, so the order of its calls
 * matters.
 */
#include "platform/shell/Shlwapi.h"

#include "platform/rtl/UnicodeConv.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The copy takes length + 1 units to bring the terminator along, so `path` must be shorter than
// MAX_PATH.
std::u16string After(void (*op)(LPWSTR), const char16_t* path) {
    WideChar buf[MAX_PATH];
    std::char_traits<char16_t>::copy(buf, path, std::char_traits<char16_t>::length(path) + 1);
    op(buf);
    return buf;
}

} // namespace

TEST(ShellPaths, PartsOfAPath) {
    struct Case {
        const char16_t* path;
        const char16_t* name;
        const char16_t* extension;
        const char16_t* withoutExtension;
        const char16_t* folder; // PathRemoveFileSpecW
        // False only for the bare root, which has nothing left to cut; "song.mp3" still counts as
        // cut, leaving an empty string.
        bool removed;
    } cases[] = {
        {u"/music/a b/song.mp3", u"song.mp3", u".mp3", u"/music/a b/song", u"/music/a b", true},
        {u"/music/a.b/song", u"song", u"", u"/music/a.b/song", u"/music/a.b", true},
        {u"/music/song.tar.gz", u"song.tar.gz", u".gz", u"/music/song.tar", u"/music", true},
        {u"/music/v1.0 final", u"v1.0 final", u"", u"/music/v1.0 final", u"/music", true}, // a blank ends it
        {u"/music/", u"music/", u"", u"/music/", u"/music", true},
        {u"/song.mp3", u"song.mp3", u".mp3", u"/song", u"/", true},
        {u"/", u"/", u"", u"/", u"/", false},
        {u"song.mp3", u"song.mp3", u".mp3", u"song", u"", true},
        {u".hidden", u".hidden", u".hidden", u"", u"", true},
    };
    for (const Case& c : cases) {
        const std::string what = rtl::Utf16ToUtf8(c.path);
        EXPECT_EQ(std::u16string(PathFindFileNameW(c.path)), c.name) << what;
        EXPECT_EQ(std::u16string(PathFindExtensionW(c.path)), c.extension) << what;
        EXPECT_EQ(After(PathRemoveExtensionW, c.path), c.withoutExtension) << what;
        // Copied here rather than through After, because the return value is checked along with
        // the edited buffer.
        WideChar buf[MAX_PATH];
        std::char_traits<char16_t>::copy(buf, c.path, std::char_traits<char16_t>::length(c.path) + 1);
        EXPECT_EQ(PathRemoveFileSpecW(buf) != 0, c.removed) << what;
        EXPECT_EQ(std::u16string(buf), c.folder) << what;
    }
    EXPECT_EQ(After(PathStripPathW, u"/music/a/song.mp3"), u"song.mp3");
}

TEST(ShellPaths, BuildingPathsWithinMaxPath) {
    WideChar buf[MAX_PATH] = u"/music";
    // "/music" is 6 units, so the slash goes to index 6 and the result points at the terminator,
    // index 7.
    EXPECT_EQ(PathAddBackslashW(buf), buf + 7);
    EXPECT_EQ(std::u16string(buf), u"/music/");
    EXPECT_EQ(PathAddBackslashW(buf), buf + 7); // only one
    // The leading slash neither restarts at the root nor doubles the separator.
    EXPECT_TRUE(PathAppendW(buf, u"/album"));
    EXPECT_EQ(std::u16string(buf), u"/music/album");
    EXPECT_TRUE(PathAppendW(buf, u"song.wav"));
    EXPECT_TRUE(PathRenameExtensionW(buf, u".flac"));
    EXPECT_EQ(std::u16string(buf), u"/music/album/song.flac");

    // Joined to "/m" this makes 2 + 1 + (MAX_PATH - 3) = MAX_PATH units, leaving no room for the
    // terminator.
    std::u16string longName(MAX_PATH - 3, u'x');
    std::char_traits<char16_t>::copy(buf, u"/m", 3);
    EXPECT_FALSE(PathAppendW(buf, longName.c_str())); // would not fit: unchanged
    EXPECT_EQ(std::u16string(buf), u"/m");
    // With its terminator this fills the buffer exactly, so not even one slash fits.
    std::u16string full(MAX_PATH - 1, u'y');
    std::char_traits<char16_t>::copy(buf, full.c_str(), full.size() + 1);
    EXPECT_EQ(PathAddBackslashW(buf), nullptr);
    EXPECT_FALSE(PathRenameExtensionW(buf, u".ext"));

    WideChar title[16];
    EXPECT_EQ(GetFileTitleW(u"/music/album/song.flac", title, 16), 0);
    EXPECT_EQ(std::u16string(title), u"song.flac");
    // "song.flac" is 9 units, plus one for the terminator.
    EXPECT_EQ(GetFileTitleW(u"/music/album/song.flac", title, 4), 10); // the size it needs
    EXPECT_EQ(GetFileTitleW(u"", title, 16), -1);
}

TEST(ShellPaths, ExistsAndFolders) {
    const auto dir = zolv::testing::MakeTempDir("paths");
    zolv::testing::WriteFileBytes(dir / "file.txt", "x");
    const std::u16string folder = rtl::Utf8ToUtf16(dir.string());
    const std::u16string file = rtl::Utf8ToUtf16((dir / "file.txt").string());
    EXPECT_TRUE(PathFileExistsW(folder.c_str()));
    EXPECT_TRUE(PathFileExistsW(file.c_str()));
    EXPECT_FALSE(PathFileExistsW((folder + u"/none").c_str()));
    // A folder gives 0x10, not 1, so callers must test for nonzero rather than compare with TRUE.
    EXPECT_EQ(PathIsDirectoryW(folder.c_str()), 0x10);
    EXPECT_EQ(PathIsDirectoryW(file.c_str()), 0);
}
