// Common main of every test binary: gives the process a private home, config, runtime and
// temp folder, so tests never touch the user's own files and can run side by side.
#include "testing/LeakSuppressions.h"
#include "testing/TestSupport.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

namespace zolv::testing {
void SetTestRoot(const std::filesystem::path& p);
}

// Leaks of system libraries that are not ours to mend (the list and why: LeakSuppressions.h).
extern "C" const char* __lsan_default_suppressions() {
    return kZolvLeakSuppressions;
}

namespace {

// CTest runs a binary's tests a suite at a time, in one process. Each test still gets its own
// line in the run's log: a finished test appends one line to the file $ZOLV_TEST_LINES names
// (one write, so lines of processes running side by side do not mix). A test that runs longer
// than $ZOLV_TEST_TIMEOUT seconds (set by CTest) stops the process, as CTest's own time-out did
// when each test had a process of its own.
class TestLines : public ::testing::EmptyTestEventListener {
public:
    TestLines(const char* path, unsigned timeout) : timeout_(timeout) {
        if (path && *path) fd_ = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        instance_ = this;
        if (!timeout_) return;
        struct sigaction sa {};
        sa.sa_handler = &TestLines::OnAlarm;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGALRM, &sa, nullptr);
    }

    void OnTestStart(const ::testing::TestInfo& info) override {
        std::string name = FullName(info);
        std::snprintf(timeoutNote_, sizeof timeoutNote_,
                      "\n*** %s did not finish within %u s: the process stops\n", name.c_str(), timeout_);
        std::string line = Line(name, "***Timeout", timeout_);
        std::snprintf(timeoutLine_, sizeof timeoutLine_, "%s", line.c_str());
        if (timeout_) ::alarm(timeout_);
    }

    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (timeout_) ::alarm(0);
        const ::testing::TestResult* r = info.result();
        const char* status = r->Failed() ? "***Failed" : r->Skipped() ? "Skipped" : "Passed";
        Write(Line(FullName(info), status, r->elapsed_time() / 1000.0));
    }

private:
    static std::string FullName(const ::testing::TestInfo& info) {
        return std::string(info.test_suite_name()) + "." + info.name();
    }

    // Laid out as CTest lays out its own lines.
    static std::string Line(const std::string& name, const char* status, double seconds) {
        std::string line = name + " ";
        if (line.size() < 72) line.append(72 - line.size(), '.');
        char tail[64];
        std::snprintf(tail, sizeof tail, " %-10s %7.2f sec\n", status, seconds);
        return line + tail;
    }

    void Write(const std::string& line) const {
        if (fd_ >= 0) (void)!::write(fd_, line.data(), line.size());
    }

    static void OnAlarm(int) {
        // Only async-signal-safe calls: the texts were laid out when the test started.
        (void)!::write(2, instance_->timeoutNote_, std::strlen(instance_->timeoutNote_));
        if (instance_->fd_ >= 0)
            (void)!::write(instance_->fd_, instance_->timeoutLine_, std::strlen(instance_->timeoutLine_));
        ::_exit(124);
    }

    static inline TestLines* instance_ = nullptr;
    int fd_ = -1;
    unsigned timeout_;
    char timeoutNote_[1024] = {};
    char timeoutLine_[1024] = {};
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);

    const char* timeoutText = std::getenv("ZOLV_TEST_TIMEOUT");
    unsigned timeout = timeoutText && std::atoi(timeoutText) > 0 ? unsigned(std::atoi(timeoutText)) : 0;
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new TestLines(std::getenv("ZOLV_TEST_LINES"), timeout));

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
