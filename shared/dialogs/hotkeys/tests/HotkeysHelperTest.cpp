/*
 * Checks one code's text: 0x6041 is Shift (0x2000), Ctrl (0x4000) and A (0x41).
 */
#include "shared/dialogs/hotkeys/ZOLVHotkeysUtils.h"

#include <gtest/gtest.h>

TEST(HotkeyHelper, Placeholder) {
    EXPECT_EQ(THotkeyHelper::ToText(0x6041), u"Shift+Ctrl+A");
}
