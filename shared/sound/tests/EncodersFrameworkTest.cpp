// The encoder manager, the wave settings and the encoding controller: limits and splitting,
// the cue sheet of a job, cancelling, and what the streams are given.
#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Encoders.WAV.h"
#include "shared/sound/tests/EncoderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace enctest;
namespace fs = std::filesystem;

namespace {

// Records what the controller hands its streams; writes nothing.
struct TProbeStream : TJEBCustomEncoderStream {
    TProbeStream(const UnicodeString& name, const TJEBStreamFormat& format, TNUQFileInfo* info)
        : TJEBCustomEncoderStream(name, format, info) {
        // Initialize hands this size back to its caller as the block size, and the tag test looks
        // for the 1000.
        BufferSize = 1000;
    }
    bool Write(const void*, Integer) override { return !Fail; }
    bool Fail = false;
};

struct TProbeEncoder : TJEBCustomEncoder {
    UnicodeString GetName() const override { return Name; }
    UnicodeString GetFormatExtension() const override { return u".probe"; }
    // The probe offers no formats of its own; the tests pass a format straight to Initialize.
    void PopulateFormatList() override { formats_.Clear(); }
    std::unique_ptr<TJEBCustomEncoderStream> CreateEncoderStream(const UnicodeString& name,
                                                                 const TJEBStreamFormat& format,
                                                                 TNUQFileInfo* info) override {
        // The tags are read from the stream's own FileInfo, not from the argument, so the test
        // sees what the stream really got. They are copied into the encoder because the stream
        // goes to the caller.
        auto s = std::make_unique<TProbeStream>(name, format, info);
        LastCueSheet = s->FileInfo->GetCueSheet();
        LastHadArt = s->FileInfo->GetAlbumArt() != nullptr;
        return s;
    }
    UnicodeString Name = u"Probe";
    UnicodeString LastCueSheet;
    bool LastHadArt = false;
};

// The encoder found here lives in the global manager, so settings changed through it outlast the
// test that changed them.
TJEBCustomEncoder* Wave() {
    WaveEncoderRegister();
    return EncoderManager()->FindByName(u"wave");
}

} // namespace

// Uses a manager of its own, leaving the global one alone. Added as zeta, Alpha, mid, the encoders
// come out as Alpha, mid, zeta, so MID is found at index 1; an unknown name gives null.
TEST(EncoderManager, SortedByNameAndFoundIgnoringCase) {
    TJEBEncoderManager manager;
    for (const char16_t* name : {u"zeta", u"Alpha", u"mid"}) {
        auto e = rtl::Create<TProbeEncoder>();
        e->Name = name;
        manager.Add(std::move(e));
    }
    ASSERT_EQ(manager.Count(), 3);
    EXPECT_EQ(manager.GetItem(0)->GetName(), u"Alpha");
    EXPECT_EQ(manager.GetItem(2)->GetName(), u"zeta");
    EXPECT_EQ(manager.FindByName(u"MID"), manager.GetItem(1));
    EXPECT_EQ(manager.FindByName(u"none"), nullptr);
}

TEST(EncoderSettings, WaveOverridesLoadSaveAndDescribe) {
    const fs::path dir = zolv::testing::MakeTempDir("encini");
    TVUXIniFile ini(U(dir / "s.ini"));
    TJEBCustomWaveEncoderSettings s;
    // With no keys in the file the three flags stay off, and the description says that the
    // source's values are used.
    s.ConfigLoad(&ini, u"Encoders.X");
    EXPECT_FALSE(s.SampleRateSet || s.SampleFormatSet || s.ChannelsSet);
    EXPECT_EQ(s.GetParamsInfo(), u"<As Source>");

    // A key's presence is what switches its override on; there is no separate flag in the file.
    ini.WriteInteger(u"Encoders.X", u"SampleRate", 48000);
    ini.WriteInteger(u"Encoders.X", u"SampleFormat", Integer(sf24));
    ini.WriteInteger(u"Encoders.X", u"Channels", 1);
    s.ConfigLoad(&ini, u"Encoders.X");
    EXPECT_EQ(s.GetParamsInfo(), u"48000 Hz / " + SampleFormatToString(sf24) + u" / Mono");

    // Saving with the flags off has to delete the keys written above. Left in place, they would
    // switch the overrides on again at the next load.
    s.SampleRateSet = s.SampleFormatSet = s.ChannelsSet = false;
    s.ConfigSave(&ini, u"Encoders.X");
    for (const char16_t* key : {u"SampleRate", u"SampleFormat", u"Channels"})
        EXPECT_FALSE(ini.ExistsKey(u"Encoders.X", key)) << rtl::Utf16ToUtf8(key);
}

TEST(WaveEncoder, FormatListFollowsTheOverrides) {
    TJEBCustomEncoder* wave = Wave();
    ASSERT_NE(wave, nullptr);
    // Without overrides the list has 13 * 6 * 2 = 156 formats. Fixing the sample format takes out
    // the factor of 6 and leaves 26.
    EXPECT_EQ(wave->GetFormats().Count(), 13 * 6 * 2);
    auto* s = static_cast<TJEBCustomWaveEncoderSettings*>(wave->GetSettings());
    s->SampleFormatSet = true;
    s->SampleFormat = sf32Float;
    // The list is rebuilt after the setting changes, so that it reflects the override.
    wave->PopulateFormatList();
    EXPECT_EQ(wave->GetFormats().Count(), 13 * 2);
    for (Integer i = 0; i < wave->GetFormats().Count(); ++i)
        EXPECT_EQ(wave->GetFormats()[i].SampleFormat, sf32Float);
    // Put back because the encoder is shared; the list is rebuilt again to match.
    s->SampleFormatSet = false;
    wave->PopulateFormatList();
}

// By default the album art reaches the stream and the cue sheet does not. With ttoCueSheet as the
// single option it is the other way round.
TEST(EncodingController, StreamsGetTheTransferredTags) {
    const fs::path dir = zolv::testing::MakeTempDir("enctags");
    auto encoder = rtl::Create<TProbeEncoder>();
    auto info = SampleInfo(true);
    const auto format = TJEBStreamFormat::Create(sf16, 2, 44100);
    {
        TJEBEncodingController c(U(dir / "a.probe"), encoder.get());
        Cardinal size = 0;
        c.Initialize(info.get(), format, size);
        EXPECT_EQ(size, 1000u);
        EXPECT_TRUE(encoder->LastCueSheet.empty());
        EXPECT_TRUE(encoder->LastHadArt);
    }
    {
        TJEBEncodingController c(U(dir / "b.probe"), encoder.get());
        // Set before Initialize, since that call creates the stream and so settles which tags it
        // gets.
        c.TagsTransferOptions = {ttoCueSheet};
        Cardinal size = 0;
        c.Initialize(info.get(), format, size);
        EXPECT_EQ(encoder->LastCueSheet, u"REM not for the tags");
        EXPECT_FALSE(encoder->LastHadArt);
    }
}

// The two limits are 2^44 - 65535 and 2^32. A folder that does not exist gets the smaller one, so
// an unknown volume is treated cautiously.
TEST(EncodingController, VolumeLimitByFileSystemType) {
    // The test folders are never on a FAT volume.
    EXPECT_EQ(EncoderMaxFileSizeOf(U(zolv::testing::MakeTempDir("encvol") / "x.wav")), 17592185978881LL);
    EXPECT_EQ(EncoderMaxFileSizeOf(u"/no/such/folder/x.wav"), 4294967296LL);
}

// A WAVE job with two tracks, split by a small volume limit into parts, each a valid file; the
// cue sheet names the parts; cancelling removes everything.
TEST(EncodingController, SplitsIntoPartsWithCueSheetAndCancelRemovesThem) {
    ZOLV_REQUIRE_TOOL("sox");
    ZOLV_REQUIRE_TOOL("soxi");
    const fs::path dir = zolv::testing::MakeTempDir("encsplit");
    const std::string pcm = SoxPcm(dir, 44100, 2, "signed-integer", 16, 2.0);
    ASSERT_EQ(pcm.size(), 44100u * 4 * 2);
    const auto format = TJEBStreamFormat::Create(sf16, 2, 44100);
    auto info = SampleInfo(false);
    // The controller keeps this much in reserve below the volume's limit: 262,140 + 4,194,304 =
    // 4,456,444 bytes. Adding it to the override cancels the reserve and leaves the part size
    // wanted.
    const Int64 margin = 4 * 65535 + 4194304;

    for (bool cancel : {false, true}) {
        const fs::path target = dir / (cancel ? "cancel.wav" : "job.wav");
        TJEBEncodingController c(U(target), Wave());
        c.WriteCueSheet = true;
        // The part limit becomes 200,000 bytes.
        c.FileSystemLimitOverride = margin + 200000;
        Cardinal block = 0;
        c.Initialize(info.get(), format, block);
        ASSERT_EQ(block, 65535u);
        // A stereo 16-bit frame has 4 bytes and 65535 is no multiple of that, so the block shrinks
        // to 65532 and writes end on whole frames.
        block -= block % 4;
        const std::size_t half = pcm.size() / 2;
        for (int track = 0; track < 2; ++track) {
            auto ti = SampleInfo(false);
            ti->SetTitle(track == 0 ? u"First" : u"Second");
            // Called before the track's data, so that the cue sheet can place its start at the
            // current position.
            c.TrackBegin(ti.get());
            // The first track is short, so both start in the first part.
            const std::size_t from = track == 0 ? 0 : 40000, to = track == 0 ? 40000 : pcm.size();
            // The last block is cut to what is left. The second track has 312,800 bytes: four
            // blocks of 65,532 and one of 50,672. The first fits in a single write of 40,000.
            for (std::size_t at = from; at < to; at += block)
                ASSERT_TRUE(c.WriteData(pcm.data() + at, Integer(std::min<std::size_t>(block, to - at))));
        }
        (void)half;
        if (cancel) {
            // By now the data has passed the part limit, so there is more than one file to remove.
            // The files of the first pass are still in the folder, which is why names are checked
            // and not that the folder is empty.
            c.Cancel();
            for (const auto& e : fs::directory_iterator(dir))
                EXPECT_EQ(e.path().string().find("cancel"), std::string::npos) << e.path();
            continue;
        }
        // The list is read after Finish: the parts in order, then the cue sheet.
        c.Finish();
        const auto files = c.GetFiles();
        // 352,800 bytes of PCM in parts of about 200,000 bytes, plus the sheet.
        ASSERT_EQ(files.size(), 3u);
        EXPECT_EQ(files[0], U(target));
        EXPECT_EQ(files[1], U(dir / "job Part2.wav"));
        EXPECT_EQ(files[2], U(dir / "job.cue"));
        // soxi counts samples per channel, so the parts together must give 352,800 / 4 = 88,200.
        long total = 0;
        for (int i = 0; i < 2; ++i) {
            const std::string samples = ToolOutput({"soxi", "-s", rtl::Utf16ToUtf8(files[i])});
            total += std::stol(samples);
        }
        EXPECT_EQ(total, 88200);
        // Equal counts could still hide a frame lost at the cut and another repeated; comparing
        // the joined samples rules that out.
        std::string joined;
        for (int i = 0; i < 2; ++i)
            joined += SoxDecode(rtl::Utf16ToUtf8(files[i]), "signed-integer", 16);
        EXPECT_TRUE(joined == pcm);

        const std::string cue = zolv::testing::ReadFileBytes(dir / "job.cue");
        EXPECT_NE(cue.find("FILE \"job.wav\" WAVE"), std::string::npos) << cue;
        EXPECT_NE(cue.find("FILE \"job Part2.wav\" WAVE"), std::string::npos) << cue;
        std::size_t tracks = 0;
        for (std::size_t p = cue.find("TRACK"); p != std::string::npos; p = cue.find("TRACK", p + 1))
            ++tracks;
        // Two tracks give three entries, because the second one runs across the cut and is listed
        // again under the second part.
        EXPECT_EQ(tracks, 3u) << cue;
        // The running track starts the second part at its beginning.
        const std::size_t part2 = cue.find("job Part2.wav");
        EXPECT_NE(cue.find("INDEX 01 00:00:00", part2), std::string::npos) << cue;
    }
}

TEST(EncodingController, FailedWriteReportsFalseAndCancelDeletes) {
    const fs::path dir = zolv::testing::MakeTempDir("encfail");
    auto encoder = rtl::Create<TProbeEncoder>();
    TJEBEncodingController c(U(dir / "x.probe"), encoder.get());
    Cardinal size = 0;
    // A job without tags is allowed: the info may be null.
    c.Initialize(nullptr, TJEBStreamFormat::Create(sf16, 2, 44100), size);
    EXPECT_TRUE(c.GetInitialized());
    const char block[4] = {};
    EXPECT_TRUE(c.WriteData(block, 4));
    // Four bytes are one stereo 16-bit frame, which lasts 1/44100 of a second.
    EXPECT_NEAR(c.GetInputSeconds(), 1.0 / 44100, 1e-9);
    c.Cancel();
    EXPECT_FALSE(c.GetInitialized());
    // After Cancel a write is refused with false, and no files are listed any more.
    EXPECT_FALSE(c.WriteData(block, 4));
    EXPECT_TRUE(c.GetFiles().empty());
}

// Radio capture's pattern: one thread feeds (with splits), another reads the progress.
TEST(EncodingController, ProgressReadsWhileAnotherThreadWritesAndSplits) {
    const fs::path dir = zolv::testing::MakeTempDir("encthreads");
    TJEBEncodingController c(U(dir / "t.wav"), Wave());
    // The same reserve as in the splitting test, plus 50,000 bytes for each part.
    c.FileSystemLimitOverride = 4 * 65535 + 4194304 + 50000;
    Cardinal block = 0;
    c.Initialize(nullptr, TJEBStreamFormat::Create(sf16, 2, 44100), block);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            // The reader can catch the controller in the middle of a write or a split, so it asks
            // just for what must hold at any moment: no negative progress.
            EXPECT_GE(c.GetInputSeconds(), 0.0);
            EXPECT_GE(c.GetOutputBytes(), 0);
            std::this_thread::yield();
        }
    });
    const std::string pcm(4000, '\x01');
    // With 4,000 bytes a write, the limit is reached about every 12 or 13 writes, so the reader
    // meets several splits.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(c.WriteData(pcm.data(), Integer(pcm.size())));
    done = true;
    reader.join();
    c.Finish();
    // 400,000 bytes in parts of about 50,000.
    EXPECT_GE(c.GetFiles().size(), 7u);
}
