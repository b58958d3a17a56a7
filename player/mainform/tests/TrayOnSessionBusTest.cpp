// The main form's tray icon through a real StatusNotifierItem: a python3-dbus watcher stub on a
// private dbus-daemon takes the icon when the window hides to the tray, and dbus-send plays the
// desktop's tray: activating the item restores the window, scrolling steps the volume.

#include "platform/dbus/StatusNotifier.h"
#include "platform/dbus/tests/PrivateBus.h"
#include "platform/win/tests/IpcChild.h"
#include "player/mainform/ZOLVTrayCommands.h"
#include "player/mainform/tests/MainFormTestSupport.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"

namespace mainformtest {

class TrayOnSessionBus : public MainFormFixture {
protected:
    void SetUp() override {
        MainFormFixture::SetUp();
        ZOLV_REQUIRE_TOOL("dbus-daemon");
        ZOLV_REQUIRE_TOOL("dbus-send");
        // The desktop's tray instead of the fixture's.
        win::RemoveTrayHost(tray_);
        busDir_ = zolv::testing::MakeTempDir("traymain");
        bus_ = std::make_unique<dbustest::PrivateBus>(busDir_);
        ASSERT_FALSE(bus_->Address().empty()) << "dbus-daemon did not start";
        session_ = std::make_unique<zolv::testing::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus_->Address());
        ASSERT_TRUE(desktopbus::InstallTrayServices("zolv-test", "zolv"));
        const std::string log = (busDir_ / "calls").string();
        watcher_ = std::make_unique<ipctest::Child>(
            "/usr/bin/python3",
            std::vector<std::string>{ZOLV_TEST_SOURCE_DIR
                                     "/../../../platform/dbus/tests/data/desktop_standins.py",
                                     log, bus_->Address(), "watcher"});
        ASSERT_EQ(watcher_->Read(), "ready");
        log_ = busDir_ / "calls";
    }
    void TearDown() override {
        FreeForm();
        desktopbus::RemoveTrayServices();
        watcher_.reset();
        bus_.reset();
        session_.reset();
        win::AddTrayHost(tray_, 0); // the fixture removes it again
        MainFormFixture::TearDown();
    }
    std::string Item() {
        std::string name;
        dbustest::ServeUntil([&] {
            const std::string text =
                std::filesystem::exists(log_) ? zolv::testing::ReadFileBytes(log_) : std::string();
            const std::size_t at = text.find("RegisterStatusNotifierItem ");
            if (at == std::string::npos) return false;
            name = text.substr(at + 27, text.find('\n', at) - at - 27);
            return true;
        });
        return name;
    }
    void Send(const std::string& name, const std::string& method, std::vector<std::string> args) {
        std::vector<std::string> cmd{"dbus-send",           "--session",
                                     "--print-reply",       "--dest=" + name,
                                     "/StatusNotifierItem", "org.kde.StatusNotifierItem." + method};
        cmd.insert(cmd.end(), args.begin(), args.end());
        ASSERT_EQ(zolv::testing::RunTool(cmd), 0);
    }

    std::filesystem::path busDir_, log_;
    std::unique_ptr<dbustest::PrivateBus> bus_;
    std::unique_ptr<zolv::testing::ScopedEnv> session_;
    std::unique_ptr<ipctest::Child> watcher_;
};

TEST_F(TrayOnSessionBus, ActivatingTheItemRestoresAndScrollingStepsTheVolume) {
    MakeForm();
    Start();
    // After the form loaded its settings.
    TraySettings().CmdOC = tcRestore;
    form->TrayIcon()->DoubleClickEnabled = false;
    ASSERT_TRUE(CorePropertySetValue(zolvPropHiddenToTray, Integer(-1)));
    ASSERT_TRUE(dbustest::ServeUntil([&] { return form->HiddenToTray(); }));
    const std::string name = Item();
    ASSERT_EQ(name.rfind("org.kde.StatusNotifierItem-", 0), 0u) << name;

    form->VolumeProvider()->SetPosition(0.5f);
    Send(name, "Scroll", {"int32:120", "string:vertical"});
    EXPECT_TRUE(dbustest::ServeUntil([&] { return form->VolumeProvider()->Position() > 0.5f; }));

    Send(name, "Activate", {"int32:10", "int32:20"});
    EXPECT_TRUE(dbustest::ServeUntil([&] { return !form->HiddenToTray(); }));
    EXPECT_TRUE(form->GetVisible());
}

} // namespace mainformtest
