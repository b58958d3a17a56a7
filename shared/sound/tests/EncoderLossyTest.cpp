// MP3 and Ogg Vorbis files checked by tools no one here wrote: mediainfo and ffprobe for the
// stream, id3v2 and mp3val for the MP3 tags and frames, ogginfo and vorbiscomment for Vorbis.
#include "platform/lame/lame_enc.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/sound/JEB.Encoders.MP3.h"
#include "shared/sound/JEB.Encoders.Vorbis.h"
#include "shared/sound/tests/DecoderTestSupport.h"
#include "shared/sound/tests/EncoderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace enctest;
namespace fs = std::filesystem;

namespace {

// The first "Name : value" line of mediainfo's full report with that name; empty when none.
std::string MediaInfoField(const std::string& report, const std::string& name) {
    // Reads the report line by line and cuts at the first " : ", so section headings are skipped
    // and a value that contains a bare colon stays whole. The first match wins because the full
    // report repeats a name with differently worded values.
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        // Names are padded with spaces to line up. For a name of spaces alone the search gives
        // npos, npos + 1 is 0, and the key is emptied.
        key.erase(key.find_last_not_of(' ') + 1);
        // The whole name must match, so "Mode" does not pick up "Bit rate mode". Adding 3 steps
        // over the separator: "Bit rate mode   : CBR" yields "CBR".
        if (key == name) return line.substr(colon + 3);
    }
    return {};
}

// Sets the program path before registering, and gives null when registration fails, which callers
// must assert on. The path is global and stays set afterwards.
TJEBCustomEncoder* Mp3() {
    ConfigSetProgramPath(U(ZOLV_DIST_DIR));
    return MP3EncoderRegister() ? EncoderManager()->FindByName(u"MP3") : nullptr;
}
} // namespace

TEST(MP3Encoder, ConfigurationRecordAndTexts) {
    TJEBMP3EncoderSettings s;
    s.BitrateMode = lbmCBR;
    s.Bitrate = 320;
    auto bytes = MP3BuildConfig(s, 44100);
    // This has to stop the test on failure, because the copy below reads sizeof(c) bytes from the
    // buffer.
    ASSERT_EQ(bytes.size(), 331u);
    BE_CONFIG_LHV1 c;
    // Copying into a real struct avoids reading the fields through a cast pointer into a byte
    // buffer.
    std::memcpy(&c, bytes.data(), sizeof(c));
    EXPECT_EQ(c.dwConfig, 256u);
    EXPECT_EQ(c.dwStructSize, 331u);
    EXPECT_EQ(c.dwSampleRate, 44100u);
    // Plain stereo, never dual channel.
    EXPECT_EQ(c.nMode, BE_MP3_MODE_STEREO);
    // The preset follows the bitrate mode: 12 for constant bitrate here, 11 for average bitrate
    // further down.
    EXPECT_EQ(c.nPreset, 12);
    EXPECT_EQ(c.dwBitrate, 320u);
    EXPECT_EQ(c.bWriteVBRHeader, 0);
    EXPECT_EQ(s.GetParamsInfo(), u"Stereo / CBR / 320 kbps");

    // The bitrate of 320 is still set from the step above, yet the text must now come from the
    // quality, 2 giving about 170-210 kbps.
    s.BitrateMode = lbmVBR;
    s.Quality = 2;
    // The temporary buffer lives until the end of this full statement, so its data is still valid
    // while it is copied.
    std::memcpy(&c, MP3BuildConfig(s, 48000).data(), sizeof(c));
    EXPECT_NE(c.bEnableVBR, 0);
    EXPECT_EQ(c.nVBRQuality, 2);
    EXPECT_EQ(c.nVbrMethod, 1);
    EXPECT_NE(c.bWriteVBRHeader, 0);
    EXPECT_EQ(s.GetParamsInfo(), u"Stereo / VBR / ~ 170-210 kbps");

    s.BitrateMode = lbmABR;
    s.Bitrate = 160;
    s.ChannelsMode = lcmJointStereo;
    std::memcpy(&c, MP3BuildConfig(s, 32000).data(), sizeof(c));
    EXPECT_EQ(c.nPreset, 11);
    // This field is in bits per second, so 160 becomes 160000, whereas the constant bitrate field
    // above took its 320 unscaled.
    EXPECT_EQ(c.dwVbrAbr_bps, 160000u);
    EXPECT_EQ(c.nMode, BE_MP3_MODE_JSTEREO);
}

// Encodes one three-second source in constant, variable and average bitrate mode through the
// shared encoder. Different tools then judge the frames, the header frame and the tags at both
// ends of each file.
TEST(MP3Encoder, FilesHaveTheirModeInfoFrameAndBothTags) {
    ZOLV_REQUIRE_TOOL("mediainfo");
    ZOLV_REQUIRE_TOOL("id3v2");
    ZOLV_REQUIRE_TOOL("mp3val");
    ZOLV_REQUIRE_TOOL("ffprobe");
    TJEBCustomEncoder* mp3 = Mp3();
    ASSERT_NE(mp3, nullptr);
    EXPECT_TRUE(LameIsLoaded());
    EXPECT_EQ(GetLameVersion().substr(0, 2), u"v3");
    auto* s = static_cast<TJEBMP3EncoderSettings*>(mp3->GetSettings());
    const fs::path dir = zolv::testing::MakeTempDir("encmp3");
    const std::string pcm = SoxPcm(dir, 44100, 2, "signed-integer", 16, 3.0);
    // A null infoName means the header frame is not looked for in that case. Plain stereo has an
    // empty mode because mediainfo prints no such line and MediaInfoField then returns an empty
    // string.
    struct Case {
        TLameBitrateMode bitrate;
        TLameChannelsMode channels;
        const char* mode;     // mediainfo's Mode: empty for plain stereo, "Dual mono" for dual channel
        const char* infoName; // the header frame's tag
    } cases[] = {{lbmCBR, lcmStereo, "", nullptr},
                 {lbmVBR, lcmJointStereo, "Joint stereo", "Xing"},
                 {lbmABR, lcmStereo, "", "Xing"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        s->BitrateMode = c.bitrate;
        s->ChannelsMode = c.channels;
        // Bitrate and quality are both set for every case, so none depends on what an earlier one
        // left behind.
        s->Bitrate = 192;
        s->Quality = 4;
        // The format list depends on the settings, so it is rebuilt after they change and before
        // encoding starts.
        mp3->PopulateFormatList();
        const fs::path out = dir / ("m" + std::to_string(int(c.bitrate)) + ".mp3");
        auto info = SampleInfo(true);
        ASSERT_TRUE(EncodeFile(mp3, out, TJEBStreamFormat::Create(sf16, 2, 44100), pcm, info.get()));
        const std::string mi = ToolOutput({"mediainfo", "-f", out.string()});
        EXPECT_EQ(MediaInfoField(mi, "Mode"), c.mode) << mi;
        // mediainfo knows no separate average mode here: a file with average bitrate is expected
        // to be reported as VBR.
        EXPECT_EQ(MediaInfoField(mi, "Bit rate mode"), c.bitrate == lbmCBR ? "CBR" : "VBR") << mi;
        const std::string bytes = zolv::testing::ReadFileBytes(out);
        // The header frame comes right after the ID3v2 tag, the ID3v1 tag ends the file.
        ASSERT_GT(bytes.size(), 2000u);
        EXPECT_EQ(bytes.substr(0, 3), "ID3");
        // An ID3v1 tag is a fixed block of 128 bytes that starts with "TAG". The size check above
        // keeps this subtraction from wrapping around on a tiny file.
        EXPECT_EQ(bytes.substr(bytes.size() - 128, 3), "TAG");
        if (c.infoName) {
            // The search window has to reach past the ID3v2 tag. It does with the tiny sample
            // picture, but a large cover would push the header frame beyond 8192 bytes.
            EXPECT_TRUE(Has(bytes.substr(0, 8192), c.infoName));
        }
        const std::string tags = ToolOutput({"id3v2", "-l", out.string()});
        EXPECT_TRUE(Has(tags, "id3v1 tag info")) << tags;
        EXPECT_TRUE(Has(tags, "id3v2 tag info")) << tags;
        EXPECT_TRUE(Has(tags, "Some Artist")) << tags;
        const std::string check = ToolOutput({"mp3val", out.string()});
        // ToolOutput covers the exit code, and the text is searched as well for problems that
        // mp3val reports there.
        EXPECT_FALSE(Has(check, "WARNING")) << check;
        EXPECT_FALSE(Has(check, "ERROR")) << check;
        auto probe = soundtest::Probe(out);
        EXPECT_EQ(probe["codec_name"], "mp3");
        // The tolerance allows for encoder delay and for padding to whole frames of 1152 samples,
        // about 26 ms each at 44100 Hz.
        EXPECT_NEAR(std::stod(probe["duration"]), 3.0, 0.1);
    }
    // Returns the shared encoder to constant bitrate stereo at 256 kbps for later tests.
    s->BitrateMode = lbmCBR;
    s->ChannelsMode = lcmStereo;
    s->Bitrate = 256;
}

TEST(MP3Encoder, MonoModeListsOneChannelFormats) {
    TJEBCustomEncoder* mp3 = Mp3();
    ASSERT_NE(mp3, nullptr);
    auto* s = static_cast<TJEBMP3EncoderSettings*>(mp3->GetSettings());
    s->ChannelsMode = lcmMono;
    mp3->PopulateFormatList();
    TJEBStreamFormat chosen;
    // The request is stereo, 24 bits and 96000 Hz, so a mono 16-bit answer shows that the nearest
    // format is drawn from the rebuilt list and not copied from the request.
    ASSERT_TRUE(mp3->GetFormats().GetNearest(TJEBStreamFormat::Create(sf24, 2, 96000), chosen));
    EXPECT_EQ(chosen.Channels, 1);
    EXPECT_EQ(chosen.SampleFormat, sf16);
    // The mode and the list are both put back, since the list was built for mono.
    s->ChannelsMode = lcmStereo;
    mp3->PopulateFormatList();
}

TEST(VorbisEncoder, FilesPassOgginfoWithCommentsAndPicture) {
    ZOLV_REQUIRE_TOOL("ogginfo");
    ZOLV_REQUIRE_TOOL("vorbiscomment");
    ASSERT_TRUE(VorbisEncoderRegister());
    auto* ogg = EncoderManager()->FindByName(u"OGG Vorbis");
    ASSERT_NE(ogg, nullptr);
    EXPECT_EQ(ogg->GetFormats().Count(), 7 * 5);
    EXPECT_EQ(ogg->GetSettings()->GetParamsInfo(), u"Quality: 5.0");
    const fs::path dir = zolv::testing::MakeTempDir("encogg");
    const std::string pcm = SoxPcm(dir, 44100, 2, "floating-point", 32, 2.0);
    auto info = SampleInfo(true);
    const auto format = TJEBStreamFormat::Create(sf32Float, 2, 44100);
    ASSERT_TRUE(EncodeFile(ogg, dir / "a.ogg", format, pcm, info.get()));
    // An empty input still makes a whole stream.
    ASSERT_TRUE(EncodeFile(ogg, dir / "empty.ogg", format, "", nullptr));
    std::string text;
    EXPECT_EQ(zolv::testing::RunTool({"ogginfo", (dir / "a.ogg").string()}, &text), 0) << text;
    EXPECT_FALSE(Has(text, "WARNING")) << text;
    // Without samples the last page has granule position 0, which ogginfo flags; the headers
    // and the end of the stream are there.
    text.clear();
    // The exit code is deliberately not checked for the empty file, and the report stays in text
    // for the serial number comparison below.
    zolv::testing::RunTool({"ogginfo", (dir / "empty.ogg").string()}, &text);
    EXPECT_TRUE(Has(text, "Vorbis headers parsed")) << text;
    EXPECT_TRUE(Has(text, "Logical stream 1 ended")) << text;
    const std::string comments = ToolOutput({"vorbiscomment", "-l", (dir / "a.ogg").string()});
    EXPECT_TRUE(Has(comments, "Title=T\xC3\xAFtle one")) << comments;
    // The track total has a different comment name here than in FLAC files, where it is
    // TrackTotal.
    EXPECT_TRUE(Has(comments, "TotalTracks=12")) << comments;
    // Vorbis comments hold text, so a picture travels as a base64 encoded FLAC picture block under
    // this name.
    EXPECT_TRUE(Has(comments, "METADATA_BLOCK_PICTURE=")) << comments;
    auto probe = soundtest::Probe(dir / "a.ogg");
    EXPECT_EQ(probe["codec_name"], "vorbis");
    // The limit is tighter than for MP3 because the last granule position lets a Vorbis decoder
    // trim the end to the exact sample.
    EXPECT_NEAR(std::stod(probe["duration"]), 2.0, 0.05);
    // Each file gets its own serial number.
    const std::string one = ToolOutput({"ogginfo", (dir / "a.ogg").string()});
    const std::string& two = text;
    // If a report has no "serial", find gives npos and substr throws, so two missing numbers
    // cannot pass as a comparison.
    const auto serial = [](const std::string& t) { return t.substr(t.find("serial"), 30); };
    EXPECT_NE(serial(one), serial(two));
}
