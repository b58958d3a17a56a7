/*
 * Decodes generated audio through the BASS calls and compares the output with a reference decode
 * of the same file: byte for byte for lossless sources, within a small tolerance for MP3. The file
 * tests write their inputs into a temporary directory with command-line tools, open them through
 * UserFile, which counts how often it is closed, and then check format, length, data and seeks.
 * The remaining tests cover damaged input, oversized tags, handles, configuration and the error
 * code. That code is read straight after the call it belongs to, because a later call can replace
 * it.
 */
#include "platform/bass/tests/BassTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

using namespace basstest;

namespace {

// One source file and what the opened stream must report for it. `make` writes the file into the
// given directory and returns its path; `origres` is the sample depth of the source in bits, not
// of the decoded output.
struct LosslessCase {
    const char* name;
    std::function<std::filesystem::path(const std::filesystem::path&)> make;
    DWORD ctype;
    DWORD origres;
    DWORD freq;
};

std::vector<LosslessCase> LosslessCases() {
    return {
        {"wav16", [](auto& d) { return StereoWav(d, "pcm_s16le", "a.wav"); }, BASS_CTYPE_STREAM_WAV_PCM, 16,
         44100},
        {"wavfloat", [](auto& d) { return StereoWav(d, "pcm_f32le", "f.wav", 48000); },
         BASS_CTYPE_STREAM_WAV_FLOAT, 32, 48000},
        {"flac-sox24",
         [](auto& d) {
             auto p = d / "s.flac";
             // The two sines give each channel its own tone, so swapped or mixed channels would
             // change the decoded bytes.
             Make({"sox", "-n", "-r", "96000", "-c", "2", "-b", "24", p.string(), "synth", "1.3", "sine",
                   "300", "sine", "517"});
             return p;
         },
         BASS_CTYPE_STREAM_FLAC, 24, 96000},
        {"flac-tool16",
         [](auto& d) {
             auto w = StereoWav(d, "pcm_s16le", "src.wav");
             auto p = d / "t.flac";
             Make({"flac", "-s", "-f", "-o", p.string(), w.string()});
             return p;
         },
         BASS_CTYPE_STREAM_FLAC, 16, 44100},
    };
}

} // namespace

TEST(Bass, LosslessFilesDecodeBitExactWithLengthAndExactSeeks) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ZOLV_REQUIRE_TOOL("sox");
    ZOLV_REQUIRE_TOOL("flac");
    EnsureInit();
    for (const auto& c : LosslessCases()) {
        SCOPED_TRACE(c.name);
        auto dir = zt::MakeTempDir(c.name);
        auto file = c.make(dir);
        // The reference is interleaved stereo float, 2 channels of 4 bytes, so one frame is 8
        // bytes in all the offsets below.
        const std::string ref = Reference(file);
        ASSERT_FALSE(ref.empty());
        // Prescanning may change how the file is opened but not the result: length, data and seeks
        // must be the same in both passes.
        for (DWORD extra : {DWORD{0}, DWORD{BASS_STREAM_PRESCAN}}) {
            UserFile uf;
            HSTREAM h = Open(file, BASS_SAMPLE_FLOAT | extra, uf);
            ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
            BASS_CHANNELINFO info;
            ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
            EXPECT_EQ(info.freq, c.freq);
            EXPECT_EQ(info.chans, 2u);
            EXPECT_TRUE(info.flags & BASS_SAMPLE_FLOAT);
            EXPECT_EQ(info.ctype, c.ctype);
            EXPECT_EQ(info.origres, c.origres);
            // The length is asked for before anything is decoded, so it has to come from the
            // file's headers or the scan, not from counting output.
            EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), ref.size());
            EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, ref.size()), double(ref.size() / 8) / c.freq, 1e-9);
            const std::string all = DecodeAll(h);
            ASSERT_EQ(all.size(), ref.size());
            EXPECT_TRUE(all == ref);
            EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), ref.size());

            // Backward to an odd frame, far forward, then a short hop.
            for (QWORD frame :
                 {QWORD{12345}, QWORD{1}, QWORD{c.freq + 777}, QWORD{c.freq + 1001}, QWORD{0}}) {
                // Each read below moves the stream on by 4096 / 8 = 512 frames. After the read at
                // freq + 777 it stands at freq + 1289, so the next seek, to freq + 1001, goes back
                // 288 frames.
                SCOPED_TRACE(frame);
                ASSERT_TRUE(BASS_ChannelSetPosition(h, frame * 8, BASS_POS_SCAN));
                EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), frame * 8);
                std::string got(4096, '\0');
                ASSERT_EQ(BASS_ChannelGetData(h, got.data(), 4096), 4096u);
                EXPECT_TRUE(got == ref.substr(frame * 8, 4096));
            }
            // One whole frame past the end must be refused instead of being clamped to the end.
            EXPECT_FALSE(BASS_ChannelSetPosition(h, ref.size() + 8, BASS_POS_SCAN));
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
            EXPECT_TRUE(BASS_StreamFree(h));
            // Freeing the stream closes the user file, and exactly once.
            EXPECT_EQ(uf.closes, 1);
        }
    }
}

TEST(Bass, IntegerOutputMatchesReference) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    EnsureInit();
    auto dir = zt::MakeTempDir("int");
    // A 24-bit source makes both output formats reduce the depth, while origres must still report
    // 24.
    auto file = StereoWav(dir, "pcm_s24le", "a24.wav");
    // Without a format flag BASS decodes to 16 bits, so a stereo frame is 2 * 2 = 4 bytes; with 8
    // bits it is 2 * 1 = 2.
    struct {
        DWORD flags;
        const char* fmt;
        DWORD frameBytes;
    } cases[] = {{0, "s16le", 4}, {BASS_SAMPLE_8BITS, "u8", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fmt);
        UserFile uf;
        HSTREAM h = Open(file, c.flags, uf);
        ASSERT_NE(h, 0u);
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        // The mask leaves out flags that do not concern the sample format. For the first case both
        // bits must be clear.
        EXPECT_EQ(info.flags & (BASS_SAMPLE_8BITS | BASS_SAMPLE_FLOAT), c.flags);
        EXPECT_EQ(info.origres, 24u);
        const std::string ref = Reference(file, c.fmt);
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), ref.size());
        EXPECT_TRUE(DecodeAll(h) == ref);
        // Frame 999 starts at byte 3996 in 16 bits and at byte 1998 in 8 bits. The 400 bytes read
        // there are 100 and 200 frames.
        ASSERT_TRUE(BASS_ChannelSetPosition(h, 999 * c.frameBytes, BASS_POS_SCAN));
        std::string got(400, '\0');
        ASSERT_EQ(BASS_ChannelGetData(h, got.data(), 400), 400u);
        EXPECT_TRUE(got == ref.substr(999 * c.frameBytes, 400));
        BASS_StreamFree(h);
    }
}

TEST(Bass, Mp3DecodesWithLengthAndSeeks) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ZOLV_REQUIRE_TOOL("lame");
    EnsureInit();
    auto dir = zt::MakeTempDir("mp3");
    auto wav = StereoWav(dir, "pcm_s16le", "src.wav");
    auto mp3 = dir / "a.mp3";
    Make({"lame", "--quiet", "-b", "128", wav.string(), mp3.string()});
    // MP3 is lossy, so the reference is decoded from the MP3 itself and not taken from the WAV.
    const std::string ref = Reference(mp3);
    UserFile uf;
    HSTREAM h = Open(mp3, BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN, uf);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, BASS_CTYPE_STREAM_MP3);
    // A lossy format has no sample depth of its own, which is reported as 0.
    EXPECT_EQ(info.origres, 0u);
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), ref.size());
    // The source is 1.7 s; the encoder's delay and padding are trimmed.
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, ref.size()), 1.7, 0.03);
    const std::string all = DecodeAll(h);
    ASSERT_EQ(all.size(), ref.size());
    // Two MP3 decoders may round differently, so equality is too strict here. The tolerance of
    // 1e-4 is about three steps of 16-bit audio (1 / 32768 each).
    EXPECT_LT(MaxDiff(all, ref, all.size()), 1e-4f);
    // Lands on byte 240008 and compares the next 1000 frames. MP3 frames depend on data from
    // earlier ones, so a match shows that the decoder state was rebuilt after the jump.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 30001 * 8, BASS_POS_SCAN));
    std::string got(8000, '\0');
    ASSERT_EQ(BASS_ChannelGetData(h, got.data(), 8000), 8000u);
    EXPECT_LT(MaxDiff(got, ref.substr(30001 * 8, 8000), 8000), 1e-4f);
    BASS_StreamFree(h);
}

TEST(Bass, BadFilesGiveErrorCodes) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    EnsureInit();
    auto dir = zt::MakeTempDir("bad");
    auto wav = StereoWav(dir, "pcm_s16le", "a.wav");
    auto flac = dir / "a.flac";
    Make({"ffmpeg", "-v", "quiet", "-y", "-i", wav.string(), flac.string()});
    const std::string bytes = zt::ReadFileBytes(flac);

    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::string noise(200000, '\0');
    for (char& ch : noise)
        ch = static_cast<char>(rng());
    // All of these must fail at the open. A FLAC file begins with a 4-byte marker, a 4-byte block
    // header and 34 bytes of STREAMINFO, 42 in all, so 30 bytes end inside that block.
    struct {
        const char* name;
        std::string data;
    } openFails[] = {{"empty", ""}, {"header-cut", bytes.substr(0, 30)}, {"noise", noise}};
    for (const auto& c : openFails) {
        SCOPED_TRACE(c.name);
        auto p = dir / c.name;
        zt::WriteFileBytes(p, c.data);
        for (DWORD extra : {DWORD{0}, DWORD{BASS_STREAM_PRESCAN}}) {
            UserFile uf;
            EXPECT_EQ(Open(p, BASS_SAMPLE_FLOAT | extra, uf), 0u);
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
            // A failed open closes the user file too, so the caller must not close it again.
            EXPECT_EQ(uf.closes, 1);
        }
    }

    // Cut in the middle of the audio: what is there decodes, then the stream ends.
    const std::string ref = Reference(flac);
    auto cut = dir / "cut.flac";
    zt::WriteFileBytes(cut, bytes.substr(0, bytes.size() / 2));
    UserFile uf;
    HSTREAM h = Open(cut, BASS_SAMPLE_FLOAT, uf);
    ASSERT_NE(h, 0u);
    const std::string got = DecodeAll(h);
    // Half of the file's bytes should yield well over a quarter of the audio, even though the FLAC
    // frame at the cut is lost.
    EXPECT_GT(got.size(), ref.size() / 4);
    EXPECT_LT(got.size(), ref.size());
    EXPECT_TRUE(got == ref.substr(0, got.size()));
    // DecodeAll has used up the stream, so a further read returns -1 with BASS_ERROR_ENDED and not
    // a count of 0.
    EXPECT_EQ(BASS_ChannelGetData(h, const_cast<char*>(got.data()), 8), static_cast<DWORD>(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    BASS_StreamFree(h);
}

// A file in memory that notes the largest read asked of it; its length may be unknown (0).
struct WatchedFile {
    std::string bytes;
    bool knownLength = true;
    size_t pos = 0;
    DWORD largestRead = 0;
};

TEST(Bass, Id3SizeBeyondTheFileIsNotRead) {
    EnsureInit();
    // "ID3" with the largest synchsafe size (256 MiB) in a 16-byte file.
    const std::string bytes("ID3\x04\x00\x10\x7f\x7f\x7f\x7f"
                            "abcdef",
                            16);
    // The callbacks stand in the order close, length, read, seek; `u` is the WatchedFile given to
    // the create call.
    const BASS_FILEPROCS procs = {
        [](void*) {},
        [](void* u) -> QWORD {
            auto* f = static_cast<WatchedFile*>(u);
            return f->knownLength ? f->bytes.size() : 0;
        },
        [](void* buf, DWORD n, void* u) -> DWORD {
            auto* f = static_cast<WatchedFile*>(u);
            // Notes the size asked for, not the size delivered, since a 16-byte file would hide an
            // oversized request.
            f->largestRead = std::max(f->largestRead, n);
            // A seek may leave pos beyond the end. Clamping it first keeps the unsigned
            // subtraction from wrapping: pos 100 in 16 bytes gives 16 - 16 = 0.
            const size_t take = std::min<size_t>(n, f->bytes.size() - std::min(f->pos, f->bytes.size()));
            std::memcpy(buf, f->bytes.data() + f->pos, take);
            f->pos += take;
            return static_cast<DWORD>(take);
        },
        [](QWORD off, void* u) -> BOOL {
            static_cast<WatchedFile*>(u)->pos = static_cast<size_t>(off);
            return 1;
        },
    };
    for (bool known : {true, false}) {
        SCOPED_TRACE(known ? "known length" : "unknown length");
        WatchedFile f{bytes, known};
        EXPECT_EQ(BASS_StreamCreateFileUser(STREAMFILE_NOBUFFER, BASS_STREAM_DECODE, &procs, &f), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
        // Nothing beyond the reader's own buffer is asked for (the tag's size was 1 MiB a read).
        EXPECT_LE(f.largestRead, 64u * 1024);
    }
}

TEST(Bass, HandlesConfigAndFloatProbe) {
    EnsureInit();
    // The high word holds the main version, so 0x0204 is 2.4; the shift drops the revision.
    EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u);
    char buf[8];
    EXPECT_EQ(BASS_ChannelGetData(0xDEAD, buf, 8), static_cast<DWORD>(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_StreamFree(0xDEAD));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_StreamCreateFileUser(STREAMFILE_NOBUFFER, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

    // Configuration is process-wide, so these values stay in force for tests that run later in the
    // same process.
    EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 7000));
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_NET_BUFFER), 7000u);
    EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_VERIFY, 0x2FFFD));
    EXPECT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, "BASS/2.4"));
    EXPECT_STREQ(static_cast<const char*>(BASS_GetConfigPtr(BASS_CONFIG_NET_AGENT)), "BASS/2.4");

    // The add-on table's first entry sets this thread's error.
    auto* addon = static_cast<const BASS_ADDON_FUNCTIONS*>(BASS_GetConfigPtr(BASS_CONFIG_ADDON));
    ASSERT_NE(addon, nullptr);
    addon->SetError(BASS_ERROR_CODEC);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CODEC);
    // The error code is kept per thread: a new thread starts with BASS_OK while this one still
    // holds BASS_ERROR_CODEC.
    std::thread([] { EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK); }).join();

    HSTREAM h = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(h, 0u);
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_TRUE(info.flags & BASS_SAMPLE_FLOAT);
    EXPECT_TRUE(BASS_StreamFree(h));
}
