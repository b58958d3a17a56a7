#pragma once
// The player tests' fixture for real runs on a test's X server: the playback controller on the
// paced device, the X11 back end on the shared server (xdotool at hand) and the monitors read.
// The back end goes before the player's parts.

#include "player/app/tests/PlayerTestSupport.h"

#include "platform/x11/tests/X11TestSupport.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <functional>
#include <memory>

namespace playertest {

class PlayerOnXServerFixture : public ControllerFixture {
protected:
    // What the back end runs as it goes: the messages and the windows' paint by default.
    explicit PlayerOnXServerFixture(std::function<void()> drain = PumpAndPresent)
        : drain_(std::move(drain)) {}
    void SetUp() override {
        ControllerFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ZOLV_REQUIRE_XSERVER(shared);
        server = shared;
        ZOLV_REQUIRE_TOOL("xdotool");
        x11 = std::make_unique<zolv::testing::ScopedX11Backend>(server->Display(), drain_);
        ASSERT_TRUE(x11->Connected()) << x11->Why();
        ScreenHelper()->EnumerateMonitors();
    }
    void TearDown() override {
        x11.reset();
        ControllerFixture::TearDown();
    }

    zolv::testing::XServer* server = nullptr;
    std::unique_ptr<zolv::testing::ScopedX11Backend> x11;

private:
    std::function<void()> drain_;
};

} // namespace playertest
