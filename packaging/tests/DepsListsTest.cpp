// The Debian package lists of scripts/deps: build.txt and run.txt are all `./zolv run` installs,
// test.txt what only the tests and benchmarks add. Each package stands in one list with its
// reason, and what the first two install (with every dependency, on a bare machine) takes in
// nothing of the third.
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace zt = zolv::testing;

namespace {

const fs::path kDepsDir = fs::path(ZOLV_TEST_SOURCE_DIR) / ".." / ".." / "scripts" / "deps";
const char* const kLists[] = {"build.txt", "run.txt", "test.txt"};

struct ListEntry {
    std::string Package;
    std::string Reason;
    int Line = 0;
};

std::vector<ListEntry> ReadList(const std::string& name) {
    std::vector<ListEntry> entries;
    std::istringstream in(zt::ReadFileBytes(kDepsDir / name));
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::size_t hash = line.find('#');
        std::string package = line.substr(0, hash);
        package.erase(0, package.find_first_not_of(" \t"));
        package.erase(package.find_last_not_of(" \t") + 1);
        if (package.empty()) continue;
        std::string reason = hash == std::string::npos ? std::string() : line.substr(hash + 1);
        reason.erase(0, reason.find_first_not_of(" \t"));
        entries.push_back({package, reason, number});
    }
    return entries;
}

std::string Join(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items)
        s += (s.empty() ? "" : ", ") + i;
    return s;
}

} // namespace

TEST(DepsLists, EveryPackageStandsOnceWithItsReason) {
    // A list of another name (one from before the lists were split by purpose) is read by no one.
    std::vector<std::string> strays;
    for (const fs::directory_entry& e : fs::directory_iterator(kDepsDir)) {
        const std::string name = e.path().filename().string();
        if (std::find(std::begin(kLists), std::end(kLists), name) == std::end(kLists)) strays.push_back(name);
    }
    EXPECT_TRUE(strays.empty())
        << "scripts/deps holds only build.txt, run.txt and test.txt; move the packages of " << Join(strays)
        << " into the list of their purpose";

    const std::regex packageName("[a-z0-9][a-z0-9+.-]+");
    std::map<std::string, std::string> seen;
    for (const char* list : kLists) {
        const std::vector<ListEntry> entries = ReadList(list);
        EXPECT_FALSE(entries.empty()) << list;
        for (const ListEntry& e : entries) {
            const std::string where = std::string(list) + ":" + std::to_string(e.Line);
            EXPECT_TRUE(std::regex_match(e.Package, packageName))
                << where << ": one package a line: " << e.Package;
            EXPECT_FALSE(e.Reason.empty()) << where << ": " << e.Package << " needs its reason after '#'";
            const auto [it, fresh] = seen.emplace(e.Package, where);
            EXPECT_TRUE(fresh) << e.Package << " is listed at " << it->second << " and at " << where;
        }
    }
}

// apt resolves the build and run-time lists as on a machine with nothing installed (an empty
// package status), so the answer is the whole set they pull in, whatever this machine has.
TEST(DepsLists, RunAndBuildPullInNoTestPackage) {
    ZOLV_REQUIRE_TOOL("apt-get");
    const fs::path status = zt::MakeTempDir("apt") / "status";
    zt::WriteFileBytes(status, "");
    std::vector<std::string> argv = {
        "apt-get", "--simulate",         "-o",      "Dir::State::status=" + status.string(),
        "-o",      "Debug::NoLocking=1", "install", "--no-install-recommends"};
    for (const char* list : {"build.txt", "run.txt"})
        for (const ListEntry& e : ReadList(list))
            argv.push_back(e.Package);
    std::string out;
    ASSERT_EQ(zt::RunTool(argv, &out), 0) << "apt-get cannot install the build and run-time lists:\n" << out;

    std::set<std::string> installed;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Inst ", 0) == 0) installed.insert(line.substr(5, line.find(' ', 5) - 5));
    ASSERT_GT(installed.size(), 100u) << "apt-get named too few packages to have resolved anything:\n" << out;

    std::vector<std::string> pulled;
    for (const ListEntry& e : ReadList("test.txt"))
        if (installed.count(e.Package)) pulled.push_back(e.Package);
    EXPECT_TRUE(pulled.empty()) << "the build and run-time lists install these test-only packages; a package "
                                   "that they bring anyway belongs in their list: "
                                << Join(pulled);
}
