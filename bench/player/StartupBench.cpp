// The player program beside two players from Debian, measured the same way in one run on one
// private Xvfb with openbox: the time from spawn until the process has a visible window (as
// xdotool finds it by pid), and the resident memory 5 s after the spawn with an empty playlist.
// Each program gets its own private home, configuration, runtime folder and D-Bus session (so
// their single-instance checks meet nobody) and one untimed start first, so that first-run work
// (settings written, caches filled) is left out for all of them alike.
//
// Peers: `audacious --gtk` (its GTK interface) and `qmmp` (its skinned interface). Ours is the
// ZOLV3 of the same build's program folder.

#include "bench/common/PeerRatio.h"
#include "testing/XServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBoundMs = 60000;

struct Player {
    std::string name;
    std::vector<std::string> argv;
};

const std::vector<Player>& Players() {
    static const std::vector<Player> players = {
        {"ZOLV3", {std::string(ZOLV_DIST_DIR) + "/ZOLV3"}},
        {"audacious", {"/usr/bin/audacious", "--gtk"}},
        {"qmmp", {"/usr/bin/qmmp"}},
    };
    return players;
}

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
    pid_t Pid() const { return pid_; }
    // SIGTERM, then SIGKILL when it has not ended within the bound.
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (Clock::now() > end) {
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

std::string Output(const std::vector<std::string>& args) {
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

bool HasVisibleWindow(pid_t pid) {
    return !Output({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid)}).empty();
}

long RssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// The private places of one player: home, configuration, data, cache, runtime and a D-Bus session
// of its own.
class Sandbox {
public:
    explicit Sandbox(const std::string& name) {
        char pattern[] = "/tmp/zolv-bench-startup-XXXXXX";
        root_ = ::mkdtemp(pattern) ? fs::path(pattern) / name : fs::path();
        for (const char* sub : {"home", "config", "data", "cache", "run"})
            fs::create_directories(root_ / sub);
        ::chmod((root_ / "run").c_str(), 0700);
        // Ours plays to the silent device, as a machine without sound has it; the peers pick theirs.
        fs::create_directories(root_ / "config" / "ZOLV3");
        std::ofstream(root_ / "config" / "ZOLV3" / "ZOLV3.ini") << "[ZOLVSoundOut]\nDeviceName=(no sound)\n";
        // The standard session configuration: the desktop's own services are activated on it as
        // on a real session (a bus without them leaves GTK and Qt waiting for replies).
        bus_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session",
                                     "--address=unix:path=" + (root_ / "bus").string(), "--nofork"},
            std::map<std::string, std::string>{}, (root_ / "bus.log").string());
        const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
        while (!fs::exists(root_ / "bus") && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Sandbox() {
        bus_.reset();
        std::error_code ignored;
        fs::remove_all(root_.parent_path(), ignored);
    }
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
    fs::path root_;
    std::unique_ptr<Process> bus_;
};

zolv::testing::XServer* Display(benchmark::State& state) {
    std::string why;
    zolv::testing::XServer* x = zolv::testing::XServer::Shared(&why);
    if (x && x->StartWindowManager(&why)) return x;
    state.SkipWithError(("no X server with a window manager: " + why).c_str());
    return nullptr;
}

// Spawn until a visible window; < 0 when none came within the bound.
double StartToWindow(const Player& player, const Sandbox& box, std::unique_ptr<Process>& process) {
    const auto start = Clock::now();
    process = std::make_unique<Process>(player.argv, box.Env(), box.Log());
    const auto end = start + std::chrono::milliseconds(kBoundMs);
    while (!HasVisibleWindow(process->Pid())) {
        if (Clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Available(const Player& player, benchmark::State& state) {
    if (::access(player.argv[0].c_str(), X_OK) == 0) return true;
    state.SkipWithError((player.argv[0] + " is not installed").c_str());
    return false;
}

void BM_StartToWindow(benchmark::State& state, const Player& player) {
    if (!Display(state) || !Available(player, state)) return;
    Sandbox box(player.name);
    std::unique_ptr<Process> process;
    if (StartToWindow(player, box, process) < 0) {
        state.SkipWithError("no window");
        return;
    }
    process->Stop();
    for (auto _ : state) {
        const double seconds = StartToWindow(player, box, process);
        if (seconds < 0) {
            state.SkipWithError("no window");
            return;
        }
        state.SetIterationTime(seconds);
        process->Stop();
    }
}

// Reported as the iteration time in seconds per MiB, so the ratio line sets the memory of ours
// against the peer's (the counter gives the KiB).
void BM_RssAfter5s(benchmark::State& state, const Player& player) {
    if (!Display(state) || !Available(player, state)) return;
    Sandbox box(player.name);
    std::unique_ptr<Process> process;
    if (StartToWindow(player, box, process) < 0) {
        state.SkipWithError("no window");
        return;
    }
    process->Stop();
    long rss = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (StartToWindow(player, box, process) < 0) {
            state.SkipWithError("no window");
            return;
        }
        std::this_thread::sleep_until(start + std::chrono::seconds(5));
        rss = RssKiB(process->Pid());
        process->Stop();
        state.SetIterationTime(double(rss) / 1024);
    }
    state.counters["rss_kib"] = double(rss);
}

void Register() {
    for (const Player& player : Players()) {
        benchmark::RegisterBenchmark(("BM_StartToWindow/" + player.name).c_str(), BM_StartToWindow, player)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark(("BM_RssAfter5s/" + player.name).c_str(), BM_RssAfter5s, player)
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    Register();
    return zolvbench::RunWithRatios(argc, argv, {{"/ZOLV3", "/audacious"}, {"/ZOLV3", "/qmmp"}});
}
