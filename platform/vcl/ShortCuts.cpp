// Shortcut values and their texts.

#include "platform/vcl/ShortCuts.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/TextCompare.h"

namespace {

vcl::ShortCutKeyNames& Names() {
    static vcl::ShortCutKeyNames names;
    return names;
}

// A registered name replaces the default even when it is empty; such a key then has no text in
// ShortCutToText.
UnicodeString KeyName(Word key) {
    const auto& names = Names().Keys;
    if (auto it = names.find(key); it != names.end()) return it->second;
    return vcl::DefaultKeyName(key);
}

// Takes a prefix off `text` when it starts with it, ignoring case.
bool TakePrefix(UnicodeStringView& text, UnicodeStringView prefix) {
    // An empty prefix must not match: it would take nothing off and keep the loop in
    // TextToShortCut running forever.
    if (prefix.empty() || text.size() < prefix.size() ||
        !rtl::SameText(text.substr(0, prefix.size()), prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

} // namespace

// The key fills the low byte and the modifiers are flags above it: Ctrl with S is 0x53 | scCtrl. A
// key that needs more than eight bits would collide with the flags, so it gives scNone.
TShortCut ShortCut(Word key, TShiftState shift) {
    if ((key & 0xFF00) != 0) return scNone;
    TShortCut result = key;
    if (shift.Contains(ssShift)) result |= scShift;
    if (shift.Contains(ssCtrl)) result |= scCtrl;
    if (shift.Contains(ssAlt)) result |= scAlt;
    return result;
}

// The reverse of ShortCut: the low byte is the key, and bits other than the three modifiers are
// dropped.
void ShortCutToKey(TShortCut shortCut, Word& key, TShiftState& shift) {
    key = shortCut & 0xFF;
    shift = {};
    if (shortCut & scShift) shift += ssShift;
    if (shortCut & scCtrl) shift += ssCtrl;
    if (shortCut & scAlt) shift += ssAlt;
}

UnicodeString ShortCutToText(TShortCut shortCut) {
    UnicodeString name = KeyName(Word(shortCut & 0xFF));
    // A key without a name gives no text at all, rather than bare modifiers.
    if (name.empty()) return {};
    UnicodeString result;
    const auto& n = Names();
    if (shortCut & scShift) result += n.Shift;
    if (shortCut & scCtrl) result += n.Ctrl;
    // The modifiers are written as Shift, Ctrl, Alt whatever order they were entered in;
    // TextToShortCut accepts them in any order.
    if (shortCut & scAlt) result += n.Alt;
    return result + name;
}

TShortCut TextToShortCut(const UnicodeString& text) {
    // A fresh instance keeps the built-in prefixes, so texts written with them still parse after
    // other names are installed.
    static const vcl::ShortCutKeyNames english;
    const auto& n = Names();
    UnicodeStringView rest = text;
    TShortCut mods = 0;
    // Each pass takes one prefix off and starts over, so order and repeats do not matter. With the
    // prefixes "Ctrl+" and "Shift+", "shift+ctrl+s" sets both flags and leaves "s", which matches
    // key 0x53 below.
    for (bool more = true; more;) {
        more = false;
        const std::pair<TShortCut, UnicodeStringView> prefixes[] = {
            {scShift, n.Shift},       {scCtrl, n.Ctrl},       {scAlt, n.Alt},
            {scShift, english.Shift}, {scCtrl, english.Ctrl}, {scAlt, english.Alt}};
        for (const auto& [bit, prefix] : prefixes) {
            // "+" alone is a key (the numpad's), not an empty prefix's remainder.
            if (rest.size() > prefix.size() && TakePrefix(rest, prefix)) {
                mods |= bit;
                more = true;
                break;
            }
        }
    }
    // Only an empty text gets here empty, since a prefix is taken only when something follows it.
    // A lone modifier stays in rest and fails the key search instead.
    if (rest.empty()) return scNone;
    // Tries the keys upwards, so the lowest code wins when two share a name. A renamed key also
    // answers to its default name, which keeps older texts readable.
    for (int key = 1; key < 256; ++key) {
        const UnicodeString current = KeyName(Word(key));
        if ((!current.empty() && rtl::SameText(rest, current)) ||
            (current != vcl::DefaultKeyName(Word(key)) &&
             rtl::SameText(rest, vcl::DefaultKeyName(Word(key)))))
            return TShortCut(key | mods);
    }
    return scNone;
}

// Applies at once to both directions, writing and parsing; shortcut values already stored do not
// change.
void vcl::SetShortCutKeyNames(const ShortCutKeyNames& names) {
    Names() = names;
}

// Refers to the live table, so a later SetShortCutKeyNames shows through it.
const vcl::ShortCutKeyNames& vcl::GetShortCutKeyNames() {
    return Names();
}

UnicodeString vcl::DefaultKeyName(Word key) {
    // The virtual keys of letters and digits equal their upper-case character codes, so the code
    // is the name.
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return UnicodeString(1, char16_t(key));
    // The function keys are consecutive: F5 is VK_F1 + 4, and 4 + 1 gives "F5".
    if (key >= VK_F1 && key <= VK_F24) return u"F" + IntToStr(key - VK_F1 + 1);
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) return u"Num " + IntToStr(key - VK_NUMPAD0);
    switch (key) {
    case VK_BACK:
        return u"BkSp";
    case VK_TAB:
        return u"Tab";
    case VK_RETURN:
        return u"Enter";
    case VK_ESCAPE:
        return u"Esc";
    case VK_SPACE:
        return u"Space";
    case VK_PRIOR:
        return u"PgUp";
    case VK_NEXT:
        return u"PgDn";
    case VK_END:
        return u"End";
    case VK_HOME:
        return u"Home";
    case VK_LEFT:
        return u"Left";
    case VK_UP:
        return u"Up";
    case VK_RIGHT:
        return u"Right";
    case VK_DOWN:
        return u"Down";
    case VK_INSERT:
        return u"Ins";
    case VK_DELETE:
        return u"Del";
    case VK_PAUSE:
        return u"Pause";
    case VK_SNAPSHOT:
        return u"PrtSc";
    case VK_APPS:
        return u"Apps";
    case VK_MULTIPLY:
        return u"Num *";
    case VK_ADD:
        return u"Num +";
    case VK_SUBTRACT:
        return u"Num -";
    case VK_DECIMAL:
        return u"Num .";
    case VK_DIVIDE:
        return u"Num /";
    // Punctuation keys carry the unshifted character of the US layout, whatever keyboard is in
    // use. VK_OEM_PLUS is therefore "=", distinct from "Num +".
    case VK_OEM_1:
        return u";";
    case VK_OEM_PLUS:
        return u"=";
    case VK_OEM_COMMA:
        return u",";
    case VK_OEM_MINUS:
        return u"-";
    case VK_OEM_PERIOD:
        return u".";
    case VK_OEM_2:
        return u"/";
    case VK_OEM_3:
        return u"`";
    case VK_OEM_4:
        return u"[";
    case VK_OEM_5:
        return u"\\";
    case VK_OEM_6:
        return u"]";
    case VK_OEM_7:
        return u"'";
    case VK_BROWSER_BACK:
        return u"Browser Back";
    case VK_VOLUME_MUTE:
        return u"Volume Mute";
    case VK_VOLUME_DOWN:
        return u"Volume Down";
    case VK_VOLUME_UP:
        return u"Volume Up";
    case VK_MEDIA_NEXT_TRACK:
        return u"Next Track";
    case VK_MEDIA_PREV_TRACK:
        return u"Previous Track";
    case VK_MEDIA_STOP:
        return u"Stop";
    case VK_MEDIA_PLAY_PAUSE:
        return u"Play/Pause";
    // An empty name marks a key that cannot be written as text; TextToShortCut never matches it by
    // this name.
    default:
        return {};
    }
}
