/*
 * Times string comparison, searching, mask matching and encoding on two song titles, one plain
 * ASCII and one with accented letters. Operands that need preparing are made before the loop, so
 * their cost stays out of the result.
 */
#include "runtime/foundation/VUX.StringsUtils.h"

#include <benchmark/benchmark.h>

namespace {

const UnicodeString kTitle = u"The Artist - Some Title (Live At The Venue, 1999 Remaster).mp3";
const UnicodeString kAccented =
    u"Les \u00C9toiles - Caf\u00E9 de la Gare (Remasteris\u00E9 \u00E0 Paris).flac";

void BM_WideSameText(benchmark::State& state) {
    // An upper-case copy differs from the title in case alone, so the comparison meets no real
    // mismatch that would let it stop early.
    const UnicodeString other = vuxUpperCase(kTitle);
    for (auto _ : state)
        benchmark::DoNotOptimize(WideSameText(kTitle, other));
}
BENCHMARK(BM_WideSameText);

void BM_WideSameTextAccented(benchmark::State& state) {
    const UnicodeString other = vuxUpperCase(kAccented);
    for (auto _ : state)
        benchmark::DoNotOptimize(WideSameText(kAccented, other));
}
BENCHMARK(BM_WideSameTextAccented);

void BM_WidePosIgnoreCase(benchmark::State& state) {
    // The match, Remaster, lies near the end of the title, so most of the text is searched first.
    for (auto _ : state)
        benchmark::DoNotOptimize(WidePos(u"REMASTER", kTitle, true, 1));
}
BENCHMARK(BM_WidePosIgnoreCase);

void BM_WidePosWholeWord(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(WidePos(u"the", kTitle, true, true, 1));
}
BENCHMARK(BM_WidePosWholeWord);

void BM_WideIsSubString(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(WideIsSubString(kTitle, u"THE ARTIST"));
}
BENCHMARK(BM_WideIsSubString);

// A quick-search filter over a playlist: one mask, many titles.
void BM_StringMaskOverTitles(benchmark::State& state) {
    std::vector<UnicodeString> titles;
    // Titles end in #0 to #9 in turn. The digit 7 occurs nowhere else in them, so 100 of the 1,000
    // contain it, while venue and live are in every one.
    for (int i = 0; i < 1000; ++i)
        titles.push_back(kTitle + u" #" + UnicodeString(1, WideChar(u'0' + i % 10)));
    const TVUXStringMask mask(u"venue live 7");
    for (auto _ : state) {
        int hits = 0;
        for (const UnicodeString& t : titles)
            hits += mask.Compare(t);
        benchmark::DoNotOptimize(hits);
    }
    // Items are titles compared, not passes over the list.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_StringMaskOverTitles);

void BM_AnsiFromWide(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(AnsiFromWide(kAccented, 1252));
}
BENCHMARK(BM_AnsiFromWide);

void BM_IsUTF8(benchmark::State& state) {
    const RawByteString bytes = EncodeUTF8(kAccented);
    for (auto _ : state)
        benchmark::DoNotOptimize(IsUTF8(bytes));
}
BENCHMARK(BM_IsUTF8);

} // namespace
