// An X server that goes away under a program ends its message loop; the program exits normally.

#include "testing/TestSupport.h"
#include "testing/XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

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
    const std::string display = server->Display();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::execl(helper.c_str(), helper.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string said;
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
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline + std::chrono::seconds(10)) {
        readSome(50);
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the program did not end: " << said;
    }
    while (readSome(10)) {
    }
    ::close(out[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(said.find("quit"), std::string::npos) << said;
}

} // namespace
