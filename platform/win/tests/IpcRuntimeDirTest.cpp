/*
 * Checks how the per-user runtime directory is made and refused, how ended processes are told from
 * running ones, and how names are compared. The directory test works in a temporary root through
 * an environment override, and the process test watches a forked child from its end to its
 * reaping.
 */
#include "platform/win/IpcRuntimeDir.h"

#include "testing/TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Points XDG_RUNTIME_DIR elsewhere for one test.
struct RuntimeDirOverride {
    std::string saved;
    explicit RuntimeDirOverride(const std::string& dir) : saved(std::getenv("XDG_RUNTIME_DIR")) {
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    // Puts the former directory back, so that later tests in this process look there again.
    ~RuntimeDirOverride() { ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); }
};
} // namespace

TEST(IpcRuntimeDir, CreatedPrivateAndRefusedWhenOpenToOthers) {
    auto root = zolv::testing::MakeTempDir("rt");
    ::chmod(root.c_str(), 0700);
    RuntimeDirOverride o(root.string());
    std::string dir = win::ipc::RuntimeDir("windows");
    ASSERT_EQ(dir, root.string() + "/zolv/windows/");
    struct stat st {};
    ASSERT_EQ(::stat((root / "zolv").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::chmod((root / "zolv").c_str(), 0755);
    SetLastError(0);
    EXPECT_EQ(win::ipc::RuntimeDir(), "");
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A symbolic link planted in its place is refused as well.
    ::rmdir((root / "zolv" / "windows").c_str());
    ::rmdir((root / "zolv").c_str());
    // The link needs the name to be free, hence the rmdir calls above, inner directory first
    // because rmdir takes only empty ones.
    ASSERT_EQ(::symlink("/tmp", (root / "zolv").c_str()), 0);
    EXPECT_EQ(win::ipc::RuntimeDir(), "");
}

TEST(IpcRuntimeDir, EndedProcessesAndZombiesAreNotAlive) {
    auto self = win::ipc::CurrentProcess();
    EXPECT_TRUE(win::ipc::IsProcessAlive(self));
    EXPECT_FALSE(win::ipc::IsProcessAlive({self.pid, self.startTime + 1})); // a reused pid
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    win::ipc::ProcessIdentity c{std::uint32_t(child), 0};
    // Not yet reaped: a zombie, which has ended all the same.
    siginfo_t info{};
    // WNOWAIT reports the end without reaping the child, so it is still a zombie at the next
    // check.
    ASSERT_EQ(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(win::ipc::IsProcessAlive(c));
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(win::ipc::IsProcessAlive(c));
}

TEST(IpcRuntimeDir, NamesCompareWithoutCase) {
    EXPECT_TRUE(win::ipc::SameName(u"TZOLV2Player", u"tzolv2player"));
    EXPECT_TRUE(win::ipc::SameName(u"Ärger", u"äRGER"));
    EXPECT_FALSE(win::ipc::SameName(u"abc", u"abd"));
    // A prefix is not a match.
    EXPECT_FALSE(win::ipc::SameName(u"ab", u"abc"));
}
