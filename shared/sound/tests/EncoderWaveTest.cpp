// WAVE files of every sample format, checked with ffprobe and sox.
#include "shared/sound/JEB.Encoders.WAV.h"
#include "shared/sound/tests/DecoderTestSupport.h"
#include "shared/sound/tests/EncoderTestSupport.h"

#include <gtest/gtest.h>

using namespace enctest;
namespace fs = std::filesystem;

// Each format is checked three ways: ffprobe reads the header, sox decodes the samples, and the
// file size confirms the length of the header and the padding.
TEST(WaveEncoder, IntegerAndFloatFilesReadBackExactly) {
    ZOLV_REQUIRE_TOOL("sox");
    ZOLV_REQUIRE_TOOL("ffprobe");
    // Registration comes first, since the lookup by name searches what the manager holds.
    WaveEncoderRegister();
    TJEBCustomEncoder* wave = EncoderManager()->FindByName(u"WAVE");
    const fs::path dir = zolv::testing::MakeTempDir("encwav");
    struct Case {
        TJEBSampleFormat format;
        const char* encoding;
        int bits;
        const char* codec;
        int rate, channels;
        // The sums are 12 + 24 + 8 = 44 for RIFF, "fmt " and the data header, 12 + 48 + 12 + 8 =
        // 80 with the longer "fmt " and a "fact", and 12 + 26 + 12 + 8 = 58 for float.
        std::uintmax_t header; // canonical; EXTENSIBLE with "fact"; float with its "fact"
    } cases[] = {
        {sf08, "unsigned-integer", 8, "pcm_u8", 22050, 1, 44},
        {sf16, "signed-integer", 16, "pcm_s16le", 44100, 2, 44},
        {sf24, "signed-integer", 24, "pcm_s24le", 48000, 2, 80},
        {sf32Int, "signed-integer", 32, "pcm_s32le", 96000, 1, 80},
        {sf32Float, "floating-point", 32, "pcm_f32le", 44100, 2, 58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        // Half a second of 8-bit mono at 22050 Hz is 11025 bytes, the one odd length among the
        // cases, so that file has 44 + 11025 + 1 = 11070 bytes.
        const std::string pcm = SoxPcm(dir, c.rate, c.channels, c.encoding, c.bits, 0.5);
        const fs::path out = dir / (std::string(c.codec) + ".wav");
        ASSERT_TRUE(
            EncodeFile(wave, out, TJEBStreamFormat::Create(c.format, c.channels, c.rate), pcm, nullptr));
        auto probe = soundtest::Probe(out);
        EXPECT_EQ(probe["codec_name"], c.codec);
        EXPECT_EQ(probe["sample_rate"], std::to_string(c.rate));
        EXPECT_EQ(probe["channels"], std::to_string(c.channels));
        EXPECT_TRUE(SoxDecode(out, c.encoding, c.bits) == pcm);
        // An odd data chunk is followed by its pad byte.
        EXPECT_EQ(fs::file_size(out), c.header + pcm.size() + pcm.size() % 2);
    }
}
