/*
 * Finds the first MPEG audio frame in a stream and collects its header plus any Xing, Info, VBRI
 * or LAME data. QEKMPEGScanStream reads overlapping blocks and hands them to QEKMPEGScanBlock,
 * which decodes a header at successive offsets and accepts one when its computed length leads to a
 * second decodable header. One TQEKMPEGFrameInfo travels through the whole search, so a VBR header
 * met in an earlier block is kept and not looked for again.
 */
#include "runtime/audioinfo/QEK.FileFormats.MP3.Frames.h"

#include "platform/rtl/Streams.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.Frames.h"

#include <cstring>

namespace {

// [MPEG 1 or not][layer I, II, III][index]
constexpr Word kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

// By the version field: 2.5, reserved, 2, 1.
constexpr Cardinal kSampleRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// Layer field 3 = I, 2 = II, 1 = III.
int LayerIndex(Byte layer) {
    return 3 - layer;
}

Cardinal BE32At(std::string_view b, std::size_t p) {
    TQEKByteView v(b.substr(p));
    Cardinal x = 0;
    v.BE32(x);
    return x;
}

void ReadLame(std::string_view b, std::size_t p, TQEKLameInfo& lame) {
    // The first test keeps the unsigned subtraction from wrapping: p can lie past the end once the
    // caller has skipped the optional fields.
    if (p > b.size() || b.size() - p < 24) return;
    const std::string_view ext = b.substr(p, 24);
    if (ext.substr(0, 4) != "LAME" && ext.substr(0, 4) != "Lavc" && ext.substr(0, 4) != "Lavf") return;
    lame.Present = true;
    std::string_view enc = ext.substr(0, 9);
    while (!enc.empty() && (enc.back() == '\0' || enc.back() == ' '))
        enc.remove_suffix(1);
    lame.Encoder.assign(enc);
    const Byte d0 = Byte(ext[21]), d1 = Byte(ext[22]), d2 = Byte(ext[23]);
    // Two 12-bit numbers share three bytes. 24 04 8C (hex) gives a delay of 0x240 = 576 and a
    // padding of 0x48C = 1164.
    lame.EncoderDelay = (d0 << 4) | (d1 >> 4);
    lame.EncoderPadding = ((d1 & 0x0F) << 8) | d2;
}

} // namespace

bool TQEKMPEGHeader::Decode(const Byte* b, std::size_t size, TQEKMPEGHeader& h) {
    // Sync is eleven set bits: the whole first byte and the top three bits of the second.
    if (size < 4 || b[0] != 0xFF || b[1] < 0xE0) return false;
    h.Version = (b[1] >> 3) & 3;
    h.Layer = (b[1] >> 1) & 3;
    h.Protection = !(b[1] & 1);
    h.BitrateIndex = b[2] >> 4;
    h.SampleRateIndex = (b[2] >> 2) & 3;
    h.Padding = (b[2] >> 1) & 1;
    h.Private = b[2] & 1;
    h.ChannelMode = b[3] >> 6;
    h.ModeExtension = (b[3] >> 4) & 3;
    h.Copyright = (b[3] >> 3) & 1;
    h.Original = (b[3] >> 2) & 1;
    h.Emphasis = b[3] & 3;
    // The fields are already written when this test fails, so h counts only after true. FF FB 90
    // 00 passes with version 3, layer 1, bitrate index 9 and rate index 0: MPEG 1 layer III, 128
    // kbit/s, 44100 Hz.
    return h.Version != 1 && h.Layer != 0 && h.BitrateIndex != 0 && h.BitrateIndex != 15 &&
           h.SampleRateIndex != 3 && h.Emphasis != 2;
}

Cardinal TQEKMPEGHeader::Bitrate() const {
    // Layer 0 would select row 3 of a table that has rows 0 to 2.
    if (Layer == 0 || BitrateIndex > 15) return 0;
    return kBitrates[Version == 3 ? 0 : 1][LayerIndex(Layer)][BitrateIndex];
}

Cardinal TQEKMPEGHeader::SampleRate() const {
    return SampleRateIndex < 3 ? kSampleRates[Version][SampleRateIndex] : 0;
}

Cardinal TQEKMPEGHeader::Coefficient() const {
    // Layer I frames hold 384 samples in every version.
    if (Layer == 3) return 48;
    // Layer II keeps 144 in every version; layer III halves to 72 below MPEG 1.
    if (Version == 3 || Layer == 2) return 144;
    return 72;
}

Cardinal TQEKMPEGHeader::FrameLength() const {
    const Cardinal sr = SampleRate();
    // Avoids a division by zero; QEKMPEGScanBlock takes length 0 as no frame.
    if (sr == 0) return 0;
    const UInt64 bits = UInt64(Bitrate()) * 1000;
    if (Layer == 3) return Cardinal(12 * bits / sr + (Padding ? 1 : 0)) * 4; // slots of 4 bytes
    // 128 kbit/s at 44100 Hz in MPEG 1 layer III: 144 * 128000 / 44100 truncates to 417, or 418
    // with padding.
    return Cardinal(Coefficient() * bits / sr) + (Padding ? 1 : 0);
}

Cardinal TQEKMPEGHeader::XingOffset() const {
    // The 4 header bytes plus the layer III side information: 17 bytes for mono and 32 otherwise
    // in MPEG 1, 9 and 17 in the lower versions.
    if (Version == 3) return ChannelMode == 3 ? 21 : 36;
    return ChannelMode == 3 ? 13 : 21;
}

bool QEKMPEGReadVBRHeader(std::string_view b, std::size_t p, TQEKMPEGFrameInfo& info) {
    if (p > b.size() || b.size() - p < 8) return false;
    const std::string_view tag = b.substr(p, 4);
    if (tag == "VBRI") {
        if (b.size() - p < 18) return false;
        info.VBRKind = "VBRI";
        info.VBRBytes = BE32At(b, p + 10);
        // Dropping the top bit keeps the count from turning negative as an Integer.
        info.Frames = Integer(BE32At(b, p + 14) & 0x7FFFFFFF);
        info.HasVBRHeader = true;
        return true;
    }
    if (tag != "Xing" && tag != "Info") return false;
    const Cardinal flags = BE32At(b, p + 4);
    std::size_t q = p + 8;
    info.VBRKind.assign(tag);
    info.HasVBRHeader = true;
    info.Frames = 0;
    // Optional fields are stored in flag order, so q must move past each one present. With all
    // four flags set the LAME extension starts at p + 120.
    if (flags & 1) {
        info.Frames = Integer(BE32At(b, q) & 0x7FFFFFFF);
        q += 4;
    }
    if (flags & 2) {
        info.VBRBytes = BE32At(b, q);
        q += 4;
    }
    if (flags & 4) q += 100;
    if (flags & 8) q += 4;
    ReadLame(b, q, info.Lame);
    return true;
}

void QEKMPEGScanBlock(std::string_view block, TQEKMPEGFrameInfo& info) {
    const auto* b = reinterpret_cast<const Byte*>(block.data());
    const std::size_t n = block.size();
    for (std::size_t i = 0; i <= QEKMPEGBlockScanEnd && i < n; ++i) {
        if (!info.HasVBRHeader) QEKMPEGReadVBRHeader(block, i, info);
        TQEKMPEGHeader h;
        if (!TQEKMPEGHeader::Decode(b + i, n - i, h)) continue;
        const std::size_t len = h.FrameLength();
        TQEKMPEGHeader next;
        // The second header must lie whole inside the data read, which matters for a short last
        // block. It only has to decode; its fields are not compared with h.
        if (len == 0 || i + len + 4 >= QEKMPEGBlockSize || i + len + 4 > n ||
            !TQEKMPEGHeader::Decode(b + i + len, n - i - len, next))
            continue;
        info.Found = true;
        info.Offset = Integer(i);
        info.Header = h;
        if (!info.HasVBRHeader && !QEKMPEGReadVBRHeader(block, i + h.XingOffset(), info))
            QEKMPEGReadVBRHeader(block, i + 36, info); // VBRI always follows 32 bytes of side room
        return;
    }
}

bool QEKMPEGScanStream(TStream* stream, TQEKMPEGFrameInfo& info) {
    info = TQEKMPEGFrameInfo();
    RawByteString block(QEKMPEGBlockSize, '\0');
    Int64 budget = QEKMPEGScanBudget;
    bool first = true;
    Int64 pos = stream->Position();
    const Int64 size = stream->Size();
    while (budget > 0 && pos < size) {
        // Each read moves the stream further than pos advances, so the position is set anew every
        // pass.
        stream->SetPosition(pos);
        const Int64 got = std::max<Int64>(0, stream->Read(block.data(), Int64(block.size())));
        const std::string_view data(block.data(), std::size_t(got));
        if (got >= 10) {
            const TID3v2TagInfo id3 = TID3v2TagInfo::FromBytes(data);
            if (id3.IsValid()) {
                // Skipped tag bytes are not charged to the budget, and first stays true, so "OggS"
                // right behind a tag is refused too.
                pos += id3.GetSize();
                continue;
            }
        }
        if (first && data.substr(0, 4) == "OggS") return false;
        first = false;
        QEKMPEGScanBlock(data, info);
        if (info.Found) {
            info.FramePosition = pos + info.Offset;
            return true;
        }
        // A short read means the stream has ended, and its offsets have just been tried.
        if (got < Int64(block.size())) break;
        // The block scan tries offsets up to QEKMPEGBlockScanEnd, so the next block starts right
        // after them and no offset is passed over.
        pos += QEKMPEGBlockScanEnd + 1;
        // Each pass costs 1729, so at most 152 blocks are scanned.
        budget -= Int64(QEKMPEGBlockScanEnd + 1);
    }
    return false;
}
