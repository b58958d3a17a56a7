/*
 * Checks the CRC-32, MD5 and ELF hash routines and the string comparer whose hash code is the ELF
 * hash. Expected results come from fixed constants, from ffmpeg and md5sum run as outside
 * programs, or from another overload of the same routine, which ties the memory, file and stream
 * forms to one another. Test files are written to temporary directories and read back through the
 * file forms. The tests share the process-wide ANSI code page, which the locale test changes and
 * then sets back to 0.
 */
#include "runtime/foundation/VUX.HashUtils.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/tests/FileTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace fs = std::filesystem;
using namespace zolv::testing;

TEST(CRC32, TableIsTheUnreflectedPolynomial) {
    // In an unreflected table, entry i is i shifted to the top byte and put through eight left
    // shifts. For i = 1 the set bit falls out on the eighth shift, so entry 1 is the polynomial
    // itself; a reflected table would have its polynomial at entry 128.
    const TCRC32Table& t = *CRC32DefaultTable();
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1], 0x04C11DB7u);
    EXPECT_EQ(t[128], 0x690CE0EEu);
    EXPECT_EQ(t[255], 0xB1F740B4u);
}

TEST(CRC32, CheckValuesAndContinuation) {
    const std::string s = "123456789";
    // The third argument is the starting register, and the result is returned without a final
    // inversion. That is what allows one result to be the start of the next call.
    EXPECT_EQ(CRC32(s.data(), 9, 0xFFFFFFFF), 0x0376E6E7u); // CRC-32/MPEG-2
    EXPECT_EQ(CRC32(s.data(), 9, 0), 0x89A1897Fu);
    // No bytes leave the start value as it was, so an empty buffer may sit anywhere in a chain.
    EXPECT_EQ(CRC32(s.data(), 0, 0x1234), 0x1234u);
    // A CRC continues over several buffers by passing the previous result.
    EXPECT_EQ(CRC32(s.data() + 4, 5, CRC32(s.data(), 4, 0)), 0x89A1897Fu);
    // A table of the caller's is used in place of the built-in one.
    TCRC32Table zero{};
    // With zero entries each step just shifts the register, so a start of 0 stays 0 whatever the
    // text is.
    EXPECT_EQ(CRC32(s.data(), 9, 0, &zero), 0u);
}

// Every page of an Ogg stream carries the CRC of itself with the CRC field zeroed.
TEST(CRC32, MatchesThePageChecksumsOfOggFilesMadeByFfmpeg) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const fs::path dir = MakeTempDir("ogg");
    const std::vector<std::vector<std::string>> encodes = {
        {"-c:a", "libvorbis"}, {"-c:a", "flac"}, {"-c:a", "libopus"}};
    for (const auto& codec : encodes) {
        const fs::path out = dir / ("x" + codec[1] + ".ogg");
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=2"};
        argv.insert(argv.end(), codec.begin(), codec.end());
        argv.push_back(out.string());
        ASSERT_EQ(RunTool(argv), 0) << codec[1];
        std::string data = ReadFileBytes(out);
        std::size_t pos = 0;
        int pages = 0;
        // An Ogg page header has 27 fixed bytes, the last of which counts the segment lengths that
        // follow. The page length is 27 plus that count plus the sum of the lengths: two segments
        // of 255 and 10 bytes give 27 + 2 + 265 = 294.
        while (pos + 27 <= data.size()) {
            ASSERT_EQ(data.compare(pos, 4, "OggS"), 0) << codec[1] << " at " << pos;
            const std::size_t segs = Byte(data[pos + 26]);
            ASSERT_LE(pos + 27 + segs, data.size());
            std::size_t body = 0;
            for (std::size_t i = 0; i < segs; ++i)
                body += Byte(data[pos + 27 + i]);
            const std::size_t len = 27 + segs + body;
            ASSERT_LE(pos + len, data.size());
            // The CRC field is little-endian at offset 22, so the loop runs from byte 25 down to
            // 22. Stored bytes 78 56 34 12 become 0x12345678.
            Cardinal stored = 0;
            for (int i = 3; i >= 0; --i)
                stored = stored << 8 | Byte(data[pos + 22 + std::size_t(i)]);
            std::string page = data.substr(pos, len);
            page.replace(22, 4, 4, '\0');
            EXPECT_EQ(CRC32(page.data(), NativeInt(page.size()), 0), stored) << codec[1] << " page " << pages;
            pos += len;
            ++pages;
        }
        // The loop also ends when fewer than 27 bytes remain, so this check is what catches a
        // stray tail after the last page.
        EXPECT_EQ(pos, data.size());
        EXPECT_GE(pages, 2) << codec[1];
    }
}

TEST(CRC32, FileFormStartsFromZeroAndGivesZeroWhenUnreadable) {
    const fs::path dir = MakeTempDir("crcfile");
    const std::string bytes = RandomBytes(200000, 7);
    WriteFileBytes(dir / "f.bin", bytes);
    // The file is larger than 64 KiB, and its CRC must equal that of one pass over the same bytes
    // in memory.
    EXPECT_EQ(CRC32(W(dir / "f.bin")), CRC32(bytes.data(), NativeInt(bytes.size()), 0));
    // Zero is the answer for a missing file, a folder and an empty name, but it is a possible CRC
    // of readable data too. A caller cannot take it as proof of failure.
    EXPECT_EQ(CRC32(W(dir / "missing.bin")), 0u);
    EXPECT_EQ(CRC32(W(dir)), 0u);
    EXPECT_EQ(CRC32(UnicodeString()), 0u);
}

TEST(MD5, KnownDigests) {
    struct Case {
        std::string text;
        const char16_t* hex;
    } cases[] = {
        {"", u"d41d8cd98f00b204e9800998ecf8427e"},
        {"a", u"0cc175b9c0f1b6a831c399e269772661"},
        {"abc", u"900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", u"f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", u"c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         u"57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MD5(c.text), c.hex) << c.text;
        EXPECT_EQ(MD5(c.text.data(), NativeInt(c.text.size())), c.hex) << c.text;
    }
    // The binary form holds the bytes in the order the hex text prints them: D4 first, 7E last. A
    // null pointer is accepted with length 0.
    TMD5Byte16 d;
    MD5(nullptr, 0, d);
    EXPECT_EQ(d[0], 0xD4);
    EXPECT_EQ(d[15], 0x7E);
}

TEST(MD5, FilesAgreeWithMd5sumAcrossBlockBoundaries) {
    ZOLV_REQUIRE_TOOL("md5sum");
    const fs::path dir = MakeTempDir("md5");
    // MD5 padding adds one byte and an 8-byte length. 55 + 1 + 8 = 64 still fits one block, while
    // 56 spills into a second; 119 and 120 are the same edge one block later. The larger sizes lie
    // around 64 KiB and well beyond it.
    const std::size_t sizes[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 65535, 65536, 65537, 1000003};
    for (std::size_t n : sizes) {
        const fs::path f = dir / ("r" + std::to_string(n));
        const std::string bytes = RandomBytes(n, unsigned(n));
        WriteFileBytes(f, bytes);
        std::string out;
        ASSERT_EQ(RunTool({"md5sum", f.string()}, &out), 0);
        // md5sum prints 32 hex digits and then the file name, so the name is cut off.
        const UnicodeString expected = rtl::Utf8ToUtf16(out.substr(0, 32));
        EXPECT_EQ(MD5File(W(f)), expected) << n;
        EXPECT_EQ(MD5(bytes), expected) << n;
        TMD5Byte16 a, b;
        ASSERT_TRUE(MD5File(W(f), a));
        MD5(bytes, b);
        EXPECT_TRUE(MD5Compare(a, b));
    }
}

TEST(MD5, PiecesGiveTheDigestOfTheWhole) {
    const std::string data = zolv::testing::RandomBytes(100000, 7);
    TMD5Byte16 whole;
    MD5(data.data(), NativeInt(data.size()), whole);
    // Piece lengths run 1, 4, 13, 40, 121, 364, 96 and so on. The offset advances by the old
    // length before the next one is computed, and the last piece is cut to what remains.
    TVUXMD5 pieces;
    // Pieces that straddle the 64-byte blocks in every way.
    for (std::size_t at = 0, n = 1; at < data.size(); at += n, n = n * 3 % 997 + 1)
        pieces.Update(data.data() + at, NativeInt(std::min(n, data.size() - at)));
    EXPECT_EQ(pieces.Final(), whole);
}

TEST(MD5, UnreadableFiles) {
    const fs::path dir = MakeTempDir("md5x");
    TMD5Byte16 d{};
    EXPECT_FALSE(MD5File(W(dir / "missing"), d));
    EXPECT_FALSE(MD5File(W(dir), d));
    // The text form reports failure as an empty string, not as the digest of empty input, so a
    // missing file differs from an empty one.
    EXPECT_EQ(MD5File(W(dir / "missing")), u"");
    // Only the last byte differs, so the comparison has to reach all 16.
    TMD5Byte16 a{}, b{};
    b[15] = 1;
    EXPECT_FALSE(MD5Compare(a, b));
}

TEST(ElfHash, KnownValues) {
    // Reference values of the classic ELF (PJW) hash; bytes count unsigned, wide text by unit.
    struct Case {
        RawByteString bytes;
        Cardinal hash;
    } cases[] = {
        {"", 0},
        {"a", 0x61},
        {"abc", 0x6783},
        {"\xFF\xFE\x80", 0x10F60},
        {"The quick brown fox jumps over the lazy dog", 0x4280C57},
    };
    // Each step is hash * 16 + byte until the top four bits fill. For FF FE 80 that is 0xFF, then
    // 0xFF0 + 0xFE = 0x10EE, then 0x10EE0 + 0x80 = 0x10F60.
    for (const auto& c : cases) {
        EXPECT_EQ(ElfHash(c.bytes), c.hash) << c.bytes;
        UnicodeString widened;
        // The cast to Byte comes before widening; where char is signed, FF would otherwise become
        // the unit FFFF and the hashes would differ.
        for (char b : c.bytes)
            widened += WideChar(Byte(b));
        EXPECT_EQ(ElfHash(widened), c.hash) << c.bytes;
    }
    EXPECT_EQ(ElfHash(UnicodeString(u"Ünïcödé ✓ text ☃ longer than eight")), 0xC0D2754u);
    EXPECT_EQ(ElfHash(static_cast<const char*>(nullptr), 5), 0u);
}

TEST(ElfHash, IgnoreCaseHashesTheFirst64CharactersUpperCased) {
    // Names that share their first 64 characters get one hash when case is ignored, so equal
    // hashes must still be followed by a comparison.
    const UnicodeString head(64, u'x');
    EXPECT_EQ(ElfHash(head + u"tail one", true), ElfHash(head + u"other tail", true));
    EXPECT_NE(ElfHash(head + u"tail one", false), ElfHash(head + u"other tail", false));
    EXPECT_EQ(ElfHash(UnicodeString(u"Abc"), true), ElfHash(UnicodeString(u"aBC"), true));
    EXPECT_EQ(ElfHash(UnicodeString(u"Abc"), true), ElfHash(UnicodeString(u"ABC"), false));
    EXPECT_NE(ElfHash(UnicodeString(u"Abc"), false), ElfHash(UnicodeString(u"aBC"), false));
    EXPECT_EQ(ElfHash(RawByteString("Abc"), true), ElfHash(RawByteString("ABC"), false));
    const RawByteString head8(64, 'q');
    EXPECT_EQ(ElfHash(head8 + "1", true), ElfHash(head8 + "2", true));
}

TEST(Hashes, StreamFormsMD5TheWholeStreamCRCTheRest) {
    const std::string bytes = RandomBytes(40000, 3);
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), Int64(bytes.size()));
    s.SetPosition(12345);
    // The CRC covers the 27655 bytes from the current position and leaves the stream at its end.
    EXPECT_EQ(CRC32(&s), CRC32(bytes.data() + 12345, NativeInt(bytes.size() - 12345), 0));
    EXPECT_EQ(s.Position(), Int64(bytes.size()));
    s.SetPosition(20000);
    // MD5 starts from the beginning although the position is 20000.
    EXPECT_EQ(MD5(&s), MD5(bytes));
    TMD5Byte16 a, b;
    MD5(&s, a);
    MD5(bytes, b);
    EXPECT_TRUE(MD5Compare(a, b));
    EXPECT_EQ(CRC32(static_cast<TStream*>(nullptr)), 0u);
    // A null stream counts as empty input here, unlike an unreadable file.
    EXPECT_EQ(MD5(static_cast<TStream*>(nullptr)), u"d41d8cd98f00b204e9800998ecf8427e");
}

TEST(ElfHash, IgnoreCaseUsesTheLocaleCaseMapping) {
    EXPECT_EQ(ElfHash(UnicodeString(u"Ünïcödé ✓ text ☃ longer than eight"), true), 0xA1086D4u);
    EXPECT_EQ(ElfHash(UnicodeString(u"привет"), true), ElfHash(UnicodeString(u"ПРИВЕТ"), false));
    // 8-bit text upper-cases within a single-byte ANSI code page.
    rtl::SetSystemAnsiCodePage(1252);
    EXPECT_EQ(ElfHash(RawByteString("caf\xE9"), true), ElfHash(RawByteString("CAF\xC9"), false));
    rtl::SetSystemAnsiCodePage(1251);
    EXPECT_EQ(ElfHash(RawByteString("\xEF\xF0\xE8"), true), ElfHash(RawByteString("\xCF\xD0\xC8"), false));
    rtl::SetSystemAnsiCodePage(65001);
    // Under UTF-8 only the ASCII letters change: the two bytes of the accented letter stay as they
    // are.
    EXPECT_EQ(ElfHash(RawByteString("caf\xC3\xA9"), true), ElfHash(RawByteString("CAF\xC3\xA9"), false));
    // EXPECT does not leave the test on failure, so the reset is reached after a failed check and
    // later tests do not inherit the code page.
    rtl::SetSystemAnsiCodePage(0);
}

TEST(StringComparer, EqualityAndHashFollowTheCaseFlag) {
    ComPtr<IEqualityComparer<UnicodeString>> ci(new TVUXStringComparer(true));
    ComPtr<IEqualityComparer<UnicodeString>> cs(new TVUXStringComparer(false));
    struct Case {
        const char16_t *a, *b;
        bool equalIgnoringCase, equal;
    } cases[] = {
        {u"Abc", u"aBC", true, false},
        {u"abc", u"abc", true, true},
        {u"Straße", u"STRASSE", false, false}, // different lengths never match
        {u"ПРИВЕТ", u"привет", true, false},
        {u"abc", u"abd", false, false},
        {u"", u"", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ci->Equals(c.a, c.b), c.equalIgnoringCase) << rtl::Utf16ToUtf8(c.a);
        EXPECT_EQ(cs->Equals(c.a, c.b), c.equal) << rtl::Utf16ToUtf8(c.a);
        // Keys that compare equal must hash equal. Unequal keys may collide, so nothing is asked
        // of them.
        if (c.equalIgnoringCase) {
            EXPECT_EQ(ci->GetHashCode(c.a), ci->GetHashCode(c.b));
        }
    }
    EXPECT_NE(cs->GetHashCode(u"Abc"), cs->GetHashCode(u"aBC"));
    EXPECT_EQ(cs->GetHashCode(u"Abc"), Integer(ElfHash(UnicodeString(u"Abc"))));
    // Reachable through QueryInterface like any interface.
    ComPtr<IEqualityComparer<UnicodeString>> again;
    EXPECT_TRUE(Supports(ci.Get(), again));
}
