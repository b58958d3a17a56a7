#pragma once
// Hotkey codes: the virtual key in bits 0-7 plus 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt and
// 0x10000 Win; 0 is none. Without Win a code equals the class library's shortcut, so a local
// hotkey is stored as its action's shortcut.
//
// Threading: main thread (the key names are the language's).

#include "platform/rtl/System.h"

#include <set>

enum class TKeyModifier { kmWin, kmAlt, kmCtrl, kmShift };
using TKeyModifiers = std::set<TKeyModifier>;

constexpr Cardinal kHotkeyShift = 0x2000, kHotkeyCtrl = 0x4000, kHotkeyAlt = 0x8000, kHotkeyWin = 0x10000;

class THotkeyHelper {
public:
    static Cardinal Make(Cardinal key, const TKeyModifiers& modifiers);
    static Cardinal Make(const UnicodeString& text);
    static void Split(Cardinal code, Cardinal& key, TKeyModifiers& modifiers);
    static UnicodeString ToText(Cardinal code);
    static UnicodeString KeyToText(Cardinal key);
    static UnicodeString ModifiersToText(const TKeyModifiers& modifiers);
    // Compared with case: "ctrl+" names no modifier.
    static TKeyModifiers TextToModifiers(const UnicodeString& text);
    static Cardinal TextToKey(const UnicodeString& text);
    static Cardinal ModifierBit(TKeyModifier modifier);
};
