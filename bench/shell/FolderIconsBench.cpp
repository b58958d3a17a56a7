// The icons of a folder listing as a shell tree asks for them: one SHGetFileInfoW (the system
// image list's index, small icons) per sub-folder of a folder holding 100 or 2000 of them. Each
// folder's icon name depends on the places (home, the user folders, mounted volumes, the trash),
// so this is mostly the cost of knowing them.

#include "platform/shell/ShellApi.h"

#include "platform/rtl/UnicodeConv.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Listing {
    fs::path root;
    std::vector<UnicodeString> folders;
    explicit Listing(int count) {
        root = fs::temp_directory_path() / ("zolv-bench-icons-" + std::to_string(::getpid()));
        for (int i = 0; i < count; ++i) {
            const fs::path p = root / ("Album " + std::to_string(i));
            fs::create_directories(p);
            folders.push_back(rtl::Utf8ToUtf16(p.string()));
        }
    }
    ~Listing() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void BM_FolderListingIcons(benchmark::State& state) {
    Listing listing(int(state.range(0)));
    SHFILEINFOW info;
    // The icon theme is looked up once; the listing is what repeats.
    SHGetFileInfoW(listing.folders[0].c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    for (auto _ : state)
        for (const UnicodeString& folder : listing.folders)
            benchmark::DoNotOptimize(
                SHGetFileInfoW(folder.c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FolderListingIcons)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
