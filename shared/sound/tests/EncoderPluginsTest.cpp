// The encoders whose libraries come with the program or not at all: Monkey's Audio through a
// fake library (none exists on this system), WMA through the decoding library's add-on.
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/sound/JEB.Encoders.APE.h"
#include "shared/sound/JEB.Encoders.WMA.h"
#include "shared/sound/tests/DecoderTestSupport.h"
#include "shared/sound/tests/EncoderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace enctest;
namespace fs = std::filesystem;

TEST(APEEncoder, NotRegisteredWithoutItsLibrary) {
    const fs::path empty = zolv::testing::MakeTempDir("nomac");
    ConfigSetProgramPath(U(empty));
    // The test below registers it, and a repeated run comes back here.
    EncoderManager()->Remove(u"APE");
    EXPECT_FALSE(APEEncoderRegister());
    EXPECT_EQ(EncoderManager()->FindByName(u"APE"), nullptr);
}

TEST(APEEncoder, WritesThroughTheLibraryWithTheTagAsTerminatingData) {
    ConfigSetProgramPath(U(ZOLV_FAKE_MAC_ROOT));
    ASSERT_TRUE(APEEncoderRegister());
    TJEBCustomEncoder* ape = EncoderManager()->FindByName(u"APE");
    ASSERT_NE(ape, nullptr);
    EXPECT_EQ(ape->GetFormats().Count(), 13 * 2 * 2);
    auto* s = static_cast<TJEBAPEEncoderSettings*>(ape->GetSettings());
    s->Compression = 5000;
    EXPECT_EQ(s->GetParamsInfo(), u"<As Source> / Compression: Insane");
    const fs::path dir = zolv::testing::MakeTempDir("encape");
    const std::string pcm = zolv::testing::RandomBytes(40000, 3);
    auto info = SampleInfo(false);
    TJEBEncodingController c(U(dir / "a.ape"), ape);
    ASSERT_TRUE(RunJob(c, TJEBStreamFormat::Create(sf16, 2, 44100), pcm, info.get()));
    const std::string bytes = zolv::testing::ReadFileBytes(dir / "a.ape");
    ASSERT_GT(bytes.size(), 30 + pcm.size() + 32);
    EXPECT_EQ(bytes.substr(0, 4), "MAC ");
    Integer level = 0;
    std::memcpy(&level, bytes.data() + 22, 4);
    EXPECT_EQ(level, 5000);
    EXPECT_TRUE(bytes.substr(30, pcm.size()) == pcm);
    // The APEv2 tag ends the file, after the audio.
    EXPECT_EQ(bytes.substr(bytes.size() - 32, 8), "APETAGEX");
    EXPECT_NE(bytes.find("Some Artist", 30 + pcm.size()), std::string::npos);
    // More than 2 GiB of PCM would go to a second part: the stream's input limit.
    TJEBAPEEncoderStream stream(U(dir / "b.ape"), TJEBStreamFormat::Create(sf16, 2, 44100), nullptr, 2000);
    EXPECT_EQ(stream.MaxInputBytes, 2147483648LL);
    s->Compression = 2000;
}

TEST(WMAEncoder, FilesReadBackWithFfprobe) {
    ZOLV_REQUIRE_TOOL("ffprobe");
    soundtest::EnsureDecoders();
    ConfigSetProgramPath(U(ZOLV_DIST_DIR));
    ASSERT_TRUE(WMAEncoderRegister());
    TJEBCustomEncoder* wma = EncoderManager()->FindByName(u"WMA");
    ASSERT_NE(wma, nullptr);
    EXPECT_EQ(wma->GetSettings()->GetParamsInfo(), u"44100 / Stereo / CBR: 128 kbps");
    ASSERT_EQ(wma->GetFormats().Count(), 1);
    EXPECT_EQ(wma->GetFormats()[0].SampleFormat, sf32Float);
    EXPECT_FALSE(WMAEncoderGetRates(44100, 2, 0x2000).empty());
    const fs::path dir = zolv::testing::MakeTempDir("encwma");
    const std::string pcm = SoxPcm(dir, 44100, 2, "floating-point", 32, 2.0);
    auto info = SampleInfo(false);
    ASSERT_TRUE(
        EncodeFile(wma, dir / "a.wma", TJEBStreamFormat::Create(sf32Float, 2, 44100), pcm, info.get()));
    auto probe = soundtest::Probe(dir / "a.wma");
    EXPECT_EQ(probe["codec_name"], "wmav2");
    EXPECT_EQ(probe["channels"], "2");
    EXPECT_NEAR(std::stod(probe["duration"]), 2.0, 0.1);
    // The tags are written into the closed file.
    const std::string tags = ToolOutput({"ffprobe", "-v", "quiet", "-show_entries", "format_tags=artist",
                                         "-of", "csv=p=0", (dir / "a.wma").string()});
    EXPECT_EQ(tags.substr(0, 11), "Some Artist") << tags;
}
