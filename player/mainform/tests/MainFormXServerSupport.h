#pragma once
// The fixture of the main form's real runs on a test's X server: the player tests' fixture, the
// X11 back end on the server (xdotool at hand), and the screen, skin and main form hooks fresh
// at the start and again at the end, as a program's start leaves them.

#include "player/mainform/ZOLVMain.h"

#include "platform/x11/tests/X11TestSupport.h"
#include "player/app/tests/PlayerTestSupport.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace mainformtest {

class MainFormOnXServerFixture : public playertest::ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ZOLV_REQUIRE_XSERVER(shared);
        server = shared;
        ZOLV_REQUIRE_TOOL("xdotool");
        x11 = std::make_unique<zolv::testing::ScopedX11Backend>(server->Display(), PumpAndPresent);
        ASSERT_TRUE(x11->Connected()) << x11->Why();
        ScreenHelper()->EnumerateMonitors();
        rukFormsHooks() = TRUKFormsHooks();
        rukSceneHooks() = TRUKSceneHooks();
        ZOLVMainFormHooksReset();
    }
    // Also after a test that stopped early, so no later test meets its hooks.
    void TearDown() override {
        ZOLVMainFormHooksReset();
        rukSceneHooks() = TRUKSceneHooks();
        rukFormsHooks() = TRUKFormsHooks();
        // The back end goes before the player's parts, as it did when each test held it.
        x11.reset();
        ControllerFixture::TearDown();
    }

    zolv::testing::XServer* server = nullptr;
    std::unique_ptr<zolv::testing::ScopedX11Backend> x11;
};

} // namespace mainformtest
