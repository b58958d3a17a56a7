// Drawing through the flat imaging interface: fills with alpha, compositing, gradients, curves,
// images with a colour matrix, DC targets with their origin, text; and the text screenshot.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"
#include "platform/gdi/tests/TestDib.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using zolv::gditest::Dib;

namespace {

// Owns a bitmap together with a graphics object that draws into it, so tests can draw through g
// and read back through At or Raw. Both are raw handles released by the destructor, so an instance
// must not be copied.
struct Bitmap {
    GpBitmap* bmp = nullptr;
    GpGraphics* g = nullptr;
    // A null pixel pointer with stride 0 leaves the allocation to the library. The checks are
    // EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow.
    Bitmap(int w, int h, PixelFormat f = PixelFormat32bppPARGB) {
        EXPECT_EQ(GdipCreateBitmapFromScan0(w, h, 0, f, nullptr, &bmp), Ok);
        EXPECT_EQ(GdipGetImageGraphicsContext(bmp, &g), Ok);
    }
    // The graphics object draws into the bitmap, so it goes first.
    ~Bitmap() {
        GdipDeleteGraphics(g);
        GdipDisposeImage(bmp);
    }
    // Gives the colour with straight alpha, even when the bitmap stores it premultiplied:
    // half-transparent red reads as red 0xFF, not 0x80. A failed read gives 0, the same as a
    // transparent pixel.
    ARGB At(int x, int y) {
        ARGB c = 0;
        GdipBitmapGetPixel(bmp, x, y, &c);
        return c;
    }
    // Gives the premultiplied value by locking a one-pixel rectangle, so Scan0 points straight at
    // that pixel. The value is taken before the unlock, after which Scan0 may no longer be used.
    std::uint32_t Raw(int x, int y) {
        BitmapData d;
        GpRect r{x, y, 1, 1};
        GdipBitmapLockBits(bmp, &r, ImageLockModeRead, PixelFormat32bppPARGB, &d);
        std::uint32_t v = *static_cast<std::uint32_t*>(d.Scan0);
        GdipBitmapUnlockBits(bmp, &d);
        return v;
    }
};

} // namespace

TEST(GdiPlusDraw, StartupIsCounted) {
    GdiplusStartupInput in;
    ULONG_PTR token = 0;
    EXPECT_EQ(GdiplusStartup(&token, &in, nullptr), Ok);
    // An unsupported version is refused even though the library is already running. Only the
    // successful start is matched by a shutdown.
    in.GdiplusVersion = 9;
    EXPECT_EQ(GdiplusStartup(&token, &in, nullptr), UnsupportedGdiplusVersion);
    GdiplusShutdown(token);
}

TEST(GdiPlusDraw, FillsBlendPremultipliedAndSourceCopyClears) {
    Bitmap b(8, 8);
    GpSolidFill* red = nullptr;
    GdipCreateSolidFill(0x80FF0000, &red);
    ASSERT_EQ(GdipFillRectangleI(b.g, red, 2, 2, 4, 4), Ok);
    EXPECT_EQ(b.Raw(2, 2), 0x80800000u); // premultiplied: red 255 at alpha 128
    EXPECT_EQ(b.Raw(5, 5), 0x80800000u);
    EXPECT_EQ(b.Raw(6, 6), 0u);
    EXPECT_EQ(b.Raw(1, 1), 0u);
    // The second pass adds 128 to the 128 already there weighted by 127 / 255, about 64, giving
    // 192 or 0xC0.
    GdipFillRectangleI(b.g, red, 2, 2, 4, 4); // again, source over: alpha adds up
    EXPECT_EQ(b.Raw(3, 3) >> 24, 0xC0u);
    GpSolidFill* none = nullptr;
    GdipCreateSolidFill(0, &none);
    // With source over, a fully transparent brush would change nothing. Source copy writes its
    // zero straight into the pixels, so (3, 3) is cleared while (4, 4), just outside the fill,
    // keeps its alpha.
    GdipSetCompositingMode(b.g, CompositingModeSourceCopy);
    GdipFillRectangleI(b.g, none, 0, 0, 4, 4);
    EXPECT_EQ(b.Raw(3, 3), 0u);
    EXPECT_EQ(b.Raw(4, 4) >> 24, 0xC0u);
    GdipDeleteBrush(red);
    GdipDeleteBrush(none);
}

TEST(GdiPlusDraw, DcTargetsKeepTheirOriginAndClip) {
    Dib d(20, 20);
    // Origin and clip are set before the graphics object is made, since the test is about what it
    // takes over from the DC. Pixel (5, 5) lies inside the fill but outside the clip.
    SetWindowOrgEx(d.dc, 5, 5, nullptr);
    IntersectClipRect(d.dc, 5, 5, 10, 10);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(d.dc, &g), Ok);
    GpSolidFill* white = nullptr;
    GdipCreateSolidFill(0xFFFFFFFF, &white);
    GdipFillRectangleI(g, white, 5, 5, 10, 10); // logical 5..15 is device 0..10, clipped to 0..5
    EXPECT_EQ(d.At(0, 0), 0xFFFFFFFFu);         // alpha written, unlike GDI fills
    EXPECT_EQ(d.At(4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(d.At(5, 5), 0u);
    GdipDeleteBrush(white);
    GdipDeleteGraphics(g);
}

TEST(GdiPlusDraw, GradientsRunAcrossTheirRectangle) {
    Bitmap b(12, 3);
    // The gradient runs from -1 to 13, one pixel beyond the bitmap on both sides, so the tiled
    // repeat never shows at the edges.
    GpRectF r{-1, -1, 14, 5};
    GpLineGradient* br = nullptr;
    ASSERT_EQ(GdipCreateLineBrushFromRect(&r, 0xFF000000, 0xFFFFFFFF, LinearGradientModeHorizontal,
                                          WrapModeTile, &br),
              Ok);
    GdipFillRectangleI(b.g, br, 0, 0, 12, 3);
    // Column 6 is 7 / 14 of the way across, about 128. Column 0 comes to 18 or 27, and column 11
    // to 219 or 228, depending on whether the pixel's edge or centre is sampled; the limits accept
    // either.
    ARGB left = b.At(0, 1), mid = b.At(6, 1), right = b.At(11, 1);
    EXPECT_LT(left & 0xFF, 40u);
    EXPECT_GT(right & 0xFF, 215u);
    EXPECT_NEAR(int(mid & 0xFF), 128, 24);
    EXPECT_EQ(mid >> 24, 0xFFu);
    GdipDeleteBrush(br);
}

// A cardinal spline goes through its control points whatever the tension, so each one must be
// fully opaque under the pen. Pixel (20, 3) lies level with the two peaks and above the dip
// between them, so ink there would mean that the peaks had been joined directly.
TEST(GdiPlusDraw, CardinalCurvePassesThroughItsPoints) {
    Bitmap b(40, 20);
    GpPen* pen = nullptr;
    GdipCreatePen1(0xFF0000FF, 1, UnitPixel, &pen);
    GpPoint pts[] = {{2, 15}, {10, 3}, {20, 15}, {30, 3}, {37, 15}};
    ASSERT_EQ(GdipDrawCurve2I(b.g, pen, pts, 5, 0.3f), Ok);
    for (const GpPoint& p : pts)
        EXPECT_EQ(b.At(p.X, p.Y) >> 24, 0xFFu) << p.X;
    EXPECT_EQ(b.At(20, 3), 0u);
    GdipDeletePen(pen);
}

TEST(GdiPlusDraw, ImagesDrawWithAlphaMatrixAndNearestScaling) {
    Bitmap src(2, 2), dst(4, 4);
    GdipBitmapSetPixel(src.bmp, 0, 0, 0xFFFF0000);
    GdipBitmapSetPixel(src.bmp, 1, 0, 0xFF00FF00);
    GdipBitmapSetPixel(src.bmp, 0, 1, 0xFF0000FF);
    GdipBitmapSetPixel(src.bmp, 1, 1, 0xFFFFFFFF);
    // Nearest neighbour keeps the four colours unmixed: each source pixel becomes a 2 by 2 block,
    // so (1, 1) still shows source (0, 0) and (2, 1) shows (1, 0).
    GdipSetInterpolationMode(dst.g, InterpolationModeNearestNeighbor);
    ASSERT_EQ(
        GdipDrawImageRectRectI(dst.g, src.bmp, 0, 0, 4, 4, 0, 0, 2, 2, UnitPixel, nullptr, nullptr, nullptr),
        Ok);
    EXPECT_EQ(dst.At(1, 1), 0xFFFF0000u);
    EXPECT_EQ(dst.At(2, 1), 0xFF00FF00u);
    EXPECT_EQ(dst.At(3, 3), 0xFFFFFFFFu);

    GpImageAttributes* attrs = nullptr;
    GdipCreateImageAttributes(&attrs);
    // The matrix must start as the identity, because an all-zero one would wipe out every channel.
    // Entry [3][3] scales alpha, here by half.
    ColorMatrix m{};
    for (int i = 0; i < 5; ++i)
        m.m[i][i] = 1;
    m.m[3][3] = 0.5f;
    GdipSetImageAttributesColorMatrix(attrs, ColorAdjustTypeBitmap, 1, &m, nullptr, ColorMatrixFlagsDefault);
    Bitmap half(2, 2);
    GdipDrawImageRectRectI(half.g, src.bmp, 0, 0, 2, 2, 0, 0, 2, 2, UnitPixel, attrs, nullptr, nullptr);
    // 255 * 0.5 is 127.5, so either rounding is accepted. The colour must still read as full red,
    // since only alpha was scaled.
    EXPECT_NEAR(int(half.At(0, 0) >> 24), 128, 1);
    EXPECT_EQ(half.At(0, 0) & 0xFFFFFF, 0xFF0000u);
    GdipDisposeImageAttributes(attrs);
}

TEST(GdiPlusDraw, BitmapsConvertToAndFromGdiBitmaps) {
    Bitmap src(3, 2, PixelFormat32bppARGB);
    GdipBitmapSetPixel(src.bmp, 0, 0, 0x80FF0000);
    GdipBitmapSetPixel(src.bmp, 2, 1, 0xFF00FF00);
    HBITMAP hb = nullptr;
    ASSERT_EQ(GdipCreateHBITMAPFromBitmap(src.bmp, &hb, 0), Ok);
    DIBSECTION ds{};
    GetObject(hb, sizeof ds, &ds);
    // Rows are read from the top: index 0 holds source pixel (0, 0), where 255 * 128 / 255 gives
    // red 0x80.
    auto* px = static_cast<std::uint32_t*>(ds.dsBm.bmBits);
    EXPECT_EQ(px[0], 0x80800000u); // premultiplied over a transparent background
    GpBitmap* back = nullptr;
    // The way back is checked on an opaque pixel, whose value is the same premultiplied or
    // straight.
    ASSERT_EQ(GdipCreateBitmapFromHBITMAP(hb, nullptr, &back), Ok);
    ARGB c = 0;
    GdipBitmapGetPixel(back, 2, 1, &c);
    EXPECT_EQ(c, 0xFF00FF00u);
    GdipDisposeImage(back);
    DeleteObject(hb);
    GpImage* clone = nullptr;
    // The clone keeps straight alpha, so the half-transparent red comes back exactly and not in
    // its premultiplied form.
    ASSERT_EQ(GdipCloneImage(src.bmp, &clone), Ok);
    GdipBitmapGetPixel(clone, 0, 0, &c);
    EXPECT_EQ(c, 0x80FF0000u);
    GdipDisposeImage(clone);
}

TEST(GdiPlusDraw, StringsMeasureAndDrawInsideTheirBox) {
    Bitmap b(120, 30);
    GpFontFamily* fam = nullptr;
    ASSERT_EQ(GdipCreateFontFamilyFromName(u"Tahoma", nullptr, &fam), Ok);
    GpFontFamily* missing = nullptr;
    EXPECT_EQ(GdipCreateFontFamilyFromName(u"No Such Face Anywhere", nullptr, &missing), FontFamilyNotFound);
    GpFont* font = nullptr;
    ASSERT_EQ(GdipCreateFont(fam, 14, FontStyleRegular, UnitPixel, &font), Ok);
    // An empty layout rectangle sets no limit on the text, and a length of -1 means that the
    // string ends at its null.
    GpRectF layout{0, 0, 0, 0}, box{};
    ASSERT_EQ(GdipMeasureString(b.g, u"Karaoke", -1, font, &layout, nullptr, &box, nullptr, nullptr), Ok);
    EXPECT_GT(box.Width, 40);
    EXPECT_GT(box.Height, 12);
    GpStringFormat* fmt = nullptr;
    GdipCreateStringFormat(StringFormatFlagsNoWrap, 0, &fmt);
    GdipSetStringFormatAlign(fmt, StringAlignmentFar);
    GdipSetStringFormatLineAlign(fmt, StringAlignmentCenter);
    GpSolidFill* br = nullptr;
    GdipCreateSolidFill(0xFF000000, &br);
    GdipSetTextRenderingHint(b.g, TextRenderingHintAntiAlias);
    GpRectF r{0, 0, 120, 30};
    ASSERT_EQ(GdipDrawString(b.g, u"Karaoke", -1, font, &r, fmt, br), Ok);
    int inkLeft = 120, inkRight = 0;
    // The bitmap starts fully transparent, so any pixel with alpha counts as ink, faint
    // antialiased edges included.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            if (b.At(x, y) >> 24) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
    EXPECT_GT(inkLeft, 40); // far alignment: pushed to the right
    EXPECT_LT(inkRight, 120);
    GdipDeleteBrush(br);
    GdipDeleteStringFormat(fmt);
    GdipDeleteFont(font);
    GdipDeleteFontFamily(fam);
}

// A line of Latin, Cyrillic and Chinese text drawn with DrawText and kept as a PNG; each script
// must leave glyphs in its own part of the line.
TEST(GdiPlusDraw, TextScreenshotCoversEveryScript) {
    const std::u16string parts[] = {u"Playlist ", u"\u041F\u043B\u0435\u0439\u043B\u0438\u0441\u0442 ",
                                    u"\u64AD\u653E\u5217\u8868"};
    Dib d(420, 40);
    // A white ground lets ink be counted as any pixel whose colour is not white. The count masks
    // off the top byte because GDI text changes alpha too.
    d.Fill(0xFFFFFFFF);
    // A negative height asks for a character height of 20 pixels, where a positive one would set
    // the height of the whole cell.
    HFONT font = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0,
                             u"Tahoma");
    SelectObject(d.dc, font);
    SetBkMode(d.dc, TRANSPARENT);
    SetTextColor(d.dc, RGB(0, 0, 0));
    int x = 8;
    std::vector<std::pair<int, int>> spans;
    // Each part is measured first, and its width sets both the drawing rectangle and the start of
    // the next part. The spans therefore touch without overlapping.
    for (const auto& p : parts) {
        SIZE sz{};
        GetTextExtentPoint32W(d.dc, p.data(), int(p.size()), &sz);
        RECT r{x, 8, x + sz.cx, 38};
        DrawTextW(d.dc, p.data(), int(p.size()), &r, DT_SINGLELINE | DT_NOPREFIX);
        spans.push_back({x, x + sz.cx});
        x += sz.cx;
    }
    // Ink is counted span by span, so a script that draws nothing cannot be hidden by the others.
    for (auto [a, b] : spans) {
        int ink = 0;
        for (int yy = 0; yy < 40; ++yy)
            for (int xx = a; xx < b; ++xx)
                if ((d.At(xx, yy) & 0xFFFFFF) != 0xFFFFFF) ++ink;
        EXPECT_GT(ink, 20) << a;
    }
    for (int i = 0; i < d.w * d.h; ++i)
        d.px[i] |= 0xFF000000u; // GDI text left alpha 0: make the picture opaque for saving
    // The bitmap is laid over the pixels of d without copying them, so d has to outlive it; it is
    // disposed of before the test ends.
    GpBitmap* shot = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(d.w, d.h, d.w * 4, PixelFormat32bppRGB, reinterpret_cast<BYTE*>(d.px),
                                        &shot),
              Ok);
    std::filesystem::path out = zolv::testing::MakeTempDir("shot") / "text.png";
    EXPECT_EQ(GdipSaveImageToFile(shot, out.u16string().c_str(), &EncoderPngClsid, nullptr), Ok);
    EXPECT_GT(std::filesystem::file_size(out), 200u);
    // The picture is copied out of the temporary directory only when this variable names a
    // destination, and an earlier copy there is replaced.
    if (const char* keep = std::getenv("ZOLV_KEEP_SCREENSHOT"))
        std::filesystem::copy_file(out, keep, std::filesystem::copy_options::overwrite_existing);
    GdipDisposeImage(shot);
    // The stock font takes the place of the created one, so that it is no longer selected when
    // deleted.
    SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(GdiPlusDraw, LocksInAnotherFormatWriteBackWhereTheyWereTaken) {
    Bitmap b(6, 5, PixelFormat32bppARGB);
    GdipBitmapSetPixel(b.bmp, 4, 3, 0x80FF0000);
    // The lock covers x 3..6 and y 2..5, up to the right and bottom edges. Bitmap pixel (4, 3) is
    // therefore row 1, column 1 of the locked data.
    GpRect r{3, 2, 3, 3};
    BitmapData d;
    // Read is needed along with write: the buffer is first filled with the present pixels, so
    // those the test leaves alone go back unchanged.
    ASSERT_EQ(
        GdipBitmapLockBits(b.bmp, &r, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppPARGB, &d), Ok);
    // The stride is in bytes, so it is added to a byte pointer before the cast to whole pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(d.Scan0) + d.Stride);
    EXPECT_EQ(row[1], 0x80800000u); // premultiplied in the lock's own buffer
    row[1] = 0xFF00FF00u;
    // This is bitmap pixel (5, 3). Unlocking divides the alpha out again: red 0x40 at alpha 0x40
    // becomes 0xFF, stored as 0x40FF0000.
    row[2] = 0x40400000u;
    ASSERT_EQ(GdipBitmapUnlockBits(b.bmp, &d), Ok);
    EXPECT_EQ(b.At(4, 3), 0xFF00FF00u);
    EXPECT_EQ(b.At(5, 3), 0x40FF0000u);
    EXPECT_EQ(b.At(3, 2), 0u);
}
