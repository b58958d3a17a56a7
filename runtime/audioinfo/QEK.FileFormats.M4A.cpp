/*
 * Reads and writes the item-list tags of MP4 audio files. DataRead loads the atom tree, takes the
 * stream properties from the first track with a known codec, then fills the tag and the chapters
 * and marks the values as read. DataWrite loads a tree of its own, has it checked, reduces it to
 * the movie atom and the padding behind it, and lets WriteTags change the edited items through
 * TQEKM4ABuildHelper. It then settles the padding, shifts the chunk offsets if the media data
 * moves, and replaces that one span of the file.
 */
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

// The literal is split because a hex escape takes in every hex digit that follows: in one piece,
// the "a" of "alb" would become part of the escape.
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
// Items whose payload is plain text, each with the tag field it fills. The numeric genre, the
// number pairs, tempo and cover have payloads of their own and are handled by the switch in
// ReadTags.
constexpr TTextItem kTextItems[] = {{kAlbum, fisAlbum},       {kAlbumArtist, fisAlbumArtist},
                                    {kArtist, fisArtist},     {kComment, fisComment},
                                    {kComposer, fisComposer}, {kCopyright, fisCopyright},
                                    {kDate, fisDate},         {kGenre, fisGenre},
                                    {kLyrics, fisLyrics},     {kTitle, fisTitle}};

// The handler a new meta atom needs for players to read its item list.
const RawByteString kHandler("\0\0\0\0\0\0\0\0mdirappl\0\0\0\0\0\0\0\0\0", 25);

// Finds a data child of the item; null when there is none or it was loaded as another class.
TMP4AtomData* DataOf(TMP4Atom* item) {
    TMP4Atom* d = nullptr;
    return item->Find(kData, d) ? dynamic_cast<TMP4AtomData*>(d) : nullptr;
}

RawByteString NameOf(TMP4Atom* item) {
    TMP4Atom* n = nullptr;
    auto* name = item->Find(kName, n) ? dynamic_cast<TMP4AtomName*>(n) : nullptr;
    return name ? name->Text : RawByteString();
}

// Null when a step of the path is missing or the atom found is not a raw one, so callers test the
// result before using Data.
const TMP4AtomRaw* RawOf(TMP4Atom* parent, std::initializer_list<TMP4AtomID> path) {
    TMP4Atom* a = nullptr;
    return parent->Find(path, a) ? dynamic_cast<const TMP4AtomRaw*>(a) : nullptr;
}

UnicodeString PairText(const RawByteString& payload) {
    TQEKByteView v(payload);
    // The payload is two unused bytes, the number and the total, both 16-bit big-endian: 00 00 00
    // 03 00 0C is 3 of 12. The total may be cut off, so the result of its read is ignored and it
    // counts as 0.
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
    // At the top level everything but these three, media data included, gets the track data class.
    // Below that the base class chooses.
    const bool top = parentID == 0;
    if (top && id != kMoov && id != kFtyp && id != kFree) return MP4AtomClass<TQEKM4ATrackDataAtom>();
    return TMP4Container::GetAtomClass(parentID, id);
}

TQEKM4ABuildHelper::TQEKM4ABuildHelper(TMP4Container* tree) {
    // Levels missing between the movie atom and the item list are created, so the other methods
    // can rely on ilst_. It points into the tree: the helper must not be used after the tree, or
    // the meta atom in it, is gone.
    TMP4Atom* moov = nullptr;
    if (!tree->Find(kMoov, moov)) throw Exception(u"TQEKM4ABuildHelper: \"moov\" atom not found!");
    TMP4Atom* udta = nullptr;
    if (!moov->Find(kUdta, udta)) udta = moov->Add(kUdta);
    TMP4Atom* meta = nullptr;
    if (!udta->Find(kMeta, meta)) {
        meta = udta->Add(kMeta);
        // The handler goes in ahead of the item list, and just for a meta atom made here; an
        // existing one keeps its own.
        static_cast<TMP4AtomRaw*>(meta->Add(MP4AtomID("hdlr")))->Data = kHandler;
    }
    if (!meta->Find(kIlst, ilst_)) ilst_ = meta->Add(kIlst);
}

void TQEKM4ABuildHelper::Remove(TMP4AtomID id) {
    // Runs backwards so that deleting an item does not shift those still to be visited. All items
    // with the ID go, duplicates too.
    for (Integer i = ilst_->GetChildAtomCount() - 1; i >= 0; --i)
        if (ilst_->GetChildAtom(i)->ID == id) ilst_->Delete(i);
}

void TQEKM4ABuildHelper::WriteText(TMP4AtomID id, const UnicodeString& text, Integer index) {
    // Several values of a field are data atoms of one item.
    Integer at = -1;
    for (Integer i = 0; i < ilst_->GetChildAtomCount() && at < 0; ++i)
        if (ilst_->GetChildAtom(i)->ID == id) at = i;
    // The place found above is that of the first match, so removing the matches does not move it.
    // In a list A, X, B, X it is 1, and the new X lands between A and B again.
    Remove(id);
    // Empty text thus deletes the field.
    if (text.empty()) return;
    std::vector<UnicodeString> parts = QEKFieldValues(index, text);
    // A single value is written as the caller gave it, not as the split returned it.
    if (parts.size() <= 1) parts = {text};
    TMP4Atom* item = at >= 0 ? ilst_->Insert(at, id) : ilst_->Add(id);
    for (const UnicodeString& part : parts)
        static_cast<TMP4AtomData*>(item->Add(kData))->DataSetAsUnicodeString(part);
}

void TQEKM4ABuildHelper::WritePair(TMP4AtomID id, Integer number, Integer total) {
    Remove(id);
    // One of the two is enough to keep the item; with neither it stays removed.
    if (number < 1 && total < 1) return;
    // Builds eight bytes, the layout PairText reads back: 3 of 12 becomes 00 00 00 03 00 0C 00 00.
    RawByteString b(2, '\0');
    QEKPutBE16(b, Cardinal(number));
    QEKPutBE16(b, Cardinal(total));
    b.append(2, '\0');
    static_cast<TMP4AtomData*>(ilst_->Add(id)->Add(kData))->DataSetAs(0, b);
}

void TQEKM4ABuildHelper::WriteWord(TMP4AtomID id, Integer value) {
    Remove(id);
    // Zero and negative values leave the item removed.
    if (value > 0) static_cast<TMP4AtomData*>(ilst_->Add(id)->Add(kData))->DataSetAsWord(Word(value));
}

void TQEKM4ABuildHelper::WriteFirstImage(TMP4AtomID id, const RawByteString& bytes) {
    // Changes one picture and leaves further covers alone, in the same item or in others. This
    // matches ReadTags, which shows the first cover as the album art.
    TMP4Atom* item = nullptr;
    TMP4AtomData* first = nullptr;
    for (Integer i = 0; i < ilst_->GetChildAtomCount() && !first; ++i) {
        if (ilst_->GetChildAtom(i)->ID != id) continue;
        item = ilst_->GetChildAtom(i);
        first = DataOf(item);
    }
    // Without an existing cover there is nothing to preserve, so the plain writer does the job,
    // including for empty bytes.
    if (!first) return WriteImage(id, bytes);
    if (bytes.empty()) {
        item->Delete(first);
        // The item itself goes once its last data atom is deleted. If another picture is left, the
        // item stays and that picture becomes its first.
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
    // Going backwards, the last assignment to first is the lowest matching index, which the
    // deletions behind it do not shift. The new item goes back in there, and duplicates of the
    // name collapse into one.
    for (Integer i = ilst_->GetChildAtomCount() - 1; i >= 0; --i) {
        TMP4Atom* item = ilst_->GetChildAtom(i);
        if (item->ID != kFreeform || !WideSameText(rtl::Utf8ToUtf16(NameOf(item)), rtl::Utf8ToUtf16(name)))
            continue;
        ilst_->Delete(i);
        first = i;
    }
    // Reached after the deletion, so empty text removes the field.
    if (text.empty()) return;
    TMP4Atom* item = first >= 0 ? ilst_->Insert(first, kFreeform) : ilst_->Add(kFreeform);
    // The name is qualified by a mean atom, and the children of a free-form item stand in the
    // order mean, name, data.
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

// One matching brand is enough. Null stands for an ftyp atom that was loaded as some other class.
bool TQEKTagsContainerM4A::IsSupports(TMP4AtomFTYP* ftyp) {
    if (!ftyp) return false;
    for (const TMP4AtomID brand :
         {MP4AtomID("M4A "), MP4AtomID("M4B "), MP4AtomID("mp41"), MP4AtomID("mp42")})
        if (ftyp->CheckBrand(brand)) return true;
    return false;
}

bool TQEKTagsContainerM4A::CreateContainer(TStream* stream, std::unique_ptr<TQEKM4AContainer>& tree) {
    // The caller's tree is filled at the very end, so a false result leaves it empty and never
    // half checked.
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
    // Nothing has been cleared yet, so a file that is not accepted leaves the earlier tag and
    // stream values in place.
    if (!CreateContainer(stream, tree)) return false;
    tag_->Clear();
    tag_->Size = 0;
    chapters_->Clear();
    StreamInfo.Reset();
    TMP4Atom* mdat = nullptr;
    // The size of the media atom is the basis for the bit rate; without one the whole file counts.
    StreamInfo.StreamSize = tree->Find(kMdat, mdat) ? mdat->Size : stream->Size();
    TMP4Atom* moov = nullptr;
    if (tree->Find(kMoov, moov)) {
        for (Integer i = 0; i < moov->GetChildAtomCount(); ++i) {
            TMP4Atom* trak = moov->GetChildAtom(i);
            TMP4Atom* mdia = nullptr;
            // ReadStreamInfo returns false for a track whose format it does not know, such as
            // video, and the search goes on. The edit list comes second, because it overrides the
            // duration set from the media header.
            if (trak->ID == kTrak && trak->Find(kMdia, mdia) && ReadStreamInfo(mdia)) {
                ReadEditListDuration(moov, trak);
                break;
            }
        }
        TMP4Atom* a = nullptr;
        if (moov->Find({kUdta, kMeta, kIlst}, a)) ReadTags(a, stream);
        // Chapters follow the stream properties, since the last chapter ends at
        // StreamInfo.Duration.
        if (moov->Find({kUdta, MP4AtomID("chpl")}, a)) ReadChapters(a);
    }
    // Comes after the setters: WriteTags asks which values are still as read and leaves those
    // items untouched.
    tag_->KeepAsRead();
    return true;
}

namespace {

// The boxes of a sample entry (after its fixed fields) by type; empty when absent.
std::string_view EntryBox(std::string_view entry, std::size_t from, std::string_view type) {
    TQEKByteView v(entry);
    if (!v.Seek(from)) return {};
    // The size of a box includes its 8-byte header. Anything smaller ends the search, which also
    // keeps size - 8 from wrapping below zero. The result is a view into entry and is valid as
    // long as that data is.
    while (v.Left() >= 8) {
        Cardinal size = 0;
        std::string_view t, body;
        if (!(v.BE32(size) && v.Bytes(4, t)) || size < 8 || size - 8 > v.Left()) return {};
        v.Bytes(size - 8, body);
        if (t == type) return body;
    }
    return {};
}

// The channels of an AC-3 frame's coding mode, the LFE channel added.
Integer AC3Channels(Cardinal acmod, Cardinal lfe) {
    // Mode 7 is three front and two surround channels; with the LFE bit set the result is 5 + 1 =
    // 6.
    static constexpr Integer kModes[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    return kModes[acmod & 7] + Integer(lfe & 1);
}

// The channel configuration of an AAC decoder config in an "esds" box (0 when not there).
Integer EsdsChannels(std::string_view esds) {
    TQEKByteView v(esds);
    // A descriptor: its tag and a length of up to four 7-bit groups.
    auto descriptor = [&](Byte want, TQEKByteView& body) {
        Byte tag = 0;
        if (!v.U8(tag) || tag != want) return false;
        Cardinal length = 0;
        // Each byte adds seven bits and its top bit says that another follows, so 80 80 80 22 is a
        // length of 34.
        for (int i = 0; i < 4; ++i) {
            Byte b = 0;
            if (!v.U8(b)) return false;
            length = length << 7 | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        // A length beyond the data is cut to what is left rather than refused.
        return v.Sub(std::min<std::size_t>(length, v.Left()), body);
    };
    TQEKByteView es, config, specific;
    Byte flags = 0;
    if (!(v.Skip(4) && descriptor(3, es))) return 0;
    // The lambda works on v, so assigning the body of a descriptor to v makes the next call look
    // inside it. The path is tag 3, then 4, then 5.
    v = es;
    if (!(v.Skip(2) && v.U8(flags))) return 0;
    // The flag byte announces optional fields, which must be stepped over in this order to reach
    // the next descriptor: two bytes for 0x80, a counted string for 0x40, two bytes for 0x20.
    if ((flags & 0x80) && !v.Skip(2)) return 0;
    if (flags & 0x40) {
        Byte n = 0;
        if (!(v.U8(n) && v.Skip(n))) return 0;
    }
    if ((flags & 0x20) && !v.Skip(2)) return 0;
    if (!descriptor(4, config)) return 0;
    v = config;
    if (!(v.Skip(13) && descriptor(5, specific))) return 0;
    Cardinal bits = 0;
    TQEKByteView a = specific;
    if (!a.BE16(bits)) return 0;
    // Object type (5 bits, 31 escapes to 6 more), frequency index (4, 15 adds 24 bits), channels.
    UInt64 word = UInt64(bits) << 48;
    Cardinal more = 0;
    // Two bytes are enough for common configurations; the next four matter when an escape is used.
    // The longest path needs 5 + 6 + 4 + 24 + 4 = 43 bits, within the 48 loaded.
    if (a.BE32(more)) word |= UInt64(more) << 16;
    // Counts the bits used from the top of word. For the bytes 12 10 the object type is 2, the
    // frequency index at bit 5 is 4 and the channels at bit 9 are 2.
    int at = 5;
    if ((word >> 59) == 31) at += 6;
    const Cardinal frequency = Cardinal(word >> (64 - at - 4)) & 0xF;
    at += 4 + (frequency == 15 ? 24 : 0);
    const Cardinal channels = Cardinal(word >> (64 - at - 4)) & 0xF;
    // Configuration 7 means eight channels. 0 and the values from 8 up give 0, and the caller then
    // keeps the count of the sample entry.
    static constexpr Integer kChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};
    return channels < 8 ? kChannels[channels] : 0;
}

} // namespace

bool TQEKTagsContainerM4A::ReadStreamInfo(TMP4Atom* mdia) {
    // StreamInfo is first written once every check has passed, so a rejected track leaves no
    // traces for the next one.
    const TMP4AtomRaw* mdhd = RawOf(mdia, {MP4AtomID("mdhd")});
    const TMP4AtomRaw* stsd = RawOf(mdia, {kMinf, kStbl, MP4AtomID("stsd")});
    if (!mdhd || !stsd) return false;
    TQEKByteView h(mdhd->Data);
    Byte version = 0;
    Cardinal timeScale = 0, units32 = 0, hi = 0;
    UInt64 units = 0;
    if (!h.U8(version)) return false;
    // Version 1 has 64-bit creation and modification times and a 64-bit duration, so the time
    // scale stands at byte 20 instead of 12.
    if (version == 1) {
        if (!(h.Seek(20) && h.BE32(timeScale) && h.BE32(hi) && h.BE32(units32))) return false;
        units = UInt64(hi) << 32 | units32;
    } else {
        if (!(h.Seek(12) && h.BE32(timeScale) && h.BE32(units32))) return false;
        units = units32;
    }
    TQEKByteView s(stsd->Data);
    std::string_view format;
    Cardinal entrySize = 0, entryVersion = 0, channels = 0, sampleSize = 0, rate = 0;
    // The first sample entry starts at byte 8, after version, flags and entry count. The offsets
    // are from the start of the atom data: the entry's version is at 24, channels and sample size
    // at 32, the rate at 40.
    if (!(s.Seek(8) && s.BE32(entrySize) && s.Bytes(4, format) && s.Seek(24) && s.BE16(entryVersion) &&
          s.Seek(32) && s.BE16(channels) && s.BE16(sampleSize) && s.Seek(40) && s.BE32(rate)))
        return false;
    struct TCodec {
        std::string_view Format;
        const char16_t* Name;
    };
    static constexpr TCodec kCodecs[] = {{"mp4a", u"AAC"},  {"alac", u"ALAC"}, {"fLaC", u"FLAC"},
                                         {"Opus", u"Opus"}, {"ac-3", u"AC-3"}, {"ec-3", u"E-AC-3"}};
    const TCodec* codec = nullptr;
    for (const TCodec& c : kCodecs)
        if (c.Format == format) codec = &c;
    if (!codec) return false;
    // The boxes that describe the stream follow the sound entry's fields (16 or 36 bytes more in
    // its versions 1 and 2).
    const std::string_view entry =
        std::string_view(stsd->Data).substr(8, std::min<std::size_t>(entrySize, stsd->Data.size() - 8));
    // Counted from the start of the entry: 8 bytes of size and format and 28 of fixed fields, then
    // the extra fields of the version.
    const std::size_t boxes = 36 + (entryVersion == 1 ? 16 : entryVersion == 2 ? 36 : 0);
    Cardinal sampleRate = timeScale;
    // The entry's channel count is a fixed 2 for most codecs: their own configuration says.
    if (format == "mp4a") {
        // When no count can be found, the one from the sample entry stands.
        if (const Integer n = EsdsChannels(EntryBox(entry, boxes, "esds")); n > 0) channels = Cardinal(n);
    } else if (format == "Opus") {
        const std::string_view dops = EntryBox(entry, boxes, "dOps");
        if (dops.size() >= 2 && Byte(dops[1]) > 0) channels = Byte(dops[1]);
        // Opus is decoded at 48 kHz whatever the rate of its source.
        sampleRate = 48000;
    } else if (format == "fLaC") {
        // The STREAMINFO block of "dfLa": rate (20 bits), channels (3) and bits (5) at its byte 10.
        const std::string_view dfla = EntryBox(entry, boxes, "dfLa");
        TQEKByteView d(dfla);
        Cardinal word = 0;
        // Steps over version and flags (4) and the block header (4) to byte 10 of the block. The
        // word 0AC442F0 gives 44100 Hz, 1 + 1 = 2 channels and 15 + 1 = 16 bits, the same fields
        // TFlacHeader decodes.
        if (d.Seek(4 + 4 + 10) && d.BE32(word)) {
            sampleRate = word >> 12;
            channels = ((word >> 9) & 7) + 1;
            sampleSize = ((word >> 4) & 0x1F) + 1;
        }
    } else if (format == "ac-3" || format == "ec-3") {
        static constexpr Cardinal kRates[3] = {48000, 44100, 32000};
        const std::string_view box = EntryBox(entry, boxes, format == "ac-3" ? "dac3" : "dec3");
        TQEKByteView d(box);
        Cardinal bits = 0;
        // dac3: fscod, bsid, bsmod, acmod, lfeon; dec3: a 16-bit head, then the first substream's.
        if (format == "ec-3" ? d.Skip(2) && d.BE24(bits) : d.BE24(bits)) {
            // The two boxes begin alike but place the channel bits differently, hence the shifts
            // below. A dac3 of 10 3C 00 has rate code 0, mode 7 and the LFE bit set: 48000 Hz and
            // six channels.
            const Cardinal fscod = bits >> 22;
            // Code 3 names no rate in this table, so the time scale remains.
            if (fscod < 3) sampleRate = kRates[fscod];
            channels = Cardinal(AC3Channels((bits >> (format == "ac-3" ? 11 : 9)) & 7,
                                            (bits >> (format == "ac-3" ? 10 : 8)) & 1));
        }
        sampleSize = 0;
    }
    if (format == "mp4a") sampleSize = 0;
    // The rate in the entry is 16.16 fixed point and cannot express more than 65535 Hz, so it
    // serves just when no other rate is known.
    StreamInfo.SampleRate = sampleRate ? sampleRate : rate >> 16;
    StreamInfo.Channels = Integer(channels);
    StreamInfo.Codec = codec->Name;
    // Bit depth is reported for the lossless formats alone; for the others the field in the entry
    // does not describe the coded audio.
    if ((format == "alac" || format == "fLaC") && sampleSize > 0)
        StreamInfo.BitDepth.Put(Word(sampleSize), false);
    if (timeScale > 0) {
        // Milliseconds, capped at the 32 bits of the field: 13,230,000 units at a scale of 44100
        // are 300,000 ms.
        StreamInfo.Duration = Cardinal(std::min<UInt64>(units * 1000 / timeScale, 0xFFFFFFFFu));
        TNUQStreamInfoUtils::CalcBitrate(StreamInfo);
    }
    return true;
}

void TQEKTagsContainerM4A::ReadEditListDuration(TMP4Atom* moov, TMP4Atom* trak) {
    // The edit list says how much of the media plays (priming and padding left out): other
    // players give that length.
    const TMP4AtomRaw* mvhd = RawOf(moov, {MP4AtomID("mvhd")});
    const TMP4AtomRaw* elst = RawOf(trak, {MP4AtomID("edts"), MP4AtomID("elst")});
    // Each return before the end leaves the duration from the media header in force.
    if (!mvhd || !elst) return;
    TQEKByteView m(mvhd->Data);
    Byte mv = 0;
    Cardinal movieScale = 0;
    // Edit durations are in the time scale of the movie, not of the track, so it is fetched from
    // the movie header. Zero is refused because it is the divisor below.
    if (!(m.U8(mv) && m.Seek(mv == 1 ? 20 : 12) && m.BE32(movieScale)) || movieScale == 0) return;
    TQEKByteView e(elst->Data);
    Byte version = 0;
    Cardinal count = 0;
    if (!(e.U8(version) && e.Skip(3) && e.BE32(count))) return;
    UInt64 total = 0;
    // The limit bounds the work when the count is damaged; a list that ends early returns without
    // changing anything.
    for (Cardinal i = 0; i < count && i < 1000; ++i) {
        Cardinal a = 0, b = 0, c = 0, d = 0;
        UInt64 duration = 0;
        Int64 mediaTime = 0;
        if (version == 1) {
            // An entry is 20 bytes in version 1 and 12 in version 0. The last four, the playback
            // rate, are skipped.
            if (!(e.BE32(a) && e.BE32(b) && e.BE32(c) && e.BE32(d) && e.Skip(4))) return;
            duration = UInt64(a) << 32 | b;
            mediaTime = Int64(UInt64(c) << 32 | d);
        } else {
            if (!(e.BE32(a) && e.BE32(b) && e.Skip(4))) return;
            duration = a;
            // The cast brings the sign back: FFFFFFFF must become -1 to be seen as an empty edit.
            mediaTime = Integer(b);
        }
        // An empty edit (-1) is a pause before the media, not media.
        if (mediaTime >= 0) total += duration;
    }
    // Below 2^50 the product with 1000 still fits 64 bits. An empty edit of 2000 and one of
    // 180,000 at a movie scale of 1000 give 180,000 ms.
    if (total > 0 && total < (UInt64(1) << 50)) {
        StreamInfo.Duration = Cardinal(std::min<UInt64>(total * 1000 / movieScale, 0xFFFFFFFFu));
        TNUQStreamInfoUtils::CalcBitrate(StreamInfo);
    }
}

void TQEKTagsContainerM4A::ReadTags(TMP4Atom* ilst, TStream* stream) {
    const rtl::UpdateScope update(*tag_);
    for (Integer i = 0; i < ilst->GetChildAtomCount(); ++i) {
        TMP4Atom* item = ilst->GetChildAtom(i);
        TMP4AtomData* data = DataOf(item);
        // Items without a data atom are passed over here, and ReadTagsProcessCustom counts on
        // that.
        if (!data) continue;
        tag_->Size += Integer(data->Size);
        bool text = false;
        for (const TTextItem& t : kTextItems)
            if (t.ID == item->ID) {
                // An item with several values shows them all.
                UnicodeString value;
                // WriteText is the counterpart: it splits the joined text into one data atom per
                // value again. Values that are empty after validation add no separator.
                for (Integer k = 0; k < item->GetChildAtomCount(); ++k) {
                    auto* d = dynamic_cast<TMP4AtomData*>(item->GetChildAtom(k));
                    if (!d || d->ID != kData) continue;
                    const UnicodeString v = t.Index == fisLyrics
                                                ? TagsValidateLineBreakes(d->DataGetAsUnicodeString(), false)
                                                : TagsValidateValue(d->DataGetAsUnicodeString());
                    if (!v.empty()) value += (value.empty() ? u"" : QEKValueSeparator) + v;
                }
                tag_->SetStringFromFile(t.Index, value);
                text = true;
            }
        if (text) continue;
        switch (item->ID) {
        case kGenreID:
            // The stored number is one above the genre ID, so 18 becomes ID 17.
            tag_->SetGenre(TagsGetGenreByID(data->DataGetAsInteger() - 1));
            break;
        case kTrack:
            tag_->SetTrack(PairText(data->Payload));
            break;
        case kDisk:
            tag_->SetDisk(PairText(data->Payload));
            break;
        case kTempo:
            // Capped because the field is a signed 16-bit number and a larger tempo would turn
            // negative.
            tag_->SetBPM(SmallInt(std::min(data->DataGetAsInteger(), 32767)));
            break;
        case kCover:
            // Of several covers the first is the album art; the others stay in the file. The
            // payload runs to the end of its atom, where the file holds it: a cover is read
            // when someone asks for it, not copied on every scan.
            if (!tag_->GetAlbumArt()) {
                // Counting back from the end of the atom gives the payload's place without knowing
                // its header length: an atom at 1000 of size 516 with 500 payload bytes has its
                // picture at 1016.
                const Int64 size = Int64(data->Payload.size());
                ComPtr<INUQImageContainer> image =
                    NUQImageInFile(stream, data->Position + data->Size - size, size);
                // The bytes already in memory serve when no image over the file could be made.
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
    // The data atom must exist; ReadTags has checked it. Names not listed here are ignored on
    // reading and stay in the file, as a save edits a tree loaded from it.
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
        // A cut-off entry ends the list, and the chapters before it are kept.
        if (!(v.BE32(hi) && v.BE32(lo) && v.U8(length) && v.Bytes(length, title))) break;
        // Start times count units of 100 ns, so 600,000,000 is 60 seconds. The finish is not
        // stored and gets -1 until the loop below sets it.
        chapters_->Add(RawByteString(title), double(UInt64(hi) << 32 | lo) / 10000000.0, -1);
    }
    const Integer n = chapters_->Count();
    // Needs a second pass, since each chapter ends where the next one starts. The last ends with
    // the stream, whose duration is in milliseconds.
    for (Integer i = 0; i < n; ++i)
        chapters_->Items(i)->Finish =
            i + 1 < n ? chapters_->Items(i + 1)->Start : StreamInfo.Duration / 1000.0;
}

void TQEKTagsContainerM4A::WriteTags(TMP4Container* tree) {
    if (tag_->MarkedForDeletion) {
        // Takes out the meta atom with its item list. Chapters sit beside it in udta and remain.
        tree->Delete({kMoov, kUdta, kMeta});
        return;
    }
    // Creating the helper adds a missing item list even when no value was edited.
    TQEKM4ABuildHelper b(tree);
    TQEKTagM4A* t = tag_;
    // Items whose values nobody edited stay exactly as they are.
    if (!t->StringAsRead(fisGenre)) {
        // A genre may be stored as a number or as text, and ReadTags takes both. The numeric item
        // goes so that it cannot contradict the new text.
        b.Remove(kGenreID);
        b.WriteText(kGenre, t->GetStringForFile(fisGenre), fisGenre);
    }
    // The order matters for items the file did not have, which are appended; existing ones keep
    // their place. The genre is missing because it was handled above.
    static constexpr TTextItem kOrder[] = {{kAlbum, fisAlbum},       {kAlbumArtist, fisAlbumArtist},
                                           {kArtist, fisArtist},     {kComment, fisComment},
                                           {kComposer, fisComposer}, {kCopyright, fisCopyright},
                                           {kLyrics, fisLyrics},     {kTitle, fisTitle},
                                           {kDate, fisDate}};
    for (const TTextItem& item : kOrder)
        if (!t->StringAsRead(item.Index)) b.WriteText(item.ID, t->GetStringForFile(item.Index), item.Index);
    // Number and total share one atom, so a change to either rewrites both.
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

// Runs before DataWrite changes anything. It demands what the rewrite depends on: a movie atom
// that was read completely and chunk offsets that can be shifted.
void TQEKTagsContainerM4A::CheckTree(TStream* stream, TMP4Container* tree) {
    auto refuse = [&](const UnicodeString& what) {
        QEKRefuseDamagedFile(stream, u"its MP4 atom tree is damaged (" + what + u").");
    };
    TMP4Atom* moov = nullptr;
    TMP4Atom* mdat = nullptr;
    // When the atoms are merely absent this returns quietly, and DataWrite then reports false by
    // itself.
    if (!tree->Find(kMoov, moov) || !tree->Find(kMdat, mdat)) {
        if (tree->Unread > 0) refuse(u"the top-level atoms end before the file does");
        return;
    }
    // The movie atom is rewritten whole: every atom in it must have read as what it is.
    if (moov->Truncated) refuse(u"the movie atom runs past the end of the file");
    if (moov->GetChildAtomCount() == 0) refuse(u"the movie atom holds no readable atoms");
    // An atom without children passes if it is really empty. Bytes left over without a single
    // child mean that its content was not understood as atoms.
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
        // refuse must not return here, because the loop below uses stbl.
        if (!trak->Find({kMdia, kMinf, kStbl}, stbl) || stbl->GetChildAtomCount() == 0)
            refuse(u"a track has no readable sample table");
        bool offsets = false;
        for (Integer j = 0; j < stbl->GetChildAtomCount(); ++j) {
            auto* table = dynamic_cast<TMP4AtomSTCO*>(stbl->GetChildAtom(j));
            if (!table) continue;
            offsets = true;
            if (!table->Intact) refuse(u"a chunk offset table holds fewer offsets than it counts");
            // An offset equal to the file size is refused as well, since no byte of a chunk could
            // lie there.
            for (const UInt64 o : table->Offsets)
                if (o >= UInt64(size)) refuse(u"a chunk offset points past the end of the file");
        }
        // Without such a table there would be nothing to correct when the media data moves.
        if (!offsets) refuse(u"a track has no chunk offset table");
    }
}

bool TQEKTagsContainerM4A::DataWrite(TStream* stream) {
    std::unique_ptr<TQEKM4AContainer> tree;
    // The tree from DataRead was local to it, so the file is loaded afresh and the positions below
    // are those of the stream as it is now.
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
        // Takes in free atoms as long as each begins exactly where the span ends. A movie atom at
        // 32 of size 5000 and a free atom at 5032 of size 1000 give a span of 6000 ending at 6032.
        auto* free = dynamic_cast<TMP4AtomFree*>(tree->GetChildAtom(i));
        if (!free || free->Position != position + size) break;
        size += free->Size;
    }
    const Int64 end = position + size;
    // Save writes whatever the tree holds, so all but the movie atom and its padding is dropped
    // from it. Those atoms stay untouched in the stream.
    for (Integer i = tree->GetChildAtomCount() - 1; i >= 0; --i) {
        TMP4Atom* a = tree->GetChildAtom(i);
        if (a != moov && !(a->ID == kFree && a->Position >= position && a->Position < end)) tree->Delete(i);
    }

    WriteTags(tree.get());
    // Positive when the new atoms are smaller than the span. From 102400 spare bytes on, the file
    // is allowed to shrink; below that the padding is adjusted, and delta becomes what
    // AdjustPadding returns.
    Int64 delta = size - tree->CalculateSize();
    if (delta < 102400) delta = tree->AdjustPadding(size);
    if (delta != 0) {
        // Media data after the old movie atom moves by the change; every track's chunk offsets
        // (32- and 64-bit tables alike) that point there move with it.
        for (Integer i = 0; i < moov->GetChildAtomCount(); ++i) {
            // A span of 200,000 bytes replaced by 50,000 gives a delta of 150,000, so offsets
            // behind it go down by that much; a negative delta moves them up. end is the old end
            // of the span, as the tables still hold old positions.
            TMP4Atom* trak = moov->GetChildAtom(i);
            TMP4Atom* stbl = nullptr;
            if (trak->ID != kTrak || !trak->Find({kMdia, kMinf, kStbl}, stbl)) continue;
            for (Integer j = 0; j < stbl->GetChildAtomCount(); ++j)
                if (auto* offsets = dynamic_cast<TMP4AtomSTCO*>(stbl->GetChildAtom(j)))
                    offsets->AdjustOffsets(-delta, end);
        }
    }
    TMemoryStream data;
    // Has to come after the offsets were corrected, since the tables are saved inside the movie
    // atom.
    tree->Save(&data);
    QEKStreamReplace(stream, &data, position, size, OnProgress, this);
    return true;
}
