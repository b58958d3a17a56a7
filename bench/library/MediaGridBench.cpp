// The track table on the headless window back end: a rebuild of 50,000 rows with a two-word
// quick search and two column filters (time per row), and the rebuild of 100,000 rows as a
// search is typed (time per rebuild, heap bytes a loaded row costs).

#include "tools/library/mediagrid/ZOLVMediaGridTable.h"

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/Forms.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Forms.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// Measures how long the track table takes to filter its rows, and what a row costs in heap. Scene
// does the untimed work: it installs a headless back end, shows a form with the table, adds the
// columns and then the rows, and compares HeapBytes before and after the rows. The first benchmark
// sets its filters and search once and repeats Rebuild; the second changes the search text on
// every pass and reports the heap figure.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <memory>

namespace {

size_t HeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer brings its own allocator, so glibc's figures would not show the program's
    // blocks.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    // glibc counts large blocks it maps separately in hblkhd, so both fields are needed to see big
    // arrays.
    return m.uordblks + m.hblkhd;
#endif
}

// A shown form with a table of `rows` rows of eight columns, as a library of that many files
// gives them (2,000 artists, 5,000 albums, 40 genres, marks 0..5).
struct Scene {
    std::shared_ptr<win::WindowBackend> previous;
    std::unique_ptr<TVUXForm> form;
    TZOLVMediaGridTable* table = nullptr;
    double bytesPerRow = 0;

    explicit Scene(Integer rows) {
        // Installed before the form exists, so its window is made on the headless back end.
        previous = win::SetWindowBackend(std::make_shared<win::HeadlessBackend>());
        form.reset(rtl::New<TVUXForm>(static_cast<TComponent*>(nullptr)));
        form->SetBorderStyle(bsNone);
        form->SetBounds(0, 0, 900, 640);
        table = rtl::New<TZOLVMediaGridTable>(static_cast<TComponent*>(form.get()));
        table->SetBounds(0, 0, 880, 620);
        table->SetParent(form.get());
        form->Show();
        Application->ProcessMessages();
        TZOLVMediaGridTableDataSource* ds = table->DataSource();
        ds->BeginUpdate();
        for (const char16_t* field : {u"sTitle", u"sArtist", u"sAlbum", u"sGenre", u"sDate", u"sName"})
            ds->AddColumn(field, &TZOLVMediaGridDataColumn::Create, true, true);
        ds->AddColumn(u"iSize", &TZOLVMediaGridDataColumnFileSize::Create, false, true);
        ds->AddColumn(u"iMark", &TZOLVMediaGridDataColumnMark::Create, true, true);
        ds->EndUpdate();
        // Taken after the form and the columns are in place, so the difference holds just what
        // loading rows adds, the columns' values included.
        const size_t before = HeapBytes();
        ds->BeginUpdate();
        TZOLVMediaGridDataColumns& c = ds->Columns;
        // Row 12345 gets Artist 345, Album 2345, Genre 25, year 2005, size 3012345 and mark 3.
        // Values[n] belongs to the nth column added above, so both orders must change together.
        for (Integer i = 0; i < rows; ++i) {
            TZOLVMediaGridTableDataTableRow* row = ds->AddRow();
            row->ID = i;
            row->FileName = u"/music/Artist " + IntToStr(i % 2000) + u"/Album " + IntToStr(i % 5000) + u"/" +
                            IntToStr(i) + u".flac";
            row->Values[0] = c.GetItem(0)->Values->FindOrAddText(u"Title " + IntToStr(i));
            row->Values[1] = c.GetItem(1)->Values->FindOrAddText(u"Artist " + IntToStr(i % 2000));
            row->Values[2] = c.GetItem(2)->Values->FindOrAddText(u"Album " + IntToStr(i % 5000));
            row->Values[3] = c.GetItem(3)->Values->FindOrAddText(u"Genre " + IntToStr(i % 40));
            row->Values[4] = c.GetItem(4)->Values->FindOrAddText(IntToStr(1960 + i % 60));
            row->Values[5] = c.GetItem(5)->Values->FindOrAddText(IntToStr(i) + u".flac");
            row->Values[6] = c.GetItem(6)->Values->FindOrAddInteger(3000000 + i);
            row->Values[7] = c.GetItem(7)->Values->FindOrAddInteger(i % 6);
        }
        ds->EndUpdate();
        bytesPerRow = double(HeapBytes() - before) / double(rows);
    }
    // The form goes while the headless back end is still installed, and pending messages are
    // handled there too; only then does the earlier back end return.
    ~Scene() {
        form.reset();
        Application->ProcessMessages();
        win::SetWindowBackend(previous);
    }
};

void BM_TableRebuild50kSearchAndTwoFilters(benchmark::State& state) {
    constexpr Integer kRows = 50000;
    Scene scene(kRows);
    TZOLVMediaGridDataColumns& c = scene.table->DataSource()->Columns;
    // These values already exist from loading, so they are found, not added. Genre 7 is on 1,250
    // rows and mark 0 on 8,334, and no row has both, since i % 40 = 7 needs an odd i and i % 6 = 0
    // an even one.
    c.Find(u"sGenre")->Values->FindOrAddText(u"Genre 7")->SetChecked(false);
    c.Find(u"iMark")->Values->FindOrAddInteger(0)->SetChecked(false);
    scene.table->SetSearchText(u"title 1");
    Integer shown = 0;
    for (auto _ : state) {
        scene.table->Rebuild();
        shown = scene.table->GetCount();
    }
    state.counters["shown_rows"] = double(shown);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TableRebuild50kSearchAndTwoFilters)->Unit(benchmark::kMillisecond);

void BM_TableSearchAsTyped100k(benchmark::State& state) {
    constexpr Integer kRows = 100000;
    Scene scene(kRows);
    const UnicodeString typed = u"artist 12";
    std::size_t at = 0;
    for (auto _ : state) {
        // Runs through lengths 1 to 9 and back to 1: "a", "ar", up to "artist 12", then "a" again.
        // The text thus differs from the previous pass every time.
        at = at % typed.size() + 1;
        scene.table->SetSearchText(typed.substr(0, at));
    }
    state.counters["bytes_per_row"] = scene.bytesPerRow;
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TableSearchAsTyped100k)->Unit(benchmark::kMillisecond);

} // namespace
