// Common main of every test binary: gives the process a private home, config, runtime and
// temp folder, so tests never touch the user's own files and can run side by side.
#include "testing/TestSupport.h"

#include <cstdlib>
#include <gmock/gmock.h>
#include <unistd.h>

namespace zolv::testing {
void SetTestRoot(const std::filesystem::path& p);
}

// Leaks of system libraries that LeakSanitizer reports and that are not ours to mend, one list
// for every test binary (a binary can hold only one):
// - glibc keeps the parsed LOCPATH for the life of the process;
// - fontconfig keeps parts of its parsed configuration for the life of the process;
// - JACK's client library keeps its metadata store in Berkeley DB, which leaves its
//   environment's buffers behind when the server cannot be reached (a test client that starts
//   before the server is up).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n"
           "leak:libfontconfig.so\n"
           "leak:libdb-5.3.so\n";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);

    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zolv-test-XXXXXX";
    char* made = ::mkdtemp(tmpl.data());
    if (!made) return 2;
    std::filesystem::path root(made);
    zolv::testing::SetTestRoot(root);
    for (const char* sub : {"home", "config", "runtime", "tmp", "data", "cache"})
        std::filesystem::create_directories(root / sub);
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);

    int rc = RUN_ALL_TESTS();

    if (!std::getenv("ZOLV_KEEP_TEST_ROOT")) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    return rc;
}
