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
// Runs argv and returns what it wrote to stdout (its exit status is not checked).
std::string ToolOutput(const std::vector<std::string>& argv);

// A program run by a test, its stdout and stderr appended to a log (and the working folder given,
// if any); killed at the end when it still runs.
class ChildRun {
public:
    ChildRun(const std::vector<std::string>& argv, const std::filesystem::path& log,
             const std::filesystem::path& cwd = {});
    ~ChildRun();
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;
    // -1 when it could not be started (or has been waited for).
    int Pid() const { return pid_; }
    // The exit code; -1 when it did not end within the bound, -2 when a signal ended it.
    int Wait(int boundMs = 60000);
    void Signal(int sig);

private:
    int pid_ = -1;
};

// n pseudo-random bytes, the same for the same seed.
std::string RandomBytes(std::size_t n, unsigned seed);

// Reads and writes whole files as bytes.
std::string ReadFileBytes(const std::filesystem::path& p);
void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes);

// Sets an environment variable for a scope and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// True under CI (CI=true): there a missing tool, package or server fails the test.
bool UnderCI();

// Under CI every tool the project installs must be there; elsewhere a missing one skips.
#define ZOLV_REQUIRE_TOOL(name)                                                                              \
    do {                                                                                                     \
        if (!::zolv::testing::HaveTool(name)) {                                                              \
            if (::zolv::testing::UnderCI()) FAIL() << "tool missing under CI: " << (name);                   \
            GTEST_SKIP() << "tool not installed: " << (name);                                                \
        }                                                                                                    \
    } while (0)

// The same for anything else the project installs for its tests (a package's files, a module):
// fails under CI with the reason, skips elsewhere.
#define ZOLV_REQUIRE(condition, what)                                                                        \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            if (::zolv::testing::UnderCI()) FAIL() << "missing under CI: " << (what);                        \
            GTEST_SKIP() << "not installed: " << (what);                                                     \
        }                                                                                                    \
    } while (0)

} // namespace zolv::testing
