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
    // Waits up to `boundMs` for the process to end by itself; its seconds until then, or -1
    // (still running).
    double Wait(int boundMs) {
        if (pid_ <= 0) return 0;
        const auto start = PeerClock::now();
        const auto end = start + std::chrono::milliseconds(boundMs);
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (PeerClock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pid_ = -1;
        return std::chrono::duration<double>(PeerClock::now() - start).count();
    }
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

// The arguments run on one CPU (taskset execs the program, so the process keeps its id); as they
// are for a negative core.
inline std::vector<std::string> OnCore(int core, std::vector<std::string> args) {
    if (core < 0) return args;
    args.insert(args.begin(), {"/usr/bin/taskset", "-c", std::to_string(core)});
    return args;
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

// CPU seconds that the process's threads now alive have run (the scheduler's nanoseconds, finer than
// the ticks of CpuTicks); -1 once it is gone.
inline double TaskCpuSeconds(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    double total = 0;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream schedstat(task.path() / "schedstat");
        long long ns = 0;
        if (schedstat >> ns) {
            total += double(ns) * 1e-9;
            any = true;
        }
    }
    return any ? total : -1;
}

// The private places of one player: home, configuration, data, cache, runtime and a D-Bus session
// of its own; on request a PulseAudio server of its own too, with one null sink.
class Sandbox {
public:
    explicit Sandbox(const std::string& name) {
        char pattern[] = "/tmp/zolv-bench-peer-XXXXXX";
        root_ = ::mkdtemp(pattern) ? std::filesystem::path(pattern) / name : std::filesystem::path();
        for (const char* sub : {"home", "config", "data", "cache", "run"})
            std::filesystem::create_directories(root_ / sub);
        ::chmod((root_ / "run").c_str(), 0700);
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
        sound_.reset();
        bus_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_.parent_path(), ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    // `pulseaudio -n` with only the native protocol on the sandbox's socket and a null sink at
    // 44.1 kHz, on the given core (any for a negative one); false when it did not come up.
    bool StartSound(int core) {
        const std::filesystem::path dir = root_ / "pulse";
        std::filesystem::create_directories(dir);
        ::chmod(dir.c_str(), 0700);
        const std::string socket = (dir / "native").string();
        sound_ = std::make_unique<Process>(
            OnCore(core, {"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--system=false",
                          "--use-pid-file=false", "--exit-idle-time=-1", "--log-target=stderr", "-L",
                          "module-native-protocol-unix auth-anonymous=1 socket=" + socket, "-L",
                          "module-null-sink sink_name=bench rate=44100 channels=2"}),
            std::map<std::string, std::string>{{"PULSE_RUNTIME_PATH", dir.string()},
                                               {"PULSE_STATE_PATH", dir.string()},
                                               {"HOME", (root_ / "home").string()}},
            (root_ / "pulse.log").string());
        if (sound_->Pid() <= 0) sound_.reset();
        const auto end = PeerClock::now() + std::chrono::milliseconds(kPeerBoundMs);
        while (sound_ && PeerClock::now() < end) {
            if (std::filesystem::exists(socket)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sound_.reset();
        return false;
    }
    pid_t SoundPid() const { return sound_ ? sound_->Pid() : -1; }
    const std::filesystem::path& Root() const { return root_; }

    std::map<std::string, std::string> Env() const {
        if (sound_) {
            auto env = BaseEnv();
            env["PULSE_SERVER"] = "unix:" + (root_ / "pulse" / "native").string();
            env["PULSE_RUNTIME_PATH"] = (root_ / "pulse").string();
            return env;
        }
        return BaseEnv();
    }
    std::string Log() const { return (root_ / "player.log").string(); }

private:
    std::map<std::string, std::string> BaseEnv() const {
        return {{"HOME", (root_ / "home").string()},
                {"XDG_CONFIG_HOME", (root_ / "config").string()},
                {"XDG_DATA_HOME", (root_ / "data").string()},
                {"XDG_CACHE_HOME", (root_ / "cache").string()},
                {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_ / "bus").string()},
                {"NO_AT_BRIDGE", "1"}};
    }

    std::filesystem::path root_;
    std::unique_ptr<Process> bus_;
    std::unique_ptr<Process> sound_;
};

inline zolv::testing::XServer* Display(benchmark::State& state) {
    std::string why;
    zolv::testing::XServer* x = zolv::testing::XServer::Shared(&why);
    if (x && x->StartWindowManager(&why)) return x;
    state.SkipWithError(("no X server with a window manager: " + why).c_str());
    return nullptr;
}

} // namespace zolvbench
