// The converter window's command line (switches, a list file in any encoding, plain lines), the
// row states of job statuses and the combo histories.

#include "tools/converter/ZOLVConverterCmdLine.h"
#include "tools/converter/ZOLVConverterCore.h"

#include "platform/rtl/UnicodeConv.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

namespace zt = zolv::testing;

namespace {

// Converts to UTF-8 in the same order, since std::string is what the tests compare and print in a
// failure.
std::vector<std::string> Names(const std::vector<UnicodeString>& files) {
    std::vector<std::string> out;
    for (const auto& f : files)
        out.push_back(rtl::Utf16ToUtf8(f));
    return out;
}

TEST(ConverterCommandLine, SwitchesAndPlainLines) {
    struct Case {
        const char16_t* text;
        bool hasOutPath;
        const char* outPath;
        std::vector<std::string> files;
    };
    // One parameter a line, blank lines skipped. Switches begin with - or / and match in either
    // case. A plain line counts beside an output folder but not after a file switch:
    // "-FILE=/a.flac" followed by "/b.flac" gives only the first.
    const Case cases[] = {
        {u"", false, "", {}},
        {u"\r\n  \r\n", false, "", {}},
        {u"/home/a b.flac\r\n/home/c.wav", false, "", {"/home/a b.flac", "/home/c.wav"}},
        // Only the folder: nothing is added.
        {u"-OutPath=/tmp/My Music", true, "/tmp/My Music", {}},
        {u"/outpath=/x\r\n/home/a.flac", true, "/x", {}},
        {u"/OutPath=/x\r\n-file=/home/one two.flac", true, "/x", {"/home/one two.flac"}},
        {u"-FILE=/a.flac\r\n/b.flac", false, "", {"/a.flac"}},
        // A path that starts like a switch is still a file.
        {u"/filesystem/a.flac", false, "", {"/filesystem/a.flac"}},
    };
    for (const Case& c : cases) {
        // Names the failing case by its text, as all cases share the same checks.
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.text));
        const TZOLVConverterCommandLine line = ZOLVParseConverterCommandLine(c.text);
        EXPECT_EQ(line.HasOutPath, c.hasOutPath);
        EXPECT_EQ(rtl::Utf16ToUtf8(line.OutPath), c.outPath);
        EXPECT_EQ(Names(line.Files), c.files);
    }
}

TEST(ConverterCommandLine, ListFileIsReadInItsEncoding) {
    const auto dir = zt::MakeTempDir("cmdline");
    // UTF-16 LE with its mark, CR LF lines.
    const std::u16string text = u"\uFEFF/m/\u00e9t\u00e9.flac\r\n\r\n/m/b.wav\r\n";
    // The string's memory is written as it is, two bytes a unit, which is UTF-16 LE on a
    // little-endian machine.
    zt::WriteFileBytes(dir / "list.txt",
                       std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    // The list file takes precedence: the file switch after it adds nothing.
    const auto line = ZOLVParseConverterCommandLine(
        u"-list=" + rtl::Utf8ToUtf16((dir / "list.txt").string()) + u"\r\n-file=/ignored.flac");
    // The mark is not part of the first name and the empty line gives no entry.
    EXPECT_EQ(Names(line.Files), (std::vector<std::string>{"/m/\xc3\xa9t\xc3\xa9.flac", "/m/b.wav"}));
    // A list file that does not exist gives no files and no exception.
    EXPECT_TRUE(ZOLVParseConverterCommandLine(u"-list=" + rtl::Utf8ToUtf16((dir / "none.txt").string()))
                    .Files.empty());
}

TEST(ConverterCommandLine, RowStatesAndHistories) {
    EXPECT_EQ(ZOLVRowStateForJobStatus(ZOLVJobFailed), ZOLVRowError);
    EXPECT_EQ(ZOLVRowStateForJobStatus(ZOLVJobDone), ZOLVRowDone);
    EXPECT_EQ(ZOLVRowStateForJobStatus(ZOLVJobStopped), ZOLVRowCancelled);
    // A busy source has not ended, so its row shows no result yet.
    EXPECT_EQ(ZOLVRowStateForJobStatus(ZOLVJobSourceBusy), ZOLVRowNone);

    // The second "2" keeps its old place and the empty text is not added, so 1 to 5 are held when
    // "6" comes; the oldest, "1", then drops out and five remain.
    std::vector<UnicodeString> history;
    for (const char16_t* t : {u"1", u"2", u"3", u"2", u"4", u"5", u"", u"6"})
        ZOLVHistoryAdd(history, t);
    EXPECT_EQ(Names(history), (std::vector<std::string>{"2", "3", "4", "5", "6"}));
}

} // namespace
