// The hook libraries on a real X server: xdotool's keys and clicks reach the window that enabled
// them through XInput 2, another XInput 2 client still sees the keys, two processes hand the
// keys on, and without XInput 2 the keys are grabbed and the wheel cannot be hooked.

#include "platform/x11/X11Backend.h"
#include "platform/x11/tests/X11TestSupport.h"

#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace hooks_x_test {

using zolv::testing::RunTool;
using zolv::testing::XServer;

using HookExport = BOOL (*)(BOOL enable, HWND window, UINT* message);

HookExport Load(const char* file, const char* name) {
    // The library handle is never closed, so the returned function stays callable for the rest of
    // the process. A library that does not open and a missing export both give null; the fixture
    // then prints dlerror().
    void* lib = dlopen((std::string(ZOLV_DIST_DIR) + "/System/" + file).c_str(), RTLD_NOW);
    return lib ? reinterpret_cast<HookExport>(dlsym(lib, name)) : nullptr;
}

// The wParam and lParam of each hook message, in order of arrival. Tests clear it before another
// key run, because WaitFor counts what is already there.
std::vector<std::pair<WPARAM, LPARAM>> g_got;
// The hook exports receive the addresses of these, and TargetProc compares incoming messages with
// them. Zero means that no hook is on.
UINT g_keyMsg = 0, g_wheelMsg = 0;
LRESULT g_answer = 0;

LRESULT TargetProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    // The check for zero matters: while no hook is on, both numbers are 0 and message 0 would
    // otherwise be recorded as a hook message.
    if (msg && (msg == g_keyMsg || msg == g_wheelMsg)) {
        g_got.push_back({w, l});
        return g_answer;
    }
    return DefWindowProcW(h, msg, w, l);
}

void Pump() {
    // Takes what is queued for this thread's windows and returns without blocking, so it can run
    // between the checks of a wait.
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// A second XInput 2 client: its own connection, recording the raw keys it sees.
class RawListener final : public win::BackendEvents {
public:
    void Input(const win::InputEvent&) override {}
    void Exposed(HWND, const RECT&) override {}
    void Configured(HWND, const RECT&) override {}
    void CloseRequested(HWND) override {}
    void Focus(HWND, bool, DWORD) override {}
    void State(HWND, win::NativeState) override {}
    void MoveSize(HWND, bool, win::MoveResize) override {}
    void MonitorsChanged() override {}
    void SettingsChanged() override {}
    void Selection(const win::SelectionEvent&) override {}
    void Dnd(const win::DndEvent&) override {}
    void Hotkey(const win::HotkeyEvent&) override {}
    void Raw(const win::RawInputEvent& e) override {
        // Only presses count, so a release does not raise the number a second time. 0xB3 is the
        // same code the hook puts in the low byte of lParam for Play.
        if (e.kind == win::RawInputEvent::KeyDown && e.vk == 0xB3) ++plays;
    }
    // Atomic, so that the test can read it while a callback on another thread raises it.
    std::atomic<int> plays{0};
};

class HooksOnXServer : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = XServer::Shared(&why_);
        if (!server_) {
            // A missing server skips the tests on a developer's machine but fails them under CI,
            // where a skip could go unnoticed.
            if (zolv::testing::UnderCI()) FAIL() << "X server missing under CI: " << why_;
            GTEST_SKIP() << why_;
        }
        ZOLV_REQUIRE_TOOL("xdotool");
        keys_ = Load("zolv_mediakeys.so", "ZOLVKeyboardHook");
        mouse_ = Load("zolv_mousehook.so", "ZOLVMouseHook");
        ASSERT_TRUE(keys_ && mouse_) << dlerror();
        g_got.clear();
        g_answer = 0;
    }
    // Kept apart from SetUp because one test must set an environment variable before connecting,
    // and the two-process test needs no window of its own.
    void Connect() {
        x11_ = std::make_unique<zolv::testing::ScopedX11Backend>(server_->Display(), [] { Pump(); });
        ASSERT_TRUE(x11_->Connected()) << x11_->Why();
        WNDCLASSW wc{};
        wc.lpfnWndProc = &TargetProc;
        wc.lpszClassName = u"ZolvHookXTarget";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, u"ZolvHookXTarget", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
        ASSERT_TRUE(hwnd_);
    }
    void TearDown() override {
        // The window goes before the connection it was made on. Both steps also cope with a test
        // that never connected.
        if (hwnd_) DestroyWindow(hwnd_);
        x11_.reset();
        g_keyMsg = g_wheelMsg = 0;
    }
    bool WaitFor(std::size_t n) {
        // True once at least n messages have come, so a test that rules out extra ones must check
        // the exact size as well. Pumping between the checks is what lets TargetProc run.
        return XServer::WaitUntil([&] { return g_got.size() >= n; }, 10000, [] { Pump(); });
    }
    // xdotool, then a last key the test waits for, so everything before it has been handled.
    void Run(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(RunTool(argv), 0);
    }

    XServer* server_ = nullptr;
    std::string why_;
    std::unique_ptr<zolv::testing::ScopedX11Backend> x11_;
    HWND hwnd_ = nullptr;
    HookExport keys_ = nullptr, mouse_ = nullptr;
};

TEST_F(HooksOnXServer, MediaKeysComeWithTheirModifiersAndOtherClientsStillSeeThem) {
    Connect();
    // Success is -1 and refusal is 0. The -1 is not just the argument handed back: the helper
    // client enables with 1 and still reports "ready -1".
    ASSERT_EQ(keys_(-1, hwnd_, &g_keyMsg), -1);
    // xdotool's `key ctrl+shift+…` lets go of the modifiers before the key itself, so the release
    // comes without them; keydown and keyup hold them over the release.
    Run({"key", "ctrl+shift+XF86AudioPlay"});
    ASSERT_TRUE(WaitFor(2));
    // wParam is 0 for the press and 1 for the release. lParam holds the key code 0xB3 with the
    // modifier flags above it: Ctrl and Shift together add 0x6000, giving 0x60B3.
    EXPECT_EQ(g_got[0], (std::pair<WPARAM, LPARAM>{0, 0x60B3}));
    EXPECT_EQ(g_got[1], (std::pair<WPARAM, LPARAM>{1, 0xB3}));
    g_got.clear();
    Run({"keydown", "ctrl", "keydown", "shift", "key", "XF86AudioPlay", "keyup", "shift", "keyup", "ctrl"});
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(g_got[0], (std::pair<WPARAM, LPARAM>{0, 0x60B3}));
    EXPECT_EQ(g_got[1], (std::pair<WPARAM, LPARAM>{1, 0x60B3}));
    g_got.clear();
    Run({"keydown", "alt", "key", "XF86AudioRaiseVolume", "keyup", "alt"});
    ASSERT_TRUE(WaitFor(2));
    // Alt adds 0x8000 to the volume key's 0xAF. It is held until after the release, so the release
    // carries it too.
    EXPECT_EQ(g_got[1], (std::pair<WPARAM, LPARAM>{1, 0x80AF}));
    g_got.clear();
    // Right Alt sends nothing; the Next key after it tells that it was handled.
    Run({"keydown", "Super_L", "keydown", "Super_R", "key", "Alt_R", "key", "XF86AudioNext", "keyup",
         "Super_R", "keyup", "Super_L"});
    ASSERT_TRUE(WaitFor(2));
    // Both Super keys are down, yet they share the one flag 0x10000, which with Next's 0xB0 gives
    // 0x100B0. Right Alt was let go before, so 0x8000 is absent.
    EXPECT_EQ(g_got[0], (std::pair<WPARAM, LPARAM>{0, 0x100B0}));
    EXPECT_EQ(g_got.size(), 2u);

    // Declared before the backend it is attached to, so it is destroyed after it and callbacks
    // never meet a dead listener.
    RawListener listener;
    std::string why;
    auto second = x11::X11Backend::Connect(server_->Display().c_str(), &why);
    ASSERT_TRUE(second) << why;
    second->Attach(&listener);
    ASSERT_TRUE(second->StartRawInput());
    // Whatever the window answers to the hook message, the other client must still see the key.
    for (LRESULT answer : {LRESULT(1), LRESULT(2), LRESULT(-1)}) {
        SCOPED_TRACE(answer);
        g_answer = answer;
        g_got.clear();
        const int before = listener.plays;
        Run({"key", "XF86AudioPlay"});
        ASSERT_TRUE(WaitFor(2));
        EXPECT_TRUE(XServer::WaitUntil([&] { return listener.plays > before; }, 10000));
    }
    second->StopRawInput();
    EXPECT_NE(keys_(0, nullptr, nullptr), 0);
}

TEST_F(HooksOnXServer, TheWheelComesAsItsMouseDataAndTheHorizontalWheelDoesNot) {
    Connect();
    ASSERT_EQ(mouse_(-1, hwnd_, &g_wheelMsg), -1);
    // Button 6 is a horizontal wheel step and button 5 a step down. The horizontal one goes first,
    // so once the second has arrived the first has had its chance to show up.
    Run({"click", "6", "click", "5"});
    ASSERT_TRUE(WaitFor(1));
    // The high word 0xFF88 is -120 as a signed 16-bit number: one wheel notch down.
    EXPECT_EQ(g_got[0].first, WPARAM(0xFF880000u));
    EXPECT_EQ(g_got.size(), 1u);
    EXPECT_NE(mouse_(0, nullptr, nullptr), 0);
}

TEST_F(HooksOnXServer, WithoutXInputTheKeysAreGrabbedAndTheWheelHookIsRefused) {
    {
        // Set only while the backend connects; the inner scope then restores the environment.
        zolv::testing::ScopedEnv off("ZOLV_TEST_NO_XI2", "1");
        Connect();
    }
    UINT msg = 0;
    EXPECT_EQ(mouse_(-1, hwnd_, &msg), 0);
    ASSERT_EQ(keys_(-1, hwnd_, &g_keyMsg), -1);
    Run({"key", "XF86AudioPlay"});
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(g_got[0], (std::pair<WPARAM, LPARAM>{0, 0xB3}));
    EXPECT_NE(keys_(0, nullptr, nullptr), 0);
}

// Reads a client's log until it holds `text`.
bool LogHas(const std::filesystem::path& log, const std::string& text) {
    return XServer::WaitUntil(
        [&] { return zolv::testing::ReadFileBytes(log).find(text) != std::string::npos; }, 15000);
}

TEST_F(HooksOnXServer, TheLastEnablerGetsTheKeysAndTheEarlierOneGetsThemBackWhenItIsKilled) {
    const std::string helper = std::string(ZOLV_TEST_BINARY_DIR) + "/hooks_helper_client";
    const auto dir = zolv::testing::MakeTempDir("hooks");
    // The helper clients find their X server through the inherited DISPLAY.
    zolv::testing::ScopedEnv display("DISPLAY", server_->Display());
    zolv::testing::ChildRun first({helper, "keys"}, dir / "first.log");
    // The first client must have its hook on before the second starts, since the order of enabling
    // decides who gets the keys.
    ASSERT_TRUE(LogHas(dir / "first.log", "ready -1"));
    {
        zolv::testing::ChildRun second({helper, "keys"}, dir / "second.log");
        ASSERT_TRUE(LogHas(dir / "second.log", "ready -1"));
        Run({"key", "XF86AudioPlay"});
        ASSERT_TRUE(LogHas(dir / "second.log", "msg 1 b3"));
        // SIGKILL leaves the client no chance to switch its hook off, so the keys must return
        // without its help. Waiting for its end comes before the next key is sent.
        second.Signal(SIGKILL);
        second.Wait(10000);
    }
    Run({"key", "XF86AudioNext"});
    // The helper prints in hexadecimal, so this is the release (1) of Next (0xB0).
    ASSERT_TRUE(LogHas(dir / "first.log", "msg 1 b0"));
    // The first saw the Play key before the Next one, and left it to the second.
    EXPECT_EQ(zolv::testing::ReadFileBytes(dir / "first.log").find("b3"), std::string::npos);
}

} // namespace hooks_x_test
