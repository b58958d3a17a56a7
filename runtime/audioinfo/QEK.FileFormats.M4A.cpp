#include "runtime/audioinfo/QEK.FileFormats.M4A.h"

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/audioinfo/NUQ.Images.FileContainer.h"
#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/audioinfo/QEK.Core.Saving.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

ZOLV_CLASS_IMPL(TQEKTagM4A)
ZOLV_CLASS_IMPL(TQEKTagsContainerM4A)

namespace {

const TQEKTagsRegistration kM4ARegister(140, QEKContainerClass<TQEKTagsContainerM4A>());
const TQEKTagsRegistration kM4ARegisterName(50, u"M4A");

constexpr TMP4AtomID kMoov = MP4AtomID("moov");
constexpr TMP4AtomID kMdat = MP4AtomID("mdat");
constexpr TMP4AtomID kFtyp = MP4AtomID("ftyp");
constexpr TMP4AtomID kFree = MP4AtomID("free");
constexpr TMP4AtomID kUdta = MP4AtomID("udta");
constexpr TMP4AtomID kMeta = MP4AtomID("meta");
constexpr TMP4AtomID kIlst = MP4AtomID("ilst");
constexpr TMP4AtomID kTrak = MP4AtomID("trak");
constexpr TMP4AtomID kMdia = MP4AtomID("mdia");
constexpr TMP4AtomID kMinf = MP4AtomID("minf");
constexpr TMP4AtomID kStbl = MP4AtomID("stbl");
constexpr TMP4AtomID kData = MP4AtomID("data");
constexpr TMP4AtomID kName = MP4AtomID("name");
constexpr TMP4AtomID kMean = MP4AtomID("mean");
constexpr TMP4AtomID kFreeform = MP4AtomID("----");

constexpr TMP4AtomID kAlbum = MP4AtomID("\xA9"
                                        "alb");
constexpr TMP4AtomID kAlbumArtist = MP4AtomID("aART");
constexpr TMP4AtomID kArtist = MP4AtomID("\xA9"
                                         "ART");
constexpr TMP4AtomID kComment = MP4AtomID("\xA9"
                                          "cmt");
constexpr TMP4AtomID kComposer = MP4AtomID("\xA9"
                                           "wrt");
constexpr TMP4AtomID kCopyright = MP4AtomID("cprt");
constexpr TMP4AtomID kDate = MP4AtomID("\xA9"
                                       "day");
constexpr TMP4AtomID kGenre = MP4AtomID("\xA9"
                                        "gen");
constexpr TMP4AtomID kGenreID = MP4AtomID("gnre");
constexpr TMP4AtomID kLyrics = MP4AtomID("\xA9"
                                         "lyr");
constexpr TMP4AtomID kTitle = MP4AtomID("\xA9"
                                        "nam");
constexpr TMP4AtomID kTrack = MP4AtomID("trkn");
constexpr TMP4AtomID kDisk = MP4AtomID("disk");
constexpr TMP4AtomID kTempo = MP4AtomID("tmpo");
constexpr TMP4AtomID kCover = MP4AtomID("covr");

struct TTextItem {
    TMP4AtomID ID;
    Integer Index;
};
constexpr TTextItem kTextItems[] = {{kAlbum, fisAlbum},       {kAlbumArtist, fisAlbumArtist},
                                    {kArtist, fisArtist},     {kComment, fisComment},
                                    {kComposer, fisComposer}, {kCopyright, fisCopyright},
                                    {kDate, fisDate},         {kGenre, fisGenre},
                                    {kLyrics, fisLyrics},     {kTitle, fisTitle}};

// The handler a new meta atom needs for players to read its item list.
const RawByteString kHandler("\0\0\0\0\0\0\0\0mdirappl\0\0\0\0\0\0\0\0\0", 25);

TMP4AtomData* DataOf(TMP4Atom* item) {
    TMP4Atom* d = nullptr;
    return item->Find(kData, d) ? dynamic_cast<TMP4AtomData*>(d) : nullptr;
}

RawByteString NameOf(TMP4Atom* item) {
    TMP4Atom* n = nullptr;
    auto* name = item->Find(kName, n) ? dynamic_cast<TMP4AtomName*>(n) : nullptr;
    return name ? name->Text : RawByteString();
}

const TMP4AtomRaw* RawOf(TMP4Atom* parent, std::initializer_list<TMP4AtomID> path) {
    TMP4Atom* a = nullptr;
    return parent->Find(path, a) ? dynamic_cast<const TMP4AtomRaw*>(a) : nullptr;
}

UnicodeString PairText(const RawByteString& payload) {
    TQEKByteView v(payload);
    Cardinal number = 0, total = 0;
    if (!(v.Skip(2) && v.BE16(number))) return {};
    v.BE16(total);
    if (number == 0 && total == 0) return {};
    return total == 0 ? TrackFormat(Integer(number))
                      : TrackFormat(Integer(number)) + u"/" + TrackFormat(Integer(total));
}

} // namespace

// --- Tree -----------------------------------------------------------------------------------

TMP4AtomClass TQEKM4AContainer::GetAtomClass(TMP4AtomID parentID, TMP4AtomID id) {
    const bool top = parentID == 0;
    if (top && id != kMoov && id != kFtyp && id != kFree) return MP4AtomClass<TQEKM4ATrackDataAtom>();
    return TMP4Container::GetAtomClass(parentID, id);
}

TQEKM4ABuildHelper::TQEKM4ABuildHelper(TMP4Container* tree) {
    TMP4Atom* moov = nullptr;
    if (!tree->Find(kMoov, moov)) throw Exception(u"TQEKM4ABuildHelper: \"moov\" atom not found!");
    TMP4Atom* udta = nullptr;
    if (!moov->Find(kUdta, udta)) udta = moov->Add(kUdta);
    TMP4Atom* meta = nullptr;
    if (!udta->Find(kMeta, meta)) {
        meta = udta->Add(kMeta);
        static_cast<TMP4AtomRaw*>(meta->Add(MP4AtomID("hdlr")))->Data = kHandler;
    }
    if (!meta->Find(kIlst, ilst_)) ilst_ = meta->Add(kIlst);
}

void TQEKM4ABuildHelper::Remove(TMP4AtomID id) {
    for (Integer i = ilst_->GetChildAtomCount() - 1; i >= 0; --i)
        if (ilst_->GetChildAtom(i)->ID == id) ilst_->Delete(i);
}

void TQEKM4ABuildHelper::WriteText(TMP4AtomID id, const UnicodeString& text) {
    // An item that held several values gets the edited text's values (joined by "; " when read).
    Integer values = 0, at = -1;
    for (Integer i = 0; i < ilst_->GetChildAtomCount(); ++i) {
        TMP4Atom* item = ilst_->GetChildAtom(i);
        if (item->ID != id) continue;
        if (at < 0) at = i;
        for (Integer k = 0; k < item->GetChildAtomCount(); ++k)
            values += item->GetChildAtom(k)->ID == kData ? 1 : 0;
    }
    Remove(id);
    if (text.empty()) return;
    std::vector<UnicodeString> parts;
    if (values > 1) {
        for (std::size_t from = 0;;) {
            const std::size_t cut = text.find(u"; ", from);
            const UnicodeString part =
                WideTrim(text.substr(from, cut == UnicodeString::npos ? cut : cut - from));
            if (!part.empty()) parts.push_back(part);
            if (cut == UnicodeString::npos) break;
            from = cut + 2;
        }
    }
    if (parts.empty()) parts.push_back(text);
    TMP4Atom* item = at >= 0 ? ilst_->Insert(at, id) : ilst_->Add(id);
    for (const UnicodeString& part : parts)
        static_cast<TMP4AtomData*>(item->Add(kData))->DataSetAsUnicodeString(part);
}

void TQEKM4ABuildHelper::WritePair(TMP4AtomID id, Integer number, Integer total) {
    Remove(id);
    if (number < 1 && total < 1) return;
    RawByteString b(2, '\0');
    QEKPutBE16(b, Cardinal(number));
    QEKPutBE16(b, Cardinal(total));
    b.append(2, '\0');
    static_cast<TMP4AtomData*>(ilst_->Add(id)->Add(kData))->DataSetAs(0, b);
}

void TQEKM4ABuildHelper::WriteWord(TMP4AtomID id, Integer value) {
    Remove(id);
    if (value > 0) static_cast<TMP4AtomData*>(ilst_->Add(id)->Add(kData))->DataSetAsWord(Word(value));
}

void TQEKM4ABuildHelper::WriteFirstImage(TMP4AtomID id, const RawByteString& bytes) {
    TMP4Atom* item = nullptr;
    TMP4AtomData* first = nullptr;
    for (Integer i = 0; i < ilst_->GetChildAtomCount() && !first; ++i) {
        if (ilst_->GetChildAtom(i)->ID != id) continue;
        item = ilst_->GetChildAtom(i);
        first = DataOf(item);
    }
    if (!first) return WriteImage(id, bytes);
    if (bytes.empty()) {
        item->Delete(first);
        if (!DataOf(item)) ilst_->Delete(item);
        return;
    }
    const bool png = bytes.compare(0, 4, "\x89PNG") == 0;
    first->DataSetAs(png ? 14 : 13, bytes);
}

void TQEKM4ABuildHelper::WriteImage(TMP4AtomID id, const RawByteString& bytes) {
    Remove(id);
    if (bytes.empty()) return;
    // 14 tells readers the picture is PNG; 13 is JPEG and what other pictures are filed under.
    const bool png = bytes.compare(0, 4, "\x89PNG") == 0;
    static_cast<TMP4AtomData*>(ilst_->Add(id)->Add(kData))->DataSetAs(png ? 14 : 13, bytes);
}

void TQEKM4ABuildHelper::WriteCustom(const RawByteString& name, const UnicodeString& text) {
    Integer first = -1;
    for (Integer i = ilst_->GetChildAtomCount() - 1; i >= 0; --i) {
        TMP4Atom* item = ilst_->GetChildAtom(i);
        if (item->ID != kFreeform || !WideSameText(rtl::Utf8ToUtf16(NameOf(item)), rtl::Utf8ToUtf16(name)))
            continue;
        ilst_->Delete(i);
        first = i;
    }
    if (text.empty()) return;
    TMP4Atom* item = first >= 0 ? ilst_->Insert(first, kFreeform) : ilst_->Add(kFreeform);
    static_cast<TMP4AtomName*>(item->Add(kMean))->Text = "com.apple.iTunes";
    static_cast<TMP4AtomName*>(item->Add(kName))->Text = name;
    static_cast<TMP4AtomData*>(item->Add(kData))->DataSetAsUnicodeString(text);
}

// --- Tag and container ----------------------------------------------------------------------

TQEKTagM4A::TQEKTagM4A() {
    Name = u"M4A";
    Attributes = {atoPlacedAtFileBeginning, atoAdditionalFields, atoImageField};
}

TQEKTagsContainerM4A::TQEKTagsContainerM4A()
    : chapters_(std::make_unique<TNUQChapters>()), tag_(RegisterTag<TQEKTagM4A>()) {}

TQEKTagsContainerM4A::~TQEKTagsContainerM4A() = default;

bool TQEKTagsContainerM4A::IsSupports(TMP4AtomFTYP* ftyp) {
    if (!ftyp) return false;
    for (const TMP4AtomID brand :
         {MP4AtomID("M4A "), MP4AtomID("M4B "), MP4AtomID("mp41"), MP4AtomID("mp42")})
        if (ftyp->CheckBrand(brand)) return true;
    return false;
}

bool TQEKTagsContainerM4A::CreateContainer(TStream* stream, std::unique_ptr<TQEKM4AContainer>& tree) {
    tree.reset();
    // A file that does not start with an atom is not worth loading.
    TMP4AtomHeader head;
    stream->SetPosition(0);
    if (!head.Decode(stream, stream->Size())) return false;
    auto t = std::make_unique<TQEKM4AContainer>();
    t->Load(stream);
    TMP4Atom* ftyp = nullptr;
    if (!t->Find(kFtyp, ftyp) || !IsSupports(dynamic_cast<TMP4AtomFTYP*>(ftyp))) return false;
    tree = std::move(t);
    return true;
}

bool TQEKTagsContainerM4A::DataRead(TStream* stream) {
    std::unique_ptr<TQEKM4AContainer> tree;
    if (!CreateContainer(stream, tree)) return false;
    tag_->Clear();
    tag_->Size = 0;
    chapters_->Clear();
    StreamInfo.Reset();
    TMP4Atom* mdat = nullptr;
    StreamInfo.StreamSize = tree->Find(kMdat, mdat) ? mdat->Size : stream->Size();
    TMP4Atom* moov = nullptr;
    if (tree->Find(kMoov, moov)) {
        for (Integer i = 0; i < moov->GetChildAtomCount(); ++i) {
            TMP4Atom* trak = moov->GetChildAtom(i);
            TMP4Atom* mdia = nullptr;
            if (trak->ID == kTrak && trak->Find(kMdia, mdia) && ReadStreamInfo(mdia)) break;
        }
        TMP4Atom* a = nullptr;
        if (moov->Find({kUdta, kMeta, kIlst}, a)) ReadTags(a, stream);
        if (moov->Find({kUdta, MP4AtomID("chpl")}, a)) ReadChapters(a);
    }
    tag_->KeepAsRead();
    return true;
}

bool TQEKTagsContainerM4A::ReadStreamInfo(TMP4Atom* mdia) {
    const TMP4AtomRaw* mdhd = RawOf(mdia, {MP4AtomID("mdhd")});
    const TMP4AtomRaw* stsd = RawOf(mdia, {kMinf, kStbl, MP4AtomID("stsd")});
    if (!mdhd || !stsd) return false;
    TQEKByteView h(mdhd->Data);
    Byte version = 0;
    Cardinal timeScale = 0, units32 = 0, hi = 0;
    UInt64 units = 0;
    if (!h.U8(version)) return false;
    if (version == 1) {
        if (!(h.Seek(20) && h.BE32(timeScale) && h.BE32(hi) && h.BE32(units32))) return false;
        units = UInt64(hi) << 32 | units32;
    } else {
        if (!(h.Seek(12) && h.BE32(timeScale) && h.BE32(units32))) return false;
        units = units32;
    }
    TQEKByteView s(stsd->Data);
    std::string_view format;
    Cardinal channels = 0;
    if (!(s.Seek(12) && s.Bytes(4, format) && s.Seek(32) && s.BE16(channels))) return false;
    if (format != "mp4a" && format != "alac") return false;
    StreamInfo.SampleRate = timeScale;
    StreamInfo.Channels = Integer(channels);
    StreamInfo.Codec = format == "mp4a" ? u"AAC" : u"ALAC";
    TNUQStreamInfoUtils::CalcDuration(StreamInfo, Int64(std::min<UInt64>(units, UInt64(1) << 62)));
    TNUQStreamInfoUtils::CalcBitrate(StreamInfo);
    return true;
}

void TQEKTagsContainerM4A::ReadTags(TMP4Atom* ilst, TStream* stream) {
    const rtl::UpdateScope update(*tag_);
    for (Integer i = 0; i < ilst->GetChildAtomCount(); ++i) {
        TMP4Atom* item = ilst->GetChildAtom(i);
        TMP4AtomData* data = DataOf(item);
        if (!data) continue;
        tag_->Size += Integer(data->Size);
        bool text = false;
        for (const TTextItem& t : kTextItems)
            if (t.ID == item->ID) {
                // An item with several values shows them all.
                UnicodeString value;
                for (Integer k = 0; k < item->GetChildAtomCount(); ++k) {
                    auto* d = dynamic_cast<TMP4AtomData*>(item->GetChildAtom(k));
                    if (!d || d->ID != kData) continue;
                    const UnicodeString v = t.Index == fisLyrics
                                                ? TagsValidateLineBreakes(d->DataGetAsUnicodeString(), false)
                                                : TagsValidateValue(d->DataGetAsUnicodeString());
                    if (!v.empty()) value += (value.empty() ? u"" : u"; ") + v;
                }
                tag_->SetStringFromFile(t.Index, value);
                text = true;
            }
        if (text) continue;
        switch (item->ID) {
        case kGenreID:
            tag_->SetGenre(TagsGetGenreByID(data->DataGetAsInteger() - 1));
            break;
        case kTrack:
            tag_->SetTrack(PairText(data->Payload));
            break;
        case kDisk:
            tag_->SetDisk(PairText(data->Payload));
            break;
        case kTempo:
            tag_->SetBPM(SmallInt(std::min(data->DataGetAsInteger(), 32767)));
            break;
        case kCover:
            // Of several covers the first is the album art; the others stay in the file. The
            // payload runs to the end of its atom, where the file holds it: a cover is read
            // when someone asks for it, not copied on every scan.
            if (!tag_->GetAlbumArt()) {
                const Int64 size = Int64(data->Payload.size());
                ComPtr<INUQImageContainer> image =
                    NUQImageInFile(stream, data->Position + data->Size - size, size);
                tag_->SetAlbumArt(image ? image : QEKImageFromBytes(data->Payload));
            }
            break;
        case kFreeform:
            ReadTagsProcessCustom(item);
            break;
        default:
            break;
        }
    }
}

void TQEKTagsContainerM4A::ReadTagsProcessCustom(TMP4Atom* item) {
    const UnicodeString name = rtl::Utf8ToUtf16(NameOf(item));
    const UnicodeString value = TagsValidateValue(DataOf(item)->DataGetAsUnicodeString());
    if (WideSameText(name, u"replaygain_track_gain"))
        tag_->SetTrackGain(float(ReplayGainDecodeString(value)));
    else if (WideSameText(name, u"replaygain_track_peak"))
        tag_->SetTrackPeak(float(ReplayGainDecodeString(value)));
    else if (WideSameText(name, u"replaygain_album_gain"))
        tag_->SetAlbumGain(float(ReplayGainDecodeString(value)));
    else if (WideSameText(name, u"replaygain_album_peak"))
        tag_->SetAlbumPeak(float(ReplayGainDecodeString(value)));
    else if (WideSameText(name, u"WWW"))
        tag_->SetStringFromFile(fisLink, value);
    else if (WideSameText(name, u"PUBLISHER"))
        tag_->SetStringFromFile(fisPublisher, value);
}

void TQEKTagsContainerM4A::ReadChapters(TMP4Atom* chpl) {
    const auto* raw = dynamic_cast<const TMP4AtomRaw*>(chpl);
    if (!raw) return;
    TQEKByteView v(raw->Data);
    Cardinal count = 0;
    if (!(v.Seek(5) && v.BE32(count))) return;
    for (Cardinal i = 0; i < count; ++i) {
        Cardinal hi = 0, lo = 0;
        Byte length = 0;
        std::string_view title;
        if (!(v.BE32(hi) && v.BE32(lo) && v.U8(length) && v.Bytes(length, title))) break;
        chapters_->Add(RawByteString(title), double(UInt64(hi) << 32 | lo) / 10000000.0, -1);
    }
    const Integer n = chapters_->Count();
    for (Integer i = 0; i < n; ++i)
        chapters_->Items(i)->Finish =
            i + 1 < n ? chapters_->Items(i + 1)->Start : StreamInfo.Duration / 1000.0;
}

void TQEKTagsContainerM4A::WriteTags(TMP4Container* tree) {
    if (tag_->MarkedForDeletion) {
        tree->Delete({kMoov, kUdta, kMeta});
        return;
    }
    TQEKM4ABuildHelper b(tree);
    TQEKTagM4A* t = tag_;
    // Items whose values nobody edited stay exactly as they are.
    if (!t->StringAsRead(fisGenre)) {
        b.Remove(kGenreID);
        b.WriteText(kGenre, t->GetStringForFile(fisGenre));
    }
    static constexpr TTextItem kOrder[] = {{kAlbum, fisAlbum},       {kAlbumArtist, fisAlbumArtist},
                                           {kArtist, fisArtist},     {kComment, fisComment},
                                           {kComposer, fisComposer}, {kCopyright, fisCopyright},
                                           {kLyrics, fisLyrics},     {kTitle, fisTitle},
                                           {kDate, fisDate}};
    for (const TTextItem& item : kOrder)
        if (!t->StringAsRead(item.Index)) b.WriteText(item.ID, t->GetStringForFile(item.Index));
    if (!t->StringAsRead(fisDisk))
        b.WritePair(kDisk, TagsDecimal(t->GetDiskNumber()), TagsDecimal(t->GetDiskTotal()));
    if (!t->StringAsRead(fisTrack))
        b.WritePair(kTrack, TagsDecimal(t->GetTrackNumber()), TagsDecimal(t->GetTrackTotal()));
    if (!t->BPMAsRead()) b.WriteWord(kTempo, t->GetBPM());
    if (!t->AlbumGainAsRead())
        b.WriteCustom("replaygain_album_gain", ReplayGainTrackGainToStringW(t->GetAlbumGain()));
    if (!t->AlbumPeakAsRead())
        b.WriteCustom("replaygain_album_peak", ReplayGainTrackPeakToStringW(t->GetAlbumPeak()));
    if (!t->TrackGainAsRead())
        b.WriteCustom("replaygain_track_gain", ReplayGainTrackGainToStringW(t->GetTrackGain()));
    if (!t->TrackPeakAsRead())
        b.WriteCustom("replaygain_track_peak", ReplayGainTrackPeakToStringW(t->GetTrackPeak()));
    // Read as UTF-8, so written as UTF-8: an 8-bit link would not read back.
    if (!t->StringAsRead(fisLink)) b.WriteCustom("WWW", t->GetStringForFile(fisLink));
    if (!t->StringAsRead(fisPublisher)) b.WriteCustom("PUBLISHER", t->GetStringForFile(fisPublisher));
    if (!t->AlbumArtAsRead()) b.WriteFirstImage(kCover, QEKImageBytes(t->GetAlbumArt().Get()));
}

void TQEKTagsContainerM4A::CheckTree(TStream* stream, TMP4Container* tree) {
    auto refuse = [&](const UnicodeString& what) {
        QEKRefuseDamagedFile(stream, u"its MP4 atom tree is damaged (" + what + u").");
    };
    TMP4Atom* moov = nullptr;
    TMP4Atom* mdat = nullptr;
    if (!tree->Find(kMoov, moov) || !tree->Find(kMdat, mdat)) {
        if (tree->Unread > 0) refuse(u"the top-level atoms end before the file does");
        return;
    }
    // The movie atom is rewritten whole: every atom in it must have read as what it is.
    if (moov->GetChildAtomCount() == 0) refuse(u"the movie atom holds no readable atoms");
    auto isList = [](TMP4Atom* a) {
        if (!a || a->GetChildAtomCount() > 0) return true;
        if (auto* raw = dynamic_cast<TMP4AtomRaw*>(a)) return raw->Data.empty();
        if (auto* meta = dynamic_cast<TMP4AtomMeta*>(a)) return meta->Rest.empty();
        return true;
    };
    TMP4Atom* a = nullptr;
    for (const auto& path : {std::initializer_list<TMP4AtomID>{kUdta}, {kUdta, kMeta}, {kUdta, kMeta, kIlst}})
        if (moov->Find(path, a) && !isList(a))
            refuse(u"\"" + rtl::Utf8ToUtf16(AtomGetName(a->ID)) + u"\" is no list of atoms");
    const Int64 size = stream->Size();
    for (Integer i = 0; i < moov->GetChildAtomCount(); ++i) {
        TMP4Atom* trak = moov->GetChildAtom(i);
        if (trak->ID != kTrak) continue;
        TMP4Atom* stbl = nullptr;
        if (!trak->Find({kMdia, kMinf, kStbl}, stbl) || stbl->GetChildAtomCount() == 0)
            refuse(u"a track has no readable sample table");
        bool offsets = false;
        for (Integer j = 0; j < stbl->GetChildAtomCount(); ++j) {
            auto* table = dynamic_cast<TMP4AtomSTCO*>(stbl->GetChildAtom(j));
            if (!table) continue;
            offsets = true;
            if (!table->Intact) refuse(u"a chunk offset table holds fewer offsets than it counts");
            for (const UInt64 o : table->Offsets)
                if (o >= UInt64(size)) refuse(u"a chunk offset points past the end of the file");
        }
        if (!offsets) refuse(u"a track has no chunk offset table");
    }
}

bool TQEKTagsContainerM4A::DataWrite(TStream* stream) {
    std::unique_ptr<TQEKM4AContainer> tree;
    if (!CreateContainer(stream, tree)) return false;
    CheckTree(stream, tree.get());
    TMP4Atom* moov = nullptr;
    TMP4Atom* mdat = nullptr;
    if (!tree->Find(kMoov, moov) || !tree->Find(kMdat, mdat)) return false;
    // The movie atom and the padding right after it are the space the new movie atom may take.
    const Int64 position = moov->Position;
    Int64 size = moov->Size;
    Integer keep = moov->GetIndex();
    for (Integer i = keep + 1; i < tree->GetChildAtomCount(); ++i) {
        auto* free = dynamic_cast<TMP4AtomFree*>(tree->GetChildAtom(i));
        if (!free || free->Position != position + size) break;
        size += free->Size;
    }
    const Int64 end = position + size;
    for (Integer i = tree->GetChildAtomCount() - 1; i >= 0; --i) {
        TMP4Atom* a = tree->GetChildAtom(i);
        if (a != moov && !(a->ID == kFree && a->Position >= position && a->Position < end)) tree->Delete(i);
    }

    WriteTags(tree.get());
    Int64 delta = size - tree->CalculateSize();
    if (delta < 102400) delta = tree->AdjustPadding(size);
    if (delta != 0) {
        // Media data after the old movie atom moves by the change; every track's chunk offsets
        // (32- and 64-bit tables alike) that point there move with it.
        for (Integer i = 0; i < moov->GetChildAtomCount(); ++i) {
            TMP4Atom* trak = moov->GetChildAtom(i);
            TMP4Atom* stbl = nullptr;
            if (trak->ID != kTrak || !trak->Find({kMdia, kMinf, kStbl}, stbl)) continue;
            for (Integer j = 0; j < stbl->GetChildAtomCount(); ++j)
                if (auto* offsets = dynamic_cast<TMP4AtomSTCO*>(stbl->GetChildAtom(j)))
                    offsets->AdjustOffsets(-delta, end);
        }
    }
    TMemoryStream data;
    tree->Save(&data);
    QEKStreamReplace(stream, &data, position, size, OnProgress, this);
    return true;
}
