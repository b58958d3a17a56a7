/*
 * Compiles expression text into trees of elements, evaluates them and writes them back as text.
 * The compiler keeps operands and operators on two stacks and combines them by priority until one
 * root is left; each call argument is cut out as text and compiled by a nested compiler of the
 * same owner. Elements point at entries in the owner's function and operator lists, so a name must
 * be registered before a text that uses it is compiled, and the lists must outlive the trees.
 * Compile selects the current tree, from the cache when it can, and Evaluate runs it.
 */
#include "runtime/foundation/VUX.Expressions.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/ScopeExit.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

constexpr Integer kMaxCacheSize = 255;
constexpr Integer kScanCursorLength = 16;

const TFormatSettings& InvariantSettings() {
    static const TFormatSettings settings = TFormatSettings::Invariant();
    return settings;
}

// Only a to z are folded; other letters match only themselves.
WideChar FoldAscii(WideChar c) {
    return c >= u'a' && c <= u'z' ? WideChar(c - (u'a' - u'A')) : c;
}

} // namespace

// Lengths are passed because a token is a slice of the source text with no terminator of its own.
// Two empty tokens are equal.
bool vuxCompareTokens(const WideChar* a, const WideChar* b, Integer lengthA, Integer lengthB) {
    if (lengthA != lengthB) return false;
    for (Integer i = 0; i < lengthA; ++i)
        if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

bool vuxCompareTokens(const UnicodeString& a, const UnicodeString& b) {
    return vuxCompareTokens(a.data(), b.data(), Integer(a.size()), Integer(b.size()));
}

// --- Registry entries ---------------------------------------------------------------------

TVUXExpressionEvalFunction::TVUXExpressionEvalFunction(const UnicodeString& name, TVUXExpressionEvalProc proc,
                                                       Integer paramCount, bool foldable)
    : Foldable(foldable), Name(name), ParamCount(paramCount), Proc(proc) {}

// An operator is always foldable, so its routine must depend on nothing but its operands. One
// operand makes it right-associative, two left-associative.
TVUXExpressionEvalOperator::TVUXExpressionEvalOperator(const UnicodeString& name, TVUXExpressionEvalProc proc,
                                                       Integer paramCount, Integer priority)
    : TVUXExpressionEvalFunction(name, proc, paramCount, true),
      Associativity(paramCount == 1 ? eoaRightToLeft : eoaLeftToRight), Priority(priority) {}

// Not foldable, since the value behind the pointer may change between evaluations. The Variant is
// borrowed: its owner must keep it alive while a tree that names it can still run.
TVUXExpressionEvalVariable::TVUXExpressionEvalVariable(const UnicodeString& name, const Variant* value)
    : TVUXExpressionEvalFunction(name, nullptr, 0, false), Value(value) {
    Proc = TVUXExpressionEvalProc(this, &TVUXExpressionEvalVariable::Read);
}

Variant TVUXExpressionEvalVariable::Read(const TVUXExpressionElements&) {
    // Read at each evaluation, so a tree compiled earlier sees the new value. A null pointer reads
    // as an empty Variant.
    return Value ? *Value : Variant();
}

TVUXExpressionEvalFunctionList::TVUXExpressionEvalFunctionList() = default;
TVUXExpressionEvalFunctionList::~TVUXExpressionEvalFunctionList() = default;

TVUXExpressionEvalFunction*
TVUXExpressionEvalFunctionList::Add(std::unique_ptr<TVUXExpressionEvalFunction> entry) {
    // Entries are held through pointers, so the address returned stays valid when the vector
    // grows; trees and aliases keep such addresses. Duplicates are not checked here, and Find
    // returns the earliest.
    items_.push_back(std::move(entry));
    return items_.back().get();
}

void TVUXExpressionEvalFunctionList::AddRemap(const UnicodeString& alias, TVUXExpressionEvalFunction* entry) {
    // The key is uppercased the same way as in Find. The entry is not owned, and registering an
    // alias again redirects it.
    remap_[vuxUpperCase(alias)] = entry;
}

bool TVUXExpressionEvalFunctionList::Find(const WideChar* name, Integer length, Integer paramCount,
                                          TVUXExpressionEvalFunction*& entry) const {
    // Needs the exact argument count and does not look at aliases.
    for (const auto& item : items_)
        if (item->ParamCount == paramCount &&
            vuxCompareTokens(name, item->Name.data(), length, Integer(item->Name.size()))) {
            entry = item.get();
            return true;
        }
    entry = nullptr;
    return false;
}

bool TVUXExpressionEvalFunctionList::Find(const WideChar* name, Integer length,
                                          TVUXExpressionEvalFunction*& entry) const {
    // Real names win over aliases. With several overloads this gives the first one registered, and
    // ProcessTokenAsFunction later swaps it for the one with the right argument count.
    for (const auto& item : items_)
        if (vuxCompareTokens(name, item->Name.data(), length, Integer(item->Name.size()))) {
            entry = item.get();
            return true;
        }
    entry = nullptr;
    if (remap_.empty()) return false;
    const auto it = remap_.find(vuxUpperCase(UnicodeString(name, std::size_t(std::max(length, 0)))));
    if (it == remap_.end()) return false;
    entry = it->second;
    return true;
}

// --- Elements -----------------------------------------------------------------------------

UnicodeString TVUXExpressionElementConstant::ToString(const TVUXCustomExpression*) const {
    if (value_.IsFloat()) {
        // Written as the compilers read a real back: digits, ".", digits (no exponent), whatever
        // the user's decimal separator.
        const double v = value_.RawDouble();
        if (!std::isfinite(v)) return FloatToStr(v, InvariantSettings());
        // Fixed notation needs up to 309 digits before the point, or some 325 places after it for
        // the smallest values, so 400 characters hold any finite double.
        char buffer[400];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
        if (r.ec != std::errc()) return FloatToStr(v, InvariantSettings());
        std::string text(buffer, r.ptr);
        // Without a fraction the text would read back as an integer: 2.0 is written "2.0", not
        // "2".
        if (text.find('.') == std::string::npos) text += ".0";
        return UnicodeString(text.begin(), text.end());
    }
    // A text constant was stored with its quotes, so it needs none added here.
    return value_.AsString();
}

TVUXExpressionElements::TVUXExpressionElements() = default;
TVUXExpressionElements::~TVUXExpressionElements() = default;

void TVUXExpressionElements::Add(std::unique_ptr<TVUXExpressionElement> element) {
    items_.push_back(std::move(element));
}

void TVUXExpressionElements::AddFromStack(TVUXExpressionElementStack& stack, Integer count) {
    const std::size_t base = items_.size();
    items_.resize(base + std::size_t(count));
    // The last operand is on top of the stack, so the slots are filled from the back: for 7-2 the
    // pops give 2, then 7, and the arguments end up as 7, 2.
    for (Integer i = count - 1; i >= 0; --i)
        items_[base + std::size_t(i)] = stack.Pop();
}

void TVUXExpressionElements::Clear() {
    items_.clear();
}

Integer TVUXExpressionElements::MaxDepth() const {
    // An empty list gives 0, so a call without arguments has depth 1.
    Integer depth = 0;
    for (const auto& item : items_)
        depth = std::max(depth, item->Depth());
    return depth;
}

namespace {

// Whether an argument's text, written between the commas of a call, would read back as another
// list: a comma outside parentheses splits it, a pair of parentheses around all of it is taken
// off, and a lone empty argument is no argument.
bool ArgumentNeedsParentheses(const UnicodeString& text, bool only) {
    if (text.empty()) return only;
    Integer depth = 0;
    bool closedOnce = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case u'(':
            ++depth;
            break;
        case u')':
            if (--depth == 0) {
                // Only a pair that closes for the first time at the very end encloses everything:
                // "(a)" needs another pair, "(a)+(b)" does not.
                if (!closedOnce && text[0] == u'(' && i + 1 == text.size()) return true;
                closedOnce = true;
            }
            break;
        case u',':
            if (depth == 0) return true;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace

UnicodeString TVUXExpressionElements::ToString(const TVUXCustomExpression* owner) const {
    UnicodeString s;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) s += u',';
        const UnicodeString argument = items_[i]->ToString(owner);
        // A lone empty argument is written as "()" inside the call, which parses back to one empty
        // argument, whereas "f()" has none.
        if (ArgumentNeedsParentheses(argument, items_.size() == 1))
            s += u'(' + argument + u')';
        else
            s += argument;
    }
    return s;
}

TVUXExpressionElementFunction::TVUXExpressionElementFunction(TVUXExpressionEvalFunction* function)
    : function_(function) {
    depth_ = 1;
}

TVUXExpressionElementFunction::~TVUXExpressionElementFunction() = default;

// A foldable function without arguments counts as constant, so one whose result varies must be
// registered as not foldable.
bool TVUXExpressionElementFunction::GetIsConstant() const {
    if (!function_ || !function_->Foldable) return false;
    for (Integer i = 0; i < arguments_.GetCount(); ++i)
        if (!arguments_.GetItem(i)->GetIsConstant()) return false;
    return true;
}

Variant TVUXExpressionElementFunction::Evaluate() const {
    if (!function_ || !function_->Proc) throw EVUXExpression(u"EvalFunc not assigned");
    // The arguments go in as trees, not values; the routine decides which to evaluate and how
    // often.
    return function_->Proc(arguments_);
}

UnicodeString TVUXExpressionElementFunction::GetName() const {
    return function_ ? function_->Name : UnicodeString();
}

UnicodeString TVUXExpressionElementFunction::ToString(const TVUXCustomExpression* owner) const {
    UnicodeString s = GetName();
    // Without arguments the parentheses are left out, which reads back the same, because the
    // compiler accepts a bare name as a call with none.
    if (arguments_.GetCount() > 0) s += u'(' + arguments_.ToString(owner) + u')';
    return s;
}

UnicodeString TVUXExpressionElementOperator::ToString(const TVUXCustomExpression* owner) const {
    const auto operand = [&](Integer index) {
        const TVUXExpressionElement* e = Arguments().GetItem(index);
        UnicodeString s = e->ToString(owner);
        // A folded negative number would read back as a unary operator in the wrong place.
        if (dynamic_cast<const TVUXExpressionElementOperator*>(e) || (!s.empty() && s[0] == u'-'))
            s = u'(' + s + u')';
        return s;
    };
    // A name made of letters ("div", "not") would run into the operands next to it.
    const UnicodeString name = GetName();
    const bool word = !name.empty() && !vuxIsStandardDelimiter(name.front());
    switch (Arguments().GetCount()) {
    case 1:
        return word ? name + u' ' + operand(0) : name + operand(0);
    case 2:
        return word ? operand(0) + u' ' + name + u' ' + operand(1) : operand(0) + name + operand(1);
    default:
        return TVUXExpressionElementFunction::ToString(owner);
    }
}

// --- Compiler -----------------------------------------------------------------------------

TVUXCustomExpressionCompiler::TVUXCustomExpressionCompiler(TVUXCustomExpression* owner)
    : numberSettings_(InvariantSettings()),
      operatorElementClass_(&vuxNewExpressionElement<TVUXExpressionElementOperator>), owner_(owner),
      functionElementClass_(&vuxNewExpressionElement<TVUXExpressionElementFunction>) {
    // A quoted text arrives as one token with its quotes still on; ToString and WritableAsLiteral
    // rely on that, and commas inside it cannot split an argument list. Delimiters must be
    // delivered, because parentheses and commas steer the parsing.
    QuotedTextAsSingleToken = true;
    QuotedTextAsSingleTokenUnquot = false;
    SkipDelimiters = false;
    SkipSpaces = true;
}

TVUXCustomExpressionCompiler::~TVUXCustomExpressionCompiler() = default;

UnicodeString TVUXCustomExpressionCompiler::ParserGetDelimiters() {
    return vuxParserDefaultDelimiters();
}

UnicodeString TVUXCustomExpressionCompiler::ParserGetQuotes() {
    return vuxParserDefaultQuotes();
}

UnicodeString TVUXCustomExpressionCompiler::ParserGetSpaces() {
    return vuxParserDefaultSpaces();
}

std::unique_ptr<TVUXExpressionElement> TVUXCustomExpressionCompiler::Compile() {
    // The sets come from the virtual getters, which only answer for the derived class once it
    // is constructed.
    Delimiters().Assign(ParserGetDelimiters());
    Quotes().Assign(ParserGetQuotes());
    Spaces().Assign(ParserGetSpaces());
    // Runs on success and on an exception alike, so nothing a failed compilation left on the
    // stacks reaches the next one.
    const rtl::ScopeExit stacks([this] {
        elements_.FreeObjects();
        operators_.FreeObjects();
    });
    elements_.FreeObjects();
    operators_.FreeObjects();
    return DoCompile();
}

void TVUXCustomExpressionCompiler::Error(const UnicodeString& message) {
    // Both paths throw, and callers count on Error not returning: OutputOperator uses op right
    // after its null check. The scanned position is added only when text is left.
    if (Remaining() <= 0) throw EVUXExpressionCompiler(message);
    const UnicodeString scan(Cursor(), std::size_t(std::min(Remaining(), kScanCursorLength)));
    throw EVUXExpressionCompiler(message + u"\r\n" +
                                 Format(u"Token: \"%s\", Scan Cursor: \"%s\"", {token_.ToString(), scan}));
}

void TVUXCustomExpressionCompiler::Error(UnicodeStringView format, std::initializer_list<TVarRec> args) {
    Error(Format(format, args));
}

std::unique_ptr<TVUXExpressionElement> TVUXCustomExpressionCompiler::DoCompile() {
    // Operands go straight to one stack while operators wait on the other. For 1+2*3 the * does
    // not release the waiting +, so at the end 2*3 is built first, then 1+6.
    state_ = 0;
    while (GetToken(token_))
        if (!ProcessToken(token_)) Error(u"Syntax Error: Unexpected token");
    OutputRemainingOperators();
    // "1 2" leaves two operands and an empty text none; both raise here.
    if (elements_.Count() != 1) Error(u"Syntax Error: too many expressions in the string");
    return elements_.Pop();
}

namespace {
bool WritableAsLiteral(const Variant& value) {
    if (value.IsFloat()) return std::isfinite(value.RawDouble());
    if (!value.IsString()) return true;
    // Accepts 'a' but not 'a''b': the first matching quote after the opening one must be the last
    // character. An empty string fails too.
    const UnicodeString& text = value.RawString();
    return text.size() >= 2 && (text[0] == u'\'' || text[0] == u'"') && text.back() == text[0] &&
           text.find(text[0], 1) == text.size() - 1;
}
} // namespace

bool TVUXCustomExpressionCompiler::ProcessToken(TVUXParserToken& token) {
    switch (token.TokenType) {
    case vptDelimiter:
        return ProcessTokenAsDelimiter(token);
    case vptQuotedText:
        // Read as written, a text without its closing quote would write back as something else.
        if (token.Unterminated) Error(u"Syntax error: Unterminated text");
        PushConstant(token.ToString());
        return true;
    case vptFunction:
        return ProcessTokenAsFunction(token);
    case vptOperator:
        return ProcessTokenAsOperator(token);
    case vptFloatNumber: {
        double value;
        // Uses the invariant settings, so "1.5" reads the same under every locale.
        if (!TryStrToFloat(token.ToString(), value, numberSettings_)) return false;
        PushConstant(value);
        return true;
    }
    case vptIntegerNumber: {
        // 64-bit literals too: a folded product of two 32-bit numbers is written as one.
        Int64 value;
        if (!TryStrToInt64(token.ToString(), value)) return false;
        // 2147483647 becomes an Integer and 2147483648 an Int64; a literal beyond 64 bits fails
        // the conversion above and is rejected as an unexpected token.
        if (value >= INT32_MIN && value <= INT32_MAX)
            PushConstant(Integer(value));
        else
            PushConstant(value);
        return true;
    }
    default:
        // Plain words end up here, so a name that FetchToken could not resolve is reported as an
        // unexpected token.
        return false;
    }
}

bool TVUXCustomExpressionCompiler::ProcessTokenAsDelimiter(TVUXParserToken& token) {
    if (token.DataLength != 1) return false;
    switch (token.Data[0]) {
    case u'(':
        // A null entry marks the parenthesis and stops operators inside it from releasing those
        // before it. state_ is left alone at both ends: after "(1)" it is still 1, so a following
        // minus is binary.
        operators_.Push(nullptr);
        return true;
    case u')':
        // Without an opening mark this runs the stack empty, which raises.
        for (TVUXExpressionEvalOperator* op = operators_.Pop(); op; op = operators_.Pop())
            OutputOperator(op);
        return true;
    default:
        return false;
    }
}

bool TVUXCustomExpressionCompiler::ProcessTokenAsOperator(TVUXParserToken& token) {
    auto* a = dynamic_cast<TVUXExpressionEvalOperator*>(
        reinterpret_cast<TVUXExpressionEvalFunction*>(token.Context));
    if (!a) return false;
    while (!operators_.IsEmpty()) {
        TVUXExpressionEvalOperator* b = operators_.Peek();
        if (!b) break;
        // A waiting operator of equal priority goes first for left association: 7-2-1 is (7-2)-1,
        // or 4. A unary operator releases only higher ones; in 5 - -3 the first minus has no right
        // operand yet and must keep waiting.
        const bool outputB =
            a->Associativity == eoaRightToLeft ? a->Priority < b->Priority : b->Priority >= a->Priority;
        if (!outputB) break;
        operators_.Pop();
        OutputOperator(b);
    }
    operators_.Push(a);
    // An operand is expected next, so a symbol that follows is looked up as a unary operator.
    state_ = 2;
    return true;
}

void TVUXCustomExpressionCompiler::OutputOperator(TVUXExpressionEvalOperator* op) {
    // A null here is the mark of a parenthesis that was never closed, or what Pop gave for a ")"
    // without an opening one.
    if (!op) Error(u"Syntax error: Unequal brackets");
    std::unique_ptr<TVUXExpressionElementFunction> element = operatorElementClass_(op);
    if (elements_.Count() < op->ParamCount)
        Error(u"Syntax error: function \"%s\" has too small arguments", {op->Name});
    element->Arguments().AddFromStack(elements_, op->ParamCount);
    element->UpdateDepth();
    // Checked before GetIsConstant and Evaluate, which both recurse through the tree.
    CheckDepth(*element);
    // 2*3+w is kept as 6+w. Evaluation happens during compilation, so a constant part that raises,
    // such as Ln(0)+1, raises from Compile.
    if (Optimize && element->GetIsConstant()) {
        // Folded only into a value a literal can write back: an infinity or NaN, or a text that
        // is not one quoted text ('a' + "b" gives 'a'"b"), stays the expression that makes it,
        // so that what is written back compiles to the same.
        Variant value = element->Evaluate();
        if (WritableAsLiteral(value)) {
            PushElement(std::make_unique<TVUXExpressionElementConstant>(std::move(value)));
            return;
        }
    }
    PushElement(std::move(element));
}

bool TVUXCustomExpressionCompiler::ProcessTokenAsFunction(TVUXParserToken& token) {
    auto* entry = reinterpret_cast<TVUXExpressionEvalFunction*>(token.Context);
    if (!entry) throw EVUXExpressionCompiler(u"EvalFunc not assigned");
    std::unique_ptr<TVUXExpressionElementFunction> element = functionElementClass_(entry);
    // The parenthesis must touch the name: "Max (1,2)" is taken as Max without arguments and fails
    // the count check. The cursor is set to just behind the name, whatever the tokenizer had
    // consumed beyond it.
    const WideChar* afterName = token.Data + token.DataLength;
    const WideChar* end = Cursor() + Remaining();
    if (afterName < end && *afterName == u'(') {
        SetCursor(afterName, Integer(end - afterName));
        ParseParametersList(element.get());
    }
    // A negative ParamCount accepts any number of arguments. Otherwise the entry found by name is
    // exchanged for the overload with the given count; if there is none, the error names the first
    // entry.
    if (entry->ParamCount >= 0) {
        const Integer given = element->Arguments().GetCount();
        if (given != entry->ParamCount) {
            TVUXExpressionEvalFunction* overload;
            if (owner_->Functions().Find(entry->Name.data(), Integer(entry->Name.size()), given, overload))
                element->SetFunction(overload);
        }
        const TVUXExpressionEvalFunction* f = element->Function();
        if (given < f->ParamCount) Error(u"Syntax error: function \"%s\" has too small arguments", {f->Name});
        if (given > f->ParamCount) Error(u"Syntax error: function \"%s\" has too many arguments", {f->Name});
    }
    // The depth can be computed only now that the arguments are in. A call is not folded here, but
    // it can be as part of an operator: Abs(0-3) stays a call, Abs(0-3)+1 becomes 4.
    element->UpdateDepth();
    CheckDepth(*element);
    PushElement(std::move(element));
    state_ = 1;
    return true;
}

void TVUXCustomExpressionCompiler::ParseParametersList(TVUXExpressionElementFunction* function) {
    MoveToNextSymbol(); // the "("
    const WideChar* argStart = Cursor();
    // Where the parenthesis that opens the argument closed first: the argument loses its outer
    // pair only when that pair encloses all of it.
    const WideChar* firstClose = nullptr;
    Integer depth = 0;
    const auto addArgument = [&](const WideChar* argEnd) {
        UnicodeString text(argStart, std::size_t(argEnd - argStart));
        // "(a,b)" loses its pair, "(a)+(b)" keeps both because its first close comes before the
        // end. One pair is removed at most.
        if (text.size() >= 2 && text.front() == u'(' && text.back() == u')' && firstClose == argEnd - 1)
            text = text.substr(1, text.size() - 2);
        std::unique_ptr<TVUXExpressionElement> tree;
        if (!text.empty()) tree = owner_->InternalCompile(text, Optimize);
        // An empty argument becomes an empty text, so it still counts: "f(,)" has two arguments.
        if (!tree) tree = std::make_unique<TVUXExpressionElementConstant>(UnicodeString());
        function->Arguments().Add(std::move(tree));
    };
    TVUXParserToken t;
    while (GetToken(t)) {
        // Only parentheses and commas matter here, as each argument is tokenized again when its
        // own text is compiled. In Max(Min(1,2),3) the inner comma is at depth 1 and is skipped,
        // which gives "Min(1,2)" and "3".
        if (t.TokenType != vptDelimiter || t.DataLength != 1) continue;
        switch (t.Data[0]) {
        case u'(':
            ++depth;
            break;
        case u',':
            if (depth == 0) {
                addArgument(t.Data);
                argStart = t.Data + 1;
                // Without the reset, the second argument of "(a),(b)" would be compared with the
                // close of the first and keep its pair.
                firstClose = nullptr;
            }
            break;
        case u')':
            if (depth == 0) {
                // Tells "f()" with no argument from "f(a,)", whose last argument is empty.
                if (t.Data > argStart || function->Arguments().GetCount() > 0) addArgument(t.Data);
                return;
            }
            if (--depth == 0 && !firstClose) firstClose = t.Data;
            break;
        default:
            break;
        }
    }
    // Also at depth 0: a list that never closes would lose its last argument.
    Error(u"Syntax error: Unequal brackets");
}

void TVUXCustomExpressionCompiler::PushElement(std::unique_ptr<TVUXExpressionElement> element) {
    elements_.Push(std::move(element));
}

void TVUXCustomExpressionCompiler::PushConstant(Variant value) {
    PushElement(std::make_unique<TVUXExpressionElementConstant>(std::move(value)));
    state_ = 1;
}

void TVUXCustomExpressionCompiler::OutputRemainingOperators() {
    while (!operators_.IsEmpty())
        OutputOperator(operators_.Pop());
}

void TVUXCustomExpressionCompiler::CheckDepth(const TVUXExpressionElement& element) {
    // Evaluating, writing and destroying a tree all recurse into it, so its depth bounds the stack
    // they use. A long flat chain such as a+b+c+d also gets one level deeper with each operator.
    if (element.Depth() > vuxExpressionMaxDepth) Error(u"Syntax error: expression nested too deeply");
}

// --- Expression ---------------------------------------------------------------------------

TVUXCustomExpression::TVUXCustomExpression() = default;

TVUXCustomExpression::~TVUXCustomExpression() {
    // The trees go first, while the lists whose entries they point at still exist.
    SetCacheSize(0);
    current_ = nullptr;
    currentOwned_.reset();
}

TVUXExpressionEvalFunctionList& TVUXCustomExpression::Functions() {
    // Created on first use, because CreateKnownFunctions is virtual. When a constructor registers
    // functions, that first use happens there, and an override in a class derived further does not
    // take part.
    if (!functions_) functions_ = CreateKnownFunctions();
    return *functions_;
}

TVUXExpressionEvalFunctionList& TVUXCustomExpression::Operators() {
    if (!operators_) operators_ = CreateKnownOperators();
    return *operators_;
}

std::unique_ptr<TVUXCustomExpressionCompiler> TVUXCustomExpression::CreateCompiler() {
    return std::make_unique<TVUXCustomExpressionCompiler>(this);
}

std::unique_ptr<TVUXExpressionEvalFunctionList> TVUXCustomExpression::CreateKnownFunctions() {
    return std::make_unique<TVUXExpressionEvalFunctionList>();
}

std::unique_ptr<TVUXExpressionEvalFunctionList> TVUXCustomExpression::CreateKnownOperators() {
    return std::make_unique<TVUXExpressionEvalFunctionList>();
}

void TVUXCustomExpression::RegisterFunction(const UnicodeString& name, TVUXExpressionEvalProc proc,
                                            Integer paramCount, bool foldable) {
    TVUXExpressionEvalFunction* existing;
    // The same name may be registered again with another argument count. Variables are in this
    // list with count 0, so a function without arguments clashes with a variable of its name.
    if (Functions().Find(name.data(), Integer(name.size()), paramCount, existing))
        throw EVUXExpression(u"The \"%s\" function with %d arguments already registered", {name, paramCount});
    Functions().Add(std::make_unique<TVUXExpressionEvalFunction>(name, proc, paramCount, foldable));
}

void TVUXCustomExpression::RegisterFunction(const UnicodeString& name, TVUXExpressionEvalProc proc) {
    RegisterFunction(name, proc, 0, false);
}

void TVUXCustomExpression::RegisterFunctionRemap(const UnicodeString& alias,
                                                 const UnicodeString& existingName) {
    TVUXExpressionEvalFunction* existing;
    // The alias points at the first entry of that name but reaches its overloads too, because
    // ProcessTokenAsFunction searches again by the entry's own name.
    if (!Functions().Find(existingName.data(), Integer(existingName.size()), existing))
        throw EVUXExpression(u"The \"%s\" function was not found", {existingName});
    Functions().AddRemap(alias, existing);
}

void TVUXCustomExpression::RegisterOperator(const UnicodeString& name, TVUXExpressionEvalProc proc,
                                            Integer paramCount, Integer priority) {
    // There is no duplicate check, since "-" is needed in both arities; of two operators with the
    // same name and arity, the first is used.
    if (paramCount != 1 && paramCount != 2) throw EVUXExpression(u"Operator must have 1 or 2 arguments");
    Operators().Add(std::make_unique<TVUXExpressionEvalOperator>(name, proc, paramCount, priority));
}

void TVUXCustomExpression::RegisterVariable(const UnicodeString& name, const Variant* value) {
    TVUXExpressionEvalFunction* existing;
    // Stricter than for functions: a function of any argument count, or an alias, already blocks
    // the name.
    if (Functions().Find(name.data(), Integer(name.size()), existing))
        throw EVUXExpression(u"The \"%s\" variable already registered", {name});
    Functions().Add(std::make_unique<TVUXExpressionEvalVariable>(name, value));
}

std::unique_ptr<TVUXExpressionElement> TVUXCustomExpression::InternalCompile(const UnicodeString& text,
                                                                             bool optimize) {
    // Each nested argument list comes through here again, so this limits the recursion of the
    // compiler itself, before there is a tree whose depth could be checked. The count also drops
    // when a compilation throws.
    if (compileDepth_ >= vuxExpressionMaxDepth)
        throw EVUXExpressionCompiler(u"Syntax error: expression nested too deeply");
    ++compileDepth_;
    const rtl::ScopeExit depth([this] { --compileDepth_; });
    // A nested call needs its own compiler, as the outer one is still in the middle of its text
    // and stacks.
    std::unique_ptr<TVUXCustomExpressionCompiler> compiler = CreateCompiler();
    compiler->Optimize = optimize;
    compiler->Initialize(text);
    return compiler->Compile();
}

void TVUXCustomExpression::Compile(const UnicodeString& text, bool optimize) {
    // A failed compilation leaves nothing current, so no later Evaluate runs an older text.
    current_ = nullptr;
    currentOwned_.reset();
    if (cacheSize_ == 0) {
        currentOwned_ = InternalCompile(text, optimize);
        current_ = currentOwned_.get();
        return;
    }
    // The text alone is the key, so a hit returns the tree as first compiled, whatever optimize
    // says now.
    for (const CacheEntry& entry : cache_)
        if (entry.text == text) {
            current_ = entry.tree.get();
            return;
        }
    // The oldest entry goes, not the least used, since a hit does not move an entry. It is dropped
    // before compiling, so a text that fails to compile costs an entry as well.
    if (Integer(cache_.size()) >= cacheSize_) DropCacheEntry(0);
    std::unique_ptr<TVUXExpressionElement> tree = InternalCompile(text, optimize);
    cache_.push_back(CacheEntry{text, std::move(tree)});
    // The tree is allocated on its own, so this pointer survives the vector's growth.
    current_ = cache_.back().tree.get();
}

Variant TVUXCustomExpression::Evaluate() {
    if (!current_) throw EVUXExpression(u"Expression not compiled");
    return current_->Evaluate();
}

Variant TVUXCustomExpression::Evaluate(const UnicodeString& text) {
    // Folds constants only when the cache will keep the tree; without a cache the text is compiled
    // anew at each call.
    Compile(text, cacheSize_ != 0);
    return Evaluate();
}

UnicodeString TVUXCustomExpression::ToString() const {
    return current_ ? current_->ToString(this) : UnicodeString();
}

void TVUXCustomExpression::SetCacheSize(Integer size) {
    size = std::clamp(size, 0, kMaxCacheSize);
    cacheSize_ = size;
    // Shrinking drops the oldest entries first. If the current tree is among them, Evaluate raises
    // until the next Compile; a tree compiled without the cache is not affected.
    while (Integer(cache_.size()) > size)
        DropCacheEntry(0);
}

void TVUXCustomExpression::DropCacheEntry(std::size_t index) {
    // Cleared before the entry is erased, or current_ would point at a destroyed tree. The index
    // must be valid; callers drop only from a cache that has entries.
    if (cache_[index].tree && cache_[index].tree.get() == current_) current_ = nullptr;
    cache_.erase(cache_.begin() + std::ptrdiff_t(index));
}
