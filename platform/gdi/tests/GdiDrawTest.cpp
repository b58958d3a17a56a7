// Device contexts, bitmaps, transfers, blending, fills and clipping, checked pixel by pixel.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiSurface.h"
#include "platform/gdi/tests/TestDib.h"

#include <gtest/gtest.h>

#include <vector>

using zolv::gditest::Dib;

// The brush colour is laid down with a zero top byte, so a fill turns an opaque pixel into one
// with alpha 0, while SRCCOPY moves all 32 bits. Code that later blends a surface painted by fills
// has to allow for this.
TEST(GdiDraw, FillsWriteColourWithAlphaZeroAndCopiesKeepAlpha) {
    Dib d(4, 4);
    d.Fill(0xFF123456);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT r{1, 1, 3, 3};
    // FillRect takes the brush as an argument. It is never selected into the DC, so it can be
    // deleted at the end without putting an old brush back.
    ASSERT_TRUE(FillRect(d.dc, &r, red));
    EXPECT_EQ(d.At(1, 1), 0x00FF0000u); // blue, green, red in memory; alpha byte 0
    EXPECT_EQ(d.At(2, 2), 0x00FF0000u);
    EXPECT_EQ(d.At(3, 3), 0xFF123456u); // right and bottom edges are outside
    EXPECT_EQ(d.At(0, 0), 0xFF123456u);

    // The copied value has alpha 0x80, which differs from both the 0xFF background and the 0x00
    // left by the fill, so the check shows that alpha came from the source.
    Dib e(4, 4);
    e.Fill(0x80102030);
    ASSERT_TRUE(BitBlt(d.dc, 0, 0, 2, 2, e.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(d.At(1, 1), 0x80102030u);
    // BLACKNESS needs no brush and clears the alpha byte as well: 0x80102030 becomes 0, not
    // 0x80000000.
    ASSERT_TRUE(PatBlt(d.dc, 0, 0, 1, 1, BLACKNESS));
    EXPECT_EQ(d.At(0, 0), 0u);
    DeleteObject(red);
}

// Each operation acts on the whole 32-bit pixel, alpha byte included. MERGEPAINT, for example, is
// NOT source OR destination: 0x0F0F0F0F inverts to 0xF0F0F0F0, and OR with 1 gives 0xF0F0F0F1.
TEST(GdiDraw, RasterOperationsWorkBitwise) {
    struct Case {
        DWORD rop;
        std::uint32_t src, dst, expect;
    } cases[] = {
        {SRCCOPY, 0x11223344, 0xAABBCCDD, 0x11223344}, {SRCINVERT, 0x0F0F0F0F, 0xFF00FF00, 0xF00FF00F},
        {SRCAND, 0x0F0F0F0F, 0xFF00FF00, 0x0F000F00},  {SRCPAINT, 0x0F0F0F0F, 0xFF00FF00, 0xFF0FFF0F},
        {NOTSRCCOPY, 0x0F0F0F0F, 0, 0xF0F0F0F0},       {MERGEPAINT, 0x0F0F0F0F, 0x00000001, 0xF0F0F0F1},
        {DSTINVERT, 0, 0x12345678, 0xEDCBA987},
    };
    for (const auto& c : cases) {
        Dib s(1, 1), d(1, 1);
        s.At(0, 0) = c.src;
        d.At(0, 0) = c.dst;
        ASSERT_TRUE(BitBlt(d.dc, 0, 0, 1, 1, s.dc, 0, 0, c.rop));
        EXPECT_EQ(d.At(0, 0), c.expect) << std::hex << c.rop;
    }
}

// Premultiplied source over: result = source + destination * (255 - source alpha) / 255. For
// 0x80000080 over 0xFF00FF00, the remaining weight is 127, so green becomes 0x7F, blue stays 0x80
// and alpha is 128 + 127 = 0xFF. A constant alpha of 128 first scales 0xFF0000FF to 0x80000080,
// hence the same result. Without AC_SRC_ALPHA the source alpha is plain data: 0 mixed with 255 at
// 128 gives 0x7F.
TEST(GdiDraw, AlphaBlendTable) {
    struct Case {
        std::uint32_t src, dst;
        BYTE constant, format;
        std::uint32_t expect;
    } cases[] = {
        // Per-pixel premultiplied alpha.
        {0xFF0000FF, 0xFF00FF00, 255, AC_SRC_ALPHA, 0xFF0000FF}, // opaque source replaces
        {0x00000000, 0xFF00FF00, 255, AC_SRC_ALPHA, 0xFF00FF00}, // transparent source keeps
        {0x80000080, 0xFF00FF00, 255, AC_SRC_ALPHA, 0xFF007F80}, // half red-blue over green
        {0x80000080, 0x00000000, 255, AC_SRC_ALPHA, 0x80000080}, // over transparent: the source
        {0xFF0000FF, 0xFF00FF00, 128, AC_SRC_ALPHA, 0xFF007F80}, // constant alpha scales the source
        // Constant alpha only: every channel, alpha too, mixed.
        {0x00FFFFFF, 0xFF000000, 128, 0, 0x7F808080},
        {0xFF0000FF, 0xFF00FF00, 0, 0, 0xFF00FF00},
    };
    for (const auto& c : cases) {
        Dib s(1, 1), d(1, 1);
        s.At(0, 0) = c.src;
        d.At(0, 0) = c.dst;
        BLENDFUNCTION bf{AC_SRC_OVER, 0, c.constant, c.format};
        ASSERT_TRUE(AlphaBlend(d.dc, 0, 0, 1, 1, s.dc, 0, 0, 1, 1, bf));
        EXPECT_EQ(d.At(0, 0), c.expect)
            << std::hex << c.src << " over " << c.dst << " ca " << int(c.constant);
    }
}

// The source rectangle must lie within its surface and may not be mirrored: columns 1 to 4 run
// past a width of 4, and a width of -4 is refused. The destination is free to overhang and is
// simply cut.
TEST(GdiDraw, AlphaBlendRejectsSourceOutsideItsSurface) {
    Dib s(4, 4), d(4, 4);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    EXPECT_FALSE(AlphaBlend(d.dc, 0, 0, 4, 4, s.dc, 1, 0, 4, 4, bf));
    EXPECT_FALSE(AlphaBlend(d.dc, 0, 0, 4, 4, s.dc, 0, 0, -4, 4, bf));
    EXPECT_TRUE(AlphaBlend(d.dc, 0, 0, 8, 8, s.dc, 0, 0, 4, 4, bf)); // stretched, cut by the surface
}

TEST(GdiDraw, StretchBltMirrorsAndScales) {
    Dib s(2, 1), d(4, 1);
    s.At(0, 0) = 0x01;
    s.At(1, 0) = 0x02;
    ASSERT_TRUE(StretchBlt(d.dc, 0, 0, 4, 1, s.dc, 0, 0, 2, 1, SRCCOPY));
    // Braces around two pointers pick the iterator-pair constructor, as a pointer does not convert
    // to uint32_t, so this compares the four pixels of the row.
    EXPECT_EQ((std::vector<std::uint32_t>{d.px, d.px + 4}), (std::vector<std::uint32_t>{1, 1, 2, 2}));
    // A negative width runs leftwards from x = 3, over pixels 3, 2, 1, 0. The first source pixel
    // fills 3 and 2, the second fills 1 and 0.
    ASSERT_TRUE(StretchBlt(d.dc, 3, 0, -4, 1, s.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ((std::vector<std::uint32_t>{d.px, d.px + 4}), (std::vector<std::uint32_t>{2, 2, 1, 1}));
}

// A stretch far larger than the surface (a skin picture's margins from a hostile file) costs only
// its visible part: every stretching transfer samples for what shows, with the same pixels there.
TEST(GdiDraw, StretchesMuchLargerThanTheSurfaceDrawTheirVisiblePart) {
    Dib s(2, 1);
    s.At(0, 0) = 0xFF000001;
    s.At(1, 0) = 0xFF000002;
    const std::vector<std::uint32_t> expect{0xFF000001, 0xFF000001, 0xFF000002, 0xFF000002};
    // The stretch covers -49998 to 50001 and its midpoint is -49998 + 50000 = 2, so the join
    // between the two source pixels falls in the middle of the four visible ones. An error of one
    // pixel in the sampling shows up in the result.
    const int x = -49998, w = 100000, h = 1 << 20;
    {
        Dib d(4, 1);
        ASSERT_TRUE(StretchBlt(d.dc, x, 0, w, h, s.dc, 0, 0, 2, 1, SRCCOPY));
        EXPECT_EQ((std::vector<std::uint32_t>{d.px, d.px + 4}), expect);
        // Mirrored, and wholly outside the clip: nothing drawn.
        ASSERT_TRUE(StretchBlt(d.dc, x + w - 1, 0, -w, h, s.dc, 0, 0, 2, 1, SRCCOPY));
        EXPECT_EQ((std::vector<std::uint32_t>{d.px, d.px + 4}),
                  (std::vector<std::uint32_t>{expect.rbegin(), expect.rend()}));
        // An empty clip leaves no pixel to draw, yet the call still has to report success.
        IntersectClipRect(d.dc, 0, 0, 0, 0);
        ASSERT_TRUE(StretchBlt(d.dc, x, 0, w, h, s.dc, 1, 0, 1, 1, SRCCOPY));
        EXPECT_EQ(d.At(0, 0), expect.back());
    }
    {
        // A fresh surface is used for each kind of transfer, so pixels or clipping left by the
        // previous one cannot affect the result.
        Dib d(4, 1);
        BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        ASSERT_TRUE(AlphaBlend(d.dc, x, 0, w, h, s.dc, 0, 0, 2, 1, bf));
        EXPECT_EQ((std::vector<std::uint32_t>{d.px, d.px + 4}), expect);
    }
    {
        Dib d(4, 1);
        // The key colour matches the first source pixel by its colour bytes alone, ignoring its
        // alpha of 0xFF. Pixels 0 and 1 are skipped and keep their zero; the others are copied
        // with their alpha.
        ASSERT_TRUE(TransparentBlt(d.dc, x, 0, w, h, s.dc, 0, 0, 2, 1, RGB(0, 0, 1)));
        EXPECT_EQ((std::vector<std::uint32_t>{d.px, d.px + 4}),
                  (std::vector<std::uint32_t>{0, 0, 0xFF000002, 0xFF000002}));
    }
}

TEST(GdiDraw, WindowOriginAndClippingWorkInLogicalUnits) {
    Dib d(20, 20);
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    POINT old{};
    // From here logical (10, 10) is device (0, 0). Calls on the DC take logical values, while d.At
    // reads device pixels, so 10 has to be subtracted between the two.
    SetWindowOrgEx(d.dc, 10, 10, &old);
    EXPECT_EQ(old.x, 0);
    // Clip in logical units: device 2..8 in x and y.
    EXPECT_EQ(IntersectClipRect(d.dc, 12, 12, 18, 18), SIMPLEREGION);
    // The hole is device 4..6. With it cut out, the clip is no longer one rectangle, which is what
    // COMPLEXREGION reports; the box below is still the outer 12..18.
    EXPECT_EQ(ExcludeClipRect(d.dc, 14, 14, 16, 16), COMPLEXREGION);
    RECT box{};
    EXPECT_EQ(GetClipBox(d.dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 12);
    EXPECT_EQ(box.bottom, 18);
    RECT all{0, 0, 40, 40};
    FillRect(d.dc, &all, white);
    EXPECT_EQ(d.At(2, 2), 0x00FFFFFFu);
    EXPECT_EQ(d.At(7, 7), 0x00FFFFFFu);
    EXPECT_EQ(d.At(8, 8), 0u);
    EXPECT_EQ(d.At(1, 1), 0u);
    EXPECT_EQ(d.At(4, 4), 0u); // excluded
    // The first rectangle is exactly the hole. The second begins at 13, so a one-pixel strip of it
    // lies in the visible ring, and any overlap is enough.
    RECT inHole{14, 14, 16, 16}, edge{13, 13, 15, 15};
    EXPECT_FALSE(RectVisible(d.dc, &inHole));
    EXPECT_TRUE(RectVisible(d.dc, &edge));

    // The clip region comes back in device coordinates.
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    // The region handle must already exist, since the call fills it instead of creating one. A
    // return of 1 means that the DC has a clip, 0 that it has none.
    EXPECT_EQ(GetClipRgn(d.dc, rgn), 1);
    RECT rb{};
    GetRgnBox(rgn, &rb);
    EXPECT_EQ(rb.left, 2);
    EXPECT_EQ(rb.right, 8);
    DeleteObject(rgn);
}

// State is changed after the save in four ways: origin, clip, brush and text colour. Restoring has
// to undo them all, including going back to having no clip region at all.
TEST(GdiDraw, SaveAndRestoreBringBackClipOriginAndObjects) {
    Dib d(10, 10);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ oldBrush = SelectObject(d.dc, red);
    int saved = SaveDC(d.dc);
    ASSERT_GT(saved, 0);
    SetWindowOrgEx(d.dc, 5, 5, nullptr);
    IntersectClipRect(d.dc, 5, 5, 6, 6);
    SelectObject(d.dc, GetStockObject(BLACK_BRUSH));
    SetTextColor(d.dc, RGB(1, 2, 3));
    ASSERT_TRUE(RestoreDC(d.dc, saved));
    POINT org{};
    GetWindowOrgEx(d.dc, &org);
    EXPECT_EQ(org.x, 0);
    EXPECT_EQ(GetTextColor(d.dc), 0u);
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(d.dc, rgn), 0);
    DeleteObject(rgn);
    // SelectObject returns the brush it replaces, so this proves that red came back, and also
    // frees red from the DC before it is deleted.
    EXPECT_EQ(SelectObject(d.dc, oldBrush), static_cast<HGDIOBJ>(red));
    EXPECT_FALSE(RestoreDC(d.dc, 1)); // nothing left to restore
    DeleteObject(red);
}

TEST(GdiDraw, ShapesUsePenAndBrush) {
    Dib d(10, 10);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HBRUSH br = CreateSolidBrush(RGB(0, 255, 0));
    SelectObject(d.dc, pen);
    SelectObject(d.dc, br);
    // The right and bottom edges are exclusive: 1..6 puts the border on pixels 1 and 5, fills 2 to
    // 4 with the brush and leaves 6 alone.
    Rectangle(d.dc, 1, 1, 6, 6);
    EXPECT_EQ(d.At(1, 1), 0x000000FFu);
    EXPECT_EQ(d.At(5, 5), 0x000000FFu);
    EXPECT_EQ(d.At(3, 3), 0x0000FF00u);
    EXPECT_EQ(d.At(6, 6), 0u);
    d.Fill(0);
    MoveToEx(d.dc, 0, 8, nullptr);
    LineTo(d.dc, 5, 8);
    EXPECT_EQ(d.At(4, 8), 0x000000FFu);
    EXPECT_EQ(d.At(5, 8), 0u); // the last point is not drawn
    // Stock objects take the place of the pen and brush so that neither is still selected when
    // deleted.
    SelectObject(d.dc, GetStockObject(BLACK_PEN));
    SelectObject(d.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(br);
}

TEST(GdiDraw, BitmapsDescribeThemselvesAndConvertDepths) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 3;
    bi.bmiHeader.biHeight = 2; // bottom-up
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP b24 = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(b24, nullptr);
    auto* p = static_cast<std::uint8_t*>(bits);
    // The first stored row is the bottom one; rows are padded to 4 bytes (3 * 3 -> 12).
    p[0] = 0x10;
    p[1] = 0x20;
    p[2] = 0x30;
    DIBSECTION ds{};
    ASSERT_EQ(GetObject(b24, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 12);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    EXPECT_EQ(ds.dsBm.bmBits, bits);

    BITMAPINFO q{};
    q.bmiHeader.biWidth = 3;
    // A negative height asks for rows from the top down. The bottom row then comes second, so its
    // first pixel is out[3].
    q.bmiHeader.biHeight = -2;
    q.bmiHeader.biBitCount = 32;
    std::uint32_t out[6] = {};
    ASSERT_EQ(GetDIBits(nullptr, b24, 0, 2, out, &q, DIB_RGB_COLORS), 2);
    EXPECT_EQ(out[3], 0x00302010u); // bottom-left, read top-down; alpha 0 from a 24-bit bitmap
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b24);
    EXPECT_FALSE(DeleteObject(b24)); // selected bitmaps stay
    // Putting the old bitmap back releases b24, and only then can the delete below succeed.
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(b24));
    EXPECT_FALSE(DeleteObject(b24)); // a stale handle is refused, not used
}

TEST(GdiDraw, BadBitmapRequestsFailCleanly) {
    BITMAPINFO bi{};
    // At 4 bytes a pixel this would need 2^42 bytes, so the size must be refused before it is
    // worked out in 32 bits.
    bi.bmiHeader.biWidth = 1 << 20;
    bi.bmiHeader.biHeight = -(1 << 20);
    bi.bmiHeader.biBitCount = 32;
    // A non-null start value shows that a failed call clears the pointer and does not merely leave
    // it alone.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    bi.bmiHeader.biWidth = -5;
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(CreateCompatibleDC(nullptr) != nullptr, true);
}

namespace {
// A 16 by 8 surface of 32-bit pixels owned by the test, not by GDI. It records the rectangles
// passed to Damaged so they can be checked afterwards.
struct Buffer : gdi::IExternalSurface {
    std::vector<std::uint32_t> px = std::vector<std::uint32_t>(16 * 8);
    std::vector<RECT> damage;
    std::uint8_t* Pixels() override { return reinterpret_cast<std::uint8_t*>(px.data()); }
    int Width() const override { return 16; }
    int Height() const override { return 8; }
    // The stride is in bytes, 16 pixels * 4, and must change together with the width and the size
    // of px.
    int Stride() const override { return 64; }
    void Damaged(const RECT& r) override { damage.push_back(r); }
};
} // namespace

// The test keeps its own shared pointer, so it can read pixels and damage directly. Row 1, column
// 2 is index 18, and the damage must have arrived by the time FillRect returns, with the same
// exclusive edges as the fill.
TEST(GdiDraw, DrawsIntoOutsideSurfacesAndReportsDamage) {
    auto buf = std::make_shared<Buffer>();
    HDC dc = gdi::CreateSurfaceDC(buf);
    ASSERT_NE(dc, nullptr);
    RECT r{2, 1, 4, 3};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(buf->px[1 * 16 + 2], 0x00FFFFFFu);
    ASSERT_FALSE(buf->damage.empty());
    EXPECT_EQ(buf->damage.back().left, 2);
    EXPECT_EQ(buf->damage.back().bottom, 3);
    DeleteDC(dc);
}

// The screen DC serves for measuring, at a fixed 96 dots per inch, and drawing to it must still
// report success. It comes from GetDC, so it goes back through ReleaseDC and not DeleteDC.
TEST(GdiDraw, ScreenDcMeasuresWithoutPixels) {
    HDC s = GetDC(nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GetDeviceCaps(s, LOGPIXELSX), 96);
    RECT r{0, 0, 5, 5};
    EXPECT_TRUE(FillRect(s, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    EXPECT_EQ(ReleaseDC(nullptr, s), 1);
}
