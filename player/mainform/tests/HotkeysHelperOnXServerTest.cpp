// The player's hotkeys in a real main form on a private Xvfb: a global hotkey pressed with
// xdotool runs the form's own action once.

#include "player/mainform/ZOLVHotkeysHelper.h"
#include "player/mainform/ZOLVMain.h"

#include "platform/vcl/Forms.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "player/app/tests/PlayerTestSupport.h"
#include "runtime/controls/VUX.Screen.h"
#include "shared/dialogs/hotkeys/ZOLVHotkeysUtils.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

namespace hotkeyshelperxtest {

using zolv::testing::XServer;

void PumpAndPresent() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    gdi::PresentThreadWindows();
}

using HotkeysHelperOnXServer = playertest::ControllerFixture;

TEST_F(HotkeysHelperOnXServer, AGlobalHotkeyRunsTheFormsActionOnce) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend x11(server->Display(), PumpAndPresent);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    ScreenHelper()->EnumerateMonitors();
    rukFormsHooks() = TRUKFormsHooks();
    rukSceneHooks() = TRUKSceneHooks();
    ZOLVMainFormHooksReset();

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
    ZOLVMainFormHooksReset();
    rukSceneHooks() = TRUKSceneHooks();
    rukFormsHooks() = TRUKFormsHooks();
}

} // namespace hotkeyshelperxtest
