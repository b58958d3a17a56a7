// One real run of the folder browse dialog on a private Xvfb: a real click (xdotool) on a folder
// of the tree and Return give back that folder.

#include "runtime/controls/VUX.ShellBrowseDialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace shellbrowsextest {

namespace fs = std::filesystem;
using zolv::testing::RunTool;
using zolv::testing::XServer;

TEST(ShellBrowseDialogOnXServer, AClickedFolderAndReturnComeBack) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();
    const fs::path base = fs::path(std::getenv("HOME")) / "xbrowse";
    fs::create_directories(base / "Album");
    fs::create_directories(base / "Singles");

    std::thread user;
    TVUXShellFolderBrowser* shown = nullptr;
    // The modal responder runs when the dialog asks for its modal answer. Returning nullopt lets
    // the dialog's own loop run, while mrCancel closes it at once, so a missing node fails the
    // test instead of leaving the dialog waiting for a click.
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        auto* dialog = dynamic_cast<TVUXShellFolderBrowser*>(r.form);
        if (!dialog) return std::nullopt;
        shown = dialog;
        pump();
        TVUXShellTreeView* tree = dialog->Tree();
        TVUXTreeViewNode* folder = tree->GetSelected();
        EXPECT_NE(folder, nullptr);
        if (!folder) return mrCancel;
        folder->SetExpanded(tvnfExpanded, true);
        pump();
        TVUXTreeViewNode* singles = folder->FindItem(u"Singles", false);
        EXPECT_NE(singles, nullptr);
        if (!singles) return mrCancel;
        tree->MakeNodeVisible(singles);
        const TPoint origin = tree->ClientOrigin();
        // Node bounds count from the top of the scrolled content, so the scroll offset is taken
        // off before the window origin is added. With origin 100, bounds 40 to 60 and an offset of
        // 10, the click lands at 100 + 50 - 10 = 140.
        const Integer viewY = tree->GetViewInfo()->GetViewPort().Y;
        const std::string x = std::to_string(origin.X + 150),
                          y = std::to_string(origin.Y + (singles->Bounds.Top + singles->Bounds.Bottom) / 2 -
                                             viewY);
        // The click runs on its own thread so that this responder can return and the dialog's loop
        // can take it. The coordinates are captured by value because these locals are gone by
        // then.
        user = std::thread([x, y] { RunTool({"xdotool", "mousemove", x, y, "click", "1"}); });
        return std::nullopt;
    });
    // Return once the click has selected the folder.
    TVUXTimer waiter(nullptr);
    bool pressed = false;
    UnicodeString path = rtl::Utf8ToUtf16(base.string());
    std::unique_ptr<std::thread> returner;
    const auto check = [&](TObject*) {
        // The timer keeps ticking, so this flag makes sure Return is sent once. The dialog check
        // keeps the stored pointer from being used after the dialog has closed.
        if (pressed || !acShellIsDialogActive()) return;
        TVUXTreeViewNode* selected = shown ? shown->Tree()->GetSelected() : nullptr;
        if (selected && selected->Caption == u"Singles") {
            pressed = true;
            returner = std::make_unique<std::thread>([] { RunTool({"xdotool", "key", "Return"}); });
        }
    };
    waiter.SetInterval(50);
    waiter.SetOnTimer(TNotifyEvent(&check, &decltype(check)::operator()));
    waiter.SetEnabled(true);
    const bool ok = acShellSelectPath(path, nullptr);
    // The timer stops before the joins, so no late tick can start another thread. Both threads
    // must be joined, since destroying a joinable std::thread ends the process.
    waiter.SetEnabled(false);
    if (user.joinable()) user.join();
    if (returner) returner->join();
    vcl::SetModalResponder(nullptr);
    EXPECT_TRUE(pressed) << "the click selected the folder";
    EXPECT_TRUE(ok);
    EXPECT_EQ(path, rtl::Utf8ToUtf16((base / "Singles").string()) + u"/");
    fs::remove_all(base);
}

} // namespace shellbrowsextest
