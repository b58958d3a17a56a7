#pragma once
// Helpers of the tests, in every library, that run windows through the X11 back end on a test's
// X server (testing/XServer.h).

#include "platform/win/WindowBackend.h"
#include "platform/x11/X11Backend.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace zolv::testing {

// The X11 back end on `display` as the window back end for a scope. Leaving runs `drain` first,
// so the windows' last messages still reach this back end, then puts the previous one back.
class ScopedX11Backend {
public:
    ScopedX11Backend(const std::string& display, std::function<void()> drain) : drain_(std::move(drain)) {
        backend_ = x11::X11Backend::Connect(display.c_str(), &why_);
        if (backend_) previous_ = win::SetWindowBackend(backend_);
    }
    ~ScopedX11Backend() {
        if (!backend_) return;
        if (drain_) drain_();
        win::SetWindowBackend(previous_);
    }
    ScopedX11Backend(const ScopedX11Backend&) = delete;
    ScopedX11Backend& operator=(const ScopedX11Backend&) = delete;

    bool Connected() const { return backend_ != nullptr; }
    const std::string& Why() const { return why_; }
    x11::X11Backend* operator->() const { return backend_.get(); }

private:
    std::function<void()> drain_;
    std::string why_;
    std::shared_ptr<x11::X11Backend> backend_;
    std::shared_ptr<win::WindowBackend> previous_;
};

// The GTK drag-and-drop peer (platform/x11/tests/data/gtk_dnd_peer.py, at `script`) on
// `display`, run with `args`; killed and waited for with the test.
class GtkDndPeer {
public:
    GtkDndPeer(const std::string& script, const std::string& display, const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/python3", script};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a;
        for (auto& s : argv)
            a.push_back(s.data());
        a.push_back(nullptr);
        std::vector<std::string> env{"DISPLAY=" + display, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1",
                                     "HOME=" + std::string(::getenv("HOME") ? ::getenv("HOME") : "/tmp")};
        std::vector<char*> e;
        for (auto& s : env)
            e.push_back(s.data());
        e.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0].c_str(), nullptr, nullptr, a.data(), e.data()) != 0) pid_ = 0;
    }
    ~GtkDndPeer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    GtkDndPeer(const GtkDndPeer&) = delete;
    GtkDndPeer& operator=(const GtkDndPeer&) = delete;
    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

} // namespace zolv::testing
