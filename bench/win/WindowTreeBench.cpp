// Walking the window tree: IsChild and a PeekMessageW filtered by a window, over 100, 500 and
// 2000 child windows, side by side (one level) and nested (a chain as deep as the count). Both
// walk only the subtree or the parent chain, so they grow linearly at worst.

#include "platform/win/WinUser.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct Tree {
    HWND top = nullptr;
    HWND deepest = nullptr;
    std::vector<HWND> all;
    Tree(int count, bool nested) {
        static const ATOM cls = [] {
            WNDCLASSW wc;
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = u"ZolvBenchTree";
            return RegisterClassW(&wc);
        }();
        (void)cls;
        top = CreateWindowExW(0, u"ZolvBenchTree", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                              nullptr);
        HWND parent = top;
        for (int i = 0; i < count; ++i) {
            HWND c = CreateWindowExW(0, u"ZolvBenchTree", u"", WS_CHILD, 0, 0, 10, 10, parent, nullptr,
                                     nullptr, nullptr);
            all.push_back(c);
            if (nested) parent = c;
        }
        deepest = all.back();
    }
    ~Tree() { DestroyWindow(top); }
};

void BM_IsChild(benchmark::State& state) {
    Tree t(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(IsChild(t.top, t.deepest));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IsChild)->ArgsProduct({{100, 500, 2000}, {0, 1}})->ArgNames({"children", "nested"});

// A window filter on an empty queue: the cost of taking the subtree.
void BM_PeekMessageWindowFilter(benchmark::State& state) {
    Tree t(int(state.range(0)), state.range(1) != 0);
    MSG m;
    for (auto _ : state)
        benchmark::DoNotOptimize(PeekMessageW(&m, t.top, 0, 0, PM_REMOVE));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PeekMessageWindowFilter)
    ->ArgsProduct({{100, 500, 2000}, {0, 1}})
    ->ArgNames({"children", "nested"});

// A message for the deepest window waits behind one for another window outside the subtree.
void BM_PeekMessageWindowFilterHit(benchmark::State& state) {
    Tree t(int(state.range(0)), state.range(1) != 0);
    HWND outside =
        CreateWindowExW(0, u"ZolvBenchTree", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    MSG m;
    for (auto _ : state) {
        PostMessageW(outside, WM_USER, 0, 0);
        PostMessageW(t.deepest, WM_USER, 0, 0);
        benchmark::DoNotOptimize(PeekMessageW(&m, t.top, 0, 0, PM_REMOVE));
        benchmark::DoNotOptimize(PeekMessageW(&m, outside, 0, 0, PM_REMOVE));
    }
    DestroyWindow(outside);
}
BENCHMARK(BM_PeekMessageWindowFilterHit)
    ->ArgsProduct({{100, 500, 2000}, {0, 1}})
    ->ArgNames({"children", "nested"});

} // namespace
