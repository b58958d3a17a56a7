#pragma once
// Players set side by side in one run on a private Xvfb with openbox: a spawned process with its
// own environment, and a sandbox of private places (home, configuration, runtime folder and a
// D-Bus session) so that single-instance checks and saved state meet nobody else's.

#include "testing/XServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zolvbench {

using PeerClock = std::chrono::steady_clock;
constexpr int kPeerBoundMs = 60000;

// A started process with the given extra environment; killed and reaped when it goes.
class Process {
public:
    Process(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            const std::string& log) {
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
        }
        for (const auto& [k, v] : env)
            envText.push_back(k + "=" + v);
        std::vector<std::string> argv = args;
        std::vector<char*> cargv, cenv;
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (std::string& e : envText)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() { Stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    pid_t Pid() const { return pid_; }
    // SIGTERM, then SIGKILL when it has not ended within the bound.
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        const auto end = PeerClock::now() + std::chrono::milliseconds(kPeerBoundMs);
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (PeerClock::now() > end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

inline std::string Output(const std::vector<std::string>& args) {
    std::string command;
    for (const std::string& a : args)
        command += "'" + a + "' ";
    std::string out;
    if (FILE* p = ::popen((command + "2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        ::pclose(p);
    }
    return out;
}

inline bool HasVisibleWindow(pid_t pid) {
    return !Output({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid)}).empty();
}

// User + system CPU ticks of all the process's threads so far; -1 once it is gone.
inline long long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return -1;
    // The command name may hold spaces and parentheses: the fields count from the last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

// The private places of one player: home, configuration, data, cache, runtime and a D-Bus session
// of its own.
class Sandbox {
public:
    explicit Sandbox(const std::string& name) {
        char pattern[] = "/tmp/zolv-bench-peer-XXXXXX";
        root_ = ::mkdtemp(pattern) ? std::filesystem::path(pattern) / name : std::filesystem::path();
        for (const char* sub : {"home", "config", "data", "cache", "run"})
            std::filesystem::create_directories(root_ / sub);
        ::chmod((root_ / "run").c_str(), 0700);
        // Ours plays to the silent device, as a machine without sound has it; the peers pick theirs.
        std::filesystem::create_directories(root_ / "config" / "ZOLV3");
        std::ofstream(root_ / "config" / "ZOLV3" / "ZOLV3.ini") << "[ZOLVSoundOut]\nDeviceName=(no sound)\n";
        // The standard session configuration: the desktop's own services are activated on it as
        // on a real session (a bus without them leaves GTK and Qt waiting for replies).
        bus_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session",
                                     "--address=unix:path=" + (root_ / "bus").string(), "--nofork"},
            std::map<std::string, std::string>{}, (root_ / "bus.log").string());
        const auto end = PeerClock::now() + std::chrono::milliseconds(kPeerBoundMs);
        while (!std::filesystem::exists(root_ / "bus") && PeerClock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Sandbox() {
        bus_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_.parent_path(), ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    std::map<std::string, std::string> Env() const {
        return {{"HOME", (root_ / "home").string()},
                {"XDG_CONFIG_HOME", (root_ / "config").string()},
                {"XDG_DATA_HOME", (root_ / "data").string()},
                {"XDG_CACHE_HOME", (root_ / "cache").string()},
                {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_ / "bus").string()},
                {"NO_AT_BRIDGE", "1"}};
    }
    std::string Log() const { return (root_ / "player.log").string(); }

private:
    std::filesystem::path root_;
    std::unique_ptr<Process> bus_;
};

inline zolv::testing::XServer* Display(benchmark::State& state) {
    std::string why;
    zolv::testing::XServer* x = zolv::testing::XServer::Shared(&why);
    if (x && x->StartWindowManager(&why)) return x;
    state.SkipWithError(("no X server with a window manager: " + why).c_str());
    return nullptr;
}

} // namespace zolvbench
