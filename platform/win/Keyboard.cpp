// Keyboard tables: US-layout characters and scan codes of the virtual keys, key names, and dead
// keys composed with the next letter. The X11 back end passes each key's text from the real
// layout; these tables serve scripted keys and the translation calls, which live here too.

#include "platform/win/Keyboard.h"

#include "platform/rtl/NumberConv.h"
#include "platform/win/WinInput.h"

#include <algorithm>
#include <cstring>

namespace win {

namespace {

// Looks up scan codes, characters and names of virtual keys, and goes from scan codes back to
// keys. The single Tables object behind K() holds the codes in both directions, while UsChars
// supplies the characters. CharOfKey applies Shift, Caps Lock and Ctrl to those, and the calls at
// the end only unpack their arguments and query or search these lookups. Nothing remembers an
// earlier key, so the caller of ComposeDead has to keep the accent.
struct Scan {
    std::uint8_t code = 0;
    bool extended = false;
};

// The reverse direction needs two arrays because an extended key can share its code with a plain
// one: 53 is VK_OEM_2 plain and VK_DIVIDE extended. A zero entry means no key.
struct Tables {
    Scan scan[256];
    std::uint8_t vkOfScan[128] = {};
    std::uint8_t vkOfExtScan[128] = {};
    Tables() {
        // Writes both directions together so they stay in agreement. A code must be below 128, the
        // size of the reverse arrays.
        auto set = [&](UINT vk, int code, bool ext = false) {
            scan[vk] = Scan{std::uint8_t(code), ext};
            (ext ? vkOfExtScan : vkOfScan)[code] = std::uint8_t(vk);
        };
        set(VK_ESCAPE, 1);
        for (int i = 0; i < 9; ++i)
            set('1' + i, 2 + i);
        set('0', 11);
        set(VK_OEM_MINUS, 12), set(VK_OEM_PLUS, 13), set(VK_BACK, 14), set(VK_TAB, 15);
        // Letters stand in keyboard order, so a row needs only its first code: 'D' is at index 2
        // of the second row and gets 30 + 2 = 32.
        const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
        const int starts[] = {16, 30, 44};
        for (int r = 0; r < 3; ++r)
            for (int i = 0; rows[r][i]; ++i)
                set(UINT(rows[r][i]), starts[r] + i);
        set(VK_OEM_4, 26), set(VK_OEM_6, 27), set(VK_RETURN, 28), set(VK_CONTROL, 29), set(VK_OEM_1, 39);
        set(VK_OEM_7, 40), set(VK_OEM_3, 41), set(VK_SHIFT, 42), set(VK_OEM_5, 43), set(VK_OEM_COMMA, 51);
        set(VK_OEM_PERIOD, 52), set(VK_OEM_2, 53), set(VK_RSHIFT, 54), set(VK_MULTIPLY, 55), set(VK_MENU, 56);
        set(VK_SPACE, 57), set(VK_CAPITAL, 58);
        for (int i = 0; i < 10; ++i)
            set(VK_F1 + i, 59 + i);
        set(VK_NUMLOCK, 69), set(VK_SCROLL, 70);
        // Keypad keys in scan order, 71 to 83. Keypad 4 at index 4 gets 75 (0x4B), the code that
        // VK_LEFT has as an extended key.
        const UINT pad[] = {VK_NUMPAD0 + 7, VK_NUMPAD0 + 8, VK_NUMPAD0 + 9, VK_SUBTRACT,    VK_NUMPAD0 + 4,
                            VK_NUMPAD0 + 5, VK_NUMPAD0 + 6, VK_ADD,         VK_NUMPAD0 + 1, VK_NUMPAD0 + 2,
                            VK_NUMPAD0 + 3, VK_NUMPAD0 + 0, VK_DECIMAL};
        for (int i = 0; i < 13; ++i)
            set(pad[i], 71 + i);
        set(VK_OEM_102, 86), set(VK_F1 + 10, 87), set(VK_F1 + 11, 88);
        set(VK_HOME, 0x47, true), set(VK_UP, 0x48, true), set(VK_PRIOR, 0x49, true), set(VK_LEFT, 0x4B, true);
        set(VK_RIGHT, 0x4D, true), set(VK_END, 0x4F, true), set(VK_DOWN, 0x50, true),
            set(VK_NEXT, 0x51, true);
        set(VK_INSERT, 0x52, true), set(VK_DELETE, 0x53, true), set(VK_DIVIDE, 0x35, true);
        set(VK_LWIN, 0x5B, true), set(VK_RWIN, 0x5C, true), set(VK_APPS, 0x5D, true);
        set(VK_RCONTROL, 29, true), set(VK_RMENU, 56, true);
        // The left-hand keys enter the forward table only, so code 42 still leads back to the
        // neutral VK_SHIFT.
        scan[VK_LSHIFT] = scan[VK_SHIFT];
        scan[VK_LCONTROL] = scan[VK_CONTROL];
        scan[VK_LMENU] = scan[VK_MENU];
        vkOfScan[29] = VK_CONTROL, vkOfScan[42] = VK_SHIFT, vkOfScan[56] = VK_MENU;
    }
};
const Tables& K() {
    static const Tables t;
    return t;
}

// The US layout's characters of a key, plain and shifted (0: none).
std::pair<char16_t, char16_t> UsChars(UINT vk) {
    if (vk >= 'A' && vk <= 'Z') return {char16_t(vk - 'A' + 'a'), char16_t(vk)};
    // The string is indexed by the digit, beginning with '0': '2' picks '@'.
    if (vk >= '0' && vk <= '9') return {char16_t(vk), char16_t(u")!@#$%^&*("[vk - '0'])};
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return {char16_t('0' + vk - VK_NUMPAD0), 0};
    switch (vk) {
    case VK_SPACE:
        return {u' ', u' '};
    case VK_RETURN:
        return {u'\r', u'\r'};
    case VK_TAB:
        return {u'\t', u'\t'};
    case VK_BACK:
        return {u'\b', u'\b'};
    case VK_ESCAPE:
        return {0x1B, 0x1B};
    case VK_OEM_1:
        return {u';', u':'};
    case VK_OEM_PLUS:
        return {u'=', u'+'};
    case VK_OEM_COMMA:
        return {u',', u'<'};
    case VK_OEM_MINUS:
        return {u'-', u'_'};
    case VK_OEM_PERIOD:
        return {u'.', u'>'};
    case VK_OEM_2:
        return {u'/', u'?'};
    case VK_OEM_3:
        return {u'`', u'~'};
    case VK_OEM_4:
        return {u'[', u'{'};
    case VK_OEM_5:
        return {u'\\', u'|'};
    case VK_OEM_6:
        return {u']', u'}'};
    case VK_OEM_7:
        return {u'\'', u'"'};
    case VK_OEM_102:
        return {u'\\', u'|'};
    case VK_MULTIPLY:
        return {u'*', u'*'};
    case VK_ADD:
        return {u'+', u'+'};
    case VK_SUBTRACT:
        return {u'-', u'-'};
    case VK_DECIMAL:
        return {u'.', u'.'};
    case VK_DIVIDE:
        return {u'/', u'/'};
    default:
        return {0, 0};
    }
}

// Dead accents and what they make of a letter: the bases and the composed characters, in step.
struct DeadKey {
    char16_t accent;
    // ComposeDead uses one index for both strings and stops at the end of bases, so composed must
    // be as long: for '~', 'n' and 'ñ' are both at index 1.
    const char16_t* bases;
    const char16_t* composed;
};
const DeadKey kDeadKeys[] = {
    {u'`', u"aeiouAEIOU", u"àèìòùÀÈÌÒÙ"},
    {u'\u00B4', u"aeiouyAEIOUYcnCN", u"áéíóúýÁÉÍÓÚÝćńĆŃ"},
    {u'\'', u"aeiouyAEIOUYcnCN", u"áéíóúýÁÉÍÓÚÝćńĆŃ"},
    {u'^', u"aeiouAEIOU", u"âêîôûÂÊÎÔÛ"},
    {u'~', u"anoANO", u"ãñõÃÑÕ"},
    {u'\u00A8', u"aeiouyAEIOUY", u"äëïöüÿÄËÏÖÜŸ"},
    {u'"', u"aeiouyAEIOUY", u"äëïöüÿÄËÏÖÜŸ"},
    {u'\u02DA', u"auAU", u"åůÅŮ"},
    {u'\u00B8', u"csCS", u"çşÇŞ"},
};

} // namespace

UINT ScanCodeOf(UINT vk, bool* extended) {
    // Only the low byte of vk counts, which keeps the index inside the table.
    const Scan s = K().scan[vk & 0xFF];
    if (extended) *extended = s.extended;
    return s.code;
}

UINT VkOfScanCode(UINT scan, bool extended) {
    if (scan >= 128) return 0;
    return (extended ? K().vkOfExtScan : K().vkOfScan)[scan];
}

// The high bit of a state byte means held; the low bit of VK_CAPITAL means switched on. A null
// state counts as nothing held, which MapVirtualKeyW relies on.
char16_t CharOfKey(UINT vk, const BYTE* state) {
    auto down = [&](UINT k) { return state && (state[k] & 0x80); };
    const bool shift = down(VK_SHIFT) || down(VK_LSHIFT) || down(VK_RSHIFT);
    const bool ctrl = down(VK_CONTROL) || down(VK_LCONTROL) || down(VK_RCONTROL);
    const bool alt = down(VK_MENU) || down(VK_LMENU) || down(VK_RMENU);
    const bool caps = state && (state[VK_CAPITAL] & 1);
    // Ctrl without Alt bypasses the layout, and Shift and Caps Lock play no part: Ctrl+C is 'C' -
    // 'A' + 1 = 3. A key not listed gives 0, so Ctrl+1 does not type a 1.
    if (ctrl && !alt) {
        // Control characters, as the platform makes them.
        if (vk >= 'A' && vk <= 'Z') return char16_t(vk - 'A' + 1);
        if (vk == VK_OEM_4) return 0x1B;
        if (vk == VK_OEM_5) return 0x1C;
        if (vk == VK_OEM_6) return 0x1D;
        if (vk == VK_RETURN) return u'\n';
        if (vk == VK_BACK) return 0x7F;
        if (vk == VK_SPACE) return u' ';
        return 0;
    }
    if (ctrl && alt) return 0; // AltGr has no characters in the US layout
    auto [plain, shifted] = UsChars(vk);
    const bool letter = vk >= 'A' && vk <= 'Z';
    // Caps Lock inverts Shift for letters only. With it on, Shift+A compares true with true and
    // gives 'a'; Shift+1 compares true with false and gives '!'.
    return (shift != (letter && caps)) ? shifted : plain;
}

char16_t ComposeDead(char16_t accent, char16_t base) {
    for (const DeadKey& d : kDeadKeys) {
        if (d.accent != accent) continue;
        for (int i = 0; d.bases[i]; ++i)
            if (d.bases[i] == base) return d.composed[i];
        return 0;
    }
    return 0;
}

// Names the virtual key behind the code, so 29 is "Ctrl" and extended 29 "Right Ctrl". Keys such
// as Tab need a case of their own, or the default would return their control character as the
// name.
UnicodeString KeyName(UINT scan, bool extended) {
    const UINT vk = VkOfScanCode(scan, extended);
    switch (vk) {
    case 0:
        break;
    case VK_ESCAPE:
        return u"Esc";
    case VK_BACK:
        return u"Backspace";
    case VK_TAB:
        return u"Tab";
    case VK_RETURN:
        return extended ? u"Num Enter" : u"Enter";
    case VK_CONTROL:
        return u"Ctrl";
    case VK_RCONTROL:
        return u"Right Ctrl";
    case VK_SHIFT:
        return u"Shift";
    case VK_RSHIFT:
        return u"Right Shift";
    case VK_MENU:
        return u"Alt";
    case VK_RMENU:
        return u"Right Alt";
    case VK_SPACE:
        return u"Space";
    case VK_CAPITAL:
        return u"Caps Lock";
    case VK_NUMLOCK:
        return u"Num Lock";
    case VK_SCROLL:
        return u"Scroll Lock";
    case VK_MULTIPLY:
        return u"Num *";
    case VK_SUBTRACT:
        return u"Num -";
    case VK_ADD:
        return u"Num +";
    case VK_DECIMAL:
        return u"Num Del";
    case VK_DIVIDE:
        return u"Num /";
    case VK_HOME:
        return u"Home";
    case VK_UP:
        return u"Up";
    case VK_PRIOR:
        return u"Page Up";
    case VK_LEFT:
        return u"Left";
    case VK_RIGHT:
        return u"Right";
    case VK_END:
        return u"End";
    case VK_DOWN:
        return u"Down";
    case VK_NEXT:
        return u"Page Down";
    case VK_INSERT:
        return u"Insert";
    case VK_DELETE:
        return u"Delete";
    case VK_LWIN:
        return u"Left Windows";
    case VK_RWIN:
        return u"Right Windows";
    case VK_APPS:
        return u"Application";
    default:
        if (vk >= VK_F1 && vk <= VK_F24) return u"F" + IntToStr(Int64(vk - VK_F1 + 1));
        // Tested before UsChars, which would name keypad 7 like the digit key.
        if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
            return u"Num " + UnicodeString(1, char16_t('0' + vk - VK_NUMPAD0));
        if (char16_t c = UsChars(vk).first) {
            if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
            return UnicodeString(1, c);
        }
    }
    return UnicodeString();
}

UINT GenericVk(UINT vk) {
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return vk;
    }
}

} // namespace win

UINT MapVirtualKeyW(UINT code, UINT type) {
    switch (type) {
    case MAPVK_VK_TO_VSC:
        return win::ScanCodeOf(code, nullptr);
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX: {
        const UINT vk = win::VkOfScanCode(code & 0x7F, false);
        // Code 54 is VK_RSHIFT in the table and is folded into VK_SHIFT here. The EX query does
        // the reverse and turns neutral keys into left ones.
        if (type == MAPVK_VSC_TO_VK) return win::GenericVk(vk);
        if (vk == VK_SHIFT) return code == 54 ? VK_RSHIFT : VK_LSHIFT;
        if (vk == VK_CONTROL) return VK_LCONTROL;
        if (vk == VK_MENU) return VK_LMENU;
        return vk;
    }
    case MAPVK_VK_TO_CHAR: {
        // A letter comes out in lower case without a key state, but this query answers with the
        // capital.
        const char16_t c = win::CharOfKey(code, nullptr);
        return (code >= 'A' && code <= 'Z') ? code : UINT(c);
    }
    default:
        return 0;
    }
}

SHORT VkKeyScanW(WideChar ch) {
    BYTE state[256] = {};
    // Searches CharOfKey backwards, without Shift and then with it. Bit 8 of the answer reports
    // Shift: '!' is found on key 0x31 in the second pass and gives 0x131.
    for (int shift = 0; shift < 2; ++shift) {
        state[VK_SHIFT] = shift ? 0x80 : 0;
        for (UINT vk = 1; vk < 0xFF; ++vk)
            if (win::CharOfKey(vk, state) == ch) return SHORT(vk | (shift ? 0x100 : 0));
    }
    state[VK_SHIFT] = 0;
    // Reached only by characters no key makes without Ctrl: 9 was already found as VK_TAB, while 3
    // is found here and gives 0x200 | 'C' = 0x243.
    state[VK_CONTROL] = 0x80;
    for (UINT vk = 'A'; vk <= 'Z'; ++vk)
        if (win::CharOfKey(vk, state) == ch) return SHORT(vk | 0x200);
    return -1;
}

int ToUnicode(UINT vk, UINT, const BYTE* keyState, LPWSTR buffer, int size, UINT) {
    const char16_t c = win::CharOfKey(vk, keyState);
    if (!c) return 0;
    // The result is 1 even if the buffer is null or has no room; the terminator needs a size of at
    // least 2.
    if (buffer && size > 0) buffer[0] = c;
    if (buffer && size > 1) buffer[1] = 0;
    return 1;
}

int GetKeyNameTextW(LONG lParam, LPWSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Bits 16 to 23 hold the scan code and bit 24 the extended flag: 0x011D0000 is extended 29,
    // "Right Ctrl".
    const UnicodeString name = win::KeyName((DWORD(lParam) >> 16) & 0xFF, (lParam & (1 << 24)) != 0);
    // One place is kept for the terminator, so size 6 cuts "Right Ctrl" to "Right" and returns 5.
    const int n = std::min<int>(int(name.size()), size - 1);
    std::copy_n(name.data(), n, buffer);
    buffer[n] = 0;
    return n;
}
