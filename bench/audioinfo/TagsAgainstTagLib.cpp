// Reading the tags and stream properties of 2,000 MP3 files (a generated corpus: ID3v2.3 or 2.4
// tags of a few hundred bytes, some with a picture, an ID3v1 tag, every fifth with an APEv2 tag)
// through the tags manager, against TagLib's FileRef reading the same files in the same run.

#include "platform/rtl/Streams.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

#include <benchmark/benchmark.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 2000;

std::string Frames(int count) {
    std::string frame = std::string("\xFF\xFB\x90\x00", 4) + std::string(413, '\x55');
    std::string out;
    for (int i = 0; i < count; ++i)
        out += frame;
    return out;
}

std::string Bytes(TMemoryStream& m) {
    return std::string(static_cast<const char*>(m.Memory()), std::size_t(m.Size()));
}

const std::vector<std::string>& Corpus() {
    static const std::vector<std::string> files = [] {
        const auto dir = std::filesystem::temp_directory_path() / "zolv-bench-tags";
        std::filesystem::create_directories(dir);
        const std::string audio = Frames(40);
        std::vector<std::string> out;
        for (int i = 0; i < kFiles; ++i) {
            const auto path = dir / ("track" + std::to_string(i) + ".mp3");
            out.push_back(path.string());
            if (std::filesystem::exists(path)) continue;
            TQEKTagID3v2 v2;
            v2.SetTitle(u"Title number " + rtl::Utf8ToUtf16(std::to_string(i)));
            v2.SetArtist(i % 3 ? u"Some Artist" : u"\u041D\u0435\u043A\u0442\u043E");
            v2.SetAlbum(u"Album " + rtl::Utf8ToUtf16(std::to_string(i / 12)));
            v2.SetTrack(rtl::Utf8ToUtf16(std::to_string(i % 12 + 1) + "/12"));
            v2.SetGenre(u"Rock");
            v2.SetDate(u"2004-05-12");
            v2.SetComment(u"A comment");
            v2.SetTrackGain(-6.5f);
            if (i % 4 == 0) v2.SetAlbumArt(QEKImageFromBytes("\xFF\xD8\xFF\xE0" + std::string(8000, 'j')));
            TMemoryStream tag;
            v2.BuildData(&tag, 0, true);
            TBytesStream file(TBytes(audio.begin(), audio.end()));
            if (i % 5 == 0) {
                TQEKTagAPEv2 ape;
                ape.SetTitle(v2.GetTitle());
                ape.WriteData(&file);
            }
            TQEKTagID3v1 v1;
            v1.SetTitle(v2.GetTitle());
            v1.WriteData(&file);
            std::ofstream(path, std::ios::binary) << Bytes(tag) << Bytes(file);
        }
        return out;
    }();
    return files;
}

void BM_ReadTags_Ours(benchmark::State& state) {
    const auto& files = Corpus();
    std::vector<UnicodeString> names;
    for (const auto& f : files)
        names.push_back(rtl::Utf8ToUtf16(f));
    std::size_t chars = 0;
    for (auto _ : state) {
        for (const auto& n : names) {
            std::unique_ptr<TQEKTag> info;
            if (TagsManager()->GetInfo(n, info)) chars += info->GetTitle().size() + info->StreamInfo().Duration;
        }
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations() * Int64(files.size()));
}

void BM_ReadTags_TagLib(benchmark::State& state) {
    const auto& files = Corpus();
    std::size_t chars = 0;
    for (auto _ : state) {
        for (const auto& f : files) {
            TagLib::FileRef ref(f.c_str(), true, TagLib::AudioProperties::Average);
            if (!ref.isNull() && ref.tag()) chars += ref.tag()->title().size() + ref.audioProperties()->lengthInMilliseconds();
        }
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations() * Int64(files.size()));
}

} // namespace

BENCHMARK(BM_ReadTags_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadTags_TagLib)->Unit(benchmark::kMillisecond)->MinTime(2.0);
