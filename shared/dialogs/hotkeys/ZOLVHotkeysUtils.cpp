/*
 * Converts between a hotkey code, its key plus modifier set, and the text shown for it. Writing
 * splits the code and joins the modifier texts with the key's name. Reading scans the same text
 * twice, once for modifiers and once, with the modifier texts removed, for the key. The Shift,
 * Ctrl and Alt texts are fetched on each call, so a text reads back only under the key names it
 * was written with.
 */
#include "shared/dialogs/hotkeys/ZOLVHotkeysUtils.h"

#include "platform/vcl/ShortCuts.h"

#include <array>

namespace {

constexpr Cardinal kFirstNamedKey = 166;
// Indexed by key minus kFirstNamedKey, so the order is the key order: 173 - 166 = 7 gives "Volume
// Mute". The last entry is key 183.
const std::array<const char16_t*, 18> kNamedKeys{
    u"Browser Back",        u"Browser Forward",  u"Browser Refresh", u"Browser Stop",     u"Browser Search",
    u"Browser Favorites",   u"Browser Home",     u"Volume Mute",     u"Volume Down",      u"Volume Up",
    u"Media Next Track",    u"Media Prev Track", u"Media Stop",      u"Media Play/Pause", u"Launch Mail",
    u"Launch Media Select", u"Launch App1",      u"Launch App2"};

char16_t Lower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
}

std::u16string LowerText(const std::u16string& s) {
    std::u16string r(s);
    for (auto& c : r)
        c = Lower(c);
    return r;
}

// Removes every occurrence of what, compared without case (ASCII: the texts are key names).
void RemoveNoCase(std::u16string& text, const std::u16string& what) {
    // An empty text is found at position 0 and erases nothing, so the loop would never end.
    if (what.empty()) return;
    const std::u16string w = LowerText(what);
    for (;;) {
        // Lower changes characters one for one, so a position in the lowered copy is valid in text
        // too.
        const auto at = LowerText(text).find(w);
        if (at == std::u16string::npos) return;
        text.erase(at, w.size());
    }
}

const std::u16string& Str(const UnicodeString& s) {
    return s;
}

struct ModifierText {
    TKeyModifier modifier;
    UnicodeString text;
};

// In the order the texts are written: Shift, Ctrl, Alt, Win.
std::array<ModifierText, 4> ModifierTexts() {
    const auto& names = vcl::GetShortCutKeyNames();
    return {ModifierText{TKeyModifier::kmShift, names.Shift}, ModifierText{TKeyModifier::kmCtrl, names.Ctrl},
            ModifierText{TKeyModifier::kmAlt, names.Alt}, ModifierText{TKeyModifier::kmWin, u"Win+"}};
}

} // namespace

Cardinal THotkeyHelper::ModifierBit(TKeyModifier modifier) {
    switch (modifier) {
    case TKeyModifier::kmWin:
        return kHotkeyWin;
    case TKeyModifier::kmAlt:
        return kHotkeyAlt;
    case TKeyModifier::kmCtrl:
        return kHotkeyCtrl;
    case TKeyModifier::kmShift:
        return kHotkeyShift;
    }
    return 0;
}

Cardinal THotkeyHelper::Make(Cardinal key, const TKeyModifiers& modifiers) {
    // The mask keeps a larger key value out of the modifier bits. Key 65 with Ctrl and Win gives
    // 0x41 + 0x4000 + 0x10000 = 0x14041.
    Cardinal code = key & 0xFF;
    for (TKeyModifier m : modifiers)
        code |= ModifierBit(m);
    return code;
}

Cardinal THotkeyHelper::Make(const UnicodeString& text) {
    return Make(TextToKey(text), TextToModifiers(text));
}

void THotkeyHelper::Split(Cardinal code, Cardinal& key, TKeyModifiers& modifiers) {
    key = code & 0xFF;
    modifiers.clear();
    for (TKeyModifier m :
         {TKeyModifier::kmWin, TKeyModifier::kmAlt, TKeyModifier::kmCtrl, TKeyModifier::kmShift})
        if (code & ModifierBit(m)) modifiers.insert(m);
}

UnicodeString THotkeyHelper::ToText(Cardinal code) {
    Cardinal key;
    TKeyModifiers modifiers;
    Split(code, key, modifiers);
    return ModifiersToText(modifiers) + KeyToText(key);
}

UnicodeString THotkeyHelper::ModifiersToText(const TKeyModifiers& modifiers) {
    UnicodeString result;
    // Walks the text order, not the set: the set sorts by the enum, which would put Win first.
    for (const auto& m : ModifierTexts())
        if (modifiers.count(m.modifier)) result += m.text;
    return result;
}

UnicodeString THotkeyHelper::KeyToText(Cardinal key) {
    if (key == 19) return u"Break";
    // Key 101 gives '0' + 5, so "Num 5".
    if (key >= 96 && key <= 105) return UnicodeString(u"Num ") + char16_t(u'0' + (key - 96));
    if (key == 144) return u"Num Lock";
    if (key >= kFirstNamedKey && key < kFirstNamedKey + kNamedKeys.size())
        return kNamedKeys[key - kFirstNamedKey];
    return ShortCutToText(TShortCut(key & 0xFF));
}

TKeyModifiers THotkeyHelper::TextToModifiers(const UnicodeString& text) {
    TKeyModifiers result;
    const std::u16string s = Str(text);
    // An empty name would be found in any text and add its modifier, hence the check.
    for (const auto& m : ModifierTexts())
        if (!m.text.empty() && s.find(Str(m.text)) != std::u16string::npos) result.insert(m.modifier);
    return result;
}

Cardinal THotkeyHelper::TextToKey(const UnicodeString& text) {
    std::u16string s = Str(text);
    for (const auto& m : ModifierTexts())
        RemoveNoCase(s, Str(m.text));
    if (s.find(u"Num ") != std::u16string::npos) {
        // Tested before the digit case, because "Num Lock" contains "Num " as well.
        if (s.find(u"Num Lock") != std::u16string::npos) return 144;
        // Reverses KeyToText for the digits: '5' is 53, and 53 + 48 = 101.
        return Cardinal(s.back()) + 48;
    }
    const std::u16string lower = LowerText(s);
    if (lower == u"break") return 19;
    for (std::size_t i = 0; i < kNamedKeys.size(); ++i)
        if (lower == LowerText(kNamedKeys[i])) return Cardinal(kFirstNamedKey + i);
    return TextToShortCut(s);
}
