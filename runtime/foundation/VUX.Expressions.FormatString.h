#pragma once
// The text-template language: literal text with macros and string functions introduced by a
// macro character, as in "%Up(%A) - %T". Users derive from TVUXFormatString and register their
// macros (a name and a method that returns a text); a template is compiled once, kept in a cache
// of 10, and evaluated many times into a string.
//
// The built-in functions only read their arguments: evaluating a template changes nothing
// outside the evaluation, so skins may run one on their own data at any time.
//
// Threading: one thread at a time; users that share a template object guard it themselves.

#include "runtime/foundation/VUX.Expressions.h"

using TVUXFormatStringMacroProc = TDelegate<UnicodeString()>;

class TVUXFormatStringMacroEvalFunction : public TVUXExpressionEvalFunction {
public:
    TVUXFormatStringMacroEvalFunction(const UnicodeString& name, TVUXFormatStringMacroProc macro);

    TVUXFormatStringMacroProc Macro;

protected:
    virtual Variant EvalProc(const TVUXExpressionElements& args);
};

class TVUXFormatString : public TVUXCustomExpression {
    ZOLV_CREATE_WITH_RTL_NEW
public:
    TVUXFormatString();
    ~TVUXFormatString() override;

    // Registers the built-in functions; rtl::Create runs it, and a template made otherwise runs
    // it before its first compilation.
    void AfterConstruction() override;

    // No duplicate check: the first macro of a name wins.
    void RegisterMacro(const UnicodeString& name, TVUXFormatStringMacroProc macro);

    // Does nothing when the text is the one compiled last; templates are never folded.
    void Compile(const UnicodeString& text, bool optimize) override;
    using TVUXCustomExpression::Evaluate;
    // The current tree's text; with no tree, the text compiled last.
    Variant Evaluate() override;
    UnicodeString ToString() const override;

    // When false, a compile error silently ends the compilation and what came before it is used.
    bool RaiseExceptions = true;
    WideChar MacroChar = u'%';
    // When true a macro name is followed by "(" or a second macro character ("%Title%").
    bool MacroClosingTag = false;

protected:
    std::unique_ptr<TVUXCustomExpressionCompiler> CreateCompiler() override;
    virtual std::unique_ptr<TVUXFormatStringMacroEvalFunction>
    CreateMacroEvalFunction(const UnicodeString& name, TVUXFormatStringMacroProc macro);
    // Derived classes register their macros here, after calling the inherited one.
    virtual void RegisterMacros();

private:
    void EnsureMacros();

    Variant Caps(const TVUXExpressionElements& args);
    Variant Char(const TVUXExpressionElements& args);
    Variant If(const TVUXExpressionElements& args);
    Variant IfEqual(const TVUXExpressionElements& args);
    Variant IfGreater(const TVUXExpressionElements& args);
    Variant IfGreaterOrEqual(const TVUXExpressionElements& args);
    Variant Length(const TVUXExpressionElements& args);
    Variant Low(const TVUXExpressionElements& args);
    Variant Replace(const TVUXExpressionElements& args);
    Variant StrCopy(const TVUXExpressionElements& args);
    Variant StrPos(const TVUXExpressionElements& args);
    Variant Up(const TVUXExpressionElements& args);

    UnicodeString lastText_;
    bool compiled_ = false; // lastText_ compiled without an error
    bool macrosRegistered_ = false;
};

class TVUXFormatStringCompiler : public TVUXCustomExpressionCompiler {
public:
    explicit TVUXFormatStringCompiler(TVUXFormatString* owner);

protected:
    bool FetchToken(const WideChar*& cursor, Integer& remaining, TVUXParserToken& token) override;
    UnicodeString ParserGetDelimiters() override;
    std::unique_ptr<TVUXExpressionElement> DoCompile() override;
    // A delimiter is literal text.
    bool ProcessTokenAsDelimiter(TVUXParserToken& token) override;

private:
    TVUXFormatString* template_;
};

// A call in a template, written back with the macro character.
class TVUXFormatStringFunction : public TVUXExpressionElementFunction {
public:
    using TVUXExpressionElementFunction::TVUXExpressionElementFunction;
    UnicodeString ToString(const TVUXCustomExpression* owner) const override;
};

// The root of a template of several parts: their texts joined.
class TVUXFormatStringConcatenateFunction : public TVUXExpressionElement {
public:
    TVUXFormatStringConcatenateFunction();
    ~TVUXFormatStringConcatenateFunction() override;

    bool GetIsConstant() const override { return false; }
    Variant Evaluate() const override;
    UnicodeString ToString(const TVUXCustomExpression* owner) const override;

    TVUXExpressionElements& Elements() { return elements_; }
    void UpdateDepth() { depth_ = elements_.MaxDepth() + 1; }

private:
    TVUXExpressionElements elements_;
};
