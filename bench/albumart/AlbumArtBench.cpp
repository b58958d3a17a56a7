// Cover requests for 2,000 MP3 files, each of its own album with a 600 x 600 JPEG in its tags:
// cold (the cache emptied first: every tag read, every picture shrunk and stored) and from the
// cache (the requests bring artist and album, as the player's records do). Counters: the time
// per request, and the longest single step of the main thread (a request being queued, or the
// receivers it serves) while the searches run, which must stay under 5 ms.
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Threads.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/ZOLV.TagsLibrary.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.BuiltInExtensions.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.Service.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;
// ZOLV_ALBUMART_BENCH_FILES changes the count, for a quick look in a slow build.
const int kFiles = [] {
    const char* n = std::getenv("ZOLV_ALBUMART_BENCH_FILES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 2000;
}();

std::string Be32(std::size_t n) {
    return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}

std::string Synchsafe(std::size_t n) {
    return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}

std::string Frame(const std::string& id, const std::string& content) {
    return id + Be32(content.size()) + std::string(2, '\0') + content;
}

// ID3v2.3 with artist, album and the picture, then eight 128 kbit/s MPEG frames.
std::string Mp3(int album, const std::string& jpeg) {
    const std::string frames = Frame("TPE1", std::string(1, '\0') + "Artist " + std::to_string(album / 10)) +
                               Frame("TALB", std::string(1, '\0') + "Album " + std::to_string(album)) +
                               Frame("APIC", std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') +
                                                 "\x03" + std::string(1, '\0') + jpeg);
    std::string out = "ID3\x03" + std::string(2, '\0') + Synchsafe(frames.size()) + frames;
    std::string frame = "\xFF\xFB\x90" + std::string(1, '\0');
    frame.append(417 - 4, '\x55');
    for (int i = 0; i < 8; ++i)
        out += frame;
    return out;
}

struct TFixture {
    fs::path root;
    std::vector<UnicodeString> files, artists, albums;
    TZOLVCore core;
    ComPtr<TZOLVAlbumArtManager> manager;

    TFixture() {
        const char* tmp = std::getenv("TMPDIR");
        root = fs::path(tmp && *tmp ? tmp : "/tmp") / ("zolv-albumart-bench-" + std::to_string(getpid()));
        fs::create_directories(root);
        const fs::path picture = root / "cover.jpg";
        const std::string make = "ffmpeg -v error -y -f lavfi -i "
                                 "\"nullsrc=s=600x600,geq=r='X':g='Y':b='(X+Y)/2'\" -frames:v 1 -q:v 3 '" +
                                 picture.string() + "'";
        if (std::system(make.c_str()) != 0) std::abort();
        std::ifstream in(picture, std::ios::binary);
        const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::remove(picture);
        for (int i = 0; i < kFiles; ++i) {
            const fs::path file = root / ("track " + std::to_string(i) + ".mp3");
            std::ofstream(file, std::ios::binary) << Mp3(i, jpeg);
            files.push_back(rtl::Utf8ToUtf16(file.string()));
            artists.push_back(rtl::Utf8ToUtf16("Artist " + std::to_string(i / 10)));
            albums.push_back(rtl::Utf8ToUtf16("Album " + std::to_string(i)));
        }
        TZOLVFileManager::CreateInstance(&core);
        ZOLVTagsLibraryRegister(&core);
        manager = ComPtr<TZOLVAlbumArtManager>(
            new TZOLVAlbumArtManager(&core, rtl::Utf8ToUtf16((root / "AlbumArts.db").string())));
        TZOLVAlbumArtManagerBuiltInExtensions::Register(&core,
                                                        rtl::Utf8ToUtf16((root / "none.ini").string()));
        std::atexit([] { fs::remove_all(Fixture().root); });
    }
    static TFixture& Fixture();
};

TFixture& TFixture::Fixture() {
    static TFixture* fixture = new TFixture(); // lives to the end: pool threads may still hold it
    return *fixture;
}

class TCounter : public TInterfacedObject, public IZOLVAlbumArtReceiver {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVAlbumArtReceiver)
public:
    void Receive(IZOLVImage*, IZOLVImageContainer* container) override {
        ++received;
        if (container) ++found;
    }
    int received = 0;
    int found = 0;
};

using TClock = std::chrono::steady_clock;

// Queues every request, then serves the main thread until all have answered; the longest single
// step of the main thread goes into longest.
void RequestAll(TFixture& f, bool withTexts, TClock::duration& longest, TCounter& counter) {
    for (int i = 0; i < kFiles; ++i) {
        const auto start = TClock::now();
        if (withTexts)
            f.manager->Get(f.files[std::size_t(i)], f.artists[std::size_t(i)], f.albums[std::size_t(i)],
                           &counter, AlbumArtDefaultSearchOptions());
        else
            f.manager->Get(f.files[std::size_t(i)], &counter);
        longest = std::max(longest, TClock::now() - start);
        // Served as they come, as the main thread's message loop would.
        const auto serve = TClock::now();
        CheckSynchronize(0);
        longest = std::max(longest, TClock::now() - serve);
    }
    while (counter.received < kFiles) {
        const auto serve = TClock::now();
        CheckSynchronize(0);
        longest = std::max(longest, TClock::now() - serve);
    }
}

void Report(benchmark::State& state, TClock::duration longest, const TCounter& counter) {
    state.counters["per_request"] = benchmark::Counter(
        double(kFiles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["main_longest_ms"] = std::chrono::duration<double, std::milli>(longest).count();
    state.counters["found"] = counter.found;
}

void BM_CoversCold(benchmark::State& state) {
    TFixture& f = TFixture::Fixture();
    TClock::duration longest{};
    ComPtr<TCounter> counter(new TCounter());
    for (auto _ : state) {
        state.PauseTiming();
        f.manager->CacheFlushAll();
        counter->received = counter->found = 0;
        state.ResumeTiming();
        RequestAll(f, false, longest, *counter);
    }
    Report(state, longest, *counter);
}
BENCHMARK(BM_CoversCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CoversFromCache(benchmark::State& state) {
    TFixture& f = TFixture::Fixture();
    TClock::duration longest{};
    ComPtr<TCounter> counter(new TCounter());
    RequestAll(f, true, longest, *counter); // fills the cache
    longest = {};
    for (auto _ : state) {
        state.PauseTiming();
        counter->received = counter->found = 0;
        state.ResumeTiming();
        RequestAll(f, true, longest, *counter);
    }
    Report(state, longest, *counter);
}
BENCHMARK(BM_CoversFromCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
