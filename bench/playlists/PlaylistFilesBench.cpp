// Loading and saving large playlists: 100,000 entries in the own format (with their stored
// file information) and as an M3U8 list, through the registry as the playlists use it.

#include "shared/playlists/ZOLV.Playlists.IO.h"
#include "shared/playlists/ZOLV.Playlists.Types.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

// Also the divisor behind items per second in both Save and Load, and the count Load compares
// against.
constexpr int kEntries = 100000;

// Lives on the stack in Load and is passed by address, so its base must not delete it when a
// reference is released.
class Receiver : public TNoRefCountObject, public IZOLVPlaylistReceiver {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistReceiver)
public:
    // Holding a reference to each delivered info keeps them all alive until the receiver goes, so
    // a load also pays for keeping its results.
    std::vector<ComPtr<INUQFileInfo>> infos;
    std::size_t count = 0;
    void PlaylistReceiveGroup(const UnicodeString&, bool) override {}
    void PlaylistReceiveItem(const UnicodeString&, Integer, INUQFileInfo* info) override {
        // Counted before the null check: an entry without file information still counts as loaded.
        ++count;
        if (info) infos.emplace_back(info);
    }
    void PlaylistReceiveMeta(TZOLVPlaylistMetaTag, const UnicodeString&) override {}
};

std::filesystem::path MakeFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "zolv-bench-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs the writable buffer of t and not a
    // literal.
    const char* made = ::mkdtemp(t.data());
    return made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

const std::filesystem::path kFolder = MakeFolder();

// Removes the files when the program ends (before kFolder goes).
struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        // If mkdtemp failed, kFolder is the shared temp directory itself, and remove_all would
        // wipe other programs' files there.
        if (kFolder != std::filesystem::temp_directory_path()) std::filesystem::remove_all(kFolder, ec);
    }
} cleanup;

const std::filesystem::path& Folder() {
    return kFolder;
}

UnicodeString Path(const char* name) {
    return rtl::Utf8ToUtf16((Folder() / name).string());
}

const std::vector<std::unique_ptr<TZOLVPlaylistCustomItem>>& Entries() {
    // Built once on first use and then shared, so each save writes identical entries.
    static const auto entries = [] {
        std::vector<std::unique_ptr<TZOLVPlaylistCustomItem>> list;
        list.reserve(kEntries);
        const UnicodeString base = rtl::Utf8ToUtf16(Folder().string());
        for (int i = 0; i < kEntries; ++i) {
            auto e = std::make_unique<TZOLVPlaylistCustomItem>();
            // The running number keeps each path unique while folders repeat: entry 1234 becomes
            // "/Music/Artist 34/Album 234/1234 Track.flac" under the bench folder.
            e->SetFileName(base + u"/Music/Artist " + IntToStr(i % 300) + u"/Album " + IntToStr(i % 1000) +
                           u"/" + IntToStr(i) + u" Track.flac");
            e->SetArtist(u"Artist " + IntToStr(i % 300));
            e->SetAlbum(u"Collected Recordings " + IntToStr(i % 1000));
            e->SetTitle(u"A Reasonably Long Song Title " + IntToStr(i));
            e->SetGenre(u"Rock");
            e->SetTrack(IntToStr(i % 20 + 1));
            e->SetDate(u"1999");
            e->SetFileSize(30000000 + i);
            // The varying value runs from 120000 to 359000 in steps of 1000 and starts over every
            // 240 entries.
            e->StreamInfo() = {TNUQBitDepth{}, 1000, 2, u"", Cardinal(120000 + i % 240 * 1000), 44100, 0};
            list.push_back(std::move(e));
        }
        return list;
    }();
    return entries;
}

// The file name is all that tells the two formats apart here; metadata, groups and entries are
// written the same way for both. False means that no writer was created or that Finish failed.
bool Save(const UnicodeString& file) {
    std::unique_ptr<TZOLVCustomPlaylistFormatWriter> writer;
    if (!PlaylistFormatManager()->CreateWriter(file, false, writer)) return false;
    writer->WriteMeta(pmtID, u"{BENCH}");
    writer->WriteMeta(pmtName, u"Bench");
    const auto& entries = Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A group opens before entries 0, 12, 24 and so on. 100,000 entries give 8,334 groups, the
        // last starting at entry 99,996 with only four.
        if (i % 12 == 0) writer->WriteGroup(u"Album " + IntToStr(Integer(i / 12)), true);
        writer->WriteItem(entries[i].get(), Integer(i));
    }
    return writer->Finish();
}

void Save(benchmark::State& state, const char* name) {
    const UnicodeString file = Path(name);
    // Builds the shared entries before timing starts; otherwise the first save would pay for them.
    Entries();
    for (auto _ : state)
        if (!Save(file)) state.SkipWithError("save failed");
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.counters["bytes"] = double(std::filesystem::file_size(Folder() / name));
}

void Load(benchmark::State& state, const char* name) {
    const UnicodeString file = Path(name);
    // Writes its own input outside the timed loop, so loading works even when a filter leaves the
    // save benchmarks out.
    if (!Save(file)) state.SkipWithError("save failed");
    for (auto _ : state) {
        // A new receiver per iteration starts the count at zero; reserving its vector and
        // releasing the infos are part of the measured time.
        Receiver receiver;
        receiver.infos.reserve(kEntries);
        PlaylistFormatManager()->Load(file, &receiver, AllPlaylistReaderSettings());
        if (receiver.count != std::size_t(kEntries)) state.SkipWithError("entries lost");
        benchmark::DoNotOptimize(receiver.infos.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_SaveOwnFormat(benchmark::State& state) {
    Save(state, "big.zolvpl");
}
void BM_LoadOwnFormat(benchmark::State& state) {
    Load(state, "big.zolvpl");
}
void BM_SaveM3U8(benchmark::State& state) {
    Save(state, "big.m3u8");
}
void BM_LoadM3U8(benchmark::State& state) {
    Load(state, "big.m3u8");
}

BENCHMARK(BM_SaveOwnFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOwnFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveM3U8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadM3U8)->Unit(benchmark::kMillisecond);

} // namespace
