#pragma once
// The expression engine shared by the text-template and math languages: registries of functions,
// operators and variables, an operator-precedence compiler on the tokenizer that turns a text into
// a tree of elements, a cache of the last compiled trees keyed by their text, and evaluation of
// the current tree into a Variant. The engine knows no function or operator of its own: each
// language registers them and classifies tokens in its compiler's FetchToken.
//
// Texts come from settings, skins and plug-ins, so compilation is bounded: nested compilations
// and the depth of a tree are capped (vuxExpressionMaxDepth) with a compiler error instead of a
// stack overflow.
//
// Threading: an expression object is used by one thread at a time (its owner guards it when it
// shares one); a compiler lives for one compilation only.

#include "platform/rtl/Delegates.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variants.h"
#include "runtime/foundation/VUX.Parsers.h"

#include <memory>
#include <unordered_map>
#include <vector>

class EVUXExpression : public Exception {
public:
    using Exception::Exception;
};

class EVUXExpressionCompiler : public Exception {
public:
    using Exception::Exception;
};

// Token kinds of the compilers, after the tokenizer's own.
constexpr Integer vptFunction = 6;
constexpr Integer vptOperator = 7;
constexpr Integer vptFloatNumber = 8;
constexpr Integer vptIntegerNumber = 9;

// Deepest nesting of compilations (arguments compiled on their own) and of calls in a tree.
constexpr Integer vuxExpressionMaxDepth = 256;

class TVUXCustomExpression;
class TVUXExpressionElements;

// Receives the argument elements of a call and returns its value; it evaluates the arguments it
// needs itself, so it may skip some.
using TVUXExpressionEvalProc = TDelegate<Variant(const TVUXExpressionElements&)>;

class TVUXExpressionEvalFunction : public TObject {
public:
    // A negative parameter count takes any number of arguments.
    TVUXExpressionEvalFunction(const UnicodeString& name, TVUXExpressionEvalProc proc, Integer paramCount,
                               bool foldable);

    // The result depends on the arguments alone: a call with constant arguments may be computed
    // while compiling.
    bool Foldable;
    UnicodeString Name;
    Integer ParamCount;
    TVUXExpressionEvalProc Proc;
};

enum TVUXExpressionEvalOperatorAssociativity : Byte { eoaLeftToRight = 0, eoaRightToLeft = 1 };

class TVUXExpressionEvalOperator : public TVUXExpressionEvalFunction {
public:
    TVUXExpressionEvalOperator(const UnicodeString& name, TVUXExpressionEvalProc proc, Integer paramCount,
                               Integer priority);

    TVUXExpressionEvalOperatorAssociativity Associativity;
    Integer Priority; // larger binds tighter
};

// A name for a value the caller owns and may change between evaluations.
class TVUXExpressionEvalVariable : public TVUXExpressionEvalFunction {
public:
    TVUXExpressionEvalVariable(const UnicodeString& name, const Variant* value);

    const Variant* Value;

private:
    Variant Read(const TVUXExpressionElements& args);
};

// Owns its entries; aliases point at entries of the list.
class TVUXExpressionEvalFunctionList {
public:
    TVUXExpressionEvalFunctionList();
    virtual ~TVUXExpressionEvalFunctionList();
    TVUXExpressionEvalFunctionList(const TVUXExpressionEvalFunctionList&) = delete;
    TVUXExpressionEvalFunctionList& operator=(const TVUXExpressionEvalFunctionList&) = delete;

    TVUXExpressionEvalFunction* Add(std::unique_ptr<TVUXExpressionEvalFunction> entry);
    Integer Count() const { return Integer(items_.size()); }
    TVUXExpressionEvalFunction* Items(Integer index) const { return items_[std::size_t(index)].get(); }
    // The alias is kept upper-cased (the user's locale).
    void AddRemap(const UnicodeString& alias, TVUXExpressionEvalFunction* entry);

    // The first entry in registration order with that parameter count and name (ASCII letters
    // compared without case).
    virtual bool Find(const WideChar* name, Integer length, Integer paramCount,
                      TVUXExpressionEvalFunction*& entry) const;
    // The first entry of that name, whatever its parameter count; then the aliases.
    virtual bool Find(const WideChar* name, Integer length, TVUXExpressionEvalFunction*& entry) const;

private:
    std::vector<std::unique_ptr<TVUXExpressionEvalFunction>> items_;
    std::unordered_map<UnicodeString, TVUXExpressionEvalFunction*> remap_;
};

// --- Elements of a compiled tree ----------------------------------------------------------

class TVUXExpressionElement : public TObject {
public:
    virtual bool GetIsConstant() const = 0;
    virtual Variant Evaluate() const = 0;
    virtual UnicodeString ToString(const TVUXCustomExpression* owner) const = 0;

    // Levels of calls from this element down (0 for a leaf).
    Integer Depth() const { return depth_; }

protected:
    Integer depth_ = 0;
};

class TVUXExpressionElementConstant : public TVUXExpressionElement {
public:
    explicit TVUXExpressionElementConstant(Variant value) : value_(std::move(value)) {}

    bool GetIsConstant() const override { return true; }
    Variant Evaluate() const override { return value_; }
    UnicodeString ToString(const TVUXCustomExpression* owner) const override;
    const Variant& Value() const { return value_; }

private:
    Variant value_;
};

template <class T> class TVUXExpressionFastStack;
using TVUXExpressionElementStack = TVUXExpressionFastStack<std::unique_ptr<TVUXExpressionElement>>;

// An owning list of elements, in text order.
class TVUXExpressionElements {
public:
    TVUXExpressionElements();
    ~TVUXExpressionElements();
    TVUXExpressionElements(const TVUXExpressionElements&) = delete;
    TVUXExpressionElements& operator=(const TVUXExpressionElements&) = delete;

    void Add(std::unique_ptr<TVUXExpressionElement> element);
    // Moves the top `count` elements of the stack here, the deepest first.
    void AddFromStack(TVUXExpressionElementStack& stack, Integer count);
    void Clear();
    Integer GetCount() const { return Integer(items_.size()); }
    TVUXExpressionElement* GetItem(Integer index) const { return items_[std::size_t(index)].get(); }
    Variant Evaluate(Integer index) const { return GetItem(index)->Evaluate(); }
    // The largest depth of the elements (0 when empty).
    Integer MaxDepth() const;
    // The elements' texts separated by ",".
    UnicodeString ToString(const TVUXCustomExpression* owner) const;

private:
    std::vector<std::unique_ptr<TVUXExpressionElement>> items_;
};

class TVUXExpressionElementFunction : public TVUXExpressionElement {
public:
    explicit TVUXExpressionElementFunction(TVUXExpressionEvalFunction* function);
    ~TVUXExpressionElementFunction() override;

    // Constant when the function is foldable and every argument is constant.
    bool GetIsConstant() const override;
    Variant Evaluate() const override;
    UnicodeString ToString(const TVUXCustomExpression* owner) const override;

    UnicodeString GetName() const;
    TVUXExpressionEvalFunction* Function() const { return function_; }
    void SetFunction(TVUXExpressionEvalFunction* function) { function_ = function; }
    TVUXExpressionElements& Arguments() { return arguments_; }
    const TVUXExpressionElements& Arguments() const { return arguments_; }
    // Recomputes Depth() once the arguments are in place.
    void UpdateDepth() { depth_ = arguments_.MaxDepth() + 1; }

private:
    TVUXExpressionEvalFunction* function_; // not owned: an entry of the expression's registries
    TVUXExpressionElements arguments_;
};

class TVUXExpressionElementOperator : public TVUXExpressionElementFunction {
public:
    using TVUXExpressionElementFunction::TVUXExpressionElementFunction;
    // Operands that are operators themselves go in parentheses; no spaces are added.
    UnicodeString ToString(const TVUXCustomExpression* owner) const override;
};

// Makes the function or operator element of a compiler ("the class used for elements").
using TVUXExpressionElementFunctionClass =
    std::unique_ptr<TVUXExpressionElementFunction> (*)(TVUXExpressionEvalFunction* function);
template <class T>
std::unique_ptr<TVUXExpressionElementFunction> vuxNewExpressionElement(TVUXExpressionEvalFunction* f) {
    return std::make_unique<T>(f);
}

// --- Array stack --------------------------------------------------------------------------

// A stack on a dynamic array: the capacity starts at 16 and doubles when a push finds it full.
// Whether it owns what it holds comes with the item type (unique_ptr items are destroyed with it).
template <class T> class TVUXExpressionFastStack {
public:
    TVUXExpressionFastStack() { SetCapacity(16); }

    void Push(T item) {
        if (count_ == capacity_) SetCapacity(capacity_ * 2);
        items_[std::size_t(count_++)] = std::move(item);
    }
    T Pop() {
        CheckNotEmpty();
        return std::move(items_[std::size_t(--count_)]);
    }
    T& Peek() {
        CheckNotEmpty();
        return items_[std::size_t(count_ - 1)];
    }
    // The item `depth` places below the top (0 is the top).
    T& PeekAt(Integer depth) { return items_[std::size_t(count_ - 1 - depth)]; }
    Integer Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    void FreeObjects() {
        while (count_ > 0)
            items_[std::size_t(--count_)] = T();
    }
    void SetCapacity(Integer capacity) {
        if (capacity < count_) capacity = count_;
        items_.resize(std::size_t(capacity));
        capacity_ = capacity;
    }

private:
    void CheckNotEmpty() const {
        if (count_ == 0) throw Exception(u"Stack is empty");
    }

    std::vector<T> items_;
    Integer capacity_ = 0;
    Integer count_ = 0;
};

// --- Compiler -----------------------------------------------------------------------------

class TVUXCustomExpressionCompiler : public TVUXParser {
public:
    explicit TVUXCustomExpressionCompiler(TVUXCustomExpression* owner);
    ~TVUXCustomExpressionCompiler() override;

    // The tree of the text given to Initialize, owned by the caller (null when a language
    // compiles a text to nothing).
    virtual std::unique_ptr<TVUXExpressionElement> Compile();

    // EVUXExpressionCompiler with the message and, unless the whole text was read, where.
    [[noreturn]] void Error(const UnicodeString& message);
    [[noreturn]] void Error(UnicodeStringView format, std::initializer_list<TVarRec> args);

    TVUXCustomExpression* GetOwner() const { return owner_; }
    bool Optimize = false;

protected:
    virtual UnicodeString ParserGetDelimiters();
    virtual UnicodeString ParserGetQuotes();
    virtual UnicodeString ParserGetSpaces();
    virtual std::unique_ptr<TVUXExpressionElement> DoCompile();
    virtual bool ProcessToken(TVUXParserToken& token);
    virtual bool ProcessTokenAsDelimiter(TVUXParserToken& token);
    virtual bool ProcessTokenAsFunction(TVUXParserToken& token);
    virtual bool ProcessTokenAsOperator(TVUXParserToken& token);
    virtual void OutputOperator(TVUXExpressionEvalOperator* op);
    virtual void ParseParametersList(TVUXExpressionElementFunction* function);

    void PushElement(std::unique_ptr<TVUXExpressionElement> element);
    void PushConstant(Variant value);
    // Outputs every operator left on the operator stack.
    void OutputRemainingOperators();
    // The compiler error for a tree deeper than vuxExpressionMaxDepth.
    void CheckDepth(const TVUXExpressionElement& element);

    TFormatSettings numberSettings_;
    TVUXExpressionElementFunctionClass operatorElementClass_;
    // Null entries mark opening parentheses.
    TVUXExpressionFastStack<TVUXExpressionEvalOperator*> operators_;
    TVUXExpressionElementStack elements_;
    TVUXCustomExpression* owner_;
    TVUXExpressionElementFunctionClass functionElementClass_;
    Byte state_ = 0; // 0 at the start, 1 after an operand or function, 2 after an operator
    TVUXParserToken token_;
};

// --- Expression ---------------------------------------------------------------------------

class TVUXCustomExpression : public TObject {
public:
    TVUXCustomExpression();
    ~TVUXCustomExpression() override;

    void RegisterFunction(const UnicodeString& name, TVUXExpressionEvalProc proc, Integer paramCount,
                          bool foldable);
    void RegisterFunction(const UnicodeString& name, TVUXExpressionEvalProc proc);
    void RegisterFunctionRemap(const UnicodeString& alias, const UnicodeString& existingName);
    // A unary operator groups from the right, a binary one from the left; operators fold.
    void RegisterOperator(const UnicodeString& name, TVUXExpressionEvalProc proc, Integer paramCount,
                          Integer priority);
    // The value is read at each evaluation; it must outlive the expression.
    void RegisterVariable(const UnicodeString& name, const Variant* value);

    // Compiles the text (or takes it from the cache) and makes its tree current. After a failed
    // compilation nothing is current.
    virtual void Compile(const UnicodeString& text, bool optimize);
    virtual Variant Evaluate();
    // Compile (optimized when the cache is on), then Evaluate.
    Variant Evaluate(const UnicodeString& text);
    // The current tree written back as text; empty when nothing is compiled.
    virtual UnicodeString ToString() const;

    Integer GetCacheSize() const { return cacheSize_; }
    // 0 to 255; shrinking destroys the oldest trees first.
    void SetCacheSize(Integer size);

    // A new compiler compiles the text; the caller owns the tree.
    std::unique_ptr<TVUXExpressionElement> InternalCompile(const UnicodeString& text, bool optimize);

    TVUXExpressionEvalFunctionList& Functions();
    TVUXExpressionEvalFunctionList& Operators();
    TVUXExpressionElement* CurrentTree() const { return current_; }

protected:
    virtual std::unique_ptr<TVUXCustomExpressionCompiler> CreateCompiler();
    virtual std::unique_ptr<TVUXExpressionEvalFunctionList> CreateKnownFunctions();
    virtual std::unique_ptr<TVUXExpressionEvalFunctionList> CreateKnownOperators();

private:
    struct CacheEntry {
        UnicodeString text;
        std::unique_ptr<TVUXExpressionElement> tree;
    };
    void DropCacheEntry(std::size_t index);

    std::vector<CacheEntry> cache_; // oldest first
    Integer cacheSize_ = 0;
    std::unique_ptr<TVUXExpressionEvalFunctionList> functions_;
    std::unique_ptr<TVUXExpressionEvalFunctionList> operators_;
    TVUXExpressionElement* current_ = nullptr;            // in the cache or currentOwned_
    std::unique_ptr<TVUXExpressionElement> currentOwned_; // a tree compiled outside the cache
    Integer compileDepth_ = 0;
};

// Same length and every code unit equal, or equal after folding ASCII a-z to A-Z.
bool vuxCompareTokens(const UnicodeString& a, const UnicodeString& b);
bool vuxCompareTokens(const WideChar* a, const WideChar* b, Integer lengthA, Integer lengthB);
