/*
 * Compares drawn text pixel by pixel on layers of premultiplied 32-bit colour, where the fourth
 * byte is the alpha. The expected picture comes either from a second layer drawn by another route
 * through DrawText32, or from Reference, which blends plain text output by hand. The renderer
 * returned by NUQTextRenderer outlives a single draw and keeps a cache and rendered strips. The
 * tests on reuse therefore draw first and then ask the renderer what it holds.
 */
#include "runtime/controls/VUX.Graphics.Text32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// A negative height asks GDI for a character height, not a cell height. The caller owns the handle
// and must delete it.
HFONT Font(int height = -14) {
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
}

// What the text must give over `under`: the drawing layer's own aligned text output, white on
// black, turned into coverage and blended by hand (premultiplied source over the target).
std::vector<TRGBQuad> Reference(HFONT font, const TRect& r, UnicodeStringView text, TAlignment horz,
                                TVerticalAlignment vert, COLORREF color, const std::vector<TRGBQuad>& under,
                                Integer width, Integer height) {
    TVUXBitmap white(width, height, pf32bit, true);
    HDC dc = white.Canvas();
    SelectObject(dc, font);
    // White on black makes each channel the glyph's intensity at that pixel, which is the input
    // Text32Coverage expects. The real text colour enters only there.
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    WideTextDraw(dc, text, r, horz, vert, false);
    const TRGBColors rendered = acGetBitmapBits(white);
    std::vector<TRGBQuad> out(under);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const TRGBQuad c =
            Text32Coverage({rendered[i].rgbBlue, rendered[i].rgbGreen, rendered[i].rgbRed, 0}, color);
        const int rest = 255 - c.rgbReserved;
        // The added 127 rounds the division to the nearest value. With coverage 95 over an opaque
        // target, rest is 160 and (255 * 160 + 127) / 255 gives 160, so alpha becomes 95 + 160 =
        // 255 and the target stays opaque.
        auto over = [&](Byte src, Byte dst) { return Byte(src + (dst * rest + 127) / 255); };
        out[i] = {over(c.rgbBlue, under[i].rgbBlue), over(c.rgbGreen, under[i].rgbGreen),
                  over(c.rgbRed, under[i].rgbRed), over(c.rgbReserved, under[i].rgbReserved)};
    }
    return out;
}

// The largest difference of any channel.
int Difference(const TRGBQuad* a, const std::vector<TRGBQuad>& b) {
    // Only b carries a length, so a must point to at least b.size() pixels. Alpha counts like the
    // colour channels.
    int worst = 0;
    for (std::size_t i = 0; i < b.size(); ++i)
        worst =
            std::max({worst, std::abs(a[i].rgbBlue - b[i].rgbBlue), std::abs(a[i].rgbGreen - b[i].rgbGreen),
                      std::abs(a[i].rgbRed - b[i].rgbRed), std::abs(a[i].rgbReserved - b[i].rgbReserved)});
    return worst;
}

std::vector<Byte> Pixels(const TVUXAlphaLayer& l) {
    std::vector<Byte> v;
    l.Clone(v);
    return v;
}

TEST(Text32, CoverageOfGreyPixels) {
    // The curve from grey to alpha is not linear: half grey, 128, gives 95, and 1 vanishes to 0,
    // while 255 stays 255. With white text the premultiplied red equals the alpha, so one expected
    // number serves for both.
    struct Case {
        Byte grey, alpha;
    } cases[] = {{128, 95}, {64, 35}, {192, 170}, {1, 0}, {255, 255}};
    for (auto c : cases) {
        EXPECT_EQ(Text32GammaTable()[c.grey], c.alpha) << int(c.grey);
        const TRGBQuad p = Text32Coverage({c.grey, c.grey, c.grey, 0}, RGB(255, 255, 255));
        EXPECT_EQ(p.rgbReserved, c.alpha) << int(c.grey);
        EXPECT_EQ(p.rgbRed, c.alpha) << int(c.grey);
    }
    const TRGBQuad black = Text32Coverage({0, 0, 0, 0}, RGB(255, 255, 255));
    EXPECT_EQ(black.rgbReserved, 0);
    // A pure red text colour shows a channel mix-up: COLORREF keeps red in its lowest byte, while
    // the pixel structure starts with blue.
    const TRGBQuad red = Text32Coverage({255, 255, 255, 0}, RGB(255, 0, 0));
    EXPECT_EQ(red.rgbRed, 255);
    EXPECT_EQ(red.rgbBlue, 0);
    EXPECT_EQ(red.rgbReserved, 255);
}

TEST(Text32, DrawsWithValidAlphaAndReusesTheCache) {
    HFONT font = Font();
    TVUXAlphaLayer a(120, 40), b(120, 40);
    DrawText32(a.Handle(), TRect(0, 0, 60, 20), u"Hello", font, clWhite, taLeftJustify, taAlignTop, false);
    // The layer holds premultiplied text: colour never above alpha, something drawn.
    int covered = 0;
    for (Integer i = 0; i < a.GetPixels(); ++i) {
        const TRGBQuad& p = a.Colors()[i];
        EXPECT_LE(p.rgbRed, p.rgbReserved);
        covered += p.rgbReserved > 0;
    }
    EXPECT_GT(covered, 20);
    for (Integer x = 60; x < 120; ++x)
        EXPECT_EQ(a.Colors()[x].rgbReserved, 0);

    // Same text size elsewhere: the second draw shows no remains of the first.
    DrawText32(a.Handle(), TRect(60, 20, 120, 40), u"World", font, clWhite, taLeftJustify, taAlignTop, false);
    // Layer b has never held "Hello", so it shows "World" alone. A remnant of the earlier text
    // carried over by the renderer would appear as a difference in alpha.
    DrawText32(b.Handle(), TRect(60, 20, 120, 40), u"World", font, clWhite, taLeftJustify, taAlignTop, false);
    for (Integer y = 20; y < 40; ++y)
        for (Integer x = 60; x < 120; ++x)
            EXPECT_EQ(a.Colors()[y * 120 + x].rgbReserved, b.Colors()[y * 120 + x].rgbReserved);

    TVUXAlphaLayer none(60, 20);
    // The last argument overrides the font colour: clNone draws nothing even though clWhite is
    // given. The empty rectangle in the next call must leave the layer untouched as well.
    DrawText32(none.Handle(), none.GetClientRect(), u"Hello", font, clWhite, taLeftJustify, taAlignTop, false,
               clNone);
    DrawText32(none.Handle(), TRect(), u"Hello", font, clWhite, taLeftJustify, taAlignTop, false);
    for (auto v : Pixels(none))
        EXPECT_EQ(v, 0);
    DeleteObject(font);
}

TEST(Text32, EllipsisAndDuplicatedStroke) {
    HFONT font = Font();
    TVUXAlphaLayer shortened(200, 20), expected(200, 20);
    const TRect r(0, 0, 50, 20);
    DrawText32(shortened.Handle(), r, u"A rather long caption", font, clWhite, taLeftJustify, taAlignTop,
               true);
    HDC dc = CreateCompatibleDC(nullptr);
    // The font has to be selected before measuring, because the point where the caption is cut
    // depends on its glyph widths.
    SelectObject(dc, font);
    UnicodeString t = u"A rather long caption";
    TSize size;
    TPoint offset;
    // This shortens t in place to fit the 50 pixels of r. Drawing the result in the full 200
    // pixels without the ellipsis flag must then give the same picture as letting DrawText32
    // shorten the text itself.
    WideTextPrepare(dc, r, true, taLeftJustify, taAlignTop, t, size, offset);
    DeleteDC(dc);
    ASSERT_EQ(t.substr(t.size() - 3), u"...");
    DrawText32(expected.Handle(), TRect(0, 0, 200, 20), t, font, clWhite, taLeftJustify, taAlignTop, false);
    EXPECT_EQ(Pixels(shortened), Pixels(expected));

    TVUXAlphaLayer once(100, 20), dup(100, 20);
    DrawText32Duplicated(once.Handle(), once.GetClientRect(), u"Bold", TPoint(2, 1), 0, font, clWhite);
    DrawText32(dup.Handle(), TRect(2, 1, 100, 20), u"Bold", font, clWhite, taLeftJustify, taAlignTop, false);
    EXPECT_EQ(Pixels(once), Pixels(dup)); // offset 0: drawn once
    int onceCovered = 0;
    for (Integer i = 0; i < once.GetPixels(); ++i)
        onceCovered += once.Colors()[i].rgbReserved > 0;
    TVUXAlphaLayer thick(100, 20);
    // With an offset of 1 the copies start at x = 2 and x = 3, so the strokes widen and more
    // pixels are covered than in the single draw.
    DrawText32Duplicated(thick.Handle(), thick.GetClientRect(), u"Bold", TPoint(2, 1), 1, font, clWhite);
    int thickCovered = 0;
    for (Integer i = 0; i < thick.GetPixels(); ++i)
        thickCovered += thick.Colors()[i].rgbReserved > 0;
    EXPECT_GT(onceCovered, 0);
    EXPECT_GT(thickCovered, onceCovered);
    DeleteObject(font);
}

TEST(Text32, MatchesTheReferenceOnTransparentAndOpaqueSurfaces) {
    HFONT font = Font(-16);
    const TRect r(6, 4, 190, 36);
    // The three channels differ, so swapped ones are noticed. They return below as the rows 200,
    // 40 and 90 of PreMultTable and must be changed together with them.
    const TColor color = TColor(RGB(200, 40, 90));
    struct Case {
        TRGBQuad background; // premultiplied
        TAlignment horz;
        TVerticalAlignment vert;
    } cases[] = {
        {{0, 0, 0, 0}, taLeftJustify, taAlignTop},             // transparent
        {{150, 60, 20, 255}, taCenter, taVerticalCenter},      // opaque blue-ish
        {{255, 255, 255, 255}, taRightJustify, taAlignBottom}, // opaque white
    };
    for (const Case& c : cases) {
        TVUXAlphaLayer layer(200, 40);
        for (Integer i = 0; i < layer.GetPixels(); ++i)
            layer.Colors()[i] = c.background;
        // The copy has to be taken before the text is drawn, since Reference blends over the
        // untouched background.
        const std::vector<TRGBQuad> under(layer.Colors(), layer.Colors() + layer.GetPixels());
        DrawText32(layer.Handle(), r, u"Quick 0123 fox", font, clBlack, c.horz, c.vert, false, color);
        // GDI may batch its drawing, so it is flushed before the pixels are read directly from
        // memory.
        GdiFlush();
        const auto want =
            Reference(font, r, u"Quick 0123 fox", c.horz, c.vert, ColorToRGB(color), under, 200, 40);
        // One level of difference is allowed for rounding in the two blends.
        EXPECT_LE(Difference(layer.Colors(), want), 1) << int(c.background.rgbReserved) << " " << int(c.horz);

        int partial = 0;
        for (Integer i = 0; i < layer.GetPixels(); ++i) {
            const TRGBQuad& p = layer.Colors()[i];
            if (c.background.rgbReserved == 255) {
                ASSERT_EQ(p.rgbReserved, 255) << i; // an opaque surface stays opaque
                // Here the background is mixed into the pixel, so the colour no longer follows
                // from its alpha and the checks below would not hold.
                continue;
            }
            // Alpha correct: every pixel is the text colour premultiplied by its coverage, so
            // the edges carry no dark fringe once shown over anything.
            ASSERT_EQ(p.rgbRed, PreMultTable[200][p.rgbReserved]) << i;
            ASSERT_EQ(p.rgbGreen, PreMultTable[40][p.rgbReserved]) << i;
            ASSERT_EQ(p.rgbBlue, PreMultTable[90][p.rgbReserved]) << i;
            partial += p.rgbReserved > 0 && p.rgbReserved < 255;
        }
        if (c.background.rgbReserved == 0) {
            EXPECT_GT(partial, 20); // anti-aliased edges
        }
    }
    DeleteObject(font);
}

TEST(Text32, CacheKeptForRepeatedTextAndReplacedForAnotherFont) {
    HFONT font = Font(-14), large = Font(-22);
    TVUXAlphaLayer layer(300, 60);
    DrawText32(layer.Handle(), TRect(0, 0, 300, 30), u"Repeated", font, clWhite, taLeftJustify, taAlignTop,
               false);
    TNUQTextRenderer* renderer = NUQTextRenderer();
    EXPECT_TRUE(renderer->GammaTableReady());
    TNUQTextDrawingCache* cache = renderer->Cache();
    ASSERT_NE(cache, nullptr);
    // The bitmap handle is remembered along with the cache pointer, because the same cache object
    // could still have rebuilt its bitmap.
    const HBITMAP bitmap = cache->Bitmap();
    const TSize size = WideTextSize(font, u"Repeated");
    // The cache is as large as the measured text, not as the 300 by 30 rectangle, so moving the
    // text to another rectangle does not invalidate it.
    EXPECT_EQ(cache->Width(), size.cx);
    EXPECT_EQ(cache->Height(), size.cy);
    EXPECT_TRUE(TNUQTextDrawingCache::Matches(cache, size.cx, size.cy));
    // A missing cache counts as no match, so Matches can be asked before anything has been drawn.
    EXPECT_FALSE(TNUQTextDrawingCache::Matches(nullptr, size.cx, size.cy));

    DrawText32(layer.Handle(), TRect(100, 30, 300, 60), u"Repeated", font, clWhite, taLeftJustify, taAlignTop,
               false);
    EXPECT_EQ(renderer->Cache(), cache);
    EXPECT_EQ(renderer->Cache()->Bitmap(), bitmap);

    DrawText32(layer.Handle(), TRect(0, 0, 300, 60), u"Repeated", large, clWhite, taLeftJustify, taAlignTop,
               false);
    const TSize bigger = WideTextSize(large, u"Repeated");
    // The cache is fetched from the renderer again, since the earlier pointer may not survive the
    // replacement.
    ASSERT_NE(renderer->Cache(), nullptr);
    EXPECT_EQ(renderer->Cache()->Width(), bigger.cx);
    EXPECT_EQ(renderer->Cache()->Height(), bigger.cy);
    EXPECT_GT(bigger.cy, size.cy);
    DeleteObject(font);
    DeleteObject(large);
}

} // namespace

// A running line: the same text drawn again at moving origins is the once-rendered line moved
// and cut to R (nothing left of R, as the old draw into the shifted rectangle showed when the
// surface clipped it), and its strip is kept for the next step until the text, font or colour
// changes.
TEST(Text32, AScrollingLineIsItsRenderedStripMovedAndCutToTheRectangle) {
    // Both fonts share height, weight and face, so only the italic flag can tell their strips
    // apart.
    HFONT font = Font(),
          italic = CreateFontW(-14, 0, 0, 0, FW_NORMAL, 1, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
    const UnicodeString text = u"Artist - Title :: 03:00";
    // The second copy starts gap pixels after the first, which leaves 50 empty pixels between the
    // end of one and the start of the next.
    const Integer gap = WideTextSize(font, text).cx + 50;
    // The rectangle leaves a margin on all four sides of the 140 by 26 layer, so text drawn
    // outside it is caught.
    const TRect r(10, 2, 110, 22);
    // The offsets start the line inside the rectangle, at its edge and left of it. At -gap + 3 the
    // first copy has scrolled out, and the second starts at 10 + 3 = 13.
    for (const Integer ox : {5, 0, -7, -60, -gap + 3}) {
        TVUXAlphaLayer got(140, 26), want(140, 26);
        DrawText32Duplicated(got.Handle(), r, text, TPoint(ox, 1), gap, font, clWhite);
        // The expected line is two plain draws, one for each copy. Their right edge lies 400
        // pixels beyond r, so the cut at r is left to the comparison below.
        for (const Integer copy : {Integer(0), gap})
            DrawText32(want.Handle(), TRect(r.Left + ox + copy, r.Top + 1, r.Right + 400, r.Bottom), text,
                       font, clWhite, taLeftJustify, taAlignTop, false);
        for (Integer y = 0; y < 26; ++y)
            for (Integer x = 0; x < 140; ++x) {
                const bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
                // Comparing alpha is enough, because premultiplied white on an empty layer has the
                // same value in every channel.
                const Byte expected = inside ? want.Colors()[y * 140 + x].rgbReserved : 0;
                ASSERT_EQ(got.Colors()[y * 140 + x].rgbReserved, expected) << ox << ": " << x << "," << y;
            }
    }
    TNUQTextRenderer* renderer = NUQTextRenderer();
    const TNUQTextStrip* kept = renderer->Strip(font, text, gap, RGB(255, 255, 255));
    ASSERT_NE(kept, nullptr);
    TVUXAlphaLayer layer(140, 26);
    // The offset is not among the arguments of Strip, so drawing at a new position must find the
    // same strip again.
    DrawText32Duplicated(layer.Handle(), r, text, TPoint(-3, 1), gap, font, clWhite);
    EXPECT_EQ(renderer->Strip(font, text, gap, RGB(255, 255, 255)), kept);
    EXPECT_NE(renderer->Strip(font, text + u"!", gap, RGB(255, 255, 255))->Text, kept->Text);
    const TNUQTextStrip* red = renderer->Strip(font, text, gap, RGB(255, 0, 0));
    EXPECT_EQ(red->Color, RGB(255, 0, 0));
    EXPECT_EQ(renderer->Strip(italic, text, gap, RGB(255, 255, 255))->Font.lfItalic, 1);
    // Without a font there is nothing to render, and the caller gets null instead of a strip.
    EXPECT_EQ(renderer->Strip(nullptr, text, gap, RGB(255, 255, 255)), nullptr);
    DeleteObject(font);
    DeleteObject(italic);
}
