// One real run of the add-stream dialog on a private Xvfb: a real click into the link edit, real
// typing of an address without a scheme and a real Enter end it with OK, and the player takes
// the address with "http://" before it.

#include "player/app/ZOLV.Dialogs.Playlists.h"

#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace addlinkxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr int kLeft = 120, kTop = 90;

TEST(AddLinkDialogOnXServer, RealTypingAndEnterGiveTheLink) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    // The application's loop, as a modal run has it: keys reach the dialog as dialog keys.
    auto pump = [] {
        Application->ProcessMessages();
        gdi::PresentThreadWindows();
    };
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    TModalResult ended = mrNone;
    UnicodeString typed;
    const auto previous = SetAddLinkDialogRunner([&](TZOLVAddLinkDialogForm* form) {
        form->SetPosition(poDesigned);
        form->SetBorderStyle(bsNone); // no window manager here to frame it
        form->SetLeft(kLeft);
        form->SetTop(kTop);
        form->edLinkToStream->SetText(u"");
        form->Show();
        pump();
        EXPECT_TRUE(XServer::WaitUntil([&] { return form->Visible() && form->Showing(); }, 15000, pump));
        std::string found;
        EXPECT_EQ(RunTool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Add Internet Stream"},
                          &found),
                  0);
        TVUXEdit* edit = form->edLinkToStream;
        const TRect text = edit->TextRect();
        const std::string x = std::to_string(kLeft + edit->Left() + text.Left + 5);
        const std::string y = std::to_string(kTop + edit->Top() + text.Top + text.Height() / 2);
        // Clicks until the edit has the focus (the window may still be mapping).
        EXPECT_TRUE(XServer::WaitUntil(
            [&] {
                RunTool({"xdotool", "mousemove", x, y, "click", "1"});
                for (int i = 0; i < 20; ++i)
                    pump();
                return edit->IsEditorFocused();
            },
            15000, pump));
        EXPECT_EQ(RunTool({"xdotool", "type", "--delay", "20", "radio.example/live"}), 0);
        EXPECT_TRUE(XServer::WaitUntil([&] { return edit->Text() == u"radio.example/live"; }, 15000, pump));
        EXPECT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
        EXPECT_TRUE(XServer::WaitUntil([&] { return form->ModalResult() == mrOk; }, 15000, pump));
        ended = form->ModalResult();
        typed = edit->Text();
        return form->ModalResult();
    });
    UnicodeString link, name;
    const bool taken = ExecuteAddLinkDialog(nullptr, link, name);
    SetAddLinkDialogRunner(previous);
    pump();
    EXPECT_EQ(ended, mrOk);
    EXPECT_EQ(typed, u"radio.example/live");
    EXPECT_TRUE(taken);
    EXPECT_EQ(link, u"http://radio.example/live");
    EXPECT_EQ(name, u"My Radio");
}

} // namespace addlinkxtest
