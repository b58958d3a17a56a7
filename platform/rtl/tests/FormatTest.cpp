/*
 * Checks Format, which walks a pattern and replaces its specifiers with typed arguments. One table
 * holds patterns with their expected text and another holds mismatches that must raise
 * EConvertError; the remaining tests cover separators, size limits and exception messages. Fixed
 * settings keep the number formatting independent of the machine's locale.
 */
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const TFormatSettings kDot = TFormatSettings::Invariant();

UnicodeString F(UnicodeStringView fmt, std::initializer_list<TVarRec> args) {
    return Format(fmt, args, kDot);
}

} // namespace

TEST(Format, SpecifierTable) {
    // Some rows need tracing. In "%1:s %0:s %s" an index also moves the position, so after
    // argument 0 the plain %s takes argument 1 and the text is "b a b". For %d the precision is a
    // minimum digit count, giving -005 for -5. The argument's type sets the length of a negative
    // %x: 8 digits for an Integer, 16 for an Int64. A value that rounds to zero loses its minus
    // sign.
    struct Case {
        UnicodeString got;
        const char16_t* want;
    } cases[] = {
        {F(u"%d: %s", {42, u"x"}), u"42: x"},
        {F(u"%.2d:%.2d.%.3d", {5, 7, 42}), u"05:07.042"},
        {F(u"%.3d", {-5}), u"-005"},
        {F(u"%5d|%-5d|", {42, 42}), u"   42|42   |"},
        {F(u"%*d", {6, 42}), u"    42"},
        {F(u"%*d", {std::size_t(3), 1}), u"  1"},
        {F(u"%-*d|", {4, 7}), u"7   |"},
        {F(u"%.*f", {1, 2.25}), u"2.3"},
        {F(u"%1:s %0:s %s", {u"a", u"b"}), u"b a b"},
        {F(u"%x %X %.4x", {255, 0xABC, 10}), u"FF ABC 000A"},
        {F(u"%x", {-1}), u"FFFFFFFF"},
        {F(u"%x", {Int64(-1)}), u"FFFFFFFFFFFFFFFF"},
        {F(u"%u", {-1}), u"4294967295"},
        {F(u"%d", {std::numeric_limits<UInt64>::max()}), u"18446744073709551615"},
        {F(u"%f", {3.14159}), u"3.14"},
        {F(u"%.0f|%.1f", {2.5, 0.25}), u"3|0.3"},
        {F(u"%.2f", {-0.001}), u"0.00"},
        {F(u"%n", {1234567.891}), u"1,234,567.89"},
        {F(u"%.0n", {-1234.0}), u"-1,234"},
        {F(u"%e", {1234.5}), u"1.23450000000000E+003"},
        {F(u"%.3e", {-0.000123}), u"-1.23E-004"},
        {F(u"%g", {0.1}), u"0.1"},
        {F(u"%g", {1e20}), u"1E20"},
        {F(u"%.3g", {1234.5}), u"1.23E3"},
        {F(u"%.3s|%5s|%-3s|", {u"abcdef", u"ab", u"x"}), u"abc|   ab|x  |"},
        {F(u"100%% %s", {'c'}), u"100% c"},
        {F(u"%s", {UnicodeString(u"caf\u00e9")}), u"caf\u00e9"},
        {F(u"%s", {"utf-8 caf\xC3\xA9"}), u"utf-8 caf\u00e9"},
        {F(u"%f", {std::numeric_limits<double>::quiet_NaN()}), u"NAN"},
        {F(u"no args", {}), u"no args"},
        {F(u"%s,%d,%d,%d", {u"Tahoma", 0, -11, 2}), u"Tahoma,0,-11,2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(U8(c.got), U8(c.want));
}

TEST(Format, FloatsUseTheSettingsSeparators) {
    TFormatSettings de = kDot;
    de.DecimalSeparator = u',';
    de.ThousandSeparator = u'.';
    EXPECT_EQ(Format(u"%.2f %n %g", {1.5, 1234.5, 0.25}, de), u"1,50 1.234,50 0,25");
}

TEST(Format, MismatchesRaiseConvertErrorInsteadOfCrashing) {
    // Besides wrong types, the rows cover too few arguments, a pattern that ends before its
    // letter, unknown letters, text used as a width and an index past the last argument. An
    // integer is not converted for %f, nor a float for %d.
    struct Case {
        const char16_t* fmt;
        std::vector<TVarRec> args;
    } cases[] = {
        {u"%d", {1.5}}, {u"%f", {1}}, {u"%s", {1}},        {u"%d", {u"1"}},   {u"%d %d", {1}}, {u"%", {1}},
        {u"%5", {1}},   {u"%q", {1}}, {u"%*d", {u"x", 1}}, {u"%3:d", {1, 2}}, {u"%p", {1}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(Format(c.fmt, std::span<const TVarRec>(c.args), kDot), EConvertError);
    try {
        F(u"%d", {});
        FAIL();
    } catch (const EConvertError& e) {
        // The message quotes the pattern, which helps to find the faulty text.
        EXPECT_EQ(e.Message(), u"No argument for format '%d'");
    }
}

TEST(Format, HugeWidthsFromOutsideTextStayBounded) {
    // Width and precision are both capped, so one specifier yields 4096 characters at most here
    // instead of a huge allocation.
    EXPECT_EQ(F(u"%999999999d", {1}).size(), 4096u);
    EXPECT_EQ(F(u"%.999999999d", {1}).size(), 4096u);
}

TEST(Format, ExceptionsBuildTheirMessageWithFormat) {
    EPropertyConvertError e(u"Can't set \"%s\" to \"%s\"", {u"Blue", u"Kind"});
    EXPECT_EQ(e.Message(), u"Can't set \"Blue\" to \"Kind\"");
}
