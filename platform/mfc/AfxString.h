#pragma once
// CString: UTF-16 text (a character outside the basic plane counts as two units, as positions,
// lengths and buffer sizes do everywhere in the class library), and CStringA, bytes in a code
// page. Positions out of range are clamped where the class library clamps (Left, Mid, Right,
// Insert, Delete) and give -1 where it searches.
//
// Format and AppendFormat take a typed argument list instead of C varargs: %s %c %d %i %u %x %X
// %o %f %e %E %g %G %p %% with the flags - + space # 0, a width and a precision (numbers or '*'),
// and the length modifiers h, l, ll, I64, I32 (accepted and, but for h with s, without effect).
// %s takes a UTF-16 text (CString or const char16_t*), %hs and %S a byte text read as UTF-8.
// An argument of the wrong kind, or too few, throws CInvalidArgException (by pointer) instead
// of reading garbage.
//
// Threading: a CString is a value; one object is used by one thread at a time.

#include "platform/mfc/AfxCore.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace mfc {

// One argument of Format, as its kind and value.
struct FormatArg {
    enum Kind { None, Signed, Unsigned, Real, Text, Bytes, Char, Pointer } kind = None;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;
    const char16_t* text = nullptr;
    std::size_t length = 0;
    const char* bytes = nullptr;
    const void* p = nullptr;
};

template <class T> FormatArg MakeFormatArg(const T& v) {
    FormatArg a;
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        a.kind = FormatArg::Signed;
        a.i = v ? 1 : 0;
    } else if constexpr (std::is_same_v<U, char16_t> || std::is_same_v<U, char> ||
                         std::is_same_v<U, wchar_t> || std::is_same_v<U, char32_t>) {
        a.kind = FormatArg::Char;
        a.u = static_cast<unsigned long long>(v);
    } else if constexpr (std::is_enum_v<U>) {
        a.kind = FormatArg::Signed;
        a.i = static_cast<long long>(v);
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        a.kind = FormatArg::Signed;
        a.i = v;
    } else if constexpr (std::is_integral_v<U>) {
        a.kind = FormatArg::Unsigned;
        a.u = v;
    } else if constexpr (std::is_floating_point_v<U>) {
        a.kind = FormatArg::Real;
        a.d = double(v);
    } else if constexpr (std::is_convertible_v<const U&, const char16_t*>) {
        a.kind = FormatArg::Text;
        a.text = v;
        a.length = a.text ? std::char_traits<char16_t>::length(a.text) : 0;
    } else if constexpr (std::is_convertible_v<const U&, std::u16string_view>) {
        const std::u16string_view s = v;
        a.kind = FormatArg::Text;
        a.text = s.data();
        a.length = s.size();
    } else if constexpr (std::is_convertible_v<const U&, const char*>) {
        a.kind = FormatArg::Bytes;
        a.bytes = v;
    } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
        a.kind = FormatArg::Pointer;
        a.p = v;
    } else {
        static_assert(sizeof(T) == 0, "no Format argument of this type");
    }
    return a;
}

// Formats into out; throws CInvalidArgException* for a wrong or missing argument.
void FormatInto(std::u16string& out, const char16_t* format, const FormatArg* args, std::size_t count);

} // namespace mfc

class CString {
public:
    CString() = default;
    CString(const char16_t* s) : s_(s ? s : u"") {}
    CString(const char16_t* s, int length)
        : s_(s ? std::u16string(s, std::size_t(length > 0 ? length : 0)) : u"") {}
    CString(char16_t ch, int repeat = 1) : s_(std::size_t(repeat > 0 ? repeat : 0), ch) {}
    CString(std::u16string s) : s_(std::move(s)) {}
    CString(std::u16string_view s) : s_(s) {}

    operator const char16_t*() const { return s_.c_str(); }
    operator std::u16string_view() const { return s_; }
    const std::u16string& Str() const { return s_; }

    int GetLength() const { return int(s_.size()); }
    BOOL IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    // A bad index throws CInvalidArgException.
    char16_t GetAt(int index) const;
    void SetAt(int index, char16_t ch);
    char16_t operator[](int index) const { return GetAt(index); }

    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char16_t* set) const;
    CString SpanExcluding(const char16_t* set) const;

    int Find(char16_t ch, int start = 0) const;
    int Find(const char16_t* sub, int start = 0) const;
    int ReverseFind(char16_t ch) const;
    int FindOneOf(const char16_t* set) const;

    // The number of replacements; an empty old text replaces nothing.
    int Replace(char16_t oldCh, char16_t newCh);
    int Replace(const char16_t* oldText, const char16_t* newText);
    int Remove(char16_t ch);
    // The new length.
    int Insert(int index, char16_t ch);
    int Insert(int index, const char16_t* text);
    int Delete(int index, int count = 1);

    // White space: the ASCII blanks and controls (tab, LF, VT, FF, CR) and U+3000.
    CString& Trim();
    CString& Trim(char16_t ch);
    CString& Trim(const char16_t* set);
    CString& TrimLeft();
    CString& TrimLeft(char16_t ch);
    CString& TrimLeft(const char16_t* set);
    CString& TrimRight();
    CString& TrimRight(char16_t ch);
    CString& TrimRight(const char16_t* set);

    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    // Ordinal; ordinal after lower-casing each unit; the user's locale.
    int Compare(const char16_t* other) const;
    int CompareNoCase(const char16_t* other) const;
    int Collate(const char16_t* other) const;

    template <class... Args> void Format(const char16_t* format, const Args&... args) {
        std::u16string out;
        const mfc::FormatArg list[] = {mfc::MakeFormatArg(args)..., mfc::FormatArg{}};
        mfc::FormatInto(out, format, list, sizeof...(Args));
        s_ = std::move(out);
    }
    template <class... Args> void AppendFormat(const char16_t* format, const Args&... args) {
        const mfc::FormatArg list[] = {mfc::MakeFormatArg(args)..., mfc::FormatArg{}};
        mfc::FormatInto(s_, format, list, sizeof...(Args));
    }

    // The string of the id in the current resource module (AfxGetResourceHandle).
    BOOL LoadString(UINT id);

    // A buffer of at least minLength units (and the terminator) with the text in it; the
    // length is fixed again by ReleaseBuffer (-1: up to the first terminator).
    char16_t* GetBuffer(int minLength = 0);
    char16_t* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    // The next token after `start` (updated; -1 once no token is left, with an empty result).
    CString Tokenize(const char16_t* separators, int& start) const;

    CString& operator=(const char16_t* s) {
        s_ = s ? s : u"";
        return *this;
    }
    CString& operator=(char16_t ch) {
        s_.assign(1, ch);
        return *this;
    }
    CString& operator+=(const CString& s) {
        s_ += s.s_;
        return *this;
    }
    CString& operator+=(const char16_t* s) {
        if (s) s_ += s;
        return *this;
    }
    CString& operator+=(char16_t ch) {
        s_ += ch;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
    friend CString operator+(const CString& a, const char16_t* b) { return CString(a.s_ + (b ? b : u"")); }
    friend CString operator+(const char16_t* a, const CString& b) { return CString((a ? a : u"") + b.s_); }
    friend CString operator+(const CString& a, char16_t b) { return CString(a.s_ + b); }
    friend CString operator+(char16_t a, const CString& b) { return CString(a + b.s_); }
    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    friend bool operator==(const CString& a, const char16_t* b) { return a.s_ == (b ? b : u""); }
    friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

private:
    std::u16string s_;
};

template <> struct std::hash<CString> {
    std::size_t operator()(const CString& s) const noexcept { return std::hash<std::u16string>()(s.Str()); }
};

// Bytes with the code page they are in (CP_ACP: the system's ANSI code page).
class CStringA {
public:
    CStringA() = default;
    CStringA(const char* s, UINT codePage = 0) : s_(s ? s : ""), codePage_(codePage) {}
    CStringA(std::string s, UINT codePage = 0) : s_(std::move(s)), codePage_(codePage) {}
    // The text encoded in the code page (characters it cannot hold become '?').
    CStringA(const CString& text, UINT codePage = 0);

    operator const char*() const { return s_.c_str(); }
    const std::string& Bytes() const { return s_; }
    UINT CodePage() const { return codePage_; }
    int GetLength() const { return int(s_.size()); }
    BOOL IsEmpty() const { return s_.empty(); }
    // The text the bytes stand for.
    CString Decoded() const;

private:
    std::string s_;
    UINT codePage_ = 0;
};
