// The main form's tray icon through a real StatusNotifierItem: a python3-dbus watcher stub on a
// private dbus-daemon takes the icon when the window hides to the tray, and dbus-send plays the
// desktop's tray: activating the item restores the window, scrolling steps the volume; a host that
// shows the menu itself (platform/dbus/tests/data/sni_host.py) reads the tray menu over dbusmenu
// as the popup menu has it, and its click runs the item.

#include "platform/dbus/StatusNotifier.h"
#include "platform/dbus/tests/PrivateBus.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/ImageList.h"
#include "platform/win/tests/IpcChild.h"
#include "player/mainform/ZOLVTrayCommands.h"
#include "player/mainform/tests/MainFormTestSupport.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"

namespace mainformtest {

namespace fs = std::filesystem;

class TrayOnSessionBus : public MainFormFixture {
protected:
    void SetUp() override {
        MainFormFixture::SetUp();
        ZOLV_REQUIRE_TOOL("dbus-daemon");
        ZOLV_REQUIRE_TOOL("dbus-send");
        // The desktop's tray instead of the fixture's.
        win::RemoveTrayHost(tray_);
        // The bus, the log and the host's files share this directory, so it has to exist before
        // any of them start.
        busDir_ = zolv::testing::MakeTempDir("traymain");
        bus_ = std::make_unique<dbustest::PrivateBus>(busDir_);
        ASSERT_FALSE(bus_->Address().empty()) << "dbus-daemon did not start";
        // Set before the tray services are installed and before any dbus-send runs: "--session"
        // takes its bus address from this variable, so without it the calls would go to the user's
        // own session bus.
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
        // The form goes first, while the tray services and the bus its icon uses are still up. It
        // leaves form null, so the fixture's own FreeForm returns at once.
        FreeForm();
        desktopbus::RemoveTrayServices();
        watcher_.reset();
        bus_.reset();
        session_.reset();
        win::AddTrayHost(tray_, 0); // the fixture removes it again
        MainFormFixture::TearDown();
    }
    // Polls the log until the item's registration shows up and returns the bus name on that line.
    // The result stays empty if the wait ends without one, so callers check it.
    std::string Item() {
        std::string name;
        dbustest::ServeUntil([&] {
            const std::string text =
                std::filesystem::exists(log_) ? zolv::testing::ReadFileBytes(log_) : std::string();
            const std::size_t at = text.find("RegisterStatusNotifierItem ");
            if (at == std::string::npos) return false;
            // The prefix with its trailing space is 27 characters long. For a line that starts at
            // 0 and ends at 60, this takes the 33 characters from 27 on.
            name = text.substr(at + 27, text.find('\n', at) - at - 27);
            return true;
        });
        return name;
    }
    // Calls one method of the item; the arguments use dbus-send's "type:value" notation. The
    // ASSERT leaves only this helper, so after a failed call the test itself goes on to its next
    // line.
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
    // Activation acts as a single click here, which would otherwise be held back in case a second
    // one follows.
    form->TrayIcon()->DoubleClickEnabled = false;
    ASSERT_TRUE(SetCoreProperty(prop::HiddenToTray, Integer(-1)));
    ASSERT_TRUE(dbustest::ServeUntil([&] { return form->HiddenToTray(); }));
    const std::string name = Item();
    // rfind with position 0 matches only at the start, so this is a prefix test. An empty name
    // fails it too.
    ASSERT_EQ(name.rfind("org.kde.StatusNotifierItem-", 0), 0u) << name;

    // Starting in the middle leaves room for the step up; at full volume a working scroll would
    // change nothing.
    form->VolumeProvider()->SetPosition(0.5f);
    // 120 is one notch of a mouse wheel, positive for up.
    Send(name, "Scroll", {"int32:120", "string:vertical"});
    EXPECT_TRUE(dbustest::ServeUntil([&] { return form->VolumeProvider()->Position() > 0.5f; }));

    // The two numbers are the screen position of the click. The restore itself comes from CmdOC,
    // set above to tcRestore.
    Send(name, "Activate", {"int32:10", "int32:20"});
    EXPECT_TRUE(dbustest::ServeUntil([&] { return !form->HiddenToTray(); }));
    EXPECT_TRUE(form->GetVisible());
}

// Receiver for the balloon's click event, which needs an object and a method to call.
struct BalloonClicks {
    int count = 0;
    void Clicked(TObject*) { ++count; }
};

TEST_F(TrayOnSessionBus, TheTrayIconsBalloonIsANotificationWithThePlayersPictureAndItsClickComesBack) {
    // The first watcher is ended before its replacement starts, so the two never compete on the
    // bus. The new one also plays the notification server and writes to the same log.
    watcher_.reset();
    watcher_ = std::make_unique<ipctest::Child>(
        "/usr/bin/python3", std::vector<std::string>{
                                ZOLV_TEST_SOURCE_DIR "/../../../platform/dbus/tests/data/desktop_standins.py",
                                log_.string(), bus_->Address(), "watcher", "notifications"});
    ASSERT_EQ(watcher_->Read(), "ready");
    MakeForm();
    Start();
    ASSERT_TRUE(SetCoreProperty(prop::HiddenToTray, Integer(-1)));
    ASSERT_TRUE(dbustest::ServeUntil([&] { return form->HiddenToTray(); }));
    ASSERT_FALSE(Item().empty());
    // The skin is the fixture's recorder: the icon gets a 16 x 16 picture of its own.
    {
        // A plain picture in one known colour, so that the bytes the server receives can be
        // predicted exactly.
        TCustomImageList images(16, 16);
        TBitmap picture(16, 16, pf24bit);
        picture.Canvas()->Brush()->SetColor(TColor(RGB(200, 40, 40)));
        picture.Canvas()->FillRect(TRect(0, 0, 16, 16));
        ASSERT_EQ(images.Add(&picture, nullptr), 0);
        TIcon icon;
        ASSERT_TRUE(images.GetIcon(0, &icon));
        form->TrayIcon()->SetIcon(&icon);
    }
    BalloonClicks clicks;
    form->TrayIcon()->OnBallonHintClick = TNotifyEvent(&clicks, &BalloonClicks::Clicked);
    form->TrayIcon()->BalloonHint(u"Now playing", u"Tone & more", bitInfo);
    std::string log;
    // The wait ends at the Image line, and the checks below read the text captured at that moment,
    // so the Notify and Entry lines must be in it by then.
    EXPECT_TRUE(dbustest::ServeUntil([&] {
        log = zolv::testing::ReadFileBytes(log_);
        return log.find("Image ") != std::string::npos;
    })) << log;
    // The fields are the application, the notification replaced (0 for none), icon, title, body,
    // actions and the time in milliseconds. The body is markup, so "&" must arrive as "&amp;". The
    // "default" action is the one a click on the notification itself invokes.
    EXPECT_NE(
        log.find("Notify zolv-test 0 dialog-information Now playing Tone &amp; more default,Open 20000\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Entry zolv\n"), std::string::npos) << log;
    // 16 by 16 pixels, 64 bytes a row (16 pixels of 4 bytes), with alpha, 8 bits a channel, 4
    // channels. The pixel is RGB(200, 40, 40) in hex, c8 28 28, followed by ff for opaque.
    EXPECT_NE(log.find("Image 16 16 64 True 8 4 c82828ff\n"), std::string::npos)
        << "the icon's picture: " << log;

    // The user clicks it on the server.
    ASSERT_EQ(
        zolv::testing::RunTool({"dbus-send", "--session", "--print-reply",
                                "--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                "org.zolv.TestNotifications.Invoke", "uint32:5", "string:default"}),
        0);
    EXPECT_TRUE(dbustest::ServeUntil([&] { return clicks.count == 1; }));
    // The receiver is a local of this test and the form lives on until TearDown, so the event must
    // not keep pointing at it.
    form->TrayIcon()->OnBallonHintClick = TNotifyEvent();
}

// The tray popup's items as the test host writes a layout (its JSON, Python's json.dump).
std::string HostLayout(TMenuItem* root) {
    // The result is compared with the host's file as text, so key order, the spaces after ":" and
    // "," and the lower-case booleans all matter. Sub-menus recurse, and an item without children
    // gives "[]".
    std::string out = "[";
    for (Integer i = 0; i < root->Count(); ++i) {
        TMenuItem* item = root->Items(i);
        std::string label;
        if (!item->IsLine()) {
            const UnicodeString caption = item->Caption();
            for (std::size_t k = 0; k < caption.size(); ++k) {
                // Turns the caption's access key marks into dbusmenu's: "&&" is a plain "&", a
                // single "&" becomes "_", and a real "_" is doubled. "Rock && &Roll_1" becomes
                // "Rock & _Roll__1".
                if (caption[k] == u'&' && k + 1 < caption.size() && caption[k + 1] == u'&')
                    label += '&', ++k;
                else if (caption[k] == u'&')
                    label += '_';
                else if (caption[k] == u'_')
                    label += "__";
                else
                    label += S(caption.substr(k, 1));
            }
        }
        // An item that can be ticked counts even while it is not, giving state 0. Items without a
        // check get an empty toggle and state -1.
        const bool check = !item->IsLine() && (item->Checked() || item->AutoCheck() || item->RadioItem());
        const bool picture = !item->IsLine() && item->ImageIndex() >= 0;
        auto b = [](bool v) { return v ? "true" : "false"; };
        if (i) out += ", ";
        out += "{\"id\": " + std::to_string(item->Command()) + ", \"label\": \"" + label +
               "\", \"enabled\": " + b(item->IsLine() || item->Enabled()) +
               ", \"visible\": " + b(item->Visible()) + ", \"type\": \"" +
               (item->IsLine() ? "separator" : "standard") + "\", \"toggle\": \"" +
               (!check              ? ""
                : item->RadioItem() ? "radio"
                                    : "checkmark") +
               "\", \"state\": " + std::to_string(check ? (item->Checked() ? 1 : 0) : -1) +
               ", \"icon\": " + b(picture) + ", \"children\": " + HostLayout(item) + "}";
    }
    return out + "]";
}

TEST_F(TrayOnSessionBus, AHostReadsTheTrayMenuAsThePopupHasItAndItsClickRunsTheItem) {
    // The host of this test instead of the fixture's watcher.
    watcher_.reset();
    // A log name of its own keeps this host's output apart from the watcher's "calls"; the layout
    // is read from the same name with ".json" added.
    const fs::path log = busDir_ / "host";
    ipctest::Child host("/usr/bin/python3",
                        {ZOLV_TEST_SOURCE_DIR "/../../../platform/dbus/tests/data/sni_host.py", log.string(),
                         bus_->Address()});
    ASSERT_EQ(host.Read(), "ready");
    MakeForm();
    Start();
    ASSERT_TRUE(SetCoreProperty(prop::HiddenToTray, Integer(-1)));
    ASSERT_TRUE(dbustest::ServeUntil([&] { return form->HiddenToTray(); }));
    TMenuItem* tray = form->FindPopup(u"pmTray")->Items();
    const fs::path json = log.string() + ".json";
    std::string read;
    // Each call reads the file afresh into read, so the checks and failure messages below show the
    // latest layout. It is empty until the host has written one.
    auto layout = [&] {
        return read = fs::exists(json) ? zolv::testing::ReadFileBytes(json) : std::string();
    };
    // The host asked for it before showing it, so it is the menu as it pops up ("Show", the
    // utilities' sub-menu).
    EXPECT_TRUE(dbustest::ServeUntil([&] { return layout() == HostLayout(tray); })) << read << "\n"
                                                                                    << HostLayout(tray);
    EXPECT_NE(read.find("\"label\": \"Show\""), std::string::npos) << read;
    EXPECT_NE(read.find("\"label\": \"Repeat\""), std::string::npos) << read;

    // Repeat must be off to begin with, or the wait after the click would succeed without the
    // click doing anything.
    ASSERT_FALSE(PlaybackController()->GetRepeatMode());
    const std::string clicked =
        zolv::testing::ToolOutput({"dbus-send", "--session", "--print-reply", "--dest=org.zolv.TestHost",
                                   "/org/zolv/TestHost", "org.zolv.TestHost.Click", "string:Repeat"});
    EXPECT_EQ(clicked.find("int32 -1"), std::string::npos) << clicked;
    EXPECT_TRUE(dbustest::ServeUntil([&] { return PlaybackController()->GetRepeatMode(); }));
    // The check follows, and the host hears of it.
    EXPECT_TRUE(dbustest::ServeUntil([&] {
        // Equality alone would also hold if neither side had noticed the change, so the tick
        // itself is looked for as well. layout() has to come first, because it refreshes the text
        // that find searches.
        return layout() == HostLayout(tray) &&
               read.find("\"label\": \"Repeat\", \"enabled\": true, "
                         "\"visible\": true, \"type\": \"standard\", "
                         "\"toggle\": \"checkmark\", \"state\": 1") != std::string::npos;
    })) << read;
    // Puts the mode back to off, as the assertion above found it.
    PlaybackController()->SetRepeatMode(false);
}

} // namespace mainformtest
