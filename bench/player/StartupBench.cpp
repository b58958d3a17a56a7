// The player program beside two players from Debian, measured the same way in one run on one
// private Xvfb with openbox: the time from spawn until the process has a visible window (as
// xdotool finds it by pid), and the resident memory 5 s after the spawn with an empty playlist.
// Each program gets its own private home, configuration, runtime folder and D-Bus session (so
// their single-instance checks meet nobody) and one untimed start first, so that first-run work
// (settings written, caches filled) is left out for all of them alike.
//
// Peers: `audacious --gtk` (its GTK interface) and `qmmp` (its skinned interface). Ours is the
// ZOLV3 of the same build's program folder; with ZOLV_BENCH_BEFORE naming another build's ZOLV3
// (a change's "before"), that one runs too, as "before", and ours is set against it.

#include "bench/common/PeerProcess.h"
#include "bench/common/PeerRatio.h"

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

using zolvbench::Display;
using zolvbench::HasVisibleWindow;
using zolvbench::Process;
using zolvbench::Sandbox;
constexpr int kBoundMs = zolvbench::kPeerBoundMs;

struct Player {
    std::string name;
    std::vector<std::string> argv;
};

const std::vector<Player>& Players() {
    static const std::vector<Player> players = [] {
        std::vector<Player> list = {
            {"ZOLV3", {std::string(ZOLV_DIST_DIR) + "/ZOLV3"}},
            {"audacious", {"/usr/bin/audacious", "--gtk"}},
            {"qmmp", {"/usr/bin/qmmp"}},
        };
        if (const char* before = std::getenv("ZOLV_BENCH_BEFORE"); before && *before)
            list.push_back({"before", {before}});
        return list;
    }();
    return players;
}

long RssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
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
    return zolvbench::RunWithRatios(argc, argv,
                                    {{"/ZOLV3", "/audacious"}, {"/ZOLV3", "/qmmp"}, {"/ZOLV3", "/before"}});
}
