// The hotkeys manager on a real X server: a global hotkey and a media key pressed with xdotool
// run their actions exactly once while another window has the focus.

#include "shared/dialogs/hotkeys/tests/HotkeysTestSupport.h"

#include "platform/win/WinInput.h"
#include "platform/win/WinMediaKeys.h"
#include "platform/x11/X11Backend.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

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

// The desktop's media-key service as the session layer sees it: takes play and pause, and the
// test says when it hands one out.
class FakeDesktopKeys final : public win::DesktopMediaKeys {
public:
    bool Acquire(std::function<void(UINT)> pressed, std::function<void()>) override {
        pressed_ = std::move(pressed);
        return true;
    }
    void Release() override { pressed_ = nullptr; }
    void Press(UINT vk) {
        if (pressed_) pressed_(vk);
    }

private:
    std::function<void(UINT)> pressed_;
};

TEST(HotkeysOnXServer, WithTheHookLibraryMediaKeysRunOnceAndTheDesktopServicesKeysComeFromItAlone) {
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
    const UnicodeString programPath = ConfigProgramPath();
    std::u16string dist;
    for (char c : std::string(ZOLV_DIST_DIR))
        dist += char16_t(c);
    ConfigSetProgramPath(UnicodeString(dist));
    auto desktop = std::make_shared<FakeDesktopKeys>();
    for (bool withDesktop : {false, true}) {
        SCOPED_TRACE(withDesktop ? "with the desktop's service" : "without it");
        win::SetDesktopMediaKeys(withDesktop ? desktop : nullptr);
        Program program({u"acPlayerPlayPause", u"acPlayerNextTrack", u"acPlayerMute"});
        TZOLVCustomHotkeysManager manager(program.List());
        manager.Items()->FindByAction(program[u"acPlayerPlayPause"])->SetHotkeyGlobal1(VK_MEDIA_PLAY_PAUSE);
        manager.Items()->FindByAction(program[u"acPlayerMute"])->SetHotkeyGlobal1(VK_VOLUME_MUTE);
        manager.Items()->FindByAction(program[u"acPlayerNextTrack"])->SetHotkeyGlobal1(VK_MEDIA_NEXT_TRACK);
        ASSERT_TRUE(manager.GlobalHotkeysHelper()->LibraryHookOn());
        // Only the desktop service's keys are taken; nothing is grabbed, so the keys still reach
        // other programs.
        const auto captured = manager.GlobalHotkeysHelper()->CapturedKeys();
        EXPECT_EQ(std::count(captured.begin(), captured.end(), UINT(VK_MEDIA_NEXT_TRACK)),
                  withDesktop ? 1 : 0);
        EXPECT_EQ(std::count(captured.begin(), captured.end(), UINT(VK_VOLUME_MUTE)), 0);

        // Keys are handled in their order: once Mute ran, the two before it have been. Next and
        // Play are the desktop service's keys when it runs: from it alone.
        RunTool({"xdotool", "key", "XF86AudioPlay", "key", "XF86AudioNext", "key", "XF86AudioMute"});
        ASSERT_TRUE(Wait([&] { return program.Runs(u"acPlayerMute") >= 1; }));
        Pump();
        EXPECT_EQ(program.Runs(u"acPlayerMute"), 1);
        EXPECT_EQ(program.Runs(u"acPlayerNextTrack"), withDesktop ? 0 : 1);
        EXPECT_EQ(program.Runs(u"acPlayerPlayPause"), withDesktop ? 0 : 1);
        if (withDesktop) {
            desktop->Press(VK_MEDIA_PLAY_PAUSE);
            ASSERT_TRUE(Wait([&] { return program.Runs(u"acPlayerPlayPause") >= 1; }));
            Pump();
            EXPECT_EQ(program.Runs(u"acPlayerPlayPause"), 1);
        }
    }
    win::SetDesktopMediaKeys(nullptr);
    ConfigSetProgramPath(programPath);
    Pump();
    win::SetWindowBackend(previous);
}

} // namespace
