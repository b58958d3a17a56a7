#pragma once
// Case-insensitive comparison that does not depend on the user's locale, for names whose
// identity must be the same for every user and every run (registry keys and values, file
// masks): each UTF-16 unit maps to its simple upper case by the invariant Unicode tables.

#include "platform/rtl/System.h"

namespace win {

char16_t FoldChar(char16_t c);
UnicodeString FoldCase(UnicodeStringView s);
bool EqualIgnoringCase(UnicodeStringView a, UnicodeStringView b);
// <0, 0, >0 comparing the folded forms unit by unit.
int CompareIgnoringCase(UnicodeStringView a, UnicodeStringView b);

} // namespace win
