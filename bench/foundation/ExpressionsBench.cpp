#include "runtime/foundation/VUX.Expressions.FormatString.h"
#include "runtime/foundation/VUX.Expressions.Math.h"

#include <benchmark/benchmark.h>

namespace {

// A playlist line as the formatters write it: track number, artist, title, album, duration.
const UnicodeString kPlaylistLine =
    u"%IF(%TrackNumber,%TrackNumber. ,)%IF(%Artist,%Artist - ,)%Title%IF(%Album, [%Album],) (%Duration)";

class LineFormat : public TVUXFormatString {
protected:
    void RegisterMacros() override {
        TVUXFormatString::RegisterMacros();
        RegisterMacro(u"TrackNumber", TVUXFormatStringMacroProc(this, &LineFormat::TrackNumber));
        RegisterMacro(u"Artist", TVUXFormatStringMacroProc(this, &LineFormat::Artist));
        RegisterMacro(u"Title", TVUXFormatStringMacroProc(this, &LineFormat::Title));
        RegisterMacro(u"Album", TVUXFormatStringMacroProc(this, &LineFormat::Album));
        RegisterMacro(u"Duration", TVUXFormatStringMacroProc(this, &LineFormat::Duration));
    }

private:
    UnicodeString TrackNumber() { return u"07"; }
    UnicodeString Artist() { return u"The Example Ensemble"; }
    UnicodeString Title() { return u"A Reasonably Long Song Title"; }
    UnicodeString Album() { return u"Collected Recordings"; }
    UnicodeString Duration() { return u"4:32"; }
};

// Every line compiled anew and evaluated: what a cache miss costs.
void BM_PlaylistLineCompileAndEvaluate(benchmark::State& state) {
    auto format = rtl::Create<LineFormat>();
    for (auto _ : state) {
        std::unique_ptr<TVUXExpressionElement> tree = format->InternalCompile(kPlaylistLine, false);
        benchmark::DoNotOptimize(tree->Evaluate());
    }
}
BENCHMARK(BM_PlaylistLineCompileAndEvaluate)->Iterations(100000);

// The usual case: the template compiled once, evaluated for every line painted.
void BM_PlaylistLineEvaluate(benchmark::State& state) {
    auto format = rtl::Create<LineFormat>();
    for (auto _ : state)
        benchmark::DoNotOptimize(format->Evaluate(kPlaylistLine));
}
BENCHMARK(BM_PlaylistLineEvaluate)->Iterations(100000);

// A skin formula with a variable, compiled once.
void BM_MathFormulaEvaluate(benchmark::State& state) {
    TVUXMathExpression e;
    Variant width = 640;
    e.RegisterVariable(u"Width", &width);
    e.SetCacheSize(4);
    for (auto _ : state)
        benchmark::DoNotOptimize(e.Evaluate(u"Max(Width div 2 - 16, 100) + Round(Width / 3)"));
}
BENCHMARK(BM_MathFormulaEvaluate)->Iterations(100000);

} // namespace
