/*
 * Turns a text template with embedded macro calls into an expression tree and evaluates that tree
 * to a string. The compiler reads the template token by token: a macro character followed by a
 * registered name becomes a function call, and what remains is pushed as constants or handed to
 * the base compiler. Several resulting elements are joined under one concatenation node, which
 * evaluates them in order. The same tree can be written back as template text, using the owner's
 * macro character and closing-tag setting. Macros have to be registered before a template that
 * names them is compiled, so compiling registers the built-in ones first.
 */
#include "runtime/foundation/VUX.Expressions.FormatString.h"

#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <vector>

namespace {

// Nested replacements grow a text geometrically; a template's result stays below this many
// characters instead of exhausting memory.
constexpr std::size_t kMaxResultLength = std::size_t(1) << 22;
// Only the initial reservation for a joined result; longer results still grow past it.
constexpr std::size_t kConcatenationCapacity = 256;

UnicodeString Text(const TVUXExpressionElements& args, Integer index) {
    return args.Evaluate(index).AsString();
}

} // namespace

// --- Macros -------------------------------------------------------------------------------

TVUXFormatStringMacroEvalFunction::TVUXFormatStringMacroEvalFunction(const UnicodeString& name,
                                                                     TVUXFormatStringMacroProc macro)
    : TVUXExpressionEvalFunction(name, nullptr, 0, false), Macro(macro) {
    // The base constructor gets no procedure because the one to call is a member bound to this
    // object.
    Proc = TVUXExpressionEvalProc(this, &TVUXFormatStringMacroEvalFunction::EvalProc);
}

Variant TVUXFormatStringMacroEvalFunction::EvalProc(const TVUXExpressionElements&) {
    // A macro registered without a procedure yields empty text.
    return Macro ? Macro() : UnicodeString();
}

// --- Elements -----------------------------------------------------------------------------

UnicodeString TVUXFormatStringFunction::ToString(const TVUXCustomExpression* owner) const {
    // A null owner, or one that is not a format string, falls back to "%" without closing tags.
    const auto* format = dynamic_cast<const TVUXFormatString*>(owner);
    const WideChar macroChar = format ? format->MacroChar : u'%';
    UnicodeString s(1, macroChar);
    s += GetName();
    // An argument list already ends the name, so the closing character is written only for calls
    // without arguments: "%Up(x)" but "%Title%". FetchToken accepts exactly these two forms when
    // closing tags are on.
    if (Arguments().GetCount() > 0)
        s += u'(' + Arguments().ToString(owner) + u')';
    else if (format && format->MacroClosingTag)
        s += macroChar;
    return s;
}

TVUXFormatStringConcatenateFunction::TVUXFormatStringConcatenateFunction() = default;
TVUXFormatStringConcatenateFunction::~TVUXFormatStringConcatenateFunction() = default;

Variant TVUXFormatStringConcatenateFunction::Evaluate() const {
    UnicodeString s;
    s.reserve(kConcatenationCapacity);
    for (Integer i = 0; i < elements_.GetCount(); ++i) {
        const Variant v = elements_.Evaluate(i);
        if (v.IsString())
            s += v.RawString();
        else
            s += v.AsString();
    }
    return s;
}

UnicodeString TVUXFormatStringConcatenateFunction::ToString(const TVUXCustomExpression* owner) const {
    const auto* format = dynamic_cast<const TVUXFormatString*>(owner);
    const WideChar macroChar = format ? format->MacroChar : u'%';
    const bool closingTag = format && format->MacroClosingTag;
    // All parts are rendered first, because whether a call needs "()" depends on the first
    // character of the part after it.
    std::vector<UnicodeString> parts;
    for (Integer i = 0; i < elements_.GetCount(); ++i)
        parts.push_back(elements_.GetItem(i)->ToString(owner));
    UnicodeString s;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        s += parts[i];
        // A call without arguments right before text that would run into its name ("%Title" and
        // "s") or open an argument list ends with "()", as it may have been written.
        const auto* call = dynamic_cast<const TVUXFormatStringFunction*>(elements_.GetItem(Integer(i)));
        // No "()" is needed when a closing tag or an argument list ends the name, or when nothing
        // follows.
        if (!call || closingTag || call->Arguments().GetCount() > 0 || i + 1 == parts.size()) continue;
        const UnicodeString& next = parts[i + 1];
        // "_" is tested by itself because ParserGetDelimiters removes it from the delimiters, so
        // it would continue the name. The macro character is exempt for the opposite reason: it
        // ends a name here even if it is not a standard delimiter.
        if (!next.empty() && (next[0] == u'(' || next[0] == u'_' ||
                              (!vuxIsStandardDelimiter(next[0]) && next[0] != macroChar)))
            s += u"()";
    }
    return s;
}

// --- Compiler -----------------------------------------------------------------------------

TVUXFormatStringCompiler::TVUXFormatStringCompiler(TVUXFormatString* owner)
    : TVUXCustomExpressionCompiler(owner), template_(owner) {
    // Calls are built as the element class whose ToString writes the macro character before the
    // name.
    functionElementClass_ = &vuxNewExpressionElement<TVUXFormatStringFunction>;
    // Quotes, spaces and delimiters are part of the template's literal text, so they have to
    // arrive as tokens to reach the output.
    QuotedTextAsSingleToken = false;
    SkipSpaces = false;
    SkipDelimiters = false;
}

UnicodeString TVUXFormatStringCompiler::ParserGetDelimiters() {
    // "_" belongs to macro names.
    UnicodeString d;
    for (WideChar c : vuxStandardDelimiters)
        if (c != u'_') d += c;
    // FetchToken recognises a macro only by a delimiter token, so the macro character must be in
    // this set.
    d += template_->MacroChar;
    return d;
}

bool TVUXFormatStringCompiler::FetchToken(const WideChar*& cursor, Integer& remaining,
                                          TVUXParserToken& token) {
    if (!TVUXParser::FetchToken(cursor, remaining, token)) return false;
    const WideChar macroChar = template_->MacroChar;
    if (token.TokenType != vptDelimiter || token.Data[0] != macroChar) return true;

    // A macro character not followed by a name is literal text.
    const WideChar* c = cursor;
    // The name is read ahead on copies of the position. If no word follows, as in "100% sure", the
    // real cursor still stands just after the macro character and the text behind it is read
    // normally.
    Integer r = remaining;
    TVUXParserToken name;
    if (!TVUXParser::FetchToken(c, r, name) || name.TokenType != vptWord) return true;
    cursor = c;
    remaining = r;
    token = name;
    TVUXExpressionEvalFunction* entry;
    if (!owner_->Functions().Find(name.Data, name.DataLength, entry))
        Error(u"Syntax Error: Unknown function");
    token.TokenType = vptFunction;
    // The entry found here travels with the token, as an integer, to the step that builds the
    // call.
    token.Context = reinterpret_cast<NativeInt>(entry);
    if (template_->MacroClosingTag) {
        // The tag must follow the name directly. The length is tested before the cursor is read,
        // since the name may end the template. An opening parenthesis is accepted but left in
        // place for the argument list; only the macro character is consumed.
        if (remaining <= 0 || (*cursor != u'(' && *cursor != macroChar))
            Error(u"Syntax Error: macro closing tag is missing");
        if (*cursor == macroChar) MoveToNext(cursor, remaining);
    }
    return true;
}

bool TVUXFormatStringCompiler::ProcessTokenAsDelimiter(TVUXParserToken& token) {
    PushConstant(UnicodeString(1, token.Data[0]));
    return true;
}

std::unique_ptr<TVUXExpressionElement> TVUXFormatStringCompiler::DoCompile() {
    // With RaiseExceptions off an error ends the compilation and the parts before it stand.
    const auto guarded = [this](auto&& step) {
        try {
            step();
        } catch (const Exception&) {
            if (template_->RaiseExceptions) throw;
        }
    };
    state_ = 0;
    guarded([this] {
        while (GetToken(token_)) {
            switch (token_.TokenType) {
            case vptFunction:
                ProcessTokenAsFunction(token_);
                break;
            case vptDelimiter:
                ProcessTokenAsDelimiter(token_);
                break;
            case vptQuotedText:
            case vptOperator:
            case vptFloatNumber:
            case vptIntegerNumber:
                // The base compiler gets the first try at these tokens; one it declines becomes
                // literal text.
                if (!ProcessToken(token_)) PushConstant(token_.ToString());
                break;
            default:
                PushConstant(token_.ToString());
                break;
            }
        }
    });
    // This has a guard of its own, so it still runs when a swallowed error ended the loop early.
    guarded([this] { OutputRemainingOperators(); });

    // An empty template has no tree; Evaluate and ToString then return the stored text.
    if (elements_.Count() == 0) return nullptr;
    // A lone element stands without a concatenation, so the tree's value may be something other
    // than a string; TVUXFormatString::Evaluate converts it.
    if (elements_.Count() == 1) return elements_.Pop();
    auto concatenation = std::make_unique<TVUXFormatStringConcatenateFunction>();
    concatenation->Elements().AddFromStack(elements_, elements_.Count());
    concatenation->UpdateDepth();
    return concatenation;
}

// --- Template -----------------------------------------------------------------------------

TVUXFormatString::TVUXFormatString() {
    SetCacheSize(10);
}

TVUXFormatString::~TVUXFormatString() = default;

void TVUXFormatString::AfterConstruction() {
    TVUXCustomExpression::AfterConstruction();
    EnsureMacros();
}

void TVUXFormatString::EnsureMacros() {
    if (macrosRegistered_) return;
    // Set before registering, so that a nested call cannot register the macros twice.
    macrosRegistered_ = true;
    RegisterMacros();
}

void TVUXFormatString::RegisterMacros() {
    using F = TVUXFormatString;
    const auto add = [this](const char16_t* name, Variant (F::*method)(const TVUXExpressionElements&),
                            Integer count) {
        RegisterFunction(name, TVUXExpressionEvalProc(this, method), count, true);
    };
    // Each count is the highest argument index the method reads plus one: IFEqual takes 4, two
    // values to compare and two results to choose from.
    add(u"Caps", &F::Caps, 1);
    add(u"Char", &F::Char, 1);
    add(u"IF", &F::If, 3);
    add(u"IFEqual", &F::IfEqual, 4);
    add(u"IFGreater", &F::IfGreater, 4);
    add(u"IFGreaterOrEqual", &F::IfGreaterOrEqual, 4);
    add(u"Length", &F::Length, 1);
    add(u"Low", &F::Low, 1);
    add(u"Replace", &F::Replace, 3);
    add(u"StrCopy", &F::StrCopy, 3);
    add(u"StrPos", &F::StrPos, 2);
    add(u"Up", &F::Up, 1);
}

void TVUXFormatString::RegisterMacro(const UnicodeString& name, TVUXFormatStringMacroProc macro) {
    Functions().Add(CreateMacroEvalFunction(name, macro));
}

std::unique_ptr<TVUXFormatStringMacroEvalFunction>
TVUXFormatString::CreateMacroEvalFunction(const UnicodeString& name, TVUXFormatStringMacroProc macro) {
    return std::make_unique<TVUXFormatStringMacroEvalFunction>(name, macro);
}

std::unique_ptr<TVUXCustomExpressionCompiler> TVUXFormatString::CreateCompiler() {
    return std::make_unique<TVUXFormatStringCompiler>(this);
}

void TVUXFormatString::Compile(const UnicodeString& text, bool) {
    EnsureMacros();
    if (compiled_ && CurrentTree() && text == lastText_) return;
    lastText_ = text;
    // Cleared until the base compilation returns, so a template that raised an error is compiled
    // again on the next call even if its text is unchanged.
    compiled_ = false;
    TVUXCustomExpression::Compile(text, false);
    compiled_ = true;
}

Variant TVUXFormatString::Evaluate() {
    TVUXExpressionElement* tree = CurrentTree();
    if (!tree) return lastText_;
    Variant v = tree->Evaluate();
    if (v.IsString()) return v;
    return v.AsString();
}

UnicodeString TVUXFormatString::ToString() const {
    const TVUXExpressionElement* tree = CurrentTree();
    return tree ? tree->ToString(this) : lastText_;
}

// --- Built-in functions -------------------------------------------------------------------

Variant TVUXFormatString::Caps(const TVUXExpressionElements& args) {
    return vuxAllWordsWithCaptialLetter(Text(args, 0));
}

Variant TVUXFormatString::Char(const TVUXExpressionElements& args) {
    // Text that is not a number gives character 0, and larger numbers keep their low 16 bits:
    // 65601 becomes 65, "A".
    return UnicodeString(1, WideChar(Word(StrToIntDef(Text(args, 0), 0))));
}

Variant TVUXFormatString::If(const TVUXExpressionElements& args) {
    const Variant condition = args.Evaluate(0);
    // A string counts as true when it is not empty, so the string "0" is true while the number 0
    // is false.
    const bool chosen = condition.IsString() ? !condition.RawString().empty() : condition.AsDouble() != 0;
    // Only the chosen branch is evaluated.
    return args.Evaluate(chosen ? 1 : 2);
}

namespace {

// The comparison of the first two arguments; an error while evaluating or comparing is false.
template <class Pred> bool CompareArguments(const TVUXExpressionElements& args, Pred pred) {
    try {
        const Variant a = args.Evaluate(0);
        const Variant b = args.Evaluate(1);
        return pred(VarCompareValue(a, b));
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

Variant TVUXFormatString::IfEqual(const TVUXExpressionElements& args) {
    const bool yes =
        CompareArguments(args, [](TVariantRelationship r) { return r == TVariantRelationship::vrEqual; });
    // This runs outside the catch in CompareArguments, so an error in the chosen result reaches
    // the caller.
    return args.Evaluate(yes ? 2 : 3);
}

Variant TVUXFormatString::IfGreater(const TVUXExpressionElements& args) {
    const bool yes = CompareArguments(
        args, [](TVariantRelationship r) { return r == TVariantRelationship::vrGreaterThan; });
    return args.Evaluate(yes ? 2 : 3);
}

Variant TVUXFormatString::IfGreaterOrEqual(const TVUXExpressionElements& args) {
    const bool yes = CompareArguments(args, [](TVariantRelationship r) {
        return r == TVariantRelationship::vrGreaterThan || r == TVariantRelationship::vrEqual;
    });
    return args.Evaluate(yes ? 2 : 3);
}

Variant TVUXFormatString::Length(const TVUXExpressionElements& args) {
    return Integer(Text(args, 0).size());
}

Variant TVUXFormatString::Low(const TVUXExpressionElements& args) {
    return vuxLowerCase(Text(args, 0));
}

Variant TVUXFormatString::Replace(const TVUXExpressionElements& args) {
    const UnicodeString text = Text(args, 0), from = Text(args, 1), to = Text(args, 2);
    // An empty search text would match without advancing, and the counting loop below would not
    // end.
    if (from.empty()) return text;
    std::size_t count = 0;
    for (std::size_t at = text.find(from); at != UnicodeString::npos; at = text.find(from, at + from.size()))
        ++count;
    // The sizes are unsigned, so the difference is taken only when the text grows. Replacing each
    // of 3,000,000 "a" by "bb" would give 6,000,000 characters, above the limit of 4,194,304, and
    // is refused before the result is built.
    if (to.size() > from.size() && text.size() + count * (to.size() - from.size()) > kMaxResultLength)
        throw EVUXExpression(u"The result of \"Replace\" is too long");
    return WideStringReplace(text, from, to, TReplaceFlags{rfReplaceAll});
}

Variant TVUXFormatString::StrCopy(const TVUXExpressionElements& args) {
    const UnicodeString text = Text(args, 0);
    Int64 index = args.Evaluate(1).AsInteger();
    const Int64 count = args.Evaluate(2).AsInteger();
    const Int64 length = Int64(text.size());
    // Positions count from 1, and a lower one is raised to 1 without shortening the count.
    if (index < 1) index = 1;
    if (count <= 0 || index > length) return UnicodeString();
    // The count is cut to what is left: with length 5, index 4 and count 10, two characters are
    // copied from offset 3.
    return text.substr(std::size_t(index - 1), std::size_t(std::min(count, length - index + 1)));
}

Variant TVUXFormatString::StrPos(const TVUXExpressionElements& args) {
    return WidePos(Text(args, 0), Text(args, 1));
}

Variant TVUXFormatString::Up(const TVUXExpressionElements& args) {
    return vuxUpperCase(Text(args, 0));
}
