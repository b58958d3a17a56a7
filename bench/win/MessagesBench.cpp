// Message throughput: posting and retrieving on one thread, and cross-thread sends (a round trip
// through the owner's queue and back).

#include "platform/win/ObjectInstance.h"
#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

// Both loops must use the same count: GetMessageW blocks on an empty queue, so retrieving one more
// than was posted would hang.
void BM_PostGetMessage(benchmark::State& state) {
    HWND h = AllocateHWnd([](TMessage& m) { m.Result = 0; });
    int const batch = int(state.range(0));
    MSG m;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            PostMessageW(h, WM_USER, WPARAM(i), 0);
        for (int i = 0; i < batch; ++i) {
            GetMessageW(&m, nullptr, 0, 0);
            DispatchMessageW(&m);
        }
    }
    // Counts messages rather than batches, so the rates for 1, 100 and 5000 can be compared.
    state.SetItemsProcessed(state.iterations() * batch);
    DeallocateHWnd(h);
}
BENCHMARK(BM_PostGetMessage)->Arg(1)->Arg(100)->Arg(5000);

void BM_SendMessageSameThread(benchmark::State& state) {
    HWND h = AllocateHWnd([](TMessage& m) { m.Result = LRESULT(m.WParam); });
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessageW(h, WM_USER, 1, 0));
    DeallocateHWnd(h);
}
BENCHMARK(BM_SendMessageSameThread);

// The owner thread runs a message loop; the benchmark thread sends to its window.
void BM_SendMessageCrossThread(benchmark::State& state) {
    std::atomic<HWND> target{nullptr};
    std::atomic<DWORD> ownerTid{0};
    std::thread owner([&] {
        HWND h = AllocateHWnd([](TMessage& m) { m.Result = LRESULT(m.WParam) + 1; });
        // Stored before the window handle, because the other thread waits for the handle alone and
        // then relies on this id for WM_QUIT.
        ownerTid = GetCurrentThreadId();
        target = h;
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0)
            DispatchMessageW(&m);
        DeallocateHWnd(h);
    });
    while (!target.load())
        std::this_thread::yield();
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessageW(target, WM_USER, 1, 0));
    state.SetItemsProcessed(state.iterations());
    // WM_QUIT makes GetMessageW return 0, so the owner leaves its loop and destroys the window on
    // the thread that created it. The join keeps the two atomics alive until then.
    PostThreadMessageW(ownerTid, WM_QUIT, 0, 0);
    owner.join();
}
// The sender sleeps while the owner answers, which its CPU time would miss.
BENCHMARK(BM_SendMessageCrossThread)->UseRealTime();

} // namespace
