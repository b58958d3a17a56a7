// 4- and 8-bit DIB sections: their colour tables, blits through the table, drawing that stores
// table indexes (the colour-key pictures of the lyrics view), raster operations on indexes.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"
#include "platform/gdi/tests/TestDib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

using zolv::gditest::Dib;

namespace {

// Distinct colours, the last one repeating entry 5 (a fade colour equal to another).
const RGBQUAD kEleven[11] = {{0, 0, 0, 0},      {255, 255, 255, 0}, {0, 0, 255, 0},   {0, 255, 0, 0},
                             {255, 0, 0, 0},    {40, 80, 120, 0},   {200, 10, 90, 0}, {128, 128, 128, 0},
                             {12, 200, 230, 0}, {90, 90, 0, 0},     {40, 80, 120, 0}};

COLORREF Ref(const RGBQUAD& q) {
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}
std::uint32_t Px(const RGBQUAD& q) {
    return q.rgbBlue | (std::uint32_t(q.rgbGreen) << 8) | (std::uint32_t(q.rgbRed) << 16);
}

// A top-down DIB section of 4 or 8 bits with the table, selected into its own DC.
struct IndexedDib {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    std::uint8_t* bits = nullptr;
    int w, h, bpp, stride;
    IndexedDib(int width, int height, int depth, const RGBQUAD* table, int count)
        : w(width), h(height), bpp(depth), stride(((width * depth + 31) / 32) * 4) {
        std::vector<std::uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
        bi->bmiHeader = BITMAPINFOHEADER{};
        bi->bmiHeader.biWidth = width;
        bi->bmiHeader.biHeight = -height;
        bi->bmiHeader.biBitCount = WORD(depth);
        bi->bmiHeader.biClrUsed = DWORD(count);
        std::memcpy(bi->bmiColors, table, std::size_t(count) * sizeof(RGBQUAD));
        void* p = nullptr;
        bmp = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<std::uint8_t*>(p);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bmp);
    }
    ~IndexedDib() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    unsigned Index(int x, int y) const {
        const std::uint8_t* row = bits + std::size_t(y) * stride;
        return bpp == 8 ? row[x] : (x & 1 ? row[x / 2] & 0x0F : row[x / 2] >> 4);
    }
    void SetIndex(int x, int y, unsigned i) {
        std::uint8_t* row = bits + std::size_t(y) * stride;
        if (bpp == 8)
            row[x] = std::uint8_t(i);
        else
            row[x / 2] =
                x & 1 ? std::uint8_t((row[x / 2] & 0xF0) | i) : std::uint8_t((row[x / 2] & 0x0F) | (i << 4));
    }
    std::set<unsigned> Indexes() const {
        std::set<unsigned> s;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                s.insert(Index(x, y));
        return s;
    }
};

} // namespace

TEST(IndexedDib, EachIndexBlitsToItsColour) {
    IndexedDib pal(12, 2, 8, kEleven, 11);
    ASSERT_NE(pal.bmp, nullptr);
    for (int i = 0; i < 12; ++i) {
        pal.SetIndex(i, 0, unsigned(i));
        pal.SetIndex(i, 1, 200); // past the table
    }
    DIBSECTION ds;
    ASSERT_EQ(GetObjectW(pal.bmp, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBmih.biBitCount, 8);
    EXPECT_EQ(ds.dsBmih.biClrUsed, 11u);
    for (int bpp : {32, 24}) {
        SCOPED_TRACE(bpp);
        Dib d(12, 2, bpp);
        ASSERT_TRUE(BitBlt(d.dc, 0, 0, 12, 2, pal.dc, 0, 0, SRCCOPY));
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(GetPixel(d.dc, i, 0), Ref(kEleven[i])) << i;
        EXPECT_EQ(GetPixel(d.dc, 11, 0), 0u); // an index past the table reads black
        EXPECT_EQ(GetPixel(d.dc, 3, 1), 0u);
        if (bpp == 32) {
            EXPECT_EQ(d.At(4, 0), Px(kEleven[4])); // with the alpha byte 0
        }
    }
    // GetPixel of the indexed DC itself reads through the table.
    EXPECT_EQ(GetPixel(pal.dc, 8, 0), Ref(kEleven[8]));
}

TEST(IndexedDib, DrawingStoresTheNearestIndexAndTextHasNoInBetweenColours) {
    IndexedDib pal(60, 24, 8, kEleven, 11);
    HBRUSH bg = CreateSolidBrush(RGB(1, 2, 3)); // nearest to entry 0
    RECT all{0, 0, 60, 24};
    FillRect(pal.dc, &all, bg);
    EXPECT_EQ(pal.Indexes(), (std::set<unsigned>{0}));
    // A palette-relative colour (0x02 in the top byte) takes the nearest entry too.
    SetTextColor(pal.dc, 0x02000000u | Ref(kEleven[6]));
    SetBkMode(pal.dc, TRANSPARENT);
    ASSERT_TRUE(TextOutW(pal.dc, 2, 2, u"Karaoke", 7));
    EXPECT_EQ(pal.Indexes(), (std::set<unsigned>{0, 6})); // no anti-aliased edge takes another entry
    // A colour twice in the table: new drawing takes the first, copies keep the index they have.
    EXPECT_EQ(SetPixel(pal.dc, 0, 23, Ref(kEleven[10])), Ref(kEleven[10]));
    EXPECT_EQ(pal.Index(0, 23), 5u);
    IndexedDib other(4, 1, 8, kEleven, 11);
    other.SetIndex(1, 0, 10);
    ASSERT_TRUE(BitBlt(pal.dc, 10, 20, 4, 1, other.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(pal.Index(11, 20), 10u);
    // Imaging-interface drawing on the DC leaves untouched pixels' indexes alone.
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(pal.dc, &g), Ok);
    GpSolidFill* green = nullptr;
    GdipCreateSolidFill(0xFF00FF00, &green);
    ASSERT_EQ(GdipFillRectangleI(g, green, 40, 0, 10, 10), Ok);
    GdipDeleteBrush(green);
    GdipDeleteGraphics(g);
    EXPECT_EQ(pal.Index(45, 5), 3u);
    EXPECT_EQ(pal.Index(11, 20), 10u);
    // A 32-bit picture copied in maps each colour to its entry.
    Dib src(2, 1);
    src.At(0, 0) = Px(kEleven[8]) | 0xFF000000u;
    src.At(1, 0) = 0x00FFFFF0u; // nearest to white
    ASSERT_TRUE(BitBlt(pal.dc, 30, 20, 2, 1, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(pal.Index(30, 20), 8u);
    EXPECT_EQ(pal.Index(31, 20), 1u);
    DeleteObject(bg);
}

TEST(IndexedDib, ColourTablesAreReadAndChanged) {
    IndexedDib pal(2, 1, 8, kEleven, 11);
    pal.SetIndex(0, 0, 2);
    RGBQUAD got[16] = {};
    EXPECT_EQ(GetDIBColorTable(pal.dc, 0, 16, got), 11u);
    EXPECT_EQ(std::memcmp(got, kEleven, sizeof kEleven), 0);
    EXPECT_EQ(GetDIBColorTable(pal.dc, 9, 16, got), 2u);
    EXPECT_EQ(GetDIBColorTable(pal.dc, 11, 1, got), 0u);
    const RGBQUAD orange{0, 128, 255, 0};
    EXPECT_EQ(SetDIBColorTable(pal.dc, 2, 1, &orange), 1u);
    Dib d(2, 1);
    BitBlt(d.dc, 0, 0, 2, 1, pal.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(d.dc, 0, 0), RGB(255, 128, 0));
    EXPECT_EQ(GetDIBColorTable(d.dc, 0, 1, got), 0u); // a 32-bit bitmap has no table

    // A compatible bitmap of the DC is a DIB section of its depth and table; GetDIBits gives
    // indexes and the table.
    HBITMAP twin = CreateCompatibleBitmap(pal.dc, 3, 3);
    DIBSECTION ds;
    ASSERT_EQ(GetObjectW(twin, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBmih.biBitCount, 8);
    EXPECT_EQ(ds.dsBmih.biClrUsed, 11u);
    DeleteObject(twin);
    std::vector<std::uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
    bi->bmiHeader = BITMAPINFOHEADER{};
    bi->bmiHeader.biWidth = 2;
    bi->bmiHeader.biHeight = -1;
    bi->bmiHeader.biBitCount = 8;
    std::uint8_t row[4] = {9, 9, 9, 9};
    SelectObject(pal.dc, pal.old);
    ASSERT_EQ(GetDIBits(pal.dc, pal.bmp, 0, 1, row, bi, DIB_RGB_COLORS), 1);
    SelectObject(pal.dc, pal.bmp);
    EXPECT_EQ(row[0], 2);
    EXPECT_EQ(bi->bmiColors[2].rgbRed, 255);
    EXPECT_EQ(reinterpret_cast<RGBQUAD*>(bi->bmiColors)[10].rgbBlue, kEleven[10].rgbBlue);
}

TEST(IndexedDib, RasterOperationsWorkOnIndexesAndFourBitPixelsPack) {
    RGBQUAD sixteen[16] = {};
    for (int i = 0; i < 16; ++i)
        sixteen[i] = RGBQUAD{BYTE(i * 16), BYTE(i * 16), BYTE(i * 16), 0};
    IndexedDib nib(5, 1, 4, sixteen, 16);
    ASSERT_NE(nib.bmp, nullptr);
    EXPECT_EQ(SetPixel(nib.dc, 0, 0, RGB(16, 16, 16)), RGB(16, 16, 16));
    EXPECT_EQ(SetPixel(nib.dc, 1, 0, RGB(50, 50, 50)), RGB(48, 48, 48)); // the colour it got
    EXPECT_EQ(nib.bits[0], 0x13);                                        // the first pixel in the high nibble
    EXPECT_EQ(GetPixel(nib.dc, 1, 0), RGB(48, 48, 48));
    ASSERT_TRUE(PatBlt(nib.dc, 0, 0, 2, 1, DSTINVERT)); // index 1 -> 14, 3 -> 12
    EXPECT_EQ(nib.Index(0, 0), 14u);
    EXPECT_EQ(nib.Index(1, 0), 12u);
    IndexedDib pal(1, 1, 8, kEleven, 11);
    pal.SetIndex(0, 0, 6);
    ASSERT_TRUE(PatBlt(pal.dc, 0, 0, 1, 1, DSTINVERT));
    EXPECT_EQ(pal.Index(0, 0), 249u);
    // A source ANDed in: index 6 & index 3 of the same table.
    pal.SetIndex(0, 0, 6);
    IndexedDib src(1, 1, 8, kEleven, 11);
    src.SetIndex(0, 0, 3);
    ASSERT_TRUE(BitBlt(pal.dc, 0, 0, 1, 1, src.dc, 0, 0, SRCAND));
    EXPECT_EQ(pal.Index(0, 0), 2u);
}
