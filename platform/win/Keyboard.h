#pragma once
// Internal to platform/win: the keyboard tables (Keyboard.cpp) behind the translation calls.

#include "platform/win/WinTypes.h"

namespace win {

// The US layout's set-1 scan code of a virtual key (0: none) and back.
UINT ScanCodeOf(UINT vk, bool* extended);
UINT VkOfScanCode(UINT scan, bool extended);
// What a key makes in a 256-byte key state (0: nothing), as the US layout has it.
char16_t CharOfKey(UINT vk, const BYTE* state);
// A dead accent composed with a letter; 0 when they do not compose.
char16_t ComposeDead(char16_t accent, char16_t base);
UnicodeString KeyName(UINT scan, bool extended);
// The side-neutral key of a left or right one (VK_LSHIFT: VK_SHIFT).
UINT GenericVk(UINT vk);

} // namespace win
