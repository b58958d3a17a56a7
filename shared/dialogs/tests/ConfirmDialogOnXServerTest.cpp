// One real run of the replace confirmation on a private Xvfb: shown with both descriptions, a
// real xdotool click on "Skip all" answers No to all.

#include "shared/dialogs/ZOLVConfirmDialog.h"

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace confirmdialogxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

TEST(ConfirmDialogOnXServer, ARealClickAnswersNoToAll) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    std::unique_ptr<TZOLVConfirmDialogForm> form(
        rtl::New<TZOLVConfirmDialogForm>(static_cast<TComponent*>(nullptr)));
    form->SetPosition(poDesigned);
    form->SetBorderStyle(bsNone); // no window manager here to frame it
    form->SetLeft(100);
    form->SetTop(80);
    form->lbFile1->SetCaption(u"/music/a.flac\r\n1.00 KB");
    form->lbFile2->SetCaption(u"/in/a.flac\r\n2.00 KB");
    form->Show();
    pump();
    ASSERT_TRUE(XServer::WaitUntil([&] { return form->Visible() && form->Showing(); }, 15000, pump));
    std::string found;
    ASSERT_EQ(RunTool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Confirm replace"}, &found),
              0);
    // The native window is the client area: the button's place in it.
    const int x = form->B4->Left() + form->B4->Width() / 2, y = form->B4->Top() + form->B4->Height() / 2;
    // The pointer moves and clicks until the button's answer lands (the window may still be mapping).
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            RunTool({"xdotool", "mousemove", std::to_string(100 + x), std::to_string(80 + y), "click", "1"});
            for (int i = 0; i < 20; ++i)
                pump();
            return form->ModalResult() == mrNoToAll;
        },
        15000, pump));
    EXPECT_EQ(form->ModalResult(), mrNoToAll);
}

} // namespace confirmdialogxtest
