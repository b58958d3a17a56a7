#pragma once
// Integer and float conversion to and from text, as the platform's SysUtils has them.
// Parsing accepts leading blanks, a sign, decimal digits or hexadecimal after "$" or "0x"; the
// Try/Def forms never throw, the others raise EConvertError "'<text>' is not a valid ...".
// Floats read with the settings' decimal separator, optional exponent, no thousands separators.

#include "platform/rtl/FormatSettings.h"

#include <concepts>

UnicodeString IntToStr(Int64 value);
UnicodeString UIntToStr(UInt64 value);

// Uppercase hexadecimal with at least `digits` digits; negative values in two's complement of
// their own width (Integer: 8 digits, Int64: 16).
UnicodeString IntToHex(UInt64 bits, int digits);
template <std::integral T> UnicodeString IntToHex(T value, int digits = static_cast<int>(2 * sizeof(T))) {
    using U = std::make_unsigned_t<T>;
    return IntToHex(static_cast<UInt64>(static_cast<U>(value)), digits);
}

Integer StrToInt(UnicodeStringView s);
Integer StrToIntDef(UnicodeStringView s, Integer def);
bool TryStrToInt(UnicodeStringView s, Integer& value);
Int64 StrToInt64(UnicodeStringView s);
Int64 StrToInt64Def(UnicodeStringView s, Int64 def);
bool TryStrToInt64(UnicodeStringView s, Int64& value);
UInt64 StrToUInt64(UnicodeStringView s);
bool TryStrToUInt64(UnicodeStringView s, UInt64& value);

double StrToFloat(UnicodeStringView s);
double StrToFloat(UnicodeStringView s, const TFormatSettings& fs);
double StrToFloatDef(UnicodeStringView s, double def);
double StrToFloatDef(UnicodeStringView s, double def, const TFormatSettings& fs);
bool TryStrToFloat(UnicodeStringView s, double& value);
bool TryStrToFloat(UnicodeStringView s, double& value, const TFormatSettings& fs);

// The general float format: the shortest text that reads back to the same value, fixed up to 15
// integer digits and down to 0.0001, else "1.5E20" / "1E-5"; "NAN", "INF", "-INF".
UnicodeString FloatToStr(double value);
UnicodeString FloatToStr(double value, const TFormatSettings& fs);

// Pattern formatting: "0" digit, "#" optional digit, "." decimal separator, "," thousands
// grouping, "E+00"/"E-00" exponent, quoted literals, up to three sections "pos;neg;zero".
// Rounds half away from zero.
UnicodeString FormatFloat(UnicodeStringView pattern, double value);
UnicodeString FormatFloat(UnicodeStringView pattern, double value, const TFormatSettings& fs);

namespace rtl {
// True for the blanks the parsers skip (space, tab and other control characters).
inline bool IsBlank(WideChar c) {
    return c <= u' ';
}
} // namespace rtl
