#pragma once
// Variant: the platform's tagged value (empty, 1- to 8-byte integers, double, boolean, string)
// with its arithmetic, comparison and conversion rules:
// - "+" of two strings joins them; any other operation with a string converts it to a number
//   (an integer when the text is one, else a float with the user's separator, then with ".").
//   A text that does not convert raises EVariantTypeCastError, which is an EConvertError.
// - Integers combine as 64-bit values; the result is an Integer when both operands are 32-bit
//   or smaller and it fits, else an Int64; Int64 overflow raises EVariantOverflowError.
//   Any double operand makes the result a double.
// - "/" is always real (EZeroDivide for x/0, EInvalidOp for 0/0); IntDiv and Mod convert both
//   operands to integers (doubles round half to even) and raise EDivByZero for a zero divisor.
// - Booleans count as -1 (True) and 0 in arithmetic; Empty counts as 0, or as "" next to a string.
// - Two strings compare as strings (so '10' < '9'), in the user's locale, case-sensitively;
//   a string and a number compare as numbers; NaN compares unequal to everything.
// - Text of a double is FloatToStr with the user's settings; of a boolean "True"/"False".

#include "platform/rtl/System.h"

#include <concepts>
#include <string>

enum TVarType : Word {
    varEmpty = 0x0000,
    varSmallint = 0x0002,
    varInteger = 0x0003,
    varDouble = 0x0005,
    varBoolean = 0x000B,
    varShortInt = 0x0010,
    varByte = 0x0011,
    varWord = 0x0012,
    varLongWord = 0x0013,
    varInt64 = 0x0014,
    varUInt64 = 0x0015,
    varUString = 0x0102,
};

enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

class Variant {
public:
    Variant() = default;
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t> &&
             !std::same_as<T, char32_t> && !std::same_as<T, wchar_t> && !std::same_as<T, char8_t>)
        Variant(T v)
        : type_(IntType<T>()), int_(static_cast<Int64>(v)) {}
    Variant(bool v) : type_(varBoolean), int_(v ? 1 : 0) {}
    Variant(double v) : type_(varDouble), double_(v) {}
    Variant(float v) : type_(varDouble), double_(v) {}
    Variant(UnicodeString s) : type_(varUString), str_(std::move(s)) {}
    Variant(UnicodeStringView s) : type_(varUString), str_(s) {}
    Variant(const char16_t* s) : type_(varUString), str_(s ? s : u"") {}

    TVarType VarType() const { return type_; }
    bool IsEmpty() const { return type_ == varEmpty; }
    bool IsString() const { return type_ == varUString; }
    bool IsOrdinal() const; // an integer type or boolean
    bool IsInteger() const; // an integer type
    bool IsFloat() const { return type_ == varDouble; }
    bool IsNumeric() const { return IsOrdinal() || IsFloat(); }

    // Conversions; EVariantTypeCastError when the value does not convert, EVariantOverflowError
    // when it does not fit.
    Integer AsInteger() const;
    Int64 AsInt64() const;
    double AsDouble() const;
    bool AsBoolean() const;
    UnicodeString AsString() const;

    // The stored value as is (type checked by the caller).
    Int64 RawInt() const { return int_; }
    double RawDouble() const { return double_; }
    const UnicodeString& RawString() const { return str_; }

    friend Variant operator+(const Variant& a, const Variant& b);
    friend Variant operator-(const Variant& a, const Variant& b);
    friend Variant operator*(const Variant& a, const Variant& b);
    friend Variant operator/(const Variant& a, const Variant& b);
    friend Variant operator-(const Variant& a);
    // Bitwise on integers, logical when both are booleans.
    friend Variant operator&(const Variant& a, const Variant& b);
    friend Variant operator|(const Variant& a, const Variant& b);
    friend Variant operator^(const Variant& a, const Variant& b);
    friend Variant operator~(const Variant& a);

    friend bool operator==(const Variant& a, const Variant& b);
    friend bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }
    friend bool operator<(const Variant& a, const Variant& b);
    friend bool operator<=(const Variant& a, const Variant& b);
    friend bool operator>(const Variant& a, const Variant& b) { return b < a; }
    friend bool operator>=(const Variant& a, const Variant& b) { return b <= a; }

private:
    template <typename T> static constexpr TVarType IntType() {
        if constexpr (std::is_signed_v<T>)
            return sizeof(T) == 1   ? varShortInt
                   : sizeof(T) == 2 ? varSmallint
                   : sizeof(T) == 4 ? varInteger
                                    : varInt64;
        else
            return sizeof(T) == 1   ? varByte
                   : sizeof(T) == 2 ? varWord
                   : sizeof(T) == 4 ? varLongWord
                                    : varUInt64;
    }

    TVarType type_ = varEmpty;
    Int64 int_ = 0; // integers (UInt64 as its bits) and booleans (0/1)
    double double_ = 0;
    UnicodeString str_;
};

// Integer quotient and remainder (the "div" and "mod" of the platform's language).
Variant IntDiv(const Variant& a, const Variant& b);
Variant Mod(const Variant& a, const Variant& b);
// Three-way comparison; vrNotEqual when the values are not ordered (NaN).
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);

// The platform's helpers by their names.
inline const Variant Unassigned{};
inline TVarType VarType(const Variant& v) {
    return v.VarType();
}
inline bool VarIsEmpty(const Variant& v) {
    return v.IsEmpty();
}
inline bool VarIsStr(const Variant& v) {
    return v.IsString();
}
inline bool VarIsNumeric(const Variant& v) {
    return v.IsNumeric();
}
inline bool VarIsOrdinal(const Variant& v) {
    return v.IsOrdinal();
}
inline bool VarIsFloat(const Variant& v) {
    return v.IsFloat();
}
inline UnicodeString VarToStr(const Variant& v) {
    return v.AsString();
}
// The name of a variant type as the conversion errors show it ("UnicodeString", "Double").
UnicodeString VarTypeAsText(TVarType t);
