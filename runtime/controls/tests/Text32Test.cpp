#include "runtime/controls/VUX.Graphics.Text32.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

HFONT Font() {
    return CreateFontW(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
}

std::vector<Byte> Pixels(const TVUXAlphaLayer& l) {
    std::vector<Byte> v;
    l.Clone(v);
    return v;
}

TEST(Text32, CoverageOfGreyPixels) {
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
    DrawText32(b.Handle(), TRect(60, 20, 120, 40), u"World", font, clWhite, taLeftJustify, taAlignTop, false);
    for (Integer y = 20; y < 40; ++y)
        for (Integer x = 60; x < 120; ++x)
            EXPECT_EQ(a.Colors()[y * 120 + x].rgbReserved, b.Colors()[y * 120 + x].rgbReserved);

    TVUXAlphaLayer none(60, 20);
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
    SelectObject(dc, font);
    UnicodeString t = u"A rather long caption";
    TSize size;
    TPoint offset;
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
    DrawText32Duplicated(thick.Handle(), thick.GetClientRect(), u"Bold", TPoint(2, 1), 1, font, clWhite);
    int thickCovered = 0;
    for (Integer i = 0; i < thick.GetPixels(); ++i)
        thickCovered += thick.Colors()[i].rgbReserved > 0;
    EXPECT_GT(onceCovered, 0);
    EXPECT_GT(thickCovered, onceCovered);
    DeleteObject(font);
}

} // namespace
