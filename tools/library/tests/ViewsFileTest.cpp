// The views file: its bytes as laid out (a file assembled by hand here loads, an empty list saves
// the 38-byte header), the default views with the committed icons round-tripping byte for byte,
// hostile files (cut, huge counts, wrong header) giving the records read so far, and saves that
// replace the file atomically.

#include "tools/library/ZOLVLib.DataViews.h"
#include "tools/library/mediagrid/ZOLVMediaGridTree.h"

#include "platform/rtl/UnicodeConv.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
namespace fs = std::filesystem;

// Assembles views files byte by byte, independently of the code under test, and compares them with
// what the view list loads and saves. A file is a header string, a 32-bit count and then the
// records, each a caption, a bitmap file and a field list; a string is its length in 16-bit units
// followed by the units, low byte first. The list is tested in memory and through real files in
// temporary folders. The last test leaves the file format and drives the folder view's drops, with
// callbacks standing in for the send-to service and the name prompt.
std::string Str(const std::u16string& s) {
    std::string out;
    out += char(s.size() & 0xFF);
    out += char(s.size() >> 8);
    for (char16_t c : s) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

// Low byte first. The cast to unsigned gives negative numbers their two's complement bytes, so -5
// becomes FB FF FF FF, which the negative count below relies on.
std::string I32(std::int32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[std::size_t(i)] = char((std::uint32_t(v) >> (8 * i)) & 0xFF);
    return out;
}

// A 2 x 1 24-bit BMP: blue, red.
std::string TinyBmp() {
    // Pixels are stored blue, green, red, and a row is padded to a multiple of four: 2 x 3 = 6
    // bytes become 8. The length is passed because the literal holds zero bytes that would
    // otherwise end it.
    std::string pixels = std::string("\xFF\x00\x00\x00\x00\xFF\x00\x00", 8);
    std::string info = I32(40) + I32(2) + I32(1) + std::string("\x01\x00\x18\x00", 4) + I32(0) +
                       I32(std::int32_t(pixels.size())) + I32(2835) + I32(2835) + I32(0) + I32(0);
    // The size field says 14 + 40 + 8 = 62, the whole file, and the pixels start at 54, behind
    // both headers. The size matters here beyond the picture, since a record has no other length
    // for its icon.
    const std::string file = "BM" + I32(14 + 40 + std::int32_t(pixels.size())) + I32(0) + I32(54);
    return file + info + pixels;
}

// 2 bytes of length, 16 units of 2 bytes and 4 bytes of count make 38, with the count at offset
// 34. The tests below cut and compare at these offsets.
std::string Header(std::int32_t count) {
    return Str(u"ZOLVLibGroupList") + I32(count);
}

// Nothing separates the bitmap from the field list: a reader finds where the fields begin only
// through the size inside the bitmap's own header.
std::string Record(const std::u16string& caption, const std::string& bmp, const std::u16string& fields) {
    return Str(caption) + bmp + Str(fields);
}

// Binary, so that line ends inside the data stay as they are. A file that cannot be opened reads
// as an empty string.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<UnicodeString> Names(const TZOLVAudioLibraryDataViewList& views) {
    std::vector<UnicodeString> names;
    for (Integer i = 0; i < views.Count(); ++i)
        names.push_back(views.Item(i)->GetName());
    return names;
}

} // namespace

TEST(ViewsFile, EmptyListSavesTheHeaderWithACountOfZero) {
    TZOLVAudioLibraryDataViewList views;
    views.AddFileView(); // never saved
    const std::string expected = Header(0);
    ASSERT_EQ(expected.size(), 38u);
    EXPECT_EQ(views.SaveToBytes(), expected);

    const fs::path dir = zolv::testing::MakeTempDir("views");
    const fs::path file = dir / "ZOLV3-DataViews.db";
    ASSERT_TRUE(views.SaveToFile(rtl::Utf8ToUtf16(file.string())));
    EXPECT_EQ(ReadFile(file), expected);
}

TEST(ViewsFile, FileAssembledByHandLoads) {
    const std::string bmp = TinyBmp();
    // The second icon is 20 bytes long and says so in its size field, though its content is no
    // picture. The reader can thus step over it and still find "sArtist" behind it.
    const std::string bytes = Header(2) + Record(u"Genre - Year", bmp, u"sGenre\r\nsDate\r\n") +
                              Record(u"Broken icon", "BM" + I32(20) + std::string(14, 'x'), u"sArtist\r\n");
    TZOLVAudioLibraryDataViewList views;
    // Added first, so it holds index 0 and the loaded user views begin at 1; it also shows that
    // loading leaves this view in place.
    views.AddFileView();
    views.LoadFromBytes(bytes);
    ASSERT_EQ(views.Count(), 3);
    TZOLVAudioLibraryGroupFilter* first = views.Item(1)->GetFilter();
    ASSERT_TRUE(first);
    EXPECT_TRUE(views.Item(1)->UserView);
    EXPECT_EQ(first->Caption, u"Genre - Year");
    // The stored list ends with a line break, which must not produce an empty third field.
    EXPECT_EQ(first->Fields, (std::vector<UnicodeString>{u"sGenre", u"sDate"}));
    EXPECT_EQ(first->IconData(), bmp);
    EXPECT_EQ(first->Icon().Width(), 2);
    // An icon that does not decode shows, and is stored as, the no-glyph picture.
    TZOLVAudioLibraryGroupFilter* second = views.Item(2)->GetFilter();
    EXPECT_EQ(second->Fields, (std::vector<UnicodeString>{u"sArtist"}));
    EXPECT_TRUE(second->IconData() == AudioLibResourceBitmapFile(u"MEDIAGRID_NOGLYPH"));
    EXPECT_FALSE(second->Icon().Empty());
    // Saving writes the same records back (the broken icon as the no-glyph picture).
    EXPECT_EQ(views.SaveToBytes().substr(0, 38 + Record(u"Genre - Year", bmp, u"sGenre\r\nsDate\r\n").size()),
              bytes.substr(0, 38 + Record(u"Genre - Year", bmp, u"sGenre\r\nsDate\r\n").size()));
    // Loading again replaces the user views instead of adding to them.
    views.LoadFromBytes(bytes);
    EXPECT_EQ(views.Count(), 3);
}

TEST(ViewsFile, DefaultViewsRoundTripWithTheirIconBytes) {
    TZOLVAudioLibraryDataViewList views;
    views.AddDefaultViews(nullptr);
    ASSERT_EQ(views.Count(), 4);
    const char* files[] = {"MediaGridGroupAlbum.bmp", "MediaGridGroupArtist.bmp", "MediaGridGroupDate.bmp",
                           "MediaGridGroupGenre.bmp"};
    const std::vector<std::vector<UnicodeString>> fields = {{u"sAlbum"},
                                                            {u"sAlbumArtist", u"sAlbum"},
                                                            {u"sDate", u"sAlbumArtist", u"sAlbum"},
                                                            {u"sGenre", u"sAlbumArtist", u"sAlbum"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(files[i]);
        // The icon bytes held by each default view must equal the bitmap file in the source tree,
        // not just show the same picture. The files and the field lists above follow the order of
        // the default views.
        const fs::path committed = fs::path(ZOLV_TEST_SOURCE_DIR_MEDIAGRID) / ".." / "res" / files[i];
        EXPECT_TRUE(views.Item(i)->GetFilter()->IconData() == ReadFile(committed));
        EXPECT_EQ(views.Item(i)->GetFilter()->Fields, fields[std::size_t(i)]);
    }
    const fs::path dir = zolv::testing::MakeTempDir("views");
    const UnicodeString file = rtl::Utf8ToUtf16((dir / "ZOLV3-DataViews.db").string());
    ASSERT_TRUE(views.SaveToFile(file));
    const std::string saved = ReadFile(dir / "ZOLV3-DataViews.db");
    // The count field of the header, four bytes at offset 34.
    EXPECT_EQ(saved.substr(34, 4), I32(4));

    TZOLVAudioLibraryDataViewList loaded;
    loaded.LoadFromFile(file);
    ASSERT_EQ(loaded.Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(loaded.Item(i)->GetFilter()->IconData() == views.Item(i)->GetFilter()->IconData());
    EXPECT_TRUE(loaded.SaveToBytes() == saved);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(ViewsFile, HostileFilesGiveTheRecordsReadSoFar) {
    const std::string bmp = TinyBmp();
    const std::string a = Record(u"A", bmp, u"sAlbum\r\n"), b = Record(u"B", bmp, u"sGenre\r\n");
    struct TCase {
        const char* what;
        std::string bytes;
        std::vector<UnicodeString> names;
    };
    // Record a takes 4 + 62 + 18 = 84 bytes, so the second record starts at 122. Ten bytes more
    // leave its caption and six bytes of its icon, "BM" and the size, while the announced 62 are
    // not there.
    const std::string whole = Header(2) + a + b;
    // A cut at 39 leaves one byte of the caption's length, and one at 36 leaves half the count.
    // The count is an upper limit, not a promise: a huge one ends with the data, one below the
    // records stops early, and a negative one reads nothing. An icon size of 3 is less than the 14
    // bytes of the bitmap's file header, and a record refused in this way is not listed. The
    // header string is compared without regard to case.
    const TCase cases[] = {
        {"whole", whole, {u"A", u"B"}},
        {"cut in the second record's icon", whole.substr(0, 38 + a.size() + 10), {u"A"}},
        {"cut in the first caption", whole.substr(0, 39), {}},
        {"cut in the count", whole.substr(0, 36), {}},
        {"huge count", Header(0x7FFFFFFF) + a + b, {u"A", u"B"}},
        {"negative count", Header(-5) + a, {}},
        {"count below the records", Header(1) + a + b, {u"A"}},
        {"caption length beyond the file", Header(1) + std::string("\xFF\xFF", 2) + "ab", {}},
        {"icon size beyond the file", Header(1) + Str(u"A") + "BM" + I32(0x7FFFFFF0) + I32(0) + I32(54), {}},
        {"icon size below its header",
         Header(1) + Str(u"A") + "BM" + I32(3) + I32(0) + I32(54) + Str(u"x"),
         {}},
        {"header in other case", Str(u"zolvlibgrouplist") + I32(1) + a, {u"A"}},
        {"wrong header", Str(u"ZOLVLibGroupLisX") + I32(1) + a, {}},
        {"empty", "", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TZOLVAudioLibraryDataViewList views;
        views.LoadFromBytes(c.bytes);
        EXPECT_EQ(Names(views), c.names);
    }
}

TEST(ViewsFile, FileThatCannotBeWrittenLeavesTheOldOne) {
    const fs::path dir = zolv::testing::MakeTempDir("views");
    const fs::path file = dir / "ZOLV3-DataViews.db";
    TZOLVAudioLibraryDataViewList views;
    views.AddDefaultViews(nullptr);
    ASSERT_TRUE(views.SaveToFile(rtl::Utf8ToUtf16(file.string())));
    const std::string before = ReadFile(file);
    // A missing folder: nothing is written, nothing reported but the result.
    TZOLVAudioLibraryDataViewList empty;
    EXPECT_FALSE(empty.SaveToFile(rtl::Utf8ToUtf16((dir / "missing" / "ZOLV3-DataViews.db").string())));
    EXPECT_TRUE(ReadFile(file) == before);
    // A file that is no views file loads no user views (and makes no defaults).
    zolv::testing::WriteFileBytes(file, "not a views file");
    // The list still holds the four default views from above, so a count of 0 shows that a refused
    // file also clears what was there.
    views.LoadFromFile(rtl::Utf8ToUtf16(file.string()));
    EXPECT_EQ(views.Count(), 0);
}

// Files dropped on a folder of the folder view go to that folder (or a new one below it, whose
// name cannot lead elsewhere) by the send-to service, moved with Shift or Alt.
TEST(FolderView, DropsGoIntoTheNodesFolder) {
    TZOLVMediaGridDataTreeNode root(nullptr, {}, {});
    // Folder paths are joined from the names along the branch. The second branch starts at "/",
    // where the join must give "/home/" and not a doubled slash.
    TZOLVMediaGridDataTreeNode* music = root.FindOrAddChild(u"/mnt/usb")->FindOrAddChild(u"Music");
    TZOLVMediaGridDataTreeNode* top = root.FindOrAddChild(u"/")->FindOrAddChild(u"home");
    TZOLVAudioLibraryFileDataView view;
    std::vector<std::pair<UnicodeString, bool>> sent;
    view.SendFiles = [&](const UnicodeString& folder, const std::vector<UnicodeString>& files, bool move) {
        EXPECT_EQ(files, (std::vector<UnicodeString>{u"/x/a.mp3"}));
        sent.emplace_back(folder, move);
        return true;
    };
    UnicodeString answer;
    bool answered = true;
    // Plays the user at the prompt: the loop sets the name typed and whether the prompt was
    // confirmed before each drop.
    view.AskFolderName = [&](UnicodeString& name) {
        name = answer;
        return answered;
    };
    const std::vector<UnicodeString> files{u"/x/a.mp3"};
    // In a typed name the slashes become underscores, so "../../etc" turns into one folder named
    // ".._.._etc" below Music. A plain ".." has no slash to replace and is refused, as are a
    // cancelled prompt and a drop on no node.
    struct {
        TZOLVMediaGridDataTreeNode* node;
        bool newFolder, move;
        const char16_t* answer;
        bool answered;
        const char16_t* target; // null: nothing sent
    } const cases[] = {
        {music, false, false, u"", true, u"/mnt/usb/Music/"},
        {top, false, true, u"", true, u"/home/"},
        {music, true, false, u"Live", true, u"/mnt/usb/Music/Live/"},
        {music, true, true, u"../../etc", true, u"/mnt/usb/Music/.._.._etc/"},
        {music, true, false, u"..", true, nullptr},
        {music, true, false, u"Live", false, nullptr},
        {nullptr, false, false, u"", true, nullptr},
    };
    for (const auto& c : cases) {
        sent.clear();
        answer = c.answer;
        answered = c.answered;
        view.DropFilesOnNode(c.node, c.newFolder, files, c.move);
        if (!c.target) {
            EXPECT_TRUE(sent.empty()) << rtl::Utf16ToUtf8(c.answer);
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, c.target);
        EXPECT_EQ(sent[0].second, c.move);
    }
    // Starts false so that the check below proves CanDropOnNode set it: a folder node also offers
    // a new folder below it.
    bool newFolder = false;
    EXPECT_TRUE(view.CanDropOnNode(music, newFolder));
    EXPECT_TRUE(newFolder);
    EXPECT_FALSE(view.CanDropOnNode(nullptr, newFolder));
    EXPECT_EQ(view.GetDropHint(music, {}, false), u"Add to \"Music\"");
    EXPECT_EQ(view.GetDropHint(music, TShiftState{ssShift}, true), u"Move to \"Music\\<New Folder>\"");
}
