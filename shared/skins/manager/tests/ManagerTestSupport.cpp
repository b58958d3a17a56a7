/*
 * Builds the fixture the manager tests run on: skins put together in memory from a schema string,
 * generated layouts and one-colour pictures, then saved as package files in a temporary directory.
 * SetUp also saves a small skin to bytes and registers it as the built-in one, so a fall back can
 * be told apart by its BuiltinOnly form. The hooks and callbacks it sets are global to the
 * process, which is why TearDown puts them back.
 */
#include "shared/skins/manager/tests/ManagerTestSupport.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/TypInfo.h"
#include "shared/skins/packages/RUK.Skins.v350.h"
#include "testing/TestSupport.h"

ZOLV_PUBLISHED(
    TRUKManagerTestProvider,
    rtl::Prop(u"Level", &TRUKManagerTestProvider::Level, &TRUKManagerTestProvider::Level).Default(0))
ZOLV_REGISTER_CLASS(TRUKManagerTestProvider)
ZOLV_CLASS_IMPL(TRUKManagerTestPlain)
ZOLV_REGISTER_CLASS(TRUKManagerTestPlain)

void TRUKManagerTestProvider::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    ++Loads;
    // The current Level is the default, so a missing key leaves it unchanged. With section Alpha
    // and a provider named Levels the section read is "Alpha.Levels".
    Level = ini->ReadInteger(section + u"." + Name(), u"Level", Level);
}

void TRUKManagerTestProvider::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    ini->WriteInteger(section + u"." + Name(), u"Level", Level);
}

namespace rukmanagertest {

namespace {

void AddText(TRUKSkin& skin, const UnicodeString& name, const std::string& text) {
    TRUKSkinFile* file = skin.Files().Add(name);
    file->GetData()->WriteBuffer(text.data(), static_cast<Int64>(text.size()));
}

// The low byte of rgb goes first: 0x2040C0 is stored as C0, 40, 20, then 255 for alpha.
void Solid(TVUXSkinImage& image, int width, int height, std::uint32_t rgb) {
    image.InitializeBitmap(width, height);
    for (Integer i = 0; i < image.PixelCount(); ++i)
        image.Bits()[i] = TRGBQuad{Byte(rgb), Byte(rgb >> 8), Byte(rgb >> 16), 255};
    image.Changed();
}

std::string Layout(int width, int height) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<layout><items><item class="LayoutTexture" name="Back"><properties>
<property name="Alignment" value="laClient"/>
<property name="SizeMinimal" value=")" +
           std::to_string(width) + "," + std::to_string(height) + R"("/>
<property name="Texture" value="Back"/></properties></item></items></layout>)";
}

} // namespace

// Only Main takes mainWidth; the other layouts are 100 by 60 and are added whether or not the
// schema declares their forms. A schema using another form name needs its layout added here.
std::unique_ptr<TRUKSkin> MakeSkin(const std::string& schema, int mainWidth) {
    auto skin = std::make_unique<TRUKSkin>();
    skin->Details().Name = u"Test skin";
    skin->Details().Version = rukDefaultSkinVersion;
    AddText(*skin, u"Schema.xml", schema);
    AddText(*skin, u"Main.xml", Layout(mainWidth, 60));
    for (const char16_t* form : {u"Eq", u"Playlist", u"Orphan", u"Extra", u"BuiltinOnly"})
        AddText(*skin, UnicodeString(form) + u".xml", Layout(100, 60));
    TVUXSkinImage image;
    Solid(image, 4, 4, 0x2040C0);
    skin->Resources().SaveImage(u"Back", image);
    Solid(image, 4, 4, 0xC02020);
    skin->Resources().SaveImage(u"MenuBack", image);
    skin->Resources().SaveImage(u"FloatArrow", image);
    // 32 by 16 gives two 16-pixel squares, so the valid icon indexes are 0 and 1.
    TVUXBitmap icons(32, 16);
    skin->Resources().SaveBitmap(u"MenuImages", icons);
    skin->Resources().SaveBitmap(u"TrayIcons", icons);
    return skin;
}

void RukManagerTest::SetUp() {
    RukFormsTest::SetUp();
    rukSceneHooks() = TRUKSceneHooks();
    rukFreeManager();
    dir_ = rtl::Utf8ToUtf16(zolv::testing::MakeTempDir("skins").string() + "/");
    TMemoryStream package;
    std::unique_ptr<TRUKSkin> builtin =
        MakeSkin(R"(<skin><forms><form name="Main"/><form name="BuiltinOnly"/></forms></skin>)", 120);
    TRUKSkinFormatTUZ3v6().Save(&package, builtin.get());
    const Byte* p = static_cast<const Byte*>(package.Memory());
    builtin_.assign(p, p + package.Size());
    // Each request gets a new stream over builtin_, so the built-in skin can be loaded repeatedly
    // in one test.
    previousBuiltin_ = rukSetBuiltinSkinSource([this] { return std::make_unique<TBytesStream>(builtin_); });
    rukSkinChangedProc() = [this](UINT message, WPARAM) {
        if (message == evt::SkinLoaded) ++skinChanged_;
    };
}

void RukManagerTest::TearDown() {
    rukFreeManager();
    main_.reset();
    Pump();
    // This callback and the skin source capture the fixture, so both must be gone before it is
    // destroyed.
    rukSkinChangedProc() = nullptr;
    rukSetBuiltinSkinSource(std::move(previousBuiltin_));
    rukSceneHooks() = TRUKSceneHooks();
    RukFormsTest::TearDown();
}

TRUKScene* RukManagerTest::MakeMain() {
    Manager();
    main_.reset(rtl::New<TRUKScene>(static_cast<TComponent*>(nullptr)));
    // The name has to match the schema's Main node for the skin to apply to this scene instead of
    // making another form.
    main_->SetName(u"Main");
    main_->SetBounds(300, 200, 100, 60);
    main_->HandleNeeded();
    return main_.get();
}

UnicodeString RukManagerTest::WritePackage(const UnicodeString& name, TRUKSkin& skin) {
    TMemoryStream package;
    TRUKSkinFormatTUZ3v6().Save(&package, &skin);
    return WriteBytes(name,
                      std::string(static_cast<const char*>(package.Memory()), std::size_t(package.Size())));
}

UnicodeString RukManagerTest::WriteBytes(const UnicodeString& name, const std::string& bytes) {
    zolv::testing::WriteFileBytes(Utf8(dir_ + name), bytes);
    return dir_ + name;
}

} // namespace rukmanagertest
