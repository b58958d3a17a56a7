// Shortening a path to a width on a canvas. Here and not with the file routines' tests because
// measuring text starts fontconfig, which the ThreadSanitizer pass leaves out.

#include "runtime/foundation/VUX.FileUtils.h"

#include "platform/vcl/Bitmap.h"

#include <gtest/gtest.h>

TEST(FitFileName, UsesTheCanvasFont) {
    TBitmap bmp(10, 10);
    TCanvas* canvas = bmp.Canvas();
    canvas->Font()->SetHeight(-12);
    const UnicodeString full = u"/home/user/music/album/track.mp3";
    const Integer limit = canvas->TextWidth(u"/.../album/track.mp3");
    UnicodeString f = full;
    vuxFitFileName(canvas, limit, f);
    EXPECT_EQ(f, u"/.../album/track.mp3");

    // A larger font needs more folders gone for the same width.
    canvas->Font()->SetHeight(-24);
    f = full;
    vuxFitFileName(canvas, limit, f);
    EXPECT_EQ(f, u"/.../track.mp3");

    f = full;
    vuxFitFileName(nullptr, 1, f);
    EXPECT_EQ(f, full);
}
