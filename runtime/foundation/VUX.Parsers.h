#pragma once
// The character-level tokenizer: TVUXParser splits UTF-16 text into tokens by three character
// sets (delimiters, quotes, spaces) without copying it, and free routines read lines, delimited
// pieces and marked pieces out of a buffer or a string.
//
// Threading: a tokenizer is used by one thread at a time; the free routines are stateless.

#include "platform/rtl/System.h"

#include <cstdint>
#include <memory>

// Token kinds; the expression compilers add their own from 6 up.
constexpr Integer vptNone = 0;
constexpr Integer vptSpace = 1;
constexpr Integer vptDelimiter = 2;
constexpr Integer vptQuote = 3;
constexpr Integer vptQuotedText = 4;
constexpr Integer vptWord = 5;

// Points into the text being tokenized; owns nothing.
struct TVUXParserToken {
    NativeInt Context = 0; // free for the tokenizer's user
    const WideChar* Data = nullptr;
    Integer DataLength = 0;
    Integer TokenType = vptNone;
    bool Unterminated = false; // a quoted text that the end of the input cut off

    void Reset();
    UnicodeString ToString() const;
    bool Compare(const UnicodeString& text, bool ignoreCase) const;
};

class TVUXParser {
public:
    TVUXParser();
    explicit TVUXParser(const UnicodeString& delimiters);
    TVUXParser(const UnicodeString& delimiters, const UnicodeString& quotes);
    TVUXParser(const UnicodeString& delimiters, const UnicodeString& quotes, const UnicodeString& spaces);
    virtual ~TVUXParser();
    TVUXParser(const TVUXParser&) = delete;
    TVUXParser& operator=(const TVUXParser&) = delete;

    // Keeps its own reference to the text.
    void Initialize(const UnicodeString& text);
    // Tokenizes a caller's buffer, which must outlive the tokenizing; reads at most length.
    void Initialize(const WideChar* buffer, Integer length);

    // The next token that is not skipped; false at the end of the text.
    bool GetToken(TVUXParserToken& token);
    // The same with other sets for this one call; the own sets come back afterwards, also when
    // an exception escapes.
    bool GetToken(TVUXParserToken& token, const UnicodeString& delimiters);
    bool GetToken(TVUXParserToken& token, const UnicodeString& delimiters, const UnicodeString& quotes,
                  const UnicodeString& spaces);

    bool MoveToNextSymbol();
    static bool MoveToNext(const WideChar*& cursor, Integer& remaining);
    static bool Contains(WideChar c, const WideChar* set, Integer count);

    bool QuotedTextAsSingleToken = false;
    bool QuotedTextAsSingleTokenUnquot = true;
    bool SkipDelimiters = true;
    bool SkipQuotes = false;
    bool SkipSpaces = true;

protected:
    // One raw token from cursor; true when it has at least one character.
    virtual bool FetchToken(const WideChar*& cursor, Integer& remaining, TVUXParserToken& token);
    virtual bool ShouldSkipToken(const TVUXParserToken& token);

    struct CharSet {
        std::unique_ptr<WideChar[]> chars; // zero-terminated copy
        Integer count = 0;
        std::uint64_t latin1[4] = {}; // the members below 256, for a quick answer
        bool wide = false;            // any member at or above 256
        void Assign(const UnicodeString& s);
        bool Has(WideChar c) const {
            if (c < 256) return (latin1[c >> 6] >> (c & 63)) & 1;
            return wide && Contains(c, chars.get(), count);
        }
    };
    CharSet& Delimiters() { return delimiters_; }
    CharSet& Quotes() { return quotes_; }
    CharSet& Spaces() { return spaces_; }
    const WideChar* Cursor() const { return cursor_; }
    Integer Remaining() const { return remaining_; }
    void SetCursor(const WideChar* cursor, Integer remaining) { cursor_ = cursor, remaining_ = remaining; }

private:
    CharSet delimiters_;
    CharSet quotes_;
    CharSet spaces_;
    const WideChar* cursor_ = nullptr;
    UnicodeString text_;
    Integer remaining_ = 0;
};

// The default sets.
UnicodeString vuxParserDefaultDelimiters();
UnicodeString vuxParserDefaultQuotes();
UnicodeString vuxParserDefaultSpaces();

bool vuxExtractLine(const WideChar*& cursor, Integer& remaining, TVUXParserToken& token);
bool vuxExtractString(const WideChar*& cursor, Integer& remaining, TVUXParserToken& token,
                      WideChar delimiter);
UnicodeString vuxExtractString(const WideChar* first, const WideChar* last);
RawByteString vuxExtractString(const char* first, const char* last);
UnicodeString vuxExtractString(const UnicodeString& text, const UnicodeString& beginMarker,
                               const UnicodeString& endMarker);
UnicodeString vuxExtractString(const UnicodeString& text, const UnicodeString& beginMarker,
                               const UnicodeString& endMarker, Integer& beginPosition, Integer& endPosition);
void vuxUnquot(UnicodeString& text);
void vuxUnquot(TVUXParserToken& token);
