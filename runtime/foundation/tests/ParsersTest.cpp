/*
 * Feeds short texts to the tokenizer, the line and marker extractors, the unquoting routines and
 * the fast number and memory helpers, and compares what comes back. Several tokenizer tests go
 * through All, which drains a parser into a vector, so a single comparison covers text, type,
 * order and count. Tokens point into the text they were cut from, and switches set on a parser
 * stay set when it gets a new text. Statements within a test therefore build on one another and
 * cannot be reordered freely.
 */
#include "runtime/foundation/VUX.FastCode.Move.h"
#include "runtime/foundation/VUX.Parsers.h"

#include "platform/rtl/UnicodeConv.h"

#include "testing/TestSupport.h"

#include <climits>
#include <cmath>
#include <vector>

namespace {

struct Tok {
    UnicodeString text;
    Integer type;
    // Memberwise equality is what lets two vectors of Tok be compared whole.
    bool operator==(const Tok&) const = default;
};

// gtest picks this up to print a mismatch as {text,type}.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
    return os << '{' << U8(t.text) << ',' << t.type << '}';
}

// Initialize starts the parser afresh on the new text but leaves its switches alone, so one parser
// can serve several calls. The loop stops at the first false from GetToken, which may come before
// the text is used up.
std::vector<Tok> All(TVUXParser& p, const UnicodeString& text) {
    p.Initialize(text);
    std::vector<Tok> out;
    TVUXParserToken t;
    while (p.GetToken(t))
        out.push_back({t.ToString(), t.TokenType});
    return out;
}

TEST(Parser, DefaultsSkipSpacesAndDelimiters) {
    TVUXParser p;
    EXPECT_EQ(All(p, u"a + b"), (std::vector<Tok>{{u"a", vptWord}, {u"b", vptWord}}));
    // Quote characters are returned one by one; the word ends at the quote (a delimiter too).
    EXPECT_EQ(All(p, u"say \"hi\""),
              (std::vector<Tok>{{u"say", vptWord}, {u"\"", vptQuote}, {u"hi", vptWord}, {u"\"", vptQuote}}));
    EXPECT_EQ(All(p, u""), std::vector<Tok>{});
    // Under the default sets '_' and '.' end a word and are skipped like other delimiters, so a
    // file name falls into three words.
    EXPECT_EQ(All(p, u"file_name.mp3"),
              (std::vector<Tok>{{u"file", vptWord}, {u"name", vptWord}, {u"mp3", vptWord}}));
}

TEST(Parser, SwitchesAndQuotedText) {
    TVUXParser p;
    p.SkipDelimiters = false;
    EXPECT_EQ(All(p, u"x=1"), (std::vector<Tok>{{u"x", vptWord}, {u"=", vptDelimiter}, {u"1", vptWord}}));
    p.SkipSpaces = false;
    // SkipDelimiters is still off from above, yet the space is reported as vptSpace and not as
    // vptDelimiter.
    EXPECT_EQ(All(p, u"a b"), (std::vector<Tok>{{u"a", vptWord}, {u" ", vptSpace}, {u"b", vptWord}}));

    TVUXParser q;
    q.QuotedTextAsSingleToken = true;
    EXPECT_EQ(All(q, u"\"ab\""), (std::vector<Tok>{{u"ab", vptQuotedText}}));
    // A quoted text ends at the same character that opened it, so the double quote between the two
    // single quotes is content.
    EXPECT_EQ(All(q, u"x 'a \"b' y"),
              (std::vector<Tok>{{u"x", vptWord}, {u"a \"b", vptQuotedText}, {u"y", vptWord}}));
    EXPECT_EQ(All(q, u"\"unterminated rest"), (std::vector<Tok>{{u"unterminated rest", vptQuotedText}}));
    // An empty quoted text ends the tokenizing; the caller sees the rest in the remaining count.
    EXPECT_EQ(All(q, u"a \"\" b"), (std::vector<Tok>{{u"a", vptWord}}));
    q.QuotedTextAsSingleTokenUnquot = false;
    EXPECT_EQ(All(q, u"\"ab\" c"), (std::vector<Tok>{{u"\"ab\"", vptQuotedText}, {u"c", vptWord}}));
    // With the quotes kept the token is two characters long, so here an empty quoted text does not
    // end the tokenizing.
    EXPECT_EQ(All(q, u"\"\""), (std::vector<Tok>{{u"\"\"", vptQuotedText}}));
    // Unterminated: the token takes the opening quote and stops at the end of the text.
    EXPECT_EQ(All(q, u"'ab"), (std::vector<Tok>{{u"'ab", vptQuotedText}}));

    TVUXParser r;
    r.SkipQuotes = true;
    // Skipped quotes yield no tokens, while the word between them still comes out without them.
    EXPECT_EQ(All(r, u"'a'"), (std::vector<Tok>{{u"a", vptWord}}));
}

TEST(Parser, OwnSetsAndSetsForOneCall) {
    TVUXParser p(u",", u"", u" ");
    // Only delimiters end a word: the space here is no delimiter.
    EXPECT_EQ(All(p, u"a b,c"), (std::vector<Tok>{{u"a b", vptWord}, {u"c", vptWord}}));

    p.Initialize(u"a;b,c");
    TVUXParserToken t;
    // Sets passed to GetToken hold for that one call. It stops in front of the ';', which the next
    // call, back on ',', takes as the first character of ";b". The third call then skips the ','
    // and returns "c".
    ASSERT_TRUE(p.GetToken(t, u";"));
    EXPECT_EQ(t.ToString(), u"a");
    ASSERT_TRUE(p.GetToken(t)); // own set again: ';' is part of the next word
    EXPECT_EQ(t.ToString(), u";b");
    ASSERT_TRUE(p.GetToken(t, u",", u"", u""));
    EXPECT_EQ(t.ToString(), u"c");
    EXPECT_FALSE(p.GetToken(t));
}

// A tokenizer whose FetchToken throws, to see the sets come back.
class ThrowingParser : public TVUXParser {
public:
    using TVUXParser::TVUXParser;
    // Stays false until the test sets it, so the parser otherwise behaves like its base.
    bool raise = false;
    bool OwnDelimiterIs(WideChar c) { return Delimiters().count == 1 && Delimiters().chars[0] == c; }

protected:
    // Throws while GetToken is still running, at a point where the sets given for the one call are
    // in force.
    bool FetchToken(const WideChar*& cursor, Integer& remaining, TVUXParserToken& token) override {
        if (raise) throw std::runtime_error("bad token");
        return TVUXParser::FetchToken(cursor, remaining, token);
    }
};

TEST(Parser, SetsComeBackWhenAnExceptionEscapes) {
    ThrowingParser p(u",");
    p.Initialize(u"a;b");
    p.raise = true;
    TVUXParserToken t;
    // The call replaces ',' by ';' and then fails inside FetchToken. The next line sees ',' again,
    // so the sets are put back on the way out of an exception too.
    EXPECT_THROW(p.GetToken(t, u";", u"'", u" "), std::runtime_error);
    EXPECT_TRUE(p.OwnDelimiterIs(u','));
}

TEST(Parser, BufferCursorAndTokenHelpers) {
    const WideChar buf[] = {u'a', u'b', u' ', u'c', u'X', u'X'};
    TVUXParser p;
    p.Initialize(buf, 4); // the two X are beyond the given length
    TVUXParserToken t;
    ASSERT_TRUE(p.GetToken(t));
    EXPECT_EQ(t.ToString(), u"ab");
    // The token refers to the caller's buffer and holds no copy, so the buffer has to outlive it.
    EXPECT_EQ(t.Data, buf);
    ASSERT_TRUE(p.GetToken(t));
    EXPECT_EQ(t.ToString(), u"c");
    EXPECT_FALSE(p.GetToken(t));
    EXPECT_FALSE(p.MoveToNextSymbol());

    const WideChar* cur = buf;
    // With one symbol left the first step succeeds and moves to buf + 1. The second returns false
    // and leaves the cursor there.
    Integer left = 1;
    EXPECT_TRUE(TVUXParser::MoveToNext(cur, left));
    EXPECT_FALSE(TVUXParser::MoveToNext(cur, left));
    EXPECT_EQ(cur, buf + 1);
    EXPECT_TRUE(TVUXParser::Contains(u'b', buf, 2));
    // The 'c' is at index 3, just past the three characters searched.
    EXPECT_FALSE(TVUXParser::Contains(u'c', buf, 3));

    const UnicodeString text = u"abcdabXY";
    // The fields are Context, Data, DataLength and TokenType, so this token covers "abcd" and not
    // the "abXY" behind it. Compare's second argument makes it ignore case.
    TVUXParserToken a{42, text.data(), 4, vptWord};
    EXPECT_TRUE(a.Compare(u"abcd", false));
    EXPECT_FALSE(a.Compare(u"abXY", false));
    EXPECT_FALSE(a.Compare(u"ABCD", false));
    EXPECT_TRUE(a.Compare(u"ABCD", true));
    // A prefix is no match: the lengths must agree as well.
    EXPECT_FALSE(a.Compare(u"abc", true));
    a.Reset();
    EXPECT_EQ(a.Context, 0);
    EXPECT_EQ(a.Data, nullptr);
    EXPECT_EQ(a.ToString(), u"");
}

TEST(Parser, ExtractLineAndString) {
    // Loops on the remaining count and not on the result, because an empty line returns false
    // although its line end has been consumed.
    auto lines = [](const UnicodeString& s) {
        const WideChar* cur = s.data();
        Integer left = Integer(s.size());
        std::vector<std::pair<bool, UnicodeString>> out;
        TVUXParserToken t;
        while (left > 0) {
            const bool ok = vuxExtractLine(cur, left, t);
            out.emplace_back(ok, t.ToString());
        }
        return out;
    };
    using L = std::vector<std::pair<bool, UnicodeString>>;
    // CR LF counts as one line end, otherwise an empty line would appear between "a" and "b".
    EXPECT_EQ(lines(u"a\r\nb"), (L{{true, u"a"}, {true, u"b"}}));
    EXPECT_EQ(lines(u"\r\r"), (L{{false, u""}, {false, u""}}));
    // A line end that closes the text adds no empty line after it.
    EXPECT_EQ(lines(u"x\ny\r"), (L{{true, u"x"}, {true, u"y"}}));
    EXPECT_EQ(lines(u"\n\r"), (L{{false, u""}, {false, u""}})); // LF CR is two line ends

    const UnicodeString s = u"k=v;;w";
    const WideChar* cur = s.data();
    Integer left = Integer(s.size());
    TVUXParserToken t;
    EXPECT_TRUE(vuxExtractString(cur, left, t, u';'));
    EXPECT_EQ(t.ToString(), u"k=v");
    // The empty field between the two ';' gives false, yet the cursor moves past it, as the next
    // call returns "w". False therefore does not mean the end of the text; the remaining count
    // tells that.
    EXPECT_FALSE(vuxExtractString(cur, left, t, u';'));
    EXPECT_TRUE(vuxExtractString(cur, left, t, u';'));
    EXPECT_EQ(t.ToString(), u"w");
    EXPECT_EQ(left, 0);
    EXPECT_FALSE(vuxExtractString(cur, left, t, u';'));

    // The range leaves out its end: offset 2 is 'v' and offset 3 the first ';'. Reversed pointers
    // give an empty string.
    EXPECT_EQ(vuxExtractString(s.data() + 2, s.data() + 3), u"v");
    EXPECT_EQ(vuxExtractString(s.data() + 3, s.data() + 2), u"");
    const std::string b = "bytes";
    EXPECT_EQ(vuxExtractString(b.data() + 1, b.data() + 3), "yt");
}

TEST(Parser, ExtractBetweenMarkers) {
    // Positions count from 1 and name the first character of each marker, with 0 for one not
    // found. In "<b>bold</b>" the begin marker is at 1, the text fills 4 to 7 and the end marker
    // is at 8. Markers match in any case. An empty end marker takes the rest of the text and
    // reports length + 1, so "x <b>rest" with its 9 characters gives 10.
    const struct {
        const char16_t* text;
        const char16_t* begin;
        const char16_t* end;
        const char16_t* result;
        Integer beginPos, endPos;
    } cases[] = {
        {u"<b>bold</b>", u"<B>", u"</B>", u"bold", 1, 8}, {u"x <b>rest", u"<b>", u"", u"rest", 3, 10},
        {u"<b>no end", u"<b>", u"</b>", u"", 1, 0},       {u"nothing", u"<b>", u"</b>", u"", 0, 0},
        {u"</b><b>a</b>", u"<b>", u"</b>", u"a", 5, 9}, // the end marker after the begin marker
        {u"ab<b>", u"<b>", u"</b>", u"", 3, 0},
    };
    for (const auto& c : cases) {
        // No case expects -1, so a position left unwritten would show up.
        Integer b = -1, e = -1;
        EXPECT_EQ(vuxExtractString(c.text, c.begin, c.end, b, e), c.result) << U8(c.text);
        EXPECT_EQ(b, c.beginPos) << U8(c.text);
        EXPECT_EQ(e, c.endPos) << U8(c.text);
        EXPECT_EQ(vuxExtractString(c.text, c.begin, c.end), c.result);
    }
}

TEST(Parser, Unquote) {
    // Either end is stripped by itself, so the quotes need not match or come in pairs. A string
    // that is a lone quote stays as it is.
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"\"", u"\""}, {u"\"abc'", u"abc"}, {u"'abc", u"abc"}, {u"abc\"", u"abc"},
        {u"\"\"", u""}, {u"ab", u"ab"},      {u"", u""},
    };
    for (const auto& c : cases) {
        UnicodeString s = c.in;
        vuxUnquot(s);
        EXPECT_EQ(s, c.out) << U8(c.in);
    }
    const UnicodeString q = u"\"";
    // The token form differs from the string form here: a lone quote shrinks to length 0.
    TVUXParserToken t{0, q.data(), 1, vptQuote};
    vuxUnquot(t);
    EXPECT_EQ(t.DataLength, 0);
    const UnicodeString w = u"'x'";
    TVUXParserToken u{0, w.data(), 3, vptQuotedText};
    vuxUnquot(u);
    EXPECT_EQ(u.ToString(), u"x");
}

TEST(FastCode, NumbersAndMemory) {
    EXPECT_EQ(FastTrunc(-2.7f), -2);
    EXPECT_EQ(FastTrunc(2.7), 2);
    // NaN and values outside the Integer range give INT_MIN, so that result cannot be told from a
    // real INT_MIN.
    EXPECT_EQ(FastTrunc(std::nanf("")), INT_MIN);
    EXPECT_EQ(FastTrunc(1e20), INT_MIN);
    EXPECT_EQ(FastTrunc(2147483647.0), INT_MAX);
    EXPECT_EQ(FastSign(0.0f), 0);
    EXPECT_EQ(FastSign(-0.5f), -1);
    EXPECT_EQ(FastSign(3.0f), 1);
    EXPECT_EQ(FastAbs(-1.5f), 1.5f);

    char buf[64];
    for (int i = 0; i < 64; ++i)
        buf[i] = char(i);
    // The source comes first, unlike in memmove. Bytes 0 to 39 move up by one, so buf[40] becomes
    // 39; a plain ascending byte copy would spread buf[0] over the whole range.
    FastMove(buf, buf + 1, 40); // overlapping, forward
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[40], 39);
    FastMove(buf + 1, buf, 40); // and back
    EXPECT_EQ(buf[39], 39);
    // Moving a block onto itself, or moving zero bytes, changes nothing.
    FastMove(buf, buf, 10);
    FastMove(buf, buf + 10, 0);
    FastZeroMem(buf, 8);
    EXPECT_EQ(buf[7], 0);
    EXPECT_EQ(buf[8], 8);

    // FastMoveInitialize fills in a function pointer that takes source, destination and count like
    // FastMove; buf[8] still holds 8 at this point.
    TNUQMoveMethod m = nullptr;
    FastMoveInitialize(m);
    ASSERT_NE(m, nullptr);
    m(buf + 8, buf, 1);
    EXPECT_EQ(buf[0], 8);
}

} // namespace
