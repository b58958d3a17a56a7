// One real run of the scan's progress window on a private Xvfb: the bar shows half filled (its
// left and right ends differ on screen), fills to the end at the last file, and a real xdotool
// click on Cancel cancels once and leaves the window up.

#include "shared/playlists/ZOLV.FilesScanner.Dialog.h"

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ProgressBars.h"
#include "runtime/controls/tests/ControlsXServerSupport.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace scannerdialogxtest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

constexpr int kLeft = 140, kTop = 110;

TEST(FilesScannerDialogOnXServer, TheBarFillsAndCancelAnswersOnce) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    auto pump = PumpAndPresent;
    zolv::testing::ScopedX11Backend x11(server->Display(), pump);
    ASSERT_TRUE(x11.Connected()) << x11.Why();

    std::unique_ptr<TfrmFilesScannerDialog> dialog(
        rtl::New<TfrmFilesScannerDialog>(static_cast<TComponent*>(nullptr)));
    int cancels = 0;
    dialog->OnCancel = [&] { ++cancels; };
    dialog->SetPosition(poDesigned);
    dialog->SetBorderStyle(bsNone); // no window manager here to frame it
    dialog->SetBounds(kLeft, kTop, TfrmFilesScannerDialog::DialogClientWidth,
                      TfrmFilesScannerDialog::DialogClientHeight);
    dialog->UpdateProgress(u"Adding files", u"/music/album/track.flac", 10, 5);
    dialog->Show();
    pump();
    ASSERT_TRUE(XServer::WaitUntil([&] { return dialog->Showing(); }, 15000, pump));

    const TVUXProgressBar* bar = dialog->pbProgress;
    const int y = kTop + bar->Top() + bar->Height() / 2;
    const int filledX = kLeft + bar->Left() + bar->Width() / 5;
    const int emptyX = kLeft + bar->Left() + bar->Width() * 4 / 5;
    ASSERT_TRUE(XServer::WaitUntil([&] { return server->Pixel(filledX, y) != server->Pixel(emptyX, y); },
                                   15000, pump))
        << "half the bar is filled";
    const std::uint32_t filled = server->Pixel(filledX, y);
    dialog->UpdateProgress(u"Adding files", u"/music/album/last.flac", 10, 10);
    EXPECT_TRUE(XServer::WaitUntil([&] { return server->Pixel(emptyX, y) == filled; }, 15000, pump))
        << "the whole bar is filled at the last file";

    const int x = kLeft + dialog->btnCancel->Left() + dialog->btnCancel->Width() / 2;
    const int by = kTop + dialog->btnCancel->Top() + dialog->btnCancel->Height() / 2;
    ASSERT_TRUE(XServer::WaitUntil(
        [&] {
            RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(by), "click", "1"});
            for (int i = 0; i < 20; ++i)
                pump();
            return cancels > 0;
        },
        15000, pump));
    RunTool({"xdotool", "click", "1"});
    for (int i = 0; i < 20; ++i)
        pump();
    EXPECT_EQ(cancels, 1) << "Cancel answers once, then is disabled";
    EXPECT_FALSE(dialog->btnCancel->Enabled());
    EXPECT_TRUE(dialog->Showing()) << "the window stays until the scan ends";
    dialog.reset();
}

} // namespace scannerdialogxtest
