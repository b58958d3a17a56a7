// The skin package model and manager: the files of a skin, the skins folders (user before
// program), installing, enumerating, and converting along registered converters.

#include "platform/rtl/UnicodeConv.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/skins/packages/RUK.Skins.Utils.h"
#include "shared/skins/packages/RUK.Skins.h"
#include "shared/skins/packages/RUK.Skins.v350.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using zolv::testing::MakeTempDir;
using zolv::testing::ReadFileBytes;
using zolv::testing::WriteFileBytes;

namespace {

UnicodeString U(const std::filesystem::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

// With the seed fixed at 7, the same name gives the same bytes each time. The tests rely on this
// when they compare an installed file with a fresh Package(...) of the expected name.
std::string Package(const UnicodeString& name) {
    TRUKSkin skin;
    skin.Details().Name = name;
    skin.Details().Version = rukDefaultSkinVersion;
    skin.Files().Add(u"Main.xml")->GetData()->WriteBuffer("<skin/>", 7);
    TMemoryStream out;
    TRUKSkinFormatTUZ3v6().Save(&out, &skin, 7);
    return std::string(static_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.Size()));
}

// Gives each test its own empty program and profile folders, so the real skins of the machine play
// no part and tests do not see each other's files.
class SkinFolders : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = MakeTempDir("program");
        profile_ = MakeTempDir("profile");
        ConfigSetProgramPath(U(program_) + u"/");
        ConfigInitialize(U(profile_) + u"/");
    }
    // The configuration is shared by the whole process, so it is put back here; a later test would
    // otherwise still look into these folders.
    void TearDown() override {
        ConfigFinalize();
        ConfigSetProgramPath(u"");
    }
    std::filesystem::path UserSkins() const { return profile_ / "Skins"; }
    std::filesystem::path ProgramSkins() const { return program_ / "Skins"; }

    std::filesystem::path program_, profile_;
};

// Converts by renaming a marker file; counts its runs.
int gConversions = 0;
// The two numbers make each step a class of its own, which is what the manager registers. Convert
// only moves the skin's version from the source to the target and leaves the files alone.
template <Word FromMinor, Word ToMinor> class TMinorConverter : public TRUKSkinConverter {
public:
    using TRUKSkinConverter::TRUKSkinConverter;
    static TRUKSkinVersion SourceVersion() { return TRUKSkinVersion::Create(350, FromMinor); }
    static TRUKSkinVersion TargetVersion() { return TRUKSkinVersion::Create(350, ToMinor); }
    void Convert() override {
        // A global counter, because the manager creates the converters itself and the test holds
        // no instance it could ask.
        ++gConversions;
        Skin()->Details().Version = TargetVersion();
    }
};

} // namespace

TEST(SkinFiles, NamesAreOneFileIgnoringCaseAndTheListFormRoundTrips) {
    TRUKSkinFiles files;
    files.Add(u"b.xml")->GetData()->WriteBuffer("one", 3);
    files.Add(u"A.bmp")->GetData()->WriteBuffer("two!", 4);
    // Matches b.xml in spite of the capitals, so no third file appears. The old entry comes back
    // emptied, and "three" does not get mixed with the earlier "one".
    TRUKSkinFile* again = files.Add(u"B.XML");
    EXPECT_EQ(files.Count(), 2);
    EXPECT_EQ(again->GetSize(), 0); // emptied, reused
    again->GetData()->WriteBuffer("three", 5);
    // The list is kept in name order, ignoring case, so A.bmp comes first although it was added
    // second.
    EXPECT_EQ(rtl::Utf16ToUtf8(files.Item(0)->Name), "A.bmp");
    EXPECT_EQ(files.Item(1)->GetType(), sftSchema);
    EXPECT_EQ(files.Item(0)->GetType(), sftBitmap);
    files.Rename(u"a.BMP", u"C.bmp");
    EXPECT_TRUE(files.Exists(u"c.bmp"));
    EXPECT_FALSE(files.Exists(u"A.bmp"));

    TMemoryStream list;
    files.SaveToStream(&list);
    // Writing leaves the position at the end of the stream, so it goes back to the start before
    // reading.
    list.SetPosition(0);
    TRUKSkinFiles read;
    read.LoadFromStream(&list);
    ASSERT_EQ(read.Count(), 2);
    TMemoryStream* data;
    ASSERT_TRUE(read.Find(u"b.xml", data));
    EXPECT_EQ(std::string(static_cast<const char*>(data->Memory()), 5), "three");

    // A list that claims more than it holds is refused before anything is allocated.
    TMemoryStream lying;
    // With the last byte left off, the sizes stated in the list add up to one byte more than the
    // stream holds.
    lying.WriteBuffer(list.Memory(), list.Size() - 1);
    lying.SetPosition(0);
    TRUKSkinFiles none;
    EXPECT_THROW(none.LoadFromStream(&lying), Exception);

    struct Case {
        const char16_t* name;
        bool valid;
    };
    // Only the complete names "." and ".." are refused for their dots, so "..double.xml" passes.
    // Both kinds of slash are refused on each platform, and so are control characters such as the
    // tab.
    for (const Case& c :
         {Case{u"Main.xml", true}, Case{u"..", false}, Case{u".", false}, Case{u"", false},
          Case{u"../x.xml", false}, Case{u"a/b.xml", false}, Case{u"a\\b.xml", false},
          Case{u"/etc/passwd", false}, Case{u"tab\there", false}, Case{u"..double.xml", true}})
        EXPECT_EQ(rukIsValidSkinFileName(c.name), c.valid) << rtl::Utf16ToUtf8(c.name);
}

TEST_F(SkinFolders, ShortAndUnknownPackagesLoadAsFalse) {
    TRUKSkinManager* manager = RUKSkinManager();
    // From nothing at all up to a real package cut at 40 bytes: too short for the magic, no
    // version byte, an unknown magic, and a good header with its content broken off. The explicit
    // length 9 is needed because the string would otherwise end at its first zero byte.
    for (const std::string& bytes :
         {std::string(), std::string("TUZ"), std::string("TUZ3"), std::string("ABCD\x06\x00\x00\x00\x00", 9),
          Package(u"x").substr(0, 40)}) {
        TBytesStream stream(TBytes(bytes.begin(), bytes.end()));
        TRUKSkin skin;
        EXPECT_FALSE(manager->LoadSkin(&stream, &skin)) << bytes.size();
    }
    TRUKSkin skin;
    EXPECT_FALSE(manager->LoadSkin(u"Missing.tuz3", &skin));
    // No built-in skin in a test program.
    EXPECT_EQ(manager->CreateSkinStream(u""), nullptr);
    EXPECT_FALSE(manager->LoadSkin(u"", &skin));
}

// One run through the folders in which each step builds on the files the previous one left, so the
// order of the steps matters.
TEST_F(SkinFolders, UserFolderFirstEnumeratedOnceAndInstalledWithoutCopyingOverItself) {
    WriteFileBytes(ProgramSkins() / "Shared.tuz3", Package(u"Program copy"));
    WriteFileBytes(UserSkins() / "Shared.tuz3", Package(u"User copy"));
    WriteFileBytes(ProgramSkins() / "skin10.tuz3", Package(u"Ten"));
    // Not a package at all, but its extension is enough for Enumerate to list it; only loading it
    // fails.
    WriteFileBytes(ProgramSkins() / "skin9.tuz2", "old");
    WriteFileBytes(UserSkins() / "notes.txt", "not a skin");
    TRUKSkinManager* manager = RUKSkinManager();

    std::vector<std::string> names;
    manager->Enumerate([&](const UnicodeString& name) { names.push_back(rtl::Utf16ToUtf8(name)); });
    // The empty name of the built-in skin comes first. Shared.tuz3 appears once although both
    // folders have it, notes.txt is left out, and numbers sort by value, so skin9 stands before
    // skin10.
    EXPECT_EQ(names, (std::vector<std::string>{"", "Shared.tuz3", "skin9.tuz2", "skin10.tuz3"}));

    EXPECT_EQ(manager->GetFullFileName(u"Shared.tuz3"), U(UserSkins() / "Shared.tuz3"));
    // A name found in neither folder still gets a path, in the program folder, so a returned path
    // does not mean that the file exists.
    EXPECT_EQ(manager->GetFullFileName(u"Foo.tuz3"), U(ProgramSkins() / "Foo.tuz3"));
    TRUKSkinDetails details;
    ASSERT_TRUE(manager->LoadSkinDetails(u"Shared.tuz3", &details));
    EXPECT_EQ(details.Name, u"User copy");
    TRUKSkin skin;
    ASSERT_TRUE(manager->LoadSkin(u"skin10.tuz3", &skin));
    EXPECT_EQ(skin.Details().Name, u"Ten");
    EXPECT_FALSE(manager->LoadSkin(u"skin9.tuz2", &skin));

    // From the user folder itself: true, and the file is what it was.
    EXPECT_TRUE(manager->InstallSkin(U(UserSkins() / "Shared.tuz3")));
    EXPECT_EQ(ReadFileBytes(UserSkins() / "Shared.tuz3"), Package(u"User copy"));
    // From elsewhere: copied in under its own name, replacing an older one.
    const auto downloads = MakeTempDir("downloads");
    WriteFileBytes(downloads / "Shared.tuz3", Package(u"New"));
    WriteFileBytes(downloads / "readme.txt", "text");
    // The text file in the list is passed over and does not turn the result to false; given alone,
    // as below, it does.
    EXPECT_TRUE(manager->InstallSkins({U(downloads / "Shared.tuz3"), U(downloads / "readme.txt")}));
    EXPECT_EQ(ReadFileBytes(UserSkins() / "Shared.tuz3"), Package(u"New"));
    EXPECT_FALSE(manager->InstallSkin(U(downloads / "readme.txt")));
    EXPECT_FALSE(std::filesystem::exists(UserSkins() / "readme.txt"));
    // A copy that fails keeps the installed skin.
    EXPECT_FALSE(manager->InstallSkin(U(downloads / "gone" / "Shared.tuz3")));
    EXPECT_EQ(ReadFileBytes(UserSkins() / "Shared.tuz3"), Package(u"New"));
    // A damaged package (cut short, or no package at all) is refused before it is copied, so it
    // replaces nothing.
    const std::string good = Package(u"Damaged");
    for (const std::string& bytes : {good.substr(0, good.size() / 2), std::string("not a skin at all")}) {
        WriteFileBytes(downloads / "Shared.tuz3", bytes);
        EXPECT_FALSE(manager->InstallSkin(U(downloads / "Shared.tuz3")));
        EXPECT_EQ(ReadFileBytes(UserSkins() / "Shared.tuz3"), Package(u"New"));
        // The same bytes under a name not yet installed: here the check is that no new file
        // appears, where above it was that the old one stays.
        WriteFileBytes(downloads / "Fresh.tuz3", bytes);
        EXPECT_FALSE(manager->InstallSkin(U(downloads / "Fresh.tuz3")));
        EXPECT_FALSE(std::filesystem::exists(UserSkins() / "Fresh.tuz3"));
    }
}

// Uses a manager of its own, so the converters registered here do not reach the shared one that
// other tests use.
TEST(SkinConverters, ChainsReachTheCurrentVersionAndLoopsEnd) {
    TRUKSkinManager manager;
    // A new manager needs its formats registered before it can read the version 3 fixture at all.
    rukRegisterFormatsV350(manager);
    TRUKSkinConverterClass toCurrent = rukSkinConverterClass<TMinorConverter<0, 1>>();
    TRUKSkinConverterClass oneToTwo = rukSkinConverterClass<TMinorConverter<1, 2>>();
    TRUKSkinConverterClass twoToOne = rukSkinConverterClass<TMinorConverter<2, 1>>();
    const std::string v3 =
        ReadFileBytes(std::filesystem::path(ZOLV_TEST_SOURCE_DIR) / "data" / "skins" / "tuz3-v3.tuz3");
    // Each call starts from a new stream and a new skin, since a load moves the position and a
    // conversion changes the skin.
    auto load = [&] {
        TBytesStream stream(TBytes(v3.begin(), v3.end()));
        TRUKSkin skin;
        return manager.LoadSkin(&stream, &skin);
    };
    EXPECT_FALSE(load()); // 350.0 and nothing to convert it
    manager.RegisterConverter(toCurrent);
    // Registering the same class again must change nothing; the list keeps one entry, and the load
    // below runs one conversion.
    manager.RegisterConverter(toCurrent);
    EXPECT_EQ(manager.Converters().size(), 1u);
    gConversions = 0;
    EXPECT_TRUE(load());
    EXPECT_EQ(gConversions, 1);

    // 350.1 -> 350.2 -> 350.1 … never reaches 350.3: the walk stops.
    manager.RegisterConverter(oneToTwo);
    manager.RegisterConverter(twoToOne);
    // The target comes first and the source second. The walk goes from 0 to 1 to 2 and back to 1,
    // and has to notice that it has been there before.
    EXPECT_FALSE(manager.CanConvertSkinTo(TRUKSkinVersion::Create(350, 3), TRUKSkinVersion::Create(350, 0)));
    TRUKSkin skin;
    skin.Details().Version = TRUKSkinVersion::Create(350, 1);
    // The actual conversion must end on the same loop too, not just the question whether it is
    // possible.
    EXPECT_FALSE(manager.ConvertSkin(TRUKSkinVersion::Create(350, 3), &skin));
    // Reached in two steps, 0 to 1 and then 1 to 2, so chains are followed and not only direct
    // converters.
    EXPECT_TRUE(manager.CanConvertSkinTo(TRUKSkinVersion::Create(350, 2), TRUKSkinVersion::Create(350, 0)));
    // This was the only step leading away from 350.0; the two that remain start at 1 and 2.
    manager.UnregisterConverter(toCurrent);
    EXPECT_FALSE(manager.CanConvertSkinTo(rukDefaultSkinVersion, TRUKSkinVersion::Create(350, 0)));
}

TEST(SkinFonts, FamilyNameFromARealFontAndNoneFromADamagedOne) {
    const std::filesystem::path ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ZOLV_REQUIRE(std::filesystem::exists(ttf), "fonts-dejavu-core");
    const std::string bytes = ReadFileBytes(ttf);
    // The font may stand anywhere in the stream.
    TBytes prefixed{'a', 'b', 'c'};
    prefixed.insert(prefixed.end(), bytes.begin(), bytes.end());
    TBytesStream font(prefixed);
    // Offsets inside a font count from the font's own first byte, so the reader has to add these 3
    // bytes to each of them.
    font.SetPosition(3);
    UnicodeString name;
    ASSERT_TRUE(GetTrueTypeFontName(&font, name));
    EXPECT_EQ(name, u"DejaVu Sans");
    // The position is put back to where the font starts, so the caller can go on and read the font
    // from the same stream.
    EXPECT_EQ(font.Position(), 3);
    // Cut inside the table directory, and a name table pointing past the end.
    for (std::size_t size : {std::size_t(30), std::size_t(2000)}) {
        // The font's header takes 12 bytes and a directory record 16, so a cut at 30 falls two
        // bytes into the second record.
        TBytesStream cut(TBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
        UnicodeString none;
        EXPECT_FALSE(GetTrueTypeFontName(&cut, none)) << size;
    }
}
