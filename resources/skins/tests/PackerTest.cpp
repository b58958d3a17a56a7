// The packer on small sources of its own: what it writes the skin manager reads, the same
// sources give the same bytes, and sources the engine could not use fail the build instead of
// shipping a skin that falls back.

#include "shared/skins/packages/RUK.Skins.h"

#include "platform/rtl/UnicodeConv.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace builtinskintest {

namespace fs = std::filesystem;
using zolv::testing::ReadFileBytes;
using zolv::testing::RunTool;
using zolv::testing::WriteFileBytes;

// Runs the packer as a program of its own on small sources in a temporary folder and judges it by
// its exit code and the files it leaves. The struct writes a complete little skin when
// constructed; its Pack method renders the picture at both scales before packing, since the packer
// takes its pixels from PNG files. One test loads the package back through the skin manager, and
// one spoils a single source per case and expects a refusal. The recolouring test writes its own
// files instead.
struct Sources {
    // Declared before the two folders because their initialisers build on it, and members are
    // initialised in order of declaration.
    fs::path dir = zolv::testing::MakeTempDir("skin");
    fs::path sources = dir / "src";
    fs::path pictures = dir / "png";

    // The baseline has to pack without error: each refusal case changes one thing in it, so the
    // failure then comes from that change.
    Sources() {
        fs::create_directories(sources / "images");
        fs::create_directories(pictures);
        WriteFileBytes(sources / "Schema.xml",
                       "<?xml version=\"1.0\"?>\n<skin target=\"350\" edition=\"1\"><forms/></skin>\n");
        WriteFileBytes(sources / "Main.xml", "<?xml version=\"1.0\"?>\n<layout><items/></layout>\n");
        WriteFileBytes(sources / "images.txt",
                       "# name frames layout margins stretch\nDot 2 h 1,1,1,1 stretch\n");
        WriteFileBytes(sources / "details.txt", "Name: Little\nAuthor: Tests\n");
        // Eight by four pixels, so each of the two frames is four wide: the rectangle fills the
        // first, the circle lies in the second.
        WriteFileBytes(sources / "images" / "Dot.svg",
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"4\">"
                       "<rect width=\"4\" height=\"4\" fill=\"#3d9be9\"/>"
                       "<circle cx=\"6\" cy=\"2\" r=\"2\" fill=\"#e1e5eb\"/></svg>");
    }
    // What the build does: the SVG rendered by librsvg at both scales, then the packer.
    int Pack(const fs::path& package) {
        for (const auto& [zoom, suffix] : {std::pair{"1", ""}, std::pair{"2", "@2x"}})
            if (RunTool({"rsvg-convert", "-z", zoom, "-o",
                         (pictures / ("Dot" + std::string(suffix) + ".png")).string(),
                         (sources / "images" / "Dot.svg").string()}) != 0)
                return -1;
        return RunTool({ZOLV_PACK_SKIN, package.string(), sources.string(), pictures.string()});
    }
};

TEST(SkinPacker, WritesAPackageTheManagerReadsAndTheSameBytesEachTime) {
    ZOLV_REQUIRE_TOOL("rsvg-convert");
    Sources s;
    const fs::path first = s.dir / "first.skin", second = s.dir / "second.skin";
    ASSERT_EQ(s.Pack(first), 0);
    ASSERT_EQ(s.Pack(second), 0);
    EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(second));

    TRUKSkin skin;
    ASSERT_TRUE(RUKSkinManager()->LoadSkin(U16(first.string()), &skin));
    EXPECT_EQ(skin.Details().Name, u"Little");
    EXPECT_EQ(skin.Details().Author, u"Tests");
    EXPECT_TRUE(skin.Details().Version.IsEqual(rukDefaultSkinVersion));
    EXPECT_TRUE(skin.Files().Exists(u"Schema.xml"));
    EXPECT_TRUE(skin.Files().Exists(u"Main.xml"));
    TVUXSkinImage dot, large;
    skin.Resources().LoadImage(u"Dot", dot);
    skin.Resources().LoadImage(u"Dot@2x", large);
    // The 1x picture is 8 pixels wide, so two frames are 4 wide each. The 2x one is 16 wide, which
    // gives 8, and its margins are the listed ones times two.
    EXPECT_EQ(dot.FrameCount(), 2);
    EXPECT_EQ(dot.GetFrameWidth(), 4);
    EXPECT_EQ(dot.Margins().Left, 1);
    EXPECT_EQ(large.GetFrameWidth(), 8);
    EXPECT_EQ(large.Margins().Left, 2);
    TRGBQuad pixel;
    // A point inside the first frame's rectangle, filled with #3d9be9. Red and blue differ there,
    // so swapped channels would be noticed.
    ASSERT_TRUE(dot.GetPixel(1, 1, pixel));
    EXPECT_EQ(pixel.rgbRed, 0x3D);
    EXPECT_EQ(pixel.rgbBlue, 0xE9);
}

TEST(SkinPacker, RefusesSourcesTheEngineCouldNotUse) {
    ZOLV_REQUIRE_TOOL("rsvg-convert");
    // Each entry spoils a fresh set of sources in one way. With three frames, for example, the 8
    // pixels of Dot leave a remainder of 2.
    const struct {
        const char* what;
        std::function<void(Sources&)> spoil;
    } cases[] = {
        {"no schema", [](Sources& s) { fs::remove(s.sources / "Schema.xml"); }},
        {"a layout with no element", [](Sources& s) { WriteFileBytes(s.sources / "Main.xml", "layout"); }},
        {"frames that do not divide the picture",
         [](Sources& s) { WriteFileBytes(s.sources / "images.txt", "Dot 3 h 0,0,0,0 stretch\n"); }},
        {"an unknown layout",
         [](Sources& s) { WriteFileBytes(s.sources / "images.txt", "Dot 2 x 0,0,0,0 stretch\n"); }},
        {"margins that are no rectangle",
         [](Sources& s) { WriteFileBytes(s.sources / "images.txt", "Dot 2 h 1,1 stretch\n"); }},
        {"a listed picture with no rendering",
         [](Sources& s) {
             WriteFileBytes(s.sources / "images.txt", "Dot 2 h 0,0,0,0 stretch\nGone 1 h 0,0,0,0 stretch\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sources s;
        c.spoil(s);
        const fs::path package = s.dir / "out.skin";
        EXPECT_NE(s.Pack(package), 0);
        // The packer writes its output only after the sources have been read and checked, so a
        // refusal leaves no package behind.
        EXPECT_FALSE(fs::exists(package));
    }
}

// A variant's sources: SVG colours and the colour values of the XML documents (plain ones as
// 0x00BBGGRR, alpha ones keeping their alpha, the colour of a font) follow the palette, exact
// values are replaced as they stand, and nothing else changes; a palette line it cannot read
// fails without writing.
TEST(SkinPacker, RecoloursSourcesByAPalette) {
    const fs::path dir = zolv::testing::MakeTempDir("palette");
    WriteFileBytes(dir / "palette.txt",
                   "# a comment\n#1b1e24 #eef0f3\n#3d9be9 #2f7cc0\n\n= 150994943 134217728\n");
    // The upper-case #1B1E24 must match too, since colours are compared as numbers. #glyph0 is no
    // colour because g is not a hex digit, and #123456 is not in the palette.
    WriteFileBytes(dir / "in.svg", "<rect fill=\"#1B1E24\" stroke=\"#3d9be9\"/><use href=\"#glyph0\"/>"
                                   "<rect fill=\"#123456\"/>");
    // The last three values must come through untouched: 2,2,2,2 has four fields like a font but
    // begins with a number, 28 is a colour the palette does not list, and the template is no
    // number.
    WriteFileBytes(dir / "in.xml",
                   "<p name=\"Color\" value=\"2367003\"/>"                   // #1b1e24 as 0x00BBGGRR
                   "<p name=\"Highlight\" value=\"1178442729\"/>"            // 0x463D9BE9
                   "<p name=\"Focus\" value=\"-12739607\"/>"                 // 0xFF3D9BE9
                   "<p name=\"Stripe\" value=\"150994943\"/>"                // exact
                   "<p name=\"Font\" value=\"DejaVu Sans,15309629,-12,0\"/>" // colour #3d9be9
                   "<p name=\"Offsets\" value=\"2,2,2,2\"/>"
                   "<p name=\"Count\" value=\"28\"/>"
                   "<p name=\"Template\" value=\"%E · %H\"/>");
    ASSERT_EQ(RunTool({ZOLV_PACK_SKIN, "--recolour", (dir / "palette.txt").string(),
                       (dir / "in.svg").string(), (dir / "out.svg").string()}),
              0);
    EXPECT_EQ(ReadFileBytes(dir / "out.svg"),
              "<rect fill=\"#eef0f3\" stroke=\"#2f7cc0\"/><use href=\"#glyph0\"/><rect fill=\"#123456\"/>");
    ASSERT_EQ(RunTool({ZOLV_PACK_SKIN, "--recolour", (dir / "palette.txt").string(),
                       (dir / "in.xml").string(), (dir / "out.xml").string()}),
              0);
    // Color shows the byte order at work: 2367003 is 0x241E1B, read as #1b1e24, mapped to #eef0f3
    // and written back as 0xF3F0EE, which is 15986926. Focus stays negative because its alpha byte
    // FF keeps the sign bit set.
    EXPECT_EQ(ReadFileBytes(dir / "out.xml"), "<p name=\"Color\" value=\"15986926\"/>"
                                              "<p name=\"Highlight\" value=\"1177517248\"/>"
                                              "<p name=\"Focus\" value=\"-13665088\"/>"
                                              "<p name=\"Stripe\" value=\"134217728\"/>"
                                              "<p name=\"Font\" value=\"DejaVu Sans,12614703,-12,0\"/>"
                                              "<p name=\"Offsets\" value=\"2,2,2,2\"/>"
                                              "<p name=\"Count\" value=\"28\"/>"
                                              "<p name=\"Template\" value=\"%E · %H\"/>");

    // The first line is valid, so this checks that one bad line rejects the whole palette before
    // the source is opened.
    WriteFileBytes(dir / "bad.txt", "#1b1e24 #eef0f3\nwhite black\n");
    EXPECT_NE(RunTool({ZOLV_PACK_SKIN, "--recolour", (dir / "bad.txt").string(), (dir / "in.svg").string(),
                       (dir / "bad.svg").string()}),
              0);
    EXPECT_FALSE(fs::exists(dir / "bad.svg"));
}

} // namespace builtinskintest
