/*
 * Recognises a TAK file by its first four bytes, reads its APEv2 tag and walks the metadata blocks
 * for the stream properties. The walk ends at the first STREAMINFO block, at the end block or when
 * the data runs out, and the file is accepted in each of these cases. Writing touches the tag
 * alone.
 */
#include "runtime/audioinfo/QEK.FileFormats.TAK.h"

#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"

ZOLV_CLASS_IMPL(TQEKTagsContainerTAK)

namespace {

const TQEKTagsRegistration kTAKRegister(200, QEKContainerClass<TQEKTagsContainerTAK>());

constexpr Int64 kMetadataLimit = 1048576;

bool IsTak(TStream* stream) {
    stream->SetPosition(0);
    return QEKReadUpTo(stream, 4) == "tBaK";
}

} // namespace

TQEKTagsContainerTAK::TQEKTagsContainerTAK() : apev2_(RegisterTag<TQEKTagAPEv2>()) {}

bool TQEKTagsContainerTAK::DataRead(TStream* stream) {
    if (!IsTak(stream)) return false;
    // The tag is read first, since the stream size below is the file size less the tags found.
    apev2_->ReadData(stream);
    StreamInfo.Reset();
    StreamInfo.StreamSize = FileSize - GetTagsSize();
    stream->SetPosition(4);
    // The metadata blocks stand at the start; damage does not make the walk read the whole file.
    while (stream->Position() < kMetadataLimit) {
        const RawByteString h = QEKReadUpTo(stream, 4);
        if (h.size() < 4) return true;
        const Byte type = Byte(h[0]) & 0x7F;
        // A block header is one type byte, of which the low 7 bits count, and a 24-bit
        // little-endian size.
        const Cardinal size = Byte(h[1]) | Cardinal(Byte(h[2])) << 8 | Cardinal(Byte(h[3])) << 16;
        if (type == 0) return true;
        if (type != 1) {
            stream->Seek(size, soCurrent);
            continue;
        }
        // STREAMINFO is a bit field, least significant bit first: codec (6), profile (4), frame
        // size (4), samples (35), data type (3), rate - 6000 (18), bits - 8 (5), channels - 1 (4).
        const RawByteString b = QEKReadUpTo(stream, std::min<Cardinal>(size, 10));
        // A block too short for the ten bytes leaves the properties reset.
        if (b.size() < 10) return true;
        auto byte = [&](int i) { return UInt64(Byte(b[std::size_t(i)])); };
        const UInt64 bits = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24 | byte(4) << 32 |
                            byte(5) << 40 | byte(6) << 48 | byte(7) << 56;
        // The sample count starts at bit 14, after 6 + 4 + 4 bits.
        const Int64 samples = Int64((bits >> 14) & ((UInt64(1) << 35) - 1));
        // The rate starts at bit 52 (14 + 35 + 3), which is bit 4 of byte 6, and runs into byte 8,
        // beyond the 64-bit word. A stored 38100 means 44100 Hz.
        StreamInfo.SampleRate = Cardinal(((byte(6) | byte(7) << 8 | byte(8) << 16) >> 4) & 0x3FFFF) + 6000;
        const Cardinal sampleBits = Cardinal(byte(8) >> 6 | (byte(9) & 7) << 2) + 8;
        StreamInfo.Channels = Integer((byte(9) >> 3) & 0xF) + 1;
        StreamInfo.BitDepth.Put(Word(sampleBits), false);
        TNUQStreamInfoUtils::CalcDuration(StreamInfo, samples);
        TNUQStreamInfoUtils::CalcBitrate(StreamInfo);
        return true;
    }
    return true;
}

bool TQEKTagsContainerTAK::DataWrite(TStream* stream) {
    if (!IsTak(stream)) return false;
    apev2_->WriteData(stream);
    return true;
}
