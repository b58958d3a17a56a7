#pragma once
// Child processes. A program is started from a Windows-style command line, split into argv by
// the rules of CommandLine.h and executed directly (posix_spawn, never through a shell).
//
// The program is the first argument (or the application name when given). A name with a '/' is
// used as it is; a bare name is looked for in the program's own folder, then in $PATH (never in
// the current folder). Only the standard handles given reach the child: every other descriptor
// is closed in it. Standard input is /dev/null unless given or redirected; standard output and
// error are the parent's unless given or captured. Signal dispositions are reset to default.
//
// A process handle is a win::Process in the handle table. It is waitable: WaitFd() is a pidfd,
// readable from the moment the child ends, and the object stays signalled. The exit code is
// the child's exit status; a child ended by TerminateProcess reports the code given there, one
// ended by another signal 128 + the signal number. STILL_ACTIVE (259) while it runs.
//
// Threading: Wait, ExitCode and Terminate may be called from any thread (the state is guarded
// by the object's mutex, never held while blocking). Communicate belongs to one thread at a
// time. A process object dropped while its child runs hands the child to a reaper thread, so no
// zombie is left behind.

#include "platform/win/Handles.h"

#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace win {

struct ProcessStartInfo {
    UnicodeString commandLine;
    UnicodeString applicationName;  // the program file; empty: the command line's first argument
    UnicodeString currentDirectory; // empty: the caller's
    bool hidden = false;            // recorded only (a window-less start on Windows)
    bool redirectStdin = false;     // a pipe to the child's standard input (WriteStdin)
    bool captureStdout = false;
    bool captureStderr = false;
    // Descriptors to give the child as its standard handles (-1: as above). They stay the
    // caller's.
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    // With replaceEnvironment, the child's whole environment ("NAME=value" entries); else the
    // caller's environment.
    bool replaceEnvironment = false;
    std::vector<std::string> environment;
};

class Process : public KernelObject {
public:
    // Starts a program; null with the last error set when it cannot be started
    // (ERROR_FILE_NOT_FOUND for a missing program, ERROR_BAD_EXE_FORMAT, ERROR_ACCESS_DENIED).
    static std::shared_ptr<Process> Start(const ProcessStartInfo& info);
    ~Process() override;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Id() const { return pid_; }
    bool Hidden() const { return hidden_; }
    int WaitFd() const override { return pidfd_; }
    bool TryAcquire() override { return HasExited(); }

    // True when the child has ended within timeoutMs (INFINITE waits without limit).
    bool Wait(DWORD timeoutMs);
    bool HasExited();
    DWORD ExitCode();
    bool Terminate(UINT exitCode);

    // Writes input to the child's standard input (then closes it) while reading its captured
    // output and errors, until both reach their end or timeoutMs passes (false, ERROR_TIMEOUT).
    // Each capture keeps at most maxBytes; the rest is read and dropped.
    bool Communicate(std::string_view input, std::string* out, std::string* err, DWORD timeoutMs,
                     std::size_t maxBytes = std::size_t(256) << 20);
    // The parent's ends of the redirected or captured pipes (-1 when not asked for).
    int StdinFd() const { return stdin_; }
    int StdoutFd() const { return stdout_; }
    int StderrFd() const { return stderr_; }
    void CloseStdin();
    // Writes all bytes to the redirected standard input, blocking while the pipe is full, without
    // raising SIGPIPE; false once the child has closed its end (or without a redirected input).
    bool WriteStdin(const void* data, std::size_t size);

private:
    Process() = default;
    bool Reap(); // state lock held; true when the child has ended and is reaped

    std::mutex lock_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    bool hidden_ = false;
    bool reaped_ = false;
    bool terminated_ = false;
    DWORD terminateCode_ = 0;
    DWORD exitCode_ = STILL_ACTIVE;
};

} // namespace win

// The Win32 form over win::Process.
constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow; // 0 (SW_HIDE) starts hidden
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread; // a second handle to the process: it ends with it
    DWORD dwProcessId;
    DWORD dwThreadId;
};

// The standard handles of STARTF_USESTDHANDLES must be file or pipe handles. An environment
// block is "NAME=value" strings ending with an empty one, UTF-16 with
// CREATE_UNICODE_ENVIRONMENT, else bytes.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation);
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetProcessId(HANDLE process);
DWORD GetCurrentProcessId();
// Programs here have no input-idle state to wait for: returns 0 at once for a process handle.
DWORD WaitForInputIdle(HANDLE process, DWORD milliseconds);

// Priority classes of the current process over the nice value of all its threads (high -10,
// above normal -5, normal 0, below normal 5, idle 19). Lowering the nice value needs the
// privilege to do so; without it the set fails with ERROR_ACCESS_DENIED and changes nothing.
constexpr DWORD IDLE_PRIORITY_CLASS = 0x40, HIGH_PRIORITY_CLASS = 0x80, REALTIME_PRIORITY_CLASS = 0x100,
                BELOW_NORMAL_PRIORITY_CLASS = 0x4000, ABOVE_NORMAL_PRIORITY_CLASS = 0x8000;
DWORD GetCurrentProcessPriorityClass();
BOOL SetCurrentProcessPriorityClass(DWORD priorityClass);
namespace win {
// The class a nice value stands for.
DWORD PriorityClassOfNice(int nice);
} // namespace win
