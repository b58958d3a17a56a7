/*
 * Checks the drawing layer from pixel arithmetic and colour conversion up through fills, tiles,
 * bitmaps, regions and text to the GDI+ wrappers. The drawing tests mostly paint into a small
 * in-memory surface through its device context, then read chosen pixels back. Expected pixels are
 * mostly exact, so a change in rounding, in edge handling or in what happens to alpha shows up
 * here. Each test builds its own surfaces, but steps inside a test often build on what the
 * previous step painted.
 */
#include "runtime/controls/VUX.GdiPlus.h"
#include "runtime/controls/VUX.Graphics.h"

#include "platform/gdi/tests/TestDib.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

namespace {

using zolv::gditest::Dib;

// Takes the channels in field order, blue first, which is the reverse of RGB(). Q(200, 100, 50,
// 255) is therefore an opaque pixel with blue 200 and red 50.
TRGBQuad Q(Byte b, Byte g, Byte r, Byte a) {
    return {b, g, r, a};
}
bool Same(const TRGBQuad& x, const TRGBQuad& y) {
    return x.rgbBlue == y.rgbBlue && x.rgbGreen == y.rgbGreen && x.rgbRed == y.rgbRed &&
           x.rgbReserved == y.rgbReserved;
}
TEST(GraphicsPixels, PreMultiplication) {
    // An entry is the product of its two indexes divided by 255 and rounded to nearest, so full
    // alpha has to give back the value exactly: 128 * 255 / 255 = 128.
    EXPECT_EQ(PreMultTable[128][255], 128);
    EXPECT_EQ(PreMultTable[1][128], 1); // 0.502 rounds up
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(PreMultTable[255][v], v);
        EXPECT_EQ(PreMultTable[0][v], 0);
        EXPECT_EQ(PreMultTable[v][77], PreMultTable[77][v]);
    }
    // At alpha 0 the colour is dropped as well, leaving the null quad.
    TRGBQuad p = Q(200, 100, 50, 0);
    PixelPreMultify(p);
    EXPECT_TRUE(Same(p, NullRGBQuad));
    p = Q(200, 100, 50, 255);
    PixelPreMultify(p);
    EXPECT_TRUE(Same(p, Q(200, 100, 50, 255)));
    // Rounded to nearest: 200 * 128 / 255 = 100.4 gives 100, 100 gives 50 and 50 gives 25. Alpha
    // itself stays 128.
    p = Q(200, 100, 50, 128);
    PixelPreMultify(p);
    EXPECT_TRUE(Same(p, Q(100, 50, 25, 128)));
}

TEST(GraphicsPixels, AlphaBlendFilters) {
    TRGBQuad t = NullRGBQuad;
    // Over an all-zero target only the source's share remains. Alpha is blended like the colours,
    // so 255 becomes (255 * 128) >> 8 = 127.
    PixelFilterAlphaBlend(t, Q(200, 100, 50, 255), 128, false);
    EXPECT_TRUE(Same(t, Q((200 * 128) >> 8, (100 * 128) >> 8, (50 * 128) >> 8, (255 * 128) >> 8)));
    t = Q(1, 2, 3, 4);
    // Weight 255 without source alpha has to be an exact copy. The shift alone would lose a step,
    // as (9 * 255) >> 8 is 8.
    PixelFilterAlphaBlend(t, Q(9, 8, 7, 255), 255, false);
    EXPECT_TRUE(Same(t, Q(9, 8, 7, 255)));
    // With the source alpha the weight is (255 * 255) >> 8 = 254: no plain copy.
    t = Q(1, 2, 3, 4);
    PixelFilterAlphaBlend(t, Q(9, 8, 7, 255), 255, true);
    // The alpha equals the weight, 254. Scaling it like a colour would give (255 * 254) >> 8 =
    // 253.
    EXPECT_TRUE(Same(t, Q(8, 7, 6, 254)));
    TColor c = clBlack;
    // The TColor form has no exact copy at weight 255, so white over black ends one step short in
    // each channel.
    PixelFilterAlphaBlend(c, clWhite, 255);
    EXPECT_EQ(c, TColor(0xFEFEFE)); // (255 * 255) >> 8
    TRGBQuad key = Q(255, 0, 255, 7), grey = Q(10, 20, 30, 40);
    // Pure fuchsia passes through the grey filter unchanged, while the other colour turns grey and
    // keeps its alpha.
    PixelFilterGrey(key);
    EXPECT_TRUE(Same(key, Q(255, 0, 255, 7)));
    PixelFilterGrey(grey);
    EXPECT_TRUE(Same(grey, Q(18, 18, 18, 40))); // 0.3*10 + 0.59*20 + 0.11*30 = 18.1
}

TEST(GraphicsColors, TextForms) {
    EXPECT_EQ(ColorToString(clNone), u"None");
    EXPECT_EQ(StringToColor(u"None"), clNone);
    EXPECT_EQ(StringToColor(u"clRed"), clRed);
    // The name is found without its cl prefix and in lower case.
    EXPECT_EQ(StringToColor(u"btnface"), clBtnFace);
    EXPECT_EQ(StringToColor(u"#ff8000"), RGB(0xFF, 0x80, 0x00));
    // Three digits are not doubled as in the CSS short form: fff reads like 0FFF00, not as white.
    EXPECT_EQ(StringToColor(u"fff"), RGB(0x0F, 0xFF, 0x00));
    EXPECT_EQ(StringToColor(u""), clBlack);
    // Only the first six digits count; the trailing 78 is ignored.
    EXPECT_EQ(StringToColor(u"12345678"), RGB(0x12, 0x34, 0x56));
    // The text has red first, although a TColor keeps red in its lowest byte: this colour is the
    // number 0xEF01AB but is written AB01EF.
    EXPECT_EQ(ColorToString(RGB(0xAB, 0x01, 0xEF)), u"AB01EF");
    EXPECT_EQ(StringToColor(ColorToString(RGB(1, 2, 3))), RGB(1, 2, 3));
    // The second colour is a fallback that replaces clDefault; a real colour such as clLime is
    // kept.
    EXPECT_EQ(GetActualColor(clDefault, clRed), clRed);
    EXPECT_EQ(GetActualColor(clLime, clRed), clLime);
}

TEST(GraphicsColors, HslAndHue) {
    // Hue is a fraction of a full turn, not degrees, so green at 120 degrees is 1/3. Saturation
    // and lightness also run from 0 to 1.
    struct Case {
        TColor c;
        float h, s, l;
    } cases[] = {{RGB(255, 0, 0), 0, 1, 0.5f},
                 {RGB(0, 255, 0), 1 / 3.0f, 1, 0.5f},
                 {RGB(0, 0, 255), 2 / 3.0f, 1, 0.5f},
                 {RGB(128, 128, 128), 0, 0, 128 / 255.0f},
                 {RGB(255, 128, 0), 30 / 360.0f, 1, 0.5f}};
    for (auto& c : cases) {
        float h, s, l;
        TVUXColorHelper::RGBtoHSL(c.c, h, s, l);
        EXPECT_NEAR(h, c.h, 0.003) << c.c;
        EXPECT_NEAR(s, c.s, 0.003) << c.c;
        EXPECT_NEAR(l, c.l, 0.003) << c.c;
        TColor back;
        // The way back starts from the computed floats, not from the table, and must restore the
        // exact colour, although the floats themselves may differ from the table by 0.003.
        TVUXColorHelper::HSLtoRGB(h, s, l, back);
        EXPECT_EQ(back, c.c);
    }
    TColor sys = clBtnFace;
    // At 100 percent nothing changes, so a system colour must stay symbolic instead of being
    // resolved to RGB.
    TVUXColorHelper::ChangeHue(sys, 0, 100);
    EXPECT_EQ(sys, clBtnFace);
    TColor red = RGB(255, 0, 0);
    TVUXColorHelper::ChangeHue(red, 0, 50);
    // With saturation 0.5 and lightness 0.5 the channels lie at 0.75 and 0.25 of 255, which is 191
    // and 64 after rounding.
    EXPECT_EQ(red, RGB(191, 64, 64)); // saturation halved, hue and lightness kept
    TVUXColorHelper::ChangeHue(sys, 0, 50);
    // A real change needs actual channels, so the system colour marker in the top byte has to be
    // gone.
    EXPECT_NE(sys & 0xFF000000, clSystemColor);
}

TEST(GraphicsDraw, FillsFramesAndGradients) {
    Dib d(10, 10);
    // The odd fill, alpha included, reveals a write of even one channel by the clNone calls below,
    // which must draw nothing.
    d.Fill(Px(1, 2, 3, 4));
    acFillRect(d.dc, TRect(0, 0, 10, 10), clNone);
    acDrawFrame(d.dc, TRect(0, 0, 10, 10), clNone, 2);
    acDrawGradient(d.dc, TRect(0, 0, 10, 10), clNone, clNone);
    acDrawGradientHorizontal(d.dc, TRect(0, 0, 10, 10), clNone, clNone);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(d.px[i], Px(1, 2, 3, 4));

    acDrawGradient(d.dc, TRect(0, 0, 10, 10), clBlack, clWhite);
    for (int y = 0; y < 10; ++y) {
        // Each of the ten rows adds 255 / 10 = 25.5 and the fraction is cut off. The end colour is
        // not reached: row 9 has 229, not 255.
        const Byte v = Byte(y * 25.5f);
        EXPECT_EQ(d.At(3, y) & 0xFFFFFF, Px(v, v, v, 0)) << y;
    }
    EXPECT_EQ(d.At(0, 9) & 0xFF, 229u);

    d.Fill(0);
    acDrawFrame(d.dc, TRect(0, 0, 10, 10), clRed, 2);
    // In a surface pixel red sits in bits 16 to 23, so clRed reads as 0xFF0000 here although the
    // TColor value is 0x0000FF.
    EXPECT_EQ(d.At(0, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(d.At(1, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(d.At(2, 5), 0u);
    d.Fill(0);
    // With width 3 the right side covers columns 7 to 9 and the bottom side rows 7 to 9. The pixel
    // at (6, 0) stays empty because the top side was not asked for.
    acDrawFrameEx(d.dc, TRect(0, 0, 10, 10), clBlue, acBorder(mRight) | acBorder(mBottom), 3);
    EXPECT_EQ(d.At(7, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(d.At(6, 0), 0u);
    EXPECT_EQ(d.At(0, 7) & 0xFFFFFF, 0x0000FFu);
}

TEST(GraphicsDraw, TilesAndArrows) {
    Dib src(10, 10), dst(30, 30);
    // Every source pixel stores its own coordinates in blue and green, so a target pixel tells
    // which source pixel it came from.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            src.At(x, y) = Px(Byte(x), Byte(y), 7, 255);
    // 25 is not a multiple of 10, so the last tile in each direction is cut to 5 pixels. Target
    // (13, 21) comes from source (3, 1), and column 25 and row 25 stay untouched.
    acTileBlt(dst.dc, src.dc, TRect(0, 0, 25, 25), TRect(0, 0, 10, 10));
    EXPECT_EQ(dst.At(24, 24), Px(4, 4, 7, 255));
    EXPECT_EQ(dst.At(13, 21), Px(3, 1, 7, 255));
    EXPECT_EQ(dst.At(25, 3), 0u);
    EXPECT_EQ(dst.At(3, 25), 0u);

    // makLeft: heights 7, 5, 3, 1 from left to right, the point on the right.
    Dib a(11, 11);
    acDrawArrow(a.dc, TRect(0, 0, 11, 11), clWhite, makLeft);
    int heights[4] = {};
    for (int i = 0; i < 4; ++i)
        for (int y = 0; y < 11; ++y)
            heights[i] += a.At(4 + i, y) != 0;
    EXPECT_EQ(heights[0], 7);
    EXPECT_EQ(heights[1], 5);
    EXPECT_EQ(heights[2], 3);
    EXPECT_EQ(heights[3], 1);
}

TEST(GraphicsBitmap, RotateMirrorAndBits) {
    TVUXBitmap b(3, 2);
    TRGBColors px(6);
    for (int i = 0; i < 6; ++i)
        px[std::size_t(i)] = Q(Byte(i), 0, 0, 255);
    // Blue holds the index: the rows are 0 1 2 and 3 4 5. The turn is counterclockwise and gives 2
    // 5, 1 4 and 0 3.
    acSetBitmapBits(b, px);
    b.Rotate(br90, false);
    ASSERT_EQ(b.Width(), 2);
    ASSERT_EQ(b.Height(), 3);
    const TRGBColors r = acGetBitmapBits(b);
    EXPECT_EQ(r[2 * 2 + 0].rgbBlue, 0); // bottom-left is the old top-left
    EXPECT_EQ(r[0].rgbBlue, 2);         // top-left is the old top-right

    TVUXBitmap b24(4, 4, pf24bit);
    EXPECT_EQ(b24.PixelFormat(), pf24bit);
    // The 24-bit format stores no alpha, so reading its bits must report the pixels as opaque.
    for (auto& c : acGetBitmapBits(b24))
        EXPECT_EQ(c.rgbReserved, 255);

    TVUXAlphaLayer layer(4, 8);
    for (int i = 0; i < 32; ++i)
        layer.Colors()[i] = Q(Byte(i), 0, 0, 255);
    std::vector<Byte> before;
    layer.Clone(before);
    // Both 0 and 4, half of the layer's height, must leave every byte as it was.
    layer.MakeMirror(0);
    layer.MakeMirror(4);
    std::vector<Byte> after;
    layer.Clone(after);
    EXPECT_EQ(before, after);
    layer.MakeMirror(2);
    // Row 6 blends with itself at 60, row 7 with row 5 at 30.
    EXPECT_EQ(layer.Colors()[6 * 4].rgbBlue, (24 * 195 + 24 * 60) >> 8);
    // The weights add up to 255 but the shift divides by 256, so results fall slightly: row 6 goes
    // from 24 to 23, and row 7 from 28 to 26.
    EXPECT_EQ(layer.Colors()[7 * 4].rgbBlue, (28 * 225 + 20 * 30) >> 8);

    auto alpha = layer.AlphaChannelStore();
    acFillRect(layer.Handle(), layer.GetClientRect(), clRed); // platform fills write alpha 0
    // Alpha has to be stored before the fill and put back after it. Restoring also empties the
    // store, so it serves only once.
    layer.AlphaChannelRestore(alpha);
    EXPECT_EQ(layer.Colors()[5].rgbReserved, 255);
    EXPECT_TRUE(alpha.empty());
}

TEST(GraphicsRegions, Basics) {
    Dib d(20, 20);
    TVUXRegion clip(d.dc);
    // Without a clip region in the device context the result is a fixed large box, not the
    // surface's 20 x 20 and not an empty region.
    EXPECT_EQ(clip.GetBounds(), TRect(0, 0, 30000, 30000));
    TVUXRegion empty;
    EXPECT_TRUE(empty.GetIsEmpty());
    EXPECT_EQ(empty.GetBounds(), TRect());
    TVUXRegion r(TRect(0, 0, 10, 10));
    r.Combine(TRect(5, 5, 20, 20), rcmOr);
    EXPECT_EQ(r.GetBounds(), TRect(0, 0, 20, 20));
    r.Combine(TRect(0, 0, 20, 20), rcmDiff);
    EXPECT_TRUE(r.GetIsEmpty());

    TVUXRegionData data(2);
    data.SetRect(0, TRect(0, 0, 2, 2));
    data.SetRect(1, TRect(5, 5, 8, 9));
    // A 32-byte header is followed by 16 bytes for each of the two rectangles.
    EXPECT_EQ(data.DataSize(), 32u + 32u);
    TVUXRegion fromData;
    fromData.SetHandle(data.CreateHandle());
    EXPECT_EQ(fromData.GetBounds(), TRect(0, 0, 8, 9));

    TVUXBitmap magenta(5, 5);
    acFillRect(magenta.Canvas(), magenta.GetClientRect(), clFuchsia);
    // Fuchsia counts as transparent. When no other pixel is left the result is a null handle, not
    // an empty region.
    EXPECT_EQ(MyRegionFromBitmap(magenta), nullptr);
    acFillRect(magenta.Canvas(), TRect(1, 2, 3, 4), clRed);
    HRGN h = MyRegionFromBitmap(magenta);
    ASSERT_NE(h, nullptr);
    RECT box;
    GetRgnBox(h, &box);
    EXPECT_EQ(FromRECT(box), TRect(1, 2, 3, 4));
    DeleteObject(h);
}

TEST(GraphicsText, PrepareAndPaths) {
    Dib d(200, 40);
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
    SelectObject(d.dc, font);
    UnicodeString text = u"A long line of text";
    TSize size;
    TPoint offset;
    // Five pixels hold no letter, so the text is replaced by the dots alone and the count of kept
    // characters is 0.
    EXPECT_EQ(WideTextPrepare(d.dc, TRect(0, 0, 5, 20), true, taLeftJustify, taAlignTop, text, size, offset),
              0);
    EXPECT_EQ(text, u"...");
    // The call shortens the text in place, so the full text has to be set again before the next
    // one.
    text = u"A long line of text";
    const Integer kept = WideTextPrepare(d.dc, TRect(0, 0, 60, 20), true, taRightJustify, taVerticalCenter,
                                         text, size, offset);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 19);
    EXPECT_EQ(text.substr(text.size() - 3), u"...");
    EXPECT_LE(size.cx, 60 + 3);
    // Right alignment puts the whole spare width on the left, while vertical centring halves the
    // spare height.
    EXPECT_EQ(offset.X, 60 - size.cx);
    EXPECT_EQ(offset.Y, (20 - size.cy) / 2);

    // In these cases the result is true when the text needs more than one plain run: an ampersand
    // prefix or a line break. DT_NOPREFIX makes the ampersand an ordinary character.
    EXPECT_FALSE(WideTextDraw(d.dc, u"plain", TRect(0, 0, 200, 40), DT_LEFT | DT_TOP | DT_SINGLELINE));
    EXPECT_TRUE(WideTextDraw(d.dc, u"&File", TRect(0, 0, 200, 40), DT_LEFT | DT_TOP | DT_SINGLELINE));
    EXPECT_FALSE(WideTextDraw(d.dc, u"&File", TRect(0, 0, 200, 40), DT_NOPREFIX));
    EXPECT_TRUE(WideTextDraw(d.dc, u"two\rlines", TRect(0, 0, 200, 40), 0));
    DeleteObject(font);
}

TEST(GdiPlusWrappers, ColoursAndFills) {
    EXPECT_EQ(ColorToGpColor(clNone, 255), 0u);
    EXPECT_EQ(GpColorToColor(0), clNone);
    // A GDI+ colour is alpha, red, green, blue from the top byte down, so red and blue trade
    // places against TColor. Converting back drops the alpha.
    EXPECT_EQ(ColorToGpColor(clRed, 128), 0x80FF0000u);
    EXPECT_EQ(GpColorToColor(0x80FF0000u), clRed);

    Dib d(10, 10);
    d.Fill(Px(1, 2, 3, 255));
    GpFillRect(d.dc, TRect(0, 0, 10, 10), clRed, 0);
    EXPECT_EQ(d.At(5, 5), Px(1, 2, 3, 255));
    // Source copy writes the zero colour instead of blending it, so it clears pixels. Right and
    // bottom are exclusive, which leaves (4, 4) alone.
    GpFillRectEx(d.dc, TRect(2, 2, 4, 4), 0, cmSourceCopy);
    EXPECT_EQ(d.At(2, 2), 0u);
    EXPECT_EQ(d.At(4, 4), Px(1, 2, 3, 255));
    GpFillRect(d.dc, TRect(0, 0, 1, 1), clBlue, 255);
    EXPECT_EQ(d.At(0, 0), Px(255, 0, 0, 255));
}

TEST(GdiPlusWrappers, RegionFillFollowsTheWindowOrigin) {
    Dib d(20, 20);
    // Device coordinates are now the logical ones less 5.
    SetWindowOrgEx(d.dc, 5, 5, nullptr);
    HRGN rgn = CreateRectRgn(10, 10, 12, 12); // logical: device (5, 5) .. (7, 7)
    GpFillRegion(d.dc, rgn, clWhite, 255);
    DeleteObject(rgn);
    EXPECT_EQ(d.At(5, 5), Px(255, 255, 255, 255));
    EXPECT_EQ(d.At(6, 6), Px(255, 255, 255, 255));
    EXPECT_EQ(d.At(7, 7), 0u);
    // The fill would land here if the window origin were ignored.
    EXPECT_EQ(d.At(10, 10), 0u);
    EXPECT_EQ(d.At(4, 4), 0u);
}

TEST(GdiPlusWrappers, TiledImageAndSaving) {
    TVUXBitmap src(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            SetPixel(src.Canvas(), x, y, RGB(Byte(x * 20), Byte(y * 20), 0));
    src.MakeOpaque();
    TVUXGdiplusImage image(src, false);
    ASSERT_FALSE(image.GetIsEmpty());
    EXPECT_EQ(image.GetWidth(), 10);
    Dib d(30, 30);
    // Nearest neighbour takes source pixels unmixed, so the tiles can be compared exactly: (24,
    // 24) shows source (4, 4), with red and green at 4 * 20 = 80.
    image.InterpolationMode = InterpolationModeNearestNeighbor;
    image.Draw(d.dc, TRect(0, 0, 25, 25), TRect(0, 0, 10, 10), 255, true);
    EXPECT_EQ(d.At(24, 24), Px(0, 80, 80, 255));
    EXPECT_EQ(d.At(12, 3), Px(0, 60, 40, 255));
    EXPECT_EQ(d.At(25, 0), 0u);
    EXPECT_EQ(d.At(0, 25), 0u);

    TBytesStream jpeg;
    ASSERT_TRUE(image.SaveToStream(jpeg, gpifJPEG));
    ASSERT_GT(jpeg.Bytes().size(), 2u);
    // FF D8 is the marker that starts every JPEG stream.
    EXPECT_EQ(jpeg.Bytes()[0], 0xFF);
    EXPECT_EQ(jpeg.Bytes()[1], 0xD8);
    // Saving leaves the position behind the written data, so reading has to start again from 0.
    jpeg.SetPosition(0);
    TVUXGdiplusImage back(jpeg);
    TVUXGdiplusImageFormat f;
    ASSERT_TRUE(back.GetFormat(f));
    EXPECT_EQ(f, gpifJPEG);

    TVUXGdiplusImage missing(UnicodeString(u"/nonexistent/file.png"));
    EXPECT_TRUE(missing.GetIsEmpty());
    EXPECT_EQ(missing.GetWidth(), 0);
    EXPECT_EQ(missing.CloneAsBitmap(10, 10, true), nullptr);

    HBITMAP scaled = image.CloneAsBitmap(40, 20, true);
    ASSERT_NE(scaled, nullptr);
    BITMAP bm;
    GetObjectW(scaled, sizeof(bm), &bm);
    // Proportions are kept: 10 x 10 fits into 40 x 20 with the smaller factor, 2, giving 20 x 20.
    EXPECT_EQ(bm.bmWidth, 20);
    EXPECT_EQ(bm.bmHeight, 20);
    DeleteObject(scaled);
}

} // namespace
