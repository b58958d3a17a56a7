/*
 * Runs the Windows-style INI functions on files in temporary folders and compares the returned
 * text and counts, or the exact bytes left on disk. Reading covers name matching, trimming, quotes
 * and buffers that are too small. Writing covers which lines may change, which line ends and
 * encoding new lines get, and what is left when a write fails or its process is killed. Batched
 * writes can be read back before the file itself is replaced.
 */
#include "platform/win/PrivateProfile.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/UnicodeConv.h"

#include "testing/TestSupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using zolv::testing::ReadFileBytes;
using zolv::testing::WriteFileBytes;

std::u16string W(const std::filesystem::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

// A list of terminated strings as one text, terminators shown as '|'.
std::u16string Shown(const WideChar* buf, DWORD count) {
    // The returned count leaves out the last terminator, so one more character is taken to show
    // it. "X=1" listed as a section returns 4 and shows as "X=1||".
    std::u16string s(buf, count + 1);
    for (auto& c : s)
        if (c == 0) c = u'|';
    return s;
}

// The expected lists and lengths below depend on these exact lines, among them the blanks around
// keys and values, the second section whose name differs only in case, and the last line without a
// line end.
const char kReadFile[] = "; a comment\r\n"
                         "[Main]\r\n"
                         "  Key1 = value one  \r\n"
                         "key2=\"quoted\"\r\n"
                         "Key3='single'\r\n"
                         "Mixed=\"half'\r\n"
                         "NoEquals\r\n"
                         "Empty=\r\n"
                         "Num= -42abc\r\n"
                         "NoDigits=abc\r\n"
                         ";Hidden=1\r\n"
                         "[ main ]\r\n"
                         "Key1=second section of the same name\r\n"
                         "[Other]\r\n"
                         "X=1";

} // namespace

TEST(PrivateProfile, ReadsByThePlatformsRules) {
    const auto dir = zolv::testing::MakeTempDir("ini");
    const std::u16string file = W(dir / "read.ini");
    WriteFileBytes(dir / "read.ini", kReadFile);
    // The result counts characters without the terminator: "value one" gives 9, and with size 4 it
    // is cut to "val" and gives 3. A default loses its trailing blanks as well, so "def  " comes
    // back as "def".
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* def;
        DWORD size;
        std::u16string text;
        DWORD result;
    } cases[] = {
        {u"Main", u"KEY1", u"-", 64, u"value one", 9},
        {u" main\t", u"key1 ", u"-", 64, u"value one", 9}, // the first section of the name
        {u"Main", u"key2", u"-", 64, u"quoted", 6},
        {u"Main", u"Key3", u"-", 64, u"single", 6},
        {u"Main", u"Mixed", u"-", 64, u"\"half'", 6}, // quotes that do not match stay
        {u"Main", u"Empty", u"dflt", 64, u"", 0},     // present: no default
        {u"Main", u"NoEquals", u"dflt", 64, u"", 0},
        {u"Main", u"Hidden", u"dflt", 64, u"dflt", 4}, // comments are no keys
        {u"Main", u"missing", u"def  ", 64, u"def", 3},
        {u"Nowhere", u"k", u"d", 64, u"d", 1},
        {u"Main", u"Key1", u"-", 4, u"val", 3}, // cut: size - 1
        {u"Main", u"Key1", u"-", 1, u"", 0},
        {u"Other", u"X", u"-", 64, u"1", 1}, // a last line without its end
    };
    for (const Case& c : cases) {
        // The size passed may be smaller than this buffer but never larger, so no case may ask for
        // more than 64.
        WideChar buf[64] = {};
        DWORD n = GetPrivateProfileStringW(c.section, c.key, c.def, buf, c.size, file.c_str());
        EXPECT_EQ(n, c.result) << rtl::Utf16ToUtf8(c.key);
        EXPECT_EQ(std::u16string(buf), c.text) << rtl::Utf16ToUtf8(c.key);
    }
    WideChar buf[256];
    // A null key lists the keys of the first matching section. A line without an equals sign
    // counts as a key, a comment line does not, and Key1 of the second section is not added.
    DWORD n = GetPrivateProfileStringW(u"main", nullptr, u"", buf, 256, file.c_str());
    EXPECT_EQ(Shown(buf, n), u"Key1|key2|Key3|Mixed|NoEquals|Empty|Num|NoDigits||");
    // Size 8 holds "Key1" and its terminator (5), one letter of the next key, and the two closing
    // terminators, so 6 is returned.
    n = GetPrivateProfileStringW(u"Main", nullptr, u"", buf, 8, file.c_str());
    EXPECT_EQ(n, 6u); // cut lists: size - 2, still doubly terminated
    EXPECT_EQ(std::u16string(buf, 8), std::u16string(u"Key1\0k\0\0", 8));
    n = GetPrivateProfileStringW(u"Main", nullptr, u"", buf, 6, file.c_str());
    EXPECT_EQ(n, 4u); // the first key filled the buffer: nothing of the next
    EXPECT_EQ(std::u16string(buf, 6), std::u16string(u"Key1\0\0", 6));
    // Section names keep the file's order and spelling without the blanks inside the brackets.
    // Names that differ only in case are both listed, although a lookup finds only the first.
    n = GetPrivateProfileSectionNamesW(buf, 256, file.c_str());
    EXPECT_EQ(Shown(buf, n), u"Main|main|Other||");
    n = GetPrivateProfileStringW(nullptr, nullptr, nullptr, buf, 256, file.c_str());
    EXPECT_EQ(Shown(buf, n), u"Main|main|Other||");
    n = GetPrivateProfileSectionW(u"Other", buf, 256, file.c_str());
    EXPECT_EQ(Shown(buf, n), u"X=1||");
    n = GetPrivateProfileSectionW(u"Main", buf, 20, file.c_str());
    EXPECT_EQ(n, 18u);

    // Digits are read up to the first other character, so "-42abc" gives -42. The function returns
    // an unsigned number, hence the cast.
    EXPECT_EQ(int(GetPrivateProfileIntW(u"Main", u"Num", 7, file.c_str())), -42);
    // The default stands in only for a missing key or file. A key that is present without digits
    // gives 0.
    EXPECT_EQ(GetPrivateProfileIntW(u"Main", u"NoDigits", 7, file.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntW(u"Main", u"Empty", 7, file.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntW(u"Main", u"Missing", 7, file.c_str()), 7u);
    EXPECT_EQ(GetPrivateProfileIntW(u"Other", u"X", 7, (W(dir / "none.ini")).c_str()), 7u);

    // No win.ini: the defaults.
    EXPECT_EQ(GetProfileIntW(u"windows", u"x", 5), 5u);
    EXPECT_EQ(GetProfileStringW(u"windows", u"x", u"d ", buf, 256), 1u);

    // Exact sections: names that differ in case are other sections.
    win::ProfileExactSections(file.c_str(), true);
    // No section is spelled this way, so the default "-" comes back with length 1.
    EXPECT_EQ(GetPrivateProfileStringW(u"MAIN", u"Key1", u"-", buf, 256, file.c_str()), 1u);
    // Now the second section is reached under its own spelling, and its value has 31 characters.
    // With case ignored, the first section would have answered with 9.
    EXPECT_EQ(GetPrivateProfileStringW(u"main", u"Key1", u"-", buf, 256, file.c_str()), 31u);
    EXPECT_EQ(GetPrivateProfileStringW(u"Main", u"Key1", u"-", buf, 256, file.c_str()), 9u);
    // Matching is switched back for this file name, so the exact mode does not outlast the test.
    win::ProfileExactSections(file.c_str(), false);
}

TEST(PrivateProfile, WritesChangeOnlyTheLinesWritten) {
    const auto dir = zolv::testing::MakeTempDir("ini");
    const auto path = dir / "write.ini";
    const std::u16string file = W(path);
    // Plain LF line ends, a comment between keys, a blank line before [B] and a second [A] are all
    // there to be left alone by writes that do not concern them.
    WriteFileBytes(path, "; top\n[A]\nk1=v1\n; c\nk2 = v2\n\n[B]\nx=1\n[A]\nk1=dup\n");
    // The steps build on each other: "after" is the whole file once this step and all earlier ones
    // have run, so adding or moving a step changes the texts that follow.
    struct Step {
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
        std::string after;
    } steps[] = {
        {u"a", u"k1", u"new", "; top\n[A]\nk1=new\n; c\nk2 = v2\n\n[B]\nx=1\n[A]\nk1=dup\n"},
        {u"A", u"K2", u"x", "; top\n[A]\nk1=new\n; c\nK2=x\n\n[B]\nx=1\n[A]\nk1=dup\n"},
        {u"A", u"k3", u"3", "; top\n[A]\nk1=new\n; c\nK2=x\nk3=3\n\n[B]\nx=1\n[A]\nk1=dup\n"},
        {u"C", u"y", u"2", "; top\n[A]\nk1=new\n; c\nK2=x\nk3=3\n\n[B]\nx=1\n[A]\nk1=dup\n[C]\ny=2\n"},
        {u"A", u"k1", nullptr, "; top\n[A]\n; c\nK2=x\nk3=3\n\n[B]\nx=1\n[A]\nk1=dup\n[C]\ny=2\n"},
        {u"A", u"gone", nullptr, "; top\n[A]\n; c\nK2=x\nk3=3\n\n[B]\nx=1\n[A]\nk1=dup\n[C]\ny=2\n"},
        {u"B", nullptr, nullptr, "; top\n[A]\n; c\nK2=x\nk3=3\n\n[A]\nk1=dup\n[C]\ny=2\n"},
    };
    // A replaced line takes the caller's spelling, "k2 = v2" becoming "K2=x". A new key goes after
    // the section's last key and before its blank line, and a new section goes to the end. A null
    // value removes the key, a null key the whole section, and removing a missing key still
    // succeeds.
    for (const Step& s : steps) {
        EXPECT_TRUE(WritePrivateProfileStringW(s.section, s.key, s.value, file.c_str()));
        EXPECT_EQ(ReadFileBytes(path), s.after) << rtl::Utf16ToUtf8(s.section);
    }
    // Seen at once by a read.
    WideChar buf[32];
    GetPrivateProfileStringW(u"C", u"y", u"", buf, 32, file.c_str());
    EXPECT_EQ(std::u16string(buf), u"2");

    // A last line without an end gets one (the file's CR LF) before what follows.
    WriteFileBytes(path, "[A]\r\nk=1");
    EXPECT_TRUE(WritePrivateProfileStringW(u"A", u"k2", u"2", file.c_str()));
    EXPECT_EQ(ReadFileBytes(path), "[A]\r\nk=1\r\nk2=2\r\n");
    // The section's former lines are all replaced. Entries are separated by terminators, and the
    // literal's own terminator is the second one that closes the list.
    EXPECT_TRUE(WritePrivateProfileSectionW(u"A", u"a=1\0b=2\0", file.c_str()));
    EXPECT_EQ(ReadFileBytes(path), "[A]\r\na=1\r\nb=2\r\n");

    // A new file, with its section.
    const auto fresh = dir / "sub-new.ini";
    // With no existing lines to follow, a new file gets CR LF.
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", W(fresh).c_str()));
    EXPECT_EQ(ReadFileBytes(fresh), "[S]\r\nk=v\r\n");
}

TEST(PrivateProfile, UnicodeFilesKeepTheirEncodingAndOthersReadThem) {
    ZOLV_REQUIRE_TOOL("iconv");
    ZOLV_REQUIRE_TOOL("python3");
    const auto dir = zolv::testing::MakeTempDir("ini");
    const auto path = dir / "wide.ini";
    const std::u16string file = W(path);
    const std::u16string text = u"[Lyrics]\r\nArtist=Ärger\r\n";
    // FF FE marks UTF-16 with the low byte first, which is the order the loop below writes.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text)
        bytes += {char(c & 0xFF), char(c >> 8)};
    WriteFileBytes(path, bytes);
    WideChar buf[64];
    GetPrivateProfileStringW(u"lyrics", u"artist", u"", buf, 64, file.c_str());
    EXPECT_EQ(std::u16string(buf), u"Ärger");
    EXPECT_TRUE(WritePrivateProfileStringW(u"Lyrics", u"Title", u"東京 — «x»", file.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringW(u"Font", u"Face", u"Noto", file.c_str()));
    const std::string written = ReadFileBytes(path);
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.substr(0, 2), "\xFF\xFE");
    // Reading as UTF-16LE does not consume the mark, so iconv turns it into the three bytes EF BB
    // BF at the start. This also shows that the two writes added no second mark.
    EXPECT_EQ(zolv::testing::ToolOutput({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", path.string()}),
              "\xEF\xBB\xBF[Lyrics]\r\nArtist=Ärger\r\nTitle=東京 — «x»\r\n[Font]\r\nFace=Noto\r\n");
    // Python's "utf-16" takes the byte order from the mark and drops it, so an outside INI parser
    // confirms both the encoding and the structure.
    const std::string py = "import configparser,sys\n"
                           "c=configparser.ConfigParser()\n"
                           "c.read(sys.argv[1],encoding='utf-16')\n"
                           "print(c['Lyrics']['Artist'],c['Lyrics']['Title'],c['Font']['Face'],sep='|')\n";
    EXPECT_EQ(zolv::testing::ToolOutput({"/usr/bin/python3", "-c", py, path.string()}),
              "Ärger|東京 — «x»|Noto\n");

    // A UTF-8 file with its mark keeps it; its new lines are UTF-8.
    WriteFileBytes(path, "\xEF\xBB\xBF[S]\nk=é\n");
    // The new line follows the file in two ways: it is UTF-8 and it ends in LF alone.
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"n", u"ü", file.c_str()));
    EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF[S]\nk=é\nn=ü\n");

    // 8-bit text under a UTF-8 locale: read in the code page detection finds, untouched bytes stay.
    rtl::SetSystemAnsiCodePage(65001);
    // In code page 1251 the section name starts with the bytes D2 E5, which is not valid UTF-8, so
    // these bytes cannot be read in the system code page set above.
    const std::string cyrillic =
        rtl::EncodeCodePage(u"[Тест]\r\nИмя=Привет, как дела у тебя сегодня\r\n", 1251);
    WriteFileBytes(path, cyrillic);
    GetPrivateProfileStringW(u"Тест", u"Имя", u"", buf, 64, file.c_str());
    EXPECT_EQ(std::u16string(buf), u"Привет, как дела у тебя сегодня");
    EXPECT_TRUE(WritePrivateProfileStringW(u"Тест", u"Ещё", u"да", file.c_str()));
    // The old bytes must come first unchanged, followed by the new line in the file's own code
    // page and not in UTF-8.
    EXPECT_EQ(ReadFileBytes(path), cyrillic + rtl::EncodeCodePage(u"Ещё=да\r\n", 1251));
    rtl::SetSystemAnsiCodePage(0);
}

TEST(PrivateProfile, FailedWritesLeaveTheFileAndLargeFilesAreNotRead) {
    const auto dir = zolv::testing::MakeTempDir("ini");
    const auto path = dir / "ro.ini";
    WriteFileBytes(path, "[A]\nk=1\n");
    ::chmod(path.c_str(), 0444);
    // Replacing a file by renaming needs write permission on the folder only, so the file's own
    // read-only mode has to be respected separately.
    EXPECT_FALSE(WritePrivateProfileStringW(u"A", u"k", u"2", W(path).c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadFileBytes(path), "[A]\nk=1\n");
    WideChar buf[16];
    GetPrivateProfileStringW(u"A", u"k", u"", buf, 16, W(path).c_str());
    EXPECT_EQ(std::u16string(buf), u"1"); // the failed write is not seen either

    const auto big = dir / "big.ini";
    // The 8 bytes of real content put the file just above 16 MiB. The key stands at the very
    // start, yet the read below gives the default.
    WriteFileBytes(big, "[A]\nk=1\n" + std::string(16 * 1024 * 1024, ';'));
    EXPECT_EQ(GetPrivateProfileStringW(u"A", u"k", u"d", buf, 16, W(big).c_str()), 1u);
    EXPECT_EQ(std::u16string(buf), u"d");
    // A write has to fail too: what was not read could not be carried over into the new file.
    EXPECT_FALSE(WritePrivateProfileStringW(u"A", u"k", u"2", W(big).c_str()));
    EXPECT_EQ(std::filesystem::file_size(big), 8u + 16 * 1024 * 1024);
}

TEST(PrivateProfile, ABatchReplacesTheFileOnceAndACrashLeavesItWhole) {
    const auto dir = zolv::testing::MakeTempDir("ini");
    const auto path = dir / "batch.ini";
    const std::u16string file = W(path);
    WriteFileBytes(path, "[Old]\nk=1\n");
    // The inode number tells whether the path still names the same file, which the content alone
    // would not show.
    struct stat before {};
    ::stat(path.c_str(), &before);
    {
        // The inner block ends the batch: its writes reach the disk when this object is destroyed,
        // before the second stat.
        win::ProfileWriteBatch batch(file.c_str());
        for (int i = 0; i < 150; ++i) {
            const std::u16string key = u"Key" + rtl::Utf8ToUtf16(std::to_string(i));
            EXPECT_TRUE(WritePrivateProfileStringW(u"Settings", key.c_str(), u"value", file.c_str()));
        }
        WideChar buf[16];
        GetPrivateProfileStringW(u"Settings", u"Key149", u"", buf, 16, file.c_str());
        EXPECT_EQ(std::u16string(buf), u"value"); // seen before the batch ends
        struct stat during {};
        ::stat(path.c_str(), &during);
        EXPECT_EQ(during.st_ino, before.st_ino); // not yet written
    }
    struct stat after {};
    ::stat(path.c_str(), &after);
    // A new inode means that another file took the old one's place, and not that the old one was
    // rewritten.
    EXPECT_NE(after.st_ino, before.st_ino);
    const std::string whole = ReadFileBytes(path);
    EXPECT_NE(whole.find("Key149=value"), std::string::npos);

    // A writer killed while it writes leaves the old file or the new one, whole.
    const std::string oldBytes = "[Old]\nk=1\n";
    // The kill comes between 0 and 49 * 150 = 7350 microseconds after the fork, so over the runs
    // it can fall before, during or after the write. Each run starts again from the old content.
    for (int run = 0; run < 50; ++run) {
        WriteFileBytes(path, oldBytes);
        pid_t child = ::fork();
        if (child == 0) {
            win::ProfileWriteBatch batch(file.c_str());
            for (int i = 0; i < 150; ++i) {
                const std::u16string key = u"K" + rtl::Utf8ToUtf16(std::to_string(i));
                WritePrivateProfileStringW(u"New", key.c_str(), u"1", file.c_str());
            }
            // _exit runs no destructors, so the batch would not be written at the end of the
            // child's block; this call writes it.
            batch.Flush();
            for (int i = 0; i < 20; ++i)
                WritePrivateProfileStringW(u"New", u"again", u"x", file.c_str());
            ::_exit(0);
        }
        ::usleep(useconds_t(run * 150));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::string now = ReadFileBytes(path);
        const bool isOld = now == oldBytes;
        // rfind at position 0 tests for a prefix, so the old section must still lead the file.
        // K149 is the last key of the loop, and finding its line with the line end shows that the
        // text was not cut short.
        const bool isNew = now.rfind(oldBytes, 0) == 0 && now.find("K149=1\n") != std::string::npos;
        EXPECT_TRUE(isOld || isNew) << "run " << run << ": " << now.size() << " bytes";
    }
}
