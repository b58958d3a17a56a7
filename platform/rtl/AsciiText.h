#pragma once
// Case rules for identifiers, property and colour names: only ASCII letters fold, the same in
// every locale (the locale-aware rules are in TextCompare.h).

#include "platform/rtl/System.h"

#include <cstddef>

namespace rtl {

constexpr WideChar AsciiUpper(WideChar c) {
    return c >= u'a' && c <= u'z' ? static_cast<WideChar>(c - 32) : c;
}

inline bool SameTextAscii(UnicodeStringView a, UnicodeStringView b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

} // namespace rtl
