/*
 * Runs the configuration unit against real files in a temporary folder. A test edits a
 * TZOLVConfigFile, calls UpdateFile, and reads the disk again through a separate TVUXIniFile or as
 * raw bytes, so values still held in the object's memory cannot satisfy a check. The folder tests
 * work on process-wide state instead: the program path, which they reset themselves, and the
 * configuration made by ConfigInitialize, which TearDown finalizes. The version texts at the end
 * need no fixture.
 */
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Version.h"
#include "shared/core/tests/PathText.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

using coretest::U;

struct ConfigTest : ::testing::Test {
    // Must stay the first member: the two paths below are built from it, and members are
    // initialized in the order of declaration.
    fs::path dir = zolv::testing::MakeTempDir("config");
    fs::path file = dir / "main.ini";
    fs::path backup = dir / "main.ini.bak";

    std::string Text(const fs::path& p) {
        // A missing file reads as empty text, so comparing two results cannot tell a deleted file
        // from an empty one.
        return fs::exists(p) ? zolv::testing::ReadFileBytes(p) : std::string();
    }
    // The first value of a key in a UTF-16 or UTF-8 file, as UTF-8.
    std::string Value(const fs::path& p, const char16_t* key) {
        TVUXIniFile ini(U(p));
        // The default differs from an empty string, so a key that is absent can be told from one
        // stored without a value.
        return rtl::Utf16ToUtf8(ini.ReadString(u"S", key, u"<none>"));
    }
    // Also runs after tests that never initialized or have already finalized, so ConfigFinalize
    // has to accept both.
    void TearDown() override { ConfigFinalize(); }
};
} // namespace

TEST_F(ConfigTest, TwoChangedSavesKeepTheFirstAsTheBackupAndAnUnchangedSaveTouchesNothing) {
    {
        TZOLVConfigFile config(U(file));
        config.WriteString(u"S", u"K", u"one");
        ASSERT_TRUE(config.UpdateFile());
        // The first save finds no main file, so there is nothing to keep as a backup yet.
        EXPECT_FALSE(fs::exists(backup));
        config.WriteString(u"S", u"K", u"two");
        ASSERT_TRUE(config.UpdateFile());
        EXPECT_EQ(Value(file, u"K"), "two");
        EXPECT_EQ(Value(backup, u"K"), "one");

        const std::string main = Text(file), bak = Text(backup);
        ASSERT_TRUE(config.UpdateFile()); // nothing changed
        EXPECT_EQ(Text(file), main);
        EXPECT_EQ(Text(backup), bak);
        // Actions waiting for an update run once it is on disk.
        std::string seen;
        config.WriteString(u"S", u"K", u"two and a half");
        config.AfterNextUpdate([&] { seen = Value(file, u"K"); });
        ASSERT_TRUE(config.UpdateFile());
        EXPECT_EQ(seen, "two and a half");
        // From here main and backup go from "two and a half"/"two" to "two"/"two and a half"; the
        // repeated save changes neither, and the save on destruction gives "three"/"two".
        config.WriteString(u"S", u"K", u"two");
        ASSERT_TRUE(config.UpdateFile());
        ASSERT_TRUE(config.UpdateFile());
        config.WriteString(u"S", u"K", u"three"); // saved when freed
    }
    EXPECT_EQ(Value(file, u"K"), "three");
    EXPECT_EQ(Value(backup, u"K"), "two");
}

TEST_F(ConfigTest, AMainFileWithoutSectionsFallsBackToTheBackupWhichSurvivesTheNextSave) {
    zolv::testing::WriteFileBytes(backup, "[S]\r\nK=saved\r\n");
    for (const char* damaged : {"", "garbage without a section"}) {
        // The second pass damages the file that the first one repaired, while the backup is still
        // the one written before the loop.
        zolv::testing::WriteFileBytes(file, damaged);
        TZOLVConfigFile config(U(file));
        EXPECT_EQ(config.FileName(), U(file));
        EXPECT_EQ(config.ReadString(u"S", u"K", u""), u"saved");
        config.WriteString(u"S", u"New", u"1");
        ASSERT_TRUE(config.UpdateFile());
        EXPECT_EQ(Value(file, u"K"), "saved");
        EXPECT_EQ(Value(file, u"New"), "1");
        // The damaged file did not replace the good backup.
        EXPECT_EQ(Value(backup, u"K"), "saved");
        EXPECT_EQ(Value(backup, u"New"), "<none>");
    }
}

TEST_F(ConfigTest, AUtf8FileIsReadAndWrittenBackAsUtf16WithBom) {
    // The literal is split because "e" is a hex digit and would otherwise be taken into the \x9f
    // escape.
    zolv::testing::WriteFileBytes(file, "[S]\nK=gr\xc3\xb6\xc3\x9f"
                                        "e\n");
    TZOLVConfigFile config(U(file));
    EXPECT_EQ(config.ReadString(u"S", u"K", u""), u"größe");
    // Makes the object differ from the disk; an unchanged one would not be written and the file
    // would stay UTF-8.
    config.WriteInteger(u"S", u"N", 1);
    ASSERT_TRUE(config.UpdateFile());
    const std::string bytes = Text(file);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
    EXPECT_EQ(Value(file, u"K"), "größe");
}

TEST_F(ConfigTest, StandardFoldersByIdentifier) {
    // Both calls throw until ConfigInitialize has run, so these checks must come before it.
    EXPECT_THROW(ConfigGetPath(0), Exception);
    EXPECT_THROW(GlobalConfig(), Exception);
    const UnicodeString profile = U(dir / "profile"), program = U(dir / "program") + u"/";
    ConfigSetProgramPath(program);
    ConfigInitialize(profile);
    const std::pair<Integer, UnicodeString> table[] = {
        {0, profile + u"/"},
        {1, profile + u"/PLS/"},
        {2, program + u"Langs/"},
        {3, profile + u"/Skins/"},
        {4, program + u"Plugins/"},
        {5, program + u"Icons/"},
        {6, profile + u"/AudioLibrary/"},
        {7, profile + u"/"},
        {8, program + u"System/Encoders/"},
        {9, program + u"Help/"},
        {10, profile + u"/"},
        {11, program + u"Skins/"},
        {12, profile + u"/"},
        {19, profile + u"/"},
        {20, program + u"System/"},
        {21, program + u"System/Data/"},
        {-1, profile + u"/"},
    };
    for (const auto& [id, path] : table)
        EXPECT_EQ(ConfigGetPath(id), path) << id;
    for (Integer id : {0, 1, 2, 3, 4, 5, 6, 9, 11})
        EXPECT_TRUE(fs::is_directory(rtl::Utf16ToUtf8(ConfigGetPath(id)))) << id;
    // Folder 20 is the parent of 8 and 21, so its absence shows that looking up a path does not
    // create any of the three.
    EXPECT_FALSE(fs::exists(rtl::Utf16ToUtf8(ConfigGetPath(20))));
    EXPECT_EQ(GlobalConfig()->FileName(), profile + u"/shared_core_tests.ini");
    ConfigSetProgramPath(UnicodeString());
}

// A program folder below /usr is an installed package's: the profile's folders are made, the
// program's are not (as root they could be).
TEST_F(ConfigTest, AProgramFolderBelowUsrIsNeverWritten) {
    // Only a whole leading component counts: "/usrlocal" merely shares the letters, and "/srv/usr"
    // has the name further down.
    const std::pair<const char16_t*, bool> table[] = {
        {u"/usr/lib/zolv3", true}, {u"/usr/local/lib/zolv3/", true}, {u"/usrlocal/zolv3", false},
        {u"/opt/zolv3", false},    {u"/home/user/zolv3", false},     {u"/srv/usr/zolv3", false},
    };
    for (const auto& [path, readOnly] : table) {
        ConfigSetProgramPath(path);
        EXPECT_EQ(ConfigProgramPathIsReadOnly(), readOnly) << rtl::Utf16ToUtf8(path);
    }
    const fs::path program = "/usr/lib/zolv3-config-test-" + std::to_string(::getpid());
    ConfigSetProgramPath(U(program));
    ConfigInitialize(U(dir / "profile"));
    for (Integer id : {0, 1, 3, 6})
        EXPECT_TRUE(fs::is_directory(rtl::Utf16ToUtf8(ConfigGetPath(id)))) << id;
    EXPECT_FALSE(fs::exists(program));
    ConfigFinalize();
    std::error_code ec;
    // The error code keeps a missing or protected folder from throwing here.
    fs::remove_all(program, ec);
    ConfigSetProgramPath(UnicodeString());
}

TEST(CoreVersion, Texts) {
    EXPECT_EQ(ZOLVVersionShortString(), u"v3.60");
    EXPECT_EQ(ZOLVVersionFullString(), u"v3.60, build 1000");
    EXPECT_EQ(ZOLVVersionDate(), u"(15.12.2026)");
}
