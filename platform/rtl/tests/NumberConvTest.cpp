/*
 * Pins down the conversions between numbers and text: integers, hexadecimal, floating point and
 * format patterns. Tables pair an input with its expected result and are run in a loop, mostly
 * with invariant settings. A second set of settings with the separators swapped shows which
 * functions follow the settings. Random bit patterns then check that a finite double written as
 * text reads back as the same value.
 */
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Swaps the roles of comma and point, so a function that ignored its settings would give a visibly
// different result.
TFormatSettings Comma() {
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u'.';
    return fs;
}

} // namespace

TEST(NumberConv, IntegerTextTable) {
    struct Case {
        const char16_t* text;
        bool ok;
        Integer value;
    } cases[] = {
        {u"0", true, 0},
        {u"-17", true, -17},
        {u"+5", true, 5},
        {u"  42", true, 42},
        {u"42 ", false, 0},
        {u"", false, 0},
        {u"-", false, 0},
        {u"$FF", true, 255},
        {u"0x1f", true, 31},
        {u"$FFFFFFFF", true, -1},
        {u"2147483647", true, 2147483647},
        {u"2147483648", false, 0},
        {u"-2147483648", true, std::numeric_limits<Integer>::min()},
        {u"1.5", false, 0},
        {u"12abc", false, 0},
        {u"$", false, 0},
        {u"$100000000", false, 0},
    };
    // Leading blanks are accepted, trailing ones are not. Hexadecimal text may fill all 32 bits,
    // so $FFFFFFFF reads as -1, while decimal 2147483648 is out of range and fails.
    for (const auto& c : cases) {
        Integer v = 12345;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
        // The same table drives the variant with a default: a rejected text must yield -99 instead
        // of raising.
        EXPECT_EQ(StrToIntDef(c.text, -99), c.ok ? c.value : -99);
    }
    EXPECT_EQ(StrToInt64(u"-9223372036854775808"), std::numeric_limits<Int64>::min());
    EXPECT_EQ(StrToInt64(u"9223372036854775807"), std::numeric_limits<Int64>::max());
    EXPECT_EQ(StrToInt64Def(u"9223372036854775808", 7), 7);
    try {
        StrToInt(u"x1");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"'x1' is not a valid integer value");
    }
}

TEST(NumberConv, IntToStrAndHex) {
    // Written as a subtraction because 2147483648 does not fit an int; the direct literal would
    // have a wider type and could select another overload.
    EXPECT_EQ(IntToStr(-2147483647 - 1), u"-2147483648");
    EXPECT_EQ(IntToStr(std::numeric_limits<Int64>::min()), u"-9223372036854775808");
    // The digit count is a minimum: 255 is padded to four digits, while -1 below keeps its full
    // width although two digits were asked for.
    EXPECT_EQ(IntToHex(255, 4), u"00FF");
    EXPECT_EQ(IntToHex(-1, 2), u"FFFFFFFF");                // Integer: its own width
    EXPECT_EQ(IntToHex(Int64(-1), 2), u"FFFFFFFFFFFFFFFF"); // Int64
    EXPECT_EQ(IntToHex(0xABCDEF, 6), u"ABCDEF");
    EXPECT_EQ(IntToHex(Byte(10)), u"0A");
}

TEST(NumberConv, FloatTextReadsWithTheSettingsSeparator) {
    const TFormatSettings dot = TFormatSettings::Invariant(), comma = Comma();
    struct Case {
        const char16_t* text;
        bool dotOk;
        bool commaOk;
        double value;
    } cases[] = {
        {u"1.5", true, false, 1.5},    {u"1,5", false, true, 1.5},      {u" -0.25 ", true, false, -0.25},
        {u"1e3", true, true, 1000},    {u"2.5E-2", true, false, 0.025}, {u".5", true, false, 0.5},
        {u"5.", true, false, 5},       {u"", false, false, 0},          {u"1.2.3", false, false, 0},
        {u"1,000.5", false, false, 0}, {u"e5", false, false, 0},        {u"1e", false, false, 0},
        {u"1e999", false, false, 0},   {u"1e-999", true, true, 0},      {u"+7", true, true, 7},
    };
    // Blanks on both sides are allowed here, unlike for integers. Thousand separators are refused,
    // so "1,000.5" fails under both settings. Overflow (1e999) is an error, but underflow (1e-999)
    // is accepted and gives 0.
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_EQ(TryStrToFloat(c.text, v, dot), c.dotOk)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        // The output value is compared on success only; the table's 0 for a rejected text is a
        // filler.
        if (c.dotOk) {
            EXPECT_EQ(v, c.value);
        }
        EXPECT_EQ(TryStrToFloat(c.text, v, comma), c.commaOk);
        if (c.commaOk) {
            EXPECT_EQ(v, c.value);
        }
    }
    EXPECT_THROW(StrToFloat(u"abc", dot), EConvertError);
    EXPECT_EQ(StrToFloatDef(u"abc", 3.5, dot), 3.5);
    EXPECT_TRUE(std::isinf(StrToFloat(u"-INF", dot)));
    EXPECT_TRUE(std::isnan(StrToFloat(u"nan", dot)));
}

TEST(NumberConv, FloatToStrIsShortestAndReadsBack) {
    const TFormatSettings dot = TFormatSettings::Invariant();
    struct Case {
        double v;
        const char16_t* text;
    } cases[] = {
        {0, u"0"},
        {1, u"1"},
        {-2.5, u"-2.5"},
        {0.1, u"0.1"},
        {1.0 / 3, u"0.3333333333333333"},
        {123456789012345.0, u"123456789012345"},
        {1e15, u"1E15"},
        {1.5e20, u"1.5E20"},
        {0.0001, u"0.0001"},
        {0.00001, u"1E-5"},
        {-1.25e-7, u"-1.25E-7"},
        {100, u"100"},
        {std::numeric_limits<double>::infinity(), u"INF"},
    };
    // Plain notation is expected for 0.0001 and for fifteen integer digits; 1e15 and 0.00001
    // switch to an exponent, written without a plus sign or padding. One third needs sixteen
    // digits to read back exactly.
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.v, dot), c.text);
    EXPECT_EQ(FloatToStr(2.5, Comma()), u"2,5");

    // The fixed seed makes the sequence repeatable, so a failing value comes up again on the next
    // run.
    std::mt19937_64 gen(7);
    for (int i = 0; i < 2000; ++i) {
        double v;
        const UInt64 bits = gen();
        // Copying the bytes turns random bits into a double without breaking the aliasing rules,
        // and it reaches very large and very small magnitudes alike.
        std::memcpy(&v, &bits, sizeof v);
        // A NaN never compares equal to itself, so the round trip below could not be checked with
        // it; infinities are skipped as well.
        if (!std::isfinite(v)) continue;
        EXPECT_EQ(StrToFloat(FloatToStr(v, dot), dot), v);
        EXPECT_EQ(StrToFloat(FloatToStr(v, Comma()), Comma()), v);
    }
}

TEST(NumberConv, FormatFloatPatterns) {
    const TFormatSettings dot = TFormatSettings::Invariant();
    struct Case {
        const char16_t* pattern;
        double v;
        const char16_t* text;
    } cases[] = {
        {u"0.00", 3.14159, u"3.14"},
        {u"0.00", 2.5, u"2.50"},
        {u"0.00", -0.125, u"-0.13"},
        {u"0.#", 1.0, u"1"},
        {u"0.#", 1.26, u"1.3"},
        {u"0.0#", 1.2, u"1.2"},
        {u"#,##0", 1234567.8, u"1,234,568"},
        {u"#,##0.00", -1234.5, u"-1,234.50"},
        {u"#,##0", 12, u"12"},
        {u"000", 7, u"007"},
        {u"#.##", 0.5, u".5"},
        {u"0", 2.5, u"3"},
        {u"0", -0.4, u"0"},
        {u"0.00E+00", 1234.5, u"1.23E+03"},
        {u"0.0E-0", 0.00012, u"1.2E-4"},
        {u"0.0E+0", 0, u"0.0E+0"},
        {u"\"$\"0.00", 5, u"$5.00"},
        {u"0.00;(0.00)", -5, u"(5.00)"},
        {u"0.00;(0.00);\"zero\"", 0.001, u"zero"},
        {u"0.0 'dB'", -3.25, u"-3.3 dB"},
        {u"00-00", 1234, u"12-34"},
        {u"", 0.5, u"0.5"},
        {u"0.00", 1e20, u"100000000000000000000.00"},
    };
    // Halves round away from zero: -0.125 gives -0.13 and 2.5 gives 3. A value that rounds to zero
    // loses its sign, and with three sections it takes the third, so 0.001 prints "zero". Literals
    // may stand between digits, as in 12-34, and an empty pattern gives the plain text of the
    // number.
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.pattern, c.v, dot), c.text);
    // The pattern keeps comma and point as its own symbols under any settings; the settings decide
    // the characters that are written.
    EXPECT_EQ(FormatFloat(u"#,##0.00", 1234.5, Comma()), u"1.234,50");
}
