// The lock (free, re-entered, and shared by several threads, std::mutex beside it for scale) and
// the task dispatcher's throughput: "us_per_task" the wall time of a task among 100,000 added at
// once, "cpu_us_per_task" the process's CPU time (every thread) per task.

#include "bench/common/ToolCpu.h"
#include "runtime/foundation/VUX.Threading.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

void BM_EnterLeaveUncontended(benchmark::State& state) {
    TVUXCriticalSection cs;
    for (auto _ : state) {
        cs.Enter();
        cs.Leave();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnterLeaveUncontended);

void BM_EnterLeaveReentered(benchmark::State& state) {
    TVUXCriticalSection cs;
    cs.Enter();
    for (auto _ : state) {
        cs.Enter();
        cs.Leave();
    }
    cs.Leave();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnterLeaveReentered);

void BM_StdMutexUncontended(benchmark::State& state) {
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMutexUncontended);

// Every thread enters the same lock and does a little work inside it.
TVUXCriticalSection g_shared;
std::mutex g_sharedMutex;
long g_guarded = 0;

void BM_EnterLeaveContended(benchmark::State& state) {
    for (auto _ : state) {
        g_shared.Enter();
        for (int i = 0; i < 50; ++i)
            benchmark::DoNotOptimize(++g_guarded);
        g_shared.Leave();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnterLeaveContended)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

void BM_StdMutexContended(benchmark::State& state) {
    for (auto _ : state) {
        std::lock_guard<std::mutex> g(g_sharedMutex);
        for (int i = 0; i < 50; ++i)
            benchmark::DoNotOptimize(++g_guarded);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMutexContended)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

// 100,000 empty tasks through the process-wide dispatcher, from adding the first to the end of
// the last.
void BM_Dispatcher100kEmptyTasks(benchmark::State& state) {
    constexpr int kTasks = 100000;
    TVUXTaskDispatcher* d = TaskDispatcher();
    const double cpu0 = zolvbench::ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::atomic<int> left{kTasks};
        TVUXEvent done;
        struct Ctx {
            std::atomic<int>* left;
            TVUXEvent* done;
        } ctx{&left, &done};
        for (int i = 0; i < kTasks; ++i)
            d->Add(
                [](void* p) {
                    auto* c = static_cast<Ctx*>(p);
                    if (c->left->fetch_sub(1) == 1) c->done->Signal();
                },
                &ctx);
        done.WaitFor(INFINITE);
    }
    const double tasks = double(state.iterations()) * kTasks;
    state.counters["us_per_task"] =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall0).count() / tasks;
    state.counters["cpu_us_per_task"] = (zolvbench::ProcessCpuSeconds() - cpu0) * 1e6 / tasks;
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_Dispatcher100kEmptyTasks)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
