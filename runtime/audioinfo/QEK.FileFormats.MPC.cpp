/*
 * Reads Musepack stream properties for versions 7 and 8 and keeps the version 8 ReplayGain packet
 * in step with the tags. DoReadData picks the reader by the magic bytes; both readers continue
 * from the position right behind them and hand back a sample count, from which duration and
 * bitrate are derived. Version 8 is a chain of packets, walked by NextPacket when reading and
 * again in DataWrite, which overwrites the gain values once the tags are saved.
 */
#include "runtime/audioinfo/QEK.FileFormats.MPC.h"

#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.Frames.h"

#include <cmath>

ZOLV_CLASS_IMPL(TQEKTagsContainerMusePack)

namespace {

const TQEKTagsRegistration kMPCRegister(160, QEKContainerClass<TQEKTagsContainerMusePack>());

constexpr Cardinal kMusePackRates[4] = {44100, 48000, 37800, 32000};
// The packets before the audio are small; the walk looks no further.
constexpr Int64 kHeaderLimit = 1048576;

// A stream version 8 number: 7 bits a byte, most significant first, a set top bit for more.
bool VarLen(TQEKByteView& v, UInt64& value) {
    // Nine bytes carry at most 63 bits, so the value cannot overflow and also fits an Int64. The
    // bytes 81 00 (hex) give 1 << 7 | 0 = 128. A number that has not ended after nine bytes, or
    // that runs out of data, fails.
    value = 0;
    for (int i = 0; i < 9; ++i) {
        Byte b = 0;
        if (!v.U8(b)) return false;
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

// One packet: key, size (of the whole packet) and body. False at the end of the walk.
bool NextPacket(TQEKByteView& v, std::string_view& key, TQEKByteView& body, std::size_t& start) {
    start = v.Pos();
    UInt64 size = 0;
    if (!v.Bytes(2, key) || !VarLen(v, size)) return false;
    // The size counts the key and the size field itself. An "RG" packet of size 12 has a 3-byte
    // head (key 2, size 1) and so a 9-byte body.
    const std::size_t head = v.Pos() - start;
    // Checked before the subtraction is used: a size below the head would wrap around to a huge
    // unsigned length.
    if (size < head || size - head > v.Left()) return false;
    return v.Sub(std::size_t(size - head), body);
}

// Offset of the first byte behind a leading ID3v2 tag, or 0 without a valid one. Moves the stream
// position, so callers have to seek afterwards.
Int64 AudioStart(TStream* stream) {
    stream->SetPosition(0);
    const TID3v2TagInfo info = TID3v2TagInfo::FromBytes(QEKReadUpTo(stream, 10));
    return info.IsValid() ? info.GetSize() : 0;
}

} // namespace

bool TMusePackReplayGainHelper::Read(TQEKByteView& v, float& gain, float& peak) {
    Cardinal g = 0, p = 0;
    if (!(v.BE16(g) && v.BE16(p))) return false;
    // The stored 16 bits are signed. 18257 gives 64.82 - 71.316 = -6.496 dB, while 0 is passed on
    // as 0, the mark for "not computed".
    gain = g ? float(64.82 - SmallInt(g) / 256.0) : 0;
    // The peak is stored as decibels of the 16-bit sample value: 20 log10(peak x 32768) x 256.
    peak = p ? float(DBToLevel(SmallInt(p) / 256.0) / 32768.0) : 0;
    return true;
}

void TMusePackReplayGainHelper::Write(RawByteString& out, float gain, float peak) {
    // Truncation loses less than 1/256 dB: a gain of -6.5 becomes 71.32 x 256 = 18257.92, stored
    // as 18257. A peak of 1.0 is 90.309 dB on the 16-bit scale, stored as 23119.
    const Integer g = gain != 0 ? Integer(std::trunc((64.82 - gain) * 256)) : 0;
    const Integer p = peak > 0 ? Integer(std::trunc(LevelToDB(peak * 32768.0) * 256)) : 0;
    for (const Integer value : {g, p}) {
        QEKPutBE16(out, Cardinal(std::clamp(value, -32768, 32767)));
    }
}

bool TQEKTagsContainerMusePack::ReadSV7(TStream* stream, Int64& samples) {
    const RawByteString b = QEKReadUpTo(stream, 20);
    TQEKByteView v(b);
    Cardinal w[5] = {};
    for (Cardinal& x : w)
        if (!v.LE32(x)) return false;
    // Bits 16 and 17 of the second word index the rate table, so the index stays within 0 to 3; 1
    // gives 48000 Hz.
    StreamInfo.SampleRate = kMusePackRates[(w[1] >> 16) & 3];
    StreamInfo.Channels = 2;
    samples = Int64(w[0]) * 1152 + ((w[4] >> 20) & 0x7FF);
    return true;
}

bool TQEKTagsContainerMusePack::ReadSV8(TStream* stream, Int64& samples) {
    const RawByteString b = QEKReadUpTo(stream, kHeaderLimit);
    TQEKByteView v(b);
    std::string_view key;
    TQEKByteView body;
    std::size_t start = 0;
    bool header = false;
    // The walk ends at the first audio packet, at a broken packet or at the end of the buffer. A
    // packet whose body does not parse is skipped, and the walk goes on with the next one. Only a
    // complete "SH" packet makes the result true.
    while (NextPacket(v, key, body, start) && key != "AP") {
        if (key == "SH") {
            Byte version = 0, rate = 0, channels = 0;
            UInt64 count = 0, silence = 0;
            if (!(body.Skip(4) && body.U8(version)) || version != 8) continue;
            if (!(VarLen(body, count) && VarLen(body, silence) && body.U8(rate) && body.U8(channels)))
                continue;
            // The cap keeps the unsigned count positive as an Int64 and leaves headroom for later
            // arithmetic.
            samples = Int64(std::min<UInt64>(count, UInt64(1) << 50));
            // The top three bits can reach 7, but the table has four entries, so larger values use
            // the last one. The channel count is stored less one in the upper four bits: 10 (hex)
            // means 2 channels.
            StreamInfo.SampleRate = kMusePackRates[std::min(rate >> 5, 3)];
            StreamInfo.Channels = (channels >> 4) + 1;
            header = true;
        } else if (key == "RG") {
            Byte version = 0;
            float gains[4] = {};
            if (!(body.U8(version) && version == 1 &&
                  TMusePackReplayGainHelper::Read(body, gains[0], gains[1]) &&
                  TMusePackReplayGainHelper::Read(body, gains[2], gains[3])))
                continue;
            // A value of 0 was never computed: what the tags say stays. The values go into the
            // tags the file has (the APEv2 tag when it has none), so that saving adds no tag.
            const bool anyTag = GetTagsSize() > 0;
            // In a file with only an ID3v2 tag, that tag alone takes the values; the APEv2 tag has
            // size 0 and is passed over.
            for (Integer i = 0; i < GetCount(); ++i) {
                TQEKTag* t = GetTagItem(i);
                if (anyTag ? t->Size == 0 : t != static_cast<TQEKTag*>(APEv2())) continue;
                if (gains[0] != 0) t->SetTrackGain(gains[0]);
                if (gains[1] != 0) t->SetTrackPeak(gains[1]);
                if (gains[2] != 0) t->SetAlbumGain(gains[2]);
                if (gains[3] != 0) t->SetAlbumPeak(gains[3]);
            }
        }
    }
    return header;
}

bool TQEKTagsContainerMusePack::DoReadData(TStream* stream) {
    const RawByteString magic = QEKReadUpTo(stream, 4);
    if (magic.size() < 4) return false;
    StreamInfo.Reset();
    Int64 samples = 0;
    if (magic == "MPCK") {
        if (!ReadSV8(stream, samples)) return false;
    } else if (magic.compare(0, 3, "MP+") == 0) {
        if (!ReadSV7(stream, samples)) return false;
    } else {
        return false;
    }
    StreamInfo.StreamSize = FileSize - GetTagsSize();
    if (StreamInfo.SampleRate) TNUQStreamInfoUtils::CalcDuration(StreamInfo, samples);
    if (StreamInfo.Bitrate == 0) TNUQStreamInfoUtils::CalcBitrate(StreamInfo);
    return true;
}

bool TQEKTagsContainerMusePack::DataWrite(TStream* stream) {
    TQEKTagsContainerCommon::DataWrite(stream);
    // The tags are saved: the packets stand behind the (maybe resized) ID3v2 tag now.
    const Int64 at = AudioStart(stream);
    stream->SetPosition(at);
    const RawByteString b = QEKReadUpTo(stream, kHeaderLimit);
    if (b.compare(0, 4, "MPCK") != 0) return true;
    TQEKByteView v(b);
    v.Skip(4);
    std::string_view key;
    TQEKByteView body;
    std::size_t start = 0;
    while (NextPacket(v, key, body, start) && key != "AP") {
        Byte version = 0;
        // Behind the version byte there must be room for two pairs of 2 + 2 bytes, as the write
        // below covers exactly 8 bytes.
        if (key != "RG" || !body.U8(version) || version != 1 || body.Left() < 8) continue;
        TNUQFileInfo mixed;
        GetMixedInfo(&mixed);
        RawByteString values;
        TMusePackReplayGainHelper::Write(values, mixed.GetTrackGain(), mixed.GetTrackPeak());
        TMusePackReplayGainHelper::Write(values, mixed.GetAlbumGain(), mixed.GetAlbumPeak());
        // The body's offset within the buffer plus the audio start gives the file position; the 1
        // steps over the version byte. The length stays the same, so no later packet moves.
        stream->SetPosition(at + Int64(body.Data() - v.Data()) + 1);
        stream->WriteBuffer(values.data(), Int64(values.size()));
        break;
    }
    return true;
}
