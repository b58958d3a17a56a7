/*
 * Pins down how CString and CStringA behave at their edges: clamped cuts, searches, edits,
 * trimming, tokens, case, raw buffers, formatting and code pages. Most tests walk a table of cases
 * and compare with literal UTF-16 text; the number formats are compared with what snprintf gives
 * for the same specification. Lengths and indexes count UTF-16 units throughout, which the clef, a
 * character of two units, makes visible.
 */
#include "platform/mfc/AfxString.h"

#include "platform/rtl/UnicodeConv.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::u16string U(const CString& s) {
    return s.Str();
}

// Runs `f` and expects a CInvalidArgException, thrown as a pointer and freed here. A return
// without an exception fails the test, and so does another kind of CException.
template <class F> void ExpectInvalidArg(F f) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (CException* e) {
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CInvalidArgException)));
        e->Delete();
    }
}

// snprintf's answer for one specification and value, as UTF-16.
template <class T> std::u16string C(const char* spec, T v) {
    char buf[256];
    std::snprintf(buf, sizeof buf, spec, v);
    return rtl::Utf8ToUtf16(buf);
}

const char16_t kClef[] = u"a\U0001D11Eb"; // 4 units: the clef is two

} // namespace

TEST(CString, CutsAreClamped) {
    const CString s(u"Karaoke");
    struct Case {
        int a, b;
        // The expected results of Mid(a, b), Left(a) and Right(b), so each row checks three calls.
        std::u16string mid2, left, right;
    } cases[] = {
        {0, 3, u"Kar", u"", u"oke"},   {2, 100, u"raoke", u"Ka", u"Karaoke"}, {-5, 2, u"Ka", u"", u"ke"},
        {7, 1, u"", u"Karaoke", u"e"}, {100, 1, u"", u"Karaoke", u"e"},       {3, -1, u"", u"Kar", u""},
    };
    // A negative start is moved to 0 without shortening the count: Mid(-5, 2) gives "Ka". A count
    // past the end takes what is left, and a negative count gives an empty string.
    for (const Case& c : cases) {
        EXPECT_EQ(U(s.Mid(c.a, c.b)), c.mid2) << c.a << "," << c.b;
        EXPECT_EQ(U(s.Left(c.a)), c.left) << c.a;
        EXPECT_EQ(U(s.Right(c.b)), c.right) << c.b;
    }
    EXPECT_EQ(U(s.Mid(4)), u"oke");
    EXPECT_EQ(U(s.Mid(-1)), u"Karaoke");
    // Units, not characters: the clef is two.
    const CString clef(kClef);
    EXPECT_EQ(clef.GetLength(), 4);
    EXPECT_EQ(U(clef.Mid(1, 2)), u"\U0001D11E");
    EXPECT_EQ(clef.Find(u'b'), 3);
    // Unlike the cuts, GetAt does not clamp: 7 is the length and already out of range.
    ExpectInvalidArg([&] { (void)s.GetAt(7); });
    ExpectInvalidArg([&] { (void)s.GetAt(-1); });
}

TEST(CString, SearchesReplacementsAndEdits) {
    const CString s(u"la la land");
    EXPECT_EQ(s.Find(u"la"), 0);
    // Starting at 1 misses the match at 0, so the next one, at 3, is found.
    EXPECT_EQ(s.Find(u"la", 1), 3);
    EXPECT_EQ(s.Find(u"la", 10), -1); // at the end: nothing more to find
    EXPECT_EQ(s.Find(u"", 10), 10);
    // A start outside 0 to 10 finds nothing; it is not clamped into the string.
    EXPECT_EQ(s.Find(u'a', -1), -1);
    EXPECT_EQ(s.Find(u'a', 11), -1);
    EXPECT_EQ(s.ReverseFind(u'a'), 7);
    // The nearest of the listed characters counts, not the first listed: 'n' at 8 comes before 'd'
    // at 9.
    EXPECT_EQ(s.FindOneOf(u"dn"), 8);
    EXPECT_EQ(s.FindOneOf(u""), -1);

    struct Case {
        const char16_t *from, *oldText, *newText;
        int count;
        const char16_t* after;
    } cases[] = {
        {u"la la land", u"la", u"LA", 3, u"LA LA LAnd"},
        {u"aaaa", u"aa", u"b", 2, u"bb"},
        {u"aaa", u"a", u"", 3, u""},
        {u"abc", u"", u"x", 0, u"abc"},
        {u"abc", u"x", u"y", 0, u"abc"},
    };
    for (const Case& c : cases) {
        CString t(c.from);
        // Matches do not overlap, so "aaaa" holds "aa" twice. The result is the number of
        // replacements, and an empty old text replaces nothing.
        EXPECT_EQ(t.Replace(c.oldText, c.newText), c.count) << rtl::Utf16ToUtf8(c.from);
        EXPECT_EQ(U(t), c.after);
    }
    CString t(u"banana");
    EXPECT_EQ(t.Replace(u'a', u'o'), 3);
    EXPECT_EQ(t.Remove(u'o'), 3);
    EXPECT_EQ(U(t), u"bnn");
    // Insert and Delete return the new length: "bnn" becomes "bann", which is 4.
    EXPECT_EQ(t.Insert(1, u'a'), 4);
    EXPECT_EQ(t.Insert(100, u"!"), 5); // past the end: appended
    EXPECT_EQ(t.Insert(-3, u"<"), 6);  // before the start: in front
    EXPECT_EQ(U(t), u"<bann!");
    // From index 3 on just three units are left, so a count of 100 removes "nn!". A start past the
    // end, as in the next call, removes nothing.
    EXPECT_EQ(t.Delete(3, 100), 3);
    EXPECT_EQ(t.Delete(10), 3);
    EXPECT_EQ(U(t), u"<ba");
}

TEST(CString, TrimsAndTokens) {
    struct Case {
        const char16_t* from;
        const char16_t* set; // null: white space
        const char16_t *both, *left, *right;
    } cases[] = {
        {u" \t a b \r\n", nullptr, u"a b", u"a b \r\n", u" \t a b"},
        {u"\x3000歌\x3000", nullptr, u"歌", u"歌\x3000", u"\x3000歌"},
        {u"[[x]]", u"[]", u"x", u"x]]", u"[[x"},
        {u"xyx", u"xy", u"", u"", u""},
        {u"abc", u"", u"abc", u"abc", u"abc"},
    };
    for (const Case& c : cases) {
        // Three copies, because the trimming calls change the string they are called on.
        CString a(c.from), b(c.from), r(c.from);
        if (c.set) {
            a.Trim(c.set);
            b.TrimLeft(c.set);
            r.TrimRight(c.set);
        } else {
            a.Trim();
            b.TrimLeft();
            r.TrimRight();
        }
        EXPECT_EQ(U(a), c.both) << rtl::Utf16ToUtf8(c.from);
        EXPECT_EQ(U(b), c.left) << rtl::Utf16ToUtf8(c.from);
        EXPECT_EQ(U(r), c.right) << rtl::Utf16ToUtf8(c.from);
    }
    CString dots(u"..a..");
    EXPECT_EQ(U(dots.Trim(u'.')), u"a");

    const CString line(u",,artist=A,,title=B,");
    std::vector<std::u16string> tokens;
    int at = 0;
    // `at` is carried from call to call and becomes -1 when no token is left, not with the last
    // token. The loop therefore tests `at` and not the text. Runs of separators are skipped, so no
    // empty tokens appear.
    for (CString t = line.Tokenize(u",", at); at != -1; t = line.Tokenize(u",", at))
        tokens.push_back(U(t));
    EXPECT_EQ(tokens, (std::vector<std::u16string>{u"artist=A", u"title=B"}));
    at = 0;
    EXPECT_EQ(U(CString(u",,,").Tokenize(u",", at)), u"");
    EXPECT_EQ(at, -1);
    EXPECT_EQ(U(CString(u"12ab").SpanIncluding(u"0123456789")), u"12");
    EXPECT_EQ(U(CString(u"ab;cd").SpanExcluding(u";")), u"ab");
}

TEST(CString, CaseComparisonAndBuffers) {
    EXPECT_EQ(U(CString(u"straße äö").MakeUpper()), u"STRAßE ÄÖ"); // length-keeping mapping
    EXPECT_EQ(U(CString(u"ÄÖü").MakeLower()), u"äöü");
    EXPECT_EQ(CString(u"abc").CompareNoCase(u"ABC"), 0);
    EXPECT_LT(CString(u"abc").CompareNoCase(u"ABD"), 0);
    EXPECT_GT(CString(u"b").Compare(u"B"), 0); // ordinal: lower case after upper
    // Collate follows the order of a dictionary; by code units 'B' (66) would come before 'a'
    // (97).
    EXPECT_LT(CString(u"apple").Collate(u"Banana"), 0);
    EXPECT_EQ(U(CString(u"abc").MakeReverse()), u"cba");

    CString b;
    char16_t* p = b.GetBuffer(16);
    // Eleven units: "lyric", a null, "rest" and the terminator. ReleaseBuffer without a length
    // then ends the string at the first null, after 5.
    std::char_traits<char16_t>::copy(p, u"lyric\0rest", 11);
    b.ReleaseBuffer();
    EXPECT_EQ(U(b), u"lyric");
    // Keeps the first three units, "lyr", and the write below replaces the last. ReleaseBuffer(3)
    // sets the length itself instead of looking for a null.
    p = b.GetBufferSetLength(3);
    p[2] = u'X';
    b.ReleaseBuffer(3);
    EXPECT_EQ(U(b), u"lyX");
    EXPECT_EQ(U(CString(u'-', 3) + u"x" + CString(u"y")), u"---xy");
}

TEST(CString, FormatMatchesTheCLibrary) {
    // The same specification twice, once as UTF-16 for Format and once as bytes for snprintf.
    struct Int {
        const char16_t* spec;
        const char* c;
    } ints[] = {{u"%d", "%d"},   {u"%5d", "%5d"},   {u"%-5d|", "%-5d|"}, {u"%05d", "%05d"}, {u"%+d", "%+d"},
                {u"% d", "% d"}, {u"%.3d", "%.3d"}, {u"%i", "%i"},       {u"%u", "%u"},     {u"%x", "%x"},
                {u"%X", "%X"},   {u"%#x", "%#x"},   {u"%08X", "%08X"},   {u"%o", "%o"},     {u"%ld", "%ld"}};
    for (const Int& f : ints)
        for (int v : {0, 7, -42, 65535, 2147483647}) {
            CString s;
            s.Format(f.spec, v);
            // snprintf needs a real long for "%ld", which may be wider than an int; Format is
            // given the int itself.
            if (f.c[1] == 'l')
                EXPECT_EQ(U(s), C(f.c, long(v))) << f.c << " " << v;
            else
                EXPECT_EQ(U(s), C(f.c, v)) << f.c << " " << v;
        }
    const char* reals[] = {"%f", "%.2f", "%8.3f", "%-8.1f|", "%e", "%.3E", "%g", "%G", "%+.0f", "%#.0f"};
    for (const char* f : reals)
        for (double v : {0.0, 3.14159, -2.5, 1e10, 1.0 / 3}) {
            CString s;
            s.Format(rtl::Utf8ToUtf16(f).c_str(), v);
            EXPECT_EQ(U(s), C(f, v)) << f << " " << v;
        }
    CString s;
    s.Format(u"%I64d/%lld/%llu", -9000000000LL, 42LL, 18446744073709551615ULL);
    EXPECT_EQ(U(s), u"-9000000000/42/18446744073709551615");
    // Texts in units: widths and precisions count the clef as two.
    s.Format(u"[%s|%6s|%-6s|%.2s|%*s]", kClef, kClef, kClef, kClef, 5, u"ab");
    EXPECT_EQ(U(s), std::u16string(u"[") + kClef + u"|  " + kClef + u"|" + kClef + u"  |a\xD834|   ab]");
    // "%hs" and "%S" take narrow text, and "%C" prints the number 65 as 'A'.
    s.Format(u"%c%C%c %% %hs %S", u'x', u'y', 65, "byte ü", "z");
    EXPECT_EQ(U(s), u"xyA % byte ü z");
    const CString name(u"Title");
    // The CString object itself is passed for "%s", without a cast.
    s.Format(u"%s=%d", name, 3);
    s.AppendFormat(u";%s", u"more");
    EXPECT_EQ(U(s), u"Title=3;more");

    // A wrong kind or a missing argument is refused instead of read as something else.
    ExpectInvalidArg([] {
        CString x;
        x.Format(u"%d", u"text");
    });
    ExpectInvalidArg([] {
        CString x;
        x.Format(u"%s", 42);
    });
    // Even an int for "%f" is refused rather than converted.
    ExpectInvalidArg([] {
        CString x;
        x.Format(u"%f", 1);
    });
    ExpectInvalidArg([] {
        CString x;
        x.Format(u"%d %d", 1);
    });
    ExpectInvalidArg([] {
        CString x;
        x.Format(u"%");
    });
    ExpectInvalidArg([] {
        CString x;
        x.Format(u"%p", 1);
    });
}

TEST(CStringA, BytesInACodePage) {
    // Code page 1251 has one byte for each of the six letters.
    const CStringA a(CString(u"Привет"), 1251);
    EXPECT_EQ(a.GetLength(), 6);
    EXPECT_EQ(U(a.Decoded()), u"Привет");
    // 65001 is UTF-8, where the bytes C3 A9 together make one character.
    EXPECT_EQ(U(CStringA("caf\xC3\xA9", 65001).Decoded()), u"café");
}
