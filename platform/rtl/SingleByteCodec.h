#pragma once
// Table-driven conversion for the single-byte code pages, and the best-fit rules shared by
// every 8-bit conversion. Private to CodePages.cpp. A codec is built once from an ICU
// converter and read-only afterwards, so threads share it freely.

#include "platform/rtl/System.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct UConverter;

namespace rtl::detail {

class SingleByteCodec {
public:
    static std::unique_ptr<SingleByteCodec> Build(UConverter* converter);

    // Every byte decodes; bytes the code page leaves undefined give U+0000..U+009F of the same
    // number, or U+F7A0..U+F7FF above that, so they survive a round trip. With failOnInvalid
    // such a byte fails the conversion instead.
    bool Decode(std::string_view bytes, bool failOnInvalid, UnicodeString& out) const;
    bool Encode(UnicodeStringView text, bool bestFit, bool failOnInvalid, const char* defaultChar,
                bool& usedDefault, std::string& out) const;
    // The byte of a character, -1 when the code page has none (fallbacks only with bestFit).
    int EncodeChar(char32_t c, bool bestFit) const;

private:
    void Set(char16_t c, Byte b, bool fallback);

    std::array<char16_t, 256> decode_{};
    std::array<bool, 256> defined_{};
    // Two-level map from UTF-16 unit to byte: 0 none, else byte + 1, bit 15 a fallback.
    std::array<std::unique_ptr<std::array<std::uint16_t, 256>>, 256> pages_;
    Byte defaultByte_ = '?';
};

// The text that stands in for a character a code page lacks ("e" for "é", "'" for U+2019,
// "ss" for "ß"); empty when there is none.
UnicodeString BestFitCandidate(char32_t c);

// Combining marks left over after composition that the code page cannot hold: dropped, or
// turned into a character no code page holds (so it becomes the default character).
UnicodeString HandleLeftoverMarks(const UnicodeString& text, bool discard, const SingleByteCodec* codec);

} // namespace rtl::detail
