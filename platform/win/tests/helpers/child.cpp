// A child program for the process tests. Modes:
//   out <stdout bytes> <stderr bytes> <exit code>  writes patterned bytes to both streams
//   cat                                            copies standard input to standard output
//   hang                                           waits until killed
//   cmdline                                        prints GetCommandLineW, then argv[1..] one a line
//   env <name>                                     prints the variable's value
//   cwd                                            prints the current folder
//   fds                                            prints the open descriptors above 2
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

static void WriteAll(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0) std::exit(9);
        done += std::size_t(n);
    }
}

static std::string Pattern(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char(seed + i % 23);
    return s;
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "out" && argc == 5) {
        std::string o = Pattern(std::strtoul(argv[2], nullptr, 10), 'a');
        std::string e = Pattern(std::strtoul(argv[3], nullptr, 10), 'A');
        // Interleave so that a reader that drains one pipe only would block the child.
        std::size_t i = 0, j = 0, step = 4096;
        while (i < o.size() || j < e.size()) {
            if (i < o.size()) {
                WriteAll(1, o.substr(i, step));
                i += step;
            }
            if (j < e.size()) {
                WriteAll(2, e.substr(j, step));
                j += step;
            }
        }
        return std::atoi(argv[4]);
    }
    if (mode == "cat") {
        char buf[65536];
        ssize_t n;
        while ((n = ::read(0, buf, sizeof buf)) > 0)
            WriteAll(1, std::string(buf, std::size_t(n)));
        return 0;
    }
    if (mode == "hang") {
        for (;;)
            ::pause();
    }
    if (mode == "cmdline") {
        std::string out = rtl::Utf16ToUtf8(GetCommandLineW()) + "\n";
        for (int i = 2; i < argc; ++i)
            out += std::string(argv[i]) + "\n";
        WriteAll(1, out);
        return 0;
    }
    if (mode == "env" && argc == 3) {
        const char* v = std::getenv(argv[2]);
        WriteAll(1, v ? v : "<unset>");
        return 0;
    }
    if (mode == "cwd") {
        char buf[4096];
        WriteAll(1, ::getcwd(buf, sizeof buf) ? buf : "?");
        return 0;
    }
    if (mode == "fds") {
        std::string out;
        if (DIR* d = ::opendir("/proc/self/fd")) {
            int self = ::dirfd(d);
            while (dirent* e = ::readdir(d)) {
                int fd = std::atoi(e->d_name);
                if (e->d_name[0] != '.' && fd > 2 && fd != self) out += std::string(e->d_name) + " ";
            }
            ::closedir(d);
        }
        WriteAll(1, out);
        return 0;
    }
    return 2;
}
