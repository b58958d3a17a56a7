// The engine through the math language, which is the thinnest of its users: registries, the
// compiler's errors, the cache and the depth caps.

#include "runtime/foundation/VUX.Expressions.Math.h"

#include "ExpressionsTestSupport.h"

#include <vector>

using expression_tests::MessageOf;
using expression_tests::Repeat;

namespace {

// Counts compilations, nested ones included.
class CountingExpression : public TVUXMathExpression {
public:
    int compilers = 0;

protected:
    // A compilation asks for its compiler here, while a cache hit does not, so the count tells the
    // two apart.
    std::unique_ptr<TVUXCustomExpressionCompiler> CreateCompiler() override {
        ++compilers;
        return TVUXMathExpression::CreateCompiler();
    }
};

struct Procs {
    // Each result names the overload that ran, and Two reads only its second argument, so "two:2"
    // also shows the argument order.
    Variant One(const TVUXExpressionElements& a) { return UnicodeString(u"one:") + a.Evaluate(0).AsString(); }
    Variant Two(const TVUXExpressionElements& a) { return UnicodeString(u"two:") + a.Evaluate(1).AsString(); }
    Variant Any(const TVUXExpressionElements& a) { return a.GetCount(); }
};
// Registrations hold the address of this object, so it has to outlive the expressions that use it.
Procs procs;

class Expressions : public expression_tests::PinnedLocale {
protected:
    // Any exception other than a compiler error comes back as "<other: ...>", so a comparison also
    // checks the type.
    std::string CompileError(const UnicodeString& text) {
        return MessageOf<EVUXExpressionCompiler>([&] { e.Compile(text, false); });
    }
    // Each test gets a new fixture, so registrations, cached trees and the count start afresh.
    CountingExpression e;
};

TEST_F(Expressions, CompareTokensFoldsAsciiLettersOnly) {
    EXPECT_TRUE(vuxCompareTokens(u"Abs", u"aBS"));
    EXPECT_FALSE(vuxCompareTokens(u"\u00e4", u"\u00c4"));
    EXPECT_FALSE(vuxCompareTokens(u"ab", u"abc"));
    EXPECT_FALSE(vuxCompareTokens(u"[", u"{")); // '[' + 32 is '{': only letters fold
    EXPECT_TRUE(vuxCompareTokens(u"", u""));
}

TEST_F(Expressions, RegistrationErrors) {
    e.RegisterFunction(u"F", TVUXExpressionEvalProc(&procs, &Procs::One), 1, true);
    // Names ignore case, so "f" with one argument collides with "F". The message shows the name as
    // it was passed in.
    EXPECT_EQ(MessageOf<EVUXExpression>([&] { e.RegisterFunction(u"f", nullptr, 1, true); }),
              "The \"f\" function with 1 arguments already registered");
    EXPECT_EQ(MessageOf<EVUXExpression>([&] { e.RegisterFunctionRemap(u"G", u"Nope"); }),
              "The \"Nope\" function was not found");
    EXPECT_EQ(MessageOf<EVUXExpression>([&] { e.RegisterOperator(u"?", nullptr, 3, 1); }),
              "Operator must have 1 or 2 arguments");
    Variant v;
    // Abs is a function the language already has, so a variable cannot take a function's name
    // either.
    EXPECT_EQ(MessageOf<EVUXExpression>([&] { e.RegisterVariable(u"abs", &v); }),
              "The \"abs\" variable already registered");
    e.RegisterVariable(u"v", &v);
    EXPECT_EQ(MessageOf<EVUXExpression>([&] { e.RegisterVariable(u"V", &v); }),
              "The \"V\" variable already registered");
}

TEST_F(Expressions, OverloadsAreChosenByArgumentCount) {
    e.RegisterFunction(u"F", TVUXExpressionEvalProc(&procs, &Procs::One), 1, true);
    e.RegisterFunction(u"F", TVUXExpressionEvalProc(&procs, &Procs::Two), 2, true);
    // -1 takes any number of arguments, none included, whereas 1 and 2 above are exact and can
    // share a name.
    e.RegisterFunction(u"Count", TVUXExpressionEvalProc(&procs, &Procs::Any), -1, true);
    EXPECT_EQ(e.Evaluate(u"F(1)").AsString(), u"one:1");
    EXPECT_EQ(e.Evaluate(u"f(1, 2)").AsString(), u"two:2");
    EXPECT_EQ(CompileError(u"F(1,2,3)"), "Syntax error: function \"F\" has too many arguments");
    EXPECT_EQ(e.Evaluate(u"Count(1,2,3,4)").AsInteger(), 4);
    EXPECT_EQ(e.Evaluate(u"Count()").AsInteger(), 0);
    // The new name leads to the existing function, and both are matched without regard to case.
    e.RegisterFunctionRemap(u"Anzahl", u"count");
    EXPECT_EQ(e.Evaluate(u"ANZAHL(7, 8)").AsInteger(), 2);
    // An argument list that never closes is an error, not a call without its last argument.
    EXPECT_EQ(CompileError(u"F(1, 2"), "Syntax error: Unequal brackets");
    EXPECT_EQ(CompileError(u"Count(1, 2"), "Syntax error: Unequal brackets");
}

TEST_F(Expressions, VariablesAreReadAtEachEvaluation) {
    Variant x = 5;
    // Registered by address, so later assignments to x show up without compiling again.
    e.RegisterVariable(u"x", &x);
    e.Compile(u"x * 2", false);
    EXPECT_EQ(e.Evaluate().AsInteger(), 10);
    x = 7;
    EXPECT_EQ(e.Evaluate().AsInteger(), 14);
    e.Compile(u"x * 2", true); // variables never fold
    // The text is converted when the product is evaluated, giving 3 * 2.
    x = u"3";
    EXPECT_EQ(e.Evaluate().AsInteger(), 6);
}

TEST_F(Expressions, StructuralCompileErrors) {
    // Empty text leaves no expression and "1 2" leaves two; anything but exactly one gives this
    // message.
    EXPECT_EQ(CompileError(u""), "Syntax Error: too many expressions in the string");
    EXPECT_EQ(CompileError(u"1 2"), "Syntax Error: too many expressions in the string");
    EXPECT_EQ(CompileError(u"(1 + 2"), "Syntax error: Unequal brackets");
    EXPECT_EQ(CompileError(u"Max((1, 2"), "Syntax error: Unequal brackets");
    EXPECT_EQ(CompileError(u"1 +"), "Syntax error: function \"+\" has too small arguments");
    EXPECT_EQ(CompileError(u"1 , 2"), "Syntax Error: Unexpected token\r\nToken: \",\", Scan Cursor: \" 2\"");
    // The scan cursor shows at most 16 characters.
    EXPECT_EQ(CompileError(u"y + 1 + 2 + 3 + 4 + 5 + 6 + 7"),
              "Syntax Error: Unexpected token\r\nToken: \"y\", Scan Cursor: \" + 1 + 2 + 3 + 4\"");
    // A ")" without "(" runs the operator stack empty: the stack's own error.
    EXPECT_EQ(MessageOf<Exception>([&] { e.Compile(u"1)", false); }), "Stack is empty");
    // The failed compilations above leave no tree behind, so there is nothing to evaluate or
    // print.
    EXPECT_EQ(MessageOf<EVUXExpression>([&] { e.Evaluate(); }), "Expression not compiled");
    EXPECT_EQ(e.ToString(), u"");
}

TEST_F(Expressions, CacheEvictsByOrderOfInsertion) {
    e.SetCacheSize(2);
    e.Compile(u"1", true); // A
    e.Compile(u"2", true); // B
    e.Compile(u"3", true); // C evicts A
    EXPECT_EQ(e.compilers, 3);
    e.Compile(u"2", true); // a hit does not move B
    EXPECT_EQ(e.compilers, 3);
    EXPECT_EQ(e.Evaluate().AsInteger(), 2);
    e.Compile(u"1", true); // A again: compiled anew, evicting B
    EXPECT_EQ(e.compilers, 4);
    // The cache held 3 and 1, so this evicts 3. Had the earlier hit moved 2 to the back, 2 would
    // still be cached and the count would stay at 4.
    e.Compile(u"2", true);
    EXPECT_EQ(e.compilers, 5);
    // Shrinking destroys the oldest first; the current tree goes with its entry.
    e.SetCacheSize(1);
    EXPECT_EQ(e.Evaluate().AsInteger(), 2);
    // The current tree belongs to the last remaining entry and is destroyed with it.
    e.SetCacheSize(0);
    EXPECT_EQ(MessageOf<EVUXExpression>([&] { e.Evaluate(); }), "Expression not compiled");
    // Without a cache every compilation is new; sizes are kept within 0..255.
    e.Compile(u"2", true);
    e.Compile(u"2", true);
    EXPECT_EQ(e.compilers, 7);
    e.SetCacheSize(1000);
    EXPECT_EQ(e.GetCacheSize(), 255);
}

TEST_F(Expressions, FailedCompilationLeavesNothingCurrent) {
    e.SetCacheSize(10);
    e.Compile(u"1 + 1", true);
    // A failure also drops the tree that was current before it, so the old result cannot be
    // mistaken for that of the new text.
    EXPECT_EQ(CompileError(u"1 +"), "Syntax error: function \"+\" has too small arguments");
    EXPECT_EQ(MessageOf<EVUXExpression>([&] { e.Evaluate(); }), "Expression not compiled");
    e.Compile(u"1 + 1", true);
    EXPECT_EQ(e.Evaluate().AsInteger(), 2);
}

TEST_F(Expressions, NestingIsCappedWithACompilerError) {
    const std::string tooDeep = "Syntax error: expression nested too deeply";
    // Arguments compile recursively; operators build a deep tree without recursion.
    EXPECT_EQ(e.Evaluate(Repeat(u"Abs(", 200) + u"-1" + Repeat(u")", 200)).AsInteger(), 1);
    EXPECT_EQ(CompileError(Repeat(u"Abs(", 300) + u"1" + Repeat(u")", 300)), tooDeep);
    EXPECT_EQ(CompileError(Repeat(u"- ", 300) + u"1"), tooDeep);
    // Each "+" takes the whole sum so far as its left operand, so a flat chain becomes a tree 300
    // levels deep. Only the start is compared, as the message may go on after it.
    EXPECT_EQ(CompileError(u"1" + Repeat(u" + 1", 300)).substr(0, tooDeep.size()), tooDeep);
    // Parentheses alone nest on the operator stack, which has no cap.
    EXPECT_EQ(e.Evaluate(Repeat(u"(", 20000) + u"7" + Repeat(u")", 20000)).AsInteger(), 7);
    // Nests through the second argument, so the cap is not tied to the first.
    EXPECT_EQ(CompileError(Repeat(u"Max(1,", 300) + u"1" + Repeat(u")", 300)), tooDeep);
}

TEST(ExpressionFastStack, GrowsAndReportsEmpty) {
    // 100 elements make the stack grow, and popping them in reverse shows that none is lost or
    // moved on the way.
    TVUXExpressionFastStack<int> s;
    for (int i = 0; i < 100; ++i)
        s.Push(i);
    EXPECT_EQ(s.Count(), 100);
    // Peek leaves the element in place: the first Pop below still returns 99.
    EXPECT_EQ(s.Peek(), 99);
    for (int i = 99; i >= 0; --i)
        EXPECT_EQ(s.Pop(), i);
    EXPECT_THROW(s.Pop(), Exception);
    EXPECT_EQ(MessageOf<Exception>([&] { s.Peek(); }), "Stack is empty");
}

} // namespace
