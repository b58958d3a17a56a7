/*
 * Most edits here change the string's single UTF-16 buffer in place, while the extracting methods
 * copy a clamped range into a new string. Shared predicates and small templates carry the
 * trimming, spanning and tokenizing, so a null set behaves as an empty one throughout. Formatting
 * is a separate one-pass parser: it reads a specification, takes the typed arguments it needs in
 * order, and hands text to padding and numbers to the C library. A mismatch between format and
 * arguments ends in one exception instead of a guess. GetBuffer and ReleaseBuffer work as a pair,
 * because the length in between is that of the buffer and not of the text.
 */
#include "platform/mfc/AfxString.h"

#include "platform/mfc/AfxModule.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinResources.h"

#include <algorithm>
#include <cstdio>

namespace {

using Units = std::u16string;

std::size_t Len(const char16_t* s) {
    return s ? std::char_traits<char16_t>::length(s) : 0;
}

bool IsWhite(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == u'\x3000';
}

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Counts the units to drop first and erases them in one call, so the remaining text is shifted
// down once.
template <class Pred> void TrimLeftIf(Units& s, Pred drop) {
    std::size_t i = 0;
    while (i < s.size() && drop(s[i]))
        ++i;
    s.erase(0, i);
}
template <class Pred> void TrimRightIf(Units& s, Pred drop) {
    std::size_t n = s.size();
    while (n > 0 && drop(s[n - 1]))
        --n;
    s.resize(n);
}
// The predicate keeps only a view of the set, so the caller's text must outlive it. A null set
// matches no unit.
auto InSet(const char16_t* set) {
    const std::u16string_view v(set ? set : u"");
    return [v](char16_t c) { return v.find(c) != std::u16string_view::npos; };
}

} // namespace

// An index equal to the length is refused too, so the terminator cannot be read this way.
char16_t CString::GetAt(int index) const {
    if (index < 0 || index >= GetLength()) AfxThrowInvalidArgException();
    return s_[std::size_t(index)];
}

void CString::SetAt(int index, char16_t ch) {
    if (index < 0 || index >= GetLength()) AfxThrowInvalidArgException();
    s_[std::size_t(index)] = ch;
}

CString CString::Left(int count) const {
    return CString(s_.substr(0, std::size_t(Clamp(count, 0, GetLength()))));
}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

// The start is clamped first and the count then against what is left of it, which avoids adding
// two caller-supplied numbers that might overflow. For "hello", Mid(3, 10) becomes first 3 and
// count 2 and gives "lo"; a negative start becomes 0 without shortening the count.
CString CString::Mid(int first, int count) const {
    first = Clamp(first, 0, GetLength());
    count = Clamp(count, 0, GetLength() - first);
    return CString(s_.substr(std::size_t(first), std::size_t(count)));
}

CString CString::Right(int count) const {
    count = Clamp(count, 0, GetLength());
    return CString(s_.substr(s_.size() - std::size_t(count)));
}

CString CString::SpanIncluding(const char16_t* set) const {
    const auto in = InSet(set);
    std::size_t n = 0;
    while (n < s_.size() && in(s_[n]))
        ++n;
    return CString(s_.substr(0, n));
}

// With a null or empty set nothing stops the scan and the whole text is returned, where
// SpanIncluding returns an empty one.
CString CString::SpanExcluding(const char16_t* set) const {
    const auto in = InSet(set);
    std::size_t n = 0;
    while (n < s_.size() && !in(s_[n]))
        ++n;
    return CString(s_.substr(0, n));
}

int CString::Find(char16_t ch, int start) const {
    if (start < 0 || start >= GetLength()) return -1;
    const auto at = s_.find(ch, std::size_t(start));
    return at == Units::npos ? -1 : int(at);
}

// Unlike the search for a single unit, a start equal to the length is accepted here, so an empty
// text is found at the very end.
int CString::Find(const char16_t* sub, int start) const {
    if (!sub || start < 0 || start > GetLength()) return -1;
    const auto at = s_.find(sub, std::size_t(start));
    return at == Units::npos ? -1 : int(at);
}

int CString::ReverseFind(char16_t ch) const {
    const auto at = s_.rfind(ch);
    return at == Units::npos ? -1 : int(at);
}

int CString::FindOneOf(const char16_t* set) const {
    if (!set || !*set) return -1;
    const auto at = s_.find_first_of(set);
    return at == Units::npos ? -1 : int(at);
}

int CString::Replace(char16_t oldCh, char16_t newCh) {
    int n = 0;
    for (char16_t& c : s_)
        if (c == oldCh) {
            c = newCh;
            ++n;
        }
    return n;
}

// Builds the result beside the original and moves it in last, so both arguments may point into
// this string. Matches do not overlap and inserted text is not searched again: replacing "aa" by
// "b" in "aaa" gives "ba" and returns 1.
int CString::Replace(const char16_t* oldText, const char16_t* newText) {
    const std::size_t oldLen = Len(oldText);
    if (oldLen == 0) return 0;
    const std::u16string_view with(newText ? newText : u"");
    Units out;
    int n = 0;
    std::size_t pos = 0;
    for (std::size_t at; (at = s_.find(oldText, pos, oldLen)) != Units::npos; pos = at + oldLen, ++n)
        out.append(s_, pos, at - pos).append(with);
    out.append(s_, pos, Units::npos);
    s_ = std::move(out);
    return n;
}

int CString::Remove(char16_t ch) {
    const auto before = s_.size();
    std::erase(s_, ch);
    return int(before - s_.size());
}

int CString::Insert(int index, char16_t ch) {
    s_.insert(std::size_t(Clamp(index, 0, GetLength())), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char16_t* text) {
    if (text) s_.insert(std::size_t(Clamp(index, 0, GetLength())), text);
    return GetLength();
}

// A negative index becomes 0 with the count unchanged, so Delete(-2, 3) removes the first three
// units. A count beyond the end is cut by erase itself, but an index beyond the end must be kept
// from it, since erase would throw.
int CString::Delete(int index, int count) {
    if (index < 0) index = 0;
    if (count > 0 && index < GetLength()) s_.erase(std::size_t(index), std::size_t(count));
    return GetLength();
}

// Trimming the right end first leaves fewer units to move when the left end is erased.
CString& CString::Trim() {
    return TrimRight().TrimLeft();
}
CString& CString::Trim(char16_t ch) {
    return TrimRight(ch).TrimLeft(ch);
}
CString& CString::Trim(const char16_t* set) {
    return TrimRight(set).TrimLeft(set);
}
CString& CString::TrimLeft() {
    TrimLeftIf(s_, IsWhite);
    return *this;
}
CString& CString::TrimLeft(char16_t ch) {
    TrimLeftIf(s_, [ch](char16_t c) { return c == ch; });
    return *this;
}
CString& CString::TrimLeft(const char16_t* set) {
    TrimLeftIf(s_, InSet(set));
    return *this;
}
CString& CString::TrimRight() {
    TrimRightIf(s_, IsWhite);
    return *this;
}
CString& CString::TrimRight(char16_t ch) {
    TrimRightIf(s_, [ch](char16_t c) { return c == ch; });
    return *this;
}
CString& CString::TrimRight(const char16_t* set) {
    TrimRightIf(s_, InSet(set));
    return *this;
}

CString& CString::MakeUpper() {
    s_ = rtl::UpperCase(s_);
    return *this;
}
CString& CString::MakeLower() {
    s_ = rtl::LowerCase(s_);
    return *this;
}
CString& CString::MakeReverse() {
    std::reverse(s_.begin(), s_.end());
    return *this;
}

// The library promises only the sign of its result, so it is reduced to -1, 0 or 1. A null text
// compares as an empty one.
int CString::Compare(const char16_t* other) const {
    const int c = s_.compare(other ? other : u"");
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int CString::CompareNoCase(const char16_t* other) const {
    const std::u16string_view b(other ? other : u"");
    const std::size_t n = std::min(s_.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = rtl::LowerChar(s_[i]), y = rtl::LowerChar(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal common part the shorter text comes first: "ab" against "ABC" passes the loop
    // for two units and gives -1.
    return s_.size() == b.size() ? 0 : s_.size() < b.size() ? -1 : 1;
}

int CString::Collate(const char16_t* other) const {
    return rtl::CompareText(s_, other ? other : u"", false);
}

BOOL CString::LoadString(UINT id) {
    const WideChar* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself in the
    // variable passed as the buffer and returns its length. That text need not end in a
    // terminator, so it is copied by length.
    const int n = LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
    // A string that is not found, or is empty, leaves the current text as it was.
    if (n <= 0 || !text) return FALSE;
    s_.assign(text, std::size_t(n));
    return TRUE;
}

// Growing fills the new units with zeros and raises GetLength() until ReleaseBuffer is called. For
// "abc", GetBuffer(10) makes the length 10, and ReleaseBuffer() finds the terminator at 3 and
// restores it. Any later change of the string may invalidate the pointer.
char16_t* CString::GetBuffer(int minLength) {
    if (minLength > GetLength()) s_.resize(std::size_t(minLength));
    return s_.data();
}

char16_t* CString::GetBufferSetLength(int length) {
    s_.resize(std::size_t(length > 0 ? length : 0));
    return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0) newLength = int(std::char_traits<char16_t>::length(s_.c_str()));
    // The length can only shrink here; a larger value is cut to the size the buffer was given.
    s_.resize(std::size_t(Clamp(newLength, 0, GetLength())));
}

// Runs of separators count as one, so no empty token appears between them. With "a,,b" and ",",
// start goes from 0 to 2 for "a", then to 4 for "b"; the next call finds nothing and sets -1,
// which makes further calls return at once.
CString CString::Tokenize(const char16_t* separators, int& start) const {
    if (start < 0) return {};
    const auto sep = InSet(separators);
    std::size_t i = std::size_t(start);
    while (i < s_.size() && sep(s_[i]))
        ++i;
    if (i >= s_.size()) {
        start = -1;
        return {};
    }
    std::size_t end = i;
    while (end < s_.size() && !sep(s_[end]))
        ++end;
    start = int(end < s_.size() ? end + 1 : end);
    return CString(s_.substr(i, end - i));
}

// The code page is stored as given and resolved at each conversion, here and in Decoded.
CStringA::CStringA(const CString& text, UINT codePage)
    : s_(rtl::EncodeCodePage(text.Str(), rtl::ResolveCodePage(codePage))), codePage_(codePage) {}

CString CStringA::Decoded() const {
    return CString(rtl::DecodeCodePage(s_, rtl::ResolveCodePage(codePage_)));
}

// ---- Format ----

namespace mfc {
namespace {

// One parsed specification. Width and precision use -1 for "not given", since a precision of 0 has
// a meaning of its own.
struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    char length = 0; // 'h', 'l' or 0
    char conversion = 0;
};

// Being noreturn, it can close a branch that would otherwise have to return or assign a value.
[[noreturn]] void Refuse() {
    AfxThrowInvalidArgException();
}

// The width is a minimum: a longer body is written whole. Filling is with blanks whatever the
// other flags say, so "abc" in width 5 gets two blanks in front, or behind with '-'.
void Pad(std::u16string& out, std::u16string_view body, const Spec& s) {
    const bool left = s.flags.find('-') != std::string::npos;
    const std::size_t width = s.width > 0 ? std::size_t(s.width) : 0;
    const std::size_t fill = width > body.size() ? width - body.size() : 0;
    if (!left) out.append(fill, u' ');
    out.append(body);
    if (left) out.append(fill, u' ');
}

// Numbers through the C library's own formatting of the same specification.
void Number(std::u16string& out, const Spec& s, const FormatArg& a) {
    // The specification is rebuilt in plain chars for snprintf: flag 0, width 5 and 'd' give
    // "%05lld", which writes 42 as 00042. An absent precision is left out so that the C default
    // applies.
    std::string spec = "%" + s.flags;
    if (s.width >= 0) spec += std::to_string(s.width);
    if (s.precision >= 0) spec += "." + std::to_string(s.precision);
    char buf[512];
    int n = 0;
    switch (s.conversion) {
    case 'd':
    case 'i': {
        if (a.kind != FormatArg::Signed && a.kind != FormatArg::Unsigned && a.kind != FormatArg::Char)
            Refuse();
        // Only the Signed kind keeps its value in i; Unsigned and Char keep theirs in u.
        const long long v = a.kind == FormatArg::Signed ? a.i : static_cast<long long>(a.u);
        n = std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), v);
        break;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        if (a.kind != FormatArg::Signed && a.kind != FormatArg::Unsigned && a.kind != FormatArg::Char)
            Refuse();
        unsigned long long v = a.kind == FormatArg::Signed ? static_cast<unsigned long long>(a.i) : a.u;
        // Without a 64-bit modifier a negative int is its 32-bit pattern, as C's %x of an int.
        if (a.kind == FormatArg::Signed && a.i >= INT32_MIN && a.i <= INT32_MAX) v = std::uint32_t(a.i);
        n = std::snprintf(buf, sizeof buf, (spec + "ll" + s.conversion).c_str(), v);
        break;
    }
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        if (a.kind != FormatArg::Real) Refuse();
        n = std::snprintf(buf, sizeof buf, (spec + s.conversion).c_str(), a.d);
        break;
    case 'p':
        if (a.kind != FormatArg::Pointer) Refuse();
        // The platform writes pointers as upper-case hexadecimal digits, as wide as a pointer.
        n = std::snprintf(buf, sizeof buf, "%0*llX", int(2 * sizeof(void*)),
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(a.p)));
        break;
    default:
        Refuse();
    }
    if (n < 0) Refuse();
    // snprintf returns the length it wanted to write, which can exceed the buffer; the limit keeps
    // the view inside the characters really stored.
    const std::string_view text(buf, std::size_t(std::min<int>(n, int(sizeof buf) - 1)));
    if (s.conversion == 'p') {
        // The pointer digits were made without the caller's width and flags, so these are applied
        // here; the other conversions had them in the specification.
        Pad(out, std::u16string(text.begin(), text.end()), s);
        return;
    }
    out.append(text.begin(), text.end());
}

} // namespace

// Output is appended as parsing goes on, so a refusal leaves what was already written in out.
// Format passes a temporary and keeps its old text in that case.
void FormatInto(std::u16string& out, const char16_t* format, const FormatArg* args, std::size_t count) {
    if (!format) Refuse();
    std::size_t next = 0;
    auto take = [&]() -> const FormatArg& {
        if (next >= count) Refuse();
        return args[next++];
    };
    // Each '*' consumes an argument before the value itself, in the order width, precision, value.
    auto takeInt = [&]() {
        const FormatArg& a = take();
        if (a.kind == FormatArg::Signed) return int(a.i);
        if (a.kind == FormatArg::Unsigned) return int(a.u);
        Refuse();
    };
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == u'%') {
            out += u'%';
            continue;
        }
        Spec s;
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0')
            s.flags += char(*p++);
        if (*p == u'*') {
            s.width = takeInt();
            // A negative '*' width means left alignment, as in C: -8 becomes the flag '-' and
            // width 8.
            if (s.width < 0) {
                s.flags += '-';
                s.width = -s.width;
            }
            ++p;
        } else {
            // Without a digit the width stays -1. The limit is applied at each digit, so a long
            // run of digits cannot overflow the int.
            for (s.width = *p >= u'0' && *p <= u'9' ? 0 : -1; *p >= u'0' && *p <= u'9'; ++p)
                s.width = std::min(s.width * 10 + (*p - u'0'), 4096);
        }
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                // A negative value here acts as no precision, because its users test for 0 or
                // more.
                s.precision = takeInt();
                ++p;
            } else {
                // A point without digits is precision 0, so "%.s" writes no text.
                for (s.precision = 0; *p >= u'0' && *p <= u'9'; ++p)
                    s.precision = std::min(s.precision * 10 + (*p - u'0'), 4096);
            }
        }
        // Length modifiers.
        if (*p == u'h') {
            s.length = 'h';
            ++p;
            if (*p == u'h') ++p;
        } else if (*p == u'l') {
            s.length = 'l';
            ++p;
            if (*p == u'l') ++p;
        } else if (*p == u'I' && ((p[1] == u'6' && p[2] == u'4') || (p[1] == u'3' && p[2] == u'2'))) {
            p += 3;
        } else if (*p == u'L' || *p == u'z' || *p == u'j' || *p == u't') {
            ++p;
        }
        // A format that ends inside a specification is refused; going on would let the loop step
        // past the terminator.
        if (!*p) Refuse();
        // Checked before the narrowing to char, which could turn another character into a valid
        // letter: U+0164 would become 'd' (0x64).
        if (*p > 127) Refuse();
        s.conversion = char(*p);
        switch (*p) {
        case u's':
        case u'S': {
            const FormatArg& a = take();
            std::u16string_view text;
            // Holds the decoded text while the view refers to it, so it must live until Pad has
            // copied it.
            std::u16string decoded;
            // The kind of the argument decides the reading in the end: UTF-16 and byte texts are
            // accepted under either letter, and other kinds are refused.
            if (a.kind == FormatArg::Text && s.length != 'h' && *p == u's') {
                text = a.text ? std::u16string_view(a.text, a.length) : std::u16string_view(u"(null)");
            } else if (a.kind == FormatArg::Bytes) {
                decoded = a.bytes ? rtl::Utf8ToUtf16(a.bytes) : std::u16string(u"(null)");
                text = decoded;
            } else if (a.kind == FormatArg::Text) {
                text = a.text ? std::u16string_view(a.text, a.length) : std::u16string_view(u"(null)");
            } else {
                Refuse();
            }
            // The precision counts UTF-16 units after decoding, not bytes of the argument.
            if (s.precision >= 0 && std::size_t(s.precision) < text.size())
                text = text.substr(0, s.precision);
            Pad(out, text, s);
            break;
        }
        case u'c':
        case u'C': {
            const FormatArg& a = take();
            char16_t c;
            if (a.kind == FormatArg::Char || a.kind == FormatArg::Unsigned)
                c = char16_t(a.u);
            else if (a.kind == FormatArg::Signed)
                c = char16_t(a.i);
            else
                Refuse();
            Pad(out, std::u16string_view(&c, 1), s);
            break;
        }
        default:
            // Unknown letters also arrive here and are refused by Number, after their argument was
            // taken.
            Number(out, s, take());
        }
    }
}

} // namespace mfc
