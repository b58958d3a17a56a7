#pragma once
// For the desktop-services tests: a private dbus-daemon that allows everything (eavesdropping
// included, for dbus-monitor), and a wait that serves this thread's queue meanwhile (the bus
// thread hands requests to it).

#include "platform/win/WinUser.h"
#include "platform/win/tests/IpcChild.h"
#include "testing/TestSupport.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace dbustest {

// Serves this thread's queue until `done` or a generous time-out.
inline bool ServeUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The daemon runs while this lives; its socket and configuration are in `dir`. Address() is
// empty when it did not start.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& dir) {
        const auto conf = dir / "bus.conf";
        zolv::testing::WriteFileBytes(
            conf, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>session</type><listen>unix:path=" +
                      (dir / "bus").string() +
                      "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                      "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                      "<allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n");
        daemon_ = std::make_unique<ipctest::Child>(
            "/usr/bin/dbus-daemon",
            std::vector<std::string>{"--config-file=" + conf.string(), "--nofork", "--print-address=1"});
        address_ = daemon_->Read();
        if (address_.rfind("unix:", 0) != 0) address_.clear();
    }
    const std::string& Address() const { return address_; }
    // The daemon's process (SIGSTOP makes a bus that takes nothing).
    int Pid() const { return daemon_->Pid(); }

private:
    std::unique_ptr<ipctest::Child> daemon_;
    std::string address_;
};

} // namespace dbustest
