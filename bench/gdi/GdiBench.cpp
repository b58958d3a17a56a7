// AlphaBlend of a full-HD surface, DrawText of playlist lines with ellipsis, JPEG cover decode
// and resize.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Times three GDI and GDI+ drawing jobs in memory, with no window. The first two draw in a Layer,
// a top-down 32-bit DIB section selected into a memory DC of its own, so the same pixels are
// reached through px and through dc; the destructor deletes the DC first because the bitmap is
// still selected in it. The third works on GDI+ bitmaps and a memory stream instead. Each
// benchmark prepares its input before the timed loop.
struct Layer {
    HDC dc;
    HBITMAP bmp;
    std::uint32_t* px;
    Layer(int w, int h) {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        px = static_cast<std::uint32_t*>(bits);
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bmp);
    }
    ~Layer() {
        DeleteDC(dc);
        DeleteObject(bmp);
    }
};

void AlphaBlendFullHd(benchmark::State& state) {
    Layer src(1920, 1080), dst(1920, 1080);
    for (int i = 0; i < 1920 * 1080; ++i) {
        // AC_SRC_ALPHA expects premultiplied colour, so no channel may exceed its alpha. For i =
        // 100, 700 & 0xFF gives alpha 188, red 94 and blue 62, the pixel 0xBC5E003E.
        unsigned a = unsigned(i * 7) & 0xFF;
        src.px[i] = (a << 24) | ((a / 2) << 16) | (a / 3);
        dst.px[i] = 0xFF204060;
    }
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    for (auto _ : state)
        AlphaBlend(dst.dc, 0, 0, 1920, 1080, src.dc, 0, 0, 1920, 1080, bf);
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(AlphaBlendFullHd)->Unit(benchmark::kMillisecond);

void DrawTextPlaylist(benchmark::State& state) {
    Layer l(400, 24);
    HFONT f = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0,
                          u"Tahoma");
    SelectObject(l.dc, f);
    SetBkMode(l.dc, TRANSPARENT);
    std::vector<std::u16string> lines;
    for (int i = 0; i < 1000; ++i)
        lines.push_back(u"Artist number " + std::u16string(1, char16_t(u'A' + i % 26)) +
                        u" - A fairly long track title, part " + std::u16string(1, char16_t(u'0' + i % 10)) +
                        u" (remastered edition)");
    for (auto _ : state)
        for (const auto& s : lines) {
            RECT r{0, 0, 300, 24};
            DrawTextW(l.dc, s.data(), int(s.size()), &r,
                      DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        }
    state.SetItemsProcessed(state.iterations() * 1000);
    DeleteObject(f);
}
BENCHMARK(DrawTextPlaylist)->Unit(benchmark::kMillisecond);

void JpegCoverDecodeAndResize(benchmark::State& state) {
    GpBitmap* src = nullptr;
    GdipCreateBitmapFromScan0(1000, 1000, 0, PixelFormat32bppARGB, nullptr, &src);
    BitmapData d;
    GpRect all{0, 0, 1000, 1000};
    GdipBitmapLockBits(src, &all, ImageLockModeWrite, PixelFormat32bppARGB, &d);
    // Indexing by y * 1000 + x relies on a stride of 4000 bytes, the width times 4 with no
    // padding. Pixel (500, 999) gets red 127, green 255 and blue 19.
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1000; ++x)
            static_cast<std::uint32_t*>(d.Scan0)[y * 1000 + x] =
                0xFF000000u | ((x * 255 / 999) << 16) | ((y * 255 / 999) << 8) | ((x ^ y) & 0xFF);
    GdipBitmapUnlockBits(src, &d);
    gdi::MemoryGpStream jpeg;
    // Encoded once, after the unlock has given the pixels back to the bitmap, so the loop pays for
    // decoding only.
    GdipSaveImageToStream(src, &jpeg, &EncoderJpegClsid, nullptr);
    GdipDisposeImage(src);
    for (auto _ : state) {
        // A new stream for each pass; it is declared before img and outlives it, since GDI+ may
        // read from the stream until the image is disposed.
        gdi::MemoryGpStream in(jpeg.data);
        GpImage* img = nullptr;
        GdipLoadImageFromStream(&in, &img);
        GpBitmap* thumb = nullptr;
        GdipCreateBitmapFromScan0(300, 300, 0, PixelFormat32bppPARGB, nullptr, &thumb);
        GpGraphics* g = nullptr;
        GdipGetImageGraphicsContext(thumb, &g);
        GdipSetInterpolationMode(g, InterpolationModeHighQualityBicubic);
        GdipDrawImageRectRectI(g, img, 0, 0, 300, 300, 0, 0, 1000, 1000, UnitPixel, nullptr, nullptr,
                               nullptr);
        GdipDeleteGraphics(g);
        GdipDisposeImage(thumb);
        GdipDisposeImage(img);
    }
}
BENCHMARK(JpegCoverDecodeAndResize)->Unit(benchmark::kMillisecond);

} // namespace
