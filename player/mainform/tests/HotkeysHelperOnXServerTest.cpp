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

} // namespace hotkeyshelperxtest
