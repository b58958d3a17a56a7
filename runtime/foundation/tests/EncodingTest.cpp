/*
 * Checks hex, Punycode, Cyrillic transliteration and Base64 conversion with fixed vectors, and
 * compares the first and the last two with xxd, idn2, iconv and base64 where those tools are
 * installed. Two helpers drive the buffer-based Punycode calls in two passes, one to learn the
 * length and one to fill a buffer of that size. The tool comparisons write input to a temporary
 * directory, run the tool and compare its output with the class under test. Two tests switch the
 * system ANSI code page and set it to 0 after their loops. A last test feeds random text and
 * random bytes through the decoders.
 */
#include "runtime/foundation/VUX.StringsUtils.Encoding.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/tests/FileTestSupport.h"
#include "runtime/foundation/tests/StreamTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace fs = std::filesystem;
using namespace zolv::testing;

TEST(Hexcode, EncodesBytesAndDigitPairs) {
    const Byte bytes[] = {0x00, 0xAB, 0xFF};
    EXPECT_EQ(TVUXHexcode::Encode(bytes, 3), u"00ABFF");
    EXPECT_EQ(TVUXHexcode::Encode(bytes, 0), u"");
    char hi = 0, lo = 0;
    EXPECT_TRUE(TVUXHexcode::Encode(Byte(0x5C), hi, lo));
    EXPECT_EQ(hi, '5');
    EXPECT_EQ(lo, 'C');

    // Starts as a value no check expects, so the 0xAB below must have been written by Decode.
    Byte b = 0x77;
    EXPECT_TRUE(TVUXHexcode::Decode(u'a', u'B', b));
    EXPECT_EQ(b, 0xAB);
    EXPECT_FALSE(TVUXHexcode::Decode(u'G', u'0', b));
    EXPECT_FALSE(TVUXHexcode::Decode(u'0', WideChar(0xFF10), b)); // full-width digit
    EXPECT_EQ(TVUXHexcode::Decode(u'f', u'0'), 0xF0);
    // The two-argument form has no way to report failure: a bad pair gives 0, the same as a valid
    // "00".
    EXPECT_EQ(TVUXHexcode::Decode(u'Z', u'Z'), 0);
}

TEST(Hexcode, FilesAgreeWithXxd) {
    ZOLV_REQUIRE_TOOL("xxd");
    const fs::path dir = MakeTempDir("hex");
    // 31 bytes is one more than xxd -p puts on a line, and 4099 is just over 4 KiB, so both line
    // wrapping and longer reads are covered.
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(31), std::size_t(4099)}) {
        const fs::path f = dir / ("h" + std::to_string(n));
        WriteFileBytes(f, RandomBytes(n, unsigned(n + 1)));
        std::string out;
        ASSERT_EQ(RunTool({"xxd", "-p", "-u", f.string()}, &out), 0);
        // Encode returns one unbroken string while xxd wraps its output, so the newlines have to
        // go before comparing.
        std::string expected;
        for (char c : out)
            if (c != '\n') expected += c;
        EXPECT_EQ(TVUXHexcode::Encode(W(f)), rtl::Utf8ToUtf16(expected)) << n;
    }
    // A missing file and a directory both give an empty string, which a caller cannot tell from an
    // empty file.
    EXPECT_EQ(TVUXHexcode::Encode(W(dir / "missing")), u"");
    EXPECT_EQ(TVUXHexcode::Encode(W(dir)), u"");
}

// Letters stand for 0 to 25 and digits for 26 to 35. Decoding takes either case, encoding gives
// lower case.
TEST(Punycode, Digits) {
    EXPECT_EQ(TVUXPunycode::EncodeDigit(0), 'a');
    EXPECT_EQ(TVUXPunycode::EncodeDigit(25), 'z');
    EXPECT_EQ(TVUXPunycode::EncodeDigit(26), '0');
    EXPECT_EQ(TVUXPunycode::EncodeDigit(35), '9');
    EXPECT_EQ(TVUXPunycode::DecodeDigit('0'), 26u);
    EXPECT_EQ(TVUXPunycode::DecodeDigit('9'), 35u);
    EXPECT_EQ(TVUXPunycode::DecodeDigit('A'), 0u);
    EXPECT_EQ(TVUXPunycode::DecodeDigit('z'), 25u);
    // 36 is the base and so one more than the largest digit; it marks a character that is no digit
    // at all.
    EXPECT_EQ(TVUXPunycode::DecodeDigit('-'), 36u);
    EXPECT_EQ(TVUXPunycode::DecodeDigit('\xC3'), 36u);
    EXPECT_EQ(TVUXPunycode::AdaptBias(0, 1, true), 0u);
    // Either side of the loop's edge (delta 455), and the halving after the first time.
    EXPECT_EQ(TVUXPunycode::AdaptBias(455 * 700, 1000, true), 33u);
    // Traced: 456 * 700 / 700 is 456, and 456 / 1000 adds 0. As 456 is above 455 the loop runs
    // once, leaving 456 / 35 = 13 and adding 36, so the result is 36 + 36 * 13 / (13 + 38) = 45.
    // With 455 the loop is skipped and 36 * 455 / 493 gives 33.
    EXPECT_EQ(TVUXPunycode::AdaptBias(456 * 700, 1000, true), 45u);
    // Later calls halve instead of dividing by 700: 10 / 2 is 5, plus 5 / 1 is 10, and 36 * 10 /
    // 48 rounds down to 7.
    EXPECT_EQ(TVUXPunycode::AdaptBias(10, 1, false), 7u);
}

namespace {

// Passes a null buffer first, which yields the status and the needed length, then encodes into a
// string of exactly that length. When an error is expected, the first pass is the whole test and
// the result is empty.
std::string EncodeRaw(const UnicodeString& u, TVUXPunycodeStatus expected = apcOK) {
    Cardinal len = 0;
    EXPECT_EQ(TVUXPunycode::Encode(u.data(), Cardinal(u.size()), nullptr, len), expected);
    if (expected != apcOK) return {};
    std::string out(len, '\0');
    // In and out: the capacity goes in and the number of characters written comes back, so it must
    // still equal len afterwards.
    Cardinal room = len;
    EXPECT_EQ(TVUXPunycode::Encode(u.data(), Cardinal(u.size()), out.data(), room), apcOK);
    EXPECT_EQ(room, len);
    return out;
}

// Mirror of EncodeRaw. The length counts UTF-16 units and not code points, so a character beyond
// the basic plane takes two of them.
UnicodeString DecodeRaw(const std::string& s, TVUXPunycodeStatus expected = apcOK) {
    Cardinal len = 0;
    EXPECT_EQ(TVUXPunycode::Decode(s.data(), Cardinal(s.size()), nullptr, len), expected) << s;
    if (expected != apcOK) return {};
    UnicodeString out(len, u'\0');
    Cardinal room = len;
    EXPECT_EQ(TVUXPunycode::Decode(s.data(), Cardinal(s.size()), out.data(), room), apcOK) << s;
    EXPECT_EQ(room, len);
    return out;
}

} // namespace

// Sample strings of RFC 3492 section 7.1 and some of our own.
TEST(Punycode, RawFormsFollowTheRfc) {
    // In "bcher-kva" the basic letters come first, then the delimiter, then where and what to
    // insert: (0xFC - 0x80) * 6 + 1 = 745, written as the digits 10, 21, 0, or "kva". Text of
    // basic letters alone still gets its trailing "-", and text without any has no delimiter.
    struct Case {
        const char16_t* text;
        const char* puny;
    } cases[] = {
        {u"bücher", "bcher-kva"},
        {u"abc", "abc-"},
        {u"ü", "tda"},
        {u"他们为什么不说中文", "ihqwcrb4cv8a8dqg056pqjye"},
        {u"Pročprostěnemluvíčesky", "Proprostnemluvesky-uyb24dma41a"},
        {u"3年B組金八先生", "3B-ww4c5e180e575a65lsy2b"},
        {u"MajiでKoiする5秒前", "MajiKoi5-783gue6qz075azm5e"},
        {u"a\U0001F600b", "ab-no82a"}, // one code point beyond the basic plane
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeRaw(c.text), c.puny) << c.puny;
        EXPECT_EQ(DecodeRaw(c.puny), c.text) << c.puny;
    }
}

TEST(Punycode, RawFormsReportBadInputSmallBuffersAndOverflow) {
    EXPECT_EQ(EncodeRaw(u"", apcErrorBadInput), "");
    EXPECT_EQ(DecodeRaw("", apcErrorBadInput), u"");
    // The digit "a" is 0 and below the first threshold of 1, so the integer ends there and inserts
    // U+0080 at the front.
    DecodeRaw("bcher-a", apcOK);              // a complete integer
    DecodeRaw("bcher-kv!", apcErrorBadInput); // invalid digit
    // "k" is 10, not below the threshold, so at least one more digit has to follow.
    DecodeRaw("bcher-k", apcErrorBadInput);   // input ends inside an integer
    DecodeRaw("b\xC3"
              "cher-kva",
              apcErrorBadInput); // non-basic before the delimiter
    // "9" is 35 and thresholds stop at 26, so the integer goes on growing until it no longer fits
    // 32 bits.
    DecodeRaw("99999999999", apcErrorOverflow);
    // Here the integer does end, at 47635385, which fits 32 bits; added to 0x80 it gives a code
    // point far out of range.
    DecodeRaw("999999a", apcErrorOverflow); // beyond U+10FFFF

    // A buffer one unit too small.
    UnicodeString out(5, u'\0');
    // "bücher" needs six units.
    Cardinal room = 5;
    EXPECT_EQ(TVUXPunycode::Decode("bcher-kva", 9, out.data(), room), apcErrorInsufficientBuffer);
    std::string enc(8, '\0');
    Cardinal encRoom = 8;
    const UnicodeString text = u"bücher";
    EXPECT_EQ(TVUXPunycode::Encode(text.data(), 6, enc.data(), encRoom), apcErrorInsufficientBuffer);
    encRoom = 9;
    EXPECT_EQ(TVUXPunycode::Encode(text.data(), 6, enc.data(), encRoom), apcOK);
    EXPECT_EQ(encRoom, 9u);
}

TEST(Translit, EncodesCyrillicWithCapitals) {
    // A capital that becomes several Latin letters raises only the first of them, as in "Schuka".
    // The mapping loses information: е and э both become "e", ъ and ь both become an apostrophe,
    // so decoding cannot restore every text.
    struct Case {
        const char16_t* cyrillic;
        const char16_t* latin;
    } cases[] = {
        {u"Щука", u"Schuka"},
        {u"Йод", u"I'od"},
        {u"Ьа", u"'a"},
        {u"Ёлка", u"Yolka"},
        {u"абвгдеёжзийклмнопрстуфхцчшщьыъэюя", u"abvgdeyozhzii'klmnoprstufhtschshsch'y'eyuya"},
        {u"Hello, мир!", u"Hello, mir!"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVUXTranslit::Encode(c.cyrillic), c.latin);
}

TEST(Translit, DecodesLongestMatchFirstRowWins) {
    // "sch" is щ, so "shch" can only be read as "sh" plus "ch". A match takes its case from its
    // first letter, which is why "Yu" gives a capital Ю. Characters without a row, Cyrillic ones
    // included, pass through unchanged.
    struct Case {
        const char16_t* latin;
        const char16_t* cyrillic;
    } cases[] = {
        {u"Schuka", u"Щука"},   {u"shch", u"шч"},    {u"SCHUKA", u"ЩУКА"}, {u"eto", u"ето"}, // e is always е
        {u"ob'ekt", u"обьект"}, // the apostrophe is always ь, and has no case
        {u"I'od", u"Йод"},      {u"yolka", u"ёлка"}, {u"Yuya", u"Юя"},     {u"qwx 42", u"qwx 42"},
        {u"Привет", u"Привет"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVUXTranslit::Decode(c.latin), c.cyrillic);
}

namespace {

// A stream that is not a memory stream, to take the reading path.
class ForeignStream : public TStream {
public:
    explicit ForeignStream(std::string bytes) : inner_(std::move(bytes)) {}
    Int64 Read(void* buffer, Int64 count) override {
        // Seek does not clamp, so the position may lie past the end; the count is then negative
        // and the read reports 0, as it does at the end.
        const Int64 n = std::min<Int64>(count, Int64(inner_.size()) - pos_);
        if (n <= 0) return 0;
        std::memcpy(buffer, inner_.data() + pos_, std::size_t(n));
        pos_ += n;
        return n;
    }
    Int64 Write(const void*, Int64) override { return 0; }
    Int64 Seek(Int64 offset, TSeekOrigin origin) override {
        // Any origin other than the beginning or the current position counts from the end.
        pos_ = (origin == soBeginning ? 0 : origin == soCurrent ? pos_ : Int64(inner_.size())) + offset;
        return pos_;
    }

private:
    std::string inner_;
    Int64 pos_ = 0;
};

} // namespace

TEST(Hexcode, StreamsAreEncodedWhole) {
    TMemoryStream memory;
    memory.WriteBuffer("\x01\xFE", 2); // positioned at the end: still read whole, in place
    EXPECT_EQ(TVUXHexcode::Encode(&memory), u"01FE");
    // The explicit length is needed because the first byte is zero, which would otherwise end the
    // string at once.
    ForeignStream foreign(std::string("\x00\x10\xAB", 3));
    // The result still holds the two bytes before this position, so the encoder has to go back to
    // the start before it reads.
    foreign.SetPosition(2);
    EXPECT_EQ(TVUXHexcode::Encode(&foreign), u"0010AB");
    // The cast picks the stream overload, since a bare nullptr could also match others.
    EXPECT_EQ(TVUXHexcode::Encode(static_cast<TStream*>(nullptr)), u"");
}

// Decoded bytes go in at the current position and the stream is left behind them: four bytes of
// "head" plus three make 7.
TEST(Hexcode, DecodesIntoAStreamOrCutsItBack) {
    TMemoryStream s;
    s.WriteBuffer("head", 4);
    EXPECT_TRUE(TVUXHexcode::Decode(u"00abff", &s));
    EXPECT_EQ(s.Position(), 7);
    EXPECT_EQ(Bytes(s), std::string("head\x00\xAB\xFF", 7));

    // "ABC" has an odd length and "" has no digits, so both are refused up front. "00Z0" fails
    // only at its second pair, after a valid first one.
    struct Bad {
        const char16_t* text;
    } bad[] = {{u"ABC"}, {u"ZZ"}, {u"00Z0"}, {u""}};
    for (const auto& b : bad) {
        TMemoryStream t;
        t.WriteBuffer("keep-this-tail", 14);
        t.SetPosition(4);
        EXPECT_FALSE(TVUXHexcode::Decode(b.text, &t));
        // Even and not empty means the text got as far as decoding its pairs. The cut also drops
        // the ten bytes that stood after the start position, not just what was decoded.
        if (std::u16string_view(b.text).size() % 2 == 0 && *b.text) {
            // A bad pair cuts the stream back to where decoding started.
            EXPECT_EQ(t.Size(), 4);
            EXPECT_EQ(t.Position(), 4);
        } else {
            EXPECT_EQ(t.Size(), 14); // refused before touching the stream
        }
    }
    EXPECT_FALSE(TVUXHexcode::Decode(u"00", nullptr));
}

TEST(Mimicode, EncodesAndDecodesTheRfcExamples) {
    struct Case {
        // FB FF 00 splits into the six-bit values 62, 63, 60 and 0, which covers both "+" and "/"
        // as well as a trailing zero byte.
        std::string plain, coded;
    } cases[] = {
        {"M", "TQ=="}, {"Ma", "TWE="},         {"Man", "TWFu"},
        {"", ""},      {"foobar", "Zm9vYmFy"}, {std::string("\xFB\xFF\x00", 3), "+/8A"},
    };
    for (const auto& c : cases) {
        auto s = TVUXMimicode::Encode(c.plain.data(), Integer(c.plain.size()));
        EXPECT_EQ(s->Position(), 0);
        EXPECT_EQ(Bytes(*s), c.coded);
        TMemoryStream d;
        EXPECT_TRUE(TVUXMimicode::Decode(c.coded, &d)) << c.coded;
        // This form leaves the target rewound for reading, unlike the hex decoder, which stays
        // behind the last byte.
        EXPECT_EQ(d.Position(), 0);
        EXPECT_EQ(Bytes(d), c.plain);
    }
    // Unpadded tails and a lone leftover character.
    TMemoryStream t;
    // The pointer form returns the number of bytes and appends, so the three calls add up to
    // "MaMMan".
    EXPECT_EQ(TVUXMimicode::Decode("TWE", 3, &t), 2);
    EXPECT_EQ(TVUXMimicode::Decode("TQ", 2, &t), 1);
    // The fifth character carries only six bits, too few for a byte, and is dropped without an
    // error.
    EXPECT_EQ(TVUXMimicode::Decode("TWFuT", 5, &t), 3);
    EXPECT_EQ(Bytes(t), "MaMMan");
}

TEST(Mimicode, RejectsAnythingOutsideTheAlphabet) {
    // Covers line breaks, blanks, data after padding, the URL-safe letters, too much padding and a
    // byte above 0x7F.
    const char* bad[] = {"TWFu\r\nTWFu", "TW Fu", "TQ=A", "TWFu-_", "TQ===", "T\x80QQ", "===="};
    for (const char* b : bad) {
        TMemoryStream s;
        EXPECT_EQ(TVUXMimicode::Decode(b, Integer(std::strlen(b)), &s), -1) << b;
        // Holds even where a valid group such as "TWFu" comes before the bad character: a failed
        // call leaves no partial output.
        EXPECT_EQ(s.Size(), 0) << b;
        EXPECT_FALSE(TVUXMimicode::Decode(RawByteString(b), &s)) << b;
    }
    TMemoryStream s;
    EXPECT_EQ(TVUXMimicode::Encode("x", 0, &s), 0);
    EXPECT_EQ(TVUXMimicode::Encode("xy", 2, &s), 4);
    EXPECT_EQ(Bytes(s), "eHk=");
}

TEST(Mimicode, AgreesWithCoreutilsBase64) {
    ZOLV_REQUIRE_TOOL("base64");
    const fs::path dir = MakeTempDir("b64");
    // 1, 2 and 3 bytes cover two, one and no padding characters; 65537 goes just over 64 KiB.
    for (std::size_t n :
         {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(1000), std::size_t(65537)}) {
        const std::string bytes = RandomBytes(n, unsigned(n + 11));
        const fs::path f = dir / ("b" + std::to_string(n));
        WriteFileBytes(f, bytes);
        std::string out;
        // "-w 0" turns off line wrapping, without which the output would not compare equal.
        ASSERT_EQ(RunTool({"base64", "-w", "0", f.string()}, &out), 0);
        auto s = TVUXMimicode::Encode(bytes.data(), Integer(bytes.size()));
        EXPECT_EQ(Bytes(*s), out) << n;
        // What we write, base64 reads back.
        WriteFileBytes(dir / "ours.txt", Bytes(*s));
        std::string back;
        ASSERT_EQ(RunTool({"base64", "-d", (dir / "ours.txt").string()}, &back), 0);
        EXPECT_EQ(back, bytes) << n;
        TMemoryStream d;
        EXPECT_TRUE(TVUXMimicode::Decode(out, &d));
        EXPECT_EQ(Bytes(d), bytes) << n;
    }
}

TEST(Punycode, StringFormsEncodeOnlyWhatNeedsIt) {
    // The old content shows that the call empties its output even when it returns false.
    RawByteString out = "stale";
    EXPECT_FALSE(TVUXPunycode::Encode(u"abc", out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(TVUXPunycode::Encode(UnicodeString(u"abc")), "abc");
    EXPECT_TRUE(TVUXPunycode::Encode(u"bücher", out));
    EXPECT_EQ(out, "bcher-kva");
    // Encodes to exactly length + 1 characters, like an ASCII text would, and still needs it.
    EXPECT_TRUE(TVUXPunycode::Encode(UnicodeString{WideChar(0x80), u'a'}, out));
    // U+0080 is the first code point above the basic ones and stands at index 0, so its integer is
    // 0, a single "a".
    EXPECT_EQ(out, "a-a");
    EXPECT_FALSE(TVUXPunycode::Encode(u"", out));

    EXPECT_EQ(TVUXPunycode::Decode(RawByteString("bcher-kva")), u"bücher");
    EXPECT_EQ(TVUXPunycode::Decode(RawByteString("bcher-kv!")), u"bcher-kv!"); // bad input: widened
    EXPECT_EQ(TVUXPunycode::Decode(RawByteString("abc-")), u"abc"); // decodes and changes the length
}

TEST(Punycode, DomainsAgreeWithLibidn2) {
    ZOLV_REQUIRE_TOOL("idn2");
    // The mix has plain labels next to encoded ones. "faß.de" must come back with its ß, so
    // encoding may not turn it into "ss".
    const char16_t* domains[] = {u"bücher.de",   u"münchen.example.com", u"пример.рф",
                                 u"abc中文.com", u"日本語.jp",           u"faß.de",
                                 u"a.b.ü"};
    for (const char16_t* d : domains) {
        const std::string utf8 = rtl::Utf16ToUtf8(d);
        std::string expected;
        ASSERT_EQ(RunTool({"idn2", "--quiet", utf8}, &expected), 0) << utf8;
        while (!expected.empty() && expected.back() == '\n')
            expected.pop_back();
        const RawByteString ours = TVUXPunycode::EncodeDomain(d);
        EXPECT_EQ(ours, expected) << utf8;
        EXPECT_EQ(TVUXPunycode::DecodeDomain(ours), d) << utf8;
        std::string back;
        ASSERT_EQ(RunTool({"idn2", "--quiet", "-d", ours}, &back), 0) << ours;
        EXPECT_EQ(back, utf8 + "\n");
    }
    // The prefix is recognised in any case, and a label that is not encoded keeps its own case.
    EXPECT_EQ(TVUXPunycode::DecodeDomain("XN--bcher-kva.DE"), u"bücher.DE");
}

TEST(Punycode, DomainEdgeCases) {
    EXPECT_EQ(TVUXPunycode::EncodeDomain(u""), "");
    // Empty labels and the final dot survive in both directions, so the number of dots does not
    // change.
    EXPECT_EQ(TVUXPunycode::EncodeDomain(u"a..ü."), "a..xn--tda.");
    EXPECT_EQ(TVUXPunycode::DecodeDomain("a..xn--tda."), u"a..ü.");
    // A label that does not decode stays as it was, prefix and all.
    EXPECT_EQ(TVUXPunycode::DecodeDomain("xn--zz!!.de"), u"xn--zz!!.de");
    // Nothing follows the prefix, and empty input is an error to the raw decoder.
    EXPECT_EQ(TVUXPunycode::DecodeDomain("xn--.de"), u"xn--.de");
    // Characters beyond the basic plane are one code point, as in Python's punycode codec.
    EXPECT_EQ(TVUXPunycode::EncodeDomain(u"a\U0001F600b.de"), "xn--ab-no82a.de");
    EXPECT_EQ(TVUXPunycode::DecodeDomain("xn--ab-no82a.de"), u"a\U0001F600b.de");
}

// Labels that need no decoding are widened from the ANSI code page.
TEST(Punycode, PlainLabelsAreWidenedFromTheAnsiCodePageAsIconvReadsThem) {
    ZOLV_REQUIRE_TOOL("iconv");
    const fs::path dir = MakeTempDir("acp");
    std::string high;
    // 0x80 to 0x9F stays out because these code pages have unassigned positions there, which iconv
    // rejects.
    for (int b = 0xA0; b <= 0xFF; ++b)
        high += char(b);
    for (Cardinal cp : {1250u, 1251u, 1252u}) {
        rtl::SetSystemAnsiCodePage(cp);
        WriteFileBytes(dir / "in", high);
        std::string utf8;
        ASSERT_EQ(
            RunTool({"iconv", "-f", "CP" + std::to_string(cp), "-t", "UTF-8", (dir / "in").string()}, &utf8),
            0);
        // One label is Punycode and the other raw bytes, so a single call has to take both routes.
        EXPECT_EQ(TVUXPunycode::DecodeDomain("xn--tda." + high), u"ü." + rtl::Utf8ToUtf16(utf8)) << cp;
    }
    // Without this the last code page of the loop would stay set for the tests that follow.
    rtl::SetSystemAnsiCodePage(0);
}

// Text too long for the string forms is not encoded and goes to the ANSI code page instead.
TEST(Punycode, OverlongTextFallsBackToTheAnsiCodePageAsIconvWritesIt) {
    ZOLV_REQUIRE_TOOL("iconv");
    const fs::path dir = MakeTempDir("acp2");
    struct Case {
        Cardinal cp;
        const char16_t* sample;
    } cases[] = {{1250, u"Příliš žluťoučký kůň "},
                 {1251, u"Съешь же ещё этих булок "},
                 {1252, u"Voilà façade œuvre "}};
    for (const auto& c : cases) {
        rtl::SetSystemAnsiCodePage(c.cp);
        UnicodeString text;
        // Stops at the first length above the limit, so the text is too long whatever the size of
        // the sample.
        while (text.size() <= kPunycodeUnicodeBufferLength)
            text += c.sample;
        WriteFileBytes(dir / "in", rtl::Utf16ToUtf8(text));
        std::string expected;
        ASSERT_EQ(RunTool({"iconv", "-f", "UTF-8", "-t", "CP" + std::to_string(c.cp), (dir / "in").string()},
                          &expected),
                  0);
        RawByteString out;
        EXPECT_FALSE(TVUXPunycode::Encode(text, out)) << c.cp;
        EXPECT_EQ(TVUXPunycode::Encode(text), expected) << c.cp;
        // The long label goes out as code page bytes without an "xn--" prefix, and the rest of the
        // domain is handled as usual.
        EXPECT_EQ(TVUXPunycode::EncodeDomain(text + u".de"), expected + ".de") << c.cp;
    }
    rtl::SetSystemAnsiCodePage(0);
}

TEST(Punycode, RandomLabelsRoundTripAndRandomBytesNeverCrash) {
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 gen(42);
    // Both ends are inclusive, hence the + 1 below. No range touches the surrogates, which would
    // not be valid on their own.
    const char32_t ranges[][2] = {
        {0x20, 0x7E}, {0xA0, 0x24F}, {0x400, 0x4FF}, {0x4E00, 0x9FFF}, {0x1F300, 0x1F6FF}};
    for (int round = 0; round < 300; ++round) {
        UnicodeString text;
        // At least one character, because EncodeRaw expects success and empty text is an error.
        const int n = 1 + int(gen() % 40);
        for (int i = 0; i < n; ++i) {
            const auto& r = ranges[gen() % 5];
            const char32_t c = r[0] + char32_t(gen() % (r[1] - r[0] + 1));
            // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits give
            // 0xD83D and lower ten bits 0xDE00.
            if (c > 0xFFFF) {
                text += WideChar(0xD800 + ((c - 0x10000) >> 10));
                text += WideChar(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                text += WideChar(c);
            }
        }
        const std::string coded = EncodeRaw(text);
        EXPECT_EQ(DecodeRaw(coded), text);
    }
    for (int round = 0; round < 2000; ++round) {
        std::string junk = RandomBytes(1 + gen() % 30, unsigned(round));
        if (round % 2) { // mostly valid digits, to get deep into the decoder
            for (auto& c : junk)
                c = "abcxyz0189-"[Byte(c) % 11];
        }
        Cardinal len = 0;
        const TVUXPunycodeStatus st = TVUXPunycode::Decode(junk.data(), Cardinal(junk.size()), nullptr, len);
        // Whatever the sizing pass accepts must also decode into a buffer of exactly that size.
        if (st == apcOK) {
            UnicodeString out(len, u'\0');
            Cardinal room = len;
            EXPECT_EQ(TVUXPunycode::Decode(junk.data(), Cardinal(junk.size()), out.data(), room), apcOK);
        }
        // The results here and below are ignored; these calls only have to return.
        TVUXPunycode::DecodeDomain(junk);
        TMemoryStream s;
        TVUXMimicode::Decode(junk.data(), Integer(junk.size()), &s);
    }
}
