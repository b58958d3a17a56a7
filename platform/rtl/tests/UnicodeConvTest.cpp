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
