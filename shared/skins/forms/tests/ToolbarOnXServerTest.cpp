// Real runs of the screen-edge toolbar windows on a private Xvfb: the form's context menu, driven
// by keys (xdotool) from the menu loop's idle turns, docks the form to the left edge; the float
// arrow of the hidden toolbar shows its picture beside the pointer and, clicked, brings the form
// back.

#include "shared/skins/forms/RUK.Scene.FormsUtils.h"
#include "shared/skins/forms/tests/FormsTestSupport.h"

#include "platform/vcl/Forms.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "runtime/controls/tests/MenuXScript.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ruktoolbarxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr std::uint32_t kForm = 0x2080C0, kArrow = 0xD02030;

void Drain() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    gdi::PresentThreadWindows();
}

struct ToolbarMenuSession : MenuXScript {
    void Idle(TObject*, bool& done) {
        done = true;
        Turn(ToolBarPopupMenu()->PopupWindow());
    }
};

std::unique_ptr<TRUKTestForm> ShownForm(XServer* server) {
    std::unique_ptr<TRUKTestForm> f(rtl::New<TRUKTestForm>(static_cast<TComponent*>(nullptr)));
    f->Fill = kForm;
    f->Corner = 0;
    f->SetName(u"Main");
    f->SetBounds(400, 300, 200, 120);
    f->Show();
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(500, 360) == kForm; }, 15000, Drain));
    return f;
}

TEST(RukToolbarOnXServer, TheContextMenuDocksTheFormToAnEdge) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend backend(server->Display(), Drain);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    ScreenHelper()->EnumerateMonitors();
    rukFormsHooks() = TRUKFormsHooks();
    rukFormsHooks().ScrollAnimationTime = 0;
    std::unique_ptr<TRUKTestForm> f = ShownForm(server);

    ToolbarMenuSession session;
    const TIdleEvent previousIdle = Application->OnIdle;
    Application->OnIdle = TIdleEvent(&session, &ToolbarMenuSession::Idle);
    SetTimer(f->Handle(), 1, 30, nullptr);
    auto key = [](const char* name) {
        EXPECT_EQ(RunTool({"xdotool", "key", name}), 0);
        return true;
    };
    auto shown = [] { return ToolBarPopupMenu()->IsShown(); };
    // "Dock to" is the first row: Right opens its sub-menu, whose first row is the left edge.
    session.Run(
        450, 330,
        {[&] { return shown(); }, [&] { return key("Down"); }, [&] { return key("Right"); },
         [&] { return key("Return"); }},
        [&] { f->Perform(WM_CONTEXTMENU, WPARAM(f->Handle()), MAKELPARAM(450, 330)); }, Drain);
    KillTimer(f->Handle(), 1);
    Application->OnIdle = previousIdle;

    EXPECT_TRUE(XServer::WaitUntil([&] { return f->Placement()->GetState() == afwsToolbar; }, 15000, Drain));
    EXPECT_EQ(f->Placement()->ToolBar()->Zone().Position, tpLeft);
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(100, 500) == kForm; }, 15000, Drain))
        << "a strip along the left edge, as high as the work area";
    f.reset();
    Drain();
    rukFormsHooks() = TRUKFormsHooks();
}

TEST(RukToolbarOnXServer, TheFloatArrowBringsTheHiddenToolbarBack) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend backend(server->Display(), Drain);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    ScreenHelper()->EnumerateMonitors();
    rukFormsHooks() = TRUKFormsHooks();
    rukFormsHooks().ScrollAnimationTime = 0;
    // Two 12 x 12 frames in one colour.
    TVUXSkinImage image;
    image.InitializeBitmap(24, 12);
    for (Integer i = 0; i < image.PixelCount(); ++i)
        image.Bits()[i] = TRGBQuad{Byte(kArrow), Byte(kArrow >> 8), Byte(kArrow >> 16), 255};
    image.SetFrameCount(2);
    image.Changed();
    rukFormsHooks().FloatArrowImage = [&](bool) { return &image; };

    std::unique_ptr<TRUKTestForm> f = ShownForm(server);
    f->Placement()->MakeToolbar(TRUKToolbarZone(0, tpRight));
    ASSERT_EQ(f->Placement()->GetState(), afwsToolbar);
    f->SetVisible(false);
    ASSERT_TRUE(XServer::WaitUntil([&] { return !f->GetRealVisible(); }, 15000, Drain));
    const TRect work = MonitorGetDefault()->GetWorkareaRect();
    const TPoint cursor(work.Right - 1, 300);
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(cursor.X), std::to_string(cursor.Y)}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return MouseCursorPos() == cursor; }, 15000, Drain));

    std::unique_ptr<TRUKFloatArrow> arrow(rtl::New<TRUKFloatArrow>(static_cast<TComponent*>(nullptr)));
    arrow->ShowAtForm(f.get());
    EXPECT_EQ(arrow->BoundsRect(), TRect(work.Right - 12, 318, work.Right, 330)) << "below the pointer";
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return server->Pixel(work.Right - 6, 324) == kArrow; }, 15000, Drain))
        << std::hex << server->Pixel(work.Right - 6, 324);
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(work.Right - 6), "324", "click", "1"}), 0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return f->GetVisible() && f->GetRealVisible(); }, 15000, Drain))
        << "clicked, the toolbar is back";
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return server->Pixel(work.Right - 100, 500) == kForm; }, 15000, Drain));

    arrow.reset();
    f.reset();
    Drain();
    rukFormsHooks() = TRUKFormsHooks();
}

} // namespace ruktoolbarxtest
