#pragma once
// What the interop tests share: the mutagen requirement, the helpers' "key<TAB>value" dumps
// (values with \\, \n, \r and \t escaped), the TagLib helper and ffprobe's "key=value" entries.

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Skips the test without mutagen, fails it under CI.
#define ZOLV_REQUIRE_MUTAGEN()                                                                               \
    do {                                                                                                     \
        if (zolv::testing::RunTool({"/usr/bin/python3", "-c", "import mutagen"}) != 0) {                     \
            if (zolv::testing::UnderCI()) FAIL() << "mutagen missing under CI";                              \
            GTEST_SKIP() << "mutagen not installed";                                                         \
        }                                                                                                    \
    } while (0)

namespace interop {

using TDump = std::map<std::string, std::string>;

inline std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    }
    return out;
}

// A key that comes again replaces its value, or with join adds it after a line break.
inline TDump ParseDump(const std::string& text, bool join = false) {
    TDump d;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string& v = d[line.substr(0, tab)];
        const std::string value = Unescape(line.substr(tab + 1));
        v = join && !v.empty() ? v + "\n" + value : value;
    }
    return d;
}

// What the TagLib helper reads (tests/helpers/taglib_dump.cpp).
inline TDump TagLib(const std::filesystem::path& f) {
    std::string out;
    EXPECT_EQ(zolv::testing::RunTool({ZOLV_TEST_BINARY_DIR "/audioinfo_helper_taglib", f.string()}, &out), 0)
        << f;
    return ParseDump(out);
}

// ffprobe's entries (e.g. "stream=sample_rate,channels") of the first audio stream.
inline TDump Ffprobe(const std::filesystem::path& f, const std::string& entries) {
    std::string out;
    zolv::testing::RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", entries,
                            "-of", "default=nw=1", f.string()},
                           &out);
    TDump d;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (auto eq = line.find('='); eq != std::string::npos) d[line.substr(0, eq)] = line.substr(eq + 1);
    return d;
}

// What a helper program prints, as a dump.
inline TDump RunDump(const std::vector<std::string>& argv) {
    std::string out;
    EXPECT_EQ(zolv::testing::RunTool(argv, &out), 0) << argv.back();
    return ParseDump(out);
}

// What mutagen ("m:" keys) and TagLib ("t:" keys) read from a file of any format: its format,
// stream properties and every tag item (helpers/mutagen_inventory.py, the TagLib helper's
// inventory), so that a save can be checked to change only what was edited.
inline TDump Inventory(const std::filesystem::path& f) {
    TDump out;
    std::string text;
    EXPECT_EQ(
        zolv::testing::RunTool(
            {"/usr/bin/python3", ZOLV_TEST_SOURCE_DIR "/helpers/mutagen_inventory.py", f.string()}, &text),
        0)
        << f;
    for (const auto& [k, v] : ParseDump(text))
        out["m:" + k] = v;
    text.clear();
    EXPECT_EQ(zolv::testing::RunTool(
                  {ZOLV_TEST_BINARY_DIR "/audioinfo_helper_taglib", "--inventory", f.string()}, &text),
              0)
        << f;
    for (const auto& [k, v] : ParseDump(text))
        out["t:" + k] = v;
    return out;
}

// The checksum of the audio as ffmpeg decodes it.
inline std::string DecodedMd5(const std::filesystem::path& f) {
    std::string out;
    EXPECT_EQ(zolv::testing::RunTool(
                  {"ffmpeg", "-v", "quiet", "-i", f.string(), "-map", "0:a", "-f", "md5", "-"}, &out),
              0)
        << f;
    return out;
}

// The checksum of the audio packets as ffmpeg copies them out.
// The keys whose values differ, or that are only on one side.
inline std::set<std::string> Changed(const TDump& before, const TDump& after) {
    std::set<std::string> out;
    for (const auto& [k, v] : before)
        if (!after.count(k) || after.at(k) != v) out.insert(k);
    for (const auto& [k, v] : after)
        if (!before.count(k)) out.insert(k);
    return out;
}

inline std::string AudioMd5(const std::filesystem::path& f) {
    std::string out;
    EXPECT_EQ(
        zolv::testing::RunTool(
            {"ffmpeg", "-v", "error", "-i", f.string(), "-map", "0:a", "-c", "copy", "-f", "md5", "-"}, &out),
        0)
        << f;
    return out;
}

} // namespace interop
