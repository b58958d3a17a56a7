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
