// The shut-down countdown's window headless on the fake clock: the service shows it, it counts
// down in its text and OK caption, Cancel or closing it drops the action, and at the end the
// program is asked to close and the action runs. No test reaches the system: the shell's actions
// are recorded.
#include "shared/core/ZOLV.Core.Services.Shutdown.h"
#include "shared/core/ZOLVShutdownDialog.h"

#include "platform/vcl/Forms.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/tests/TestMainWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace shutdowndialogtest {

struct ShutdownDialog : ::testing::Test {
    win::FakeClock clock;
    win::Clock* previousClock = nullptr;
    std::shared_ptr<win::HeadlessBackend> backend = std::make_shared<win::HeadlessBackend>();
    std::shared_ptr<win::WindowBackend> previousBackend;
    TZOLVCore core;
    ComPtr<TZOLVCoreServiceShutdown> service;
    std::vector<std::string> seen;
    std::unique_ptr<TTestMainWindow> mainWindow;

    void SetUp() override {
        previousClock = win::SetClock(&clock);
        previousBackend = win::SetWindowBackend(backend);
        MessageWindow();
        TZOLVCoreServiceShutdown::SetShellProc(
            [this](TShellShutdownMode mode) { seen.push_back(mode == sdPowerOff ? "power off" : "other"); });
        mainWindow = std::make_unique<TTestMainWindow>([this] { seen.push_back("close"); });
        LangFile()->LoadFromString(u"[MSG]\r\n139=Restart in %s s (100%d)\r\n");
        service = rtl::New<TZOLVCoreServiceShutdown>(&core);
    }
    void TearDown() override {
        if (TZOLVShutdownDialogForm* form = ZOLVShutdownDialogForm()) form->Close();
        Pump();
        service = nullptr;
        LangFile()->Clear();
        mainWindow.reset();
        TZOLVCoreServiceShutdown::SetShellProc(nullptr);
        win::SetWindowBackend(previousBackend);
        win::SetClock(previousClock);
    }
    // Queued calls, then the waiting messages; the order of the close request and the action is
    // not what is tested.
    void Pump() {
        CheckSynchronize();
        PumpMessages();
        std::sort(seen.begin(), seen.end());
    }
};

TEST_F(ShutdownDialog, CountsDownOnTheFakeClockAndCanBeCancelled) {
    // The service's own way: its countdown window.
    TZOLVCoreServiceShutdown::SetCountdownProc(nullptr);
    ASSERT_EQ(service->Shutdown(16 | 2), S_OK);
    Pump();
    TZOLVShutdownDialogForm* form = ZOLVShutdownDialogForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(form->ClientWidth(), 370);
    EXPECT_EQ(form->ClientHeight(), 103);
    EXPECT_EQ(form->FormStyle(), fsStayOnTop);
    EXPECT_EQ(form->Caption(), u"ZOLV3");
    EXPECT_EQ(form->lbText->Caption(), u"Restart in 10 s (100%d)");
    EXPECT_EQ(form->btnOk->Caption(), u"OK (10)");
    EXPECT_FALSE(form->Image->Bitmap()->Empty());
    for (int second = 0; second < 3; ++second) {
        clock.Advance(1000);
        Pump();
    }
    EXPECT_EQ(form->btnOk->Caption(), u"OK (8)");
    EXPECT_EQ(form->lbText->Caption(), u"Restart in 8 s (100%d)");
    form->btnCancel->Click();
    Pump();
    EXPECT_EQ(ZOLVShutdownDialogForm(), nullptr) << "freed once closed";
    clock.Advance(20000);
    Pump();
    EXPECT_TRUE(seen.empty());

    // Closing the window while it counts cancels too.
    ZOLVShutdownDialogShow(sdSleep, false)->Close();
    Pump();
    clock.Advance(20000);
    Pump();
    EXPECT_TRUE(seen.empty());

    // Counted down to the end: the window goes, the program is asked to close, the action runs.
    ZOLVShutdownDialogShow(sdPowerOff, true);
    for (int second = 0; second <= 10; ++second) {
        clock.Advance(1000);
        Pump();
    }
    EXPECT_EQ(ZOLVShutdownDialogForm(), nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"close", "power off"}));
}

} // namespace shutdowndialogtest
