#pragma once
// The command lines the companion programs hand to their running window: one parameter a line,
// switches written "-name=value" or "/name=value" (the name without case).

#include "platform/rtl/System.h"

#include <vector>

// The text's lines, trimmed, without empty ones.
std::vector<UnicodeString> ZOLVCommandLineLines(const UnicodeString& text);
// The value of "-name=value" or "/name=value" on a line of its own (a bare "-name" has an empty
// value); false when no line is that switch.
bool ZOLVCommandLineSwitch(const std::vector<UnicodeString>& lines, const UnicodeString& name,
                           UnicodeString& value);
