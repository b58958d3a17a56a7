/*
 * Times case-insensitive comparison, number-aware comparison, upper-casing and code page
 * conversion on strings shaped like music file names. The comparisons come in an ASCII and an
 * accented variant, so the cost of leaving the ASCII range shows when the two are read side by
 * side. Inputs are prepared outside the timed loops, and each result goes to DoNotOptimize so that
 * the call is not removed.
 */
#include "platform/rtl/CodePages.h"
#include "platform/rtl/TextCompare.h"

#include <benchmark/benchmark.h>

namespace {

// Each pair differs in case only, so a comparison cannot stop early at a real difference and has
// to go through the whole string.
const UnicodeString kAscii = u"The Artist - Some Title (Live At The Venue).mp3";
const UnicodeString kAsciiUpper = u"THE ARTIST - SOME TITLE (LIVE AT THE VENUE).MP3";
const UnicodeString kAccented = u"Les \u00C9toiles - Caf\u00E9 de la Gare (Remasteris\u00E9).flac";
const UnicodeString kAccentedUpper = u"LES \u00C9TOILES - CAF\u00C9 DE LA GARE (REMASTERIS\u00C9).FLAC";

void BM_CompareIgnoreCaseAscii(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::CompareText(kAscii, kAsciiUpper, true));
}
BENCHMARK(BM_CompareIgnoreCaseAscii);

void BM_CompareIgnoreCaseAccented(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::CompareText(kAccented, kAccentedUpper, true));
}
BENCHMARK(BM_CompareIgnoreCaseAccented);

void BM_SameTextAscii(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::SameText(kAscii, kAsciiUpper));
}
BENCHMARK(BM_SameTextAscii);

void BM_SameTextAccented(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::SameText(kAccented, kAccentedUpper));
}
BENCHMARK(BM_SameTextAccented);

void BM_LogicalCompare(benchmark::State& state) {
    // The names first differ at "9" against "10": by character "10" sorts first, by number 9 does.
    const UnicodeString a = u"Disc 1 - Track 9 - Title.mp3", b = u"Disc 1 - Track 10 - Title.mp3";
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::LogicalCompare(a, b));
}
BENCHMARK(BM_LogicalCompare);

void BM_UpperCase(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::UpperCase(kAccented));
}
BENCHMARK(BM_UpperCase);

void BM_EncodeSingleByte(benchmark::State& state) {
    // Each accented letter here has a single byte in code page 1252, such as C9 for U+00C9.
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::EncodeCodePage(kAccented, 1252));
}
BENCHMARK(BM_EncodeSingleByte);

void BM_DecodeShiftJis(benchmark::State& state) {
    // Encoded once before the loop, so only decoding is timed: eight characters of two bytes each,
    // 16 bytes.
    const std::string sjis = rtl::EncodeCodePage(u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8", 932);
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::DecodeCodePage(sjis, 932));
}
BENCHMARK(BM_DecodeShiftJis);

} // namespace
