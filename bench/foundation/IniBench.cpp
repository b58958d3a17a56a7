// Settings files: reading 10,000 keys from a 1 MB INI file, most of them from one section (the
// pattern of a component loading its own settings), and loading that file.
#include "runtime/foundation/VUX.INI.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Streams.h"

#include <benchmark/benchmark.h>

namespace {

UnicodeString Key(Integer section, Integer key) {
    return u"Option" + IntToStr(section) + u"_" + IntToStr(key);
}

// About 1 MB of UTF-16: 100 sections of 100 keys with values of some length, and comments.
const UnicodeString& OneMegabyteText() {
    static const UnicodeString text = [] {
        UnicodeString t;
        for (Integer s = 0; s < 100; ++s) {
            t += u"[Section" + IntToStr(s) + u"]\r\n; settings of part " + IntToStr(s) + u"\r\n";
            for (Integer k = 0; k < 100; ++k)
                t += Key(s, k) + u"=" + UnicodeString(30, WideChar(u'a' + k % 26)) + IntToStr(k) + u"\r\n";
            t += u"\r\n";
        }
        return t;
    }();
    return text;
}

TMemoryStream& FileBytes() {
    static TMemoryStream* bytes = [] {
        TVUXIniFile ini;
        ini.LoadFromString(OneMegabyteText());
        auto* m = new TMemoryStream;
        ini.SaveToStream(m, stUnicode);
        return m;
    }();
    return *bytes;
}

void BM_IniRead10000KeysMostlyOneSection(benchmark::State& state) {
    TVUXIniFile ini;
    FileBytes().SetPosition(0);
    ini.LoadFromStream(&FileBytes());
    std::vector<std::pair<UnicodeString, UnicodeString>> reads;
    for (Integer i = 0; i < 10000; ++i) {
        // Nine reads in ten from section 50, the rest spread over the file.
        const Integer section = i % 10 ? 50 : (i * 7) % 100;
        reads.emplace_back(u"Section" + IntToStr(section), Key(section, i % 100));
    }
    for (auto _ : state)
        for (const auto& [section, key] : reads)
            benchmark::DoNotOptimize(ini.ReadString(section, key, UnicodeString()));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_IniRead10000KeysMostlyOneSection)->Unit(benchmark::kMillisecond);

void BM_IniLoadOneMegabyte(benchmark::State& state) {
    for (auto _ : state) {
        TVUXIniFile ini;
        FileBytes().SetPosition(0);
        ini.LoadFromStream(&FileBytes());
        benchmark::DoNotOptimize(ini.GetSectionCount());
    }
    state.SetBytesProcessed(state.iterations() * FileBytes().Size());
}
BENCHMARK(BM_IniLoadOneMegabyte)->Unit(benchmark::kMillisecond);

} // namespace
