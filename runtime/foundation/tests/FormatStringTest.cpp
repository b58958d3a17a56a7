/*
 * Tests the template language of TVUXFormatString: compiling, evaluating, writing back, error
 * texts, caching and limits. TTrackFormatString adds three macros and counts its compilers and
 * title calls, so the tests can see when work is repeated. The fixture makes a new template object
 * for each test; Eval compiles and runs a text in one go, while CompileError only compiles and
 * returns the message. One table of templates serves both the evaluation test and the round trip
 * test, so a new row is checked twice.
 */
#include "runtime/foundation/VUX.Expressions.FormatString.h"

#include "ExpressionsTestSupport.h"

#include "platform/rtl/NumberConv.h"

#include <vector>

using expression_tests::MessageOf;
using expression_tests::Repeat;

namespace {

// A template user as the formatters are: macros bound to its own methods.
class TTrackFormatString : public TVUXFormatString {
public:
    // The macros read these fields when they run, so a test can change one between two evaluations
    // and see the new value.
    UnicodeString artist = u"Artist", title = u"Title", albumArtist = u"Various";
    int titleCalls = 0;
    // Counts the compilers made. A template taken from the cache needs none, so this number shows
    // hits and misses.
    int compilers = 0;

protected:
    void RegisterMacros() override {
        TVUXFormatString::RegisterMacros();
        RegisterMacro(u"A", TVUXFormatStringMacroProc(this, &TTrackFormatString::Artist));
        RegisterMacro(u"T", TVUXFormatStringMacroProc(this, &TTrackFormatString::Title));
        RegisterMacro(u"Album_Artist", TVUXFormatStringMacroProc(this, &TTrackFormatString::AlbumArtist));
    }
    std::unique_ptr<TVUXCustomExpressionCompiler> CreateCompiler() override {
        ++compilers;
        return TVUXFormatString::CreateCompiler();
    }

private:
    UnicodeString Artist() { return artist; }
    UnicodeString Title() {
        ++titleCalls;
        return title;
    }
    UnicodeString AlbumArtist() { return albumArtist; }
};

struct TTemplateCase {
    const char16_t* text;
    const char16_t* result;
};
// Some rows go against intuition. IF tests for empty text, so "0" counts as true. StrCopy counts
// from 1, takes a start of 0 as 1 and cuts a count that is too long. IFGreater finds "10" smaller
// than "9" because '1' sorts before '9'. In "%%T" the first sign stays as text and the second
// starts the macro. A sign followed by a space or the end is plain text, as in "100% off".
const TTemplateCase kTemplateCases[] = {
    {u"Track %Up(abc) end", u"Track ABC end"},
    {u"Rate: 100%", u"Rate: 100%"},
    {u"100% off", u"100% off"},
    {u"%%T", u"%Title"},
    {u"%IF(,yes,no)", u"no"},
    {u"%IF(0,yes,no)", u"yes"},
    {u"%StrCopy(abcdef,2,3)", u"bcd"},
    {u"%StrCopy(abc,5,1)", u""},
    {u"%StrCopy(abc,0,2)", u"ab"},
    {u"%StrCopy(abc,2,99)", u"bc"},
    {u"%StrCopy(abc,2,0)", u""},
    {u"%StrPos(c,abc)", u"3"},
    {u"%StrPos(x,abc)", u"0"},
    {u"%Length(abcd)", u"4"},
    {u"%Replace(a-b-c,-,+)", u"a+b+c"},
    {u"%Replace(a-b-c, -, +)", u"a-b-c"}, // the spaces belong to the arguments
    {u"%Replace(a - b, -, +)", u"a + b"},
    {u"%IFGreater(10,9,a,b)", u"b"}, // texts compare as texts
    {u"%IFGreater(b,a,yes,no)", u"yes"},
    {u"%IFEqual(x,x,same,other)", u"same"},
    {u"%IFGreaterOrEqual(b,b,yes,no)", u"yes"},
    {u"%IFEqual(%StrCopy(a,x,1),,yes,no)", u"no"}, // an error in the comparison is false
    {u"%Char(65)", u"A"},
    {u"%Caps(hello world)", u"Hello World"},
    {u"%Low(MiXeD)", u"mixed"},
    {u"%up(abc)", u"ABC"},
    {u"%A - %T", u"Artist - Title"},
    {u"%Album_Artist", u"Various"},
    {u"%Up((a,b))", u"A,B"},     // parentheses keep a comma inside one argument
    {u"%Up((a)(b))", u"(A)(B)"}, // unless they do not enclose all of it
    {u"say \"hi\" (it's %T)", u"say \"hi\" (it's Title)"},
    {u"%Up(%A/%Low(%T))", u"ARTIST/TITLE"},
    {u"", u""},
};

class FormatString : public expression_tests::PinnedLocale {
protected:
    void SetUp() override {
        PinnedLocale::SetUp();
        // A new object for each test, so the cache, the counters and switches such as
        // RaiseExceptions start afresh.
        f = rtl::Create<TTrackFormatString>();
    }
    UnicodeString Eval(const UnicodeString& text) { return f->Evaluate(text).AsString(); }
    std::string CompileError(const UnicodeString& text) {
        return MessageOf<EVUXExpressionCompiler>([&] { f->Compile(text, false); });
    }
    std::unique_ptr<TTrackFormatString> f;
};

TEST_F(FormatString, TemplatesEvaluateToText) {
    for (const auto& c : kTemplateCases)
        EXPECT_EQ(Eval(c.text), c.result) << U8(c.text);
    // Kept out of the table because a row's result ends at its first null character and would
    // compare as empty text.
    EXPECT_EQ(Eval(u"%Char(x)"), UnicodeString(1, u'\0'));
}

TEST_F(FormatString, ToStringWritesTheTemplateBack) {
    for (const char16_t* text : {u"Track %Up(abc) end", u"Rate: 100%", u"%IF(,yes,no)", u"%A - %T"}) {
        f->Compile(text, false);
        EXPECT_EQ(f->ToString(), text);
    }
    // The function is found whatever the letter case, but it is written back with the spelling Up.
    f->Compile(u"%up(x)", false);
    EXPECT_EQ(f->ToString(), u"%Up(x)");
}

// Written back, every template compiles to the same tree (written alike) with the same text:
// arguments holding a comma or wrapped whole in parentheses keep their parentheses.
TEST_F(FormatString, WrittenBackTheTemplateCompilesToTheSameProgram) {
    std::vector<const char16_t*> texts;
    for (const auto& c : kTemplateCases)
        texts.push_back(c.text);
    // These add empty and doubled parentheses, commas protected by parentheses, and an empty last
    // argument, where a careless writer would change the number of arguments.
    for (const char16_t* t : {u"%Up(())", u"%Up(((a)))", u"%Replace((a,b),(,),;)", u"%IF(%T,(x,y),)"})
        texts.push_back(t);
    for (const char16_t* text : texts) {
        SCOPED_TRACE(U8(text));
        f->Compile(text, false);
        // Both results are taken before the next Compile replaces the program they come from.
        // Writing the recompiled template must then give the same text again.
        const UnicodeString written = f->ToString();
        const UnicodeString value = f->Evaluate().AsString();
        ASSERT_NO_THROW(f->Compile(written, false)) << U8(written);
        EXPECT_EQ(f->ToString(), written);
        EXPECT_EQ(f->Evaluate().AsString(), value) << U8(written);
    }
    f->MacroClosingTag = true;
    // After the closing tag the "(" is ordinary text. Without that tag, "%T(x)" would read as a
    // call with an argument.
    f->Compile(u"%T%(x)", false);
    EXPECT_EQ(f->ToString(), u"%T%(x)");
}

TEST_F(FormatString, CompileErrors) {
    // With nothing left after the unknown name the message stands alone; when text follows, it
    // also carries the token and the rest of the input.
    EXPECT_EQ(CompileError(u"50%off"), "Syntax Error: Unknown function");
    EXPECT_EQ(CompileError(u"50%off now"),
              "Syntax Error: Unknown function\r\nToken: \"off\", Scan Cursor: \" now\"");
    // Empty parentheses hold no argument at all, while a single comma separates two empty ones, so
    // Length fails first for too few and then for too many.
    EXPECT_EQ(CompileError(u"%Length()"), "Syntax error: function \"Length\" has too small arguments");
    EXPECT_EQ(CompileError(u"%Length(,)"), "Syntax error: function \"Length\" has too many arguments");
    // Quotes do not protect a comma here; only parentheses do.
    EXPECT_EQ(CompileError(u"%Up(\"a,b\")"), "Syntax error: function \"Up\" has too many arguments");
    EXPECT_EQ(CompileError(u"%Up((a"), "Syntax error: Unequal brackets");
    // A list that never closes is no call with fewer arguments.
    EXPECT_EQ(CompileError(u"%Up(abc"), "Syntax error: Unequal brackets");
}

TEST_F(FormatString, WithoutRaisingTheTextBeforeTheErrorStands) {
    f->RaiseExceptions = false;
    EXPECT_EQ(Eval(u"50%off"), u"50");
    // The whole Up call is lost because the error lies inside it, and so is the text after it.
    // What came before is kept.
    EXPECT_EQ(Eval(u"%A and %Up(%nope) and"), u"Artist and ");
    EXPECT_EQ(Eval(u"%nope"), u"%nope"); // nothing compiled: the text as it is
}

TEST_F(FormatString, EvaluationErrorsPropagate) {
    EXPECT_THROW(Eval(u"%StrCopy(abc,x,1)"), EConvertError);
    // An error in the condition of IF reaches the caller, unlike in IFEqual, where the table
    // expects the "no" branch.
    EXPECT_THROW(Eval(u"%IF(%StrCopy(abc,x,1),yes,no)"), EConvertError);
}

TEST_F(FormatString, FailedCompilationFallsBackToTheText) {
    // A good template runs first, to show that the later failure gives back the failed text and
    // not the earlier result.
    EXPECT_EQ(Eval(u"a%Up(b)"), u"aB");
    EXPECT_EQ(CompileError(u"%nope"), "Syntax Error: Unknown function");
    EXPECT_EQ(f->Evaluate().AsString(), u"%nope");
    EXPECT_EQ(f->ToString(), u"%nope");
    // The same bad text must fail again, so the first failure may not be remembered as a finished
    // template.
    EXPECT_EQ(CompileError(u"%nope"), "Syntax Error: Unknown function"); // every time
}

TEST_F(FormatString, MacrosRunAtEveryEvaluation) {
    f->Compile(u"%Up(%T)", true); // templates are never folded, even when asked to
    EXPECT_EQ(f->Evaluate().AsString(), u"TITLE");
    // The title changes without a new Compile. A folded program would still answer "TITLE" and
    // titleCalls would not reach 2.
    f->title = u"Other";
    EXPECT_EQ(f->Evaluate().AsString(), u"OTHER");
    EXPECT_EQ(f->titleCalls, 2);
}

TEST_F(FormatString, CacheOfTenTemplates) {
    EXPECT_EQ(f->GetCacheSize(), 10);
    f->Compile(u"text 0", false);
    f->Compile(u"text 0", false);
    EXPECT_EQ(f->compilers, 1);
    // The repeated "text 0" cost one compiler; these ten new texts bring the count to 11. Eleven
    // texts do not fit in ten places, so "text 0" is gone and compiling it again makes 12, while
    // "text 5" is still there and adds none.
    for (int i = 1; i <= 10; ++i)
        f->Compile(u"text " + IntToStr(i), false);
    EXPECT_EQ(f->compilers, 11);
    f->Compile(u"text 5", false); // still cached
    EXPECT_EQ(f->compilers, 11);
    f->Compile(u"text 0", false); // evicted by the eleventh
    EXPECT_EQ(f->compilers, 12);
    EXPECT_EQ(f->Evaluate().AsString(), u"text 0");
}

TEST_F(FormatString, MacroClosingTag) {
    f->MacroClosingTag = true;
    // The second '%' closes the macro and is not output. A call with parentheses needs no tag of
    // its own, but a macro inside its arguments does.
    EXPECT_EQ(Eval(u"%T%x"), u"Titlex");
    EXPECT_EQ(f->ToString(), u"%T%x");
    EXPECT_EQ(Eval(u"%Up(%T%)"), u"TITLE");
    EXPECT_EQ(CompileError(u"%T x"),
              "Syntax Error: macro closing tag is missing\r\nToken: \"T\", Scan Cursor: \" x\"");
    EXPECT_EQ(CompileError(u"%T"), "Syntax Error: macro closing tag is missing");
}

TEST_F(FormatString, OtherMacroCharacter) {
    f->MacroChar = u'$';
    // Once another character starts macros, '%' is plain text.
    EXPECT_EQ(Eval(u"$Up($A) 100%"), u"ARTIST 100%");
    f->Compile(u"$T", false);
    EXPECT_EQ(f->ToString(), u"$T");
}

TEST_F(FormatString, AMadeOnTheStackTemplateKnowsItsFunctions) {
    // This object comes from its constructor alone, not through rtl::Create as in the fixture, so
    // the functions must be ready without that step.
    TVUXFormatString plain;
    EXPECT_EQ(plain.Evaluate(u"%Up(x)").AsString(), u"X");
}

TEST_F(FormatString, HostileTemplatesStayBounded) {
    // 100 nested calls are accepted and 300 refused, so the limit lies somewhere between.
    EXPECT_EQ(Eval(Repeat(u"%Up(", 100) + u"a" + Repeat(u")", 100)), u"A");
    EXPECT_EQ(CompileError(Repeat(u"%Up(", 300) + u"a" + Repeat(u")", 300)),
              "Syntax error: expression nested too deeply");
    // Each replacement doubles the text; the result is capped.
    const UnicodeString bomb = Repeat(u"%Replace(", 40) + u"ab" + Repeat(u",a,aa)", 40);
    EXPECT_EQ(MessageOf<EVUXExpression>([&] { Eval(bomb); }), "The result of \"Replace\" is too long");
    f->RaiseExceptions = false;
    EXPECT_EQ(Eval(Repeat(u"%Up(", 300) + u"a" + Repeat(u")", 300)), u"");
}

} // namespace
