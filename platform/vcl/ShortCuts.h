#pragma once
// Shortcuts: a virtual key with its modifiers in one Word (scShift, scCtrl, scAlt over the key),
// as menu items and actions store them, and their texts ("Ctrl+Shift+F1" reads as
// "Shift+Ctrl+F1"). The key and modifier names are the language's: SetShortCutKeyNames replaces
// them, and TextToShortCut reads both the current names and the built-in English ones, so a
// stored text still reads after the language changed.
//
// Threading: the names are set at start-up or on a language change, on the main thread.

#include "platform/rtl/System.h"
#include "platform/vcl/Controls.h"

#include <map>

using TShortCut = Word;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scCommand = 0x1000, scNone = 0;

TShortCut ShortCut(Word key, TShiftState shift);
void ShortCutToKey(TShortCut shortCut, Word& key, TShiftState& shift);
// "" for scNone and for a key without a name.
UnicodeString ShortCutToText(TShortCut shortCut);
// scNone for a text that names no key.
TShortCut TextToShortCut(const UnicodeString& text);

namespace vcl {

// The names a language may replace: the modifier prefixes and the keys that have a word.
struct ShortCutKeyNames {
    UnicodeString Shift = u"Shift+", Ctrl = u"Ctrl+", Alt = u"Alt+";
    // Virtual key to name; keys not listed keep the built-in name.
    std::map<Word, UnicodeString> Keys;
};
void SetShortCutKeyNames(const ShortCutKeyNames& names);
const ShortCutKeyNames& GetShortCutKeyNames();
// The built-in (English) name of a key, "" for none.
UnicodeString DefaultKeyName(Word key);

} // namespace vcl
