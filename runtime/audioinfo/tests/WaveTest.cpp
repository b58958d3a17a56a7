/*
 * Tests WAVE files in both directions. Parse feeds hand-built RIFF bytes to WaveReadFormat and
 * keeps the stream data and the text record for checking. The writing tests let TNUQWaveOutStream
 * make real files, whose headers are then read byte by byte and, where sox and ffprobe are
 * installed, by those tools too. The sizes in a header are expected to be right once the stream is
 * gone, so these tests put it in an inner scope and open the file only after that scope ends.
 */
#include "runtime/audioinfo/NUQ.FileFormats.WAV.h"
#include "runtime/audioinfo/QEK.FileFormats.WAV.h"

#include "platform/rtl/SysUtils.h"

#include "ContainersTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace tagtest;

namespace {

struct TParsed {
    bool Ok;
    TNUQStreamInfo Info;
    TNUQFileInfo Record;
};

// The byte stream ends with this call, so the results checked later cannot depend on it.
std::unique_ptr<TParsed> Parse(const std::string& bytes) {
    auto p = std::make_unique<TParsed>();
    TBytesStream s(Bytes(bytes));
    p->Ok = WaveReadFormat(&s, p->Info, &p->Record);
    return p;
}

// Stereo at 44100 Hz and 16 bits is 176400 bytes a second; the expected durations follow from
// that.
const std::string kPcm = WaveFmt(1, 2, 44100, 16);

} // namespace

TEST(Wave, InfoTextsAndTheDataChunkAreFoundPastOddChunks) {
    // Odd INFO items and an odd unknown chunk without their pad bytes, and a chunk ID with a
    // character no ID has: each time the walk finds the next known ID again.
    const std::string info = "INFO"s + Chunk("INAM", "Odd") + Chunk("IART", "Artist\0"s) +
                             Chunk("IPRD", "Alb") + Chunk("ITRK", "7\0"s) + Chunk("IGNR", "  Rock \0"s);
    // The data chunk comes last, behind all the irregular ones, so a walk that lost its place
    // would find no audio at all.
    const std::string file =
        Riff("WAVE", kPcm + Chunk("LIST", info) + Chunk("junk", "abc") + Chunk("#bad", "1234") +
                         Chunk("data", std::string(176400, '\0')));
    auto p = Parse(file);
    ASSERT_TRUE(p->Ok);
    // With three bytes and no pad byte, this item puts the next ID at an odd offset. The artist
    // after it is found only if the walk does not insist on even positions.
    EXPECT_EQ(U8(p->Record.GetTitle()), "Odd");
    EXPECT_EQ(U8(p->Record.GetArtist()), "Artist");
    EXPECT_EQ(U8(p->Record.GetAlbum()), "Alb");
    EXPECT_EQ(U8(p->Record.GetTrack()), "7");
    // Blanks on both sides and the closing zero are stripped from "  Rock \0".
    EXPECT_EQ(U8(p->Record.GetGenre()), "Rock");
    EXPECT_EQ(p->Info.Duration, 1000u);
    // 176400 * 8 / 1000 is 1411.2, cut to a whole number of kbit/s.
    EXPECT_EQ(p->Info.Bitrate, 1411u);
    EXPECT_EQ(p->Info.StreamSize, 176400);
    EXPECT_EQ(U8(p->Info.Codec), "WAVE (PCM)");
}

TEST(Wave, DataSizesBeyondTheFileTakeWhatIsThere) {
    // The first is the largest value the size field can hold, the second is merely larger than the
    // 88200 bytes present. Both must lead to the same result.
    for (const Cardinal size : {0xFFFFFFFFu, 1000000u}) {
        std::string data = Chunk("data", std::string(88200, '\0'));
        // Overwrites the size that follows the four-byte chunk ID, lowest byte first.
        data.replace(4, 4, std::string{char(size), char(size >> 8), char(size >> 16), char(size >> 24)});
        auto p = Parse(Riff("WAVE", kPcm + data));
        ASSERT_TRUE(p->Ok) << size;
        EXPECT_EQ(p->Info.StreamSize, 88200) << size;
        // 88200 of 176400 bytes a second is half a second, so the duration follows the bytes found
        // and not the size claimed.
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
    // The extension has its own size of 22, the valid bits, the channel mask and a 16-byte
    // sub-format. That sub-format, not the tag 0xFFFE, is what must make the codec come out as
    // float.
    std::string ext;
    QEKPutLE16(ext, 22);
    QEKPutLE16(ext, 24);
    QEKPutLE32(ext, 3);
    ext += "\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71"s;
    // Drops the old chunk's ID and size and wraps the body again, so that the new size includes
    // the 24 bytes added.
    extensible = Chunk("fmt ", extensible.substr(8) + ext);
    // An unknown format tag is still read and only gets a general name, and a compressed format
    // with 0 bits per sample is no error.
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

// In turn: no format chunk, no data chunk, a RIFF file of another kind, and one that ends after
// its first four bytes. The plain reader and the tag container must both refuse each of them.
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
        // The stream only writes; reading from it gives 0 bytes and does not fail.
        EXPECT_EQ(out.Read(&b, 1), 0);
    }
    const std::string bytes = zolv::testing::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 1044u);
    TQEKByteView v(bytes);
    Cardinal riff = 0, rate = 0, byteRate = 0, align = 0, data = 0;
    // In the 44-byte header the RIFF size is at 4, the sample rate at 24 with byte rate and block
    // align right behind it, and the data size at 40.
    v.Seek(4);
    v.LE32(riff);
    v.Seek(24);
    v.LE32(rate);
    v.LE32(byteRate);
    v.LE16(align);
    v.Seek(40);
    v.LE32(data);
    // The RIFF size leaves out its own ID and size field: 1044 - 8.
    EXPECT_EQ(riff, 1036u);
    EXPECT_EQ(data, 1000u);
    EXPECT_EQ(rate, 22050u);
    // 22050 frames of 2 channels with 2 bytes each; one such frame is the block align of 4.
    EXPECT_EQ(byteRate, 88200u);
    EXPECT_EQ(align, 4u);
    EXPECT_EQ(bytes.substr(0, 4) + bytes.substr(8, 8) + bytes.substr(36, 4), "RIFFWAVEfmt data");

    // Nothing is written or patched when the file cannot be made.
    TNUQWaveOutStream none(u"/nonexistent-folder/x.wav", 44100, 16, 2);
    EXPECT_FALSE(none.GetIsValid());
}

namespace {

// One sample of a sine in the file's sample format, little-endian.
void PutSample(std::string& out, double x, Word bits, Word tag) {
    if (tag == 3) {
        const float f = float(x);
        out.append(reinterpret_cast<const char*>(&f), 4);
        return;
    }
    // Full scale is the largest positive value: at 16 bits 0.5 * 32767 is 16383.5, rounded to
    // 16384 and stored as 00 40. The shift is done in 64 bits because 1 << 31 would not fit a
    // 32-bit int.
    const Int64 v = std::llround(x * double((Int64(1) << (bits - 1)) - 1));
    for (Word b = 0; b < bits; b += 8)
        out.push_back(char((v >> b) & 0xFF));
}

// What sh -c prints, stderr included.
std::string Say(const std::string& command) {
    std::string out;
    // A command that fails also fails the test, with its output in the message.
    EXPECT_EQ(zolv::testing::RunTool({"sh", "-c", command + " 2>&1"}, &out), 0) << command << "\n" << out;
    return out;
}

} // namespace

// sox and ffprobe read the files we write without a word of warning, as the sample format they
// hold: 24-bit and 32-bit PCM and more than two channels in WAVE_FORMAT_EXTENSIBLE, float in
// format 3 with its extension size and a "fact" chunk.
TEST(Wave, OutStreamFilesReadWithoutWarnings) {
    ZOLV_REQUIRE_TOOL("sox");
    ZOLV_REQUIRE_TOOL("ffprobe");
    // "tag" is what the stream is asked for and "writtenTag" what must stand in the file. The mono
    // 32-bit case shows that the depth alone is enough to call for the extensible form, and the
    // six-channel 16-bit case that the channel count is.
    const struct {
        const char* name;
        Word bits, channels, tag, writtenTag;
        const char* soxEncoding;
        const char* codec;
    } cases[] = {
        {"s24", 24, 2, 1, 0xFFFE, "24-bit Signed Integer PCM", "pcm_s24le"},
        {"f32", 32, 2, 3, 3, "32-bit Floating Point PCM", "pcm_f32le"},
        {"s32", 32, 1, 1, 0xFFFE, "32-bit Signed Integer PCM", "pcm_s32le"},
        {"s16x6", 16, 6, 1, 0xFFFE, "16-bit Signed Integer PCM", "pcm_s16le"},
        {"f32x6", 32, 6, 3, 0xFFFE, "32-bit Floating Point PCM", "pcm_f32le"},
    };
    const auto dir = zolv::testing::MakeTempDir("wave");
    // A tenth of a second at 44100 Hz, which ffprobe must report as 0.100000.
    constexpr int kFrames = 4410;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / (std::string(c.name) + ".wav");
        std::string samples;
        std::vector<float> expected;
        for (int i = 0; i < kFrames; ++i)
            for (Word ch = 0; ch < c.channels; ++ch) {
                // One period is 100 frames. Each channel is shifted by its index in radians, so
                // swapped or repeated channels would show up in the comparison, and half amplitude
                // stays clear of clipping.
                const double x = 0.5 * std::sin(2 * M_PI * 441 * i / 44100.0 + ch);
                PutSample(samples, x, c.bits, c.tag);
                expected.push_back(float(x));
            }
        {
            TNUQWaveOutStream out(rtl::Utf8ToUtf16(path.string()), 44100, c.bits, c.channels, c.tag);
            ASSERT_TRUE(out.GetIsValid());
            out.WriteBuffer(samples.data(), Int64(samples.size()));
        }
        const std::string bytes = zolv::testing::ReadFileBytes(path);
        ASSERT_GE(bytes.size(), 44u);
        // The format tag follows 12 bytes of RIFF header and 8 bytes of chunk header.
        EXPECT_EQ(Word(Byte(bytes[20]) | Byte(bytes[21]) << 8), c.writtenTag);
        // A float file's RIFF counts a fact chunk; every size matches the file.
        EXPECT_EQ(
            Cardinal(Byte(bytes[4]) | Byte(bytes[5]) << 8 | Byte(bytes[6]) << 16 | Byte(bytes[7]) << 24),
            bytes.size() - 8);
        if (c.tag == 3 || c.writtenTag == 0xFFFE) {
            EXPECT_NE(bytes.find("fact"), std::string::npos);
        }

        // sox has its own quirk for EXTENSIBLE float; everything else it reads silently.
        const std::string sox = Say("sox -V3 '" + path.string() + "' -n");
        if (!(c.tag == 3 && c.channels > 2)) {
            EXPECT_EQ(sox.find("WARN"), std::string::npos) << sox;
        }
        EXPECT_EQ(sox.find("FAIL"), std::string::npos) << sox;
        EXPECT_NE(sox.find(std::string("Sample Encoding: ") + c.soxEncoding), std::string::npos) << sox;
        const std::string probe =
            Say("ffprobe -v warning -show_entries stream=codec_name,channels,sample_rate "
                "-show_entries format=duration -of default=nw=1 '" +
                path.string() + "'");
        // Warnings go to the same output, so the exact match also proves that ffprobe had nothing
        // to say.
        EXPECT_EQ(probe, std::string("codec_name=") + c.codec + "\nsample_rate=44100\nchannels=" +
                             std::to_string(c.channels) + "\nduration=0.100000\n");

        // The samples read back as written.
        std::string raw;
        ASSERT_EQ(zolv::testing::RunTool({"sox", "-V1", path.string(), "-t", "f32", "-"}, &raw), 0);
        ASSERT_EQ(raw.size(), expected.size() * 4);
        // Samples are interleaved, and a step of 97 has no factor in common with 2 or 6, so the
        // check reaches every channel in turn.
        for (std::size_t i = 0; i < expected.size(); i += 97) {
            float v;
            std::memcpy(&v, raw.data() + i * 4, 4);
            // A 16-bit step is about 0.00003, so the tolerance covers rounding and the difference
            // between scaling by 32767 and 32768.
            ASSERT_NEAR(v, expected[i], 1e-4) << "sample " << i;
        }
    }
}

// The RIFF sizes are 32-bit: the stream takes data up to what they can hold and refuses the
// write that would go past it, whoever writes (a sparse file stands in for 4 GiB of samples).
TEST(Wave, OutStreamRefusesDataPastTheThirtyTwoBitSizes) {
    const auto path = zolv::testing::MakeTempDir("wave") / "big.wav";
    Int64 max = 0;
    {
        TNUQWaveOutStream out(rtl::Utf8ToUtf16(path.string()), 44100, 16, 2);
        ASSERT_TRUE(out.GetIsValid());
        max = out.MaxDataBytes();
        // The RIFF size also counts 36 bytes of header, and one byte is kept free, so the limit is
        // 4294967295 - 37 = 4294967258.
        EXPECT_EQ(max, Int64(0xFFFFFFFFu) - 36 - 1);
        const char block[4] = {1, 2, 3, 4};
        // Seeks to four bytes before the limit, so the first write ends exactly on it. That is
        // still allowed and does not set the flag; only the refused write does.
        out.Seek(44 + max - 4, soBeginning);
        EXPECT_EQ(out.Write(block, 4), 4);
        EXPECT_FALSE(out.GetLimitReached());
        // The block is refused as a whole, with nothing written in part. Write reports this by
        // returning 0, WriteBuffer by throwing.
        EXPECT_EQ(out.Write(block, 4), 0);
        EXPECT_TRUE(out.GetLimitReached());
        EXPECT_THROW(out.WriteBuffer(block, 4), EWriteError);
    }
    // Reads just the header, as the file is nominally almost 4 GiB long.
    std::ifstream in(path, std::ios::binary);
    char h[44];
    ASSERT_TRUE(in.read(h, 44));
    const auto le32 = [&](int at) {
        return Cardinal(Byte(h[at])) | Cardinal(Byte(h[at + 1])) << 8 | Cardinal(Byte(h[at + 2])) << 16 |
               Cardinal(Byte(h[at + 3])) << 24;
    };
    // The refused writes must not have been counted in either size.
    EXPECT_EQ(le32(40), Cardinal(max));
    EXPECT_EQ(le32(4), Cardinal(max + 36));
    in.close();
    std::filesystem::remove(path);
}
