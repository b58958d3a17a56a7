// Replaces a file atomically with N bytes while the process may write at most 64 KiB per
// file, so the write fails midway. Exit 0: replaced; 3: the write failed (as expected).
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/AtomicFile.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::string bytes(std::strtoul(argv[2], nullptr, 10), 'n');
    win::AtomicFileWriter w(rtl::Utf8ToUtf16(argv[1]));
    if (!w.IsOpen()) return 4;
    for (std::size_t i = 0; i < bytes.size(); i += 4096) {
        if (!w.Write(bytes.data() + i, std::min<std::size_t>(4096, bytes.size() - i))) {
            std::printf("error %u\n", unsigned(w.Error()));
            return 3;
        }
    }
    return w.Commit() ? 0 : 5;
}
