// One real run of the skinned popup menu on a private Xvfb: it opens at the pointer over a
// form, a click outside it (xdotool) closes it and reaches the form, and a click on an item
// runs the item's OnClick once, after Popup has returned. The steps run from the loop's idle
// turns.

#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.PopupMenu.h"

#include "platform/vcl/Forms.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "runtime/controls/tests/MenuXScript.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace popupmenuxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr int kLeft = 100, kTop = 80, kWidth = 400, kHeight = 300;
constexpr int kMenuX = 200, kMenuY = 150;
constexpr std::uint32_t kRed = 0xC82828;

struct PopupXSession : MenuXScript {
    int clicks = 0;
    bool clickedWhileShown = false;
    TVUXPopup* popup = nullptr;
    void Clicked(TObject*) {
        ++clicks;
        clickedWhileShown = clickedWhileShown || popup->IsShown();
    }
    void Idle(TObject*, bool& done) {
        done = true;
        Turn(popup ? popup->PopupWindow() : nullptr);
    }
};

TEST(PopupMenuOnXServer, OpensAtThePointerClosesOnAnOutsideClickAndRunsAClickedItemOnce) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    auto form = BareXForm(kLeft, kTop, kWidth, kHeight);
    auto* block = new PressCountingXBlock(form.get());
    block->SetBounds(0, 0, kWidth, kHeight);
    block->SetParent(form.get());
    form->Show();
    pump();
    ASSERT_TRUE(
        XServer::WaitUntil([&] { return server->Pixel(kMenuX + 20, kMenuY + 30) == kRed; }, 15000, pump));

    PopupXSession session;
    TVUXPopup popup(nullptr);
    session.popup = &popup;
    for (const char16_t* caption : {u"&One", u"&Two", u"T&hree"})
        TMenuItemHelper::AddItem(popup.Items(), caption, TNotifyEvent(&session, &PopupXSession::Clicked), 0);
    const TIdleEvent previousIdle = Application->OnIdle;
    Application->OnIdle = TIdleEvent(&session, &PopupXSession::Idle);
    // Keeps idle turns coming while the loop waits for the X server.
    SetTimer(form->Handle(), 1, 30, nullptr);

    TVUXStyleMenu* style = popup.Style();
    const int row = style->GetItemHeight();
    const int border = style->Borders()->GetRect().Top;
    // The middle of the second row's gutter, on the screen.
    const int probeX = kMenuX + border + 3, probeY = kMenuY + 1 + border + row + row / 2;
    auto shown = [&] { return server->Pixel(probeX, probeY) != kRed; };
    auto run = [&](std::vector<std::function<bool()>> steps) {
        session.Run(
            kMenuX, kMenuY, std::move(steps), [&] { popup.Popup(kMenuX, kMenuY); }, pump);
    };

    // An outside click closes the menu and still reaches the form.
    TPoint menuAt;
    run({[&] { return shown(); },
         [&] {
             menuAt = popup.PopupWindow()->BoundsRect().TopLeft();
             EXPECT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kLeft + 350),
                                std::to_string(kTop + 250), "click", "1"}),
                       0);
             return true;
         }});
    EXPECT_EQ(menuAt, TPoint(kMenuX, kMenuY + 1)) << "the menu opens at the pointer";
    EXPECT_TRUE(XServer::WaitUntil([&] { return block->presses == 1; }, 15000, pump))
        << "the click reaches the form";
    EXPECT_TRUE(XServer::WaitUntil([&] { return !shown(); }, 15000, pump))
        << "the menu is gone from the screen";
    EXPECT_EQ(session.clicks, 0);

    // A click on an item runs it once; its row is highlighted under the pointer first.
    std::uint32_t plain = 0;
    TVUXCustomActionControl* two = nullptr;
    std::vector<std::uint32_t> third;
    TRect thirdRow;
    run({[&] { return shown(); },
         [&] {
             plain = server->Pixel(probeX, probeY);
             // The third row as the screen shows it, unselected.
             TControl* rowThree = popup.PopupWindow()->GetControl(2);
             const TPoint at = rowThree->ClientOrigin();
             thirdRow = TRect(at.X, at.Y, at.X + rowThree->Width(), at.Y + rowThree->Height());
             third = server->Pixels(at.X, at.Y, rowThree->Width(), rowThree->Height());
             two = popup.PopupWindow()->GetControl(1);
             const TPoint o = two->ClientOrigin();
             EXPECT_EQ(
                 RunTool({"xdotool", "mousemove", std::to_string(o.X + 30), std::to_string(o.Y + row / 2)}),
                 0);
             return true;
         },
         [&] { return two->Selected() && server->Pixel(probeX, probeY) != plain; },
         [&] {
             EXPECT_EQ(RunTool({"xdotool", "click", "1"}), 0);
             return true;
         }});
    // Its background is the style's (the default item frame is transparent: the buffer's black
    // showed through), with the caption's dark pixels on it.
    ASSERT_EQ(third.size(), std::size_t(thirdRow.Width() * thirdRow.Height()));
    const int gutter = style->GetItemGutterWidth();
    const COLORREF back = ColorToRGB(style->GetBackgroundColor());
    const std::uint32_t backPixel = (GetRValue(back) << 16) | (GetGValue(back) << 8) | GetBValue(back);
    EXPECT_EQ(third[std::size_t(thirdRow.Width() + gutter + 2)], backPixel)
        << "an unselected row's background";
    int ink = 0;
    for (int y = 0; y < thirdRow.Height(); ++y)
        for (int x = gutter; x < thirdRow.Width(); ++x)
            ink += (third[std::size_t(y * thirdRow.Width() + x)] & 0xFFFFFF) < 0x404040;
    EXPECT_GT(ink, 20) << "the caption's text";
    EXPECT_TRUE(XServer::WaitUntil([&] { return session.clicks > 0; }, 15000, pump));
    pump();
    EXPECT_EQ(session.clicks, 1);
    EXPECT_FALSE(session.clickedWhileShown) << "the item runs after the menu has closed";
    EXPECT_TRUE(XServer::WaitUntil([&] { return !shown(); }, 15000, pump));
    KillTimer(form->Handle(), 1);
    Application->OnIdle = previousIdle;
    form.reset();
}

} // namespace popupmenuxtest
