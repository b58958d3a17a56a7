/*
 * Reads a Vorbis comment block (vendor string, item count, then length-prefixed NAME=value items)
 * into the file-information record and writes it back with as little change as possible. Read
 * keeps every item in fields_ in file order beside the values it sets. Write then builds a TPlan
 * that says, per field read, whether it goes back untouched, is replaced or disappears, and what
 * is added at the end. Pictures live in pictures_; picture fields and art_ refer to them by index,
 * so these three must change together. Pictures added outside Read count as album art only after
 * ReadFinished runs.
 */
#include "runtime/audioinfo/QEK.Tags.VorbisComments.h"

#include "runtime/audioinfo/NUQ.Images.FileContainer.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/foundation/VUX.StringsUtils.Encoding.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <typeinfo>

ZOLV_CLASS_IMPL(TQEKTagVorbisComments)

namespace {

const TQEKTagsRegistration kVorbisCommentsRegisterName(40, u"Vorbis");

constexpr const char* kPictureField = "METADATA_BLOCK_PICTURE";

// Several names may share one index: ALBUM ARTIST and ENSEMBLE both feed fisAlbumArtist, and Read
// joins their values. The first match in the table decides, so a name should stand here only once.
struct TTextField {
    const char* Name;
    Integer Index;
};
// Names read into the record's texts (compared ignoring case).
constexpr TTextField kTextFields[] = {
    {"ALBUM", fisAlbum},
    {"ALBUM ARTIST", fisAlbumArtist},
    {"ENSEMBLE", fisAlbumArtist},
    {"ARTIST", fisArtist},
    {"COMMENT", fisComment},
    {"DESCRIPTION", fisComment},
    {"COMPOSER", fisComposer},
    {"COPYRIGHT", fisCopyright},
    {"DATE", fisDate},
    {"ENCODEDBY", fisEncoder},
    {"GENRE", fisGenre},
    {"CUESHEET", fisCueSheet},
    {"LYRICS", fisLyrics},
    {"TITLE", fisTitle},
    {"ORGANIZATION", fisPublisher},
};

// The cast to Byte matters: std::toupper is undefined for negative values, which bytes from 0x80
// up would be where char is signed.
bool Same(const RawByteString& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(Byte(a[i])) != std::toupper(Byte(b[i]))) return false;
    return true;
}

// Cuts every byte up to and including the space from both ends, so control and zero bytes go too:
// " 3/12" with a trailing zero byte becomes "3/12". Comparing as Byte keeps UTF-8 bytes from 0x80
// up from counting as negative and being cut. Input of nothing but blanks gives an empty string.
RawByteString TrimBytes(const RawByteString& v) {
    std::size_t b = 0, e = v.size();
    while (b < e && Byte(v[b]) <= ' ')
        ++b;
    while (e > b && Byte(v[e - 1]) <= ' ')
        --e;
    return v.substr(b, e - b);
}

// For showing and comparing values only. The field itself keeps its raw bytes, so neither the
// trimming nor the fallback decoding alters a field that is written back unchanged.
UnicodeString Text(const RawByteString& value) {
    const RawByteString t = TrimBytes(value);
    UnicodeString s = DecodeUTF8(t);
    // Not UTF-8: 8-bit text as some old taggers wrote it.
    if (s.empty() && !t.empty()) s = TagsDecodeAnsi(t);
    return s;
}

RawByteString Base64(const RawByteString& bytes) {
    const auto m = TVUXMimicode::Encode(bytes.data(), Integer(bytes.size()));
    return RawByteString(static_cast<const char*>(m->Memory()), std::size_t(m->Size()));
}

// On failure bytes is left as it was; ReadField relies on the result to tell a damaged picture
// field from a readable one.
bool FromBase64(const RawByteString& text, RawByteString& bytes) {
    TMemoryStream m;
    if (!TVUXMimicode::Decode(TrimBytes(text), &m)) return false;
    bytes.assign(static_cast<const char*>(m.Memory()), std::size_t(m.Size()));
    return true;
}

// ok is only ever cleared here, so the caller sets it to true first. The shifts give the same
// value on any host: bytes 05 01 00 00 read as 261.
Cardinal ReadLE32(TStream* stream, bool& ok) {
    Byte b[4];
    if (stream->Read(b, 4) != 4) {
        ok = false;
        return 0;
    }
    return Cardinal(b[0]) | Cardinal(b[1]) << 8 | Cardinal(b[2]) << 16 | Cardinal(b[3]) << 24;
}

void WriteLE32(TStream* stream, Cardinal v) {
    RawByteString b;
    QEKPutLE32(b, v);
    stream->WriteBuffer(b.data(), 4);
}

} // namespace

// --- Picture blocks -------------------------------------------------------------------------

namespace {

// Width, height, depth and palette colours of a picture block: the picture's own.
void PutPictureSizes(RawByteString& b, const void* data, Int64 length) {
    // Sizes that cannot be determined are written as zeros, because the four numbers must be
    // present in any case: readers of the block skip exactly 16 bytes here. A negative height is
    // written as its absolute value.
    TNUQPictureInfo info;
    if (!TNUQImageFormatHelper::GetPictureInfo(data, length, info)) info = {};
    QEKPutBE32(b, Cardinal(std::max(0, info.Size.cx)));
    QEKPutBE32(b, Cardinal(std::abs(info.Size.cy)));
    QEKPutBE32(b, info.Depth);
    QEKPutBE32(b, info.Colours);
}

} // namespace

// Writes a block of type 3 (front cover) with no description. The order is type, MIME length, MIME
// type, description length, four size numbers, image length, image, all numbers big-endian unlike
// the lengths of the comment block around it. An empty image writes nothing at all.
void VorbisEncodeImageBlock(TStream* stream, const void* data, Integer length, const RawByteString& mime) {
    if (length <= 0) return;
    RawByteString b;
    QEKPutBE32(b, 3);
    QEKPutBE32(b, Cardinal(mime.size()));
    b += mime;
    QEKPutBE32(b, 0);
    PutPictureSizes(b, data, length);
    QEKPutBE32(b, Cardinal(length));
    stream->WriteBuffer(b.data(), Int64(b.size()));
    stream->WriteBuffer(data, length);
}

// The MIME type is derived from the format found in the image, not from what an earlier block
// claimed. An image without bytes gives an empty string, which callers take to mean that there is
// no picture to write.
RawByteString VorbisEncodeImageBlock(INUQImageContainer* image) {
    const RawByteString bytes = QEKImageBytes(image);
    if (bytes.empty()) return {};
    const RawByteString mime =
        TagsEncodeAnsi(NUQImageFormatGetClass(TNUQImageFormatHelper::GetFormat(image)));
    TMemoryStream m;
    VorbisEncodeImageBlock(&m, bytes.data(), Integer(bytes.size()), mime);
    return RawByteString(static_cast<const char*>(m.Memory()), std::size_t(m.Size()));
}

// The 32 is the eight four-byte numbers of the block: type, three lengths and four sizes. A
// 1000-byte image with the MIME type "image/jpeg" (10 bytes) takes 1042. It must stay in step with
// VorbisEncodeImageBlock.
Integer VorbisImageBlockSize(TStream* image, const RawByteString& mime) {
    const Int64 size = image ? image->Size() : 0;
    return size <= 0 ? 0 : Integer(mime.size() + size + 32);
}

std::unique_ptr<TMemoryStream> VorbisEncodeImageBlockToMimeStream(INUQImageContainer* image) {
    const RawByteString block = VorbisEncodeImageBlock(image);
    return TVUXMimicode::Encode(block.data(), Integer(block.size()));
}

// Each step fails when the block is too short for it, so a length that points past the end gives
// null instead of a read out of range. The stored sizes are skipped unread, and bytes after the
// image are ignored.
ComPtr<INUQImageContainer> VorbisDecodeImageBlock(std::string_view block) {
    TQEKByteView v(block);
    Cardinal type = 0, mimeLength = 0, descriptionLength = 0, dataLength = 0;
    std::string_view mime, data;
    if (!v.BE32(type) || !v.BE32(mimeLength) || mimeLength > 254 || !v.Bytes(mimeLength, mime))
        return nullptr;
    if (!v.BE32(descriptionLength) || !v.Skip(descriptionLength) || !v.Skip(16)) return nullptr;
    if (!v.BE32(dataLength) || dataLength == 0 || dataLength > 0x7FFFFFFF || !v.Bytes(dataLength, data))
        return nullptr;
    return QEKImageFromBytes(data);
}

// A size larger than the rest of the stream is cut to what is there, which bounds the allocation.
// The stored image length then no longer fits the shortened block if image bytes are lacking, and
// the decoder returns null.
ComPtr<INUQImageContainer> VorbisDecodeImageBlock(TStream* stream, Int64 size) {
    const Int64 left = stream->Size() - stream->Position();
    size = std::clamp<Int64>(size, 0, left);
    RawByteString block(std::size_t(size), '\0');
    if (stream->Read(block.data(), size) != size) return nullptr;
    return VorbisDecodeImageBlock(block);
}

// --- TQEKTagVorbisComments ------------------------------------------------------------------

namespace {

using TKind = TQEKTagVorbisComments::TFieldKind;

// Where a new field goes among the fields added at the end (the writer's order).
enum TAddOrder : Integer {
    // The values double as indexes into TPlan::Added, and Write goes through them from 0 upwards,
    // so moving a line changes the order of new fields in the file.
    aoDate,
    aoAlbum,
    aoArtist,
    aoAlbumArtist,
    aoComment,
    aoComposer,
    aoCopyright,
    aoDiskNumber,
    aoDiskTotal,
    aoEncoder,
    aoGenre,
    aoLocation,
    aoLyrics,
    aoPublisher,
    aoTitle,
    aoTrackNumber,
    aoTrackTotal,
    aoUrl,
    aoCueSheet,
    // Nothing is planned under this slot: when Write reaches it, it calls WriteGainFields, which
    // gives the gains their place between the texts and the BPM.
    aoGains,
    aoBPM,
    aoMark,
    aoPicture,
    aoCustom,
    // Sizes TPlan::Added and ends the loop in Write, so it has to stay last.
    aoCount
};

struct TNewText {
    Integer Index;
    const char* Name;
    TAddOrder Order;
};
// Names for texts that had no field in the block read. fisLink stands here twice on purpose of the
// loop in PlanTexts, which does not stop at the first match: a new link is written both as
// LOCATION and as URL.
constexpr TNewText kNewTexts[] = {
    {fisDate, "DATE", aoDate},
    {fisAlbum, "ALBUM", aoAlbum},
    {fisArtist, "ARTIST", aoArtist},
    {fisAlbumArtist, "ALBUM ARTIST", aoAlbumArtist},
    {fisComment, "COMMENT", aoComment},
    {fisComposer, "COMPOSER", aoComposer},
    {fisCopyright, "COPYRIGHT", aoCopyright},
    {fisEncoder, "ENCODEDBY", aoEncoder},
    {fisGenre, "GENRE", aoGenre},
    {fisLink, "LOCATION", aoLocation},
    {fisLyrics, "LYRICS", aoLyrics},
    {fisPublisher, "ORGANIZATION", aoPublisher},
    {fisTitle, "TITLE", aoTitle},
    {fisLink, "URL", aoUrl},
    {fisCueSheet, "CUESHEET", aoCueSheet},
};

// A block too short for a type gives ~0u, which cannot be mistaken for type 3, the front cover
// ReadFinished looks for.
Cardinal PictureType(std::string_view block) {
    TQEKByteView v(block);
    Cardinal type = 0;
    return v.BE32(type) ? type : ~0u;
}

// The block with the picture replaced: type and description stay, MIME type, sizes and data are
// the new picture's.
RawByteString ReplacePicture(std::string_view old, INUQImageContainer* image) {
    // Only the head of the old block is parsed, up to the description. A block whose image bytes
    // stayed in the file can therefore be passed without them. If even the head is cut short there
    // is nothing to preserve, and a new front cover block is made.
    TQEKByteView v(old);
    Cardinal type = 0, mimeLength = 0, descriptionLength = 0;
    std::string_view description;
    if (!(v.BE32(type) && v.BE32(mimeLength) && v.Skip(mimeLength) && v.BE32(descriptionLength) &&
          v.Bytes(descriptionLength, description)))
        return VorbisEncodeImageBlock(image);
    const RawByteString bytes = QEKImageBytes(image);
    const RawByteString mime =
        TagsEncodeAnsi(NUQImageFormatGetClass(TNUQImageFormatHelper::GetFormat(image)));
    RawByteString b;
    QEKPutBE32(b, type);
    QEKPutBE32(b, Cardinal(mime.size()));
    b += mime;
    QEKPutBE32(b, Cardinal(description.size()));
    b.append(description);
    PutPictureSizes(b, bytes.data(), Int64(bytes.size()));
    QEKPutBE32(b, Cardinal(bytes.size()));
    return b + bytes;
}

// The length covers the name, the "=" if there is one, and the value: TITLE with "Abc" gives 5 + 1
// + 3 = 9. Without equals, name is a whole item that had no "=" and value is empty. count must go
// up with every item, since Write stores it as the block's item count.
void WriteRaw(TStream* stream, const RawByteString& name, const RawByteString& value, bool equals,
              Integer& count) {
    WriteLE32(stream, Cardinal(name.size() + (equals ? 1 : 0) + value.size()));
    stream->WriteBuffer(name.data(), Int64(name.size()));
    if (equals) stream->WriteBuffer("=", 1);
    stream->WriteBuffer(value.data(), Int64(value.size()));
    ++count;
}

} // namespace

// At runs parallel to fields_. An unset entry and an empty list mean opposite things: unset keeps
// the field byte for byte, while a set but empty list drops it. The Plan methods thus call
// emplace() first and then add what should stand there.
struct TQEKTagVorbisComments::TPlan {
    struct TItem {
        RawByteString Name;
        RawByteString Value;
        // The name as it stood in the file; otherwise a new field's name (WriteField).
        bool AsNamed = true;
    };
    // Per field read: unset, it goes back as read; set, these items stand in its place.
    std::vector<std::optional<std::vector<TItem>>> At;
    // New fields, grouped by TAddOrder and written after all the fields read.
    std::array<std::vector<TItem>, aoCount> Added;
};

TQEKTagVorbisComments::TQEKTagVorbisComments() {
    Name = u"Vorbis";
    Attributes = {atoPlacedAtFileBeginning, atoAdditionalFields, atoCueSheetField, atoImageField};
}

TQEKTagVorbisComments::TQEKTagVorbisComments(TStream* stream) : TQEKTagVorbisComments() {
    Read(stream);
}

void TQEKTagVorbisComments::DoAssign(TNUQCustomFileInfo* source) {
    TQEKTag::DoAssign(source);
    auto* tag = dynamic_cast<TQEKTagVorbisComments*>(source);
    if (tag) {
        // vendorRead_ goes along with the vendor string, since Write fills in a default vendor for
        // an empty one that was not read.
        Vendor = tag->Vendor;
        vendorRead_ = tag->vendorRead_;
    }
    // The fields as read belong to the values as read: another kind of record brings neither.
    if (tag && typeid(*tag) == typeid(*this)) {
        // Copied as a set: art_ and the Index of picture fields are positions in pictures_.
        fields_ = tag->fields_;
        pictures_ = tag->pictures_;
        art_ = tag->art_;
    } else {
        fields_.clear();
        pictures_.clear();
        art_ = -1;
    }
}

// Reads one length-prefixed item; a length of 0 is valid and gives empty data. The length is
// compared with what is left before anything is allocated, as it may claim up to 4 GB. When it is
// too large the stream moves to its end, so the caller's loop stops and the rest counts as part of
// the tag.
bool TQEKTagVorbisComments::ReadDataBlock(TStream* stream, RawByteString& data) {
    data.clear();
    bool ok = true;
    const Cardinal length = ReadLE32(stream, ok);
    if (!ok) return false;
    const Int64 left = stream->Size() - stream->Position();
    if (Int64(length) > left) {
        stream->Seek(0, soEnd);
        return false;
    }
    data.resize(length);
    return stream->Read(data.data(), length) == Int64(length);
}

// Starts at the stream's current position and leaves it behind the last item read. The inner block
// ends the update scope before Size is set and ReadFinished runs.
void TQEKTagVorbisComments::Read(TStream* stream) {
    const Int64 start = stream->Position();
    {
        const rtl::UpdateScope update(*this);
        Vendor.clear();
        fields_.clear();
        // Pictures of FLAC blocks read before the comment block stay.
        std::vector<TPicture> blocks;
        for (TPicture& p : pictures_)
            if (!p.FromComments) blocks.push_back(std::move(p));
        pictures_ = std::move(blocks);
        RawByteString item;
        // Stays false when even the vendor string cannot be read, so that Write treats the block
        // as a new one.
        vendorRead_ = false;
        if (ReadDataBlock(stream, item)) {
            Vendor = item;
            vendorRead_ = true;
            bool ok = true;
            const Cardinal count = ReadLE32(stream, ok);
            // Each item takes at least its four length bytes, so the end of the stream ends a
            // count that says more.
            for (Cardinal i = 0; ok && i < count && ReadDataBlock(stream, item); ++i) {
                // Only the first "=" separates, so values may contain more of them: "COMMENT=a=b"
                // has the name COMMENT and the value "a=b".
                const std::size_t eq = item.find('=');
                if (eq == RawByteString::npos) {
                    // An item without "=" is no field, but it is kept whole in Name, and its kind
                    // tells Write to put it back without adding one.
                    fields_.push_back({item, {}, TKind::Other, -1});
                    continue;
                }
                ReadField(item.substr(0, eq), item.substr(eq + 1));
            }
        }
        // A text read from several fields shows all their values.
        for (Integer index = 0; index < NUQFileInfoStringCount; ++index) {
            // Done after all items are in, because the values of one text may be spread over the
            // block and over several names. Repeated values show once: ARTIST fields A, B and A
            // give the values A and B.
            std::vector<UnicodeString> values;
            bool any = false;
            for (const TField& f : fields_) {
                if (f.Kind != TKind::Text || f.Index != index) continue;
                any = true;
                const UnicodeString v = Text(f.Value);
                if (!v.empty() && std::find(values.begin(), values.end(), v) == values.end())
                    values.push_back(v);
            }
            // A text without any field is not set at all, while one whose fields are all blank is
            // set to an empty text.
            if (any) SetStringFromFile(index, QEKJoinValues(values));
        }
    }
    // The bytes consumed from the start position, capped to what an Integer holds.
    Size = Integer(std::min<Int64>(stream->Position() - start, 0x7FFFFFFF));
    ReadFinished();
}

// Only remembers the field. The record's text is set by Read, once all fields with this index are
// known.
void TQEKTagVorbisComments::ReadText(Integer index, const RawByteString& name, const RawByteString& value) {
    fields_.push_back({name, value, TKind::Text, index});
}

void TQEKTagVorbisComments::AddField(const RawByteString& name, const RawByteString& value, TFieldKind kind) {
    fields_.push_back({name, value, kind, -1});
}

bool TQEKTagVorbisComments::HasField(TFieldKind kind) const {
    return std::any_of(fields_.begin(), fields_.end(), [&](const TField& f) { return f.Kind == kind; });
}

// Tries the texts, then the links, the single values and the pictures; what is left becomes a
// custom field. Each path adds exactly one entry to fields_, which is what lets Write restore the
// items in their order.
void TQEKTagVorbisComments::ReadField(const RawByteString& name, const RawByteString& value) {
    for (const TTextField& f : kTextFields)
        if (Same(name, f.Name)) return ReadText(f.Index, name, value);
    if (Same(name, "LOCATION") || Same(name, "URL")) return ReadText(fisLink, name, value);
    struct TValueField {
        const char* Name;
        TFieldKind Kind;
    };
    static constexpr TValueField kValues[] = {
        {"TRACKNUMBER", TKind::TrackNumber},
        {"TOTALTRACKS", TKind::TrackTotal},
        {"DISCNUMBER", TKind::DiskNumber},
        {"TOTALDISCS", TKind::DiskTotal},
        {"BPM", TKind::BPM},
        {"RATING", TKind::Mark},
        {"REPLAYGAIN_ALBUM_GAIN", TKind::AlbumGain},
        {"REPLAYGAIN_ALBUM_PEAK", TKind::AlbumPeak},
        {"REPLAYGAIN_TRACK_GAIN", TKind::TrackGain},
        {"REPLAYGAIN_TRACK_PEAK", TKind::TrackPeak},
    };
    for (const TValueField& f : kValues) {
        if (!Same(name, f.Name)) continue;
        // The raw value is stored before it is converted, so whatever the conversion loses still
        // goes back to the file while the value is unchanged. When a name is repeated, the last
        // field sets the record's value.
        AddField(name, value, f.Kind);
        switch (f.Kind) {
        case TKind::TrackNumber:
            return SetTrackNumber(Text(value));
        case TKind::TrackTotal:
            return SetTrackTotal(Text(value));
        case TKind::DiskNumber:
            return SetDiskNumber(Text(value));
        case TKind::DiskTotal:
            return SetDiskTotal(Text(value));
        case TKind::BPM:
            // Clamped before the cast: 40000 becomes 32767 instead of wrapping to a negative
            // SmallInt.
            return SetBPM(SmallInt(std::clamp(TagsDecimal(Text(value)), 0, 32767)));
        case TKind::Mark:
            return SetMark(TagsDecimal(Text(value)));
        case TKind::AlbumGain:
            return SetAlbumGain(float(ReplayGainDecodeString(value)));
        case TKind::AlbumPeak:
            return SetAlbumPeak(float(ReplayGainDecodeString(value)));
        case TKind::TrackGain:
            return SetTrackGain(float(ReplayGainDecodeString(value)));
        case TKind::TrackPeak:
            return SetTrackPeak(float(ReplayGainDecodeString(value)));
        default:
            return;
        }
    }
    if (Same(name, kPictureField) || Same(name, "COVERART")) {
        // COVERART holds the base64 of the image alone, without type, MIME type or sizes. Block
        // then contains just the image bytes and must not be parsed as a picture block.
        const bool bare = !Same(name, kPictureField);
        RawByteString bytes;
        if (!FromBase64(value, bytes)) {
            // Not even base64: nothing to keep but the field itself.
            CustomFields()->Add(name, value);
            return AddField(name, value, TKind::Custom);
        }
        TPicture p;
        p.Block = bytes;
        p.Bare = bare;
        p.FromComments = true;
        if (bare) {
            // An image that cannot be decoded leaves Image null, but the picture and its field are
            // kept and can still be written back.
            p.Image = bytes.empty() ? nullptr : QEKImageFromBytes(bytes);
        } else {
            p.Image = VorbisDecodeImageBlock(bytes);
            p.Type = PictureType(bytes);
        }
        return AddPicture(std::move(p), name, value);
    }
    // Stored twice: in the record's list, where the user may edit it, and in fields_ with its
    // place. PlanCustom matches the two by name and data.
    CustomFields()->Add(name, value);
    AddField(name, value, TKind::Custom);
}

// The picture has to be added first, as the field's Index is its position in pictures_. A picture
// from a FLAC block gets no field, so Write does not put it among the comments; PictureBlocks
// returns it.
void TQEKTagVorbisComments::AddPicture(TPicture picture, const RawByteString& name,
                                       const RawByteString& value) {
    pictures_.push_back(std::move(picture));
    if (pictures_.back().FromComments)
        fields_.push_back({name, value, TKind::Picture, Integer(pictures_.size() - 1)});
}

// With ImageOutside, Block ends right after the image length, and the image bytes are fetched from
// the container and appended.
RawByteString TQEKTagVorbisComments::TPicture::WholeBlock() const {
    return ImageOutside ? Block + QEKImageBytes(Image.Get()) : Block;
}

// Tries to leave the image bytes in the file and keep only the head in memory. If the head does
// not parse within 4096 bytes, the lengths disagree or no container can be made, the whole block
// is loaded instead. On the first path the stream ends up exactly behind the block.
void TQEKTagVorbisComments::ReadPictureBlock(TStream* stream, Int64 length) {
    const Int64 start = stream->Position();
    // The head: type, MIME type, description, dimensions and the image's length.
    RawByteString head(std::size_t(std::clamp<Int64>(length, 0, 4096)), '\0');
    if (stream->Read(head.data(), Int64(head.size())) == Int64(head.size())) {
        TQEKByteView v(head);
        Cardinal type = 0, mimeLength = 0, descriptionLength = 0, dataLength = 0;
        if (v.BE32(type) && v.BE32(mimeLength) && mimeLength <= 254 && v.Skip(mimeLength) &&
            v.BE32(descriptionLength) && v.Skip(descriptionLength) && v.Skip(16) && v.BE32(dataLength)) {
            // What the view has consumed so far. A 10-byte MIME type and no description give 32 +
            // 10 = 42, so a block of 50042 bytes must announce an image of 50000.
            const Int64 headSize = Int64(head.size()) - Int64(v.Left());
            // Only an exact fit qualifies: with extra bytes after the image, head plus image would
            // no longer reproduce the block. The fallback keeps such a block whole.
            if (dataLength > 0 && headSize + Int64(dataLength) == length)
                if (ComPtr<INUQImageContainer> image = NUQImageInFile(stream, start + headSize, dataLength)) {
                    TPicture p;
                    p.Block = head.substr(0, std::size_t(headSize));
                    p.ImageOutside = true;
                    p.Image = image;
                    p.Type = type;
                    AddPicture(std::move(p), {}, {});
                    stream->SetPosition(start + length);
                    return;
                }
        }
    }
    // The attempt above has moved the position, so the whole block is read again from its start.
    stream->SetPosition(start);
    RawByteString block(std::size_t(std::max<Int64>(length, 0)), '\0');
    stream->ReadBuffer(block.data(), Int64(block.size()));
    ReadPictureBlock(block);
}

void TQEKTagVorbisComments::ReadPictureBlock(const RawByteString& block) {
    TPicture p;
    p.Block = block;
    p.Image = VorbisDecodeImageBlock(block);
    p.Type = PictureType(block);
    AddPicture(std::move(p), {}, {});
}

// Goes through ReadField, so the picture also becomes a field that Write puts back. The album art
// is not chosen until ReadFinished runs.
void TQEKTagVorbisComments::DecodeMetaBlockPicture(const RawByteString& text) {
    ReadField(kPictureField, text);
}

void TQEKTagVorbisComments::DecodeMetaBlockPictureOld(const RawByteString& text) {
    ReadField("COVERART", text);
}

void TQEKTagVorbisComments::ReadFinished() {
    // The front cover is the album art, else the first picture that decodes.
    art_ = -1;
    for (std::size_t i = 0; i < pictures_.size() && art_ < 0; ++i)
        if (pictures_[i].Image && pictures_[i].Type == 3) art_ = Integer(i);
    for (std::size_t i = 0; i < pictures_.size() && art_ < 0; ++i)
        if (pictures_[i].Image) art_ = Integer(i);
    // Pictures of which none decodes clear the album art; without any picture the record's art is
    // left alone.
    if (!pictures_.empty()) SetAlbumArt(art_ >= 0 ? pictures_[std::size_t(art_)].Image : nullptr);
    // Has to come after the art is set, as later the AsRead checks decide what Write may put back
    // untouched.
    KeepAsRead();
}

// The album art as a picture block, empty when there is none. Unchanged art returns its original
// bytes, and changed art keeps the type and description of the picture it replaces. Art that came
// from a bare image, or that replaces nothing, gets a new front cover block.
RawByteString TQEKTagVorbisComments::ArtBlock() const {
    const ComPtr<INUQImageContainer>& art = GetAlbumArt();
    if (!art) return {};
    if (art_ >= 0) {
        const TPicture& p = pictures_[std::size_t(art_)];
        if (AlbumArtAsRead() && !p.Bare) return p.WholeBlock();
        if (!p.Bare) return ReplacePicture(p.Block, art.Get());
    }
    return VorbisEncodeImageBlock(art.Get());
}

// All pictures as blocks in the order read, whether they came from FLAC blocks or comment fields.
// The art stands in its old place, or at the end if no picture read was the art. Bare images are
// wrapped in a new block, and those that do not decode are left out because no block can be made
// for them.
std::vector<RawByteString> TQEKTagVorbisComments::PictureBlocks() const {
    std::vector<RawByteString> out;
    for (std::size_t i = 0; i < pictures_.size(); ++i) {
        const TPicture& p = pictures_[i];
        if (Integer(i) == art_) {
            if (RawByteString b = ArtBlock(); !b.empty()) out.push_back(std::move(b));
        } else if (!p.Bare) {
            out.push_back(p.WholeBlock());
        } else if (p.Image) {
            out.push_back(VorbisEncodeImageBlock(p.Image.Get()));
        }
    }
    if (art_ < 0)
        if (RawByteString b = ArtBlock(); !b.empty()) out.push_back(std::move(b));
    return out;
}

bool TQEKTagVorbisComments::GainAsRead(TFieldKind kind) const {
    switch (kind) {
    case TKind::AlbumGain:
        return AlbumGainAsRead();
    case TKind::AlbumPeak:
        return AlbumPeakAsRead();
    case TKind::TrackGain:
        return TrackGainAsRead();
    case TKind::TrackPeak:
        return TrackPeakAsRead();
    default:
        // Reached for the R128 kinds, which count as unchanged only while both gains are; the
        // peaks play no part. An edit to either gain thus affects both R128 fields.
        return AlbumGainAsRead() && TrackGainAsRead();
    }
}

RawByteString TQEKTagVorbisComments::GainText(TFieldKind kind) const {
    switch (kind) {
    case TKind::AlbumGain:
        return ReplayGainTrackGainToString(GetAlbumGain());
    case TKind::AlbumPeak:
        return ReplayGainTrackPeakToString(GetAlbumPeak());
    case TKind::TrackGain:
        return ReplayGainTrackGainToString(GetTrackGain());
    case TKind::TrackPeak:
        return ReplayGainTrackPeakToString(GetTrackPeak());
    default:
        // The R128 kinds have no text, so once a gain is edited PlanValue drops their fields
        // rather than leaving outdated values beside the new gain.
        return {};
    }
}

void TQEKTagVorbisComments::PlanTexts(TPlan& plan) const {
    for (Integer index = 0; index < NUQFileInfoStringCount; ++index) {
        // Track and disk numbers are left to PlanNumbers, since their one text may be split over
        // two fields. Skipping an unchanged text leaves its At entries unset, which is what
        // preserves its fields.
        if (index == fisTrack || index == fisDisk || StringAsRead(index)) continue;
        const UnicodeString text = GetStringForFile(index);
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i].Kind == TKind::Text && fields_[i].Index == index) at.push_back(i);
        // Several values of a field are fields of their own.
        const std::vector<UnicodeString> values = QEKFieldValues(index, text);
        if (at.empty()) {
            // The switch is asked only when a cue sheet would be added; one that already has a
            // field is updated in place.
            if (index == fisCueSheet && !WriteCueSheet) continue;
            for (const TNewText& n : kNewTexts)
                if (n.Index == index && !text.empty()) {
                    if (values.size() <= 1)
                        plan.Added[n.Order].push_back({n.Name, EncodeUTF8(text), false});
                    else
                        for (const UnicodeString& v : values)
                            plan.Added[n.Order].push_back({n.Name, EncodeUTF8(v), false});
                }
            continue;
        }
        // Every field of this text is dropped first, and the code below refills the places that
        // are still needed. An emptied text therefore removes all of them.
        for (const std::size_t i : at)
            plan.At[i].emplace();
        if (text.empty()) continue;
        // The fields that carried a value of their own, in order.
        std::vector<std::size_t> carriers;
        std::vector<UnicodeString> seen;
        // Finds the first field for each distinct value, as Read did when it joined them. LOCATION
        // and URL with the same address make one carrier, not two.
        for (const std::size_t i : at) {
            const UnicodeString v = Text(fields_[i].Value);
            if (v.empty() || std::find(seen.begin(), seen.end(), v) != seen.end()) continue;
            seen.push_back(v);
            carriers.push_back(i);
        }
        // Fields that repeat a name are merged into the first of them here, so the single value is
        // not written twice under one name.
        if (carriers.size() <= 1 && values.size() <= 1) {
            // One value, maybe under several names (LOCATION and URL): each name keeps its place.
            std::vector<RawByteString> names;
            for (const std::size_t i : at) {
                const RawByteString& name = fields_[i].Name;
                if (std::any_of(names.begin(), names.end(),
                                [&](const RawByteString& n) { return Same(n, name.c_str()); }))
                    continue;
                names.push_back(name);
                plan.At[i]->push_back({name, EncodeUTF8(text)});
            }
            continue;
        }
        // Several values: the edited text's values take the fields' places in order, the rest
        // follow the last of them under its name.
        if (carriers.empty()) carriers.push_back(at.front());
        // With fields A and B edited to X, Y and Z, X takes the place of A and Y that of B, and Z
        // follows Y. Edited to X alone, the place of B stays empty and that field disappears.
        for (std::size_t k = 0; k < values.size(); ++k) {
            const std::size_t i = carriers[std::min(k, carriers.size() - 1)];
            plan.At[i]->push_back({fields_[i].Name, EncodeUTF8(values[k])});
        }
    }
}

// Splits a text such as "3/12" into its number and its total and spreads them over the fields that
// were read. Only the first number field and the first total field are refilled; repeated ones go.
void TQEKTagVorbisComments::PlanNumbers(TPlan& plan, TFieldKind numberKind, TFieldKind totalKind,
                                        Integer index, const char* numberName, const char* totalName) const {
    if (StringAsRead(index)) return;
    const UnicodeString whole = GetString(index);
    // Without a slash find returns npos, and substr then takes the whole text as the number.
    const UnicodeString number = whole.substr(0, whole.find(u'/'));
    const std::size_t slash = whole.find(u'/');
    const UnicodeString total = slash == UnicodeString::npos ? UnicodeString() : whole.substr(slash + 1);
    std::vector<std::size_t> numbers, totals;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].Kind == numberKind) numbers.push_back(i);
        if (fields_[i].Kind == totalKind) totals.push_back(i);
    }
    // A number field that held "2/5" without a total field of its own keeps that form.
    const bool combined = totals.empty() && std::any_of(numbers.begin(), numbers.end(), [&](std::size_t i) {
                              return fields_[i].Value.find('/') != RawByteString::npos;
                          });
    for (const std::size_t i : numbers)
        plan.At[i].emplace();
    for (const std::size_t i : totals)
        plan.At[i].emplace();
    const TAddOrder numberOrder = index == fisTrack ? aoTrackNumber : aoDiskNumber;
    const TAddOrder totalOrder = index == fisTrack ? aoTrackTotal : aoDiskTotal;
    if (!numbers.empty()) {
        auto& items = *plan.At[numbers.front()];
        const UnicodeString value = combined ? whole : number;
        if (!value.empty()) items.push_back({fields_[numbers.front()].Name, EncodeUTF8(value)});
        // The block had a number field but no total: the new total field follows directly after
        // the number.
        if (!combined && totals.empty() && !total.empty())
            items.push_back({totalName, EncodeUTF8(total), false});
    }
    if (!totals.empty()) {
        auto& items = *plan.At[totals.front()];
        // The reverse case: only a total was read, so the number is placed in front of it.
        if (numbers.empty() && !number.empty()) items.push_back({numberName, EncodeUTF8(number), false});
        if (!total.empty()) items.push_back({fields_[totals.front()].Name, EncodeUTF8(total)});
    }
    if (numbers.empty() && totals.empty()) {
        if (!number.empty()) plan.Added[numberOrder].push_back({numberName, EncodeUTF8(number), false});
        if (!total.empty()) plan.Added[totalOrder].push_back({totalName, EncodeUTF8(total), false});
    }
}

// The new text takes the place of the first field of this kind, further ones are dropped, and an
// empty text drops them all. If no field of the kind exists nothing happens here; Write and
// WriteGainFields add new ones.
void TQEKTagVorbisComments::PlanValue(TPlan& plan, TFieldKind kind, bool asRead,
                                      const RawByteString& text) const {
    if (asRead) return;
    bool first = true;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].Kind != kind) continue;
        plan.At[i].emplace();
        if (first && !text.empty()) plan.At[i]->push_back({fields_[i].Name, text});
        first = false;
    }
}

void TQEKTagVorbisComments::PlanPictures(TPlan& plan) const {
    const bool artAsRead = AlbumArtAsRead();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const TField& f = fields_[i];
        if (f.Kind != TKind::Picture) continue;
        if (!WritePictures) {
            plan.At[i].emplace();
            continue;
        }
        // Pictures other than the album art cannot be edited through the record and go back as
        // read. If the art came from a FLAC block, no field carries its index and nothing is
        // planned for it here.
        if (f.Index != art_ || artAsRead) continue;
        plan.At[i].emplace();
        const ComPtr<INUQImageContainer>& art = GetAlbumArt();
        if (!art) continue;
        // A bare image stays bare, since the field keeps its name and readers of COVERART expect
        // the image without a block head.
        plan.At[i]->push_back(
            {f.Name, Base64(pictures_[std::size_t(art_)].Bare ? QEKImageBytes(art.Get()) : ArtBlock())});
    }
    if (WritePictures && art_ < 0 && !artAsRead)
        if (const RawByteString block = ArtBlock(); !block.empty())
            plan.Added[aoPicture].push_back({kPictureField, Base64(block), false});
}

// Pairs the fields read with the entries in the record's list. An entry edited by the user matches
// no field, so its old field is dropped and the new version is added at the end.
void TQEKTagVorbisComments::PlanCustom(TPlan& plan) const {
    TNUQFileInfoCustomFields* custom = CustomFields();
    std::vector<bool> matched(std::size_t(custom->Count()), false);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const TField& f = fields_[i];
        if (f.Kind != TKind::Custom) continue;
        bool found = false;
        for (Integer k = 0; k < custom->Count() && !found; ++k) {
            const TNUQFileInfoCustomField* c = custom->Items(k);
            // Each list entry can be matched once only, so the number of identical fields is
            // respected: two equal fields with one left in the list keep the first and drop the
            // second.
            if (!matched[std::size_t(k)] && c->Name == f.Name && c->Data == f.Value)
                found = matched[std::size_t(k)] = true;
        }
        // A field the user removed.
        if (!found) plan.At[i].emplace();
    }
    for (Integer k = 0; k < custom->Count(); ++k)
        if (!matched[std::size_t(k)])
            plan.Added[aoCustom].push_back({custom->Items(k)->Name, custom->Items(k)->Data, false});
}

// For new fields only: names are written in upper case and empty values are skipped. Fields that
// were read go through WriteRaw, which keeps their spelling and empty values.
void TQEKTagVorbisComments::WriteField(TStream* stream, const RawByteString& name, Integer& count,
                                       const RawByteString& value) {
    // A name that cannot be a field name (empty, or with "=") would read back as another field.
    if (value.empty() || name.empty() || name.find('=') != RawByteString::npos) return;
    RawByteString upper = name;
    for (char& c : upper)
        c = char(std::toupper(Byte(c)));
    WriteRaw(stream, upper, value, true, count);
}

// Adds gains only for kinds without a field in the block read; the others were already replaced in
// place through PlanValue. Testing HasField prevents the same gain from being written twice.
void TQEKTagVorbisComments::WriteGainFields(TStream* stream, Integer& count) {
    static constexpr std::pair<TFieldKind, const char*> kGains[] = {
        {TKind::AlbumPeak, "REPLAYGAIN_ALBUM_PEAK"},
        {TKind::AlbumGain, "REPLAYGAIN_ALBUM_GAIN"},
        {TKind::TrackPeak, "REPLAYGAIN_TRACK_PEAK"},
        {TKind::TrackGain, "REPLAYGAIN_TRACK_GAIN"},
    };
    for (const auto& [kind, name] : kGains)
        if (!HasField(kind) && !GainAsRead(kind)) WriteField(stream, name, count, GainText(kind));
}

void TQEKTagVorbisComments::Write(TStream* stream) {
    // A vendor string read empty stays empty; only a new block gets the default one.
    if (Vendor.empty() && !vendorRead_) Vendor = GetDefaultVendor();
    const Int64 start = stream->Position();
    WriteLE32(stream, Cardinal(Vendor.size()));
    stream->WriteBuffer(Vendor.data(), Int64(Vendor.size()));
    // A placeholder for the item count, overwritten at the end. For a tag marked for deletion it
    // is the final value, which leaves a complete block with a vendor string and no items.
    WriteLE32(stream, 0);
    if (MarkedForDeletion) return;

    TPlan plan;
    // Must come before the Plan methods, which index At by field position.
    plan.At.resize(fields_.size());
    PlanTexts(plan);
    PlanNumbers(plan, TKind::TrackNumber, TKind::TrackTotal, fisTrack, "TRACKNUMBER", "TOTALTRACKS");
    PlanNumbers(plan, TKind::DiskNumber, TKind::DiskTotal, fisDisk, "DISCNUMBER", "TOTALDISCS");
    PlanValue(plan, TKind::BPM, BPMAsRead(), GetBPM() > 0 ? EncodeUTF8(IntToStr(GetBPM())) : RawByteString());
    PlanValue(plan, TKind::Mark, MarkAsRead(),
              GetMark() > 0 ? EncodeUTF8(IntToStr(GetMark())) : RawByteString());
    for (const TFieldKind kind : {TKind::AlbumGain, TKind::AlbumPeak, TKind::TrackGain, TKind::TrackPeak,
                                  TKind::R128TrackGain, TKind::R128AlbumGain})
        PlanValue(plan, kind, GainAsRead(kind), GainText(kind));
    PlanPictures(plan);
    PlanCustom(plan);
    // PlanValue changes existing fields only, so a BPM or rating the block did not have is added
    // here. Zero means that there is none.
    if (!HasField(TKind::BPM) && !BPMAsRead() && GetBPM() > 0)
        plan.Added[aoBPM].push_back({"BPM", EncodeUTF8(IntToStr(GetBPM())), false});
    if (!HasField(TKind::Mark) && !MarkAsRead() && GetMark() > 0)
        plan.Added[aoMark].push_back({"RATING", EncodeUTF8(IntToStr(GetMark())), false});

    Integer count = 0;
    auto put = [&](const TPlan::TItem& item) {
        if (item.AsNamed)
            WriteRaw(stream, item.Name, item.Value, true, count);
        else
            WriteField(stream, item.Name, count, item.Value);
    };
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const TField& f = fields_[i];
        // Everything except an item that had no "=" gets one, so untouched fields come out with
        // the bytes they were read with.
        if (!plan.At[i])
            WriteRaw(stream, f.Name, f.Value, f.Kind != TKind::Other, count);
        else
            for (const TPlan::TItem& item : *plan.At[i])
                put(item);
    }
    for (Integer order = 0; order < aoCount; ++order) {
        if (order == aoGains) WriteGainFields(stream, count);
        for (const TPlan::TItem& item : plan.Added[std::size_t(order)])
            put(item);
    }

    // The count is known only now. It stands behind the vendor's four length bytes and text, so
    // with a 20-byte vendor at start + 24. Moving back to the end lets the caller go on writing
    // behind the block.
    const Int64 end = stream->Position();
    stream->SetPosition(start + 4 + Int64(Vendor.size()));
    WriteLE32(stream, Cardinal(count));
    stream->SetPosition(end);
}
