// The skinned playlist view over a playlist of 100,000 entries in 1,000 groups, in a 400 x 600
// client. "ScrollPage" scrolls one page down (wrapping at the end) and paints: the rows in view
// are drawn into the cache layer and copied to a 32-bit surface. "Rebuild" lays every row out
// again, as a change of the visible entries does. "KeyPageDown" moves the focus a page with
// Shift held (the selection grows over the whole list, wrapping at the end). "AddUntilShown"
// adds 10,000 corpus files (ffmpeg and mutagen made them) through the controller to the shown
// playlist and serves the main thread until every row of the view shows its entry's title; the
// longest stretch the main thread spent in one go is reported too.

#include "bench/corpus/TagCorpus.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Threads.h"
#include "platform/win/WinInput.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.Storage.Helpers.h"
#include "shared/skins/scene/RUK.Controls.Playlist.Painter.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

constexpr Integer kEntries = 100000;

class PlaylistScene {
public:
    explicit PlaylistScene(Integer entries = kEntries) {
        PlaylistCommonSettings()->SetAutoScanPlaylists(false);
        layout_ = std::make_unique<TRUKLayout>(nullptr);
        auto* container = new TRUKLayoutContainer(nullptr);
        container->SetAlignment(laClient);
        container->SetParent(layout_.get());
        view_ = rtl::New<TZOLVPlaylistView>(nullptr);
        view_->PlaceInfo()->SetAnchors({akLeft, akTop, akRight, akBottom});
        view_->SetParent(container);
        layout_->Resize(TRect(0, 0, 400, 600));
        TZOLVPlaylistStorage* p = PlaylistController()->AddStorage(u"Bench", true);
        p->ContentLock();
        for (Integer i = 0; i < entries; ++i) {
            const std::string name =
                "/music/album" + std::to_string(i / 100) + "/track" + std::to_string(i) + ".flac";
            TZOLVPlaylistItem* e = p->InternalAddItem(UnicodeString(name.begin(), name.end()), nullptr, -1);
            e->SetTitle(u"Track " + IntToStr(i));
            e->StreamInfo().Duration = 1000 * (60 + Cardinal(i % 600));
        }
        p->ContentUnlock();
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = 400;
        bi.bmiHeader.biHeight = -600;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~PlaylistScene() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
        layout_.reset();
        PlaylistControllerFree();
    }
    TZOLVPlaylistView* View() const { return view_; }
    HDC DC() const { return dc_; }

private:
    std::unique_ptr<TRUKLayout> layout_;
    TZOLVPlaylistView* view_ = nullptr;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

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
    using Clock = std::chrono::steady_clock;
    const auto& corpus = zolvbench::TagCorpus();
    if (corpus.empty()) return state.SkipWithError("no corpus (ffmpeg, mutagen)");
    static TZOLVCore core;
    static TZOLVFileManager* manager = [] {
        TZOLVFileManager* m = TZOLVFileManager::CreateInstance(&core);
        m->KnownFormats()->Add(u"Audio", u"*.mp3;*.flac;*.m4a;", ffcAudio);
        return m;
    }();
    (void)manager;
    constexpr Integer kAdded = 10000;
    PlaylistScene scene(0);
    PlaylistCommonSettings()->SetAutoScanPlaylists(true);
    TZOLVPlaylistView* view = scene.View();
    double longest = 0;
    for (auto _ : state) {
        TVUXStringList files;
        for (Integer i = 0; i < kAdded; ++i)
            files.Add(rtl::Utf8ToUtf16(corpus[std::size_t(i) % corpus.size()]));
        TZOLVPlaylistStorage* p = view->Storage();
        PlaylistController()->AddFiles(&files, false, p, -1, true);
        auto shown = [&] {
            // Every entry has its row (the rows of group headers come on top).
            TZOLVPlaylistViewItem* last = view->ViewItems()->Last();
            if (!last || !last->IsItem() || last->VisibleIndex() != kAdded - 1 || p->GetIsScanning() ||
                TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() != 0)
                return false;
            for (Integer i = 0; i < kAdded; ++i)
                if (p->GetItem(i)->GetTitle().empty()) return false;
            return true;
        };
        const auto deadline = Clock::now() + std::chrono::minutes(5);
        while (!shown()) {
            const auto t0 = Clock::now();
            CheckSynchronize(0);
            view->Paint(scene.DC());
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (Clock::now() > deadline) {
                state.SkipWithError("the rows did not all show their titles");
                break;
            }
            WaitForSingleObject(SyncEvent(), 5);
        }
        state.PauseTiming();
        p->DeleteAll();
        CheckSynchronize(0);
        state.ResumeTiming();
    }
    state.counters["longest_main_ms"] = longest;
    state.SetItemsProcessed(state.iterations() * kAdded);
}
BENCHMARK(BM_PlaylistViewAddUntilShown)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
