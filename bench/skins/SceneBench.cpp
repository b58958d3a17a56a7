// A skin form's scene of 300 components: 20 textured containers (a title band, a toolbar, side
// panels and nested client panels) holding 280 skinned controls. "Layout" lays the whole tree out
// again after a resize (constraints and bounds of every item, placement of every control);
// "Paint" paints it all into an 800 x 600 32-bit surface, backgrounds first, then the controls.

#include "platform/gdi/Gdi.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

constexpr int kContainers = 20;
constexpr int kControlsPerContainer = 14;

void FillImage(TVUXSkinImage& image, Integer width, Integer height, std::uint32_t rgb, Byte alpha) {
    image.InitializeBitmap(width, height);
    TRGBQuad px{};
    px.rgbBlue = Byte(rgb * alpha / 255);
    px.rgbGreen = Byte((rgb >> 8) * alpha / 255);
    px.rgbRed = Byte((rgb >> 16) * alpha / 255);
    px.rgbReserved = alpha;
    for (Integer i = 0; i < image.PixelCount(); ++i)
        image.Bits()[i] = px;
    image.Changed();
}

class Scene {
public:
    Scene() : layout_(std::make_unique<TRUKLayout>(nullptr)) {
        TRUKLayoutCustomItem* parent = layout_.get();
        for (int i = 0; i < kContainers; ++i) {
            auto* container = new TRUKLayoutContainer(nullptr);
            // Bands around a chain of nested client panels.
            const TRUKLayoutAlignment alignments[] = {laTop, laLeft, laRight, laBottom, laClient};
            const TRUKLayoutAlignment a = alignments[i % 5];
            container->SetAlignment(a);
            container->SetAutoSize(false);
            container->SetSizeMinimal(a == laLeft || a == laRight ? TSize(60, 0) : TSize(0, 40));
            container->SetAlignmentMargins(TRect(1, 1, 1, 1));
            FillImage(*container->Texture(), 16, 16, 0x203040 + i, 255);
            container->SetParent(parent);
            for (int j = 0; j < kControlsPerContainer; ++j) {
                auto* control = new TRUKControl(nullptr);
                FillImage(*control->Skin(), 12, 12, 0xC08020, j % 2 ? 255 : 160);
                control->PlaceInfo()->SetAnchors(j % 3 ? TAnchors{akLeft, akTop}
                                                       : TAnchors{akRight, akBottom});
                control->PlaceInfo()->SetMargins(TRect(2 + (j % 4) * 14, 2 + (j / 4) * 9, 2, 2));
                control->PlaceInfo()->SetSize(TSize(12, 12));
                control->SetParent(container);
            }
            if (a == laClient) parent = container;
        }
        layout_->Resize(TRect(0, 0, 800, 600));
    }
    TRUKLayout& Layout() { return *layout_; }

private:
    std::unique_ptr<TRUKLayout> layout_;
};

void BM_SceneLayout(benchmark::State& state) {
    Scene scene;
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        scene.Layout().Refresh();
        scene.Layout().Resize(TRect(0, 0, wide ? 820 : 800, wide ? 610 : 600));
    }
    state.counters["components"] = kContainers * (kControlsPerContainer + 1);
}
BENCHMARK(BM_SceneLayout)->Unit(benchmark::kMicrosecond);

void BM_ScenePaint(benchmark::State& state) {
    Scene scene;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 800;
    bi.bmiHeader.biHeight = -600;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (auto _ : state) {
        scene.Layout().Paint(dc);
        GdiFlush();
        benchmark::DoNotOptimize(bits);
    }
    // A paint that drew nothing would measure nothing.
    if ((static_cast<const std::uint32_t*>(bits)[300 * 800 + 400] & 0xFFFFFF) == 0)
        state.SkipWithError("the scene painted nothing");
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    state.counters["components"] = kContainers * (kControlsPerContainer + 1);
}
BENCHMARK(BM_ScenePaint)->Unit(benchmark::kMicrosecond);

} // namespace
