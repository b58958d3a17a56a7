#pragma once
// CPU time of an outside program (ffmpeg, flac, lame, find) and of this process, for
// benchmarks that set us against such a peer: on a loaded machine wall time measures the
// machine's other work, CPU time (user + system) what the work itself costs.

#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zolvbench {

// Runs the program (looked up on PATH) with its output to /dev/null; its user + system CPU
// seconds, or -1 when it could not run or failed.
inline double ToolCpuSeconds(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The program's CPU seconds for the work alone: the run's, less the least of a few runs of
// `startup` (the same program doing next to nothing: its start-up and shut-down).
inline double ToolWorkCpuSeconds(const std::vector<std::string>& args,
                                 const std::vector<std::string>& startup, int startupRuns = 5) {
    const double total = ToolCpuSeconds(args);
    if (total < 0) return -1;
    double least = -1;
    for (int i = 0; i < startupRuns; ++i) {
        const double s = ToolCpuSeconds(startup);
        if (s >= 0 && (least < 0 || s < least)) least = s;
    }
    return least > 0 && least < total ? total - least : total;
}

inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace zolvbench
