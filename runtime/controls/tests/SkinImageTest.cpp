/*
 * Checks skin images from pixels to streams: frame geometry, drawing, caching, scaling, hit
 * testing, and loading from the image's own format, from bitmaps and from resources. Most tests
 * build a small picture with Fill, draw it into a memory bitmap and compare single pixels with
 * values worked out by hand. The stream tests pass byte strings through Save and Load, and Stream
 * builds such strings field by field so that single fields can be damaged at known offsets. Pixel
 * colours often encode their source position, which lets a drawn pixel tell where it came from.
 */
#include "runtime/controls/VUX.SkinImage.h"

#include "platform/gdi/tests/TestDib.h"
#include "platform/rtl/Resources.h"
#include "testing/TestSupport.h"

#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using zolv::gditest::Dib;

// A W x H image whose pixels are given as 0xAARRGGBB (straight).
void Fill(TVUXSkinImage& img, Integer w, Integer h, const std::vector<std::uint32_t>& px) {
    TVUXBitmap b(w, h);
    TRGBColors c(px.size());
    for (std::size_t i = 0; i < px.size(); ++i)
        c[i] = {Byte(px[i]), Byte(px[i] >> 8), Byte(px[i] >> 16), Byte(px[i] >> 24)};
    acSetBitmapBits(b, c);
    img.LoadFromBitmap(b);
}

// Returns the stream as a string, so that two saved forms can be compared byte for byte and cut or
// patched easily.
std::string Save(TVUXSkinImage& img, TVUXSkinImageCompatibilityMode mode) {
    TBytesStream s;
    img.SaveToStream(s, mode);
    return std::string(s.Bytes().begin(), s.Bytes().end());
}
void Load(TVUXSkinImage& img, const std::string& bytes) {
    TBytesStream s(TBytes(bytes.begin(), bytes.end()));
    img.LoadFromStream(s);
}
std::string Fixture(const char* name) {
    return zolv::testing::ReadFileBytes(std::string(ZOLV_TEST_SOURCE_DIR) + "/data/" + name);
}

// A hand-made current-format stream of a 2 x 1 image.
std::string Stream(const char* magic, Integer version, Byte stretch, bool frameStates, bool offsets) {
    // Takes exactly eight bytes, so the magic text must be at least that long. The fields that
    // follow have fixed offsets: pixel size at 12, layout at 27, margins from 28, stretch mode at
    // 44, width at 62, height at 66 and pixels from 70.
    std::string s(magic, 8);
    // Writes the low byte first whatever the byte order of the machine: 8 becomes 08 00 00 00.
    auto i32 = [&](Integer v) {
        for (int k = 0; k < 4; ++k)
            s += char((std::uint32_t(v) >> (8 * k)) & 0xFF);
    };
    i32(version);
    // Two pixels of four bytes each; it has to agree with the width and height written further
    // down.
    i32(8);    // pixel size
    s += '\0'; // not premultiplied
    s += '\1'; // has alpha
    i32(2);    // frames
    s += '\0'; // hit test opaque
    i32(0);    // mask frame
    s += '\0'; // horizontal
    for (int k = 0; k < 4; ++k)
        i32(0);
    s += char(stretch);
    for (int k = 0; k < 4; ++k)
        i32(0);
    s += '\0';
    i32(2);
    i32(1);
    // Two pixels in the order blue, green, red, alpha: the first has alpha 0x80, the second is
    // opaque.
    s += std::string("\x10\x20\x30\x80\x01\x02\x03\xFF", 8);
    // One state byte for each of the two frames. Some forms of the stream leave this block out,
    // and likewise the offsets after it.
    if (frameStates) s += std::string("\x02\x01", 2);
    if (offsets)
        for (int k = 1; k <= 4; ++k)
            i32(k);
    return s;
}

TEST(SkinImage, FramesAndIndexes) {
    TVUXSkinImage img;
    Fill(img, 10, 2, std::vector<std::uint32_t>(20, 0xFF102030));
    img.SetFrameCount(0);
    // The count is held within limits instead of being refused: 0 becomes 1, and 50 becomes 11 for
    // this picture of width 10.
    EXPECT_EQ(img.FrameCount(), 1);
    img.SetFrameCount(50);
    EXPECT_EQ(img.FrameCount(), 11);
    img.SetFrameCount(2);
    EXPECT_EQ(img.GetFrameRect(1), TRect(5, 0, 10, 2));
    // An index out of range gives the rectangle of frame 0, while GetFrameInfo throws for the same
    // indexes. Drawing follows the forgiving rule.
    EXPECT_EQ(img.GetFrameRect(-1), TRect(0, 0, 5, 2));
    EXPECT_EQ(img.GetFrameRect(2), TRect(0, 0, 5, 2));
    EXPECT_THROW(img.GetFrameInfo(-1), EVUXSkinImageException);
    EXPECT_THROW(img.GetFrameInfo(2), EVUXSkinImageException);
    img.SetLayout(mbslVertical);
    // The two frames now share the height: 2 / 2 = 1 row each, over the full width of 10.
    EXPECT_EQ(img.GetFrameRect(1), TRect(0, 1, 10, 2));
}

TEST(SkinImage, DrawsFramesOpaqueTransparentAndFaded) {
    // Frame 0 opaque red, frame 1 fully transparent, frame 2 half-transparent white.
    std::vector<std::uint32_t> px = {0xFFFF0000, 0x00000000, 0x80FFFFFF};
    // Three frames of one pixel, so every target pixel of a stretched frame has the same value and
    // any position can be checked.
    TVUXSkinImage img;
    Fill(img, 3, 1, px);
    img.SetFrameCount(3);
    EXPECT_EQ(img.GetFrameInfo(0), sibsOpaque);
    EXPECT_EQ(img.GetFrameInfo(1), sibsNull);
    EXPECT_EQ(img.GetFrameInfo(2), sibsSemiTransparent);

    Dib d(4, 4);
    d.Fill(Px(0, 0, 255, 255)); // blue
    img.Draw(d.dc, TRect(0, 0, 4, 4), 1, 255);
    EXPECT_EQ(d.At(2, 2), Px(0, 0, 255, 255));
    for (Integer bad : {-1, 3}) {
        d.Fill(0);
        img.Draw(d.dc, TRect(0, 0, 4, 4), bad, 255);
        EXPECT_EQ(d.At(3, 3), Px(0, 0, 255, 255)) << bad; // frame 0: red
    }
    d.Fill(0);
    img.Draw(d.dc, TRect(0, 0, 4, 4), 2, 255);
    EXPECT_EQ(d.At(1, 1), Px(128, 128, 128, 128)); // premultiplied white at 128

    d.Fill(0);
    // Mixes frame 0 with frame 2, where 128 is the weight of frame 2 and 127 that of frame 0. Red
    // and alpha give (32385 + 16384) >> 8 = 190, green and blue 16384 >> 8 = 64.
    img.Draw(d.dc, TRect(0, 0, 4, 4), 0, 2, Byte(128));
    // (red * 127 + white128 * 128) >> 8 per channel.
    EXPECT_EQ(d.At(0, 0), Px(Byte((128 * 128) >> 8), Byte((128 * 128) >> 8),
                             Byte((255 * 127 + 128 * 128) >> 8), Byte((255 * 127 + 128 * 128) >> 8)));

    d.Fill(0);
    img.Draw(d.dc, TRect(0, 0, 4, 4), 0, false, 255);
    // 0.11 * 255 + 0.5 = 28.55, cut to 28. All three colours take this value and alpha stays 255.
    const Byte g = Byte(0.11 * 255 + 0.5); // red through the grey weights
    EXPECT_EQ(d.At(0, 0), Px(g, g, g, 255));
}

TEST(SkinImage, NineZonesAndTilePoints) {
    TVUXSkinImage img;
    // The red channel of each pixel holds its column number, so a drawn pixel names the source
    // column it was taken from.
    std::vector<std::uint32_t> px(16 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            px[std::size_t(y * 16 + x)] = 0xFF000000u | (std::uint32_t(x) << 16);
    Fill(img, 16, 4, px);
    TRect parts[5];
    // Two tiled parts of width 2 start at columns 4 and 10. That leaves fixed parts at columns 0
    // to 3, 6 to 9 and 12 to 15.
    const TVUXSkinImageTilePoint tp{4, 2, 10, 2};
    TVUXSkinImage::SplitTileParts(TRect(0, 0, 40, 4), tp, tpmHorizontal, 16, parts);
    // The three fixed parts keep 3 * 4 = 12 of the 40 pixels, and the other 28 are shared equally
    // by the two tiled parts, 14 each: 4 to 18 and 22 to 36.
    const Integer expected[5][2] = {{0, 4}, {4, 18}, {18, 22}, {22, 36}, {36, 40}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(parts[i].Left, expected[i][0]) << i;
        EXPECT_EQ(parts[i].Right, expected[i][1]) << i;
    }
    img.SetTilePoint(tp);
    Dib d(40, 4);
    img.Draw(d.dc, TRect(0, 0, 40, 4), 0, 255);
    // The fixed middle part shows source columns 6..9, the end part 12..15.
    EXPECT_EQ((d.At(18, 0) >> 16) & 0xFF, 6u);
    EXPECT_EQ((d.At(21, 2) >> 16) & 0xFF, 9u);
    EXPECT_EQ((d.At(36, 1) >> 16) & 0xFF, 12u);
    EXPECT_EQ((d.At(39, 3) >> 16) & 0xFF, 15u);

    // Nine zones: corners keep their pixels.
    TVUXSkinImage nine;
    Fill(nine, 16, 4, px);
    // With margins of 3 at the sides, the right corner starts at 50 - 3 = 47 in the target and at
    // 16 - 3 = 13 in the source, hence the 13 expected at x = 47.
    nine.SetMargins(TRect(3, 1, 3, 1));
    Dib e(50, 10);
    nine.Draw(e.dc, TRect(0, 0, 50, 10), 0, 255);
    EXPECT_EQ((e.At(0, 0) >> 16) & 0xFF, 0u);
    EXPECT_EQ((e.At(2, 9) >> 16) & 0xFF, 2u);
    EXPECT_EQ((e.At(47, 0) >> 16) & 0xFF, 13u);
    EXPECT_EQ((e.At(49, 9) >> 16) & 0xFF, 15u);
}

// A frame kept at a size gives what the picture itself draws there: a stretched, half-transparent
// frame with margins, whole, faded and cut to a clip; it is drawn anew once the picture changes.
TEST(SkinImage, ACachedFrameDrawsWhatThePictureDraws) {
    std::vector<std::uint32_t> px(8 * 4);
    // Every third pixel is half transparent, so blending matters. The largest red value is 31 * 7
    // = 217, so no channel spills into the next.
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = (i % 3 ? 0xFF000000u : 0x80000000u) | std::uint32_t(i * 7) << 16 | std::uint32_t(i * 3);
    TVUXSkinImage img;
    Fill(img, 8, 4, px);
    img.SetFrameCount(2);
    img.SetMargins(TRect(1, 1, 1, 1));
    TVUXSkinImageCache cache;
    // A frame of 4 x 4 is drawn at 30 x 16, away from the origin, so both the stretching and the
    // offset are covered.
    const TRect r(3, 2, 33, 18);
    struct Case {
        Integer frame;
        Byte alpha;
        TRect clip;
    } cases[] = {
        {0, 255, {}}, {1, 255, {}}, {0, 100, {}}, {1, 255, {10, 0, 20, 40}}, {0, 255, {0, 5, 40, 6}}};
    for (int round = 0; round < 2; ++round) // the second time from what was kept
        for (const Case& c : cases) {
            Dib want(40, 20), got(40, 20);
            // Both targets start from the same colour, since half-transparent pixels mix with what
            // lies below them.
            want.Fill(0xFF204060);
            got.Fill(0xFF204060);
            // An empty clip has Right 0 and stands for drawing without one.
            if (c.clip.Right > 0) {
                img.DrawClipped(want.dc, c.clip, r, c.frame, c.alpha);
                cache.DrawClipped(img, got.dc, c.clip, r, c.frame, c.alpha);
            } else {
                img.Draw(want.dc, r, c.frame, c.alpha);
                cache.Draw(img, got.dc, r, c.frame, c.alpha);
            }
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_EQ(got.At(x, y), want.At(x, y))
                        << round << " frame " << c.frame << " at " << x << "," << y;
        }
    // Changes the picture behind the cache without telling the cache. It has to notice by itself,
    // or the old frame would still appear.
    Fill(img, 8, 4, std::vector<std::uint32_t>(32, 0xFF00FF00));
    Dib d(40, 20);
    cache.Draw(img, d.dc, r, 0);
    EXPECT_EQ(d.At(10, 10), 0xFF00FF00u);
}

// Enlarged by a whole factor, a picture is the same picture at that scale: its pixels, frames,
// margins, tile points and content offsets, drawn into a rectangle of the scale as it drew into
// one of its own size.
TEST(SkinImage, ScaleByEnlargesPixelsAndGeometryAlike) {
    std::vector<std::uint32_t> px(4 * 2);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = 0xFF000000u | std::uint32_t(i * 30) << 16;
    TVUXSkinImage img;
    Fill(img, 4, 2, px);
    img.SetFrameCount(2);
    img.SetMargins(TRect(1, 0, 1, 0));
    img.SetContentOffsets(TRect(1, 1, 0, 1));
    img.SetTilePoint({1, 1, 2, 0});
    int changes = 0;
    // Attached after the setters, so their notifications are not counted. One ScaleBy must notify
    // once, although it changes the pixels, margins, offsets and tile points.
    img.OnChange = [&](TVUXSkinImage*) { ++changes; };
    img.ScaleBy(2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(img.Width(), 8);
    EXPECT_EQ(img.Height(), 4);
    EXPECT_EQ(img.FrameCount(), 2);
    EXPECT_EQ(img.GetFrameRect(1), TRect(4, 0, 8, 4));
    EXPECT_EQ(img.Margins(), TRect(2, 0, 2, 0));
    EXPECT_EQ(img.ContentOffsets(), TRect(2, 2, 0, 2));
    EXPECT_TRUE(img.TilePoint().Compare({2, 2, 4, 0}));
    for (Integer y = 0; y < 4; ++y)
        for (Integer x = 0; x < 8; ++x) {
            TRGBQuad p;
            ASSERT_TRUE(img.GetPixel(x, y, p));
            // Each source pixel covers a block of 2 x 2. Target (5, 3) comes from column 2 of row
            // 1, index 1 * 4 + 2 = 6, with red 180.
            EXPECT_EQ(p.rgbRed, Byte(px[std::size_t(y / 2 * 4 + x / 2)] >> 16)) << x << "," << y;
        }

    // Frame 1 drawn at twice its size equals the enlarged frame 1 drawn at its own.
    TVUXSkinImage one;
    Fill(one, 4, 2, px);
    one.SetFrameCount(2);
    Dib a(4, 4), b(4, 4);
    one.Draw(a.dc, TRect(0, 0, 4, 4), 1, 255);
    // The plain picture has no tile points, so they are removed here before the two drawings are
    // compared.
    img.SetTilePoint({});
    img.Draw(b.dc, TRect(0, 0, 4, 4), 1, 255);
    for (Integer y = 0; y < 4; ++y)
        for (Integer x = 0; x < 4; ++x)
            EXPECT_EQ(a.At(x, y), b.At(x, y)) << x << "," << y;

    // Nothing to do, or too large a result: unchanged.
    img.ScaleBy(1);
    EXPECT_EQ(img.Width(), 8);
    TVUXSkinImage wide;
    Fill(wide, 8193, 1, std::vector<std::uint32_t>(8193, 0xFF102030));
    // The result would be 8193 * 2 = 16386 pixels wide, which is refused without an exception and
    // leaves the picture as it was.
    wide.ScaleBy(2);
    EXPECT_EQ(wide.Width(), 8193);
    TVUXSkinImage empty;
    empty.ScaleBy(2);
    EXPECT_TRUE(empty.GetEmpty());
}

TEST(SkinImage, HitTests) {
    TVUXSkinImage empty;
    empty.HitTestMode = htmMask;
    // Without a picture there is no mask to ask, so a point inside the rectangle counts as a hit.
    EXPECT_TRUE(empty.HitTest(TRect(0, 0, 10, 10), 1, 1));
    TVUXSkinImage img;
    // The two alphas lie on either side of the mask threshold: 0x7F misses and 0x80 hits.
    // Stretched to 20 pixels, x = 3 falls on the first pixel and x = 13 on the second.
    Fill(img, 2, 1, {0x7F000000, 0x80000000});
    img.HitTestMode = htmMask;
    EXPECT_FALSE(img.HitTest(TRect(0, 0, 20, 10), 3, 3));
    EXPECT_TRUE(img.HitTest(TRect(0, 0, 20, 10), 13, 3));
    EXPECT_FALSE(img.HitTest(TRect(0, 0, 20, 10), 25, 3));
    // A rectangle without size must answer with a miss, and must not divide by its zero width.
    EXPECT_FALSE(img.HitTest(TRect(), 0, 0));
    EXPECT_FALSE(img.HitTestMaskIsOpaque());
    img.HitTestMode = htmTransparent;
    EXPECT_FALSE(img.HitTest(TRect(0, 0, 20, 10), 13, 3));
    img.HitTestMode = htmOpaque;
    EXPECT_TRUE(img.HitTest(TRect(0, 0, 20, 10), 3, 3));
}

TEST(SkinImageStream, EditRoundTripIsByteExact) {
    TVUXSkinImage img(icmDrawAndEdit);
    std::vector<std::uint32_t> px(12 * 3);
    // Every fifth pixel is opaque magenta, the key colour of bitmaps without alpha, and the others
    // have varied straight alpha. The largest colour, 35 * 0x010203 = 0x234669, stays clear of the
    // alpha byte.
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] =
            (i % 5 == 0) ? 0xFFFF00FF : (std::uint32_t((i * 37) & 0xFF) << 24) | std::uint32_t(i * 0x010203);
    Fill(img, 12, 3, px);
    img.SetFrameCount(3);
    img.SetMargins(TRect(1, 1, 1, 1));
    img.SetTilePoint({1, 1, 2, 1});
    img.SetTilePointMode(tpmVertical);
    img.SetStretchMode(mbsTile);
    img.SetContentOffsets(TRect(4, 3, 2, 1));
    img.HitTestMode = htmMask;
    img.HitTestMaskFrameIndex = 2;
    const std::string first = Save(img, icmDrawAndEdit);
    ASSERT_EQ(first.substr(0, 8), "RUKIMG32");
    // Magic and version take 12 bytes, the fixed fields 58, the pixels 144, the frame states one
    // byte for each of the 3 frames, and the content offsets 16: 233 in all.
    ASSERT_EQ(first.size(), 12u + 58u + 12 * 3 * 4 + 3 + 16);

    TVUXSkinImage back(icmDrawAndEdit);
    Load(back, first);
    EXPECT_EQ(back.FrameCount(), 3);
    EXPECT_EQ(back.Margins(), TRect(1, 1, 1, 1));
    EXPECT_EQ(back.ContentOffsets(), TRect(4, 3, 2, 1));
    EXPECT_EQ(back.HitTestMaskFrameIndex, 2);
    // Saving again compares everything at once, including the fields not checked one by one above.
    EXPECT_EQ(Save(back, icmDrawAndEdit), first);

    // Drawing form: premultiplied, refused by an image that keeps source pixels.
    const std::string drawn = Save(img, icmDraw);
    // Offset 16, right after the pixel size, holds the premultiplied flag.
    EXPECT_EQ(drawn[12 + 4], 1);
    TVUXSkinImage editor(icmDrawAndEdit);
    try {
        // Premultiplying loses colour precision, so the source pixels cannot be recovered from
        // this form, and an image that must keep them refuses it.
        Load(editor, drawn);
        FAIL() << "no exception";
    } catch (const EVUXSkinImageException& e) {
        EXPECT_EQ(e.Message(), u"OriginalBits not found in this file");
    }
    TVUXSkinImage viewer(icmDraw);
    Load(viewer, drawn);
    EXPECT_TRUE(viewer.BitsPrepared());
    EXPECT_EQ(Save(viewer, icmDraw), drawn);
    // For the same reason an image loaded from the drawing form cannot be saved for editing.
    EXPECT_THROW(Save(viewer, icmDrawAndEdit), EVUXSkinImageException);
}

TEST(SkinImageStream, FormatVariants) {
    TVUXSkinImage img;
    // An unknown version leaves the image empty and does not throw, unlike a damaged stream of a
    // known version.
    Load(img, Stream("RUKIMG32", 2, 0, true, true));
    EXPECT_TRUE(img.GetEmpty());

    // The stream ends after the frame states. Missing offsets are accepted and read as zero, so
    // they are an optional tail.
    Load(img, Stream("RUKIMG32", 1, 1, true, false));
    EXPECT_EQ(img.Width(), 2);
    EXPECT_EQ(img.StretchMode(), mbsTile);
    EXPECT_EQ(img.ContentOffsets(), TRect());
    Load(img, Stream("RUKIMG32", 1, 0, true, true));
    EXPECT_EQ(img.ContentOffsets(), TRect(1, 2, 3, 4));

    // This magic marks a form without frame states, so the offsets follow the pixels directly. Its
    // offsets are optional as well.
    Load(img, Stream("VindlImg", 1, 3, false, false));
    EXPECT_EQ(img.StretchMode(), mbsCenter);
    Load(img, Stream("VindlImg", 1, 0, false, true));
    EXPECT_EQ(img.StretchMode(), mbsStretch);
    EXPECT_EQ(img.ContentOffsets(), TRect(1, 2, 3, 4));

    // Bytes with no known magic, or too few to hold one, also clear the picture that was loaded
    // before.
    Load(img, "short");
    EXPECT_TRUE(img.GetEmpty());
    Load(img, std::string("NOTANIMAGE....."));
    EXPECT_TRUE(img.GetEmpty());
}

TEST(SkinImageStream, HostileStreamsAreRejected) {
    const std::string good = Stream("RUKIMG32", 1, 0, true, true);
    // Overwrites bytes in a copy of the valid stream without changing its length, so each case has
    // one wrong field and everything after it stays in place.
    auto patch = [&](std::size_t at, const std::string& bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    // The cuts fall at 40 inside the margins, at 74 between the two pixels, and at 79 between the
    // two frame states. Patches with zero bytes are built with an explicit length, as a plain
    // literal would end at the first zero.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated header", good.substr(0, 40)},
        {"truncated pixels", good.substr(0, 74)},
        {"truncated frame states", good.substr(0, 79)},
        {"pixel size mismatch", patch(12, std::string("\x0C\0\0\0", 4))},
        {"oversized width", patch(62, std::string("\x00\x50\0\0", 4))},
        {"negative height", patch(66, std::string("\xFF\xFF\xFF\xFF", 4))},
        {"huge pixel size", patch(12, std::string("\xFC\xFF\xFF\x7F", 4))},
        {"bad layout", patch(27, "\x07")},
        {"bad stretch", patch(44, "\x09")},
        {"negative margin", patch(28, std::string("\xFF\xFF\xFF\xFF", 4))},
        {"wrapped pixel count", patch(62, std::string("\x00\x00\x01\x00", 4)) /* 65536 x 1 */},
    };
    for (auto& c : cases) {
        TVUXSkinImage img;
        EXPECT_THROW(Load(img, c.bytes), EVUXSkinImageException) << c.what;
        // A failed load must not leave a half-read picture behind, and the same object must then
        // accept a valid stream.
        EXPECT_TRUE(img.GetEmpty()) << c.what;
        // The image stays usable.
        Load(img, good);
        EXPECT_EQ(img.Width(), 2) << c.what;
    }
}

TEST(SkinImageBmp, ImageMagickFixturesArePixelExact) {
    ZOLV_REQUIRE_TOOL("convert");
    for (const char* name : {"imagemagick-rgba32.bmp", "imagemagick-rgb24.bmp"}) {
        std::string ref;
        // The converter writes the pixels as plain red, green, blue, alpha bytes from the top row
        // down, giving an independent reference of 4 * 2 * 4 = 32 bytes.
        ASSERT_EQ(zolv::testing::RunTool(
                      {"convert", std::string(ZOLV_TEST_SOURCE_DIR) + "/data/" + name, "rgba:-"}, &ref),
                  0);
        ASSERT_EQ(ref.size(), 4u * 2 * 4) << name;
        const bool has32 = std::string(name).find("32") != std::string::npos;

        // The editing mode keeps the source pixels beside the drawing pixels, so both can be
        // compared with the reference.
        TVUXSkinImage img(icmDrawAndEdit);
        Load(img, Fixture(name));
        ASSERT_EQ(img.Width(), 4) << name;
        ASSERT_EQ(img.Height(), 2) << name;
        TVUXBitmap source;
        img.SaveToBitmap(source);
        const TRGBColors got = acGetBitmapBits(source);
        for (int i = 0; i < 8; ++i) {
            const auto r = Byte(ref[std::size_t(4 * i)]), g = Byte(ref[std::size_t(4 * i + 1)]),
                       b = Byte(ref[std::size_t(4 * i + 2)]), a = Byte(ref[std::size_t(4 * i + 3)]);
            TRGBQuad drawn;
            // Pixel i of the reference lies in column i % 4 and row i / 4, so index 6 is (2, 1).
            ASSERT_TRUE(img.GetPixel(i % 4, i / 4, drawn));
            if (has32) {
                // Source pixels kept as they are, drawing pixels premultiplied.
                EXPECT_EQ(got[std::size_t(i)].rgbRed, r) << name << i;
                EXPECT_EQ(got[std::size_t(i)].rgbGreen, g) << name << i;
                EXPECT_EQ(got[std::size_t(i)].rgbBlue, b) << name << i;
                EXPECT_EQ(got[std::size_t(i)].rgbReserved, a) << name << i;
                EXPECT_EQ(drawn.rgbReserved, a) << name << i;
                // A fully transparent pixel has no colour left once it is premultiplied, whatever
                // the file stored in it.
                EXPECT_EQ(drawn.rgbRed, a ? PreMultTable[a][r] : 0) << name << i;
            } else if (r == 255 && g == 0 && b == 255) {
                EXPECT_EQ(drawn.rgbReserved, 0) << name << i; // the key colour is transparent
                EXPECT_EQ(drawn.rgbRed, 0) << name << i;
            } else {
                EXPECT_EQ(drawn.rgbRed, r) << name << i;
                EXPECT_EQ(drawn.rgbGreen, g) << name << i;
                EXPECT_EQ(drawn.rgbBlue, b) << name << i;
                // The 24-bit file has no alpha of its own, so every pixel other than the key
                // colour has to become opaque.
                EXPECT_EQ(drawn.rgbReserved, 255) << name << i;
            }
        }
        EXPECT_EQ(img.GetHasAlpha(), true) << name; // 32-bit: mixed alpha; 24-bit: the key colour
    }
}

TEST(SkinImageBmp, OpaqueBitmapDrawsWithKeyColourTransparent) {
    TVUXBitmap b(2, 1, pf24bit);
    SetPixel(b.Canvas(), 0, 0, RGB(255, 0, 255));
    SetPixel(b.Canvas(), 1, 0, RGB(0, 128, 0));
    TBytesStream bmp;
    b.SaveToStream(bmp);
    // Saving leaves the position at the end, so the stream is rewound before it is read.
    bmp.SetPosition(0);
    TVUXSkinImage img;
    img.LoadFromStream(bmp); // "BM": imported
    ASSERT_EQ(img.Width(), 2);
    Dib d(2, 1);
    // A ground colour found in neither source pixel, so the left pixel can only match if nothing
    // was drawn there.
    d.Fill(Px(9, 9, 9, 255));
    img.Draw(d.dc, TRect(0, 0, 2, 1), 0, 255);
    EXPECT_EQ(d.At(0, 0), Px(9, 9, 9, 255));
    EXPECT_EQ(d.At(1, 0), Px(0, 128, 0, 255));
}

} // namespace

namespace {
// An address inside the runtime library: its module holds the runtime's resources.
HINSTANCE RuntimeModule() {
    return rtl::ModuleHandleOf(reinterpret_cast<const void*>(&acBitmapFileFromDib));
}
} // namespace

// A bitmap resource is stored without its file header: both loaders put it back.
TEST(SkinImageBmp, BitmapResourcesLoadLikeTheirFile) {
    TVUXSkinImage img;
    ASSERT_TRUE(img.LoadFromBitmapResource(RuntimeModule(), u"VUXVALIDATEGLYPHS"));
    EXPECT_EQ(img.Width(), 16);
    EXPECT_EQ(img.Height(), 64);
    // A missing resource is reported by the return value, not by an exception.
    EXPECT_FALSE(img.LoadFromBitmapResource(RuntimeModule(), u"NOSUCHBITMAP"));

    TVUXBitmap fromResource, fromFile;
    ASSERT_TRUE(fromResource.LoadFromResource(RuntimeModule(), u"VUXVALIDATEGLYPHS", RT_BITMAP));
    const std::string file =
        zolv::testing::ReadFileBytes(std::string(ZOLV_TEST_SOURCE_DIR) + "/../res/ValidateGlyphs.bmp");
    // Reads the file from which the expected pixels come through the ordinary stream loader,
    // header included, so the two ways of loading can be compared.
    TBytesStream fs(TBytes(file.begin(), file.end()));
    ASSERT_TRUE(fromFile.LoadFromStream(fs));
    const TRGBColors a = acGetBitmapBits(fromResource), b = acGetBitmapBits(fromFile);
    // Has to stop the test on a mismatch, because the comparison below reads as many bytes from
    // both arrays as the first one holds.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(TRGBQuad)), 0);
}
