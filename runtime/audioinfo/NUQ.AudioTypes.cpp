/*
 * Converts between audio quantities and turns them into text or back. The duration and size
 * helpers scale 64-bit values through MulDiv64, and the overloads taking a TNUQStreamInfo store
 * their result in that record, clamped to its 32-bit fields. The decibel and reference-time
 * functions are stateless arithmetic, and the narrow ReplayGain functions wrap the wide ones, so
 * the number rules live in one place.
 */
#include "runtime/audioinfo/NUQ.AudioTypes.h"

#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <cmath>

namespace {

// Clamps instead of wrapping: -1 becomes 0 and 5000000000 becomes 4294967295.
Cardinal ToCardinal(Int64 v) {
    return v < 0 ? 0 : v > Int64(UINT32_MAX) ? UINT32_MAX : static_cast<Cardinal>(v);
}

} // namespace

void TNUQBitDepth::Put(Word bits, bool isFloat) {
    // The cap leaves room for the sign that marks float: 32 float bits are stored as -32, and 600
    // integer bits as 512.
    const SmallInt v = static_cast<SmallInt>(bits >= 512 ? 512 : bits);
    Value = isFloat ? static_cast<SmallInt>(-v) : v;
}

UnicodeString TNUQBitDepth::ToString() const {
    UnicodeString s = IntToStr(ToInteger()) + u" bit";
    if (IsFloat()) s += u" float";
    return s;
}

void TNUQStreamInfo::Reset() {
    *this = TNUQStreamInfo();
}

Int64 TNUQStreamInfoUtils::CalcBitrate(Int64 size, Int64 duration) {
    return MulDiv64(size, 8, duration);
}

void TNUQStreamInfoUtils::CalcBitrate(TNUQStreamInfo& info) {
    // Bits per millisecond equal kbit/s, so no further factor is needed: 4000000 bytes over 200000
    // ms give 160. StreamSize and Duration must be filled in first.
    info.Bitrate = ToCardinal(CalcBitrate(info.StreamSize, info.Duration));
}

Int64 TNUQStreamInfoUtils::CalcDuration(Int64 bytes, Int64 bytesPerSecond) {
    return MulDiv64(bytes, 1000, bytesPerSecond);
}

void TNUQStreamInfoUtils::CalcDuration(TNUQStreamInfo& info, Int64 sampleCount) {
    info.Duration = ToCardinal(MulDiv64(sampleCount, 1000, info.SampleRate));
}

Int64 TNUQStreamInfoUtils::CalcDuration(Int64 byteSize, Integer channels, Integer bitsPerSample,
                                        Integer sampleRate) {
    // The frame size is a 32-bit product, as in the stored headers it comes from.
    const Integer frameSize = static_cast<Integer>(static_cast<std::uint32_t>(channels) *
                                                   static_cast<std::uint32_t>(bitsPerSample)) /
                              8;
    // A damaged header's negative rate would give a negative duration.
    if (frameSize <= 0 || sampleRate <= 0) return 0;
    // Whole frames are counted before scaling: 176400 bytes of 16-bit stereo are 44100 frames of 4
    // bytes, so 1000 ms at 44100 Hz. A trailing partial frame is dropped.
    return MulDiv64(byteSize / frameSize, 1000, sampleRate);
}

Int64 TNUQStreamInfoUtils::CalcFileSize(Int64 size, Int64 totalDuration, Int64 partDuration) {
    return MulDiv64(size, partDuration, totalDuration);
}

float RefTimeToSeconds(Int64 refTime) {
    return static_cast<float>(static_cast<double>(refTime) / 10000000.0);
}

Int64 SecondsToRefTime(double seconds) {
    const double v = seconds * 10000000.0;
    // Casting a double outside the Int64 range is undefined, so such values saturate. The negated
    // test also catches NaN, which fails both comparisons below and gives 0.
    if (!(v > -9.2233720368547758e18 && v < 9.2233720368547758e18))
        return v < 0 ? INT64_MIN : (v > 0 ? INT64_MAX : 0);
    return static_cast<Int64>(v);
}

float DBToLevel(double dB) {
    return static_cast<float>(std::pow(10.0, dB / 20.0));
}

double LevelToDB(double level) {
    return 20.0 * std::log10(level);
}

UnicodeString ChannelsToString(Integer count) {
    switch (count) {
    case 1:
        return u"Mono";
    case 2:
        return u"Stereo";
    case 4:
        return u"Quadro";
    case 6:
        return u"5.1 Surround";
    case 8:
        return u"7.1 Surround";
    default:
        return IntToStr(count);
    }
}

double ReplayGainDecodeString(const UnicodeString& text) {
    const auto space = text.find(u' ');
    const UnicodeString number = space == UnicodeString::npos ? text : text.substr(0, space);
    double value = 0;
    // "-6.50 dB" is cut to "-6.50" and gives -6.5; a leading space leaves an empty number and
    // gives 0.
    if (number.empty() || !TryStrToFloat(number, value, TFormatSettings::Invariant())) return 0;
    return std::isfinite(value) ? value : 0;
}

double ReplayGainDecodeString(const RawByteString& text) {
    return ReplayGainDecodeString(WideFromAnsi(text));
}

UnicodeString ReplayGainTrackGainToStringW(double gain) {
    if (std::fabs(gain) <= 0.0001) return {};
    return FormatFloat(u"0.00", gain, TFormatSettings::Invariant()) + u" dB";
}

UnicodeString ReplayGainTrackPeakToStringW(double peak) {
    // Written as a negation so that NaN also gives an empty text.
    if (!(peak > 0)) return {};
    return FormatFloat(u"0.000000", peak, TFormatSettings::Invariant());
}

RawByteString ReplayGainTrackGainToString(double gain) {
    return AnsiFromWide(ReplayGainTrackGainToStringW(gain));
}

RawByteString ReplayGainTrackPeakToString(double peak) {
    return AnsiFromWide(ReplayGainTrackPeakToStringW(peak));
}
