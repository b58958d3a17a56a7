// The player's hotkeys in a real main form on a private Xvfb: a global hotkey pressed with
// xdotool runs the form's own action once.

#include "player/mainform/ZOLVHotkeysHelper.h"
#include "player/mainform/ZOLVMain.h"

#include "platform/vcl/Forms.h"
#include "player/mainform/tests/MainFormXServerSupport.h"
#include "shared/dialogs/hotkeys/ZOLVHotkeysUtils.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

namespace hotkeyshelperxtest {

using zolv::testing::XServer;

using HotkeysHelperOnXServer = mainformtest::MainFormOnXServerFixture;

TEST_F(HotkeysHelperOnXServer, AGlobalHotkeyRunsTheFormsActionOnce) {
    auto* form = rtl::As<TZOLVMainForm>(ZOLVCreateMainForm());
    ASSERT_TRUE(form);
    ASSERT_NE(ZOLVHotkeysHelper(), nullptr);
    TZOLVHotkeyItem* item = ZOLVHotkeysHelper()->Items()->FindByAction(form->FindAction(u"acPlayerVolumeUp"));
    ASSERT_TRUE(item);
    item->SetHotkeyGlobal1(THotkeyHelper::Make(u"Ctrl+F9"));
    PumpAndPresent();
    TRUKProviderVolume* volume = form->VolumeProvider();
    const float before = volume->Position();

    zolv::testing::RunTool({"xdotool", "key", "ctrl+F9"});
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return volume->Position() > before + 1e-4f; }, 15000, PumpAndPresent));
    for (int i = 0; i < 5; ++i)
        PumpAndPresent();
    EXPECT_NEAR(volume->Position(), before + 0.02f, 1e-4) << "one step for one press";

    Application->SetMainForm(nullptr);
    rtl::Free(form);
    PumpAndPresent();
    EXPECT_EQ(ZOLVHotkeysHelper(), nullptr);
}

// Ctrl+Alt hot keys (the X server's own console keys given up, as a desktop without consoles
// has them), and again once the layout is German: the grabs follow the new key codes.
TEST_F(HotkeysHelperOnXServer, CtrlAltHotkeysFireAndStillFireAfterTheLayoutChanged) {
    ZOLV_REQUIRE_TOOL("setxkbmap");
    struct Restore {
        ~Restore() { zolv::testing::RunTool({"setxkbmap", "-layout", "us", "-option", ""}); }
    } restore;
    ASSERT_EQ(zolv::testing::RunTool({"setxkbmap", "-layout", "us", "-option", "srvrkeys:none"}), 0);
    auto* form = rtl::As<TZOLVMainForm>(ZOLVCreateMainForm());
    ASSERT_TRUE(form);
    auto item = [&](const char16_t* action) {
        return ZOLVHotkeysHelper()->Items()->FindByAction(form->FindAction(action));
    };
    item(u"acPlayerVolumeUp")->SetHotkeyGlobal1(THotkeyHelper::Make(u"Ctrl+Alt+F9"));
    item(u"acPlayerVolumeDown")->SetHotkeyGlobal1(THotkeyHelper::Make(u"Ctrl+Alt+Z"));
    PumpAndPresent();
    TRUKProviderVolume* volume = form->VolumeProvider();
    volume->SetPosition(0.5f);
    // Pressed until it shows (a keymap change reaches the player a little after setxkbmap ends).
    auto press = [&](const char* keys, bool up) {
        const float before = volume->Position();
        return XServer::WaitUntil(
            [&] {
                zolv::testing::RunTool({"xdotool", "key", keys});
                return XServer::WaitUntil(
                    [&] {
                        return up ? volume->Position() > before + 1e-4f : volume->Position() < before - 1e-4f;
                    },
                    500, PumpAndPresent);
            },
            30000, PumpAndPresent);
    };
    EXPECT_TRUE(press("ctrl+alt+F9", true));
    EXPECT_TRUE(press("ctrl+alt+z", false));
    ASSERT_EQ(zolv::testing::RunTool({"setxkbmap", "-layout", "de", "-option", "srvrkeys:none"}), 0);
    EXPECT_TRUE(press("ctrl+alt+z", false)) << "Z where the US layout has Y";
    EXPECT_TRUE(press("ctrl+alt+F9", true));

    Application->SetMainForm(nullptr);
    rtl::Free(form);
    PumpAndPresent();
}

} // namespace hotkeyshelperxtest
