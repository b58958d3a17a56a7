// Keysym and key-code tables. Virtual keys follow the keysym where it names the key (letters,
// digits, function, editing, keypad and media keys) and the US position of the key otherwise,
// as the virtual keys of other layouts do.

#include "platform/x11/X11Keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace x11 {

namespace {

// One row of the keysym table. VkOfSym compares `sym` for equality and hands back `vk`.
struct SymVk {
    std::uint32_t sym;
    unsigned vk;
};

// Letters, digits and F1 to F24 are left out because VkOfSym handles them by range before it looks
// here. Several keysyms may share one virtual key: End and KP_End both give 0x23, so the keypad
// with Num Lock off acts like the editing keys. A keysym listed twice would use its first row, as
// the scan stops at the first match.
const SymVk kSyms[] = {
    {XKB_KEY_BackSpace, 0x08},
    {XKB_KEY_Tab, 0x09},
    {XKB_KEY_ISO_Left_Tab, 0x09},
    {XKB_KEY_Clear, 0x0C},
    {XKB_KEY_Return, 0x0D},
    {XKB_KEY_Shift_L, 0xA0},
    {XKB_KEY_Shift_R, 0xA1},
    {XKB_KEY_Control_L, 0xA2},
    {XKB_KEY_Control_R, 0xA3},
    {XKB_KEY_Alt_L, 0xA4},
    {XKB_KEY_Alt_R, 0xA5},
    {XKB_KEY_Meta_L, 0xA4},
    {XKB_KEY_Meta_R, 0xA5},
    {XKB_KEY_ISO_Level3_Shift, 0xA5},
    {XKB_KEY_Pause, 0x13},
    {XKB_KEY_Caps_Lock, 0x14},
    {XKB_KEY_Escape, 0x1B},
    {XKB_KEY_space, 0x20},
    {XKB_KEY_Prior, 0x21},
    {XKB_KEY_Next, 0x22},
    {XKB_KEY_End, 0x23},
    {XKB_KEY_Home, 0x24},
    {XKB_KEY_Left, 0x25},
    {XKB_KEY_Up, 0x26},
    {XKB_KEY_Right, 0x27},
    {XKB_KEY_Down, 0x28},
    {XKB_KEY_Select, 0x29},
    {XKB_KEY_Print, 0x2C},
    {XKB_KEY_Execute, 0x2B},
    {XKB_KEY_Insert, 0x2D},
    {XKB_KEY_Delete, 0x2E},
    {XKB_KEY_Help, 0x2F},
    {XKB_KEY_Super_L, 0x5B},
    {XKB_KEY_Super_R, 0x5C},
    {XKB_KEY_Menu, 0x5D},
    {XKB_KEY_KP_0, 0x60},
    {XKB_KEY_KP_1, 0x61},
    {XKB_KEY_KP_2, 0x62},
    {XKB_KEY_KP_3, 0x63},
    {XKB_KEY_KP_4, 0x64},
    {XKB_KEY_KP_5, 0x65},
    {XKB_KEY_KP_6, 0x66},
    {XKB_KEY_KP_7, 0x67},
    {XKB_KEY_KP_8, 0x68},
    {XKB_KEY_KP_9, 0x69},
    {XKB_KEY_KP_Multiply, 0x6A},
    {XKB_KEY_KP_Add, 0x6B},
    {XKB_KEY_KP_Separator, 0x6C},
    {XKB_KEY_KP_Subtract, 0x6D},
    {XKB_KEY_KP_Decimal, 0x6E},
    {XKB_KEY_KP_Divide, 0x6F},
    {XKB_KEY_KP_Enter, 0x0D},
    {XKB_KEY_KP_Insert, 0x2D},
    {XKB_KEY_KP_End, 0x23},
    {XKB_KEY_KP_Down, 0x28},
    {XKB_KEY_KP_Next, 0x22},
    {XKB_KEY_KP_Left, 0x25},
    {XKB_KEY_KP_Begin, 0x0C},
    {XKB_KEY_KP_Right, 0x27},
    {XKB_KEY_KP_Home, 0x24},
    {XKB_KEY_KP_Up, 0x26},
    {XKB_KEY_KP_Prior, 0x21},
    {XKB_KEY_KP_Delete, 0x2E},
    {XKB_KEY_KP_Equal, 0xBB},
    {XKB_KEY_Num_Lock, 0x90},
    {XKB_KEY_Scroll_Lock, 0x91},
    {XKB_KEY_XF86Back, 0xA6},
    {XKB_KEY_XF86Forward, 0xA7},
    {XKB_KEY_XF86Refresh, 0xA8},
    {XKB_KEY_XF86Stop, 0xA9},
    {XKB_KEY_XF86Search, 0xAA},
    {XKB_KEY_XF86Favorites, 0xAB},
    {XKB_KEY_XF86HomePage, 0xAC},
    {XKB_KEY_XF86AudioMute, 0xAD},
    {XKB_KEY_XF86AudioLowerVolume, 0xAE},
    {XKB_KEY_XF86AudioRaiseVolume, 0xAF},
    {XKB_KEY_XF86AudioNext, 0xB0},
    {XKB_KEY_XF86AudioPrev, 0xB1},
    {XKB_KEY_XF86AudioStop, 0xB2},
    {XKB_KEY_XF86AudioPlay, 0xB3},
    {XKB_KEY_XF86AudioPause, 0xB3},
    {XKB_KEY_XF86Mail, 0xB4},
    {XKB_KEY_XF86AudioMedia, 0xB5},
    {XKB_KEY_XF86Launch0, 0xB6},
    {XKB_KEY_XF86Launch1, 0xB7},
    {XKB_KEY_XF86Sleep, 0x5F},
    {XKB_KEY_semicolon, 0xBA},
    {XKB_KEY_equal, 0xBB},
    {XKB_KEY_plus, 0xBB},
    {XKB_KEY_comma, 0xBC},
    {XKB_KEY_minus, 0xBD},
    {XKB_KEY_period, 0xBE},
    {XKB_KEY_slash, 0xBF},
    {XKB_KEY_grave, 0xC0},
    {XKB_KEY_bracketleft, 0xDB},
    {XKB_KEY_backslash, 0xDC},
    {XKB_KEY_bracketright, 0xDD},
    {XKB_KEY_apostrophe, 0xDE},
};

// Virtual keys by evdev position for keys whose keysym names no virtual key (other layouts'
// letters and dead keys): the US layout's key at that place.
unsigned VkOfPosition(std::uint32_t evdev) {
    // Punctuation is scattered over the key codes, so each position is listed by itself. The rows
    // of letters and digits are contiguous and are computed below the switch.
    switch (evdev) {
    case 41:
        return 0xC0;
    case 12:
        return 0xBD;
    case 13:
        return 0xBB;
    case 26:
        return 0xDB;
    case 27:
        return 0xDD;
    case 43:
        return 0xDC;
    case 39:
        return 0xBA;
    case 40:
        return 0xDE;
    case 51:
        return 0xBC;
    case 52:
        return 0xBE;
    case 53:
        return 0xBF;
    case 86:
        return 0xE2; // the key left of Z on 102-key boards
    default:
        break;
    }
    // Letter rows: Q..P, A..L, Z..M, and the digit row.
    static const char kQ[] = "QWERTYUIOP", kA[] = "ASDFGHJKL", kZ[] = "ZXCVBNM";
    // Each row is indexed by the distance from its first key, and the character's ASCII code is
    // itself the virtual key: evdev 18 gives kQ[2], 'E'. The bounds must match the string lengths,
    // here ten keys for 16 to 25.
    if (evdev >= 16 && evdev <= 25) return unsigned(kQ[evdev - 16]);
    if (evdev >= 30 && evdev <= 38) return unsigned(kA[evdev - 30]);
    if (evdev >= 44 && evdev <= 50) return unsigned(kZ[evdev - 44]);
    // Evdev 2 is the 1 key and 10 the 9 key, so 4 gives '1' + 2 = '3'. Zero comes after nine on
    // the board and needs its own line.
    if (evdev >= 2 && evdev <= 10) return '1' + (evdev - 2);
    if (evdev == 11) return '0';
    return 0;
}

// Set-1 scan codes of the keys whose evdev code differs (all extended).
bool ExtendedScan(std::uint32_t evdev, unsigned* scan) {
    // `*scan` is written only together with a true result; on false the caller's value stays as it
    // was. Many of these codes equal that of another key: keypad Enter gives 0x1C, which is also
    // the main Enter key's code (evdev 28), so the caller must keep the extended flag with the
    // code to tell them apart.
    switch (evdev) {
    case 96:
        *scan = 0x1C;
        return true; // keypad Enter
    case 97:
        *scan = 0x1D;
        return true; // right Ctrl
    case 98:
        *scan = 0x35;
        return true; // keypad /
    case 99:
        *scan = 0x37;
        return true; // Print
    case 100:
        *scan = 0x38;
        return true; // right Alt
    // Evdev 102 to 111 are the separate navigation keys, from Home to Delete. Their scan codes
    // repeat those of the keypad: Home gives 0x47, as keypad 7 (evdev 71) does.
    case 102:
        *scan = 0x47;
        return true;
    case 103:
        *scan = 0x48;
        return true;
    case 104:
        *scan = 0x49;
        return true;
    case 105:
        *scan = 0x4B;
        return true;
    case 106:
        *scan = 0x4D;
        return true;
    case 107:
        *scan = 0x4F;
        return true;
    case 108:
        *scan = 0x50;
        return true;
    case 109:
        *scan = 0x51;
        return true;
    case 110:
        *scan = 0x52;
        return true;
    case 111:
        *scan = 0x53;
        return true;
    case 125:
        *scan = 0x5B;
        return true;
    case 126:
        *scan = 0x5C;
        return true;
    case 127:
        *scan = 0x5D;
        return true;
    case 113:
        *scan = 0x20;
        return true; // mute
    case 114:
        *scan = 0x2E;
        return true; // volume down
    case 115:
        *scan = 0x30;
        return true; // volume up
    case 163:
        *scan = 0x19;
        return true; // next track
    case 164:
        *scan = 0x22;
        return true; // play/pause
    case 165:
        *scan = 0x10;
        return true; // previous track
    case 166:
        *scan = 0x24;
        return true; // stop
    default:
        return false;
    }
}

// Returns 0 for a keysym that names no virtual key, which KeyOf takes as the sign to try its next
// source.
unsigned VkOfSym(std::uint32_t sym) {
    // Latin letter keysyms equal their ASCII codes and virtual keys use the capitals, so both
    // cases of a letter end at one value: 'd' becomes 0x44, the code of 'D'.
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return unsigned(sym - XKB_KEY_a + 'A');
    if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) return unsigned(sym);
    if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) return unsigned(sym);
    // The keysyms F1 to F24 are consecutive, as are their virtual keys: F5 gives 0x70 + 4 = 0x74.
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return unsigned(0x70 + (sym - XKB_KEY_F1));
    for (const SymVk& s : kSyms)
        if (s.sym == sym) return s.vk;
    return 0;
}

// The range covers the keypad digits, operators and navigation keysyms. KP_Equal lies above KP_9
// and so falls outside; KeyOf looks it up by its unmodified keysym like an ordinary key.
bool IsKeypad(std::uint32_t sym) {
    return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_9;
}

} // namespace

// Tries three sources for the virtual key and keeps the first that is not 0: the chosen keysym,
// the keysym made now, then the position. A German Z key has base keysym z and gives 'Z' although
// its US position is Y. A Cyrillic letter on keycode 24 is in no table, so evdev 16 decides and
// gives 'Q'.
KeyInfo KeyOf(std::uint32_t sym, std::uint32_t baseSym, std::uint32_t keycode) {
    KeyInfo k;
    // X key codes start at 8. A smaller value would wrap around in unsigned arithmetic, so it
    // becomes 0, a position that gives no virtual key and scan code 0.
    const std::uint32_t evdev = keycode >= 8 ? keycode - 8 : 0;
    // Keypad keys follow Num Lock, everything else the unmodified key.
    k.vk = IsKeypad(sym) ? VkOfSym(sym) : VkOfSym(baseSym);
    // Needed when the unmodified keysym is unknown but the current one is listed. For a keypad key
    // it repeats the first lookup with the same result.
    if (!k.vk) k.vk = VkOfSym(sym);
    if (!k.vk) k.vk = VkOfPosition(evdev);
    unsigned scan = 0;
    if (ExtendedScan(evdev, &scan)) {
        k.scanCode = scan;
        k.extended = true;
    } else {
        // Up to 0x7F the evdev code serves as the scan code itself: keycode 38 is evdev 30, scan
        // code 0x1E. Larger codes that ExtendedScan does not list give 0, with `extended` left
        // false.
        k.scanCode = evdev < 0x80 ? evdev : 0;
    }
    return k;
}

// The results are spacing characters, not combining marks: dead_acute gives U+00B4, not U+0301.
char32_t DeadAccent(std::uint32_t sym) {
    switch (sym) {
    case XKB_KEY_dead_grave:
        return U'`';
    case XKB_KEY_dead_acute:
        return U'\u00B4';
    case XKB_KEY_dead_circumflex:
        return U'^';
    case XKB_KEY_dead_tilde:
        return U'~';
    case XKB_KEY_dead_diaeresis:
        return U'\u00A8';
    case XKB_KEY_dead_abovering:
        return U'\u02DA';
    case XKB_KEY_dead_cedilla:
        return U'\u00B8';
    default:
        return 0;
    }
}

} // namespace x11
