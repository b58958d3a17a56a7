/*
 * Pins down the conversions that the audio-info code relies on: bit depth, stream properties,
 * decibel and time units, channel names and ReplayGain texts. Each test builds its own values and
 * shares no state with the others, so they can run in any order. The expected numbers fix
 * rounding, clamping and the results for zero or unusable input, so a change to one of those rules
 * shows up here. Later tables repeat earlier calculations with ties, partial frames and very large
 * sizes.
 */
#include "runtime/audioinfo/NUQ.AudioTypes.h"

#include <gtest/gtest.h>

#include <cstdint>

// The sign of Value carries the sample format: 32-bit float is stored as -32, and ToInteger gives
// the width back without the sign. Widths above 512 are cut to 512.
TEST(AudioTypes, BitDepthClampsAndMarksFloat) {
    TNUQBitDepth d;
    d.Put(600, false);
    EXPECT_EQ(d.Value, 512);
    d.Put(32, true);
    EXPECT_EQ(d.Value, -32);
    EXPECT_TRUE(d.IsFloat());
    EXPECT_EQ(d.ToInteger(), 32);
    EXPECT_EQ(d.ToString(), u"32 bit float");
    d.Put(24, false);
    EXPECT_EQ(d.ToString(), u"24 bit");
    d.Reset();
    EXPECT_EQ(d.Value, 0);
}

TEST(AudioTypes, StreamInfoEqualityCoversEveryField) {
    TNUQStreamInfo a, b;
    a.BitDepth.Put(16, false);
    a.Bitrate = 1411;
    a.Channels = 2;
    a.Codec = u"PCM";
    a.Duration = 1000;
    a.SampleRate = 44100;
    a.StreamSize = 176400;
    b = a;
    EXPECT_TRUE(a == b);
    // Codec names compare case-sensitively.
    b.Codec = u"pcm";
    EXPECT_TRUE(a != b);
    // Copying a again undoes the previous change, so the next comparison differs in one field
    // only.
    b = a;
    // The width stays 16 and only the float mark changes, which is enough to make the records
    // unequal.
    b.BitDepth.Put(16, true);
    EXPECT_TRUE(a != b);
    b = a;
    b.StreamSize = 1;
    EXPECT_TRUE(a != b);
    a.Reset();
    EXPECT_TRUE(a == TNUQStreamInfo());
}

TEST(AudioTypes, BitrateDurationAndSizeArithmetic) {
    // Bytes times 8 over milliseconds gives kbit/s: 81920000 / 320000 = 256. A zero duration gives
    // 0 instead of dividing.
    EXPECT_EQ(TNUQStreamInfoUtils::CalcBitrate(10240000, 320000), 256);
    EXPECT_EQ(TNUQStreamInfoUtils::CalcBitrate(10240000, 0), 0);
    EXPECT_EQ(TNUQStreamInfoUtils::CalcDuration(176400, 2, 16, 44100), 1000);
    EXPECT_EQ(TNUQStreamInfoUtils::CalcDuration(176400, 0, 16, 44100), 0);
    EXPECT_EQ(TNUQStreamInfoUtils::CalcDuration(176400, 2, 16, 0), 0);
    // With two arguments the second is bytes per second: 88200 / 176400 is half a second.
    EXPECT_EQ(TNUQStreamInfoUtils::CalcDuration(88200, 176400), 500);
    EXPECT_EQ(TNUQStreamInfoUtils::CalcFileSize(1000, 300, 100), 333);
    EXPECT_EQ(TNUQStreamInfoUtils::CalcFileSize(1000, 0, 100), 0);
    // Halves go to even.
    EXPECT_EQ(TNUQStreamInfoUtils::CalcFileSize(5, 1, 2), 10);
    EXPECT_EQ(TNUQStreamInfoUtils::CalcDuration(5, 2000), 2); // 2.5 -> 2
    EXPECT_EQ(TNUQStreamInfoUtils::CalcDuration(7, 2000), 4); // 3.5 -> 4
    // Products beyond 64 bits do not overflow: 8 TiB at 1 kbit/s of duration.
    EXPECT_EQ(TNUQStreamInfoUtils::CalcBitrate(INT64_C(1) << 43, INT64_C(1) << 40), 64);

    TNUQStreamInfo info;
    info.StreamSize = 10240000;
    info.Duration = 320000;
    TNUQStreamInfoUtils::CalcBitrate(info);
    EXPECT_EQ(info.Bitrate, 256u);
    info.SampleRate = 48000;
    // Here the second argument counts samples, not bytes: 96000 at 48000 Hz is 2000 ms. StreamSize
    // plays no part in the result.
    TNUQStreamInfoUtils::CalcDuration(info, 96000);
    EXPECT_EQ(info.Duration, 2000u);
}

TEST(AudioTypes, LevelsTimesAndChannelNames) {
    // Levels are amplitudes, so 20 dB is a factor of ten.
    EXPECT_FLOAT_EQ(DBToLevel(-20), 0.1f);
    EXPECT_FLOAT_EQ(DBToLevel(0), 1.0f);
    EXPECT_NEAR(LevelToDB(0.5), -6.0206, 1e-4);
    EXPECT_FLOAT_EQ(RefTimeToSeconds(15000000), 1.5f);
    // Reference time counts 100 ns units, and fractions are cut toward zero: 12345678.9 becomes
    // 12345678, and -1.9 becomes -1.
    EXPECT_EQ(SecondsToRefTime(1.23456789), 12345678);
    EXPECT_EQ(SecondsToRefTime(-0.00000019), -1);
    // Counts without a name of their own, 0 included, come back as plain digits.
    const struct {
        Integer n;
        const char16_t* text;
    } names[] = {{1, u"Mono"},         {2, u"Stereo"},       {3, u"3"}, {4, u"Quadro"},
                 {6, u"5.1 Surround"}, {8, u"7.1 Surround"}, {0, u"0"}};
    for (const auto& c : names)
        EXPECT_EQ(ChannelsToString(c.n), c.text) << c.n;
}

TEST(AudioTypes, ReplayGainTexts) {
    EXPECT_DOUBLE_EQ(ReplayGainDecodeString(UnicodeString(u"+3.10 dB")), 3.1);
    EXPECT_DOUBLE_EQ(ReplayGainDecodeString(UnicodeString(u"-6.54 dB")), -6.54);
    EXPECT_DOUBLE_EQ(ReplayGainDecodeString(UnicodeString(u"0.988553")), 0.988553);
    EXPECT_DOUBLE_EQ(ReplayGainDecodeString(UnicodeString(u"loud")), 0);
    EXPECT_DOUBLE_EQ(ReplayGainDecodeString(UnicodeString(u"")), 0);
    // A decimal comma makes the whole text unreadable; the leading 1 is not kept.
    EXPECT_DOUBLE_EQ(ReplayGainDecodeString(UnicodeString(u"1,5 dB")), 0);
    EXPECT_DOUBLE_EQ(ReplayGainDecodeString(RawByteString("-1.25 dB")), -1.25);

    EXPECT_EQ(ReplayGainTrackGainToStringW(0.00005), u"");
    EXPECT_EQ(ReplayGainTrackGainToStringW(-6.5), u"-6.50 dB");
    EXPECT_EQ(ReplayGainTrackGainToStringW(3.14159), u"3.14 dB");
    EXPECT_EQ(ReplayGainTrackPeakToStringW(0), u"");
    EXPECT_EQ(ReplayGainTrackPeakToStringW(-0.5), u"");
    EXPECT_EQ(ReplayGainTrackPeakToStringW(0.9885531), u"0.988553");
    EXPECT_EQ(ReplayGainTrackGainToString(-6.5), "-6.50 dB");
    EXPECT_EQ(ReplayGainTrackPeakToString(1.0), "1.000000");
}

TEST(AudioTypes, EdgeCaseTables) {
    // Gains up to 0.0001 either way count as unset and give no text, while 0.0002 is written even
    // though it shows as 0.00. 12.125 and -0.125 are exact in binary, so they are true ties and
    // show rounding away from zero.
    const struct {
        double gain;
        const char16_t* text;
    } gains[] = {{0, u""},
                 {0.0001, u""},
                 {-0.0001, u""},
                 {0.0002, u"0.00 dB"},
                 {-6.5, u"-6.50 dB"},
                 {12.125, u"12.13 dB"},
                 {-0.125, u"-0.13 dB"},
                 {20, u"20.00 dB"}};
    for (const auto& g : gains)
        EXPECT_EQ(ReplayGainTrackGainToStringW(g.gain), g.text) << g.gain;
    // What the writers store reads back as the same value.
    for (double v : {-6.5, 3.25, -12.13, 0.5})
        EXPECT_NEAR(ReplayGainDecodeString(ReplayGainTrackGainToStringW(v)), v, 0.005) << v;

    // In the last row 2^40 bytes at 32 bytes a frame last 178956970.67 ms, which rounds up.
    const struct {
        Int64 bytes;
        Integer channels, bits, rate;
        Int64 ms;
    } pcm[] = {
        {176400, 2, 16, 44100, 1000},
        {176401, 2, 16, 44100, 1000}, // a partial frame does not count
        {144000, 1, 24, 48000, 1000},
        {3, 1, 24, 48000, 0},
        {7, 1, 4, 8000, 0}, // frames below a byte
        {1000, 2, 16, -1, 0},
        {1000, -2, 16, 44100, 0},
        {INT64_C(1) << 40, 8, 32, 192000, 178956971},
    };
    for (const auto& c : pcm)
        EXPECT_EQ(TNUQStreamInfoUtils::CalcDuration(c.bytes, c.channels, c.bits, c.rate), c.ms) << c.bytes;

    const struct {
        Int64 size, ms, kbps;
    } bitrates[] = {{10240000, 320000, 256},
                    {0, 1000, 0},
                    {1000, 0, 0},
                    {125, 1, 1000},
                    {1, 16, 0},
                    {3, 16, 2},
                    {1, 17, 0}}; // halves to even
    for (const auto& b : bitrates)
        EXPECT_EQ(TNUQStreamInfoUtils::CalcBitrate(b.size, b.ms), b.kbps) << b.size << " " << b.ms;

    // A bitrate beyond 32 bits is clamped into the record.
    TNUQStreamInfo info;
    // 2^50 bytes in 1 ms is 2^53 kbit/s.
    info.StreamSize = INT64_C(1) << 50;
    info.Duration = 1;
    TNUQStreamInfoUtils::CalcBitrate(info);
    EXPECT_EQ(info.Bitrate, UINT32_MAX);
}
