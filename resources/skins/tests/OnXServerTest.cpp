// A real run of the built-in skin on a private Xvfb: the main window read from the compiled-in
// package shows its body, buttons, seek groove, cover frame and spectrum area in the skin's
// colours with its rounded corners cut out, masked, layered and under a compositor; the spectrum
// draws columns of the sound it is fed; the other forms, the playlist with its box and tabs and
// the form pinned under the tray control, show in theirs. Screenshots of each run are kept as
// PPM files in $ZOLV_TEST_ARTIFACTS (default: test-artifacts/ beside the test program).

#include "resources/skins/tests/BuiltinSkinTestSupport.h"

#include "platform/vcl/Forms.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/controls/tests/MenuXScript.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace builtinskintest {

using zolv::testing::RunTool;
using zolv::testing::XServer;

void PumpAndPresent() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    gdi::PresentThreadWindows();
}

bool Near(std::uint32_t p, std::uint32_t want, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((p >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

void KeepScreenshot(XServer* server, const std::string& name, int x, int y, int width, int height) {
    const char* dir = std::getenv("ZOLV_TEST_ARTIFACTS");
    std::error_code error;
    const std::filesystem::path folder =
        dir && *dir ? std::filesystem::path(dir)
                    : std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "test-artifacts";
    std::filesystem::create_directories(folder, error);
    const std::vector<std::uint32_t> pixels = server->Pixels(x, y, width, height);
    if (pixels.size() != std::size_t(width) * height) return;
    std::ofstream out(folder / (name + ".ppm"), std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (std::uint32_t p : pixels)
        out.put(char(p >> 16)).put(char(p >> 8)).put(char(p));
}

constexpr int kLeft = 200, kTop = 150, kWidth = 380, kHeight = 124;

// Pixel regions of the main window (window coordinates) and the colour the skin gives them.
struct Region {
    const char* what;
    int x, y;
    std::uint32_t rgb;
    int tolerance;
};
const Region kMainRegions[] = {
    {"body between seek bar and transport", 250, 97, 0x1F2229, 6},
    {"close button face", 365, 8, 0x2E333D, 3},
    {"play button face", 37, 109, 0x2E333D, 3},
    {"seek groove", 200, 89, 0x14171C, 6},
    {"cover frame", 34, 34, 0x14171C, 3},
    {"volume groove", 345, 109, 0x14171C, 6},
    {"spectrum area", 300, 56, 0x14171C, 3},
};

// Whether each region of a window placed at left,top shows its colour; says which one does not.
template <typename Regions>
bool RegionsShow(XServer* server, int left, int top, const Regions& regions, std::string& why) {
    for (const Region& r : regions) {
        const std::uint32_t p = server->Pixel(left + r.x, top + r.y);
        if (!Near(p, r.rgb, r.tolerance)) {
            char text[160];
            std::snprintf(text, sizeof text, "%s at %d,%d is %06X, not %06X", r.what, r.x, r.y, p, r.rgb);
            why = text;
            return false;
        }
    }
    return true;
}

bool MainShows(XServer* server, std::string& why) {
    if (!RegionsShow(server, kLeft, kTop, kMainRegions, why)) return false;
    // The rounded corner is cut out: the white root shows through.
    if (server->Pixel(kLeft + 1, kTop + 1) != 0xFFFFFF ||
        server->Pixel(kLeft + kWidth + 3, kTop + 20) != 0xFFFFFF) {
        why = "the corner or the right edge is not the root";
        return false;
    }
    return true;
}

// Two playlists for the playlist window's box and tabs, the first active; the controller goes
// with the guard.
struct TwoPlaylists {
    TwoPlaylists() {
        PlaylistControllerFree();
        const std::filesystem::path dir = zolv::testing::MakeTempDir("builtin-skin-playlists");
        PlaylistController()->SetStoragePath(UnicodeString(dir.u16string()) + u"/");
        PlaylistController()->AddStorage(u"Default", true);
        PlaylistController()->AddStorage(u"Evening", false);
    }
    ~TwoPlaylists() { PlaylistControllerFree(); }
};

class BuiltinSkinOnXServer : public ::testing::Test {
protected:
    void Show(XServer* server) {
        ScreenHelper()->EnumerateMonitors();
        ResetSceneHooks();
        ASSERT_TRUE(forms_.Load());
        main_ = forms_.Scene(u"ZOLVMainForm");
        ASSERT_TRUE(main_);
        main_->SetLeft(kLeft);
        main_->SetTop(kTop);
        main_->SetVisible(true);
        PumpAndPresent();
        std::string why;
        EXPECT_TRUE(XServer::WaitUntil([&] { return MainShows(server, why); }, 15000, PumpAndPresent)) << why;
        EXPECT_EQ(main_->Width(), kWidth);
        EXPECT_EQ(main_->Height(), kHeight);
    }
    // The forms of a variant with two playlists, drawn masked (no layered windows).
    bool LoadMasked(SkinVariant variant, Integer scale = 1) {
        rukFormsHooks() = TRUKFormsHooks();
        rukFormsHooks().LayeredDrawing = [] { return false; };
        ScreenHelper()->EnumerateMonitors();
        ResetSceneHooks();
        playlists_.emplace();
        return forms_.Load(scale, variant);
    }
    void TearDown() override {
        forms_.Clear();
        PumpAndPresent();
        ResetSceneHooks();
        rukFormsHooks() = TRUKFormsHooks();
    }

    // Made by the runs that show the playlist window; goes after the forms (TearDown).
    std::optional<TwoPlaylists> playlists_;
    BuiltinSkinForms forms_;
    TRUKScene* main_ = nullptr;
    bool layered_ = false;
};

TEST_F(BuiltinSkinOnXServer, TheMainWindowShowsMaskedThenLayered) {
    ZOLV_REQUIRE_XSERVER(server);
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    rukFormsHooks() = TRUKFormsHooks();
    // The fixture's member: the forms still ask the hook while the fixture tears them down.
    layered_ = false;
    rukFormsHooks().LayeredDrawing = [this] { return layered_; };
    ASSERT_EQ(server->Pixel(kLeft + 50, kTop + 50), 0xFFFFFFu);
    Show(server);
    KeepScreenshot(server, "builtin-skin-main-masked", kLeft - 4, kTop - 4, kWidth + 8, kHeight + 8);

    layered_ = true;
    main_->Perform(WM_RUKNOTIFY, rukNotifyRefreshLayer, 0);
    EXPECT_NE(GetWindowLongPtrW(main_->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    std::string why;
    EXPECT_TRUE(XServer::WaitUntil([&] { return MainShows(server, why); }, 15000, PumpAndPresent)) << why;
    KeepScreenshot(server, "builtin-skin-main-layered", kLeft - 4, kTop - 4, kWidth + 8, kHeight + 8);
}

TEST_F(BuiltinSkinOnXServer, TheMainWindowShowsUnderACompositorWithSmoothCorners) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xcompmgr");
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    zolv::testing::ScopedCompositor compositor(server);
    ASSERT_TRUE(compositor.Started()) << compositor.Why();
    ASSERT_TRUE(XServer::WaitUntil([] { return rukLayeredDrawing(); }, 15000, PumpAndPresent));
    rukFormsHooks() = TRUKFormsHooks();
    Show(server);
    // The corner's curve blends with the root: some pixel on it is neither white nor the body.
    const std::vector<std::uint32_t> corner = server->Pixels(kLeft, kTop, 4, 4);
    EXPECT_TRUE(std::any_of(corner.begin(), corner.end(), [](std::uint32_t p) {
        return p != 0xFFFFFF && !Near(p, 0x262A32, 12) && !Near(p, 0x3A404C, 12);
    }));
    KeepScreenshot(server, "builtin-skin-main-composited", kLeft - 4, kTop - 4, kWidth + 8, kHeight + 8);
}

// At scale 2 (a 192-DPI screen) the main window is twice as large and draws the 2x pictures
// pixel for pixel: a row across the play button is the 2x picture's row, in the same colours
// the 1x window shows at half the coordinates.
TEST_F(BuiltinSkinOnXServer, AtScaleTwoTheMainWindowDrawsItsTwiceSizePictures) {
    ZOLV_REQUIRE_XSERVER(server);
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    rukFormsHooks() = TRUKFormsHooks();
    rukFormsHooks().LayeredDrawing = [] { return false; };
    ScreenHelper()->EnumerateMonitors();
    ResetSceneHooks();
    ASSERT_TRUE(forms_.Load(2));
    main_ = forms_.Scene(u"ZOLVMainForm");
    ASSERT_TRUE(main_);
    main_->SetLeft(kLeft);
    main_->SetTop(kTop);
    main_->SetVisible(true);
    PumpAndPresent();
    std::vector<Region> doubled;
    for (const Region& r : kMainRegions)
        doubled.push_back({r.what, r.x * 2, r.y * 2, r.rgb, r.tolerance});
    std::string why;
    EXPECT_TRUE(XServer::WaitUntil([&] { return RegionsShow(server, kLeft, kTop, doubled, why); }, 15000,
                                   PumpAndPresent))
        << why;
    EXPECT_EQ(main_->Width(), kWidth * 2);
    EXPECT_EQ(main_->Height(), kHeight * 2);

    TVUXSkinImage play;
    forms_.Skin().Resources().LoadImage(u"PlayButton@2x", play);
    ASSERT_EQ(play.GetFrameWidth(), 48);
    const Integer row = 18;
    const std::vector<std::uint32_t> screen = server->Pixels(kLeft + 2 * 34, kTop + 2 * 100 + row, 48, 1);
    ASSERT_EQ(screen.size(), 48u);
    int compared = 0;
    for (Integer x = 0; x < 48; ++x) {
        TRGBQuad p;
        ASSERT_TRUE(play.GetPixel(x, row, p));
        if (p.rgbReserved != 255) continue; // blended with the body
        ++compared;
        const std::uint32_t want = std::uint32_t(p.rgbRed) << 16 | std::uint32_t(p.rgbGreen) << 8 | p.rgbBlue;
        EXPECT_TRUE(Near(screen[std::size_t(x)], want, 2))
            << x << ": " << std::hex << screen[std::size_t(x)] << " against " << want;
    }
    EXPECT_GT(compared, 40);
    KeepScreenshot(server, "builtin-skin-main-scale-2", kLeft - 4, kTop - 4, kWidth * 2 + 8, kHeight * 2 + 8);
}

// The sound the visuals provider hands out: loud in every band of both channels.
struct LoudSound {
    void Fill(TObject*, TZOLVVisualData& data) {
        data = TZOLVVisualData{};
        for (auto& spectrum : data.Spectrum)
            for (float& bin : spectrum)
                bin = 100.0f;
    }
};

// Fed a loud record, the spectrum area shows full columns in the skin's gradient, the panel
// between them and a light peak on top.
TEST_F(BuiltinSkinOnXServer, TheSpectrumAreaShowsColumnsOfTheSoundPlaying) {
    ZOLV_REQUIRE_XSERVER(server);
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    rukFormsHooks() = TRUKFormsHooks();
    rukFormsHooks().LayeredDrawing = [] { return false; };
    Show(server);
    auto* visual = rtl::As<TRUKProviderVisual>(forms_.Provider(u"prvVisual"));
    ASSERT_TRUE(visual);
    LoudSound sound;
    visual->OnGetData = TRUKProviderVisualGetDataEvent(&sound, &LoudSound::Fill);
    // Columns 5 pixels apart, 4 wide, from x 227; the area from y 53 to 75.
    const Region columns[] = {
        {"a column's lower part", 278, 70, 0x4493D6, 24},
        {"the gap beside it", 281, 70, 0x14171C, 3},
        {"its peak", 278, 53, 0xE1E5EB, 12},
    };
    std::string why;
    EXPECT_TRUE(XServer::WaitUntil([&] { return RegionsShow(server, kLeft, kTop, columns, why); }, 15000,
                                   PumpAndPresent))
        << why;
    KeepScreenshot(server, "builtin-skin-main-spectrum", kLeft - 4, kTop - 4, kWidth + 8, kHeight + 8);
    visual->OnGetData = nullptr;
}

} // namespace builtinskintest

namespace builtinskintest {

struct FormRun {
    const char16_t* form;
    const char* screenshot;
    int left, top, width, height;
    std::vector<Region> regions;
};

bool FormShows(XServer* server, const FormRun& run, std::string& why) {
    if (!RegionsShow(server, run.left, run.top, run.regions, why)) return false;
    if (server->Pixel(run.left + 1, run.top + 1) != 0xFFFFFF) {
        why = "the corner is not cut out";
        return false;
    }
    return true;
}

// The form placed and shown as the run says, its regions waited for, its size checked and its
// screenshot kept.
void ShowRun(XServer* server, TRUKScene* scene, const FormRun& run) {
    ASSERT_TRUE(scene);
    scene->SetLeft(run.left);
    scene->SetTop(run.top);
    scene->SetVisible(true);
    PumpAndPresent();
    std::string why;
    EXPECT_TRUE(XServer::WaitUntil([&] { return FormShows(server, run, why); }, 15000, PumpAndPresent))
        << why;
    EXPECT_EQ(scene->Width(), run.width);
    EXPECT_EQ(scene->Height(), run.height);
    KeepScreenshot(server, run.screenshot, run.left - 4, run.top - 4, run.width + 8, run.height + 8);
}

FormRun PlaylistRun() {
    return {u"PlaylistFrame",
            "builtin-skin-playlist",
            200,
            300,
            380,
            200,
            {{"view", 200, 120, 0x1B1E24, 3},
             {"scroll bar track", 369, 110, 0x14171C, 3},
             {"close button face", 360, 11, 0x2E333D, 3},
             {"add button face", 11, 182, 0x2E333D, 3},
             {"playlist menu button face", 89, 182, 0x2E333D, 3},
             {"more button face", 132, 182, 0x2E333D, 3},
             {"playlist box", 20, 13, 0x14171C, 3},
             {"active tab", 14, 33, 0x2E333D, 3},
             {"active tab's accent line", 60, 49, 0x3D9BE9, 6},
             {"other tab", 126, 33, 0x20242B, 3}}};
}

TEST_F(BuiltinSkinOnXServer, TheOtherFormsShowInTheSkinsColours) {
    ZOLV_REQUIRE_XSERVER(server);
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    ASSERT_TRUE(LoadMasked(SkinVariant::Dark));
    const FormRun runs[] = {
        PlaylistRun(),
        {u"EqualizerFrame",
         "builtin-skin-equalizer",
         640,
         150,
         380,
         150,
         {{"body", 200, 30, 0x1B1E24, 3},
          {"curve panel", 200, 9, 0x14171C, 3},
          {"first band groove", 41, 60, 0x14171C, 6},
          {"on/off switch face", 11, 14, 0x2E333D, 3}}},
        {u"QFI",
         "builtin-skin-quick-file-information",
         640,
         360,
         320,
         82,
         {{"body", 160, 76, 0x1B1E24, 3},
          {"cover frame", 38, 20, 0x14171C, 3},
          {"close button face", 303, 12, 0x2E333D, 3},
          {"edit button face", 291, 66, 0x2E333D, 3}}},
        // The wheel's own buttons come from the player; here its face shows.
        {u"DropWheel",
         "builtin-skin-drop-wheel",
         1000,
         400,
         120,
         120,
         {{"face", 25, 25, 0x1B1E24, 3}, {"ring", 81, 60, 0x2E333D, 4}}},
        {u"TrayControl",
         "builtin-skin-tray-control",
         640,
         500,
         380,
         30,
         {{"body", 245, 27, 0x1B1E24, 3},
          {"restore button face", 15, 10, 0x2E333D, 3},
          {"play button face", 57, 15, 0x2E333D, 3},
          {"running line panel", 200, 15, 0x14171C, 3}}},
    };
    // As the player shows them: the popup with a file, whose buttons are enabled, and the tray
    // control while the main window is in the tray.
    TNUQFileInfo shown;
    shown.SetFileName(u"/music/Quiet Hour.flac");
    if (auto* qfi = dynamic_cast<TZOLVQuickFileInfoProvider*>(forms_.Provider(u"prvQFI")))
        qfi->SetFileInfo(&shown);
    ZOLVTrayControlHooks().MainFormHiddenToTray = [] { return true; };
    struct HooksReset {
        ~HooksReset() { ZOLVTrayControlHooks() = TZOLVTrayControlHooks(); }
    } hooksReset;
    for (const FormRun& run : runs) {
        SCOPED_TRACE(run.screenshot);
        ShowRun(server, forms_.Scene(run.form), run);
    }

    // Pinned under the tray control, shown while the control's pin switch is on: the playing
    // file's cover, texts and seek bar.
    auto* tray = static_cast<TZOLVTrayControl*>(forms_.Scene(u"TrayControl"));
    TRUKScene* info = forms_.Scene(u"TrayInfo");
    ASSERT_TRUE(info);
    info->SetMasterForm(tray);
    tray->SetPinChildren(true);
    PumpAndPresent();
    const FormRun pinned{u"TrayInfo",
                         "builtin-skin-tray-information",
                         640,
                         530,
                         380,
                         58,
                         {{"body", 200, 54, 0x1B1E24, 3},
                          {"cover frame", 12, 24, 0x14171C, 3},
                          {"seek groove", 200, 45, 0x14171C, 6}}};
    std::string why;
    EXPECT_TRUE(XServer::WaitUntil([&] { return FormShows(server, pinned, why); }, 15000, PumpAndPresent))
        << why;
    EXPECT_EQ(info->BoundsRect(), TRect(640, 530, 1020, 588)) << "under the tray control, as wide";
    KeepScreenshot(server, pinned.screenshot, pinned.left - 4, pinned.top - 34, pinned.width + 8,
                   pinned.height + 38);
    tray->SetPinChildren(false);
}

// The light variant from the program folder's Skins/: the same forms in its light colours.
TEST_F(BuiltinSkinOnXServer, TheLightVariantShowsItsFormsInLightColours) {
    ZOLV_REQUIRE_XSERVER(server);
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    ASSERT_TRUE(LoadMasked(SkinVariant::Light));
    const FormRun runs[] = {
        {u"ZOLVMainForm",
         "light-skin-main",
         kLeft,
         kTop,
         kWidth,
         kHeight,
         {{"body between seek bar and transport", 250, 97, 0xF1F3F6, 4},
          {"body under the title", 250, 12, 0xF7F8FA, 4},
          {"play button face", 37, 109, 0xFFFFFF, 2},
          {"spectrum area", 300, 56, 0xFFFFFF, 2}}},
        {u"PlaylistFrame",
         "light-skin-playlist",
         200,
         300,
         380,
         200,
         {{"view", 200, 120, 0xEEF0F3, 3},
          {"active tab", 14, 33, 0xFFFFFF, 2},
          {"other tab", 126, 33, 0xE4E7EB, 3},
          {"active tab's accent line", 60, 49, 0x2F7CC0, 6},
          {"add button face", 11, 182, 0xFFFFFF, 2},
          {"playlist menu button face", 89, 182, 0xFFFFFF, 2}}},
    };
    for (const FormRun& run : runs) {
        SCOPED_TRACE(run.screenshot);
        ShowRun(server, forms_.Scene(run.form), run);
    }
}

// The main, playlist and equalizer windows of both variants at 1x and 2x: each shown alone at
// the same place, its regions (at twice the offsets at 2x) checked and its screenshot kept.
TEST_F(BuiltinSkinOnXServer, TheMainPlaylistAndEqualizerShowInBothVariantsAtBothScales) {
    ZOLV_REQUIRE_XSERVER(server);
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    const std::vector<Region> mainDark(std::begin(kMainRegions), std::end(kMainRegions));
    const std::vector<Region> mainLight = {{"body between seek bar and transport", 250, 97, 0xF1F3F6, 4},
                                           {"body under the title", 250, 12, 0xF7F8FA, 4},
                                           {"play button face", 37, 109, 0xFFFFFF, 2},
                                           {"spectrum area", 300, 56, 0xFFFFFF, 2}};
    const std::vector<Region> playlistLight = {{"view", 200, 120, 0xEEF0F3, 3},
                                               {"active tab", 14, 33, 0xFFFFFF, 2},
                                               {"other tab", 126, 33, 0xE4E7EB, 3},
                                               {"add button face", 11, 182, 0xFFFFFF, 2}};
    const std::vector<Region> equalizerDark = {{"body", 200, 30, 0x1B1E24, 3},
                                               {"curve panel", 200, 9, 0x14171C, 3},
                                               {"first band groove", 41, 60, 0x14171C, 6},
                                               {"on/off switch face", 11, 14, 0x2E333D, 3}};
    // On light the panel, grooves and faces are white on the pale body; the level is the accent
    // and the close sign the ink, so none of them is white on white.
    const std::vector<Region> equalizerLight = {{"body", 200, 30, 0xEEF0F3, 3},
                                                {"curve panel", 200, 9, 0xFFFFFF, 2},
                                                {"first band groove", 41, 60, 0xFFFFFF, 2},
                                                {"first band's level", 41, 100, 0x2F7CC0, 6},
                                                {"on/off switch face", 11, 14, 0xFFFFFF, 2},
                                                {"close button face", 360, 11, 0xFFFFFF, 2},
                                                {"close sign", 364, 14, 0x1F2430, 8}};
    for (SkinVariant variant : {SkinVariant::Dark, SkinVariant::Light}) {
        const bool light = variant == SkinVariant::Light;
        for (int scale : {1, 2}) {
            forms_.Clear();
            PumpAndPresent();
            ASSERT_TRUE(LoadMasked(variant, scale));
            const std::string suffix =
                std::string(light ? "-light" : "-dark") + "-" + std::to_string(scale) + "x";
            const struct {
                const char16_t* form;
                const char* name;
                int width, height;
                std::vector<Region> regions;
            } forms[] = {
                {u"ZOLVMainForm", "builtin-skin-pair-main", kWidth, kHeight, light ? mainLight : mainDark},
                {u"PlaylistFrame", "builtin-skin-pair-playlist", 380, 200,
                 light ? playlistLight : PlaylistRun().regions},
                {u"EqualizerFrame", "builtin-skin-pair-equalizer", 380, 150,
                 light ? equalizerLight : equalizerDark},
            };
            for (const auto& f : forms) {
                const std::string shot = f.name + suffix;
                SCOPED_TRACE(shot);
                FormRun run{f.form, shot.c_str(), 20, 20, f.width * scale, f.height * scale, {}};
                for (const Region& r : f.regions)
                    run.regions.push_back({r.what, r.x * scale, r.y * scale, r.rgb, r.tolerance});
                TRUKScene* scene = forms_.Scene(f.form);
                ShowRun(server, scene, run);
                if (scene) scene->SetVisible(false);
                PumpAndPresent();
            }
        }
    }
}

// As the player has it: the playlist owned by the main window, masked without a compositor.
TEST_F(BuiltinSkinOnXServer, ThePlaylistOwnedByTheMainWindowShowsMasked) {
    ZOLV_REQUIRE_XSERVER(server);
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    rukFormsHooks() = TRUKFormsHooks();
    rukFormsHooks().LayeredDrawing = [] { return false; };
    playlists_.emplace();
    Show(server);
    const FormRun run = PlaylistRun();
    TRUKScene* playlist = forms_.Scene(run.form);
    ASSERT_TRUE(playlist);
    playlist->SetMasterForm(main_);
    ASSERT_EQ(playlist->MasterForm(), main_);
    playlist->SetLeft(run.left);
    playlist->SetTop(run.top);
    playlist->SetVisible(true);
    PumpAndPresent();
    std::string why;
    EXPECT_TRUE(XServer::WaitUntil([&] { return FormShows(server, run, why); }, 15000, PumpAndPresent))
        << why;
    KeepScreenshot(server, "builtin-skin-playlist-owned", run.left - 4, run.top - 4, run.width + 8,
                   run.height + 8);
}

} // namespace builtinskintest

namespace builtinskintest {

struct MenuSession : MenuXScript {
    TVUXPopup* popup = nullptr;
    void Idle(TObject*, bool& done) {
        done = true;
        Turn(popup ? popup->PopupWindow() : nullptr);
    }
};

struct MenuRun {
    const char16_t* form;
    const char16_t* control;
    const char16_t* menu;
    const char* button; // xdotool's: "1" left, "3" right
    std::vector<const char16_t*> captions;
    const char* screenshot;
};

// The button clicked (xdotool) opens its menu at the pointer with its items drawn; a click on
// the last one runs it.
void OpenByClick(XServer* server, BuiltinSkinForms& forms, const MenuRun& run) {
    SCOPED_TRACE(run.screenshot);
    TRUKScene* scene = forms.Scene(run.form);
    TRUKControl* control = FindControl(scene->Layout(), run.control);
    auto* popup = rtl::As<TVUXPopup>(forms.Provider(run.menu));
    ASSERT_TRUE(control && popup);
    popup->Items()->Clear();
    int clicked = 0;
    std::function<void()> onClick = [&] { ++clicked; };
    struct Clicks {
        std::function<void()>* f;
        void Click(TObject*) { (*f)(); }
    } clicks{&onClick};
    for (const char16_t* caption : run.captions)
        TMenuItemHelper::AddItem(popup->Items(), caption, TNotifyEvent(&clicks, &Clicks::Click), 0);

    const TRect bounds = control->GetScreenRect();
    const int x = (bounds.Left + bounds.Right) / 2, y = (bounds.Top + bounds.Bottom) / 2;
    // Inside the form before, inside the menu once it shows.
    const std::uint32_t under = server->Pixel(x + 30, y + 8);
    MenuSession session;
    session.popup = popup;
    const TIdleEvent previousIdle = Application->OnIdle;
    Application->OnIdle = TIdleEvent(&session, &MenuSession::Idle);
    SetTimer(scene->Handle(), 1, 30, nullptr);
    TVUXCustomActionControl* last = nullptr;
    std::vector<std::string> shown;
    TPoint menuAt;
    session.Run(
        x, y,
        {[&] {
             TVUXMenuPopupWindow* window = popup->PopupWindow();
             if (!window || window->GetItemCount() != Integer(run.captions.size())) return false;
             if (server->Pixel(x + 30, y + 8) == under) return false;
             // Each row shows its caption: ink that is not the row's own colour.
             for (Integer i = 0; i < window->GetItemCount(); ++i) {
                 TVUXCustomActionControl* row = window->GetControl(i);
                 const TPoint o = row->ClientOrigin();
                 const std::vector<std::uint32_t> pixels =
                     server->Pixels(o.X, o.Y, row->Width(), row->Height());
                 if (std::count_if(pixels.begin(), pixels.end(),
                                   [&](std::uint32_t p) { return !Near(p, pixels.back(), 40); }) < 20)
                     return false;
             }
             menuAt = window->BoundsRect().TopLeft();
             for (Integer i = 0; i < window->GetItemCount(); ++i)
                 shown.push_back(U8(window->GetControl(i)->ActionClient()->Caption()));
             last = window->GetControl(window->GetItemCount() - 1);
             const TRect r = window->BoundsRect();
             KeepScreenshot(server, run.screenshot, r.Left - 40, r.Top - 30, r.Width() + 80, r.Height() + 60);
             const TPoint o = last->ClientOrigin();
             EXPECT_EQ(RunTool({"xdotool", "mousemove", std::to_string(o.X + 20),
                                std::to_string(o.Y + last->Height() / 2)}),
                       0);
             return true;
         },
         [&] { return last->Selected(); },
         [&] {
             EXPECT_EQ(RunTool({"xdotool", "click", "1"}), 0);
             return true;
         }},
        [&] {
            // Clicked once the scene has seen the pointer over the button.
            EXPECT_TRUE(
                XServer::WaitUntil([&] { return control->GetIsHotTracked(); }, 15000, PumpAndPresent));
            EXPECT_EQ(RunTool({"xdotool", "click", run.button}), 0);
            XServer::WaitUntil([&] { return clicked > 0; }, 30000, PumpAndPresent);
        },
        PumpAndPresent);
    KillTimer(scene->Handle(), 1);
    Application->OnIdle = previousIdle;
    EXPECT_LE(std::abs(menuAt.X - x), 2) << "the menu opens at the pointer";
    EXPECT_LE(std::abs(menuAt.Y - y), 2);
    std::vector<std::string> want;
    for (const char16_t* caption : run.captions)
        want.push_back(U8(caption));
    EXPECT_EQ(shown, want);
    EXPECT_EQ(clicked, 1) << "the last item ran once";
    popup->Items()->Clear();
}

// The playlist menu from its button in the playlist window's bar, the stop options from the
// stop button's right click (its left click stops).
TEST_F(BuiltinSkinOnXServer, TheMenuButtonsOpenTheirMenus) {
    ZOLV_REQUIRE_XSERVER(server);
    ZOLV_REQUIRE_TOOL("xdotool");
    zolv::testing::ScopedX11Backend backend(server->Display(), PumpAndPresent);
    ASSERT_TRUE(backend.Connected()) << backend.Why();
    rukFormsHooks() = TRUKFormsHooks();
    ScreenHelper()->EnumerateMonitors();
    playlists_.emplace();
    ASSERT_TRUE(forms_.Load());
    ShowRun(server, forms_.Scene(u"PlaylistFrame"), PlaylistRun());
    FormRun main{u"ZOLVMainForm", "builtin-skin-main-for-menus", kLeft, kTop - 140, kWidth, kHeight, {}};
    ShowRun(server, forms_.Scene(u"ZOLVMainForm"), main);
    const MenuRun runs[] = {
        {u"PlaylistFrame",
         u"PlsManBtn",
         u"pmManagePlaylist",
         "1",
         {u"New Playlist", u"Rename Playlist", u"Save Playlist", u"Playlists Manager"},
         "builtin-skin-playlist-menu"},
        {u"PlaylistFrame",
         u"MiscBtn",
         u"pmMisc",
         "1",
         {u"Select All", u"Export Track List"},
         "builtin-skin-playlist-misc-menu"},
        {u"ZOLVMainForm",
         u"StopBtn",
         u"pmStopOptions",
         "3",
         {u"Stop After Current Track"},
         "builtin-skin-stop-menu"},
    };
    for (const MenuRun& run : runs)
        OpenByClick(server, forms_, run);
}

} // namespace builtinskintest
