/*
 * Reads the stream properties of a True Audio file from the 22-byte header at the stream's current
 * position; the tags around it are left to the base container.
 */
#include "runtime/audioinfo/QEK.FileFormats.TTA.h"

#include "runtime/audioinfo/QEK.ByteView.h"

ZOLV_CLASS_IMPL(TQEKTagsContainerTTA)

namespace {

const TQEKTagsRegistration kTTARegister(210, QEKContainerClass<TQEKTagsContainerTTA>());

} // namespace

bool TQEKTagsContainerTTA::DoReadData(TStream* stream) {
    const RawByteString b = QEKReadUpTo(stream, 22);
    TQEKByteView v(b);
    Cardinal format = 0, channels = 0, bits = 0, sampleRate = 0, samples = 0;
    // The reads run in file order and a short header fails one of them, so StreamInfo is not
    // touched unless all 22 bytes are there.
    if (!(v.StartsWith("TTA1") && v.Skip(4) && v.LE16(format) && v.LE16(channels) && v.LE16(bits) &&
          v.LE32(sampleRate) && v.LE32(samples) && v.Skip(4)))
        return false;
    StreamInfo.Reset();
    StreamInfo.StreamSize = FileSize - GetTagsSize();
    StreamInfo.Channels = Integer(channels);
    StreamInfo.SampleRate = sampleRate;
    StreamInfo.BitDepth.Put(Word(bits), false);
    TNUQStreamInfoUtils::CalcDuration(StreamInfo, samples);
    TNUQStreamInfoUtils::CalcBitrate(StreamInfo);
    return true;
}
