// Output names from templates and folders: a tag never adds or climbs a folder level, the
// template's own delimiters make folders, and a result that would leave its folder is refused.

#include "tools/converter/tests/ConverterTestSupport.h"

#include "runtime/foundation/VUX.FileUtils.h"

using namespace convtest;

namespace {

// Tags are cleaned before they meet the template, so a slash in the result can only come from the
// template's own text. Dot segments and empty segments between delimiters drop out too:
// "/%R/./%T/" becomes "Artist/x".
TEST(ConverterOutputNames, TagsLoseDelimitersAndTheTemplateMakesFolders) {
    struct Case {
        const char16_t* templ;
        const char16_t* artist;
        const char16_t* title;
        const char16_t* expected;
    };
    // In the second row "../../x" loses its two slashes and becomes the plain name "....x", so no
    // level is climbed. Two tags of ".." leave nothing, hence the empty name. The literal with
    // \x7F is split because a D right after it would be read as another hex digit.
    const Case cases[] = {
        {u"%R - %T", u"AC/DC", u"Back in Black", u"ACDC - Back in Black"},
        {u"%R - %T", u"../../x", u"y", u"....x - y"},
        {u"%R/%T", u"..", u"..", u""},
        {u"%R\\%T", u"A\\B",
         u"C\x01\x7F"
         u"D",
         u"AB/CD"},
        {u"%R/%T", u"Artist", u"Title", u"Artist/Title"},
        {u"../%R", u"Artist", u"x", u"Artist"},
        {u"/%R/./%T/", u"Artist", u"x", u"Artist/x"},
    };
    for (const Case& c : cases) {
        TNUQFileInfo info;
        info.SetArtist(c.artist);
        info.SetTitle(c.title);
        info.SetFileName(u"/music/a.flac");
        EXPECT_EQ(S(zolvconverter::FormatOutputName(c.templ, &info, 1)), S(c.expected)) << S(c.templ);
    }
}

TEST(ConverterOutputNames, ResultsOutsideTheFolderAreRefused) {
    struct Case {
        const char16_t* folder;
        const char16_t* path;
        bool inside;
    };
    // "/outer/a" begins with the text "/out" but lies in another folder. Dot segments and doubled
    // slashes are refused even where the path would resolve to a place inside, as "/out/./a"
    // would.
    const Case cases[] = {
        {u"/out", u"/out/a", true},     {u"/out/", u"/out/a/b", true}, {u"/out", u"/out/../a", false},
        {u"/out", u"/out/./a", false},  {u"/out", u"/outer/a", false}, {u"/out", u"/out/", false},
        {u"/out", u"/out//a", false},   {u"/", u"/a", false},          {u"", u"/a", false},
        {u"/out", u"/out/a/..", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zolvconverter::LiesInside(c.folder, c.path), c.inside) << S(c.folder) << " " << S(c.path);
}

TEST(ConverterOutputNames, MountPointIsWhereTheFileSystemChanges) {
    const fs::path dir = zolv::testing::MakeTempDir("mount");
    // /proc is a file system of its own on every Linux.
    EXPECT_EQ(S(zolvconverter::MountPointOf(u"/proc/self/status")), "/proc/");
    EXPECT_EQ(S(zolvconverter::MountPointOf(u"/")), "/");
    // Neither "missing" nor the file in it is created here, so the lookup must cope with a path
    // that does not exist.
    const UnicodeString mount = zolvconverter::MountPointOf(U(dir / "missing" / "file.flac"));
    EXPECT_EQ(U(dir).compare(0, mount.size(), mount), 0) << S(mount);
}

} // namespace
