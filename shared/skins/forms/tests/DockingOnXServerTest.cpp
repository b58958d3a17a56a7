// A real run of docking on a private Xvfb: a skin scene dragged with the real pointer (xdotool)
// over another shows its outline over the host's dock site and, let go there, shows inside the
// host. Run cut by masks (no compositor) and layered under xcompmgr, where the host paints the
// docked scene into its own layer.

#include "shared/skins/forms/RUK.Scene.FormsUtils.h"
#include "shared/skins/forms/tests/DockingTestSupport.h"
#include "shared/skins/forms/tests/FormsTestSupport.h"
#include "shared/skins/forms/tests/FormsXServerSupport.h"

#include "shared/skins/scene/RUK.Scene.Controller.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace rukdockingxtest {

using rukdocktest::kDocked;
using rukdocktest::kHost;
using zolv::testing::XServer;

// The host at (100, 100), 200 wide; the floating form at (400, 300), 120 x 40.
void DragIntoTheHostsSite(XServer* server) {
    rukSceneHooks() = TRUKSceneHooks();
    rukSceneHooks().CreateController = &rukCreateSceneController;
    TRUKControl* control = nullptr;
    std::unique_ptr<TRUKScene> docked =
        rukdocktest::MakeDockTestScene(u"Docked", kDocked, TSize(120, 40), control);
    std::unique_ptr<TRUKScene> host = rukdocktest::MakeDockTestScene(u"Host", kHost, TSize(200, 50), control);
    TRUKLayoutDockSite* site = rukdocktest::AddDockSite(host.get(), u"Docked");
    host->SetLeft(100);
    host->SetTop(100);
    host->Show();
    docked->SetVisible(true);
    auto shown = [&](int x, int y, std::uint32_t colour) {
        return XServer::WaitUntil([&] { return server->Pixel(x, y) == colour; }, 15000, PumpAndPresent);
    };
    ASSERT_TRUE(shown(200, 125, kHost));
    ASSERT_TRUE(shown(480, 320, kDocked));

    auto moveTo = [&](int x, int y) {
        ASSERT_EQ(zolv::testing::RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}), 0);
        ASSERT_TRUE(
            XServer::WaitUntil([&] { return MouseCursorPos() == TPoint(x, y); }, 15000, PumpAndPresent));
    };
    moveTo(450, 320);
    ASSERT_EQ(zolv::testing::RunTool({"xdotool", "mousedown", "1"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return docked->Dragger() != nullptr; }, 15000, PumpAndPresent));
    moveTo(600, 450);
    moveTo(200, 120);
    ASSERT_TRUE(XServer::WaitUntil([&] { return site->Highlighted(); }, 15000, PumpAndPresent));
    // The outline over the site's place below the host's own, where the root was white.
    EXPECT_TRUE(XServer::WaitUntil(
        [&] {
            const std::uint32_t p = server->Pixel(200, 170);
            return p != 0xFFFFFF && p != kDocked && p != kHost;
        },
        15000, PumpAndPresent))
        << std::hex << server->Pixel(200, 170);
    ASSERT_EQ(zolv::testing::RunTool({"xdotool", "mouseup", "1"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return docked->Dragger() == nullptr; }, 15000, PumpAndPresent));
    EXPECT_EQ(docked->Parent(), host.get());
    EXPECT_TRUE(shown(200, 170, kDocked)) << "docked below the host's own part";
    EXPECT_TRUE(shown(200, 125, kHost));
    EXPECT_TRUE(shown(480, 320, 0xFFFFFF)) << "no longer where it floated";

    docked.reset();
    host.reset();
    PumpAndPresent();
    rukSceneHooks() = TRUKSceneHooks();
}

TEST(RukDockingOnXServer, AFormDraggedOverTheHostShowsItsOutlineAndDocksIntoTheSite) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    RukFormsXSession session(server);
    ASSERT_TRUE(session.Connected()) << session.Why();
    {
        SCOPED_TRACE("cut by masks");
        ASSERT_FALSE(rukLayeredDrawing());
        DragIntoTheHostsSite(server);
    }
    {
        SCOPED_TRACE("layered under a compositor");
        ZOLV_REQUIRE_TOOL("xcompmgr");
        zolv::testing::ScopedCompositor compositor(server);
        ASSERT_TRUE(compositor.Started()) << compositor.Why();
        ASSERT_TRUE(XServer::WaitUntil([] { return rukLayeredDrawing(); }, 15000, PumpAndPresent));
        DragIntoTheHostsSite(server);
    }
}

} // namespace rukdockingxtest
