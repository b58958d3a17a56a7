// A playlist of 100,000 entries: adding them (grouping, visible list and playback order
// included), sorting by a template, and searching it by file name and by a quick-search mask
// over the display lines.

#include "shared/playlists/ZOLV.Playlists.Storage.h"

#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Also the modulus that scrambles the titles in MakeFiles. Above about 271,000 the product i *
// 7919 there would overflow a 32-bit int.
constexpr int kEntries = 100000;

// Files of 1,000 albums with 100 tracks each, every one with its tags.
std::unique_ptr<TVUXStringList> MakeFiles() {
    auto files = std::make_unique<TVUXStringList>();
    files->SetCapacity(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        // Entry 1234 gets "Album 12" here, "Artist 13" below and the path "/music/Album
        // 12/34.flac".
        const UnicodeString album = u"Album " + IntToStr(i / 100);
        auto keeper = ComPtr<INUQFileInfo>(new TNUQFileInfoKeeper());
        TNUQCustomFileInfo* info = keeper->GetData();
        info->SetAlbum(album);
        info->SetArtist(u"Artist " + IntToStr(i % 37));
        // 7919 shares no factor with 100,000, so each number occurs exactly once but out of order:
        // entries 0, 1 and 13 get tracks 0, 7919 and 2947. Sorting by title therefore has real
        // work to do.
        info->SetTitle(u"Track " + IntToStr((i * 7919) % kEntries));
        info->StreamInfo().Duration = 180000 + (i % 60) * 1000;
        files->Add(u"/music/" + album + u"/" + IntToStr(i % 100) + u".flac", nullptr, keeper);
    }
    return files;
}

std::unique_ptr<TZOLVPlaylistStorage> MakePlaylist(TVUXStringList* files) {
    auto playlist = std::make_unique<TZOLVPlaylistStorage>();
    playlist->Initialize(u"Bench", u"");
    playlist->AddNoExpand(files, 0, -1);
    return playlist;
}

// Each benchmark calls this before it makes a playlist, since a filter may run any of them alone.
void Setup() {
    PlaylistCommonSettings()->SetAutoScanPlaylists(false);
}

void BM_Add100k(benchmark::State& state) {
    Setup();
    auto files = MakeFiles();
    for (auto _ : state) {
        // The file list is made once outside the loop and added anew to an empty playlist each
        // time.
        auto playlist = MakePlaylist(files.get());
        benchmark::DoNotOptimize(playlist->GetItemsCount());
        // Destroying 100,000 entries is kept out of the measured time.
        state.PauseTiming();
        playlist.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_Add100k)->Unit(benchmark::kMillisecond);

void BM_SortByTemplate100k(benchmark::State& state) {
    Setup();
    auto files = MakeFiles();
    auto playlist = MakePlaylist(files.get());
    bool descending = false;
    for (auto _ : state) {
        // Switching templates means that each sort after the first starts from the order the other
        // template left, not from a list already in the wanted order.
        playlist->SortByTemplate(descending ? u"%R - %T%!" : u"%R - %T");
        descending = !descending;
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_SortByTemplate100k)->Unit(benchmark::kMillisecond);

void BM_Search100k(benchmark::State& state) {
    Setup();
    auto files = MakeFiles();
    auto playlist = MakePlaylist(files.get());
    // The last entry, "/music/Album 999/99.flac", is the worst case for a search that walks from
    // the front.
    const UnicodeString last = playlist->GetItem(kEntries - 1)->GetFileName();
    TVUXStringMask mask(u"artist 36 track 99");
    for (auto _ : state) {
        TZOLVPlaylistItem* found = nullptr;
        playlist->FindFile(last, found);
        // Summing the matches and handing over the total keeps the compiler from dropping the
        // comparisons.
        Integer hits = 0;
        for (Integer i = 0; i < playlist->GetItemsCount(); ++i)
            hits += mask.Compare(playlist->GetItem(i)->GetMainLineText());
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(hits);
    }
    // One iteration does both searches but counts each entry once, so the rate covers the pair.
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_Search100k)->Unit(benchmark::kMillisecond);

} // namespace
