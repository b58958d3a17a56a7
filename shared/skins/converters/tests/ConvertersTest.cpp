// The converters of older skins on hand-made skins: the mapping tables, each step's rules, the
// documents a 300.5 skin becomes (against golden files), and bad input.

#include "shared/skins/converters/RUK.Skins.Converters.h"
#include "shared/skins/converters/tests/ConvertersTestSupport.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/controls/VUX.SkinImage.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace rukconverterstest {
namespace {

// Runs converter classes directly on skins put together in memory and checks the files, images and
// version they leave. The Convert helper fills a skin with an INI text, a minimal main layout and
// whatever a test adds, then runs the converter given as T; MakeSkin3005 and MakeSkin2110 give
// ready skins. Results are read back from the skin itself, as text or as loaded images, and are
// searched for fragments or compared as a whole with the golden files in the folder named here.
std::filesystem::path DataDir() {
    return std::filesystem::path(ZOLV_TEST_SOURCE_DIR) / "data";
}

// The golden file, or (with ZOLV_UPDATE_GOLDEN set) the file written from the result.
void ExpectGolden(const std::string& actual, const std::string& name) {
    const auto path = DataDir() / name;
    // With the variable set, the file is written first and then read back, so the comparison below
    // passes and the new file itself has to be looked through.
    if (std::getenv("ZOLV_UPDATE_GOLDEN")) zolv::testing::WriteFileBytes(path, actual);
    EXPECT_EQ(actual, zolv::testing::ReadFileBytes(path)) << name;
}

TEST(RukSkinConverters, ASkinOf3005BecomesTheGoldenSchemaAndForms) {
    std::unique_ptr<TRUKSkin> skin = MakeSkin3005();
    // One call covers the whole way from 300.5 to 350.0. The step to 350.1 belongs to
    // TRUKSkinFormatTUZ3v5Converter, so the version checked below is not the newest.
    TRUKSkinFormatTUZ3v2Converter(skin.get()).Convert();
    EXPECT_EQ(skin->Details().Version, TRUKSkinVersion::Create(350, 0));
    EXPECT_FALSE(skin->Files().Exists(u"Main.ini"));
    EXPECT_FALSE(skin->Files().Exists(u"MainFrame.xml")) << "the layout takes the form's name";
    ExpectGolden(Text(*skin, u"Schema.xml"), "v3005-Schema.xml");
    ExpectGolden(Text(*skin, u"ZOLVMainForm.xml"), "v3005-ZOLVMainForm.xml");
    ExpectGolden(Text(*skin, u"PlaylistFrame.xml"), "v3005-PlaylistFrame.xml");
}

TEST(RukSkinConverters, TheElementTableAndItsLookUps) {
    struct Row {
        const char16_t* element;
        const char* cls;
        const char* source;
        const char* sourcePin;
        const char* popup;
    };
    // The rows mix plain names, one in lower case, one with a number after a semicolon and one
    // whose own number comes back in the pin: ZOLVSlider18 gives Band18. An empty text means that
    // the element has no such pin or menu.
    const Row rows[] = {
        {u"ACBtn", "Button", "acUtilsAudioConverter", "", ""},
        {u"eqbtn", "Button", "EqualizerFrame", "Visible", "pmEqualizer"},
        {u"ClassDigitsLabel;4", "TimeDisplay", "prvPlayerState", "TrackPosition", ""},
        {u"TrayRC", "Gauge", "prvVisual", "LevelR", "pmDisplay"},
        {u"ZOLVSlider18", "Slider", "prvEqualizer", "Band18", ""},
        {u"MultiDisplay", "VisualDisplay", "prvVisual", "DisplayValue", "pmDisplay"},
    };
    for (const Row& row : rows) {
        // A new record for each row, so that no field can be left over from the row before.
        TRUKControlInfo info;
        ASSERT_TRUE(rukFindControlInfo(row.element, info)) << rtl::Utf16ToUtf8(row.element);
        EXPECT_EQ(rtl::Utf16ToUtf8(info.ClassName), row.cls);
        EXPECT_EQ(rtl::Utf16ToUtf8(info.Source), row.source);
        EXPECT_EQ(rtl::Utf16ToUtf8(info.SourcePin), row.sourcePin);
        EXPECT_EQ(rtl::Utf16ToUtf8(info.PopupMenu), row.popup);
    }
    TRUKControlInfo info;
    EXPECT_FALSE(rukFindControlInfo(u"ClassNumLabel;4", info))
        << "old class texts are mapped by the converter";

    EXPECT_EQ(rukConverterMakeName(u"Play Btn-1"), u"Play_Btn_1");
    // Each unfit character becomes its own underscore and neighbours are not merged: the closing
    // bracket and the curly quote after c give two.
    EXPECT_EQ(rukConverterMakeName(u"a.b(c)\u201Cd\u201D'e"), u"a_b_c__d__e");
    // Replacing characters cannot help a name that begins with a digit, so another name is made
    // up. Only its first letter is checked.
    const UnicodeString generated = rukConverterMakeName(u"1st");
    EXPECT_EQ(generated[0], u'D') << "still no identifier: a generated name";
}

// A 300.0 to 300.4 skin: the INI text and pictures, run through a converter of that version.
template <class T>
std::unique_ptr<TRUKSkin> Convert(const std::string& ini, TRUKSkinVersion version,
                                  const std::function<void(TRUKSkin&)>& fill = {}) {
    auto skin = std::make_unique<TRUKSkin>();
    skin->Details().Version = version;
    AddText(*skin, u"Main.ini", ini);
    AddText(*skin, u"MainFrame.xml",
            R"(<layout><a class="TZOLVLayoutContainerItem" Name="Main" Align="Client"/></layout>)");
    // Runs after the default files are in, so a test can replace or remove them. The check is
    // needed because calling an empty std::function throws.
    if (fill) fill(*skin);
    // The caller must pick T and the version as a fitting pair; nothing here compares them.
    T(skin.get()).Convert();
    return skin;
}

std::string BmpFromFfmpeg(int width, int height) {
    const auto dir = zolv::testing::MakeTempDir("bmp");
    const auto path = dir / "picture.bmp";
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // An EXPECT, since a fatal assertion can only be used in a function returning void. After a
    // failure the function goes on, so the caller has to check that it got some bytes.
    EXPECT_EQ(zolv::testing::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "color=c=0x3366CC:s=" + size, "-frames:v", "1", "-pix_fmt", "bgr24",
                                      path.string()}),
              0);
    std::string bytes = zolv::testing::ReadFileBytes(path);
    // The folder goes only after the picture has been read into memory.
    std::filesystem::remove_all(dir);
    return bytes;
}

TEST(RukSkinConverters, PlainBitmapsOf3004BecomeSkinImagesWithTheirSectionsSettings) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const std::string bmp = BmpFromFfmpeg(48, 24);
    ASSERT_FALSE(bmp.empty());
    // Settings reach a picture in three ways here: through a class text in CustomObjects, through
    // the element it is a clone of, and through a section with its own name. StretchMode=7 is out
    // of range on purpose.
    std::unique_ptr<TRUKSkin> skin = Convert<TRUKSkinFormatTUZ3v1Converter>(
        R"([CustomObjects]
Mode=ClassNumLabel;2
Pos=ClassStatusLabel;4
[Clones]
Copy=EQSwitch
[Logo]
SkinLayout=1
SkinFrames=2
Margins=1,2,3,4
StretchMode=7
SkinHitTestMask=1
SkinHitTestMaskFrame=1
TLC=2,0,5,0
TRC=10,0,14,0
)",
        TRUKSkinVersion::Create(300, 4), [&](TRUKSkin& s) {
            // Each name gets the same 48 x 24 picture, so differences in frames and layout can
            // come only from the names and the INI text.
            for (const char16_t* name :
                 {u"PlayBtn", u"EQSwitch", u"Copy", u"Mode", u"Pos", u"Logo", u"ImgList", u"Preview"})
                AddText(s, UnicodeString(name) + u".bmp", bmp);
        });
    struct Case {
        const char16_t* name;
        int frames;
        TVUXSkinImageLayout layout;
    };
    // PlayBtn and EQSwitch have no entry of their own, so 4 and 6 follow from their names. Copy
    // takes its 6 from EQSwitch, Mode and Pos get 3 and 13 from their class texts, and Logo's two
    // vertical frames come from its section.
    const Case cases[] = {
        {u"PlayBtn", 4, mbslHorizontal}, {u"EQSwitch", 6, mbslHorizontal}, {u"Copy", 6, mbslHorizontal},
        {u"Mode", 3, mbslHorizontal},    {u"Pos", 13, mbslHorizontal},     {u"Logo", 2, mbslVertical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.name));
        EXPECT_FALSE(skin->Files().Exists(UnicodeString(c.name) + u".bmp"));
        TVUXSkinImage image;
        skin->Resources().LoadImage(c.name, image);
        EXPECT_EQ(image.Width(), 48);
        EXPECT_EQ(image.Height(), 24);
        EXPECT_EQ(image.FrameCount(), c.frames);
        EXPECT_EQ(image.Layout(), c.layout);
        TRGBQuad pixel;
        // Red is 0x33 and blue 0xCC, far enough apart for swapped channels to fail the checks
        // below.
        ASSERT_TRUE(image.GetPixel(3, 3, pixel));
        // ffmpeg's colour goes through YUV on its way into the file.
        EXPECT_NEAR(pixel.rgbRed, 0x33, 4);
        EXPECT_NEAR(pixel.rgbBlue, 0xCC, 4);
    }
    TVUXSkinImage logo;
    skin->Resources().LoadImage(u"Logo", logo);
    EXPECT_EQ(logo.Margins(), (TRect{1, 2, 3, 4}));
    EXPECT_EQ(logo.StretchMode(), mbsCenter) << "clamped";
    EXPECT_EQ(logo.HitTestMode, htmMask);
    EXPECT_EQ(logo.HitTestMaskFrameIndex, 1);
    // TLC and TRC give a start and an end column, kept as start and width: 2 to 5 becomes 2, 3 and
    // 10 to 14 becomes 10, 4.
    EXPECT_TRUE(logo.TilePoint().Compare({2, 3, 10, 4}));
    EXPECT_TRUE(skin->Files().Exists(u"MenuImages.bmp")) << "menu images stay a bitmap under their new name";
    EXPECT_TRUE(skin->Files().Exists(u"Preview.bmp"));
}

TEST(RukSkinConverters, ADamagedBitmapEndsTheConversion) {
    auto skin = std::make_unique<TRUKSkin>();
    skin->Details().Version = TRUKSkinVersion::Create(300, 4);
    AddText(*skin, u"Broken.bmp", "BM this is no picture");
    // The damaged picture is not skipped: the exception leaves Convert. In the load test the same
    // kind of damage makes LoadSkin return false.
    EXPECT_THROW(TRUKSkinFormatTUZ3v1Converter(skin.get()).Convert(), std::exception);
}

TEST(RukSkinConverters, PlaceAlignmentsAndBoundsOf3002BecomeAnchorsAndSizes) {
    struct Case {
        const char* align;
        const char* anchors;
    };
    // The value 9 is no known alignment and gives the same anchors as 0.
    const Case cases[] = {
        {"1", "0,1,1,0"}, {"2", "0,1,0,0"}, {"3", "1,1,1,0"}, {"0", "1,1,0,0"}, {"9", "1,1,0,0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        // PlaceBounds holds two corners, so 5,6,25,16 becomes a size of 25 - 5 = 20 by 16 - 6 =
        // 10, whatever the alignment. The Parents entry puts the button into the Main item of the
        // default layout.
        std::unique_ptr<TRUKSkin> skin = Convert<TRUKSkinFormatTUZPv32Converter>(
            std::string("[Parents]\nPlayBtn=Main\n[PlayBtn]\nPlaceAlign=") + c.align +
                "\nPlaceBounds=5,6,25,16\n",
            TRUKSkinVersion::Create(300, 2));
        const std::string form = Text(*skin, u"ZOLVMainForm.xml");
        EXPECT_NE(form.find(std::string("anchors=\"") + c.anchors + "\" margins=\"0,0,0,0\" Size=\"20,10\""),
                  std::string::npos)
            << form;
    }
}

TEST(RukSkinConverters, AllInOneSkinsHaveOneFormAndNoDockingBindings) {
    // FormDisableResizing comes back turned round, as AllowResizeByHeight with the value False,
    // and the two minimum sizes are joined into one property, 300,120.
    const std::string ini = R"([FILE]
AllInOneMode=1
FormDisableResizing=1
FormMinW=300
FormMinH=120
)";
    std::unique_ptr<TRUKSkin> skin =
        Convert<TRUKSkinFormatTUZ3v2Converter>(ini, TRUKSkinVersion::Create(300, 5), [](TRUKSkin& s) {
            // The dock site has the same name as the playlist's layout file. In this mode the
            // layout goes into that site and does not become a form.
            AddText(s, u"MainFrame.xml", R"(<layout>
 <a class="TZOLVLayoutTextureItem" Name="MainDock" Align="Bottom"/>
 <b class="TZOLVLayoutDockSiteItem" Name="PlaylistFrame" Align="Client"/>
</layout>)");
            AddText(s, u"PlaylistFrame.xml",
                    R"(<layout><x class="TZOLVLayoutContainerItem" Name="PlsTopDock"/>
 <y class="TZOLVLayoutTextureItem" Name="PlsLeftBar" Align="Left"/></layout>)");
        });
    const std::string schema = Text(*skin, u"Schema.xml");
    EXPECT_EQ(schema.find("PlaylistFrame"), std::string::npos);
    EXPECT_EQ(schema.find("EqualizerFrame"), std::string::npos);
    const std::string main = Text(*skin, u"ZOLVMainForm.xml");
    EXPECT_EQ(main.find("<link"), std::string::npos) << main;
    EXPECT_EQ(main.find("PlsTopDock"), std::string::npos) << "dropped in all-in-one mode";
    EXPECT_NE(main.find("name=\"PlsLeftBar\""), std::string::npos) << "the playlist layout sits in its site";
    EXPECT_NE(main.find("<property name=\"SizeMinimal\" value=\"300,120\"/>"), std::string::npos) << main;
    EXPECT_NE(main.find("<property name=\"AllowResizeByHeight\" value=\"False\"/>"), std::string::npos);

    // The counterpart without the mode: now the links must be there and PlsTopDock must be kept,
    // which shows that their absence above is due to AllInOneMode.
    skin = Convert<TRUKSkinFormatTUZ3v2Converter>("", TRUKSkinVersion::Create(300, 5), [](TRUKSkin& s) {
        AddText(s, u"MainFrame.xml",
                R"(<layout><a class="TZOLVLayoutTextureItem" Name="MainDock"/></layout>)");
        AddText(s, u"PlaylistFrame.xml",
                R"(<layout><x class="TZOLVLayoutContainerItem" Name="PlsTopDock"/></layout>)");
    });
    EXPECT_NE(Text(*skin, u"ZOLVMainForm.xml")
                  .find(R"(<link Source="PlaylistFrameSite" SourcePin="Visibility" TargetPin="State"/>)"),
              std::string::npos);
    // The expression turns the value round, so the target shows while the playlist is not docked.
    EXPECT_NE(
        Text(*skin, u"PlaylistFrame.xml")
            .find(
                R"(<link Source="PlaylistFrame" Expression="not Value" SourcePin="Docked" TargetPin="Visibility"/>)"),
        std::string::npos);
}

TEST(RukSkinConverters, RatingImagesGetFourFramesOrTheDefaultStarsAndTallBordersAreShortened) {
    std::unique_ptr<TRUKSkin> skin = Convert<TRUKSkinFormatTUZ3v2Converter>(
        R"([Parents]
ClassRating=Main
QFIRating=Main
[ClassRating]
PlaceWidth=40
PlaceHeight=8
[QFIRating]
PlaceWidth=40
PlaceHeight=8
)",
        TRUKSkinVersion::Create(300, 5), [](TRUKSkin& s) {
            // ClassRating has a single picture of 40 x 8. QFIRating is placed by the INI text but
            // has no picture at all.
            AddImage(s, u"ClassRating", 40, 8);
            AddImage(s, u"PlsLBrdr", 6, 480);
            AddText(s, u"PlaylistFrame.xml",
                    R"(<layout><c class="TZOLVLayoutDockSiteItem" Name="Container"/></layout>)");
        });
    TVUXSkinImage image;
    skin->Resources().LoadImage(u"PlsLBrdr", image);
    EXPECT_EQ((TSize{image.Width(), image.Height()}), (TSize{6, 300})) << "a tall playlist border is redrawn";
    skin->Resources().LoadImage(u"ClassRating", image);
    EXPECT_EQ(image.FrameCount(), 4);
    // A frame is as large as the whole old picture. Had the 40 x 8 pixels only been declared to be
    // four frames, each would be a quarter of that.
    EXPECT_EQ(image.GetFrameSize(), (TSize{40, 8}));
    skin->Resources().LoadImage(u"QFIRating", image);
    EXPECT_EQ(image.FrameCount(), 4) << "missing: the default stars";
}

TEST(RukSkinConverters, From3500To3501TheMenuTextureIsCutAndMaskHitTestsOfFrameZeroAreOpaque) {
    auto skin = std::make_unique<TRUKSkin>();
    skin->Details().Version = TRUKSkinVersion::Create(350, 0);
    AddText(*skin, u"Schema.xml",
            R"(<skin><properties><Menu><property name="Texture" value="MenuTex"/></Menu></properties>
<forms><form name="Main"/></forms></skin>)");
    // The converter finds this file through the form name Main in the schema. The colours are
    // opaque blue for the background and pure green for the font.
    AddText(*skin, u"Main.xml",
            R"(<layout><properties><property name="Texture" value="Back"/></properties><controls>
<control link="Playlist"><properties><property name="Resources">
<property name="HeaderBackgroundColor" value="-16776961"/><property name="HeaderFont" value="Tahoma,65280,-11,0"/>
</property></properties></control></controls></layout>)");
    // A height of 45 selects the gutter of 20 columns and the short form with two gutter frames.
    TVUXBitmap texture(100, 45);
    skin->Resources().SaveBitmap(u"MenuTex", texture);
    TVUXSkinImage back;
    back.InitializeBitmap(4, 8);
    back.SetLayout(mbslVertical);
    back.SetFrameCount(2);
    // The mask's frame index is left at its default, which has to be 0 for the converter to change
    // this image.
    back.HitTestMode = htmMask;
    skin->Resources().SaveImage(u"Back", back);

    TRUKSkinFormatTUZ3v5Converter(skin.get()).Convert();
    EXPECT_EQ(skin->Details().Version, rukDefaultSkinVersion);
    struct Case {
        const char16_t* name;
        TSize size;
        int frames;
    };
    // All from a picture 100 wide: the gutter's 20 columns are stretched to 25, the texture keeps
    // 100 - 20 = 80, and the separator has 25 + 80 = 105. The separator never had frames set, so
    // it counts as one.
    const Case cases[] = {{u"ContextMenu.TextureGutter", {25, 40}, 2},
                          {u"ContextMenu.Texture", {80, 40}, 2},
                          {u"ContextMenu.TextureSeparator", {105, 5}, 1},
                          {u"Playlist.HeaderBackground", {10, 10}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.name));
        TVUXSkinImage image;
        skin->Resources().LoadImage(c.name, image);
        EXPECT_EQ((TSize{image.Width(), image.Height()}), c.size);
        EXPECT_EQ(image.FrameCount(), c.frames);
    }
    TVUXSkinImage header;
    skin->Resources().LoadImage(u"Playlist.HeaderBackground", header);
    TRGBQuad pixel;
    ASSERT_TRUE(header.GetPixel(0, 0, pixel));
    EXPECT_EQ(pixel.rgbRed, 0);
    EXPECT_EQ(pixel.rgbBlue, 0xFF);
    ASSERT_TRUE(header.GetPixel(0, 9, pixel));
    EXPECT_EQ(pixel.rgbGreen, 0xFF) << "the bottom row in the header font's colour";
    const std::string schema = Text(*skin, u"Schema.xml");
    // The closing quote ties the search to the old value as a whole.
    EXPECT_EQ(schema.find("MenuTex\""), std::string::npos);
    EXPECT_NE(schema.find(R"(<property name="TextureGutter" value="ContextMenu.TextureGutter"/>)"),
              std::string::npos);
    // Loaded again, because the converter saved its change into the skin while this object still
    // holds the old state.
    skin->Resources().LoadImage(u"Back", back);
    EXPECT_EQ(back.HitTestMode, htmOpaque);
    EXPECT_NE(Text(*skin, u"Main.xml")
                  .find(R"(<property name="HeaderBackground" value="Playlist.HeaderBackground"/>)"),
              std::string::npos);
}

TEST(RukSkinConverters, ASkinOf2110BecomesTheGoldenFormsWithItsOwnOrAGeneratedPanel) {
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "own panel" : "generated panel");
        std::unique_ptr<TRUKSkin> skin = MakeSkin2110(own);
        TRUKSkinFormatTUZPv2Converter(skin.get()).Convert();
        EXPECT_EQ(skin->Details().Version, TRUKSkinVersion::Create(350, 0));
        TVUXSkinImage panel;
        skin->Resources().LoadImage(u"QFI", panel);
        // A panel of the skin's own keeps its size; 322 x 146 is that of the generated one.
        EXPECT_EQ((TSize{panel.Width(), panel.Height()}), (own ? TSize{100, 50} : TSize{322, 146}));
        const std::string qfi = Text(*skin, u"QFI.xml");
        EXPECT_EQ(qfi.find("name=\"QFITitle\"") != std::string::npos, !own) << qfi;
        // The rest, golden files included, is checked in one round only, the one with the
        // generated panel.
        if (own) continue;
        // The margins and the size add up to the panel: 12 + 203 + 107 = 322 across and 25 + 12 +
        // 109 = 146 down.
        EXPECT_NE(
            qfi.find(
                R"(<property name="PlaceInfo" anchors="0,1,1,0" margins="12,25,107,109" Size="203,12"/>)"),
            std::string::npos)
            << qfi;

        EXPECT_FALSE(skin->Files().Exists(u"Gone.vdimg")) << "an empty rectangle drops the element's picture";
        EXPECT_EQ(Text(*skin, u"ZOLVMainForm.xml").find("Gone"), std::string::npos);
        TVUXSkinImage line;
        skin->Resources().LoadImage(u"InfoBar", line);
        EXPECT_EQ(line.FrameCount(), 2);
        EXPECT_EQ(line.Height(), 28);
        TRGBQuad edge, middle;
        // Two frames in 28 rows are 14 high each when stacked, so row 20 lies in the second one.
        ASSERT_TRUE(line.GetPixel(0, 20, edge));
        ASSERT_TRUE(line.GetPixel(50, 20, middle));
        EXPECT_GT(edge.rgbReserved, 0);
        EXPECT_EQ(middle.rgbReserved, 0) << "the fading frame is clear in the middle";
        skin->Resources().LoadImage(u"TrayRS", line);
        EXPECT_EQ(line.FrameCount(), 1) << "20 pixels or narrower keeps its one frame";
        TVUXSkinImage wheel;
        skin->Resources().LoadImage(u"DropWheel_OK", wheel);
        EXPECT_EQ(wheel.FrameCount(), 4);
        EXPECT_EQ(wheel.GetFrameSize(), (TSize{61, 61}));
        ExpectGolden(Text(*skin, u"ZOLVMainForm.xml"), "v2110-ZOLVMainForm.xml");
        ExpectGolden(Text(*skin, u"PlaylistFrame.xml"), "v2110-PlaylistFrame.xml");
        ExpectGolden(Text(*skin, u"DropWheel.xml"), "v2110-DropWheel.xml");
    }
}

TEST(RukSkinConverters, LayoutsOf3000AreNormalisedClassedAndTheirAlignmentRepaired) {
    struct Case {
        const char* what;
        std::string layout;
        std::vector<const char*> expected;
    };
    // The last three cases are about one rule: some child has to fill the space that is left. With
    // A and B both on the left, A becomes the client and B moves to the right edge, so B still
    // comes after A. Where a right child exists and no client does, the first right one is chosen,
    // and C stays on the right.
    const Case cases[] = {
        {"several roots are wrapped",
         R"(<?xml version="1.0"?><item Control="MainFrame" Align="Top" ResizeH="1"/><item Control="Extra" Align="Client" Level="2"/>)",
         {R"(<item class="Container" name="Main">)", R"(<item class="Texture" name="MainClient">)",
          R"(<property name="Alignment" value="laBottom"/>)",
          R"(<property name="AlignmentLevel" value="2"/>)"}},
        {"two left children of a client item become client and right",
         R"(<items><item Control="Box" Align="Client"><item Control="A" Align="left"/><item Control="B" Align="left"/></item></items>)",
         {R"(<item class="Container" name="A"><properties><property name="Texture" value="A"/><property name="Alignment" value="laClient"/>)",
          R"(<item class="Container" name="B"><properties><property name="Texture" value="B"/><property name="Alignment" value="laRight"/>)"}},
        {"left children and no client: the first right child fills",
         R"(<items><item Control="Box" Align="Top"><item Control="A" Align="left"/><item Control="B" Align="right"/><item Control="C" Align="right"/></item></items>)",
         {R"(name="B"><properties><property name="Texture" value="B"/><property name="Alignment" value="laClient"/>)",
          R"(name="C"><properties><property name="Texture" value="C"/><property name="Alignment" value="laRight"/>)"}},
        {"no right child but a top one: the first left child fills",
         R"(<items><item Control="Box" Align="Top"><item Control="T" Align="top"/><item Control="A" Align="left"/></item></items>)",
         {R"(name="A"><properties><property name="Texture" value="A"/><property name="Alignment" value="laClient"/>)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TRUKSkin> skin =
            Convert<TRUKSkinFormatTUZPv30Converter>("", TRUKSkinVersion::Create(300, 0), [&](TRUKSkin& s) {
                // The helper has already put in a MainFrame.xml. This skin brings its layout as
                // MainLayout.xml, so the other has to go before the converter runs.
                s.Files().Remove(u"MainFrame.xml");
                AddText(s, u"MainLayout.xml", c.layout);
            });
        std::string form = Text(*skin, u"ZOLVMainForm.xml");
        EXPECT_FALSE(skin->Files().Exists(u"MainLayout.xml"));
        // Line breaks and tabs are taken out so that one expected text can run across several
        // tags. Spaces stay, because they separate the attributes.
        std::erase_if(form, [](char ch) { return ch == '\n' || ch == '\r' || ch == '\t'; });
        for (const char* expected : c.expected)
            EXPECT_NE(form.find(expected), std::string::npos) << expected << "\n" << form;
    }
}

TEST(RukSkinConverters, TheEqualizerIsPlacedByItsExtendsAndItsItemsMargins) {
    struct Case {
        const char* extends;
        const char* placement;
    };
    // EQ is 30 high, MainClient 60, MainDock 10; the equalizer's item has margins 0,3,0,4.
    const Case cases[] = {{"0,-5,0,0", R"(value="1" Margins="0,28,0,4")"},
                          {"0,-1,0,0", R"(value="2" Margins="0,20,0,0")"},
                          {"2,0,7,0", R"(value="2" Margins="0,0,0,0")"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extends);
        std::unique_ptr<TRUKSkin> skin = Convert<TRUKSkinFormatTUZ3v2Converter>(
            std::string("[EquaForm]\nExtends=") + c.extends + "\n", TRUKSkinVersion::Create(300, 5),
            [](TRUKSkin& s) {
                AddImage(s, u"EQ", 10, 30);
                AddImage(s, u"MainClient", 10, 60);
                AddImage(s, u"MainDock", 10, 10);
                AddText(
                    s, u"EqFrame.xml",
                    R"(<layout><a Name="EQ" class="TZOLVLayoutTextureItem" AlignMargins="0,3,0,4"/></layout>)");
            });
        const std::string schema = Text(*skin, u"Schema.xml");
        EXPECT_NE(schema.find(std::string(R"(<property name="Placement" )") + c.placement), std::string::npos)
            << schema;
    }
}

TEST(RukSkinConverters, ClonesThatNameEachOtherEndAndMakeNoControl) {
    // A has a parent and a size, as a placed element needs, but its clone entry leads to B and
    // from there back to A. Following the names has to stop at some point, or this call would not
    // return.
    std::unique_ptr<TRUKSkin> skin = Convert<TRUKSkinFormatTUZ3v2Converter>(R"([Parents]
A=Main
[Clones]
A=B
B=A
[A]
PlaceWidth=5
PlaceHeight=5
)",
                                                                            TRUKSkinVersion::Create(300, 5));
    // The search text also matches a controls node, so not even an empty one may be written.
    EXPECT_EQ(Text(*skin, u"ZOLVMainForm.xml").find("<control"), std::string::npos);
}

} // namespace
} // namespace rukconverterstest
