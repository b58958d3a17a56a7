/*
 * Pins down how text is compared, case-mapped, converted between Chinese scripts, filed under an
 * index letter and tied to a language. Nearly every test runs a table of literal inputs and
 * expected results through a loop, and the comparison tables also check swapped arguments. The
 * user locale is shared state set through rtl::SetUserLocale, so a test chooses it first and
 * passes an empty name when done. The language tests drive environment variables instead, and
 * clear them for the same reason. Win32-style calls such as CompareStringW are checked alongside
 * the rtl functions.
 */
#include "platform/rtl/TextCompare.h"

#include "platform/rtl/UnicodeConv.h"

#include "testing/TestSupport.h"

#include <cstdlib>

namespace {

// Each test picks its locale and leaves the environment's in place afterwards.
class TextCompare : public ::testing::Test {
protected:
    // The tables hold only for a known collation, so the machine's own locale must not leak in. A
    // test may switch locale midway without undoing it, because TearDown runs even after a failed
    // assertion.
    void SetUp() override { rtl::SetUserLocale("en_US.UTF-8"); }
    void TearDown() override { rtl::SetUserLocale(""); }
};

TEST_F(TextCompare, WithAndWithoutCaseOnAccentedText) {
    const struct {
        const char16_t* a;
        const char16_t* b;
        // A cased value of 2 lies outside the results -1, 0 and 1 and marks a row whose
        // case-sensitive order is not asserted.
        int cased, ignoringCase;
    } cases[] = {
        {u"a", u"A", -1, 0},
        {u"\u00E9t\u00E9", u"\u00C9T\u00C9", -1, 0}, // été, ÉTÉ
        {u"e", u"\u00E9", -1, -1},                   // accents count even ignoring case
        {u"\u00E9", u"f", -1, -1},                   // é sorts with e, before f
        {u"r\u00E9sum\u00E9", u"RESUME", 1, 1},
        {u"e\u0301", u"\u00E9", 0, 0}, // composed and decomposed agree
        {u"Zebra", u"apple", 1, 1},
        {u"", u"a", -1, -1},
        {u"strasse", u"STRASSE", -1, 0},
        {u"stra\u00DFe", u"strasse", 2, 1}, // ß sorts as ss, told apart by an accent-level weight
    };
    for (const auto& c : cases) {
        if (c.cased != 2) {
            EXPECT_EQ(rtl::CompareText(c.a, c.b, false), c.cased) << U8(c.a);
        }
        EXPECT_EQ(rtl::CompareText(c.a, c.b, true), c.ignoringCase);
        // Swapping the arguments has to flip the sign, or sorting would depend on input order: é
        // against f gives -1, f against é gives 1, and 0 stays 0.
        EXPECT_EQ(rtl::CompareText(c.b, c.a, true), -c.ignoringCase);
        // Equality must agree with the comparison that ignores case, so straße and strasse, which
        // compare as 1, are not the same text.
        EXPECT_EQ(rtl::SameText(c.a, c.b), c.ignoringCase == 0) << U8(c.a);
    }
    EXPECT_TRUE(rtl::SameText(u"Hello, World!", u"hELLO, wORLD!"));
    EXPECT_FALSE(rtl::SameText(u"Hello", u"Hell"));
}

TEST_F(TextCompare, TheUserLocaleDecides) {
    EXPECT_EQ(rtl::CompareText(u"\u00E4", u"z", true), -1); // ä with a in German and English
    // The pair compared above now has to change sign, so nothing kept for the previous locale may
    // survive the switch.
    rtl::SetUserLocale("sv_SE.UTF-8");
    EXPECT_EQ(rtl::UserCollationLocale(), "sv_SE");
    EXPECT_EQ(rtl::CompareText(u"\u00E4", u"z", true), 1); // after z in Swedish
    // The C locale names no language, and collation then falls back to US English.
    rtl::SetUserLocale("C");
    EXPECT_EQ(rtl::UserCollationLocale(), "en_US");
}

TEST_F(TextCompare, CompareStringFlags) {
    const struct {
        // The two ignore flags are independent. Ignoring case still tells cote from côte, and
        // ignoring marks still tells cote from COTE, so matching cÔTE with cote takes both.
        DWORD flags;
        const char16_t* a;
        const char16_t* b;
        int result;
    } cases[] = {
        {0, u"abc", u"abd", CSTR_LESS_THAN},
        {0, u"ABC", u"abc", CSTR_GREATER_THAN},
        {NORM_IGNORECASE, u"ABC", u"abc", CSTR_EQUAL},
        {NORM_IGNORECASE, u"cote", u"c\u00F4te", CSTR_LESS_THAN},
        {NORM_IGNORENONSPACE, u"cote", u"c\u00F4te", CSTR_EQUAL},
        {NORM_IGNORENONSPACE, u"cote", u"COTE", CSTR_LESS_THAN},
        {NORM_IGNORECASE | NORM_IGNORENONSPACE, u"c\u00D4TE", u"cote", CSTR_EQUAL},
        {NORM_IGNORESYMBOLS, u"a-b", u"ab", CSTR_EQUAL},
        {SORT_DIGITSASNUMBERS, u"x9", u"x10", CSTR_LESS_THAN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a, -1, c.b, -1), c.result) << c.flags;
    // The explicit lengths end the comparison before the third unit: ab meets ab, and the
    // differing X and Y are not looked at.
    EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, 0, u"abX", 2, u"abY", 2), CSTR_EQUAL);
    // The locale passed in wins over the user locale, which is still en_US at this point and would
    // put ä before z.
    EXPECT_EQ(CompareStringW(0x041D, 0, u"\u00E4", -1, u"z", -1), CSTR_GREATER_THAN); // sv-SE
    // Zero is none of the three ordering results, so a null string can be told apart from a real
    // answer.
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, -1, u"z", -1), 0);
}

TEST_F(TextCompare, CaseMapping) {
    const struct {
        const char16_t* text;
        const char16_t* upper;
        const char16_t* lower;
    } cases[] = {
        {u"Hello, World 42", u"HELLO, WORLD 42", u"hello, world 42"},
        {u"\u00E9t\u00E9 \u00C0", u"\u00C9T\u00C9 \u00C0", u"\u00E9t\u00E9 \u00E0"},
        {u"\u0436\u0401", u"\u0416\u0401", u"\u0436\u0451"},       // Cyrillic
        {u"stra\u00DFe", u"STRA\u00DFE", u"stra\u00DFe"},          // ß keeps the length
        {u"\U00010428", u"\U00010400", u"\U00010428"},             // Deseret, outside the basic plane
        {u"i\u0131I\u0130", u"II\u0049\u0130", u"i\u0131i\u0069"}, // no Turkish rules here
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rtl::UpperCase(c.text), c.upper);
        EXPECT_EQ(rtl::LowerCase(c.text), c.lower);
    }
    UnicodeString buf = u"abc\u00E9";
    // The buffer is changed in place and the number of units handled is returned. The é after the
    // limit has a capital too, so its staying as it is shows that the count is respected.
    EXPECT_EQ(CharUpperBuffW(buf.data(), 2), 2u); // only the first two
    EXPECT_EQ(buf, u"ABc\u00E9");
    // ÿ fits in one byte but its capital does not, so a fixed distance between small and capital
    // letters would give the wrong unit.
    EXPECT_EQ(rtl::UpperChar(u'\u00FF'), u'\u0178');
    EXPECT_EQ(rtl::LowerChar(u'A'), u'a');
    // A lone surrogate is left alone.
    EXPECT_EQ(rtl::UpperCase(UnicodeString{0xD801, u'a'}), (UnicodeString{0xD801, u'A'}));

    rtl::SetUserLocale("tr_TR.UTF-8");
    EXPECT_EQ(rtl::UpperCase(u"i\u0131"), u"\u0130I");
    EXPECT_EQ(rtl::LowerCase(u"I\u0130"), u"\u0131i");
    EXPECT_FALSE(rtl::SameText(u"I", u"i"));
}

TEST_F(TextCompare, LogicalCompare) {
    // Digit runs compare by value, so file2 comes before file10 although the character 1 sorts
    // before 2. The value 100000000000000000000 exceeds an unsigned 64-bit integer, so runs cannot
    // simply be parsed into one.
    const struct {
        const char16_t* a;
        const char16_t* b;
        int result;
    } cases[] = {
        {u"file2", u"file10", -1},
        {u"Track 9.mp3", u"Track 10.mp3", -1},
        {u"a", u"A", 0},
        {u"x01", u"x1", -1}, // same value: the text decides
        {u"abc", u"abc1", -1},
        {u"1a", u"a", -1}, // numbers before letters
        {u"99999999999999999999", u"100000000000000000000", -1},
        {u"v1.10", u"v1.9", 1},
        {u"", u"a", -1},
        {u"", u"", 0},
        {u"\u00E9cole 2", u"Ecole 10", 1}, // the accent counts before the number
        {u"Disc 2 - 3", u"disc 2 - 12", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rtl::LogicalCompare(c.a, c.b), c.result) << rtl::LogicalCompare(c.a, c.b);
        EXPECT_EQ(rtl::LogicalCompare(c.b, c.a), -c.result);
        EXPECT_EQ(StrCmpLogicalW(c.a, c.b), c.result);
    }
    // A null argument gives 0, which is also the answer for equal texts.
    EXPECT_EQ(StrCmpLogicalW(nullptr, u""), 0);
}

TEST(TextLocale, LanguageIdentifiers) {
    const struct {
        const char* locale;
        // The encoding after the dot plays no part, a bare language takes its usual country (de
        // gives the same 0x0407 as de_DE), and an unknown locale gives 0.
        LANGID id;
    } cases[] = {
        {"en_US.UTF-8", 0x0409}, {"ru_RU.UTF-8", 0x0419},
        {"de_DE", 0x0407},       {"de", 0x0407},
        {"pt_BR.UTF-8", 0x0416}, {"zh_CN.GB18030", 0x0804},
        {"sr_RS@latin", 0x241A}, {"C", 0x0409},
        {"POSIX", 0x0409},       {"xx_YY", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rtl::LangIdOfLocale(c.locale), c.id) << c.locale;
    EXPECT_EQ(PRIMARYLANGID(0x0419), 0x19);
    // The sublanguage sits above the ten bits of the primary language: 1 shifted left by 10 is
    // 0x0400, and with 0x19 that makes 0x0419.
    EXPECT_EQ(MAKELANGID(0x19, 1), 0x0419);
}

TEST(TextLocale, UiLanguageFollowsThePosixPrecedence) {
    // LC_ALL overrides the other variables, so one inherited from the environment would hide the
    // values set next.
    unsetenv("LC_ALL");
    setenv("LC_MESSAGES", "ru_RU.UTF-8", 1);
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0419);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0407); // LANG, since LC_COLLATE is not set
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x040C);
    // An unknown locale in LC_ALL does not pass the choice on to the next variable. LC_MESSAGES
    // still says ru_RU here, yet the answer is 0x0409 and not 0x0419.
    setenv("LC_ALL", "xx_YY", 1);
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409);
}

} // namespace

namespace {

TEST(TextMap, ChineseScriptsAndCase) {
    rtl::SetUserLocale("en_US.UTF-8");
    const UnicodeString traditional = u"\u570B\u8A9E\u9AD4"; // 國語體
    const UnicodeString simplified = u"\u56FD\u8BED\u4F53";  // 国语体
    WideChar buf[16] = {};
    // A null buffer of size 0 asks for the length needed. Length -1 includes the terminator, so
    // three characters need 4 units.
    EXPECT_EQ(LCMapStringW(1028, LCMAP_SIMPLIFIED_CHINESE, traditional.c_str(), -1, nullptr, 0), 4);
    EXPECT_EQ(LCMapStringW(1028, LCMAP_SIMPLIFIED_CHINESE, traditional.c_str(), -1, buf, 16), 4);
    EXPECT_EQ(UnicodeString(buf), simplified);
    // With an explicit length no terminator is counted, which is why the result is read back as
    // exactly 3 units.
    EXPECT_EQ(LCMapStringW(2052, LCMAP_TRADITIONAL_CHINESE, simplified.data(), 3, buf, 16), 3);
    EXPECT_EQ(UnicodeString(buf, 3), traditional);
    EXPECT_EQ(LCMapStringW(1028, LCMAP_SIMPLIFIED_CHINESE, u"", -1, nullptr, 0), 1); // the terminator
    // Two units cannot hold the four required, and the call reports that with 0.
    EXPECT_EQ(LCMapStringW(1028, LCMAP_SIMPLIFIED_CHINESE, traditional.c_str(), -1, buf, 2), 0);

    EXPECT_EQ(LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, u"stra\u00DFe i", -1, buf, 16), 9);
    EXPECT_EQ(UnicodeString(buf), u"STRA\u00DFE I");
    EXPECT_EQ(LCMapStringW(0x041F, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING, u"i", 1, buf, 16), 1); // tr-TR
    EXPECT_EQ(buf[0], 0x0130);
    EXPECT_EQ(LCMapStringW(0x041F, LCMAP_UPPERCASE, u"i", 1, buf, 16), 1);
    EXPECT_EQ(buf[0], u'I');
    // Upper and lower case together contradict each other, so the request is refused with 0.
    EXPECT_EQ(LCMapStringW(0, LCMAP_UPPERCASE | LCMAP_LOWERCASE, u"a", 1, buf, 16), 0);
    EXPECT_EQ(LCMapStringW(0, 0x400, u"a", 1, buf, 16), 0); // sort keys are not offered
    rtl::SetUserLocale("");
}

} // namespace

namespace {

TEST(TextIndexLetter, LettersLoseTheirMarksDigitsAndTheRestHaveTheirSigns) {
    rtl::SetUserLocale("en_US.UTF-8");
    // The expected letter is a string because one outside the basic plane takes two units. Digits
    // of either script shown share #, and a text that starts with neither letter nor digit goes
    // under !, as does an empty one.
    const std::pair<UnicodeString, UnicodeString> cases[] = {
        {u"\u00E9t\u00E9", u"E"},                 // precomposed acute accent
        {u"e\u0301t\u00E9", u"E"},                // the same written as letter and combining mark
        {u"\u00C4rzte", u"A"},                    // diaeresis
        {u"\u0451\u043B\u043A\u0430", u"\u0415"}, // Cyrillic io becomes Ie
        {u"\u03AC\u03BB\u03C6\u03B1", u"\u0391"}, // Greek alpha with tonos
        {u"\u00F8re", u"\u00D8"},                 // no decomposition: the letter itself, upper-cased
        {u"\U0001D538x", u"\U0001D538"},          // a letter outside the basic plane stays whole
        {u"zebra", u"Z"},
        {u"1999", u"#"},
        {u"\u0663", u"#"}, // Arabic-Indic three
        {u"", u"!"},
        {u" leading blank", u"!"},
        {u"(live)", u"!"},
        {u"\u266B", u"!"},
    };
    for (const auto& [text, letter] : cases)
        EXPECT_EQ(rtl::IndexLetter(text), letter) << rtl::Utf16ToUtf8(text);
    rtl::SetUserLocale("tr_TR.UTF-8");
    EXPECT_EQ(rtl::IndexLetter(u"istanbul"), u"\u0130");
    rtl::SetUserLocale("");
}

} // namespace
