/*
 * Starts a small helper program and checks its output, input, exit code, environment and folder,
 * first through win::Process and then through the Win32 calls around it. The helper's first
 * argument chooses what it does. Where much data flows, Communicate must run before Wait, because
 * a child blocked on a full pipe never ends. Handles and the shared object stand for the same
 * process, so a result seen through one is seen through the other.
 */
#include "platform/win/Process.h"
#include "WinTestSupport.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Files.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const UnicodeString kChild = rtl::Utf8ToUtf16(ZOLV_TEST_BINARY_DIR "/win_helper_child");
using wintest::kGenerous;

// The program name is quoted so that a build folder with blanks in its path stays one argument. By
// default both outputs are captured and standard input is not redirected.
std::shared_ptr<win::Process> Start(const UnicodeString& args, bool out = true, bool err = true,
                                    bool in = false) {
    win::ProcessStartInfo info;
    info.commandLine = win::QuoteProgramName(kChild) + u" " + args;
    info.captureStdout = out;
    info.captureStderr = err;
    info.redirectStdin = in;
    return win::Process::Start(info);
}

// The pattern repeats every 23 bytes, which does not divide a power of two. A lost block of 4096
// bytes would shift the rest by 4096 mod 23 = 2 and show in the comparison.
std::string StreamPattern(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char(seed + i % 23);
    return s;
}

} // namespace

TEST(Process, CapturesLargeOutputAndErrorsSeparatelyWithTheExitCode) {
    // Both amounts are far above what a pipe holds, so reading one stream to its end before the
    // other could leave the child stuck.
    auto p = Start(u"out 3000000 2000001 7");
    ASSERT_NE(p, nullptr) << GetLastError();
    EXPECT_GT(p->Id(), 0);
    std::string out, err;
    ASSERT_TRUE(p->Communicate({}, &out, &err, kGenerous));
    ASSERT_TRUE(p->Wait(kGenerous));
    EXPECT_EQ(out.size(), 3000000u);
    EXPECT_EQ(err.size(), 2000001u);
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(out == StreamPattern(3000000, 'a'));
    EXPECT_TRUE(err == StreamPattern(2000001, 'A'));
    EXPECT_EQ(p->ExitCode(), 7u);
}

TEST(Process, FeedsStandardInputWhileReading) {
    auto p = Start(u"cat", true, false, true);
    ASSERT_NE(p, nullptr);
    // The echoed data also exceeds a pipe's capacity, so input and output have to move in turns.
    std::string input = StreamPattern(1500000, '0'), out;
    ASSERT_TRUE(p->Communicate(input, &out, nullptr, kGenerous));
    EXPECT_TRUE(out == input);
    ASSERT_TRUE(p->Wait(kGenerous));
    EXPECT_EQ(p->ExitCode(), 0u);
}

TEST(Process, TimesOutAndTerminates) {
    auto p = Start(u"hang");
    ASSERT_NE(p, nullptr);
    // The handle and p refer to one object, so ending the process through h shows up in p.
    HANDLE h = win::AddHandle(p);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_FALSE(p->Wait(0));
    std::string out;
    EXPECT_FALSE(p->Communicate({}, &out, nullptr, 20)); // the child never closes its output
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    pollfd pf{p->WaitFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&pf, 1, 0), 0); // not signalled while running
    ASSERT_TRUE(TerminateProcess(h, 42));
    ASSERT_TRUE(p->Wait(kGenerous));
    EXPECT_EQ(::poll(&pf, 1, 0), 1); // signalled, and it stays so
    // Acquiring twice works because an ended process stays signalled; a wait does not use the
    // signal up.
    EXPECT_TRUE(p->TryAcquire());
    EXPECT_TRUE(p->TryAcquire());
    ASSERT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, 42u);
    // An ended process cannot be terminated again.
    EXPECT_FALSE(TerminateProcess(h, 1));
    CloseHandle(h);
}

TEST(Process, MissingProgramsAndHygiene) {
    win::ProcessStartInfo info;
    info.commandLine = u"/nonexistent/zolv-nothing a b";
    EXPECT_EQ(win::Process::Start(info), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    info.commandLine = u"zolv-no-such-program-anywhere";
    EXPECT_EQ(win::Process::Start(info), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    info.commandLine = u"";
    EXPECT_EQ(win::Process::Start(info), nullptr);

    // A descriptor the parent leaks (no close-on-exec) does not reach the child.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    auto p = Start(u"fds", true, false);
    ASSERT_NE(p, nullptr);
    std::string out;
    ASSERT_TRUE(p->Communicate({}, &out, nullptr, kGenerous));
    EXPECT_EQ(out, "");
    ::close(leaked);

    // A bare name is found on $PATH.
    info.commandLine = u"true";
    p = win::Process::Start(info);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->Wait(kGenerous));
    EXPECT_EQ(p->ExitCode(), 0u);
}

TEST(Process, CreateProcessWithPipesEnvironmentAndFolder) {
    HANDLE r = nullptr, w = nullptr;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    // 0 is SW_HIDE, and it counts only because of STARTF_USESHOWWINDOW. Hidden() reports it below.
    si.wShowWindow = 0;
    si.hStdOutput = w;
    si.hStdError = w;
    PROCESS_INFORMATION pi{};
    UnicodeString line = win::QuoteProgramName(kChild) + u" env ZOLV_PROBE";
    // Entries end with a terminator each, and the literal's own one closes the block.
    const char16_t env[] = u"ZOLV_PROBE=hello there\0OTHER=1\0";
    auto dir = zolv::testing::MakeTempDir();
    UnicodeString cwd = rtl::Utf8ToUtf16(dir.string());
    // CreateProcessW takes a writable command line, hence line.data() and not c_str().
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, 1, CREATE_UNICODE_ENVIRONMENT,
                               const_cast<char16_t*>(env), cwd.c_str(), &si, &pi));
    // While the parent keeps its own write end open, the pipe never reports its end and the read
    // loop below would not finish.
    CloseHandle(w);
    EXPECT_EQ(WaitForInputIdle(pi.hProcess, 5000), 0u);
    EXPECT_TRUE(win::LookupHandleAs<win::Process>(pi.hProcess)->Hidden());
    std::string got;
    char buf[256];
    DWORD n = 0;
    while (ReadFile(r, buf, sizeof buf, &n, nullptr) && n > 0)
        got.append(buf, n);
    // The end of the pipe arrives as a failed read with this error, once the child has closed its
    // side.
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    EXPECT_EQ(got, "hello there");
    ASSERT_TRUE(win::LookupHandleAs<win::Process>(pi.hProcess)->Wait(kGenerous));
    // The id can still be asked for after the process has ended.
    EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(r);

    win::ProcessStartInfo info;
    info.commandLine = win::QuoteProgramName(kChild) + u" cwd";
    info.currentDirectory = cwd;
    info.captureStdout = true;
    auto p = win::Process::Start(info);
    ASSERT_NE(p, nullptr);
    std::string out;
    ASSERT_TRUE(p->Communicate({}, &out, nullptr, kGenerous));
    EXPECT_EQ(out, dir.string());
}

TEST(Process, ADroppedRunningChildKeepsRunning) {
    // Dropping the object of a running child leaves it running (as closing a handle does on
    // Windows) and no zombie behind once it ends.
    auto p = Start(u"hang", false, false);
    ASSERT_NE(p, nullptr);
    // The id is copied first, because p is empty after the reset.
    pid_t pid = p->Id();
    p.reset();
    // Signal 0 sends nothing and only checks that the process exists.
    EXPECT_EQ(::kill(pid, 0), 0);
    ::kill(pid, SIGKILL);
}
