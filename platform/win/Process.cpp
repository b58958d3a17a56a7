/*
 * Runs child processes with posix_spawn and presents them through Windows process calls.
 * CreateProcessW turns its arguments into a ProcessStartInfo, Process::Start sets up pipes and
 * spawns, and the resulting object goes into the handle table, where the other calls look it up. A
 * pidfd serves for waiting and killing, while Reap collects the exit status once and keeps it. The
 * exit state is guarded by lock_; the pipe descriptors are not, so one thread at a time should use
 * the pipe methods. The last part maps Windows priority classes to nice values and back.
 */
#include "platform/win/Process.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Files.h"
#include "platform/win/Modules.h"
#include "platform/win/NativePath.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace win {

namespace {

// Called through syscall: glibc's <sys/pidfd.h> lacks C++ linkage guards.
int PidfdOpen(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}
int PidfdSendSignal(int pidfd, int sig) {
    return int(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

bool IsExecutableFile(const std::string& p) {
    struct stat st;
    // Folders can pass the X_OK test too, so the regular-file test is needed.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The program file for a name: as given when it holds a '/', else the program's own folder,
// then $PATH. Empty when not found.
std::string ResolveProgram(const std::string& name) {
    if (name.empty()) return {};
    // Returned without a check; a wrong path shows up as an error from posix_spawn.
    if (name.find('/') != std::string::npos) return name;
    std::string own = NativePath(ProgramFolder());
    // Nothing is put between the two parts, so this relies on the folder's path ending with '/'.
    if (!own.empty() && IsExecutableFile(own + name)) return own + name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t i = 0;
    // Each turn moves past one ':', and the last one leaves i at size + 1, which ends the loop. An
    // empty $PATH takes one turn and finds nothing.
    while (i <= dirs.size()) {
        std::size_t j = dirs.find(':', i);
        if (j == std::string::npos) j = dirs.size();
        std::string dir = dirs.substr(i, j - i);
        // Empty and relative entries are skipped, so the search does not depend on the current
        // folder.
        if (!dir.empty() && dir[0] == '/' && IsExecutableFile(dir + "/" + name)) return dir + "/" + name;
        i = j + 1;
    }
    return {};
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Writes to a pipe whose reader may be gone without raising SIGPIPE in the process.
ssize_t WriteNoSigpipe(int fd, const char* p, std::size_t n) {
    // SIGPIPE is blocked for this thread only. A write to a closed pipe then leaves the signal
    // pending, the zero-timeout wait takes it away, and the old mask returns with nothing left to
    // deliver. The process's own SIGPIPE handling is never changed.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    ssize_t r = ::write(fd, p, n);
    // The signal calls below may change errno, and callers decide by the write's value.
    int err = errno;
    if (r < 0 && err == EPIPE) {
        timespec zero{0, 0};
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return r;
}

} // namespace

std::shared_ptr<Process> Process::Start(const ProcessStartInfo& info) {
    std::vector<UnicodeString> args = SplitCommandLine(info.commandLine);
    std::string program =
        ResolveProgram(NativePath(info.applicationName.empty() ? args[0] : info.applicationName));
    if (program.empty() || (args.size() == 1 && args[0].empty() && info.applicationName.empty())) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // With a separate application name the command line may be empty; the child still gets a
    // program name as argv[0].
    if (args[0].empty()) args[0] = rtl::Utf8ToUtf16(program);
    std::vector<std::string> argvBytes;
    for (auto& a : args)
        argvBytes.push_back(NativePath(a));
    // Pointers are taken only after all strings are in place, because a growing vector moves them
    // and would leave the pointers dangling.
    std::vector<char*> argv;
    for (auto& a : argvBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envBytes = info.environment;
    std::vector<char*> envp;
    for (auto& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::shared_ptr<Process> proc(new Process);
    proc->hidden_ = info.hidden;
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    // The ends start at -1 and CloseFd skips negative values, so this works however far the setup
    // got.
    auto closeAll = [&] {
        for (int* p : {inPipe, outPipe, errPipe}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
    };
    // O_CLOEXEC keeps a child started by another thread at the same moment from inheriting these
    // ends; a stray copy of a write end would hold back end-of-file.
    if ((info.redirectStdin && ::pipe2(inPipe, O_CLOEXEC) != 0) ||
        (info.captureStdout && ::pipe2(outPipe, O_CLOEXEC) != 0) ||
        (info.captureStderr && ::pipe2(errPipe, O_CLOEXEC) != 0)) {
        SetLastErrorFromErrno();
        closeAll();
        return nullptr;
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int childIn = info.redirectStdin ? inPipe[0] : info.stdinFd;
    int childOut = info.captureStdout ? outPipe[1] : info.stdoutFd;
    int childErr = info.captureStderr ? errPipe[1] : info.stderrFd;
    // A child without a given input reads end-of-file from /dev/null. Output and error without a
    // descriptor are left alone, so the child shares this process's own.
    if (childIn >= 0)
        posix_spawn_file_actions_adddup2(&fa, childIn, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (childOut >= 0) posix_spawn_file_actions_adddup2(&fa, childOut, 1);
    if (childErr >= 0) posix_spawn_file_actions_adddup2(&fa, childErr, 2);
    // File actions run in the order they were added, so this has to follow the dup2 calls: it
    // closes the originals once 0, 1 and 2 are set.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    std::string cwd = NativePath(info.currentDirectory);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with no signal blocked and these at their default action. Blocked and
    // ignored signals would otherwise pass through exec from this process.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(),
                           info.replaceEnvironment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number, so rc is used here and not errno.
    if (rc != 0) {
        closeAll();
        if (rc == ENOENT || rc == ENOTDIR)
            SetLastError(ERROR_FILE_NOT_FOUND);
        else if (rc == ENOEXEC)
            SetLastError(ERROR_BAD_EXE_FORMAT);
        else
            SetLastError(ErrorFromErrno(rc));
        return nullptr;
    }
    proc->pid_ = pid;
    proc->pidfd_ = PidfdOpen(pid);
    if (proc->pidfd_ >= 0) ::fcntl(proc->pidfd_, F_SETFD, FD_CLOEXEC);
    // The child has its own copies. If the parent kept the write ends of the output pipes, its
    // reads would never reach end-of-file; if it kept the read end of stdin, writes would not fail
    // after the child is gone.
    CloseFd(inPipe[0]);
    CloseFd(outPipe[1]);
    CloseFd(errPipe[1]);
    proc->stdin_ = inPipe[1];
    proc->stdout_ = outPipe[0];
    proc->stderr_ = errPipe[0];
    if (proc->pidfd_ < 0) {
        // Without a pidfd the handle could not be waited on; pidfd_open exists since Linux 5.3.
        int err = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // Tells the destructor that there is nothing left to collect.
        proc->reaped_ = true;
        SetLastError(ErrorFromErrno(err));
        return nullptr;
    }
    return proc;
}

Process::~Process() {
    CloseFd(stdin_);
    CloseFd(stdout_);
    CloseFd(stderr_);
    bool done;
    {
        std::lock_guard<std::mutex> g(lock_);
        done = reaped_ || Reap();
    }
    if (done || pid_ < 0) {
        CloseFd(pidfd_);
        return;
    }
    // Still running: a reaper collects it when it ends.
    pid_t pid = pid_;
    // The descriptor moves to the thread, and pidfd_ is cleared so that it has one owner. The
    // thread gets copies of both values because it outlives this object.
    int pidfd = pidfd_;
    pidfd_ = -1;
    std::thread([pid, pidfd] {
        siginfo_t si;
        while (::waitid(P_PID, id_t(pid), &si, WEXITED) != 0 && errno == EINTR) {
        }
        ::close(pidfd);
    }).detach();
}

// Call with lock_ held. It never blocks, and returns true once the exit code is known. After that
// the pid may belong to another process, so the first test also prevents a second wait on it.
bool Process::Reap() {
    if (reaped_) return true;
    siginfo_t si;
    std::memset(&si, 0, sizeof si);
    int r;
    while ((r = ::waitid(P_PID, id_t(pid_), &si, WEXITED | WNOHANG)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
        if (errno != ECHILD) return false;
        // Someone else reaped it (a process-wide SIGCHLD handler): it ended, status unknown.
        pollfd p{pidfd_, POLLIN, 0};
        if (pidfd_ >= 0 && ::poll(&p, 1, 0) <= 0) return false;
        exitCode_ = terminated_ ? terminateCode_ : 0;
        reaped_ = true;
        return true;
    }
    // With WNOHANG, waitid also succeeds while the child is running and then leaves the pid at 0.
    if (si.si_pid == 0) return false;
    // A normal exit keeps the child's own code, even if Terminate was called just too late. A
    // death by signal gives the code passed to Terminate, or else 128 plus the signal number, so
    // 139 for SIGSEGV (11).
    if (si.si_code == CLD_EXITED)
        exitCode_ = DWORD(si.si_status);
    else
        exitCode_ = terminated_ ? terminateCode_ : DWORD(128 + si.si_status);
    reaped_ = true;
    return true;
}

bool Process::HasExited() {
    std::lock_guard<std::mutex> g(lock_);
    return Reap();
}

bool Process::Wait(DWORD timeoutMs) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Checked before the deadline, so a timeout of 0 works as a plain query.
        if (HasExited()) return true;
        int wait = -1;
        if (timeoutMs != INFINITE) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return HasExited();
            // poll takes an int, and a DWORD timeout may exceed it. The wait is capped at 2^30 ms
            // (about 12 days), and the loop goes round again for the rest.
            wait = int(std::min<long long>(left, 1 << 30));
        }
        // The lock is not held while waiting, so other threads can still query or terminate the
        // process.
        pollfd p{pidfd_, POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno != EINTR) return HasExited();
    }
}

DWORD Process::ExitCode() {
    std::lock_guard<std::mutex> g(lock_);
    // STILL_ACTIVE is the ordinary number 259, so Wait or HasExited is the way to tell whether the
    // process has ended.
    return Reap() ? exitCode_ : STILL_ACTIVE;
}

bool Process::Terminate(UINT exitCode) {
    std::lock_guard<std::mutex> g(lock_);
    // Holding the lock from this check to the signal keeps another thread from reaping the child
    // in between.
    if (Reap()) {
        SetLastError(ERROR_ACCESS_DENIED); // Windows refuses to terminate an ended process
        return false;
    }
    // Stored before the signal goes out, since Reap needs it to report the requested code. True
    // means the signal was sent; the process may take a moment to end, so callers that depend on
    // that use Wait.
    terminated_ = true;
    terminateCode_ = exitCode;
    if (PidfdSendSignal(pidfd_, SIGKILL) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

void Process::CloseStdin() {
    CloseFd(stdin_);
}

// Loops over partial writes and can block while the pipe is full. False may come after part of the
// data went out, and a size of 0 succeeds even with stdin closed.
bool Process::WriteStdin(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (stdin_ < 0) return false;
        const ssize_t n = WriteNoSigpipe(stdin_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// Feeds stdin and drains both outputs in one poll loop. Writing all the input first could
// deadlock: the child blocks on a full output pipe while this side blocks on its full input pipe.
// It does not collect the exit status.
bool Process::Communicate(std::string_view input, std::string* out, std::string* err, DWORD timeoutMs,
                          std::size_t maxBytes) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t written = 0;
    // POLLOUT promises room for some bytes, not for the whole input, so a blocking write could
    // hang. Empty input closes the pipe at once to let the child see end-of-file.
    if (stdin_ >= 0) {
        ::fcntl(stdin_, F_SETFL, ::fcntl(stdin_, F_GETFL) | O_NONBLOCK);
        if (input.empty()) CloseStdin();
    }
    char buf[65536];
    // The end is reached when the pipes are closed, not when the child exits; a grandchild that
    // inherited an output keeps the loop going.
    while (stdin_ >= 0 || stdout_ >= 0 || stderr_ >= 0) {
        pollfd fds[3];
        int n = 0;
        int inIdx = -1, outIdx = -1, errIdx = -1;
        if (stdin_ >= 0) {
            inIdx = n;
            fds[n++] = {stdin_, POLLOUT, 0};
        }
        if (stdout_ >= 0) {
            outIdx = n;
            fds[n++] = {stdout_, POLLIN, 0};
        }
        if (stderr_ >= 0) {
            errIdx = n;
            fds[n++] = {stderr_, POLLIN, 0};
        }
        int wait = -1;
        if (timeoutMs != INFINITE) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // On a timeout the child keeps running and the pipes stay open; what was read so far
            // is already in the sinks.
            if (left <= 0) {
                SetLastError(ERROR_TIMEOUT);
                return false;
            }
            wait = int(std::min<long long>(left, 1 << 30));
        }
        int r = ::poll(fds, nfds_t(n), wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            SetLastErrorFromErrno();
            return false;
        }
        if (r == 0) continue; // the deadline check above ends the loop
        auto drain = [&](int idx, int& fd, std::string* sink) {
            // POLLHUP can arrive with data still in the pipe, so reading goes on until read
            // returns 0.
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t got = ::read(fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR) return;
            if (got <= 0) {
                CloseFd(fd);
                return;
            }
            // Bytes beyond the limit are still read and dropped, so the child never stalls on a
            // full pipe. With 60000 bytes held, a limit of 65536 and 10000 read, 5536 are added.
            // The sink is not cleared first, so its earlier content counts.
            if (sink && sink->size() < maxBytes)
                sink->append(buf, std::min(std::size_t(got), maxBytes - sink->size()));
        };
        drain(outIdx, stdout_, out);
        drain(errIdx, stderr_, err);
        if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = WriteNoSigpipe(stdin_, input.data() + written, input.size() - written);
            if (w > 0) written += std::size_t(w);
            // A child that stops reading its input is no failure: stdin is closed and the loop
            // goes on collecting output.
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written >= input.size()) CloseStdin();
        }
    }
    return true;
}

} // namespace win

namespace {

std::shared_ptr<win::Process> ProcessOf(HANDLE h) {
    auto p = win::LookupHandleAs<win::Process>(h);
    if (!p) SetLastError(ERROR_INVALID_HANDLE);
    return p;
}

} // namespace

// The security attributes and the inherit flag are ignored: the child gets descriptors 0 to 2 and
// nothing else.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*,
                    BOOL, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW* si,
                    PROCESS_INFORMATION* pi) {
    if (!pi || (!applicationName && !commandLine)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    win::ProcessStartInfo info;
    if (applicationName) info.applicationName = applicationName;
    info.commandLine = commandLine ? UnicodeString(commandLine) : win::QuoteProgramName(info.applicationName);
    if (currentDirectory) info.currentDirectory = currentDirectory;
    info.hidden = (creationFlags & CREATE_NO_WINDOW) ||
                  (si && (si->dwFlags & STARTF_USESHOWWINDOW) && si->wShowWindow == 0);
    if (si && (si->dwFlags & STARTF_USESTDHANDLES)) {
        auto fdOf = [](HANDLE h) {
            // A null handle, or one that is not a file object, gives -1 and so the default for
            // that stream in Start. The descriptor stays owned by the handle, which must remain
            // open until Start returns.
            auto f = h ? win::LookupHandleAs<win::FileObject>(h) : nullptr;
            return f ? f->Fd() : -1;
        };
        info.stdinFd = fdOf(si->hStdInput);
        info.stdoutFd = fdOf(si->hStdOutput);
        info.stderrFd = fdOf(si->hStdError);
    }
    if (environment) {
        // A block of strings ending with an empty one; at most 32767 characters per string as
        // on Windows, and the walk stops at 1 MiB so a block without its end cannot run away.
        constexpr std::size_t kMax = 1 << 20;
        std::size_t total = 0;
        if (creationFlags & CREATE_UNICODE_ENVIRONMENT) {
            for (auto* p = static_cast<const WideChar*>(environment); *p && total < kMax;) {
                UnicodeStringView s(p);
                info.environment.push_back(rtl::Utf16ToUtf8(s));
                p += s.size() + 1;
                total += s.size() + 1;
            }
        } else {
            for (auto* p = static_cast<const char*>(environment); *p && total < kMax;) {
                std::string s(p);
                p += s.size() + 1;
                total += s.size() + 1;
                info.environment.push_back(std::move(s));
            }
        }
        // Set for an empty block too, so the child then starts with no variables and does not get
        // this process's.
        info.replaceEnvironment = true;
    }
    auto proc = win::Process::Start(info);
    if (!proc) return 0;
    pi->dwProcessId = DWORD(proc->Id());
    // On Linux the main thread's id equals the process id. Both handles below refer to the same
    // object, and the caller closes each of them.
    pi->dwThreadId = DWORD(proc->Id());
    pi->hProcess = win::AddHandle(proc);
    pi->hThread = win::AddHandle(proc);
    return 1;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (process == GetCurrentProcess()) {
        *exitCode = STILL_ACTIVE;
        return 1;
    }
    auto p = ProcessOf(process);
    if (!p) return 0;
    *exitCode = p->ExitCode();
    return 1;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    // Ends at once without running exit handlers or static destructors. The parent sees only the
    // low 8 bits of the code, so 256 arrives as 0.
    if (process == GetCurrentProcess()) ::_exit(int(exitCode));
    auto p = ProcessOf(process);
    return p && p->Terminate(exitCode) ? 1 : 0;
}

DWORD GetProcessId(HANDLE process) {
    if (process == GetCurrentProcess()) return GetCurrentProcessId();
    auto p = ProcessOf(process);
    return p ? DWORD(p->Id()) : 0;
}

DWORD GetCurrentProcessId() {
    return DWORD(::getpid());
}

DWORD WaitForInputIdle(HANDLE process, DWORD) {
    // Only the handle is checked; the call returns at once and the timeout has no effect.
    if (!ProcessOf(process)) return DWORD(-1);
    return 0;
}

namespace win {
// Each band contains the value SetCurrentProcessPriorityClass picks for its class, so a class that
// was set reads back the same: -5 gives ABOVE_NORMAL and 5 gives BELOW_NORMAL.
DWORD PriorityClassOfNice(int nice) {
    if (nice <= -15) return REALTIME_PRIORITY_CLASS;
    if (nice <= -10) return HIGH_PRIORITY_CLASS;
    if (nice < 0) return ABOVE_NORMAL_PRIORITY_CLASS;
    if (nice == 0) return NORMAL_PRIORITY_CLASS;
    if (nice < 19) return BELOW_NORMAL_PRIORITY_CLASS;
    return IDLE_PRIORITY_CLASS;
}
} // namespace win

DWORD GetCurrentProcessPriorityClass() {
    // -1 is also a valid nice value, so errno has to be cleared first to tell it from an error.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0) return NORMAL_PRIORITY_CLASS;
    return win::PriorityClassOfNice(nice);
}

BOOL SetCurrentProcessPriorityClass(DWORD priorityClass) {
    int nice = 0;
    switch (priorityClass) {
    case REALTIME_PRIORITY_CLASS:
        nice = -15;
        break;
    case HIGH_PRIORITY_CLASS:
        nice = -10;
        break;
    case ABOVE_NORMAL_PRIORITY_CLASS:
        nice = -5;
        break;
    case NORMAL_PRIORITY_CLASS:
        nice = 0;
        break;
    case BELOW_NORMAL_PRIORITY_CLASS:
        nice = 5;
        break;
    case IDLE_PRIORITY_CLASS:
        nice = 19;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Linux keeps a nice value per thread: every thread of the process gets it.
    bool ok = true, denied = false;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(tasks)) {
            if (e->d_name[0] == '.') continue;
            // A thread may end between the listing and this call, so ESRCH is not a failure. Other
            // errors do not stop the loop, so a refused change can leave some threads with the new
            // value.
            if (::setpriority(PRIO_PROCESS, id_t(std::atoi(e->d_name)), nice) != 0 && errno != ESRCH) {
                ok = false;
                denied = denied || errno == EACCES || errno == EPERM;
            }
        }
        ::closedir(tasks);
    } else {
        ok = ::setpriority(PRIO_PROCESS, 0, nice) == 0;
        denied = !ok;
    }
    if (!ok) SetLastError(denied ? ERROR_ACCESS_DENIED : ERROR_INVALID_FUNCTION);
    return ok ? 1 : 0;
}
