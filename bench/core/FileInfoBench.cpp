// File information of 10,000 tagged MP3 files in a folder tree through the file manager: cold
// (every file's tags read, the information cache at its usual ten entries) and cached (the cache
// made large enough to hold them all, so each request is one directory-entry comparison), and
// the folder expansion that lists the tree.
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/core/ZOLV.FileManager.h"

#include "platform/rtl/UnicodeConv.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

// The ID3v2 tag size: four bytes of seven bits each, highest first, with the top bit clear. A size
// of 323 = 2 * 128 + 67 becomes 0, 0, 2, 67; n must stay below 2^28.
std::string Synchsafe(std::size_t n) {
    return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}

// The id must have four characters. The leading zero byte of the content marks the text as
// ISO-8859-1. The size is a plain big-endian number, unlike the tag's, and counts that byte but
// not the ten-byte frame header: "Track 0" gives 8. Two zero flag bytes follow it.
std::string TextFrame(const std::string& id, const std::string& text) {
    const std::string content = std::string(1, '\0') + text;
    const std::size_t n = content.size();
    return id + std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + std::string(2, '\0') +
           content;
}

// An ID3v2.3 tag with title, artist, album and track, then eight 128 kbit/s MPEG frames.
std::string Mp3(int album, int track) {
    const std::string frames = TextFrame("TIT2", "Track " + std::to_string(track)) +
                               TextFrame("TPE1", "Artist " + std::to_string(album / 10)) +
                               TextFrame("TALB", "Album " + std::to_string(album)) +
                               TextFrame("TRCK", std::to_string(track + 1));
    // The stated size covers the frames and the 256 bytes of padding but not the tag's own
    // ten-byte header, so the first MPEG frame starts exactly where the tag ends.
    std::string out =
        "ID3\x03" + std::string(2, '\0') + Synchsafe(frames.size() + 256) + frames + std::string(256, '\0');
    // The zero byte is added apart because a string literal converted to std::string ends at its
    // first zero. At 128 kbit/s and 44.1 kHz a frame without padding takes 144 * 128000 / 44100 =
    // 417 bytes, rounded down, four of them this header.
    std::string frame = "\xFF\xFB\x90" + std::string(1, '\0');
    frame.append(417 - 4, '\x55');
    for (int i = 0; i < 8; ++i)
        out += frame;
    return out;
}

struct TTree {
    fs::path root;
    std::vector<UnicodeString> files;
};

// 100 album folders of 100 tracks, under one artist level every 10 albums.
const TTree& Tree() {
    // Built once, on the first call, and shared by the benchmarks; they call Tree() before their
    // loops, so writing the 10,000 files is not timed.
    static const TTree tree = [] {
        TTree t;
        const char* tmp = std::getenv("TMPDIR");
        // The process id keeps runs going on at the same time in separate folders; an unset or
        // empty TMPDIR means /tmp.
        t.root = fs::path(tmp && *tmp ? tmp : "/tmp") / ("zolv-fileinfo-bench-" + std::to_string(getpid()));
        for (int a = 0; a < 100; ++a) {
            const fs::path album =
                t.root / ("Artist " + std::to_string(a / 10)) / ("Album " + std::to_string(a));
            fs::create_directories(album);
            for (int n = 0; n < 100; ++n) {
                const fs::path file = album / (std::to_string(n) + " - Track.mp3");
                // The temporary stream closes at the end of this statement, so the file is written
                // out before anything reads it.
                std::ofstream(file, std::ios::binary) << Mp3(a, n);
                t.files.push_back(rtl::Utf8ToUtf16(file.string()));
            }
        }
        std::atexit([] { fs::remove_all(Tree().root); });
        return t;
    }();
    return tree;
}

TZOLVFileManager* Manager() {
    // The manager is given the core's address, so the core is static too and outlives the
    // FreeInstance call in main. The pointer below is not reset by that call: Manager() must not
    // be used after it.
    static TZOLVCore core;
    static TZOLVFileManager* manager = [] {
        TZOLVFileManager* m = TZOLVFileManager::CreateInstance(&core);
        m->KnownFormats()->Add(u"MPEG-3", u"*.mp3;", ffcAudio);
        return m;
    }();
    return manager;
}

// Asks for every file in list order and returns how many requests left a title that is not empty;
// the callers compare this with the number of files.
std::size_t InfoPass(TZOLVFileManager* manager, const std::vector<UnicodeString>& files) {
    std::size_t titled = 0;
    TNUQFileInfo info;
    for (const UnicodeString& name : files) {
        manager->FileGetInfo(name, &info, {fgioAskCache, fgioAskVirtuals, fgioAskProviders});
        titled += !info.GetTitle().empty();
    }
    return titled;
}

void BM_FileInfoCold(benchmark::State& state) {
    const TTree& tree = Tree();
    TZOLVFileManager* manager = Manager();
    // With room for ten entries, at most ten of the 10,000 files can still be held when the next
    // pass starts. Only this cache is cold: nothing here drops the system's file cache.
    manager->InfoCache()->SetCapacity(10);
    for (auto _ : state) {
        const std::size_t titled = InfoPass(manager, tree.files);
        if (titled != tree.files.size()) state.SkipWithError("a file was not read");
    }
    state.SetItemsProcessed(state.iterations() * Int64(tree.files.size()));
}
BENCHMARK(BM_FileInfoCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileInfoCached(benchmark::State& state) {
    const TTree& tree = Tree();
    TZOLVFileManager* manager = Manager();
    manager->InfoCache()->SetCapacity(Integer(tree.files.size()));
    // An untimed pass fills the enlarged cache, so that the timed ones find their entries there.
    InfoPass(manager, tree.files);
    for (auto _ : state) {
        const std::size_t titled = InfoPass(manager, tree.files);
        if (titled != tree.files.size()) state.SkipWithError("a file was not answered");
    }
    // The manager is shared, so the small capacity is put back for whatever runs next.
    manager->InfoCache()->SetCapacity(10);
    state.SetItemsProcessed(state.iterations() * Int64(tree.files.size()));
}
BENCHMARK(BM_FileInfoCached)->Unit(benchmark::kMillisecond)->UseRealTime();

class TCounter : public TInterfacedObject, public IZOLVFileManagerFilesReceiver {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFileManagerFilesReceiver)
public:
    std::size_t count = 0;
    void AddFile(const UnicodeString&, INUQFileInfo*, bool&) override { ++count; }
};

void BM_ExpandTree(benchmark::State& state) {
    const TTree& tree = Tree();
    TZOLVFileManager* manager = Manager();
    TZOLVFileManagerExpandAttributes attributes;
    attributes.Add(u"ScanForExts", Variant(u"*.mp3;"));
    // The tracks lie two folder levels below the root, so the listing has to descend.
    attributes.Add(u"Recursive", Variant(true));
    // Holds a reference for the whole loop, so the counter can still be read after AddObject has
    // returned, whatever references were taken and released inside.
    ComPtr<TCounter> counter(new TCounter());
    for (auto _ : state) {
        // The same counter serves every iteration; without the reset the second would reach 20,000
        // and fail the check.
        counter->count = 0;
        bool stop = false;
        manager->AddObject(rtl::Utf8ToUtf16(tree.root.string()), nullptr, counter.Get(), &attributes, stop);
        if (counter->count != tree.files.size()) state.SkipWithError("the tree was not listed whole");
    }
    state.SetItemsProcessed(state.iterations() * Int64(tree.files.size()));
}
BENCHMARK(BM_ExpandTree)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

// Written out rather than left to BENCHMARK_MAIN so that the manager can be freed after the last
// benchmark, before static objects such as its core are destroyed.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The manager goes before the library's message window, as the package's finalization does.
    TZOLVFileManager::FreeInstance();
    benchmark::Shutdown();
    return 0;
}
