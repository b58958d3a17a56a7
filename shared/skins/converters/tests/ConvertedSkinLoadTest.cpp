// Older skins read by the runtime manager from package files: converted on the way in, their
// forms, layouts and controls made; damaged ones leave the built-in skin and their file as it was.

#include "shared/skins/converters/tests/ConvertersTestSupport.h"
#include "shared/skins/manager/tests/ManagerTestSupport.h"

#include "shared/skins/forms/RUK.Scene.h"
#include "shared/skins/scene/RUK.Scene.Controls.h"
#include "shared/skins/scene/RUK.Scene.Layout.h"
#include "shared/skins/packages/RUK.Skins.v350.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

namespace rukconverterstest {
namespace {

using rukmanagertest::RukManagerTest;

class RukConvertedSkinTest : public RukManagerTest {};

TEST_F(RukConvertedSkinTest, A3005PackageLoadsAsFormsWithTheirLayoutsAndControls) {
    MakeMain();
    std::unique_ptr<TRUKSkin> skin = MakeSkin3005();
    const UnicodeString file = WriteBytes(u"Old.tuz3", PackTUZ3v2(*skin));
    TRUKManager* m = Manager();
    ASSERT_TRUE(m->LoadSkin(file, false));
    EXPECT_EQ(m->SkinFileName(), u"Old.tuz3");
    EXPECT_EQ(m->SkinVersion(), rukDefaultSkinVersion);
    for (const char16_t* form : {u"ZOLVMainForm", u"PlaylistFrame", u"EqualizerFrame", u"QFI", u"TrayControl"})
        EXPECT_NE(m->FindForm(form), nullptr) << rukmanagertest::Utf8(form);
    TComponent* item = nullptr;
    EXPECT_TRUE(m->FindLayoutItem(u"Main", item));
    EXPECT_TRUE(m->FindLayoutItem(u"PlaylistTabsSite", item));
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

} // namespace
} // namespace rukconverterstest
