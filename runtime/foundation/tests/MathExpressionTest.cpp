/*
 * Compiles and evaluates formulas and checks value, result type, error text and the form in which
 * a compiled tree is written back. A table of formulas feeds two tests: one compares results, the
 * other writes each tree out, compiles that text again and expects the same outcome. Folding,
 * which computes constant parts while compiling, is set by the second argument of Compile, while
 * Evaluate with a text folds once a cache size is set. That decides whether an error in a constant
 * part appears even in a branch that is not chosen.
 */
#include "runtime/foundation/VUX.Expressions.Math.h"

#include "ExpressionsTestSupport.h"

#include <cmath>
#include <vector>

using expression_tests::MessageOf;

namespace {

// The type is kept beside the value because 7 as an integer and 7 as a real are different results,
// even though they compare equal as numbers.
struct TArithmeticCase {
    const char16_t* text;
    double value;
    TVarType type;
};
const TArithmeticCase kArithmeticCases[] = {
    {u"1 + 2 * 3", 7, varInteger},
    {u"(1 + 2) * 3", 9, varInteger},
    {u"7 div 2", 3, varInteger},
    {u"7 mod 2", 1, varInteger},
    {u"7 / 2", 3.5, varDouble},
    {u"2 ^ 3 ^ 2", 64, varDouble},
    {u"-2 ^ 2", -4, varDouble},
    {u"2*(-3)", -6, varInteger},
    {u"1 - -2", 3, varInteger},
    {u"10 - 4 - 3", 3, varInteger}, // equal priorities group from the left
    {u"Max(1, 2.5)", 2.5, varDouble},
    {u"Min(1, 2.5)", 1, varDouble},
    {u"Abs(-3)", 3, varDouble},
    {u"Round(2.5)", 2, varInt64},
    {u"Round(3.5)", 4, varInt64},
    {u"Trunc(-2.7)", -2, varInt64},
    {u"LogN(2, 8)", 3, varDouble},
    {u"Power(2, 10)", 1024, varDouble},
    {u"Log10(1000)", 3, varDouble},
    {u"Exp(0) + Ln(1)", 1, varDouble},
    {u"Sin(0) + Cos(0)", 1, varDouble},
    {u"not 0", 1, varByte},
    {u"not 5", 0, varByte},
    {u"6 and 3", 2, varInteger},
    {u"6 or 3", 7, varInteger},
    {u"6 xor 3", 5, varInteger},
    {u"1 < 2", 1, varByte},
    {u"2 <= 1", 0, varByte},
    {u"2 >= 2", 1, varByte},
    {u"1 <> 2", 1, varByte},
    {u"3 = 3", 1, varByte},
    {u"1 + 2 > 2", 1, varByte},    // (1 + 2) > 2
    {u"2 > 1 + 1", 2, varInteger}, // (2 > 1) + 1
    {u"IF(1 > 2, 10, 20)", 20, varInteger},
    {u"Max((1+2)*(3), 4)", 9, varDouble},
    {u"((((((((((1))))))))))", 1, varInteger},
};

class MathExpression : public expression_tests::PinnedLocale {
protected:
    Variant Eval(const UnicodeString& text) { return e.Evaluate(text); }
    // Returns the message of the compiler exception the text raises. Folding follows the cache
    // size, as Evaluate does it, so with the default size of 0 nothing is computed while
    // compiling.
    std::string CompileError(const UnicodeString& text) {
        return MessageOf<EVUXExpressionCompiler>([&] { e.Compile(text, e.GetCacheSize() != 0); });
    }
    TVUXMathExpression e;
};

TEST_F(MathExpression, ArithmeticPrecedenceAndGrouping) {
    for (const auto& c : kArithmeticCases) {
        SCOPED_TRACE(U8(c.text));
        const Variant v = Eval(c.text);
        EXPECT_EQ(v.VarType(), c.type);
        // The tolerance is for functions such as LogN, whose results may miss the exact number in
        // the last binary digits.
        EXPECT_NEAR(v.AsDouble(), c.value, 1e-12);
    }
}

TEST_F(MathExpression, QuotedTextsKeepTheirQuotes) {
    // The quotes are part of the value, so joining two texts leaves a closing and an opening quote
    // in the middle.
    EXPECT_EQ(Eval(u"'a' + 'b'").AsString(), u"'a''b'");
    EXPECT_EQ(Eval(u"IF(0, 'yes', \"no\")").AsString(), u"\"no\"");
    // As texts, 10 comes before 9 because the character 1 is less than 9; as numbers the result
    // would be 0.
    EXPECT_EQ(Eval(u"'10' < '9'").AsInteger(), 1); // texts compare as texts
}

TEST_F(MathExpression, RandomWithAndWithoutParentheses) {
    for (const char16_t* text : {u"Random", u"Random()"}) {
        const double r = Eval(text).AsDouble();
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 1);
    }
}

TEST_F(MathExpression, UnchosenBranchIsNotEvaluated) {
    // The test depends on folding being off: with a cache, the constant 1/0 would be computed
    // during compilation and raise an error, as a later test shows.
    ASSERT_EQ(e.GetCacheSize(), 0);
    EXPECT_EQ(Eval(u"IF(0, 1/0, 5)").AsInteger(), 5);
}

TEST_F(MathExpression, CompileErrors) {
    EXPECT_EQ(CompileError(u"Abs"), "Syntax error: function \"Abs\" has too small arguments");
    EXPECT_EQ(CompileError(u"Max(1,2,3)"), "Syntax error: function \"Max\" has too many arguments");
    // There is no exponent notation: the number ends before the e, and what follows cannot
    // continue the formula.
    EXPECT_EQ(CompileError(u"1e5"), "Syntax Error: Unexpected token");
    EXPECT_EQ(CompileError(u"x_1"), "Syntax Error: Unexpected token\r\nToken: \"x\", Scan Cursor: \"_1\"");
    EXPECT_EQ(CompileError(u"1.x"), "Syntax Error: Unexpected token\r\nToken: \"1\", Scan Cursor: \".x\"");
    EXPECT_EQ(CompileError(u"99999999999999999999"), "Syntax Error: Unexpected token"); // beyond 64 bits
    // A text without its closing quote (it wrote back as a different formula).
    EXPECT_EQ(CompileError(u"1+2*\"x"), "Syntax error: Unterminated text");
    EXPECT_EQ(CompileError(u"'x"), "Syntax error: Unterminated text");
    // A unary operator after one of higher priority outputs it first, without its operand.
    EXPECT_EQ(CompileError(u"2*-3"),
              "Syntax error: function \"*\" has too small arguments\r\nToken: \"-\", Scan Cursor: \"3\"");
    EXPECT_EQ(CompileError(u"2^-1"),
              "Syntax error: function \"^\" has too small arguments\r\nToken: \"-\", Scan Cursor: \"1\"");
}

TEST_F(MathExpression, EvaluationErrorsPropagate) {
    // The slash works on reals and div on integers, and they raise different exceptions. Zero
    // divided by zero is an invalid operation and not a division by zero.
    EXPECT_EQ(MessageOf<EZeroDivide>([&] { Eval(u"1/0"); }), "Floating point division by zero");
    EXPECT_EQ(MessageOf<EInvalidOp>([&] { Eval(u"0/0"); }), "Invalid floating point operation");
    EXPECT_EQ(MessageOf<EDivByZero>([&] { Eval(u"1 div 0"); }), "Division by zero");
    EXPECT_EQ(MessageOf<EZeroDivide>([&] { Eval(u"Ln(0)"); }), "Floating point division by zero");
    EXPECT_EQ(MessageOf<EInvalidOp>([&] { Eval(u"Log10(-1)"); }), "Invalid floating point operation");
    // A logarithm to base 1 divides by Ln(1), which is 0.
    EXPECT_EQ(MessageOf<EZeroDivide>([&] { Eval(u"LogN(1, 8)"); }), "Floating point division by zero");
    EXPECT_EQ(MessageOf<EOverflow>([&] { Eval(u"Exp(1000)"); }), "Floating point overflow");
    EXPECT_EQ(MessageOf<EInvalidOp>([&] { Eval(u"Power(-8, 0.5)"); }), "Invalid floating point operation");
    // Checks just the start of the message: rfind with position 0 finds the prefix at 0 or not at
    // all.
    EXPECT_EQ(MessageOf<EConvertError>([&] { Eval(u"'x' * 2"); }).rfind("Could not convert variant", 0), 0u);
}

// Integer literals take 64 bits, so that a folded product of two 32-bit numbers writes back as
// a literal that compiles.
TEST_F(MathExpression, SixtyFourBitLiterals) {
    EXPECT_EQ(Eval(u"99999999999 + 1").AsString(), u"100000000000");
    // The product 16571380879 is larger than 4294967295, the highest unsigned 32-bit number, so
    // reading it back needs the wider literals.
    e.Compile(u"2277227*7277", true);
    EXPECT_EQ(e.ToString(), u"16571380879");
    EXPECT_EQ(Eval(e.ToString()).AsString(), u"16571380879");
}

TEST_F(MathExpression, FoldingWithTheCacheOn) {
    e.SetCacheSize(4);
    e.Compile(u"2 * 3 + Random()", true);
    // The product is constant and becomes 6, while Random must stay a call, or each evaluation
    // would return the same number.
    EXPECT_EQ(e.ToString(), u"6+Random");
    // The constant division is computed while compiling.
    EXPECT_EQ(MessageOf<EZeroDivide>([&] { e.Evaluate(u"IF(0, 1/0, 5)"); }),
              "Floating point division by zero");
}

TEST_F(MathExpression, ToStringWritesTheTreeBack) {
    const struct {
        const char16_t* text;
        const char16_t* written;
    } cases[] = {
        {u"1 - -2", u"1-(-2)"}, {u"(1 + 2) * 3", u"(1+2)*3"}, {u"Max(1, 2.5)", u"Max(1,2.5)"},
        {u"not 0", u"not 0"},   {u"'a' + 1", u"'a'+1"},       {u"7 div 2", u"7 div 2"},
    };
    for (const auto& c : cases) {
        // Folding is off, since it would replace most of these formulas with a single number.
        // Spaces and needless parentheses are dropped, but a negative operand gets parentheses,
        // because a minus straight after another operator may not compile.
        e.Compile(c.text, false);
        EXPECT_EQ(e.ToString(), c.written) << U8(c.text);
    }
    // Folded reals are written with "." whatever the user's separator.
    FormatSettings.DecimalSeparator = u',';
    e.Compile(u"5 / 2", true);
    EXPECT_EQ(e.ToString(), u"2.5");
    EXPECT_EQ(e.Evaluate().AsString(), u"2,5");
}

// Written back, a tree compiles to the same tree (written alike) with the same value, folded
// or not: word operators keep their spaces, folded negatives and reals read back as numbers.
TEST_F(MathExpression, WrittenBackTheTreeCompilesToTheSameProgram) {
    Variant x = 4;
    e.RegisterVariable(u"x", &x);
    std::vector<const char16_t*> texts;
    for (const auto& c : kArithmeticCases)
        texts.push_back(c.text);
    // Adds what the table lacks: a variable, branches that return texts, a negative real and a
    // power too large for 64 bits.
    for (const char16_t* t : {u"IF(x > 2, 'big', 'small')", u"IF(0, 'yes', \"no\")", u"x * (0 - 3)",
                              u"x - -2.5", u"x div 2 + Power(10, 20)", u"not x = 0", u"Max(x, 2) / 4"})
        texts.push_back(t);
    for (const bool fold : {false, true})
        for (const char16_t* text : texts) {
            SCOPED_TRACE(U8(text) + (fold ? " folded" : ""));
            e.Compile(text, fold);
            const UnicodeString written = e.ToString();
            const Variant value = e.Evaluate();
            // Stops at the first text that does not compile, because the comparisons after it
            // would be made against a tree that does not come from it.
            ASSERT_NO_THROW(e.Compile(written, fold)) << U8(written);
            EXPECT_EQ(e.ToString(), written);
            const Variant again = e.Evaluate();
            // The language has no byte or 64-bit literals: a folded flag or rounding reads back
            // as an integer of the same value.
            if (!fold) {
                EXPECT_EQ(again.VarType(), value.VarType()) << U8(written);
            }
            // Compared as text, which works for numbers and quoted texts alike and passes over the
            // change from byte to integer that folding may bring.
            EXPECT_EQ(again.AsString(), value.AsString()) << U8(written);
        }
}

TEST_F(MathExpression, SkinVariablesAndFunctions) {
    Variant width = 200;
    // The variable is registered by address, so a later assignment is seen without registering it
    // again, and the local must live as long as the expression is evaluated. Names ignore case:
    // width in the formula finds Width.
    e.RegisterVariable(u"Width", &width);
    e.SetCacheSize(8);
    EXPECT_EQ(e.Evaluate(u"Max(width div 2, 10)").AsInteger(), 100);
    width = 10;
    // Now width div 2 is 5, so the other argument, 10, is the larger one.
    EXPECT_EQ(e.Evaluate(u"Max(width div 2, 10)").AsInteger(), 10); // same tree, new value
}

} // namespace
