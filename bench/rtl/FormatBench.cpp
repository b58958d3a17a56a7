// Format and float text: the template formatters and settings writers call these per item.

#include "platform/rtl/Format.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Variants.h"

#include <benchmark/benchmark.h>

// Mixes the argument kinds in one call: the precision pads integers with zeros, so the text begins
// "[03:07.250]".
static void BM_FormatMixed(benchmark::State& state) {
    const UnicodeString name = u"Artist - Title";
    for (auto _ : state) {
        UnicodeString s = Format(u"[%.2d:%.2d.%.3d] %s (%d kbps, %.1f dB)", {3, 7, 250, name, 320, -6.25});
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_FormatMixed);

static void BM_FloatToStrRoundTrip(benchmark::State& state) {
    // Adding a third each time gives every iteration a new value with a long fraction, so no
    // single text is converted over and over.
    double v = 0.1;
    for (auto _ : state) {
        UnicodeString s = FloatToStr(v);
        benchmark::DoNotOptimize(StrToFloat(s));
        v += 1.0 / 3;
    }
}
BENCHMARK(BM_FloatToStrRoundTrip);

static void BM_VariantArithmetic(benchmark::State& state) {
    // The text operand must be converted to a number first: (7 * 2.5 + 7) / 2 = 12.25.
    const Variant a = 7, b = u"2.5";
    for (auto _ : state)
        benchmark::DoNotOptimize((a * b + a) / Variant(2));
}
BENCHMARK(BM_VariantArithmetic);
