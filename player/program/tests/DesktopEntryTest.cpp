// The desktop entry and icon that `cmake --install` puts in place, checked by the freedesktop
// validator and an XML parser no one here wrote.

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Fills in the desktop entry template with an install prefix of /opt/zolv3 and runs the result
// through desktop-file-validate, while a second test parses the icon with Python's ElementTree.
// Both read their input from the folder above the test sources. Replace resumes its search behind
// the inserted text, so a replacement that contains the pattern is not expanded again; the pattern
// must not be empty, or the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(DesktopEntry, ValidatesAndNamesTheInstalledProgramAndItsFormats) {
    ZOLV_REQUIRE_TOOL("desktop-file-validate");
    const std::filesystem::path source = std::filesystem::path(ZOLV_TEST_SOURCE_DIR).parent_path();
    const std::string entry =
        Replace(zolv::testing::ReadFileBytes(source / "ZOLV3.desktop.in"), "@ZOLV_PREFIX@", "/opt/zolv3");
    // An @ left over would mean a placeholder the replacement above does not cover.
    EXPECT_EQ(entry.find('@'), std::string::npos);
    const auto file = zolv::testing::MakeTempDir("desktop") / "ZOLV3.desktop";
    zolv::testing::WriteFileBytes(file, entry);
    std::string report;
    EXPECT_EQ(zolv::testing::RunTool({"desktop-file-validate", file.string()}, &report), 0) << report;
    // Checked besides the exit status, because the validator can print warnings and still return
    // 0.
    EXPECT_EQ(report, "");
    EXPECT_NE(entry.find("\nExec=/opt/zolv3/ZOLV3 %F\n"), std::string::npos);
    for (const char* type : {"audio/mpeg;", "audio/flac;", "audio/x-wav;", "audio/x-mpegurl;"})
        EXPECT_NE(entry.find(type), std::string::npos) << type;
}

TEST(DesktopEntry, IconIsWellFormedSvg) {
    ZOLV_REQUIRE_TOOL("python3");
    const std::filesystem::path icon =
        std::filesystem::path(ZOLV_TEST_SOURCE_DIR).parent_path() / "ZOLV3.svg";
    std::string out;
    EXPECT_EQ(
        zolv::testing::RunTool({"/usr/bin/python3", "-c",
                                "import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
                                "print(r.tag, r.get('viewBox'))",
                                icon.string()},
                               &out),
        0);
    // ElementTree prints a tag as {namespace}name, so this pins the namespace too; a missing
    // viewBox would print None.
    EXPECT_EQ(out, "{http://www.w3.org/2000/svg}svg 0 0 128 128\n");
}

} // namespace
