// Variant arithmetic and comparison (rules in Variants.h).

#include "platform/rtl/Variants.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/VariantNumber.h"

#include <cmath>
#include <limits>

namespace {

enum class Op { Add, Sub, Mul };

// An infinite result counts as overflow only when both operands were finite; an infinity or NaN
// that was already in an operand passes through.
double CheckedDouble(double r, double a, double b) {
    if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) throw EOverflow();
    return r;
}

// One double operand makes the whole operation double; otherwise it runs in Int64. The varDouble
// passed here only names the type in a cast error and does not force a double result.
Variant Arith(Op op, const Variant& a, const Variant& b) {
    const rtl::detail::VariantNumber x = rtl::detail::ToNumber(a, varDouble),
                                     y = rtl::detail::ToNumber(b, varDouble);
    if (x.isDouble || y.isDouble) {
        const double p = x.AsDouble(), q = y.AsDouble();
        switch (op) {
        case Op::Add:
            return CheckedDouble(p + q, p, q);
        case Op::Sub:
            return CheckedDouble(p - q, p, q);
        case Op::Mul:
            return CheckedDouble(p * q, p, q);
        }
    }
    Int64 r = 0;
    bool overflow = false;
    switch (op) {
    case Op::Add:
        overflow = __builtin_add_overflow(x.i, y.i, &r);
        break;
    case Op::Sub:
        overflow = __builtin_sub_overflow(x.i, y.i, &r);
        break;
    case Op::Mul:
        overflow = __builtin_mul_overflow(x.i, y.i, &r);
        break;
    }
    if (overflow) throw EVariantOverflowError();
    // Two narrow operands may still outgrow Integer: 2147483647 + 1 is computed in Int64 and comes
    // back as an Int64 holding 2147483648.
    return rtl::detail::MakeInteger(r, x.narrow && y.narrow);
}

// Both operands as integers for div, mod and the bitwise operators.
void Integers(const Variant& a, const Variant& b, Int64& x, Int64& y, bool& narrow) {
    const rtl::detail::VariantNumber p = rtl::detail::ToNumber(a, varInt64),
                                     q = rtl::detail::ToNumber(b, varInt64);
    x = rtl::detail::ToInt64(p);
    y = rtl::detail::ToInt64(q);
    // A double operand clears narrow, so 7.0 div 2 gives 3 as an Int64, while 7 div 2 gives an
    // Integer.
    narrow = p.narrow && q.narrow && !p.isDouble && !q.isDouble;
}

// Folds a text comparison to -1, 0 or 1, because Compare's callers test for exact values and 2 is
// reserved for unordered.
int Sign(int c) {
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// -1, 0, 1, or 2 when unordered.
int Compare(const Variant& a, const Variant& b) {
    if (a.IsEmpty() && b.IsEmpty()) return 0;
    // A string against a number or boolean leaves this block and is parsed, so "10" is greater
    // than 9 although it would sort first as text.
    if (a.IsString() || b.IsString()) {
        // A string meets a string or Empty: compare as strings; else as numbers below.
        if ((a.IsString() || a.IsEmpty()) && (b.IsString() || b.IsEmpty()))
            return Sign(rtl::CompareText(
                a.IsString() ? UnicodeStringView(a.RawString()) : UnicodeStringView(),
                b.IsString() ? UnicodeStringView(b.RawString()) : UnicodeStringView(), false));
    }
    // Booleans are compared raw because ToNumber turns True into -1, which would order it below
    // False. Against a number that -1 does apply, so True equals -1.
    if (a.VarType() == varBoolean && b.VarType() == varBoolean)
        return Sign(static_cast<int>(a.RawInt() - b.RawInt()));
    const rtl::detail::VariantNumber x = rtl::detail::ToNumber(a, varDouble),
                                     y = rtl::detail::ToNumber(b, varDouble);
    // Two integers stay in Int64, since a double cannot tell all values beyond 2^53 apart; a mixed
    // pair accepts that rounding.
    if (!x.isDouble && !y.isDouble) return x.i < y.i ? -1 : x.i > y.i ? 1 : 0;
    const double p = x.AsDouble(), q = y.AsDouble();
    if (std::isnan(p) || std::isnan(q)) return 2;
    return p < q ? -1 : p > q ? 1 : 0;
}

} // namespace

Variant operator+(const Variant& a, const Variant& b) {
    // Joins only when at least one side is a string and the other is a string or Empty. "2" + 3
    // therefore adds to 5, and two Empty values add to 0.
    if ((a.IsString() || a.IsEmpty()) && (b.IsString() || b.IsEmpty()) && (a.IsString() || b.IsString()))
        return Variant(a.AsString() + b.AsString());
    return Arith(Op::Add, a, b);
}

Variant operator-(const Variant& a, const Variant& b) {
    return Arith(Op::Sub, a, b);
}

Variant operator*(const Variant& a, const Variant& b) {
    return Arith(Op::Mul, a, b);
}

// Division works in double even for two integers, so 7 / 2 is 3.5; IntDiv is the truncating form.
Variant operator/(const Variant& a, const Variant& b) {
    const double p = rtl::detail::ToNumber(a, varDouble).AsDouble(),
                 q = rtl::detail::ToNumber(b, varDouble).AsDouble();
    // Matches negative zero as well. Zero or NaN over zero is an invalid operation, and every
    // other dividend, infinity included, is a division by zero.
    if (q == 0) {
        if (p == 0 || std::isnan(p)) throw EInvalidOp();
        throw EZeroDivide();
    }
    return CheckedDouble(p / q, p, q);
}

Variant operator-(const Variant& a) {
    const rtl::detail::VariantNumber x = rtl::detail::ToNumber(a, varDouble);
    if (x.isDouble) return Variant(-x.d);
    // The lowest Int64 has no positive counterpart, so negating it would overflow.
    if (x.i == std::numeric_limits<Int64>::min()) throw EVariantOverflowError();
    return rtl::detail::MakeInteger(-x.i, x.narrow);
}

Variant IntDiv(const Variant& a, const Variant& b) {
    Int64 x, y;
    bool narrow;
    Integers(a, b, x, y, narrow);
    if (y == 0) throw EDivByZero();
    // This quotient would be 2^63, one more than Int64 holds, and the division itself would be
    // undefined. Other quotients truncate toward zero: -7 div 2 is -3.
    if (x == std::numeric_limits<Int64>::min() && y == -1) throw EVariantOverflowError();
    return rtl::detail::MakeInteger(x / y, narrow);
}

Variant Mod(const Variant& a, const Variant& b) {
    Int64 x, y;
    bool narrow;
    Integers(a, b, x, y, narrow);
    if (y == 0) throw EDivByZero();
    // Any remainder by -1 is 0; answering early keeps the lowest Int64 away from a % that would be
    // undefined. Elsewhere the result takes the dividend's sign, so -7 mod 2 is -1.
    if (y == -1) return rtl::detail::MakeInteger(0, narrow);
    return rtl::detail::MakeInteger(x % y, narrow);
}

Variant operator&(const Variant& a, const Variant& b) {
    // Two booleans give a boolean. With one boolean the operation is bitwise and True counts as
    // -1, all bits set, so True & 6 is 6.
    if (a.VarType() == varBoolean && b.VarType() == varBoolean) return Variant(a.RawInt() && b.RawInt());
    Int64 x, y;
    bool narrow;
    Integers(a, b, x, y, narrow);
    return rtl::detail::MakeInteger(x & y, narrow);
}

Variant operator|(const Variant& a, const Variant& b) {
    if (a.VarType() == varBoolean && b.VarType() == varBoolean) return Variant(a.RawInt() || b.RawInt());
    Int64 x, y;
    bool narrow;
    Integers(a, b, x, y, narrow);
    return rtl::detail::MakeInteger(x | y, narrow);
}

Variant operator^(const Variant& a, const Variant& b) {
    if (a.VarType() == varBoolean && b.VarType() == varBoolean) return Variant(a.RawInt() != b.RawInt());
    Int64 x, y;
    bool narrow;
    Integers(a, b, x, y, narrow);
    return rtl::detail::MakeInteger(x ^ y, narrow);
}

Variant operator~(const Variant& a) {
    // A boolean is negated logically and stays a boolean; a number has its bits flipped, so ~5 is
    // -6.
    if (a.VarType() == varBoolean) return Variant(!a.RawInt());
    const rtl::detail::VariantNumber x = rtl::detail::ToNumber(a, varInt64);
    return rtl::detail::MakeInteger(~rtl::detail::ToInt64(x), x.narrow && !x.isDouble);
}

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
    switch (Compare(a, b)) {
    case -1:
        return TVariantRelationship::vrLessThan;
    case 0:
        return TVariantRelationship::vrEqual;
    case 1:
        return TVariantRelationship::vrGreaterThan;
    default:
        // Reached for Compare's 2, when a NaN is involved: the values are reported as different,
        // without an order.
        return TVariantRelationship::vrNotEqual;
    }
}

bool operator==(const Variant& a, const Variant& b) {
    return Compare(a, b) == 0;
}

bool operator<(const Variant& a, const Variant& b) {
    return Compare(a, b) == -1;
}

// Not the same as negating b < a: with a NaN on either side Compare gives 2, and this, like == and
// <, is false.
bool operator<=(const Variant& a, const Variant& b) {
    const int c = Compare(a, b);
    return c == -1 || c == 0;
}
