#include "platform/rtl/TextUnicode.h"

#include <cstdint>

namespace {

bool IsControl(std::uint16_t u) {
    return u == 0x000D || u == 0x000A || u == 0x0020 || u == 0x3000 || u == 0x0009;
}
std::uint16_t Swapped(std::uint16_t u) {
    return std::uint16_t(u << 8 | u >> 8);
}

} // namespace

BOOL IsTextUnicode(const void* buffer, int size, int* result) {
    const int wanted = result ? *result : ~0;
    const auto* b = static_cast<const std::uint8_t*>(buffer);
    if (!b || size < 2) {
        if (result) *result = 0;
        return 0;
    }
    const int units = size / 2;
    auto unit = [&](int i) { return std::uint16_t(b[2 * i] | b[2 * i + 1] << 8); };
    int hit = 0;
    if (size % 2) hit |= IS_TEXT_UNICODE_ODD_LENGTH;
    for (int i = 0; i < size; ++i)
        if (b[i] == 0) {
            hit |= IS_TEXT_UNICODE_NULL_BYTES;
            break;
        }
    if (unit(0) == 0xFEFF) hit |= IS_TEXT_UNICODE_SIGNATURE;
    if (unit(0) == 0xFFFE) hit |= IS_TEXT_UNICODE_REVERSE_SIGNATURE;
    bool ascii = true, reverseAscii = true;
    int highZero = 0, lowZero = 0;
    for (int i = 0; i < units; ++i) {
        const std::uint16_t u = unit(i);
        if (u >= 0x80) ascii = false;
        if (Swapped(u) >= 0x80) reverseAscii = false;
        if (IsControl(u)) hit |= IS_TEXT_UNICODE_CONTROLS;
        if (IsControl(Swapped(u))) hit |= IS_TEXT_UNICODE_REVERSE_CONTROLS;
        // A reversed mark inside, NUL, CR LF packed into one unit and U+FFFF are no text.
        if ((i > 0 && u == 0xFFFE) || u == 0 || u == 0x0A0D || u == 0xFFFF)
            hit |= IS_TEXT_UNICODE_ILLEGAL_CHARS;
        highZero += (u >> 8) == 0;
        lowZero += (u & 0xFF) == 0;
    }
    if (ascii) hit |= IS_TEXT_UNICODE_ASCII16;
    if (reverseAscii) hit |= IS_TEXT_UNICODE_REVERSE_ASCII16;
    // Text in one script keeps one byte of its units nearly constant: for Latin text in UTF-16 LE
    // the high bytes are mostly zero, for byte-reversed text the low ones.
    if (highZero * 2 > units && highZero > lowZero) hit |= IS_TEXT_UNICODE_STATISTICS;
    if (lowZero * 2 > units && lowZero > highZero) hit |= IS_TEXT_UNICODE_REVERSE_STATISTICS;
    hit &= wanted;
    if (result) *result = hit;
    return (hit & IS_TEXT_UNICODE_UNICODE_MASK) &&
           !(hit & (IS_TEXT_UNICODE_NOT_UNICODE_MASK | IS_TEXT_UNICODE_REVERSE_SIGNATURE));
}
