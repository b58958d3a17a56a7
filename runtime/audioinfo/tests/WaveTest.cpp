#include "runtime/audioinfo/NUQ.FileFormats.WAV.h"
#include "runtime/audioinfo/QEK.FileFormats.WAV.h"

#include "ContainersTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

struct TParsed {
    bool Ok;
    TNUQStreamInfo Info;
    TNUQFileInfo Record;
};

std::unique_ptr<TParsed> Parse(const std::string& bytes) {
    auto p = std::make_unique<TParsed>();
    TBytesStream s(Bytes(bytes));
    p->Ok = WaveReadFormat(&s, p->Info, &p->Record);
    return p;
}

const std::string kPcm = WaveFmt(1, 2, 44100, 16);

} // namespace

TEST(Wave, InfoTextsAndTheDataChunkAreFoundPastOddChunks) {
    // Odd INFO items and an odd unknown chunk without their pad bytes, and a chunk ID with a
    // character no ID has: each time the walk finds the next known ID again.
    const std::string info = "INFO"s + Chunk("INAM", "Odd") + Chunk("IART", "Artist\0"s) +
                             Chunk("IPRD", "Alb") + Chunk("ITRK", "7\0"s) + Chunk("IGNR", "  Rock \0"s);
    const std::string file =
        Riff("WAVE", kPcm + Chunk("LIST", info) + Chunk("junk", "abc") + Chunk("#bad", "1234") +
                         Chunk("data", std::string(176400, '\0')));
    auto p = Parse(file);
    ASSERT_TRUE(p->Ok);
    EXPECT_EQ(U8(p->Record.GetTitle()), "Odd");
    EXPECT_EQ(U8(p->Record.GetArtist()), "Artist");
    EXPECT_EQ(U8(p->Record.GetAlbum()), "Alb");
    EXPECT_EQ(U8(p->Record.GetTrack()), "7");
    EXPECT_EQ(U8(p->Record.GetGenre()), "Rock");
    EXPECT_EQ(p->Info.Duration, 1000u);
    EXPECT_EQ(p->Info.Bitrate, 1411u);
    EXPECT_EQ(p->Info.StreamSize, 176400);
    EXPECT_EQ(U8(p->Info.Codec), "WAVE (PCM)");
}

TEST(Wave, DataSizesBeyondTheFileTakeWhatIsThere) {
    for (const Cardinal size : {0xFFFFFFFFu, 1000000u}) {
        std::string data = Chunk("data", std::string(88200, '\0'));
        data.replace(4, 4, std::string{char(size), char(size >> 8), char(size >> 16), char(size >> 24)});
        auto p = Parse(Riff("WAVE", kPcm + data));
        ASSERT_TRUE(p->Ok) << size;
        EXPECT_EQ(p->Info.StreamSize, 88200) << size;
        EXPECT_EQ(p->Info.Duration, 500u) << size;
    }
}

TEST(Wave, FormatsAndTheirCodecNames) {
    struct TCase {
        std::string Fmt;
        const char* Codec;
        const char* Depth;
    };
    std::string extensible = WaveFmt(0xFFFE, 2, 48000, 24);
    std::string ext;
    QEKPutLE16(ext, 22);
    QEKPutLE16(ext, 24);
    QEKPutLE32(ext, 3);
    ext += "\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71"s;
    extensible = Chunk("fmt ", extensible.substr(8) + ext);
    const TCase cases[] = {{WaveFmt(3, 1, 8000, 32), "WAVE (IEEE Float)", "32 bit float"},
                           {WaveFmt(85, 2, 44100, 0, 16000), "WAVE (MPEG Layer 3)", "0 bit"},
                           {WaveFmt(0x1234, 1, 8000, 8), "WAVE (Unknown)", "8 bit"},
                           {extensible, "WAVE (IEEE Float)", "24 bit float"}};
    for (const TCase& c : cases) {
        auto p = Parse(Riff("WAVE", c.Fmt + Chunk("data", std::string(8000, '\0'))));
        ASSERT_TRUE(p->Ok) << c.Codec;
        EXPECT_EQ(U8(p->Info.Codec), c.Codec);
        EXPECT_EQ(U8(p->Info.BitDepth.ToString()), c.Depth) << c.Codec;
    }
    EXPECT_EQ(U8(WaveFormatCodecName(8193)), "DTS2");
}

TEST(Wave, FilesWithoutFormatOrDataAreNotRead) {
    for (const std::string& file : {Riff("WAVE", Chunk("data", std::string(100, '\0'))), Riff("WAVE", kPcm),
                                    Riff("AVI ", kPcm + Chunk("data", std::string(100, '\0'))), "RIFF"s}) {
        EXPECT_FALSE(Parse(file)->Ok);
        TQEKTagsContainerWave c;
        TBytesStream s(Bytes(file));
        c.Load(&s, nullptr);
        EXPECT_FALSE(c.Loaded);
    }
}

TEST(Wave, OutStreamWritesTheHeaderAndFixesItsSizes) {
    const auto path = zolv::testing::MakeTempDir("wave") / "out.wav";
    {
        TNUQWaveOutStream out(rtl::Utf8ToUtf16(path.string()), 22050, 16, 2);
        ASSERT_TRUE(out.GetIsValid());
        const std::string samples(1000, '\x11');
        out.WriteBuffer(samples.data(), 1000);
        char b;
        EXPECT_EQ(out.Read(&b, 1), 0);
    }
    const std::string bytes = zolv::testing::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 1044u);
    TQEKByteView v(bytes);
    Cardinal riff = 0, rate = 0, byteRate = 0, align = 0, data = 0;
    v.Seek(4);
    v.LE32(riff);
    v.Seek(24);
    v.LE32(rate);
    v.LE32(byteRate);
    v.LE16(align);
    v.Seek(40);
    v.LE32(data);
    EXPECT_EQ(riff, 1036u);
    EXPECT_EQ(data, 1000u);
    EXPECT_EQ(rate, 22050u);
    EXPECT_EQ(byteRate, 88200u);
    EXPECT_EQ(align, 4u);
    EXPECT_EQ(bytes.substr(0, 4) + bytes.substr(8, 8) + bytes.substr(36, 4), "RIFFWAVEfmt data");

    // Nothing is written or patched when the file cannot be made.
    TNUQWaveOutStream none(u"/nonexistent-folder/x.wav", 44100, 16, 2);
    EXPECT_FALSE(none.GetIsValid());
}
