// One real run of the input query dialog on a private Xvfb: a real click into its edit, real
// typing (xdotool) and Return give back the typed text.

#include "runtime/controls/VUX.Dialogs.h"

#include "runtime/controls/VUX.Editors.Text.h"

#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace dialogsxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

TEST(DialogsOnXServer, InputQueryTakesRealTyping) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    std::thread user;
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        auto* dialog = dynamic_cast<TVUXInputQueryDialog*>(r.form);
        if (!dialog) return std::nullopt;
        pump();
        TVUXEdit* edit = dialog->Edit();
        EXPECT_TRUE(edit->Focused());
        const TPoint p = edit->ClientOrigin();
        const std::string x = std::to_string(p.X + edit->Width() / 2),
                          y = std::to_string(p.Y + edit->Height() / 2);
        // The user works while the dialog's modal loop turns; X delivers the keys in order, so
        // only the focus is waited for.
        const std::string id = std::to_string(x11->WindowId(dialog->Handle()));
        user = std::thread([x, y, id] {
            RunTool({"xdotool", "mousemove", x, y, "click", "1"});
            XServer::WaitUntil([&] {
                std::string focus;
                RunTool({"xdotool", "getwindowfocus"}, &focus);
                return focus.substr(0, focus.find('\n')) == id;
            });
            RunTool({"xdotool", "key", "ctrl+a"});
            RunTool({"xdotool", "type", "--delay", "20", "Kept 7"});
            RunTool({"xdotool", "key", "Return"});
        });
        return std::nullopt;
    });
    UnicodeString value = u"old";
    const bool ok = WideInputQuery(u"Rename", u"Name:", value);
    if (user.joinable()) user.join();
    vcl::SetModalResponder(nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(value, u"Kept 7");
}

} // namespace dialogsxtest
