#include "platform/rtl/UnicodeConv.h"

#include <gtest/gtest.h>

TEST(UnicodeConv, RoundTripsTextOutsideTheBasicPlane) {
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5z"; // a é € 🎵 z
    const UnicodeString u = rtl::Utf8ToUtf16(utf8);
    ASSERT_EQ(u, UnicodeString(u"aé€\U0001F3B5z"));
    EXPECT_EQ(u.size(), 6u); // the emoji is one surrogate pair
    EXPECT_EQ(rtl::Utf16ToUtf8(u), utf8);
}

TEST(UnicodeConv, KeepsInvalidFileNameBytesThroughARoundTrip) {
    struct Case {
        std::string bytes;
    } cases[] = {
        {"\xFF"},                 // never valid
        {"caf\xE9.mp3"},          // Latin-1 name on a UTF-8 system
        {"\xC3"},                 // truncated sequence
        {"\xE0\x80\xAF"},         // overlong
        {"\xED\xA0\x80"},         // encoded surrogate
        {"ok\xF4\x90\x80\x80ok"}, // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        const UnicodeString u = rtl::Utf8ToUtf16(c.bytes);
        EXPECT_EQ(rtl::Utf16ToUtf8(u), c.bytes);
    }
    // One bad byte does not spoil the rest of the text.
    EXPECT_EQ(rtl::Utf8ToUtf16("caf\xE9!"), (UnicodeString{u'c', u'a', u'f', char16_t(0xDCE9), u'!'}));
}

TEST(UnicodeConv, LoneSurrogatesThatAreNotEscapesBecomeReplacementCharacters) {
    const UnicodeString lone{u'x', char16_t(0xD800), u'y'};
    EXPECT_EQ(rtl::Utf16ToUtf8(lone), "x\xEF\xBF\xBDy");
}

TEST(UnicodeConv, ScannerReadsEveryCodePointItsEncoderWrites) {
    std::string bytes;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        bytes.clear();
        rtl::AppendUtf8(bytes, cp);
        const rtl::Utf8Sequence seq = rtl::ScanUtf8(bytes, 0);
        ASSERT_TRUE(seq.valid && seq.cp == cp && seq.length == bytes.size()) << std::hex << std::uint32_t(cp);
    }
}

TEST(UnicodeConv, ScannerMeasuresIllFormedSubparts) {
    struct Case {
        std::string bytes;
        std::size_t at;
        rtl::Utf8Surrogates surrogates;
        bool valid;
        char32_t cp;
        std::size_t length;
    };
    using enum rtl::Utf8Surrogates;
    const Case cases[] = {
        {"\x80", 0, Refuse, false, 0, 1},             // a continuation byte as lead
        {"\xC1\xBF", 0, Refuse, false, 0, 1},         // overlong lead
        {"\xF5\x80\x80\x80", 0, Refuse, false, 0, 1}, // beyond U+10FFFF by its lead
        {"\xE0\x9F\x80", 0, Refuse, false, 0, 1},     // overlong three-byte form
        {"\xF0\x8F\x80\x80", 0, Refuse, false, 0, 1}, // overlong four-byte form
        {"\xF4\x90\x80\x80", 0, Refuse, false, 0, 1}, // beyond U+10FFFF
        {"\xE2\x82", 0, Refuse, false, 0, 2},         // truncated at the end
        {"\xF0\x9F\x8EZ", 0, Refuse, false, 0, 3},    // cut by an ASCII byte
        {"\xED\xA0\x80", 0, Refuse, false, 0, 1},     // a surrogate
        {"\xED\xA0\x80", 0, Accept, true, 0xD800, 3}, // ... accepted on request
        {"\xED\xBF\xBF", 0, Accept, true, 0xDFFF, 3},
        {"\xED\x9F\xBF", 0, Refuse, true, 0xD7FF, 3},
        {"ab\xC3\xA9", 2, Refuse, true, 0xE9, 2}, // read at an offset
    };
    for (const Case& c : cases) {
        const rtl::Utf8Sequence seq = rtl::ScanUtf8(c.bytes, c.at, c.surrogates);
        EXPECT_EQ(seq.valid, c.valid) << c.bytes;
        EXPECT_EQ(seq.length, c.length) << c.bytes;
        if (c.valid) {
            EXPECT_EQ(std::uint32_t(seq.cp), std::uint32_t(c.cp)) << c.bytes;
        }
    }
}
