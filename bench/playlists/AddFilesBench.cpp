// Adding an M3U list of n entries through the playlist controller as a user does (the
// background add, then the tag rescan) until every entry has its title, at 2,000, 10,000 and
// 50,000 entries: the list names the 2,000 corpus files (ffmpeg and mutagen made them) over and
// over. Reported: the time per entry (it stays flat when adding is O(n log n)), the longest
// stretch the main thread spent in one go on the work (by wall time, and by its CPU time, which
// a loaded machine does not stretch), and the peak memory after the 10,000 run. The peer is TagLib's FileRef
// reading the same n files one after the other.

#include "bench/common/PeerRatio.h"
#include "bench/common/ToolCpu.h"
#include "bench/corpus/TagCorpus.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Threads.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.IO.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"
#include "shared/playlists/ZOLV.Playlists.Storage.Helpers.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <chrono>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

TZOLVFileManager* Manager() {
    static TZOLVCore core;
    static TZOLVFileManager* manager = [] {
        TZOLVFileManager* m = TZOLVFileManager::CreateInstance(&core);
        m->KnownFormats()->Add(u"Audio", u"*.mp3;*.flac;*.m4a;", ffcAudio);
        PlaylistFormatManager();
        return m;
    }();
    return manager;
}

std::string ListOf(int entries) {
    const auto& files = zolvbench::TagCorpus();
    const auto path =
        std::filesystem::temp_directory_path() / ("zolv-bench-add-" + std::to_string(entries) + ".m3u");
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < entries; ++i)
        out << files[std::size_t(i) % files.size()] << '\n';
    return path.string();
}

bool AllTitled(TZOLVPlaylistStorage* playlist, int entries) {
    if (playlist->GetItemsCount() != entries) return false;
    for (Integer i = 0; i < entries; ++i) {
        TZOLVPlaylistItem* entry = playlist->GetItem(i);
        if (entry->GetTitle().empty() || entry->StreamInfo().Duration == 0) return false;
    }
    return true;
}

void BM_AddList_Ours(benchmark::State& state) {
    const int entries = int(state.range(0));
    if (zolvbench::TagCorpus().empty()) return state.SkipWithError("no corpus (ffmpeg, mutagen)");
    Manager();
    PlaylistCommonSettings()->SetAutoScanPlaylists(true);
    const std::string list = ListOf(entries);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    double longest = 0, longestCpu = 0;
    for (auto _ : state) {
        TZOLVPlaylistStorage* playlist = PlaylistController()->AddStorage(u"Bench", true);
        TVUXStringList files;
        files.Add(rtl::Utf8ToUtf16(list));
        PlaylistController()->AddFiles(&files, false, playlist, -1, false);
        const auto deadline = Clock::now() + std::chrono::minutes(10);
        for (;;) {
            // The main thread's work comes in through its synchronize queue: each batch of it
            // is a stretch the user interface would be held.
            const auto t0 = Clock::now();
            const double c0 = zolvbench::ThreadCpuSeconds();
            CheckSynchronize(0);
            longestCpu = std::max(longestCpu, (zolvbench::ThreadCpuSeconds() - c0) * 1000);
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (TZOLVPlaylistStorageAsyncFileAddingTask::LiveCount() == 0 && !playlist->GetIsScanning() &&
                AllTitled(playlist, entries))
                break;
            if (Clock::now() > deadline) {
                state.SkipWithError("the entries were not all titled");
                break;
            }
            WaitForSingleObject(SyncEvent(), 5);
        }
        state.PauseTiming();
        // Emptied first: a closed playlist with entries would be saved.
        playlist->DeleteAll();
        PlaylistController()->CloseStorage(playlist, cmRemove);
        CheckSynchronize(0);
        state.ResumeTiming();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["per_entry_us"] = benchmark::Counter(
        double(entries) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["longest_main_ms"] = longest;
    state.counters["longest_main_cpu_ms"] = longestCpu;
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
    // What the process held at its peak before this run: the libraries, the corpus list, the
    // earlier runs.
    state.counters["peak_rss_before_mb"] = double(before.ru_maxrss) / 1024.0;
    state.SetItemsProcessed(state.iterations() * entries);
}

void BM_AddList_TagLib(benchmark::State& state) {
    const int entries = int(state.range(0));
    const auto& files = zolvbench::TagCorpus();
    if (files.empty()) return state.SkipWithError("no corpus (ffmpeg, mutagen)");
    std::size_t chars = 0;
    for (auto _ : state)
        for (int i = 0; i < entries; ++i) {
            TagLib::FileRef ref(files[std::size_t(i) % files.size()].c_str(), true,
                                TagLib::AudioProperties::Average);
            if (!ref.isNull() && ref.tag())
                chars +=
                    ref.tag()->title().size() + std::size_t(ref.audioProperties()->lengthInMilliseconds());
        }
    benchmark::DoNotOptimize(chars);
    state.counters["per_entry_us"] = benchmark::Counter(
        double(entries) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * entries);
}

// Ours first, smallest first, so the peak memory after 10,000 is that of 10,000 entries.
BENCHMARK(BM_AddList_Ours)
    ->Arg(2000)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AddList_TagLib)
    ->Arg(2000)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    const int r = zolvbench::RunWithRatios(argc, argv, {{"BM_AddList_Ours", "BM_AddList_TagLib"}});
    TZOLVFileManager::FreeInstance();
    return r;
}
