/*
 * Fixes the rules by which Variant values combine, compare and convert, mostly in tables that give
 * a description, the operands or the result, and the outcome wanted. Arithmetic is checked by
 * result type as well as by text, and failures by the type of exception. Conversions between
 * doubles and text depend on the global FormatSettings, which the fixture replaces before each
 * test and restores afterwards.
 */
#include "platform/rtl/Variants.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// The value and its type, for comparing results exactly.
struct Typed {
    // Text alone would not do: 6 / 2 prints as 3 but has to be a Double, while 7 div 2 prints as 3
    // and has to be an Integer.
    TVarType type;
    UnicodeString text;
    bool operator==(const Typed&) const = default;
};

Typed T(const Variant& v) {
    return {v.VarType(), v.AsString()};
}

// Lets a failed comparison show the type number and text. Narrowing each unit to a char is enough
// for the ASCII results used here.
std::ostream& operator<<(std::ostream& os, const Typed& t) {
    return os << "(" << int(t.type) << ") " << std::string(t.text.begin(), t.text.end());
}

class VariantTest : public ::testing::Test {
protected:
    // Doubles print with the user's separator; the rules below are written with ".".
    void SetUp() override {
        saved_ = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
    }
    void TearDown() override { FormatSettings = saved_; }
    TFormatSettings saved_;
};

} // namespace

TEST_F(VariantTest, ArithmeticRuleTable) {
    // Two texts join under + but count as numbers under -, and a text beside a number is read as
    // one. Division with div drops the fraction, so -7 div 2 is -3 and leaves -1. A real operand
    // is rounded first: 7.5 becomes 8, and 8 div 2 is 4, where cutting it to 7 would give 3.
    const Variant i7 = 7, i2 = 2, d25 = 2.5, s10 = u"10", s9 = u"9", big = Int64(1) << 40;
    struct Case {
        const char* what;
        // The operations run while the table is being built, so an unexpected exception in one row
        // ends the test before any row is compared.
        Variant got;
        // Integer results widen when they do not fit: 2147483647 + 1 becomes an Int64, as does the
        // negated smallest Integer. Byte operands give an Integer, so 255 + 1 is 256 and does not
        // wrap.
        Typed want;
    } cases[] = {
        {"7 div 2", IntDiv(i7, i2), {varInteger, u"3"}},
        {"7 mod 2", Mod(i7, i2), {varInteger, u"1"}},
        {"-7 div 2", IntDiv(-7, i2), {varInteger, u"-3"}},
        {"-7 mod 2", Mod(-7, i2), {varInteger, u"-1"}},
        {"7 / 2 is real", i7 / i2, {varDouble, u"3.5"}},
        {"6 / 2 is real", Variant(6) / i2, {varDouble, u"3"}},
        {"7 * 2", i7 * i2, {varInteger, u"14"}},
        {"7 - 2.5", i7 - d25, {varDouble, u"4.5"}},
        {"'10' + '9' joins", s10 + s9, {varUString, u"109"}},
        {"'10' + 1 adds", s10 + Variant(1), {varInteger, u"11"}},
        {"'1.5' * 2", Variant(u"1.5") * i2, {varDouble, u"3"}},
        {"'10' - '9'", s10 - s9, {varInteger, u"1"}},
        {"empty + 1", Unassigned + Variant(1), {varInteger, u"1"}},
        {"empty + 'a'", Unassigned + Variant(u"a"), {varUString, u"a"}},
        {"byte + byte widens", Variant(Byte(255)) + Variant(Byte(1)), {varInteger, u"256"}},
        {"short 1 + 1", Variant(ShortInt(1)) + Variant(1), {varInteger, u"2"}},
        {"int overflow widens", Variant(2147483647) + Variant(1), {varInt64, u"2147483648"}},
        {"int64 stays int64", big + Variant(1), {varInt64, u"1099511627777"}},
        {"true + 1 (true is -1)", Variant(true) + Variant(1), {varInteger, u"0"}},
        {"-int", -Variant(5), {varInteger, u"-5"}},
        {"-min int widens", -Variant(std::numeric_limits<Integer>::min()), {varInt64, u"2147483648"}},
        {"-'3'", -Variant(u"3"), {varInteger, u"-3"}},
        {"7.5 div 2 rounds to even first", IntDiv(7.5, i2), {varInt64, u"4"}},
        {"'8' div '3'", IntDiv(u"8", u"3"), {varInteger, u"2"}},
        {"6 and 3", Variant(6) & Variant(3), {varInteger, u"2"}},
        {"6 or 3", Variant(6) | Variant(3), {varInteger, u"7"}},
        {"6 xor 3", Variant(6) ^ Variant(3), {varInteger, u"5"}},
        {"not 0", ~Variant(0), {varInteger, u"-1"}},
        {"true and false", Variant(true) & Variant(false), {varBoolean, u"False"}},
        {"hex text", Variant(u"$10") + Variant(0), {varInteger, u"16"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(T(c.got), c.want) << c.what;
}

TEST_F(VariantTest, FailuresRaiseThePlatformsErrors) {
    // A text that is not a number is a conversion error (both handler kinds catch it).
    EXPECT_THROW(Variant(u"a") + Variant(1), EConvertError);
    EXPECT_THROW(Variant(u"a") * Variant(2), EVariantTypeCastError);
    EXPECT_THROW(IntDiv(u"x", 1), EConvertError);
    EXPECT_THROW((void)(Variant(u"abc") < Variant(1)), EConvertError);
    EXPECT_THROW(Variant(u"abc").AsDouble(), EConvertError);
    try {
        (void)Variant(u"abc").AsInteger();
        // Reached only if the conversion returned normally. Without it the test would pass
        // although nothing was raised.
        FAIL();
    } catch (const EVariantTypeCastError& e) {
        EXPECT_EQ(e.Message(), u"Could not convert variant of type (UnicodeString) into type (Integer)");
    }
    // The operator decides the kind of error: / works on reals even for two integers, so it raises
    // the floating-point errors, while div and mod raise the integer one.
    EXPECT_THROW(Variant(1) / Variant(0), EZeroDivide);
    EXPECT_THROW(Variant(0) / Variant(0.0), EInvalidOp);
    EXPECT_THROW(IntDiv(1, 0), EDivByZero);
    EXPECT_THROW(Mod(1, 0), EDivByZero);
    // Widening stops at Int64: a larger sum raises instead of turning into a Double.
    EXPECT_THROW(Variant(std::numeric_limits<Int64>::max()) + Variant(1), EVariantOverflowError);
    // The quotient would be 2 to the power 63, one more than the largest Int64.
    EXPECT_THROW(IntDiv(std::numeric_limits<Int64>::min(), -1), EVariantOverflowError);
    // The remainder of the same operands is simply 0 and must be returned. C++ leaves its own %
    // undefined for them, so this pair needs separate handling.
    EXPECT_EQ(T(Mod(std::numeric_limits<Int64>::min(), -1)), (Typed{varInt64, u"0"}));
    EXPECT_THROW(Variant(1e300) * Variant(1e300), EOverflow);
    EXPECT_THROW(Variant(Int64(1) << 40).AsInteger(), EVariantOverflowError);
    EXPECT_THROW(IntDiv(1e300, 1), EVariantOverflowError);
}

TEST_F(VariantTest, ComparisonRuleTable) {
    struct Case {
        const char* what;
        Variant a, b;
        // Two texts compare as text, so 10 comes before 9, but one number makes the comparison
        // numeric. An empty value acts as an empty text beside text and as 0 beside a number. The
        // largest UInt64 has the same bits as Int64 -1, so the signs have to be considered before
        // the values.
        TVariantRelationship want;
    } cases[] = {
        {"'10' < '9' as strings", u"10", u"9", TVariantRelationship::vrLessThan},
        {"10 > 9 as numbers", 10, 9, TVariantRelationship::vrGreaterThan},
        {"'10' > 9 as numbers", u"10", 9, TVariantRelationship::vrGreaterThan},
        {"10 = 10.0", 10, 10.0, TVariantRelationship::vrEqual},
        {"'abc' = 'abc'", u"abc", u"abc", TVariantRelationship::vrEqual},
        {"case counts", u"abc", u"ABC", TVariantRelationship::vrLessThan},
        {"empty = empty", Variant(), Variant(), TVariantRelationship::vrEqual},
        {"empty < 'a'", Variant(), u"a", TVariantRelationship::vrLessThan},
        {"empty = 0", Variant(), 0, TVariantRelationship::vrEqual},
        {"int64 beats int", Int64(1) << 40, 5, TVariantRelationship::vrGreaterThan},
        {"NaN is unordered", std::nan(""), 1.0, TVariantRelationship::vrNotEqual},
        {"false < true", false, true, TVariantRelationship::vrLessThan},
        {"big uint64", std::numeric_limits<UInt64>::max(), Int64(-1), TVariantRelationship::vrGreaterThan},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VarCompareValue(c.a, c.b), c.want) << c.what;
    // The operators have to follow the same rules as VarCompareValue, including NaN, which is not
    // equal even to itself.
    EXPECT_TRUE(Variant(u"10") < Variant(u"9"));
    EXPECT_TRUE(Variant(1) <= Variant(1.0));
    EXPECT_FALSE(Variant(std::nan("")) == Variant(std::nan("")));
    EXPECT_TRUE(Variant(u"b") >= Variant(u"a"));
}

TEST_F(VariantTest, ConversionsToTextNumberAndBoolean) {
    EXPECT_EQ(Variant(3.5).AsString(), u"3.5");
    EXPECT_EQ(Variant(true).AsString(), u"True");
    EXPECT_EQ(Variant().AsString(), u"");
    EXPECT_EQ(Variant(std::numeric_limits<UInt64>::max()).AsString(), u"18446744073709551615");
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(Variant(2.5).AsInteger(), 2); // half to even
    EXPECT_EQ(Variant(3.5).AsInt64(), 4);
    EXPECT_EQ(Variant(true).AsInteger(), -1);
    EXPECT_EQ(Variant(u" 42").AsInteger(), 42);
    EXPECT_EQ(Variant(u"0.25").AsDouble(), 0.25);
    EXPECT_TRUE(Variant(u"TRUE").AsBoolean());
    EXPECT_FALSE(Variant(u"false").AsBoolean());
    // A text other than true or false is read as a number, and a nonzero one is true. What is
    // neither, such as maybe, raises.
    EXPECT_TRUE(Variant(u"2").AsBoolean());
    EXPECT_FALSE(Variant(0.0).AsBoolean());
    EXPECT_THROW(Variant(u"maybe").AsBoolean(), EConvertError);

    // Under a comma locale doubles print with a comma and texts with either separator read.
    FormatSettings.DecimalSeparator = u',';
    // The changed separator lasts only until TearDown puts the saved settings back.
    EXPECT_EQ(Variant(1.5).AsString(), u"1,5");
    EXPECT_EQ(Variant(u"1,5").AsDouble(), 1.5);
    EXPECT_EQ(Variant(u"1.5").AsDouble(), 1.5);
}
