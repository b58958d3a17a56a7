#pragma once
// UTF-16 <-> UTF-8 at the edges of the system (file names, X11, outside libraries).
//
// UTF-8 is standard UTF-8: a character outside the basic plane is one 4-byte sequence.
// File names on Linux are bytes and need not be valid UTF-8. So that every such name survives
// a round trip through UnicodeString, a byte that is not part of a valid sequence decodes to
// the lone low surrogate U+DC80..U+DCFF (0xDC00 + byte); encoding turns exactly those lone
// surrogates back into their byte. Other lone surrogates encode as U+FFFD.

#include "platform/rtl/System.h"

namespace rtl {

// One UTF-8 sequence as ScanUtf8 read it: when valid, its code point and its length; when not,
// the length of the maximal ill-formed subpart (at least 1), the bytes a decoder replaces or
// steps over as one.
struct Utf8Sequence {
    char32_t cp = 0;
    std::size_t length = 1;
    bool valid = false;
};

enum class Utf8Surrogates {
    Refuse, // standard UTF-8
    Accept, // three-byte forms of surrogates too (ED A0..BF xx), as writers that stored UTF-16
            // pairs as two sequences made them; the caller pairs them up
};

// The one UTF-8 scanner: reads the sequence that starts at s[at] (at < s.size()). Overlong
// forms, code points above U+10FFFF and (unless accepted) surrogates are ill-formed.
inline Utf8Sequence ScanUtf8(std::string_view s, std::size_t at,
                             Utf8Surrogates surrogates = Utf8Surrogates::Refuse) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned b0 = p[at];
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len = 0;
    // The range of the second byte narrows for the leads that could start an overlong form, a
    // surrogate or a code point beyond U+10FFFF; every later byte is 80..BF.
    unsigned lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED && surrogates == Utf8Surrogates::Refuse) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {};
    }
    std::size_t k = 1;
    for (; k < len && at + k < s.size(); ++k) {
        const unsigned b = p[at + k];
        if (b < lo || b > hi) return {0, k, false};
        lo = 0x80, hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (k < len) return {0, k, false};
    return {cp, len, true};
}

// Appends one code point (at most U+10FFFF) as UTF-16: a surrogate pair above the basic plane.
inline void AppendUtf16(UnicodeString& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(char16_t(cp));
    }
}

// The code point at s[i] (i < s.size()), which moves past it: a surrogate pair as one code
// point, a lone surrogate as itself.
inline char32_t NextUtf16(UnicodeStringView s, std::size_t& i) {
    const char32_t c = s[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
    return c;
}

UnicodeString Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(UnicodeStringView utf16);
// Appends one code point (at most U+10FFFF, not a surrogate) as standard UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

} // namespace rtl

// Short forms used across the system.
inline UnicodeString U16(std::string_view utf8) {
    return rtl::Utf8ToUtf16(utf8);
}
inline std::string U8(UnicodeStringView utf16) {
    return rtl::Utf16ToUtf8(utf16);
}
