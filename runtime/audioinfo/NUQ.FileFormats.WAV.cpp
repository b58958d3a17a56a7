/*
 * Reads and writes RIFF WAVE files. When reading, WaveReadFormat checks the first 12 bytes and
 * hands the stream to the parser, which walks the chunks in file order, remembers the format,
 * passes INFO texts to the record and stops at the samples. The stream properties are computed
 * there from the format met so far, so the format chunk has to come before the data chunk. When
 * writing, a header with provisional sizes goes out first, and the destructor of the output stream
 * goes back to the offsets noted by Build and stores the final sizes.
 */
#include "runtime/audioinfo/NUQ.FileFormats.WAV.h"

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/audioinfo/QEK.Core.Strings.h"
#include "runtime/foundation/VUX.StreamUtils.h"

#include <algorithm>
#include <cstring>

ZOLV_CLASS_IMPL(TNUQWaveOutStream)

namespace {

struct TCodecName {
    Word Code;
    const char16_t* Name;
};

// Searched from the front by WaveFormatCodecName, so the entries need no particular order; if a
// code were listed twice, the first entry would win.
constexpr TCodecName kCodecNames[] = {
    {1, u"PCM"},
    {2, u"ADPCM"},
    {3, u"IEEE Float"},
    {4, u"VSELP"},
    {5, u"IBM_CVSD"},
    {6, u"ALAW"},
    {7, u"MULAW"},
    {8, u"DTS"},
    {9, u"DRM"},
    {10, u"WMAVOICE9"},
    {11, u"WMAVOICE10"},
    {16, u"OKI ADPCM"},
    {17, u"DVI ADPCM"},
    {18, u"MEDIASPACE_ADPCM"},
    {19, u"SIERRA ADPCM"},
    {20, u"G723 ADPCM"},
    {21, u"DIGISTD"},
    {22, u"DIGIFIX"},
    {23, u"DIALOGIC OKI ADPCM"},
    {24, u"MEDIAVISION ADPCM"},
    {25, u"CU CODEC"},
    {32, u"YAMAHA ADPCM"},
    {33, u"SONARC"},
    {34, u"DSPGROUP TRUESPEECH"},
    {35, u"ECHOSC1"},
    {36, u"AUDIOFILE_AF36"},
    {37, u"APTX"},
    {38, u"AUDIOFILE AF10"},
    {39, u"PROSODY 1612"},
    {40, u"LRC"},
    {48, u"DOLBY AC2"},
    {49, u"GSM610"},
    {50, u"MSNAUDIO"},
    {51, u"ANTEX ADPCME"},
    {52, u"CONTROL RES VQLPC"},
    {53, u"DIGIREAL"},
    {54, u"DIGIADPCM"},
    {55, u"CONTROL RES CR10"},
    {56, u"NMS VBXADPCM"},
    {57, u"CS IMAADPCM"},
    {58, u"ECHOSC3"},
    {59, u"ROCKWELL ADPCM"},
    {60, u"ROCKWELL DIGITALK"},
    {61, u"XEBEC"},
    {64, u"G721 ADPCM"},
    {65, u"G728 CELP"},
    {66, u"MSG723"},
    {80, u"MPEG"},
    {82, u"RT24"},
    {83, u"PAC"},
    {85, u"MPEG Layer 3"},
    {89, u"LUCENT G723"},
    {96, u"CIRRUS"},
    {97, u"ESPCM"},
    {98, u"VOXWARE"},
    {99, u"CANOPUS ATRAC"},
    {100, u"G726 ADPCM"},
    {101, u"G722 ADPCM"},
    {103, u"DSAT DISPLAY"},
    {105, u"VOXWARE BYTE ALIGNED"},
    {112, u"VOXWARE AC8"},
    {113, u"VOXWARE AC10"},
    {114, u"VOXWARE AC16"},
    {115, u"VOXWARE AC20"},
    {116, u"VOXWARE RT24"},
    {117, u"VOXWARE RT29"},
    {118, u"VOXWARE RT29HW"},
    {119, u"VOXWARE VR12"},
    {120, u"VOXWARE VR18"},
    {121, u"VOXWARE TQ40"},
    {128, u"SOFTSOUND"},
    {129, u"VOXWARE TQ60"},
    {130, u"MSRT24"},
    {131, u"G729A"},
    {132, u"MVI MVI2"},
    {133, u"DF G726"},
    {134, u"DF GSM610"},
    {136, u"ISIAUDIO"},
    {137, u"ONLIVE"},
    {145, u"SBC24"},
    {146, u"DOLBY AC3 SPDIF"},
    {147, u"MEDIASONIC G723"},
    {148, u"PROSODY 8KBPS"},
    {151, u"ZYXEL ADPCM"},
    {152, u"PHILIPS LPCBB"},
    {153, u"PACKED"},
    {160, u"MALDEN PHONYTALK"},
    {255, u"RAW AAC1"},
    {256, u"RHETOREX ADPCM"},
    {257, u"IRAT"},
    {273, u"VIVO G723"},
    {274, u"VIVO SIREN"},
    {291, u"DIGITAL G723"},
    {293, u"SANYO LD ADPCM"},
    {304, u"SIPROLAB ACEPLNET"},
    {305, u"SIPROLAB ACELP4800"},
    {306, u"SIPROLAB ACELP8V3"},
    {307, u"SIPROLAB G729"},
    {308, u"SIPROLAB G729A"},
    {309, u"SIPROLAB KELVIN"},
    {320, u"G726ADPCM"},
    {336, u"QUALCOMM PUREVOICE"},
    {337, u"QUALCOMM HALFRATE"},
    {341, u"TUBGSM"},
    {352, u"MSAUDIO1"},
    {353, u"WMAUDIO2"},
    {354, u"WMAUDIO3"},
    {355, u"WMAUDIO LOSSLESS"},
    {356, u"WMASPDIF"},
    {368, u"UNISYS NAP ADPCM"},
    {369, u"UNISYS NAP ULAW"},
    {370, u"UNISYS NAP ALAW"},
    {371, u"UNISYS NAP 16K"},
    {512, u"CREATIVE_ADPCM"},
    {514, u"CREATIVE FASTSPEECH8"},
    {515, u"CREATIVE FASTSPEECH10"},
    {528, u"UHER ADPCM"},
    {544, u"QUARTERDECK"},
    {560, u"ILINK VC"},
    {576, u"RAW SPORT"},
    {577, u"ESST AC3"},
    {585, u"GENERIC PASSTHRU"},
    {592, u"IPI HSX"},
    {593, u"IPI_RPELP"},
    {608, u"CS2"},
    {624, u"SONY SCX"},
    {768, u"FM TOWNS SND"},
    {1024, u"BTV DIGITAL"},
    {1104, u"QDESIGN MUSIC"},
    {1664, u"VME VMPCM"},
    {1665, u"TPC"},
    {4096, u"OLIGSM"},
    {4097, u"OLIADPCM"},
    {4098, u"OLICELP"},
    {4099, u"OLISBC"},
    {4100, u"OLIOPR"},
    {4352, u"LH CODEC"},
    {5120, u"NORRIS"},
    {5376, u"SOUNDSPACE MUSICOMPRESS"},
    {5632, u"MPEG ADTS AAC"},
    {5633, u"MPEG RAW AAC"},
    {5634, u"MPEG LOAS"},
    {5640, u"NOKIA MPEG ADTS AAC"},
    {5641, u"NOKIA MPEG RAW AAC"},
    {5642, u"VODAFONE MPEG ADTS AAC"},
    {5643, u"VODAFONE MPEG RAW AAC"},
    {5648, u"MPEG HEAAC"},
    {8192, u"DVM"},
    {8193, u"DTS2"},
};

constexpr Word kFormatFloat = 3;
constexpr Word kFormatExtensible = 0xFFFE;
// Texts of INFO items are short; a hostile size is not read whole.
constexpr Int64 kMaxInfoText = 65536;
// A damaged stretch longer than this ends the walk, so a broken file is not scanned to its end.
constexpr Int64 kResyncLimit = 4096;

struct TInfoItem {
    const char* ID;
    Integer Index;
};
// IPRT is the track number as ffmpeg and others write it.
constexpr TInfoItem kInfoItems[] = {{"IART", fisArtist}, {"IGNR", fisGenre}, {"INAM", fisTitle},
                                    {"IPRD", fisAlbum},  {"ITRK", fisTrack}, {"IPRT", fisTrack}};

// The ranges are compared by hand, so the locale has no influence, and a byte of 0x80 or above
// fails whether char is signed or not.
bool IsIDChar(char c) {
    return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The first 16 bytes of "fmt "; an extensible format names its real one in the sub-format.
TWaveFormat ReadFormat(TStream* stream, Cardinal size) {
    // 40 bytes are the 16 fixed ones, the 2-byte extension size, 6 bytes of valid bits and speaker
    // mask and the 16-byte sub-format. A larger chunk is not read further; Parse moves past the
    // rest by the chunk size.
    const RawByteString b = QEKReadUpTo(stream, std::min<Cardinal>(size, 40));
    TQEKByteView v(b);
    TWaveFormat f;
    Cardinal tag = 0, channels = 0, align = 0, bits = 0;
    // The reads follow the order of the fields in the file. If one fails, the format stays all
    // zero, and Parse then reports failure because the sample rate and the channels are 0.
    if (!(v.LE16(tag) && v.LE16(channels) && v.LE32(f.SampleRate) && v.LE32(f.BytesPerSecond) &&
          v.LE16(align) && v.LE16(bits)))
        return {};
    f.FormatTag = Word(tag);
    f.Channels = Word(channels);
    f.BlockAlign = Word(align);
    f.BitsPerSample = Word(bits);
    Cardinal subFormat = 0;
    // Skip(8) goes from offset 16 to 24, where the sub-format begins with the real tag. When the
    // chunk is too short for that, the tag stays 0xFFFE, which the name table gives as "Unknown".
    if (f.FormatTag == kFormatExtensible && v.Skip(8) && v.LE16(subFormat)) f.FormatTag = Word(subFormat);
    return f;
}

} // namespace

UnicodeString WaveFormatCodecName(Word formatTag) {
    for (const TCodecName& c : kCodecNames)
        if (c.Code == formatTag) return c.Name;
    return u"Unknown";
}

// --- Headers --------------------------------------------------------------------------------

bool TWaveHeader::IsValid() const {
    // The fields hold four characters without a terminator, hence memcmp. Size plays no part, and
    // WaveReadFormat does not fill it in.
    return std::memcmp(RIFF, "RIFF", 4) == 0 && std::memcmp(WAVE, "WAVE", 4) == 0;
}

bool TWaveChunkHeader::IsValid() const {
    // A cleared header has four zero bytes as its ID and fails here. Parse relies on that to see
    // that ResyncChunk found nothing.
    return std::all_of(ID, ID + 4, IsIDChar);
}

// Compares exactly four bytes, case included, so the argument needs at least four characters, as
// "fmt " has with its space.
bool TWaveChunkHeader::Is(const char* id) const {
    return std::memcmp(ID, id, 4) == 0;
}

bool TWaveChunkHeader::Read(TStream* stream) {
    Byte b[8];
    if (stream->Read(b, 8) != 8) {
        Reset();
        return false;
    }
    std::memcpy(ID, b, 4);
    // Assembled from single bytes in little-endian order, so the byte order of the machine does
    // not matter: 10 00 00 00 gives 16. The casts keep the shift of the top byte in unsigned
    // arithmetic.
    Size = Cardinal(b[4]) | Cardinal(b[5]) << 8 | Cardinal(b[6]) << 16 | Cardinal(b[7]) << 24;
    return true;
}

void TWaveChunkHeader::Reset() {
    std::memset(ID, 0, 4);
    Size = 0;
}

// --- Parser ---------------------------------------------------------------------------------

void TNUQWaveParser::ResyncChunk(TStream* stream, TWaveChunkHeader& chunk) {
    static const std::vector<RawByteString> kKnown = {"RIFF", "fmt ", "INFO", "LIST", "data",
                                                      "IPRD", "IART", "IGNR", "INAM", "ITRK"};
    // Cleared before the search, so a failed one leaves an invalid header and Parse ends its loop.
    chunk.Reset();
    // The 8 bytes just taken for a header are searched again, because the real ID may start among
    // them. After a 5-byte chunk with a zero pad byte, the header read starts at the pad and gives
    // a zero followed by "dat"; going back 8 bytes lets the search find "data" one byte further
    // on.
    stream->Seek(-8, soCurrent);
    RawByteString found;
    if (StreamFindString(stream, kKnown, found, kResyncLimit)) chunk.Read(stream);
}

UnicodeString TNUQWaveParser::ReadString(TStream* stream, const TWaveChunkHeader& chunk) {
    // The text may be read only in part, which does not disturb the walk: Parse sets the next
    // position from the start of the chunk, not from where this read ended.
    const RawByteString bytes = QEKReadUpTo(stream, std::min<Int64>(chunk.Size, kMaxInfoText));
    // INFO texts end with a zero byte and are 8-bit; writers on Linux use UTF-8.
    return WideTrim(TagsTryDecodeUTF8(RawByteString(TQEKByteView(bytes).ZeroTerminated())));
}

// The stream must stand at the first sample byte, since the bytes left are counted from its
// position. A chunk that claims 1,000,000 bytes with 600,000 left is taken as 600,000.
void TNUQWaveParser::ParseDataChunk(TStream* stream, const TWaveChunkHeader& chunk, TNUQStreamInfo& info,
                                    const TWaveFormat& format) {
    // A streamed file does not know its length (0xFFFFFFFF); a cut one holds less than it says.
    const Int64 left = std::max<Int64>(0, stream->Size() - stream->Position());
    const Int64 size = chunk.Size == 0xFFFFFFFFu ? left : std::min<Int64>(chunk.Size, left);
    info.StreamSize = size;
    info.Channels = format.Channels;
    info.SampleRate = format.SampleRate;
    // ReadFormat has already replaced an extensible tag with its sub-format, so float samples are
    // recognised in both forms of the header.
    info.BitDepth.Put(format.BitsPerSample, format.FormatTag == kFormatFloat);
    info.Codec = u"WAVE (" + WaveFormatCodecName(format.FormatTag) + u")";
    if (format.BytesPerSecond > 0) {
        // Multiplying before dividing keeps the milliseconds: 1,764,000 bytes at 176,400 bytes per
        // second give 10,000. The bitrate is worked out last, when size and duration are in place.
        // A byte rate of 0 skips both.
        info.Duration = Cardinal(UInt64(size) * 1000 / format.BytesPerSecond);
        TNUQStreamInfoUtils::CalcBitrate(info);
    }
}

bool TNUQWaveParser::Parse(TStream* stream, TNUQStreamInfo& info, TNUQCustomFileInfo* record) {
    info.Reset();
    TWaveFormat format;
    TWaveChunkHeader chunk;
    if (!chunk.Read(stream)) return false;
    for (;;) {
        if (!chunk.IsValid()) {
            ResyncChunk(stream, chunk);
            if (!chunk.IsValid()) break;
        }
        // Kept so that the next chunk is found from here, however many bytes a branch below has
        // read.
        const Int64 content = stream->Position();
        // 64 bits wide, so adding a chunk size near 4 GB to the position does not wrap. A LIST of
        // another kind than INFO keeps its full size and is passed over whole.
        Int64 skip = chunk.Size;
        if (chunk.Is("fmt ")) {
            format = ReadFormat(stream, chunk.Size);
        } else if (chunk.Is("LIST")) {
            // Step into an INFO list: its items are read as the next chunks.
            if (QEKReadUpTo(stream, 4) == "INFO") skip = 4;
        } else if (chunk.Is("data")) {
            // The walk ends at the samples, so INFO texts stored behind them are not read.
            ParseDataChunk(stream, chunk, info, format);
            break;
        } else if (record) {
            for (const TInfoItem& item : kInfoItems)
                if (chunk.Is(item.ID)) {
                    const UnicodeString text = ReadString(stream, chunk);
                    // An empty text does not replace an earlier one. ITRK and IPRT share one
                    // index, so the later non-empty one in the file wins.
                    if (!text.empty()) record->SetString(item.Index, text);
                    break;
                }
        }
        // The loop moves on even for a size of 0, as the header itself took 8 bytes. A position
        // past the end makes the next header read come up short, which ends the loop.
        stream->SetPosition(content + skip);
        if (!chunk.Read(stream)) break;
    }
    // Also reached when no data chunk was found; the result is then false, though texts may
    // already be in the record.
    return info.SampleRate != 0 && info.Channels > 0 && info.Bitrate != 0;
}

bool WaveReadFormat(TStream* stream, TNUQStreamInfo& info, TNUQCustomFileInfo* record) {
    const RawByteString b = QEKReadUpTo(stream, 12);
    // On this return info is left as it was, because only Parse resets it.
    if (b.size() < 12) return false;
    TWaveHeader h;
    std::memcpy(h.RIFF, b.data(), 4);
    std::memcpy(h.WAVE, b.data() + 8, 4);
    return h.IsValid() && TNUQWaveParser::Parse(stream, info, record);
}

// --- Writing --------------------------------------------------------------------------------

namespace {

constexpr Word kFormatPcm = 1;
// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT after their first two bytes (the format tag).
constexpr char kSubFormatTail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";

// The speaker positions of the usual layouts (mono, stereo, 3.0, quad, 5.0, 5.1, 6.1, 7.1).
Cardinal ChannelMask(Word channels) {
    // Indexed by the channel count, and each mask has as many bits set as there are channels: 6
    // channels give 0x3F. More than 8 channels give 0, which assigns no positions.
    static constexpr Cardinal kMasks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
    return channels < std::size(kMasks) ? kMasks[channels] : 0;
}

} // namespace

// The format content is built first because its length is written ahead of it. The totals are 12 +
// 8 + 16 + 8 = 44 bytes for the canonical form, 12 + 8 + 18 + 12 + 8 = 58 for float up to two
// channels and 12 + 8 + 40 + 12 + 8 = 80 for the extensible form, which fills Data exactly. A
// longer form needs a larger MaxSize.
void TWaveFileHeader::Build(Cardinal sampleRate, Word channels, Word bitsPerSample, Word formatTag) {
    BlockAlign = Word(channels * (bitsPerSample / 8));
    const bool isFloat = formatTag == kFormatFloat;
    const bool extensible =
        (formatTag == kFormatPcm && (bitsPerSample > 16 || channels > 2)) || (isFloat && channels > 2);
    const bool canonical = !extensible && !isFloat;
    RawByteString fmt;
    QEKPutLE16(fmt, extensible ? kFormatExtensible : formatTag);
    QEKPutLE16(fmt, channels);
    QEKPutLE32(fmt, sampleRate);
    QEKPutLE32(fmt, sampleRate * BlockAlign);
    QEKPutLE16(fmt, BlockAlign);
    QEKPutLE16(fmt, bitsPerSample);
    if (extensible) {
        // Counts the bytes that follow: 2 of valid bits, 4 of speaker mask and 16 of sub-format.
        QEKPutLE16(fmt, 22);
        QEKPutLE16(fmt, bitsPerSample);
        QEKPutLE32(fmt, ChannelMask(channels));
        QEKPutLE16(fmt, formatTag);
        // The length is given explicitly because the tail starts with zero bytes, at which a plain
        // string append would stop.
        fmt.append(kSubFormatTail, 14);
    } else if (!canonical) {
        QEKPutLE16(fmt, 0);
    }
    RawByteString h = "RIFF";
    QEKPutLE32(h, 0);
    h += "WAVEfmt ";
    QEKPutLE32(h, Cardinal(fmt.size()));
    h += fmt;
    FactOffset = 0;
    if (!canonical) {
        h += "fact";
        QEKPutLE32(h, 4);
        // Noted before the value is appended, so it points at the field that the destructor later
        // overwrites.
        FactOffset = Integer(h.size());
        QEKPutLE32(h, 0);
    }
    h += "data";
    DataSizeOffset = Integer(h.size());
    QEKPutLE32(h, 0);
    Size = Integer(h.size());
    // The RIFF size of a file that holds no samples yet.
    RawByteString riff;
    QEKPutLE32(riff, Cardinal(Size - 8));
    h.replace(std::size_t(RiffSizeOffset), 4, riff);
    std::memset(Data, 0, sizeof(Data));
    std::memcpy(Data, h.data(), h.size());
}

TNUQWaveOutStream::TNUQWaveOutStream(const UnicodeString& fileName, Cardinal sampleRate, Word bitsPerSample,
                                     Word channels, Word formatTag)
    : TVUXFileStream(fileName, fmCreate) {
    // The header size stays 0 for a file that could not be created, and Write then leaves out its
    // limit check.
    if (!GetIsValid()) return;
    header_.Build(sampleRate, channels, bitsPerSample, formatTag);
    WriteBuffer(header_.Data, header_.Size);
}

TNUQWaveOutStream::~TNUQWaveOutStream() {
    if (!GetIsValid()) return;
    try {
        // Measured before the pad byte is added, while the RIFF size below is measured after it.
        // With a 44-byte header and 5 sample bytes the data size is 5, the file grows to 50 bytes
        // and the RIFF size is 42.
        Int64 data = std::max<Int64>(0, GetSize() - header_.Size);
        // A chunk of odd size is followed by a pad byte that its size does not count.
        if (data % 2 != 0) {
            static const Byte pad = 0;
            Seek(0, soEnd);
            // Calls the base class directly and so bypasses the limit; MaxDataBytes keeps one byte
            // free for this pad.
            TVUXFileStream::Write(&pad, 1);
        }
        const auto patch = [&](Integer at, Int64 value) {
            RawByteString v;
            QEKPutLE32(v, Cardinal(std::clamp<Int64>(value, 0, 0xFFFFFFFF)));
            Seek(at, soBeginning);
            TVUXFileStream::Write(v.data(), 4);
        };
        patch(header_.RiffSizeOffset, GetSize() - 8);
        // The fact chunk counts sample frames, not bytes: 80,000 bytes of 8-byte frames give
        // 10,000. The test for 0 guards the division.
        if (header_.FactOffset != 0 && header_.BlockAlign != 0)
            patch(header_.FactOffset, data / header_.BlockAlign);
        patch(header_.DataSizeOffset, data);
    } catch (const std::exception&) {
        // A destructor must not throw; the file keeps the sizes it had.
    }
}

// For a 44-byte header this is 4,294,967,295 - 36 - 1 = 4,294,967,258.
Int64 TNUQWaveOutStream::MaxDataBytes() const {
    // The RIFF size (the file less 8 bytes, a pad byte included) must fit in 32 bits.
    return Int64(0xFFFFFFFFu) - (header_.Size - 8) - 1;
}

Int64 TNUQWaveOutStream::Write(const void* buffer, Int64 count) {
    // The end of the write is tested, so rewriting bytes inside the file stays possible near the
    // limit. A block that does not fit is refused whole, not cut, and the flag stays set
    // afterwards.
    if (count > 0 && header_.Size > 0 && Position() + count > header_.Size + MaxDataBytes()) {
        limitReached_ = true;
        return 0;
    }
    return TVUXFileStream::Write(buffer, count);
}

Int64 TNUQWaveOutStream::Read(void*, Int64) {
    return 0;
}
