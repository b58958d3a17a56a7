// Stream properties of files made by the encoders themselves (wavpack, ffmpeg's TTA, mpcenc)
// against ffprobe and mutagen; Musepack ReplayGain computed by mpcgain and read by mutagen; ISO
// images made by xorriso.

#include "runtime/audioinfo/NUQ.FileFormats.ISO.h"
#include "runtime/audioinfo/QEK.FileFormats.MPC.h"
#include "runtime/audioinfo/QEK.FileFormats.TTA.h"
#include "runtime/audioinfo/QEK.FileFormats.WV.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"

#include "InteropSupport.h"
#include "TagsTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

using namespace tagtest;
using zolv::testing::ReadFileBytes;
using zolv::testing::RunTool;
using zolv::testing::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

using interop::AudioMd5;
using interop::RunDump;
using interop::TDump;

const std::string kEncodersHelpers = std::string(ZOLV_TEST_SOURCE_DIR) + "/helpers/";

// The entries are ffprobe stream fields separated by commas, and the tests look the values up in
// the result under the same names, such as "sample_rate".
TDump EncodersFfprobe(const fs::path& f, const std::string& entries = "duration") {
    return interop::Ffprobe(f, "stream=" + entries);
}

// The encoders are run on a three-second 440 Hz sine, 44100 Hz, stereo, 16 bits, made anew for
// each test. The volume of 0.5 matters beyond this fixture: the Musepack test expects a peak of
// 0.5, so changing it here breaks that check.
struct EncodersInterop : ::testing::Test {
    fs::path dir;
    fs::path wav;

    void SetUp() override {
        for (const char* tool : {"ffmpeg", "ffprobe", "sox"})
            ZOLV_REQUIRE_TOOL(tool);
        dir = zolv::testing::MakeTempDir("encoders");
        wav = dir / "a.wav";
        ASSERT_EQ(RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "3",
                           "sine", "440", "vol", "0.5"}),
                  0);
    }

    // A failed read is recorded with EXPECT_, because gtest's ASSERT_ macros can be used only in
    // functions returning void. The caller owns the returned tag.
    static std::unique_ptr<TQEKTag> Info(const fs::path& f) {
        std::unique_ptr<TQEKTag> info;
        EXPECT_TRUE(TagsManager()->GetInfo(rtl::Utf8ToUtf16(f.string()), info)) << f;
        return info;
    }

    // Sample rate, channels and bits per sample as ffprobe sees them, and the duration.
    static void ExpectAsFfprobe(const fs::path& f, const TNUQStreamInfo& s, bool durationToo = true) {
        TDump p = EncodersFfprobe(f, "duration,sample_rate,channels,bits_per_raw_sample");
        EXPECT_EQ(std::to_string(s.SampleRate), p["sample_rate"]) << f;
        EXPECT_EQ(std::to_string(s.Channels), p["channels"]) << f;
        // ffprobe prints N/A where the codec has no fixed sample width, as with lossy ones; there
        // is then nothing to compare our bit depth with.
        if (p["bits_per_raw_sample"] != "N/A") {
            EXPECT_EQ(std::to_string(s.BitDepth.ToInteger()), p["bits_per_raw_sample"]) << f;
        }
        // Our duration is in milliseconds and ffprobe's in seconds, so with the 0.03 s allowance a
        // three-second file may give from 2970 to 3030. A caller passes false when ffprobe's
        // figure is itself an estimate.
        if (durationToo) {
            EXPECT_NEAR(s.Duration / 1000.0, std::stod(p["duration"]), 0.03) << f;
        }
        EXPECT_GT(s.Bitrate, 0u) << f;
    }
};

TEST_F(EncodersInterop, WavPackAndTtaAgreeWithFfprobe) {
    ZOLV_REQUIRE_TOOL("wavpack");
    const fs::path lossless = dir / "a.wv";
    const fs::path hybrid = dir / "h.wv";
    ASSERT_EQ(RunTool({"wavpack", "-q", "-y", wav.string(), "-o", lossless.string()}), 0);
    // With a bitrate given and no correction file asked for, wavpack makes a hybrid file that
    // cannot restore the source exactly, hence the "Hybrid Lossy" expected below.
    ASSERT_EQ(RunTool({"wavpack", "-q", "-y", "-b256", wav.string(), "-o", hybrid.string()}), 0);
    const fs::path tta = dir / "a.tta";
    ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-i", wav.string(), tta.string()}), 0);

    auto i = Info(lossless);
    ExpectAsFfprobe(lossless, i->StreamInfo());
    EXPECT_EQ(U8(i->StreamInfo().Codec), "WavPack (Lossless)");
    i = Info(hybrid);
    ExpectAsFfprobe(hybrid, i->StreamInfo());
    EXPECT_EQ(U8(i->StreamInfo().Codec), "WavPack (Hybrid Lossy)");
    i = Info(tta);
    ExpectAsFfprobe(tta, i->StreamInfo());

    // Tags written by us are read back by ffprobe and leave the audio whole.
    const std::string md5 = AudioMd5(lossless);
    {
        // The container lives only in this block, so it is destroyed before the checksum is taken
        // again and mutagen opens the file. The cast pointer below only borrows it; c remains the
        // owner.
        std::unique_ptr<TQEKTagsContainer> c;
        ASSERT_TRUE(TagsManager()->Find(rtl::Utf8ToUtf16(lossless.string()), c));
        auto* wv = dynamic_cast<TQEKTagsContainerWavePack4*>(c.get());
        ASSERT_NE(wv, nullptr);
        wv->APEv2()->SetTitle(u"WavPack t\u00eftle");
        ASSERT_TRUE(c->SaveChanges());
    }
    EXPECT_EQ(AudioMd5(lossless), md5);
    // Asked for only here, so that the comparisons with ffprobe above have already run on a
    // machine without mutagen.
    ZOLV_REQUIRE_MUTAGEN();
    std::string out;
    // The exit status is not looked at: a script that fails prints no title, and the comparison of
    // the output then fails. The line end expected there comes from Python's print.
    RunTool({"/usr/bin/python3", "-c", "import sys, mutagen.apev2 as a; print(a.APEv2(sys.argv[1])['Title'])",
             lossless.string()},
            &out);
    EXPECT_EQ(out, "WavPack t\u00eftle\n");
}

TEST_F(EncodersInterop, MusepackAgreesWithFfprobeAndMutagen) {
    ZOLV_REQUIRE_TOOL("mpcenc");
    ZOLV_REQUIRE_TOOL("mpcgain");
    ZOLV_REQUIRE_MUTAGEN();
    const fs::path f = dir / "a.mpc";
    std::string log;
    ASSERT_EQ(RunTool({"mpcenc", "--silent", "--overwrite", wav.string(), f.string()}, &log), 0);
    // mpcgain stores the gain and peak in the file itself, so it must run before mutagen and our
    // container read the file for the first time.
    ASSERT_EQ(RunTool({"mpcgain", f.string()}, &log), 0);
    // A lambda, because the same dump is taken twice: before our edit and after it. getattr gives
    // 0 when mutagen offers no album gain, where a plain access would end the script with an
    // exception.
    const auto mutagen = [&] {
        return RunDump(
            {"/usr/bin/python3", "-c",
             "import sys, mutagen.musepack as m\n"
             "i = m.Musepack(sys.argv[1]).info\n"
             "print(f'length\\t{i.length}\\ntitle_gain\\t{i.title_gain}\\ntitle_peak\\t{i.title_peak}')\n"
             "print(f'album_gain\\t{getattr(i, \"album_gain\", 0)}')",
             f.string()});
    };
    TDump m = mutagen();
    auto c = std::make_unique<TQEKTagsContainerMusePack>();
    // The container is loaded directly and not through the manager, so nothing has reported
    // success yet and Loaded has to be checked before the properties are used.
    c->Load(rtl::Utf8ToUtf16(f.string()), nullptr);
    ASSERT_TRUE(c->Loaded);
    // ffprobe estimates a Musepack duration from the bitrate; mutagen counts the samples.
    ExpectAsFfprobe(f, c->StreamInfo, false);
    EXPECT_NEAR(c->StreamInfo.Duration / 1000.0, std::stod(m["length"]), 0.03);
    TNUQFileInfo i;
    c->GetMixedInfo(&i);
    EXPECT_NEAR(i.GetTrackGain(), std::stod(m["title_gain"]), 0.01);
    // mutagen gives the peak against 65535 (twice the 16-bit full scale); ours is the sample
    // level, so a sine at half scale peaks at 0.5.
    EXPECT_NEAR(i.GetTrackPeak(), std::stod(m["title_peak"]) * 2, 0.001);
    EXPECT_NEAR(i.GetTrackPeak(), 0.5, 0.01);

    // The album gain edited is written into the packet in place.
    const auto size = fs::file_size(f);
    c->APEv2()->SetAlbumGain(-3.25f);
    ASSERT_TRUE(c->SaveChanges());
    // The container is still alive here, so the change must have reached the disk by the time
    // SaveChanges returns.
    m = mutagen();
    EXPECT_NEAR(std::stod(m["album_gain"]), -3.25, 0.01);
    // The track peak shares the ReplayGain data with the album gain just edited; reading it again
    // shows that the edit left its neighbour alone.
    EXPECT_NEAR(std::stod(m["title_peak"]) * 2, 0.5, 0.01);
    EXPECT_GT(fs::file_size(f), size);                // the APEv2 tag was added at the end
    EXPECT_EQ(ReadFileBytes(f).substr(0, 4), "MPCK"); // and no ID3v2 tag in front
}

TEST_F(EncodersInterop, IsoImagesMadeByXorrisoGiveTheirFiles) {
    ZOLV_REQUIRE_TOOL("xorriso");
    const fs::path tree = dir / "disc";
    fs::create_directories(tree / "COVERS");
    // The length is deliberately checkable: 300000 is not a multiple of the 2048-byte sector, so
    // the file fills 146 sectors and ends 992 bytes into the next.
    const std::string audio = zolv::testing::RandomBytes(300000, 7);
    WriteFileBytes(tree / "TRACK.APE", audio);
    WriteFileBytes(tree / "TRACK.CUE", "FILE \"TRACK.APE\" WAVE\r\n");
    WriteFileBytes(tree / "COVERS" / "FRONT.JPG", std::string(5000, 'j'));
    const fs::path iso = dir / "disc.iso";
    std::string log;
    // Mapping the tree to "/" puts its contents at the root of the image, so the paths found below
    // begin with COVERS and not with disc.
    ASSERT_EQ(RunTool({"xorriso", "-abort_on", "FAILURE", "-report_about", "FAILURE", "-outdev", iso.string(),
                       "-volid", "MY_DISC", "-map", tree.string(), "/"},
                      &log),
              0);
    TNUQISOImage image(rtl::Utf8ToUtf16(iso.string()));
    EXPECT_EQ(image.BookFormat, ibfMode1);
    EXPECT_EQ(image.ImageFormat, iifOnlyData);
    EXPECT_EQ(U8(image.VolumeID), "MY_DISC");
    // Only files are counted; the COVERS directory would make it four.
    ASSERT_EQ(image.Root()->GetAbsoluteFilesCount(), 3);
    TNUQISOImageFileItem* item = nullptr;
    // The lookup takes a backslash and lower case, while the full path comes back with a slash and
    // the case stored in the image.
    ASSERT_TRUE(image.FindFile(u"covers\\front.jpg", item));
    EXPECT_EQ(U8(item->GetFullPath()), "COVERS/FRONT.JPG");
    EXPECT_EQ(item->Size, 5000);
    ASSERT_TRUE(image.FindFileByExt(u".ape", item));
    EXPECT_EQ(U8(item->Name), "TRACK.APE");
    std::unique_ptr<TStream> s;
    ASSERT_TRUE(image.CreateFileStream(item, s));
    // The buffer is ten bytes longer than the file, so a stream that ran on into the rest of the
    // last sector would return more than audio.size() and fail the check.
    std::string back(audio.size() + 10, '\0');
    EXPECT_EQ(s->Read(back.data(), Int64(back.size())), Int64(audio.size()));
    back.resize(audio.size());
    EXPECT_EQ(back, audio);
    const fs::path out = dir / "extracted.ape";
    ASSERT_TRUE(image.ExtractFile(item, rtl::Utf8ToUtf16(out.string())));
    EXPECT_EQ(ReadFileBytes(out), audio);
}

} // namespace
