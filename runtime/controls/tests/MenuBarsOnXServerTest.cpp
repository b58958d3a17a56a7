// One real run of a menu window on a private Xvfb: the menu opens at the pointer over a form, a
// click outside it (xdotool) closes it and reaches the form, and a click on an item runs its
// action once. The menu's own loop runs; the steps run from its idle turns.

#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.MenuBars.h"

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

namespace menubarsxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

// Drives a real menu window on an X server and judges it by screen pixels and by how often an
// action ran. MenuXPopup supplies the item and sub-menu classes and executes an item's action,
// while MenuXSession takes the application's idle turns and hands them to the script together with
// the popup. The test shows a form, then opens the same popup twice, first for a click outside it
// and then for a click on its second item. The idle handler must be in place before the popup
// opens and be put back before the session goes out of scope.
constexpr int kLeft = 100, kTop = 80, kWidth = 400, kHeight = 300;
// The menu's corner lies inside the form, which spans 100 to 500 across and 80 to 380 down, so the
// menu covers pixels of the form.
constexpr int kMenuX = 200, kMenuY = 150;

class MenuXPopup : public TVUXMenuCustomPopupWindow {
public:
    explicit MenuXPopup(TComponent* owner) : TVUXMenuCustomPopupWindow(owner) {}
    TVUXActionControlClass GetControlClass(TVUXActionClientItem*) override {
        return [](TComponent* owner) -> TVUXCustomActionControl* { return new TVUXMenuCustomItem(owner); };
    }
    TVUXMenuPopupClass GetPopupClass() override {
        return [](TComponent* owner) -> TVUXMenuCustomPopupWindow* { return new MenuXPopup(owner); };
    }
    // An item without an action link does nothing here; the session's count rises only through an
    // action's OnExecute.
    void ExecuteItem(TVUXActionClientItem* client) override {
        if (client->ActionLink()) client->ActionLink()->Execute();
    }
};

struct MenuXSession : MenuXScript {
    int ran = 0;
    void Ran(TObject*) { ++ran; }
    TVUXMenuCustomPopupWindow* menu = nullptr;
    // Setting done lets the loop wait for its next message, so another turn needs something to
    // wake it. The 30 ms timer on the form does that.
    void Idle(TObject*, bool& done) {
        done = true;
        Turn(menu);
    }
};

TEST(MenuBarsOnXServer, AMenuOpensAtThePointerClosesOnAnOutsideClickAndRunsAClickedItemOnce) {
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
    const std::uint32_t red = 0xC82828;
    ASSERT_TRUE(
        XServer::WaitUntil([&] { return server->Pixel(kMenuX + 20, kMenuY + 30) == red; }, 15000, pump));

    // Declared before the manager and the popup, so it is destroyed after them: the actions'
    // OnExecute and the idle handler both point into it.
    MenuXSession session;
    TVUXActionManager manager(nullptr);
    auto* client = static_cast<TVUXActionBarItem*>(manager.ActionBars()->Add());
    for (const char16_t* caption : {u"&One", u"&Two", u"T&hree"}) {
        auto* a = new TAction(&manager);
        a->SetActionList(&manager);
        a->SetCaption(caption);
        a->OnExecute = TNotifyEvent(&session, &MenuXSession::Ran);
        client->Items()->AddItem()->SetAction(a);
    }
    MenuXPopup popup(nullptr);
    popup.SetActionClient(client);
    session.menu = &popup;
    const TIdleEvent previousIdle = Application->OnIdle;
    Application->OnIdle = TIdleEvent(&session, &MenuXSession::Idle);
    // Keeps idle turns coming while the loop waits for the X server.
    SetTimer(form->Handle(), 1, 30, nullptr);

    const std::uint32_t menuColour = ScreenRgb(clMenu), highlight = ScreenRgb(clHighlight);
    const int row = GetSystemMetrics(SM_CYMENU);
    // Samples the middle of the second row, 3 pixels in from the left edge. With a row height of
    // 20 that is the point (203, 180).
    auto shown = [&] { return server->Pixel(kMenuX + 3, kMenuY + row + row / 2) == menuColour; };
    auto run = [&](std::vector<std::function<bool()>> steps) {
        session.Run(
            kMenuX, kMenuY, std::move(steps), [&] { popup.Popup(kMenuX, kMenuY); }, pump);
    };

    // An outside click closes the menu and still reaches the form.
    run({[&] { return shown(); },
         [&] {
             // The click lands at (450, 330), which is still inside the form.
             EXPECT_EQ(RunTool({"xdotool", "mousemove", std::to_string(kLeft + 350),
                                std::to_string(kTop + 250), "click", "1"}),
                       0);
             return true;
         }});
    EXPECT_EQ(session.ran, 0);
    EXPECT_TRUE(XServer::WaitUntil([&] { return block->presses == 1; }, 15000, pump))
        << "the click reaches the form";
    EXPECT_TRUE(XServer::WaitUntil([&] { return !shown(); }, 15000, pump))
        << "the menu is gone from the screen";

    // A click on an item runs its action once.
    TVUXCustomActionControl* two = nullptr;
    run({[&] { return shown(); },
         [&] {
             // The control is looked up inside a step, while the menu is showing, and kept outside
             // the lambdas because the next step reads it too.
             two = client->Items()->Clients(1)->Control();
             const TPoint o = two->ClientOrigin();
             EXPECT_EQ(
                 RunTool({"xdotool", "mousemove", std::to_string(o.X + 30), std::to_string(o.Y + row / 2)}),
                 0);
             return true;
         },
         [&] { return two->Selected() && server->Pixel(kMenuX + 3, kMenuY + row + row / 2) == highlight; },
         [&] {
             EXPECT_EQ(RunTool({"xdotool", "click", "1"}), 0);
             return true;
         }});
    pump();
    // The count is not reset between the two runs, so 1 is the total: none from the outside click
    // and one from the item.
    EXPECT_EQ(session.ran, 1);
    EXPECT_TRUE(XServer::WaitUntil([&] { return !shown(); }, 15000, pump));
    KillTimer(form->Handle(), 1);
    // The handler points at a local session, so it must not stay installed after the test returns.
    Application->OnIdle = previousIdle;
    form.reset();
}

} // namespace menubarsxtest
