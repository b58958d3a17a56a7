// Text outlines against Pango's own, winding outlines, measurable character ranges, cached bitmaps
// and line caps (against reviewed pictures in tests/data/caps; ZOLV_WRITE_CAP_PICTURES=1 writes
// them anew for review).

#include "platform/gdi/GdiPlus.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Owns a premultiplied 32-bit bitmap and the graphics that draws on it. Pass it by reference, as
// DrawScene does: a copy would release the same two handles again.
struct Canvas {
    GpBitmap* bmp = nullptr;
    GpGraphics* g = nullptr;
    int w, h;
    Canvas(int width, int height) : w(width), h(height) {
        EXPECT_EQ(GdipCreateBitmapFromScan0(w, h, 0, PixelFormat32bppPARGB, nullptr, &bmp), Ok);
        EXPECT_EQ(GdipGetImageGraphicsContext(bmp, &g), Ok);
    }
    ~Canvas() {
        // The graphics goes first because it draws into the bitmap.
        GdipDeleteGraphics(g);
        GdipDisposeImage(bmp);
    }
    // Copies the pixels out as 0xAARRGGBB words without row padding, so pixel (x, y) is at y * w +
    // x and `v >> 24` is its alpha. The tests below index the result this way.
    std::vector<std::uint32_t> Raw() const {
        BitmapData d;
        GpRect r{0, 0, w, h};
        std::vector<std::uint32_t> out(std::size_t(w) * h);
        EXPECT_EQ(GdipBitmapLockBits(bmp, &r, ImageLockModeRead, PixelFormat32bppPARGB, &d), Ok);
        // Rows are copied one at a time because the locked data steps by Stride, which need not be
        // w * 4.
        for (int y = 0; y < h; ++y)
            std::memcpy(&out[std::size_t(y) * w], static_cast<std::uint8_t*>(d.Scan0) + y * d.Stride,
                        std::size_t(w) * 4);
        GdipBitmapUnlockBits(bmp, &d);
        return out;
    }
};

// Gives the largest difference in any one 8-bit channel: 0xFF102030 against 0xFF122030 gives 2.
// Pictures of different sizes give 256, one more than two bytes can differ by, so they fail
// whatever the tolerance.
int MaxChannelDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int s = 0; s < 32; s += 8)
            worst = std::max(worst, std::abs(int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF)));
    return worst;
}

// `curves` counts points of Bézier type, not segments, so one cubic segment adds three. An empty
// path keeps allClosed true, which is why the tests check the figure count as well.
struct PathInfo {
    int figures = 0, points = 0, curves = 0;
    bool allClosed = true;
};
// Works from the type bytes alone. The low three bits hold the kind of point (0 starts a figure, 3
// belongs to a Bézier) and 0x80 marks the last point of a closed figure.
PathInfo Inspect(GpPath* p) {
    PathInfo info;
    GdipGetPointCount(p, &info.points);
    std::vector<BYTE> types(std::size_t(info.points));
    if (info.points) GdipGetPathTypes(p, types.data(), info.points);
    for (int i = 0; i < info.points; ++i) {
        if ((types[i] & 7) == 0) {
            ++info.figures;
            // A new start ends the figure before it, so the point just before must carry the close
            // flag.
            if (i > 0 && !(types[i - 1] & 0x80)) info.allClosed = false;
        }
        info.curves += (types[i] & 7) == 3;
    }
    // No start follows the last figure, so its close flag is checked after the loop. The test on
    // info.points keeps back() off an empty vector.
    if (info.points && !(types.back() & 0x80)) info.allClosed = false;
    return info;
}

// Fills with opaque black on a transparent canvas, so colour stays zero and alpha alone records
// the coverage of each pixel. The fill rule is the path's own, which lets the winding test compare
// the two rules.
std::vector<std::uint32_t> Filled(GpPath* path, int w, int h) {
    Canvas c(w, h);
    GdipSetSmoothingMode(c.g, SmoothingModeAntiAlias);
    GpSolidFill* black = nullptr;
    GdipCreateSolidFill(0xFF000000, &black);
    EXPECT_EQ(GdipFillPath(c.g, black, path), Ok);
    GdipDeleteBrush(black);
    return c.Raw();
}

} // namespace

TEST(GdiPlusPaths, TextOutlinesArePangosOutlinesOfTheSameLayout) {
    const char16_t* text = u"Karaoke 卡拉";
    GpFontFamily* family = nullptr;
    ASSERT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, &family), Ok);
    GpStringFormat* typographic = nullptr;
    GdipStringFormatGetGenericTypographic(&typographic);
    GpPath* path = nullptr;
    GdipCreatePath(FillModeAlternate, &path);
    // A layout rectangle of zero width and height sets no bounds in GDI+: the text starts at 10, 5
    // and is neither wrapped nor cut.
    GpRectF at{10, 5, 0, 0};
    ASSERT_EQ(GdipAddPathString(path, text, -1, family, FontStyleRegular, 40, &at, typographic), Ok);
    PathInfo info = Inspect(path);
    // The Latin letters bring about 11 figures by themselves, counting the holes: K 1, a 2, r 1, a
    // 2, o 2, k 1, e 2.
    EXPECT_GT(info.figures, 10);
    EXPECT_GT(info.curves, 0);
    EXPECT_TRUE(info.allClosed);
    const int w = 360, h = 60;
    std::vector<std::uint32_t> ours = Filled(path, w, h);

    // The same layout outlined by Pango and filled by cairo.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_font_options_t* o = cairo_font_options_create();
    // Hinting would snap outlines and advances to the pixel grid, and the two pictures could then
    // differ by far more than the one level allowed below.
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // The path above asks for Arial and this asks for Liberation Sans, so the comparison holds
    // only where Arial resolves to that font.
    PangoFontDescription* d = pango_font_description_from_string("Liberation Sans");
    // An absolute size is in device units times PANGO_SCALE, so this is 40 pixels whatever the
    // resolution, the same em as the path's.
    pango_font_description_set_absolute_size(d, 40 * PANGO_SCALE);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, "Karaoke 卡拉", -1);
    cairo_move_to(cr, 10, 5);
    pango_cairo_layout_path(cr, layout);
    // Even-odd is cairo's name for FillModeAlternate, the mode the path was created with.
    // Overlapping contours would otherwise fill differently.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    // cairo may still hold back drawing; the flush must come before the surface's memory is read
    // directly.
    cairo_surface_flush(s);
    std::vector<std::uint32_t> reference(std::size_t(w) * h);
    // The copy has to be finished before the surface is destroyed, since the data pointer belongs
    // to the surface. The stride is cairo's choice, hence row by row.
    for (int y = 0; y < h; ++y)
        std::memcpy(&reference[std::size_t(y) * w],
                    cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s),
                    std::size_t(w) * 4);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    // Two blank pictures would match perfectly, so the reference must first be shown to contain
    // ink.
    int inked = 0;
    for (std::uint32_t v : reference)
        inked += (v >> 24) > 0;
    EXPECT_GT(inked, 1000); // the CJK glyphs are there too
    EXPECT_LE(MaxChannelDifference(ours, reference), 1);

    // The default format pads a sixth of the em on the left: the same outline moved by it.
    GpPath* padded = nullptr;
    GdipCreatePath(FillModeAlternate, &padded);
    GpStringFormat* plain = nullptr;
    GdipStringFormatGetGenericDefault(&plain);
    // At an em of 36 the padding is 36 / 6 = 6. Starting at 10 - 6 = 4 therefore puts the first
    // glyph at 10, where the unpadded path below starts.
    GpRectF left{10 - 6, 5, 0, 0};
    ASSERT_EQ(GdipAddPathString(padded, text, -1, family, FontStyleRegular, 36, &left, plain), Ok);
    GpPath* unpadded = nullptr;
    GdipCreatePath(FillModeAlternate, &unpadded);
    GpRectF moved{10, 5, 0, 0};
    ASSERT_EQ(GdipAddPathString(unpadded, text, -1, family, FontStyleRegular, 36, &moved, typographic), Ok);
    EXPECT_LE(MaxChannelDifference(Filled(padded, w, h), Filled(unpadded, w, h)), 1);
    // The two zeros are the style, which is regular, and the em size, which is what gets refused.
    EXPECT_EQ(GdipAddPathString(padded, text, -1, family, 0, 0, &left, plain), InvalidParameter);
    for (GpPath* p : {path, padded, unpadded})
        GdipDeletePath(p);
    GdipDeleteStringFormat(plain);
    GdipDeleteStringFormat(typographic);
    GdipDeleteFontFamily(family);
}

TEST(GdiPlusPaths, WindingOutlineMergesOverlapsAndKeepsHoles) {
    // `figures` and `points` describe the outline after merging. The overlapping pair becomes one
    // eight-cornered shape; the reversed inner rectangle stays as a hole, giving two figures of
    // four points; the separate pair is left as two figures of four.
    struct Case {
        const char* name;
        std::vector<GpRectF> rects;
        bool reverseSecond; // the second rectangle runs the other way round
        int figures, points;
    } cases[] = {
        {"two overlapping rectangles", {{2, 2, 20, 14}, {12, 8, 20, 14}}, false, 1, 8},
        {"a rectangle around a reversed one", {{2, 2, 30, 20}, {10, 6, 10, 8}}, true, 2, 8},
        {"apart", {{2, 2, 6, 6}, {20, 10, 6, 6}}, false, 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpPath* p = nullptr;
        GdipCreatePath(FillModeWinding, &p);
        for (std::size_t i = 0; i < c.rects.size(); ++i) {
            const GpRectF& r = c.rects[i];
            if (i == 1 && c.reverseSecond) {
                // Top left, bottom left, bottom right, top right: the opposite turn to
                // GdipAddPathRectangle. Inside it the winding count is 1 - 1 = 0, so a winding
                // fill leaves a hole there. Run the same way round, it would count 2 and vanish in
                // the merge.
                GpPointF pts[4] = {
                    {r.X, r.Y}, {r.X, r.Y + r.Height}, {r.X + r.Width, r.Y + r.Height}, {r.X + r.Width, r.Y}};
                GdipAddPathPolygon(p, pts, 4);
            } else {
                GdipAddPathRectangle(p, r.X, r.Y, r.Width, r.Height);
            }
        }
        // The outline call rewrites the path in place, so the picture to compare with must be
        // taken first.
        std::vector<std::uint32_t> before = Filled(p, 40, 30);
        ASSERT_EQ(GdipWindingModeOutline(p, nullptr, FlatnessDefault), Ok);
        PathInfo info = Inspect(p);
        EXPECT_EQ(info.figures, c.figures);
        EXPECT_EQ(info.points, c.points);
        EXPECT_TRUE(info.allClosed);
        // It fills the same, under either rule.
        EXPECT_EQ(Filled(p, 40, 30), before);
        // The same points go into a path with the other fill mode. An overlap left in the outline
        // would turn into a hole under the alternate rule, so equal pictures show that the figures
        // no longer cross.
        GpPath* alternate = nullptr;
        GdipCreatePath(FillModeAlternate, &alternate);
        std::vector<GpPointF> pts(std::size_t(info.points));
        std::vector<BYTE> types(pts.size());
        GdipGetPathPoints(p, pts.data(), info.points);
        GdipGetPathTypes(p, types.data(), info.points);
        // Each round takes one figure: from its start point up to the next point of type 0, or to
        // the end of the list. Every figure is added as a polygon, which closes it.
        for (std::size_t start = 0; start < pts.size();) {
            std::size_t end = start + 1;
            while (end < pts.size() && (types[end] & 7) != 0)
                ++end;
            GdipAddPathPolygon(alternate, &pts[start], INT(end - start));
            start = end;
        }
        EXPECT_EQ(Filled(alternate, 40, 30), before);
        GdipDeletePath(alternate);
        GdipDeletePath(p);
    }
    // Curves come back as lines within the flatness.
    GpPath* circle = nullptr;
    GdipCreatePath(FillModeAlternate, &circle);
    GdipAddPathEllipse(circle, 0, 0, 100, 100);
    ASSERT_EQ(GdipWindingModeOutline(circle, nullptr, 0.25f), Ok);
    PathInfo info = Inspect(circle);
    EXPECT_EQ(info.curves, 0);
    EXPECT_EQ(info.figures, 1);
    std::vector<GpPointF> pts(std::size_t(info.points));
    GdipGetPathPoints(circle, pts.data(), info.points);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // The modulo pairs the last point with the first, so the closing chord is checked too.
        const GpPointF a = pts[i], b = pts[(i + 1) % pts.size()];
        // A chord lies deepest inside the circle at its midpoint, so that point's distance from
        // the centre (50, 50) gives the error. With 32 equal chords it would be 50 * (1 - cos(pi /
        // 32)), about 0.24, just under the flatness of 0.25; the limit of 0.3 leaves room for
        // rounding.
        const double mx = (a.X + b.X) / 2 - 50, my = (a.Y + b.Y) / 2 - 50;
        EXPECT_LE(50 - std::hypot(mx, my), 0.3) << i; // each chord within the flatness of the circle
    }
    GdipDeletePath(circle);
}

TEST(GdiPlusPaths, CharacterRangesMeasureTheirCharacters) {
    // Nothing is drawn here; the graphics only serves the measuring calls, so the canvas can be
    // tiny.
    Canvas c(8, 8);
    GpFontFamily* family = nullptr;
    GdipCreateFontFamilyFromName(u"Arial", nullptr, &family);
    GpFont* font = nullptr;
    GdipCreateFont(family, 24, FontStyleRegular, UnitPixel, &font);
    GpStringFormat* f = nullptr;
    GdipStringFormatGetGenericTypographic(&f);
    // Ranges count UTF-16 units, and the middle character takes two: a is unit 0, the surrogate
    // pair units 1 and 2, b unit 3. That makes the length 4.
    const char16_t* text = u"a\U0001D11Eb";
    const CharacterRange three[3] = {{0, 1}, {1, 2}, {3, 1}};
    ASSERT_EQ(GdipSetStringFormatMeasurableCharacterRanges(f, 3, three), Ok);
    GpRegion* regions[3];
    // Iterating by reference stores the new handles in the array. The same regions are reused by
    // each measuring call below and freed once at the end.
    for (auto*& r : regions)
        GdipCreateRegion(&r);
    GpRectF at{3, 4, 0, 0};
    ASSERT_EQ(GdipMeasureCharacterRanges(c.g, text, 4, font, &at, f, 3, regions), Ok);
    GpRectF box[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(GdipGetRegionBounds(regions[i], c.g, &box[i]), Ok);
        EXPECT_GT(box[i].Width, 0) << i;
    }
    GpRectF whole;
    ASSERT_EQ(GdipMeasureString(c.g, text, 4, font, &at, f, &whole, nullptr, nullptr), Ok);
    // Side by side, and together the string's box.
    EXPECT_FLOAT_EQ(box[0].X, whole.X);
    EXPECT_NEAR(box[1].X, box[0].X + box[0].Width, 0.01);
    EXPECT_NEAR(box[2].X, box[1].X + box[1].Width, 0.01);
    EXPECT_NEAR(box[2].X + box[2].Width, whole.X + whole.Width, 0.01);
    for (const GpRectF& b : box) {
        EXPECT_FLOAT_EQ(b.Y, whole.Y);
        EXPECT_FLOAT_EQ(b.Height, whole.Height);
    }
    // Half a surrogate pair measures the whole character; a range past the end is refused.
    const CharacterRange half[2] = {{2, 1}, {3, -2}};
    ASSERT_EQ(GdipSetStringFormatMeasurableCharacterRanges(f, 2, half), Ok);
    ASSERT_EQ(GdipMeasureCharacterRanges(c.g, text, 4, font, &at, f, 2, regions), Ok);
    for (int i = 0; i < 2; ++i) {
        GpRectF b;
        GdipGetRegionBounds(regions[i], c.g, &b);
        EXPECT_NEAR(b.X, box[1].X, 0.01) << i;
        EXPECT_NEAR(b.Width, box[1].Width, 0.01) << i;
    }
    // The format now holds two ranges, so asking for three regions is refused.
    EXPECT_EQ(GdipMeasureCharacterRanges(c.g, text, 4, font, &at, f, 3, regions), InvalidParameter);
    // Units 3 and 4 are asked for, but the text ends after unit 3. The refusal is expected from
    // the measuring call, where the text length is known.
    const CharacterRange beyond[1] = {{3, 2}};
    GdipSetStringFormatMeasurableCharacterRanges(f, 1, beyond);
    EXPECT_EQ(GdipMeasureCharacterRanges(c.g, text, 4, font, &at, f, 1, regions), InvalidParameter);

    // At most 32 ranges: a 33rd is refused and the format keeps what it had.
    std::vector<CharacterRange> many(33, CharacterRange{0, 1});
    EXPECT_EQ(GdipSetStringFormatMeasurableCharacterRanges(f, 32, many.data()), Ok);
    EXPECT_EQ(GdipSetStringFormatMeasurableCharacterRanges(f, 33, many.data()), ValueOverflow);
    INT count = 0;
    GdipGetStringFormatMeasurableCharacterRangeCount(f, &count);
    EXPECT_EQ(count, 32);

    // A range over a line break has a box on each line; an empty one none.
    const CharacterRange lines[2] = {{1, 3}, {2, 0}};
    GdipSetStringFormatMeasurableCharacterRanges(f, 2, lines);
    ASSERT_EQ(GdipMeasureCharacterRanges(c.g, u"ab\ncd", 5, font, &at, f, 2, regions), Ok);
    // In "ab\ncd" the range {1, 3} takes b, the line break and c. The bounds enclose its boxes on
    // both lines, so they are about twice as high as the single-line box measured earlier.
    GpRectF two;
    GdipGetRegionBounds(regions[0], c.g, &two);
    EXPECT_NEAR(two.Height, 2 * whole.Height, 1.0);
    BOOL empty = 0;
    GdipIsEmptyRegion(regions[1], c.g, &empty);
    EXPECT_TRUE(empty);
    for (GpRegion* r : regions)
        GdipDeleteRegion(r);
    GdipDeleteStringFormat(f);
    GdipDeleteFont(font);
    GdipDeleteFontFamily(family);
}

TEST(GdiPlusPaths, CachedBitmapsDrawAsTheImageAtWholePixels) {
    GpBitmap* src = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(5, 4, 0, PixelFormat32bppARGB, nullptr, &src), Ok);
    // Alpha runs from 40 to 240 across the columns, with red and green changing by column and row.
    // No two pixels are alike and all are translucent, so a shifted or wrongly blended copy would
    // show.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            GdipBitmapSetPixel(src, x, y,
                               (ARGB(40 + x * 50) << 24) | (ARGB(x * 60) << 16) | (ARGB(y * 80) << 8) | 0x30);
    Canvas image(24, 16), cached(24, 16);
    GpSolidFill* grey = nullptr;
    GdipCreateSolidFill(0xFF808080, &grey);
    // Both canvases get the same opaque ground, so the blending of the translucent source is
    // compared as well as its position.
    for (Canvas* c : {&image, &cached})
        GdipFillRectangleI(c->g, grey, 0, 0, 24, 16);
    ASSERT_EQ(GdipDrawImageI(image.g, src, 10, 7), Ok);
    GpCachedBitmap* cb = nullptr;
    ASSERT_EQ(GdipCreateCachedBitmap(src, cached.g, &cb), Ok);
    GdipDisposeImage(src); // the cache is a copy
    ASSERT_EQ(GdipDrawCachedBitmap(cached.g, cb, 10, 7), Ok);
    EXPECT_EQ(cached.Raw(), image.Raw());
    // The world transform's translation moves it; a scale is refused.
    GdipFillRectangleI(cached.g, grey, 0, 0, 24, 16);
    // The offset is added and rounded to whole pixels: 7 + 3.4 = 10.4 becomes 10 and 9 - 2 = 7,
    // the spot where the image was drawn. The ground is repainted before this call because the
    // transform would shift the rectangle too.
    GdipTranslateWorldTransform(cached.g, 3.4f, -2.0f, MatrixOrderAppend);
    ASSERT_EQ(GdipDrawCachedBitmap(cached.g, cb, 7, 9), Ok);
    EXPECT_EQ(cached.Raw(), image.Raw());
    GdipScaleWorldTransform(cached.g, 2, 2, MatrixOrderAppend);
    EXPECT_EQ(GdipDrawCachedBitmap(cached.g, cb, 0, 0), WrongState);
    EXPECT_EQ(GdipDeleteCachedBitmap(cb), Ok);
    GdipDeleteBrush(grey);
}

namespace {

// `line` must hold two points, since DrawScene reads exactly the first two. The start cap belongs
// to line[0] and the end cap to line[1].
struct CapScene {
    const char* file;
    GpLineCap start, end;
    std::vector<GpPointF> line;
};

// A white 1-pixel pen on transparent, anti-aliased, as the desktop window and the control bar
// draw their arrows.
std::vector<std::uint32_t> DrawScene(const CapScene& s, Canvas& c) {
    GdipSetSmoothingMode(c.g, SmoothingModeAntiAlias);
    GpPen* pen = nullptr;
    GdipCreatePen1(0xFFFFFFFF, 1, UnitPixel, &pen);
    GdipSetPenStartCap(pen, s.start);
    GdipSetPenEndCap(pen, s.end);
    EXPECT_EQ(GdipDrawLine(c.g, pen, s.line[0].X, s.line[0].Y, s.line[1].X, s.line[1].Y), Ok);
    GdipDeletePen(pen);
    return c.Raw();
}

} // namespace

TEST(GdiPlusPaths, ArrowAnchorsOfThinPensMatchTheReviewedPictures) {
    const CapScene scenes[] = {
        {"arrow-up.png", LineCapFlat, LineCapArrowAnchor, {{8, 17}, {8, 4}}},
        {"arrow-down.png", LineCapArrowAnchor, LineCapFlat, {{8, 17}, {8, 4}}},
        {"arrow-diagonal.png", LineCapArrowAnchor, LineCapArrowAnchor, {{4, 16}, {16, 4}}},
        {"anchors.png", LineCapRoundAnchor, LineCapDiamondAnchor, {{4, 10}, {16, 10}}},
    };
    const fs::path dir = fs::path(ZOLV_TEST_SOURCE_DIR) / "data" / "caps";
    // Only the presence of the variable counts, so setting it to 0 or to nothing also switches to
    // writing.
    const bool write = std::getenv("ZOLV_WRITE_CAP_PICTURES") != nullptr;
    for (const CapScene& s : scenes) {
        SCOPED_TRACE(s.file);
        Canvas c(21, 21);
        std::vector<std::uint32_t> got = DrawScene(s, c);
        const std::u16string path = (dir / s.file).u16string();
        // In this mode the scene is saved and the comparison skipped, so such a run says nothing
        // about whether the old pictures still match.
        if (write) {
            ASSERT_EQ(GdipSaveImageToFile(c.bmp, path.c_str(), &EncoderPngClsid, nullptr), Ok);
            continue;
        }
        GpBitmap* ref = nullptr;
        ASSERT_EQ(GdipCreateBitmapFromFile(path.c_str(), &ref), Ok);
        GpRect r{0, 0, 21, 21};
        BitmapData d;
        // Asking for premultiplied pixels gives the file's picture the same layout as Canvas::Raw,
        // whatever format the PNG was loaded in.
        ASSERT_EQ(GdipBitmapLockBits(ref, &r, ImageLockModeRead, PixelFormat32bppPARGB, &d), Ok);
        std::vector<std::uint32_t> want(21 * 21);
        for (int y = 0; y < 21; ++y)
            std::memcpy(&want[std::size_t(y) * 21], static_cast<std::uint8_t*>(d.Scan0) + y * d.Stride,
                        21 * 4);
        GdipBitmapUnlockBits(ref, &d);
        GdipDisposeImage(ref);
        // PNG stores straight alpha, so a saved picture has been converted from premultiplied and
        // back. Rounding on translucent edge pixels can move a channel slightly, hence the
        // tolerance of 2.
        EXPECT_LE(MaxChannelDifference(got, want), 2);
    }
}

TEST(GdiPlusPaths, CapsReachPastTheEndsAndTranslucentPensDoNotDarkenWhereTheyMeet) {
    struct Case {
        const char* name;
        GpLineCap cap;
        int reach; // the last covered pixel left of the line's start at x 10
    } cases[] = {
        {"flat", LineCapFlat, 10},          {"square", LineCapSquare, 8},
        {"round", LineCapRound, 8},         {"triangle", LineCapTriangle, 8},
        {"no anchor", LineCapNoAnchor, 10}, {"square anchor", LineCapSquareAnchor, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas cv(40, 20);
        GpPen* pen = nullptr;
        // Half of the 4-pixel width is 2, so the square, round and triangle caps reach from 10 to
        // 8. The square anchor is wider than the line and reaches 6. Smoothing is left unset here.
        GdipCreatePen1(0xFF000000, 4, UnitPixel, &pen);
        GdipSetPenStartCap(pen, c.cap);
        GdipDrawLine(cv.g, pen, 10, 10, 30, 10);
        GdipDeletePen(pen);
        std::vector<std::uint32_t> px = cv.Raw();
        // 40 lies outside the row and matches no expected reach, so a line that was not drawn at
        // all fails.
        int first = 40;
        for (int x = 0; x < 40; ++x)
            if (px[std::size_t(10) * 40 + x] >> 24) {
                first = x;
                break;
            }
        EXPECT_EQ(first, c.reach);
    }
    // A translucent pen with an arrow: one coat of paint over the line and the head alike.
    Canvas cv(40, 20);
    GdipSetSmoothingMode(cv.g, SmoothingModeAntiAlias);
    GpPen* pen = nullptr;
    GdipCreatePen1(0x80FF0000, 2, UnitPixel, &pen);
    GpAdjustableArrowCap* arrow = nullptr;
    // The cap's 3 by 3 is in pen widths; the pen is 2 wide, which makes the head 6 by 6 pixels.
    ASSERT_EQ(GdipCreateAdjustableArrowCap(3, 3, 1, &arrow), Ok);
    ASSERT_EQ(GdipSetPenCustomEndCap(pen, arrow), Ok);
    GdipDeleteCustomLineCap(arrow); // the pen keeps a copy
    GpLineCap got = LineCapFlat;
    GdipGetPenEndCap(pen, &got);
    EXPECT_EQ(got, LineCapCustom);
    ASSERT_EQ(GdipDrawLine(cv.g, pen, 5, 10, 35, 10), Ok);
    // If line and head were painted one after the other, their overlap would reach about 0x80 +
    // 0x80 * 127 / 255, or 0xC0. A highest alpha of 0x80 means they were painted as one shape.
    unsigned highest = 0;
    for (std::uint32_t v : cv.Raw())
        highest = std::max(highest, v >> 24);
    EXPECT_EQ(highest, 0x80u);
    // The head is 6 pixels wide at its base, 6 long, its point on the end.
    std::vector<std::uint32_t> px = cv.Raw();
    // The head runs from x 29 to 35 while its half-width falls from 3 to 0: about 2.5 at x 30,
    // which touches row 7, but only 0.5 at x 34, which does not.
    EXPECT_GT(px[std::size_t(7) * 40 + 30] >> 24, 0u);  // base, three above the line
    EXPECT_EQ(px[std::size_t(7) * 40 + 34] >> 24, 0u);  // near the point it is narrow
    EXPECT_EQ(px[std::size_t(10) * 40 + 37] >> 24, 0u); // nothing past the point
    GdipDeletePen(pen);
}

TEST(GdiPlusPaths, PolygonsAreClosedOutlines) {
    Canvas c(12, 12);
    GpPen* pen = nullptr;
    GdipCreatePen1(0xFF0000FF, 1, UnitPixel, &pen);
    GdipSetPenEndCap(pen, LineCapArrowAnchor); // closed figures have no caps
    // Three points give only two explicit sides; the one from (2, 9) back to (2, 2) has to come
    // from the closing.
    const GpPoint pts[3] = {{2, 2}, {9, 2}, {2, 9}};
    ASSERT_EQ(GdipDrawPolygonI(c.g, pen, pts, 3), Ok);
    std::vector<std::uint32_t> px = c.Raw();
    // The index is row * 12 + column, so this is the pixel at x 5, y 2.
    EXPECT_EQ(px[2 * 12 + 5], 0xFF0000FFu); // the first side
    EXPECT_EQ(px[5 * 12 + 2], 0xFF0000FFu); // the closing side
    EXPECT_EQ(px[1 * 12 + 9] >> 24, 0u);    // no arrow head past a corner
    EXPECT_EQ(GdipDrawPolygonI(c.g, pen, pts, 1), InvalidParameter);
    GdipDeletePen(pen);
}
