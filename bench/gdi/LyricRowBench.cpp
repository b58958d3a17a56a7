// What the lyrics windows draw: a desktop lyric row rendered once per line (its segments
// measured, the text outlined, filled with a gradient, made a cached bitmap), the frame that only
// draws cached rows (30 a second while a line is sung), and the colour-key view painted on an
// 8-bit DIB and copied to a 32-bit one.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times three drawing paths on in-memory DIBs. RenderRow draws the text into a Dib, wraps those
// same pixels in a GDI+ bitmap and returns a cached bitmap made for the target graphics, which the
// caller must delete. RenderDesktopRow times that whole call, while ComposeKaraokeFrame calls it
// twice before its loop and times only clearing, clipping and drawing. PaintColourKeyView uses
// plain GDI and leaves the conversion from 8 to 32 bits to BitBlt.
constexpr int kRowW = 900, kRowH = 80;
const char16_t kLine[] = u"Karaoke lines 卡拉永远 sung across the desktop";

struct Dib {
    HDC dc;
    HBITMAP bmp;
    void* bits = nullptr;
    Dib(int w, int h, int bpp, const RGBQUAD* table = nullptr, int count = 0) {
        // BITMAPINFO itself has room for one colour, so the header is laid over a buffer with
        // space for 256, the most an 8-bit DIB can use; count must not exceed that.
        std::vector<std::uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
        bi->bmiHeader = BITMAPINFOHEADER{};
        bi->bmiHeader.biWidth = w;
        // A negative height puts the top row first in bits, which lets RenderRow wrap the memory
        // with a positive stride.
        bi->bmiHeader.biHeight = -h;
        bi->bmiHeader.biBitCount = WORD(bpp);
        bi->bmiHeader.biClrUsed = DWORD(count);
        for (int i = 0; i < count; ++i)
            reinterpret_cast<RGBQUAD*>(bi->bmiColors)[i] = table[i];
        bmp = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bmp);
    }
    // The DC goes first, as the bitmap is still selected in it. bits points into the bitmap's
    // memory and is invalid afterwards.
    ~Dib() {
        DeleteDC(dc);
        DeleteObject(bmp);
    }
};

// One row image as the desktop line window renders it: outline pens, a winding outline and a
// vertical gradient fill.
GpCachedBitmap* RenderRow(Dib& row, GpGraphics* target) {
    GpGraphics* g = nullptr;
    GdipCreateFromHDC(row.dc, &g);
    GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    // The same row is drawn again on every pass of RenderDesktopRow; without the clear,
    // half-transparent edges would build up on the earlier text.
    GdipGraphicsClear(g, 0);
    GpFontFamily* family = nullptr;
    GdipGetGenericFontFamilyMonospace(&family);
    GpStringFormat* f = nullptr;
    GdipStringFormatGetGenericTypographic(&f);
    std::vector<CharacterRange> ranges;
    // One range per character for the first 32 of the line's 42; GDI+ takes at most 32 ranges in
    // one format.
    for (int i = 0; i < 32; ++i)
        ranges.push_back(CharacterRange{i, 1});
    GdipSetStringFormatMeasurableCharacterRanges(f, 32, ranges.data());
    GpFont* font = nullptr;
    GdipCreateFont(family, 50, FontStyleBold, UnitPixel, &font);
    std::vector<GpRegion*> regions(32);
    for (auto*& r : regions)
        GdipCreateRegion(&r);
    GpRectF big{0, 0, 100000, 100000};
    // The regions have to exist before this call fills them. They are deleted unread, since only
    // the cost of measuring matters here.
    GdipMeasureCharacterRanges(g, kLine, -1, font, &big, f, 32, regions.data());
    for (auto* r : regions)
        GdipDeleteRegion(r);
    GpPath* path = nullptr;
    GdipCreatePath(FillModeAlternate, &path);
    GpRectF at{0, 3, 0, 0};
    GdipAddPathString(path, kLine, -1, family, FontStyleBold, 50, &at, f);
    // Overlapping contours in an alternate-fill path would leave holes; the winding outline merges
    // them first.
    GdipWindingModeOutline(path, nullptr, FlatnessDefault);
    GpPen* pen = nullptr;
    GdipCreatePen1(0xB4000000, 2, UnitPixel, &pen);
    GdipSetPenLineJoin(pen, LineJoinRound);
    // Stroked before the fill: the 2-pixel pen straddles the edge, and the fill then covers its
    // inner half, leaving about one pixel of outline.
    GdipDrawPath(g, pen, path);
    GpRectF all{0, 0, REAL(kRowW), REAL(kRowH)};
    GpLineGradient* fill = nullptr;
    // The gradient spans the full row height, so green falls from 255 at the top to 64 at the
    // bottom, about 160 at y = 40.
    GdipCreateLineBrushFromRect(&all, 0xFFFFFF00, 0xFFFF4000, LinearGradientModeVertical, WrapModeTile,
                                &fill);
    GdipFillPath(g, fill, path);
    GpBitmap* wrapped = nullptr;
    // Wraps the row's memory without copying it, at a stride of 900 * 4 = 3600 bytes. The row must
    // therefore be a 32-bit Dib of kRowW by kRowH.
    GdipCreateBitmapFromScan0(kRowW, kRowH, kRowW * 4, PixelFormat32bppARGB, static_cast<BYTE*>(row.bits),
                              &wrapped);
    GpCachedBitmap* cached = nullptr;
    GdipCreateCachedBitmap(wrapped, target, &cached);
    GdipDisposeImage(wrapped);
    GdipDeleteBrush(fill);
    GdipDeletePen(pen);
    GdipDeletePath(path);
    GdipDeleteFont(font);
    GdipDeleteStringFormat(f);
    GdipDeleteFontFamily(family);
    GdipDeleteGraphics(g);
    return cached;
}

void RenderDesktopRow(benchmark::State& state) {
    Dib row(kRowW, kRowH, 32), back(kRowW + 100, 2 * kRowH, 32);
    GpGraphics* target = nullptr;
    GdipCreateFromHDC(back.dc, &target);
    for (auto _ : state) {
        GpCachedBitmap* c = RenderRow(row, target);
        GdipDeleteCachedBitmap(c);
    }
    GdipDeleteGraphics(target);
}
BENCHMARK(RenderDesktopRow)->Unit(benchmark::kMillisecond);

void ComposeKaraokeFrame(benchmark::State& state) {
    Dib grey(kRowW, kRowH, 32), lit(kRowW, kRowH, 32), back(kRowW + 100, 2 * kRowH, 32);
    GpGraphics* target = nullptr;
    GdipCreateFromHDC(back.dc, &target);
    GpCachedBitmap* g = RenderRow(grey, target);
    GpCachedBitmap* h = RenderRow(lit, target);
    int fill = 0;
    for (auto _ : state) {
        // The sung part from the highlight image, the rest from the grey one.
        fill = (fill + 7) % kRowW;
        GdipGraphicsClear(target, 0);
        // The two clips meet at 50 + fill. With fill = 7 the first row shows from x = 57 to 950
        // and the second up to 57, so no column is drawn twice.
        GdipSetClipRectI(target, 50 + fill, 0, kRowW - fill, kRowH, CombineModeReplace);
        GdipDrawCachedBitmap(target, g, 50, 0);
        GdipSetClipRectI(target, 0, 0, 50 + fill, kRowH, CombineModeReplace);
        GdipDrawCachedBitmap(target, h, 50, 0);
        // The clear at the start of the next pass obeys the clip, so a leftover one would keep
        // part of the old frame.
        GdipResetClip(target);
    }
    GdipDeleteCachedBitmap(g);
    GdipDeleteCachedBitmap(h);
    GdipDeleteGraphics(target);
}
BENCHMARK(ComposeKaraokeFrame)->Unit(benchmark::kMicrosecond);

void PaintColourKeyView(benchmark::State& state) {
    RGBQUAD table[11];
    // RGBQUAD holds blue, green, red in that order: entry 10 is blue 200, green 55, red 70.
    for (int i = 0; i < 11; ++i)
        table[i] = RGBQUAD{BYTE(i * 20), BYTE(255 - i * 20), BYTE(i * 7), 0};
    Dib view(1000, 300, 8, table, 11), window(1000, 300, 32);
    // Background and text colours are taken from the table itself, so each has an exact entry in
    // the 8-bit view.
    HBRUSH bg = CreateSolidBrush(RGB(table[0].rgbRed, table[0].rgbGreen, table[0].rgbBlue));
    LOGFONTW lf;
    lf.lfHeight = -28;
    HFONT font = CreateFontIndirectW(&lf);
    SelectObject(view.dc, font);
    SetBkMode(view.dc, TRANSPARENT);
    RECT all{0, 0, 1000, 300};
    for (auto _ : state) {
        FillRect(view.dc, &all, bg);
        for (int line = 0; line < 3; ++line) {
            SetTextColor(view.dc,
                         RGB(table[1 + line].rgbRed, table[1 + line].rgbGreen, table[1 + line].rgbBlue));
            // The array is 86 bytes with its terminator, so 86 / 2 - 1 = 42 characters are drawn.
            TextOutW(view.dc, 20, 40 + line * 80, kLine, int(sizeof kLine / 2 - 1));
        }
        BitBlt(window.dc, 0, 0, 1000, 300, view.dc, 0, 0, SRCCOPY);
    }
    DeleteObject(font);
    DeleteObject(bg);
}
BENCHMARK(PaintColourKeyView)->Unit(benchmark::kMillisecond);

} // namespace
