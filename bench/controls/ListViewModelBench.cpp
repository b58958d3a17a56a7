// The list view's items without a window: filling 100,000 rows inside one update bracket (time
// and heap bytes per row), sorting them by a column, and regrouping them by a name.

#include "runtime/controls/VUX.ListView.Items.h"

#include "platform/rtl/NumberConv.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count (its interface header is not installed here).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <memory>

namespace {

constexpr Integer kListViewBenchRows = 100000;

// Heap bytes in use (the sanitizer's allocator keeps its own count).
size_t ListViewBenchHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

class ListViewBenchGroups : public TObject {
public:
    bool Name(TObject*, TVUXListViewItem* item, UnicodeString& name) {
        name = item->GetString(2);
        return true;
    }
};

void ListViewBenchFill(TVUXListViewModel& lv) {
    lv.BeginUpdate();
    for (Integer i = 0; i < kListViewBenchRows; ++i) {
        // Scattered numbers, a few hundred album names.
        const Integer n = (i * 7919) % kListViewBenchRows;
        lv.Add({u"Track " + IntToStr(n), IntToStr(n % 1000), u"Album " + IntToStr(n % 500)});
    }
    lv.EndUpdate();
}

void BM_FillRowsInOneBracket(benchmark::State& state) {
    double bytesPerRow = 0;
    for (auto _ : state) {
        const size_t before = ListViewBenchHeapBytes();
        auto lv = std::make_unique<TVUXListViewModel>();
        lv->AddColumn(u"Title", 100);
        ListViewBenchFill(*lv);
        bytesPerRow = double(ListViewBenchHeapBytes() - before) / kListViewBenchRows;
        state.PauseTiming();
        lv.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_row"] = bytesPerRow;
    state.SetItemsProcessed(state.iterations() * kListViewBenchRows);
}
BENCHMARK(BM_FillRowsInOneBracket)->Unit(benchmark::kMillisecond);

void BM_SortRowsByIntegerColumn(benchmark::State& state) {
    TVUXListViewModel lv;
    lv.AddColumn(u"Title", 100);
    lv.AddColumn(u"Number", 100)->SetSortType(vlstInteger);
    ListViewBenchFill(lv);
    bool inverse = false;
    for (auto _ : state) {
        lv.SortManual(1, inverse ? lvsdAlphabeticInverse : lvsdAlphabetic, vlstInteger);
        inverse = !inverse;
    }
    state.SetItemsProcessed(state.iterations() * kListViewBenchRows);
}
BENCHMARK(BM_SortRowsByIntegerColumn)->Unit(benchmark::kMillisecond);

void BM_RegroupRows(benchmark::State& state) {
    TVUXListViewModel lv;
    ListViewBenchGroups groups;
    lv.OnGetItemGroupName = TVUXListViewGetItemGroupNameEvent(&groups, &ListViewBenchGroups::Name);
    lv.AddColumn(u"Title", 100);
    ListViewBenchFill(lv);
    for (auto _ : state) {
        lv.Regroup();
        benchmark::DoNotOptimize(lv.GroupList()->Count());
    }
    state.SetItemsProcessed(state.iterations() * kListViewBenchRows);
}
BENCHMARK(BM_RegroupRows)->Unit(benchmark::kMillisecond);

} // namespace
