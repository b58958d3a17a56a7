// Real runs of the screen-edge toolbar windows on a private Xvfb: the form's context menu, driven
// by keys (xdotool) from the menu loop's idle turns, docks the form to the left edge; the float
// arrow of the hidden toolbar shows its picture beside the pointer and, clicked, brings the form
// back.

#include "shared/skins/forms/RUK.Scene.FormsUtils.h"
#include "shared/skins/forms/tests/FormsTestSupport.h"
#include "shared/skins/forms/tests/FormsXServerSupport.h"

#include "platform/vcl/Forms.h"
#include "runtime/controls/tests/MenuXScript.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ruktoolbarxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

// Both are 0xRRGGBB, the form in which server->Pixel is compared below. They differ in all three
// bytes, so a matching pixel tells the form from the arrow.
constexpr std::uint32_t kForm = 0x2080C0, kArrow = 0xD02030;

// Bridges the application's idle event to the script: each idle turn hands Turn the menu's current
// popup window. Setting done ends the idle work, so the loop sleeps until another message arrives.
struct ToolbarMenuSession : MenuXScript {
    void Idle(TObject*, bool& done) {
        done = true;
        Turn(ToolBarPopupMenu()->PopupWindow());
    }
};

// The polled pixel (500, 360) is the centre of the 200 x 120 form placed at (400, 300). The check
// is an EXPECT because a fatal assertion cannot be used in a function that returns a value; on a
// timeout the caller still gets the form.
std::unique_ptr<TRUKTestForm> ShownForm(XServer* server) {
    std::unique_ptr<TRUKTestForm> f(rtl::New<TRUKTestForm>(static_cast<TComponent*>(nullptr)));
    f->Fill = kForm;
    f->Corner = 0;
    f->SetName(u"Main");
    f->SetBounds(400, 300, 200, 120);
    f->Show();
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(500, 360) == kForm; }, 15000, PumpAndPresent));
    return f;
}

TEST(RukToolbarOnXServer, TheContextMenuDocksTheFormToAnEdge) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    RukFormsXSession session(server);
    ASSERT_TRUE(session.Connected()) << session.Why();
    std::unique_ptr<TRUKTestForm> f = ShownForm(server);

    ToolbarMenuSession menu;
    // Kept so the handler can be put back before menu, the local object it points to, goes out of
    // scope.
    const TIdleEvent previousIdle = Application->OnIdle;
    Application->OnIdle = TIdleEvent(&menu, &ToolbarMenuSession::Idle);
    // With no callback the timer posts WM_TIMER every 30 ms. Those messages wake the menu's loop,
    // and each wake leads to another idle turn and so to the next script step.
    SetTimer(f->Handle(), 1, 30, nullptr);
    // Returns true even when xdotool fails; the failure is recorded by the EXPECT alone.
    auto key = [](const char* name) {
        EXPECT_EQ(RunTool({"xdotool", "key", name}), 0);
        return true;
    };
    auto shown = [] { return ToolBarPopupMenu()->IsShown(); };
    // "Dock to" is the first row: Right opens its sub-menu, whose first row is the left edge.
    menu.Run(
        450, 330,
        {[&] { return shown(); }, [&] { return key("Down"); }, [&] { return key("Right"); },
         [&] { return key("Return"); }},
        [&] { f->Perform(WM_CONTEXTMENU, WPARAM(f->Handle()), MAKELPARAM(450, 330)); }, PumpAndPresent);
    KillTimer(f->Handle(), 1);
    Application->OnIdle = previousIdle;

    EXPECT_TRUE(
        XServer::WaitUntil([&] { return f->Placement()->GetState() == afwsToolbar; }, 15000, PumpAndPresent));
    EXPECT_EQ(f->Placement()->ToolBar()->Zone().Position, tpLeft);
    // The point (100, 500) lies outside the form's first rectangle, 400 to 600 by 300 to 420, so
    // its colour here shows that the window really moved and stretched.
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(100, 500) == kForm; }, 15000, PumpAndPresent))
        << "a strip along the left edge, as high as the work area";
    f.reset();
}

TEST(RukToolbarOnXServer, TheFloatArrowBringsTheHiddenToolbarBack) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    RukFormsXSession session(server);
    ASSERT_TRUE(session.Connected()) << session.Why();
    // Two 12 x 12 frames in one colour.
    TVUXSkinImage image;
    image.InitializeBitmap(24, 12);
    // TRGBQuad starts with blue, so the low byte of kArrow goes first: 0xD02030 becomes blue 0x30,
    // green 0x20, red 0xD0, with full alpha.
    for (Integer i = 0; i < image.PixelCount(); ++i)
        image.Bits()[i] = TRGBQuad{Byte(kArrow), Byte(kArrow >> 8), Byte(kArrow >> 16), 255};
    image.SetFrameCount(2);
    image.Changed();
    rukFormsHooks().FloatArrowImage = [&](bool) { return &image; };

    std::unique_ptr<TRUKTestForm> f = ShownForm(server);
    f->Placement()->MakeToolbar(TRUKToolbarZone(0, tpRight));
    ASSERT_EQ(f->Placement()->GetState(), afwsToolbar);
    f->SetVisible(false);
    ASSERT_TRUE(XServer::WaitUntil([&] { return !f->GetRealVisible(); }, 15000, PumpAndPresent));
    const TRect work = MonitorGetDefault()->GetWorkareaRect();
    // The last pixel column inside the work area, since Right itself is exclusive.
    const TPoint cursor(work.Right - 1, 300);
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(cursor.X), std::to_string(cursor.Y)}), 0);
    // The arrow is placed from the pointer's position, so the move must have arrived before
    // ShowAtForm runs.
    ASSERT_TRUE(XServer::WaitUntil([&] { return MouseCursorPos() == cursor; }, 15000, PumpAndPresent));

    std::unique_ptr<TRUKFloatArrow> arrow(rtl::New<TRUKFloatArrow>(static_cast<TComponent*>(nullptr)));
    arrow->ShowAtForm(f.get());
    // One 12 x 12 frame, flush with the right edge; its top, 318, is 18 pixels below the pointer's
    // 300. The centre used for the pixel check and the click is therefore (Right - 6, 324).
    EXPECT_EQ(arrow->BoundsRect(), TRect(work.Right - 12, 318, work.Right, 330)) << "below the pointer";
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(work.Right - 6, 324) == kArrow; }, 15000,
                                   PumpAndPresent))
        << std::hex << server->Pixel(work.Right - 6, 324);
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(work.Right - 6), "324", "click", "1"}), 0);
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return f->GetVisible() && f->GetRealVisible(); }, 15000, PumpAndPresent))
        << "clicked, the toolbar is back";
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(work.Right - 100, 500) == kForm; }, 15000,
                                   PumpAndPresent));

    arrow.reset();
    f.reset();
}

} // namespace ruktoolbarxtest
