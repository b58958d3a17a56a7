#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/audioinfo/NUQ.Images.FileContainer.h"
#include "runtime/audioinfo/NUQ.ReadBuffer.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/audioinfo/QEK.Core.Saving.h"
#include "runtime/foundation/VUX.StreamUtils.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>
#include <typeinfo>

ZOLV_CLASS_IMPL(TQEKTagID3v2)

namespace {

const TQEKTagsRegistration kID3v2RegisterName(10, u"ID3v2");

constexpr Int64 kPaddedSize = 4096;
// Room a tag that grows gets beyond its frames, and the most unused room a tag that shrinks
// keeps rather than moving the audio.
constexpr Int64 kGrowthPadding = 1024;
constexpr Int64 kMaxKeptPadding = 1048576;
constexpr Int64 kMaxTagSize = 0x0FFFFFFF + 10;

// Four multiply-rotate lanes over 32-byte strides: the tag's bytes (covers among them) are
// digested on every read, so this has to run at memory speed.
std::uint64_t QuickDigest(std::string_view data, std::uint64_t seed) {
    constexpr std::uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full;
    auto word = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    auto round = [&](std::uint64_t acc, std::uint64_t w) { return std::rotl(acc + w * k2, 31) * k1; };
    const char* p = data.data();
    std::size_t n = data.size();
    std::uint64_t lanes[4] = {seed + k1 + k2, seed + k2, seed, seed - k1};
    for (; n >= 32; p += 32, n -= 32)
        for (int i = 0; i < 4; ++i)
            lanes[i] = round(lanes[i], word(p + 8 * i));
    std::uint64_t h = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) +
                      std::rotl(lanes[3], 18) + data.size();
    for (; n >= 8; p += 8, n -= 8)
        h = std::rotl(h ^ round(0, word(p)), 27) * k1 + k2;
    for (; n > 0; ++p, --n)
        h = std::rotl(h ^ (std::uint64_t(static_cast<unsigned char>(*p)) * k1), 11) * k2;
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    return h;
}

// Tells the tag's bytes in a file from other ones (a tag copied in from another file).
std::size_t ID3v2TagDigest(const RawByteString& head, const RawByteString& body) {
    return std::size_t(QuickDigest(body, QuickDigest(head, 0)));
}

bool AllDigits(const UnicodeString& s, std::size_t count) {
    return s.size() == count &&
           std::all_of(s.begin(), s.end(), [](WideChar c) { return c >= u'0' && c <= u'9'; });
}

bool IsDigitsAt(const UnicodeString& s, std::size_t pos, std::size_t count) {
    if (s.size() < pos + count) return false;
    for (std::size_t i = pos; i < pos + count; ++i)
        if (s[i] < u'0' || s[i] > u'9') return false;
    return true;
}

// A version 2.4 time stamp: yyyy[-MM[-dd[THH[:mm[:ss]]]]].
bool SplitTimeStamp(const UnicodeString& d, UnicodeString& year, UnicodeString& ddmm, UnicodeString& hhmm) {
    if (!IsDigitsAt(d, 0, 4)) return false;
    year = d.substr(0, 4);
    if (d.size() == 4) return true;
    if (d.size() < 7 || d[4] != u'-' || !IsDigitsAt(d, 5, 2)) return false;
    if (d.size() == 7) return true;
    if (d.size() < 10 || d[7] != u'-' || !IsDigitsAt(d, 8, 2)) return false;
    ddmm = d.substr(8, 2) + d.substr(5, 2);
    if (d.size() == 10) return true;
    if (d.size() < 13 || d[10] != u'T' || !IsDigitsAt(d, 11, 2)) return false;
    if (d.size() >= 16 && d[13] == u':' && IsDigitsAt(d, 14, 2)) hhmm = d.substr(11, 2) + d.substr(14, 2);
    return true;
}

RawByteString Latin1UserText(const char* description, const RawByteString& value) {
    if (value.empty()) return {};
    RawByteString out(1, '\0');
    out += description;
    out += '\0';
    out += value;
    out += '\0';
    return out;
}

bool IsPictureFrame(std::string_view id) {
    return id == "APIC" || id == "PIC";
}

// Where a frame's content starts in the file, when the content stands there as it is.
Int64 PlainContentPosition(const TID3v2Frame& frame, bool tagUnsync, Int64 bodyPosition) {
    const Byte f = frame.Flags[1];
    Int64 skip = 0;
    if (frame.Version == 3) {
        if (tagUnsync) return -1;
        if (f & 0x20) skip = 1;
    } else if (frame.Version == 4) {
        if ((f & 0x02) || tagUnsync) return -1;
        if (f & 0x40) skip += 1;
        if (f & 0x01) skip += 4;
    } else if (tagUnsync) {
        return -1;
    }
    return bodyPosition + frame.Position + skip;
}

} // namespace

RawByteString TQEKTagID3v2::TReadFrame::Whole() const {
    return Image ? Content + QEKImageBytes(Image.Get()) : Content;
}

struct TQEKTagID3v2::TReadState {
    bool dateSet = false;
    bool dateFromYear = false;
    TReadFrame tdat, time; // held back: they may complete a year into a date
    // Frames that may stand several times; the record shows one of each kind.
    std::vector<TReadFrame> comments, lyrics, ratings, pictures;
    // Beside each picture: its content where it stands in the tag's body (valid while the tag
    // is read), or empty when Content holds it. A cover is then copied only when it has to be.
    std::vector<std::string_view> pictureViews;
    TStream* stream = nullptr;
};

TQEKTagID3v2::TQEKTagID3v2() {
    Name = u"ID3v2";
    Attributes = {atoPlacedAtFileBeginning, atoAdditionalFields, atoImageField};
}

TQEKTagID3v2::TQEKTagID3v2(TStream* stream) : TQEKTagID3v2() {
    ReadData(stream, 0);
}

void TQEKTagID3v2::DoAssign(TNUQCustomFileInfo* source) {
    TQEKTag::DoAssign(source);
    auto* tag = dynamic_cast<TQEKTagID3v2*>(source);
    if (tag) version_ = tag->version_;
    // The frames as read go with the values as read.
    if (tag && typeid(*tag) == typeid(*this)) {
        offset_ = tag->offset_;
        readUnsync_ = tag->readUnsync_;
        read_ = tag->read_;
        customRead_ = tag->customRead_;
        rawFrames_ = tag->rawFrames_;
        customAsRead_ = tag->customAsRead_;
        readLength_ = tag->readLength_;
        readDigest_ = tag->readDigest_;
    } else {
        for (auto& frames : read_)
            frames.clear();
        customRead_.clear();
        rawFrames_.clear();
        customAsRead_.reset();
        readLength_ = 0;
        offset_ = 0;
    }
}

void TQEKTagID3v2::ReadData(TStream* stream, Int64 offset) {
    Size = 0;
    offset_ = 0;
    readUnsync_ = false;
    customAsRead_.reset();
    readLength_ = 0;
    for (auto& frames : read_)
        frames.clear();
    customRead_.clear();
    rawFrames_.clear();
    const Int64 streamSize = stream->Size();
    if (offset < 0 || offset > streamSize - 10) return;
    RawByteString head(10, '\0');
    stream->SetPosition(offset);
    if (stream->Read(head.data(), 10) != 10) return;
    const TID3v2TagInfo info = TID3v2TagInfo::FromBytes(head);
    const Int64 tagSize = info.GetSize();
    if (tagSize <= 0 || tagSize > streamSize - offset) return;
    if (info.MajorVersion < 2 || info.MajorVersion > 4) return;
    Size = Integer(tagSize);
    offset_ = offset;
    version_ = info.MajorVersion;
    // A compressed version 2.2 tag has no defined layout: its space is known, its frames are not.
    if (info.MajorVersion == 2 && (info.Flags & TID3v2TagInfo::FlagExtendedHeader)) return;

    const bool footer = info.MajorVersion == 4 && (info.Flags & TID3v2TagInfo::FlagFooter);
    TNUQReadBuffer<> buffer;
    RawByteString& body = buffer.Get();
    body.resize(std::size_t(tagSize - 10 - (footer ? 10 : 0)));
    stream->ReadBuffer(body.data(), Int64(body.size()));
    readLength_ = 10 + Int64(body.size());
    readDigest_ = ID3v2TagDigest(head, body);
    const bool unsync = info.IsUnsynchronised();
    readUnsync_ = unsync;
    // Up to version 2.3 the whole tag is unsynchronised; in 2.4 each frame is.
    if (unsync && info.MajorVersion < 4) body = ID3v2RemoveUnsynchronisation(body);
    // The flag without a header that holds together (writers set it by mistake): the frames
    // start right after the tag header, as other readers find them.
    Int64 ext = info.GetExtendedHeaderSize(body);
    auto frameAt = [&](Int64 at) {
        const std::size_t n = info.MajorVersion == 2 ? 3 : 4;
        return at >= 0 && std::size_t(at) + n <= body.size() &&
               ID3v2IsKnownFrameID(std::string_view(body).substr(std::size_t(at), n), info.MajorVersion);
    };
    if (ext < 0 || (ext > 0 && !frameAt(ext) && frameAt(0))) ext = 0;

    TReadState st;
    st.stream = stream;
    {
        const rtl::UpdateScope update(*this);
        const bool frameUnsync = unsync && info.MajorVersion == 4;
        Integer order = 0;
        for (const TID3v2Frame& f : ID3v2ReadFrames(body, std::size_t(ext), info.MajorVersion)) {
            TReadFrame frame;
            frame.ID = f.ID;
            frame.Order = order++;
            frame.Flags[0] = f.Flags[0];
            frame.Flags[1] = f.Flags[1];
            if (f.Flags[0] || f.Flags[1])
                frame.Raw.assign(body, std::size_t(f.Position), std::size_t(f.Size));
            frame.FilePosition = PlainContentPosition(f, unsync, offset + 10);
            std::string_view view;
            bool undo = false;
            if (IsPictureFrame(f.ID) && ID3v2FrameContentView(body, f, frameUnsync, view, undo) && !undo) {
                st.pictures.push_back(std::move(frame));
                st.pictureViews.push_back(view);
                continue;
            }
            if (!ID3v2FrameContent(body, f, frameUnsync, frame.Content)) {
                // Encrypted, or compressed and damaged: nothing to show, but the frame stays.
                if (frame.Raw.empty()) frame.Raw.assign(body, std::size_t(f.Position), std::size_t(f.Size));
                rawFrames_.push_back(std::move(frame));
                continue;
            }
            if (ID3v2IsCompressed(f)) frame.FilePosition = -1;
            ReadFrame(st, frame);
        }
        FinishDate(st);
        FinishSeveral(st);
    }
    KeepAsRead();
    auto custom = std::make_shared<TNUQFileInfoCustomFields>();
    custom->Assign(CustomFields());
    customAsRead_ = std::move(custom);
}

bool TQEKTagID3v2::UnchangedInFile(TStream* stream) const {
    if (!customAsRead_ || readLength_ <= 10 || offset_ < 0 || readLength_ > stream->Size() - offset_ ||
        !AllAsRead() || !customAsRead_->Equals(CustomFields()))
        return false;
    RawByteString head(10, '\0'), body(std::size_t(readLength_ - 10), '\0');
    stream->SetPosition(offset_);
    if (stream->Read(head.data(), 10) != 10 ||
        stream->Read(body.data(), Int64(body.size())) != Int64(body.size()))
        return false;
    return ID3v2TagDigest(head, body) == readDigest_;
}

void TQEKTagID3v2::AddCustom(const TReadFrame& frame) {
    CustomFields()->Add(frame.ID, frame.Content);
    customRead_.push_back(frame);
}

void TQEKTagID3v2::ReadFrame(TReadState& st, const TReadFrame& frame) {
    const std::string_view id = frame.ID;
    const RawByteString& content = frame.Content;
    // A text field. A second frame of the same kind is one more value of a field that holds
    // several; of another field it stays beside the first as it is.
    auto text = [&](Integer index, const UnicodeString& value) {
        if (read_[std::size_t(index)].empty()) {
            SetStringFromFile(index, value);
            read_[std::size_t(index)] = {frame};
        } else if (QEKIsMultiValueField(index)) {
            SetStringFromFile(index, QEKJoinValues({GetString(index), value}));
            read_[std::size_t(index)].push_back(frame);
        } else {
            AddCustom(frame);
        }
    };
    auto field = [&] { return QEKJoinValues(ID3v2DecodeTextValues(content)); };

    if (id == "TAL" || id == "TALB") return text(fisAlbum, field());
    if (id == "TP2" || id == "TPE2") return text(fisAlbumArtist, field());
    if (id == "TP1" || id == "TPE1") return text(fisArtist, field());
    if (id == "TCM" || id == "TCOM") return text(fisComposer, field());
    if (id == "TCR" || id == "TCOP") return text(fisCopyright, field());
    if (id == "TEN" || id == "TENC") return text(fisEncoder, field());
    if (id == "TT2" || id == "TIT2") return text(fisTitle, field());
    if (id == "TRK" || id == "TRCK") return text(fisTrack, TagsValidateValue(ID3v2DecodeText(content)));
    if (id == "TPB" || id == "TPUB") return text(fisPublisher, field());
    if (id == "TCO" || id == "TCON") {
        std::vector<UnicodeString> genres;
        for (const UnicodeString& g : ID3v2DecodeTextValues(content))
            genres.push_back(ID3v2DecodeGenre(g));
        return text(fisGenre, QEKJoinValues(genres));
    }
    if (id == "WXX" || id == "WXXX") {
        // More links (with descriptors of their own) stand beside the record's.
        if (read_[fisLink].empty()) return text(fisLink, ID3v2DecodeLink(content));
        return AddCustom(frame);
    }
    if (id == "TPA" || id == "TPOS") {
        if (!read_[fisDisk].empty()) return AddCustom(frame);
        SetDiskNumber(TagsValidateValue(ID3v2DecodeText(content)));
        read_[fisDisk] = {frame};
        return;
    }
    if (id == "TYE" || id == "TYER" || id == "TDRC") {
        if (st.dateSet) return AddCustom(frame);
        st.dateSet = true;
        st.dateFromYear = id != "TDRC";
        read_[fisDate] = {frame};
        return SetStringFromFile(fisDate, TagsValidateValue(ID3v2DecodeText(content)));
    }
    if (id == "TDA" || id == "TDAT") {
        if (!st.tdat.ID.empty()) return AddCustom(frame);
        st.tdat = frame;
        return;
    }
    if (id == "TIM" || id == "TIME") {
        if (!st.time.ID.empty()) return AddCustom(frame);
        st.time = frame;
        return;
    }
    if (id == "COM" || id == "COMM") return st.comments.push_back(frame);
    if (id == "ULT" || id == "USLT") return st.lyrics.push_back(frame);
    if (id == "POPM") return st.ratings.push_back(frame);
    if (IsPictureFrame(id)) {
        st.pictures.push_back(frame);
        st.pictureViews.emplace_back();
        return;
    }
    if (id == "TBPM" && read_[vBPM].empty()) {
        read_[vBPM] = {frame};
        return SetBPM(
            SmallInt(std::clamp(TagsDecimal(TagsValidateValue(ID3v2DecodeText(content))), 0, 32767)));
    }
    if (id == "TXXX") return ReadUserText(frame);
    AddCustom(frame);
}

void TQEKTagID3v2::ReadUserText(const TReadFrame& frame) {
    const UnicodeString text = WideTrim(ID3v2DecodeText(frame.Content));
    const std::size_t z = text.find(u'\0');
    if (z == UnicodeString::npos) return AddCustom(frame);
    const UnicodeString desc = text.substr(0, z);
    UnicodeString value = text.substr(z + 1);
    while (!value.empty() && value.back() <= u' ')
        value.pop_back();
    const float v = float(ReplayGainDecodeString(value));
    Integer kind = -1;
    if (WideSameText(desc, u"replaygain_track_gain"))
        kind = vTrackGain;
    else if (WideSameText(desc, u"replaygain_track_peak"))
        kind = vTrackPeak;
    else if (WideSameText(desc, u"replaygain_album_gain"))
        kind = vAlbumGain;
    else if (WideSameText(desc, u"replaygain_album_peak"))
        kind = vAlbumPeak;
    // A second frame of the same value stays beside the first.
    if (kind < 0 || !read_[std::size_t(kind)].empty()) return AddCustom(frame);
    switch (kind) {
    case vTrackGain:
        SetTrackGain(v);
        break;
    case vTrackPeak:
        SetTrackPeak(v);
        break;
    case vAlbumGain:
        SetAlbumGain(v);
        break;
    default:
        SetAlbumPeak(v);
        break;
    }
    read_[std::size_t(kind)] = {frame};
}

void TQEKTagID3v2::FinishSeveral(TReadState& st) {
    // The comment without a descriptor is the record's, else the first; the others stay beside it.
    std::size_t comment = 0;
    for (std::size_t i = 0; i < st.comments.size(); ++i)
        if (ID3v2CommentDescriptor(st.comments[i].Content).empty()) {
            comment = i;
            break;
        }
    for (std::size_t i = 0; i < st.comments.size(); ++i) {
        const TReadFrame& f = st.comments[i];
        if (i != comment) {
            AddCustom(f);
            continue;
        }
        SetStringFromFile(fisComment, TagsValidateValue(ID3v2DecodeComment(f.Content)));
        read_[fisComment] = {f};
    }
    // The last lyrics and the last rating are the record's.
    for (std::size_t i = 0; i < st.lyrics.size(); ++i) {
        const TReadFrame& f = st.lyrics[i];
        if (i + 1 < st.lyrics.size()) {
            AddCustom(f);
            continue;
        }
        SetStringFromFile(fisLyrics, TagsValidateLineBreakes(WideTrim(ID3v2DecodeComment(f.Content)), true));
        read_[fisLyrics] = {f};
    }
    for (std::size_t i = 0; i < st.ratings.size(); ++i) {
        const TReadFrame& f = st.ratings[i];
        if (i + 1 < st.ratings.size()) {
            AddCustom(f);
            continue;
        }
        const std::size_t z = f.Content.find('\0');
        SetMark(z != RawByteString::npos && z + 1 < f.Content.size() ? Byte(f.Content[z + 1]) / 63 + 1 : 0);
        read_[vMark] = {f};
    }
    // The front cover is the album art, else the first picture with image bytes.
    auto contentOf = [&st](std::size_t i) {
        return st.pictureViews[i].data() ? st.pictureViews[i] : std::string_view(st.pictures[i].Content);
    };
    std::size_t art = st.pictures.size();
    for (const bool frontOnly : {true, false})
        for (std::size_t i = 0; i < st.pictures.size() && art == st.pictures.size(); ++i) {
            const TID3v2Picture pic = ID3v2ParsePicture(contentOf(i), version_);
            if (pic.ImageSize > 0 && (!frontOnly || pic.PictureType == 3)) art = i;
        }
    for (std::size_t i = 0; i < st.pictures.size(); ++i) {
        TReadFrame f = st.pictures[i];
        const std::string_view content = contentOf(i);
        if (i != art) {
            f.Content.assign(content);
            AddCustom(f);
            continue;
        }
        const TID3v2Picture pic = ID3v2ParsePicture(content, version_);
        // A picture that stands in the file as it is stays there until its bytes are wanted.
        ComPtr<INUQImageContainer> image;
        if (f.FilePosition >= 0)
            image = NUQImageInFile(st.stream, f.FilePosition + Int64(pic.ImageOffset), Int64(pic.ImageSize));
        if (!image) {
            SetAlbumArt(QEKImageFromBytes(content.substr(pic.ImageOffset, pic.ImageSize)));
            f.Content.assign(content);
        } else {
            SetAlbumArt(image);
            f.Content.assign(content.substr(0, pic.ImageOffset));
            f.Image = image;
        }
        read_[vArt] = {f};
    }
}

void TQEKTagID3v2::FinishDate(TReadState& st) {
    // Version 2.3 keeps day and time apart from the year; together they are the date a version
    // 2.4 tag holds in one frame, and they are written back that way.
    const UnicodeString year = GetString(fisDate);
    const UnicodeString ddmm =
        st.tdat.ID.empty() ? UnicodeString() : TagsValidateValue(ID3v2DecodeText(st.tdat.Content));
    const UnicodeString hhmm =
        st.time.ID.empty() ? UnicodeString() : TagsValidateValue(ID3v2DecodeText(st.time.Content));
    if (st.dateFromYear && AllDigits(year, 4) && AllDigits(ddmm, 4)) {
        UnicodeString date = year + u"-" + ddmm.substr(2, 2) + u"-" + ddmm.substr(0, 2);
        read_[fisDate].push_back(st.tdat);
        if (AllDigits(hhmm, 4)) {
            date += u"T" + hhmm.substr(0, 2) + u":" + hhmm.substr(2, 2);
            read_[fisDate].push_back(st.time);
            st.time = {};
        }
        SetStringFromFile(fisDate, date);
        st.tdat = {};
    }
    if (!st.tdat.ID.empty()) AddCustom(st.tdat);
    if (!st.time.ID.empty()) AddCustom(st.time);
}

bool TQEKTagID3v2::ValueAsRead(Integer value) const {
    switch (value) {
    case vBPM:
        return BPMAsRead();
    case vMark:
        return MarkAsRead();
    case vAlbumGain:
        return AlbumGainAsRead();
    case vAlbumPeak:
        return AlbumPeakAsRead();
    case vTrackGain:
        return TrackGainAsRead();
    case vTrackPeak:
        return TrackPeakAsRead();
    case vArt:
        return AlbumArtAsRead();
    default:
        return StringAsRead(value);
    }
}

bool TQEKTagID3v2::FrameAsRead(const TReadFrame& f, RawByteString& id, RawByteString& bytes) const {
    bytes.clear();
    // Versions 2.3 and 2.4 are written in their own version: their frames go back as read, with
    // their flags and data.
    if (version_ == 3 || version_ == 4) {
        id = f.ID;
        if (f.Raw.empty()) {
            ID3v2AppendFrame(bytes, id, f.Whole(), version_);
            return true;
        }
        Byte flags[2] = {f.Flags[0], f.Flags[1]};
        // A version 2.4 tag unsynchronised as a whole is written without that flag: each frame
        // that still holds unsynchronised data says so itself.
        if (version_ == 4 && readUnsync_) flags[1] |= 0x02;
        ID3v2AppendFrame(bytes, id, f.Raw, version_, flags);
        return true;
    }
    RawByteString content;
    if (!ID3v2ConvertFrameToV23(f.ID, f.Whole(), version_, id, content)) return false;
    ID3v2AppendFrame(bytes, id, content, 3);
    return true;
}

RawByteString TQEKTagID3v2::EncodeRating(Integer mark) {
    static const Byte kRatings[] = {1, 64, 128, 192, 255};
    if (mark < 1 || mark > 5) return {};
    RawByteString out = "Windows Media Player 9 Series";
    out += '\0';
    out += char(kRatings[mark - 1]);
    return out;
}

RawByteString TQEKTagID3v2::EncodeAlbumGain(float value) {
    return Latin1UserText("replaygain_album_gain", ReplayGainTrackGainToString(value));
}
RawByteString TQEKTagID3v2::EncodeAlbumPeak(float value) {
    return Latin1UserText("replaygain_album_peak", ReplayGainTrackPeakToString(value));
}
RawByteString TQEKTagID3v2::EncodeTrackGain(float value) {
    return Latin1UserText("replaygain_track_gain", ReplayGainTrackGainToString(value));
}
RawByteString TQEKTagID3v2::EncodeTrackPeak(float value) {
    return Latin1UserText("replaygain_track_peak", ReplayGainTrackPeakToString(value));
}

namespace {

// COMM / USLT content for an edited text, in the language and with the descriptor of the frame
// it was read from.
RawByteString CommentLike(const RawByteString& read, const UnicodeString& text) {
    if (text.empty()) return {};
    if (read.size() < 4) return ID3v2EncodeComment(text);
    RawByteString out("\x01", 1);
    out.append(read, 1, 3);
    out += ID3v2EncodeStrings({ID3v2CommentDescriptor(read), text}, false);
    return out;
}

// WXXX content for an edited link, with the descriptor of the frame it was read from.
RawByteString LinkLike(const RawByteString& read, Byte version, const UnicodeString& url) {
    const RawByteString link = ID3v2EncodeLink(url);
    if (link.empty() || read.empty()) return link;
    RawByteString id, converted;
    if (!ID3v2ConvertFrameToV23("WXXX", read, version, id, converted) || converted.empty()) return link;
    // Up to the end of the descriptor, then the new URL.
    const Byte enc = Byte(converted[0]);
    std::size_t end = 1;
    if (enc == 1) {
        while (end + 1 < converted.size() && (converted[end] != 0 || converted[end + 1] != 0))
            end += 2;
        end = std::min(end + 2, converted.size());
    } else {
        end = std::min(converted.find('\0', 1), converted.size() - 1) + 1;
    }
    return converted.substr(0, end) + link.substr(2);
}

// POPM for an edited mark: the e-mail and play counter of the frame it was read from.
RawByteString RatingLike(const RawByteString& read, Integer mark) {
    const RawByteString fresh = TQEKTagID3v2::EncodeRating(mark);
    const std::size_t z = read.find('\0');
    if (fresh.empty() || z == RawByteString::npos) return fresh;
    RawByteString out = read.substr(0, z + 1);
    out += fresh.back();
    if (z + 2 < read.size()) out.append(read, z + 2, RawByteString::npos);
    return out;
}

} // namespace

void TQEKTagID3v2::BuildData(TStream* stream, Int64 oldSize, bool allowPadding) {
    // A version 2.4 tag stays one: converting it would change every frame the user did not touch
    // and drop those version 2.3 cannot hold. Everything else is written as version 2.3.
    const bool v4 = version_ == 4;
    const Integer outVersion = v4 ? 4 : 3;
    const bool ownVersion = version_ == outVersion;
    RawByteString out("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    if (v4) out[3] = '\x04';

    // Frames go back in the order they were read: each in its own place, an edited value's
    // frames in the place of the first frame it was read from. New frames follow them.
    struct TPlaced {
        Integer Order;
        Integer Sub;
        RawByteString Bytes;
    };
    std::vector<TPlaced> placed;
    RawByteString appended;
    Integer target = -1, sub = 0;
    std::set<RawByteString> written;
    auto put = [&](const RawByteString& bytes) {
        if (target >= 0)
            placed.push_back({target, ++sub, bytes});
        else
            appended += bytes;
    };
    auto frame = [&](std::string_view id, const RawByteString& content) {
        if (content.empty() || id.size() != 4) return;
        RawByteString bytes;
        ID3v2AppendFrame(bytes, id, content, outVersion);
        written.emplace(id);
        put(bytes);
    };
    auto asRead = [&](const TReadFrame& f) {
        RawByteString id, bytes;
        if (!FrameAsRead(f, id, bytes)) return false;
        written.emplace(id);
        placed.push_back({f.Order, 0, std::move(bytes)});
        return true;
    };
    // The frames of a value as read while it is unchanged, else what `make` builds.
    auto value = [&](Integer v, const std::function<void()>& make) {
        const auto& frames = read_[std::size_t(v)];
        if (!frames.empty() && ValueAsRead(v)) {
            bool any = false;
            for (const TReadFrame& f : frames)
                any = asRead(f) || any;
            if (any) return;
        }
        target = -1;
        for (const TReadFrame& f : frames)
            if (f.Order >= 0 && (target < 0 || f.Order < target)) target = f.Order;
        make();
        target = -1;
    };
    auto readContent = [&](Integer v) {
        const auto& frames = read_[std::size_t(v)];
        return frames.empty() ? RawByteString() : frames.front().Content;
    };
    // A text, its values apart by their terminators in one frame.
    auto textContent = [&](Integer index) {
        const UnicodeString whole = GetStringForFile(index);
        const std::vector<UnicodeString> values = QEKFieldValues(index, whole);
        if (values.size() <= 1) return EncodeData(whole);
        return RawByteString("\x01", 1) + ID3v2EncodeStrings(values, false);
    };
    auto text = [&](const char* id, Integer index) { value(index, [&] { frame(id, textContent(index)); }); };

    value(fisComment,
          [&] { frame("COMM", CommentLike(readContent(fisComment), GetStringForFile(fisComment))); });
    text("TALB", fisAlbum);
    text("TCOM", fisComposer);
    value(fisGenre, [&] {
        const std::vector<UnicodeString> genres = QEKFieldValues(fisGenre, GetStringForFile(fisGenre));
        frame("TCON", genres.size() <= 1 ? EncodeGenre(GetStringForFile(fisGenre)) : textContent(fisGenre));
    });
    text("TCOP", fisCopyright);
    text("TENC", fisEncoder);
    text("TIT2", fisTitle);
    text("TPE1", fisArtist);
    text("TPE2", fisAlbumArtist);
    text("TPOS", fisDisk);
    text("TPUB", fisPublisher);
    text("TRCK", fisTrack);
    value(fisDate, [&] {
        // Version 2.4 holds the whole time stamp in one frame.
        if (v4) return frame("TDRC", EncodeData(GetStringForFile(fisDate)));
        // Version 2.3 holds a date as year, day and month, and time; other texts stand as they are.
        const UnicodeString date = GetStringForFile(fisDate);
        UnicodeString year, ddmm, hhmm;
        if (SplitTimeStamp(date, year, ddmm, hhmm)) {
            frame("TYER", EncodeData(year));
            frame("TDAT", EncodeData(ddmm));
            frame("TIME", EncodeData(hhmm));
        } else {
            frame("TYER", EncodeData(date));
        }
    });
    value(fisLyrics,
          [&] { frame("USLT", CommentLike(readContent(fisLyrics), GetStringForFile(fisLyrics))); });
    value(fisLink,
          [&] { frame("WXXX", LinkLike(readContent(fisLink), version_, GetStringForFile(fisLink))); });
    value(vAlbumGain, [&] {
        if (GetAlbumGain() != 0) frame("TXXX", EncodeAlbumGain(GetAlbumGain()));
    });
    value(vAlbumPeak, [&] {
        if (GetAlbumPeak() > 0) frame("TXXX", EncodeAlbumPeak(GetAlbumPeak()));
    });
    value(vTrackGain, [&] {
        if (GetTrackGain() != 0) frame("TXXX", EncodeTrackGain(GetTrackGain()));
    });
    value(vTrackPeak, [&] {
        if (GetTrackPeak() > 0) frame("TXXX", EncodeTrackPeak(GetTrackPeak()));
    });
    value(vMark, [&] { frame("POPM", RatingLike(readContent(vMark), GetMark())); });
    value(vBPM, [&] {
        if (GetBPM() > 0) frame("TBPM", EncodeData(IntToStr(GetBPM())));
    });

    // Custom fields as read stand where they were; one the user removed goes, new ones follow
    // the new values.
    TNUQFileInfoCustomFields* custom = CustomFields();
    std::vector<bool> used(customRead_.size(), false);
    for (Integer i = 0; i < custom->Count(); ++i) {
        const TNUQFileInfoCustomField* f = custom->Items(i);
        bool kept = false;
        for (std::size_t k = 0; k < customRead_.size() && !kept; ++k)
            if (!used[k] && customRead_[k].ID == f->Name && customRead_[k].Content == f->Data) {
                used[k] = true;
                kept = asRead(customRead_[k]);
            }
        if (kept) continue;
        RawByteString id, content;
        if (v4) {
            id = f->Name;
            content = f->Data;
        } else if (!ID3v2ConvertFrameToV23(f->Name, f->Data, version_ ? version_ : 3, id, content)) {
            continue;
        }
        // A text frame may stand once in a tag: the record's own value wins.
        if (id.empty() || (id[0] == 'T' && id != "TXXX" && written.count(id))) continue;
        frame(id, content);
    }
    // Frames nothing here can read stay as they were, in the tag's own version.
    if (ownVersion)
        for (const TReadFrame& f : rawFrames_)
            asRead(f);

    value(vArt, [&] {
        const ComPtr<INUQImageContainer>& art = GetAlbumArt();
        const RawByteString image = QEKImageBytes(art.Get());
        if (image.empty()) return;
        UnicodeString mime = NUQImageFormatGetClass(TNUQImageFormatHelper::GetFormat(art.Get()));
        if (mime.empty()) mime = u"image/";
        // A new picture in the place of the one read keeps its picture type and description.
        const auto& read = read_[vArt];
        if (!read.empty()) {
            const RawByteString content = ID3v2PictureToV23(
                read.front().Whole(), read.front().ID == "PIC" ? 2 : version_, image, TagsEncodeAnsi(mime));
            if (!content.empty()) return frame("APIC", content);
        }
        RawByteString content(1, '\0');
        content += TagsEncodeAnsi(mime);
        content += '\0';
        content += '\x03';
        content += '\0';
        content += image;
        frame("APIC", content);
    });

    std::stable_sort(placed.begin(), placed.end(), [](const TPlaced& a, const TPlaced& b) {
        return a.Order != b.Order ? a.Order < b.Order : a.Sub < b.Sub;
    });
    for (const TPlaced& p : placed)
        out += p.Bytes;
    out += appended;

    const Int64 length = Int64(out.size());
    if (length > kMaxTagSize) throw EWriteError(u"The ID3v2 tag is larger than the format allows.");
    Int64 total = length;
    if (allowPadding) {
        // A tag that fits the old one takes its space, so nothing behind it moves; one that
        // grows gets room for the next edit.
        if (oldSize >= length && oldSize - length <= kMaxKeptPadding)
            total = oldSize;
        else
            total = std::max(kPaddedSize, length + kGrowthPadding);
    }
    RawByteString size;
    QEKPutSynchsafe32(size, Cardinal(total - 10));
    out.replace(6, 4, size);
    out.append(std::size_t(total - length), '\0');
    stream->WriteBuffer(out.data(), Int64(out.size()));
}

void TQEKTagID3v2::WriteData(TStream* stream, const TVUXProgressEvent& progress) {
    RawByteString head(10, '\0');
    stream->SetPosition(offset_);
    const Int64 got = std::max<Int64>(0, stream->Read(head.data(), 10));
    head.resize(std::size_t(got));
    const TID3v2TagInfo info = TID3v2TagInfo::FromBytes(head);
    const bool hasTag = info.IsValid();
    if (MarkedForDeletion) {
        if (hasTag) RebuildFile(stream, info, nullptr, progress);
        return;
    }
    if (IsEmpty() && !hasTag) return;
    // Nothing edited: the tag stays as it stands, its frame order and padding included.
    if (hasTag && UnchangedInFile(stream)) return;
    TMemoryStream data;
    BuildData(&data, hasTag ? info.GetSize() : 0, true);
    RebuildFile(stream, info, &data, progress);
}

void TQEKTagID3v2::RebuildFile(TStream* stream, const TID3v2TagInfo& oldHeader, TMemoryStream* newData,
                               const TVUXProgressEvent& progress) {
    const bool hasTag = oldHeader.IsValid();
    QEKStreamReplace(stream, newData, hasTag ? offset_ : 0, hasTag ? oldHeader.GetSize() : 0, progress, this);
}
