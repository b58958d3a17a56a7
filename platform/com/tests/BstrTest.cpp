// BSTR strings: the count before the characters, embedded zeros, null text and null strings.

#include "platform/com/OleAuto.h"

#include <gtest/gtest.h>

TEST(Bstr, CountsEmbeddedZerosAndEndsInOne) {
    const OLECHAR text[] = u"ab\0cd";
    BSTR s = SysAllocStringLen(text, 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 5u);
    EXPECT_EQ(SysStringByteLen(s), 10u);
    EXPECT_EQ(s[5], 0);
    EXPECT_EQ(com::BstrText(s), UnicodeString(text, 5));
    SysFreeString(s);
    // SysAllocString stops at the first zero; no text gives zeros of the length asked.
    s = SysAllocString(text);
    EXPECT_EQ(com::BstrText(s), u"ab");
    SysFreeString(s);
    s = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(s[0] | s[1] | s[2] | s[3], 0);
    SysFreeString(s);
    // A null BSTR is the empty string everywhere.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(com::BstrText(nullptr), u"");
    SysFreeString(nullptr);
    // A length whose byte count does not fit the prefix is refused.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x40000000u), nullptr);
}
