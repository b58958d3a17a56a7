// String-list sort of 100,000 items: one quicksort on the calling thread against the parallel
// sorter. The parallel run reports its speed-up over the sequential one as "ratio".
#include "runtime/foundation/VUX.Classes.h"

#include "platform/rtl/TextCompare.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace {

// Number of strings in a sort, and the item count behind the reported rate.
constexpr int kItems = 100000;

// Built on first use and then shared, so the sequential and the parallel runs sort the same words
// in the same starting order. Each word has 4 to 24 letters from a to z.
const std::vector<UnicodeString>& Words() {
    static const std::vector<UnicodeString> words = [] {
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> length(4, 24), letter(0, 25);
        std::vector<UnicodeString> r(kItems);
        for (UnicodeString& s : r)
            for (int k = length(rng); k > 0; --k)
                s.push_back(char16_t(u'a' + letter(rng)));
        return r;
    }();
    return words;
}

Integer Plain(const TVUXStringListItem& a, const TVUXStringListItem& b) {
    return rtl::CompareText(a.FString, b.FString, false);
}

// Seconds per sort, by the benchmark's own loop.
double SortSeconds(benchmark::State& state, bool useThreads) {
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        // A sorted list would be a different task, so each pass fills a new one from Words() with
        // the benchmark's clock stopped.
        state.PauseTiming();
        TVUXStringList list;
        list.SetCapacity(kItems);
        for (const UnicodeString& w : Words())
            list.Add(w);
        state.ResumeTiming();
        // A clock of its own, because the caller needs the mean as a number to work out the ratio.
        const auto start = std::chrono::steady_clock::now();
        list.Sort(&Plain, useThreads);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        benchmark::DoNotOptimize(list.First());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    return runs ? total / runs : 0;
}

// Passed from the sequential benchmark to the parallel one. It stays 0 when the sequential one is
// filtered out, and then no ratio is reported.
double sequentialSeconds = 0;

void BM_StringListSortSequential(benchmark::State& state) {
    sequentialSeconds = SortSeconds(state, false);
}
BENCHMARK(BM_StringListSortSequential)->Unit(benchmark::kMillisecond);

void BM_StringListSortParallel(benchmark::State& state) {
    const double parallel = SortSeconds(state, true);
    // With 40 ms sequential and 10 ms parallel the ratio is 4.
    if (sequentialSeconds > 0 && parallel > 0) state.counters["ratio"] = sequentialSeconds / parallel;
}
BENCHMARK(BM_StringListSortParallel)->Unit(benchmark::kMillisecond);

} // namespace
