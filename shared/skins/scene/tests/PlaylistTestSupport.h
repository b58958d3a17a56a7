#pragma once
// The playlist view tests' scaffolding: ffmpeg-made tagged files read through a real file
// manager, a playlist controller storing in a temporary folder and a view in a layout.

#include "shared/skins/scene/RUK.Controls.Playlist.Painter.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.FileLink.h"
#include "shared/skins/scene/tests/SceneTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace playlisttest {

using scenetest::FillSkin;
using scenetest::TestHost;

UnicodeString PlU(const std::filesystem::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

// Frames side by side, each one opaque colour (0xRRGGBB).
void FillFrames(TVUXSkinImage& image, Integer frameWidth, Integer frameHeight,
                std::initializer_list<std::uint32_t> colours) {
    const Integer count = Integer(colours.size());
    image.BeginUpdate();
    image.InitializeBitmap(frameWidth * count, frameHeight);
    Integer frame = 0;
    for (std::uint32_t rgb : colours) {
        TRGBQuad px{};
        px.rgbBlue = Byte(rgb), px.rgbGreen = Byte(rgb >> 8), px.rgbRed = Byte(rgb >> 16),
        px.rgbReserved = 255;
        for (Integer y = 0; y < frameHeight; ++y)
            for (Integer x = 0; x < frameWidth; ++x)
                image.Bits()[y * frameWidth * count + frame * frameWidth + x] = px;
        ++frame;
    }
    image.SetFrameCount(count);
    image.EndUpdate();
    image.Changed();
}

// Tagged files made once for the whole suite: folder A holds 3, folder B holds 9; durations
// 1 s .. 12 s so the duration column has a known longest entry.
class PlaylistFiles {
public:
    static PlaylistFiles& Get() {
        static PlaylistFiles files;
        return files;
    }
    std::vector<UnicodeString> A, B;
    bool Ok = false;

private:
    PlaylistFiles() {
        const auto dir = zolv::testing::MakeTempDir("plview");
        std::filesystem::create_directories(dir / "A");
        std::filesystem::create_directories(dir / "B");
        Ok = true;
        for (int i = 1; i <= 12; ++i) {
            const auto file = dir / (i <= 3 ? "A" : "B") / ("t" + std::to_string(i) + ".flac");
            Ok = Ok && zolv::testing::RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                               "anullsrc=r=8000:cl=mono", "-t", std::to_string(i),
                                               "-metadata", "title=Song " + std::to_string(i), "-metadata",
                                               "artist=Band", file.string()}) == 0;
            (i <= 3 ? A : B).push_back(PlU(file));
        }
    }
};

// The view is made by MakeView (the default: a plain playlist view).
class PlaylistViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("ffmpeg");
        ASSERT_TRUE(PlaylistFiles::Get().Ok);
        manager = TZOLVFileManager::CreateInstance(&core);
        manager->KnownFormats()->Add(u"Audio", u"*.flac;", ffcAudio);
        PlaylistControllerFree();
        PlaylistCommonSettingsFree();
        PlaylistCommonSettings()->SetAutoScanPlaylists(false);
        PlaylistCommonSettings()->SetSetting(psbShowSecondLine, false);
        dir = zolv::testing::MakeTempDir("plviewstore");
        WideMakePath(PlU(dir) + u"/");
        PlaylistController()->SetStoragePath(PlU(dir) + u"/");
        layout = std::make_unique<TRUKLayout>(&host);
        container = new TRUKLayoutContainer(nullptr);
        container->SetAlignment(laClient);
        container->SetParent(layout.get());
        view = MakeView();
        view->PlaceInfo()->SetAnchors({akLeft, akTop, akRight, akBottom});
        view->SetParent(container);
        // Frames taller than the fonts make the row heights exact: entries 2 + 20 + 2, headers
        // 2 + (16 + 2) + 2 + 3 separator.
        FillSkin(*view->Resources()->SkinMarks(), 10, 20, 0x00FF00);
        FillSkin(*view->Resources()->HeaderSwitches(), 10, 16, 0x0000FF);
        layout->Resize(TRect(0, 0, 200, 120));
    }
    void TearDown() override {
        layout.reset();
        PlaylistControllerFree();
        PlaylistCommonSettingsFree();
        TZOLVFileManager::FreeInstance();
    }

    virtual TZOLVPlaylistView* MakeView() { return rtl::New<TZOLVPlaylistView>(nullptr); }

    TZOLVPlaylistStorage* MakePlaylist(const UnicodeString& name, const std::vector<UnicodeString>& files,
                                       bool activate = true) {
        TZOLVPlaylistStorage* p = PlaylistController()->AddStorage(name, activate);
        // The tags are read here, as the playlist's rescan would, so the rows show them at once.
        p->ContentLock();
        for (const UnicodeString& f : files) {
            TZOLVPlaylistItem* entry = p->InternalAddItem(f, nullptr, -1);
            zolvpls::FileGetInfo(f, entry, zolvpls::InfoSources::All);
        }
        p->ContentUnlock();
        return p;
    }
    std::vector<UnicodeString> AllFiles() const {
        auto r = PlaylistFiles::Get().A;
        r.insert(r.end(), PlaylistFiles::Get().B.begin(), PlaylistFiles::Get().B.end());
        return r;
    }
    // "g@top" for headers, "e@top" for entries.
    std::vector<std::string> Rows() const {
        std::vector<std::string> r;
        for (Integer i = 0; i < view->ViewItems()->Count(); ++i) {
            TZOLVPlaylistViewItem* row = view->ViewItems()->GetItem(i);
            r.push_back((row->IsItem() ? "e@" : "g@") + std::to_string(row->Position().Y));
        }
        return r;
    }

    TZOLVCore core;
    TZOLVFileManager* manager = nullptr;
    std::filesystem::path dir;
    TestHost host;
    std::unique_ptr<TRUKLayout> layout;
    TRUKLayoutContainer* container = nullptr;
    TZOLVPlaylistView* view = nullptr;
};

} // namespace playlisttest
