/*
 * Checks how IsTextUnicode judges whether a byte buffer holds UTF-16 text, comparing both its
 * verdict and the tests it reports as hit. The last argument works in both directions: it brings
 * in the tests wanted and carries out those that hit. The byte strings come from Le and Be, which
 * write the same text low or high byte first.
 */
#include "platform/rtl/TextUnicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Splitting each unit by hand keeps the bytes independent of the host's byte order: H gives 48 00
// here and 00 48 from Be.
std::string Le(std::u16string_view s) {
    std::string b;
    for (char16_t c : s)
        b += {char(c & 0xFF), char(c >> 8)};
    return b;
}
std::string Be(std::u16string_view s) {
    std::string b;
    for (char16_t c : s)
        b += {char(c >> 8), char(c & 0xFF)};
    return b;
}

} // namespace

TEST(IsTextUnicode, TestsAndMasks) {
    const int all = ~0;
    struct Case {
        const char* what;
        std::string bytes;
        int mask; // in
        // Hits do not imply acceptance. Reversed text hits several tests and is still refused, and
        // an odd length or an illegal character outweighs good statistics.
        int hits; // out
        bool unicode;
    } cases[] = {
        {"ASCII as UTF-16", Le(u"Hello world\r\n"), all,
         IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_CONTROLS |
             IS_TEXT_UNICODE_NULL_BYTES,
         true},
        {"with its mark", Le(u"\uFEFFHi"), all,
         IS_TEXT_UNICODE_SIGNATURE | IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_NULL_BYTES, true},
        {"byte-reversed", Be(u"Hello world"), all,
         IS_TEXT_UNICODE_REVERSE_ASCII16 | IS_TEXT_UNICODE_REVERSE_STATISTICS |
             IS_TEXT_UNICODE_REVERSE_CONTROLS | IS_TEXT_UNICODE_NULL_BYTES,
         false},
        {"reversed mark", Be(u"\uFEFFHi"), all,
         IS_TEXT_UNICODE_REVERSE_SIGNATURE | IS_TEXT_UNICODE_REVERSE_STATISTICS | IS_TEXT_UNICODE_NULL_BYTES,
         false},
        {"8-bit ASCII", "Hello world, plain", all, 0, false},
        {"odd length", Le(u"Hello") + "x", all,
         IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_ODD_LENGTH |
             IS_TEXT_UNICODE_NULL_BYTES,
         false},
        {"8-bit CR LF packed in a unit", "ab\r\ncd", all, IS_TEXT_UNICODE_ILLEGAL_CHARS, false},
        {"NUL units", Le(std::u16string(u"ab\0\0", 4)), all,
         IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_ILLEGAL_CHARS |
             IS_TEXT_UNICODE_NULL_BYTES,
         false},
        {"CJK", Le(u"東京都の天気"), all, 0, false},
        {"CJK with space", Le(u"東京　天気"), all, IS_TEXT_UNICODE_CONTROLS | IS_TEXT_UNICODE_NULL_BYTES,
         true},
        {"only the tests asked for", Le(u"Hello world\r\n"),
         IS_TEXT_UNICODE_CONTROLS | IS_TEXT_UNICODE_ODD_LENGTH, IS_TEXT_UNICODE_CONTROLS, true},
        {"asked for a test that does not hit", Le(u"Hello"), IS_TEXT_UNICODE_SIGNATURE, 0, false},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh copy, since the call overwrites the mask with its hits.
        int r = c.mask;
        EXPECT_EQ(IsTextUnicode(c.bytes.data(), int(c.bytes.size()), &r) != 0, c.unicode) << c.what;
        EXPECT_EQ(r, c.hits) << c.what;
    }
    const std::string text = Le(u"Hello");
    EXPECT_TRUE(IsTextUnicode(text.data(), int(text.size()), nullptr)); // every test
    int r = all;
    // One byte is less than a single unit. The mask must still be cleared, or the caller would
    // take its own request for hits.
    EXPECT_FALSE(IsTextUnicode("a", 1, &r)); // too short to tell
    EXPECT_EQ(r, 0);
}
