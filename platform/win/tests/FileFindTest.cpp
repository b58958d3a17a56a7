/*
 * Exercises wildcard matching and directory listing through the Win32 find calls, run against real
 * folders. The mask table calls win::MatchMask directly and touches no disk; the other tests build
 * a folder, append a mask to its path and look at what the find handle yields. Find walks a handle
 * to its end and Join flattens the names, so one string comparison covers both the set of names
 * and their order. Error codes are read straight after the failing call, before another call can
 * replace them.
 */
#include "platform/win/FileFind.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/FileInfo.h"
#include "platform/win/Files.h"
#include "platform/win/NativePath.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// FindFirstFileW already fills d with the first entry, hence the do-while: a plain while would
// lose it. A failed first call gives an empty list, so callers that need the error code call
// FindFirstFileW themselves.
std::vector<std::string> Find(const fs::path& dir, const char16_t* mask) {
    UnicodeString pattern = rtl::Utf8ToUtf16(dir.string() + "/") + mask;
    std::vector<std::string> names;
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW(pattern.c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return names;
    do
        names.push_back(rtl::Utf16ToUtf8(d.cFileName));
    while (FindNextFileW(h, &d));
    // Tells a normal end of the listing from a broken one; read before FindClose, which may change
    // the code.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
}

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v)
        s += x + ",";
    return s;
}

} // namespace

// "*.*" also takes a name without a dot, and "name.*" takes bare "name". "?" needs exactly one
// character. In "*a*b*c" on "xxaybzzc" the stars take "xx", "y" and "zz".
TEST(FileFind, MasksMatchIgnoringCase) {
    struct Case {
        const char16_t* mask;
        const char16_t* name;
        bool match;
    } cases[] = {
        {u"*.mp3", u"Song.MP3", true},
        {u"*.mp3", u"song.mp3x", false},
        {u"*.*", u"README", true},
        {u"a?c", u"ABC", true},
        {u"a?c", u"ac", false},
        {u"*a*b*c", u"xxaybzzc", true},
        {u"*a*b*c", u"xxaybzz", false},
        {u"name.*", u"name", true},
        {u"name.*", u"name.txt", true},
        {u"Ä*", u"äpfel", true},
        {u"***x", u"x", true},
        {u"x", u"X", true},
        {u"*.tar.gz", u"a.TAR.gz", true},
        {u"?", u"", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(win::MatchMask(c.mask, c.name), c.match)
            << rtl::Utf16ToUtf8(c.mask) << " ~ " << rtl::Utf16ToUtf8(c.name);
}

TEST(FileFind, ListsEntriesSortedWithAttributesAndSizes) {
    auto dir = zolv::testing::MakeTempDir();
    zolv::testing::WriteFileBytes(dir / "b.MP3", std::string(1234, 'x'));
    zolv::testing::WriteFileBytes(dir / "A.mp3", "");
    zolv::testing::WriteFileBytes(dir / "c.ogg", "");
    zolv::testing::WriteFileBytes(dir / ".hidden.mp3", "h");
    fs::create_directory(dir / "Folder.mp3");
    std::string bad = "bad\xff.mp3"; // not UTF-8: found and reported under an escape that maps back
    zolv::testing::WriteFileBytes(dir / bad, "");
    ::symlink("nowhere", (dir / "broken.mp3").c_str());

    // The order ignores case: "Folder" comes after "broken", and "b.MP3" before "bad" because "."
    // sorts below "a".
    EXPECT_EQ(Join(Find(dir, u"*.mp3")), ".hidden.mp3,A.mp3,b.MP3,bad\xff.mp3,broken.mp3,Folder.mp3,");
    EXPECT_EQ(Join(Find(dir, u"*")), ".,..,.hidden.mp3,A.mp3,b.MP3,bad\xff.mp3,broken.mp3,c.ogg,Folder.mp3,");

    WIN32_FIND_DATAW d;
    UnicodeString pattern = rtl::Utf8ToUtf16((dir / "B.mp3").string()); // a name as mask: any case
    HANDLE h = FindFirstFileW(pattern.c_str(), &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(UnicodeString(d.cFileName), u"b.MP3");
    EXPECT_EQ(d.nFileSizeLow, 1234u);
    EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_NE(win::FileTimeToU64(d.ftLastWriteTime), 0u);
    FindClose(h);
    // The handle is already closed, so the second close has to report failure.
    EXPECT_EQ(FindClose(h), 0);

    // Each lookup refills the outer d, so the attributes are returned by value before the next
    // call overwrites them.
    auto attrsOf = [&](const char16_t* name) {
        HANDLE f = FindFirstFileW((rtl::Utf8ToUtf16(dir.string() + "/") + name).c_str(), &d);
        EXPECT_NE(f, INVALID_HANDLE_VALUE) << rtl::Utf16ToUtf8(name);
        FindClose(f);
        return d.dwFileAttributes;
    };
    EXPECT_EQ(attrsOf(u"Folder.mp3"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(attrsOf(u".hidden.mp3"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    // A bit test, not equality: other attributes may accompany the system bit on a dangling link.
    EXPECT_TRUE(attrsOf(u"broken.mp3") & FILE_ATTRIBUTE_SYSTEM);
}

TEST(FileFind, NoMatchAndMissingFolder) {
    auto dir = zolv::testing::MakeTempDir();
    WIN32_FIND_DATAW d;
    UnicodeString none = rtl::Utf8ToUtf16(dir.string() + "/*.flac");
    EXPECT_EQ(FindFirstFileW(none.c_str(), &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    UnicodeString missing = rtl::Utf8ToUtf16(dir.string() + "/nope/*");
    EXPECT_EQ(FindFirstFileW(missing.c_str(), &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // With nothing after the slash there is no mask to match; just the failure is checked here,
    // not its code.
    UnicodeString trailing = rtl::Utf8ToUtf16(dir.string() + "/");
    EXPECT_EQ(FindFirstFileW(trailing.c_str(), &d), INVALID_HANDLE_VALUE);
}
