/*
 * Converts, splits, searches, compares and parses 8-bit and UTF-16 text. Code pages, locale order
 * and case mapping are left to the rtl layer, while the strict UTF-8 rules, the splitting loop and
 * the number parser are here. Conversions that name no code page load DefaultCodePage on each
 * call, so a change applies from the next call on. UTF-8 is recognised by decoding strictly and
 * encoding back, and TryDecodeUTF8 falls back to the default code page when that fails. Searches
 * that ignore case work on upper-cased copies but report positions in the original text.
 */
#include "runtime/foundation/VUX.StringsUtils.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UnicodeConv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

std::atomic<Cardinal> DefaultCodePage{0};

namespace {

constexpr WideChar kStandardDelimiters[] = {
    u'%', u'=', u':',   u'+',   u'-',  u'\\', u'/',  u'*',  u';',  u',', u'|', u'(', u')',
    u'{', u'}', u'<',   u'>',   u'[',  u']',  u'.',  u'@',  u'#',  u'$', u'^', u'&', u'?',
    u'!', u'"', 0x201C, 0x201D, u'\'', u' ',  u'\r', u'\n', u'\t', 0,    u'_',
};

// Copies each byte as one character without a code page, which suits ASCII only; StrToIntDefA
// rejects other bytes before it calls this.
UnicodeString Widened(const RawByteString& text) {
    return UnicodeString(text.begin(), text.end());
}

// UTF-8 with the choice of writing surrogate pairs as two three-byte sequences, so that IsUTF8
// can tell whether a text encodes back to the bytes it came from.
RawByteString EncodeUtf8Form(const UnicodeString& text, bool pairsAsTwoSequences) {
    RawByteString out;
    out.reserve(text.size() + text.size() / 2);
    // Splits a 16-bit value into 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
    auto put3 = [&out](char32_t cp) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            // The older form writes each half separately: D83D DE00 becomes ED A0 BD ED B8 80. The
            // increment inside the call consumes the low half, so the loop does not meet it again.
            if (pairsAsTwoSequences) {
                put3(cp);
                put3(text[++i]);
                continue;
            }
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
            // written as F0 9F 98 80.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A half without its partner has no valid UTF-8 form, so the replacement character
            // stands in and the original value is lost.
            put3(0xFFFD);
        } else {
            put3(cp);
        }
    }
    return out;
}

// Strict UTF-8; `sawPairs` tells whether surrogate pairs came as two three-byte sequences.
bool DecodeUtf8Strict(const RawByteString& text, UnicodeString& out, bool& sawPairs) {
    out.clear();
    out.reserve(text.size());
    sawPairs = false;
    const std::string_view s(text.data(), text.size());
    for (std::size_t i = 0; i < s.size();) {
        // Surrogates are accepted at this stage so that the code below can judge them as pairs
        // instead of failing on the first half.
        const rtl::Utf8Sequence seq = rtl::ScanUtf8(s, i, rtl::Utf8Surrogates::Accept);
        if (!seq.valid) return false;
        if (seq.cp >= 0xD800 && seq.cp <= 0xDFFF) {
            // Only a high half directly followed by a low half, as older writers stored them.
            if (seq.cp > 0xDBFF || i + 3 >= s.size()) return false;
            const rtl::Utf8Sequence low = rtl::ScanUtf8(s, i + 3, rtl::Utf8Surrogates::Accept);
            if (!low.valid || low.cp < 0xDC00 || low.cp > 0xDFFF) return false;
            out.push_back(char16_t(seq.cp));
            out.push_back(char16_t(low.cp));
            sawPairs = true;
            // Each half takes three bytes, so a pair moves the position by six.
            i += 6;
            continue;
        }
        rtl::AppendUtf16(out, seq.cp);
        i += seq.length;
    }
    return true;
}

// Letters such as 197, 199 and 223 fall outside these ranges, so IsAnsiWithNonStandardEncoding
// counts them as signs of another code page.
bool IsLatin1Accented(unsigned c) {
    return (c >= 192 && c <= 196) || (c >= 200 && c <= 207) || (c >= 210 && c <= 214) ||
           (c >= 217 && c <= 220) || (c >= 224 && c <= 228) || (c >= 232 && c <= 239) ||
           (c >= 241 && c <= 246) || (c >= 249 && c <= 252);
}

// Empty parts count: "a,,b" gives three parts and "a," gives two. When maxParts is reached the
// rest is dropped, not joined to the last part: "a,b,c" with a limit of 2 gives "a" and "b". The
// callback gets `data` by reference, so it can advance the cursor from part to part while the
// caller's own pointer stays unchanged.
template <class Char, class Proc>
Integer ExplodeEx(const Char* buffer, Integer length, Char delimiter, void* data, Integer maxParts,
                  const Proc& receive) {
    if (!buffer || length <= 0 || maxParts <= 0) return 0;
    Integer parts = 0;
    const Char* partStart = buffer;
    const Char* end = buffer + length;
    for (const Char* p = buffer; parts < maxParts; ++p) {
        // The end test comes first because `end` lies past the buffer and must not be read. It
        // also closes the last part, which has no delimiter after it.
        if (p == end || *p == delimiter) {
            receive(partStart, p, data);
            ++parts;
            if (p == end) break;
            partStart = p + 1;
        }
    }
    return parts;
}

} // namespace

// The length comes from the array because the set contains the character 0; stopping at a
// terminator would lose the underscore after it.
const UnicodeStringView vuxStandardDelimiters(kStandardDelimiters,
                                              sizeof kStandardDelimiters / sizeof(WideChar));

bool vuxIsStandardDelimiter(WideChar c) {
    return vuxStandardDelimiters.find(c) != UnicodeStringView::npos;
}

// --- Conversions and encodings ------------------------------------------------------------

namespace {
// 0 is refused because it stands for the system default, so callers resolve such a value before
// asking.
bool IsEightBit(Cardinal codePage) {
    return codePage != 0 && codePage != CP_UTF8 && codePage != CP_UTF7 && codePage != CP_UTF16LE &&
           codePage != CP_UTF16BE;
}
} // namespace

Cardinal AnsiFallbackCodePage(const RawByteString& bytes) {
    // The value is loaded once, so the test and the result agree even if another thread changes
    // the default in between.
    if (const Cardinal set = DefaultCodePage.load(); IsEightBit(rtl::ResolveCodePage(set)) && set != 0)
        return rtl::ResolveCodePage(set);
    if (const Cardinal ansi = GetACP(); IsEightBit(ansi)) return ansi;
    const std::vector<Cardinal> detected = rtl::DetectCodePages(bytes);
    return detected.empty() ? 1252 : detected.front();
}

std::vector<Cardinal> AnsiCandidateCodePages(const RawByteString& bytes) {
    std::vector<Cardinal> all{AnsiFallbackCodePage(bytes)};
    // Skipping known entries keeps detection's order behind the fallback page, without listing
    // that page twice.
    for (Cardinal cp : rtl::DetectCodePages(bytes))
        if (std::find(all.begin(), all.end(), cp) == all.end()) all.push_back(cp);
    if (std::find(all.begin(), all.end(), 1252u) == all.end()) all.push_back(1252);
    return all;
}

RawByteString AnsiFromWide(const UnicodeString& text) {
    return AnsiFromWide(text, DefaultCodePage.load());
}

RawByteString AnsiFromWide(const UnicodeString& text, Cardinal codePage) {
    return rtl::EncodeCodePage(text, codePage);
}

UnicodeString WideFromAnsi(const RawByteString& text) {
    return WideFromAnsi(text, DefaultCodePage.load());
}

UnicodeString WideFromAnsi(const RawByteString& text, Cardinal codePage) {
    return rtl::DecodeCodePage(text, codePage);
}

// The byte is decoded alone, so a lead byte of a double-byte code page cannot find its second byte
// here. Gives 0 when decoding yields nothing.
WideChar WideFromAnsi(char c) {
    const UnicodeString s = rtl::DecodeCodePage(std::string_view(&c, 1), DefaultCodePage.load());
    return s.empty() ? WideChar(0) : s[0];
}

RawByteString EncodeUTF8(const UnicodeString& text) {
    return EncodeUtf8Form(text, false);
}

// The partial text of a failed decode is cleared, so an empty result means either bad bytes or
// empty input.
UnicodeString DecodeUTF8(const RawByteString& text) {
    UnicodeString out;
    bool pairs;
    if (!DecodeUtf8Strict(text, out, pairs)) out.clear();
    return out;
}

// Plain ASCII returns false, since it holds nothing that sets UTF-8 apart from a code page.
bool IsUTF8(const RawByteString& text) {
    const bool nonAscii = std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
    if (!nonAscii) return false;
    UnicodeString decoded;
    bool pairs;
    if (!DecodeUtf8Strict(text, decoded, pairs) || decoded.empty()) return false;
    // Pairs are written back in the form they were read. One flag covers the whole text, so a text
    // that mixes four-byte sequences with split pairs does not match and is refused.
    return EncodeUtf8Form(decoded, pairs) == text;
}

// Plain ASCII also takes the code-page branch, because IsUTF8 returns false for it.
UnicodeString TryDecodeUTF8(const RawByteString& text) {
    return IsUTF8(text) ? DecodeUTF8(text) : WideFromAnsi(text);
}

// Both outputs are set before the first test, so without a mark, or with a null buffer, the caller
// gets length 0 and stANSI along with false.
bool DetectEncoding(const void* buffer, NativeInt size, Integer& bomLength, TStringEncoding& encoding) {
    bomLength = 0;
    encoding = stANSI;
    const auto* b = static_cast<const unsigned char*>(buffer);
    if (!b) return false;
    if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        bomLength = 3;
        encoding = stUTF8;
        return true;
    }
    if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        bomLength = 2;
        encoding = stUnicode;
        return true;
    }
    return false;
}

bool WideIsRealUnicode(const UnicodeString& text) {
    // ASCII is the same in code page 1250: only other text needs the round trip.
    if (std::all_of(text.begin(), text.end(), [](WideChar c) { return c < 0x80; })) return false;
    // A character that code page 1250 lacks comes back changed or replaced, so any difference
    // after the round trip shows that one was present.
    return WideFromAnsi(AnsiFromWide(text, 1250), 1250) != text;
}

// Accents are normal beside plain letters, so "café" returns false, but "éé" without a plain
// letter returns true. One character above 255 settles it as false, since such text is not 8-bit.
bool IsAnsiWithNonStandardEncoding(const UnicodeString& text) {
    bool latin = false, accented = false, otherHigh = false;
    for (WideChar ch : text) {
        const unsigned c = ch;
        if (c > 255) return false;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            latin = true;
        else if (IsLatin1Accented(c))
            accented = true;
        else if (!(c < 65 || (c >= 91 && c <= 96) || (c >= 123 && c <= 126) || c == 169 || c == 174))
            otherHigh = true;
    }
    return (accented && !latin) || otherHigh;
}

Integer StrToIntDefA(const RawByteString& text, Integer defaultValue) {
    // A number is ASCII; any other byte makes it not one, whatever the code page.
    for (char c : text)
        if (c & 0x80) return defaultValue;
    return StrToIntDef(Widened(text), defaultValue);
}

// The key starts at its second character: with three characters the indexes run 1, 2, 0. Changing
// that shift would make text scrambled earlier unreadable. Where a character equals its key
// character the result is 0, so the output must be handled by length and not up to a terminator.
void WideCryptStringXOR(UnicodeString& text, const UnicodeString& key) {
    if (key.empty()) return;
    for (std::size_t p = 0; p < text.size(); ++p)
        text[p] = WideChar(text[p] ^ key[(p + 1) % key.size()]);
}

// --- Splitting and building ---------------------------------------------------------------

Integer WideExplodeString(const UnicodeString& text, WideChar delimiter, TStringArray& parts) {
    // One element more than there are delimiters, so even an empty text leaves one empty part. The
    // return value is 0 in that case, so callers that index `parts` should go by its size.
    parts.assign(std::size_t(WideGetSymbolCount(text, delimiter)) + 1, UnicodeString());
    std::size_t index = 0;
    return WideExplodeStringEx(
        text.data(), Integer(text.size()), delimiter, nullptr, Integer(parts.size()),
        [&](const WideChar* start, const WideChar* end, void*&) { parts[index++].assign(start, end); });
}

Integer WideExplodeStringEx(const WideChar* buffer, Integer length, WideChar delimiter, void* data,
                            Integer maxParts, const TWideExplodeStringReceiveResultProc& receive) {
    return ExplodeEx(buffer, length, delimiter, data, maxParts, receive);
}

Integer AnsiExplodeStringEx(const char* buffer, Integer length, char delimiter, void* data, Integer maxParts,
                            const TAnsiExplodeStringReceiveResultProc& receive) {
    return ExplodeEx(buffer, length, delimiter, data, maxParts, receive);
}

// The buffer must have room for maxCount values. A part that is not a number is stored as 0, so
// positions are kept: "1,x,3" gives 1, 0, 3. Elements past the returned count are left untouched.
Integer WideExplodeStringAsIntegerArray(const UnicodeString& text, WideChar delimiter, Integer* buffer,
                                        Integer maxCount) {
    if (!buffer) return 0;
    Integer stored = 0;
    WideExplodeStringEx(text.data(), Integer(text.size()), delimiter, nullptr, maxCount,
                        [&](const WideChar* start, const WideChar* end, void*&) {
                            buffer[stored++] =
                                StrToIntDef(UnicodeStringView(start, std::size_t(end - start)), 0);
                        });
    return stored;
}

Integer WideGetSymbolCount(const UnicodeString& text, WideChar c) {
    return Integer(std::count(text.begin(), text.end(), c));
}

Integer WideGetSymbolCount(const WideChar* buffer, Integer length, WideChar c) {
    if (!buffer || length <= 0) return 0;
    return Integer(std::count(buffer, buffer + length, c));
}

UnicodeString WideDupeString(const UnicodeString& text, Integer count) {
    UnicodeString out;
    if (count <= 0) return out;
    out.reserve(text.size() * std::size_t(count));
    for (Integer i = 0; i < count; ++i)
        out += text;
    return out;
}

UnicodeString WideMakeString(const WideChar* buffer, Integer length) {
    if (!buffer || length <= 0) return {};
    return UnicodeString(buffer, std::size_t(length));
}

WideChar* WideAllocStr(const UnicodeString& text) {
    Integer length;
    return WideAllocStr(text, length);
}

// The length leaves out the terminator, which comes from the zeroed extra character. It is set
// even when the allocation fails and null is returned.
WideChar* WideAllocStr(const UnicodeString& text, Integer& length) {
    length = Integer(text.size());
    auto* p = static_cast<WideChar*>(std::calloc(text.size() + 1, sizeof(WideChar)));
    if (p) std::copy(text.begin(), text.end(), p);
    return p;
}

// `max` is the size of the whole buffer, and the unused rest is zeroed. With 4, "ab" leaves two
// zeros, but "abcd" fills it without a terminator, so readers must bound their scan as WStrLength
// does.
void WideStrLCopy(WideChar* buffer, const UnicodeString& text, Integer max) {
    if (!buffer || max <= 0) return;
    std::fill_n(buffer, max, WideChar(0));
    std::copy_n(text.data(), std::min<std::size_t>(std::size_t(max), text.size()), buffer);
}

// The end pointer comes first in the parameter list. Null pointers and an end at or before the
// start give an empty string.
UnicodeString ExtractString(const WideChar* end, const WideChar* start) {
    if (!start || !end || !(start < end)) return {};
    return UnicodeString(start, end);
}

UnicodeString IfThenW(bool condition, const UnicodeString& a, const UnicodeString& b) {
    return condition ? a : b;
}

UnicodeString IfThenW(const UnicodeString& a, const UnicodeString& b) {
    return a.empty() ? b : a;
}

// --- Searching ----------------------------------------------------------------------------

Integer WidePos(WideChar c, const UnicodeString& text) {
    const auto i = text.find(c);
    return i == UnicodeString::npos ? 0 : Integer(i + 1);
}

Integer WidePos(const UnicodeString& substring, const UnicodeString& text, bool ignoreCase, Integer offset) {
    return WidePos(substring, text, ignoreCase, false, offset);
}

// The offset is 1-based and values below 1 count as 1. The result counts from the start of the
// text, not from the offset.
Integer WidePos(const UnicodeString& substring, const UnicodeString& text, bool ignoreCase, bool wholeWord,
                Integer offset) {
    if (substring.empty() || text.empty()) return 0;
    if (offset < 1) offset = 1;
    if (std::size_t(offset) > text.size()) return 0;
    // The case mapping keeps lengths, so positions in the upper-cased forms are positions in the text.
    const UnicodeString hay = ignoreCase ? vuxUpperCase(text) : UnicodeString();
    const UnicodeString needle = ignoreCase ? vuxUpperCase(substring) : UnicodeString();
    // References choose between the text and its upper-cased copy, so a case-sensitive search
    // copies nothing.
    const UnicodeString& h = ignoreCase ? hay : text;
    const UnicodeString& n = ignoreCase ? needle : substring;
    std::size_t from = std::size_t(offset - 1);
    for (;;) {
        const std::size_t at = h.find(n, from);
        if (at == UnicodeString::npos) return 0;
        if (!wholeWord) return Integer(at + 1);
        // A whole word has a standard delimiter or an end of the text on both sides. Looking for
        // "art" in "part art", the match at index 1 fails because of the "p", the search resumes
        // at index 4, and the result is 6.
        const std::size_t after = at + n.size();
        const bool before = at == 0 || vuxIsStandardDelimiter(h[at - 1]);
        const bool behind = after >= h.size() || vuxIsStandardDelimiter(h[after]);
        if (before && behind) return Integer(at + 1);
        from = after;
    }
}

namespace {
// `offset` is written only on success and counts from the start of the buffer, not from
// startOffset. A start at or past the end is refused, so the remaining size below stays positive.
bool FindBytes(const std::string_view pattern, const void* buffer, NativeInt bufferSize,
               NativeInt startOffset, NativeInt& offset) {
    if (pattern.empty() || !buffer || bufferSize <= 0 || startOffset < 0 || startOffset >= bufferSize)
        return false;
    const auto* b = static_cast<const char*>(buffer);
    const std::string_view hay(b + startOffset, std::size_t(bufferSize - startOffset));
    const std::size_t at = hay.find(pattern);
    if (at == std::string_view::npos) return false;
    offset = startOffset + NativeInt(at);
    return true;
}
} // namespace

bool FindStringInMemoryA(const RawByteString& pattern, const void* buffer, NativeInt bufferSize,
                         NativeInt startOffset, NativeInt& offset) {
    return FindBytes(pattern, buffer, bufferSize, startOffset, offset);
}

bool FindStringInMemoryW(const UnicodeString& pattern, const void* buffer, NativeInt bufferSize,
                         NativeInt startOffset, NativeInt& offset) {
    std::string bytes;
    bytes.reserve(pattern.size() * 2);
    // The low byte goes first whatever the machine's own order, so the pattern matches UTF-16 LE
    // data. The search goes byte by byte, so a match may also begin at an odd offset.
    for (WideChar c : pattern)
        bytes.push_back(char(c & 0xFF)), bytes.push_back(char(c >> 8));
    return FindBytes(bytes, buffer, bufferSize, startOffset, offset);
}

// Looks at no more than `max` characters, so a fixed array without a terminator is fine and gives
// `max`. Null gives 0.
Integer WStrLength(const WideChar* buffer, Integer max) {
    Integer n = 0;
    if (buffer)
        while (n < max && buffer[n])
            ++n;
    return n;
}

const WideChar* WStrScan(const WideChar* buffer, WideChar c) {
    if (!buffer) return nullptr;
    for (const WideChar* p = buffer;; ++p) {
        // The match is tested before the terminator, so looking for the character 0 returns the
        // end of the string. The buffer must be zero-terminated.
        if (*p == c) return p;
        if (*p == 0) return nullptr;
    }
}

// Only the count ends this scan, so zero characters inside the buffer are passed over.
const WideChar* WStrScan(const WideChar* buffer, Integer count, WideChar c) {
    if (!buffer) return nullptr;
    for (Integer i = 0; i < count; ++i)
        if (buffer[i] == c) return buffer + i;
    return nullptr;
}

// --- Comparisons and case -----------------------------------------------------------------

Integer WideCompareStrings(const UnicodeString& a, const UnicodeString& b, bool ignoreCase) {
    return rtl::CompareText(a, b, ignoreCase);
}

Integer WideCompareStrings(const WideChar* a, const WideChar* b, Integer lengthA, Integer lengthB,
                           bool ignoreCase) {
    // A null pointer or a length of zero or less compares as empty text.
    const UnicodeStringView va(a ? a : u"", a && lengthA > 0 ? std::size_t(lengthA) : 0);
    const UnicodeStringView vb(b ? b : u"", b && lengthB > 0 ? std::size_t(lengthB) : 0);
    return rtl::CompareText(va, vb, ignoreCase);
}

bool WideSameText(const UnicodeString& a, const UnicodeString& b) {
    // Case mapping keeps lengths, so texts of different size cannot be equal and skip the costlier
    // comparison.
    return a.size() == b.size() && rtl::SameText(a, b);
}

bool WideSameTextEx(const UnicodeString& text, std::initializer_list<UnicodeString> items) {
    return std::any_of(items.begin(), items.end(),
                       [&](const UnicodeString& s) { return WideSameText(text, s); });
}

bool WideSameTextEx(const UnicodeString& text, const TStringArray& items) {
    return std::any_of(items.begin(), items.end(),
                       [&](const UnicodeString& s) { return WideSameText(text, s); });
}

// True only when the text begins with `prefix`, ignoring case; an occurrence further on does not
// count.
bool WideIsSubString(const UnicodeString& text, const UnicodeString& prefix) {
    if (text.size() < prefix.size()) return false;
    return rtl::SameText(UnicodeStringView(text).substr(0, prefix.size()), prefix);
}

Integer WideLogicalCompare(const UnicodeString& a, const UnicodeString& b) {
    return rtl::LogicalCompare(a, b);
}

// The mask is split and upper-cased on every call; a loop over many texts can keep one
// TVUXStringMask instead.
bool WideCompareStringByMask(const UnicodeString& mask, const UnicodeString& text) {
    return TVUXStringMask(mask).Compare(text);
}

UnicodeString vuxLowerCase(const UnicodeString& text) {
    return rtl::LowerCase(text);
}

UnicodeString vuxUpperCase(const UnicodeString& text) {
    return rtl::UpperCase(text);
}

WideChar vuxLowerCase(WideChar c) {
    return rtl::LowerChar(c);
}

WideChar vuxUpperCase(WideChar c) {
    return rtl::UpperChar(c);
}

// The capital goes to the first character that has one, so "123 ABC" becomes "123 Abc".
UnicodeString vuxFirstWordWithCaptialLetter(const UnicodeString& text) {
    UnicodeString s = vuxLowerCase(text);
    for (WideChar& c : s) {
        const WideChar up = vuxUpperCase(c);
        if (up != c) {
            c = up;
            break;
        }
    }
    return s;
}

UnicodeString vuxAllWordsWithCaptialLetter(const UnicodeString& text) {
    UnicodeString s = vuxLowerCase(text);
    bool wordStart = true;
    for (WideChar& c : s) {
        if (wordStart) {
            const WideChar up = vuxUpperCase(c);
            // A character without a capital form keeps the flag set, so "(live" becomes "(Live".
            wordStart = up == c;
            c = up;
        } else {
            // The apostrophe belongs to the delimiter set but is excepted here, otherwise "don't"
            // would become "Don'T".
            wordStart = c != u'\'' && vuxIsStandardDelimiter(c);
        }
    }
    return s;
}

// Removes spaces and all control characters, that is everything below 33; a no-break space (160)
// stays. Text made only of such characters gives an empty string.
UnicodeString WideTrim(const UnicodeString& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] < 33)
        ++b;
    while (e > b && text[e - 1] < 33)
        --e;
    return text.substr(b, e - b);
}

UnicodeString WideStringReplace(const UnicodeString& text, const UnicodeString& oldPattern,
                                const UnicodeString& newPattern, TReplaceFlags flags) {
    // An empty pattern would match without advancing, and replacing all would never end.
    if (oldPattern.empty()) return text;
    const bool ignoreCase = flags.Contains(rfIgnoreCase);
    const UnicodeString hay = ignoreCase ? vuxUpperCase(text) : UnicodeString();
    const UnicodeString needle = ignoreCase ? vuxUpperCase(oldPattern) : UnicodeString();
    const UnicodeString& h = ignoreCase ? hay : text;
    const UnicodeString& n = ignoreCase ? needle : oldPattern;
    UnicodeString out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = h.find(n, from);
        if (at == UnicodeString::npos) break;
        // Pieces are copied from the original text, so what is not replaced keeps its case even
        // when the search ran on upper-cased copies. The search continues in the source, so
        // inserted text is not searched again: replacing "a" by "aa" turns "aba" into "aabaa".
        out.append(text, from, at - from);
        out += newPattern;
        from = at + n.size();
        if (!flags.Contains(rfReplaceAll)) break;
    }
    out.append(text, from, UnicodeString::npos);
    return out;
}

void WideReplaceChars(UnicodeString& text, const UnicodeString& characters, WideChar replacement) {
    for (WideChar& c : text)
        if (characters.find(c) != UnicodeString::npos) c = replacement;
}

// Accepts digits with an optional leading minus; a plus sign, a space or a lone minus fails.
// `value` is written only on success.
bool TryPWideCharToInt(const WideChar* buffer, Integer length, Int64& value) {
    if (!buffer || length <= 0) return false;
    Integer i = 0;
    const bool negative = buffer[0] == u'-';
    if (negative) {
        if (length == 1) return false;
        i = 1;
    }
    // Wraps instead of failing on overflow, as callers that parse long digit runs expect.
    UInt64 v = 0;
    for (; i < length; ++i) {
        const WideChar c = buffer[i];
        if (c < u'0' || c > u'9') return false;
        // Unsigned arithmetic gives the wrap a defined result: 18446744073709551617 becomes 1.
        // Callers that need a range must check it afterwards, as EnumCodePagesProc does, though a
        // wrapped number may fall inside it.
        v = v * 10 + UInt64(c - u'0');
    }
    // Negating while still unsigned lets "-9223372036854775808" through, whose positive value does
    // not fit in Int64.
    value = Int64(negative ? UInt64(0) - v : v);
    return true;
}

Int64 PWideCharToIntDef(const WideChar* buffer, Integer length, Int64 defaultValue) {
    Int64 v;
    return TryPWideCharToInt(buffer, length, v) ? v : defaultValue;
}
