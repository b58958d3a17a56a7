#pragma once
// Hint texts of the skin engine's switches and actions, from the language file.
//
// Threading: main thread only, as the language file is.

#include "platform/rtl/System.h"

// " [off]" or " [on]": part 0 or 1 of message 17.
UnicodeString LangGetSwitchState(bool state);
// Key `name`, or "group.name", of section "Actions".
UnicodeString LangGetActionHint(const UnicodeString& name);
UnicodeString LangGetActionHint(const UnicodeString& group, const UnicodeString& name);
