/*
 * Measures conversion between UTF-8 and UTF-16 in both directions, for a short and a longer text,
 * as bytes of input per second.
 */
#include "platform/rtl/UnicodeConv.h"

#include <benchmark/benchmark.h>

namespace {

// Appends whole pieces of 34 bytes, so no multi-byte sequence is cut and the result may exceed n:
// 64 gives 68 bytes, 4096 gives 4114.
std::string SampleUtf8(std::size_t n) {
    const std::string piece = "Artist - Title (Live) \xC3\xA9\xD0\x96\xE4\xB8\xAD\xF0\x9F\x8E\xB5 ";
    std::string s;
    while (s.size() < n)
        s += piece;
    return s;
}

void BM_Utf8ToUtf16(benchmark::State& state) {
    const std::string s = SampleUtf8(std::size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::Utf8ToUtf16(s));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
}
BENCHMARK(BM_Utf8ToUtf16)->Arg(64)->Arg(4096);

void BM_Utf16ToUtf8(benchmark::State& state) {
    const UnicodeString u = rtl::Utf8ToUtf16(SampleUtf8(std::size_t(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::Utf16ToUtf8(u));
    // Two bytes per UTF-16 unit.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(u.size() * 2));
}
BENCHMARK(BM_Utf16ToUtf8)->Arg(64)->Arg(4096);

} // namespace
