// An X server that goes away under a program ends its message loop; the program exits normally.

#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs a helper program on an X server of the test's own, kills that server and checks how the
// helper ends. The helper's output comes back through a pipe: "ready" shows that it is up, "quit"
// and exit code 0 that it left normally.
TEST(X11ServerLost, ProgramEndsCleanlyWhenTheServerGoesAway) {
    std::string why;
    auto server = zolv::testing::XServer::Start(&why);
    if (!server) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << why;
        GTEST_SKIP() << why;
    }
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const std::string helper = std::string(ZOLV_TEST_BINARY_DIR) + "/x11_helper_lost";
    // The child's environment is made before the fork (the child may call nothing that locks).
    const std::string display = "DISPLAY=" + server->Display();
    // The inherited DISPLAY is left out, so the helper finds only the one added below.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    env.push_back(display);
    // These point into the strings of `env`, which must not change from here on.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execle(helper.c_str(), helper.c_str(), nullptr, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string said;
    // False on a timeout, an error or the end of the output. A word may arrive split over two
    // reads, so searches go through `said`.
    auto readSome = [&](int ms) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char buf[256];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) return false;
        said.append(buf, std::size_t(n));
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (said.find("ready") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        readSome(100);
    ASSERT_NE(said.find("ready"), std::string::npos) << said;

    server->Kill();
    int status = 0;
    pid_t done = 0;
    // Reading goes on while waiting, so the helper cannot block on a full pipe.
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline + std::chrono::seconds(10)) {
        readSome(50);
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the program did not end: " << said;
    }
    // Picks up what the helper wrote just before it exited.
    while (readSome(10)) {
    }
    ::close(out[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(said.find("quit"), std::string::npos) << said;
}

} // namespace
