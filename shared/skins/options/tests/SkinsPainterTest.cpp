// An item of the skins list drawn into a bitmap: the stand-in preview, its frame and the
// gradient line. One thread only: the text drawing goes through fontconfig, whose own threads
// ThreadSanitizer cannot follow.

#include "shared/skins/options/ZOLVOptionFrameSkinsClasses.h"

#include "runtime/controls/VUX.Graphics.h"

#include <gtest/gtest.h>

namespace zolvskinspagetest {
namespace {

TEST(ZolvSkinsPage, AnItemIsDrawnWithAStandInPreviewTextsAndTheGradientLine) {
    TZOLVSkinCachedInfo info(u"Some.tuz3");
    info.Details().Author = u"Someone";
    info.Details().Info = u"line one\nline two";
    TVUXBitmap canvas(400, TZOLVSkinList::ItemHeight);
    const TRect rect{0, 0, 400, TZOLVSkinList::ItemHeight};
    TZOLVSkinListPainter::DrawSkinItem(canvas.Canvas(), rect, RGB(10, 20, 30), &info);
    EXPECT_EQ(info.Details().Preview().Width(), 120) << "the stand-in preview";
    EXPECT_EQ(info.Details().Preview().Height(), 90);
    auto pixel = [&](int x, int y) { return GetPixel(canvas.Canvas(), x, y) & 0xFFFFFF; };
    EXPECT_EQ(pixel(2, 2), RGB(10, 20, 30)) << "the item colour";
    EXPECT_EQ(pixel(0, rect.Bottom - 1), RGB(200, 200, 200));
    EXPECT_GT(GetRValue(pixel(399, rect.Bottom - 1)), 250) << "towards white";
    EXPECT_EQ(pixel(6 + 2, 9 - 2), Cardinal(0x808080)) << "the frame outside the preview";
    EXPECT_EQ(pixel(6 + 2 + 1, 9 + 1), Cardinal(RGB(255, 255, 255))) << "the stand-in's own white";
}

// An info text of one line too long for the item wraps, and every line of it is drawn above the
// bottom edge (only its last line showed, cut off after "playlist and").
TEST(ZolvSkinsPage, ALongInfoWrapsIntoAllItsLinesAtTheBottom) {
    TZOLVSkinCachedInfo info(u"Some.tuz3");
    info.Details().Info = u"A long description of the skin that cannot fit on one line of the item and wraps";
    TVUXBitmap canvas(400, TZOLVSkinList::ItemHeight);
    const TRect rect{0, 0, 400, TZOLVSkinList::ItemHeight};
    TZOLVSkinListPainter::DrawSkinItem(canvas.Canvas(), rect, RGB(255, 255, 255), &info);
    auto inkRows = [&](int top, int bottom) {
        int rows = 0;
        for (int y = top; y < bottom; ++y) {
            bool ink = false;
            for (int x = 6 + 131; x < 394 && !ink; ++x)
                ink = (GetPixel(canvas.Canvas(), x, y) & 0xFFFFFF) != RGB(255, 255, 255);
            rows += ink;
        }
        return rows;
    };
    const int bottom = rect.Bottom - 6;
    EXPECT_GT(inkRows(bottom - 14, bottom), 4) << "the last line at the bottom";
    EXPECT_GT(inkRows(bottom - 42, bottom - 15), 4) << "the lines before it above";
}

} // namespace
} // namespace zolvskinspagetest
