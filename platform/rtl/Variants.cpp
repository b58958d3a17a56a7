// Variant construction, type tests and conversions.

#include "platform/rtl/Variants.h"

#include "platform/rtl/AsciiText.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/VariantNumber.h"

#include <cmath>
#include <limits>

namespace rtl::detail {

// Conversions here run in two steps. ToNumber first reduces a stored value to a VariantNumber,
// which holds either an Int64 or a double and marks the integers that take part as 32-bit ones.
// The As... methods then round that number, check its range or test it against zero, while
// AsString formats the stored value directly. MakeInteger goes the other way and uses the mark to
// choose between an Integer and an Int64 result. Text that is no number ends in VariantCastError,
// which names both types; a number too large for the wanted type raises EVariantOverflowError.
[[noreturn]] void VariantCastError(TVarType from, TVarType to) {
    throw EVariantTypeCastError(u"Could not convert variant of type (" + VarTypeAsText(from) +
                                u") into type (" + VarTypeAsText(to) + u")");
}

// The target type only goes into the error message; it has no influence on the number returned.
VariantNumber ToNumber(const Variant& v, TVarType target) {
    VariantNumber n;
    switch (v.VarType()) {
    case varEmpty:
        return n;
    case varBoolean:
        // The variant stores True as 1, so the sign is set here: AsInteger of True gives -1.
        n.i = v.RawInt() ? -1 : 0;
        return n;
    case varDouble:
        n.isDouble = true;
        n.d = v.RawDouble();
        return n;
    case varInt64:
        n.narrow = false;
        n.i = v.RawInt();
        return n;
    case varUInt64:
        if (v.RawInt() < 0) { // beyond Int64: only a double can hold it
            n.isDouble = true;
            // The cast back to UInt64 must come first, or the highest value, whose bits are all
            // ones, would become -1.0.
            n.d = static_cast<double>(static_cast<UInt64>(v.RawInt()));
        } else {
            n.narrow = false;
            n.i = v.RawInt();
        }
        return n;
    case varUString: {
        const UnicodeString& s = v.RawString();
        Int64 i;
        // Integers are tried before floats to keep every digit: "9007199254740993" as a double
        // would end in 992.
        if (TryStrToInt64(s, i)) {
            n.i = i;
            // The value decides, as text has no width: "5" counts as 32-bit, "3000000000" does
            // not.
            n.narrow = i >= std::numeric_limits<Integer>::min() && i <= std::numeric_limits<Integer>::max();
            return n;
        }
        double d;
        if (TryStrToFloat(s, d, FormatSettings) || TryStrToFloat(s, d, TFormatSettings::Invariant())) {
            n.isDouble = true;
            n.d = d;
            return n;
        }
        VariantCastError(varUString, target);
    }
    default:
        n.i = v.RawInt();
        return n; // the 32-bit and smaller integers
    }
}

Int64 ToInt64(const VariantNumber& n) {
    if (!n.isDouble) return n.i;
    const double r = std::nearbyint(n.d);
    // The negated test also catches NaN, which fails both comparisons. The upper bound is
    // exclusive because 2^63 exists as a double but not as an Int64.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) throw EVariantOverflowError();
    return static_cast<Int64>(r);
}

// Two Integers adding up to 2147483648 give an Int64, and a 5 that came from an Int64 operand
// stays one.
Variant MakeInteger(Int64 v, bool narrow) {
    if (narrow && v >= std::numeric_limits<Integer>::min() && v <= std::numeric_limits<Integer>::max())
        return Variant(static_cast<Integer>(v));
    return Variant(v);
}

} // namespace rtl::detail

bool Variant::IsInteger() const {
    switch (type_) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
        return true;
    default:
        return false;
    }
}

bool Variant::IsOrdinal() const {
    return IsInteger() || type_ == varBoolean;
}

Int64 Variant::AsInt64() const {
    if (type_ == varUInt64 && int_ < 0) throw EVariantOverflowError();
    return rtl::detail::ToInt64(rtl::detail::ToNumber(*this, varInt64));
}

Integer Variant::AsInteger() const {
    // Text skips AsInt64 so that a failed conversion names Integer as the wanted type, not Int64.
    const Int64 v =
        type_ == varUString ? rtl::detail::ToInt64(rtl::detail::ToNumber(*this, varInteger)) : AsInt64();
    if (v < std::numeric_limits<Integer>::min() || v > std::numeric_limits<Integer>::max())
        throw EVariantOverflowError();
    return static_cast<Integer>(v);
}

double Variant::AsDouble() const {
    const rtl::detail::VariantNumber n = rtl::detail::ToNumber(*this, varDouble);
    return n.isDouble ? n.d : static_cast<double>(n.i);
}

bool Variant::AsBoolean() const {
    // The two words are tried first; other text must be a number, so "0" is False, "2" is True and
    // "yes" raises the cast error.
    if (type_ == varUString) {
        if (rtl::SameTextAscii(str_, u"True")) return true;
        if (rtl::SameTextAscii(str_, u"False")) return false;
    }
    const rtl::detail::VariantNumber n = rtl::detail::ToNumber(*this, varBoolean);
    return n.isDouble ? n.d != 0 : n.i != 0;
}

UnicodeString Variant::AsString() const {
    switch (type_) {
    case varEmpty:
        return {};
    case varBoolean:
        return int_ ? u"True" : u"False";
    case varDouble:
        return FloatToStr(double_);
    case varUString:
        return str_;
    case varUInt64:
        // The stored bits are read as unsigned again, otherwise values from 2^63 up would print as
        // negative.
        return UIntToStr(static_cast<UInt64>(int_));
    default:
        return IntToStr(int_);
    }
}

UnicodeString VarTypeAsText(TVarType t) {
    switch (t) {
    case varEmpty:
        return u"Empty";
    case varSmallint:
        return u"Smallint";
    case varInteger:
        return u"Integer";
    case varDouble:
        return u"Double";
    case varBoolean:
        return u"Boolean";
    case varShortInt:
        return u"ShortInt";
    case varByte:
        return u"Byte";
    case varWord:
        return u"Word";
    case varLongWord:
        return u"Cardinal";
    case varInt64:
        return u"Int64";
    case varUInt64:
        return u"UInt64";
    case varUString:
        return u"UnicodeString";
    }
    return u"Unknown";
}
