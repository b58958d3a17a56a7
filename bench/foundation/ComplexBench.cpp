/*
 * Times in-place Fourier transforms at the lengths given by Arg, over a buffer filled once with a
 * short repeating pattern before the loop starts.
 */
#include "runtime/foundation/VUX.Complex.h"

#include <benchmark/benchmark.h>

namespace {

void BM_RadixTwo(benchmark::State& state) {
    TFastFourierTransform f(static_cast<TFFTSize>(state.range(0)));
    // The real part runs 0 to 6 and starts again (i = 9 gives 2); the imaginary part is zero.
    for (int i = 0; i < f.Length(); ++i)
        f.Buffer()[i] = {float(i % 7), 0};
    for (auto _ : state) {
        f.Transform(false);
        f.Transform(true);
        benchmark::DoNotOptimize(f.Buffer()[0]);
    }
    // A pass makes two transforms, so 100 passes count as 200 items.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 2);
}
BENCHMARK(BM_RadixTwo)->Arg(fs1024)->Arg(fs4096)->Arg(fs8192);

void BM_AnyLength(benchmark::State& state) {
    TFastFourierTransformUniversal f(std::int32_t(state.range(0)));
    for (int i = 0; i < f.BufferLength(); ++i)
        f.Buffer()[i] = {float(i % 5), 0};
    for (auto _ : state) {
        f.Transform(false);
        benchmark::DoNotOptimize(f.Buffer()[0]);
    }
}
BENCHMARK(BM_AnyLength)->Arg(1000)->Arg(4000);

} // namespace
