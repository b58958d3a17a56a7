// Files that expand into virtual tracks: MP4 books with chapters and chained or chaptered Ogg
// files made by ffmpeg, CD images made by xorriso holding WavPack (with the cue sheet expander)
// or Monkey's Audio; the tracks decoded through the decoder manager and the data stream.
#include "shared/sound/ZOLV.Plugins.Extension.ISO.APE.h"
#include "shared/sound/ZOLV.Plugins.Extension.ISO.WV.h"
#include "shared/sound/ZOLV.Plugins.Extension.ISO.h"
#include "shared/sound/ZOLV.Plugins.Extension.M4B.h"
#include "shared/sound/ZOLV.Plugins.Extension.OGG.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Sync.h"
#include "platform/win/Threads.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/ZOLV.TagsLibrary.h"
#include "shared/playlists/ZOLV.Plugins.Extension.CUE.h"
#include "shared/sound/JEB.DataStream.h"
#include "shared/sound/JEB.Devices.NULL.h"
#include "shared/sound/JEB.Player.h"
#include "shared/sound/tests/DecoderTestSupport.h"
#include "shared/sound/tests/PipelineTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace fs = std::filesystem;
namespace zt = zolv::testing;

namespace {
using soundtest::U;
std::string S(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

// A failed ASSERT leaves only this helper: the test is marked as failed, but the caller runs on.
void Tool(const std::vector<std::string>& argv) {
    ASSERT_EQ(zt::RunTool(argv), 0) << argv[0];
}

// The decoders, the file manager with the tag library, and the expanders of this folder (and
// the cue sheet one), registered once for the process.
void EnsureExpanders() {
    // The decoders come first. The static below is initialized once, so later calls from other
    // tests do not register the same extensions a second time.
    soundtest::EnsureDecoders();
    static const bool once = [] {
        ZOLVTagsLibraryRegister(Core());
        ComPtr<IUnknown> provider = ZOLVTagsLibraryCreateFileInfoProvider();
        TZOLVFileManager::Instance()->RegisterExtension(provider.Get());
        TZOLVCustomFileExpander::Register<TZOLVM4BContainerExpander>();
        TZOLVCustomFileExpander::Register<TZOLVOpusContainerExpander>();
        TZOLVCustomFileExpander::Register<TZOLVVorbisContainerExpander>();
        TZOLVCustomFileExpander::Register<TZOLVAPEISOFileExpander>();
        TZOLVCustomFileExpander::Register<TZOLVCueTracksContainer>();
        ComPtr<IZOLVExtensionAudioDecoder> images(new TZOLVISOImageDecoderExtension());
        Core()->RegisterExtension(IZOLVServiceAudioDecoders::IID, images.Get());
        return true;
    }();
    (void)once;
}

// Calls the expander directly, without the file manager choosing one, so a test sees which files
// this very class refuses. The refusal is in the HRESULT, which a caller that needs it must ask
// for.
template <class Expander> ComPtr<IZOLVObjectList> Expand(const fs::path& file, HRESULT* result = nullptr) {
    ComPtr<IZOLVExtensionFileExpander> expander(new Expander());
    ComPtr<IZOLVObjectList> list;
    const HRESULT hr = expander->Expand(MakeStringAdapter(U(file)).Get(), list.Out(), nullptr);
    if (result) *result = hr;
    return list;
}

// The result of GetObject is not looked at, so the index has to lie within the list.
ComPtr<IZOLVVirtualFile> Item(IZOLVObjectList* list, Integer index) {
    ComPtr<IZOLVVirtualFile> file;
    list->GetObject(index, IZOLVVirtualFile::IID, reinterpret_cast<void**>(file.Out()));
    return file;
}

// Cuts the container's path off each address, so that "/tmp/x/mix.ogg:1" becomes ":1" and can be
// compared without the temporary folder. An address that does not begin with the path is kept
// whole and shows up in the failed comparison. A null list gives an empty result.
std::vector<std::string> Addresses(IZOLVObjectList* list, const fs::path& container) {
    std::vector<std::string> parts;
    for (Integer i = 0; list && i < list->GetCount(); ++i) {
        const std::string address = S(ZOLVVirtualFileAddress(Item(list, i).Get()));
        parts.push_back(address.substr(0, container.string().size()) == container.string()
                            ? address.substr(container.string().size())
                            : address);
    }
    return parts;
}

// The value starts as -1, which no real clip position has, and stays so when the file does not
// supply the property. The test of a track without clipping relies on this.
double Clip(IZOLVVirtualFile* file, Integer prop) {
    double value = -1;
    file->GetValueAsFloat(prop, &value);
    return value;
}

// The track through the decoder manager (which opens it through the file manager) and the data
// stream that clips it, as float frames.
std::vector<float> Play(const UnicodeString& address, Integer channels, Integer rate) {
    // The log, the parameters and the decoder are declared before the stream, which gets the
    // address of the parameters, so they are destroyed after it.
    TJEBErrorLog log;
    TJEBSourceParams params(&log);
    params.SetFileName(address);
    ComPtr<IZOLVAudioDecoder> decoder;
    EXPECT_EQ(SoundOutDecoderManager()->CreateDecoder(params, decoder), S_OK) << S(address);
    // The failure is already recorded above; an empty result keeps the caller from going through a
    // null decoder.
    if (!decoder) return {};
    TJEBDataStream stream(decoder.Get(), 0, &params, TJEBStreamFormat::Create(sf32Float, channels, rate));
    return pipetest::PullAll(stream, channels);
}

// Bytes beyond the last whole float are dropped. Copying avoids reading floats through a char
// buffer that need not be aligned for them.
std::vector<float> Floats(const std::string& bytes) {
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

// Compares a[i] with b[offset + i] and stops at the end of the shorter one. A missing tail
// therefore goes unnoticed, and two empty inputs give 0, so callers check the lengths separately.
float MaxDiff(const std::vector<float>& a, const std::vector<float>& b, std::size_t offset = 0) {
    float worst = 0;
    for (std::size_t i = 0; i < a.size() && offset + i < b.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[offset + i]));
    return worst;
}

// The extra arguments stand between the generated input and the output name, so they can hold both
// further inputs and output options. The sine is input 0; a file added with "-i" is input 1, the
// number that "-map_metadata" and "-map_chapters" then use. At 8000 Hz, one second is 8000 mono
// frames.
void Sine(const fs::path& out, int frequency, double seconds, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {
        "ffmpeg", "-loglevel",
        "error",  "-y",
        "-f",     "lavfi",
        "-i",     "sine=f=" + std::to_string(frequency) + ":d=" + std::to_string(seconds) + ":r=8000"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(out.string());
    Tool(argv);
}
} // namespace

TEST(ChapterExpanders, BookChaptersBecomeTracksAndABookOfOneChapterStaysWhole) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    EnsureExpanders();
    const fs::path dir = zt::MakeTempDir("m4b");
    std::string meta = ";FFMETADATA1\ntitle=Book\n";
    for (int i = 0; i < 12; ++i) {
        meta += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(i * 1000) +
                "\nEND=" + std::to_string(i * 1000 + 1000) + "\n";
        // Chapter 3 is left without a title to see which name the expander gives it.
        if (i != 3) meta += "title=Part " + std::to_string(i) + "\n";
    }
    zt::WriteFileBytes(dir / "meta.txt", meta);
    const fs::path book = dir / "book.m4b";
    Sine(book, 440, 12,
         {"-i", (dir / "meta.txt").string(), "-map_metadata", "1", "-map_chapters", "1", "-c:a", "aac",
          "-b:a", "32k", "-f", "mp4"});

    HRESULT hr;
    ComPtr<IZOLVObjectList> list = Expand<TZOLVM4BContainerExpander>(book, &hr);
    ASSERT_EQ(hr, S_OK);
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i) {
        char part[16];
        // Chapters count from 0 with three digits, ":chapter000" to ":chapter011". That is 11
        // characters and the terminator, which fit in 16.
        std::snprintf(part, sizeof part, ":chapter%03d", i);
        expected.push_back(part);
    }
    EXPECT_EQ(Addresses(list.Get(), book), expected);
    ComPtr<IZOLVVirtualFile> seventh = Item(list.Get(), 7);
    EXPECT_NEAR(Clip(seventh.Get(), ZOLV_VIRTUALFILE_CLIPSTART), 7, 1e-3);
    EXPECT_NEAR(Clip(seventh.Get(), ZOLV_VIRTUALFILE_CLIPFINISH), 8, 1e-3);
    // Goes from the interface back to the implementing object, and the dynamic_cast checks that it
    // is a book's track. The pointer holds no reference; the list, which lives to the end of the
    // test, keeps the track.
    auto* unnamed = dynamic_cast<TZOLVM4BTrackInfo*>(static_cast<TZOLVCustomVirtualFile*>(
        ComPtr<IObject>(Item(list.Get(), 3).As<IObject>())->GetObject()));
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->ChapterTitle(), u"Chapter #3");

    // The chapter's information: the book's, cut to the chapter.
    TNUQFileInfo record;
    ComPtr<IZOLVFileInfo> info(new TZOLVFileInfoAdapter(&record, false));
    ASSERT_EQ(seventh->GetFileInfo(info.Get()), S_OK);
    // The title joins the book's and the chapter's, and the duration is the clip's length in
    // milliseconds: 8 s - 7 s = 1000.
    EXPECT_EQ(record.GetTitle(), u"Book - Part 7");
    EXPECT_EQ(record.StreamInfo().Duration, 1000u);
    EXPECT_EQ(record.GetFileName(), U(book) + u":chapter007");
    // The size is an estimate of the chapter's share. One second of twelve should be about a
    // twelfth of the file, so a sixth leaves room for uneven coding and the container's own data.
    EXPECT_GT(record.GetFileSize(), 0);
    EXPECT_LT(record.GetFileSize(), Int64(fs::file_size(book)) / 6);

    // Played from the book: one second of it.
    const std::vector<float> chapter = Play(U(book) + u":chapter007", 1, 8000);
    // One second at 8000 Hz; two frames are allowed for rounding at the two ends of the clip.
    EXPECT_NEAR(double(chapter.size()), 8000, 2);

    // One chapter only, or not a book at all: the file stays one item.
    const fs::path single = dir / "one.m4a";
    zt::WriteFileBytes(dir / "one.txt",
                       ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=A\n");
    Sine(single, 440, 1, {"-i", (dir / "one.txt").string(), "-map_chapters", "1", "-c:a", "aac"});
    Expand<TZOLVM4BContainerExpander>(single, &hr);
    EXPECT_EQ(hr, E_FAIL);
    // The same bytes, with all twelve chapters, under another extension: the refusal comes from
    // the name.
    fs::copy_file(book, dir / "book.mp3");
    Expand<TZOLVM4BContainerExpander>(dir / "book.mp3", &hr);
    EXPECT_EQ(hr, E_FAIL);
}

TEST(ChapterExpanders, ChainedOggStreamsBecomeTracksWithTheirOwnBytes) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    EnsureExpanders();
    const fs::path dir = zt::MakeTempDir("chain");
    std::string chained;
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 3; ++i) {
        const fs::path part = dir / ("p" + std::to_string(i) + ".ogg");
        // The parts differ in pitch, length and title, so a mixed-up track is noticed: 300, 500
        // and 700 Hz lasting 1, 1.5 and 2 seconds.
        Sine(part, 300 + 200 * i, 1 + 0.5 * i,
             {"-c:a", "libvorbis", "-metadata", "title=T" + std::to_string(i)});
        const std::string bytes = zt::ReadFileBytes(part);
        // The sizes are kept because they are the expected extents of the tracks within the joined
        // file.
        sizes.push_back(bytes.size());
        chained += bytes;
    }
    const fs::path mix = dir / "mix.ogg"; // as `cat p0.ogg p1.ogg p2.ogg`
    zt::WriteFileBytes(mix, chained);

    HRESULT hr;
    ComPtr<IZOLVObjectList> list = Expand<TZOLVVorbisContainerExpander>(mix, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Addresses(list.Get(), mix), (std::vector<std::string>{":0", ":1", ":2"}));
    Int64 offset = 0;
    for (Integer i = 0; i < 3; ++i) {
        auto* track = static_cast<TZOLVOggSubTrackInfo*>(
            ComPtr<IObject>(Item(list.Get(), i).As<IObject>())->GetObject());
        // The tracks must cover the file without gaps or overlaps: each begins where the sizes
        // before it add up to, so track 2 starts at sizes[0] + sizes[1].
        EXPECT_EQ(track->InnerOffset(), offset);
        EXPECT_EQ(track->InnerSize(), Int64(sizes[std::size_t(i)]));
        offset += track->InnerSize();
    }
    ComPtr<IZOLVVirtualFile> second = Item(list.Get(), 1);
    TNUQFileInfo record;
    ComPtr<IZOLVFileInfo> info(new TZOLVFileInfoAdapter(&record, false));
    ASSERT_EQ(second->GetFileInfo(info.Get()), S_OK);
    EXPECT_EQ(record.GetTitle(), u"T1");
    EXPECT_NEAR(double(record.StreamInfo().Duration), 1500, 30);
    EXPECT_EQ(record.GetFileName(), U(mix) + u":1");
    // Chained streams are separate even though they share one file. The next line takes track 1
    // from a second expansion, so it is another object, yet it must be recognized as the same
    // stream.
    EXPECT_EQ(second->IsInSameStream(Item(list.Get(), 2).Get()), E_FAIL);
    EXPECT_EQ(second->IsInSameStream(Item(Expand<TZOLVVorbisContainerExpander>(mix).Get(), 1).Get()), S_OK);

    // The second stream plays as the file it was made from.
    const std::vector<float> played = Play(U(mix) + u":1", 1, 8000);
    const std::vector<float> reference = Floats(soundtest::FfmpegDecode(dir / "p1.ogg"));
    // The lengths are compared first because MaxDiff would pass over a missing tail.
    EXPECT_EQ(played.size(), reference.size());
    EXPECT_LT(MaxDiff(played, reference), 1e-4f);

    // A file with one stream and no chapters stays whole.
    Expand<TZOLVVorbisContainerExpander>(dir / "p0.ogg", &hr);
    EXPECT_EQ(hr, E_FAIL);
    // The chained file is one that the Vorbis expander has just accepted.
    Expand<TZOLVOpusContainerExpander>(mix, &hr); // not an Opus name
    EXPECT_EQ(hr, E_FAIL);

    // Rewritten so that no stream begins where the second did: no longer in sync.
    EXPECT_EQ(second->Synchronize(), S_OK);
    zt::WriteFileBytes(mix, std::string(chained.size(), 'x'));
    EXPECT_EQ(second->Synchronize(), E_FAIL);
}

TEST(ChapterExpanders, ChapterCommentsSplitAStreamAndOpusChainsExpandToo) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    EnsureExpanders();
    const fs::path dir = zt::MakeTempDir("oggch");
    const fs::path show = dir / "show.ogg";
    // The second chapter has no NAME comment. The comments count from 1, but the tracks count from
    // 0, so CHAPTER002 becomes chapter001 and gets the title "Chapter #1".
    Sine(show, 440, 3,
         {"-c:a", "libvorbis", "-metadata", "title=Show", "-metadata", "CHAPTER001=00:00:00.000", "-metadata",
          "CHAPTER001NAME=Intro", "-metadata", "CHAPTER002=00:00:01.000", "-metadata",
          "CHAPTER003=00:00:02.500", "-metadata", "CHAPTER003NAME=End"});
    HRESULT hr;
    ComPtr<IZOLVObjectList> list = Expand<TZOLVVorbisContainerExpander>(show, &hr);
    ASSERT_EQ(hr, S_OK);
    // The 0 before the underscore is the stream's index, which stays in the address when a stream
    // is split further by chapters.
    EXPECT_EQ(Addresses(list.Get(), show),
              (std::vector<std::string>{":0_chapter000", ":0_chapter001", ":0_chapter002"}));
    ComPtr<IZOLVVirtualFile> middle = Item(list.Get(), 1);
    EXPECT_NEAR(Clip(middle.Get(), ZOLV_VIRTUALFILE_CLIPSTART), 1, 1e-6);
    // The comments give starts only, so a chapter ends where the next begins: 2.5 s here. That
    // makes 1500 ms, or 12000 frames at 8000 Hz, as checked below.
    EXPECT_NEAR(Clip(middle.Get(), ZOLV_VIRTUALFILE_CLIPFINISH), 2.5, 1e-6);
    TNUQFileInfo record;
    ComPtr<IZOLVFileInfo> info(new TZOLVFileInfoAdapter(&record, false));
    ASSERT_EQ(middle->GetFileInfo(info.Get()), S_OK);
    EXPECT_EQ(record.GetTitle(), u"Show - Chapter #1");
    EXPECT_EQ(record.StreamInfo().Duration, 1500u);
    EXPECT_EQ(middle->IsInSameStream(Item(list.Get(), 2).Get()), S_OK); // one stream, two clips
    const std::vector<float> played = Play(U(show) + u":0_chapter001", 1, 8000);
    EXPECT_NEAR(double(played.size()), 12000, 2);

    // Two chained Opus streams; their information comes from the Opus reader.
    std::string chained;
    for (int i = 0; i < 2; ++i) {
        const fs::path part = dir / ("o" + std::to_string(i) + ".opus");
        Sine(part, 500 + 300 * i, 1,
             {"-ar", "48000", "-c:a", "libopus", "-metadata", "title=O" + std::to_string(i)});
        chained += zt::ReadFileBytes(part);
    }
    const fs::path opus = dir / "mix.opus";
    zt::WriteFileBytes(opus, chained);
    list = Expand<TZOLVOpusContainerExpander>(opus, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Addresses(list.Get(), opus), (std::vector<std::string>{":0", ":1"}));
    // The record from the first half is used again through the same adapter, so the title must be
    // replaced by the second Opus stream's own.
    ASSERT_EQ(Item(list.Get(), 1)->GetFileInfo(info.Get()), S_OK);
    EXPECT_EQ(record.GetTitle(), u"O1");
    EXPECT_EQ(Item(list.Get(), 1)->Synchronize(), S_OK);
}

namespace {
// A cue sheet for printf, with %s for the audio file's name. Cue times are minutes, seconds and
// frames, so 00:02:00 puts the second track at two seconds, not two minutes.
const char* const kTwoTracks =
    "TITLE \"Album\"\r\nFILE \"%s\" WAVE\r\nTRACK 01 AUDIO\r\nTITLE \"One\"\r\n"
    "INDEX 01 00:00:00\r\nTRACK 02 AUDIO\r\nTITLE \"Two\"\r\nINDEX 01 00:02:00\r\n";

// The format must hold exactly one %s. Its two characters are replaced by the name, so the buffer
// is two longer than the text and nothing is cut; the returned length then trims it. The extra 1
// passed to snprintf is for the terminator, which falls within the string's own storage.
std::string Sheet(const char* format, const std::string& audio) {
    std::string s(std::strlen(format) + audio.size(), '\0');
    s.resize(std::size_t(std::snprintf(s.data(), s.size() + 1, format, audio.c_str())));
    return s;
}

// The contents of the tree go to the root of the image, so a file is found as "X.APE" without a
// folder name. The tool's output is captured and shown only when it fails.
void MakeImage(const fs::path& tree, const fs::path& image) {
    ZOLV_REQUIRE_TOOL("xorriso");
    std::string log;
    ASSERT_EQ(zt::RunTool({"xorriso", "-abort_on", "FAILURE", "-report_about", "FAILURE", "-outdev",
                           image.string(), "-volid", "DISC", "-map", tree.string(), "/"},
                          &log),
              0)
        << log;
}

void MakeCover(const fs::path& out) {
    Tool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=8x8", "-frames:v", "1",
          out.string()});
}

// Writes the lowest byte first whatever the machine's byte order: 44100 is 0xAC44 and becomes 44
// AC 00 00.
void PutLE32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

// A Monkey's Audio header (new layout) that the APE container reads; no encoder is packaged.
std::string ApeFile() {
    // Strings with zero bytes need their length given, or they would end at the first one. The 52
    // written next is the size of the first block: 8 + 4 + 4 + 36. The 24 after it is the size of
    // the second, six fields of four bytes. The tests read tags, stream information and raw bytes
    // from this file but decode no sound from it.
    std::string f = std::string("MAC \x96\x0F\0\0", 8);
    PutLE32(f, 52);
    PutLE32(f, 24);
    f += std::string(36, '\0');
    f += std::string("\xD0\x07\0\0", 4);
    PutLE32(f, 73728);
    PutLE32(f, 100);
    PutLE32(f, 2);
    f += std::string("\x10\0\x02\0", 4);
    PutLE32(f, 44100);
    return f + std::string(200, '\0');
}

// The ComPtr holds the file only during the conversion. The returned pointer carries no reference,
// so the caller must keep the file alive while using it.
TZOLVCustomVirtualFile* Object(IZOLVVirtualFile* file) {
    return static_cast<TZOLVCustomVirtualFile*>(
        ComPtr<IObject>(ComPtr<IZOLVVirtualFile>(file).As<IObject>())->GetObject());
}
} // namespace

namespace {
// What the player tells while it plays one file on the null device.
struct TPlayerLog {
    // The player's events are bound to this object's address. It must therefore stay where it is
    // and outlive the player, or at least every event the player can still send.
    explicit TPlayerLog(TJEBPlayer& player) : player_(player) {
        player.OnStreamStart = TJEBPlayerStreamEvent(this, &TPlayerLog::Start);
        player.OnStreamFinish = TJEBPlayerStreamFinishEvent(this, &TPlayerLog::Finish);
        player.OnError = TJEBPlayerErrorEvent(this, &TPlayerLog::Error);
    }
    void Start(TObject*, IUnknown*) {
        // Address and duration are taken while the stream is starting, because the test looks at
        // them after playback has ended.
        started = player_.StreamInfo().CurrentAddress();
        duration = player_.GetDuration();
    }
    void Finish(TObject*, IUnknown*, bool) { finished = true; }
    void Error(TObject*, TJEBErrorLog*, const UnicodeString&, IUnknown*) { failed = true; }

    TJEBPlayer& player_;
    UnicodeString started;
    double duration = 0;
    bool finished = false;
    bool failed = false;
};

// Plays the file through the player on the null device (in real time) until it ends.
void PlayThroughPlayer(const UnicodeString& address, TPlayerLog*& result,
                       std::unique_ptr<TJEBPlayer>& player) {
    // Both results go to the caller, who owns the log as well as the player and has to destroy the
    // player first.
    player = std::make_unique<TJEBPlayer>();
    TJEBDeviceParams params;
    params.DeviceName = TJEBNullDevice::DeviceName;
    player->SetDeviceParams(params);
    // The log is attached before the file is opened, so that the start event cannot be missed.
    result = new TPlayerLog(*player);
    player->OpenFile(address, true, opsPlay, 0, nullptr, false);
    const auto start = std::chrono::steady_clock::now();
    // Ends on the finish event, on an error, or after 60 seconds. A player that hangs thus leaves
    // finished false and fails the test instead of blocking it. The steady clock is not moved by
    // changes to the system time.
    while (!result->finished && !result->failed &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        // Calls queued for this thread and its window messages run only when it pumps them.
        // Without these steps, events delivered that way would never reach the log and the loop
        // would run to its limit.
        CheckSynchronize();
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
        Sleep(2);
    }
}
} // namespace

TEST(CDImages, WavPackImageShowsItsSheetAndCoverAndItsCueTracksPlay) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    EnsureExpanders();
    const fs::path dir = zt::MakeTempDir("isowv");
    const fs::path tree = dir / "tree";
    fs::create_directories(tree);
    // 2.5 seconds at 8000 Hz are 20000 frames. The sheet splits them at 2 s, frame 16000, which
    // leaves 4000 frames for the second track.
    Sine(tree / "X.WV", 440, 2.5, {"-c:a", "wavpack"});
    // The sheet's name only begins with the audio file's: it is still found.
    zt::WriteFileBytes(tree / "X_DISC.CUE", Sheet(kTwoTracks, "X.WV"));
    MakeCover(tree / "COVER.JPG");
    const fs::path image = dir / "album.iso.wv";
    MakeImage(tree, image);

    std::unique_ptr<TQEKTagsContainer> container;
    ASSERT_TRUE(TagsManager()->Find(U(image), container));
    // Both a plain WavPack reader and the image reader could claim this extension; the cast makes
    // sure that the image reader was chosen.
    ASSERT_NE(dynamic_cast<TQEKTagsContainerWavePackISO*>(container.get()), nullptr);
    TNUQFileInfo record;
    container->GetMixedInfo(&record);
    EXPECT_NE(record.GetCueSheet().find(u"TRACK 02"), UnicodeString::npos);
    EXPECT_TRUE(record.GetAlbumArt());
    EXPECT_EQ(record.StreamInfo().SampleRate, 8000u);
    EXPECT_NEAR(double(record.StreamInfo().Duration), 2500, 5);
    // A plain WavPack file is no image.
    TQEKTagsContainerWavePackISO plain;
    plain.Load(U(tree / "X.WV"), nullptr);
    EXPECT_FALSE(plain.Loaded);

    // The cue sheet expander makes the image's tracks; the second one plays from 2 s on.
    ComPtr<IZOLVFileContainer> tracks;
    ASSERT_TRUE(FileManager()->ExpandContainer(U(image), tracks));
    ASSERT_EQ(tracks->GetChildCount(), 2);
    EXPECT_EQ(tracks->GetChildFileURI(1), U(image) + u":1");
    const std::vector<float> played = Play(U(image) + u":1", 1, 8000);
    const std::vector<float> reference = Floats(soundtest::FfmpegDecode(tree / "X.WV"));
    // With the full length confirmed, the comparison at offset 16000 below covers all 4000 frames
    // of the track. WavPack is lossless here, hence the much smaller tolerance than for Vorbis.
    ASSERT_EQ(reference.size(), 20000u);
    ASSERT_EQ(played.size(), 4000u);
    EXPECT_LT(MaxDiff(played, reference, 16000), 1e-6f);

    // And through the player, on the null device: the half second of track 2, to its end.
    std::unique_ptr<TJEBPlayer> player;
    TPlayerLog* log = nullptr;
    PlayThroughPlayer(U(image) + u":1", log, player);
    std::unique_ptr<TPlayerLog> owned(log);
    EXPECT_FALSE(log->failed);
    EXPECT_TRUE(log->finished);
    EXPECT_EQ(log->started, U(image) + u":1");
    EXPECT_NEAR(log->duration, 0.5, 0.01);
    // Locals are destroyed in reverse order, which would free the log before the player. Resetting
    // the player here ends it while its event handlers still have an object to call.
    player.reset();
}

TEST(CDImages, ApeImageTracksComeFromTheTagsSheetOrTheImagesOrTheWholeFile) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    EnsureExpanders();
    const fs::path dir = zt::MakeTempDir("isoape");
    struct Case {
        const char* name;
        bool sheetFile;
        bool sheetInTag;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"file.iso.ape", true, false, {":0", ":1"}},
        {"tag.iso.ape", true, true, {":0", ":1", ":2"}}, // the tag's sheet wins over X.CUE
        {"none.iso.ape", false, false, {":0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tree = dir / (std::string(c.name) + ".tree");
        fs::create_directories(tree);
        zt::WriteFileBytes(tree / "X.APE", ApeFile());
        if (c.sheetInTag) {
            TQEKTagsContainerAPE ape;
            ape.Load(U(tree / "X.APE"), nullptr);
            ASSERT_TRUE(ape.Loaded);
            // The tag's sheet has a third track, so the number of tracks tells which sheet was
            // used. It is saved into X.APE before the image is made, because the image takes a
            // copy of the tree.
            ape.APEv2()->SetCueSheet(rtl::Utf8ToUtf16(
                Sheet(kTwoTracks, "X.APE") + "TRACK 03 AUDIO\r\nTITLE \"Three\"\r\nINDEX 01 00:03:00\r\n"));
            ASSERT_TRUE(ape.SaveChanges());
        }
        if (c.sheetFile) zt::WriteFileBytes(tree / "X.CUE", Sheet(kTwoTracks, "X.APE"));
        MakeCover(tree / "COVER.JPG");
        const fs::path image = dir / c.name;
        MakeImage(tree, image);

        HRESULT hr;
        ComPtr<IZOLVObjectList> list = Expand<TZOLVAPEISOFileExpander>(image, &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(Addresses(list.Get(), image), c.parts);
        ComPtr<IZOLVVirtualFile> first = Item(list.Get(), 0);
        if (c.parts.size() > 1) {
            // Both sheets start the second track at 2 s, so this holds whichever one was used.
            EXPECT_NEAR(Clip(Item(list.Get(), 1).Get(), ZOLV_VIRTUALFILE_CLIPSTART), 2, 1e-6);
            EXPECT_EQ(first->IsInSameStream(Item(list.Get(), 1).Get()), S_OK);
        } else {
            // Without a sheet the single track is the whole file and has no clip start; -1 is the
            // value that Clip began with.
            EXPECT_EQ(Clip(first.Get(), ZOLV_VIRTUALFILE_CLIPSTART), -1);
        }
        // The track reads the inner file's bytes, and its information has the image's cover.
        ComPtr<IZOLVStream> stream;
        ASSERT_EQ(first->CreateStream(stream.Out()), S_OK);
        // Read back from the tree rather than made anew, since in the tag case saving has changed
        // the file.
        const std::string inner = zt::ReadFileBytes(tree / "X.APE");
        // Ten bytes more than the file holds: a stream that ran on into the rest of the image
        // would return a longer string and fail the comparison.
        std::string got(inner.size() + 10, '\0');
        got.resize(std::size_t(stream->Read(got.data(), Int64(got.size()))));
        EXPECT_EQ(got, inner);
        TNUQFileInfo record;
        ComPtr<IZOLVFileInfo> info(new TZOLVFileInfoAdapter(&record, false));
        ASSERT_EQ(first->GetFileInfo(info.Get()), S_OK);
        // X.APE was given no picture, so the cover has to come from COVER.JPG beside it in the
        // image.
        EXPECT_TRUE(record.GetAlbumArt());
        EXPECT_EQ(record.GetFileName(), U(image) + u":0");
        EXPECT_EQ(record.StreamInfo().SampleRate, 44100u);
        auto* track = dynamic_cast<TZOLVAPEISOSubTrackInfo*>(Object(first.Get()));
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->InnerPath(), u"X.APE");
    }
    Expand<TZOLVAPEISOFileExpander>(dir / "plain.ape", nullptr);
    HRESULT hr;
    Expand<TZOLVAPEISOFileExpander>(dir / "file.iso.wv", &hr);
    EXPECT_EQ(hr, E_FAIL);
}
