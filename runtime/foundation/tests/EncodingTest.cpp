#include "runtime/foundation/VUX.StringsUtils.Encoding.h"

#include "platform/rtl/UnicodeConv.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace fs = std::filesystem;
using namespace zolv::testing;

namespace {

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(gen() & 0xFF);
    return s;
}

UnicodeString Name(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

} // namespace

TEST(Hexcode, EncodesBytesAndDigitPairs) {
    const Byte bytes[] = {0x00, 0xAB, 0xFF};
    EXPECT_EQ(TVUXHexcode::Encode(bytes, 3), u"00ABFF");
    EXPECT_EQ(TVUXHexcode::Encode(bytes, 0), u"");
    char hi = 0, lo = 0;
    EXPECT_TRUE(TVUXHexcode::Encode(Byte(0x5C), hi, lo));
    EXPECT_EQ(hi, '5');
    EXPECT_EQ(lo, 'C');

    Byte b = 0x77;
    EXPECT_TRUE(TVUXHexcode::Decode(u'a', u'B', b));
    EXPECT_EQ(b, 0xAB);
    EXPECT_FALSE(TVUXHexcode::Decode(u'G', u'0', b));
    EXPECT_FALSE(TVUXHexcode::Decode(u'0', WideChar(0xFF10), b)); // full-width digit
    EXPECT_EQ(TVUXHexcode::Decode(u'f', u'0'), 0xF0);
    EXPECT_EQ(TVUXHexcode::Decode(u'Z', u'Z'), 0);
}

TEST(Hexcode, FilesAgreeWithXxd) {
    ZOLV_REQUIRE_TOOL("xxd");
    const fs::path dir = MakeTempDir("hex");
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(31), std::size_t(4099)}) {
        const fs::path f = dir / ("h" + std::to_string(n));
        WriteFileBytes(f, RandomBytes(n, unsigned(n + 1)));
        std::string out;
        ASSERT_EQ(RunTool({"xxd", "-p", "-u", f.string()}, &out), 0);
        std::string expected;
        for (char c : out)
            if (c != '\n') expected += c;
        EXPECT_EQ(TVUXHexcode::Encode(Name(f)), rtl::Utf8ToUtf16(expected)) << n;
    }
    EXPECT_EQ(TVUXHexcode::Encode(Name(dir / "missing")), u"");
    EXPECT_EQ(TVUXHexcode::Encode(Name(dir)), u"");
}

TEST(Punycode, Digits) {
    EXPECT_EQ(TVUXPunycode::EncodeDigit(0), 'a');
    EXPECT_EQ(TVUXPunycode::EncodeDigit(25), 'z');
    EXPECT_EQ(TVUXPunycode::EncodeDigit(26), '0');
    EXPECT_EQ(TVUXPunycode::EncodeDigit(35), '9');
    EXPECT_EQ(TVUXPunycode::DecodeDigit('0'), 26u);
    EXPECT_EQ(TVUXPunycode::DecodeDigit('9'), 35u);
    EXPECT_EQ(TVUXPunycode::DecodeDigit('A'), 0u);
    EXPECT_EQ(TVUXPunycode::DecodeDigit('z'), 25u);
    EXPECT_EQ(TVUXPunycode::DecodeDigit('-'), 36u);
    EXPECT_EQ(TVUXPunycode::DecodeDigit('\xC3'), 36u);
    EXPECT_EQ(TVUXPunycode::AdaptBias(0, 1, true), 0u);
    // Either side of the loop's edge (delta 455), and the halving after the first time.
    EXPECT_EQ(TVUXPunycode::AdaptBias(455 * 700, 1000, true), 33u);
    EXPECT_EQ(TVUXPunycode::AdaptBias(456 * 700, 1000, true), 45u);
    EXPECT_EQ(TVUXPunycode::AdaptBias(10, 1, false), 7u);
}

namespace {

std::string EncodeRaw(const UnicodeString& u, TVUXPunycodeStatus expected = apcOK) {
    Cardinal len = 0;
    EXPECT_EQ(TVUXPunycode::Encode(u.data(), Cardinal(u.size()), nullptr, len), expected);
    if (expected != apcOK) return {};
    std::string out(len, '\0');
    Cardinal room = len;
    EXPECT_EQ(TVUXPunycode::Encode(u.data(), Cardinal(u.size()), out.data(), room), apcOK);
    EXPECT_EQ(room, len);
    return out;
}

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
    DecodeRaw("bcher-a", apcOK);              // a complete integer
    DecodeRaw("bcher-kv!", apcErrorBadInput); // invalid digit
    DecodeRaw("bcher-k", apcErrorBadInput);   // input ends inside an integer
    DecodeRaw("b\xC3"
              "cher-kva",
              apcErrorBadInput); // non-basic before the delimiter
    DecodeRaw("99999999999", apcErrorOverflow);
    DecodeRaw("999999a", apcErrorOverflow); // beyond U+10FFFF

    // A buffer one unit too small.
    UnicodeString out(5, u'\0');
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
