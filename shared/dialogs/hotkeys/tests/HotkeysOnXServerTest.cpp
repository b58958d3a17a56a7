// The hotkeys manager on a real X server: a global hotkey and a media key pressed with xdotool
// run their actions exactly once while another window has the focus.

#include "shared/dialogs/hotkeys/tests/HotkeysTestSupport.h"

#include "platform/win/WinInput.h"
#include "platform/x11/X11Backend.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using hotkeystest::Program;
using hotkeystest::Pump;
using zolv::testing::RunTool;
using zolv::testing::ToolOutput;
using zolv::testing::XServer;

int g_markers = 0;

LRESULT FocusProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_KEYDOWN && wp == 'M') ++g_markers;
    return DefWindowProcW(h, msg, wp, lp);
}

bool Wait(const std::function<bool()>& done) {
    return XServer::WaitUntil(done, 15000, &Pump);
}

TEST(HotkeysOnXServer, GlobalHotkeyAndMediaKeyRunTheirActionsOnceWhileAnotherWindowHasTheFocus) {
    std::string why;
    XServer* server = XServer::Shared(&why);
    if (!server) {
        if (zolv::testing::UnderCI()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    ZOLV_REQUIRE_TOOL("xdotool");
    auto backend = x11::X11Backend::Connect(server->Display().c_str(), &why);
    ASSERT_TRUE(backend) << why;
    auto previous = win::SetWindowBackend(backend);
    static bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &FocusProc;
        wc.lpszClassName = u"ZolvHotkeysFocus";
        return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    {
        Program program({u"acPlayerPlayPause", u"acPlayerNextTrack"});
        TZOLVCustomHotkeysManager manager(program.List());
        auto* item = manager.Items()->FindByAction(program[u"acPlayerPlayPause"]);
        item->SetHotkeyGlobal1(THotkeyHelper::Make(u"Ctrl+F9"));
        manager.Items()->FindByAction(program[u"acPlayerNextTrack"])->SetHotkeyGlobal2(VK_MEDIA_NEXT_TRACK);

        HWND focus = CreateWindowExW(0, u"ZolvHotkeysFocus", u"focus", WS_POPUP, 50, 50, 200, 100, nullptr,
                                     nullptr, nullptr, nullptr);
        ASSERT_NE(focus, nullptr);
        ShowWindow(focus, SW_SHOW);
        const std::string id = std::to_string(backend->WindowId(focus));
        std::string got;
        ASSERT_TRUE(Wait([&] {
            got = ToolOutput({"xdotool", "getwindowfocus"});
            while (!got.empty() && std::isspace(static_cast<unsigned char>(got.back())))
                got.pop_back();
            return got == id;
        })) << got
            << " want " << id;
        // A key typed into the focused window after each step: once it arrives, every earlier
        // event has, so a second run would have shown.
        auto marker = [&] {
            const int before = g_markers;
            RunTool({"xdotool", "key", "--clearmodifiers", "m"});
            return Wait([&] { return g_markers > before; });
        };

        {
            // Held on the server: another client cannot have the key.
            auto other = x11::X11Backend::Connect(server->Display().c_str(), &why);
            ASSERT_TRUE(other) << why;
            EXPECT_FALSE(other->GrabHotkey(1, MOD_CONTROL, VK_F9));
        }
        RunTool({"xdotool", "key", "ctrl+F9"});
        ASSERT_TRUE(Wait([&] { return program.Runs(u"acPlayerPlayPause") >= 1; }));
        ASSERT_TRUE(marker());
        EXPECT_EQ(program.Runs(u"acPlayerPlayPause"), 1);

        RunTool({"xdotool", "key", "XF86AudioNext"});
        ASSERT_TRUE(Wait([&] { return program.Runs(u"acPlayerNextTrack") >= 1; }));
        ASSERT_TRUE(marker());
        EXPECT_EQ(program.Runs(u"acPlayerNextTrack"), 1);

        // Suspended: the keys reach the focused window's program no more.
        manager.SetGlobalHotkeysSuspended(true);
        RunTool({"xdotool", "key", "ctrl+F9"});
        ASSERT_TRUE(marker());
        EXPECT_EQ(program.Runs(u"acPlayerPlayPause"), 1);
        DestroyWindow(focus);
        Pump();
    }
    Pump();
    win::SetWindowBackend(previous);
}

} // namespace
