// One provider change re-read by 1,000 bound controls: an integer pin through a plain link, a
// link with an expression, a text pin through a template, and a clock's time text. Counter
// "per_link": the time for one link to be told and to read its value again.

#include "shared/skins/binding/RUK.Binding.h"
#include "shared/skins/binding/RUK.Providers.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Each benchmark builds a source, and Run hangs 1,000 displays on one of its pins, each through a
// link of its own. Every timed pass hands the source a new number; the source announces the pin,
// and a display answers in PinChanged by reading the value back as an integer or as text. The
// source is a local of the benchmark function, so it outlives the displays, which Run destroys on
// return.
constexpr int kLinks = 1000;

class IntService : public TRUKBindingProviderCustomService, public IRUKBindingServiceDataInteger {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceDataInteger)
public:
    IntService(TComponent* owner, const Integer* value)
        : TRUKBindingProviderCustomService(owner), value_(value) {}
    // Reads through the pointer at call time, so a new number needs no second registration.
    Integer DataGetAsInteger() override { return *value_; }

private:
    const Integer* value_;
};

class Source : public TRUKCustomProvider {
public:
    Source() : TRUKCustomProvider(nullptr) {
        Binding()->RegisterService(u"Value", new IntService(this, &Value));
    }
    void Set(Integer v) {
        // Stored before the notice, since a display reads from within PinChanged and would
        // otherwise get the previous number.
        Value = v;
        Binding()->NotifyPinChanged(u"Value");
    }
    Integer Value = 0;
};

enum class Read { Integer, Text };

// A control that reads its pin again whenever it is told, as a skinned display does.
class Display : public TRUKBindings {
public:
    explicit Display(Read read) : read_(read) {}
    void PinChanged(const UnicodeString& pin) override {
        if (read_ == Read::Integer) {
            Seen += DataGetAsIntegerDef(pin, 0);
        } else {
            UnicodeString text;
            DataGetAsText(pin, text);
            Seen += Integer(text.size());
        }
    }
    Integer Seen = 0;

private:
    Read read_;
};

void Run(benchmark::State& state, TComponent* source, const UnicodeString& pin, Read read,
         const UnicodeString& expression, const UnicodeString& textFormat,
         void (*change)(TComponent*, Integer)) {
    // Held by pointer so that a display keeps its address, which its link was made on, while the
    // vector grows.
    std::vector<std::unique_ptr<Display>> displays;
    for (int i = 0; i < kLinks; ++i) {
        displays.push_back(std::make_unique<Display>(read));
        TRUKBindingLink* link = displays.back()->LinkAdd(source, pin, u"Shown");
        link->SetExpression(expression);
        link->SetTextFormat(textFormat);
    }
    Integer v = 0;
    for (auto _ : state)
        change(source, ++v);
    benchmark::DoNotOptimize(displays.front()->Seen);
    // The rate is links times iterations over time, then inverted: a pass of 50 us gives 50 ns per
    // link.
    state.counters["per_link"] = benchmark::Counter(
        double(kLinks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SetSource(TComponent* s, Integer v) {
    static_cast<Source*>(s)->Set(v);
}

void SetTime(TComponent* s, Integer v) {
    // One step is one second as a fraction of a day: 3600 gives 1/24, or 01:00:00.
    static_cast<TRUKProviderTime*>(s)->SetValue(v / 86400.0);
}

void BM_IntegerLinks(benchmark::State& state) {
    Source s;
    Run(state, &s, u"Value", Read::Integer, u"", u"", &SetSource);
}

void BM_IntegerLinksWithExpression(benchmark::State& state) {
    Source s;
    Run(state, &s, u"Value", Read::Integer, u"Value*2+1", u"", &SetSource);
}

void BM_TextLinksThroughTemplate(benchmark::State& state) {
    Source s;
    Run(state, &s, u"Value", Read::Text, u"", u"", &SetSource);
}

void BM_ClockTimeText(benchmark::State& state) {
    TRUKProviderTime t(nullptr);
    Run(state, &t, u"Time", Read::Text, u"", u"Now %time(HMS)", &SetTime);
}

BENCHMARK(BM_IntegerLinks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntegerLinksWithExpression)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextLinksThroughTemplate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClockTimeText)->Unit(benchmark::kMicrosecond);

} // namespace
