// The X11 back end against a real X server (Xvfb), with openbox or xcompmgr where a test needs a
// window manager or a compositor. Pixels are read from the root window, input comes from xdotool
// and XTEST, properties are read back with xprop and xwininfo. Every wait polls for the state
// with a generous time-out.

#include "platform/x11/X11Backend.h"

#include "platform/win/WinInput.h"
#include "platform/win/WinMediaKeys.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using zolv::testing::RunTool;
using zolv::testing::ToolOutput;
using zolv::testing::XServer;

struct Msg {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};
std::vector<Msg> g_msgs;
int g_exposed = 0;

LRESULT RecordingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_CHAR:
    case WM_DEADCHAR:
    case WM_MOUSEWHEEL:
    case WM_LBUTTONDOWN:
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_MOVE:
    case WM_SIZE:
    case WM_SYSCOMMAND:
    case WM_HOTKEY:
        g_msgs.push_back(Msg{h, msg, wp, lp});
        break;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

class X11 : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        server_ = XServer::Shared(&why);
        if (!server_) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << why;
            GTEST_SKIP() << why;
        }
        ZOLV_REQUIRE_TOOL("xdotool");
        ZOLV_REQUIRE_TOOL("xprop");
        ZOLV_REQUIRE_TOOL("xwininfo");
        static bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &RecordingProc;
            wc.lpszClassName = u"ZolvX11Test";
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        backend_ = x11::X11Backend::Connect(server_->Display().c_str(), &why);
        ASSERT_TRUE(backend_) << why;
        previous_ = win::SetWindowBackend(backend_);
        win::SetExposeHandler([](HWND, const RECT&) { ++g_exposed; });
        g_msgs.clear();
        g_exposed = 0;
    }
    void TearDown() override {
        for (HWND h : made_)
            if (IsWindow(h)) DestroyWindow(h);
        Pump();
        if (previous_) win::SetWindowBackend(previous_);
        win::SetExposeHandler(nullptr);
        if (server_) {
            server_->StopCompositor();
            server_->StopWindowManager();
        }
    }
    HWND Make(DWORD style, DWORD ex, int x, int y, int w, int h, const char16_t* title = u"",
              HWND owner = nullptr) {
        HWND hwnd =
            CreateWindowExW(ex, u"ZolvX11Test", title, style, x, y, w, h, owner, nullptr, nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr);
        made_.push_back(hwnd);
        return hwnd;
    }
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    static bool Wait(const std::function<bool()>& done) { return XServer::WaitUntil(done, 15000, &Pump); }
    std::string Id(HWND h) const { return std::to_string(backend_->WindowId(h)); }
    std::string Xprop(HWND h) const { return ToolOutput({"xprop", "-id", Id(h)}); }
    std::string Info(HWND h) const { return ToolOutput({"xwininfo", "-id", Id(h)}); }
    bool Viewable(HWND h) const { return Info(h).find("IsViewable") != std::string::npos; }
    // Shows a window and waits until it is on screen.
    void ShowAndWait(HWND h, int cmd = SW_SHOW) {
        ShowWindow(h, cmd);
        ASSERT_TRUE(Wait([&] { return Viewable(h); })) << Info(h);
    }
    void Fill(HWND h, int w, int hgt, std::uint32_t color) {
        std::vector<std::uint32_t> px(std::size_t(w) * hgt, color);
        backend_->Present(h, win::PixelView{px.data(), w, hgt, w}, {RECT{0, 0, w, hgt}});
    }
    bool PixelNear(int x, int y, std::uint32_t want, int tolerance = 0) const {
        const std::uint32_t got = server_->Pixel(x, y);
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF)) > tolerance) return false;
        return true;
    }
    // Our focus is set at once; the server's follows the map, and xdotool types into the server's.
    bool HasXFocus(HWND h) const {
        std::string id = ToolOutput({"xdotool", "getwindowfocus"});
        while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back())))
            id.pop_back();
        return id == Id(h);
    }
    bool Saw(HWND h, UINT msg) const {
        return std::any_of(g_msgs.begin(), g_msgs.end(),
                           [&](const Msg& m) { return m.hwnd == h && m.msg == msg; });
    }
    void NeedWindowManager() {
        ZOLV_REQUIRE_TOOL("openbox");
        std::string why;
        ASSERT_TRUE(server_->StartWindowManager(&why)) << why;
        // The back end follows the window manager's arrival through XFixes.
        ASSERT_TRUE(Wait([&] {
            return ToolOutput({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                   std::string::npos;
        }));
    }

    XServer* server_ = nullptr;
    std::shared_ptr<x11::X11Backend> backend_;
    std::shared_ptr<win::WindowBackend> previous_;
    std::vector<HWND> made_;
};

TEST_F(X11, FormIsMappedWithClassTitlePidAndSizeAndMovesBothWays) {
    HWND h = Make(WS_POPUP, 0, 50, 60, 320, 240, u"Zölv – test");
    ShowAndWait(h);
    const std::string props = Xprop(h);
    EXPECT_NE(props.find("WM_CLASS(STRING) = \"platform_x11_tests\", \"ZolvX11Test\""), std::string::npos)
        << props;
    EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"Zölv – test\""), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_PID(CARDINAL) = " + std::to_string(getpid())), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos) << props;
    // Borderless: no decorations asked of a window manager.
    EXPECT_NE(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << props;
    std::string info = Info(h);
    EXPECT_NE(info.find("Absolute upper-left X:  50"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left Y:  60"), std::string::npos) << info;
    EXPECT_NE(info.find("Width: 320"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 240"), std::string::npos) << info;

    // Down: the program moves and sizes the window.
    SetWindowPos(h, nullptr, 200, 150, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(Wait([&] {
        info = Info(h);
        return info.find("Absolute upper-left X:  200") != std::string::npos &&
               info.find("Width: 300") != std::string::npos;
    })) << info;

    // Up: somebody else moves and sizes it; the window hears of it with WM_MOVE and WM_SIZE.
    g_msgs.clear();
    RunTool({"xdotool", "windowmove", Id(h), "400", "300"});
    RunTool({"xdotool", "windowsize", Id(h), "250", "180"});
    RECT r{};
    EXPECT_TRUE(Wait([&] {
        GetWindowRect(h, &r);
        return r == RECT{400, 300, 650, 480};
    })) << r.left
        << "," << r.top << " " << r.right << "," << r.bottom;
    EXPECT_TRUE(Saw(h, WM_MOVE));
    EXPECT_TRUE(Saw(h, WM_SIZE));
}

class X11Present : public X11, public ::testing::WithParamInterface<bool> {};

TEST_P(X11Present, PresentedPixelsEqualTheBufferAndOnlyDirtyRectanglesChange) {
    if (!GetParam()) {
        // The PutImage path, as with a server on another machine.
        ::setenv("ZOLV_X11_NO_SHM", "1", 1);
        auto plain = x11::X11Backend::Connect(server_->Display().c_str());
        ::unsetenv("ZOLV_X11_NO_SHM");
        ASSERT_TRUE(plain);
        EXPECT_FALSE(plain->UsesSharedMemory());
        backend_ = plain;
        win::SetWindowBackend(backend_);
    } else {
        EXPECT_TRUE(backend_->UsesSharedMemory());
    }
    const int w = 200, hgt = 100;
    HWND h = Make(WS_POPUP, 0, 100, 100, w, hgt);
    ShowAndWait(h);
    std::vector<std::uint32_t> px(std::size_t(w) * hgt);
    for (int y = 0; y < hgt; ++y)
        for (int x = 0; x < w; ++x)
            px[std::size_t(y) * w + x] = x < w / 2 ? 0xFF2040A0u : 0xFF00C000u;
    backend_->Present(h, win::PixelView{px.data(), w, hgt, w}, {RECT{0, 0, w, hgt}});
    EXPECT_TRUE(Wait([&] { return PixelNear(150, 150, 0x2040A0) && PixelNear(250, 150, 0x00C000); }));
    Pump();
    g_exposed = 0; // a window asks for its first picture; from now on it has one

    // Only the dirty rectangle reaches the screen: the other change waits for its own present.
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x)
            px[std::size_t(y) * w + x] = 0xFFFF0000u;
    px[std::size_t(50) * w + 150] = 0xFF0000FFu;
    backend_->Present(h, win::PixelView{px.data(), w, hgt, w}, {RECT{10, 10, 30, 30}});
    EXPECT_TRUE(Wait([&] { return PixelNear(120, 120, 0xFF0000); }));
    EXPECT_TRUE(PixelNear(250, 150, 0x00C000));
    EXPECT_TRUE(PixelNear(109, 109, 0x2040A0));

    // Hidden and shown again, the window shows its last picture without asking for one.
    ShowWindow(h, SW_HIDE);
    ASSERT_TRUE(Wait([&] { return PixelNear(150, 150, 0xFFFFFF); }));
    ShowWindow(h, SW_SHOWNA);
    EXPECT_TRUE(Wait([&] { return PixelNear(150, 150, 0x2040A0) && PixelNear(120, 120, 0xFF0000); }));
    EXPECT_EQ(g_exposed, 0);
}

INSTANTIATE_TEST_SUITE_P(SharedMemoryAndPutImage, X11Present, ::testing::Bool());

win::LayeredSurface HalfRed(int w, int h) {
    // Left half 50 % red (premultiplied), right half transparent.
    win::LayeredSurface s;
    s.width = w, s.height = h;
    s.pixels.resize(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.pixels[std::size_t(y) * w + x] = x < w / 2 ? 0x80800000u : 0;
    return s;
}

TEST_F(X11, HalfRedLayeredWindowIsShapedWithoutACompositorAndBlendedWithOne) {
    ZOLV_REQUIRE_TOOL("xcompmgr");
    HWND h = Make(WS_POPUP, WS_EX_LAYERED, 300, 300, 100, 100);
    EXPECT_FALSE(backend_->Settings().compositor);
    ASSERT_TRUE(win::PresentLayeredWindow(h, 300, 300, HalfRed(100, 100)));
    ShowWindow(h, SW_SHOWNA);
    // Without a compositor: the half at alpha >= 128 shows its colour opaque, the rest is cut away.
    EXPECT_TRUE(Wait([&] { return PixelNear(320, 350, 0xFF0000) && PixelNear(380, 350, 0xFFFFFF); }))
        << std::hex << server_->Pixel(320, 350) << " " << server_->Pixel(380, 350);
    EXPECT_NE(Xprop(h).find("_NET_WM_WINDOW_TYPE"), std::string::npos);

    // A compositor arrives: the back end notices and shows the picture blended over white.
    std::string why;
    ASSERT_TRUE(server_->StartCompositor(&why)) << why;
    ASSERT_TRUE(Wait([&] { return backend_->Settings().compositor; }));
    EXPECT_TRUE(Wait([&] { return PixelNear(320, 350, 0xFF7F7F, 3) && PixelNear(380, 350, 0xFFFFFF); }))
        << std::hex << server_->Pixel(320, 350) << " " << server_->Pixel(380, 350);
}

TEST_F(X11, ConstantAlphaIsTheOpacityProperty) {
    HWND h = Make(WS_POPUP, WS_EX_LAYERED, 600, 300, 50, 50);
    ShowAndWait(h);
    backend_->SetOpacity(h, 150, std::nullopt);
    EXPECT_TRUE(Wait(
        [&] { return Xprop(h).find("_NET_WM_WINDOW_OPACITY(CARDINAL) = 2526451350") != std::string::npos; }));
    backend_->SetOpacity(h, 255, std::nullopt);
    EXPECT_TRUE(Wait([&] { return Xprop(h).find("_NET_WM_WINDOW_OPACITY") == std::string::npos; }));
}

TEST_F(X11, EmptyInputShapeLetsTheClickThroughToTheWindowBelow) {
    HWND below = Make(WS_POPUP, WS_EX_NOACTIVATE, 500, 100, 100, 100);
    ShowAndWait(below, SW_SHOWNA);
    Fill(below, 100, 100, 0xFF00FF00u);
    HWND over = Make(WS_POPUP, WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE, 500, 100, 100, 100);
    win::LayeredSurface s;
    s.width = s.height = 100;
    s.pixels.assign(100 * 100, 0xFF0000FFu);
    ASSERT_TRUE(win::PresentLayeredWindow(over, 500, 100, s));
    ShowAndWait(over, SW_SHOWNA);
    ASSERT_TRUE(Wait([&] { return PixelNear(550, 150, 0x0000FF); })); // it does show
    RunTool({"xdotool", "mousemove", "550", "150"});
    // The server itself finds the window below under the pointer.
    std::string loc;
    EXPECT_TRUE(Wait([&] {
        loc = ToolOutput({"xdotool", "getmouselocation", "--shell"});
        return loc.find("WINDOW=" + Id(below)) != std::string::npos;
    })) << loc;
    g_msgs.clear();
    RunTool({"xdotool", "click", "1"});
    EXPECT_TRUE(Wait([&] { return Saw(below, WM_LBUTTONDOWN); }));
    EXPECT_FALSE(Saw(over, WM_LBUTTONDOWN));
}

struct KeyCase {
    const char* keys; // xdotool key arguments, space separated
    UINT vk;          // the last WM_KEYDOWN
    std::u16string chars;
};

TEST_F(X11, KeysArriveAsVirtualKeysAndCharacters) {
    HWND h = Make(WS_POPUP, 0, 100, 400, 200, 100);
    ShowAndWait(h);
    ASSERT_TRUE(Wait([&] { return GetFocus() == h && HasXFocus(h); }));
    const KeyCase cases[] = {
        {"a", 'A', u"a"},
        {"shift+a", 'A', u"A"},
        {"ctrl+a", 'A', u"\x01"},
        {"F5", VK_F1 + 4, u""},
        {"Return", VK_RETURN, u"\r"},
        {"KP_Add", VK_ADD, u"+"},
        {"KP_End", VK_END, u""},
        {"XF86AudioPlay", VK_MEDIA_PLAY_PAUSE, u""},
        {"XF86AudioNext", VK_MEDIA_NEXT_TRACK, u""},
    };
    for (const KeyCase& c : cases) {
        g_msgs.clear();
        std::vector<std::string> argv{"xdotool", "key", "--clearmodifiers"};
        std::string k = c.keys;
        for (std::size_t at = 0; at <= k.size();) {
            std::size_t end = k.find(' ', at);
            if (end == std::string::npos) end = k.size();
            argv.push_back(k.substr(at, end - at));
            at = end + 1;
        }
        RunTool(argv);
        // The last key's release ends the case.
        UINT lastDown = 0;
        std::u16string chars;
        const bool done = Wait([&] {
            lastDown = 0;
            chars.clear();
            bool up = false;
            for (const Msg& m : g_msgs) {
                if (m.msg == WM_KEYDOWN && m.wp != VK_SHIFT && m.wp != VK_CONTROL)
                    lastDown = UINT(m.wp), up = false;
                if (m.msg == WM_KEYUP && lastDown && m.wp == lastDown) up = true;
                if (m.msg == WM_CHAR) chars += char16_t(m.wp);
            }
            return up;
        });
        EXPECT_TRUE(done) << c.keys;
        EXPECT_EQ(lastDown, c.vk) << c.keys;
        EXPECT_EQ(chars, c.chars) << c.keys;
    }
}

TEST_F(X11, TextTypedThroughKeysTheToolMapsAtRunTimeArrivesWhole) {
    // xdotool binds each character the layout lacks to a spare key code for one press, then
    // gives the code back: the text must survive both map changes.
    HWND h = Make(WS_POPUP, 0, 100, 400, 200, 100);
    ShowAndWait(h);
    ASSERT_TRUE(Wait([&] { return GetFocus() == h && HasXFocus(h); }));
    const std::u16string want = u"Привет, 日本語 ёЖ";
    g_msgs.clear();
    RunTool({"xdotool", "type", "--delay", "20", "Привет, 日本語 ёЖ"});
    std::u16string chars;
    Wait([&] {
        chars.clear();
        for (const Msg& m : g_msgs)
            if (m.msg == WM_CHAR) chars += char16_t(m.wp);
        return chars.size() >= want.size();
    });
    EXPECT_EQ(chars, want);
}

TEST_F(X11, HotKeyOnTheRootGivesOneMessagePerPressWhateverNumLockAndIsHeldAgainstOthers) {
    HWND h = Make(WS_POPUP, 0, 100, 400, 200, 100);
    ShowAndWait(h);
    ASSERT_TRUE(Wait([&] { return GetFocus() == h && HasXFocus(h); }));
    ASSERT_TRUE(RegisterHotKey(h, 42, MOD_CONTROL, VK_F9));
    // Another client (a second connection) cannot have the key while we hold it.
    std::string why;
    auto other = x11::X11Backend::Connect(server_->Display().c_str(), &why);
    ASSERT_TRUE(other) << why;
    EXPECT_FALSE(other->GrabHotkey(1, MOD_CONTROL, VK_F9));
    ASSERT_TRUE(other->GrabHotkey(2, MOD_CONTROL | MOD_SHIFT, VK_F9));
    SetLastError(0);
    EXPECT_FALSE(RegisterHotKey(h, 43, MOD_CONTROL | MOD_SHIFT, VK_F9));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_ALREADY_REGISTERED);
    other->UngrabHotkey(2);

    auto count = [&](UINT msg, WPARAM wp) {
        return std::count_if(g_msgs.begin(), g_msgs.end(),
                             [&](const Msg& m) { return m.msg == msg && m.wp == wp; });
    };
    // A key typed into the window after each step: once it arrives, every earlier event has.
    auto marker = [&] {
        const auto before = count(WM_KEYDOWN, 'M');
        RunTool({"xdotool", "key", "--clearmodifiers", "m"});
        return Wait([&] { return count(WM_KEYDOWN, 'M') > before; });
    };
    g_msgs.clear();
    RunTool({"xdotool", "key", "ctrl+F9"});
    ASSERT_TRUE(marker());
    EXPECT_EQ(count(WM_HOTKEY, 42), 1);
    EXPECT_EQ(count(WM_KEYDOWN, VK_F9), 0); // the grab took it from the focused window
    for (const Msg& m : g_msgs)
        if (m.msg == WM_HOTKEY) {
            EXPECT_EQ(m.lp, MAKELPARAM(MOD_CONTROL, VK_F9));
        }
    RunTool({"xdotool", "key", "Num_Lock"});
    RunTool({"xdotool", "key", "ctrl+F9"});
    RunTool({"xdotool", "key", "Num_Lock"});
    ASSERT_TRUE(marker());
    EXPECT_EQ(count(WM_HOTKEY, 42), 2);
    // Given back: the other client gets it, and we hear no more of the key.
    ASSERT_TRUE(UnregisterHotKey(h, 42));
    other->Sync();
    EXPECT_TRUE(other->GrabHotkey(3, MOD_CONTROL, VK_F9));
    other->UngrabHotkey(3);
    other->Sync();
    RunTool({"xdotool", "key", "ctrl+F9"});
    ASSERT_TRUE(marker());
    EXPECT_EQ(count(WM_HOTKEY, 42), 2);
    EXPECT_EQ(count(WM_KEYDOWN, VK_F9), 1);
}

TEST_F(X11, HotKeysFollowTheKeymapAndItsModifiers) {
    ZOLV_REQUIRE_TOOL("setxkbmap");
    ZOLV_REQUIRE_TOOL("xkbcomp");
    HWND h = Make(WS_POPUP, 0, 100, 400, 200, 100);
    ShowAndWait(h);
    ASSERT_TRUE(Wait([&] { return GetFocus() == h && HasXFocus(h); }));
    auto hotkeys = [&](int id) {
        return std::count_if(g_msgs.begin(), g_msgs.end(),
                             [&](const Msg& m) { return m.msg == WM_HOTKEY && m.wp == WPARAM(id); });
    };
    auto press = [&](const char* keys, int id) {
        const auto before = hotkeys(id);
        RunTool({"xdotool", "key", keys});
        return Wait([&] { return hotkeys(id) > before; });
    };
    struct Restore {
        ~Restore() { RunTool({"setxkbmap", "-layout", "us", "-option", ""}); }
    } restore;
    // The server's own Ctrl+Alt+F9 (a console switch) reaches no client while its keymap keeps
    // it: the hot key waits for a keymap that gives it to programs.
    ASSERT_TRUE(RegisterHotKey(h, 1, MOD_CONTROL | MOD_ALT, VK_F9));
    ASSERT_TRUE(RegisterHotKey(h, 2, MOD_CONTROL | MOD_ALT, 'Z'));
    EXPECT_TRUE(press("ctrl+alt+z", 2));

    // A German layout (Z where the US layout has Y), without the server's keys, with Alt moved
    // to Mod3: the grab follows the key's new code and Alt's new modifier.
    ASSERT_EQ(RunTool({"setxkbmap", "-layout", "de", "-option", "srvrkeys:none"}), 0);
    const std::string file =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/alt3.xkb";
    ASSERT_EQ(RunTool({"xkbcomp", "-w", "0", "-xkb", server_->Display(), file}), 0);
    ASSERT_EQ(RunTool({"sed", "-i", "s/modifier_map Mod1 /modifier_map Mod3 /", file}), 0);
    ASSERT_EQ(RunTool({"xkbcomp", "-w", "0", file, server_->Display()}), 0);
    std::remove(file.c_str());
    ASSERT_NE(ToolOutput({"xkbcomp", "-w", "0", "-xkb", server_->Display(), "-"})
                  .find("modifier_map Mod3 { <LALT> }"),
              std::string::npos);
    // Key code 29 is Y in the US layout: once it arrives as Z the back end has the new keymap.
    constexpr int kUsY = 29;
    g_msgs.clear();
    ASSERT_TRUE(Wait([&] {
        server_->Key(kUsY, true);
        server_->Key(kUsY, false);
        return XServer::WaitUntil([&] { return Saw(h, WM_KEYUP); }, 15000, &Pump) &&
               std::any_of(g_msgs.begin(), g_msgs.end(),
                           [](const Msg& m) { return m.msg == WM_KEYDOWN && m.wp == 'Z'; });
    }));
    EXPECT_TRUE(press("ctrl+alt+z", 2));
    EXPECT_TRUE(press("ctrl+alt+F9", 1)) << "taken once the keymap gave it up";
    RunTool({"xdotool", "key", "Num_Lock"});
    EXPECT_TRUE(press("ctrl+alt+F9", 1));
    RunTool({"xdotool", "key", "Num_Lock"});
    for (const Msg& m : g_msgs)
        if (m.msg == WM_HOTKEY) {
            EXPECT_EQ(LOWORD(m.lp), MOD_CONTROL | MOD_ALT);
        }
    UnregisterHotKey(h, 1);
    UnregisterHotKey(h, 2);
}

TEST_F(X11, MediaKeysAreGrabbedWithoutTheDesktopService) {
    std::vector<std::pair<UINT, bool>> seen;
    auto capture =
        win::CaptureMediaKeys({VK_MEDIA_NEXT_TRACK, VK_MEDIA_PLAY_PAUSE}, [&](const win::MediaKeyEvent& e) {
            seen.emplace_back(e.vk, e.released);
            return true;
        });
    ASSERT_NE(capture, nullptr);
    RunTool({"xdotool", "key", "XF86AudioNext", "XF86AudioPlay"});
    ASSERT_TRUE(Wait([&] { return seen.size() >= 4; }));
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, bool>>{{VK_MEDIA_NEXT_TRACK, false},
                                                        {VK_MEDIA_NEXT_TRACK, true},
                                                        {VK_MEDIA_PLAY_PAUSE, false},
                                                        {VK_MEDIA_PLAY_PAUSE, true}}));
}

TEST_F(X11, DeadKeyOfTheLayoutComposesWithTheNextLetter) {
    ZOLV_REQUIRE_TOOL("setxkbmap");
    // A layout with dead keys (the apostrophe key is dead acute), read again by the back end.
    ASSERT_EQ(RunTool({"setxkbmap", "-layout", "us", "-variant", "intl"}), 0);
    HWND h = Make(WS_POPUP, 0, 100, 400, 200, 100);
    ShowAndWait(h);
    ASSERT_TRUE(Wait([&] { return GetFocus() == h && HasXFocus(h); }));
    g_msgs.clear();
    RunTool({"xdotool", "key", "dead_acute", "e"});
    std::u16string chars;
    EXPECT_TRUE(Wait([&] {
        chars.clear();
        for (const Msg& m : g_msgs)
            if (m.msg == WM_CHAR) chars += char16_t(m.wp);
        return !chars.empty();
    }));
    RunTool({"setxkbmap", "-layout", "us"});
    EXPECT_EQ(chars, u"é");
    EXPECT_TRUE(Saw(h, WM_DEADCHAR));
    const auto dead =
        std::find_if(g_msgs.begin(), g_msgs.end(), [](const Msg& m) { return m.msg == WM_DEADCHAR; });
    ASSERT_NE(dead, g_msgs.end());
    EXPECT_EQ(dead->wp, WPARAM(0xB4));
}

TEST_F(X11, WheelNotchesArePlusAndMinus120) {
    HWND h = Make(WS_POPUP, 0, 400, 400, 200, 100);
    ShowAndWait(h);
    ASSERT_TRUE(Wait([&] { return GetFocus() == h && HasXFocus(h); }));
    server_->MovePointer(450, 450);
    for (auto [button, delta] : {std::pair{4, 120}, std::pair{5, -120}}) {
        g_msgs.clear();
        server_->Click(button);
        ASSERT_TRUE(Wait([&] { return Saw(h, WM_MOUSEWHEEL); })) << button;
        const auto it =
            std::find_if(g_msgs.begin(), g_msgs.end(), [](const Msg& m) { return m.msg == WM_MOUSEWHEEL; });
        EXPECT_EQ(short(HIWORD(it->wp)), delta);
        EXPECT_EQ(GET_X_LPARAM(it->lp), 450);
    }
}

TEST_F(X11, OutsideClickUnderAPopupGrabReachesThePopup) {
    HWND popup = Make(WS_POPUP, 0, 700, 100, 120, 80);
    ShowAndWait(popup);
    SetCapture(popup);
    g_msgs.clear();
    server_->MovePointer(1100, 700);
    server_->Click(1);
    EXPECT_TRUE(Wait([&] { return Saw(popup, WM_LBUTTONDOWN); }));
    ReleaseCapture();
}

TEST_F(X11, WindowManagerStatesAboveIconifySkipTaskbarAndModalTransient) {
    NeedWindowManager();
    HWND top = Make(WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST, 100, 100, 300, 200, u"Top");
    ShowAndWait(top);
    EXPECT_TRUE(Wait([&] { return Xprop(top).find("_NET_WM_STATE_ABOVE") != std::string::npos; }));

    HWND tool = Make(WS_POPUP, WS_EX_TOOLWINDOW, 500, 100, 100, 100, u"Tool");
    ShowAndWait(tool, SW_SHOWNA);
    EXPECT_TRUE(Wait([&] { return Xprop(tool).find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos; }));

    // Iconify and restore asked by the program, and iconify by somebody else.
    ShowWindow(top, SW_MINIMIZE);
    // Iconic in the property and unmapped: the window manager is done with it, so the restore's
    // map reaches it as a request (a map of a window it has not unmapped yet would be lost).
    EXPECT_TRUE(
        Wait([&] { return Xprop(top).find("window state: Iconic") != std::string::npos && !Viewable(top); }));
    ShowWindow(top, SW_RESTORE);
    // The window's own state follows the server's once its events are pumped.
    EXPECT_TRUE(Wait([&] {
        return Xprop(top).find("window state: Normal") != std::string::npos && Viewable(top) &&
               !IsIconic(top);
    }));
    RunTool({"xdotool", "windowminimize", Id(top)});
    EXPECT_TRUE(Wait([&] { return IsIconic(top) != 0; }));

    // A modal dialog owned by a form: transient for it, of the dialog type, modal.
    HWND form = Make(WS_OVERLAPPEDWINDOW, 0, 200, 200, 400, 300, u"Form");
    ShowAndWait(form);
    HWND dialog = Make(WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 250, 250, 200, 120, u"Dialog", form);
    backend_->SetModal(dialog, true); // before its native window: nothing to do yet
    ShowAndWait(dialog);
    backend_->SetModal(dialog, true);
    std::string p;
    EXPECT_TRUE(Wait([&] {
        p = Xprop(dialog);
        return p.find("WM_TRANSIENT_FOR(WINDOW): window id # 0x") != std::string::npos &&
               p.find("_NET_WM_STATE_MODAL") != std::string::npos;
    })) << p;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%x", backend_->WindowId(form));
    EXPECT_NE(p.find(std::string("WM_TRANSIENT_FOR(WINDOW): window id # ") + hex), std::string::npos) << p;
    EXPECT_NE(p.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << p;
}

TEST_F(X11, ClickToFocusGivesActivateAndSetFocus) {
    NeedWindowManager();
    HWND a = Make(WS_OVERLAPPEDWINDOW, 0, 100, 100, 300, 200, u"A");
    HWND b = Make(WS_OVERLAPPEDWINDOW, 0, 600, 100, 300, 200, u"B");
    ShowAndWait(a);
    ShowAndWait(b);
    ASSERT_TRUE(Wait([&] {
        return ToolOutput({"xdotool", "getwindowfocus"}).find(Id(b)) != std::string::npos;
    }));
    Pump();
    g_msgs.clear();
    RunTool({"xdotool", "mousemove", "250", "200", "click", "1"});
    EXPECT_TRUE(Wait([&] {
        return ToolOutput({"xdotool", "getwindowfocus"}).find(Id(a)) != std::string::npos;
    }));
    EXPECT_TRUE(
        Wait([&] { return Saw(a, WM_ACTIVATE) && Saw(a, WM_SETFOCUS) && GetForegroundWindow() == a; }));
}

TEST_F(X11, WindowManagerCloseIsScClose) {
    NeedWindowManager();
    HWND h = Make(WS_OVERLAPPEDWINDOW, 0, 100, 100, 300, 200, u"Close me");
    ShowAndWait(h);
    ASSERT_TRUE(Wait([&] {
        return ToolOutput({"xdotool", "getwindowfocus"}).find(Id(h)) != std::string::npos;
    }));
    g_msgs.clear();
    RunTool({"xdotool", "key", "alt+F4"}); // openbox's close binding: WM_DELETE_WINDOW
    EXPECT_TRUE(Wait([&] {
        return std::any_of(g_msgs.begin(), g_msgs.end(), [&](const Msg& m) {
            return m.hwnd == h && m.msg == WM_SYSCOMMAND && m.wp == SC_CLOSE;
        });
    }));
}

} // namespace
