// One real run of a form holding a group box with a check box, a panel and a category on a
// private Xvfb: the frame and the header show the styles' colours, and a click with xdotool on
// the caption's check mark redraws it and switches the group's children off.

#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.Groups.h"

#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace groupsxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr int kLeft = 120, kTop = 90, kWidth = 420, kHeight = 240;

TEST(GroupsOnXServer, AGroupBoxCheckBoxSwitchesItsChildrenOnScreen) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    auto form = BareXForm(kLeft, kTop, kWidth, kHeight);
    auto* box = rtl::New<TVUXGroupBox>(static_cast<TComponent*>(form.get()));
    box->SetBounds(10, 10, 200, 150);
    box->SetParent(form.get());
    box->SetCaption(u"Resampling");
    box->SetCheckBoxMode(msgcbToggleEnableState);
    auto* inner = rtl::New<TVUXPanel>(static_cast<TComponent*>(form.get()));
    inner->SetBounds(20, 40, 100, 50);
    inner->SetParent(box);
    auto* category = rtl::New<TVUXCategory>(static_cast<TComponent*>(form.get()));
    category->SetBounds(220, 10, 190, 150);
    category->SetParent(form.get());
    category->SetCaption(u"Output");
    form->Show();
    pump();

    const std::uint32_t frame = ScreenRgb(box->Style()->GetColor(0));
    const int line = 10 + box->FrameRect().Top;
    const TRect cap = box->CaptionRect();
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            return server->Pixel(kLeft + 10 + 2, kTop + line) == frame &&
                   server->Pixel(kLeft + 10 + 199, kTop + 100) == frame &&
                   server->Pixel(kLeft + 220, kTop + 10) == ScreenRgb(category->Style()->GetColor(0));
        },
        15000, pump))
        << "the frame and the category's header show";
    EXPECT_NE(server->Pixel(kLeft + 10 + cap.Left + cap.Width() / 2, kTop + line), frame)
        << "the frame is interrupted behind the caption";

    // The check mark sits at the caption's left, inside its 4-pixel margin.
    const int markX = kLeft + 10 + cap.Left + 4, markY = kTop + 10 + cap.Top;
    const int markH = cap.Height();
    const auto checked = server->Pixels(markX, markY, 13, markH);
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(markX + 6), std::to_string(markY + markH / 2)}),
              0);
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return !box->GetCheckBoxState(); }, 15000, pump))
        << "the click unchecks";
    EXPECT_FALSE(inner->Enabled());
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return server->Pixels(markX, markY, 13, markH) != checked; }, 15000, pump))
        << "the check mark is redrawn unchecked";

    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    ASSERT_TRUE(XServer::WaitUntil([&] { return box->GetCheckBoxState(); }, 15000, pump))
        << "and checks again";
    EXPECT_TRUE(inner->Enabled());
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return server->Pixels(markX, markY, 13, markH) == checked; }, 15000, pump));
    form.reset();
}

} // namespace groupsxtest
