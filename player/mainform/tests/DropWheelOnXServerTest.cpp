// A real run of the drop wheel on a private Xvfb: it opens modally centred on the point with a
// generated face, and a click (xdotool) on its "top" button closes it with that choice.

#include "player/mainform/ZOLVDropWheel.h"

#include "platform/vcl/Forms.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "player/app/tests/PlayerTestSupport.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace dropwheelxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr std::uint32_t kBack = 0x3060A0;

// Runs the next step on each idle turn of the modal loop; past the deadline the wheel is
// cancelled, so a lost step fails the test instead of hanging it.
struct Script {
    std::vector<std::function<bool()>> steps;
    std::size_t next = 0;
    TZOLVDropWheel* wheel = nullptr;
    std::chrono::steady_clock::time_point deadline;
    void Idle(TObject*, bool& done) {
        done = true;
        gdi::PresentThreadWindows();
        if (!wheel || !wheel->FormState().Contains(fsModal)) return;
        if (std::chrono::steady_clock::now() > deadline) {
            wheel->SetModalResult(mrCancel);
            return;
        }
        if (next < steps.size() && steps[next]()) ++next;
    }
};

TEST(DropWheelOnXServer, AClickOnAButtonChoosesItsPlace) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend x11(server->Display(), PumpAndPresent);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    ScreenHelper()->EnumerateMonitors();
    rukFormsHooks() = TRUKFormsHooks();
    rukSceneHooks() = TRUKSceneHooks();
    rukSceneHooks().CreateController = &rukCreateSceneController;

    TZOLVDropWheel* wheel = ZOLVCreateDropWheel();
    ASSERT_NE(wheel, nullptr);
    TRUKSkinResources resources;
    resources.Files().AddFromFile(u"" ZOLV_TEST_SOURCE_DIR "/data/DropWheel.xml");
    TVUXSkinImage image;
    image.InitializeBitmap(4, 4);
    for (Integer i = 0; i < image.PixelCount(); ++i)
        image.Bits()[i] = TRGBQuad{Byte(kBack), Byte(kBack >> 8), Byte(kBack >> 16), 255};
    image.Changed();
    resources.SaveImage(u"Back", image);
    TRUKSchema schema(&resources);
    wheel->Layout()->LoadFromSkin(&schema);
    schema.FixupReferences([](const UnicodeString&) -> TComponent* { return nullptr; });
    wheel->HandleNeeded();
    wheel->SetBounds(0, 0, 90, 60);

    constexpr int kX = 300, kY = 200; // the wheel spans 255..345 x 170..230
    // The "top" button: the third of the first row.
    constexpr int kTopX = 255 + 75, kTopY = 170 + 15;
    Script script;
    script.wheel = wheel;
    script.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    script.steps = {[&] { return server->Pixel(kX, kY + 20) == kBack; },
                    [&] {
                        EXPECT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kTopX),
                                           std::to_string(kTopY), "click", "1"}),
                                  0);
                        return true;
                    }};
    const TIdleEvent previousIdle = Application->OnIdle;
    Application->OnIdle = TIdleEvent(&script, &Script::Idle);
    SetTimer(wheel->Handle(), 1, 30, nullptr);
    Integer action = 0;
    EXPECT_TRUE(wheel->Execute(TPoint(kX, kY), action));
    EXPECT_EQ(script.next, script.steps.size()) << "the wheel showed and was clicked";
    EXPECT_EQ(action, 2) << "at the top";
    KillTimer(wheel->Handle(), 1);
    Application->OnIdle = previousIdle;
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return server->Pixel(kX, kY + 20) != kBack; }, 15000, PumpAndPresent))
        << "gone from the screen";

    ZOLVFreeDropWheel();
    PumpAndPresent();
    rukSceneHooks() = TRUKSceneHooks();
    rukFormsHooks() = TRUKFormsHooks();
}

} // namespace dropwheelxtest
