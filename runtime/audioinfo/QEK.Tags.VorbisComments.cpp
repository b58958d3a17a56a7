#include "runtime/audioinfo/QEK.Tags.VorbisComments.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/foundation/VUX.StringsUtils.Encoding.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <cstring>

ZOLV_CLASS_IMPL(TQEKTagVorbisComments)

namespace {

const TQEKTagsRegistration kRegisterName(40, u"Vorbis");

constexpr const char* kPictureField = "METADATA_BLOCK_PICTURE";

struct TField {
    const char* Name;
    Integer Index;
};
// Names read into the record's texts (compared ignoring case).
constexpr TField kTextFields[] = {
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

bool Same(const RawByteString& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(Byte(a[i])) != std::toupper(Byte(b[i]))) return false;
    return true;
}

RawByteString TrimBytes(const RawByteString& v) {
    std::size_t b = 0, e = v.size();
    while (b < e && Byte(v[b]) <= ' ')
        ++b;
    while (e > b && Byte(v[e - 1]) <= ' ')
        --e;
    return v.substr(b, e - b);
}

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

bool FromBase64(const RawByteString& text, RawByteString& bytes) {
    TMemoryStream m;
    if (!TVUXMimicode::Decode(TrimBytes(text), &m)) return false;
    bytes.assign(static_cast<const char*>(m.Memory()), std::size_t(m.Size()));
    return true;
}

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

void VorbisEncodeImageBlock(TStream* stream, const void* data, Integer length, const RawByteString& mime) {
    if (length <= 0) return;
    RawByteString b;
    QEKPutBE32(b, 3);
    QEKPutBE32(b, Cardinal(mime.size()));
    b += mime;
    QEKPutBE32(b, 0);
    for (int i = 0; i < 4; ++i)
        QEKPutBE32(b, 0);
    QEKPutBE32(b, Cardinal(length));
    stream->WriteBuffer(b.data(), Int64(b.size()));
    stream->WriteBuffer(data, length);
}

RawByteString VorbisEncodeImageBlock(INUQImageContainer* image) {
    const RawByteString bytes = QEKImageBytes(image);
    if (bytes.empty()) return {};
    const RawByteString mime =
        TagsEncodeAnsi(NUQImageFormatGetClass(TNUQImageFormatHelper::GetFormat(image)));
    TMemoryStream m;
    VorbisEncodeImageBlock(&m, bytes.data(), Integer(bytes.size()), mime);
    return RawByteString(static_cast<const char*>(m.Memory()), std::size_t(m.Size()));
}

Integer VorbisImageBlockSize(TStream* image, const RawByteString& mime) {
    const Int64 size = image ? image->Size() : 0;
    return size <= 0 ? 0 : Integer(mime.size() + size + 32);
}

std::unique_ptr<TMemoryStream> VorbisEncodeImageBlockToMimeStream(INUQImageContainer* image) {
    const RawByteString block = VorbisEncodeImageBlock(image);
    return TVUXMimicode::Encode(block.data(), Integer(block.size()));
}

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

ComPtr<INUQImageContainer> VorbisDecodeImageBlock(TStream* stream, Int64 size) {
    const Int64 left = stream->Size() - stream->Position();
    size = std::clamp<Int64>(size, 0, left);
    RawByteString block(std::size_t(size), '\0');
    if (stream->Read(block.data(), size) != size) return nullptr;
    return VorbisDecodeImageBlock(block);
}

// --- TQEKTagVorbisComments ------------------------------------------------------------------

TQEKTagVorbisComments::TQEKTagVorbisComments() {
    Name = u"Vorbis";
    Attributes = {atoPlacedAtFileBeginning, atoAdditionalFields, atoCueSheetField, atoImageField};
}

TQEKTagVorbisComments::TQEKTagVorbisComments(TStream* stream) : TQEKTagVorbisComments() {
    Read(stream);
}

void TQEKTagVorbisComments::DoAssign(TNUQCustomFileInfo* source) {
    TQEKTag::DoAssign(source);
    if (auto* tag = dynamic_cast<TQEKTagVorbisComments*>(source)) {
        Vendor = tag->Vendor;
        OtherPictures = tag->OtherPictures;
        values_ = tag->values_;
        readText_ = tag->readText_;
        artBlock_ = tag->artBlock_;
        artRead_ = tag->artRead_;
    }
}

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

void TQEKTagVorbisComments::Read(TStream* stream) {
    const Int64 start = stream->Position();
    {
        const rtl::UpdateScope update(*this);
        Vendor.clear();
        for (auto& v : values_)
            v.clear();
        RawByteString item;
        if (ReadDataBlock(stream, item)) {
            Vendor = item;
            bool ok = true;
            const Cardinal count = ReadLE32(stream, ok);
            // Each item takes at least its four length bytes, so the end of the stream ends a
            // count that says more.
            for (Cardinal i = 0; ok && i < count && ReadDataBlock(stream, item); ++i) {
                const std::size_t eq = item.find('=');
                if (eq == RawByteString::npos) continue;
                ReadField(item.substr(0, eq), item.substr(eq + 1));
            }
        }
        for (Integer i = 0; i < NUQFileInfoStringCount; ++i)
            readText_[std::size_t(i)] = GetString(i);
    }
    Size = Integer(std::min<Int64>(stream->Position() - start, 0x7FFFFFFF));
}

void TQEKTagVorbisComments::ReadText(Integer index, const RawByteString& value) {
    values_[std::size_t(index)].push_back(value);
    SetStringFromFile(index, Text(value));
}

void TQEKTagVorbisComments::ReadField(const RawByteString& name, const RawByteString& value) {
    for (const TField& f : kTextFields)
        if (Same(name, f.Name)) return ReadText(f.Index, value);
    if (Same(name, "LOCATION") || Same(name, "URL")) return SetStringFromFile(fisLink, Text(value));
    if (Same(name, "TRACKNUMBER")) return SetTrackNumber(Text(value));
    if (Same(name, "TOTALTRACKS")) return SetTrackTotal(Text(value));
    if (Same(name, "DISCNUMBER")) return SetDiskNumber(Text(value));
    if (Same(name, "TOTALDISCS")) return SetDiskTotal(Text(value));
    if (Same(name, "BPM")) return SetBPM(SmallInt(std::clamp(TagsDecimal(Text(value)), 0, 32767)));
    if (Same(name, "RATING")) return SetMark(TagsDecimal(Text(value)));
    if (Same(name, "REPLAYGAIN_ALBUM_GAIN")) return SetAlbumGain(float(ReplayGainDecodeString(value)));
    if (Same(name, "REPLAYGAIN_ALBUM_PEAK")) return SetAlbumPeak(float(ReplayGainDecodeString(value)));
    if (Same(name, "REPLAYGAIN_TRACK_GAIN")) return SetTrackGain(float(ReplayGainDecodeString(value)));
    if (Same(name, "REPLAYGAIN_TRACK_PEAK")) return SetTrackPeak(float(ReplayGainDecodeString(value)));
    if (Same(name, kPictureField)) return DecodeMetaBlockPicture(value);
    if (Same(name, "COVERART")) return DecodeMetaBlockPictureOld(value);
    CustomFields()->Add(name, value);
}

void TQEKTagVorbisComments::ReadPictureBlock(const RawByteString& block) {
    ComPtr<INUQImageContainer> art = VorbisDecodeImageBlock(block);
    // The art read before gives way to the later picture and is kept with the others; a block
    // that does not decode is kept as it is too.
    if (!artBlock_.empty()) OtherPictures.push_back(artBlock_);
    artBlock_.clear();
    if (art)
        artBlock_ = block;
    else
        OtherPictures.push_back(block);
    SetAlbumArt(art);
    artRead_ = art;
}

void TQEKTagVorbisComments::DecodeMetaBlockPicture(const RawByteString& text) {
    RawByteString block;
    if (FromBase64(text, block)) return ReadPictureBlock(block);
    // Not even base64: nothing to keep but the field itself.
    CustomFields()->Add(kPictureField, text);
    if (!artBlock_.empty()) OtherPictures.push_back(artBlock_);
    artBlock_.clear();
    SetAlbumArt(nullptr);
    artRead_ = nullptr;
}

void TQEKTagVorbisComments::DecodeMetaBlockPictureOld(const RawByteString& text) {
    RawByteString bytes;
    if (!artBlock_.empty()) OtherPictures.push_back(artBlock_);
    artBlock_.clear();
    SetAlbumArt(FromBase64(text, bytes) && !bytes.empty() ? QEKImageFromBytes(bytes) : nullptr);
    artRead_ = GetAlbumArt();
}

RawByteString TQEKTagVorbisComments::GetAlbumArtBlock() const {
    const ComPtr<INUQImageContainer>& art = GetAlbumArt();
    if (!art) return {};
    if (!artBlock_.empty() && artRead_ && TNUQImageContainerHelper::Compare(art.Get(), artRead_.Get()))
        return artBlock_;
    return VorbisEncodeImageBlock(art.Get());
}

std::vector<RawByteString> TQEKTagVorbisComments::TextValues(Integer index) const {
    const auto& read = values_[std::size_t(index)];
    if (read.size() > 1 && GetString(index) == readText_[std::size_t(index)]) {
        std::vector<RawByteString> out;
        for (const RawByteString& v : read)
            if (!TrimBytes(v).empty() && std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
        return out;
    }
    return {EncodeUTF8(GetStringForFile(index))};
}

void TQEKTagVorbisComments::WriteText(TStream* stream, const RawByteString& name, Integer index,
                                      Integer& count) {
    for (const RawByteString& v : TextValues(index))
        WriteField(stream, name, count, v);
}

void TQEKTagVorbisComments::WriteField(TStream* stream, const RawByteString& name, Integer& count,
                                       const RawByteString& value) {
    // A name that cannot be a field name (empty, or with "=") would read back as another field.
    if (value.empty() || name.empty() || name.find('=') != RawByteString::npos) return;
    RawByteString upper = name;
    for (char& c : upper)
        c = char(std::toupper(Byte(c)));
    WriteLE32(stream, Cardinal(upper.size() + 1 + value.size()));
    stream->WriteBuffer(upper.data(), Int64(upper.size()));
    stream->WriteBuffer("=", 1);
    stream->WriteBuffer(value.data(), Int64(value.size()));
    ++count;
}

void TQEKTagVorbisComments::WriteGainFields(TStream* stream, Integer& count) {
    WriteField(stream, "REPLAYGAIN_ALBUM_PEAK", count, ReplayGainTrackPeakToString(GetAlbumPeak()));
    WriteField(stream, "REPLAYGAIN_ALBUM_GAIN", count, ReplayGainTrackGainToString(GetAlbumGain()));
    WriteField(stream, "REPLAYGAIN_TRACK_PEAK", count, ReplayGainTrackPeakToString(GetTrackPeak()));
    WriteField(stream, "REPLAYGAIN_TRACK_GAIN", count, ReplayGainTrackGainToString(GetTrackGain()));
}

void TQEKTagVorbisComments::Write(TStream* stream) {
    if (Vendor.empty()) Vendor = GetDefaultVendor();
    const Int64 start = stream->Position();
    WriteLE32(stream, Cardinal(Vendor.size()));
    stream->WriteBuffer(Vendor.data(), Int64(Vendor.size()));
    WriteLE32(stream, 0);
    if (MarkedForDeletion) return;

    Integer count = 0;
    auto utf8 = [](const UnicodeString& s) { return EncodeUTF8(s); };
    WriteText(stream, "DATE", fisDate, count);
    WriteText(stream, "ALBUM", fisAlbum, count);
    WriteText(stream, "ARTIST", fisArtist, count);
    WriteText(stream, "ALBUM ARTIST", fisAlbumArtist, count);
    WriteText(stream, "COMMENT", fisComment, count);
    WriteText(stream, "COMPOSER", fisComposer, count);
    WriteText(stream, "COPYRIGHT", fisCopyright, count);
    WriteField(stream, "DISCNUMBER", count, utf8(GetDiskNumber()));
    WriteField(stream, "TOTALDISCS", count, utf8(GetDiskTotal()));
    WriteText(stream, "ENCODEDBY", fisEncoder, count);
    WriteText(stream, "GENRE", fisGenre, count);
    WriteField(stream, "LOCATION", count, utf8(GetStringForFile(fisLink)));
    WriteText(stream, "LYRICS", fisLyrics, count);
    WriteText(stream, "ORGANIZATION", fisPublisher, count);
    WriteText(stream, "TITLE", fisTitle, count);
    WriteField(stream, "TRACKNUMBER", count, utf8(GetTrackNumber()));
    WriteField(stream, "TOTALTRACKS", count, utf8(GetTrackTotal()));
    WriteField(stream, "URL", count, utf8(GetStringForFile(fisLink)));
    if (WriteCueSheet) WriteText(stream, "CUESHEET", fisCueSheet, count);
    WriteGainFields(stream, count);
    if (GetBPM() > 0) WriteField(stream, "BPM", count, utf8(IntToStr(GetBPM())));
    if (GetMark() > 0) WriteField(stream, "RATING", count, utf8(IntToStr(GetMark())));
    if (WritePictures) {
        for (const RawByteString& block : OtherPictures)
            WriteField(stream, kPictureField, count, Base64(block));
        if (const RawByteString art = GetAlbumArtBlock(); !art.empty())
            WriteField(stream, kPictureField, count, Base64(art));
    }
    TNUQFileInfoCustomFields* custom = CustomFields();
    for (Integer i = 0; i < custom->Count(); ++i)
        WriteField(stream, custom->Items(i)->Name, count, custom->Items(i)->Data);

    const Int64 end = stream->Position();
    stream->SetPosition(start + 4 + Int64(Vendor.size()));
    WriteLE32(stream, Cardinal(count));
    stream->SetPosition(end);
}
