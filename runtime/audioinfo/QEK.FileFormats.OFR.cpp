/*
 * Fills the stream properties of an OptimFROG file from the 23-byte header at the current stream
 * position. Every field is checked before StreamInfo is touched, so a rejected header leaves it as
 * it was. Duration and bitrate are derived last, from the values stored before them.
 */
#include "runtime/audioinfo/QEK.FileFormats.OFR.h"

#include "runtime/audioinfo/QEK.ByteView.h"

ZOLV_CLASS_IMPL(TQEKTagsContainerOptimFROG)

namespace {

const TQEKTagsRegistration kOFRRegister(170, QEKContainerClass<TQEKTagsContainerOptimFROG>());

constexpr const char16_t* kModes[10] = {u"fast",  u"normal", u"high",    u"extra",    u"best",
                                        u"ultra", u"insane", u"highnew", u"extranew", u"bestnew"};

} // namespace

bool TQEKTagsContainerOptimFROG::DoReadData(TStream* stream) {
    const RawByteString b = QEKReadUpTo(stream, 23);
    TQEKByteView v(b);
    Cardinal headerSize = 0, samplesLow = 0, samplesHigh = 0, sampleRate = 0, encoder = 0;
    Byte sampleType = 0, channelConfig = 0, compression = 0;
    if (!(v.StartsWith("OFR ") && v.Skip(4) && v.LE32(headerSize) && v.LE32(samplesLow) &&
          v.LE16(samplesHigh) && v.U8(sampleType) && v.U8(channelConfig) && v.LE32(sampleRate) &&
          v.LE16(encoder) && v.U8(compression)))
        return false;
    // These limits also guard the table lookups below: sampleType indexes 11 entries, and
    // compression / 8 stays within 0 to 9. A compression of 16 gives index 2, "high".
    if (sampleRate < 1 || sampleType > 10 || channelConfig > 1 || compression >= 80) return false;
    static constexpr Word kBits[11] = {8, 8, 16, 16, 24, 24, 32, 32, 32, 32, 32};
    const UInt64 total = UInt64(samplesHigh) << 32 | samplesLow;
    StreamInfo.Reset();
    StreamInfo.StreamSize = FileSize - GetTagsSize();
    StreamInfo.Channels = channelConfig + 1;
    StreamInfo.SampleRate = sampleRate;
    StreamInfo.BitDepth.Put(kBits[sampleType], sampleType >= 8);
    StreamInfo.Codec = UnicodeString(u"OptimFROG (") + kModes[compression / 8] + u")";
    // The count covers all channels, so stereo halves it: 882000 at 44100 Hz are 441000 per
    // channel, or 10 s.
    TNUQStreamInfoUtils::CalcDuration(StreamInfo, Int64(total >> channelConfig));
    TNUQStreamInfoUtils::CalcBitrate(StreamInfo);
    return true;
}
