#pragma once
// A skinned playlist view in a 400 x 600 client painted to a 32-bit surface, over a playlist of
// generated entries, and the adding of real files to it until every row shows its title: shared
// by the view's benchmarks and the one that sets the adding beside a peer player.

#include "platform/gdi/Gdi.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Threads.h"
#include "platform/win/WinInput.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.IO.h"
#include "shared/playlists/ZOLV.Playlists.Storage.Helpers.h"
#include "shared/skins/scene/RUK.Controls.Playlist.Painter.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace zolvbench {

inline constexpr Integer kEntries = 100000;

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

// The file manager the controller expands added names through: the corpus formats and the
// playlist formats (an added M3U is read for its entries).
inline void UseFileManager() {
    static TZOLVCore core;
    static TZOLVFileManager* manager = [] {
        TZOLVFileManager* m = TZOLVFileManager::CreateInstance(&core);
        m->KnownFormats()->Add(u"Audio", u"*.mp3;*.flac;*.m4a;", ffcAudio);
        PlaylistFormatManager();
        return m;
    }();
    (void)manager;
}

// Adds the names through the controller to the shown playlist and serves the main thread until
// the view has `expected` entry rows and every entry its title; false when that did not come
// within 5 minutes. The longest stretch the main thread spent in one go grows `longestMs`.
inline bool AddUntilShown(PlaylistScene& scene, TVUXStringList& files, Integer expected, double& longestMs) {
    using Clock = std::chrono::steady_clock;
    UseFileManager();
    TZOLVPlaylistView* view = scene.View();
    TZOLVPlaylistStorage* p = view->Storage();
    PlaylistController()->AddFiles(&files, false, p, -1, true);
    auto shown = [&] {
        // Every entry has its row (the rows of group headers come on top).
        TZOLVPlaylistViewItem* last = view->ViewItems()->Last();
        if (!last || !last->IsItem() || last->VisibleIndex() != expected - 1 || p->GetIsScanning() ||
            TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() != 0)
            return false;
        for (Integer i = 0; i < expected; ++i)
            if (p->GetItem(i)->GetTitle().empty()) return false;
        return true;
    };
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    while (!shown()) {
        const auto t0 = Clock::now();
        CheckSynchronize(0);
        view->Paint(scene.DC());
        longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (Clock::now() > deadline) return false;
        WaitForSingleObject(SyncEvent(), 5);
    }
    return true;
}

} // namespace zolvbench
