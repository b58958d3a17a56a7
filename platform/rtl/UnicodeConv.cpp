/*
 * Converts text between UTF-8 and UTF-16 by walking code points: each scan yields one code point
 * and moves the index on, and an append writes it in the other encoding. The escape base ties the
 * two directions together, since one adds it to an undecodable byte and the other subtracts it.
 */
#include "platform/rtl/UnicodeConv.h"

namespace rtl {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

} // namespace

UnicodeString Utf8ToUtf16(std::string_view s) {
    UnicodeString out;
    // Enough for the whole result: no sequence yields more UTF-16 units than it has bytes, and
    // four bytes give two.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Sequence seq = ScanUtf8(s, i);
        if (!seq.valid) {
            // Byte by byte, so each undecodable byte of a file name comes back as itself.
            out.push_back(char16_t(kEscapeBase + static_cast<unsigned char>(s[i])));
            // Advances one byte, not seq.length, because only s[i] has been escaped so far.
            ++i;
            continue;
        }
        AppendUtf16(out, seq.cp);
        i += seq.length;
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

std::string Utf16ToUtf8(UnicodeStringView s) {
    std::string out;
    out.reserve(s.size() + s.size() / 2);
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = NextUtf16(s, i);
        // NextUtf16 has already joined real pairs, so only a lone surrogate gets here; 0xDCE9
        // becomes byte 0xE9.
        if (cp >= 0xDC80 && cp <= 0xDCFF) {
            out.push_back(char(cp - kEscapeBase)); // an undecodable byte kept from the source
            continue;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

} // namespace rtl
