/*
 * Runs a core through start-up and shut-down against a temporary program folder, and checks what
 * it chose and what it left on disk. Each fixture test first writes the ini and language files it
 * needs, then calls Initialize, because the core picks user mode, profile folder and language
 * there. The results are read back through the core, the global configuration and the program's
 * own ini. Finalize ends the run: it removes the atom that marks a running copy and, if a restart
 * was requested, calls the launcher after saving. A last test, without the fixture, starts a real
 * program.
 */
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Version.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/tests/TestMainWindow.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/GlobalAtoms.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {
namespace fs = std::filesystem;

// A program folder of its own with "ZOLV3.ini" beside the "executable" and its Langs folder.
struct StartupTest : ::testing::Test {
    fs::path program = zolv::testing::MakeTempDir("program");
    std::unique_ptr<TZOLVCore> core = std::make_unique<TZOLVCore>();

    // The path has to be set before Initialize, which looks for the ini and the Langs folder under
    // it.
    void SetUp() override { ConfigSetProgramPath(rtl::Utf8ToUtf16(program.string())); }
    void TearDown() override {
        // Two of the tests have already called Finalize themselves, so a second call on the same
        // core has to do no harm.
        core->Finalize();
        ConfigSetProgramPath(UnicodeString());
    }
    void Write(const std::string& relative, const std::string& bytes) {
        // Creates the missing folders on the way, so writing "Langs/Czech.lng" also makes Langs.
        fs::create_directories((program / relative).parent_path());
        zolv::testing::WriteFileBytes(program / relative, bytes);
    }
    UnicodeString ExeIni(const char16_t* key) {
        TVUXIniFile ini(rtl::Utf8ToUtf16((program / "ZOLV3.ini").string()));
        return ini.ReadString(u"System", key, u"<none>");
    }
};
} // namespace

TEST_F(StartupTest, SingleUserModeKeepsTheProfileBesideTheProgramAndStampsTheVersion) {
    Write("ZOLV3.ini", "[System]\r\nUserMode=0\r\nVersion=3500\r\n");
    Write("Langs/Russian.lng", "[File]\r\nName=Russian\r\nHelp=ZOLV3-ru.chm\r\n");
    Write("Langs/Czech.lng", "[File]\r\nName=Czech\r\n");
    core->Initialize();
    EXPECT_FALSE(TZOLVCore::IsMultiUser());
    EXPECT_EQ(core->GetLocalProfilePath(), rtl::Utf8ToUtf16((program / "Profile").string()) + u"/");
    EXPECT_TRUE(fs::is_directory(program / "Profile" / "PLS"));
    // The ini started with 3500, so this value can only come from Initialize.
    EXPECT_EQ(ExeIni(u"Version"), u"3601");
    // English.lng is missing, so Russian.lng comes before the first file of the folder.
    EXPECT_EQ(core->GetLanguageFile(), u"Russian.lng");
    EXPECT_EQ(LangGetHelpFileName(), rtl::Utf8ToUtf16(program.string()) + u"/Help/ZOLV3-ru.chm");
    EXPECT_EQ(GlobalConfig()->ReadString(u"System", u"LangFile", u""), u"Russian.lng");
    // The chosen language is kept twice: in the profile's configuration as LangFile and in the
    // program's ini as DefaultLang.
    EXPECT_EQ(ExeIni(u"DefaultLang"), u"Russian.lng");

    ComPtr<IZOLVString> path;
    ASSERT_EQ(core->GetPath(ZOLV_PATH_ID_SKINS, path.Out()), S_OK);
    EXPECT_EQ(UnicodeString(path->GetData()), rtl::Utf8ToUtf16(program.string()) + u"/Skins/");
}

TEST_F(StartupTest, MultiUserModeUsesTheApplicationDataFolderAndNoLanguageAtAll) {
    // No ini and no Langs folder exist here. Multi-user mode is thus the default, the language
    // stays empty, and the help file falls back to the English one.
    core->Initialize();
    EXPECT_TRUE(TZOLVCore::IsMultiUser());
    EXPECT_EQ(core->GetLocalProfilePath(), ConfigUserAppDataPath() + u"ZOLV3/");
    EXPECT_EQ(core->GetLanguageFile(), u"");
    EXPECT_EQ(LangGetHelpFileName(), rtl::Utf8ToUtf16(program.string()) + u"/Help/ZOLV3-en.chm");
}

TEST_F(StartupTest, TheConfiguredLanguageWinsWhenItsFileExists) {
    Write("ZOLV3.ini", "[System]\r\nDefaultLang=Czech.lng\r\n");
    Write("Langs/Czech.lng", "[File]\r\nName=Czech\r\n");
    // English.lng is there too, so the result shows that the configured name goes before it.
    Write("Langs/English.lng", "[File]\r\nName=English\r\n");
    core->Initialize();
    EXPECT_EQ(core->GetLanguageFile(), u"Czech.lng");
}

TEST_F(StartupTest, TheAtomMarksTheRunningCopyUntilFinalize) {
    const UnicodeString name = vuxUpperCase(WideExtractFileName(WideSelfExeName()));
    // GlobalFindAtomW returns 0 for an unknown name. This first check needs every earlier core in
    // the process to have been finalized.
    EXPECT_EQ(GlobalFindAtomW(name.c_str()), 0);
    core->Initialize();
    EXPECT_NE(GlobalFindAtomW(name.c_str()), 0);
    core->Finalize();
    EXPECT_EQ(GlobalFindAtomW(name.c_str()), 0);
}

TEST_F(StartupTest, ARestartRunsLastAfterTheConfigurationWasSaved) {
    Write("ZOLV3.ini", "[System]\r\nUserMode=0\r\n");
    core->Initialize();
    const fs::path saved = program / "Profile" / "shared_core_tests.ini";
    // Gives the configuration something to save; the launcher then looks for the file on disk.
    GlobalConfig()->WriteString(u"S", u"K", u"v");
    std::vector<std::string> seen;
    // The launcher refers to locals of this test, so it has to run in the Finalize below and not
    // in TearDown's, when they are gone.
    core->SetRestartLauncher([&](const UnicodeString& params) {
        seen.push_back(rtl::Utf16ToUtf8(params));
        seen.push_back(fs::exists(saved) ? "saved" : "not saved");
    });
    // The restart asks the application to close; a main window takes the request, so the
    // process's application is not ended for the tests after this one (its modal loops would end
    // at once).
    TTestMainWindow mainWindow;
    core->RestartApplication(u"/OPTIONFRAME=plugins");
    EXPECT_TRUE(core->RestartRequested());
    EXPECT_TRUE(seen.empty());
    core->Finalize();
    EXPECT_EQ(seen, (std::vector<std::string>{"/OPTIONFRAME=plugins", "saved"}));
}

TEST(CoreStartProgram, RunsTheProgramWithItsArgumentsAndNoShell) {
    ZOLV_REQUIRE_TOOL("touch");
    const fs::path dir = zolv::testing::MakeTempDir("restart");
    // A shell would turn "$(echo x)" into "x" even inside double quotes, and touch would create "a
    // b;x". The file exists under its odd name only if the argument arrived untouched and in one
    // piece.
    const std::string odd = (dir / "a b;$(echo x)").string();
    ASSERT_TRUE(CoreStartProgram(u"/usr/bin/touch", u"\"" + rtl::Utf8ToUtf16(odd) + u"\"", 10000));
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_FALSE(CoreStartProgram(rtl::Utf8ToUtf16((dir / "missing").string()), u""));
}
