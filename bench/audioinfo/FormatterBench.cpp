#include "runtime/audioinfo/NUQ.FileInfo.Formatter.h"

#include "platform/rtl/NumberConv.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A playlist line: track number, artist and title (or the file's name), album, duration.
const UnicodeString kPlaylistLine = u"%IF(%tn,%tn. ,)%IF(%R,%R - ,)%IF(%T,%T,%F)%IF(%A, [%A],) (%L)";

constexpr int kRecords = 100000;

// A playlist's worth of records, some without tags so the file-name branch runs too.
const std::vector<std::unique_ptr<TNUQFileInfo>>& Records() {
    static const auto records = [] {
        std::vector<std::unique_ptr<TNUQFileInfo>> list;
        list.reserve(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            auto info = std::make_unique<TNUQFileInfo>();
            const UnicodeString n = IntToStr(i);
            info->SetFileName(u"/home/user/Music/Artist " + IntToStr(i % 300) + u"/Album/" + n +
                              u" Track.flac");
            if (i % 10 != 0) {
                info->SetArtist(u"Artist " + IntToStr(i % 300));
                info->SetTitle(u"A Reasonably Long Song Title " + n);
                info->SetAlbum(u"Collected Recordings " + IntToStr(i % 1000));
                info->SetTrack(IntToStr(i % 20 + 1) + u"/20");
            }
            info->StreamInfo().Duration = Cardinal(120000 + (i % 240) * 1000);
            list.push_back(std::move(info));
        }
        return list;
    }();
    return records;
}

// The whole playlist formatted once per iteration, as a playlist view does when it is filled.
void BM_FormatPlaylist(benchmark::State& state) {
    const auto& records = Records();
    auto formatter = rtl::Create<TNUQFileInfoFormatter>();
    for (auto _ : state) {
        std::size_t length = 0;
        for (int i = 0; i < kRecords; ++i)
            length += formatter->Evaluate(kPlaylistLine, records[std::size_t(i)].get(), i + 1).size();
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FormatPlaylist)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
