#pragma once
// A private X server for tests: `Xvfb -displayfd` (the server picks a free display, so test
// processes run in parallel), 1280x800x24, no TCP. One per test process (Shared), plus openbox or
// xcompmgr on it only for the tests that need a window manager or a compositor. Screenshots read
// the root window (composited when a compositor runs); input goes through XTEST. $DISPLAY is set
// to the shared server, so tools the test runs (xdotool, xprop, xwininfo) reach it; a server of
// its own (Start) leaves $DISPLAY as it was. No X type appears here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zolv::testing {

class XServer {
public:
    // The server of this process, started on first use; null with the reason when Xvfb is
    // missing or did not come up.
    static XServer* Shared(std::string* why);
    // A server of its own (tests that stop it).
    static std::unique_ptr<XServer> Start(std::string* why);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& Display() const { return display_; }
    pid_t Pid() const { return pid_; }
    // Ends the server at once (SIGKILL) and waits for it.
    void Kill();

    // openbox and xcompmgr, waited for until they own WM_S0 / _NET_WM_CM_S0; stopped and waited
    // for until they let go. False with the reason when missing or not ready.
    bool StartWindowManager(std::string* why);
    void StopWindowManager();
    bool StartCompositor(std::string* why);
    void StopCompositor();

    // The root window's pixel (0xRRGGBB) at a screen point.
    std::uint32_t Pixel(int x, int y);
    // A screen rectangle's pixels (0xRRGGBB, row by row) in one request; empty when it failed.
    std::vector<std::uint32_t> Pixels(int x, int y, int width, int height);
    // Polls `done` (every 10 ms) until it holds or `timeoutMs` passed; `pump` runs between polls.
    static bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 15000,
                          const std::function<void()>& pump = nullptr);

    // XTEST input from this process.
    void MovePointer(int x, int y);
    void Button(int button, bool down);
    void Click(int button);
    // A key by its X key code, whatever the keymap makes of it.
    void Key(int keycode, bool down);
    void Sync();

private:
    XServer() = default;
    bool Open(std::string* why);
    bool SelectionOwned(const std::string& name);
    pid_t pid_ = -1, wm_ = -1, cm_ = -1;
    std::string display_;
    void* c_ = nullptr; // xcb_connection_t
};

// trayer (an XEmbed tray host, 120x32 at the screen's top left) on $DISPLAY; -1 when it could
// not be started. StopTrayer ends it and waits for it.
pid_t StartTrayer();
void StopTrayer(pid_t pid);

// openbox on `server` for a scope: Started() false with Why() when it did not come up, and
// stopped on leaving when it did.
class ScopedWindowManager {
public:
    explicit ScopedWindowManager(XServer* server)
        : server_(server), started_(server->StartWindowManager(&why_)) {}
    ~ScopedWindowManager() {
        if (started_) server_->StopWindowManager();
    }
    ScopedWindowManager(const ScopedWindowManager&) = delete;
    ScopedWindowManager& operator=(const ScopedWindowManager&) = delete;

    bool Started() const { return started_; }
    const std::string& Why() const { return why_; }

private:
    XServer* server_;
    std::string why_;
    bool started_;
};

// xcompmgr on `server` for a scope: Started() false with Why() when it did not come up, and
// stopped on leaving when it did.
class ScopedCompositor {
public:
    explicit ScopedCompositor(XServer* server) : server_(server), started_(server->StartCompositor(&why_)) {}
    ~ScopedCompositor() {
        if (started_) server_->StopCompositor();
    }
    ScopedCompositor(const ScopedCompositor&) = delete;
    ScopedCompositor& operator=(const ScopedCompositor&) = delete;

    bool Started() const { return started_; }
    const std::string& Why() const { return why_; }

private:
    XServer* server_;
    std::string why_;
    bool started_;
};

// Skips (fails under CI=true) when the server cannot be had; `var` names the XServer*.
#define ZOLV_REQUIRE_XSERVER(var)                                                                            \
    std::string var##_why;                                                                                   \
    ::zolv::testing::XServer* var = ::zolv::testing::XServer::Shared(&var##_why);                            \
    do {                                                                                                     \
        if (!var) {                                                                                          \
            if (::getenv("CI") && std::string(::getenv("CI")) == "true")                                     \
                FAIL() << "X server missing under CI: " << var##_why;                                        \
            GTEST_SKIP() << "no X server: " << var##_why;                                                    \
        }                                                                                                    \
    } while (0)

} // namespace zolv::testing
