// Sample conversion and channel remapping throughput of the data adapter (samples per second).

#include "shared/sound/JEB.DataAdapter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Measures how fast blocks of samples change format or channel count. RunTransform sets up an
// adapter with float output, takes its transform once and calls it on the same input block in
// every pass; the small functions below only choose format, channels and mixing mode. The last
// benchmark goes the other way, float to 16 bits, with a loop of its own that needs no adapter.
constexpr Integer kFrames = 4096;

// Converts one block per iteration through the adapter's chosen transform.
void RunTransform(benchmark::State& state, TJEBSampleFormat format, Integer inChannels, Integer outChannels,
                  bool advanced) {
    const auto in = TJEBStreamFormat::Create(format, inChannels, 48000);
    TJEBDataAdapter a(in, kFrames, TJEBStreamFormat::Create(sf32Float, outChannels, 48000));
    a.SetAdvancedChannelsMixing(advanced);
    std::vector<Byte> raw(std::size_t(kFrames) * std::size_t(in.FrameSize));
    // A fixed pattern, the same in each run: the multiplier is odd, so all 256 byte values occur
    // before it repeats (0, 239, 222 and so on).
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = Byte(i * 7919);
    std::vector<float> out(std::size_t(kFrames) * std::size_t(outChannels));
    // Taken after the mixing mode is set, so that the choice can depend on it, and outside the
    // timed loop.
    const auto proc = a.Transform();
    for (auto _ : state) {
        (a.*proc)(raw.data(), kFrames, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts input samples: six channels to two gives 4096 * 6 = 24576 per pass, though only 8192
    // are written.
    state.SetItemsProcessed(state.iterations() * kFrames * inChannels);
    state.counters["samples/s"] =
        benchmark::Counter(double(state.iterations()) * kFrames * inChannels, benchmark::Counter::kIsRate);
}

void BM_Convert16ToFloat(benchmark::State& s) {
    RunTransform(s, sf16, 2, 2, false);
}
void BM_Convert24ToFloat(benchmark::State& s) {
    RunTransform(s, sf24, 2, 2, false);
}
void BM_Convert32IntToFloat(benchmark::State& s) {
    RunTransform(s, sf32Int, 2, 2, false);
}
void BM_Convert08ToFloat(benchmark::State& s) {
    RunTransform(s, sf08, 2, 2, false);
}
void BM_RemapMonoToStereo(benchmark::State& s) {
    RunTransform(s, sf16, 1, 2, false);
}
void BM_RemapSurroundToStereoSimple(benchmark::State& s) {
    RunTransform(s, sf16, 6, 2, false);
}
void BM_RemapSurroundToStereoMatrix(benchmark::State& s) {
    // Differs from the simple variant only in the mixing flag, so the two figures compare
    // directly.
    RunTransform(s, sf16, 6, 2, true);
}
void BM_RemapStereoToSurroundMatrix(benchmark::State& s) {
    RunTransform(s, sf32Float, 2, 6, true);
}
BENCHMARK(BM_Convert16ToFloat);
BENCHMARK(BM_Convert24ToFloat);
BENCHMARK(BM_Convert32IntToFloat);
BENCHMARK(BM_Convert08ToFloat);
BENCHMARK(BM_RemapMonoToStereo);
BENCHMARK(BM_RemapSurroundToStereoSimple);
BENCHMARK(BM_RemapSurroundToStereoMatrix);
BENCHMARK(BM_RemapStereoToSurroundMatrix);

// Float back to 16-bit integers, as the encoders and integer devices take it.
void BM_ConvertFloatTo16(benchmark::State& state) {
    std::vector<float> in(kFrames * 2);
    // A sine stays within -1 to 1, and one period spans about 628 values.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float(std::sin(double(i) * 0.01));
    std::vector<SmallInt> out(in.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.size(); ++i)
            out[i] = SmallInt(Sample32ConvertTo16Bit(in[i]));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["samples/s"] =
        benchmark::Counter(double(state.iterations()) * double(in.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertFloatTo16);

} // namespace
