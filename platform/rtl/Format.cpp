/*
 * Expands a format text against a list of typed arguments. Formatter walks the text once, copying
 * literal runs and handing each "%" to Spec, which reads the optional parts and the type letter,
 * has Convert render one argument, and pads the result. Widths, precisions and values given as
 * arguments are all drawn through one shared cursor, so the order in which Spec reads them fixes
 * which argument each gets. Failures leave as EConvertError, so a caller never sees half a result.
 */
#include "platform/rtl/Format.h"

#include "platform/rtl/FloatDigits.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// A null pointer formats as empty text.
TVarRec::TVarRec(const char* s) : value_(rtl::Utf8ToUtf16(s ? s : "")) {}
TVarRec::TVarRec(const std::string& s) : value_(rtl::Utf8ToUtf16(s)) {}

// The case numbers are positions in value_'s variant, and AsInt64 and AsString rely on the same
// positions, so reordering the alternatives means changing all three. Only the signed constructor
// sets narrow_; an unsigned 32-bit value reports UInt64.
TVarRec::Kind TVarRec::GetKind() const {
    switch (value_.index()) {
    case 0:
        return narrow_ ? Kind::Integer : Kind::Int64;
    case 1:
        return Kind::UInt64;
    case 2:
        return Kind::Float;
    // A borrowed view and an owned string are the same kind to callers; AsString hides the
    // difference.
    case 3:
    case 4:
        return Kind::String;
    default:
        return Kind::Pointer;
    }
}

// An unsigned value is passed bit for bit, so 2^64-1 comes out as -1 and the caller casts it back
// after checking GetKind. For a kind that is not an integer std::get throws
// std::bad_variant_access.
Int64 TVarRec::AsInt64() const {
    if (value_.index() == 1) return static_cast<Int64>(std::get<UInt64>(value_));
    return std::get<Int64>(value_);
}

// For an owned string the view points into this object and is valid only as long as it lives.
UnicodeStringView TVarRec::AsString() const {
    if (value_.index() == 3) return std::get<UnicodeStringView>(value_);
    return std::get<UnicodeString>(value_);
}

namespace {

constexpr int kMaxWidth = 4096;

// Holds a view, a span and a reference to its inputs and owns none of them, so it must not outlive
// the call that made it.
class Formatter {
public:
    Formatter(UnicodeStringView format, std::span<const TVarRec> args, const TFormatSettings& fs)
        : format_(format), args_(args), fs_(fs) {}

    UnicodeString Run() {
        UnicodeString out;
        out.reserve(format_.size() + 16);
        size_t i = 0;
        while (i < format_.size()) {
            const size_t pct = format_.find(u'%', i);
            if (pct == UnicodeStringView::npos) {
                out.append(format_.substr(i));
                break;
            }
            out.append(format_.substr(i, pct - i));
            i = pct + 1;
            // "%%" is settled here and takes no argument; Spec never sees it.
            if (i < format_.size() && format_[i] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            // Spec returns the index just past the type letter, so the loop always moves forward.
            i = Spec(i, out);
        }
        return out;
    }

private:
    [[noreturn]] void Invalid() const {
        throw EConvertError(u"Format '" + UnicodeString(format_) +
                            u"' invalid or incompatible with argument");
    }

    // The cursor carries on from wherever it was last set: with three arguments, "%1:s %s" prints
    // the second and then the third.
    const TVarRec& Next() {
        if (next_ >= args_.size())
            throw EConvertError(u"No argument for format '" + UnicodeString(format_) + u"'");
        return args_[next_++];
    }

    // A number or "*" at i; -1 when there is none.
    int Number(size_t& i) {
        if (i < format_.size() && format_[i] == u'*') {
            ++i;
            const TVarRec& a = Next();
            // Handled apart because AsInt64 would show values from 2^63 up as negative, and the
            // clamp below would turn them into -1 instead of the maximum.
            if (a.GetKind() == TVarRec::Kind::UInt64)
                return static_cast<int>(std::min<UInt64>(static_cast<UInt64>(a.AsInt64()), kMaxWidth));
            if (a.GetKind() != TVarRec::Kind::Integer && a.GetKind() != TVarRec::Kind::Int64) Invalid();
            // A negative argument becomes -1, the same as no number: as a width it pads nothing,
            // as a precision it ends up as 0, as an index it is refused.
            return static_cast<int>(std::clamp<Int64>(a.AsInt64(), -1, kMaxWidth));
        }
        if (i >= format_.size() || format_[i] < u'0' || format_[i] > u'9') return -1;
        int v = 0;
        // Cutting at each digit also keeps the sum within int: at most 4096 * 10 + 9 = 40969,
        // however long the digit run is.
        for (; i < format_.size() && format_[i] >= u'0' && format_[i] <= u'9'; ++i)
            v = std::min(v * 10 + (format_[i] - u'0'), kMaxWidth);
        return v;
    }

    size_t Spec(size_t i, UnicodeString& out) {
        // j looks ahead while i stays put, since only a following ":" tells an index from a width.
        // In "%2:5d" the 2 is an index; in "%5d" the 5 is read a second time below as the width.
        size_t j = i;
        const int first = Number(j);
        if (j < format_.size() && format_[j] == u':') {
            if (first < 0) Invalid();
            // Not checked here; an index past the last argument is caught by Next().
            next_ = static_cast<size_t>(first);
            i = j + 1;
        } else {
            // Not an index: read it again as the width (a "*" has taken its argument already).
            if (j > i && format_[i] == u'*') {
                // Gives the argument back so that the second reading takes the same one as the
                // width.
                --next_;
            }
        }
        bool left = false;
        if (i < format_.size() && format_[i] == u'-') {
            left = true;
            ++i;
        }
        const int width = Number(i);
        int precision = -1;
        if (i < format_.size() && format_[i] == u'.') {
            ++i;
            // -1 means no precision was written, while a bare "." as in "%.f" counts as precision
            // 0.
            precision = Number(i);
            if (precision < 0) precision = 0;
        }
        if (i >= format_.size()) Invalid();
        WideChar type = format_[i++];
        // Type letters ignore case; adding 32 maps ASCII capitals to small letters, so "%X" and
        // "%x" give the same text.
        if (type >= u'A' && type <= u'Z') type = static_cast<WideChar>(type + 32);
        // Taken after width and precision: "%*.*f" uses up the width, the precision and then the
        // value.
        UnicodeString text = Convert(type, precision, Next());
        // Width is a minimum; longer text is not cut.
        if (width > 0 && static_cast<int>(text.size()) < width) {
            const size_t pad = static_cast<size_t>(width) - text.size();
            if (left)
                text.append(pad, u' ');
            else
                text.insert(0, pad, u' ');
        }
        out += text;
        return i;
    }

    UnicodeString Convert(WideChar type, int precision, const TVarRec& a) {
        const TVarRec::Kind k = a.GetKind();
        const bool isInt =
            k == TVarRec::Kind::Integer || k == TVarRec::Kind::Int64 || k == TVarRec::Kind::UInt64;
        switch (type) {
        case u'd': {
            if (!isInt) Invalid();
            UnicodeString digits = k == TVarRec::Kind::UInt64 ? UIntToStr(static_cast<UInt64>(a.AsInt64()))
                                                              : IntToStr(a.AsInt64());
            // The sign comes off first so that the zeros go between it and the digits: -5 with
            // "%.3d" gives "-005".
            const bool negative = !digits.empty() && digits[0] == u'-';
            if (negative) digits.erase(0, 1);
            if (precision > static_cast<int>(digits.size()))
                digits.insert(0, precision - digits.size(), u'0');
            return negative ? u"-" + digits : digits;
        }
        case u'u': {
            if (!isInt) Invalid();
            UInt64 v = static_cast<UInt64>(a.AsInt64());
            // A narrow value was sign-extended to 64 bits when stored. Masking restores its 32-bit
            // pattern, so an int of -1 prints 4294967295 and not 18446744073709551615. The "x"
            // case does the same.
            if (k == TVarRec::Kind::Integer) v &= 0xFFFFFFFFu;
            UnicodeString digits = UIntToStr(v);
            if (precision > static_cast<int>(digits.size()))
                digits.insert(0, precision - digits.size(), u'0');
            return digits;
        }
        case u'x': {
            if (!isInt) Invalid();
            UInt64 v = static_cast<UInt64>(a.AsInt64());
            if (k == TVarRec::Kind::Integer) v &= 0xFFFFFFFFu;
            return IntToHex(v, std::max(precision, 0));
        }
        case u'p': {
            if (k != TVarRec::Kind::Pointer) Invalid();
            // Two hex digits for each byte of a pointer, so 16 on a 64-bit target.
            return IntToHex(static_cast<UInt64>(reinterpret_cast<std::uintptr_t>(a.AsPointer())),
                            static_cast<int>(2 * sizeof(void*)));
        }
        case u's': {
            if (k != TVarRec::Kind::String) Invalid();
            UnicodeStringView s = a.AsString();
            if (precision >= 0 && static_cast<size_t>(precision) < s.size()) s = s.substr(0, precision);
            return UnicodeString(s);
        }
        case u'f':
        case u'n':
        case u'e':
        case u'g': {
            // Integers are not converted: passing 1 where 1.0 is meant raises the error.
            if (k != TVarRec::Kind::Float) Invalid();
            return FloatText(type, precision, a.AsFloat());
        }
        default:
            Invalid();
        }
    }

    UnicodeString FloatText(WideChar type, int precision, double v) {
        // Precision plays no part for these texts, but Spec still pads them to the width.
        if (UnicodeString nf = rtl::detail::NonFiniteText(v); !nf.empty()) return nf;
        rtl::detail::DecimalDigits d = rtl::detail::FullDigits(v);
        if (type == u'f' || type == u'n') {
            const int decimals = precision < 0 ? 2 : std::min(precision, 18);
            rtl::detail::RoundDecimals(d, decimals);
            // The sign is decided after rounding, so -0.001 with two decimals prints "0.00" and
            // not "-0.00".
            UnicodeString text = d.negative && !d.IsZero() ? u"-" : u"";
            text += type == u'n'
                        ? rtl::detail::GroupThousands(rtl::detail::IntegerPart(d), fs_.ThousandSeparator)
                        : rtl::detail::Ascii(rtl::detail::IntegerPart(d));
            if (decimals > 0) {
                text += fs_.DecimalSeparator;
                text += rtl::detail::Ascii(rtl::detail::FractionPart(d, decimals));
            }
            return text;
        }
        if (type == u'g') {
            // One limit serves twice: as the number of significant digits kept and as the exponent
            // above which GeneralText leaves the fixed layout.
            rtl::detail::RoundSignificant(d, precision <= 0 ? 15 : std::min(precision, 17));
            return rtl::detail::GeneralText(d, precision <= 0 ? 15 : std::min(precision, 17),
                                            fs_.DecimalSeparator);
        }
        // e: one digit, the point, precision-1 digits, the exponent with sign and 3 digits.
        const int digits = precision <= 0 ? 15 : std::min(precision, 18);
        rtl::detail::RoundSignificant(d, digits);
        UnicodeString text = d.negative ? u"-" : u"";
        // The digits carry no trailing zeros, so they are filled up to the requested count: 1.5
        // with precision 4 has "15", becomes "1500" and prints "1.500E+000".
        const std::string mantissa =
            d.digits +
            std::string(static_cast<size_t>(digits) - std::min<size_t>(d.digits.size(), digits), '0');
        text += static_cast<WideChar>(d.IsZero() ? '0' : mantissa[0]);
        if (digits > 1) {
            text += fs_.DecimalSeparator;
            text += rtl::detail::Ascii(d.IsZero() ? std::string(static_cast<size_t>(digits - 1), '0')
                                                  : mantissa.substr(1, digits - 1));
        }
        // The digits stand for 0.ddd, and moving the point behind the first one lowers the
        // exponent by one: 1234 is 0.1234 * 10^4 and prints as 1.234E+003.
        const int exp10 = d.IsZero() ? 0 : d.exponent - 1;
        std::string e = std::to_string(std::abs(exp10));
        if (e.size() < 3) e.insert(0, 3 - e.size(), '0');
        text += exp10 < 0 ? u"E-" : u"E+";
        text += rtl::detail::Ascii(e);
        return text;
    }

    UnicodeStringView format_;
    std::span<const TVarRec> args_;
    const TFormatSettings& fs_;
    // Index of the next argument to take; an index prefix sets it, and Spec steps it back once
    // after a "*" read ahead.
    size_t next_ = 0;
};

} // namespace

UnicodeString Format(UnicodeStringView format, std::span<const TVarRec> args, const TFormatSettings& fs) {
    return Formatter(format, args, fs).Run();
}

UnicodeString Format(UnicodeStringView format, std::span<const TVarRec> args) {
    return Format(format, args, FormatSettings);
}
