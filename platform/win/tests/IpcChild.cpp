/*
 * Starts a helper program with its stdin and stdout on pipes and talks to it line by line. Read
 * gathers output in a buffer that lasts between calls, and Kill and Finish reap the process. A pid
 * of -1 means there is nothing left to reap, so either may follow the other.
 */
#include "IpcChild.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ipctest {

// A name with a slash is taken as a path, a bare one is looked up among the test helpers.
Child::Child(const std::string& name, const std::vector<std::string>& args) {
    std::string path = name.find('/') != std::string::npos
                           ? name
                           : std::string(ZOLV_TEST_BINARY_DIR) + "/win_helper_" + name;
    int inPipe[2], outPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0) return;
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copies at 0 and 1 lose the close-on-exec flag, so the child keeps just these two ends.
    // If it also held the write end of its stdin, it would never see end of file there.
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    // The parent's copies of the child's ends are closed by now; an open write end of stdout would
    // hide the child's exit from Read.
    in_ = inPipe[1];
    out_ = outPipe[0];
    pid_ = pid;
    ::signal(SIGPIPE, SIG_IGN);
}

Child::~Child() {
    if (pid_ > 0) Kill();
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
}

void Child::Send(const std::string& line) {
    std::string s = line + "\n";
    const char* p = s.data();
    std::size_t n = s.size();
    // A write may take only part of the line. With SIGPIPE ignored, a child that has gone shows up
    // as an error and the rest is dropped.
    while (n > 0 && in_ >= 0) {
        ssize_t w = ::write(in_, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= std::size_t(w);
    }
}

std::string Child::Read(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // One read may bring several lines or half of one, so buffered lines are served before the
        // deadline is looked at.
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return "<timeout>";
        pollfd p{out_, POLLIN, 0};
        int r = ::poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(out_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "<eof>";
        buffer_.append(buf, std::size_t(n));
    }
}

void Child::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

// Closing stdin tells a helper that reads it to end. Returns the exit code, 128 plus the signal
// number (137 for SIGKILL), or -1 without a child or after a timeout.
int Child::Finish(int timeoutMs) {
    if (in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
    if (pid_ <= 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Kill();
            return -1;
        }
        // Wait for the child's stdout to close (it exits) rather than sleeping blindly.
        pollfd p{out_, POLLIN, 0};
        // Waits at most 50 ms before checking the child again. Output is read and thrown away, so
        // a full pipe cannot block its exit.
        if (::poll(&p, 1, 50) > 0) {
            char buf[4096];
            if (::read(out_, buf, sizeof buf) <= 0) {
                // EOF: the child is exiting; block on it with the remaining budget via short polls.
                ::poll(nullptr, 0, 5);
            }
        }
    }
}

} // namespace ipctest
