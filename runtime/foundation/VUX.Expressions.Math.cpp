/*
 * Supplies a numeric expression language with its functions and operators and splits its source
 * text into tokens. The constructor registers the routines of one shared, stateless object; each
 * routine receives its arguments as unevaluated trees and evaluates the ones it needs. During
 * compilation the tokenizer looks names up in those same registries and stores the entry it finds
 * in the token, from which the base compiler builds the tree. Whether a symbol is read as a unary
 * or a binary operator depends on the parse state that the base compiler keeps between tokens.
 */
#include "runtime/foundation/VUX.Expressions.Math.h"

#include "platform/rtl/MathRoutines.h"

#include <cmath>

namespace {

// Floating-point failures raise as the platform's arithmetic does, instead of giving NaN or
// infinity.
double Ln(double x) {
    if (x == 0) throw EZeroDivide();
    // The negated test also catches NaN, which fails every comparison.
    if (!(x > 0)) throw EInvalidOp();
    return std::log(x);
}

double Divide(double a, double b) {
    // 0/0 is an invalid operation, any other division by 0 a zero divide. LogN(1, 5) ends here,
    // since the logarithm of its base is 0.
    if (b == 0) {
        if (a == 0) throw EInvalidOp();
        throw EZeroDivide();
    }
    return a / b;
}

double Power(double base, double exponent) {
    // Settled first, so 0^0 is 1 and the zero base below meets only other exponents.
    if (exponent == 0) return 1;
    if (base == 0) {
        if (exponent > 0) return 0;
        throw EZeroDivide();
    }
    // A negative base needs a whole exponent: (0-2)^3 is -8, while (0-2)^0.5 has no real result
    // and raises.
    if (base < 0 && exponent != std::trunc(exponent)) throw EInvalidOp();
    const double r = std::pow(base, exponent);
    // Only an infinity made from finite operands is an overflow; one that came in as an operand
    // passes through.
    if (std::isinf(r) && std::isfinite(base) && std::isfinite(exponent)) throw EOverflow();
    return r;
}

double Trig(double r, double x) {
    // The sine or cosine of an infinity is NaN and raises; a NaN argument comes back as NaN.
    if (std::isnan(r) && !std::isnan(x)) throw EInvalidOp();
    return r;
}

Variant Flag(bool value) {
    // A number rather than a boolean, so that the bitwise And and Or can join comparisons: 5>3 and
    // 2>1 becomes 1 & 1, which is 1.
    return Variant(Byte(value ? 1 : 0));
}

double Arg(const TVUXExpressionElements& args, Integer index) {
    return args.Evaluate(index).AsDouble();
}

// The language's routines; stateless, bound to one shared instance.
struct MathProcs {
    Variant Abs(const TVUXExpressionElements& a) { return std::fabs(Arg(a, 0)); }
    Variant Cos(const TVUXExpressionElements& a) {
        const double x = Arg(a, 0);
        return Trig(std::cos(x), x);
    }
    Variant Exp(const TVUXExpressionElements& a) {
        const double x = Arg(a, 0), r = std::exp(x);
        if (std::isinf(r) && std::isfinite(x)) throw EOverflow();
        return r;
    }
    Variant If(const TVUXExpressionElements& a) {
        // Evaluates only the chosen branch, so IF(w<>0, 10/w, 0) does not divide when the variable
        // w is 0.
        return a.Evaluate(0).AsBoolean() ? a.Evaluate(1) : a.Evaluate(2);
    }
    Variant LnProc(const TVUXExpressionElements& a) { return Ln(Arg(a, 0)); }
    Variant Log10(const TVUXExpressionElements& a) { return Ln(Arg(a, 0)) / std::log(10.0); }
    Variant LogN(const TVUXExpressionElements& a) {
        const double base = Arg(a, 0), x = Arg(a, 1);
        return Divide(Ln(x), Ln(base));
    }
    Variant Max(const TVUXExpressionElements& a) {
        // Each argument is evaluated once and kept, because a second evaluation may give another
        // value, as in Max(Random, 0.5).
        const double x = Arg(a, 0), y = Arg(a, 1);
        return x > y ? x : y;
    }
    Variant Min(const TVUXExpressionElements& a) {
        const double x = Arg(a, 0), y = Arg(a, 1);
        return x < y ? x : y;
    }
    Variant PowerProc(const TVUXExpressionElements& a) { return Power(Arg(a, 0), Arg(a, 1)); }
    Variant RandomProc(const TVUXExpressionElements&) { return ::Random(); }
    Variant RoundProc(const TVUXExpressionElements& a) { return ::Round(Arg(a, 0)); }
    Variant Sin(const TVUXExpressionElements& a) {
        const double x = Arg(a, 0);
        return Trig(std::sin(x), x);
    }
    Variant TruncProc(const TVUXExpressionElements& a) { return ::Trunc(Arg(a, 0)); }

    // The arithmetic operators work on the Variants themselves instead of going through Arg, so
    // Variant decides the type of the result; Raise is the exception and computes in double.
    Variant Multiply(const TVUXExpressionElements& a) { return a.Evaluate(0) * a.Evaluate(1); }
    Variant Quotient(const TVUXExpressionElements& a) { return a.Evaluate(0) / a.Evaluate(1); }
    Variant Raise(const TVUXExpressionElements& a) { return PowerProc(a); }
    Variant Div(const TVUXExpressionElements& a) { return IntDiv(a.Evaluate(0), a.Evaluate(1)); }
    Variant ModProc(const TVUXExpressionElements& a) { return Mod(a.Evaluate(0), a.Evaluate(1)); }
    Variant Negate(const TVUXExpressionElements& a) { return -a.Evaluate(0); }
    Variant Subtract(const TVUXExpressionElements& a) { return a.Evaluate(0) - a.Evaluate(1); }
    Variant Add(const TVUXExpressionElements& a) { return a.Evaluate(0) + a.Evaluate(1); }
    Variant Greater(const TVUXExpressionElements& a) { return Flag(a.Evaluate(0) > a.Evaluate(1)); }
    Variant GreaterOrEqual(const TVUXExpressionElements& a) { return Flag(a.Evaluate(0) >= a.Evaluate(1)); }
    Variant Less(const TVUXExpressionElements& a) { return Flag(a.Evaluate(0) < a.Evaluate(1)); }
    Variant LessOrEqual(const TVUXExpressionElements& a) { return Flag(a.Evaluate(0) <= a.Evaluate(1)); }
    Variant NotEqual(const TVUXExpressionElements& a) { return Flag(a.Evaluate(0) != a.Evaluate(1)); }
    Variant Equal(const TVUXExpressionElements& a) { return Flag(a.Evaluate(0) == a.Evaluate(1)); }
    // Logical, unlike the three bitwise operators after it: not 2 is 0 because 2 is nonzero, while
    // 2 and 1 is 0 because the two share no bit.
    Variant Not(const TVUXExpressionElements& a) { return Flag(a.Evaluate(0).AsInteger() == 0); }
    Variant And(const TVUXExpressionElements& a) {
        return Integer(a.Evaluate(0).AsInteger() & a.Evaluate(1).AsInteger());
    }
    Variant Or(const TVUXExpressionElements& a) {
        return Integer(a.Evaluate(0).AsInteger() | a.Evaluate(1).AsInteger());
    }
    Variant Xor(const TVUXExpressionElements& a) {
        return Integer(a.Evaluate(0).AsInteger() ^ a.Evaluate(1).AsInteger());
    }
};

MathProcs procs;

TVUXExpressionEvalProc P(Variant (MathProcs::*method)(const TVUXExpressionElements&)) {
    return TVUXExpressionEvalProc(&procs, method);
}

} // namespace

TVUXMathExpression::TVUXMathExpression() {
    using M = MathProcs;
    // The last argument tells whether a call with constant arguments may be computed during
    // compilation. Random passes false; otherwise 1+Random would be frozen at its first value.
    RegisterFunction(u"Abs", P(&M::Abs), 1, true);
    RegisterFunction(u"Cos", P(&M::Cos), 1, true);
    RegisterFunction(u"Exp", P(&M::Exp), 1, true);
    RegisterFunction(u"IF", P(&M::If), 3, true);
    RegisterFunction(u"Ln", P(&M::LnProc), 1, true);
    RegisterFunction(u"Log10", P(&M::Log10), 1, true);
    RegisterFunction(u"LogN", P(&M::LogN), 2, true);
    RegisterFunction(u"Max", P(&M::Max), 2, true);
    RegisterFunction(u"Min", P(&M::Min), 2, true);
    RegisterFunction(u"Power", P(&M::PowerProc), 2, true);
    RegisterFunction(u"Random", P(&M::RandomProc), 0, false);
    RegisterFunction(u"Round", P(&M::RoundProc), 1, true);
    RegisterFunction(u"Sin", P(&M::Sin), 1, true);
    RegisterFunction(u"Trunc", P(&M::TruncProc), 1, true);

    // Equal priorities group from the left, and these five share one: 2*3^2 is (2*3)^2, or 36.
    // Comparisons share theirs with + and -, so 5>2+1 reads as (5>2)+1, or 2.
    RegisterOperator(u"*", P(&M::Multiply), 2, 10);
    RegisterOperator(u"/", P(&M::Quotient), 2, 10);
    RegisterOperator(u"^", P(&M::Raise), 2, 10);
    RegisterOperator(u"div", P(&M::Div), 2, 10);
    RegisterOperator(u"mod", P(&M::ModProc), 2, 10);
    // The same symbol is registered once for each arity; FetchToken asks for the one that fits the
    // place.
    RegisterOperator(u"-", P(&M::Negate), 1, 9);
    RegisterOperator(u"-", P(&M::Subtract), 2, 9);
    RegisterOperator(u"+", P(&M::Add), 2, 9);
    RegisterOperator(u">", P(&M::Greater), 2, 9);
    RegisterOperator(u">=", P(&M::GreaterOrEqual), 2, 9);
    RegisterOperator(u"<", P(&M::Less), 2, 9);
    RegisterOperator(u"<=", P(&M::LessOrEqual), 2, 9);
    RegisterOperator(u"<>", P(&M::NotEqual), 2, 9);
    RegisterOperator(u"=", P(&M::Equal), 2, 9);
    // Below the comparisons and above the joining operators: not a=b negates the whole comparison,
    // and not a and b negates only a.
    RegisterOperator(u"not", P(&M::Not), 1, 8);
    RegisterOperator(u"and", P(&M::And), 2, 7);
    RegisterOperator(u"or", P(&M::Or), 2, 7);
    RegisterOperator(u"xor", P(&M::Xor), 2, 7);
}

std::unique_ptr<TVUXCustomExpressionCompiler> TVUXMathExpression::CreateCompiler() {
    return std::make_unique<TVUXMathExpressionCompiler>(this);
}

TVUXMathExpressionCompiler::TVUXMathExpressionCompiler(TVUXCustomExpression* owner)
    : TVUXCustomExpressionCompiler(owner) {
    // Measured for each compiler, and a new compiler is made for each compilation, so operators
    // registered later are covered by the next one.
    TVUXExpressionEvalFunctionList& ops = owner->Operators();
    for (Integer i = 0; i < ops.Count(); ++i)
        longestOperator_ = std::max(longestOperator_, Integer(ops.Items(i)->Name.size()));
}

bool TVUXMathExpressionCompiler::IsNumeric(const TVUXParserToken& token) {
    if (!token.Data || token.DataLength <= 0) return false;
    // A sign is not accepted: in -5 the minus is an operator token of its own.
    for (Integer i = 0; i < token.DataLength; ++i)
        if (token.Data[i] < u'0' || token.Data[i] > u'9') return false;
    return true;
}

TVUXMathExpression* TVUXMathExpressionCompiler::GetOwner() const {
    return dynamic_cast<TVUXMathExpression*>(TVUXCustomExpressionCompiler::GetOwner());
}

bool TVUXMathExpressionCompiler::FetchToken(const WideChar*& cursor, Integer& remaining,
                                            TVUXParserToken& token) {
    if (!cursor || remaining <= 0) return false;
    TVUXExpressionEvalFunctionList& ops = owner_->Operators();

    // Symbol operators: the longest run of delimiter characters that names an operator of the
    // arity this place asks for.
    const Integer arity = state_ == 1 ? 2 : 1;
    TVUXExpressionEvalFunction* match = nullptr;
    Integer matchLength = 0;
    // Going on after a match lets ">=" at length 2 replace ">" at length 1. A failed Find clears
    // only entry, so the shorter match survives.
    for (Integer n = 1; n <= remaining && n <= longestOperator_ && Delimiters().Has(cursor[n - 1]); ++n) {
        TVUXExpressionEvalFunction* entry;
        if (ops.Find(cursor, n, arity, entry)) {
            match = entry;
            matchLength = n;
        }
    }
    if (match) {
        token.Data = cursor;
        token.DataLength = matchLength;
        token.TokenType = vptOperator;
        // The pointer is stored as the base entry type, and the compiler must cast it back to that
        // same type.
        token.Context = reinterpret_cast<NativeInt>(match);
        cursor += matchLength;
        remaining -= matchLength;
        return true;
    }

    if (!TVUXParser::FetchToken(cursor, remaining, token)) return false;
    if (token.TokenType != vptWord) return true;

    if (IsNumeric(token)) {
        token.TokenType = vptIntegerNumber;
        // For "1.5" the digits after the point are fetched through copies of the cursor, which are
        // committed only if they are numeric; the token is then stretched from "1" over all three
        // characters.
        if (remaining > 0 && *cursor == u'.') {
            const WideChar* c = cursor + 1;
            Integer r = remaining - 1;
            TVUXParserToken fraction;
            if (TVUXParser::FetchToken(c, r, fraction) && fraction.TokenType == vptWord &&
                IsNumeric(fraction)) {
                token.DataLength = Integer(fraction.Data + fraction.DataLength - token.Data);
                token.TokenType = vptFloatNumber;
                cursor = c;
                remaining = r;
            } else {
                token.TokenType = vptWord; // "1.x": rejected by the compiler
            }
        }
        return true;
    }

    TVUXExpressionEvalFunction* entry;
    // Functions and variables share this list and are asked first, so one named like a word
    // operator hides it. A name found in neither list stays a word, which the compiler rejects.
    if (owner_->Functions().Find(token.Data, token.DataLength, entry)) {
        token.TokenType = vptFunction;
        token.Context = reinterpret_cast<NativeInt>(entry);
    } else if (ops.Find(token.Data, token.DataLength, entry)) {
        token.TokenType = vptOperator;
        token.Context = reinterpret_cast<NativeInt>(entry);
    }
    return true;
}
