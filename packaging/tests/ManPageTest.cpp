// The manual page zolv3.1 against the program: every command of the command processor's table
// and every start-up switch has its entry, and the page documents no switch the program does not
// take; groff sets the page made for the package without a warning.
#include "platform/rtl/UnicodeConv.h"
#include "player/program/ZOLVCmdLineProcessor.h"
#include "shared/core/ZOLV.Core.Version.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
namespace zt = zolv::testing;

namespace {

// The switch of each entry: a ".TP" line followed by a bold line whose first word is the switch.
std::set<std::string> DocumentedSwitches(const std::string& page) {
    std::set<std::string> switches;
    std::istringstream in(page);
    std::string line, previous;
    while (std::getline(in, line)) {
        if (previous == ".TP" && (line.rfind(".B ", 0) == 0 || line.rfind(".BI ", 0) == 0)) {
            std::string word = line.substr(line.find(' ') + 1);
            word = word.substr(0, word.find(' '));
            if (word.rfind("\\-", 0) == 0) word = "-" + word.substr(2);
            if (!word.empty() && (word[0] == '/' || word[0] == '-')) switches.insert(word);
        }
        previous = line;
    }
    return switches;
}

std::string Join(const std::set<std::string>& items) {
    std::string s;
    for (const std::string& i : items)
        s += " " + i;
    return s;
}

} // namespace

TEST(ManPage, DocumentsEveryCommandAndStartUpSwitchAndNoOther) {
    std::set<std::string> expected;
    TZOLVCommandProcessor processor;
    TZOLVBuiltInCommands::RegisterPlayerCommands(&processor);
    for (const UnicodeString& name : processor.CommandNames())
        expected.insert(rtl::Utf16ToUtf8(name));
    ASSERT_GE(expected.size(), 25u);
    // Handled before the processor exists: the registration switch's actions, its companion and
    // the second full player.
    for (const char* name : {"/REG=R", "/REG=I", "/REG=U", "/REG=UALL", "/REG=MENU", "/SHOWREGUI", "/DEBUG"})
        expected.insert(name);

    const std::set<std::string> documented =
        DocumentedSwitches(zt::ReadFileBytes(fs::path(ZOLV_TEST_SOURCE_DIR) / ".." / "zolv3.1.in"));
    std::set<std::string> missing, unknown;
    for (const std::string& s : expected)
        if (!documented.count(s)) missing.insert(s);
    for (const std::string& s : documented)
        if (!expected.count(s)) unknown.insert(s);
    EXPECT_TRUE(missing.empty()) << "zolv3.1.in has no entry for" << Join(missing);
    EXPECT_TRUE(unknown.empty()) << "zolv3.1.in documents switches the program does not take:"
                                 << Join(unknown);
}

TEST(ManPage, GroffSetsThePackagesPageWithoutAWarning) {
    ZOLV_REQUIRE_TOOL("groff");
    const fs::path page = fs::path(ZOLV_PACKAGING_BINARY_DIR) / "zolv3.1";
    const std::string text = zt::ReadFileBytes(page);
    EXPECT_EQ(text.find('@'), std::string::npos) << "a value was not filled in";
    // The program's own version and build date ("v3.60", "(15.12.2026)").
    const std::string version = rtl::Utf16ToUtf8(ZOLVVersionShortString()).substr(1);
    const std::string date = rtl::Utf16ToUtf8(ZOLVVersionDate());
    const std::string iso = date.substr(7, 4) + "-" + date.substr(4, 2) + "-" + date.substr(1, 2);
    EXPECT_NE(text.find(".TH ZOLV3 1 \"" + iso + "\" \"ZOLV3 " + version + "\""), std::string::npos)
        << text.substr(0, text.find(".SH"));
    std::string report;
    EXPECT_EQ(zt::RunTool({"sh", "-c", "groff -man -ww -z -Tutf8 \"$1\" 2>&1", "sh", page.string()}, &report),
              0);
    EXPECT_EQ(report, "");
}
