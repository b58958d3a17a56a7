/*
 * Times checksum, hash and text-encoding routines on inputs built before the loop, so that only
 * the calls are measured. The cases with an Arg take their length from state.range(0) and report
 * bytes per second; the others work on one fixed text and report time per call. Results pass
 * through DoNotOptimize, without which the compiler could drop a call whose value is unused.
 */
#include "runtime/foundation/VUX.HashUtils.h"
#include "runtime/foundation/VUX.StringsUtils.Encoding.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

std::string Bytes(std::size_t n) {
    // The constant seed gives the same bytes on every run, so timings of two builds compare like
    // with like.
    std::mt19937 gen(1);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(gen() & 0xFF);
    return s;
}

void BM_CRC32(benchmark::State& state) {
    const std::string s = Bytes(std::size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CRC32(s.data(), NativeInt(s.size()), 0));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CRC32)->Arg(4096)->Arg(1 << 20);

void BM_MD5(benchmark::State& state) {
    const std::string s = Bytes(std::size_t(state.range(0)));
    TMD5Byte16 d;
    for (auto _ : state) {
        MD5(s.data(), NativeInt(s.size()), d);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MD5)->Arg(64)->Arg(1 << 20);

// Section and file-name lookups hash short names ignoring case.
void BM_ElfHashIgnoreCase(benchmark::State& state) {
    const UnicodeString name = u"/home/user/Music/Artist - Album/01 - Title.flac";
    for (auto _ : state)
        benchmark::DoNotOptimize(ElfHash(name, true));
}
BENCHMARK(BM_ElfHashIgnoreCase);

void BM_HexEncode(benchmark::State& state) {
    const std::string s = Bytes(std::size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(TVUXHexcode::Encode(s.data(), NativeInt(s.size())));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HexEncode)->Arg(4096);

void BM_PunycodeEncode(benchmark::State& state) {
    const UnicodeString label = u"他们为什么不说中文";
    char out[64];
    for (auto _ : state) {
        // Set again on each pass, so that a call starts with the full 64 bytes whatever the one
        // before left here.
        Cardinal room = sizeof out;
        benchmark::DoNotOptimize(TVUXPunycode::Encode(label.data(), Cardinal(label.size()), out, room));
    }
}
BENCHMARK(BM_PunycodeEncode);

void BM_TranslitEncode(benchmark::State& state) {
    UnicodeString text;
    // Whole sentences are appended, so the text ends at or a little past 4096 UTF-16 units.
    while (text.size() < 4096)
        text += u"Съешь же ещё этих мягких французских булок, да выпей чаю. ";
    for (auto _ : state)
        benchmark::DoNotOptimize(TVUXTranslit::Encode(text));
}
BENCHMARK(BM_TranslitEncode);

} // namespace
