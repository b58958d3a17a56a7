// FLAC and WavPack files checked by the codecs' own tools: integrity, MD5, tags, pictures, and
// decoding back to the very samples that went in.
#include "shared/sound/JEB.Encoders.FLAC.h"
#include "shared/sound/JEB.Encoders.WavPack.h"
#include "shared/sound/tests/EncoderTestSupport.h"

#include <gtest/gtest.h>

using namespace enctest;
namespace fs = std::filesystem;

// Encodes generated PCM with the registered encoder at several depths, channel counts and
// compression levels. Each file is then tested by flac, listed by metaflac and decoded by sox for
// a byte comparison with the input.
TEST(FLACEncoder, FilesPassFlacAndCarryCommentsAndPicture) {
    ZOLV_REQUIRE_TOOL("flac");
    ZOLV_REQUIRE_TOOL("metaflac");
    ASSERT_TRUE(FLACEncoderRegister());
    // The cast is unchecked and relies on this name belonging to the FLAC encoder. A null result
    // stays null through it, so the assertion below still catches a missing encoder.
    auto* flac = static_cast<TJEBFLACEncoder*>(EncoderManager()->FindByName(u"flac"));
    ASSERT_NE(flac, nullptr);
    EXPECT_EQ(flac->GetFormats().Count(), 10 * 2 * 4);
    // These settings belong to the encoder held by the manager, so changes outlive this test
    // unless they are put back.
    auto* settings = static_cast<TJEBFLACEncoderSettings*>(flac->GetSettings());
    const fs::path dir = zolv::testing::MakeTempDir("encflac");
    // The cases cover both ends of FLAC's compression range, 0 and 8, two sample depths, mono and
    // stereo, and a file with and without a picture.
    struct Case {
        TJEBSampleFormat format;
        int bits, channels, compression;
        bool art;
    } cases[] = {{sf16, 16, 2, 5, true}, {sf24, 24, 2, 8, false}, {sf16, 16, 1, 0, false}};
    for (const Case& c : cases) {
        // The trace number joins depth and channels: 16 bits with 2 channels gives 162, 24 with 2
        // gives 242.
        SCOPED_TRACE(c.bits * 10 + c.channels);
        settings->Compression = c.compression;
        // 1.3 seconds at 44100 Hz is 57330 frames, not a multiple of the usual FLAC block sizes
        // 1152 and 4096, so a short last block is exercised too.
        const std::string pcm = SoxPcm(dir, 44100, c.channels, "signed-integer", c.bits, 1.3);
        // Compression is not part of the name, so a further case with the same depth and channels
        // would overwrite an earlier file.
        const fs::path out =
            dir / ("f" + std::to_string(c.bits) + "-" + std::to_string(c.channels) + ".flac");
        auto info = SampleInfo(c.art);
        ASSERT_TRUE(
            EncodeFile(flac, out, TJEBStreamFormat::Create(c.format, c.channels, 44100), pcm, info.get()));
        // flac -t decodes the whole file and compares the audio with its stored MD5. The output is
        // dropped because ToolOutput already records a non-zero exit as a failure.
        ToolOutput({"flac", "-t", "-s", out.string()});
        const std::string list = ToolOutput({"metaflac", "--list", out.string()});
        EXPECT_TRUE(Has(list, "bits-per-sample: " + std::to_string(c.bits))) << list;
        // The two escaped bytes are the UTF-8 form of ï, which shows that the UTF-16 title was
        // converted properly.
        EXPECT_TRUE(Has(list, "Title=T\xC3\xAFtle one")) << list;
        // SampleInfo sets the track as "3/12", and the encoder has to split it into these two
        // comments.
        EXPECT_TRUE(Has(list, "TrackNumber=3")) << list;
        EXPECT_TRUE(Has(list, "TrackTotal=12")) << list;
        // Empty values and the cue sheet (not transferred by default) are left out.
        EXPECT_FALSE(Has(list, "Comment=")) << list;
        EXPECT_FALSE(Has(list, "CueSheet=")) << list;
        // Comparing with the flag also proves that no picture block appears when no art was given.
        EXPECT_EQ(Has(list, "type: 6 (PICTURE)"), c.art) << list;
        if (c.art) {
            EXPECT_TRUE(Has(list, "MIME type: image/png")) << list;
        }
        // Comparing inside EXPECT_TRUE keeps a mismatch from dumping the raw audio into the log.
        EXPECT_TRUE(SoxDecode(out, "signed-integer", c.bits) == pcm);
    }
    // Puts the shared encoder's level back for tests that run later.
    settings->Compression = 5;
}

TEST(FLACEncoder, SettingsTextAndKeys) {
    // A separate settings object, so the registered encoder is left alone.
    TJEBFLACEncoderSettings s;
    s.Compression = 8;
    EXPECT_EQ(s.GetParamsInfo(), u"<As Source> / Compression: 8");
}

TEST(WavPackEncoder, LosslessFilesVerifyTheirMD5AndDecodeExactly) {
    ZOLV_REQUIRE_TOOL("wvunpack");
    ASSERT_TRUE(WavPackEncoderRegister());
    auto* wv = EncoderManager()->FindByName(u"WavPack");
    ASSERT_NE(wv, nullptr);
    auto* settings = static_cast<TJEBWavPackEncoderSettings*>(wv->GetSettings());
    const fs::path dir = zolv::testing::MakeTempDir("encwv");
    // The encoding goes with the depth because 8-bit PCM in a WAV file is unsigned while wider
    // integers are signed. The same string is used to make the source and to decode the result, or
    // the bytes could not be compared.
    struct Case {
        TJEBSampleFormat format;
        const char* encoding;
        int bits, channels, compression;
    } cases[] = {{sf16, "signed-integer", 16, 2, 1},
                 {sf24, "signed-integer", 24, 2, 3},
                 {sf08, "unsigned-integer", 8, 1, 0},
                 {sf32Int, "signed-integer", 32, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        settings->Compression = c.compression;
        const std::string pcm = SoxPcm(dir, 48000, c.channels, c.encoding, c.bits, 1.1);
        const fs::path out = dir / ("w" + std::to_string(c.bits) + ".wv");
        auto info = SampleInfo(false);
        ASSERT_TRUE(
            EncodeFile(wv, out, TJEBStreamFormat::Create(c.format, c.channels, 48000), pcm, info.get()));
        std::string verify;
        // RunTool is called directly here so that wvunpack's own report can be shown on failure.
        EXPECT_EQ(zolv::testing::RunTool({"wvunpack", "-vv", out.string()}, &verify), 0) << verify;
        const fs::path back = dir / ("w" + std::to_string(c.bits) + ".wav");
        std::string log;
        // With -m wvunpack computes the MD5 of the decoded audio and checks it against the stored
        // one for a lossless file.
        EXPECT_EQ(
            zolv::testing::RunTool({"wvunpack", "-q", "-m", "-y", out.string(), "-o", back.string()}, &log),
            0);
        // sox strips the WAV header, leaving raw samples in the source's layout.
        EXPECT_TRUE(SoxDecode(back, c.encoding, c.bits) == pcm);
        // The tags are an APEv2 tag at the end.
        const std::string tags = ToolOutput({"wvunpack", "-ss", out.string()});
        EXPECT_TRUE(Has(tags, "original md5:")) << tags;
        EXPECT_TRUE(Has(tags, "APEv2 tag items")) << tags;
        EXPECT_TRUE(Has(tags, "Some Artist")) << tags;
        // The first block carries the final sample count.
        EXPECT_TRUE(Has(tags, "duration:")) << tags;
    }
    settings->Compression = 1;
}

TEST(WavPackEncoder, HybridWithCorrectionFile) {
    ZOLV_REQUIRE_TOOL("wvunpack");
    ASSERT_TRUE(WavPackEncoderRegister());
    const fs::path dir = zolv::testing::MakeTempDir("encwvc");
    TJEBWavPackEncoderSettings s;
    s.Mode = wpmHybrid;
    s.CorrectionFile = true;
    // Bitrates are clamped on setting: 0 becomes 24 and, below, 5000 becomes 2048. At the lower
    // limit the text shows a quality of 0.00%.
    s.SetBitrate(0);
    EXPECT_EQ(s.GetBitrate(), 24);
    EXPECT_EQ(s.GetParamsInfo(), u"<As Source> / Hybrid / Quality: 0.00%");
    s.SetBitrate(5000);
    EXPECT_EQ(s.GetBitrate(), 2048);
    s.SetBitrate(128);
    const std::string pcm = SoxPcm(dir, 44100, 2, "signed-integer", 16, 1.0);
    const auto format = TJEBStreamFormat::Create(sf16, 2, 44100);
    {
        // The stream is built directly, without the controller, and its scope ends before the
        // files are examined, so its destructor has run by then.
        TJEBWavPackEncoderStream stream(U(dir / "x.wv"), format, nullptr, s);
        EXPECT_EQ(stream.ChannelMask, 3);
        // The whole flag word is compared, 0x8082008, so an extra bit fails as surely as a missing
        // one.
        EXPECT_EQ(stream.Flags, 0x2008 | 0x80000 | 0x8000000);
        ASSERT_TRUE(stream.Encode(pcm.data(), Integer(pcm.size())));
    }
    // wvunpack finds the correction file by its name beside the .wv file. Without it the decoding
    // below would be lossy and the comparison would fail.
    EXPECT_TRUE(fs::exists(dir / "x.wvc"));
    std::string verify;
    EXPECT_EQ(zolv::testing::RunTool({"wvunpack", "-vv", (dir / "x.wv").string()}, &verify), 0) << verify;
    ToolOutput({"wvunpack", "-q", "-y", (dir / "x.wv").string(), "-o", (dir / "x.wav").string()});
    // With the correction file the hybrid file decodes losslessly.
    EXPECT_TRUE(SoxDecode(dir / "x.wav", "signed-integer", 16) == pcm);

    TJEBWavPackEncoderSettings six;
    TJEBWavPackEncoderStream stream(U(dir / "six.wv"), TJEBStreamFormat::Create(sf16, 6, 44100), nullptr,
                                    six);
    EXPECT_EQ(stream.ChannelMask, 4);
}
