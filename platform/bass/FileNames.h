/*
 * Turns a raw name pointer into an owned UTF-8 string, with the flags word deciding how the memory
 * behind the pointer is read.
 */
#pragma once
// File names handed to the library and its add-ons: UTF-16 (char16_t) with BASS_UNICODE,
// else UTF-8. Unpaired surrogates become U+FFFD.

#include "platform/bass/bass.h"

#include <string>

namespace bass {

// A null pointer gives an empty string. Without the flag the bytes are copied up to their
// terminator, unchecked.
inline std::string FileNameUtf8(const void* file, DWORD flags) {
    if (!file) return {};
    if (!(flags & BASS_UNICODE)) return static_cast<const char*>(file);
    std::string out;
    for (const char16_t* p = static_cast<const char16_t*>(file); *p; ++p) {
        uint32_t c = *p;
        // Reading p[1] stays in bounds: *p is not zero, so p[1] is at worst the terminator, which
        // fails the range test.
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            // D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 plus 0x10000 gives 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace bass
