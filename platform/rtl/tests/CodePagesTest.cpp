/*
 * Checks code page conversion against two kinds of reference: the output of the iconv program and
 * expected values written into the tests. The first tests convert whole samples and single-byte
 * tables both ways; the later ones pin down replacement of invalid input, best-fit mapping, the
 * choice of the ANSI code page and the Win32-style calls. Two pieces of state outlive a statement
 * and need care: the ANSI code page override, which its test has to clear again, and the counter
 * shared by the enumeration callbacks, which has to be zeroed before each run.
 */
#include "platform/rtl/CodePages.h"
#include "platform/rtl/TextLocale.h"
#include "platform/rtl/UnicodeConv.h"

#include "testing/TestSupport.h"

#include <cstring>

using namespace zolv::testing;

namespace {

// Converts bytes with the iconv program: the reference no one here wrote.
std::string Iconv(const std::string& from, const std::string& to, const std::string& bytes) {
    const auto dir = MakeTempDir("iconv");
    WriteFileBytes(dir / "in", bytes);
    std::string out;
    // ASSERT macros need a function returning void, so a failed run is only recorded here and
    // whatever output there was is still returned.
    EXPECT_EQ(RunTool({"iconv", "-f", from, "-t", to, (dir / "in").string()}, &out), 0) << from << "->" << to;
    return out;
}

// Writes the low byte of each unit first and adds no byte order mark, to match what iconv gives
// for "UTF-16LE": U+20AC becomes AC 20.
std::string Utf16LeBytes(const UnicodeString& s) {
    std::string b;
    for (char16_t c : s)
        b.push_back(char(c & 0xFF)), b.push_back(char(c >> 8));
    return b;
}

struct Sample {
    Cardinal cp;
    const char* iconvName;
    const char* utf8;
};

// Each text must fit its code page exactly, since the test demands that no default character is
// used. The numeric page and the iconv name of a row have to mean the same encoding.
const Sample kSamples[] = {
    {1250, "CP1250",
     "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 \xC3\xBAp\xC4\x9Bl "
     "\xE2\x80\x9E\xC3\xB3"
     "dy\xE2\x80\x9C"},
    {1251, "CP1251",
     "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 \xE2\x84\x96 "
     "\xE2\x82\xAC \xC2\xAB\xD0\x81\xC2\xBB"},
    {1252, "CP1252",
     "D\xC3\xA9j\xC3\xA0 vu \xE2\x80\x94 na\xC3\xAFve caf\xC3\xA9 \xE2\x82\xAC \xC5\x93 \xE2\x84\xA2"},
    {866, "CP866",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80 \xD1\x91 "
     "\xE2\x95\x94\xE2\x95\x90"},
    {932, "CP932",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 ABC "
     "\xEF\xBD\xB1"},
    {20866, "KOI8-R", "\xD0\x9A\xD0\xBE\xD0\xB4 \xD0\xBA\xD0\xBE\xD0\xB8-8"},
    {936, "GBK", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xA0\x87\xE9\xA2\x98"},
    {949, "CP949", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
};

TEST(CodePages, SamplesMatchIconvBothWays) {
    ZOLV_REQUIRE_TOOL("iconv");
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.cp);
        const std::string reference = Iconv("UTF-8", s.iconvName, s.utf8);
        ASSERT_FALSE(reference.empty());
        // Both flags start as the opposite of what is expected, so a call that never sets them
        // fails the test.
        bool used = true, ok = false;
        EXPECT_EQ(rtl::EncodeCodePage(U16(s.utf8), s.cp, 0, nullptr, &used, &ok), reference);
        EXPECT_TRUE(ok);
        EXPECT_FALSE(used);
        EXPECT_EQ(rtl::DecodeCodePage(reference, s.cp), U16(s.utf8));
    }
}

// Every byte a single-byte code page defines decodes as iconv decodes it, and back.
TEST(CodePages, SingleByteTablesMatchIconv) {
    ZOLV_REQUIRE_TOOL("iconv");
    for (auto [cp, name] : {std::pair{1250u, "CP1250"},
                            {1251u, "CP1251"},
                            {1252u, "CP1252"},
                            {866u, "CP866"},
                            {28605u, "ISO-8859-15"},
                            {21866u, "KOI8-U"}}) {
        SCOPED_TRACE(name);
        // Collects the bytes that decode on their own under the strict flag, then converts them as
        // one string in both directions.
        std::string defined;
        // Byte 0 is left out, which leaves 255 candidates.
        for (int b = 0x01; b < 256; ++b) {
            const char byte = char(b);
            bool ok = false;
            const UnicodeString u =
                rtl::DecodeCodePage(std::string_view(&byte, 1), cp, MB_ERR_INVALID_CHARS, &ok);
            // iconv leaves out the C1 controls that Windows gives the unused bytes of 1252.
            if (ok && !(u[0] >= 0x80 && u[0] < 0xA0)) defined.push_back(byte);
        }
        // Keeps the comparisons below from passing on a nearly empty set. ISO-8859-15 comes
        // closest to the bound: 255 bytes less the 32 C1 controls leave 223.
        EXPECT_GE(defined.size(), 220u);
        const UnicodeString ours = rtl::DecodeCodePage(defined, cp);
        EXPECT_EQ(Utf16LeBytes(ours), Iconv(name, "UTF-16LE", defined));
        // Without best fit only exact mappings count, so a wrongly decoded character cannot return
        // to its byte through a lookalike.
        EXPECT_EQ(rtl::EncodeCodePage(ours, cp, WC_NO_BEST_FIT_CHARS), defined);
    }
}

TEST(CodePages, UndefinedSingleBytesSurviveARoundTrip) {
    for (auto [cp, byte] : {std::pair{1253u, '\xD2'}, {1253u, '\xFF'}, {1255u, '\xCA'}}) {
        const std::string in(1, byte);
        bool ok = true;
        // The strict flag has to report the byte as undefined, while the plain decoding below must
        // still give a character that encodes back to the same byte.
        rtl::DecodeCodePage(in, cp, MB_ERR_INVALID_CHARS, &ok);
        EXPECT_FALSE(ok) << cp;
        EXPECT_EQ(rtl::EncodeCodePage(rtl::DecodeCodePage(in, cp), cp), in) << cp;
    }
    // Windows gives the unused bytes of 1252 and 1251 the C1 controls.
    for (auto [cp, byte] : {std::pair{1252u, '\x81'}, {1252u, '\x9D'}, {1251u, '\x98'}}) {
        const std::string in(1, byte);
        // Where char is signed, '\x81' would widen to 0xFF81; the mask makes it U+0081.
        EXPECT_EQ(rtl::DecodeCodePage(in, cp), UnicodeString(1, char16_t(byte & 0xFF))) << cp;
        EXPECT_EQ(rtl::EncodeCodePage(rtl::DecodeCodePage(in, cp), cp), in) << cp;
    }
}

TEST(CodePages, Utf8OutsideTheBasicPlane) {
    const std::string note = "\xF0\x9F\x8E\xB5"; // U+1F3B5
    const UnicodeString u = rtl::DecodeCodePage(note, CP_UTF8);
    // 0x1F3B5 less 0x10000 is 0xF3B5. Its upper bits, 0x3C, are added to 0xD800 and its lower ten,
    // 0x3B5, to 0xDC00.
    EXPECT_EQ(u, (UnicodeString{0xD83C, 0xDFB5}));
    EXPECT_EQ(rtl::EncodeCodePage(u, CP_UTF8), note);
    EXPECT_EQ(rtl::EncodeCodePage(u, 54936), Iconv("UTF-8", "GB18030", note));
    // A lone surrogate becomes U+FFFD, or fails the call when asked to.
    EXPECT_EQ(rtl::EncodeCodePage(UnicodeString{0xD83C, u'a'}, CP_UTF8), "\xEF\xBF\xBD"
                                                                         "a");
    bool ok = true;
    rtl::EncodeCodePage(UnicodeString{0xDFB5}, CP_UTF8, WC_ERR_INVALID_CHARS, nullptr, nullptr, &ok);
    EXPECT_FALSE(ok);
}

TEST(CodePages, InvalidUtf8ReplacesEachMaximalSubpart) {
    // A cut-off sequence that began correctly, such as E2 82, gives one U+FFFD. In ED A0 80 the
    // second byte may not follow ED, because that would encode a surrogate, so each of the three
    // bytes is replaced alone. C0 and F5 can never start a character. After a broken lead byte,
    // the ASCII letter that follows must survive.
    const struct {
        const char* bytes;
        const char16_t* text;
    } cases[] = {
        {"\xC3", u"\uFFFD"},
        {"a\xE2\x82", u"a\uFFFD"},
        {"\xF0\x9F\x8E"
         "A",
         u"\uFFFD"
         "A"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xF5\x80", u"\uFFFD\uFFFD"},
        {"\xE9t\xE9", u"\uFFFDt\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rtl::DecodeCodePage(c.bytes, CP_UTF8), c.text) << c.bytes;
        bool ok = true;
        rtl::DecodeCodePage(c.bytes, CP_UTF8, MB_ERR_INVALID_CHARS, &ok);
        EXPECT_FALSE(ok);
    }
}

TEST(CodePages, Win32CallSemantics) {
    WideChar w[8] = {};
    // -1: zero-terminated, the terminator counted; a size of 0 asks for the size.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab", -1, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab", -1, w, 8), 3);
    EXPECT_EQ(UnicodeString(w), u"ab");
    // Three characters do not fit into two units, and the result is 0, not the number that did
    // fit.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, w, 2), 0); // too small
    // A length of 0 is an error, unlike a destination size of 0, which asks for the size.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 0, w, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(4242, 0, "abc", 3, w, 8), 0);
    EXPECT_FALSE(IsValidCodePage(4242));

    char b[16] = {};
    BOOL used = 0;
    const char16_t* text = u"a\u00E9\u4E2D"; // a, e acute, a Han character
    // The 4 counts three characters and the terminator. The e acute has a best fit in 1251 and
    // becomes a plain e; the Han character has none, so it turns into "?" and sets used.
    EXPECT_EQ(WideCharToMultiByte(1251, 0, text, -1, b, sizeof b, nullptr, &used), 4);
    EXPECT_STREQ(b, "ae?");
    EXPECT_TRUE(used);
    // With best fit off, the e acute is replaced too, here by the caller's "#". An explicit length
    // of 3 leaves the terminator out of the count, so the next check takes exactly three bytes.
    EXPECT_EQ(WideCharToMultiByte(1251, WC_NO_BEST_FIT_CHARS, text, 3, b, sizeof b, "#", &used), 3);
    EXPECT_EQ(std::string(b, 3), "a##");
    EXPECT_EQ(WideCharToMultiByte(1252, 0, text, 3, nullptr, 0, nullptr, nullptr), 3);
}

TEST(CodePages, BestFitAndDefaultCharacter) {
    // Best-fit replacements do not count as use of the default character: the curly quotes turn
    // into ASCII ones and used stays false. In the 932 row the note is two UTF-16 units but gives
    // a single "?".
    const struct {
        Cardinal cp;
        const char16_t* text;
        const char* bytes;
        bool used;
    } cases[] = {
        {28591, u"\u201Cquote\u2019s\u201D \u2013 x", "\"quote's\" - x", false},
        {1252, u"\uFF21\u2460\u0141\u00DF", "A1L\xDF", false}, // fullwidth A, circled 1, L stroke, sharp s
        {1250, u"\u00DF", "\xDF", false},
        {1251, u"Beyonc\u00E9", "Beyonce", false},
        {932, u"caf\u00E9 \U0001F3B5", "cafe ?", true},
        {1252, u"\u0416", "?", true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so that a flag left untouched is noticed.
        bool used = !c.used;
        EXPECT_EQ(rtl::EncodeCodePage(c.text, c.cp, 0, nullptr, &used), c.bytes) << c.cp;
        EXPECT_EQ(used, c.used) << c.cp;
    }
    // Composition first when asked: e + combining acute is one character of 1252.
    EXPECT_EQ(rtl::EncodeCodePage(u"e\u0301", 1252, WC_COMPOSITECHECK | WC_SEPCHARS), "\xE9");
    // No single character exists for q with an acute, so the flag drops the mark and keeps the
    // base letter.
    EXPECT_EQ(rtl::EncodeCodePage(u"q\u0301", 1252, WC_COMPOSITECHECK | WC_DISCARDNS), "q");
}

TEST(CodePages, AnsiCodePageFollowsTheLocaleOrTheOverride) {
    // The part after the dot decides, and a modifier such as "@euro" is ignored. The two locales
    // without such a part, C and POSIX, give 1252.
    const struct {
        const char* locale;
        Cardinal cp;
    } cases[] = {
        {"C", 1252},
        {"POSIX", 1252},
        {"C.UTF-8", 65001},
        {"en_US.UTF-8", 65001},
        {"ru_RU.KOI8-R", 20866},
        {"uk_UA.KOI8-U", 21866},
        {"de_DE.ISO-8859-15@euro", 28605},
        {"ru_RU.CP1251", 1251},
        {"ja_JP.SJIS", 932},
        {"zh_CN.GB18030", 54936},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rtl::AnsiCodePageOfLocale(c.locale), c.cp) << c.locale;

    // The override also moves the OEM code page, to 866, and gives CP_ACP its meaning: byte C0
    // then decodes to U+0410.
    rtl::SetSystemAnsiCodePage(1251);
    EXPECT_EQ(GetACP(), 1251u);
    EXPECT_EQ(GetOEMCP(), 866u);
    EXPECT_EQ(rtl::DecodeCodePage("\xC0", CP_ACP), u"\u0410");
    // Zero removes the override, and GetACP follows the locale again. Left in place, 1251 would
    // carry over to whatever runs later in the process.
    rtl::SetSystemAnsiCodePage(0);
    EXPECT_EQ(GetACP(), rtl::AnsiCodePageOfLocale(rtl::PosixLocaleName("LC_CTYPE")));
}

WideChar* g_seen[128];
// The callbacks receive nothing but the text, so they report through this global count.
int g_seenCount = 0;

BOOL CollectCodePage(WideChar* text) {
    // The count stops at 128 along with the array, so comparing it with the list size works only
    // for lists up to that length.
    if (g_seenCount < 128) g_seen[g_seenCount++] = text;
    return U8(text) == "65001" ? 0 : 1; // stop after UTF-8
}

TEST(CodePages, EnumerationAndInformation) {
    const auto& list = rtl::AvailableCodePages();
    for (Cardinal cp : {866u,  874u,  932u,  936u,  949u,  950u,   1200u,  1250u,  1251u,  1252u, 1253u,
                        1254u, 1255u, 1256u, 1257u, 1258u, 20866u, 21866u, 28591u, 28592u, 65001u})
        EXPECT_NE(rtl::FindCodePage(cp), nullptr) << cp;
    EXPECT_GT(list.size(), 50u);

    std::vector<std::string> seen;
    g_seenCount = 0;
    // The lambda captures nothing, which lets it convert to the plain function pointer a callback
    // must be. It returns 1 each time to keep the enumeration going to its end.
    ASSERT_TRUE(EnumSystemCodePagesW(
        [](WideChar* text) -> BOOL {
            ++g_seenCount;
            return 1;
        },
        CP_INSTALLED));
    EXPECT_EQ(std::size_t(g_seenCount), list.size());
    g_seenCount = 0;
    EnumSystemCodePagesW(CollectCodePage, CP_SUPPORTED);
    EXPECT_EQ(std::size_t(g_seenCount), list.size()); // UTF-8 is the last one
    // 7 is neither of the two flags used above, and the call has to refuse it.
    EXPECT_FALSE(EnumSystemCodePagesW(CollectCodePage, 7));

    CPINFOEXW info;
    ASSERT_TRUE(GetCPInfoExW(1252, 0, &info));
    EXPECT_EQ(info.MaxCharSize, 1u);
    EXPECT_EQ(info.CodePage, 1252u);
    EXPECT_EQ(U8(info.CodePageName).substr(0, 5), "1252 ");
    ASSERT_TRUE(GetCPInfoExW(932, 0, &info));
    EXPECT_EQ(info.MaxCharSize, 2u);
    // LeadByte holds the ranges of bytes that open a two-byte character; the first range of 932
    // starts at 0x81.
    EXPECT_EQ(info.LeadByte[0], 0x81);
    ASSERT_TRUE(GetCPInfoExW(CP_UTF8, 0, &info));
    EXPECT_EQ(info.MaxCharSize, 4u);
    EXPECT_FALSE(GetCPInfoExW(4242, 0, &info));
}

TEST(CodePages, Utf16CodePages) {
    // The length is passed explicitly because the bytes contain a zero, at which a plain literal
    // would end.
    EXPECT_EQ(rtl::DecodeCodePage(std::string("A\0\xAC\x20", 4), CP_UTF16LE), u"A\u20AC");
    EXPECT_EQ(rtl::EncodeCodePage(u"A\u20AC", CP_UTF16BE), std::string("\0A\x20\xAC", 4));
}

} // namespace
