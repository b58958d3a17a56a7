/*
 * Converts integers and floats to and from text. Signed and unsigned integer parsing share
 * ParseInteger, which returns sign and magnitude separately so that each caller can apply the
 * limits of its own type. Float parsing checks the syntax itself, rewrites the text with a '.'
 * separator and leaves the arithmetic to from_chars. The StrTo and Def forms are thin wrappers
 * that turn a failed Try call into an exception or the default value.
 */
#include "platform/rtl/NumberConv.h"

#include "platform/rtl/FloatDigits.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

using rtl::detail::Ascii;

namespace {

// Integer text: blanks, sign, decimal or "$"/"0x" hexadecimal digits, nothing after.
// Hexadecimal may use the whole unsigned range of the type (it wraps, as the platform's does).
bool ParseInteger(UnicodeStringView s, UInt64 maxMagnitude, UInt64 hexMax, bool& negative, UInt64& magnitude,
                  bool& hex) {
    // The output magnitude is written only on success, while negative and hex may be set even when
    // parsing fails.
    size_t i = 0;
    while (i < s.size() && rtl::IsBlank(s[i]))
        ++i;
    negative = false;
    // The sign comes before the hexadecimal prefix, so "-$10" is accepted and "$-10" is not.
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
    hex = false;
    if (i < s.size() && s[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Rejects text with no digits: an empty string, "-", "$" or "0x".
    if (i >= s.size()) return false;
    UInt64 v = 0;
    const UInt64 limit = hex ? hexMax : maxMagnitude;
    const unsigned base = hex ? 16 : 10;
    for (; i < s.size(); ++i) {
        const WideChar c = s[i];
        unsigned digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        // Tests before multiplying, so v cannot wrap. With limit 2147483648 and v = 214748364,
        // digit 8 passes since (limit - 8) / 10 is 214748364, but digit 9 gives 214748363 and
        // fails.
        if (v > (limit - digit) / base) return false;
        v = v * base + digit;
    }
    magnitude = v;
    return true;
}

template <typename T> bool TryParseSigned(UnicodeStringView s, T& value) {
    using U = std::make_unsigned_t<T>;
    bool negative, hex;
    UInt64 m;
    // Decimal text may reach maxPos + 1 because the lowest value has that magnitude: 2147483648 is
    // valid for a 32-bit type only with a minus sign, and the check after the hexadecimal branch
    // refuses it without one.
    const UInt64 maxPos = static_cast<UInt64>(std::numeric_limits<T>::max());
    if (!ParseInteger(s, maxPos + 1, std::numeric_limits<U>::max(), negative, m, hex)) return false;
    if (hex) {
        const U bits = static_cast<U>(m);
        // The bits are reinterpreted as signed, so for Integer both "$FFFFFFFF" and "-$1" give -1.
        value = negative ? static_cast<T>(U(0) - bits) : static_cast<T>(bits);
        return true;
    }
    if (!negative && m > maxPos) return false;
    // Negating in the unsigned type avoids signed overflow for the lowest value.
    value = negative ? static_cast<T>(U(0) - static_cast<U>(m)) : static_cast<T>(m);
    return true;
}

[[noreturn]] void InvalidInteger(UnicodeStringView s) {
    throw EConvertError(u"'" + UnicodeString(s) + u"' is not a valid integer value");
}

[[noreturn]] void InvalidFloat(UnicodeStringView s) {
    throw EConvertError(u"'" + UnicodeString(s) + u"' is not a valid floating point value");
}

// Only the text is folded to upper case, so word must be given in upper case. The final length
// test keeps "INFO" from matching "INF".
bool SameAsciiNoCase(UnicodeStringView s, const char* word) {
    size_t i = 0;
    for (; word[i]; ++i) {
        if (i >= s.size()) return false;
        WideChar c = s[i];
        if (c >= u'a' && c <= u'z') c = static_cast<WideChar>(c - 32);
        if (c != static_cast<WideChar>(word[i])) return false;
    }
    return i == s.size();
}

// Rough power of ten of a number text "ddd.ddde±xx": positive for values of at least 1 (only
// its sign matters: it tells overflow from underflow).
long DecimalMagnitude(const std::string& a) {
    size_t i = a[0] == '+' ? 1 : 0;
    long intDigits = 0, fracZeros = 0;
    bool seen = false, inFraction = false;
    for (; i < a.size() && a[i] != 'e'; ++i) {
        if (a[i] == '.') {
            inFraction = true;
        } else if (!inFraction) {
            // Leading zeros do not count, but zeros after the first nonzero digit do: "0070"
            // counts 2.
            if (seen || a[i] != '0') ++intDigits, seen = true;
        } else if (!seen) {
            if (a[i] == '0')
                ++fracZeros;
            else
                seen = true;
        }
    }
    // A mantissa of zeros has no magnitude, whatever its exponent.
    if (!seen) return 0;
    long exp = 0;
    if (i + 1 < a.size()) {
        const bool neg = a[i + 1] == '-';
        // The exponent is capped at 100000 on each step, so a very long run of exponent digits
        // cannot overflow.
        for (size_t j = i + 1 + (a[i + 1] == '-' || a[i + 1] == '+'); j < a.size(); ++j)
            exp = std::min(exp * 10 + (a[j] - '0'), 100000L);
        if (neg) exp = -exp;
    }
    // "123e400" gives 3 + 400 = 403, and "0.001e-400" gives -2 - 400 = -402.
    return (intDigits > 0 ? intDigits : -fracZeros) + exp;
}

} // namespace

UnicodeString IntToStr(Int64 value) {
    return Ascii(std::to_string(value));
}

UnicodeString UIntToStr(UInt64 value) {
    return Ascii(std::to_string(value));
}

UnicodeString IntToHex(UInt64 bits, int digits) {
    // 64 bits need at most 16 hexadecimal digits, and to_chars writes no terminator, hence the
    // explicit end pointer.
    char buf[17];
    auto r = std::to_chars(buf, buf + sizeof buf, bits, 16);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c >= 'a') c = static_cast<char>(c - 32);
    // Limits the zero padding only; a value with more digits than requested is still written in
    // full, and a negative count adds nothing.
    if (digits > 32) digits = 32;
    if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
    return Ascii(s);
}

bool TryStrToInt(UnicodeStringView s, Integer& value) {
    return TryParseSigned(s, value);
}
bool TryStrToInt64(UnicodeStringView s, Int64& value) {
    return TryParseSigned(s, value);
}

bool TryStrToUInt64(UnicodeStringView s, UInt64& value) {
    bool negative, hex;
    UInt64 m;
    const UInt64 max = std::numeric_limits<UInt64>::max();
    // A minus sign is tolerated on zero alone: "-0" reads as 0, "-1" fails.
    if (!ParseInteger(s, max, max, negative, m, hex) || (negative && m != 0)) return false;
    value = m;
    return true;
}

Integer StrToInt(UnicodeStringView s) {
    Integer v;
    // InvalidInteger does not return, so v is read only after a successful parse has set it.
    if (!TryStrToInt(s, v)) InvalidInteger(s);
    return v;
}

Integer StrToIntDef(UnicodeStringView s, Integer def) {
    Integer v;
    // Malformed text and out-of-range numbers both yield def.
    return TryStrToInt(s, v) ? v : def;
}

Int64 StrToInt64(UnicodeStringView s) {
    Int64 v;
    if (!TryStrToInt64(s, v)) InvalidInteger(s);
    return v;
}

Int64 StrToInt64Def(UnicodeStringView s, Int64 def) {
    Int64 v;
    return TryStrToInt64(s, v) ? v : def;
}

UInt64 StrToUInt64(UnicodeStringView s) {
    UInt64 v;
    if (!TryStrToUInt64(s, v)) InvalidInteger(s);
    return v;
}

bool TryStrToFloat(UnicodeStringView s, double& value, const TFormatSettings& fs) {
    size_t b = 0, e = s.size();
    while (b < e && rtl::IsBlank(s[b]))
        ++b;
    // Trailing blanks are accepted here, while the integer parser rejects them.
    while (e > b && rtl::IsBlank(s[e - 1]))
        --e;
    UnicodeStringView t = s.substr(b, e - b);
    bool negative = false;
    UnicodeStringView body = t;
    if (!body.empty() && (body[0] == u'-' || body[0] == u'+')) {
        // The sign is kept apart and applied at the end, which also makes "-0" read as negative
        // zero.
        negative = body[0] == u'-';
        body.remove_prefix(1);
    }
    if (SameAsciiNoCase(body, "INF")) {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    // A sign before NAN is accepted but has no effect.
    if (SameAsciiNoCase(body, "NAN")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    // Rebuild as ASCII for from_chars: digits, one separator, optional exponent.
    std::string ascii;
    ascii.reserve(body.size());
    size_t i = 0;
    int mantissaDigits = 0;
    for (; i < body.size() && body[i] >= u'0' && body[i] <= u'9'; ++i, ++mantissaDigits)
        ascii += char(body[i]);
    // Only the configured separator is recognized. With ',' the text "1,5" becomes "1.5", while
    // "1.5" stops at the dot and is refused by the end-of-text check.
    if (i < body.size() && body[i] == fs.DecimalSeparator) {
        ascii += '.';
        for (++i; i < body.size() && body[i] >= u'0' && body[i] <= u'9'; ++i, ++mantissaDigits)
            ascii += char(body[i]);
    }
    // One digit on either side of the separator is enough: "5." and ".5" pass, a lone separator
    // does not.
    if (mantissaDigits == 0) return false;
    if (i < body.size() && (body[i] == u'e' || body[i] == u'E')) {
        ascii += 'e';
        ++i;
        if (i < body.size() && (body[i] == u'-' || body[i] == u'+')) ascii += char(body[i++]);
        int expDigits = 0;
        for (; i < body.size() && body[i] >= u'0' && body[i] <= u'9'; ++i, ++expDigits)
            ascii += char(body[i]);
        // An exponent mark must be followed by digits, so "1e" and "1e+" fail.
        if (expDigits == 0) return false;
    }
    if (i != body.size()) return false;
    double v = 0;
    const char* first = ascii.data();
    if (ascii[0] == '+') ++first;
    auto r = std::from_chars(first, ascii.data() + ascii.size(), v);
    // from_chars reports the same error for both directions and leaves v unchanged. "1E400" has
    // magnitude 401 and fails; "1E-400" has -399 and becomes zero.
    if (r.ec == std::errc::result_out_of_range) {
        // Too small underflows to zero; too large does not convert.
        if (DecimalMagnitude(ascii) > 0) return false;
        v = 0;
    } else if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size()) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

// Uses the global FormatSettings as it is at the time of the call, as do the other overloads
// without a settings argument.
bool TryStrToFloat(UnicodeStringView s, double& value) {
    return TryStrToFloat(s, value, FormatSettings);
}

double StrToFloat(UnicodeStringView s, const TFormatSettings& fs) {
    double v;
    if (!TryStrToFloat(s, v, fs)) InvalidFloat(s);
    return v;
}

double StrToFloat(UnicodeStringView s) {
    return StrToFloat(s, FormatSettings);
}

double StrToFloatDef(UnicodeStringView s, double def, const TFormatSettings& fs) {
    double v;
    return TryStrToFloat(s, v, fs) ? v : def;
}

double StrToFloatDef(UnicodeStringView s, double def) {
    return StrToFloatDef(s, def, FormatSettings);
}

UnicodeString FloatToStr(double value, const TFormatSettings& fs) {
    // Digits are generated only when NonFiniteText returns an empty string.
    if (UnicodeString nf = rtl::detail::NonFiniteText(value); !nf.empty()) return nf;
    return rtl::detail::GeneralText(rtl::detail::ShortestDigits(value), 15, fs.DecimalSeparator);
}

UnicodeString FloatToStr(double value) {
    return FloatToStr(value, FormatSettings);
}
