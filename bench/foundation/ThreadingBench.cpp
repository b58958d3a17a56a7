// The lock (free, re-entered, and shared by several threads, std::mutex beside it for scale).

#include "runtime/foundation/VUX.Threading.h"

#include <benchmark/benchmark.h>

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

} // namespace
