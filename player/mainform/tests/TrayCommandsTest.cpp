// The tray icon's commands on the main form, driven through the tray's callbacks as the
// notification area sends them, with the fake clock for the hover timer.

#include "platform/win/WinTray.h"
#include "player/mainform/ZOLVTrayCommands.h"
#include "player/mainform/tests/MainFormTestSupport.h"
#include "player/popups/ZOLVQuickFileInfo.h"
#include "player/popups/ZOLVTrayControl.h"
#include "player/popups/ZOLVVolumePopup.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"

namespace mainformtest {

class TrayCommandsTest : public MainFormFixture {
protected:
    void SetUp() override {
        MainFormFixture::SetUp();
        UseFake();
        MakeForm();
        Start();
        // A click is reported at once (no wait for a double click).
        form->TrayIcon()->DoubleClickEnabled = false;
    }
    void TearDown() override {
        if (TZOLVVolumeControl* popup = ZOLVVolumePopup()) popup->ClosePopup();
        PumpAll();
        MainFormFixture::TearDown();
    }
    void Tray(UINT mouseMessage, short wheel = 0) {
        TVUXTrayIcon::HandleCallback(form->TrayIcon()->Identifier(),
                                     LPARAM(mouseMessage) | (LPARAM(std::uint16_t(wheel)) << 16));
        PumpAll();
    }
    void Click() {
        Tray(WM_LBUTTONDOWN);
        Tray(WM_LBUTTONUP);
    }
    TVUXTimer* HoverTimer() { return dynamic_cast<TVUXTimer*>(form->FindComponent(u"tmTray")); }
};

TEST_F(TrayCommandsTest, MinimizeOrRestoreFollowsTheWindowsState) {
    TraySettings().CmdOC = tcMinimizeOrRestore;
    ASSERT_TRUE(form->GetVisible());
    RECT before{};
    GetWindowRect(form->Handle(), &before);
    form->TrayIcon()->SetTag(1); // the window was active when the mouse came onto the icon
    Click();
    EXPECT_TRUE(form->HiddenToTray()) << "minimizing hides to the tray by default";
    ASSERT_NE(ZOLVTrayControl(), nullptr);
    Click();
    EXPECT_FALSE(form->HiddenToTray());
    EXPECT_TRUE(form->GetVisible());
    // Back whole: it was shown still minimized (160 x 28, its shape too).
    EXPECT_FALSE(IsIconic(form->Handle()));
    RECT after{};
    GetWindowRect(form->Handle(), &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
}

TEST_F(TrayCommandsTest, CommandsOfClickMiddleClickAndWheel) {
    TraySettings().CmdOC = tcRestore;
    SetCoreProperty(prop::HiddenToTray, Integer(-1));
    ASSERT_TRUE(form->HiddenToTray());
    Click();
    EXPECT_FALSE(form->HiddenToTray());

    TraySettings().CmdMC = tcVolume;
    Tray(WM_MBUTTONDOWN);
    EXPECT_NE(ZOLVVolumePopup(), nullptr) << "the volume popup opens";

    TraySettings().CmdOC = 99;
    Click(); // nothing

    form->VolumeProvider()->SetPosition(0.5f);
    Tray(WM_MOUSEWHEEL, WHEEL_DELTA);
    EXPECT_GT(form->VolumeProvider()->Position(), 0.5f);
    Tray(WM_MOUSEWHEEL, -WHEEL_DELTA);
    Tray(WM_MOUSEWHEEL, -WHEEL_DELTA);
    EXPECT_LT(form->VolumeProvider()->Position(), 0.5f);
}

TEST_F(TrayCommandsTest, HoveringStartsTheInformationTimerWithTheDelay) {
    TVUXTimer* timer = HoverTimer();
    ASSERT_NE(timer, nullptr);
    TraySettings().ShowFileInfoDelay = 700;
    Tray(WM_MOUSEMOVE);
    Tray(win::NIN_POPUPOPEN);
    EXPECT_TRUE(timer->GetEnabled());
    EXPECT_EQ(timer->GetInterval(), 700u);
    Advance(700);
    EXPECT_FALSE(timer->GetEnabled()) << "the tick ran the quick information once";

    Tray(win::NIN_POPUPCLOSE);
    TraySettings().ShowFileInfo = false;
    Tray(win::NIN_POPUPOPEN);
    EXPECT_FALSE(timer->GetEnabled());
    Tray(win::NIN_POPUPCLOSE);
    // Any command stops the timer.
    TraySettings().ShowFileInfo = true;
    Tray(win::NIN_POPUPOPEN);
    TraySettings().CmdOC = 99;
    Click();
    EXPECT_FALSE(timer->GetEnabled());
}

TEST_F(TrayCommandsTest, QuickInformationCommandParameter) {
    // Without an audio stream nothing shows; the parameter still decodes.
    ShowQuickFileInfoByCommand(0x10000 | 3000);
    EXPECT_FALSE(IsQuickFileInfoVisible());
}

} // namespace mainformtest
