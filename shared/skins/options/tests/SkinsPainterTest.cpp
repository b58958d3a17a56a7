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

} // namespace
} // namespace zolvskinspagetest
