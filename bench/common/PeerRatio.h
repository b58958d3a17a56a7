#pragma once
// A main for benchmarks that run beside a peer (TagLib, ffmpeg, flac, lame, find): the runs are
// reported as usual, then each of ours is set against its peer's run of the same arguments as
// the ratio of their times (below 1: we are faster).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zolvbench {

class CapturingReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        double real = 0, cpu = 0;
    };
    std::map<std::string, Times> times;
    std::map<std::string, std::map<std::string, double>> counters;
    std::vector<std::string> order;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            const std::string name = r.benchmark_name();
            if (!times.count(name)) order.push_back(name);
            times[name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
            for (const auto& [key, counter] : r.counters)
                counters[name][key] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Pairs are name fragments: a run whose name holds `ours` is set against the run named the
// same with `peer` in its place. Both wall and CPU time are set side by side: where ours runs on
// several threads, wall time is what the user waits for and CPU time what it costs.
struct Pair {
    std::string ours, peer;
};

inline int RunWithRatios(int argc, char** argv, const std::vector<Pair>& pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CapturingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bool header = false;
    for (const std::string& name : reporter.order)
        for (const Pair& p : pairs) {
            const std::size_t at = name.find(p.ours);
            if (at == std::string::npos) continue;
            std::string other = name;
            other.replace(at, p.ours.size(), p.peer);
            const auto it = reporter.times.find(other);
            if (it == reporter.times.end()) continue;
            const auto& a = reporter.times[name];
            const auto& b = it->second;
            if (!header) {
                std::printf("\n%-60s %10s %10s\n", "ours / peer", "wall", "cpu");
                header = true;
            }
            std::printf("%-60s %10.3f %10.3f\n", (name + " / " + p.peer).c_str(),
                        b.real > 0 ? a.real / b.real : 0.0, b.cpu > 0 ? a.cpu / b.cpu : 0.0);
        }
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}

} // namespace zolvbench
