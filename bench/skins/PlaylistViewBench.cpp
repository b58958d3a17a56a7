// The skinned playlist view over a playlist of 100,000 entries in 1,000 groups, in a 400 x 600
// client. "ScrollPage" scrolls one page down (wrapping at the end) and paints: the rows in view
// are drawn into the cache layer and copied to a 32-bit surface. "Rebuild" lays every row out
// again, as a change of the visible entries does.

#include "platform/gdi/Gdi.h"
#include "platform/rtl/NumberConv.h"
#include "shared/skins/scene/RUK.Controls.Playlist.Painter.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr Integer kEntries = 100000;

class PlaylistScene {
public:
    PlaylistScene() {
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
        for (Integer i = 0; i < kEntries; ++i) {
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

} // namespace
