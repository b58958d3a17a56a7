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

namespace rukconverterstest {
namespace {

std::filesystem::path DataDir() {
    return std::filesystem::path(ZOLV_TEST_SOURCE_DIR) / "data";
}

// The golden file, or (with ZOLV_UPDATE_GOLDEN set) the file written from the result.
void ExpectGolden(const std::string& actual, const std::string& name) {
    const auto path = DataDir() / name;
    if (std::getenv("ZOLV_UPDATE_GOLDEN")) zolv::testing::WriteFileBytes(path, actual);
    EXPECT_EQ(actual, zolv::testing::ReadFileBytes(path)) << name;
}

TEST(RukSkinConverters, ASkinOf3005BecomesTheGoldenSchemaAndForms) {
    std::unique_ptr<TRUKSkin> skin = MakeSkin3005();
    TRUKSkinFormatTUZ3v2Converter(skin.get()).Convert();
    EXPECT_EQ(skin->Details().Version, TRUKSkinVersion::Create(350, 0));
    EXPECT_FALSE(skin->Files().Exists(u"Main.ini"));
    EXPECT_FALSE(skin->Files().Exists(u"MainFrame.xml")) << "the layout takes the form's name";
    ExpectGolden(Text(*skin, u"Schema.xml"), "v3005-Schema.xml");
    ExpectGolden(Text(*skin, u"ZOLVMainForm.xml"), "v3005-ZOLVMainForm.xml");
    ExpectGolden(Text(*skin, u"PlaylistFrame.xml"), "v3005-PlaylistFrame.xml");
}

} // namespace
} // namespace rukconverterstest
