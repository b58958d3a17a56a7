#pragma once
// Runs of the real program for the tests that start ZOLV3 from the program folder: a run with its
// output in a log, killed if still running at the end, and what xdotool tells of its windows.

#include "testing/TestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace programtest {

constexpr int kBoundMs = 60000;

// One run of ZOLV3 (stdout and stderr into a log), killed if still running at the end.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::filesystem::path& log,
            const std::filesystem::path& cwd = {}) {
        std::vector<std::string> argv{std::string(ZOLV_DIST_DIR) + "/ZOLV3"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        if (posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    pid_t Pid() const { return pid_; }
    // The exit code; -1 when it did not end within the bound, -2 when a signal ended it.
    int Wait(int boundMs = kBoundMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
    void Signal(int sig) { ::kill(pid_, sig); }

private:
    pid_t pid_ = -1;
};

inline std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// The visible windows of the process (xdotool), one id a line.
inline std::vector<std::string> VisibleWindows(pid_t pid) {
    std::vector<std::string> windows;
    const std::string out = zolv::testing::ToolOutput(
        {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid)});
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = std::min(out.find('\n', at), out.size());
        if (end > at) windows.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return windows;
}

inline std::string WindowName(const std::string& window) {
    return Trim(zolv::testing::ToolOutput({"xdotool", "getwindowname", window}));
}

struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

inline Geometry GeometryOf(const std::string& window) {
    Geometry g;
    const std::string out = zolv::testing::ToolOutput({"xdotool", "getwindowgeometry", "--shell", window});
    auto value = [&](const std::string& key) {
        const std::size_t at = out.find(key + "=");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size() + 1);
    };
    g.x = value("X");
    g.y = value("Y");
    g.width = value("WIDTH");
    g.height = value("HEIGHT");
    return g;
}

} // namespace programtest
