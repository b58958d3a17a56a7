// Older skins read by the runtime manager from package files: converted on the way in, their
// forms, layouts and controls made; damaged ones leave the built-in skin and their file as it was.

#include "shared/skins/converters/tests/ConvertersTestSupport.h"
#include "shared/skins/manager/tests/ManagerTestSupport.h"

#include "shared/skins/forms/RUK.Scene.h"
#include "shared/skins/packages/RUK.Skins.v350.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace rukconverterstest {
namespace {

using rukmanagertest::RukManagerTest;

// Runs old packages through the manager's LoadSkin, from a file on disk to live forms and
// controls. Each test builds skins in memory, packs them to bytes, writes these to files and loads
// them. The first two then look up forms and layout items and compare the controls under Main by
// name and class. The last one feeds in packages that cannot be converted and checks what the
// manager shows after the failure.
class RukConvertedSkinTest : public RukManagerTest {};

TEST_F(RukConvertedSkinTest, A3005PackageLoadsAsFormsWithTheirLayoutsAndControls) {
    MakeMain();
    std::unique_ptr<TRUKSkin> skin = MakeSkin3005();
    const UnicodeString file = WriteBytes(u"Old.tuz3", PackTUZ3v2(*skin));
    TRUKManager* m = Manager();
    ASSERT_TRUE(m->LoadSkin(file, false));
    EXPECT_EQ(m->SkinFileName(), u"Old.tuz3");
    // The default version shows that the steps up to the newest one ran, not just the first that
    // the package needs.
    EXPECT_EQ(m->SkinVersion(), rukDefaultSkinVersion);
    for (const char16_t* form :
         {u"ZOLVMainForm", u"PlaylistFrame", u"EqualizerFrame", u"QFI", u"TrayControl"})
        EXPECT_NE(m->FindForm(form), nullptr) << rukmanagertest::Utf8(form);
    TComponent* item = nullptr;
    EXPECT_TRUE(m->FindLayoutItem(u"Main", item));
    EXPECT_TRUE(m->FindLayoutItem(u"PlaylistTabsSite", item));
    // Looked up again because the call before put the PlaylistTabsSite item into the same
    // variable.
    ASSERT_TRUE(m->FindLayoutItem(u"Main", item));
    auto* main = rtl::As<TRUKLayoutContainer>(item);
    ASSERT_NE(main, nullptr);
    std::vector<std::string> controls;
    for (Integer i = 0; i < main->GetControlCount(); ++i)
        controls.push_back(rtl::Utf16ToUtf8(main->GetControl(i)->Name()) + ":" +
                           rtl::Utf16ToUtf8(main->GetControl(i)->ClassName()));
    // By z-order; the zero-sized and the unknown elements make none.
    EXPECT_EQ(controls, (std::vector<std::string>{"VolumeBar:TRUKSliderHorizontal", "PosTime:TRUKTimeDisplay",
                                                  "TrayPlayCopy:TRUKButton", "PlayBtn:TRUKButton"}));
}

TEST_F(RukConvertedSkinTest, A2110PackageLoadsWithItsElementsPlacedAndTheGeneratedPanel) {
    MakeMain();
    std::unique_ptr<TRUKSkin> skin = MakeSkin2110(false);
    const UnicodeString file = WriteBytes(u"Ancient.tuz2", PackTUZPv2(*skin));
    TRUKManager* m = Manager();
    ASSERT_TRUE(m->LoadSkin(file, false));
    EXPECT_EQ(m->SkinVersion(), rukDefaultSkinVersion);
    for (const char16_t* form : {u"ZOLVMainForm", u"PlaylistFrame", u"QFI", u"DropWheel", u"TrayControl"})
        EXPECT_NE(m->FindForm(form), nullptr) << rukmanagertest::Utf8(form);
    TComponent* item = nullptr;
    ASSERT_TRUE(m->FindLayoutItem(u"Main", item));
    auto* main = rtl::As<TRUKLayoutContainer>(item);
    ASSERT_NE(main, nullptr);
    std::vector<std::string> controls;
    for (Integer i = 0; i < main->GetControlCount(); ++i)
        controls.push_back(rtl::Utf16ToUtf8(main->GetControl(i)->Name()) + ":" +
                           rtl::Utf16ToUtf8(main->GetControl(i)->ClassName()));
    // The order is not part of this check, so the texts are sorted. The controls themselves stay
    // in their order, which is why PlayBtn is then found by name.
    std::sort(controls.begin(), controls.end());
    EXPECT_EQ(controls, (std::vector<std::string>{"InfoBar:TRUKRunningLine", "PlayBtn:TRUKButton"}));
    TRUKControl* play = main->GetControl(main->GetControl(0)->Name() == u"PlayBtn" ? 0 : 1);
    EXPECT_EQ(play->GetWidth(), 24);
    EXPECT_EQ(play->GetHeight(), 18);
    EXPECT_TRUE(m->FindLayoutItem(u"QFI", item)) << "the generated quick file information panel";
}

TEST_F(RukConvertedSkinTest, BadOldPackagesLeaveTheBuiltInSkinAndTheirFilesUntouched) {
    MakeMain();
    TRUKManager* m = Manager();
    std::unique_ptr<TRUKSkin> good = MakeSkin3005();
    const std::string packed = PackTUZ3v2(*good);

    std::unique_ptr<TRUKSkin> broken = MakeSkin3005();
    // Begins with the BM mark of a bitmap, but no valid header follows.
    AddText(*broken, u"Main.bmp", "BM not a picture");
    std::unique_ptr<TRUKSkin> unknown = MakeSkin3005();
    // The package itself is well formed, so the load has to fail on the version number 299.9 and
    // not on the container.
    unknown->Details().Version = TRUKSkinVersion::Create(299, 9);
    TMemoryStream unknownPackage;
    TRUKSkinFormatTUZ3v6().Save(&unknownPackage, unknown.get());

    struct Case {
        const char* what;
        std::string bytes;
        const char16_t* name;
    };
    const Case cases[] = {
        {"truncated", packed.substr(0, packed.size() / 2), u"Truncated.tuz3"},
        {"a version no converter knows",
         std::string(static_cast<const char*>(unknownPackage.Memory()), std::size_t(unknownPackage.Size())),
         u"Unknown.tuz3"},
        // 300.4: the container of TUZ3 version 1 makes its bitmaps skin images.
        {"a damaged picture",
         [&] {
             // The packer writes version 2; overwriting this one byte makes the same content read
             // as version 1, which leads to the damaged Main.bmp.
             std::string bytes = PackTUZ3v2(*broken);
             bytes[4] = 1;
             return bytes;
         }(),
         u"Broken.tuz3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from a loaded good skin, so the built-in one found afterwards was put
        // back by this failed load and is not left over from the round before.
        ASSERT_TRUE(m->LoadSkin(WriteBytes(u"Good.tuz3", packed), false));
        ASSERT_NE(m->FindForm(u"ZOLVMainForm"), nullptr);
        const UnicodeString file = WriteBytes(c.name, c.bytes);
        EXPECT_FALSE(m->LoadSkin(file, false));
        EXPECT_EQ(m->GetSkinID(), u"Default");
        EXPECT_NE(m->FindForm(u"BuiltinOnly"), nullptr);
        EXPECT_EQ(m->FindForm(u"ZOLVMainForm"), nullptr) << "none of the failed skin's forms";
        // Conversion must stay in memory: the bytes on disk still have to match what was written
        // above.
        EXPECT_EQ(zolv::testing::ReadFileBytes(rukmanagertest::Utf8(file)), c.bytes);
    }
}

} // namespace
} // namespace rukconverterstest
