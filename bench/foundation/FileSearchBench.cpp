// The folder search over a tree of 10,000 files, against find(1) walking the same tree. The
// ratio (search time / find time) is reported as the counter "vs_find" of BM_FindTool, by wall
// time with find's start-up included, and as "vs_find_cpu" by CPU time with find's start-up
// taken off (the one to read on a loaded machine).
#include "runtime/foundation/VUX.FileUtils.h"

#include "bench/common/ToolCpu.h"

#include "platform/rtl/UnicodeConv.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// 100 album folders of 100 tracks, under one artist level every 10 albums.
const fs::path& Tree() {
    static const fs::path root = [] {
        const char* tmp = std::getenv("TMPDIR");
        fs::path r = fs::path(tmp && *tmp ? tmp : "/tmp") / ("zolv-search-bench-" + std::to_string(getpid()));
        for (int a = 0; a < 100; ++a) {
            const fs::path album = r / ("Artist " + std::to_string(a / 10)) / ("Album " + std::to_string(a));
            fs::create_directories(album);
            for (int t = 0; t < 100; ++t)
                std::ofstream(album / (std::to_string(t) + " - Track.mp3")).put('x');
        }
        std::atexit([] { fs::remove_all(Tree()); });
        return r;
    }();
    return root;
}

struct TCounter : TInterfacedObject, IStringReceiver {
    ZOLV_INTERFACES(TInterfacedObject, IStringReceiver)
public:
    std::size_t count = 0;
    void DoAdd(const UnicodeString&) override { ++count; }
};

double g_searchSeconds = 0, g_searchCpu = 0;

void BM_VUXSearch(benchmark::State& state) {
    const UnicodeString root = rtl::Utf8ToUtf16(Tree().string());
    ComPtr<TCounter> counter(new TCounter);
    double total = 0, cpu = 0;
    for (auto _ : state) {
        counter->count = 0;
        const double c0 = zolvbench::ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        TVUXSearch search(counter.Get());
        search.SetPath(root);
        search.Exts = u"*.mp3;";
        search.Start(true);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += zolvbench::ProcessCpuSeconds() - c0;
        if (counter->count != 10000) state.SkipWithError("wrong file count");
    }
    g_searchSeconds = total / double(state.iterations());
    g_searchCpu = cpu / double(state.iterations());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_VUXSearch)->Unit(benchmark::kMillisecond);

// find <root> -type f -name *.mp3, output to /dev/null; true when it exits with 0.
bool RunFind() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string root = Tree().string();
    char find[] = "find", type[] = "-type", f[] = "f", name[] = "-name", mask[] = "*.mp3";
    char* argv[] = {find, root.data(), type, f, name, mask, nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "find", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_FindTool(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!RunFind()) state.SkipWithError("find failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double findSeconds = total / double(state.iterations());
    if (g_searchSeconds > 0 && findSeconds > 0) state.counters["vs_find"] = g_searchSeconds / findSeconds;
    // find's start-up: the same call on the root alone.
    const std::string root = Tree().string();
    double findCpu = -1;
    for (int i = 0; i < 5; ++i) {
        const double c = zolvbench::ToolWorkCpuSeconds({"find", root, "-type", "f", "-name", "*.mp3"},
                                                       {"find", root, "-maxdepth", "0", "-type", "f"});
        if (c > 0 && (findCpu < 0 || c < findCpu)) findCpu = c;
    }
    if (g_searchCpu > 0 && findCpu > 0) {
        state.counters["vs_find_cpu"] = g_searchCpu / findCpu;
        state.counters["find_cpu_ms"] = findCpu * 1000;
        state.counters["ours_cpu_ms"] = g_searchCpu * 1000;
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_FindTool)->Unit(benchmark::kMillisecond);

} // namespace
