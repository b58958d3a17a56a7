/*
 * Checks the text helpers by their exact results: encoding detection, UTF-8 and code page
 * conversion, splitting, searching, comparison, replacing, number parsing, time formatting and
 * word masks. Many tests walk a local table of cases in a loop and print the input on failure, so
 * a new case is usually one more row. DefaultCodePage and the user locale are shared by the whole
 * process, and the tests that change them do not put them back in their own bodies. Two tests run
 * the shared tables from four threads at once and look at the collected results after joining.
 */
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/tests/PinnedLocaleTest.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UnicodeConv.h"

#include "testing/TestSupport.h"

#include <thread>

namespace {

// Takes ints so that rows can write bytes above 0x7F without casts. Embedded zero bytes survive
// because each one is appended; a plain literal would end at the first zero.
RawByteString B(std::initializer_list<int> bytes) {
    RawByteString s;
    for (int b : bytes)
        s.push_back(char(b));
    return s;
}

// Adds nothing to its base. Tests that convert before setting DefaultCodePage need a Western
// default at their start, one where the euro sign is 0x80.
class StringsUtils : public PinnedLocaleTest {};

TEST_F(StringsUtils, DetectEncodingByByteOrderMarkOnly) {
    const struct {
        RawByteString bytes;
        bool found;
        // Length of the mark in bytes, which is how much a reader has to skip; 0 when none is
        // found.
        Integer bom;
        TStringEncoding encoding;
    } cases[] = {
        {B({0xEF, 0xBB, 0xBF, 0x41}), true, 3, stUTF8},
        {B({0xFF, 0xFE, 0x41, 0x00}), true, 2, stUnicode},
        {B({0xFE, 0xFF, 0x00, 0x41}), false, 0, stANSI}, // no big endian
        {B({0xEF, 0xBB}), false, 0, stANSI},
        {B({0x00, 0x00, 0xFE, 0xFF}), false, 0, stANSI}, // no UTF-32
        {B({}), false, 0, stANSI},
    };
    for (const auto& c : cases) {
        // Neither -1 nor stAuto is expected by a row, so an output that the call leaves unwritten
        // shows up, also when it returns false.
        Integer bom = -1;
        TStringEncoding enc = stAuto;
        EXPECT_EQ(DetectEncoding(c.bytes.data(), NativeInt(c.bytes.size()), bom, enc), c.found);
        EXPECT_EQ(bom, c.bom);
        EXPECT_EQ(enc, c.encoding);
    }
}

// The stream form looks for the mark at the current position, not at the start of the stream. With
// a mark the stream ends up just behind it: start 1 plus three bytes gives 4. Without one it is
// back where it started, so the caller can read the text straight away.
TEST_F(StringsUtils, DetectEncodingOfAStream) {
    const struct {
        RawByteString bytes;
        Int64 start;
        TStringEncoding encoding;
        Int64 position;
    } cases[] = {
        {B({0xFF, 0xFE, 0x41, 0x00}), 0, stUnicode, 2},
        {B({0x41, 0xEF, 0xBB, 0xBF, 0x42}), 1, stUTF8, 4},
        {B({0x41, 0x42, 0x43}), 0, stANSI, 0},
        {B({0xEF, 0xBB}), 0, stANSI, 0},
        {B({0xFF, 0xFE}), 0, stUnicode, 2}, // an empty UTF-16 text
        {B({}), 0, stANSI, 0},
    };
    for (const auto& c : cases) {
        TBytesStream stream(TBytes(c.bytes.begin(), c.bytes.end()));
        stream.SetPosition(c.start);
        EXPECT_EQ(DetectEncoding(&stream), c.encoding);
        EXPECT_EQ(stream.Position(), c.position);
    }
    // A null stream counts as text without a mark.
    EXPECT_EQ(DetectEncoding(nullptr), stANSI);
}

TEST_F(StringsUtils, Utf8EncodeDecodeAndTest) {
    EXPECT_EQ(EncodeUTF8(u"\u00E9"), B({0xC3, 0xA9}));
    // U+20AC has the bits 0010 000010 101100, which fill the three-byte pattern as E2 82 AC.
    EXPECT_EQ(EncodeUTF8(u"\u20AC"), B({0xE2, 0x82, 0xAC}));
    EXPECT_EQ(EncodeUTF8(u""), "");
    // A surrogate pair is one four-byte sequence, as every other program reads it.
    EXPECT_EQ(EncodeUTF8(u"\U0001F600"), B({0xF0, 0x9F, 0x98, 0x80}));
    // Half a surrogate pair has no UTF-8 form, so U+FFFD (EF BF BD) is written in its place.
    EXPECT_EQ(EncodeUTF8(UnicodeString{0xD83D}), B({0xEF, 0xBF, 0xBD}));

    const struct {
        RawByteString bytes;
        // Empty for malformed input: decoding is all or nothing and gives back no partial text.
        UnicodeString decoded;
        bool isUtf8;
    } cases[] = {
        {"abc", u"abc", false}, // ASCII is not reported as UTF-8
        {B({0xC3, 0xA9}), u"\u00E9", true},
        {B({0xC3}), u"", false}, // truncated
        {B({0xE9}), u"", false}, // Latin-1 e acute
        {B({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600", true},
        {B({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), u"\U0001F600", true}, // pair as two sequences
        {B({0xED, 0xA0, 0xBD}), u"", false},                            // a lone half
        {B({0xC0, 0x80}), u"", false},                                  // overlong
        {B({0x80, 0x80}), u"", false},                                  // continuation as lead
        {B({0xE2, 0x82, 0xAC, 0x41, 0xC3}), u"", false},                // one bad sequence spoils the whole
        {B({0xF4, 0x90, 0x80, 0x80}), u"", false},                      // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        // The two answers are separate: "abc" decodes well and is still not reported as UTF-8,
        // since plain ASCII does not tell the encodings apart.
        EXPECT_EQ(DecodeUTF8(c.bytes), c.decoded) << c.bytes;
        EXPECT_EQ(IsUTF8(c.bytes), c.isUtf8) << c.bytes;
    }
    // Valid UTF-8 wins. In the next input 0xE9 announces two continuation bytes but 0x74 follows,
    // so the same letter comes out by way of the code page instead.
    EXPECT_EQ(TryDecodeUTF8(B({0xC3, 0xA9})), u"\u00E9");
    EXPECT_EQ(TryDecodeUTF8(B({0xE9, 0x74, 0xE9})), u"\u00E9t\u00E9"); // falls back to 1252
}

TEST_F(StringsUtils, AnsiConversionsFollowDefaultCodePage) {
    // Both characters fit in one byte each here, the euro sign as 0x80.
    EXPECT_EQ(AnsiFromWide(u"\u00E9\u20AC"), B({0xE9, 0x80}));
    EXPECT_EQ(WideFromAnsi(B({0xE9, 0x80})), u"\u00E9\u20AC");
    // The assignment takes effect with the next call that names no code page.
    DefaultCodePage = 1251;
    EXPECT_EQ(AnsiFromWide(u"\u0416"), B({0xC6}));
    EXPECT_EQ(WideFromAnsi(B({0xC6})), u"\u0416");
    EXPECT_EQ(WideFromAnsi(char(0xC6)), u'\u0416');
    // An explicit code page goes before the default: the same letter is 0x86 in 866 and 0xC6 in
    // 1251, which is still the default here.
    EXPECT_EQ(AnsiFromWide(u"\u0416", 866), B({0x86}));
    EXPECT_EQ(WideFromAnsi(B({0x86}), 866), u"\u0416");
    // Characters the code page lacks: a close one, else '?'.
    EXPECT_EQ(AnsiFromWide(u"caf\u00E9 \u4E2D", 1251), "cafe ?");
}

// Compares with a converter that shares no tables with ours, so an error made alike in both of our
// directions cannot cancel itself out.
TEST_F(StringsUtils, AnsiConversionMatchesIconv) {
    ZOLV_REQUIRE_TOOL("iconv");
    const auto dir = zolv::testing::MakeTempDir();
    const std::string utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x80\x94 "
                             "\xC2\xAB\xD0\xBC\xD0\xB8\xD1\x80\xC2\xBB";
    // The text goes through a file because iconv is given its input as a path argument.
    zolv::testing::WriteFileBytes(dir / "in", utf8);
    std::string reference;
    ASSERT_EQ(
        zolv::testing::RunTool({"iconv", "-f", "UTF-8", "-t", "CP1251", (dir / "in").string()}, &reference),
        0);
    DefaultCodePage = 1251;
    EXPECT_EQ(AnsiFromWide(U16(utf8)), reference);
    // The way back starts from the bytes iconv wrote, not from our own output.
    EXPECT_EQ(WideFromAnsi(reference), U16(utf8));
}

TEST_F(StringsUtils, CodePageAndForeignTextTests) {
    EXPECT_FALSE(WideIsRealUnicode(u"Prague \u0158\u00ED\u010D"));           // Czech fits 1250
    EXPECT_TRUE(WideIsRealUnicode(u"\u041C\u043E\u0441\u043A\u0432\u0430")); // Cyrillic does not
    EXPECT_TRUE(WideIsRealUnicode(u"\U0001F600"));
    EXPECT_FALSE(WideIsRealUnicode(u""));
    EXPECT_FALSE(WideIsRealUnicode(u"Plain ASCII, 7-bit: ~{}|\x7F"));
    // One character outside the code pages is enough, wherever it stands in the text.
    EXPECT_TRUE(WideIsRealUnicode(u"ASCII then \u4E2D"));

    const struct {
        const char16_t* text;
        // True when 8-bit text looks as if it was read with the wrong code page. The evidence is
        // high letters with no Latin letters among them, so one plain letter, as in the third row,
        // turns the answer to false.
        bool result;
    } cases[] = {
        {u"Hello", false},
        {u"\u00C0\u00E9\u00F1", true}, // accented Latin-1 letters only: Cyrillic read as Latin-1
        {u"Caf\u00E9", false},         // accents with Latin letters: genuine
        {u"\u00CF\u00F0\u00E8", true}, // eth (240) is an "other high" character
        {u"\u00A9 2020", false},       // copyright sign is allowed
        {u"\u0416", false},            // above 255: not 8-bit text at all
        {u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAnsiWithNonStandardEncoding(c.text), c.result) << U8(c.text);
}

TEST_F(StringsUtils, SplittingTables) {
    const struct {
        const char16_t* text;
        std::vector<UnicodeString> parts;
        // The number of parts, except for empty text: that returns 0 although the array still
        // receives one empty part. Callers must not take the result for the array's size in that
        // case.
        Integer result;
    } cases[] = {
        {u"a;;b", {u"a", u"", u"b"}, 3}, {u"", {u""}, 0},       {u"a;", {u"a", u""}, 2},
        {u";", {u"", u""}, 2},           {u"abc", {u"abc"}, 1},
    };
    for (const auto& c : cases) {
        TStringArray parts;
        // A separator at the end opens a last empty part, so "a;" gives two parts and ";" gives
        // two empty ones.
        EXPECT_EQ(WideExplodeString(c.text, u';', parts), c.result) << U8(c.text);
        EXPECT_EQ(parts, c.parts) << U8(c.text);
    }
    // The callback form stops after max parts and may advance the caller's cursor.
    int cursor[4] = {};
    std::vector<UnicodeString> seen;
    const UnicodeString text = u"x,y,z";
    // The limit of 2 means "z" is never reported, and the result counts the parts handed out.
    EXPECT_EQ(WideExplodeStringEx(text.data(), Integer(text.size()), u',', cursor, 2,
                                  [&](const WideChar* s, const WideChar* e, void*& data) {
                                      seen.emplace_back(s, e);
                                      // data arrives by reference, so each call can move the
                                      // cursor on to the next slot for the call that follows.
                                      data = static_cast<int*>(data) + 1;
                                  }),
              2);
    EXPECT_EQ(seen, (std::vector<UnicodeString>{u"x", u"y"}));
    const std::string bytes = "1 2";
    // With a limit above the number of parts the result is the real count, and a null cursor is
    // accepted when the callback ignores it.
    EXPECT_EQ(AnsiExplodeStringEx(bytes.data(), 3, ' ', nullptr, 10, [](const char*, const char*, void*&) {}),
              2);

    // Starting at -1 tells a slot that was written as 0 from one that was never touched.
    Integer numbers[3] = {-1, -1, -1};
    // "x" is not a number and is stored as 0 while still taking its slot; "7" is dropped because
    // the array holds three.
    EXPECT_EQ(WideExplodeStringAsIntegerArray(u"10,x,-3,7", u',', numbers, 3), 3);
    EXPECT_EQ(numbers[0], 10);
    EXPECT_EQ(numbers[1], 0);
    EXPECT_EQ(numbers[2], -3);
}

TEST_F(StringsUtils, BuildingHelpers) {
    EXPECT_EQ(WideGetSymbolCount(u"a,b,,c", u','), 3);
    // The length limits the search to the first character, so the comma behind it is not counted.
    EXPECT_EQ(WideGetSymbolCount(u"a,b", 1, u','), 0);
    EXPECT_EQ(WideDupeString(u"ab", 3), u"ababab");
    // A negative count gives an empty string, as zero repeats would.
    EXPECT_EQ(WideDupeString(u"ab", -1), u"");
    EXPECT_EQ(WideMakeString(u"hello", 4), u"hell");

    Integer length = 0;
    // The caller owns the buffer and releases it with std::free. The reported length leaves out
    // the terminating zero, which is there all the same, as the conversion two lines on depends on
    // it.
    WideChar* p = WideAllocStr(u"abc", length);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(UnicodeString(p), u"abc");
    std::free(p);

    // The filler makes any write beyond the four requested units visible.
    WideChar buf[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
    // A longer source is cut at four units with no terminator added, so the buffer must not be
    // read as a zero-terminated string afterwards.
    WideStrLCopy(buf, u"abcdefgh", 4);
    EXPECT_EQ(UnicodeString(buf, 6), (UnicodeString{u'a', u'b', u'c', u'd', u'x', u'x'}));
    // A shorter source is padded with zeros up to the count, which also wipes the rest of the
    // earlier text.
    WideStrLCopy(buf, u"z", 4);
    EXPECT_EQ(UnicodeString(buf, 6), (UnicodeString{u'z', 0, 0, 0, u'x', u'x'}));

    const UnicodeString s = u"hello";
    // The end pointer comes first and the start second, with the end itself excluded: units 1 to 3
    // of "hello" are "ell". Pointers the other way round give an empty string rather than a
    // negative length.
    EXPECT_EQ(ExtractString(s.data() + 4, s.data() + 1), u"ell");
    EXPECT_EQ(ExtractString(s.data() + 1, s.data() + 4), u"");
    EXPECT_EQ(IfThenW(false, u"a", u"b"), u"b");
    // The form without a condition takes the second text when the first is empty.
    EXPECT_EQ(IfThenW(u"", u"b"), u"b");
    EXPECT_EQ(IfThenW(u"a", u"b"), u"a");
}

TEST_F(StringsUtils, Searching) {
    const struct {
        const char16_t* sub;
        const char16_t* text;
        bool ignoreCase, wholeWord;
        // Positions count from 1 and 0 means not found. In "concat cat" the first "cat" is at 4,
        // but "n" stands before it, so a whole-word search goes on to 8. An offset below 1 acts as
        // 1, and one beyond the end finds nothing.
        Integer offset, result;
    } cases[] = {
        {u"cat", u"concat cat", false, true, 1, 8},
        {u"cat", u"concat cat", false, false, 1, 4},
        {u"CAT", u"concat cat", false, false, 1, 0},
        {u"CAT", u"concat cat", true, false, 1, 4},
        {u"cat", u"concat cat", false, false, 5, 8},
        {u"cat", u"cat_dog", false, true, 1, 1}, // "_" is a delimiter
        {u"cat", u"cats", false, true, 1, 0},
        {u"\u00C9T\u00C9", u"un \u00E9t\u00E9", true, true, 1, 4},
        {u"", u"abc", false, false, 1, 0},
        {u"a", u"abc", false, false, 9, 0},
        {u"a", u"abc", false, false, -5, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WidePos(c.sub, c.text, c.ignoreCase, c.wholeWord, c.offset), c.result) << U8(c.text);
    EXPECT_EQ(WidePos(u'c', u"abc"), 3);
    EXPECT_EQ(WidePos(u'z', u"abc"), 0);
    EXPECT_EQ(WidePos(u"b", u"abcb"), 2);

    // The explicit size keeps the zero bytes in the string; "ID3" is at 1 and "TAG" at 5.
    const std::string mem("\0ID3\0TAG", 8);
    NativeInt at = -1;
    EXPECT_TRUE(FindStringInMemoryA("TAG", mem.data(), NativeInt(mem.size()), 0, at));
    EXPECT_EQ(at, 5);
    EXPECT_FALSE(FindStringInMemoryA("TAG", mem.data(), 7, 0, at)); // must end within the size
    // The search starts at byte 2, which is already past the beginning of "ID3".
    EXPECT_FALSE(FindStringInMemoryA("ID3", mem.data(), NativeInt(mem.size()), 2, at));
    EXPECT_FALSE(FindStringInMemoryA("", mem.data(), NativeInt(mem.size()), 0, at));
    // UTF-16 text laid out low byte first. The position found is a byte offset, 2 here, and not a
    // character index.
    const std::string wide("x\0a\0b\0", 6);
    EXPECT_TRUE(FindStringInMemoryW(u"ab", wide.data(), 6, 0, at));
    EXPECT_EQ(at, 2);

    const WideChar z[] = {u'a', u'b', 0, u'c'};
    // The limit is larger than the array, so the count has to stop at the zero and read no
    // further.
    EXPECT_EQ(WStrLength(z, 10), 2);
    EXPECT_EQ(WStrLength(z, 1), 1);
    EXPECT_EQ(WStrScan(z, u'b'), z + 1);
    // The terminator itself can be searched for. Without a length the scan ends there, so "c" is
    // found only by the form that is told the size.
    EXPECT_EQ(WStrScan(z, WideChar(0)), z + 2);
    EXPECT_EQ(WStrScan(z, u'c'), nullptr);
    EXPECT_EQ(WStrScan(z, 4, u'c'), z + 3);
}

TEST_F(StringsUtils, ComparisonsAndCase) {
    EXPECT_EQ(WideCompareStrings(u"abc", u"ABC", true), 0);
    // Lower case sorts before upper case, as in a dictionary. Comparing code units would give the
    // opposite sign, since "a" is 0x61 and "A" is 0x41.
    EXPECT_EQ(WideCompareStrings(u"abc", u"ABC", false), -1);
    // The lengths cut both texts to three characters, so the differing fourth ones play no part.
    EXPECT_EQ(WideCompareStrings(u"abcd", u"ABCX", 3, 3, true), 0);
    EXPECT_TRUE(WideSameText(u"\u00C9cole", u"\u00E9COLE"));
    EXPECT_FALSE(WideSameText(u"e\u0301", u"\u00E9")); // equal by collation but not by length
    EXPECT_TRUE(WideSameTextEx(u".MP3", {u".ogg", u".mp3"}));
    EXPECT_FALSE(WideSameTextEx(u".wav", {u".ogg", u".mp3"}));
    // The text to search in comes first and the part looked for second; case is ignored.
    EXPECT_TRUE(WideIsSubString(u"Artist - Title", u"ARTIST"));
    EXPECT_FALSE(WideIsSubString(u"Art", u"Artist"));
    // Runs of digits compare as numbers, so 2 comes before 10 although "2" is greater than "1" as
    // a character.
    EXPECT_EQ(WideLogicalCompare(u"Track 2", u"track 10"), -1);

    EXPECT_EQ(vuxUpperCase(u"\u00E9a\u0436"), u"\u00C9A\u0416");
    EXPECT_EQ(vuxLowerCase(u'\u0416'), u'\u0436');
    const struct {
        const char16_t* text;
        // The first word that begins with a letter gets the capital and the other letters are
        // lowered. An apostrophe does not begin a new word but a hyphen does, which the next
        // column shows with "O'neil" and "Mc-Donald".
        const char16_t* first;
        const char16_t* all;
    } cases[] = {
        {u"o'neil and mc-donald", u"O'neil and mc-donald", u"O'neil And Mc-Donald"},
        {u"don't STOP", u"Don't stop", u"Don't Stop"},
        {u"12 monkeys", u"12 Monkeys", u"12 Monkeys"}, // digits keep the word start
        {u"\u00E9T\u00C9", u"\u00C9t\u00E9", u"\u00C9t\u00E9"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vuxFirstWordWithCaptialLetter(c.text), c.first) << U8(c.text);
        EXPECT_EQ(vuxAllWordsWithCaptialLetter(c.text), c.all) << U8(c.text);
    }
    // Control characters are trimmed from the ends along with spaces; the space between the words
    // stays.
    EXPECT_EQ(WideTrim(u"\t \x01 a b \r\n"), u"a b");
    EXPECT_EQ(WideTrim(u"   "), u"");
}

TEST_F(StringsUtils, ReplaceAndParse) {
    // With no flags only the first exact match is replaced, so the capital X is passed over.
    EXPECT_EQ(WideStringReplace(u"aXbxc", u"x", u"-", {}), u"aXb-c");
    EXPECT_EQ(WideStringReplace(u"aXbxc", u"x", u"-", {rfIgnoreCase}), u"a-bxc");
    EXPECT_EQ(WideStringReplace(u"aXbxc", u"x", u"--", {rfReplaceAll, rfIgnoreCase}), u"a--b--c");
    // The search goes on behind the match: the first two letters become "b" and the single one
    // left cannot match again.
    EXPECT_EQ(WideStringReplace(u"aaa", u"aa", u"b", {rfReplaceAll}), u"ba");
    // An empty pattern leaves the text alone instead of matching between all characters.
    EXPECT_EQ(WideStringReplace(u"abc", u"", u"x", {rfReplaceAll}), u"abc");
    UnicodeString t = u"a/b\\c:d";
    // Changes the string in place; the second argument is a set of single characters, not a word.
    WideReplaceChars(t, u"/\\:", u'_');
    EXPECT_EQ(t, u"a_b_c_d");

    const struct {
        const char16_t* text;
        bool ok;
        Int64 value;
    } cases[] = {
        {u"-", false, 0}, {u"+5", false, 0}, {u"-0042", true, -42}, {u"123", true, 123},
        {u"", false, 0},  {u" 1", false, 0}, {u"12a", false, 0},    {u"9223372036854775807", true, INT64_MAX},
    };
    for (const auto& c : cases) {
        const UnicodeString s = c.text;
        Int64 v = 0;
        EXPECT_EQ(TryPWideCharToInt(s.data(), Integer(s.size()), v), c.ok) << U8(s);
        // On failure the value is left out of the check, so callers should not count on what it
        // then holds.
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
        EXPECT_EQ(PWideCharToIntDef(s.data(), Integer(s.size()), 77), c.ok ? c.value : 77);
    }
    // Leading spaces are accepted here, unlike in the wide parser above, which rejects " 1".
    EXPECT_EQ(StrToIntDefA("42", 0), 42);
    EXPECT_EQ(StrToIntDefA(" -7", 0), -7);
    EXPECT_EQ(StrToIntDefA("x", 5), 5);
    EXPECT_EQ(StrToIntDefA("4\xB2", 5), 5); // superscript two in 1252 is no digit
}

// Applying the same key twice restores the text because x ^ k ^ k is x. For the first unit 0x70 ^
// 0x65 gives 0x15.
TEST_F(StringsUtils, XorScrambleIsItsOwnInverse) {
    const UnicodeString plain = u"p\u00E4ssw\u00F6rd \U0001F511";
    UnicodeString s = plain;
    WideCryptStringXOR(s, u"key");
    EXPECT_NE(s, plain);
    EXPECT_EQ(s[0], WideChar(u'p' ^ u'e')); // position 0 uses the key's unit at 1
    WideCryptStringXOR(s, u"key");
    EXPECT_EQ(s, plain);
    // An empty key leaves the text as it is.
    WideCryptStringXOR(s, u"");
    EXPECT_EQ(s, plain);
}

TEST_F(StringsUtils, TimeFormat) {
    using P = TVUXFormatTimeParts;
    const P hms{ftpHours, ftpMinutes, ftpSeconds};
    const P ms{ftpMinutes, ftpSeconds};
    EXPECT_EQ(TVUXTimeFormat::Format(0, hms), u"00:00:00");
    // Format takes milliseconds and rounds: half a second becomes 1. FormatEx below takes seconds
    // and cuts, so 61.2 stays 61.
    EXPECT_EQ(TVUXTimeFormat::Format(500, ms), u"00:01");
    // Negative times show as zero here, while FormatEx writes a minus sign.
    EXPECT_EQ(TVUXTimeFormat::Format(-5000, ms), u"00:00");
    EXPECT_EQ(TVUXTimeFormat::Format(3725000, hms), u"01:02:05");
    const struct {
        float seconds;
        P parts;
        const char16_t* separator;
        // Drops leading days and hours that are zero and the padding of the first part left: 65
        // seconds give "1:05" and not "00:01:05".
        bool suppress;
        const char16_t* text;
    } cases[] = {
        {-90, ms, u":", false, u"-01:30"},
        {65, hms, u":", true, u"1:05"},
        {5, hms, u":", true, u"0:05"},      // only days and hours are suppressed
        {61.2f, ms, u":", false, u"01:01"}, // cut to whole seconds, as players show lengths
        {61.2f, P{ftpMinutes}, u":", false, u"01"},
        {10.0009f, ms, u":", false, u"00:10"},
        {1.045f, ms, u":", false, u"00:01"},
        {4 * 10.0009f, hms, u":", false, u"00:00:40"}, // a total, of the exact lengths
        {2.9999998f, ms, u":", false, u"00:03"},       // float arithmetic's near miss
        {100 * 86400.0f, P{ftpDays}, u":", false, u"100"},
        {1.25f, P{ftpSeconds, ftpMilliSeconds}, u".", false, u"01.250"},
        {3600, P{ftpDays, ftpHours, ftpMinutes}, u"-", true, u"1-00"},
        {0, P{}, u":", false, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVUXTimeFormat::FormatEx(c.seconds, c.parts, c.separator, c.suppress), c.text) << c.seconds;
    // The text form holds the parts, the separator and the option Z for suppressing, divided by
    // semicolons.
    EXPECT_EQ(TVUXTimeFormat::FormatEx(65, u"HMS;:;Z"), u"1:05");
    // The order of the letters does not matter, and a colon is used when no separator is given. An
    // empty separator field, as in the next line, means none at all.
    EXPECT_EQ(TVUXTimeFormat::FormatEx(65, u"SM"), u"01:05");
    EXPECT_EQ(TVUXTimeFormat::FormatEx(65, u"MS;;"), u"0105");
}

TEST_F(StringsUtils, WordMask) {
    const struct {
        const char16_t* mask;
        const char16_t* text;
        // Words match in any order, ignoring case, and also inside longer words. Each takes its
        // own piece of the text, so "foo foo" needs two occurrences.
        bool match;
    } cases[] = {
        {u"foo bar", u"The BAR of FOO", true},
        {u"foo foo", u"foo", false},
        {u"foo foo", u"foofoo", true},
        {u"a a", u"banana", true},
        {u"", u"anything", true},
        {u"x  y", u"xy", true}, // the empty word matches anything
        {u"\u00E9t\u00E9", u"L'\u00C9T\u00C9", true},
        {u"zz", u"z", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TVUXStringMask(c.mask).Compare(c.text), c.match) << U8(c.mask) << " / " << U8(c.text);
        // The free function has to agree with the class on every row.
        EXPECT_EQ(WideCompareStringByMask(c.mask, c.text), c.match);
    }
    EXPECT_TRUE(TVUXStringMask(u"").IsEmpty());
}

TEST_F(StringsUtils, CodePageListIsSortedAndSafeFromManyThreads) {
    std::vector<std::thread> threads;
    std::atomic<TVUXCodePages*> seen[4] = {};
    for (int i = 0; i < 4; ++i) {
        // i is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            seen[i] = CodePages();
            DefaultCodePage = Cardinal(1250 + i); // written while others convert
            (void)AnsiFromWide(u"\u00E9");
        });
    }
    for (auto& t : threads)
        t.join();
    // Whichever thread asked first, all of them must have been given the one shared list.
    for (auto& s : seen)
        EXPECT_EQ(s.load(), CodePages());

    TVUXCodePages* list = CodePages();
    ASSERT_GT(list->GetCount(), 20);
    // Sorted by name and not by number, using the comparison that reads digits as numbers.
    for (Integer i = 1; i < list->GetCount(); ++i)
        EXPECT_LE(WideLogicalCompare(list->GetName(i - 1), list->GetName(i)), 0);
    const Integer i1251 = list->IndexOf(1251);
    ASSERT_GE(i1251, 0);
    EXPECT_EQ(list->GetID(i1251), 1251u);
    EXPECT_EQ(U8(list->GetName(i1251)).substr(0, 5), "1251 ");
    // An unknown code page gives -1, and that index can be passed on: GetID then returns 0 and
    // GetName an empty string.
    EXPECT_EQ(list->IndexOf(4242), -1);
    EXPECT_EQ(list->GetID(-1), 0u);
    EXPECT_EQ(list->GetName(list->GetCount()), u"");
}

// Collators, conversion tables and the user locale are shared by all threads.
TEST_F(StringsUtils, ComparisonAndConversionFromManyThreads) {
    // Threads count mismatches here and the total is checked once after joining.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < 100; ++k) {
                if (WideCompareStrings(u"\u00E9cole", u"\u00C9COLE", true) != 0) ++wrong;
                if (!WideSameText(u"Artist", u"ARTIST")) ++wrong;
                if (WideLogicalCompare(u"a2", u"a10") != -1) ++wrong;
                if (WideFromAnsi(AnsiFromWide(u"\u65E5\u672C", 932), 932) != u"\u65E5\u672C") ++wrong;
                // Odd and even threads use different code pages, so two tables are in use at the
                // same time.
                const Cardinal cp = i % 2 ? 20866 : 1251;
                if (WideFromAnsi(AnsiFromWide(u"\u0416", cp), cp) != u"\u0416") ++wrong;
                // One thread switches the locale at k = 0, 25, 50 and 75, starting with en_US and
                // ending with de_DE. The expected results must hold under both.
                if (i == 0 && k % 25 == 0) rtl::SetUserLocale(k % 50 ? "de_DE" : "en_US");
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(StringsUtils, StandardDelimiterSet) {
    // The size catches an entry added or lost by accident; the zero character is a member too.
    EXPECT_EQ(vuxStandardDelimiters.size(), 37u);
    for (WideChar c : {u'%', u'_', u'\'', WideChar(0), WideChar(0x201D), u'\t'})
        EXPECT_TRUE(vuxIsStandardDelimiter(c));
    for (WideChar c : {u'a', u'0', u'~', u'`'})
        EXPECT_FALSE(vuxIsStandardDelimiter(c));
}

} // namespace
