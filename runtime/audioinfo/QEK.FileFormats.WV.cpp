#include "runtime/audioinfo/QEK.FileFormats.WV.h"

#include "runtime/audioinfo/NUQ.FileFormats.WAV.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/foundation/VUX.StreamUtils.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TQEKTagsContainerWavePack4)
ZOLV_CLASS_IMPL(TQEKTagsContainerWavePack)

namespace {

const TQEKTagsRegistration kWVRegister(240, QEKContainerClass<TQEKTagsContainerWavePack>());
const TQEKTagsRegistration kWV4Register(250, QEKContainerClass<TQEKTagsContainerWavePack4>());

constexpr Cardinal kWavPackRates[15] = {0,     8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                        32000, 44100, 48000, 64000, 88200, 96000, 192000};
constexpr Cardinal kFlagMono = 1u << 2;
constexpr Cardinal kFlagHybrid = 1u << 3;

struct TBlock {
    Cardinal BlockSize = 0;
    Cardinal TotalSamples = 0;
    Cardinal BlockSamples = 0;
    Cardinal Flags = 0;
};

constexpr Cardinal kFlagDSD = 1u << 31;

// The metadata sub-blocks of a block (after its 32-byte header): a custom sample rate, and the
// rate shift of a DSD stream (whose rate field counts bytes of one in 2^shift).
void ReadSubBlocks(std::string_view block, Cardinal& customRate, Integer& dsdShift) {
    TQEKByteView v(block);
    while (v.Left() >= 2) {
        Byte id = 0, small = 0;
        v.U8(id);
        Cardinal words = 0;
        if (id & 0x80) {
            if (!v.BE24(words)) return;
            // Little-endian, as every WavPack number.
            words = (words >> 16) | (words & 0xFF00) | ((words & 0xFF) << 16);
        } else {
            if (!v.U8(small)) return;
            words = small;
        }
        std::string_view data;
        if (!v.Bytes(std::size_t(words) * 2, data)) return;
        if (id & 0x40 && !data.empty()) data.remove_suffix(1);
        switch (id & 0x3F) {
        case 0x0E: // DSD block
            if (!data.empty()) dsdShift = Byte(data[0]);
            break;
        case 0x27: // sample rate
            if (data.size() >= 3)
                customRate =
                    Cardinal(Byte(data[0])) | Cardinal(Byte(data[1])) << 8 | Cardinal(Byte(data[2])) << 16;
            break;
        default:
            break;
        }
    }
}

bool ReadBlock(TStream* stream, TBlock& b) {
    const RawByteString h = QEKReadUpTo(stream, 32);
    TQEKByteView v(h);
    return v.StartsWith("wvpk") && v.Skip(4) && v.LE32(b.BlockSize) && v.Skip(4) && v.LE32(b.TotalSamples) &&
           v.Skip(4) && v.LE32(b.BlockSamples) && v.LE32(b.Flags) && v.Skip(4);
}

} // namespace

bool TQEKTagsContainerWavePack4::FindBlock(TStream* stream) {
    return StreamFindString(stream, "wvpk", 4096);
}

bool TQEKTagsContainerWavePack4::DoReadData(TStream* stream) {
    return FindBlock(stream) && ReadVersion4(stream);
}

bool TQEKTagsContainerWavePack4::ReadVersion4(TStream* stream) {
    const Int64 start = stream->Position();
    TBlock first;
    if (!ReadBlock(stream, first)) return false;
    StreamInfo.Reset();
    Cardinal customRate = 0;
    Integer dsdShift = 0;
    {
        // The sub-blocks of the first block (its size counts from after the first 8 bytes).
        const Int64 length = std::clamp<Int64>(Int64(first.BlockSize) + 8 - 32, 0, 1 << 20);
        ReadSubBlocks(QEKReadUpTo(stream, length), customRate, dsdShift);
        stream->SetPosition(start + 32);
    }
    const Cardinal rateIndex = (first.Flags >> 23) & 0xF;
    if (customRate > 0 || (rateIndex >= 1 && rateIndex <= 14)) {
        StreamInfo.SampleRate = customRate > 0 ? customRate : kWavPackRates[rateIndex];
        // DSD audio: the rate of its bytes, as other readers give it.
        if ((first.Flags & kFlagDSD) && dsdShift > 0 && dsdShift < 8) StreamInfo.SampleRate <<= dsdShift;
        StreamInfo.Channels = (first.Flags & kFlagMono) ? 1 : 2;
        StreamInfo.BitDepth.Put(Word((first.Flags & 3) * 8 + 8), false);
    } else {
        // A rate outside the table: the RIFF header the encoder kept says what it was.
        TNUQStreamInfo wave;
        stream->SetPosition(start + 32);
        if (StreamFindString(stream, "RIFF", 32) && WaveReadFormat(stream, wave, nullptr)) {
            StreamInfo.SampleRate = wave.SampleRate;
            StreamInfo.Channels = wave.Channels;
            StreamInfo.BitDepth = wave.BitDepth;
        } else {
            StreamInfo.SampleRate = 44100;
            StreamInfo.Channels = 2;
            StreamInfo.BitDepth.Put(16, false);
        }
    }
    Int64 samples = first.TotalSamples;
    if (first.TotalSamples == 0xFFFFFFFFu) {
        // Unknown: the blocks' own counts, block after block.
        samples = 0;
        Int64 at = start;
        TBlock b;
        for (;;) {
            stream->SetPosition(at);
            if (!ReadBlock(stream, b)) break;
            samples += b.BlockSamples;
            at += Int64(b.BlockSize) + 8;
        }
    }
    StreamInfo.StreamSize = FileSize - GetTagsSize();
    StreamInfo.Codec = (first.Flags & kFlagHybrid) ? u"WavPack (Hybrid Lossy)" : u"WavPack (Lossless)";
    TNUQStreamInfoUtils::CalcDuration(StreamInfo, samples);
    TNUQStreamInfoUtils::CalcBitrate(StreamInfo);
    return true;
}

bool TQEKTagsContainerWavePack::DoReadData(TStream* stream) {
    const Int64 start = stream->Position();
    if (FindBlock(stream)) return ReadVersion4(stream);
    stream->SetPosition(start);
    if (!WaveReadFormat(stream, StreamInfo, nullptr)) return false;
    // The header tells the length of the original audio; the file holds it compressed.
    StreamInfo.StreamSize = FileSize - GetTagsSize();
    TNUQStreamInfoUtils::CalcBitrate(StreamInfo);
    return true;
}
