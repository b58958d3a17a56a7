// Tracker modules: a tiny ProTracker module written here, rendered by the library and by
// openmpt123 (the same libopenmpt, driven from outside).

#include "platform/bass/tests/BassTestSupport.h"

#include <cmath>
#include <cstring>

using namespace basstest;

namespace {

// Four channels, one pattern at speed 1: three notes over a looped saw-tooth sample.
std::string TinyMod() {
    std::string m(20, '\0');
    std::memcpy(m.data(), "zolv test tune", 14);
    for (int i = 0; i < 31; ++i) {
        std::string s(30, '\0');
        if (i == 0) {
            std::memcpy(s.data(), "saw", 3);
            s[22] = 0;
            s[23] = 32; // length in words: 64 bytes
            s[24] = 0;  // finetune
            s[25] = 64; // volume
            s[26] = 0;
            s[27] = 0; // loop start
            s[28] = 0;
            s[29] = 32; // loop length in words
        }
        m += s;
    }
    m += static_cast<char>(1); // song length
    m += static_cast<char>(127);
    m += std::string(128, '\0'); // order list: pattern 0
    m += "M.K.";
    std::string pattern(64 * 4 * 4, '\0');
    auto cell = [&](int row, int channel, int period, int sample, int effect, int param) {
        char* c = pattern.data() + (row * 4 + channel) * 4;
        c[0] = static_cast<char>((sample & 0xF0) | (period >> 8));
        c[1] = static_cast<char>(period & 0xFF);
        c[2] = static_cast<char>(((sample & 0x0F) << 4) | effect);
        c[3] = static_cast<char>(param);
    };
    cell(0, 0, 214, 1, 0xF, 1); // C-3, speed 1
    cell(16, 1, 170, 1, 0, 0);  // E-3
    cell(32, 2, 143, 1, 0xC, 40);
    cell(48, 3, 107, 1, 0, 0);
    m += pattern;
    for (int i = 0; i < 64; ++i)
        m += static_cast<char>(static_cast<int8_t>(i * 4 - 128));
    return m;
}

} // namespace

TEST(BassMusic, ModuleRendersLikeOpenmpt123WithNameLengthAndSeeks) {
    ZOLV_REQUIRE_TOOL("openmpt123");
    EnsureInit();
    auto dir = zt::MakeTempDir("music");
    auto mod = dir / "tune.mod";
    zt::WriteFileBytes(mod, TinyMod());

    // openmpt123 renders float at 44.1 kHz with linear interpolation, no ramping and no
    // fade-out after the last row, as the library does for these flags.
    auto raw = dir / "tune.raw";
    Make({"openmpt123", "--quiet", "--batch", "--samplerate", "44100", "--float", "--filter", "2",
          "--ramping", "0", "--repeat", "0", "--ctl", "play.at_end=stop", "--force", "-o", raw.string(),
          mod.string()});
    const std::string ref = zt::ReadFileBytes(raw);
    ASSERT_GT(ref.size(), size_t(44100 * 8));

    HMUSIC h = BASS_MusicLoad(0, mod.c_str(), 0, 0,
                              BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MUSIC_PRESCAN, 44100);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, BASS_CTYPE_MUSIC_MOD);
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_STREQ(BASS_ChannelGetTags(h, BASS_TAG_MUSIC_NAME), "zolv test tune");
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), ref.size());
    const std::string all = DecodeAll(h);
    ASSERT_EQ(all.size(), ref.size());
    EXPECT_LT(MaxDiff(all, ref, all.size()), 1e-6f);
    for (QWORD frame : {QWORD{30001}, QWORD{777}}) {
        ASSERT_TRUE(BASS_ChannelSetPosition(h, frame * 8, BASS_POS_SCAN));
        std::string got(4000, '\0');
        ASSERT_EQ(BASS_ChannelGetData(h, got.data(), 4000), 4000u);
        EXPECT_TRUE(got == all.substr(frame * 8, 4000)) << frame;
    }
    EXPECT_FALSE(BASS_StreamFree(0xFFFF));
    EXPECT_TRUE(BASS_MusicFree(h));

    // 16-bit output of the same module, from memory.
    const std::string bytes = TinyMod();
    h = BASS_MusicLoad(1, bytes.data(), 0, static_cast<DWORD>(bytes.size()), BASS_STREAM_DECODE, 44100);
    ASSERT_NE(h, 0u);
    std::string pcm16 = DecodeAll(h);
    ASSERT_EQ(pcm16.size(), ref.size() / 2);
    int16_t s;
    float f;
    std::memcpy(&s, pcm16.data() + 20000, 2);
    std::memcpy(&f, ref.data() + 40000, 4);
    EXPECT_NEAR(s / 32768.0, f, 1.0 / 16384);
    BASS_MusicFree(h);

    const std::string junk = "not a module at all, just text";
    EXPECT_EQ(BASS_MusicLoad(1, junk.data(), 0, static_cast<DWORD>(junk.size()), BASS_STREAM_DECODE, 44100),
              0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    UserFile uf;
    HSTREAM stream = Open(mod, 0, uf); // a module is not a stream format
    EXPECT_EQ(stream, 0u);
    EXPECT_FALSE(BASS_MusicFree(stream));
}
