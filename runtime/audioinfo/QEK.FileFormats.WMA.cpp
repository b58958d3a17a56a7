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
    auto hex = [&](std::size_t at) {
        auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        return char(nib(text[at]) << 4 | nib(text[at + 1]));
    };
    static constexpr std::size_t kOrder[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    RawByteString g(16, '\0');
    for (std::size_t i = 0; i < 16; ++i)
        g[i] = hex(kOrder[i]);
    return g;
}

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

// The largest picture the Extended Content Description holds (its value length is 16-bit).
constexpr Int64 kMaxContentExPicture = 61438;
// The longest text a 16-bit value length holds, in UTF-16 units with the terminator.
constexpr std::size_t kMaxShortText = 32766;

constexpr Word kTypeString = 0;
constexpr Word kTypeBinary = 1;
constexpr Word kTypeDWord = 3;

struct TTextAttribute {
    const char16_t* Name;
    Integer Index;
};
constexpr TTextAttribute kTextAttributes[] = {
    {u"WM/AlbumTitle", fisAlbum},  {u"WM/AlbumArtist", fisAlbumArtist},
    {u"WM/Author", fisArtist},     {u"WM/Description", fisComment},
    {u"WM/Composer", fisComposer}, {u"WM/Copyright", fisCopyright},
    {u"WM/Year", fisDate},         {u"WM/EncodedBy", fisEncoder},
    {u"WM/Genre", fisGenre},       {u"WM/URL", fisLink},
    {u"WM/Lyrics", fisLyrics},     {u"WM/Title", fisTitle},
    {u"WM/PartOfSet", fisDisk},    {u"WM/Publisher", fisPublisher}};

// Names the reader takes into the record or the container, so their old values are not kept.
const std::vector<UnicodeString>& HandledNames() {
    static const std::vector<UnicodeString> names = [] {
        std::vector<UnicodeString> n;
        for (const auto& a : kTextAttributes)
            n.emplace_back(a.Name);
        for (const char16_t* s :
             {u"WM/TrackNumber", u"WM/Track", u"WM/BeatsPerMinute", u"WM/SharedUserRating",
              u"replaygain_track_gain", u"replaygain_track_peak", u"replaygain_album_gain",
              u"replaygain_album_peak", u"WMFSDKVERSION", u"WM/GenreID", u"WM/Picture", u"ID3"})
            n.emplace_back(s);
        return n;
    }();
    return names;
}

bool IsHandled(const UnicodeString& name) {
    for (const UnicodeString& n : HandledNames())
        if (WideSameText(n, name)) return true;
    return false;
}

void PutLE64(RawByteString& out, UInt64 v) {
    QEKPutLE32(out, Cardinal(v));
    QEKPutLE32(out, Cardinal(v >> 32));
}

void PatchLE64(RawByteString& out, std::size_t at, UInt64 v) {
    for (int i = 0; i < 8; ++i)
        out[at + std::size_t(i)] = char(v >> (8 * i));
}

void PatchLE32(RawByteString& out, std::size_t at, Cardinal v) {
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = char(v >> (8 * i));
}

bool LE64(TQEKByteView& v, UInt64& out) {
    Cardinal lo = 0, hi = 0;
    if (!(v.LE32(lo) && v.LE32(hi))) return false;
    out = UInt64(hi) << 32 | lo;
    return true;
}

RawByteString Utf16Bytes(const UnicodeString& text) {
    RawByteString out;
    out.reserve(text.size() * 2);
    for (const char16_t c : text)
        QEKPutLE16(out, c);
    return out;
}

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
    if (!(v.Bytes(16, guid) && LE64(v, size)) || size < 24 || size - 24 > v.Left()) return false;
    v.Sub(std::size_t(size - 24), body);
    whole = std::string_view(reinterpret_cast<const char*>(v.Data() + start), std::size_t(size));
    return true;
}

// One ECD attribute as stored, and its parts.
struct TAttribute {
    UnicodeString Name;
    Word Type = 0;
    std::string_view Value;
    std::string_view Whole;
};

bool NextAttribute(TQEKByteView& v, TAttribute& a) {
    const std::size_t start = v.Pos();
    Cardinal nameLength = 0, type = 0, valueLength = 0;
    std::string_view name;
    if (!(v.LE16(nameLength) && v.Bytes(nameLength, name) && v.LE16(type) && v.LE16(valueLength) &&
          v.Bytes(valueLength, a.Value)))
        return false;
    a.Name = WideTrim(Utf16Text(name));
    a.Type = Word(type);
    a.Whole = std::string_view(reinterpret_cast<const char*>(v.Data() + start), v.Pos() - start);
    return true;
}

// One Metadata Library record as stored.
bool NextLibraryRecord(TQEKByteView& v, TAttribute& a) {
    const std::size_t start = v.Pos();
    Cardinal language = 0, streamNumber = 0, nameLength = 0, type = 0, valueLength = 0;
    std::string_view name;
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
    QEKPutLE16(out, 0);
    QEKPutLE16(out, 0);
    const RawByteString n = Utf16Bytes(name) + RawByteString(2, '\0');
    QEKPutLE16(out, Cardinal(n.size()));
    QEKPutLE16(out, type);
    QEKPutLE32(out, Cardinal(value.size()));
    return out + n + value;
}

RawByteString ObjectOf(const RawByteString& guid, const RawByteString& body) {
    RawByteString out = guid;
    PutLE64(out, UInt64(body.size()) + 24);
    return out + body;
}

} // namespace

UnicodeString WmaEncodeRating(Integer mark) {
    return IntToStr(mark * 25 - 25);
}

bool TWMAHeader::IsValid() const {
    return std::memcmp(GUID, kHeaderObject.data(), 16) == 0 && Size > 0;
}

TQEKTagWMA::TQEKTagWMA() {
    Name = u"WMA";
    Attributes = {atoPlacedAtFileBeginning, atoAdditionalFields, atoImageField};
}

// --- Helpers --------------------------------------------------------------------------------

TQEKTagWMACustomHelper::TQEKTagWMACustomHelper(TStream* stream, TQEKTagsContainerWMA* container)
    : container_(container), stream_(stream) {
    stream_->SetPosition(0);
}

TQEKTagWMACustomHelper::~TQEKTagWMACustomHelper() = default;

bool TQEKTagWMACustomHelper::ReadHeader() {
    const RawByteString b = QEKReadUpTo(stream_, 30);
    if (b.size() < 30) return false;
    TQEKByteView v(b);
    std::memcpy(header_.GUID, b.data(), 16);
    v.Skip(16);
    LE64(v, header_.Size);
    v.LE32(header_.Count);
    std::memcpy(header_.Reserved, b.data() + 28, 2);
    return header_.IsValid();
}

TQEKTagWMA* TQEKTagWMACustomHelper::GetTag() const {
    return container_->Tag();
}

RawByteString TQEKTagWMACustomHelper::ReadHeaderObjects() {
    if (header_.Size < 30 || header_.Size > UInt64(stream_->Size())) return {};
    stream_->SetPosition(30);
    return QEKReadUpTo(stream_, Int64(header_.Size) - 30);
}

// --- Parser ---------------------------------------------------------------------------------

bool TQEKTagWMAParser::DoExecute() {
    const RawByteString objects = ReadHeaderObjects();
    if (objects.size() + 30 != header_.Size) return false;
    TQEKTagWMA* tag = GetTag();
    tag->Size = Integer(std::min<UInt64>(header_.Size, 0x7FFFFFFF));
    container_->StreamInfo.StreamSize = container_->FileSize - Int64(header_.Size);
    {
        const rtl::UpdateScope update(*tag);
        TQEKByteView v(objects);
        ReadObjects(v);
    }
    return true;
}

void TQEKTagWMAParser::ReadObjects(TQEKByteView& v) {
    std::string_view guid, whole;
    TQEKByteView body;
    while (NextObject(v, guid, body, whole))
        ParseObject(guid, body);
}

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
    Cardinal maxBitrate = 0;
    // File id, file size, creation date, packet count; play duration; send duration; preroll;
    // flags, minimum and maximum packet size; maximum bitrate.
    if (!(v.Skip(16 + 8 + 8 + 8) && LE64(v, duration) && v.Skip(8) && LE64(v, preroll) && v.Skip(12) &&
          v.LE32(maxBitrate)))
        return;
    container_->HeaderDuration = Int64(duration / 10000) - Int64(std::min<UInt64>(preroll, UInt64(1) << 40));
    container_->MaximumBitrate = maxBitrate;
}

void TQEKTagWMAParser::ParseStreamProperties(TQEKByteView& v) {
    std::string_view type;
    Cardinal channels = 0, sampleRate = 0, bytesPerSecond = 0;
    // The first audio stream: stream and error-correction types, time offset, data lengths,
    // flags, reserved, and the wave format's codec id.
    if (haveAudioStream_ || !v.Bytes(16, type) || type != kAudioMedia) return;
    if (!(v.Skip(56 - 16) && v.LE16(channels) && v.LE32(sampleRate) && v.LE32(bytesPerSecond))) return;
    haveAudioStream_ = true;
    container_->StreamInfo.Channels = Integer(channels);
    container_->StreamInfo.SampleRate = sampleRate;
    container_->AverageBytesPerSecond = bytesPerSecond;
}

Int64 TQEKTagWMAParser::ReadFieldInteger(TQEKByteView& v, std::size_t size) {
    Cardinal a = 0, b = 0;
    Byte c = 0;
    switch (size) {
    case 1:
        v.U8(c);
        return c;
    case 2:
        v.LE16(a);
        return a;
    case 4:
        v.LE32(a);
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
    if (!v.Bytes(std::min(size, v.Left()), bytes)) return {};
    return WideTrim(Utf16Text(bytes));
}

void TQEKTagWMAParser::ParseContentInfo(TQEKByteView& v) {
    Cardinal lengths[5] = {};
    for (Cardinal& l : lengths)
        if (!v.LE16(l)) return;
    static constexpr Integer kFields[4] = {fisTitle, fisArtist, fisCopyright, fisComment};
    TQEKTagWMA* tag = GetTag();
    for (int i = 0; i < 4; ++i) {
        const UnicodeString text = ReadFieldString(v, lengths[i]);
        if (!text.empty()) tag->SetStringFromFile(kFields[i], text);
    }
}

void TQEKTagWMAParser::ParseContentInfoEx(TQEKByteView& v) {
    Cardinal count = 0;
    if (!v.LE16(count)) return;
    TAttribute a;
    for (Cardinal i = 0; i < count && NextAttribute(v, a); ++i) {
        TQEKByteView value(a.Value);
        if (a.Type == kTypeString)
            SetField(a.Name, ReadFieldString(value, a.Value.size()), a.Type);
        else if (a.Type == kTypeBinary)
            SetFieldRaw(a.Name, a.Value);
        else if (a.Type == kTypeDWord)
            SetField(a.Name, IntToStr(ReadFieldInteger(value, a.Value.size())), a.Type);
    }
}

void TQEKTagWMAParser::ParseExtensions(TQEKByteView& v) {
    Cardinal dataSize = 0;
    TQEKByteView inner;
    if (!(v.Skip(16 + 2) && v.LE32(dataSize) && v.Sub(std::min<std::size_t>(dataSize, v.Left()), inner)))
        return;
    ReadObjects(inner);
}

void TQEKTagWMAParser::ParseMetaDataLibraryObject(TQEKByteView& v) {
    Cardinal count = 0;
    if (!v.LE16(count)) return;
    TAttribute a;
    for (Cardinal i = 0; i < count && NextLibraryRecord(v, a); ++i) {
        if (a.Type == kTypeBinary && WideSameText(a.Name, u"WM/Picture")) {
            ReadFieldPicture(a.Value, false);
        } else if (a.Type == kTypeString) {
            // Texts too long for the Extended Content Description are stored here.
            TQEKByteView value(a.Value);
            SetField(a.Name, ReadFieldString(value, a.Value.size()), a.Type);
        }
    }
}

void TQEKTagWMAParser::ReadFieldPicture(std::string_view value, bool shortLength) {
    TQEKByteView v(value);
    Byte type = 0;
    Cardinal length = 0;
    if (!(v.U8(type) && (shortLength ? v.LE16(length) && v.Skip(2) : v.LE32(length)))) return;
    // The MIME type and the description stand between: the image is the value's last bytes.
    if (length == 0 || length > v.Left()) return;
    // The front cover is the album art; without one, the first picture is.
    const bool front = type == 3;
    if (artIsFront_ || (haveArt_ && !front)) return;
    const ComPtr<INUQImageContainer> image = QEKImageFromBytes(value.substr(value.size() - length));
    if (!image) return;
    GetTag()->SetAlbumArt(image);
    haveArt_ = true;
    artIsFront_ = front;
}

void TQEKTagWMAParser::SetField(const UnicodeString& name, const UnicodeString& value, Word type) {
    TQEKTagWMA* tag = GetTag();
    for (const TTextAttribute& a : kTextAttributes)
        if (WideSameText(name, a.Name)) {
            tag->SetStringFromFile(a.Index, value);
            return;
        }
    if (WideSameText(name, u"WM/TrackNumber") || WideSameText(name, u"WM/Track")) {
        if (value.size() > tag->GetTrack().size()) tag->SetTrack(value);
    } else if (WideSameText(name, u"WM/BeatsPerMinute")) {
        tag->SetBPM(SmallInt(std::clamp(TagsDecimal(value), 0, 32767)));
    } else if (WideSameText(name, u"WM/SharedUserRating")) {
        tag->SetMark(TagsDecimal(value) / 25 + 1);
    } else if (WideSameText(name, u"replaygain_track_gain")) {
        tag->SetTrackGain(float(ReplayGainDecodeString(value)));
    } else if (WideSameText(name, u"replaygain_track_peak")) {
        tag->SetTrackPeak(float(ReplayGainDecodeString(value)));
    } else if (WideSameText(name, u"replaygain_album_gain")) {
        tag->SetAlbumGain(float(ReplayGainDecodeString(value)));
    } else if (WideSameText(name, u"replaygain_album_peak")) {
        tag->SetAlbumPeak(float(ReplayGainDecodeString(value)));
    } else if (WideSameText(name, u"WMFSDKVERSION")) {
        container_->SDKVersion = value;
    } else if (WideSameText(name, u"WM/GenreID")) {
        // Written anew from the genre.
    } else if (type == kTypeString && !name.empty()) {
        // Kept as UTF-8, so any text survives until it is written back as UTF-16.
        tag->CustomFields()->Add(rtl::Utf16ToUtf8(name), rtl::Utf16ToUtf8(value));
    }
}

void TQEKTagWMAParser::SetFieldRaw(const UnicodeString& name, std::string_view value) {
    if (WideSameText(name, u"WM/Picture")) {
        ReadFieldPicture(value, true);
    } else if (WideSameText(name, u"ID3") && !value.empty()) {
        TBytesStream s(TBytes(value.begin(), value.end()));
        TQEKTagID3v2 id3(&s);
        GetTag()->Mix(&id3, true);
    }
}

// --- Builder --------------------------------------------------------------------------------

bool TQEKTagWMABuilder::DoExecute() {
    const RawByteString data = BuildHeaderData();
    if (data.empty()) return false;
    TMemoryStream m;
    m.WriteBuffer(data.data(), Int64(data.size()));
    QEKStreamReplace(stream_, &m, 0, Int64(header_.Size), container_->OnProgress, container_);
    return true;
}

RawByteString TQEKTagWMABuilder::BuildHeaderData() {
    const RawByteString objects = ReadHeaderObjects();
    if (objects.size() + 30 != header_.Size) return {};
    const bool deleting = GetTag()->MarkedForDeletion;
    RawByteString out(30, '\0');
    std::memcpy(out.data(), kHeaderObject.data(), 16);
    out[28] = char(header_.Reserved[0]);
    out[29] = char(header_.Reserved[1]);
    Cardinal count = 0;
    std::string_view oldContentEx;
    std::string_view oldExtension;
    bool haveExtension = false;
    TQEKByteView v(objects);
    std::string_view guid, whole;
    TQEKByteView body;
    // The description objects are made anew; the extension is rebuilt where it stands.
    std::size_t extensionAt = 0;
    while (NextObject(v, guid, body, whole)) {
        if (guid == kContentDescription || guid == kPaddingObject) continue;
        if (guid == kContentDescriptionEx) {
            oldContentEx = std::string_view(reinterpret_cast<const char*>(body.Data()), body.Size());
            continue;
        }
        if (guid == kHeaderExtension && !haveExtension) {
            haveExtension = true;
            oldExtension = std::string_view(reinterpret_cast<const char*>(body.Data()), body.Size());
            extensionAt = out.size();
            ++count;
            continue;
        }
        out.append(whole);
        ++count;
    }
    if (!deleting) {
        out += BuildSectionContentDescription();
        out += BuildSectionContentDescriptionEx(oldContentEx);
        count += 2;
    }
    // Without an extension object a picture too large for the Extended Content Description
    // gets one of its own rather than being lost.
    if (haveExtension || (!deleting && NeedsLibrary())) {
        const RawByteString extension = RebuildExtensions(oldExtension);
        if (haveExtension) {
            out.insert(extensionAt, extension);
        } else {
            out += extension;
            ++count;
        }
    }
    PatchLE64(out, 16, out.size());
    PatchLE32(out, 24, count);
    return out;
}

RawByteString TQEKTagWMABuilder::BuildSectionContentDescription() {
    TQEKTagWMA* tag = GetTag();
    const UnicodeString texts[5] = {tag->GetStringForFile(fisTitle), tag->GetStringForFile(fisArtist),
                                    tag->GetStringForFile(fisCopyright), tag->GetStringForFile(fisComment),
                                    tag->GetMark() > 0 ? IntToStr(tag->GetMark()) : UnicodeString()};
    RawByteString lengths, strings;
    for (UnicodeString t : texts) {
        if (t.size() > kMaxShortText) t.resize(kMaxShortText);
        QEKPutLE16(lengths, t.empty() ? 0 : Cardinal(t.size() + 1) * 2);
        if (!t.empty()) strings += Utf16Bytes(t) + RawByteString(2, '\0');
    }
    return ObjectOf(kContentDescription, lengths + strings);
}

void TQEKTagWMABuilder::WriteFieldString(RawByteString& out, const UnicodeString& text) {
    QEKPutLE16(out, Cardinal(text.size()) * 2 + 2);
    out += Utf16Bytes(text);
    out += RawByteString(2, '\0');
}

RawByteString TQEKTagWMABuilder::PictureValue(bool& present) const {
    const RawByteString image = QEKImageBytes(GetTag()->GetAlbumArt().Get());
    present = !image.empty();
    if (!present) return {};
    UnicodeString mime =
        NUQImageFormatGetClass(TNUQImageFormatHelper::GetFormat(image.data(), Int64(image.size())));
    if (mime.empty() || mime == u"image/jpg") mime = u"image/jpeg";
    RawByteString value(1, '\x03');
    QEKPutLE32(value, Cardinal(image.size()));
    value += Utf16Bytes(mime) + RawByteString(2, '\0');
    value += RawByteString(2, '\0');
    return value + image;
}

RawByteString TQEKTagWMABuilder::BuildSectionContentDescriptionEx(std::string_view oldBody) {
    TQEKTagWMA* tag = GetTag();
    RawByteString attributes;
    Cardinal count = 0;
    auto put = [&](const UnicodeString& name, const UnicodeString& value) {
        if (value.empty() || value.size() > kMaxShortText) return;
        WriteFieldString(attributes, name);
        QEKPutLE16(attributes, kTypeString);
        WriteFieldString(attributes, value);
        ++count;
    };
    put(u"WM/AlbumTitle", tag->GetStringForFile(fisAlbum));
    put(u"WM/AlbumArtist", tag->GetStringForFile(fisAlbumArtist));
    put(u"WM/URL", tag->GetStringForFile(fisLink));
    put(u"WM/Genre", tag->GetStringForFile(fisGenre));
    put(u"WM/Track", tag->GetStringForFile(fisTrack));
    put(u"WM/TrackNumber", tag->GetStringForFile(fisTrack));
    put(u"WM/Composer", tag->GetStringForFile(fisComposer));
    put(u"WM/Lyrics", tag->GetStringForFile(fisLyrics));
    put(u"WM/Title", tag->GetStringForFile(fisTitle));
    put(u"WM/Author", tag->GetStringForFile(fisArtist));
    put(u"WM/Year", tag->GetStringForFile(fisDate));
    put(u"WM/Copyright", tag->GetStringForFile(fisCopyright));
    put(u"WM/EncodedBy", tag->GetStringForFile(fisEncoder));
    put(u"WM/PartOfSet", tag->GetStringForFile(fisDisk));
    put(u"WM/Publisher", tag->GetStringForFile(fisPublisher));
    put(u"replaygain_track_gain", ReplayGainTrackGainToStringW(tag->GetTrackGain()));
    put(u"replaygain_track_peak", ReplayGainTrackPeakToStringW(tag->GetTrackPeak()));
    put(u"replaygain_album_gain", ReplayGainTrackGainToStringW(tag->GetAlbumGain()));
    put(u"replaygain_album_peak", ReplayGainTrackPeakToStringW(tag->GetAlbumPeak()));
    if (tag->GetBPM() > 0) put(u"WM/BeatsPerMinute", IntToStr(tag->GetBPM()));
    if (!tag->GetGenre().empty()) put(u"WM/GenreID", u"(" + tag->GetStringForFile(fisGenre) + u")");
    if (tag->GetMark() > 0) put(u"WM/SharedUserRating", WmaEncodeRating(tag->GetMark()));
    TNUQFileInfoCustomFields* custom = tag->CustomFields();
    for (Integer i = 0; i < custom->Count(); ++i)
        put(rtl::Utf8ToUtf16(custom->Items(i)->Name), rtl::Utf8ToUtf16(custom->Items(i)->Data));
    // The duration rules depend on the SDK version, so it stays.
    put(u"WMFSDKVERSION", container_->SDKVersion);

    // Attributes of other types the reader did not take stay as they were.
    TQEKByteView old(oldBody);
    Cardinal oldCount = 0;
    if (old.LE16(oldCount)) {
        TAttribute a;
        for (Cardinal i = 0; i < oldCount && NextAttribute(old, a); ++i)
            if (a.Type != kTypeString && !IsHandled(a.Name)) {
                attributes.append(a.Whole);
                ++count;
            }
    }

    bool present = false;
    const RawByteString picture = PictureValue(present);
    pictureInContentEx_ = present && tag->GetAlbumArt()->GetDataSize() <= kMaxContentExPicture;
    if (pictureInContentEx_) {
        WriteFieldString(attributes, u"WM/Picture");
        QEKPutLE16(attributes, kTypeBinary);
        QEKPutLE16(attributes, Cardinal(picture.size()));
        attributes += picture;
        ++count;
    }
    RawByteString body;
    QEKPutLE16(body, count);
    return ObjectOf(kContentDescriptionEx, body + attributes);
}

std::vector<std::pair<UnicodeString, UnicodeString>> TQEKTagWMABuilder::LongTexts() const {
    TQEKTagWMA* tag = GetTag();
    std::vector<std::pair<UnicodeString, UnicodeString>> texts;
    for (const TTextAttribute& t : kTextAttributes)
        if (tag->GetStringForFile(t.Index).size() > kMaxShortText)
            texts.emplace_back(t.Name, tag->GetStringForFile(t.Index));
    TNUQFileInfoCustomFields* custom = tag->CustomFields();
    for (Integer i = 0; i < custom->Count(); ++i) {
        UnicodeString value = rtl::Utf8ToUtf16(custom->Items(i)->Data);
        if (value.size() > kMaxShortText)
            texts.emplace_back(rtl::Utf8ToUtf16(custom->Items(i)->Name), std::move(value));
    }
    return texts;
}

bool TQEKTagWMABuilder::NeedsLibrary() const {
    TQEKTagWMA* tag = GetTag();
    if (!pictureInContentEx_ && tag->GetAlbumArt() && tag->GetAlbumArt()->GetDataSize() > 0) return true;
    return !LongTexts().empty();
}

RawByteString TQEKTagWMABuilder::BuildSectionMetaDataLibraryObject(std::string_view oldBody) {
    TQEKTagWMA* tag = GetTag();
    RawByteString records;
    Cardinal count = 0;
    // Records of the old object other than the picture and the texts, which the reader took
    // into the record.
    TQEKByteView old(oldBody);
    Cardinal oldCount = 0;
    if (old.LE16(oldCount)) {
        TAttribute a;
        for (Cardinal i = 0; i < oldCount && NextLibraryRecord(old, a); ++i)
            if (a.Type != kTypeString && !WideSameText(a.Name, u"WM/Picture")) {
                records.append(a.Whole);
                ++count;
            }
    }
    if (!tag->MarkedForDeletion) {
        // Texts too long for the Extended Content Description.
        for (const auto& [name, text] : LongTexts()) {
            records += LibraryRecord(name, kTypeString, Utf16Bytes(text) + RawByteString(2, '\0'));
            ++count;
        }
        bool present = false;
        const RawByteString picture = PictureValue(present);
        if (present && !pictureInContentEx_) {
            records += LibraryRecord(u"WM/Picture", kTypeBinary, picture);
            ++count;
        }
    }
    if (count == 0) return {};
    RawByteString body;
    QEKPutLE16(body, count);
    return ObjectOf(kMetadataLibrary, body + records);
}

RawByteString TQEKTagWMABuilder::RebuildExtensions(std::string_view oldBody) {
    RawByteString body;
    std::string_view inner;
    TQEKByteView old(oldBody);
    std::string_view reserved;
    Cardinal dataSize = 0;
    if (old.Bytes(18, reserved) && old.LE32(dataSize)) {
        body.append(reserved);
        old.Bytes(std::min<std::size_t>(dataSize, old.Left()), inner);
    } else {
        body = kHeaderExtensionReserved + RawByteString("\x06\x00", 2);
    }
    RawByteString data;
    std::string_view oldLibrary;
    TQEKByteView v(inner);
    std::string_view guid, whole;
    TQEKByteView objectBody;
    while (NextObject(v, guid, objectBody, whole)) {
        if (guid == kPaddingObject) continue;
        if (guid == kMetadataLibrary) {
            if (oldLibrary.empty())
                oldLibrary =
                    std::string_view(reinterpret_cast<const char*>(objectBody.Data()), objectBody.Size());
            continue;
        }
        data.append(whole);
    }
    data += BuildSectionMetaDataLibraryObject(oldLibrary);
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
    if (!TQEKTagWMACustomHelper::Execute<TQEKTagWMAParser>(stream, this)) return false;
    InternalCheckInfo();
    return true;
}

bool TQEKTagsContainerWMA::DataWrite(TStream* stream) {
    return TQEKTagWMACustomHelper::Execute<TQEKTagWMABuilder>(stream, this);
}

void TQEKTagsContainerWMA::InternalCheckInfo() {
    const Integer version = TagsDecimal(SDKVersion.substr(0, SDKVersion.find(u'.')));
    const double size = double(StreamInfo.StreamSize);
    double seconds = 0;
    // Without an SDK version the encoder is unknown and only the header's play duration holds.
    if (SDKVersion.empty()) {
        seconds = double(HeaderDuration) / 1000;
    } else if (version <= 8 && MaximumBitrate < 320000) {
        seconds = MaximumBitrate ? size * 8 / MaximumBitrate : 0;
    } else {
        seconds = double(HeaderDuration) / 1000;
        if (version == 9 && MaximumBitrate < 256000)
            seconds = AverageBytesPerSecond ? (size - MaximumBitrate / 8.0) / AverageBytesPerSecond - 2 : 0;
    }
    if (!(seconds > 0) || !std::isfinite(seconds) || seconds > 4e6) seconds = 0;
    StreamInfo.Duration = Cardinal(seconds * 1000);
    StreamInfo.Bitrate = MaximumBitrate / 1000;
}
