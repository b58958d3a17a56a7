#pragma once
// Small audio value types shared by the file-information record, the tag readers and the sound
// engine: stream properties, bitrate/duration/size arithmetic, decibel and level conversion,
// ReplayGain texts, reference time and channel-count names.

#include "platform/rtl/System.h"

// Bits per sample; a negative value marks floating-point samples, 0 is unknown.
struct TNUQBitDepth {
    SmallInt Value = 0;

    // min(bits, 512), negated for float samples.
    void Put(Word bits, bool isFloat);
    void Reset() { Value = 0; }
    bool IsFloat() const { return Value < 0; }
    Integer ToInteger() const { return Value < 0 ? -Value : Value; }
    // "24 bit", "32 bit float".
    UnicodeString ToString() const;

    friend bool operator==(const TNUQBitDepth&, const TNUQBitDepth&) = default;
};

struct TNUQStreamInfo {
    TNUQBitDepth BitDepth;
    Cardinal Bitrate = 0; // kbit/s
    Integer Channels = 0;
    UnicodeString Codec;
    Cardinal Duration = 0; // ms
    Cardinal SampleRate = 0;
    Int64 StreamSize = 0; // bytes of audio data

    void Reset();
    friend bool operator==(const TNUQStreamInfo&, const TNUQStreamInfo&) = default;
};

// Every computation goes through MulDiv64 (extended precision, rounded to nearest), so no
// product overflows and a zero divisor gives 0.
struct TNUQStreamInfoUtils {
    static Int64 CalcBitrate(Int64 size, Int64 duration);
    static void CalcBitrate(TNUQStreamInfo& info);
    static Int64 CalcDuration(Int64 bytes, Int64 bytesPerSecond);
    static void CalcDuration(TNUQStreamInfo& info, Int64 sampleCount);
    static Int64 CalcDuration(Int64 byteSize, Integer channels, Integer bitsPerSample, Integer sampleRate);
    // The share of a file's bytes that a part (a cue track, a chapter) covers.
    static Int64 CalcFileSize(Int64 size, Int64 totalDuration, Int64 partDuration);
};

// Reference time counts 100 ns units.
float RefTimeToSeconds(Int64 refTime);
Int64 SecondsToRefTime(double seconds);
float DBToLevel(double dB);
double LevelToDB(double level);
// 1 "Mono", 2 "Stereo", 4 "Quadro", 6 "5.1 Surround", 8 "7.1 Surround", else the digits.
UnicodeString ChannelsToString(Integer count);

// The text up to its first space read as a number with "." as separator; 0 when it is none.
double ReplayGainDecodeString(const UnicodeString& text);
double ReplayGainDecodeString(const RawByteString& text);
// "-6.50 dB"; empty within 0.0001 of 0.
UnicodeString ReplayGainTrackGainToStringW(double gain);
// "0.988553"; empty unless above 0.
UnicodeString ReplayGainTrackPeakToStringW(double peak);
// The same two in the system code page.
RawByteString ReplayGainTrackGainToString(double gain);
RawByteString ReplayGainTrackPeakToString(double peak);
