// The volume popup on a private Xvfb: it maps at the cursor with its grey frame and light face,
// and the wheel over its slider (xdotool) steps the volume.

#include "player/popups/ZOLVVolumePopup.h"

#include "platform/win/WinInput.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "runtime/controls/VUX.Screen.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

namespace {

using zolv::testing::XServer;

// Drains the message queue without blocking, then presents what was painted. The backend and the
// waits below both take it as their idle step, so timers and painting go on while the test polls
// for pixels.
void PumpAndPresent() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    gdi::PresentThreadWindows();
}

TEST(PopupsOnXServer, TheVolumePopupShowsAndFollowsTheWheel) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend x11(server->Display(), PumpAndPresent);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    ScreenHelper()->EnumerateMonitors();

    TRUKProviderVolume volume(nullptr);
    // One wheel click is expected to move the volume by this much: 0.5 + 0.05 = 0.55.
    volume.SetPositionSmallChange(0.05f);
    volume.SetPosition(0.5f);
    constexpr int kLeft = 300, kTop = 200;
    // The pointer has to be in place before the popup is made, because the popup takes its top
    // left corner from the cursor.
    ASSERT_EQ(zolv::testing::RunTool({"xdotool", "mousemove", std::to_string(kLeft), std::to_string(kTop)}),
              0);
    TZOLVVolumeControl* popup = ShowVolumePopup(&volume);
    ASSERT_NE(popup, nullptr);
    auto shows = [&] {
        // The first point lies on the popup's top row, where the frame is; the other two checks
        // look 10 rows lower, inside the face.
        return server->Pixel(kLeft + 100, kTop) == 0x808080u &&
               server->Pixel(kLeft + 150, kTop + 10) != 0x808080u &&
               server->Pixel(kLeft + 150, kTop + 10) >= 0xF0F0F0u;
    };
    EXPECT_TRUE(XServer::WaitUntil(shows, 15000, PumpAndPresent))
        << std::hex << server->Pixel(kLeft + 100, kTop) << " " << server->Pixel(kLeft + 150, kTop + 10);
    EXPECT_EQ(popup->BoundsRect(), Bounds(kLeft, kTop, 200, 55));

    // Button 4 is the wheel turned up. The point is 60 right and 36 down from the popup's corner,
    // over the slider.
    ASSERT_EQ(zolv::testing::RunTool({"xdotool", "mousemove", std::to_string(kLeft + 60),
                                      std::to_string(kTop + 36), "click", "4"}),
              0);
    // The limit lies between 0.5 and 0.55, so the wait ends at the first step whatever its size;
    // the exact check after it then tells one step from two.
    EXPECT_TRUE(XServer::WaitUntil([&] { return volume.Position() > 0.52f; }, 15000, PumpAndPresent))
        << volume.Position();
    EXPECT_FLOAT_EQ(volume.Position(), 0.55f) << "one small step";

    popup->ClosePopup();
    PumpAndPresent();
    EXPECT_EQ(ZOLVVolumePopup(), nullptr);
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(kLeft + 100, kTop) == 0xFFFFFFu; }, 15000,
                                   PumpAndPresent));
}

} // namespace
