#pragma once
// Keyboard tables of the X11 back end: X keysyms and evdev key codes to virtual keys, scan codes
// and dead-key accents. Pure functions, so the tables are tested without a server.

#include <cstdint>

namespace x11 {

struct KeyInfo {
    unsigned vk = 0;
    unsigned scanCode = 0; // set-1 scan code (without the E0 prefix)
    bool extended = false;
};

// The virtual key of a key: `sym` is the keysym the key makes now (keypad keys follow Num Lock),
// `baseSym` the one it makes without modifiers (so Shift+1 is still '1'), `keycode` the X key
// code (evdev code + 8), whose position decides where the keysyms say nothing.
KeyInfo KeyOf(std::uint32_t sym, std::uint32_t baseSym, std::uint32_t keycode);

// The accent a dead keysym waits with (the spacing character the core composes with), 0 when
// the keysym is no dead key.
char32_t DeadAccent(std::uint32_t sym);

} // namespace x11
