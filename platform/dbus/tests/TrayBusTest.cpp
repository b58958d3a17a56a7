// The notification area over the session bus: a python3-dbus StatusNotifierWatcher and
// notification server on a private dbus-daemon record what they are asked; dbus-send plays the
// desktop's tray, clicking and scrolling the item.

#include "platform/dbus/Bus.h"
#include "platform/dbus/StatusNotifier.h"

#include "platform/dbus/tests/PrivateBus.h"
#include "platform/win/WinTray.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/tests/IpcChild.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using dbustest::ServeUntil;
using zolv::testing::MakeTempDir;
using zolv::testing::ReadFileBytes;
using zolv::testing::RunTool;
using zolv::testing::ScopedEnv;
using zolv::testing::WriteFileBytes;

// The icons and the balloon all use this one message, so Proc needs a single comparison to pick
// out callbacks; which icon is meant comes in wParam.
constexpr UINT kCallback = WM_USER + 100;

// What the icon's window was told: its callbacks as "message delta" and each "TaskbarCreated".
std::vector<std::string>* g_seen = nullptr;
// Zero until SetUp asks for the registered message, whose number is only known at run time and so
// cannot be a constant like kCallback.
UINT g_taskbarCreated = 0;

// Splits lParam into the event (low word) and a signed amount (high word). The cast through
// uint16_t to short keeps the sign: a high word of 0xFF88 becomes -120, so a wheel step on icon 7
// is recorded as "522 -120 id7". Nothing is recorded while g_seen is null.
LRESULT Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == kCallback && g_seen)
        g_seen->push_back(std::to_string(l & 0xFFFF) + " " + std::to_string(short(std::uint16_t(l >> 16))) +
                          " id" + std::to_string(w));
    else if (msg == g_taskbarCreated && g_seen)
        g_seen->push_back("TaskbarCreated");
    // Recorded messages go on to the default handling too, and creating the window depends on it
    // for the messages Proc does not look at.
    return DefWindowProcW(h, msg, w, l);
}

class TrayBus : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("dbus-daemon");
        ZOLV_REQUIRE_TOOL("dbus-send");
        // Must be in place before the window is created below; the backend it replaces is kept for
        // TearDown.
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        dir_ = MakeTempDir("traybus");
        log_ = dir_ / "calls";
        bus_ = std::make_unique<dbustest::PrivateBus>(dir_);
        address_ = bus_->Address();
        ASSERT_FALSE(address_.empty()) << "dbus-daemon did not start";
        // Has to be set before the tray services or any dbus-send connect, since both find the bus
        // through this variable; otherwise they would talk to the user's real session.
        session_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address_);
        g_taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
        g_seen = &seen_;
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"TrayBusTest";
        // The result is not looked at: a later test in the same process registers the same class
        // name again. Whether the window can be created is what counts.
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, u"TrayBusTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
        ASSERT_NE(hwnd_, nullptr);
    }
    // Takes things down in reverse dependency: the tray services go while their window and bus
    // still exist, and the child processes go before the daemon they are connected to. g_seen is
    // cleared after DestroyWindow, which may still call Proc, and before seen_ itself is gone.
    void TearDown() override {
        desktopbus::RemoveTrayServices();
        DestroyWindow(hwnd_);
        g_seen = nullptr;
        services_.clear();
        bus_.reset();
        win::SetWindowBackend(previous_);
    }
    bool Start(const std::vector<std::string>& services) {
        std::vector<std::string> args{ZOLV_TEST_SOURCE_DIR "/data/desktop_standins.py", log_.string(),
                                      address_};
        args.insert(args.end(), services.begin(), services.end());
        services_.push_back(std::make_unique<ipctest::Child>("/usr/bin/python3", args));
        return services_.back()->Read() == "ready";
    }
    // Empty until a service has written something, so pollers can search the result without
    // checking for the file.
    std::string Log() const { return fs::exists(log_) ? ReadFileBytes(log_) : std::string(); }
    // With --print-reply dbus-send waits for the answer, which comes back as its printed text. The
    // exit status is dropped: callers judge by the text, and a failed call simply lacks what they
    // look for.
    std::string Send(std::vector<std::string> args) {
        args.insert(args.begin(), {"dbus-send", "--session", "--print-reply"});
        std::string out;
        RunTool(args, &out);
        return out;
    }
    // The window and id 7 together identify the icon in the later modify, remove and menu calls.
    win::TrayIconData Icon() const {
        win::TrayIconData d;
        d.hwnd = hwnd_;
        d.id = 7;
        d.callbackMessage = kCallback;
        d.tip = u"Zölv & friends";
        d.width = d.height = 2;
        // Each value is 0xAARRGGBB. The second is green 0x80 under alpha 0x80, so undoing the
        // premultiplication gives 0x80 * 255 / 0x80 = 0xFF.
        d.pixels = {0xFFFF0000, 0x80008000, 0, 0xFF0000FF}; // premultiplied
        return d;
    }
    // The item's well-known name, as the watcher was told it.
    std::string Registered(std::size_t nth) {
        // Stays empty if the entry never turns up; the callers' checks on the name then fail.
        std::string name;
        ServeUntil([&] {
            const std::string log = Log();
            std::size_t at = 0;
            // Finds nth + 1 entries in turn, so 0 gives the first registration and 1 the one after
            // the watcher's return.
            for (std::size_t i = 0; i <= nth; ++i) {
                at = log.find("RegisterStatusNotifierItem ", at);
                if (at == std::string::npos) return false;
                // The length of the searched text with its trailing space: at now points to the
                // name, and the next search starts beyond this entry.
                at += 27;
            }
            name = log.substr(at, log.find('\n', at) - at);
            return true;
        });
        return name;
    }

    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    fs::path dir_, log_;
    std::string address_;
    std::unique_ptr<dbustest::PrivateBus> bus_;
    // Destroying a child is also how a test makes a service leave the bus.
    std::vector<std::unique_ptr<ipctest::Child>> services_;
    std::unique_ptr<ScopedEnv> session_;
    HWND hwnd_ = nullptr;
    std::vector<std::string> seen_;
};

// Follows one icon through its whole life: refused without a watcher, registered, clicked,
// changed, lost with the watcher, added again and removed.
TEST_F(TrayBus, ItemRegistersAnswersTheTrayAndRegistersAgainWhenTheWatcherReturns) {
    ASSERT_TRUE(desktopbus::InstallTrayServices("zolv-test", "zolv"));
    // Without a watcher there is no tray.
    EXPECT_FALSE(win::TrayAdd(Icon()));

    // A tray that comes is announced as the shell's restart.
    ASSERT_TRUE(Start({"watcher"}));
    ASSERT_TRUE(ServeUntil([&] { return !seen_.empty(); }));
    EXPECT_EQ(seen_, std::vector<std::string>{"TaskbarCreated"});
    // Leaves only the clicks to come, as the list is later compared whole.
    seen_.clear();
    ASSERT_TRUE(win::TrayAdd(Icon()));
    const std::string name = Registered(0);
    // True only when the name starts with the prefix, so an empty name from a registration that
    // never came stops the test here too.
    ASSERT_EQ(name.rfind("org.kde.StatusNotifierItem-", 0), 0u) << Log();

    const std::string dest = "--dest=" + name;
    const std::string item = "org.kde.StatusNotifierItem.";
    auto get = [&](const std::string& prop) {
        return Send({dest, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                     "string:org.kde.StatusNotifierItem", "string:" + prop});
    };
    EXPECT_NE(get("Title").find("string \"Zölv & friends\""), std::string::npos) << get("Title");
    EXPECT_NE(get("Category").find("ApplicationStatus"), std::string::npos);
    // 2x2 ARGB in network order, not premultiplied: the half-alpha green is full green again.
    const std::string pix = get("IconPixmap");
    EXPECT_NE(pix.find("int32 2"), std::string::npos) << pix;
    EXPECT_NE(pix.find("ff ff 00 00 80 00 ff 00 00 00 00 00 ff 00 00 ff"), std::string::npos) << pix;

    Send({dest, "/StatusNotifierItem", item + "Activate", "int32:10", "int32:20"});
    Send({dest, "/StatusNotifierItem", item + "Scroll", "int32:-120", "string:vertical"});
    Send({dest, "/StatusNotifierItem", item + "ContextMenu", "int32:10", "int32:20"});
    Send({dest, "/StatusNotifierItem", item + "SecondaryActivate", "int32:10", "int32:20"});
    // Activate becomes the left button's down and up (513, 514), Scroll one wheel message with its
    // delta, ContextMenu the right button's pair (516, 517) and SecondaryActivate the middle
    // button's (519, 520). The calls' coordinates do not show up in the callbacks.
    const std::vector<std::string> want{"513 0 id7", "514 0 id7", "522 -120 id7", "516 0 id7",
                                        "517 0 id7", "519 0 id7", "520 0 id7"};
    // Waits for the count only; the comparison after it checks content and order and prints both
    // lists on a mismatch.
    EXPECT_TRUE(ServeUntil([&] { return seen_.size() >= want.size(); }));
    EXPECT_EQ(seen_, want);

    // A changed tip is announced.
    auto changed = Icon();
    changed.tip = u"Playing";
    EXPECT_TRUE(win::TrayModify(changed));
    EXPECT_NE(get("Title").find("string \"Playing\""), std::string::npos);

    // The watcher goes and comes back: the program hears "TaskbarCreated" and adds the icon
    // again, which registers it with the new watcher.
    seen_.clear();
    // Ends the watcher's process. seen_ was emptied first, so the next entry can only belong to
    // the new watcher.
    services_.clear();
    ASSERT_TRUE(Start({"watcher"}));
    ASSERT_TRUE(ServeUntil([&] { return !seen_.empty(); }));
    EXPECT_EQ(seen_, std::vector<std::string>{"TaskbarCreated"});
    // The icon has been dropped along with the old watcher, which is why the program has to add it
    // rather than modify it.
    EXPECT_FALSE(win::TrayHasIcon(hwnd_, 7));
    ASSERT_TRUE(win::TrayAdd(changed));
    // The log file outlives the watcher, so the new registration is the second entry. The item
    // keeps the same bus name.
    EXPECT_EQ(Registered(1), name) << Log();

    EXPECT_TRUE(win::TrayRemove(hwnd_, 7));
    EXPECT_FALSE(win::TrayRemove(hwnd_, 7));
    // Its name is given up.
    EXPECT_TRUE(ServeUntil([&] {
        // Asks the bus daemon itself, repeatedly, because the name may be released a little after
        // TrayRemove returns.
        return Send({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.NameHasOwner", "string:" + name})
                   .find("boolean false") != std::string::npos;
    }));
}

TEST_F(TrayBus, TheMenuIsReadOverDbusmenuAndWhatTheHostDoesComesBack) {
    using Toggle = win::TrayMenuItem::Toggle;
    auto item = [](std::uint16_t id, const char16_t* label) {
        win::TrayMenuItem i;
        i.id = id;
        i.label = label;
        return i;
    };
    // Ids are not positions: menu[6] has id 10, because 7 to 9 belong to the children of
    // Utilities.
    win::TrayMenu menu{item(1, u"&Play"),  item(2, u"-"),         item(3, u"Repeat"),   item(4, u"Sto&p"),
                       item(5, u"Hidden"), item(6, u"Utilities"), item(10, u"Pic_ture")};
    menu[1].separator = true;
    menu[2].toggle = Toggle::Check;
    menu[2].checked = true;
    menu[3].enabled = false;
    menu[4].visible = false;
    menu[5].children = {item(7, u"Tag && Editor"), item(8, u"One"), item(9, u"Two")};
    menu[5].children[1].toggle = menu[5].children[2].toggle = Toggle::Radio;
    menu[5].children[1].checked = true;
    // The expected layout only says whether an item has an icon, so no complete picture is needed.
    menu[6].iconPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

    ASSERT_TRUE(desktopbus::InstallTrayServices("zolv-test", "zolv"));
    services_.push_back(std::make_unique<ipctest::Child>(
        "/usr/bin/python3",
        std::vector<std::string>{ZOLV_TEST_SOURCE_DIR "/data/sni_host.py", log_.string(), address_}));
    ASSERT_EQ(services_.back()->Read(), "ready");
    // Adding fails until the tray knows of the host's watcher, so it is retried.
    ASSERT_TRUE(ServeUntil([&] { return win::TrayAdd(Icon()); }));
    ASSERT_TRUE(win::TraySetMenu(hwnd_, 7, menu));
    const fs::path json = fs::path(log_.string() + ".json");
    auto layout = [&] { return fs::exists(json) ? ReadFileBytes(json) : std::string(); };
    // Builds one item exactly as the host's JSON spells it, spaces included. A state of -1 goes
    // with items that have no toggle; 0 and 1 are off and on.
    auto entry = [](int id, const char* label, bool enabled, bool visible, const char* type,
                    const char* toggle, int state, int icon, const std::string& children = "") {
        return "{\"id\": " + std::to_string(id) + ", \"label\": \"" + label +
               "\", \"enabled\": " + (enabled ? "true" : "false") +
               ", \"visible\": " + (visible ? "true" : "false") + ", \"type\": \"" + type +
               "\", \"toggle\": \"" + toggle + "\", \"state\": " + std::to_string(state) +
               ", \"icon\": " + (icon ? "true" : "false") + ", \"children\": [" + children + "]}";
    };
    // Only Repeat's state varies between the two layouts compared. Labels change their mnemonic
    // mark on the way: "&Play" becomes "_Play", "&&" a plain "&", and a literal "_" is doubled, so
    // "Pic_ture" arrives as "Pic__ture". The separator's "-" arrives as an empty label.
    auto want = [&](int repeatState) {
        return "[" + entry(1, "_Play", true, true, "standard", "", -1, false) + ", " +
               entry(2, "", true, true, "separator", "", -1, false) + ", " +
               entry(3, "Repeat", true, true, "standard", "checkmark", repeatState, false) + ", " +
               entry(4, "Sto_p", false, true, "standard", "", -1, false) + ", " +
               entry(5, "Hidden", true, false, "standard", "", -1, false) + ", " +
               entry(6, "Utilities", true, true, "standard", "", -1, false,
                     entry(7, "Tag & Editor", true, true, "standard", "", -1, false) + ", " +
                         entry(8, "One", true, true, "standard", "radio", 1, false) + ", " +
                         entry(9, "Two", true, true, "standard", "radio", 0, false)) +
               ", " + entry(10, "Pic__ture", true, true, "standard", "", -1, true) + "]";
    };
    EXPECT_TRUE(ServeUntil([&] { return layout() == want(1); })) << layout() << "\n" << Log();
    // The host's AboutToShow, then a click on an item, come to the icon's window.
    ASSERT_NE(
        Send({"--dest=org.zolv.TestHost", "/org/zolv/TestHost", "org.zolv.TestHost.Click", "string:Repeat"})
            .find("int32 3"),
        std::string::npos);
    // The label is the converted one, and the item sits in a submenu: its id 7 must come back just
    // as a top-level item's does.
    Send(
        {"--dest=org.zolv.TestHost", "/org/zolv/TestHost", "org.zolv.TestHost.Click", "string:Tag & Editor"});
    // 1033 is the menu about to show, 1032 a chosen item with its id in the high word: 3 is
    // Repeat, 7 is Tag & Editor.
    const std::vector<std::string> clicked{"1033 0 id7", "1032 3 id7", "1032 7 id7"};
    EXPECT_TRUE(ServeUntil([&] {
        // It can arrive at any moment, so it is removed on each poll; otherwise it would count as
        // one of the three awaited entries.
        std::erase(seen_, "TaskbarCreated"); // the watcher's coming
        return seen_.size() >= clicked.size();
    }));
    EXPECT_EQ(seen_, clicked);
    // A change reaches the host, which reads the layout again.
    menu[2].checked = false;
    ASSERT_TRUE(win::TraySetMenu(hwnd_, 7, menu));
    EXPECT_TRUE(ServeUntil([&] { return layout() == want(0); })) << layout();
    EXPECT_TRUE(win::TrayRemove(hwnd_, 7));
}

// Shows a balloon twice, tries two forged clicks and a real one, then hides it, checking both the
// server's log and the window's callbacks.
TEST_F(TrayBus, BalloonIsANotificationAndItsClickComesBack) {
    ASSERT_TRUE(Start({"notifications"}));
    ASSERT_TRUE(desktopbus::InstallTrayServices("zolv-test", "zolv"));
    auto n = win::InstalledDesktopNotifier();
    ASSERT_NE(n, nullptr);
    win::BalloonData b;
    b.hwnd = hwnd_;
    b.id = 7;
    b.callbackMessage = kCallback;
    b.title = u"Now playing";
    b.text = u"Tom <&> Jerry";
    b.icon = win::BalloonIcon::Warning;
    b.timeoutMs = 20000;
    // The program's picture: 2x1, the first pixel half-transparent red (premultiplied).
    b.width = 2;
    b.height = 1;
    // The first pixel becomes ff 00 00 80: red is scaled back to full and alpha moves to the end.
    // In the logged image line, the 8 after the size is the row length, 2 pixels of 4 bytes.
    b.pixels = {0x80800000, 0xFF00FF00};
    ASSERT_TRUE(n->Show(b));
    // Shown (1026) once the server answered.
    EXPECT_TRUE(ServeUntil([&] { return seen_.size() >= 1; }));
    // The picture as straight RGBA.
    EXPECT_EQ(Log(),
              "Notify zolv-test 0 dialog-warning Now playing Tom &lt;&amp;&gt; Jerry default,Open 20000\n"
              "Entry zolv\n"
              "Image 2 1 8 True 8 4 ff000080\n");
    // A second balloon of the icon replaces its first.
    ASSERT_TRUE(n->Show(b));
    EXPECT_TRUE(ServeUntil([&] { return seen_.size() >= 2; }));
    // The first Notify carried 0, meaning a new notification; this one carries 5, the id the
    // server gave the first.
    EXPECT_NE(Log().find("Notify zolv-test 5 "), std::string::npos) << Log();

    // A click another client claims is not the server's: only the one that showed it counts.
    RunTool({"dbus-send", "--session", "--type=signal", "/org/freedesktop/Notifications",
             "org.freedesktop.Notifications.ActionInvoked", "uint32:5", "string:default"});
    // Addressed straight to the program's own connection, so it is delivered whatever signals that
    // connection subscribed to; the one before was a broadcast.
    RunTool({"dbus-send", "--session", "--type=signal",
             "--dest=" + desktopbus::Connection::Session()->UniqueName(), "/org/freedesktop/Notifications",
             "org.freedesktop.Notifications.ActionInvoked", "uint32:5", "string:default"});
    // Makes the notification server emit the click itself, so the signal comes from the sender
    // that showed the balloon.
    ASSERT_EQ(RunTool({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.Notifications",
                       "/org/freedesktop/Notifications", "org.zolv.TestNotifications.Invoke", "uint32:5",
                       "string:default"}),
              0);
    // Shown (1026) twice, then clicked (1029).
    EXPECT_TRUE(ServeUntil([&] { return seen_.size() >= 3; }));
    EXPECT_EQ(seen_, (std::vector<std::string>{"1026 0 id7", "1026 0 id7", "1029 0 id7"}));
    n->Hide(hwnd_, 7);
    EXPECT_TRUE(ServeUntil([&] { return Log().find("CloseNotification 5\n") != std::string::npos; }))
        << Log();
    EXPECT_TRUE(ServeUntil([&] { return seen_.size() >= 4; }));
    // Also catches a forged click that was merely slow: it would leave a second 1029 ahead of the
    // closing 1027.
    EXPECT_EQ(seen_, (std::vector<std::string>{"1026 0 id7", "1026 0 id7", "1029 0 id7", "1027 0 id7"}));
}

TEST_F(TrayBus, ProgressGoesToTheLauncherEntry) {
    ZOLV_REQUIRE_TOOL("dbus-monitor");
    ASSERT_TRUE(desktopbus::InstallTrayServices("zolv-test", "zolv"));
    auto sink = win::InstalledTaskbarProgressSink();
    ASSERT_NE(sink, nullptr);
    // Local to the test, so the monitor ends before TearDown stops the bus.
    ipctest::Child monitor(
        "/usr/bin/dbus-monitor",
        {"--address", address_, "type='signal',interface='com.canonical.Unity.LauncherEntry'"});
    bool seen = false;
    std::string lines;
    // dbus-monitor gives no sign of when it is listening, and a signal sent earlier is lost to it,
    // so the same progress is sent up to 20 times until it is seen.
    for (int i = 0; i < 20 && !seen; ++i) {
        sink->SetProgress(0.25, true);
        // Drains the output until nothing comes for 500 ms or the monitor ends.
        for (std::string line = monitor.Read(500); line != "<timeout>" && line != "<eof>";
             line = monitor.Read(500)) {
            lines += line + "\n";
            // Does not leave the inner loop: the rest of the signal's lines are still needed for
            // the checks below.
            if (line.find("double 0.25") != std::string::npos) seen = true;
        }
    }
    EXPECT_TRUE(seen) << lines;
    // The launcher entry is built from the second name given to InstallTrayServices, "zolv", not
    // from "zolv-test".
    EXPECT_NE(lines.find("string \"application://zolv.desktop\""), std::string::npos) << lines;
    EXPECT_NE(lines.find("string \"progress-visible\""), std::string::npos) << lines;
}

} // namespace
