// The built-in skin package: compiled in as "SKIN", read by the skin manager like any skin file,
// with every picture at 1x and 2x as the sources describe it.

#include "resources/skins/ZOLV.BuiltinSkin.h"

#include "platform/rtl/UnicodeConv.h"
#include "resources/skins/tests/BuiltinSkinTestSupport.h"
#include "shared/skins/manager/RUK.Manager.Theme.h"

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

// Menus drawn in either variant's theme are readable: the rows, the gutter and the separators lie
// on the menu's own colour, far from the text's, and the selected row's frame from its text's
// (the dark skin once drew its light text on the library's white menu).
TEST(BuiltinSkinPackage, MenusShowTheirTextOnTheThemesOwnColours) {
    auto luminance = [](TColor c) {
        const COLORREF rgb = ColorToRGB(c);
        return (GetRValue(rgb) + GetGValue(rgb) + GetBValue(rgb)) / 3;
    };
    // A frame's pixel at its middle height, in its middle or (left) 2 pixels in.
    auto pixel = [](TVUXTexture* texture, Integer frame, bool left = false) {
        TRGBQuad p{};
        TVUXSkinImage* image = texture->GetSkinImage();
        if (!image || frame >= image->FrameCount()) return -1;
        const TRect r = image->GetFrameRect(frame);
        EXPECT_TRUE(image->GetPixel(left ? r.Left + 2 : (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, p));
        return (p.rgbRed + p.rgbGreen + p.rgbBlue) / 3;
    };
    for (SkinVariant variant : {SkinVariant::Dark, SkinVariant::Light}) {
        SCOPED_TRACE(variant == SkinVariant::Dark ? "dark" : "light");
        std::unique_ptr<TRUKSkin> skin = variant == SkinVariant::Dark ? LoadBuiltinSkin() : LoadLightSkin();
        ASSERT_TRUE(skin);
        TRUKSchema schema(&skin->Resources());
        std::unique_ptr<TVUXXMLDocument> document = skin->Resources().LoadSchema(u"Schema");
        TRUKSkinTheme theme;
        theme.LoadFromSkin(document->GetNode(0), &schema, skin->Resources());
        TVUXStyleMenu* menu = theme.StylePopup();
        const int back = luminance(menu->GetBackgroundColor());
        EXPECT_GT(std::abs(back - luminance(menu->GetFont(0)->GetColor())), 120);
        EXPECT_GT(std::abs(back - luminance(menu->GetFont(1)->GetColor())), 40) << "disabled";
        EXPECT_LT(std::abs(back - pixel(menu->GetTexture(1), 0)), 16) << "gutter";
        EXPECT_LT(std::abs(back - pixel(menu->GetTexture(2), 0, true)), 16) << "separator's gutter part";
        EXPECT_GT(std::abs(pixel(menu->GetTexture(0), 1) - luminance(menu->GetFont(2)->GetColor())), 80)
            << "selected row";
    }
}

// At scale 2 the theme's menu takes the skin's twice-size pictures (the 1x ones came stretched,
// a separator's gutter line apart from the rows').
TEST(BuiltinSkinPackage, TheMenuPicturesFollowTheSkinsScale) {
    std::unique_ptr<TRUKSkin> skin = LoadBuiltinSkin();
    ASSERT_TRUE(skin);
    std::unique_ptr<TVUXXMLDocument> document = skin->Resources().LoadSchema(u"Schema");
    TRUKSchema single(&skin->Resources()), doubled(&skin->Resources());
    doubled.Scale = 2;
    TRUKSkinTheme small, large;
    small.LoadFromSkin(document->GetNode(0), &single, skin->Resources());
    large.LoadFromSkin(document->GetNode(0), &doubled, skin->Resources());
    for (const Integer key : {0, 1, 2}) {
        TVUXSkinImage* once = small.MenuStyle()->GetTexture(key)->Image();
        TVUXSkinImage* twice = large.MenuStyle()->GetTexture(key)->Image();
        ASSERT_TRUE(once && twice) << key;
        EXPECT_EQ(twice->Width(), 2 * once->Width()) << key;
        EXPECT_EQ(twice->Margins().Left, 2 * once->Margins().Left) << key;
    }
}

} // namespace builtinskintest
