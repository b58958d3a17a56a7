// Main of a fuzz target's replay test: every file below the folders named on the command line
// (the target's seeds and the inputs that once broke it) goes through the target once, in the
// sanitizer build, so a fuzz finding stays fixed without clang or libFuzzer.
#include "testing/LeakSuppressions.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// The same suppressions as the test main: leaks of system libraries that are not ours to mend.
extern "C" const char* __lsan_default_suppressions() {
    return kZolvLeakSuppressions;
}

namespace {

// The run's log gets one line for the replay, laid out as the test main lays out a test's (a
// replay that crashes writes none: the harness counts its failure).
void ResultLine(const char* argv0, const char* status) {
    const char* path = std::getenv("ZOLV_TEST_LINES");
    if (!path || !*path) return;
    std::string line = std::filesystem::path(argv0).filename().string() + " ";
    if (line.size() < 72) line.append(72 - line.size(), '.');
    line += std::string(" ") + status + "\n";
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fputs(line.c_str(), f);
        std::fclose(f);
    }
}

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_regular_file(argv[i], ec)) {
            files.emplace_back(argv[i]);
            continue;
        }
        if (!fs::is_directory(argv[i], ec)) {
            std::fprintf(stderr, "no such input folder: %s\n", argv[i]);
            ResultLine(argv[0], "***Failed");
            return 2;
        }
        for (const auto& e : fs::recursive_directory_iterator(argv[i]))
            if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        ResultLine(argv[0], "***Failed");
        return 2;
    }
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", f.c_str(), bytes.size());
        // A copy of exactly the input's size, so reads past its end are caught as in the fuzzer.
        const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), copy.get());
        LLVMFuzzerTestOneInput(copy.get(), bytes.size());
    }
    std::printf("replayed %zu inputs\n", files.size());
    ResultLine(argv[0], "Passed");
    return 0;
}
