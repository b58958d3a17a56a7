// The statistics page of a library the sqlite3 tool filled, against a golden page: counts, play
// times, top lists with their ties and the value "<script>" escaped; an empty library; the page
// file itself (UTF-8 without BOM, mode 0600).

#include "tools/library/ZOLVLib.Report.h"

#include "platform/rtl/Streams.h"
#include "tools/library/mediagrid/tests/LibraryTestSupport.h"

#include <sys/stat.h>

namespace librarytest {
namespace {

class Report : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        ZOLV_REQUIRE_TOOL("sqlite3");
    }
    void Fill(const std::string& inserts) {
        Close();
        Sql("BEGIN;" + inserts + "COMMIT;");
        Open();
    }
    std::string Page(const UnicodeString& title) {
        TMemoryStream stream;
        TZOLVLibReport(library).Build(&stream, title);
        return std::string(static_cast<const char*>(stream.Memory()), std::size_t(stream.Size()));
    }
};

// Every count, sum and list of the page has a case here: the same artist under two albums, an
// empty artist, a tie of two artists (Alpha 5, Beta 2 + 3), 21 played genres of which the two
// smallest tie (G03 and G07, one play each), a file never played.
const char* const kFixture =
    "INSERT INTO MediaBase(sName, sArtist, sAlbum, sGenre, sDate, iPlayCount, iDuration) VALUES"
    "('/m/01', 'Alpha', 'One', 'G01', '2001', 5, 60000),"
    "('/m/02', 'Beta', 'Two', 'G02', '2001', 2, 90000),"
    "('/m/03', 'Beta', 'Three', 'G02', '2002', 3, 30000),"
    "('/m/04', '<script>alert(\"x\")</script>', 'A & B', 'G04', '2003', 7, 1000),"
    "('/m/05', '', '', 'G05', '', 4, 3600000),"
    "('/m/06', 'Unplayed', 'Four', 'G06', '2004', 0, 86400000),"
    "('/m/07', 'alpha', 'One', 'G07', '2001', 1, 2000),"
    "('/m/08', 'Gamma', 'Five', 'G08', '2005', 8, 2000),"
    "('/m/09', 'Gamma', 'Five', 'G09', '2005', 9, 2000),"
    "('/m/10', 'Delta', 'Six', 'G10', '2006', 10, 1000),"
    "('/m/11', 'Delta', 'Six', 'G11', '2006', 11, 1000),"
    "('/m/12', 'Eps', 'Seven', 'G12', '2007', 12, 1000),"
    "('/m/13', 'Eps', 'Seven', 'G13', '2007', 13, 1000),"
    "('/m/14', 'Zeta', 'Eight', 'G14', '2008', 14, 1000),"
    "('/m/15', 'Zeta', 'Eight', 'G15', '2008', 15, 1000),"
    "('/m/16', 'Eta', 'Nine', 'G16', '2009', 16, 1000),"
    "('/m/17', 'Eta', 'Nine', 'G17', '2009', 17, 1000),"
    "('/m/18', 'Theta', 'Ten', 'G18', '2010', 18, 1000),"
    "('/m/19', 'Theta', 'Ten', 'G19', '2010', 19, 1000),"
    "('/m/20', 'Iota', 'Eleven', 'G20', '2011', 20, 1000),"
    "('/m/21', 'Iota', 'Eleven', 'G21', '2011', 21, 1000),"
    "('/m/22', 'Kappa', 'Twelve', 'G03', '2012', 1, 1000),"
    "('/m/23', 'Lambda', 'Twelve', 'G22', '2012', 6, 1000);";

TEST_F(Report, ThePageOfAFixtureLibraryIsTheGoldenOne) {
    Fill(kFixture);
    const std::string page = Page(u"Library <Browser>");
    const std::string golden =
        zolv::testing::ReadFileBytes(fs::path(ZOLV_TEST_SOURCE_DIR) / "data" / "report.html");
    if (page != golden) zolv::testing::WriteFileBytes(folder / "report.html", page);
    EXPECT_EQ(page, golden) << "the page is in " << (folder / "report.html").string();

    // What the golden page shows, said once more where a reader looks for it.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("&lt;unknown&gt;"), std::string::npos);
    EXPECT_NE(page.find("<title>Library &lt;Browser&gt;</title>"), std::string::npos);
    EXPECT_EQ(page.find("G03"), std::string::npos) << "the earlier of the tied smallest is dropped";
    EXPECT_NE(page.find("G07"), std::string::npos);
    EXPECT_LT(page.find(". Beta<"), page.find(". Alpha<")) << "of equal play counts the later ranks first";
}

TEST_F(Report, AnEmptyLibraryCountsNothingAndListsOnlyTheHeaders) {
    const std::string page = Page(u"Empty");
    EXPECT_NE(page.find("<td>Albums</td>\r\n<td align=\"center\">0</td>\r\n<td align=\"center\">0</td>"),
              std::string::npos);
    EXPECT_EQ(page.find(". "), std::string::npos) << "no ranked row";
    EXPECT_EQ(page.substr(page.size() - 7), "</html>");
}

TEST_F(Report, ThePageFileIsPrivateUtf8WithoutAByteOrderMark) {
    Fill("INSERT INTO MediaBase(sName, sArtist, iPlayCount, iDuration) VALUES('/m/a', 'Ünïcode', 1, 1000);");
    const UnicodeString name = TZOLVLibReport(library).BuildToTempFile(u"Title");
    ASSERT_FALSE(name.empty());
    const std::string file = N(name);
    EXPECT_EQ(file.substr(file.size() - 5), ".html");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string bytes = zolv::testing::ReadFileBytes(file);
    EXPECT_EQ(bytes.rfind("<!DOCTYPE html PUBLIC", 0), 0u);
    EXPECT_NE(bytes.find("1. \xC3\x9Cn\xC3\xAF"
                         "code"),
              std::string::npos);
    fs::remove(file);
}

} // namespace
} // namespace librarytest
