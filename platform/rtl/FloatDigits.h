#pragma once
// Decimal digits of a double, shared by the float formatters (FloatToStr, Format, FormatFloat).
// Internal to the run-time library.

#include "platform/rtl/System.h"

#include <string>

namespace rtl::detail {

// value = 0.<digits> * 10^exponent; no digits means zero. Digits carry no trailing zeros.
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;

    bool IsZero() const { return digits.empty(); }
};

// The shortest digits that read back to the same double.
DecimalDigits ShortestDigits(double v);
// 17 significant digits: what the platform's formatters round from.
DecimalDigits FullDigits(double v);

// Rounding half away from zero on the digits, to n significant digits or n decimals.
void RoundSignificant(DecimalDigits& d, int n);
void RoundDecimals(DecimalDigits& d, int n);

// Integer part ("0" when below one) and exactly n decimals.
std::string IntegerPart(const DecimalDigits& d);
std::string FractionPart(const DecimalDigits& d, int n);

// "NAN", "INF", "-INF" for values that are not finite, else empty.
UnicodeString NonFiniteText(double v);

// The general layout: fixed unless the exponent is above maxExponent or the value is below 1e-4;
// the exponent written "E-5", "E20".
UnicodeString GeneralText(const DecimalDigits& d, int maxExponent, WideChar decimalSeparator);

// Inserts the separator between groups of three digits.
UnicodeString GroupThousands(const std::string& intDigits, WideChar separator);

inline UnicodeString Ascii(const std::string& s) {
    return UnicodeString(s.begin(), s.end());
}

} // namespace rtl::detail
