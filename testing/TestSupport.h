#pragma once
// Helpers shared by the test binaries. Each test process runs with its own private
// $HOME, $XDG_CONFIG_HOME, $XDG_RUNTIME_DIR and $TMPDIR (set up by the common test main),
// so no test reads or writes the user's real settings.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zolv::testing {

// The private root folder of this test process (removed at exit).
const std::filesystem::path& TestRoot();

// A fresh, empty folder below TestRoot().
std::filesystem::path MakeTempDir(const std::string& hint = "t");

// True when an outside program is on PATH.
bool HaveTool(const std::string& name);

// Runs argv (no shell) and returns its exit status; stdout goes to *out when given.
int RunTool(const std::vector<std::string>& argv, std::string* out = nullptr);

// n pseudo-random bytes, the same for the same seed.
std::string RandomBytes(std::size_t n, unsigned seed);

// Reads and writes whole files as bytes.
std::string ReadFileBytes(const std::filesystem::path& p);
void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes);

// Under CI every tool the project installs must be there; elsewhere a missing one skips.
#define ZOLV_REQUIRE_TOOL(name)                                                                              \
    do {                                                                                                     \
        if (!::zolv::testing::HaveTool(name)) {                                                              \
            if (::getenv("CI") && std::string(::getenv("CI")) == "true")                                     \
                FAIL() << "tool missing under CI: " << (name);                                               \
            GTEST_SKIP() << "tool not installed: " << (name);                                                \
        }                                                                                                    \
    } while (0)

} // namespace zolv::testing
