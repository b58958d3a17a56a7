/*
 * Reads and rewrites the header of a WMA (ASF) file, a list of objects each made of a GUID, a size
 * and a body. The parser fills the tag and the container's stream fields and keeps each
 * attribute's stored bytes with the role it was given. The builder walks the same objects again,
 * copies what nobody edited byte for byte and makes new bytes for the rest. It therefore depends
 * on the attribute lists of the preceding read. After parsing, the container works out the
 * duration from the header's figures and the data packets present.
 */
#include "runtime/audioinfo/QEK.FileFormats.WMA.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/audioinfo/QEK.Core.Saving.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <cmath>
#include <cstring>

ZOLV_CLASS_IMPL(TQEKTagWMA)
ZOLV_CLASS_IMPL(TQEKTagsContainerWMA)

namespace {

const TQEKTagsRegistration kWMARegister(230, QEKContainerClass<TQEKTagsContainerWMA>());
const TQEKTagsRegistration kWMARegisterName(60, u"WMA");

// A GUID in its stored form (the first three groups little-endian).
RawByteString Guid(const char* text) {
    // Turns two hex digits into one byte; setting bit 0x20 folds upper case to lower, so 'C'
    // becomes 'c' and gives 12.
    auto hex = [&](std::size_t at) {
        auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        return char(nib(text[at]) << 4 | nib(text[at + 1]));
    };
    // Text offsets of the hex pairs in stored order. For 75B22630-668E-11CF-A6D9-00AA0062CE6C the
    // offsets 6, 4, 2, 0 give 30 26 B2 75, then 11, 9 give 8E 66, and from offset 19 on the pairs
    // follow the text.
    static constexpr std::size_t kOrder[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    RawByteString g(16, '\0');
    for (std::size_t i = 0; i < 16; ++i)
        g[i] = hex(kOrder[i]);
    return g;
}

// Held as 16 raw bytes, so that they compare directly with the GUID views NextObject returns.
const RawByteString kHeaderObject = Guid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
const RawByteString kFileProperties = Guid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
const RawByteString kStreamProperties = Guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
const RawByteString kAudioMedia = Guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B");
const RawByteString kContentDescription = Guid("75B22633-668E-11CF-A6D9-00AA0062CE6C");
const RawByteString kContentDescriptionEx = Guid("D2D0A440-E307-11D2-97F0-00A0C95EA850");
const RawByteString kHeaderExtension = Guid("5FBF03B5-A92E-11CF-8EE3-00C00C205365");
const RawByteString kHeaderExtensionReserved = Guid("ABD3D211-A9BA-11CF-8EE6-00C00C205365");
const RawByteString kMetadataLibrary = Guid("44231C94-9498-49D1-A141-1D134E457054");
const RawByteString kPaddingObject = Guid("1806D474-CADF-4509-A4BA-9AABCB96AAE8");
const RawByteString kDataObject = Guid("75B22636-668E-11CF-A6D9-00AA0062CE6C");

// The largest picture the Extended Content Description holds (its value length is 16-bit).
constexpr Int64 kMaxContentExPicture = 61438;
// The longest text a 16-bit value length holds, in UTF-16 units with the terminator.
constexpr std::size_t kMaxShortText = 32766;

// Attributes of other types are not interpreted; their stored bytes are kept all the same.
constexpr Word kTypeString = 0;
constexpr Word kTypeBinary = 1;
constexpr Word kTypeDWord = 3;

struct TTextAttribute {
    const char16_t* Name;
    Integer Index;
};
// Used in both directions: SetField finds the field for a name, and the builder takes the name for
// a field that had no attribute. Each field stands here once, so a new text has one possible name.
constexpr TTextAttribute kTextAttributes[] = {
    {u"WM/AlbumTitle", fisAlbum},  {u"WM/AlbumArtist", fisAlbumArtist},
    {u"WM/Author", fisArtist},     {u"WM/Description", fisComment},
    {u"WM/Composer", fisComposer}, {u"WM/Copyright", fisCopyright},
    {u"WM/Year", fisDate},         {u"WM/EncodedBy", fisEncoder},
    {u"WM/Genre", fisGenre},       {u"WM/URL", fisLink},
    {u"WM/Lyrics", fisLyrics},     {u"WM/Title", fisTitle},
    {u"WM/PartOfSet", fisDisk},    {u"WM/Publisher", fisPublisher}};

bool AllDigitsText(const UnicodeString& s) {
    // An empty text does not count as digits, nor does one like "3/12".
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

void PutLE64(RawByteString& out, UInt64 v) {
    QEKPutLE32(out, Cardinal(v));
    QEKPutLE32(out, Cardinal(v >> 32));
}

// Overwrites eight bytes that must already exist in the buffer. It fills in sizes that are known
// only after the objects have been put together.
void PatchLE64(RawByteString& out, std::size_t at, UInt64 v) {
    for (int i = 0; i < 8; ++i)
        out[at + std::size_t(i)] = char(v >> (8 * i));
}

void PatchLE32(RawByteString& out, std::size_t at, Cardinal v) {
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = char(v >> (8 * i));
}

// Leaves out unchanged when fewer than eight bytes remain.
bool LE64(TQEKByteView& v, UInt64& out) {
    Cardinal lo = 0, hi = 0;
    if (!(v.LE32(lo) && v.LE32(hi))) return false;
    out = UInt64(hi) << 32 | lo;
    return true;
}

// Adds no terminator; callers that need one append two zero bytes.
RawByteString Utf16Bytes(const UnicodeString& text) {
    RawByteString out;
    out.reserve(text.size() * 2);
    for (const char16_t c : text)
        QEKPutLE16(out, c);
    return out;
}

// An odd last byte is dropped. A stored terminator stays in the result as a zero character, and
// each caller here passes the text through WideTrim.
UnicodeString Utf16Text(std::string_view bytes) {
    UnicodeString s(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = char16_t(Byte(bytes[2 * i]) | Byte(bytes[2 * i + 1]) << 8);
    return s;
}

// One object of a header: GUID, 64-bit size, body. False (the walk ends) when it does not fit.
bool NextObject(TQEKByteView& v, std::string_view& guid, TQEKByteView& body, std::string_view& whole) {
    const std::size_t start = v.Pos();
    UInt64 size = 0;
    // The stored size includes the 24 bytes of GUID and size, so 34 means a body of 10. Sizes
    // below 24 must be ruled out before the subtraction, which is unsigned and would wrap round.
    if (!(v.Bytes(16, guid) && LE64(v, size)) || size < 24 || size - 24 > v.Left()) return false;
    v.Sub(std::size_t(size - 24), body);
    whole = std::string_view(reinterpret_cast<const char*>(v.Data() + start), std::size_t(size));
    return true;
}

// One ECD attribute as stored, and its parts.
struct TAttribute {
    UnicodeString Name;
    Word Type = 0;
    // Views into the header bytes being walked; the parser copies them into the tag's own
    // attributes before those bytes go away.
    std::string_view Value;
    std::string_view Whole;
};

bool NextAttribute(TQEKByteView& v, TAttribute& a) {
    const std::size_t start = v.Pos();
    Cardinal nameLength = 0, type = 0, valueLength = 0;
    std::string_view name;
    // Name and value lengths are 16-bit counts of bytes, not characters.
    if (!(v.LE16(nameLength) && v.Bytes(nameLength, name) && v.LE16(type) && v.LE16(valueLength) &&
          v.Bytes(valueLength, a.Value)))
        return false;
    a.Name = WideTrim(Utf16Text(name));
    a.Type = Word(type);
    // Covers the record from its name length to the end of its value, so the builder can write it
    // back unchanged.
    a.Whole = std::string_view(reinterpret_cast<const char*>(v.Data() + start), v.Pos() - start);
    return true;
}

// One Metadata Library record as stored.
bool NextLibraryRecord(TQEKByteView& v, TAttribute& a) {
    const std::size_t start = v.Pos();
    Cardinal language = 0, streamNumber = 0, nameLength = 0, type = 0, valueLength = 0;
    std::string_view name;
    // Unlike an Extended Content Description attribute, both lengths come before the name and the
    // value length has 32 bits. Language and stream number are not kept as fields but survive in
    // Whole.
    if (!(v.LE16(language) && v.LE16(streamNumber) && v.LE16(nameLength) && v.LE16(type) &&
          v.LE32(valueLength) && v.Bytes(nameLength, name) && v.Bytes(valueLength, a.Value)))
        return false;
    a.Name = WideTrim(Utf16Text(name));
    a.Type = Word(type);
    a.Whole = std::string_view(reinterpret_cast<const char*>(v.Data() + start), v.Pos() - start);
    return true;
}

RawByteString LibraryRecord(const UnicodeString& name, Word type, const RawByteString& value) {
    RawByteString out;
    // New records get language 0 and stream number 0.
    QEKPutLE16(out, 0);
    QEKPutLE16(out, 0);
    const RawByteString n = Utf16Bytes(name) + RawByteString(2, '\0');
    // Counts bytes with the terminator: "WM/Picture" has 10 characters and gives 22.
    QEKPutLE16(out, Cardinal(n.size()));
    QEKPutLE16(out, type);
    QEKPutLE32(out, Cardinal(value.size()));
    return out + n + value;
}

RawByteString ObjectOf(const RawByteString& guid, const RawByteString& body) {
    RawByteString out = guid;
    // The 24 bytes are the GUID and the size field itself; NextObject takes them off again.
    PutLE64(out, UInt64(body.size()) + 24);
    return out + body;
}

} // namespace

UnicodeString WmaEncodeRating(Integer mark) {
    // Marks 1 to 5 become 0, 25, 50, 75 and 100. Mark 0 would give -25, so the builder asks for
    // marks above 0 only.
    return IntToStr(mark * 25 - 25);
}

bool TWMAHeader::IsValid() const {
    return std::memcmp(GUID, kHeaderObject.data(), 16) == 0 && Size > 0;
}

TQEKTagWMA::TQEKTagWMA() {
    Name = u"WMA";
    Attributes = {atoPlacedAtFileBeginning, atoAdditionalFields, atoImageField};
}

void TQEKTagWMA::DoAssign(TNUQCustomFileInfo* source) {
    TQEKTag::DoAssign(source);
    auto* tag = dynamic_cast<TQEKTagWMA*>(source);
    // The attributes as read go with the values as read.
    if (tag && typeid(*tag) == typeid(*this)) {
        ContentEx = tag->ContentEx;
        Library = tag->Library;
        ContentDescription = tag->ContentDescription;
        // The snapshot is shared rather than copied; the parser makes a new one for each read
        // instead of changing the old.
        customAsRead_ = tag->customAsRead_;
    } else {
        // Attributes from an earlier read do not describe the values just assigned. Without the
        // snapshot the builder also cannot take its nothing-edited path.
        ContentEx.clear();
        Library.clear();
        ContentDescription.clear();
        customAsRead_.reset();
    }
}

// --- Helpers --------------------------------------------------------------------------------

TQEKTagWMACustomHelper::TQEKTagWMACustomHelper(TStream* stream, TQEKTagsContainerWMA* container)
    : container_(container), stream_(stream) {
    // ReadHeader reads from the current position, so the helper has to start at the file's first
    // byte.
    stream_->SetPosition(0);
}

TQEKTagWMACustomHelper::~TQEKTagWMACustomHelper() = default;

bool TQEKTagWMACustomHelper::ReadHeader() {
    // The fixed part of the header: GUID (16), size (8), object count (4) and two reserved bytes.
    const RawByteString b = QEKReadUpTo(stream_, 30);
    if (b.size() < 30) return false;
    TQEKByteView v(b);
    std::memcpy(header_.GUID, b.data(), 16);
    v.Skip(16);
    LE64(v, header_.Size);
    v.LE32(header_.Count);
    // Kept because the builder writes these two bytes back into the new header.
    std::memcpy(header_.Reserved, b.data() + 28, 2);
    return header_.IsValid();
}

TQEKTagWMA* TQEKTagWMACustomHelper::GetTag() const {
    return container_->Tag();
}

RawByteString TQEKTagWMACustomHelper::ReadHeaderObjects() {
    // A size below 30 would make the subtraction below negative, and one beyond the file cannot be
    // read. The callers notice the empty result because its length plus 30 differs from the
    // header's size; for a size of exactly 30 it is the right answer.
    if (header_.Size < 30 || header_.Size > UInt64(stream_->Size())) return {};
    stream_->SetPosition(30);
    return QEKReadUpTo(stream_, Int64(header_.Size) - 30);
}

// --- Parser ---------------------------------------------------------------------------------

bool TQEKTagWMAParser::DoExecute() {
    const RawByteString objects = ReadHeaderObjects();
    if (objects.size() + 30 != header_.Size) return false;
    TQEKTagWMA* tag = GetTag();
    // Capped to fit an Integer. ReadCutDuration later uses this value as the place where the data
    // object starts.
    tag->Size = Integer(std::min<UInt64>(header_.Size, 0x7FFFFFFF));
    container_->StreamInfo.StreamSize = container_->FileSize - Int64(header_.Size);
    {
        const rtl::UpdateScope update(*tag);
        TQEKByteView v(objects);
        // Texts and track numbers are only collected during the walk, since one field may have
        // sources in several objects; they are set once all of them are known.
        ReadObjects(v);
        // A text read from several attributes (or from the description and an attribute) shows
        // all their values.
        for (Integer index = 0; index < NUQFileInfoStringCount; ++index)
            if (!texts_[std::size_t(index)].empty())
                tag->SetStringFromFile(index, QEKJoinValues(texts_[std::size_t(index)]));
        // WM/TrackNumber counts from 1; the older WM/Track from 0.
        if (!trackNumber_.empty())
            tag->SetStringFromFile(fisTrack, trackNumber_);
        else if (!trackZero_.empty())
            tag->SetStringFromFile(fisTrack, TagsDecimal(trackZero_) >= 0 && AllDigitsText(trackZero_)
                                                 ? IntToStr(TagsDecimal(trackZero_) + 1)
                                                 : trackZero_);
        // Comes after the fields are set, so that the mix meets the attributes' own values.
        for (const RawByteString& blob : embedded_) {
            TBytesStream s(TBytes(blob.begin(), blob.end()));
            TQEKTagID3v2 id3(&s);
            tag->Mix(&id3, true);
        }
    }
    // Taken after the embedded tags are mixed in, so what they supplied counts as read and not as
    // an edit.
    tag->KeepAsRead();
    auto custom = std::make_shared<TNUQFileInfoCustomFields>();
    // A copy of the custom fields, against which the builder later tells whether one was added,
    // changed or removed.
    custom->Assign(tag->CustomFields());
    tag->customAsRead_ = std::move(custom);
    return true;
}

void TQEKTagWMAParser::ReadObjects(TQEKByteView& v) {
    std::string_view guid, whole;
    TQEKByteView body;
    // Ends at the first object that does not fit; what was parsed before it stays in the tag.
    while (NextObject(v, guid, body, whole)) {
        // Keeps the first description with its 24-byte head. The builder returns it unchanged when
        // its texts are unedited, or takes the untouched strings out of it.
        if (guid == kContentDescription && GetTag()->ContentDescription.empty())
            GetTag()->ContentDescription.assign(whole);
        ParseObject(guid, body);
    }
}

// Serves the top level and the inside of a header extension alike, which is how a metadata library
// nested in an extension is reached. Objects with other GUIDs are passed over here and copied by
// the builder.
void TQEKTagWMAParser::ParseObject(const std::string_view& guid, TQEKByteView& body) {
    if (guid == kFileProperties)
        ParseFileProperties(body);
    else if (guid == kStreamProperties)
        ParseStreamProperties(body);
    else if (guid == kContentDescription)
        ParseContentInfo(body);
    else if (guid == kContentDescriptionEx)
        ParseContentInfoEx(body);
    else if (guid == kHeaderExtension)
        ParseExtensions(body);
    else if (guid == kMetadataLibrary)
        ParseMetaDataLibraryObject(body);
}

void TQEKTagWMAParser::ParseFileProperties(TQEKByteView& v) {
    UInt64 duration = 0, preroll = 0;
    Cardinal maxBitrate = 0, minPacket = 0, maxPacket = 0;
    // File id, file size, creation date, packet count; play duration; send duration; preroll;
    // flags, minimum and maximum packet size; maximum bitrate.
    if (!(v.Skip(16 + 8 + 8 + 8) && LE64(v, duration) && v.Skip(8) && LE64(v, preroll) && v.Skip(4) &&
          v.LE32(minPacket) && v.LE32(maxPacket) && v.LE32(maxBitrate)))
        return;
    // The cap of 2^40 keeps a damaged value within Int64 and the subtraction below from
    // overflowing.
    container_->Preroll = Int64(std::min<UInt64>(preroll, UInt64(1) << 40));
    // The play duration is in units of 100 ns and includes the preroll, which is in milliseconds:
    // 1830000000 / 10000 - 3000 gives 180000 ms.
    container_->HeaderDuration = Int64(duration / 10000) - container_->Preroll;
    container_->MaximumBitrate = maxBitrate;
    // Zero stands for packets of varying size, for which ReadCutDuration cannot work out where a
    // packet starts.
    container_->PacketSize = minPacket == maxPacket ? minPacket : 0;
}

void TQEKTagWMAParser::ParseStreamProperties(TQEKByteView& v) {
    std::string_view type;
    Cardinal channels = 0, sampleRate = 0, bytesPerSecond = 0;
    // The first audio stream: stream and error-correction types, time offset, data lengths,
    // flags, reserved, and the wave format's codec id.
    if (haveAudioStream_ || !v.Bytes(16, type) || type != kAudioMedia) return;
    // The channel count stands 56 bytes into the body, of which the stream type has taken 16.
    if (!(v.Skip(56 - 16) && v.LE16(channels) && v.LE32(sampleRate) && v.LE32(bytesPerSecond))) return;
    // Set after the fields were read in full, so a stream object that is cut short does not keep a
    // later one from being used.
    haveAudioStream_ = true;
    container_->StreamInfo.Channels = Integer(channels);
    container_->StreamInfo.SampleRate = sampleRate;
    container_->AverageBytesPerSecond = bytesPerSecond;
}

Int64 TQEKTagWMAParser::ReadFieldInteger(TQEKByteView& v, std::size_t size) {
    Cardinal a = 0, b = 0;
    Byte c = 0;
    // The results of the reads are not tested because the view holds exactly size bytes.
    switch (size) {
    case 1:
        v.U8(c);
        return c;
    case 2:
        v.LE16(a);
        return a;
    case 4:
        v.LE32(a);
        // Four-byte values are signed, so FF FF FF FF gives -1, while the one- and two-byte values
        // above are unsigned.
        return Integer(a);
    case 8:
        v.LE32(a);
        v.LE32(b);
        return Int64(UInt64(b) << 32 | a);
    default:
        throw Exception(u"Incorrect Field Size");
    }
}

UnicodeString TQEKTagWMAParser::ReadFieldString(TQEKByteView& v, std::size_t size) {
    std::string_view bytes;
    // A length beyond the data yields the part that is there.
    if (!v.Bytes(std::min(size, v.Left()), bytes)) return {};
    return WideTrim(Utf16Text(bytes));
}

void TQEKTagWMAParser::ParseContentInfo(TQEKByteView& v) {
    // All five lengths come before the first string. The fifth belongs to the rating, which is not
    // read here; the builder carries it over.
    Cardinal lengths[5] = {};
    for (Cardinal& l : lengths)
        if (!v.LE16(l)) return;
    static constexpr Integer kFields[4] = {fisTitle, fisArtist, fisCopyright, fisComment};
    for (int i = 0; i < 4; ++i) {
        const UnicodeString text = ReadFieldString(v, lengths[i]);
        // Added to the list rather than set, because attributes may give further values for the
        // same field.
        if (!text.empty()) texts_[std::size_t(kFields[i])].push_back(text);
    }
}

void TQEKTagWMAParser::Keep(std::vector<TQEKTagWMA::TAttribute>& list, TQEKTagWMA::TAttribute a) {
    using TRole = TQEKTagWMA::TRole;
    // Index 1 marks the picture shown as album art. When a later picture takes that place, earlier
    // marks in both lists are cleared, so at most one picture is replaced when the art is edited.
    if (a.Role == TRole::Picture && a.Index == 1)
        for (auto* l : {&GetTag()->ContentEx, &GetTag()->Library})
            for (auto& other : *l)
                if (other.Role == TRole::Picture) other.Index = 0;
    list.push_back(std::move(a));
}

void TQEKTagWMAParser::ParseContentInfoEx(TQEKByteView& v) {
    using TRole = TQEKTagWMA::TRole;
    Cardinal count = 0;
    if (!v.LE16(count)) return;
    TAttribute a;
    // The stored count is an upper limit; the loop also ends at the first attribute that does not
    // fit.
    for (Cardinal i = 0; i < count && NextAttribute(v, a); ++i) {
        TQEKTagWMA::TAttribute kept{a.Name, a.Type, RawByteString(a.Whole), RawByteString(a.Value)};
        TQEKByteView value(a.Value);
        if (a.Type == kTypeString)
            kept.Role = SetField(a.Name, ReadFieldString(value, a.Value.size()), a.Type, kept.Index);
        else if (a.Type == kTypeBinary)
            kept.Role = SetFieldRaw(a.Name, a.Value);
        else if (a.Type == kTypeDWord)
            kept.Role =
                SetField(a.Name, IntToStr(ReadFieldInteger(value, a.Value.size())), a.Type, kept.Index);
        // SetFieldRaw has just set lastPictureIsArt_ for this very attribute; the flag must be
        // read before the next one is parsed.
        if (kept.Role == TRole::Picture) kept.Index = lastPictureIsArt_ ? 1 : 0;
        Keep(GetTag()->ContentEx, std::move(kept));
    }
}

void TQEKTagWMAParser::ParseExtensions(TQEKByteView& v) {
    Cardinal dataSize = 0;
    TQEKByteView inner;
    // A reserved GUID and two more bytes come first. The data size is limited to what is left, so
    // a wrong one still lets the objects present be read.
    if (!(v.Skip(16 + 2) && v.LE32(dataSize) && v.Sub(std::min<std::size_t>(dataSize, v.Left()), inner)))
        return;
    ReadObjects(inner);
}

void TQEKTagWMAParser::ParseMetaDataLibraryObject(TQEKByteView& v) {
    using TRole = TQEKTagWMA::TRole;
    Cardinal count = 0;
    if (!v.LE16(count)) return;
    TAttribute a;
    for (Cardinal i = 0; i < count && NextLibraryRecord(v, a); ++i) {
        TQEKTagWMA::TAttribute kept{a.Name, a.Type, RawByteString(a.Whole), RawByteString(a.Value)};
        if (a.Type == kTypeBinary && WideSameText(a.Name, u"WM/Picture")) {
            kept.Role = TRole::Picture;
            // False selects the 32-bit picture length, as a library value can be larger than 64
            // KB.
            kept.Index = ReadFieldPicture(a.Value, false) ? 1 : 0;
        } else if (a.Type == kTypeString) {
            // Texts too long for the Extended Content Description are stored here.
            TQEKByteView value(a.Value);
            kept.Role = SetField(a.Name, ReadFieldString(value, a.Value.size()), a.Type, kept.Index);
        }
        Keep(GetTag()->Library, std::move(kept));
    }
}

bool TQEKTagWMAParser::ReadFieldPicture(std::string_view value, bool shortLength) {
    TQEKByteView v(value);
    Byte type = 0;
    Cardinal length = 0;
    // Both forms take five bytes: the type and a 32-bit length, of which the short form reads the
    // low half and passes over the rest.
    if (!(v.U8(type) && (shortLength ? v.LE16(length) && v.Skip(2) : v.LE32(length)))) return false;
    // The MIME type and the description stand between: the image is the value's last bytes.
    if (length == 0 || length > v.Left()) return false;
    // The front cover is the album art; without one, the first picture is.
    const bool front = type == 3;
    // A front cover, once found, is final, and another kind is taken only while there is no art.
    // With types 4, 3, 3 the first is set, the second replaces it and the third is refused.
    if (artIsFront_ || (haveArt_ && !front)) return false;
    const ComPtr<INUQImageContainer> image = QEKImageFromBytes(value.substr(value.size() - length));
    // haveArt_ is still unset here, so after an image that cannot be used the next picture gets
    // its chance.
    if (!image) return false;
    GetTag()->SetAlbumArt(image);
    haveArt_ = true;
    artIsFront_ = front;
    return true;
}

// Files a value under its field and returns the role by which the builder will later find the
// attribute. Index is set for texts alone. The checks run from the known names down to the custom
// fields, so a name with a meaning of its own does not also turn up as a custom field.
TQEKTagWMA::TRole TQEKTagWMAParser::SetField(const UnicodeString& name, const UnicodeString& value, Word type,
                                             Integer& index) {
    using TRole = TQEKTagWMA::TRole;
    TQEKTagWMA* tag = GetTag();
    // Attributes named as the description's texts (some writers add them) are those texts too.
    static constexpr TTextAttribute kDescriptionNames[] = {{u"Title", fisTitle},
                                                           {u"Author", fisArtist},
                                                           {u"Copyright", fisCopyright},
                                                           {u"Description", fisComment}};
    for (const auto* list : {std::begin(kTextAttributes), std::begin(kDescriptionNames)})
        for (const TTextAttribute* a = list;
             a !=
             (list == std::begin(kTextAttributes) ? std::end(kTextAttributes) : std::end(kDescriptionNames));
             ++a)
            if (WideSameText(name, a->Name)) {
                index = a->Index;
                // An empty value adds no text, but the attribute still gets its role and so has a
                // place for a later edit.
                if (!value.empty()) texts_[std::size_t(a->Index)].push_back(value);
                return TRole::Text;
            }
    if (WideSameText(name, u"WM/TrackNumber")) {
        // The first value that is not empty wins. DoExecute prefers this number to the zero-based
        // one.
        if (trackNumber_.empty()) trackNumber_ = value;
        return TRole::TrackNumber;
    }
    if (WideSameText(name, u"WM/Track")) {
        if (trackZero_.empty()) trackZero_ = value;
        return TRole::TrackZero;
    }
    struct TNumber {
        const char16_t* Name;
        TRole Role;
    };
    static constexpr TNumber kNumbers[] = {
        {u"WM/BeatsPerMinute", TRole::BPM},           {u"WM/SharedUserRating", TRole::Mark},
        {u"replaygain_track_gain", TRole::TrackGain}, {u"replaygain_track_peak", TRole::TrackPeak},
        {u"replaygain_album_gain", TRole::AlbumGain}, {u"replaygain_album_peak", TRole::AlbumPeak}};
    for (const TNumber& n : kNumbers) {
        if (!WideSameText(name, n.Name)) continue;
        // Worked out for each number name, but used by the gain and peak cases alone.
        const float gain = float(ReplayGainDecodeString(value));
        switch (n.Role) {
        case TRole::BPM:
            // Clamped so that the conversion to SmallInt cannot wrap round.
            tag->SetBPM(SmallInt(std::clamp(TagsDecimal(value), 0, 32767)));
            break;
        case TRole::Mark:
            // The reverse of WmaEncodeRating: 0 gives 1, 50 gives 3 and 100 gives 5. Values
            // between the steps round down, so 99 gives 4.
            tag->SetMark(TagsDecimal(value) / 25 + 1);
            break;
        case TRole::TrackGain:
            tag->SetTrackGain(gain);
            break;
        case TRole::TrackPeak:
            tag->SetTrackPeak(gain);
            break;
        case TRole::AlbumGain:
            tag->SetAlbumGain(gain);
            break;
        default:
            tag->SetAlbumPeak(gain);
            break;
        }
        return n.Role;
    }
    if (WideSameText(name, u"WMFSDKVERSION")) {
        // InternalCheckInfo chooses its way of working out the duration by this version.
        container_->SDKVersion = value;
        return TRole::Other;
    }
    // Has a role of its own so that the builder can drop the number once the genre text is edited.
    if (WideSameText(name, u"WM/GenreID")) return TRole::GenreID;
    if (type == kTypeString && !name.empty()) {
        // Kept as UTF-8, so any text survives until it is written back as UTF-16.
        tag->CustomFields()->Add(rtl::Utf16ToUtf8(name), rtl::Utf16ToUtf8(value));
        return TRole::Custom;
    }
    return TRole::Other;
}

TQEKTagWMA::TRole TQEKTagWMAParser::SetFieldRaw(const UnicodeString& name, std::string_view value) {
    using TRole = TQEKTagWMA::TRole;
    // Cleared first, so that the result of an earlier picture is not taken for this attribute's.
    lastPictureIsArt_ = false;
    if (WideSameText(name, u"WM/Picture")) {
        lastPictureIsArt_ = ReadFieldPicture(value, true);
        return TRole::Picture;
    }
    // An embedded ID3v2 tag is mixed in once the attributes' own values are set.
    if (WideSameText(name, u"ID3") && !value.empty()) embedded_.emplace_back(value);
    return TRole::Other;
}

// --- Builder ---------------------------------------------------------------------------------

namespace {

using TWmaRole = TQEKTagWMA::TRole;
using TWmaAttribute = TQEKTagWMA::TAttribute;

RawByteString StringValue(const UnicodeString& text) {
    return Utf16Bytes(text) + RawByteString(2, '\0');
}

RawByteString DWordValue(Cardinal v) {
    RawByteString out;
    QEKPutLE32(out, v);
    return out;
}

// An attribute of the Extended Content Description.
RawByteString ContentExAttribute(const UnicodeString& name, Word type, const RawByteString& value) {
    // Both length fields have 16 bits, so callers must keep the value below 64 KB: the longest
    // text allowed, 32766 units, takes 65534 bytes with its terminator.
    RawByteString out;
    const RawByteString n = StringValue(name);
    QEKPutLE16(out, Cardinal(n.size()));
    out += n;
    QEKPutLE16(out, type);
    QEKPutLE16(out, Cardinal(value.size()));
    return out + value;
}

// The same attribute read with another value (its name and type kept).
RawByteString Rewritten(const TWmaAttribute& a, const RawByteString& value, bool library) {
    return library ? LibraryRecord(a.Name, a.Type, value) : ContentExAttribute(a.Name, a.Type, value);
}

} // namespace

bool TQEKTagWMABuilder::DoExecute() {
    TQEKTagWMA* tag = GetTag();
    // Nothing edited: the header stays as it is.
    if (!tag->MarkedForDeletion && tag->AllAsRead() && tag->customAsRead_ &&
        tag->customAsRead_->Equals(tag->CustomFields()))
        return ReadHeaderObjects().size() + 30 == header_.Size;
    const RawByteString data = BuildHeaderData();
    // An empty result means the old header could not be read in full; the file has not been
    // touched yet.
    if (data.empty()) return false;
    TMemoryStream m;
    m.WriteBuffer(data.data(), Int64(data.size()));
    // The new header takes the place of the old header's bytes, which end at header_.Size; the two
    // may differ in length.
    QEKStreamReplace(stream_, &m, 0, Int64(header_.Size), container_->OnProgress, container_);
    return true;
}

// Puts the new header together in the order of the old one. The two descriptions are built before
// the walk, because the library inside the extension object needs to know which texts and which
// picture they left out.
RawByteString TQEKTagWMABuilder::BuildHeaderData() {
    const RawByteString objects = ReadHeaderObjects();
    if (objects.size() + 30 != header_.Size) return {};
    TQEKTagWMA* tag = GetTag();
    const bool deleting = tag->MarkedForDeletion;
    // Both the overflow list and the picture flags are results of this one build, filled in by the
    // section builders below.
    overflow_.clear();
    pictureInContentEx_ = pictureInLibrary_ = false;
    // The descriptions first: what they cannot hold goes to the library.
    const RawByteString contentEx = deleting ? RawByteString() : BuildSectionContentDescriptionEx();
    const RawByteString description = deleting ? RawByteString() : BuildSectionContentDescription();

    // Room for the fixed part. Its size and object count are patched in at the end, when they are
    // known.
    RawByteString out(30, '\0');
    std::memcpy(out.data(), kHeaderObject.data(), 16);
    out[28] = char(header_.Reserved[0]);
    out[29] = char(header_.Reserved[1]);
    Cardinal count = 0;
    bool haveDescription = false, haveContentEx = false, haveExtension = false;
    TQEKByteView v(objects);
    std::string_view guid, whole;
    TQEKByteView body;
    auto put = [&](const RawByteString& object) {
        // An object that came out empty is left out and not counted, which is also how deleting
        // the tag removes the descriptions.
        if (object.empty()) return;
        out += object;
        ++count;
    };
    // Each object where it stood; the descriptions and the extension rebuilt there.
    bool padded = false;
    std::size_t fileProperties = 0;
    while (NextObject(v, guid, body, whole)) {
        if (guid == kPaddingObject) {
            // Old padding is dropped and made anew at the end. If the old header had 5000 bytes
            // and the new objects reach 4200, the new padding is 24 + 776 bytes. With less than 24
            // bytes to spare it is left out and the header changes size.
            padded = true;
            continue;
        }
        // The offset in the new header, as objects before it may have changed length. It is at
        // least 30 when set, so 0 can mean not found.
        if (guid == kFileProperties && fileProperties == 0) fileProperties = out.size();
        if (guid == kContentDescription) {
            // A second description is dropped, since the first place already holds the rebuilt
            // one.
            if (!haveDescription) put(description);
            haveDescription = true;
        } else if (guid == kContentDescriptionEx) {
            if (!haveContentEx) put(contentEx);
            haveContentEx = true;
        } else if (guid == kHeaderExtension && !haveExtension) {
            // The first extension is rebuilt; a further one falls to the last branch and is copied
            // whole.
            haveExtension = true;
            put(RebuildExtensions(std::string_view(reinterpret_cast<const char*>(body.Data()), body.Size())));
        } else {
            out.append(whole);
            ++count;
        }
    }
    // A header without these objects gets them after its other objects.
    if (!haveDescription) put(description);
    if (!haveContentEx) put(contentEx);
    // Without an extension object what needs the library gets one of its own rather than being
    // lost.
    if (!haveExtension && !deleting && NeedsLibrary()) put(RebuildExtensions({}));
    // The padding the header had takes up what the new objects leave of its old size, so the
    // data packets stay where they are.
    if (padded && Int64(header_.Size) - Int64(out.size()) >= 24)
        put(ObjectOf(kPaddingObject,
                     RawByteString(std::size_t(Int64(header_.Size) - Int64(out.size()) - 24), '\0')));
    // The file properties say how large the file is.
    if (fileProperties > 0 && fileProperties + 24 + 16 + 8 <= out.size()) {
        // The file size follows the object's 24-byte head and the 16-byte file id. It moves by the
        // header's change: 1000000 with a header grown from 5000 to 5600 becomes 1000600. A stored
        // 0 stays 0.
        TQEKByteView fp(std::string_view(out).substr(fileProperties + 24 + 16, 8));
        UInt64 fileSize = 0;
        if (LE64(fp, fileSize) && fileSize > 0)
            PatchLE64(out, fileProperties + 24 + 16,
                      UInt64(Int64(fileSize) + Int64(out.size()) - Int64(header_.Size)));
    }
    // Comes after the last object, padding included, so that size and count cover them all.
    PatchLE64(out, 16, out.size());
    PatchLE32(out, 24, count);
    return out;
}

RawByteString TQEKTagWMABuilder::BuildSectionContentDescription() {
    TQEKTagWMA* tag = GetTag();
    static constexpr Integer kFields[4] = {fisTitle, fisArtist, fisCopyright, fisComment};
    const bool edited =
        std::any_of(std::begin(kFields), std::end(kFields), [&](Integer f) { return !tag->StringAsRead(f); });
    // Unedited, the object stays as it was (or absent).
    if (!edited) return tag->ContentDescription;
    // The old object's strings: kept for fields nobody edited and for the rating.
    std::vector<std::string_view> old(5);
    {
        // Skips the kept object's head; the minimum lets an absent, empty object through.
        TQEKByteView v(std::string_view(tag->ContentDescription)
                           .substr(std::min<std::size_t>(24, tag->ContentDescription.size())));
        Cardinal lengths[5] = {};
        bool ok = true;
        for (Cardinal& l : lengths)
            ok = ok && v.LE16(l);
        for (int i = 0; ok && i < 5; ++i)
            ok = v.Bytes(lengths[i], old[std::size_t(i)]);
        // One length that does not fit makes the other strings doubtful too, so all five are given
        // up.
        if (!ok) old.assign(5, {});
    }
    RawByteString lengths, strings;
    for (int i = 0; i < 5; ++i) {
        RawByteString value;
        // The fifth string, the rating, has no field. Testing i == 4 first also keeps kFields,
        // which has four entries, from being read past its end.
        if (i == 4 || tag->StringAsRead(kFields[i])) {
            value.assign(old[std::size_t(i)]);
        } else {
            // One string each: several values stand in it joined by "; ", as players of the
            // format write them.
            UnicodeString t = tag->GetStringForFile(kFields[i]);
            // With the terminator this makes at most 65534 bytes, which the 16-bit length can
            // hold.
            if (t.size() > kMaxShortText) t.resize(kMaxShortText);
            if (!t.empty()) value = StringValue(t);
        }
        QEKPutLE16(lengths, Cardinal(value.size()));
        strings += value;
    }
    // The five lengths stand together before the strings, as ParseContentInfo reads them.
    return ObjectOf(kContentDescription, lengths + strings);
}

void TQEKTagWMABuilder::WriteFieldString(RawByteString& out, const UnicodeString& text) {
    QEKPutLE16(out, Cardinal(text.size()) * 2 + 2);
    out += Utf16Bytes(text);
    out += RawByteString(2, '\0');
}

RawByteString TQEKTagWMABuilder::PictureValue(bool& present, Byte type) const {
    // Lays the value out as type, 32-bit image size, MIME type, description and image. Without an
    // image it returns nothing and sets present to false.
    const RawByteString image = QEKImageBytes(GetTag()->GetAlbumArt().Get());
    present = !image.empty();
    if (!present) return {};
    UnicodeString mime =
        NUQImageFormatGetClass(TNUQImageFormatHelper::GetFormat(image.data(), Int64(image.size())));
    if (mime.empty() || mime == u"image/jpg") mime = u"image/jpeg";
    RawByteString value(1, char(type));
    QEKPutLE32(value, Cardinal(image.size()));
    value += Utf16Bytes(mime) + RawByteString(2, '\0');
    // An empty description, which is just its terminator.
    value += RawByteString(2, '\0');
    return value + image;
}

namespace {

// The value an edited number attribute gets in its own type; empty when it goes.
RawByteString NumberValue(const TWmaAttribute& a, Integer number, const UnicodeString& text) {
    // The attribute keeps its stored type. A negative number stands for no value, so an edited
    // gain or peak, for which the caller passes -1, is dropped if it was stored as a DWORD.
    if (a.Type == kTypeDWord) return number >= 0 ? DWordValue(Cardinal(number)) : RawByteString();
    return text.empty() ? RawByteString() : StringValue(text);
}

} // namespace

// Writes the attributes in the order they were read and then the values that had none. Unedited
// attributes are copied as stored and edited ones rewritten in place. Texts too long for this
// object go to overflow_, and pictureInContentEx_ records whether the new art found room, so this
// has to run before the library is built.
RawByteString TQEKTagWMABuilder::BuildSectionContentDescriptionEx() {
    TQEKTagWMA* tag = GetTag();
    RawByteString attributes;
    Cardinal count = 0;
    auto add = [&](const RawByteString& attribute) {
        attributes += attribute;
        ++count;
    };
    auto put = [&](const UnicodeString& name, const UnicodeString& value) {
        // An empty value writes no attribute, which is how clearing a field removes it.
        if (value.empty()) return;
        if (value.size() > kMaxShortText)
            overflow_.emplace_back(name, value);
        else
            add(ContentExAttribute(name, kTypeString, StringValue(value)));
    };
    const UnicodeString track = tag->GetStringForFile(fisTrack);
    // -1 stands for no track number; NumberValue turns it into no attribute.
    const Integer trackNumber = tag->GetTrackNumber().empty() ? -1 : TagsDecimal(tag->GetTrackNumber());
    const Integer bpm = tag->GetBPM(), mark = tag->GetMark();
    // The new value for an edited number attribute. An empty result makes the attribute disappear.
    auto valueOf = [&](const TWmaAttribute& a) -> RawByteString {
        switch (a.Role) {
        case TWmaRole::TrackNumber:
            return NumberValue(a, trackNumber, track);
        case TWmaRole::TrackZero:
            // WM/Track counts from 0, so track 1 is stored as 0 and numbers below 1 cannot be
            // stored.
            return trackNumber >= 1 ? NumberValue(a, trackNumber - 1, IntToStr(trackNumber - 1))
                                    : RawByteString();
        case TWmaRole::BPM:
            return bpm > 0 ? NumberValue(a, bpm, IntToStr(bpm)) : RawByteString();
        case TWmaRole::Mark:
            return mark > 0 ? NumberValue(a, mark * 25 - 25, WmaEncodeRating(mark)) : RawByteString();
        case TWmaRole::AlbumGain:
            return NumberValue(a, -1, ReplayGainTrackGainToStringW(tag->GetAlbumGain()));
        case TWmaRole::AlbumPeak:
            return NumberValue(a, -1, ReplayGainTrackPeakToStringW(tag->GetAlbumPeak()));
        case TWmaRole::TrackGain:
            return NumberValue(a, -1, ReplayGainTrackGainToStringW(tag->GetTrackGain()));
        case TWmaRole::TrackPeak:
            return NumberValue(a, -1, ReplayGainTrackPeakToStringW(tag->GetTrackPeak()));
        default:
            return {};
        }
    };
    // Tells whether the field behind a role is unedited. Both track roles depend on the one track
    // text, and the genre number on the genre text.
    auto asRead = [&](TWmaRole role) {
        switch (role) {
        case TWmaRole::TrackNumber:
        case TWmaRole::TrackZero:
            return tag->StringAsRead(fisTrack);
        case TWmaRole::BPM:
            return tag->BPMAsRead();
        case TWmaRole::Mark:
            return tag->MarkAsRead();
        case TWmaRole::AlbumGain:
            return tag->AlbumGainAsRead();
        case TWmaRole::AlbumPeak:
            return tag->AlbumPeakAsRead();
        case TWmaRole::TrackGain:
            return tag->TrackGainAsRead();
        case TWmaRole::TrackPeak:
            return tag->TrackPeakAsRead();
        case TWmaRole::GenreID:
            return tag->StringAsRead(fisGenre);
        default:
            return true;
        }
    };
    // Searches both lists, so a value that has a library record is not added here a second time.
    // The index -2 matches any index.
    auto hasRole = [&](TWmaRole role, Integer index = -2) {
        for (const auto* list : {&tag->ContentEx, &tag->Library})
            for (const TWmaAttribute& a : *list)
                if (a.Role == role && (index == -2 || a.Index == index)) return true;
        return false;
    };
    // The values of each edited text, handed out to its attributes in turn.
    std::array<std::vector<UnicodeString>, NUQFileInfoStringCount> values;
    // For each field, next is the position of the value to hand out and last, below, the position
    // of its final attribute, with -1 for none.
    std::array<std::size_t, NUQFileInfoStringCount> next{};
    std::array<Integer, NUQFileInfoStringCount> last;
    last.fill(-1);
    // The description's texts hold several values as one text: their attributes mirror it.
    auto described = [](Integer index) {
        return index == fisTitle || index == fisArtist || index == fisCopyright || index == fisComment;
    };
    for (Integer index = 0; index < NUQFileInfoStringCount; ++index)
        if (!tag->StringAsRead(index)) {
            // Filled for edited fields only; unedited ones are copied from their stored bytes and
            // need no values.
            const UnicodeString text = tag->GetStringForFile(index);
            values[std::size_t(index)] =
                described(index) ? std::vector<UnicodeString>{text} : QEKFieldValues(index, text);
        }
    for (std::size_t i = 0; i < tag->ContentEx.size(); ++i)
        if (tag->ContentEx[i].Role == TWmaRole::Text) last[std::size_t(tag->ContentEx[i].Index)] = Integer(i);
    // Custom fields still there, each matched with one attribute read.
    TNUQFileInfoCustomFields* custom = tag->CustomFields();
    // One flag for each custom field, so two equal attributes need two equal fields to both stay.
    std::vector<bool> matched(std::size_t(custom->Count()), false);
    auto matchCustom = [&](const TWmaAttribute& a) {
        for (Integer k = 0; k < custom->Count(); ++k)
            if (!matched[std::size_t(k)] && rtl::Utf8ToUtf16(custom->Items(k)->Name) == a.Name) {
                // Trimmed in the same way as on reading; otherwise the stored terminator would
                // make each value look changed.
                if (rtl::Utf8ToUtf16(custom->Items(k)->Data) != WideTrim(Utf16Text(a.Value))) continue;
                matched[std::size_t(k)] = true;
                return true;
            }
        return false;
    };
    const bool artAsRead = tag->AlbumArtAsRead();
    const Int64 artSize = tag->GetAlbumArt() ? tag->GetAlbumArt()->GetDataSize() : 0;

    for (std::size_t i = 0; i < tag->ContentEx.size(); ++i) {
        const TWmaAttribute& a = tag->ContentEx[i];
        switch (a.Role) {
        case TWmaRole::Text: {
            const std::size_t index = std::size_t(a.Index);
            if (tag->StringAsRead(a.Index)) {
                add(a.Whole);
                break;
            }
            // An edited text's values take its attributes' places; the rest follow the last.
            // A text of the description goes whole into each of its attributes.
            if (described(a.Index)) {
                // The text is written again into each attribute of that name; an emptied text
                // removes them.
                if (!values[index].empty() && !values[index].front().empty())
                    put(a.Name, values[index].front());
                break;
            }
            // With two genre attributes and the values A, B, C, the first takes A and the last
            // takes B and C. With A alone, the second attribute goes.
            const bool lastOne = last[index] == Integer(i);
            for (; next[index] < values[index].size(); ++next[index]) {
                put(a.Name, values[index][next[index]]);
                if (!lastOne) {
                    ++next[index];
                    break;
                }
            }
            break;
        }
        case TWmaRole::Picture:
            // Pictures that are not the album art stay as they are, even when the art is edited.
            if (a.Index != 1 || artAsRead) {
                add(a.Whole);
            } else if (artSize > 0 && artSize <= kMaxContentExPicture) {
                bool present = false;
                // The old picture's type byte is kept, or 3 is used without one. For image/jpeg
                // the fields around the image take 1 + 4 + 22 + 2 = 29 bytes, so the largest
                // picture allowed makes 61467 bytes and fits the 16-bit length.
                add(ContentExAttribute(a.Name, a.Type,
                                       PictureValue(present, a.Value.empty() ? 3 : Byte(a.Value[0]))));
                pictureInContentEx_ = true;
            }
            break;
        case TWmaRole::Custom:
            // A field that was changed or removed finds no match, so its old attribute is dropped;
            // a changed one is written anew further down.
            if (matchCustom(a)) add(a.Whole);
            break;
        case TWmaRole::GenreID:
            // A number for a genre nobody edited; edited, the genre's text is all there is.
            if (asRead(a.Role)) add(a.Whole);
            break;
        case TWmaRole::Other:
            add(a.Whole);
            break;
        default:
            if (asRead(a.Role)) {
                add(a.Whole);
            } else if (const RawByteString value = valueOf(a); !value.empty()) {
                // Written under the same name and type as before, so a number stored as DWORD
                // stays one.
                add(ContentExAttribute(a.Name, a.Type, value));
            }
            break;
        }
    }
    // Library records of edited values are rewritten in the library.
    for (const TWmaAttribute& a : tag->Library) {
        if (a.Role == TWmaRole::Text) next[std::size_t(a.Index)] = values[std::size_t(a.Index)].size();
        // Marks the custom fields that the library holds, so the loop over unmatched fields below
        // does not write them here as well.
        if (a.Role == TWmaRole::Custom) matchCustom(a);
    }

    // Values that had no attribute; the description holds the title, author, copyright and
    // comment.
    for (const TTextAttribute& t : kTextAttributes) {
        const std::size_t index = std::size_t(t.Index);
        if (tag->StringAsRead(t.Index) || hasRole(TWmaRole::Text, t.Index)) continue;
        // These four have the Content Description as their home and get no attribute where there
        // was none.
        if (described(t.Index)) continue;
        for (const UnicodeString& v : values[index])
            put(t.Name, v);
    }
    // A new text of the description.
    if (!tag->StringAsRead(fisTrack) && !hasRole(TWmaRole::TrackNumber) && !hasRole(TWmaRole::TrackZero))
        put(u"WM/TrackNumber", track);
    if (!tag->BPMAsRead() && !hasRole(TWmaRole::BPM) && bpm > 0) put(u"WM/BeatsPerMinute", IntToStr(bpm));
    if (!tag->MarkAsRead() && !hasRole(TWmaRole::Mark) && mark > 0)
        put(u"WM/SharedUserRating", WmaEncodeRating(mark));
    if (!tag->TrackGainAsRead() && !hasRole(TWmaRole::TrackGain))
        put(u"replaygain_track_gain", ReplayGainTrackGainToStringW(tag->GetTrackGain()));
    if (!tag->TrackPeakAsRead() && !hasRole(TWmaRole::TrackPeak))
        put(u"replaygain_track_peak", ReplayGainTrackPeakToStringW(tag->GetTrackPeak()));
    if (!tag->AlbumGainAsRead() && !hasRole(TWmaRole::AlbumGain))
        put(u"replaygain_album_gain", ReplayGainTrackGainToStringW(tag->GetAlbumGain()));
    if (!tag->AlbumPeakAsRead() && !hasRole(TWmaRole::AlbumPeak))
        put(u"replaygain_album_peak", ReplayGainTrackPeakToStringW(tag->GetAlbumPeak()));
    // What is left was added or changed since the read.
    for (Integer k = 0; k < custom->Count(); ++k)
        if (!matched[std::size_t(k)])
            put(rtl::Utf8ToUtf16(custom->Items(k)->Name), rtl::Utf8ToUtf16(custom->Items(k)->Data));
    // New art where there was none: here when it fits, else in the library.
    if (!artAsRead && artSize > 0 && !hasRole(TWmaRole::Picture, 1)) {
        // Larger art is not written here. The flag then stays false, which sends the picture to
        // the library.
        if (artSize <= kMaxContentExPicture) {
            bool present = false;
            add(ContentExAttribute(u"WM/Picture", kTypeBinary, PictureValue(present)));
            pictureInContentEx_ = true;
        }
    }
    RawByteString body;
    // The count of attributes written, which can differ from the count read.
    QEKPutLE16(body, count);
    return ObjectOf(kContentDescriptionEx, body + attributes);
}

// Asked when the header has no extension object to hold a library. It relies on overflow_ and
// pictureInContentEx_, so the Extended Content Description must have been built before.
bool TQEKTagWMABuilder::NeedsLibrary() const {
    TQEKTagWMA* tag = GetTag();
    if (!overflow_.empty()) return true;
    const bool artInLibrary =
        std::any_of(tag->Library.begin(), tag->Library.end(),
                    [](const TWmaAttribute& a) { return a.Role == TWmaRole::Picture && a.Index == 1; });
    return !tag->AlbumArtAsRead() && !pictureInContentEx_ && !artInLibrary && tag->GetAlbumArt() &&
           tag->GetAlbumArt()->GetDataSize() > 0;
}

// Writes the library records again from the tag's list, then adds what the Extended Content
// Description could not take. With the tag marked for deletion no record is written and the object
// vanishes.
RawByteString TQEKTagWMABuilder::BuildSectionMetaDataLibraryObject() {
    TQEKTagWMA* tag = GetTag();
    RawByteString records;
    Cardinal count = 0;
    auto add = [&](const RawByteString& record) {
        records += record;
        ++count;
    };
    if (!tag->MarkedForDeletion) {
        TNUQFileInfoCustomFields* custom = tag->CustomFields();
        // All values of an edited text are written at its first record; its later records are then
        // left out, so nothing is doubled.
        std::vector<bool> textDone(NUQFileInfoStringCount, false);
        const bool artAsRead = tag->AlbumArtAsRead();
        for (const TWmaAttribute& a : tag->Library) {
            switch (a.Role) {
            case TWmaRole::Text:
                if (tag->StringAsRead(a.Index)) {
                    add(a.Whole);
                } else if (!textDone[std::size_t(a.Index)]) {
                    // An edited text takes its first record (any length fits here).
                    textDone[std::size_t(a.Index)] = true;
                    for (const UnicodeString& v : QEKFieldValues(a.Index, tag->GetStringForFile(a.Index)))
                        add(Rewritten(a, StringValue(v), true));
                }
                break;
            case TWmaRole::Picture:
                // As in the Extended Content Description, only the picture marked as album art is
                // replaced.
                if (a.Index != 1 || artAsRead) {
                    add(a.Whole);
                } else if (!pictureInContentEx_ && tag->GetAlbumArt() &&
                           tag->GetAlbumArt()->GetDataSize() > 0) {
                    bool present = false;
                    add(Rewritten(a, PictureValue(present, a.Value.empty() ? 3 : Byte(a.Value[0])), true));
                    // Keeps the step at the end from adding the same art a second time.
                    pictureInLibrary_ = true;
                }
                break;
            case TWmaRole::Custom: {
                bool kept = false;
                // A record stays while a custom field with its name and value exists. A changed
                // field did not match it, so the Extended Content Description has already taken
                // the new value.
                for (Integer k = 0; k < custom->Count() && !kept; ++k)
                    kept = rtl::Utf8ToUtf16(custom->Items(k)->Name) == a.Name &&
                           rtl::Utf8ToUtf16(custom->Items(k)->Data) == WideTrim(Utf16Text(a.Value));
                if (kept) add(a.Whole);
                break;
            }
            default:
                add(a.Whole);
                break;
            }
        }
        // Texts too long for the Extended Content Description.
        for (const auto& [name, text] : overflow_)
            add(LibraryRecord(name, kTypeString, StringValue(text)));
        bool present = false;
        const RawByteString picture = PictureValue(present);
        // Edited art that found a place in neither list gets a record of its own.
        if (present && !artAsRead && !pictureInContentEx_ && !pictureInLibrary_)
            add(LibraryRecord(u"WM/Picture", kTypeBinary, picture));
    }
    // Without records there is no object at all, rather than an empty one.
    if (count == 0) return {};
    RawByteString body;
    QEKPutLE16(body, count);
    return ObjectOf(kMetadataLibrary, body + records);
}

// Builds the extension object around the objects it held, with the library made anew. An empty
// oldBody gives a fresh extension.
RawByteString TQEKTagWMABuilder::RebuildExtensions(std::string_view oldBody) {
    RawByteString body;
    std::string_view inner;
    TQEKByteView old(oldBody);
    std::string_view reserved;
    Cardinal dataSize = 0;
    // The first 18 bytes are carried over as they were. If they or the size cannot be read, the
    // default reserved fields are used.
    if (old.Bytes(18, reserved) && old.LE32(dataSize)) {
        body.append(reserved);
        old.Bytes(std::min<std::size_t>(dataSize, old.Left()), inner);
    } else {
        // The length 2 is given explicitly because the second byte is zero and would end the
        // literal.
        body = kHeaderExtensionReserved + RawByteString("\x06\x00", 2);
    }
    RawByteString data;
    TQEKByteView v(inner);
    std::string_view guid, whole;
    TQEKByteView objectBody;
    bool library = false;
    while (NextObject(v, guid, objectBody, whole)) {
        // Padding inside the extension is dropped and not made again at this level.
        if (guid == kPaddingObject) continue;
        if (guid == kMetadataLibrary) {
            // The library is rebuilt where the first one stood; its records are the tag's.
            if (!library) data += BuildSectionMetaDataLibraryObject();
            // Further library objects are dropped: the parser collected their records in the same
            // list, so they have just been written.
            library = true;
            continue;
        }
        data.append(whole);
    }
    // An extension that had no library still gets one when there are records to store.
    if (!library) data += BuildSectionMetaDataLibraryObject();
    // Counts the nested objects alone, without the 18 reserved bytes and this field.
    QEKPutLE32(body, Cardinal(data.size()));
    return ObjectOf(kHeaderExtension, body + data);
}

// --- Container ------------------------------------------------------------------------------

TQEKTagsContainerWMA::TQEKTagsContainerWMA() : tag_(RegisterTag<TQEKTagWMA>()) {}

bool TQEKTagsContainerWMA::DataRead(TStream* stream) {
    StreamInfo.Reset();
    AverageBytesPerSecond = 0;
    MaximumBitrate = 0;
    SDKVersion.clear();
    HeaderDuration = 0;
    tag_->Clear();
    // The parser appends to these lists and keeps a description only if none is there, so
    // leftovers from an earlier read would mix with this file's attributes.
    tag_->ContentEx.clear();
    tag_->Library.clear();
    tag_->ContentDescription.clear();
    if (!TQEKTagWMACustomHelper::Execute<TQEKTagWMAParser>(stream, this)) return false;
    // Needs the header and packet size that the parser has set, and has to come before
    // InternalCheckInfo, which uses CutDuration.
    ReadCutDuration(stream);
    InternalCheckInfo();
    return true;
}

// Builds from the attributes kept by the last read, so the tag should have been read from this
// same file.
bool TQEKTagsContainerWMA::DataWrite(TStream* stream) {
    return TQEKTagWMACustomHelper::Execute<TQEKTagWMABuilder>(stream, this);
}

void TQEKTagsContainerWMA::ReadCutDuration(TStream* stream) {
    // -1 means that the file is not known to be cut; 0 means that it is cut before its first whole
    // packet ends.
    CutDuration = -1;
    // The data object after the header: its size tells whether the file was cut short.
    const Int64 start = tag_->Size;
    stream->SetPosition(start);
    // The data object's head has 50 bytes, and the packets start right behind it.
    const RawByteString head = QEKReadUpTo(stream, 50);
    TQEKByteView v(head);
    std::string_view guid;
    UInt64 dataSize = 0;
    if (!(v.Bytes(16, guid) && guid == kDataObject && LE64(v, dataSize)) || PacketSize == 0) return;
    const Int64 available = FileSize - start - 50;
    // The data size includes the 50-byte head. A file that holds all of it is complete and keeps
    // -1.
    if (available < 0 || UInt64(available) + 50 >= dataSize) return;
    // The last whole packet: its send time and duration end what plays.
    const Int64 packets = available / PacketSize;
    if (packets <= 0) {
        CutDuration = 0;
        return;
    }
    // Packets have one fixed size, so 5500 available bytes at 1000 each hold 5 whole packets and
    // the last begins 4000 bytes after the first.
    stream->SetPosition(start + 50 + (packets - 1) * PacketSize);
    const RawByteString packet = QEKReadUpTo(stream, 32);
    TQEKByteView p(packet);
    Byte b = 0, lengthTypes = 0;
    if (!p.U8(b)) return;
    // With the high bit set, the byte introduces error correction data whose length is in its low
    // four bits, and the length types follow that data: 0x82 skips two bytes. Otherwise this byte
    // already holds the length types.
    if ((b & 0x80) && !p.Skip(b & 0x0F)) return;
    if (!(b & 0x80))
        lengthTypes = b;
    else if (!p.U8(lengthTypes))
        return;
    // A two-bit code gives the width of a field: 0, 1 and 2 stand for as many bytes, 3 for four.
    auto field = [](Byte type) { return std::size_t(type == 3 ? 4 : type); };
    Cardinal sendTime = 0, duration = 0;
    // Passes over the property flags, packet length, sequence and padding length to reach the send
    // time. For the length types 0x08 these take 1 + 0 + 0 + 1 bytes.
    if (!(p.Skip(1) && p.Skip(field((lengthTypes >> 5) & 3)) && p.Skip(field((lengthTypes >> 1) & 3)) &&
          p.Skip(field((lengthTypes >> 3) & 3)) && p.LE32(sendTime) && p.LE16(duration)))
        return;
    // Send times count from the first packet; presentation times would add the preroll.
    CutDuration = Int64(sendTime) + duration;
}

void TQEKTagsContainerWMA::InternalCheckInfo() {
    // The number before the first dot, so "9.00" gives 9; a version without a dot is taken whole.
    const Integer version = TagsDecimal(SDKVersion.substr(0, SDKVersion.find(u'.')));
    const double size = double(StreamInfo.StreamSize);
    double seconds = 0;
    // Without an SDK version the encoder is unknown and only the header's play duration holds.
    if (SDKVersion.empty()) {
        seconds = double(HeaderDuration) / 1000;
    } else if (version <= 8 && MaximumBitrate < 320000) {
        // Size over bitrate: 4000000 bytes at 128000 bits per second give 250 seconds. A bitrate
        // of 0 gives 0 instead of a division by zero.
        seconds = MaximumBitrate ? size * 8 / MaximumBitrate : 0;
    } else {
        seconds = double(HeaderDuration) / 1000;
        // Here the duration comes from the average byte rate, less one second's worth of the
        // maximum bitrate and two seconds. For 4016000 bytes, 128000 bits and 16000 bytes per
        // second that is 4000000 / 16000 - 2 = 248.
        if (version == 9 && MaximumBitrate < 256000)
            seconds = AverageBytesPerSecond ? (size - MaximumBitrate / 8.0) / AverageBytesPerSecond - 2 : 0;
    }
    // The negated test also catches a NaN. The limit of 4000000 seconds keeps the milliseconds
    // below what a Cardinal holds.
    if (!(seconds > 0) || !std::isfinite(seconds) || seconds > 4e6) seconds = 0;
    // A file cut short plays what its data packets hold: up to the end of its last whole packet.
    if (CutDuration >= 0 && CutDuration / 1000.0 < seconds) seconds = CutDuration / 1000.0;
    StreamInfo.Duration = Cardinal(seconds * 1000);
    // From bits to kilobits per second, rounded down.
    StreamInfo.Bitrate = MaximumBitrate / 1000;
}
