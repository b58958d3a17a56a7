/*
 * Fills the stream properties of a Monkey's Audio file, called by the common container once the
 * tags are read and the stream stands just behind the ID3v2 tag. DoReadData checks the signature,
 * takes one of two header layouts by version, and brings both to the same bit depth, channels,
 * sample rate and sample count.
 */
#include "runtime/audioinfo/QEK.FileFormats.APE.h"

#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/foundation/VUX.SysUtils.h"

ZOLV_CLASS_IMPL(TQEKTagsContainerAPE)

namespace {

const TQEKTagsRegistration kAPERegister(120, QEKContainerClass<TQEKTagsContainerAPE>());

// (frames - 1) x blocks per frame + final blocks; 0 (no stream) when a damaged header makes it
// larger than any file could hold.
Int64 Samples(Cardinal totalFrames, Cardinal blocksPerFrame, Cardinal finalBlocks) {
    // Callers rule out zero frames, for which totalFrames - 1 would wrap round to 4294967295.
    // Widened to 64 bits first, the product of two 32-bit values cannot overflow.
    const UInt64 full = UInt64(totalFrames - 1) * blocksPerFrame;
    return full > (UInt64(1) << 50) ? 0 : Int64(full + finalBlocks);
}

} // namespace

bool TQEKTagsContainerAPE::DoReadData(TStream* stream) {
    const RawByteString start = QEKReadUpTo(stream, 6);
    if (start.size() < 6 || start.compare(0, 4, "MAC ") != 0) return false;
    const Cardinal version = Byte(start[4]) | (Byte(start[5]) << 8);

    Cardinal bits = 0, channels = 0, sampleRate = 0;
    Int64 samples = 0;
    if (version >= 3980) {
        const RawByteString descriptor = QEKReadUpTo(stream, 46);
        TQEKByteView d(descriptor);
        Cardinal descriptorLength = 0, headerLength = 0;
        d.Skip(2);
        d.LE32(descriptorLength);
        d.LE32(headerLength);
        if (!d.Ok() || descriptorLength < 52) return false;
        // The 6 bytes of signature and version plus these 46 make the 52 checked above; a longer
        // descriptor, say 60, has its other 8 bytes skipped to reach the header.
        stream->Seek(Int64(descriptorLength) - 52, soCurrent);
        const RawByteString header = QEKReadUpTo(stream, std::min<Cardinal>(headerLength, 24));
        TQEKByteView h(header);
        Cardinal level = 0, flags = 0, blocksPerFrame = 0, finalBlocks = 0, totalFrames = 0;
        h.LE16(level);
        h.LE16(flags);
        h.LE32(blocksPerFrame);
        h.LE32(finalBlocks);
        h.LE32(totalFrames);
        h.LE16(bits);
        h.LE16(channels);
        h.LE32(sampleRate);
        if (!h.Ok()) return false;
        if (totalFrames > 0) samples = Samples(totalFrames, blocksPerFrame, finalBlocks);
    } else {
        const RawByteString header = QEKReadUpTo(stream, 30);
        TQEKByteView h(header);
        Cardinal level = 0, flags = 0, headerBytes = 0, terminatingBytes = 0, totalFrames = 0,
                 finalBlocks = 0;
        h.LE16(level);
        h.LE16(flags);
        h.LE16(channels);
        h.LE32(sampleRate);
        h.LE32(headerBytes);
        h.LE32(terminatingBytes);
        h.LE32(totalFrames);
        h.LE32(finalBlocks);
        if (!h.Ok()) return false;
        // Frames of 9216 blocks, four times that from version 3.90 (and 3.80 at extra high
        // compression), four times again from 3.95: as the encoders wrote them.
        Int64 blocksPerFrame = 9216;
        // Version 3960 with 10 frames and 1000 final blocks gives 9 x 294912 + 1000 = 2655208
        // samples.
        if (version >= 3950)
            blocksPerFrame = 73728 * 4;
        else if (version >= 3900 || (version >= 3800 && level >= 4000))
            blocksPerFrame = 73728;
        if (totalFrames > 0) samples = Samples(totalFrames, Cardinal(blocksPerFrame), finalBlocks);
        // Bit 0 wins over bit 3, so flags of 9 mean 8 bits.
        bits = (flags & 1) ? 8 : (flags & 8) ? 24 : 16;
    }
    // With no frames, or a count that Samples refused, samples is 0 and the file is turned down
    // here, before StreamInfo is touched.
    if (bits < 1 || channels < 1 || sampleRate < 1 || samples < 1) return false;

    StreamInfo.Reset();
    // Relies on the tags having been read already, as their size is taken off the file's.
    StreamInfo.StreamSize = FileSize - GetTagsSize();
    StreamInfo.Codec = u"Monkey's Audio v" + WideFormatFloat(u"0.000", version / 1000.0, false);
    StreamInfo.SampleRate = sampleRate;
    StreamInfo.Channels = Integer(channels);
    StreamInfo.BitDepth.Put(Word(bits), false);
    TNUQStreamInfoUtils::CalcDuration(StreamInfo, samples);
    TNUQStreamInfoUtils::CalcBitrate(StreamInfo);
    return true;
}
