// The back end's pixel and key tables, without a server.

#include "platform/x11/X11Keys.h"
#include "platform/x11/X11Pixels.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

using x11::Mask;
using x11::PixelMode;

TEST(X11Pixels, ConvertModes) {
    // Premultiplied 50 % red, opaque blue, 25 % white, transparent.
    const std::uint32_t src[4] = {0x80800000u, 0xFF0000FFu, 0x40404040u, 0x00000000u};
    struct Case {
        PixelMode mode;
        std::uint32_t want[4];
    } cases[] = {
        {PixelMode::Premultiplied, {0x80800000u, 0xFF0000FFu, 0x40404040u, 0}},
        {PixelMode::Opaque, {0xFF800000u, 0xFF0000FFu, 0xFF404040u, 0xFF000000u}},
        // Kept pixels (alpha >= 128) show their straight colour, opaque; the rest is cut away.
        {PixelMode::Unpremultiplied, {0xFFFF0000u, 0xFF0000FFu, 0, 0}},
    };
    for (const Case& c : cases) {
        std::uint32_t out[4] = {1, 1, 1, 1};
        x11::ConvertRect(src, 4, RECT{0, 0, 4, 1}, c.mode, out, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], c.want[i]) << int(c.mode) << " pixel " << i;
    }
}

TEST(X11Pixels, MaskRectsMergeEqualRowsIntoBands) {
    // 6x4: rows 0-1 keep columns 1-2 and 4; rows 2-3 keep nothing, then all.
    const std::uint32_t o = 0xFF000000u, t = 0;
    const std::uint32_t px[24] = {t, o, o, t, o, t, t, o, o, t, o, t, t, t, t, t, t, t, o, o, o, o, o, o};
    const auto r = x11::MaskRects(px, 6, 4, 6, Mask{Mask::AlphaAbove0, 0});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], (RECT{1, 0, 3, 2}));
    EXPECT_EQ(r[1], (RECT{4, 0, 5, 2}));
    EXPECT_EQ(r[2], (RECT{0, 3, 6, 4}));
    // The hash follows the mask, not the colours.
    std::uint32_t recoloured[24];
    for (int i = 0; i < 24; ++i)
        recoloured[i] = px[i] ? 0xFF123456u : 0;
    const Mask m{Mask::AlphaAbove0, 0};
    EXPECT_EQ(x11::MaskHash(px, 6, 4, 6, m), x11::MaskHash(recoloured, 6, 4, 6, m));
    recoloured[0] = o;
    EXPECT_NE(x11::MaskHash(px, 6, 4, 6, m), x11::MaskHash(recoloured, 6, 4, 6, m));
}

TEST(X11Pixels, MaskKinds) {
    EXPECT_TRUE((Mask{Mask::AlphaAtLeast128, 0}).Keeps(0x80000000u));
    EXPECT_FALSE((Mask{Mask::AlphaAtLeast128, 0}).Keeps(0x7F000000u));
    EXPECT_FALSE((Mask{Mask::NotColorKey, 0xFF00FF}).Keeps(0xFFFF00FFu));
    EXPECT_TRUE((Mask{Mask::NotColorKey, 0xFF00FF}).Keeps(0xFFFF00FEu));
}

// The desktop's Xft.dpi first; without it a high-density screen's own size (a server started
// with -dpi 192 drew everything at 1x); an ordinary screen's size is not taken.
TEST(X11Settings, ScreenDpiFromTheResourcesElseAHighDensityScreensSize) {
    const struct {
        const char* resources;
        int pixels, millimetres;
        UINT dpi;
    } cases[] = {
        {"Xft.dpi:\t144\nXft.antialias:\t1\n", 1280, 325, 144},
        {"Xcursor.size: 24\nXft.dpi: 120.4", 1280, 169, 120},
        {"", 1280, 325, 96},  // Xvfb's default size: 100 per inch
        {"", 1920, 254, 192}, // Xvfb -dpi 192
        {"", 3840, 508, 192},
        {"", 1280, 0, 96},
        {"Xft.dpi: 5000", 1920, 254, 192}, // out of range: not taken
    };
    for (const auto& c : cases)
        EXPECT_EQ(x11::ScreenDpi(c.resources, c.pixels, c.millimetres), c.dpi)
            << c.resources << c.millimetres;
}

TEST(X11Keys, VirtualKeysScanCodesAndDeadKeys) {
    struct Case {
        std::uint32_t sym, base, keycode;
        unsigned vk, scan;
        bool extended;
    } cases[] = {
        {XKB_KEY_a, XKB_KEY_a, 38, 'A', 0x1E, false},
        {XKB_KEY_A, XKB_KEY_a, 38, 'A', 0x1E, false},      // Shift+A
        {XKB_KEY_exclam, XKB_KEY_1, 10, '1', 0x02, false}, // Shift+1 stays the 1 key
        {XKB_KEY_F5, XKB_KEY_F5, 71, 0x74, 0x3F, false},
        {XKB_KEY_KP_1, XKB_KEY_KP_End, 87, 0x61, 0x4F, false}, // Num Lock on
        {XKB_KEY_KP_End, XKB_KEY_KP_End, 87, 0x23, 0x4F, false},
        {XKB_KEY_KP_Enter, XKB_KEY_KP_Enter, 104, 0x0D, 0x1C, true},
        {XKB_KEY_Up, XKB_KEY_Up, 111, 0x26, 0x48, true},
        {XKB_KEY_Control_R, XKB_KEY_Control_R, 105, 0xA3, 0x1D, true},
        {XKB_KEY_XF86AudioPlay, XKB_KEY_XF86AudioPlay, 172, 0xB3, 0x22, true},
        {XKB_KEY_XF86AudioNext, XKB_KEY_XF86AudioNext, 171, 0xB0, 0x19, true},
        {XKB_KEY_semicolon, XKB_KEY_semicolon, 47, 0xBA, 0x27, false},
        // A letter of another layout on the US Q key, and a dead key on the US grave key.
        {XKB_KEY_Cyrillic_shorti, XKB_KEY_Cyrillic_shorti, 24, 'Q', 0x10, false},
        {XKB_KEY_dead_circumflex, XKB_KEY_dead_circumflex, 49, 0xC0, 0x29, false},
    };
    for (const Case& c : cases) {
        const auto k = x11::KeyOf(c.sym, c.base, c.keycode);
        EXPECT_EQ(k.vk, c.vk) << std::hex << c.sym;
        EXPECT_EQ(k.scanCode, c.scan) << std::hex << c.sym;
        EXPECT_EQ(k.extended, c.extended) << std::hex << c.sym;
    }
    EXPECT_EQ(x11::DeadAccent(XKB_KEY_dead_acute), U'\u00B4');
    EXPECT_EQ(x11::DeadAccent(XKB_KEY_dead_circumflex), U'^');
    EXPECT_EQ(x11::DeadAccent(XKB_KEY_a), 0u);
}

} // namespace
