/*
 * Measures drawing a small two-frame skin picture with 8-pixel margins into an alpha layer:
 * stretched, tiled, and as a cross-fade between its frames. Each benchmark builds the picture and
 * the target before its loop, so only Draw is timed, and nothing here clears the target between
 * draws. Items are target pixels, which makes the rates comparable across sizes.
 */
#include "runtime/controls/VUX.SkinImage.h"

#include <benchmark/benchmark.h>

namespace {

// A two-frame 64 x 64 skin picture with soft edges (semi-transparent, so every draw blends).
void MakeImage(TVUXSkinImage& img) {
    TVUXBitmap b(128, 64);
    TRGBColors px(128 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            const int fx = x % 64;
            // Distance to the nearest border of the frame, not of the whole bitmap. Alpha climbs
            // from 64 at distance 0 to 232 at 7 and is capped at 255 from 8 on, so the soft rim is
            // as wide as the margins set below.
            const int edge = std::min({fx, 63 - fx, y, 63 - y});
            const Byte a = Byte(std::min(255, 64 + edge * 24));
            px[std::size_t(y * 128 + x)] = {Byte(x), Byte(y * 4), Byte(x < 64 ? 200 : 40), a};
        }
    acSetBitmapBits(b, px);
    img.LoadFromBitmap(b);
    img.SetFrameCount(2);
    img.SetMargins(TRect(8, 8, 8, 8));
}

void BM_NineZoneStretchTo800x600(benchmark::State& state) {
    TVUXSkinImage img;
    MakeImage(img);
    TVUXAlphaLayer target(800, 600);
    for (auto _ : state) {
        img.Draw(target.Handle(), target.GetClientRect(), 0, 255);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 800 * 600);
}
BENCHMARK(BM_NineZoneStretchTo800x600)->Unit(benchmark::kMillisecond);

void BM_NineZoneTileTo800x600(benchmark::State& state) {
    TVUXSkinImage img;
    MakeImage(img);
    img.SetStretchMode(mbsTile);
    TVUXAlphaLayer target(800, 600);
    for (auto _ : state) {
        img.Draw(target.Handle(), target.GetClientRect(), 0, 255);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 800 * 600);
}
BENCHMARK(BM_NineZoneTileTo800x600)->Unit(benchmark::kMillisecond);

// A button-sized cross-fade, as the fading animation paints it every step.
void BM_CrossFadeTwoFrames(benchmark::State& state) {
    const Integer side = Integer(state.range(0));
    TVUXSkinImage img;
    MakeImage(img);
    TVUXAlphaLayer target(side, side);
    Byte progress = 0;
    for (auto _ : state) {
        img.Draw(target.Handle(), target.GetClientRect(), 0, 1, progress);
        // The Byte wraps on purpose: after 252 comes 259 - 256 = 3, and as 7 is odd all 256 values
        // occur before one repeats.
        progress = Byte(progress + 7);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_CrossFadeTwoFrames)->Arg(64)->Arg(800)->Unit(benchmark::kMicrosecond);

} // namespace
