#pragma once
// What the main form's units share of its texts and menus.

#include "platform/rtl/System.h"

namespace zolvmain {

// A language message, or the English text where the language has none.
UnicodeString Msg(Integer number, const char16_t* fallback);
// One part ("a|b|c") of a language message, or of the English text.
UnicodeString MsgPart(Integer number, Integer part, const char16_t* fallback);

// The tag of the sorting menu's pattern items (rebuilt on every opening).
constexpr Integer kSortPatternTag = -1;

} // namespace zolvmain
