/*
 * Loads and saves the metadata of native FLAC streams. DataRead finds the stream behind a leading
 * ID3v2 tag, checks the fixed 42-byte head and walks the block list: comments and pictures go into
 * the tag, bodies of other blocks into OtherBlocks, and BlockOrder notes their sequence. DataWrite
 * works from that state, so it needs a successful DataRead of the same stream first. It refuses a
 * broken block list, has the tag serialise its comments, lets Rebuild compose the new area in
 * memory and then swaps it for the bytes between FlacStart and AudioStart.
 */
#include "runtime/audioinfo/QEK.FileFormats.FLAC.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/audioinfo/QEK.Core.Saving.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.Frames.h"
#include "runtime/foundation/VUX.FileUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

ZOLV_CLASS_IMPL(TQEKTagFLAC)
ZOLV_CLASS_IMPL(TQEKTagsContainerFLAC)

namespace {

const TQEKTagsRegistration kFLACRegister(130, QEKContainerClass<TQEKTagsContainerFLAC>());

constexpr Integer kPadding = 4096;
// The length field of a block header is 24 bits wide, so 16,777,215 bytes is the largest body it
// can state.
constexpr Cardinal kMaxBlock = 0xFFFFFF;
// A block type of 127 is never metadata: it is where a frame sync code would be.
constexpr Byte kInvalidType = 127;

bool SameName(const RawByteString& a, const char* b) {
    return TNUQFileInfoCustomFields::SameName(a, b);
}

// Returns fewer than count bytes when the stream ends early, and nothing for a negative count, so
// callers compare the size they got. The stream position is moved and not put back.
RawByteString ReadBytes(TStream* stream, Int64 position, Int64 count) {
    RawByteString b(std::size_t(std::max<Int64>(0, count)), '\0');
    stream->SetPosition(position);
    b.resize(std::size_t(std::max<Int64>(0, stream->Read(b.data(), Int64(b.size())))));
    return b;
}

// Writes the 4-byte header, then the body. The top bit of the first byte marks the last block and
// the length is big-endian: a closing padding block of 4096 bytes starts 81 00 10 00.
void PutBlock(TMemoryStream& out, Byte type, bool last, const RawByteString& body) {
    // Tested before anything is written, because the three length bytes would silently drop the
    // higher bits of a larger size.
    if (body.size() > kMaxBlock)
        throw Exception(u"A FLAC metadata block cannot hold %d bytes", {Int64(body.size())});
    const Byte h[4] = {Byte(type | (last ? 0x80 : 0)), Byte(body.size() >> 16), Byte(body.size() >> 8),
                       Byte(body.size())};
    out.WriteBuffer(h, 4);
    out.WriteBuffer(body.data(), Int64(body.size()));
}

} // namespace

// --- TQEKTagFLAC ----------------------------------------------------------------------------

void TQEKTagFLAC::ReadField(const RawByteString& name, const RawByteString& value) {
    // Three spellings are taken here and every other name goes to the base class. WriteField maps
    // the same three the opposite way, so a name added here needs its counterpart there.
    if (SameName(name, "ALBUMARTIST")) return ReadText(fisAlbumArtist, name, value);
    if (SameName(name, "DISCTOTAL")) {
        AddField(name, value, TFieldKind::DiskTotal);
        return SetDiskTotal(WideTrim(DecodeUTF8(value)));
    }
    if (SameName(name, "TRACKTOTAL")) {
        AddField(name, value, TFieldKind::TrackTotal);
        return SetTrackTotal(WideTrim(DecodeUTF8(value)));
    }
    TQEKTagVorbisComments::ReadField(name, value);
}

void TQEKTagFLAC::WriteField(TStream* stream, const RawByteString& name, Integer& count,
                             const RawByteString& value) {
    // A name that matches none of the three is passed on unchanged; the base class does the
    // writing in either case.
    const char* renamed = SameName(name, "ALBUM ARTIST")  ? "ALBUMARTIST"
                          : SameName(name, "TOTALDISCS")  ? "DISCTOTAL"
                          : SameName(name, "TOTALTRACKS") ? "TRACKTOTAL"
                                                          : nullptr;
    TQEKTagVorbisComments::WriteField(stream, renamed ? RawByteString(renamed) : name, count, value);
}

// --- TFlacHeader ----------------------------------------------------------------------------

bool TFlacHeader::IsValid() const {
    // The length must be 34 because 4 bytes of marker, 4 of block header and 34 of STREAMINFO make
    // up the 42 bytes the getters index into. The mask drops the last-block bit, so a stream with
    // no further blocks is valid too.
    const Cardinal length = Cardinal(Bytes[5]) << 16 | Cardinal(Bytes[6]) << 8 | Bytes[7];
    return std::memcmp(Bytes.data(), "fLaC", 4) == 0 && (Bytes[4] & 0x7F) == fbtStreamInfo && length == 34;
}

Cardinal TFlacHeader::SampleRate() const {
    // The rate is 20 bits: two whole bytes and the upper half of a third. Bytes 0A C4 4x give
    // 0xAC44, which is 44100.
    return Cardinal(Bytes[18]) << 12 | Cardinal(Bytes[19]) << 4 | Bytes[20] >> 4;
}

Integer TFlacHeader::Channels() const {
    // Stored as the count less one in three bits, giving 1 to 8. A byte 20 of 0x42 holds 1 there,
    // so two channels.
    return ((Bytes[20] >> 1) & 7) + 1;
}

Integer TFlacHeader::BitDepth() const {
    // The five bits straddle two bytes and also hold the value less one: 0x42 followed by 0xF0
    // gives 15 + 1 = 16 bits.
    return ((Bytes[20] & 1) << 4 | Bytes[21] >> 4) + 1;
}

Int64 TFlacHeader::NumSamples() const {
    // The count has 36 bits, so the parts are widened to Int64 before they are shifted.
    return Int64(Bytes[21] & 0x0F) << 32 | Int64(Bytes[22]) << 24 | Int64(Bytes[23]) << 16 |
           Int64(Bytes[24]) << 8 | Bytes[25];
}

// --- Cue sheets -----------------------------------------------------------------------------

UnicodeString FlacCueSheetToText(std::string_view block, Cardinal sampleRate, const UnicodeString& fileName) {
    // The time conversion below divides by the rate.
    if (sampleRate == 0) return {};
    TQEKByteView v(block);
    std::string_view catalog;
    Byte tracks = 0;
    if (!v.Bytes(128, catalog) || !v.Skip(8 + 259) || !v.U8(tracks)) return {};
    // Gives minutes, seconds and 1/75 s frames, rounded down; minutes run on past 59, as there is
    // no hour field. At 44100 Hz, 2,704,800 samples are 4600 frames, which prints as 01:01:25.
    auto time = [&](UInt64 samples) {
        const UInt64 frames = samples * 75 / sampleRate;
        char t[32];
        std::snprintf(t, sizeof t, "%02llu:%02llu:%02llu", (unsigned long long)(frames / 75 / 60),
                      (unsigned long long)(frames / 75 % 60), (unsigned long long)(frames % 75));
        return std::string(t);
    };
    auto u64 = [&](UInt64& x) {
        Cardinal hi = 0, lo = 0;
        const bool ok = v.BE32(hi) && v.BE32(lo);
        x = UInt64(hi) << 32 | lo;
        return ok;
    };
    std::string out;
    // The catalogue number is padded with NUL bytes. Without a NUL, find returns npos and substr
    // takes all 128 bytes.
    const std::string_view mcn = catalog.substr(0, catalog.find('\0'));
    if (!mcn.empty()) out += "CATALOG " + std::string(mcn) + "\r\n";
    out += "FILE \"" + rtl::Utf16ToUtf8(WideExtractFileName(fileName)) + "\" WAVE\r\n";
    for (Byte t = 0; t < tracks; ++t) {
        UInt64 offset = 0;
        Byte number = 0, type = 0, indexes = 0;
        std::string_view isrc;
        // A field that cannot be read discards the whole text, so the caller never gets half a cue
        // sheet.
        if (!u64(offset) || !v.U8(number) || !v.Bytes(12, isrc) || !v.U8(type) || !v.Skip(13) ||
            !v.U8(indexes))
            return {};
        // The final entry of a FLAC cue sheet is the lead-out, which marks the end of the disc and
        // is no track to list. Its fields are still read, so damage there also empties the result.
        const bool leadOut = t + 1 == tracks;
        char line[64];
        if (!leadOut) {
            std::snprintf(line, sizeof line, "  TRACK %02u %s\r\n", unsigned(number),
                          (type & 0x80) ? "DATA" : "AUDIO");
            out += line;
            const std::string_view code = isrc.substr(0, isrc.find('\0'));
            if (!code.empty()) out += "    ISRC " + std::string(code) + "\r\n";
        }
        for (Byte i = 0; i < indexes; ++i) {
            UInt64 at = 0;
            Byte n = 0;
            if (!u64(at) || !v.U8(n) || !v.Skip(3)) return {};
            if (leadOut) continue;
            std::snprintf(line, sizeof line, "    INDEX %02u ", unsigned(n));
            // Index offsets count from the start of their track, so the track offset is added: a
            // track at 2,690,100 with an index at 14,700 gives sample 2,704,800.
            out += line + time(offset + at) + "\r\n";
        }
    }
    // Only printable ASCII made it here, except the file name, which is UTF-8.
    return rtl::Utf8ToUtf16(out);
}

// --- TQEKTagsContainerFLAC ------------------------------------------------------------------

TQEKTagsContainerFLAC::TQEKTagsContainerFLAC() : tag_(RegisterTag<TQEKTagFLAC>()) {}

TQEKTagsContainerFLAC::~TQEKTagsContainerFLAC() = default;

TQEKTagsContainerAttributes TQEKTagsContainerFLAC::ClassAttributes() {
    TQEKTagsContainerAttributes a = TQEKTagsContainer::ClassAttributes();
    a.Include(tcaCueSheetSupports);
    return a;
}

// The stream must stand at the first byte of the body. The body is stored before its place is
// noted, since the index in BlockOrder is that of the newest entry.
void TQEKTagsContainerFLAC::AddMetaDataOther(const std::array<Byte, 4>& header, TStream* stream,
                                             Integer length) {
    TFlacMetaBlock block;
    block.Header = header;
    block.Body.resize(std::size_t(std::max(0, length)));
    stream->ReadBuffer(block.Body.data(), Int64(block.Body.size()));
    OtherBlocks.push_back(std::move(block));
    BlockOrder.push_back({TBlockPlace::Other, Integer(OtherBlocks.size()) - 1});
}

bool TQEKTagsContainerFLAC::DataRead(TStream* stream) {
    // State from an earlier read is dropped first; otherwise a second read would append its blocks
    // to the old lists and a save would write them twice.
    ClearMetaBlockOther();
    BlockOrder.clear();
    BlockCueSheet.clear();
    PaddingSize = 0;
    PaddingIndex = CommentsIndex = -1;
    PaddingIsLast = HasExtraPadding = false;
    BlocksComplete = false;
    const Int64 size = stream->Size();
    const TID3v2TagInfo id3 = TID3v2TagInfo::FromBytes(ReadBytes(stream, 0, 10));
    FlacStart = id3.IsValid() ? id3.GetSize() : 0;
    const RawByteString head = ReadBytes(stream, FlacStart, 42);
    if (head.size() != 42) return false;
    std::memcpy(Header.Bytes.data(), head.data(), 42);
    if (!Header.IsValid()) return false;

    {
        const rtl::UpdateScope update(*tag_);
        Int64 pos = FlacStart + 42;
        // With STREAMINFO as the sole block the loop is skipped, and the audio starts at FlacStart
        // + 42.
        bool last = Header.IsLastBlock();
        // A walk that ends at a block marked last read every block whole.
        BlocksComplete = last;
        // STREAMINFO counts as block 0, hence the start at 1 for PaddingIndex and CommentsIndex.
        for (Integer index = 1; !last; ++index) {
            std::array<Byte, 4> h{};
            stream->SetPosition(pos);
            if (stream->Read(h.data(), 4) != 4) break;
            const Byte type = h[0] & 0x7F;
            if (type == kInvalidType) break;
            last = (h[0] & 0x80) != 0;
            const Integer length = Integer(h[1]) << 16 | Integer(h[2]) << 8 | h[3];
            // A block that runs past the end is a truncated last one.
            if (pos + 4 + length > size) break;
            pos += 4;
            switch (type) {
            case fbtPadding:
                // The first padding gets no place in BlockOrder, because Rebuild ends the area
                // with padding of its own. Later ones are stored, but Rebuild passes over them by
                // type.
                if (PaddingIndex < 0) {
                    PaddingSize = length;
                    PaddingIsLast = last;
                    PaddingIndex = index;
                } else {
                    HasExtraPadding = true;
                    AddMetaDataOther(h, stream, length);
                }
                break;
            case fbtVorbisComment:
                if (CommentsIndex < 0) {
                    CommentsIndex = index;
                    BlockOrder.push_back({TBlockPlace::Comments, -1});
                    RawByteString body(std::size_t(length), '\0');
                    stream->ReadBuffer(body.data(), length);
                    // Parsing from a copy of the body keeps the comment reader within this block,
                    // whatever lengths the comments claim.
                    TBytesStream comments(TBytes(body.begin(), body.end()));
                    tag_->Read(&comments);
                } else {
                    // A second comment block is not the file's tag; it goes back as it was.
                    AddMetaDataOther(h, stream, length);
                }
                break;
            case fbtPicture:
                if (std::none_of(BlockOrder.begin(), BlockOrder.end(),
                                 [](const TBlockPlace& p) { return p.Kind == TBlockPlace::Pictures; }))
                    BlockOrder.push_back({TBlockPlace::Pictures, -1});
                tag_->ReadPictureBlock(stream, length);
                break;
            case fbtCueSheet:
                // Stored first, as the text is rendered from the body now at the back of
                // OtherBlocks.
                AddMetaDataOther(h, stream, length);
                if (tag_->GetCueSheet().empty()) {
                    BlockCueSheet =
                        FlacCueSheetToText(OtherBlocks.back().Body, Header.SampleRate(), FileName);
                    tag_->SetCueSheet(BlockCueSheet);
                }
                break;
            default:
                AddMetaDataOther(h, stream, length);
            }
            pos += length;
            // Set after the block was handled, not where the last bit is read: a truncated block
            // may carry that bit, and it must leave this false.
            BlocksComplete = last;
        }
        // After a walk that broke off, this is the header of the first block not accepted.
        AudioStart = std::min(pos, size);
        tag_->ReadFinished();
    }
    ReadAudioDataInfo(stream);
    return true;
}

void TQEKTagsContainerFLAC::ReadAudioDataInfo(TStream* stream) {
    StreamInfo.Reset();
    // AudioStart and Header must be set by now. Size, channels and rate go into StreamInfo before
    // the two calculations that take it.
    StreamInfo.StreamSize = std::max<Int64>(0, stream->Size() - AudioStart);
    StreamInfo.Channels = Header.Channels();
    StreamInfo.SampleRate = Header.SampleRate();
    StreamInfo.BitDepth.Put(Word(Header.BitDepth()), false);
    TNUQStreamInfoUtils::CalcDuration(StreamInfo, Header.NumSamples());
    TNUQStreamInfoUtils::CalcBitrate(StreamInfo);
}

std::unique_ptr<TMemoryStream> TQEKTagsContainerFLAC::Rebuild(TStream* stream,
                                                              const RawByteString& commentBlock, Int64 room) {
    auto area = std::make_unique<TMemoryStream>();
    // Read again from the stream, so one that no longer holds FLAC data at this place throws
    // before anything is replaced.
    RawByteString head = ReadBytes(stream, FlacStart, 42);
    if (head.size() != 42 || head.compare(0, 4, "fLaC") != 0) throw Exception(u"The FLAC header has gone");
    // Padding always follows, so STREAMINFO can no longer be the last block.
    head[4] = char(head[4] & 0x7F);
    area->WriteBuffer(head.data(), 42);
    bool pictures = false, comments = false;
    // May be called from several places; the flag lets the pictures out once.
    auto putPictures = [&] {
        if (pictures) return;
        for (const RawByteString& picture : tag_->PictureBlocks())
            PutBlock(*area, fbtPicture, false, picture);
        pictures = true;
    };
    const bool picturesPlaced = std::any_of(BlockOrder.begin(), BlockOrder.end(), [](const TBlockPlace& p) {
        return p.Kind == TBlockPlace::Pictures;
    });
    for (const TBlockPlace& place : BlockOrder) {
        if (place.Kind == TBlockPlace::Pictures) {
            putPictures();
        } else if (place.Kind == TBlockPlace::Comments) {
            // New pictures go before the comments, as writers put them.
            if (!picturesPlaced) putPictures();
            PutBlock(*area, fbtVorbisComment, false, commentBlock);
            comments = true;
        } else if (const TFlacMetaBlock& b = OtherBlocks[std::size_t(place.Index)]; b.Type() != fbtPadding) {
            PutBlock(*area, b.Type(), false, b.Body);
        }
    }
    // Reached with pictures unwritten when the file had neither pictures nor comments; both then
    // go after the other blocks.
    if (!pictures) putPictures();
    if (!comments) PutBlock(*area, fbtVorbisComment, false, commentBlock);
    // The 4 is the header of the padding block itself. With room for 8192 bytes and 3000 written,
    // the padding is 5188 and the area keeps its size; with 8190 written, left is -2 and 4096
    // bytes are added. Zero is allowed and gives a bare header.
    const Int64 left = room - area->Size() - 4;
    const Int64 padding = left >= 0 && left <= Int64(kMaxBlock) ? left : kPadding;
    PutBlock(*area, fbtPadding, true, RawByteString(std::size_t(padding), '\0'));
    area->SetPosition(0);
    return area;
}

void TQEKTagsContainerFLAC::CheckBlocks(TStream* stream) const {
    auto refuse = [&](const char16_t* what) { QEKRefuseDamagedFile(stream, what); };
    if (!BlocksComplete)
        refuse(u"its FLAC metadata blocks are damaged (a block runs past the end or the list has no last "
               u"block).");
    // The audio must begin right where the blocks end: a frame starts with its sync code.
    if (AudioStart < stream->Size()) {
        const RawByteString sync = ReadBytes(stream, AudioStart, 2);
        // The mask ignores the lowest bit, which tells fixed from variable block size, so FF F8
        // and FF F9 both pass. A file that ends with its blocks is not tested.
        if (sync.size() != 2 || Byte(sync[0]) != 0xFF || (Byte(sync[1]) & 0xFE) != 0xF8)
            refuse(u"no FLAC audio frame follows its metadata blocks.");
    }
}

bool TQEKTagsContainerFLAC::DataWrite(TStream* stream) {
    CheckBlocks(stream);
    TMemoryStream comments;
    // The art goes into a PICTURE block of its own, not into the comments.
    // The cue sheet rendered from the CUESHEET block stays in the block while it is unchanged.
    tag_->WritePictures = false;
    tag_->WriteCueSheet = BlockCueSheet.empty() || tag_->GetCueSheet() != BlockCueSheet;
    {
        // Both flags return to true even if Write throws, so later writes of the tag include
        // pictures and cue sheet again.
        const rtl::ScopeExit cleanUp([&] { tag_->WritePictures = tag_->WriteCueSheet = true; });
        tag_->Write(&comments);
    }
    const RawByteString block(static_cast<const char*>(comments.Memory()), std::size_t(comments.Size()));
    const auto area = Rebuild(stream, block, AudioStart - FlacStart);
    const Int64 areaSize = area->Size();
    QEKStreamReplace(stream, area.get(), FlacStart, AudioStart - FlacStart, OnProgress, this);
    // Keeps a second save without a new read on the right span. FlacStart stays, since nothing
    // before it was touched.
    AudioStart = FlacStart + areaSize;
    return true;
}
