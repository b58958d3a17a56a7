/*
 * Folds UTF-16 text unit by unit and builds both equality and ordering on that one mapping, so the
 * two agree on which names are the same.
 */
#include "platform/win/CaseFold.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace win {

namespace {
locale_t InvariantLocale() {
    // C.UTF-8 carries the full Unicode case tables and no language rules (no Turkish i).
    static locale_t loc = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        // Without C.UTF-8 the plain C locale still works, but letters beyond ASCII may then stay
        // unfolded.
        return l ? l : ::newlocale(LC_CTYPE_MASK, "C", nullptr);
    }();
    return loc;
}
} // namespace

char16_t FoldChar(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    // Half of a surrogate pair has no case by itself, so characters above U+FFFF compare exactly.
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    wint_t u = ::towupper_l(wint_t(c), InvariantLocale());
    return u <= 0xFFFF ? char16_t(u) : c;
}

UnicodeString FoldCase(UnicodeStringView s) {
    UnicodeString out(s);
    for (auto& c : out)
        c = FoldChar(c);
    return out;
}

bool EqualIgnoringCase(UnicodeStringView a, UnicodeStringView b) {
    // Folding never changes the length, so differing sizes settle it.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    return true;
}

int CompareIgnoringCase(UnicodeStringView a, UnicodeStringView b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = FoldChar(a[i]), y = FoldChar(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

} // namespace win
