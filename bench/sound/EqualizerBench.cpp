// The 18-band equalizer over ten minutes of stereo float audio at 44.1 kHz, in the pipeline's
// blocks of 4096 frames: "samples/s" counts samples (frames x channels) per second of our time,
// "x_realtime" how many times faster than playback that is, "core_percent" the share of one
// core that playing in real time takes. The effect filters of the chain follow, block by block
// ("samples/s" only).

#include "shared/sound/JEB.Filters.DMO.h"
#include "shared/sound/JEB.Filters.DSP.h"
#include "shared/sound/JEB.Filters.Equalizer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr Integer kRate = 44100;
constexpr Integer kSeconds = 600;
constexpr Integer kBlock = 4096;

const std::vector<float>& Music() {
    static const std::vector<float> v = [] {
        std::vector<float> s(std::size_t(kRate) * kSeconds * 2);
        for (std::size_t i = 0; i < s.size() / 2; ++i) {
            const double t = double(i) / kRate;
            s[2 * i] = float(0.3 * std::sin(2 * M_PI * 110 * t) + 0.1 * std::sin(2 * M_PI * 3300 * t));
            s[2 * i + 1] = float(0.3 * std::sin(2 * M_PI * 165 * t) + 0.1 * std::sin(2 * M_PI * 7100 * t));
        }
        return s;
    }();
    return v;
}

void SetCounters(benchmark::State& state, double samples) {
    state.SetItemsProcessed(Int64(samples));
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
}

void BM_Equalizer18BandsTenMinutes(benchmark::State& state) {
    const std::vector<float>& music = Music();
    auto eq = rtl::Create<TJEBFFTEqualizer>(nullptr);
    eq->SetFormat(2, kRate);
    const double gains[18] = {6, 5, 4, 3, 1, 0, -1, -2, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6};
    eq->SetEQBandsArr(gains);
    eq->SetPreamp(-3);
    TJEBSamples block(2, kBlock);
    const Integer frames = Integer(music.size() / 2);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (Integer at = 0; at < frames; at += kBlock) {
            Integer n = std::min(kBlock, frames - at);
            block.Flush(false);
            block.LoadFrom(music.data() + std::size_t(at) * 2, n);
            eq->Process(block);
        }
        benchmark::DoNotOptimize(block.Items());
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        seconds += t;
        state.SetIterationTime(t);
    }
    SetCounters(state, double(state.iterations()) * double(music.size()));
    const double played = double(kSeconds) * double(state.iterations());
    state.counters["x_realtime"] = played / seconds;
    state.counters["core_percent"] = 100 * seconds / played;
}
BENCHMARK(BM_Equalizer18BandsTenMinutes)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One block of 4096 stereo frames per iteration through a filter at a typical setting.
template <class T> void RunFilter(benchmark::State& state, void (*setUp)(T&)) {
    auto filter = rtl::Create<T>(nullptr);
    filter->SetFormat(2, kRate);
    setUp(*filter);
    TJEBSamples block(2, kBlock);
    const std::vector<float>& music = Music();
    Integer frames = kBlock;
    for (auto _ : state) {
        block.Flush(false);
        block.LoadFrom(music.data(), frames);
        filter->Process(block);
        benchmark::DoNotOptimize(block.Items());
    }
    SetCounters(state, double(state.iterations()) * kBlock * 2);
}

void BM_Reverb(benchmark::State& s) {
    RunFilter<TJEBDMOReverbFilter>(s, [](TJEBDMOReverbFilter& f) { f.SetValue(0.8f); });
}
void BM_Echo(benchmark::State& s) {
    RunFilter<TJEBDMOEchoFilter>(s, [](TJEBDMOEchoFilter& f) { f.SetValue(0.5f); });
}
void BM_Chorus(benchmark::State& s) {
    RunFilter<TJEBDMOChorusFilter>(s, [](TJEBDMOChorusFilter& f) { f.SetValue(0.5f); });
}
void BM_Flanger(benchmark::State& s) {
    RunFilter<TJEBDMOFlangerFilter>(s, [](TJEBDMOFlangerFilter& f) { f.SetValue(0.5f); });
}
void BM_BassBoost(benchmark::State& s) {
    RunFilter<TJEBTrueBass>(s, [](TJEBTrueBass& f) { f.SetLevel(1); });
}
void BM_Normalizer(benchmark::State& s) {
    RunFilter<TJEBNormalizer>(s, [](TJEBNormalizer& f) { f.SetActive(true); });
}
BENCHMARK(BM_Reverb);
BENCHMARK(BM_Echo);
BENCHMARK(BM_Chorus);
BENCHMARK(BM_Flanger);
BENCHMARK(BM_BassBoost);
BENCHMARK(BM_Normalizer);

} // namespace
