// The XEmbed tray against trayer on the test's X server: xdotool clicks, double-clicks and
// scrolls the docked icon; a new trayer announces itself as the shell's restart. And the dock
// window of an app bar, read back with xprop.

#include "platform/x11/X11Tray.h"
#include "platform/x11/X11Backend.h"

#include "platform/win/WinTray.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/tests/IpcChild.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using zolv::testing::RunTool;
using zolv::testing::ToolOutput;
using zolv::testing::XServer;

constexpr UINT kCallback = WM_USER + 100;
std::vector<UINT>* g_seen = nullptr;
std::vector<short>* g_deltas = nullptr;
UINT g_taskbarCreated = 0;

LRESULT Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == kCallback && g_seen) {
        g_seen->push_back(UINT(l & 0xFFFF));
        if ((l & 0xFFFF) == 0x020A) g_deltas->push_back(short(std::uint16_t(l >> 16)));
    } else if (msg == g_taskbarCreated && g_seen) {
        g_seen->push_back(0xFFFF);
    }
    return DefWindowProcW(h, msg, w, l);
}

void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
}

bool Wait(const std::function<bool()>& done) {
    return XServer::WaitUntil(done, 20000, &Pump);
}

class X11Tray : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        server_ = XServer::Shared(&why);
        if (!server_) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << why;
            GTEST_SKIP() << why;
        }
        // A test with a server of its own may have pointed $DISPLAY elsewhere: trayer, xdotool
        // and xprop go to the shared one.
        ::setenv("DISPLAY", server_->Display().c_str(), 1);
        ZOLV_REQUIRE_TOOL("xdotool");
        ZOLV_REQUIRE_TOOL("xprop");
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &Proc;
            wc.lpszClassName = u"ZolvX11TrayTest";
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        g_taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
        g_seen = &seen_;
        g_deltas = &deltas_;
    }
    void TearDown() override {
        x11::RemoveXEmbedTray();
        for (HWND h : made_)
            if (IsWindow(h)) DestroyWindow(h);
        Pump();
        trayer_.reset();
        if (previous_) win::SetWindowBackend(previous_);
        g_seen = nullptr;
        g_deltas = nullptr;
    }
    HWND Make(DWORD style, int x, int y, int w, int h) {
        HWND hwnd = CreateWindowExW(0, u"ZolvX11TrayTest", u"", style, x, y, w, h, nullptr, nullptr, nullptr,
                                    nullptr);
        EXPECT_NE(hwnd, nullptr);
        made_.push_back(hwnd);
        return hwnd;
    }
    void StartTrayer() {
        ZOLV_REQUIRE_TOOL("trayer");
        trayer_ = std::make_unique<ipctest::Child>(
            "/usr/bin/trayer", std::vector<std::string>{"--edge", "top", "--align", "left", "--widthtype",
                                                        "pixel", "--width", "120", "--heighttype", "pixel",
                                                        "--height", "32", "--SetDockType", "true"});
    }

    XServer* server_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<ipctest::Child> trayer_;
    std::vector<HWND> made_;
    std::vector<UINT> seen_;
    std::vector<short> deltas_;
};

TEST_F(X11Tray, ClicksDoubleClickAndWheelOnTheDockedIconReachItsCallback) {
    auto headless = std::make_shared<win::HeadlessBackend>();
    previous_ = win::SetWindowBackend(headless);
    // A generous double-click time, so a loaded machine still pairs xdotool's two presses.
    win::DesktopSettings settings = headless->Settings();
    settings.doubleClickMs = 2000;
    headless->SetSettings(settings);
    HWND owner = Make(WS_POPUP, 0, 0, 10, 10);
    auto host = x11::InstallXEmbedTray(server_->Display().c_str());
    ASSERT_NE(host, nullptr);
    // No tray manager yet: the icon has nowhere to go.
    win::TrayIconData icon;
    icon.hwnd = owner;
    icon.id = 3;
    icon.callbackMessage = kCallback;
    icon.tip = u"Zölv";
    icon.width = icon.height = 16;
    icon.pixels.assign(16 * 16, 0xFFFF0000);
    EXPECT_FALSE(win::TrayAdd(icon));

    StartTrayer();
    ASSERT_TRUE(Wait([&] { return host->Available(); }));
    ASSERT_TRUE(Wait([&] { return std::count(seen_.begin(), seen_.end(), 0xFFFFu) > 0; }));
    seen_.clear();
    ASSERT_TRUE(win::TrayAdd(icon));
    // Docked: the icon sits inside trayer's strip at the top left, and shows red.
    RECT r{};
    ASSERT_TRUE(Wait([&] {
        return win::TrayGeometry(owner, 3, &r) && r.right - r.left > 4 && r.top < 32 && r.left < 120 &&
               (r.left > 0 || r.top > 0) &&
               server_->Pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2) == 0xFF0000;
    })) << r.left
        << "," << r.top << "," << r.right << "," << r.bottom;
    const std::string x = std::to_string((r.left + r.right) / 2), y = std::to_string((r.top + r.bottom) / 2);

    RunTool({"xdotool", "mousemove", x, y});
    ASSERT_TRUE(Wait([&] { return std::count(seen_.begin(), seen_.end(), win::NIN_POPUPOPEN) > 0; }));
    // A right click between the single and the double click keeps them apart, whatever the
    // time between them.
    RunTool({"xdotool", "click", "1"});
    RunTool({"xdotool", "click", "3"});
    RunTool({"xdotool", "click", "--repeat", "2", "--delay", "40", "1"});
    RunTool({"xdotool", "click", "4"});
    RunTool({"xdotool", "click", "5"});
    const std::vector<UINT> want{0x201, 0x202, 0x204, 0x205, 0x201, 0x202, 0x203, 0x202, 0x20A, 0x20A};
    std::vector<UINT> buttons;
    ASSERT_TRUE(Wait([&] {
        buttons.clear();
        for (UINT m : seen_)
            if (m != 0x200 && m != win::NIN_POPUPOPEN && m != win::NIN_POPUPCLOSE) buttons.push_back(m);
        return buttons.size() >= want.size();
    }));
    EXPECT_EQ(buttons, want);
    EXPECT_EQ(deltas_, (std::vector<short>{120, -120}));

    // The pointer leaves.
    RunTool({"xdotool", "mousemove", "600", "600"});
    EXPECT_TRUE(Wait([&] { return std::count(seen_.begin(), seen_.end(), win::NIN_POPUPCLOSE) > 0; }));

    // A new tray manager: the icon is gone and the programs are told to add theirs again.
    seen_.clear();
    trayer_.reset();
    StartTrayer();
    ASSERT_TRUE(Wait([&] { return std::count(seen_.begin(), seen_.end(), 0xFFFFu) > 0; }));
    EXPECT_FALSE(win::TrayHasIcon(owner, 3));
    EXPECT_TRUE(win::TrayAdd(icon));
    EXPECT_TRUE(win::TrayRemove(owner, 3));
}

TEST_F(X11Tray, AppBarIsADockWindowWhoseStrutsReadBack) {
    std::string why;
    auto backend = x11::X11Backend::Connect(server_->Display().c_str(), &why);
    ASSERT_TRUE(backend) << why;
    previous_ = win::SetWindowBackend(backend);
    HWND bar = Make(WS_POPUP, 0, 760, 1280, 40);
    win::SetWindowRole(bar, win::WindowRole::Dock);
    ShowWindow(bar, SW_SHOWNOACTIVATE);
    win::SetWindowStrut(bar, RECT{0, 760, 1280, 800});
    const std::string id = std::to_string(backend->WindowId(bar));
    std::string props;
    ASSERT_TRUE(Wait([&] {
        props = ToolOutput({"xprop", "-id", id, "_NET_WM_STRUT_PARTIAL", "_NET_WM_WINDOW_TYPE"});
        return props.find("40, 0, 0, 0, 0, 0, 0, 0, 1279") != std::string::npos;
    })) << props;
    EXPECT_NE(props.find("_NET_WM_STRUT_PARTIAL(CARDINAL) = 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1279"),
              std::string::npos)
        << props;
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_DOCK"), std::string::npos) << props;
    // Given back: the strip is free again.
    win::SetWindowStrut(bar, RECT{});
    EXPECT_TRUE(Wait([&] {
        props = ToolOutput({"xprop", "-id", id, "_NET_WM_STRUT_PARTIAL"});
        return props.find("= 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0") != std::string::npos;
    })) << props;
    DestroyWindow(bar);
    Pump();
}

} // namespace
