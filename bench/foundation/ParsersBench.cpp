/*
 * Measures how fast text is cut into tokens and into lines. A sample of repeated script-like lines
 * is built first; each pass then walks it from start to end and counts the pieces, and the count
 * is handed to DoNotOptimize so that the walk is kept.
 */
#include "runtime/foundation/VUX.Parsers.h"

#include <benchmark/benchmark.h>

namespace {

UnicodeString SampleText(std::size_t n) {
    const UnicodeString piece =
        u"$if(%artist%,[%artist% - ]%title%,'Unknown') (x + 2.5) * \"quoted text\"\r\n";
    UnicodeString s;
    // Only whole pieces are added, so the result is at least n units long and ends with a line
    // break; n = 0 gives an empty text.
    while (s.size() < n)
        s += piece;
    return s;
}

void BM_TokenizeDefaults(benchmark::State& state) {
    const UnicodeString text = SampleText(std::size_t(state.range(0)));
    TVUXParser parser;
    TVUXParserToken token;
    for (auto _ : state) {
        // The parser is used again for each pass, so it has to be put back at the start of the
        // text.
        parser.Initialize(text);
        int n = 0;
        while (parser.GetToken(token))
            ++n;
        benchmark::DoNotOptimize(n);
    }
    // Items are UTF-16 units of input, not tokens.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_TokenizeDefaults)->Arg(256)->Arg(16384);

// The expression compilers' switches: quoted text whole, delimiters returned.
void BM_TokenizeExpressionStyle(benchmark::State& state) {
    const UnicodeString text = SampleText(std::size_t(state.range(0)));
    TVUXParser parser;
    parser.QuotedTextAsSingleToken = true;
    parser.QuotedTextAsSingleTokenUnquot = false;
    parser.SkipDelimiters = false;
    TVUXParserToken token;
    for (auto _ : state) {
        parser.Initialize(text);
        int n = 0;
        while (parser.GetToken(token))
            ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_TokenizeExpressionStyle)->Arg(16384);

void BM_ExtractLines(benchmark::State& state) {
    const UnicodeString text = SampleText(16384);
    TVUXParserToken token;
    for (auto _ : state) {
        // The loop below ends only because vuxExtractLine lowers remaining, so both start afresh
        // on each pass.
        const WideChar* cursor = text.data();
        Integer remaining = Integer(text.size());
        int n = 0;
        while (remaining > 0)
            n += vuxExtractLine(cursor, remaining, token);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ExtractLines);

} // namespace
