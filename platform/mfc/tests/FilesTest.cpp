/*
 * Checks the file classes against real files in a temporary folder: text lines through CStdioFile,
 * bytes, positions and failures through CFile, and name patterns through CFileFind. The test
 * helpers make the input files and read the written text back as raw bytes, so an error shared by
 * the reading and the writing side would still show. Paths are built as UTF-8 and pass through
 * rtl::Utf8ToUtf16, because the classes take UTF-16.
 */
#include "platform/mfc/AfxFile.h"

#include "platform/rtl/UnicodeConv.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

using zolv::testing::ReadFileBytes;
using zolv::testing::WriteFileBytes;

namespace {

// Lays out UTF-16 units low byte first, as they stand in the file: U+FEFF becomes FF FE, and a
// character above U+FFFF becomes two units, four bytes.
std::string Le(std::u16string_view s) {
    std::string b;
    for (char16_t c : s)
        b += {char(c & 0xFF), char(c >> 8)};
    return b;
}

} // namespace

TEST(CStdioFile, ReadsAndWritesUtf16LinesThatOtherToolsRead) {
    ZOLV_REQUIRE_TOOL("iconv");
    const auto dir = zolv::testing::MakeTempDir("mfc");
    const auto in = dir / "lyric.lrc";
    WriteFileBytes(in, Le(u"\uFEFF[ti:歌]\r\n[00:01.00]first \U0001D11E\r\n\r\nlast\nend"));
    CStdioFile f;
    ASSERT_TRUE(f.Open(rtl::Utf8ToUtf16(in.string()).c_str(), CFile::modeRead | CFile::typeText));
    std::vector<std::u16string> lines;
    CString line;
    // Both "\r\n" and a lone "\n" end a line and are cut off. The empty line comes back as an
    // empty string, and "end" is still delivered although no line end follows it.
    while (f.ReadString(line))
        lines.push_back(line.Str());
    EXPECT_EQ(lines,
              (std::vector<std::u16string>{u"[ti:歌]", u"[00:01.00]first \U0001D11E", u"", u"last", u"end"}));
    f.Close();

    const auto out = dir / "written.lrc";
    CStdioFile w(rtl::Utf8ToUtf16(out.string()).c_str(),
                 CFile::modeCreate | CFile::modeWrite | CFile::typeText);
    const WideChar mark = 0xFEFF;
    // The byte order mark goes in by hand as one unit of two bytes. The expected bytes hold it
    // once, so a mark added by the class would fail the comparison.
    w.Write(&mark, 2);
    w.WriteString(u"[ar:Ärger]\n[00:02.50]zwei \U0001D11E\n");
    w.Close();
    EXPECT_EQ(ReadFileBytes(out), Le(u"\uFEFF[ar:Ärger]\r\n[00:02.50]zwei \U0001D11E\r\n"));
    // Told just "UTF-16", iconv takes the byte order from the mark and drops it, so the expected
    // text starts at "[ar:".
    EXPECT_EQ(zolv::testing::ToolOutput({"iconv", "-f", "UTF-16", "-t", "UTF-8", out.string()}),
              "[ar:Ärger]\r\n[00:02.50]zwei \U0001D11E\r\n");
}

TEST(CFile, ReadsWritesSeeksAndExplainsFailures) {
    const auto dir = zolv::testing::MakeTempDir("mfc");
    const std::u16string path = rtl::Utf8ToUtf16((dir / "data.bin").string());
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyWrite);
        EXPECT_EQ(f.GetShareMode(), UINT(CFile::shareDenyWrite));
        f.Write("0123456789", 10);
        EXPECT_EQ(f.GetLength(), 10u);
        // Four back from the end of ten bytes is position 6, so the read of 8 below gets the 4
        // bytes that are left.
        EXPECT_EQ(f.Seek(-4, CFile::end), 6u);
        char buf[8] = {};
        EXPECT_EQ(f.Read(buf, 8), 4u);
        EXPECT_EQ(std::string(buf, 4), "6789");
        // The read left the position at 10; cutting the file to 5 bytes has to bring it to the new
        // end.
        f.SetLength(5);
        EXPECT_EQ(f.GetPosition(), 5u);
        EXPECT_EQ(f.GetFileName(), CString(u"data.bin"));
    }
    CFileStatus st;
    ASSERT_TRUE(CFile::GetStatus(path.c_str(), st));
    EXPECT_EQ(st.m_size, 5u);

    // A missing folder: the cause and the system's text.
    const std::u16string missing = rtl::Utf8ToUtf16((dir / "no-such-folder" / "x.lrc").string());
    CFileException e;
    CFile f;
    EXPECT_FALSE(f.Open(missing.c_str(), CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::badPath);
    EXPECT_EQ(DWORD(e.m_lOsError), ERROR_PATH_NOT_FOUND);
    WideChar text[256];
    EXPECT_TRUE(e.GetErrorMessage(text, 256));
    EXPECT_EQ(std::u16string(text), u"The system cannot find the path specified.");
    // A buffer of 11 units has room for 10 and the terminator, so the message is cut after "The
    // system" and the call still succeeds.
    EXPECT_TRUE(e.GetErrorMessage(text, 11));
    EXPECT_EQ(std::u16string(text), u"The system");
    try {
        CFile thrown(missing.c_str(), CFile::modeRead);
        ADD_FAILURE() << "opened";
    } catch (CFileException* thrown) {
        EXPECT_EQ(thrown->m_cause, CFileException::badPath);
        EXPECT_EQ(thrown->m_strFileName, missing);
        // The exception is thrown as a pointer, so whoever catches it has to free it.
        thrown->Delete();
    }
}

TEST(CFileFind, StepsThroughTheMatches) {
    const auto dir = zolv::testing::MakeTempDir("mfc");
    WriteFileBytes(dir / "a.lrc", "x");
    WriteFileBytes(dir / "b.LRC", "yy");
    WriteFileBytes(dir / "c.txt", "z");
    CFileFind find;
    ASSERT_TRUE(find.FindFile(rtl::Utf8ToUtf16((dir / "*.lrc").string()).c_str()));
    std::vector<std::u16string> names;
    BOOL more = TRUE;
    while (more) {
        // The result tells whether another match follows, not whether this one is valid: the last
        // match comes with FALSE. The name is therefore read after each call, before the loop
        // tests `more`.
        more = find.FindNextFile();
        names.push_back(find.GetFileName().Str());
        EXPECT_EQ(find.GetFilePath(), CString(rtl::Utf8ToUtf16((dir / names.back()).string())));
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a.lrc", u"b.LRC"}));
    // The finder still stands on the last match, b.LRC, whose title is the name without its
    // extension and whose size is 2 bytes.
    EXPECT_EQ(find.GetFileTitle(), CString(u"b"));
    EXPECT_EQ(find.GetLength(), 2u);
    EXPECT_FALSE(find.FindFile(rtl::Utf8ToUtf16((dir / "*.none").string()).c_str()));
}
