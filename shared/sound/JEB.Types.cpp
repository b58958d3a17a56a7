/*
 * Describes and converts audio stream formats, picks the closest format from a list and provides
 * the counted memory for sound buffers. Creating a stream format derives its byte sizes and time
 * factor once, and the conversions between seconds, bytes and samples then use those stored
 * values. The enum conversions index small tables by the enum's value, so the tables must follow
 * the order of the enums.
 */
#include "shared/sound/JEB.Types.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Object.h"
#include "runtime/audioinfo/NUQ.AudioTypes.h"

#include <cstdlib>
#include <cstring>

const TJEBStreamFormat SoundOutNullFormat{};
// The total size of the buffers now allocated, raised by SoundOutBufferAlloc and lowered by
// SoundOutBufferFree.
std::atomic<Integer> SoundOutBufferAllocation{0};

float CheckVolumeValue(float value) {
    return value < 0 ? 0.0f : value > 1 ? 1.0f : value;
}

// A bit count cannot tell formats of equal width apart: 32 gives the integer format and 24 gives
// sf24, so sf32Float and sf24i32 have to be passed as formats.
TJEBSampleFormat CreateSampleFormat(Integer bits) {
    switch (bits) {
    case 8:
        return sf08;
    case 16:
        return sf16;
    case 24:
        return sf24;
    case 32:
        return sf32Int;
    default:
        throw EZOLVOutSystemException(u"Invalid Bits format: %d", {bits});
    }
}

// Returns the width of the container, so sf24i32 counts as 32 bits; a value outside the table
// gives 0.
Integer SampleFormatToInteger(TJEBSampleFormat format) {
    static constexpr Integer bits[] = {8, 16, 24, 32, 32, 32};
    return format <= sf32Float ? bits[format] : 0;
}

UnicodeString SampleFormatToString(TJEBSampleFormat format) {
    static constexpr const char16_t* names[] = {u"8 Bit",        u"16 Bit", u"24 Bit",
                                                u"24 Bit (i32)", u"32 Bit", u"32 Bit (Float)"};
    return format <= sf32Float ? names[format] : u"";
}

UnicodeString SampleRateToString(Integer rate) {
    return IntToStr(rate) + u" Hz";
}

Integer ChannelModeToInteger(TJEBChannelsMode mode) {
    static constexpr Integer counts[] = {1, 2, 4, 6, 8};
    return mode <= docmSurround71 ? counts[mode] : 0;
}

UnicodeString ChannelModeToString(TJEBChannelsMode mode) {
    return ChannelsToString(ChannelModeToInteger(mode));
}

WAVEFORMATEX CreateWaveFormatEx(TJEBSampleFormat format, Integer channels, Integer rate) {
    WAVEFORMATEX w{};
    w.wFormatTag = format == sf32Float ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    w.nChannels = WORD(channels);
    w.nSamplesPerSec = DWORD(rate);
    w.wBitsPerSample = WORD(SampleFormatToInteger(format));
    // For sf16, two channels and 44100 Hz a frame has 2 * 16 / 8 = 4 bytes, which makes 176400
    // bytes per second.
    w.nBlockAlign = WORD(channels * w.wBitsPerSample / 8);
    w.nAvgBytesPerSec = DWORD(rate) * w.nBlockAlign;
    w.cbSize = 0;
    return w;
}

TWaveFormatExtensible TWaveFormatExtensible::Create(TJEBSampleFormat format, Integer channels, Integer rate) {
    TWaveFormatExtensible r{};
    r.Format = CreateWaveFormatEx(format, channels, rate);
    r.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // The size of the fields that follow the basic WAVEFORMATEX part.
    r.Format.cbSize = 22;
    // Here sf24i32 differs from its container: 24 valid bits in 32-bit samples.
    r.wValidBitsPerSample = WORD(format == sf24i32 ? 24 : SampleFormatToInteger(format));
    // Each bit of the mask names a speaker, and the masks set as many bits as there are channels;
    // other channel counts get no assignment.
    switch (channels) {
    case 1:
        r.dwChannelMask = 0x4;
        break;
    case 2:
        r.dwChannelMask = 0x3;
        break;
    case 4:
        r.dwChannelMask = 0x33;
        break;
    case 6:
        r.dwChannelMask = 0x3F;
        break;
    case 8:
        r.dwChannelMask = 0xFF;
        break;
    default:
        r.dwChannelMask = 0;
        break;
    }
    r.SubFormat = format == sf32Float ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    return r;
}

TJEBStreamFormat TJEBStreamFormat::Create(TJEBSampleFormat format, Integer channels, Integer rate) {
    TJEBStreamFormat f;
    f.Initialize(format, channels, rate);
    return f;
}

void TJEBStreamFormat::Initialize(TJEBSampleFormat format, Integer channels, Integer rate) {
    // A format without channels or rate becomes the null format as a whole, which also avoids the
    // division by zero below.
    if (channels == 0 || rate == 0) {
        *this = SoundOutNullFormat;
        return;
    }
    SampleFormat = format;
    BytesPerSample = SampleFormatToBytes(format);
    Channels = channels;
    SampleRate = rate;
    FrameSize = channels * BytesPerSample;
    SecondsPerByte = 1.0 / (double(channels) * double(rate) * double(BytesPerSample));
}

void TJEBStreamFormat::Initialize(Integer bits, Integer channels, Integer rate) {
    Initialize(CreateSampleFormat(bits), channels, rate);
}

void TJEBStreamFormat::Initialize(const WAVEFORMATEX& wave) {
    Initialize(Integer(wave.wBitsPerSample), Integer(wave.nChannels), Integer(wave.nSamplesPerSec));
}

void TJEBStreamFormat::AlignBufferSize(Integer& size) const {
    // Rounds to the nearest whole frame, up or down: with 4-byte frames 1001 becomes 1000 and 1003
    // becomes 1004. The null format leaves the size unchanged.
    if (FrameSize > 0) size = FrameSize * Integer(Round(double(size) / FrameSize));
}

// The result is not aligned to frames; AlignBufferSize does that. The null format gives 0.
Int64 TJEBStreamFormat::SecondsToBytes(double seconds) const {
    return SecondsPerByte != 0 ? Round(seconds / SecondsPerByte) : 0;
}

Int64 TJEBStreamFormat::SecondsToSamples(double seconds) const {
    return Round(double(SampleRate) * seconds);
}

UnicodeString TJEBStreamFormat::ToString() const {
    return SampleRateToString(SampleRate) + u" / " + SampleFormatToString(SampleFormat) + u" / " +
           ChannelsToString(Channels);
}

// SecondsPerByte is compared bit by bit, which holds for formats initialised from the same values
// because they compute it in the same way.
bool operator==(const TJEBStreamFormat& a, const TJEBStreamFormat& b) {
    return a.SampleFormat == b.SampleFormat && a.FrameSize == b.FrameSize &&
           a.BytesPerSample == b.BytesPerSample && a.Channels == b.Channels && a.SampleRate == b.SampleRate &&
           std::memcmp(&a.SecondsPerByte, &b.SecondsPerByte, sizeof(double)) == 0;
}

namespace {

// Rates a candidate c against the wanted format w. The sample rate weighs most: for 44100 Hz an
// equal rate gives 100, 88200 gives 70 - 2 = 68, 22050 gives 40 - 2 = 38 and an unrelated rate 20.
// Channels and format add at most 19, so an equal rate, with at least 105, beats any other, with
// at most 87.
Integer NearestScore(const TJEBStreamFormat& c, const TJEBStreamFormat& w) {
    Integer score;
    if (c.SampleRate == w.SampleRate)
        score = 100;
    else if (w.SampleRate > 0 && c.SampleRate > w.SampleRate && c.SampleRate % w.SampleRate == 0)
        score = 70 - c.SampleRate / w.SampleRate;
    else if (c.SampleRate > 0 && c.SampleRate < w.SampleRate && w.SampleRate % c.SampleRate == 0)
        score = 40 - w.SampleRate / c.SampleRate;
    else
        score = 20;

    // The steps of 5 exceed the 4 points a format can add, so at equal rate points the channel
    // match decides before the format. More channels than wanted are preferred to fewer.
    if (c.Channels == w.Channels)
        score += 15;
    else
        score += c.Channels > w.Channels ? 10 : 5;

    if (c.SampleFormat == w.SampleFormat)
        score += 4;
    else if (c.SampleFormat > w.SampleFormat)
        score += 2;
    else
        score += c.SampleFormat == sf08 ? 0 : 1;
    return score;
}

} // namespace

bool TJEBStreamFormatList::GetNearest(const TJEBStreamFormat& wanted, TJEBStreamFormat& result) const {
    if (items_.empty()) return false;
    Integer best = INT32_MIN;
    // Walking backwards with a strict comparison lets the last of several equally good entries
    // win. An empty list leaves result untouched.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        const Integer score = NearestScore(*it, wanted);
        if (score > best) {
            best = score;
            result = *it;
        }
    }
    return true;
}

TJEBStreamFormat TJEBStreamFormatList::GetNearest(const TJEBStreamFormat& wanted) const {
    TJEBStreamFormat result;
    if (!GetNearest(wanted, result))
        throw EZOLVOutSystemException(u"TJEBStreamFormatList.GetNearest failed for " + wanted.ToString());
    return result;
}

// The memory is zeroed, so a new buffer holds silence for float samples. A size of zero or less
// gives null and is not counted.
void* SoundOutBufferAlloc(Integer size) {
    if (size <= 0) return nullptr;
    void* p = std::calloc(std::size_t(size), 1);
    if (!p) Abort();
    SoundOutBufferAllocation.fetch_add(size, std::memory_order_relaxed);
    return p;
}

// The size must be the one given to SoundOutBufferAlloc, or the total drifts. Clearing the
// caller's pointer makes a second call with it do nothing.
void SoundOutBufferFree(Integer size, void*& p) {
    if (!p) return;
    SoundOutBufferAllocation.fetch_sub(size, std::memory_order_relaxed);
    std::free(p);
    p = nullptr;
}

// Gives the class name without a leading TJEB in upper or lower case, so TJEBUpdateThread becomes
// UpdateThread. Other names stay whole, and a null object gives an empty string.
UnicodeString SoundOutGetValueName(const TObject* object) {
    if (!object) return {};
    UnicodeString name = object->ClassName();
    if (name.size() >= 4) {
        const UnicodeString head = name.substr(0, 4);
        bool jeb = true;
        for (std::size_t i = 0; i < 4; ++i) {
            char16_t c = head[i];
            if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
            jeb = jeb && c == u"TJEB"[i];
        }
        if (jeb) name.erase(0, 4);
    }
    return name;
}
