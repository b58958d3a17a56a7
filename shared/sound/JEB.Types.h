#pragma once
// Value types of the sound engine: sample formats and channel modes, the stream format record,
// lists of formats with a nearest-format choice, wave-format records, 24-bit sample packing and
// the counted buffer allocation. They hold no locks and start no threads.

#include "platform/rtl/Sets.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/MMReg.h"

#include <atomic>
#include <cmath>
#include <vector>

class TObject;

// Errors of the sound engine's own checks.
class EZOLVOutSystemException : public Exception {
public:
    using Exception::Exception;
};

enum TJEBSampleFormat : Byte { sf08, sf16, sf24, sf24i32, sf32Int, sf32Float };
enum TJEBChannelsMode : Byte { docmMono, docmStereo, docmQuadro, docmSurround51, docmSurround71 };
enum TJEBPlaybackState : Byte { opsStop, opsPause, opsPlay };
enum TJEBVolumeMethod : Byte { ovmLinear, ovmLogarithmic };

using TJEBSampleFormatList = TSet<TJEBSampleFormat>;
using TJEBChannelsModeList = TSet<TJEBChannelsMode>;

// The library's float comparisons: a tolerance of 1e-4, relative above magnitude 1.
inline bool jebSameValue(float a, float b) {
    const float eps = std::fmax(std::fmin(std::fabs(a), std::fabs(b)) * 1e-4f, 1e-4f);
    return std::fabs(a - b) <= eps;
}
inline bool jebIsZero(float a) {
    return std::fabs(a) <= 1e-4f;
}

float CheckVolumeValue(float value);
// 8, 16, 24, 32 bits; anything else raises "Invalid Bits format: %d".
TJEBSampleFormat CreateSampleFormat(Integer bits);
Integer SampleFormatToInteger(TJEBSampleFormat format);
// Bytes one sample takes in memory (sf24i32 lives in 4 bytes).
inline Integer SampleFormatToBytes(TJEBSampleFormat format) {
    return SampleFormatToInteger(format) / 8;
}
UnicodeString SampleFormatToString(TJEBSampleFormat format);
UnicodeString SampleRateToString(Integer rate);
Integer ChannelModeToInteger(TJEBChannelsMode mode);
UnicodeString ChannelModeToString(TJEBChannelsMode mode);
WAVEFORMATEX CreateWaveFormatEx(TJEBSampleFormat format, Integer channels, Integer rate);

// WAVEFORMATEXTENSIBLE: the packed 18-byte header, then naturally aligned fields (40 bytes).
struct TWaveFormatExtensible {
    WAVEFORMATEX Format;
    WORD wValidBitsPerSample;
    DWORD dwChannelMask;
    TGUID SubFormat;

    static TWaveFormatExtensible Create(TJEBSampleFormat format, Integer channels, Integer rate);
};
static_assert(sizeof(TWaveFormatExtensible) == 40);

inline constexpr Integer StdSampleRates[13] = {8000,  11025, 16000, 22050,  24000,  32000, 44100,
                                               48000, 88200, 96000, 176400, 192000, 384000};

struct TJEBSample24 {
    // Little-endian, sign-extended.
    static Integer Decode(const Byte* p) {
        const std::uint32_t u = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        return static_cast<Integer>(u << 8) >> 8;
    }
    static void Encode(Byte* p, Integer value) {
        p[0] = Byte(value);
        p[1] = Byte(value >> 8);
        p[2] = Byte(value >> 16);
    }
};

// Either every field is consistent or the record is the null format (all zero). Equality
// compares every field byte for byte (the double too, so 0.0 and -0.0 differ).
struct TJEBStreamFormat {
    TJEBSampleFormat SampleFormat = sf08;
    Integer FrameSize = 0;
    Integer BytesPerSample = 0;
    Integer Channels = 0;
    Integer SampleRate = 0;
    double SecondsPerByte = 0;

    static TJEBStreamFormat Create(TJEBSampleFormat format, Integer channels, Integer rate);
    // Zero channels or rate give the null format.
    void Initialize(TJEBSampleFormat format, Integer channels, Integer rate);
    void Initialize(Integer bits, Integer channels, Integer rate);
    void Initialize(const WAVEFORMATEX& wave);

    // size := frame size × round(size / frame size), halves to even.
    void AlignBufferSize(Integer& size) const;
    Integer BitDepth() const { return SampleFormatToInteger(SampleFormat); }
    double BytesToSeconds(Int64 bytes) const { return double(bytes) * SecondsPerByte; }
    Int64 SecondsToBytes(double seconds) const;
    Int64 SecondsToSamples(double seconds) const;
    Integer SamplesPerSecond() const { return Channels * SampleRate; }
    // "44100 Hz / 16 Bit / Stereo"
    UnicodeString ToString() const;
    WAVEFORMATEX ToWaveFormat() const { return CreateWaveFormatEx(SampleFormat, Channels, SampleRate); }

    friend bool operator==(const TJEBStreamFormat& a, const TJEBStreamFormat& b);
};

extern const TJEBStreamFormat SoundOutNullFormat;

class TJEBStreamFormatList {
public:
    void Add(const TJEBStreamFormat& format) { items_.push_back(format); }
    void Add(TJEBSampleFormat format, Integer channels, Integer rate) {
        Add(TJEBStreamFormat::Create(format, channels, rate));
    }
    void Assign(const TJEBStreamFormatList& other) { items_ = other.items_; }
    void Clear() { items_.clear(); }
    Integer Count() const { return Integer(items_.size()); }
    const TJEBStreamFormat& operator[](Integer i) const { return items_[std::size_t(i)]; }

    // The best-scoring item; among equal scores the one nearest the end. False for an empty list.
    bool GetNearest(const TJEBStreamFormat& wanted, TJEBStreamFormat& result) const;
    // The same, raising EZOLVOutSystemException for an empty list.
    TJEBStreamFormat GetNearest(const TJEBStreamFormat& wanted) const;

private:
    std::vector<TJEBStreamFormat> items_;
};

// Bytes currently allocated through SoundOutBufferAlloc (a statistic).
extern std::atomic<Integer> SoundOutBufferAllocation;
// Zero-filled; a failed allocation abandons the operation with a silent abort (EAbort).
void* SoundOutBufferAlloc(Integer size);
void SoundOutBufferFree(Integer size, void*& p);
template <class T> void SoundOutBufferFree(Integer size, T*& p) {
    void* v = p;
    SoundOutBufferFree(size, v);
    p = nullptr;
}

// The class name less a leading "TJEB": the object's key stem in the settings.
UnicodeString SoundOutGetValueName(const TObject* object);

// Centre frequencies of the graphic equalizer's bands, in hertz.
inline constexpr float EQ_BANDS[18] = {31.5f, 63,   87,   125,  175,  250,  350,  500,   700,
                                       1000,  1400, 2000, 2800, 4000, 5600, 8000, 11200, 16000};
