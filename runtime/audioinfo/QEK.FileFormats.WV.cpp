#include "runtime/audioinfo/QEK.FileFormats.WV.h"

#include "runtime/audioinfo/NUQ.FileFormats.WAV.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/foundation/VUX.StreamUtils.h"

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
    const Cardinal rateIndex = (first.Flags >> 23) & 0xF;
    if (rateIndex >= 1 && rateIndex <= 14) {
        StreamInfo.SampleRate = kWavPackRates[rateIndex];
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
