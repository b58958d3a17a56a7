/*
 * Process, environment and file helpers for tests. A tool can be run in two ways: RunTool blocks
 * until it ends and can collect its stdout, while ChildRun leaves it running beside the test until
 * it is waited for or destroyed. Temporary folders hang below one process-wide root, which has to
 * be set before the first of them is asked for. The PATH and CI checks read the environment at
 * each call, so a ScopedEnv in force changes their answers.
 */
#include "testing/TestSupport.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zolv::testing {

namespace {
std::filesystem::path g_root;
// Atomic, so that threads asking for folders at the same time get different numbers.
std::atomic<int> g_counter{0};
} // namespace

void SetTestRoot(const std::filesystem::path& p) {
    g_root = p;
}

const std::filesystem::path& TestRoot() {
    return g_root;
}

std::filesystem::path MakeTempDir(const std::string& hint) {
    // One counter serves all hints: "a" and then "b" give a-0 and b-1 in a new process.
    auto p = g_root / "tmpdirs" / (hint + "-" + std::to_string(g_counter.fetch_add(1)));
    std::filesystem::create_directories(p);
    return p;
}

bool UnderCI() {
    const char* ci = std::getenv("CI");
    // Only the exact text "true" counts; CI=1 or an unset variable does not.
    return ci && std::string(ci) == "true";
}

bool HaveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty()) continue;
        auto p = std::filesystem::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Gives -1 when the pipe or the fork fails, 127 when the program cannot be executed, and 128 plus
// the signal number when a signal ended it: SIGKILL (9) gives 137.
int RunTool(const std::vector<std::string>& argv, std::string* out) {
    // Made before the fork: in the child of a process with other threads only calls that take
    // no lock are safe (an allocation there can wait for ever on a lock another thread held).
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int fds[2];
    if (out && ::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (out) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // The parent's write end has to go first, or the read loop would never see the end of the
    // stream. Reading comes before the wait because a child that fills the pipe blocks until
    // somebody empties it.
    if (out) {
        ::close(fds[1]);
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            out->append(buf, size_t(n));
        ::close(fds[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ChildRun::ChildRun(const std::vector<std::string>& argv, const std::filesystem::path& log,
                   const std::filesystem::path& cwd) {
    // A copy, since the spawn call takes pointers to writable text. cargv points into these
    // strings, so args must stay unchanged until the spawn is done.
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (std::string& a : args)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The actions run in the order added: descriptor 1 is already the log when it is copied to 2,
    // and the log is opened before the folder changes, so a relative log path counts from the
    // parent's folder.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    // On failure pid_ stays -1, which turns Wait, Signal and the destructor into no-ops.
    if (!args.empty() && posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

ChildRun::~ChildRun() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

int ChildRun::Wait(int boundMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The pid is forgotten once reaped, since the system may give the number to another
            // process that Signal or the destructor would then hit.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        }
        // After a timeout pid_ is kept, so the caller can still signal the child or wait again.
        if (std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void ChildRun::Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

std::string ToolOutput(const std::vector<std::string>& argv) {
    std::string out;
    RunTool(argv, &out);
    return out;
}

std::string RandomBytes(std::size_t n, unsigned seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes with every
    // standard library.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(gen() & 0xFF);
    return s;
}

std::string ReadFileBytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    ss << f.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // had_ tells a variable that was set but empty from one that was not set, which the destructor
    // removes again. Only the pointer to the name is kept, so the name must outlive this object.
    if (const char* v = std::getenv(name)) old_ = v, had_ = true;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_, old_.c_str(), 1);
    else
        ::unsetenv(name_);
}

} // namespace zolv::testing
