// The tag editor's ReplayGain analysis of 200 FLAC files of 10 s as one album, with its results
// written, on 1 worker and on every processor, beside `metaflac --add-replay-gain` over copies of
// the same files (one process, one thread: it has no other way) in the same run. Each reports
// wall and CPU time as a ratio of metaflac's ("vs_peer", "vs_peer_cpu"; below 1 is faster) and,
// on every processor, its speed-up over our own one-worker run ("scaling").
//
//     build/release/bench/bench_tools_replaygain
// ZOLV_BENCH_FILES sets another number of files (a quick look).

#include "bench/common/ToolCpu.h"
#include "bench/sound/DecoderBenchSupport.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Messages.h"
#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"
#include "runtime/audioinfo/QEK.Core.h"
#include "runtime/foundation/VUX.Classes.h"
#include "tools/tageditor/zATEFileAnalyser.h"
#include "tools/tageditor/zATEUtils.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path Root() {
    return fs::temp_directory_path() / "zolv-bench-replaygain";
}

// Takes a positive number from the environment; text that atoi reads as 0, a negative number or no
// variable at all gives 200.
int FileCount() {
    const char* n = std::getenv("ZOLV_BENCH_FILES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 200;
}

// The sources (made once by sox, kept).
const std::vector<fs::path>& Sources() {
    // The static runs this lambda once per process, so a failed start leaves an empty list for
    // later calls too, and the benchmark skips on it.
    static const std::vector<fs::path> sources = [] {
        std::vector<fs::path> files;
        const fs::path in = Root() / "in";
        fs::create_directories(in);
        const fs::path first = in / "000.flac";
        // A negative CPU time is how the tool helper reports failure here. When 000.flac is
        // already there, sox is not run.
        if (!fs::exists(first) &&
            zolvbench::ToolCpuSeconds({"sox", "-r", "44100", "-c", "2", "-n", "-b", "16", first.string(),
                                       "synth", "10", "pinknoise", "vol", "0.3", "remix", "1", "1"}) < 0)
            return files;
        // Index 0 names the file sox made, so it is listed without a copy. Names left over from a
        // larger earlier run are not listed, as the list follows the count.
        for (int i = 0; i < FileCount(); ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%03d.flac", i);
            const fs::path f = in / name;
            if (!fs::exists(f)) fs::copy_file(first, f);
            files.push_back(f);
        }
        return files;
    }();
    return sources;
}

class Events : public IATEFileAnalyzerEvents {
public:
    bool finished = false;
    // The outcome is ignored so that the wait loop ends either way; failed files are looked up in
    // the analyzer afterwards.
    void AnalysisFinished(bool) override { finished = true; }
    void AnalysisProgress(const UnicodeString&, Integer, bool&) override {}
};

std::map<int, double>& OneThreadSeconds() {
    static std::map<int, double> seconds;
    return seconds;
}

void BM_ReplayGainAlbum(benchmark::State& state) {
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1. On a
    // single processor both runs have one thread and neither reports a scaling.
    const int threads =
        state.range(0) == 0 ? int(std::max(1u, std::thread::hardware_concurrency())) : int(state.range(0));
    if (Sources().empty() || !benchsound::StartDecoders()) {
        state.SkipWithError("sources or decoders missing");
        return;
    }
    benchsound::FileManagerScope files;
    double wall = 0, cpu = 0, peerWall = 0, peerCpu = 0;
    for (auto _ : state) {
        Events events;
        TATEFileAnalyzer analyzer(&events);
        analyzer.ThreadsNumber = threads;
        for (const fs::path& f : Sources()) {
            std::unique_ptr<TQEKTag> tag;
            // A file whose tag can't be read gets an empty one, so it still joins the album under
            // its name and can show up as a failure.
            if (!TagsManager()->GetInfo(rtl::Utf8ToUtf16(f.string()), tag)) tag = std::make_unique<TQEKTag>();
            tag->SetFileName(rtl::Utf8ToUtf16(f.string()));
            analyzer.Files.push_back(TATEFileAnalyzerFileInfo::FromRecord(*tag));
        }
        // The tags are read before the clocks start; the analysis and the writing of its results
        // fall inside them.
        const auto start = Clock::now();
        const double c0 = zolvbench::ProcessCpuSeconds();
        analyzer.Start(ateRGOneAlbum, false);
        // Messages are dispatched here while the analysis runs. The wait ends after at most 20 ms,
        // so the flag is looked at again even when no message comes.
        while (!events.finished) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
            MsgWaitForMultipleObjects(0, nullptr, false, 20, QS_ALLINPUT);
        }
        TVUXStringList messages;
        ATEWriteAnalysisResults(analyzer.Files, ateRGOneAlbum, &messages);
        cpu += zolvbench::ProcessCpuSeconds() - c0;
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        // Analysis failures and messages from the writing both void the run, since a skipped file
        // would make our time look shorter.
        if (!analyzer.Failures().empty() || messages.GetCount() > 0) state.SkipWithError("a file failed");

        // Keeps the peer's run out of the benchmark's own time; the counters below come from the
        // separate sums.
        state.PauseTiming();
        const fs::path copies = Root() / "copies";
        // metaflac changes files in place, so it works on copies. The old folder must go first,
        // because copy_file throws when its target exists.
        fs::remove_all(copies);
        fs::create_directories(copies);
        std::vector<std::string> args = {"metaflac", "--add-replay-gain"};
        for (const fs::path& f : Sources()) {
            fs::copy_file(f, copies / f.filename());
            args.push_back((copies / f.filename()).string());
        }
        const auto peerStart = Clock::now();
        peerCpu += zolvbench::ToolCpuSeconds(args);
        peerWall += std::chrono::duration<double>(Clock::now() - peerStart).count();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["threads"] = threads;
    state.counters["ours_s"] = wall / n;
    state.counters["ours_cpu_s"] = cpu / n;
    state.counters["peer_s"] = peerWall / n;
    state.counters["peer_cpu_s"] = peerCpu / n;
    if (peerWall > 0) state.counters["vs_peer"] = wall / peerWall;
    if (peerCpu > 0) state.counters["vs_peer_cpu"] = cpu / peerCpu;
    // The one-worker run is registered first, so its time is there for the other. For example, 40
    // s alone and 10 s on every processor give a scaling of 4; if the first run is filtered out,
    // the counter is left out.
    if (threads == 1)
        OneThreadSeconds()[1] = wall / n;
    else if (OneThreadSeconds().count(1))
        state.counters["scaling"] = OneThreadSeconds()[1] / (wall / n);
}

} // namespace

// 0: every processor.
BENCHMARK(BM_ReplayGainAlbum)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
