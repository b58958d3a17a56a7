/*
 * Turns doubles into decimal digit strings, rounds them in decimal and lays them out as text. A
 * DecimalDigits reads as 0.DIGITS times ten to the exponent, so 12.5 is "125" with exponent 2 and
 * 0.05 is "5" with exponent -1. A number is first split by ShortestDigits or FullDigits, may then
 * be rounded in place, and is finally passed to the text functions. Those do not round, so any
 * rounding must come first.
 */
#include "platform/rtl/FloatDigits.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace rtl::detail {

namespace {

// Parses "d.ddde±xx" as to_chars writes it.
DecimalDigits FromScientific(const char* first, const char* last, bool negative) {
    DecimalDigits d;
    d.negative = negative;
    const char* p = first;
    for (; p != last && *p != 'e'; ++p)
        if (*p != '.') d.digits += *p;
    int exp10 = 0;
    // from_chars accepts a minus but not a plus, so a plus is stepped over.
    if (p != last) std::from_chars(p + 1 + (p[1] == '+'), last, exp10);
    // Scientific form has one digit before the point and this form has none, hence the extra one.
    d.exponent = exp10 + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty()) d = DecimalDigits{};
    return d;
}

void StripZeros(DecimalDigits& d) {
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty()) d = DecimalDigits{};
}

// Keeps the first `keep` digits, rounding half away from zero on the rest.
void RoundAt(DecimalDigits& d, int keep) {
    // Keeping at least as many digits as exist changes nothing; missing places are padded when the
    // text is built.
    if (d.IsZero() || keep >= static_cast<int>(d.digits.size())) return;
    // The cut lies above the first digit's place, so the value is under half a unit: 0.09 to no
    // decimals is zero.
    if (keep < 0) {
        d = DecimalDigits{};
        return;
    }
    const bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    // A carry runs left through nines. 9.96 to one decimal keeps "99", turns it into "00", gains a
    // leading 1 and exponent 2, and is stripped to "1", which is 10. With keep 0 the string is
    // empty, so 0.6 becomes "1" with exponent 1.
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[i] == '9')
            d.digits[i--] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        }
    }
    StripZeros(d);
}

} // namespace

// Gives the fewest digits that read back as the same double, so 0.1 is just "1". Zero and
// non-finite values return a default object; NonFiniteText covers the latter.
DecimalDigits ShortestDigits(double v) {
    if (v == 0 || !std::isfinite(v)) return {};
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    return FromScientific(buf, r.ptr, v < 0);
}

// Gives 17 significant digits, closer to the stored binary value, which can change later rounding:
// 1.005 is 1.0049999999999999 here and rounds to 1.00, while its shortest digits round to 1.01.
DecimalDigits FullDigits(double v) {
    if (v == 0 || !std::isfinite(v)) return {};
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 16);
    return FromScientific(buf, r.ptr, v < 0);
}

void RoundSignificant(DecimalDigits& d, int n) {
    RoundAt(d, n);
}

void RoundDecimals(DecimalDigits& d, int n) {
    // The exponent is the number of digits before the point, so adding n gives the digits to keep.
    RoundAt(d, d.exponent + n);
}

std::string IntegerPart(const DecimalDigits& d) {
    if (d.exponent <= 0 || d.IsZero()) return "0";
    std::string s = d.digits.substr(0, static_cast<size_t>(d.exponent));
    // Restores the zeros stripped from round numbers: "15" with exponent 4 becomes "1500".
    s.append(static_cast<size_t>(d.exponent) - s.size(), '0');
    return s;
}

std::string FractionPart(const DecimalDigits& d, int n) {
    std::string s(static_cast<size_t>(n), '0');
    for (int i = 0; i < n; ++i) {
        // A negative index is a zero between the point and the first digit: "5" with exponent -1
        // and n 2 gives "05". Digits beyond n are dropped, and n must not be negative.
        const int idx = d.exponent + i;
        if (idx >= 0 && idx < static_cast<int>(d.digits.size())) s[i] = d.digits[idx];
    }
    return s;
}

UnicodeString NonFiniteText(double v) {
    if (std::isnan(v)) return u"NAN";
    if (std::isinf(v)) return v < 0 ? u"-INF" : u"INF";
    // Empty text tells the caller that the number is finite.
    return {};
}

UnicodeString GeneralText(const DecimalDigits& d, int maxExponent, WideChar decimalSeparator) {
    if (d.IsZero()) return u"0";
    UnicodeString out = d.negative ? u"-" : u"";
    const int n = static_cast<int>(d.digits.size());
    // Small values stay plain down to 0.0001, which has exponent -3; 0.00001 becomes "1E-5".
    if (d.exponent > maxExponent || d.exponent < -3) {
        out += static_cast<WideChar>(d.digits[0]);
        if (n > 1) {
            out += decimalSeparator;
            out += Ascii(d.digits.substr(1));
        }
        out += u'E';
        out += Ascii(std::to_string(d.exponent - 1));
        return out;
    }
    out += Ascii(IntegerPart(d));
    const int decimals = n - d.exponent;
    if (decimals > 0) {
        out += decimalSeparator;
        out += Ascii(FractionPart(d, decimals));
    }
    return out;
}

UnicodeString GroupThousands(const std::string& intDigits, WideChar separator) {
    UnicodeString out;
    const size_t n = intDigits.size();
    for (size_t i = 0; i < n; ++i) {
        // A separator goes in where the digits left are a multiple of three, giving 1,234,567 with
        // a comma. The input must be digits only, since a sign would be counted as one.
        if (i > 0 && (n - i) % 3 == 0) out += separator;
        out += static_cast<WideChar>(intDigits[i]);
    }
    return out;
}

} // namespace rtl::detail
