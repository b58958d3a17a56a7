// A real run of the main form's tray menu on a private Xvfb: it opens as the skinned popup, a
// click (xdotool) on its shuffle item runs the item's action once the menu has closed, and the
// player's shuffle property and the action's check follow.

#include "player/mainform/ZOLVMain.h"

#include "platform/vcl/ActnList.h"
#include "platform/vcl/Forms.h"
#include "player/mainform/tests/MainFormXServerSupport.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/tests/MenuXScript.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

namespace mainformmenuxtest {

using playertest::S;
using zolv::testing::RunTool;
using zolv::testing::XServer;

// The idle handler passes the popup's current window to the script's Turn on each idle turn, or
// null while no popup is set, so the steps advance from inside the message loop.
struct Session : MenuXScript {
    TVUXPopup* popup = nullptr;
    void Idle(TObject*, bool& done) {
        // Setting done lets the loop sleep until the next message, so further turns depend on
        // messages arriving.
        done = true;
        Turn(popup ? popup->PopupWindow() : nullptr);
    }
};

using MainFormMenuOnXServer = mainformtest::MainFormOnXServerFixture;

TEST_F(MainFormMenuOnXServer, AClickOnATrayMenuItemRunsItsAction) {
    auto* form = rtl::As<TZOLVMainForm>(ZOLVCreateMainForm());
    ASSERT_TRUE(form);
    PumpAndPresent();
    // The cast also checks the class: a pmTray that isn't a TVUXPopup comes back null and fails
    // the assertion below.
    auto* popup = rtl::As<TVUXPopup>(form->FindPopup(u"pmTray"));
    ASSERT_NE(popup, nullptr) << "the player's menus are skinned popups";
    TCustomAction* shuffle = form->FindAction(u"acPlayerShuffle");
    ASSERT_NE(shuffle, nullptr);
    // Shuffle starts at 0, so a nonzero value later shows that the click took effect.
    SetCoreProperty(prop::Shuffle, 0);
    ASSERT_FALSE(shuffle->Checked());

    Session session;
    session.popup = popup;
    // The handler set next points into the local session, so the previous one is kept to be put
    // back before session goes out of scope.
    const TIdleEvent previousIdle = Application->OnIdle;
    Application->OnIdle = TIdleEvent(&session, &Session::Idle);
    // Keeps idle turns coming while the loop waits for the X server.
    SetTimer(form->Handle(), 1, 30, nullptr);

    constexpr int kX = 200, kY = 150;
    TVUXCustomActionControl* item = nullptr;
    // Looks the item up by its caption and keeps it for the later steps; it reports false while
    // the popup has no window yet.
    auto findItem = [&] {
        TVUXMenuPopupWindow* window = popup->PopupWindow();
        if (!window) return false;
        for (Integer i = 0; i < window->GetItemCount(); ++i) {
            TVUXCustomActionControl* control = window->GetControl(i);
            if (control && control->ActionClient() && S(control->ActionClient()->Caption()) == "Shuffle") {
                item = control;
                return true;
            }
        }
        return false;
    };
    // The first step wants more than the item: the pixel at (220, 160), just inside the popup's
    // corner, must no longer be white, so the menu has been drawn. The pointer then moves to 20
    // pixels right of the item's left edge at half its height, and the click waits until the item
    // is selected.
    session.Run(
        kX, kY,
        {[&] { return findItem() && server->Pixel(kX + 20, kY + 10) != 0xFFFFFFu; },
         [&] {
             const TPoint o = item->ClientOrigin();
             EXPECT_EQ(RunTool({"xdotool", "mousemove", std::to_string(o.X + 20),
                                std::to_string(o.Y + item->Height() / 2)}),
                       0);
             return true;
         },
         [&] { return item->Selected(); },
         [&] {
             EXPECT_EQ(RunTool({"xdotool", "click", "1"}), 0);
             return true;
         }},
        [&] { popup->Popup(kX, kY); }, PumpAndPresent);
    // Keeps pumping while it waits, since the action may run only after the menu has closed.
    EXPECT_TRUE(
        XServer::WaitUntil([&] { return CoreProperty(prop::Shuffle, 0) != 0; }, 15000, PumpAndPresent))
        << "the click ran acPlayerShuffle";
    EXPECT_TRUE(shuffle->Checked());
    // The timer belongs to the form's window, so it is stopped while that handle still exists.
    KillTimer(form->Handle(), 1);
    Application->OnIdle = previousIdle;
    SetCoreProperty(prop::Shuffle, 0);

    // Application lets go of the form before it is freed, so it holds no pointer to a dead main
    // form during the last pump.
    Application->SetMainForm(nullptr);
    rtl::Free(form);
    PumpAndPresent();
}

} // namespace mainformmenuxtest
