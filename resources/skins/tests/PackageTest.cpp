// The built-in skin package: compiled in as "SKIN", read by the skin manager like any skin file,
// with every picture at 1x and 2x as the sources describe it.

#include "resources/skins/ZOLV.BuiltinSkin.h"

#include "platform/rtl/UnicodeConv.h"
#include "resources/skins/tests/BuiltinSkinTestSupport.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "shared/skins/manager/RUK.Manager.Theme.h"
#include "shared/skins/packages/RUK.Schema.h"

#include <cstdlib>
#include <cstring>

namespace builtinskintest {

TEST(BuiltinSkinPackage, IsCompiledInAsAVersionSixPackage) {
    const rtl::ResourceData data = ZOLVBuiltinSkinData();
    ASSERT_GT(data.size, 5u);
    EXPECT_EQ(std::memcmp(data.data, "TUZ3\x06", 5), 0);
    // A skin made of vector sources stays small.
    EXPECT_LT(data.size, 1024u * 1024u);
}

TEST(BuiltinSkinPackage, LoadsThroughTheSkinManagerWithItsDetailsAndForms) {
    std::unique_ptr<TRUKSkin> skin = LoadBuiltinSkin();
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->Details().Name, u"ZOLV3 Default");
    EXPECT_EQ(skin->Details().Author, u"ZOLV3");
    EXPECT_TRUE(skin->Details().Version.IsEqual(rukDefaultSkinVersion));
    for (const char16_t* name :
         {u"Schema.xml", u"ZOLVMainForm.xml", u"PlaylistFrame.xml", u"EqualizerFrame.xml"})
        EXPECT_TRUE(skin->Files().Exists(name)) << U8(name);

    std::unique_ptr<TVUXXMLDocument> schema = skin->Resources().LoadSchema(u"Schema");
    ASSERT_GT(schema->GetCount(), 0);
    TVUXXMLNode* root = schema->GetNode(0);
    EXPECT_EQ(root->Attributes()->GetValue("target"), u"350");
    // What the theme reads: the menu and hint styles and the blur settings as elements, and
    // its pictures.
    TVUXXMLNode* properties = root->FindNode("properties");
    ASSERT_TRUE(properties);
    for (const char* element : {"Menu", "Hint", "blur"})
        EXPECT_TRUE(properties->FindNode(element)) << element;
    for (const char16_t* file :
         {u"MenuImages.bmp", u"TrayIcons.bmp", u"FloatArrow.vdimg", u"FloatArrowVert.vdimg"})
        EXPECT_TRUE(skin->Files().Exists(file)) << U8(file);
    TVUXXMLNode* forms = root->FindNode("forms");
    ASSERT_TRUE(forms);
    // Every form the schema names has its layout in the package.
    for (Integer i = 0; i < forms->GetCount(); ++i) {
        const UnicodeString form = forms->GetNode(i)->Attributes()->GetValue("name");
        std::unique_ptr<TVUXXMLDocument> layout = skin->Resources().LoadSchema(form);
        EXPECT_GT(layout->GetCount(), 0) << U8(form);
    }
}

TEST(BuiltinSkinPackage, HoldsEveryPictureAtOneAndTwoTimesItsSizeWithItsFrames) {
    std::unique_ptr<TRUKSkin> skin = LoadBuiltinSkin();
    ASSERT_TRUE(skin);
    const std::vector<PictureLine> pictures = ListedPictures();
    ASSERT_GT(pictures.size(), 20u);
    for (const PictureLine& picture : pictures) {
        SCOPED_TRACE(picture.Name);
        if (picture.Frames == 0) {
            // Rows of square icons for the menus and the tray.
            TVUXBitmap small, large;
            skin->Resources().LoadBitmap(U16(picture.Name), small);
            skin->Resources().LoadBitmap(U16(picture.Name + "@2x"), large);
            EXPECT_EQ(small.Height(), 16);
            EXPECT_GT(small.Width(), 0);
            EXPECT_EQ(small.Width() % small.Height(), 0);
            EXPECT_EQ(large.Width(), 2 * small.Width());
            EXPECT_EQ(large.Height(), 32);
            continue;
        }
        TVUXSkinImage small, large;
        skin->Resources().LoadImage(U16(picture.Name), small);
        skin->Resources().LoadImage(U16(picture.Name + "@2x"), large);
        ASSERT_FALSE(small.GetEmpty());
        EXPECT_EQ(small.FrameCount(), picture.Frames);
        EXPECT_EQ(large.FrameCount(), picture.Frames);
        EXPECT_EQ(small.Layout(), picture.Layout == "v" ? mbslVertical : mbslHorizontal);
        EXPECT_EQ(large.Width(), 2 * small.Width());
        EXPECT_EQ(large.Height(), 2 * small.Height());
        EXPECT_EQ(large.Margins().Left, 2 * small.Margins().Left);
        EXPECT_EQ(large.Margins().Top, 2 * small.Margins().Top);
    }
}

// The light variant in the program folder's Skins/: the same files, its own details, and light
// where the built-in skin is dark (a body picture, the menu's text and rows).
TEST(BuiltinSkinPackage, TheLightVariantIsTheSameSkinInLightColours) {
    std::unique_ptr<TRUKSkin> dark = LoadBuiltinSkin(), light = LoadLightSkin();
    ASSERT_TRUE(dark);
    ASSERT_TRUE(light) << U8(LightSkinFile());
    EXPECT_EQ(light->Details().Name, u"ZOLV3 Light");
    ASSERT_EQ(light->Files().Count(), dark->Files().Count());
    for (Integer i = 0; i < dark->Files().Count(); ++i)
        EXPECT_TRUE(light->Files().Exists(dark->Files().Item(i)->Name)) << U8(dark->Files().Item(i)->Name);

    auto luminance = [](TRUKSkin& skin, const char16_t* picture) {
        TVUXSkinImage image;
        skin.Resources().LoadImage(picture, image);
        TRGBQuad p{};
        EXPECT_TRUE(image.GetPixel(image.Width() / 2, image.Height() / 2, p)) << U8(picture);
        return (p.rgbRed + p.rgbGreen + p.rgbBlue) / 3;
    };
    for (const char16_t* picture : {u"MainBack", u"FormBack", u"PlayButton", u"InfoPanel"}) {
        EXPECT_LT(luminance(*dark, picture), 80) << U8(picture);
        EXPECT_GT(luminance(*light, picture), 200) << U8(picture);
    }
    auto menuProperty = [](TRUKSkin& skin, const char* name) {
        std::unique_ptr<TVUXXMLDocument> schema = skin.Resources().LoadSchema(u"Schema");
        TVUXXMLNode* menu = schema->GetNode(0)->FindNode("properties")->FindNode("Menu");
        for (Integer i = 0; menu && i < menu->GetCount(); ++i)
            if (menu->GetNode(i)->Attributes()->GetValue("name") == U16(name))
                return menu->GetNode(i)->Attributes()->GetValueInteger("value", -1);
        return Integer(-1);
    };
    EXPECT_EQ(menuProperty(*light, "ColorListText"), 0x30241F) << "dark text";
    EXPECT_EQ(menuProperty(*light, "ColorListRow1"), 0xF7F5F4) << "light rows";
}

// Each variant's menus as the theme styles them: a row's text stands out from the row under it,
// plain and selected, and a separator's line from the menu (the dark skin once gave light text
// over the default light rows).
TEST(BuiltinSkinPackage, EachVariantsMenuRowsCarryTextThatStandsOutFromThem) {
    auto luminance = [](COLORREF c) { return (GetRValue(c) * 3 + GetGValue(c) * 6 + GetBValue(c)) / 10; };
    for (const SkinVariant variant : {SkinVariant::Dark, SkinVariant::Light}) {
        SCOPED_TRACE(variant == SkinVariant::Dark ? "dark" : "light");
        std::unique_ptr<TRUKSkin> skin = variant == SkinVariant::Dark ? LoadBuiltinSkin() : LoadLightSkin();
        ASSERT_TRUE(skin);
        TRUKSchema schema(&skin->Resources());
        std::unique_ptr<TVUXXMLDocument> document = skin->Resources().LoadSchema(u"Schema");
        TRUKSkinTheme theme(nullptr);
        theme.LoadFromSkin(document->GetNode(0), &schema, skin->Resources());
        // At scale 2 the menu takes the skin's twice-size pictures (the 1x ones came stretched,
        // a separator's gutter line apart from the rows').
        TRUKSchema doubled(&skin->Resources());
        doubled.Scale = 2;
        TRUKSkinTheme large(nullptr);
        large.LoadFromSkin(document->GetNode(0), &doubled, skin->Resources());
        for (const Integer key : {0, 1, 2}) {
            TVUXSkinImage* small = theme.MenuStyle()->GetTexture(key)->Image();
            TVUXSkinImage* twice = large.MenuStyle()->GetTexture(key)->Image();
            ASSERT_TRUE(small && twice) << key;
            EXPECT_EQ(twice->Width(), 2 * small->Width()) << key;
            EXPECT_EQ(twice->Margins().Left, 2 * small->Margins().Left) << key;
        }
        TVUXPopup popup(nullptr);
        theme.ApplyTo(&popup);
        TVUXStyleMenu* style = popup.Style();
        const int height = style->GetItemHeight(), gutter = style->GetItemGutterWidth();
        for (const bool selected : {false, true}) {
            DibSurface s(200, height, 0);
            style->DrawBackground(s.dc(), TRect(0, 0, 200, height), selected);
            const int ink = luminance(ColorToRGB(style->GetFont(selected ? 2 : 0)->GetColor()));
            for (const int x : {gutter + 10, 150})
                EXPECT_GT(std::abs(ink - luminance(s.At(x, height / 2))), 100)
                    << (selected ? "selected" : "plain") << " row at " << x;
        }
        const int separatorHeight = style->GetSeparatorHeight();
        DibSurface line(200, separatorHeight, 0);
        style->DrawSeparator(line.dc(), TRect(0, 0, 200, separatorHeight));
        int differing = 0;
        const COLORREF back = line.At(150, 0);
        for (int y = 0; y < separatorHeight; ++y)
            differing += line.At(150, y) != back;
        EXPECT_GT(differing, 0) << "a separator line";
        EXPECT_LT(std::abs(luminance(back) - luminance(ColorToRGB(style->GetBackgroundColor()))), 30)
            << "the separator lies on the menu's own colour";
    }
}

} // namespace builtinskintest
