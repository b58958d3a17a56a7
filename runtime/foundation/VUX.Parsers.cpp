/*
 * Splits UTF-16 text into typed tokens by character sets, and cuts lines, delimited pieces and
 * marked pieces out of buffers and strings. Initialize sets a cursor and a count of remaining
 * characters; GetToken then asks FetchToken for one raw token after another and drops those that
 * ShouldSkipToken rejects. Cursor and count move in step through MoveToNext, which the free
 * routines also use on a pair the caller holds. Tokens point into the text, so they hold good only
 * while that text stays in place.
 */
#include "runtime/foundation/VUX.Parsers.h"

#include "runtime/foundation/VUX.StringsUtils.h"

#include "platform/rtl/TextCompare.h"

#include <algorithm>
#include <utility>

namespace {

constexpr WideChar kQuotes[] = {u'"', u'\''};
constexpr WideChar kSpaces[] = {u' ', u'\r', u'\n', u'\t', 0};

bool IsQuoteChar(WideChar c) {
    return c == u'"' || c == u'\'';
}

} // namespace

UnicodeString vuxParserDefaultDelimiters() {
    return UnicodeString(vuxStandardDelimiters);
}
UnicodeString vuxParserDefaultQuotes() {
    return UnicodeString(kQuotes, 2);
}
UnicodeString vuxParserDefaultSpaces() {
    // The explicit length keeps the closing zero in the set, so a zero character in the text
    // counts as a space; a conversion from the bare pointer would stop before it.
    return UnicodeString(kSpaces, 5);
}

// --- Token --------------------------------------------------------------------------------

void TVUXParserToken::Reset() {
    *this = TVUXParserToken();
}

UnicodeString TVUXParserToken::ToString() const {
    if (!Data || DataLength <= 0) return {};
    return UnicodeString(Data, std::size_t(DataLength));
}

bool TVUXParserToken::Compare(const UnicodeString& text, bool ignoreCase) const {
    // Lengths are compared first, in both modes, and a negative DataLength counts as empty.
    if (Integer(text.size()) != std::max(DataLength, 0)) return false;
    const UnicodeStringView mine(Data ? Data : u"", std::size_t(std::max(DataLength, 0)));
    return ignoreCase ? rtl::CompareText(mine, text, true) == 0 : mine == UnicodeStringView(text);
}

// --- Tokenizer ----------------------------------------------------------------------------

void TVUXParser::CharSet::Assign(const UnicodeString& s) {
    chars = std::make_unique<WideChar[]>(s.size() + 1);
    std::copy(s.begin(), s.end(), chars.get());
    count = Integer(s.size());
    // Each of the four 64-bit words covers 64 characters: c >> 6 picks the word and c & 63 the
    // bit, so "A" (65) is bit 1 of word 1. The old bits must go first because a set can be
    // assigned again.
    std::fill(std::begin(latin1), std::end(latin1), 0);
    wide = false;
    for (WideChar c : s) {
        if (c < 256)
            latin1[c >> 6] |= std::uint64_t(1) << (c & 63);
        else
            wide = true;
    }
}

TVUXParser::TVUXParser() : TVUXParser(vuxParserDefaultDelimiters()) {}

TVUXParser::TVUXParser(const UnicodeString& delimiters) : TVUXParser(delimiters, vuxParserDefaultQuotes()) {}

TVUXParser::TVUXParser(const UnicodeString& delimiters, const UnicodeString& quotes)
    : TVUXParser(delimiters, quotes, vuxParserDefaultSpaces()) {}

TVUXParser::TVUXParser(const UnicodeString& delimiters, const UnicodeString& quotes,
                       const UnicodeString& spaces) {
    delimiters_.Assign(delimiters);
    quotes_.Assign(quotes);
    spaces_.Assign(spaces);
}

TVUXParser::~TVUXParser() = default;

void TVUXParser::Initialize(const UnicodeString& text) {
    text_ = text;
    // Taken from the member and not from the parameter, so the cursor stays valid after the
    // caller's string is gone.
    cursor_ = text_.data();
    remaining_ = Integer(text_.size());
}

void TVUXParser::Initialize(const WideChar* buffer, Integer length) {
    text_.clear();
    cursor_ = buffer;
    remaining_ = buffer ? std::max(length, 0) : 0;
}

bool TVUXParser::GetToken(TVUXParserToken& token) {
    for (;;) {
        // Reset on every round, so nothing of a skipped token is left in the one returned; this
        // also clears the caller's Context.
        token.Reset();
        if (!FetchToken(cursor_, remaining_, token)) return false;
        if (!ShouldSkipToken(token)) return true;
    }
}

namespace {
// Puts a tokenizer's own sets back when a call with other sets ends.
template <class Set> class SetSwap {
public:
    // After the swap the tokenizer's own set waits in the caller's local, so that local must be
    // declared before the guard: locals die in reverse order, and the destructor needs it to swap
    // back.
    SetSwap(Set& own, Set& other) : own_(own), other_(other) { std::swap(own_, other_); }
    ~SetSwap() { std::swap(own_, other_); }

private:
    Set& own_;
    Set& other_;
};
} // namespace

bool TVUXParser::GetToken(TVUXParserToken& token, const UnicodeString& delimiters) {
    CharSet d;
    d.Assign(delimiters);
    SetSwap<CharSet> keep(delimiters_, d);
    return GetToken(token);
}

bool TVUXParser::GetToken(TVUXParserToken& token, const UnicodeString& delimiters,
                          const UnicodeString& quotes, const UnicodeString& spaces) {
    CharSet d, q, s;
    d.Assign(delimiters);
    q.Assign(quotes);
    s.Assign(spaces);
    SetSwap<CharSet> keepD(delimiters_, d), keepQ(quotes_, q), keepS(spaces_, s);
    return GetToken(token);
}

bool TVUXParser::MoveToNextSymbol() {
    return MoveToNext(cursor_, remaining_);
}

bool TVUXParser::MoveToNext(const WideChar*& cursor, Integer& remaining) {
    if (remaining <= 0) return false;
    ++cursor;
    --remaining;
    return true;
}

bool TVUXParser::Contains(WideChar c, const WideChar* set, Integer count) {
    if (!set) return false;
    for (Integer i = 0; i < count; ++i)
        if (set[i] == c) return true;
    return false;
}

// The order of the tests decides for a character in several sets: space, then quote, then
// delimiter, and a word for the rest. Classes that override this must advance the cursor, or
// GetToken would loop on a skipped token.
bool TVUXParser::FetchToken(const WideChar*& cursor, Integer& remaining, TVUXParserToken& token) {
    if (remaining <= 0 || !cursor) return false;
    const WideChar c = *cursor;
    token.Data = cursor;
    if (spaces_.Has(c)) {
        token.DataLength = 1;
        token.TokenType = vptSpace;
        MoveToNext(cursor, remaining);
    } else if (quotes_.Has(c)) {
        if (QuotedTextAsSingleToken) {
            const WideChar quote = c;
            MoveToNext(cursor, remaining);
            const WideChar* start = cursor;
            // Only the character that opened the text closes it, so an apostrophe between double
            // quotes is plain content. There is no escape: a doubled quote ends the text at its
            // first half.
            while (remaining > 0 && *cursor != quote)
                MoveToNext(cursor, remaining);
            const bool closed = remaining > 0;
            token.Data = start;
            token.DataLength = Integer(cursor - start);
            token.TokenType = vptQuotedText;
            token.Unterminated = !closed;
            if (closed) MoveToNext(cursor, remaining);
            if (!QuotedTextAsSingleTokenUnquot) {
                // Both quotes, but never past the end of an unterminated text.
                --token.Data;
                // For "ab" in quotes the length goes from 2 to 4; with the closing quote absent it
                // becomes 3.
                token.DataLength += closed ? 2 : 1;
            }
        } else {
            token.DataLength = 1;
            token.TokenType = vptQuote;
            MoveToNext(cursor, remaining);
        }
    } else if (delimiters_.Has(c)) {
        token.DataLength = 1;
        token.TokenType = vptDelimiter;
        MoveToNext(cursor, remaining);
    } else {
        const WideChar* start = cursor;
        // Only a delimiter ends a word. Spaces and quotes inside it are kept unless they are
        // delimiters too: with "," as the sole delimiter, "a b,c" gives the words "a b" and "c".
        while (remaining > 0 && !delimiters_.Has(*cursor))
            MoveToNext(cursor, remaining);
        token.DataLength = Integer(cursor - start);
        token.TokenType = vptWord;
    }
    return token.DataLength > 0;
}

bool TVUXParser::ShouldSkipToken(const TVUXParserToken& token) {
    switch (token.TokenType) {
    case vptQuote:
        return SkipQuotes;
    case vptSpace:
        return SkipSpaces;
    case vptDelimiter:
        return SkipDelimiters;
    // Words and quoted texts are not subject to the skip flags; SkipQuotes concerns just the
    // single quote characters returned while QuotedTextAsSingleToken is off.
    default:
        return false;
    }
}

// --- Free routines ------------------------------------------------------------------------

bool vuxExtractLine(const WideChar*& cursor, Integer& remaining, TVUXParserToken& token) {
    // Both an empty line and the end of the input return false. They differ in token.Data, which
    // stays null at the end but is set for an empty line, whose break has then been consumed.
    token.Reset();
    if (!cursor || remaining <= 0) return false;
    token.Data = cursor;
    while (remaining > 0 && *cursor != u'\r' && *cursor != u'\n')
        TVUXParser::MoveToNext(cursor, remaining);
    token.DataLength = Integer(cursor - token.Data);
    if (remaining > 0) {
        const bool cr = *cursor == u'\r';
        TVUXParser::MoveToNext(cursor, remaining);
        // CR LF counts as one break, while a lone CR or a lone LF is a break by itself. Without
        // this step each CR LF would yield an extra empty line.
        if (cr && remaining > 0 && *cursor == u'\n') TVUXParser::MoveToNext(cursor, remaining);
    }
    return token.DataLength > 0;
}

bool vuxExtractString(const WideChar*& cursor, Integer& remaining, TVUXParserToken& token,
                      WideChar delimiter) {
    token.Reset();
    if (!cursor || remaining <= 0) return false;
    token.Data = cursor;
    while (remaining > 0 && *cursor != delimiter)
        TVUXParser::MoveToNext(cursor, remaining);
    token.DataLength = Integer(cursor - token.Data);
    // The delimiter is consumed but not part of the token. With "," the text "a,,b" gives "a",
    // then false with an empty token, then "b".
    if (remaining > 0) TVUXParser::MoveToNext(cursor, remaining);
    return token.DataLength > 0;
}

UnicodeString vuxExtractString(const WideChar* first, const WideChar* last) {
    if (!first || !last || last <= first) return {};
    return UnicodeString(first, last);
}

RawByteString vuxExtractString(const char* first, const char* last) {
    if (!first || !last || last <= first) return {};
    return RawByteString(first, last);
}

UnicodeString vuxExtractString(const UnicodeString& text, const UnicodeString& beginMarker,
                               const UnicodeString& endMarker) {
    Integer b, e;
    return vuxExtractString(text, beginMarker, endMarker, b, e);
}

UnicodeString vuxExtractString(const UnicodeString& text, const UnicodeString& beginMarker,
                               const UnicodeString& endMarker, Integer& beginPosition, Integer& endPosition) {
    // Cleared first, so both positions are 0 when the begin marker is not found. If just the end
    // marker is absent, beginPosition keeps its value and endPosition is 0.
    endPosition = 0;
    beginPosition = WidePos(beginMarker, text, true, 1);
    if (beginPosition == 0) return {};
    const Integer start = beginPosition + Integer(beginMarker.size()); // 1-based, first character after it
    if (endMarker.empty()) {
        endPosition = Integer(text.size()) + 1;
    } else {
        endPosition = WidePos(endMarker, text, true, start);
        if (endPosition == 0) return {};
    }
    // Positions are 1-based, substr is 0-based. For "a[b]c" with "[" and "]", beginPosition is 2,
    // start 3 and endPosition 4, so one character is taken from index 2: "b".
    return text.substr(std::size_t(start - 1), std::size_t(endPosition - start));
}

void vuxUnquot(UnicodeString& text) {
    // A text of one character stays as it is, even a quote. In longer texts each end is tested by
    // itself, so the two quotes need not match or both be present.
    if (text.size() < 2) return;
    if (IsQuoteChar(text.front())) text.erase(text.begin());
    if (!text.empty() && IsQuoteChar(text.back())) text.pop_back();
}

void vuxUnquot(TVUXParserToken& token) {
    if (!token.Data || token.DataLength <= 0) return;
    if (IsQuoteChar(token.Data[0])) {
        ++token.Data;
        --token.DataLength;
    }
    // A lone quote has left length 0 here; without the length test the index would be -1 and hit
    // the quote just stepped over.
    if (token.DataLength > 0 && IsQuoteChar(token.Data[token.DataLength - 1])) --token.DataLength;
}
