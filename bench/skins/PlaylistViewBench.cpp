// The skinned playlist view over a playlist of 100,000 entries in 1,000 groups, in a 400 x 600
// client. "ScrollPage" scrolls one page down (wrapping at the end) and paints: the rows in view
// are drawn into the cache layer and copied to a 32-bit surface. "Rebuild" lays every row out
// again, as a sort or a removal does. "AppendBlock" appends blocks of 512 entries to 50,000, as
// adding hands them over. "KeyPageDown" moves the focus a page with Shift held (the selection
// grows over the whole list, wrapping at the end). "AddUntilShown" adds 10,000 and 50,000
// corpus files (ffmpeg and mutagen made them) through the controller to the shown playlist and
// serves the main thread until every row of the view shows its entry's title; the longest
// stretch the main thread spent in one go is reported too.

#include "bench/corpus/TagCorpus.h"

#include "bench/skins/PlaylistViewScene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using zolvbench::kEntries;
using zolvbench::PlaylistScene;

void BM_PlaylistViewScrollPage(benchmark::State& state) {
    PlaylistScene scene;
    TZOLVPlaylistView* view = scene.View();
    for (auto _ : state) {
        TPoint next{0, view->ViewPort().Y + view->GetHeight()};
        if (view->ValidateViewPort(next).Y == view->ViewPort().Y) next.Y = 0;
        view->SetViewPort(next);
        view->Paint(scene.DC());
    }
    state.counters["rows"] = view->ViewItems()->Count();
    state.counters["rows_per_page"] = view->ContentViewInfo()->GetPageItemsCount();
}
BENCHMARK(BM_PlaylistViewScrollPage)->Unit(benchmark::kMicrosecond);

void BM_PlaylistViewRebuild(benchmark::State& state) {
    PlaylistScene scene;
    for (auto _ : state)
        scene.View()->Refresh(true);
    state.counters["rows"] = scene.View()->ViewItems()->Count();
}
BENCHMARK(BM_PlaylistViewRebuild)->Unit(benchmark::kMillisecond);

void BM_PlaylistViewAppendBlock(benchmark::State& state) {
    // A block of 512 entries appended to a playlist of 50,000 in 500 groups, as adding hands
    // them over: the playlist's own validation and the view's answer to its notice.
    PlaylistScene scene(50000);
    TZOLVPlaylistStorage* p = scene.View()->Storage();
    Integer next = 0;
    for (auto _ : state) {
        TVUXStringList files;
        for (Integer i = 0; i < 512; ++i, ++next)
            files.Add(u"/music/added/track" + IntToStr(next) + u".flac");
        p->AddNoExpand(&files, 0, -1);
    }
    state.counters["rows"] = scene.View()->ViewItems()->Count();
}
BENCHMARK(BM_PlaylistViewAppendBlock)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_PlaylistViewKeyPageDown(benchmark::State& state) {
    PlaylistScene scene;
    TZOLVPlaylistView* view = scene.View();
    Word shift = VK_SHIFT;
    view->KeyDown(shift, TShiftState{ssShift});
    for (auto _ : state) {
        Word key = VK_NEXT;
        TZOLVPlaylistViewItem* focused = view->Navigator()->GetFocusedItem();
        if (focused && focused->GetIndex() == view->ViewItems()->Count() - 1) key = VK_HOME;
        view->KeyDown(key, TShiftState{ssShift});
    }
}
BENCHMARK(BM_PlaylistViewKeyPageDown)->Unit(benchmark::kMicrosecond);

void BM_PlaylistViewAddUntilShown(benchmark::State& state) {
    const auto& corpus = zolvbench::TagCorpus();
    if (corpus.empty()) return state.SkipWithError("no corpus (ffmpeg, mutagen)");
    const Integer kAdded = Integer(state.range(0));
    PlaylistScene scene(0);
    PlaylistCommonSettings()->SetAutoScanPlaylists(true);
    double longest = 0;
    for (auto _ : state) {
        TVUXStringList files;
        for (Integer i = 0; i < kAdded; ++i)
            files.Add(rtl::Utf8ToUtf16(corpus[std::size_t(i) % corpus.size()]));
        if (!zolvbench::AddUntilShown(scene, files, kAdded, longest)) {
            state.SkipWithError("the rows did not all show their titles");
            break;
        }
        state.PauseTiming();
        scene.View()->Storage()->DeleteAll();
        CheckSynchronize(0);
        state.ResumeTiming();
    }
    state.counters["longest_main_ms"] = longest;
    state.SetItemsProcessed(state.iterations() * kAdded);
}
BENCHMARK(BM_PlaylistViewAddUntilShown)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
