/*
 * Checks the exception classes: their message texts, the base classes they can be caught by, which
 * one counts as silent, and the mapping of errno values to Windows error codes.
 */
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(Exceptions, CarryTheirFixedMessagesAndCatchThroughTheirBases) {
    try {
        throw EReadError();
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), u"Stream read error");
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    EXPECT_EQ(EWriteError().Message(), u"Stream write error");
    EXPECT_EQ(EListError::IndexOutOfBounds(-1).Message(), u"List index out of bounds (-1)");
    EXPECT_THROW(throw EZeroDivide(), EMathError);
    EXPECT_THROW(throw EDivByZero(), EIntError);
    // A variant text that does not convert is caught as a conversion error.
    EXPECT_THROW(throw EVariantTypeCastError(u"x"), EConvertError);
    // The message is held as UTF-16, while what() gives UTF-8: the accented e becomes the two
    // bytes C3 A9.
    EXPECT_EQ(EConvertError(u"caf\u00e9").what(), std::string("caf\xC3\xA9"));
}

TEST(Exceptions, OnlyAbortIsSilent) {
    EXPECT_TRUE(rtl::IsSilentException(EAbort()));
    EXPECT_FALSE(rtl::IsSilentException(EConvertError(u"x")));
    EXPECT_FALSE(rtl::IsSilentException(std::runtime_error("x")));
    EXPECT_THROW(Abort(), EAbort);
}

TEST(Exceptions, OSErrorFromErrnoCarriesTheWindowsCodeAndTheText) {
    const EOSError e = EOSError::FromErrno(ENOENT);
    EXPECT_EQ(e.ErrorCode(), 2u);
    EXPECT_EQ(e.Errno(), ENOENT);
    EXPECT_EQ(e.Message().rfind(u"System Error.  Code: 2.\n", 0), 0u);
    // The prefix compared above is exactly 24 characters long, so any greater length means that
    // text follows it.
    EXPECT_GT(e.Message().size(), 24u); // the errno text follows
    EXPECT_EQ(rtl::WinErrorFromErrno(EACCES), 5u);
    // An errno value without a mapping falls back to code 1.
    EXPECT_EQ(rtl::WinErrorFromErrno(12345), 1u);
}
