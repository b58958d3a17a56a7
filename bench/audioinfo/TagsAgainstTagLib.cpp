// Reading the tags and stream properties of 2,000 files through the tags manager, against
// TagLib's FileRef reading the same files in the same run. The real corpus first: files that
// ffmpeg encoded and mutagen tagged (bench/corpus, a third with a 500x500 JPEG cover), read
// through the tags manager and through the file manager, with the values each gives checked
// against TagLib's before the runs. Then generated corpora our own writer made: MP3 files
// (ID3v2.3 or 2.4 tags of a few hundred bytes, some with a picture, an ID3v1 tag, every fifth
// with an APEv2 tag), FLAC files (a dozen comments each, a seek table and padding, every
// fourth with a picture block) and M4A files (M4ACorpus.cpp).

#include "bench/audioinfo/M4ACorpus.h"
#include "bench/common/PeerRatio.h"
#include "bench/corpus/TagCorpus.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/QEK.FileFormats.FLAC.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"

#include <benchmark/benchmark.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cmath>
#include <cstdio>
#include <map>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Times two readers over the same lists of paths and first prints where their values differ. Each
// corpus is a function returning a list held in a static, so the benchmark library can call a
// benchmark several times while the files are found or made once. Generated files stay in the
// temporary folder, and later runs reuse them by name. main compares the real corpus, runs the
// registered benchmarks with the pairs whose ratios are wanted, then frees the file manager.
constexpr int kFiles = 2000;

// Each frame is 4 + 413 = 417 bytes, the whole part of 144 * 128000 / 44100. The header literal is
// given its length because it ends in a zero byte, which would otherwise be lost.
std::string Frames(int count) {
    std::string frame = std::string("\xFF\xFB\x90\x00", 4) + std::string(413, '\x55');
    std::string out;
    for (int i = 0; i < count; ++i)
        out += frame;
    return out;
}

// Takes the stream from its start for its full size, so the position left by the last write does
// not matter.
std::string Bytes(TMemoryStream& m) {
    return std::string(static_cast<const char*>(m.Memory()), std::size_t(m.Size()));
}

// Lays a file out as ID3v2 tag, frames, APEv2 tag in every fifth, ID3v1 tag. The path is listed
// before the check for an existing file, so the list is complete even when nothing is written; a
// change to the contents shows only once the old files are gone from the folder.
const std::vector<std::string>& Mp3Corpus() {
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
            // Every third artist is Cyrillic, so the readers also meet text that does not fit
            // Latin-1.
            v2.SetArtist(i % 3 ? u"Some Artist" : u"\u041D\u0435\u043A\u0442\u043E");
            v2.SetAlbum(u"Album " + rtl::Utf8ToUtf16(std::to_string(i / 12)));
            v2.SetTrack(rtl::Utf8ToUtf16(std::to_string(i % 12 + 1) + "/12"));
            v2.SetGenre(u"Rock");
            v2.SetDate(u"2004-05-12");
            v2.SetComment(u"A comment");
            v2.SetTrackGain(-6.5f);
            // The picture is 8004 bytes with only the opening bytes of a JPEG: enough to be
            // carried and read as tag data, but not an image that could be decoded.
            if (i % 4 == 0) v2.SetAlbumArt(QEKImageFromBytes("\xFF\xD8\xFF\xE0" + std::string(8000, 'j')));
            TMemoryStream tag;
            v2.BuildData(&tag, 0, true);
            TBytesStream file(TBytes(audio.begin(), audio.end()));
            // The APEv2 tag repeats the title already in the ID3v2 tag, so the title is the same
            // whichever tag a reader prefers. Every twentieth file has both this tag and a
            // picture.
            if (i % 5 == 0) {
                TQEKTagAPEv2 ape;
                ape.SetTitle(v2.GetTitle());
                ape.WriteData(&file);
            }
            // Written after the APEv2 tag because readers look for ID3v1 in the last 128 bytes of
            // a file.
            TQEKTagID3v1 v1;
            v1.SetTitle(v2.GetTitle());
            v1.WriteData(&file);
            std::ofstream(path, std::ios::binary) << Bytes(tag) << Bytes(file);
        }
        return out;
    }();
    return files;
}

// The header is one byte for the type, with the top bit set on the last block, and three for the
// length, high byte first. 4096 bytes of padding as the last block start with 81 00 10 00. The
// body must stay below 16 MB, since higher bits of its size are dropped.
std::string Block(int type, const std::string& body, bool last = false) {
    std::string b(1, char(type | (last ? 0x80 : 0)));
    b += char(body.size() >> 16);
    b += char(body.size() >> 8);
    b += char(body.size());
    return b + body;
}

// Bytes 0 to 3 give 4096 as the smallest and largest block size. The eight bytes from 10 pack the
// sample rate in 20 bits, channels less one in 3, bits per sample less one in 5 and the sample
// count in 36: 44100 Hz, stereo, 16 bits, 1,323,000 samples or 30 s. The frame sizes and the
// checksum stay zero, which the format reads as unknown.
std::string StreamInfo() {
    std::string s(34, '\0');
    s[0] = s[2] = 0x10;
    const UInt64 packed = UInt64(44100) << 44 | UInt64(1) << 41 | UInt64(15) << 36 | UInt64(44100 * 30);
    for (int i = 0; i < 8; ++i)
        s[10 + std::size_t(i)] = char(packed >> (56 - 8 * i));
    return s;
}

const std::vector<std::string>& FlacCorpus() {
    static const std::vector<std::string> files = [] {
        const auto dir = std::filesystem::temp_directory_path() / "zolv-bench-flac";
        std::filesystem::create_directories(dir);
        const std::string audio = "\xFF\xF8\x69\x08" + std::string(20000, '\x42');
        std::vector<std::string> out;
        for (int i = 0; i < kFiles; ++i) {
            const auto path = dir / ("track" + std::to_string(i) + ".flac");
            out.push_back(path.string());
            if (std::filesystem::exists(path)) continue;
            TQEKTagFLAC tag;
            tag.SetTitle(u"Title number " + rtl::Utf8ToUtf16(std::to_string(i)));
            tag.SetArtist(i % 3 ? u"Some Artist" : u"\u041D\u0435\u043A\u0442\u043E");
            tag.SetAlbum(u"Album " + rtl::Utf8ToUtf16(std::to_string(i / 12)));
            tag.SetAlbumArtist(u"Band");
            tag.SetTrack(rtl::Utf8ToUtf16(std::to_string(i % 12 + 1) + "/12"));
            tag.SetGenre(u"Rock");
            tag.SetDate(u"2004-05-12");
            tag.SetComment(u"A comment");
            tag.SetTrackGain(-6.5f);
            tag.SetTrackPeak(0.98f);
            tag.CustomFields()->Add("MUSICBRAINZ_TRACKID", "0f3c-" + std::to_string(i));
            // The picture goes into a block of its own below, so the comments are written without
            // one.
            tag.WritePictures = false;
            TMemoryStream comments;
            tag.Write(&comments);
            // The format wants the stream info block first. The seek table holds ten points of 18
            // bytes.
            std::string f = "fLaC" + Block(0, StreamInfo()) + Block(3, std::string(18 * 10, '\0'));
            if (i % 4 == 0) {
                const auto art = QEKImageFromBytes("\xFF\xD8\xFF\xE0" + std::string(8000, 'j'));
                f += Block(6, VorbisEncodeImageBlock(art.Get()));
            }
            f += Block(4, Bytes(comments));
            // Only this block carries the last flag. Without it a reader would take the audio that
            // follows for another block header; a block added after it must take the flag over.
            f += Block(1, std::string(4096, '\0'), true);
            std::ofstream(path, std::ios::binary) << f << audio;
        }
        return out;
    }();
    return files;
}

using TCorpus = const std::vector<std::string>& (*)();

// The static keeps the filtered list alive for the reference handed out, and the filter runs on
// the first call only.
const std::vector<std::string>& RealMp3() {
    static const auto files = zolvbench::TagCorpusOf(".mp3");
    return files;
}
const std::vector<std::string>& RealFlac() {
    static const auto files = zolvbench::TagCorpusOf(".flac");
    return files;
}
const std::vector<std::string>& RealM4a() {
    static const auto files = zolvbench::TagCorpusOf(".m4a");
    return files;
}
const std::vector<std::string>& RealAll() {
    return zolvbench::TagCorpus();
}

// Made when a file manager benchmark first asks for it. The core is declared first because the
// manager is created with its address.
TZOLVFileManager* Manager() {
    static TZOLVCore core;
    static TZOLVFileManager* manager = [] {
        TZOLVFileManager* m = TZOLVFileManager::CreateInstance(&core);
        m->KnownFormats()->Add(u"Audio", u"*.mp3;*.flac;*.m4a;", ffcAudio);
        // Every request reads the file: the cache holds fewer files than a pass asks for.
        m->InfoCache()->SetCapacity(10);
        return m;
    }();
    return manager;
}

// The defaults also stand for a failed read. A file that only one reader can open therefore
// differs in each field the other filled, while one that neither can open counts as equal.
struct TValues {
    std::string title, artist, album;
    int track = 0, durationMs = 0, bitrate = 0, sampleRate = 0;
};

// The track is text here and may be "3/12"; atoi stops at the slash and gives 3, comparable with
// TagLib's number. Text without a leading number gives 0.
TValues OursOf(const std::string& file) {
    TValues v;
    std::unique_ptr<TQEKTag> info;
    if (!TagsManager()->GetInfo(rtl::Utf8ToUtf16(file), info)) return v;
    v.title = rtl::Utf16ToUtf8(info->GetTitle());
    v.artist = rtl::Utf16ToUtf8(info->GetArtist());
    v.album = rtl::Utf16ToUtf8(info->GetAlbum());
    v.track = std::atoi(rtl::Utf16ToUtf8(info->GetTrack()).c_str());
    v.durationMs = int(info->StreamInfo().Duration);
    v.bitrate = int(info->StreamInfo().Bitrate);
    v.sampleRate = int(info->StreamInfo().SampleRate);
    return v;
}

// Asks for the Average read style, as the timed benchmark does, so the values compared are those
// of the reads that are timed. The true given to to8Bit asks for UTF-8, matching the conversion of
// our own values.
TValues TagLibOf(const std::string& file) {
    TValues v;
    TagLib::FileRef ref(file.c_str(), true, TagLib::AudioProperties::Average);
    if (ref.isNull() || !ref.tag()) return v;
    v.title = ref.tag()->title().to8Bit(true);
    v.artist = ref.tag()->artist().to8Bit(true);
    v.album = ref.tag()->album().to8Bit(true);
    v.track = int(ref.tag()->track());
    v.durationMs = ref.audioProperties()->lengthInMilliseconds();
    v.bitrate = ref.audioProperties()->bitrate();
    v.sampleRate = ref.audioProperties()->sampleRate();
    return v;
}

// Before the runs: the values of every corpus file, ours against TagLib's, counted by field.
// A duration within 1 ms counts as equal (the two round the last sample differently).
void CompareValues() {
    const auto& files = zolvbench::TagCorpus();
    std::map<std::string, int> differ;
    std::map<std::string, std::string> example;
    for (const std::string& f : files) {
        const TValues a = OursOf(f), b = TagLibOf(f);
        const std::string ext = f.substr(f.rfind('.'));
        // Leaves before touching the map when the values agree, because looking a key up would
        // create it, and an empty map is what prints as "all equal".
        auto check = [&](const char* field, bool same, const std::string& what) {
            if (same) return;
            const std::string key = ext + " " + field;
            // The count is tested before it goes up, so just the first differing file of each
            // extension and field, for instance ".mp3 title", is kept as the example.
            if (!differ[key]++) example[key] = what;
        };
        check("title", a.title == b.title, a.title + " | " + b.title);
        check("artist", a.artist == b.artist, a.artist + " | " + b.artist);
        check("album", a.album == b.album, a.album + " | " + b.album);
        check("track", a.track == b.track, std::to_string(a.track) + " | " + std::to_string(b.track));
        check("duration", std::abs(a.durationMs - b.durationMs) <= 1,
              std::to_string(a.durationMs) + " | " + std::to_string(b.durationMs));
        // No tolerance here: a bitrate rounded the other way counts as a difference.
        check("bitrate", a.bitrate == b.bitrate,
              std::to_string(a.bitrate) + " | " + std::to_string(b.bitrate));
        check("samplerate", a.sampleRate == b.sampleRate,
              std::to_string(a.sampleRate) + " | " + std::to_string(b.sampleRate));
    }
    // The number of files is printed too, since an empty corpus also ends as "all equal", with 0
    // files.
    std::printf("values of %zu corpus files against TagLib: %s\n", files.size(),
                differ.empty() ? "all equal" : "differences (ours | TagLib's):");
    for (const auto& [key, count] : differ)
        std::printf("  %-16s %5d files, e.g. %s\n", key.c_str(), count, example[key].c_str());
    // Pushes the table out before the long runs start, also when the output goes to a pipe or a
    // file.
    std::fflush(stdout);
}

// The list, and on first use its files, is made before the timed loop, as are the UTF-16 names, so
// neither counts. Each file gets a fresh tag object, whose creation and release are part of the
// time. The sum of title length and duration uses both results, so the reads cannot be optimised
// away; a file that cannot be read adds nothing but still counts as an item.
void BM_ReadTags_Ours(benchmark::State& state, TCorpus corpus) {
    const auto& files = corpus();
    if (files.empty()) return state.SkipWithError("no corpus");
    std::vector<UnicodeString> names;
    for (const auto& f : files)
        names.push_back(rtl::Utf8ToUtf16(f));
    std::size_t chars = 0;
    for (auto _ : state) {
        for (const auto& n : names) {
            std::unique_ptr<TQEKTag> info;
            if (TagsManager()->GetInfo(n, info))
                chars += info->GetTitle().size() + info->StreamInfo().Duration;
        }
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations() * Int64(files.size()));
}

// Through the file manager as the playlists and the library ask it (tags manager behind it).
void BM_ReadTags_OursFileManager(benchmark::State& state, TCorpus corpus) {
    const auto& files = corpus();
    if (files.empty()) return state.SkipWithError("no corpus");
    std::vector<UnicodeString> names;
    for (const auto& f : files)
        names.push_back(rtl::Utf8ToUtf16(f));
    // Fetched before the loop, so creating the manager is not timed.
    TZOLVFileManager* manager = Manager();
    std::size_t chars = 0;
    // One record serves every file of every pass, unlike the fresh object per file in the
    // benchmark above.
    TNUQFileInfo info;
    for (auto _ : state) {
        for (const auto& n : names) {
            if (manager->FileGetInfo(n, &info, {fgioAskCache, fgioAskVirtuals, fgioAskProviders}))
                chars += info.GetTitle().size() + info.StreamInfo().Duration;
        }
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations() * Int64(files.size()));
}

// Mirrors our loop: a new FileRef per file, audio properties included, and the same two values
// summed. A change to what one loop reads belongs in the other too, or the ratio compares
// different work.
void BM_ReadTags_TagLib(benchmark::State& state, TCorpus corpus) {
    const auto& files = corpus();
    if (files.empty()) return state.SkipWithError("no corpus");
    std::size_t chars = 0;
    for (auto _ : state) {
        for (const auto& f : files) {
            TagLib::FileRef ref(f.c_str(), true, TagLib::AudioProperties::Average);
            if (!ref.isNull() && ref.tag())
                chars += ref.tag()->title().size() + ref.audioProperties()->lengthInMilliseconds();
        }
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations() * Int64(files.size()));
}

} // namespace

// Registers both readers for one corpus. The first argument becomes the end of the benchmark's
// name, as in BM_ReadTags_Ours/real_all, so the two names differ only in the reader and can be
// paired for the ratio.
#define ZOLV_TAGS_BENCH(corpus, fn)                                                                          \
    BENCHMARK_CAPTURE(BM_ReadTags_Ours, corpus, fn)->Unit(benchmark::kMillisecond)->MinTime(2.0);            \
    BENCHMARK_CAPTURE(BM_ReadTags_TagLib, corpus, fn)->Unit(benchmark::kMillisecond)->MinTime(2.0);

ZOLV_TAGS_BENCH(real_all, &RealAll)
ZOLV_TAGS_BENCH(real_mp3, &RealMp3)
ZOLV_TAGS_BENCH(real_flac, &RealFlac)
ZOLV_TAGS_BENCH(real_m4a, &RealM4a)
BENCHMARK_CAPTURE(BM_ReadTags_OursFileManager, real_all, &RealAll)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
// The generated files are written only when a benchmark of their corpus is run, so a filter that
// leaves one out also saves making it.
ZOLV_TAGS_BENCH(mp3, &Mp3Corpus)
ZOLV_TAGS_BENCH(flac, &FlacCorpus)
ZOLV_TAGS_BENCH(m4a, &M4aCorpus)

int main(int argc, char** argv) {
    // Comes before the arguments are looked at, so the comparison is printed whatever benchmarks
    // are chosen. It also reads each real file with both readers before any timing.
    CompareValues();
    // The slash closes the name in the second pair, because BM_ReadTags_OursFileManager begins
    // with the same letters.
    const int r = zolvbench::RunWithRatios(argc, argv,
                                           {{"BM_ReadTags_OursFileManager", "BM_ReadTags_TagLib"},
                                            {"BM_ReadTags_Ours/", "BM_ReadTags_TagLib/"}});
    // Done here, after the last benchmark, while the core the manager was created with still
    // exists: that is a static, destroyed after main returns.
    TZOLVFileManager::FreeInstance();
    return r;
}
