#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/audioinfo/QEK.Core.Saving.h"
#include "runtime/foundation/VUX.StreamUtils.h"

#include <algorithm>
#include <set>

ZOLV_CLASS_IMPL(TQEKTagID3v2)

namespace {

const TQEKTagsRegistration kRegisterName(10, u"ID3v2");

constexpr Int64 kPaddedSize = 4096;
constexpr Int64 kReuseLimit = 102400;
constexpr Int64 kMaxTagSize = 0x0FFFFFFF + 10;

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

} // namespace

struct TQEKTagID3v2::TReadState {
    bool dateSet = false;
    bool dateFromYear = false;
    bool commentSet = false;
    RawByteString tdat, time; // held back: they may complete a year into a date
    Int64 pictureSize = 0;
    RawByteString pictureContent;
    Byte pictureType = 0;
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
    if (auto* tag = dynamic_cast<TQEKTagID3v2*>(source)) version_ = tag->version_;
}

void TQEKTagID3v2::ReadData(TStream* stream, Int64 offset) {
    Size = 0;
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
    version_ = info.MajorVersion;
    // A compressed version 2.2 tag has no defined layout: its space is known, its frames are not.
    if (info.MajorVersion == 2 && (info.Flags & TID3v2TagInfo::FlagExtendedHeader)) return;

    const bool footer = info.MajorVersion == 4 && (info.Flags & TID3v2TagInfo::FlagFooter);
    RawByteString body(std::size_t(tagSize - 10 - (footer ? 10 : 0)), '\0');
    stream->ReadBuffer(body.data(), Int64(body.size()));
    const bool unsync = info.IsUnsynchronised();
    // Up to version 2.3 the whole tag is unsynchronised; in 2.4 each frame is.
    if (unsync && info.MajorVersion < 4) body = ID3v2RemoveUnsynchronisation(body);
    const Int64 ext = info.GetExtendedHeaderSize(body);
    if (ext < 0) return;

    TReadState st;
    const rtl::UpdateScope update(*this);
    for (const TID3v2Frame& f : ID3v2ReadFrames(body, std::size_t(ext), info.MajorVersion)) {
        RawByteString content;
        if (ID3v2FrameContent(body, f, unsync && info.MajorVersion == 4, content)) ReadFrame(st, f, content);
    }
    FinishDate(st);
    if (st.pictureSize > 0) {
        const TID3v2Picture pic = ID3v2ParsePicture(st.pictureContent, info.MajorVersion);
        SetAlbumArt(
            QEKImageFromBytes(std::string_view(st.pictureContent).substr(pic.ImageOffset, pic.ImageSize)));
    }
}

void TQEKTagID3v2::ReadFrame(TReadState& st, const TID3v2Frame& frame, const RawByteString& content) {
    const std::string_view id = frame.ID;
    auto first = [&](Integer index, const UnicodeString& text) {
        if (GetString(index).empty()) SetStringFromFile(index, text);
    };
    auto field = [&] { return TagsValidateValue(ID3v2DecodeText(content)); };

    if (id == "TAL" || id == "TALB") return first(fisAlbum, field());
    if (id == "TP2" || id == "TPE2") return first(fisAlbumArtist, field());
    if (id == "TP1" || id == "TPE1") return first(fisArtist, field());
    if (id == "TCM" || id == "TCOM") return first(fisComposer, field());
    if (id == "TCR" || id == "TCOP") return first(fisCopyright, field());
    if (id == "TEN" || id == "TENC") return first(fisEncoder, field());
    if (id == "TT2" || id == "TIT2") return first(fisTitle, field());
    if (id == "TRK" || id == "TRCK") return first(fisTrack, field());
    if (id == "TPUB") return first(fisPublisher, field());
    if (id == "TCO" || id == "TCON") return first(fisGenre, ID3v2DecodeGenre(field()));
    if (id == "WXX" || id == "WXXX") return first(fisLink, ID3v2DecodeLink(content));
    if (id == "TPOS") {
        if (GetDiskNumber().empty()) SetDiskNumber(field());
        return;
    }
    if (id == "TYE" || id == "TYER" || id == "TDRC") {
        if (st.dateSet) return;
        st.dateSet = true;
        st.dateFromYear = id != "TDRC";
        return SetStringFromFile(fisDate, field());
    }
    if (id == "TDA" || id == "TDAT") {
        st.tdat = content;
        return;
    }
    if (id == "TIM" || id == "TIME") {
        st.time = content;
        return;
    }
    if (id == "COM" || id == "COMM") {
        if (!st.commentSet) {
            st.commentSet = true;
            return SetStringFromFile(fisComment, TagsValidateValue(ID3v2DecodeComment(content)));
        }
        // Further comments with a descriptor of their own (players' private data) are kept.
        if (!ID3v2CommentDescriptor(content).empty()) CustomFields()->Add(frame.ID, content);
        return;
    }
    if (id == "ULT" || id == "USLT")
        return SetStringFromFile(fisLyrics,
                                 TagsValidateLineBreakes(WideTrim(ID3v2DecodeComment(content)), true));
    if (id == "TBPM") return SetBPM(SmallInt(std::clamp(TagsDecimal(field()), 0, 32767)));
    if (id == "POPM") {
        const std::size_t z = content.find('\0');
        SetMark(z != RawByteString::npos && z + 1 < content.size() ? Byte(content[z + 1]) / 63 + 1 : 0);
        return;
    }
    if (id == "TXXX") return ReadUserText(content);
    if (id == "APIC" || id == "PIC") return ReadPicture(st, frame, content);
    CustomFields()->Add(frame.ID, content);
}

void TQEKTagID3v2::ReadUserText(const RawByteString& content) {
    const UnicodeString text = WideTrim(ID3v2DecodeText(content));
    const std::size_t z = text.find(u'\0');
    if (z == UnicodeString::npos) return;
    const UnicodeString desc = text.substr(0, z);
    UnicodeString value = text.substr(z + 1);
    while (!value.empty() && value.back() <= u' ')
        value.pop_back();
    const float v = float(ReplayGainDecodeString(value));
    if (WideSameText(desc, u"replaygain_track_gain"))
        SetTrackGain(v);
    else if (WideSameText(desc, u"replaygain_track_peak"))
        SetTrackPeak(v);
    else if (WideSameText(desc, u"replaygain_album_gain"))
        SetAlbumGain(v);
    else if (WideSameText(desc, u"replaygain_album_peak"))
        SetAlbumPeak(v);
    else
        CustomFields()->Add("TXXX", content);
}

void TQEKTagID3v2::ReadPicture(TReadState& st, const TID3v2Frame& frame, const RawByteString& content) {
    const TID3v2Picture pic = ID3v2ParsePicture(content, frame.Version);
    // A frame without picture bytes leaves a picture found before it alone.
    if (pic.ImageSize == 0) return;
    if (Int64(pic.ImageSize) <= st.pictureSize) {
        // The largest picture is the album art; others that are not front covers are kept.
        if (pic.PictureType != 3) CustomFields()->Add(frame.ID, content);
        return;
    }
    if (st.pictureSize > 0 && st.pictureType != 3) CustomFields()->Add(frame.ID, st.pictureContent);
    st.pictureSize = Int64(pic.ImageSize);
    st.pictureContent = content;
    st.pictureType = pic.PictureType;
}

void TQEKTagID3v2::FinishDate(TReadState& st) {
    // Version 2.3 keeps day and time apart from the year; together they are the date a version
    // 2.4 tag holds in one frame, and they are written back that way.
    const UnicodeString year = GetString(fisDate);
    const UnicodeString ddmm =
        st.tdat.empty() ? UnicodeString() : TagsValidateValue(ID3v2DecodeText(st.tdat));
    const UnicodeString hhmm =
        st.time.empty() ? UnicodeString() : TagsValidateValue(ID3v2DecodeText(st.time));
    if (st.dateFromYear && AllDigits(year, 4) && AllDigits(ddmm, 4)) {
        UnicodeString date = year + u"-" + ddmm.substr(2, 2) + u"-" + ddmm.substr(0, 2);
        if (AllDigits(hhmm, 4)) {
            date += u"T" + hhmm.substr(0, 2) + u":" + hhmm.substr(2, 2);
            st.time.clear();
        }
        SetStringFromFile(fisDate, date);
        st.tdat.clear();
    }
    if (!st.tdat.empty()) CustomFields()->Add(version_ == 2 ? "TDA" : "TDAT", st.tdat);
    if (!st.time.empty()) CustomFields()->Add(version_ == 2 ? "TIM" : "TIME", st.time);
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

void TQEKTagID3v2::BuildData(TStream* stream, Int64 oldSize, bool allowPadding) {
    RawByteString out("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    std::set<RawByteString> written;
    auto frame = [&](std::string_view id, const RawByteString& content) {
        if (content.empty() || id.size() != 4) return;
        ID3v2AppendFrame(out, id, content);
        written.emplace(id);
    };

    frame("COMM", EncodeComments(GetStringForFile(fisComment)));
    frame("TALB", EncodeData(GetStringForFile(fisAlbum)));
    frame("TCOM", EncodeData(GetStringForFile(fisComposer)));
    frame("TCON", EncodeGenre(GetStringForFile(fisGenre)));
    frame("TCOP", EncodeData(GetStringForFile(fisCopyright)));
    frame("TENC", EncodeData(GetStringForFile(fisEncoder)));
    frame("TIT2", EncodeData(GetStringForFile(fisTitle)));
    frame("TPE1", EncodeData(GetStringForFile(fisArtist)));
    frame("TPE2", EncodeData(GetStringForFile(fisAlbumArtist)));
    frame("TPOS", EncodeData(GetStringForFile(fisDisk)));
    frame("TPUB", EncodeData(GetStringForFile(fisPublisher)));
    frame("TRCK", EncodeData(GetStringForFile(fisTrack)));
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
    frame("USLT", EncodeComments(GetStringForFile(fisLyrics)));
    frame("WXXX", EncodeLink(GetStringForFile(fisLink)));
    if (GetAlbumGain() != 0) frame("TXXX", EncodeAlbumGain(GetAlbumGain()));
    if (GetAlbumPeak() > 0) frame("TXXX", EncodeAlbumPeak(GetAlbumPeak()));
    if (GetTrackGain() != 0) frame("TXXX", EncodeTrackGain(GetTrackGain()));
    if (GetTrackPeak() > 0) frame("TXXX", EncodeTrackPeak(GetTrackPeak()));
    frame("POPM", EncodeRating(GetMark()));
    if (GetBPM() > 0) frame("TBPM", EncodeData(IntToStr(GetBPM())));

    TNUQFileInfoCustomFields* custom = CustomFields();
    for (Integer i = 0; i < custom->Count(); ++i) {
        const TNUQFileInfoCustomField* f = custom->Items(i);
        RawByteString id, content;
        if (!ID3v2ConvertFrameToV23(f->Name, f->Data, version_ ? version_ : 3, id, content)) continue;
        // A text frame may stand once in a tag: the record's own value wins.
        if (id[0] == 'T' && id != "TXXX" && written.count(id)) continue;
        frame(id, content);
    }

    if (const ComPtr<INUQImageContainer>& art = GetAlbumArt()) {
        const RawByteString image = QEKImageBytes(art.Get());
        if (!image.empty()) {
            UnicodeString mime = NUQImageFormatGetClass(TNUQImageFormatHelper::GetFormat(art.Get()));
            if (mime.empty()) mime = u"image/";
            RawByteString content(1, '\0');
            content += TagsEncodeAnsi(mime);
            content += '\0';
            content += '\x03';
            content += '\0';
            content += image;
            frame("APIC", content);
        }
    }

    const Int64 length = Int64(out.size());
    if (length > kMaxTagSize) throw EWriteError(u"The ID3v2 tag is larger than the format allows.");
    Int64 total = allowPadding ? std::max(length, kPaddedSize) : length;
    if (oldSize < kReuseLimit && oldSize >= total) total = oldSize;
    RawByteString size;
    QEKPutSynchsafe32(size, Cardinal(total - 10));
    out.replace(6, 4, size);
    out.append(std::size_t(total - length), '\0');
    stream->WriteBuffer(out.data(), Int64(out.size()));
}

void TQEKTagID3v2::WriteData(TStream* stream, const TVUXProgressEvent& progress) {
    RawByteString head(10, '\0');
    stream->SetPosition(0);
    const Int64 got = std::max<Int64>(0, stream->Read(head.data(), 10));
    head.resize(std::size_t(got));
    const TID3v2TagInfo info = TID3v2TagInfo::FromBytes(head);
    const bool hasTag = info.IsValid();
    if (MarkedForDeletion) {
        if (hasTag) RebuildFile(stream, info, nullptr, progress);
        return;
    }
    if (IsEmpty() && !hasTag) return;
    TMemoryStream data;
    BuildData(&data, hasTag ? info.GetSize() : 0, true);
    RebuildFile(stream, info, &data, progress);
}

void TQEKTagID3v2::RebuildFile(TStream* stream, const TID3v2TagInfo& oldHeader, TMemoryStream* newData,
                               const TVUXProgressEvent& progress) {
    QEKStreamReplace(stream, newData, 0, oldHeader.IsValid() ? oldHeader.GetSize() : 0, progress, this);
}
