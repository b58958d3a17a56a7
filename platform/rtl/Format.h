#pragma once
// Format: the platform's printf-like formatting with a typed argument list, e.g.
//   Format(u"%d: %s", {42, u"x"})
// Specifiers: "%" [index ":"] ["-"] [width] ["." precision] type, where index, width and
// precision may be "*" (taken from the next argument) and type is one of
//   d  signed decimal (precision: minimum digits)      u  unsigned decimal
//   x  uppercase hexadecimal (precision: min digits)  s  text (precision: maximum characters)
//   f  fixed (precision: decimals, default 2)          n  fixed with thousands separators
//   e  scientific "d.dddE+ddd" (precision: digits, default 15)
//   g  general (precision: significant digits, default 15)   p  pointer   %% a percent sign.
// An argument of the wrong kind, a missing argument or a bad specifier raises EConvertError.
// Widths and precisions above 4096 are cut to 4096 (format texts come from language files too).

#include "platform/rtl/FormatSettings.h"

#include <concepts>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

// One argument of Format.
class TVarRec {
public:
    enum class Kind { Integer, Int64, UInt64, Float, String, Pointer };

    template <std::signed_integral T>
    requires(!std::same_as<T, char>) TVarRec(T v) : value_(static_cast<Int64>(v)), narrow_(sizeof(T) <= 4) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char16_t> && !std::same_as<T, char>) TVarRec(T v)
        : value_(static_cast<UInt64>(v)) {}
    template <typename T>
    requires std::is_enum_v<T> TVarRec(T v) : TVarRec(static_cast<std::underlying_type_t<T>>(v)) {}
    TVarRec(bool) = delete; // the platform formats no booleans; convert explicitly
    TVarRec(double v) : value_(v) {}
    TVarRec(float v) : value_(static_cast<double>(v)) {}
    TVarRec(char16_t c) : value_(UnicodeString(1, c)) {}
    TVarRec(char c) : value_(UnicodeString(1, static_cast<char16_t>(static_cast<unsigned char>(c)))) {}
    TVarRec(const char16_t* s) : value_(UnicodeStringView(s ? s : u"")) {}
    TVarRec(UnicodeStringView s) : value_(s) {}
    TVarRec(const UnicodeString& s) : value_(UnicodeStringView(s)) {}
    TVarRec(UnicodeString&& s) : value_(std::move(s)) {}
    // UTF-8 text (converted).
    TVarRec(const char* s);
    TVarRec(const std::string& s);
    TVarRec(const void* p) : value_(p) {}

    Kind GetKind() const;
    // The integer kinds: value as signed 64-bit, and whether it came from a 32-bit type.
    Int64 AsInt64() const;
    bool IsNarrow() const { return narrow_; }
    double AsFloat() const { return std::get<double>(value_); }
    UnicodeStringView AsString() const;
    const void* AsPointer() const { return std::get<const void*>(value_); }

private:
    std::variant<Int64, UInt64, double, UnicodeStringView, UnicodeString, const void*> value_;
    bool narrow_ = false;
};

UnicodeString Format(UnicodeStringView format, std::span<const TVarRec> args);
UnicodeString Format(UnicodeStringView format, std::span<const TVarRec> args, const TFormatSettings& fs);
inline UnicodeString Format(UnicodeStringView format, std::initializer_list<TVarRec> args) {
    return Format(format, std::span<const TVarRec>(args.begin(), args.size()));
}
inline UnicodeString Format(UnicodeStringView format, std::initializer_list<TVarRec> args,
                            const TFormatSettings& fs) {
    return Format(format, std::span<const TVarRec>(args.begin(), args.size()), fs);
}
