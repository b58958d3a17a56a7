// Adding 10,000 tagged files (ffmpeg encoded them, mutagen tagged them; 1 s each, made once in
// the build tree) from one M3U, beside audacious loading the same M3U, in one run.
// Ours: the M3U added through the controller to the skinned playlist view's playlist, timed until
// every row shows its entry's title (as bench_skins_playlistview's AddUntilShown). audacious:
// `audacious --gtk -e list.m3u` on a private Xvfb with openbox, its own home and session bus,
// timed from the spawn until its CPU goes quiet (user + system time of /proc/<pid>/stat unchanged
// for 1 s; the time is that of its last CPU tick). "audacious_less_start" takes off the time the
// same audacious needs, started empty, to go quiet. Wall time is the iteration time; cpu_s counts
// the CPU seconds of all threads, first_ms the first run alone (the files not yet read by this
// program since its start). The ratios are printed at the end (below 1: we are faster).

#include "bench/common/PeerProcess.h"
#include "bench/common/PeerRatio.h"
#include "bench/common/ToolCpu.h"
#include "bench/corpus/TagCorpus.h"
#include "bench/skins/PlaylistViewScene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFiles = 10000;

const std::string& PlaylistFile() {
    static const std::string m3u =
        zolvbench::TagCorpusPlaylist(std::string(ZOLV_BENCH_CACHE_DIR) + "/playlist-10000", kFiles, 1);
    return m3u;
}

void BM_PlaylistAdd10000_ZOLV3(benchmark::State& state) {
    const std::string& m3u = PlaylistFile();
    if (m3u.empty()) return state.SkipWithError("no corpus (ffmpeg, mutagen)");
    zolvbench::PlaylistScene scene(0);
    PlaylistCommonSettings()->SetAutoScanPlaylists(true);
    double longest = 0, cpu = 0, first = -1;
    for (auto _ : state) {
        TVUXStringList files;
        files.Add(rtl::Utf8ToUtf16(m3u));
        const double cpu0 = zolvbench::ProcessCpuSeconds();
        const auto start = Clock::now();
        if (!zolvbench::AddUntilShown(scene, files, kFiles, longest))
            return state.SkipWithError("the rows did not all show their titles");
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (first < 0) first = seconds;
        state.SetIterationTime(seconds);
        cpu += zolvbench::ProcessCpuSeconds() - cpu0;
        scene.View()->Storage()->DeleteAll();
        CheckSynchronize(0);
    }
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["longest_main_ms"] = longest;
    state.counters["entries"] = kFiles;
    state.counters["first_ms"] = first * 1000;
}

struct Quiet {
    double seconds = -1; // spawn to the last CPU tick before the quiet stretch
    double cpu = 0;      // CPU seconds by then
};

// Spawns the player and polls its CPU time every 10 ms until it has not grown for 1 s (and it
// has a window); seconds < 0 when it did not go quiet within the bound.
Quiet RunUntilQuiet(const std::vector<std::string>& argv, const zolvbench::Sandbox& box,
                    std::unique_ptr<zolvbench::Process>& process) {
    const double tick = double(::sysconf(_SC_CLK_TCK));
    const auto start = Clock::now();
    process = std::make_unique<zolvbench::Process>(argv, box.Env(), box.Log());
    const auto end = start + std::chrono::minutes(5);
    long long ticks = 0;
    auto changed = start;
    bool window = false;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const long long now = zolvbench::CpuTicks(process->Pid());
        if (now < 0) return {};
        if (now != ticks) {
            ticks = now;
            changed = Clock::now();
        } else if (Clock::now() - changed >= std::chrono::seconds(1)) {
            if (window || (window = zolvbench::HasVisibleWindow(process->Pid())))
                return {std::chrono::duration<double>(changed - start).count(), double(ticks) / tick};
            changed = Clock::now();
        }
    }
    return {};
}

// audtool's answer on the sandbox's session bus, its last line break taken off.
std::string Audtool(const zolvbench::Sandbox& box, const std::vector<std::string>& args) {
    std::vector<std::string> command = {"env"};
    for (const auto& [k, v] : box.Env())
        command.push_back(k + "=" + v);
    command.push_back("/usr/bin/audtool");
    command.insert(command.end(), args.begin(), args.end());
    std::string out = zolvbench::Output(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The title the corpus tagged the file with: its name less the number in front and the
// extension ("0042 Title number 42.mp3").
std::string TaggedTitle(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(name.find(' ') + 1);
    return name.substr(0, name.rfind('.'));
}

// Whether audacious holds every entry and has read the tags (its first and last entries show
// their tagged titles, not their file names).
bool AudaciousLoaded(const zolvbench::Sandbox& box, const std::string& m3u, std::string& why) {
    std::vector<std::string> names;
    std::ifstream list(m3u);
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line[0] != '#') names.push_back(line);
    const std::string length = Audtool(box, {"--playlist-length"});
    if (length != std::to_string(names.size())) {
        why = "audacious holds " + length + " entries";
        return false;
    }
    for (const std::size_t at : {std::size_t(1), names.size()}) {
        const std::string title = Audtool(box, {"--playlist-tuple-data", "title", std::to_string(at)});
        if (title != TaggedTitle(names[at - 1])) {
            why = "audacious shows \"" + title + "\" for " + names[at - 1];
            return false;
        }
    }
    return true;
}

void BM_PlaylistAdd10000_audacious(benchmark::State& state, bool lessStart) {
    const std::string& m3u = PlaylistFile();
    if (m3u.empty()) return state.SkipWithError("no corpus (ffmpeg, mutagen)");
    if (!zolvbench::Display(state)) return;
    if (::access("/usr/bin/audacious", X_OK) != 0) return state.SkipWithError("audacious is not installed");
    double cpu = 0, start = 0, first = -1;
    for (auto _ : state) {
        // A fresh home each time (audacious keeps its playlist), warmed by an empty start whose
        // first-run work is left out; the second empty start gives its start-up time.
        zolvbench::Sandbox box("audacious");
        std::unique_ptr<zolvbench::Process> process;
        Quiet empty;
        for (int i = 0; i < 2; ++i) {
            empty = RunUntilQuiet({"/usr/bin/audacious", "--gtk"}, box, process);
            process->Stop();
            if (empty.seconds < 0) return state.SkipWithError("audacious did not start");
        }
        const Quiet loaded = RunUntilQuiet({"/usr/bin/audacious", "--gtk", "-e", m3u}, box, process);
        if (loaded.seconds < 0) return state.SkipWithError("audacious did not go quiet");
        std::string why;
        const bool ok = AudaciousLoaded(box, m3u, why);
        process->Stop();
        if (!ok) return state.SkipWithError(why.c_str());
        const double seconds = lessStart ? loaded.seconds - empty.seconds : loaded.seconds;
        if (first < 0) first = seconds;
        state.SetIterationTime(seconds);
        cpu += lessStart ? loaded.cpu - empty.cpu : loaded.cpu;
        start += empty.seconds;
    }
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["empty_start_s"] = start / double(state.iterations());
    state.counters["entries"] = kFiles;
    state.counters["first_ms"] = first * 1000;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("BM_PlaylistAdd10000/ZOLV3", BM_PlaylistAdd10000_ZOLV3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_PlaylistAdd10000/audacious", BM_PlaylistAdd10000_audacious, false)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_PlaylistAdd10000/audacious_less_start", BM_PlaylistAdd10000_audacious,
                                 true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    zolvbench::CapturingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Run names carry their options after the player ("/iterations:3/manual_time").
    auto runOf = [&](const std::string& player) -> std::string {
        for (const std::string& name : reporter.order)
            if (name.rfind("BM_PlaylistAdd10000/" + player + "/", 0) == 0) return name;
        return {};
    };
    const std::string ours = runOf("ZOLV3");
    if (!ours.empty()) {
        std::printf("\n%-60s %10s %10s\n", "ours / peer", "wall", "cpu");
        for (const char* peer : {"audacious", "audacious_less_start"}) {
            const std::string name = runOf(peer);
            if (name.empty() || reporter.times[name].real <= 0) continue;
            const double a = reporter.counters[ours]["cpu_s"], b = reporter.counters[name]["cpu_s"];
            std::printf("%-60s %10.3f %10.3f\n", ("BM_PlaylistAdd10000 ZOLV3 / " + std::string(peer)).c_str(),
                        reporter.times[ours].real / reporter.times[name].real, b > 0 ? a / b : 0.0);
        }
    }
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
