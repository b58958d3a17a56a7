/*
 * Reads the APEv2 tag near the end of a file into the record and writes it back with unedited
 * items byte for byte. Reading keeps a list of the items in file order, each marked with what it
 * stands for, next to the values decoded from them. Writing walks that list, copies what is still
 * as read, puts an edited value in its old item's place and then appends what had no item. Both
 * directions find the tag through the same footer search, and an ID3v1 or Lyrics3 block behind the
 * tag stays last in the file.
 */
#include "runtime/audioinfo/QEK.Tags.APEv2.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.Items.h"
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <typeinfo>

ZOLV_CLASS_IMPL(TQEKTagAPEv2)

namespace {

const TQEKTagsRegistration kAPEv2RegisterName(30, u"APE");

constexpr const char16_t* kCoverKey = u"Cover Art (Front)";
// Item type 1 in bits 1-2 of the flags, hence 1 << 1.
constexpr Cardinal kBinaryItem = 2;

// Pairs an item key with a text of the record. Several keys may lead to one text when reading
// (ALBUM ARTIST and ENSEMBLE), but the write table names each text once, or a new value would be
// written twice.
struct TKey {
    const char16_t* Key;
    Integer Field;
};
// Keys read (compared ignoring case) and the record's texts.
constexpr TKey kReadKeys[] = {
    {u"ALBUM", fisAlbum},          {u"ALBUM ARTIST", fisAlbumArtist},
    {u"ENSEMBLE", fisAlbumArtist}, {u"ARTIST", fisArtist},
    {u"COMMENT", fisComment},      {u"COMPOSER", fisComposer},
    {u"COPYRIGHT", fisCopyright},  {u"YEAR", fisDate},
    {u"ENCODEDBY", fisEncoder},    {u"GENRE", fisGenre},
    {u"CueSheet", fisCueSheet},    {u"URL", fisLink},
    {u"LYRICS", fisLyrics},        {u"TITLE", fisTitle},
    {u"TRACK", fisTrack},          {u"DISC", fisDisk},
    {u"DiscNumber", fisDisk},      {u"Publisher", fisPublisher},
};
// Keys written, in this order.
constexpr TKey kWriteKeys[] = {
    {u"TITLE", fisTitle},
    {u"TRACK", fisTrack},
    {u"ARTIST", fisArtist},
    {u"ALBUM", fisAlbum},
    {u"YEAR", fisDate},
    {u"GENRE", fisGenre},
    {u"COMMENT", fisComment},
    {u"COMPOSER", fisComposer},
    {u"COPYRIGHT", fisCopyright},
    {u"URL", fisLink},
    {u"ENCODEDBY", fisEncoder},
    {u"LYRICS", fisLyrics},
    {u"ALBUM ARTIST", fisAlbumArtist},
    {u"DiscNumber", fisDisk},
    {u"Publisher", fisPublisher},
    {u"CueSheet", fisCueSheet},
};

bool SameKey(const RawByteString& key, const char16_t* name) {
    return WideSameText(TagsDecodeAnsi(key), name);
}

RawByteString Ascii(const char16_t* s) {
    return TagsEncodeAnsi(s);
}

// The footer E bytes before the end, where E is the ID3v1 and Lyrics3 block.
bool LocateFooter(TStream* stream, Int64& endBlock, TQEKAPEv2Footer& footer) {
    // Set before any check can fail, because WriteData needs the size of the trailing block even
    // when there is no tag. With 1000 bytes and a 128-byte ID3v1 tag the footer is looked for at
    // 840.
    endBlock = TQEKTagID3v1::GetTagSize(stream);
    const Int64 size = stream->Size();
    if (size <= endBlock + 32) return false;
    RawByteString bytes(32, '\0');
    stream->SetPosition(size - endBlock - 32);
    if (stream->Read(bytes.data(), 32) != 32) return false;
    if (!TQEKAPEv2Footer::Parse(bytes, footer)) return false;
    // A tag cannot be smaller than its footer or larger than what lies before it.
    return footer.TagSize >= 32 && Int64(footer.TagSize) <= size - endBlock;
}

} // namespace

TQEKTagAPEv2::TQEKTagAPEv2() {
    Name = u"APE";
}

TQEKTagAPEv2::TQEKTagAPEv2(TStream* stream) : TQEKTagAPEv2() {
    ReadData(stream);
}

void TQEKTagAPEv2::DoAssign(TNUQCustomFileInfo* source) {
    TQEKTag::DoAssign(source);
    auto* tag = dynamic_cast<TQEKTagAPEv2*>(source);
    // The flags go along from any APEv2 tag, derived classes included, since WriteData looks them
    // up by field name and needs no item list for that.
    if (tag) customFlags_ = tag->customFlags_;
    // The items as read go with the values as read.
    if (tag && typeid(*tag) == typeid(*this)) {
        items_ = tag->items_;
        customAsRead_ = tag->customAsRead_;
        readDigest_ = tag->readDigest_;
    } else {
        // Without items every edited value is written as a new one, and the null customAsRead_
        // keeps WriteData from taking the file's present tag for an unchanged one.
        items_.clear();
        customAsRead_.reset();
    }
}

namespace {

using TApeKind = TQEKTagAPEv2::TItemKind;

// An item holds text (item type 0 in bits 1-2 of its flags).
bool IsText(Cardinal flags) {
    // Bit 0 does not matter here: flags 0 and 1 are both text, while 2 gives type 1, binary.
    return ((flags >> 1) & 3) == 0;
}

// Text is tried as UTF-8 first; an empty result from bytes that were not empty counts as a failed
// decoding, and the bytes are then read as ANSI.
UnicodeString ItemText(std::string_view value) {
    UnicodeString t = DecodeUTF8(RawByteString(value));
    if (t.empty() && !value.empty()) t = TagsDecodeAnsi(value);
    return WideTrim(t);
}

// The values of a text item, apart by zero bytes.
std::vector<UnicodeString> ItemValues(const RawByteString& value) {
    // The loop runs up to and including the end, so the last value needs no zero behind it. "A",
    // zero, "B" gives two values and stops at 4; empty or blank pieces, such as the one after a
    // trailing zero, are dropped.
    std::vector<UnicodeString> out;
    for (std::size_t from = 0; from <= value.size();) {
        std::size_t z = value.find('\0', from);
        if (z == RawByteString::npos) z = value.size();
        UnicodeString v = ItemText(std::string_view(value).substr(from, z - from));
        if (!v.empty()) out.push_back(std::move(v));
        from = z + 1;
    }
    return out;
}

// Several values of a field in one item, apart by zero bytes, as UTF-8.
RawByteString ItemValue(Integer index, const UnicodeString& text) {
    // A text that does not split is encoded whole, as the user left it, rather than from the split
    // result.
    const std::vector<UnicodeString> values = QEKFieldValues(index, text);
    if (values.size() <= 1) return EncodeUTF8(text);
    RawByteString out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i ? RawByteString(1, '\0') : RawByteString()) + EncodeUTF8(values[i]);
    return out;
}

// The cover item's value: its description (an embedded file name), a zero byte, the image. A
// new picture keeps the name, its extension changed when the picture's format is another.
RawByteString CoverValue(const RawByteString& oldValue, INUQImageContainer* art) {
    // No image gives an empty value, and since WriteData skips empty values, removing the album
    // art removes its item.
    const RawByteString image = QEKImageBytes(art);
    if (image.empty()) return {};
    UnicodeString filter, ext;
    TNUQImageFormatHelper::GetDialogFilter(NUQImageFormatGetClass(TNUQImageFormatHelper::GetFormat(art)),
                                           filter, ext);
    const RawByteString newExt = TagsEncodeAnsi(ext);
    RawByteString name = Ascii(kCoverKey) + newExt;
    // With newExt ".jpg", "front.PNG" becomes "front.jpg", while "front.jpeg" stays because it
    // names the same format. A suffix that is no known picture extension, as in "Vol.1", is part
    // of the name and is not replaced.
    const std::size_t z = oldValue.find('\0');
    if (z != RawByteString::npos) {
        name = oldValue.substr(0, z);
        const std::size_t dot = name.rfind('.');
        if (!newExt.empty() && dot != RawByteString::npos) {
            RawByteString old = name.substr(dot);
            for (char& c : old)
                c = char(std::tolower(Byte(c)));
            const bool picture =
                old == ".jpg" || old == ".jpeg" || old == ".png" || old == ".bmp" || old == ".gif";
            const bool same = old == newExt || (old == ".jpeg" && newExt == ".jpg");
            if (picture && !same) name = name.substr(0, dot) + newExt;
        }
    }
    return name + '\0' + image;
}

} // namespace

// Fills the item list and the record from the file's tag. Texts are set after all items are read,
// since several items may feed one text; the state as read is taken last, so that later edits can
// be told from it.
void TQEKTagAPEv2::ReadData(TStream* stream) {
    Size = 0;
    items_.clear();
    customFlags_.clear();
    customAsRead_.reset();
    Int64 endBlock = 0;
    TQEKAPEv2Footer footer;
    {
        const rtl::UpdateScope update(*this);
        if (LocateFooter(stream, endBlock, footer)) {
            // The size leaves out a header's 32 bytes, as the footer does; WriteData compares it
            // with the footer it finds.
            Size = Integer(footer.TagSize);
            // The tag size includes the footer: with 1000 bytes, a 128-byte block at the end and a
            // tag size of 232, the items take the 200 bytes from 640 and the footer follows at
            // 840.
            const Int64 itemsStart = stream->Size() - endBlock - footer.TagSize;
            RawByteString bytes(std::size_t(footer.TagSize - 32), '\0');
            stream->SetPosition(itemsStart);
            stream->ReadBuffer(bytes.data(), Int64(bytes.size()));
            // Lets WriteData check that the file it writes to still holds these very items, even
            // if the size is the same.
            readDigest_ = std::hash<std::string_view>()(bytes);
            for (TQEKAPEv2Item& item : QEKAPEv2ReadItems(bytes, footer.ItemCount)) {
                if (SameKey(item.Key, kCoverKey)) {
                    const std::size_t z = item.Value.find('\0');
                    // A cover item without picture bytes leaves a cover read before it alone.
                    if (z != RawByteString::npos && z + 1 < item.Value.size()) {
                        SetAlbumArt(QEKImageFromBytes(std::string_view(item.Value).substr(z + 1)));
                        // The album art is the last cover item read; an earlier one stays as it was.
                        for (TItem& i : items_)
                            if (i.Kind == TApeKind::Cover) i.Kind = TApeKind::Custom;
                    }
                    // Index stays -1 until the loop below finds picture bytes in the item; a cover
                    // item without them keeps its whole value.
                    items_.push_back({item.Key, item.Flags, item.Value, TApeKind::Cover, -1});
                    continue;
                }
                // ReadField adds an item exactly when it knows the key, so an unchanged count
                // means a custom field. Items that are not text skip it, so a binary item under a
                // key such as TITLE becomes custom too.
                const std::size_t before = items_.size();
                if (IsText(item.Flags)) ReadField(item.Key, item.Value);
                if (items_.size() == before) {
                    CustomFields()->Add(item.Key, item.Value);
                    customFlags_[item.Key] = item.Flags;
                    items_.push_back({item.Key, item.Flags, item.Value, TApeKind::Custom, -1});
                } else {
                    // ReadField does not know the flags and stores 0; the real ones must be put in
                    // here, or writing the item back would change them.
                    items_.back().Flags = item.Flags;
                }
            }
            // Covers that did not become the art stay as they were; the art's item keeps only its
            // name, the picture's bytes are the art's.
            for (TItem& i : items_) {
                // Must wait until all items are read, because only then is it settled which cover
                // became the art. Displaced covers join the custom fields here, otherwise
                // WriteData would find no match for them and drop them.
                const std::size_t z = i.Value.find('\0');
                if (i.Kind == TApeKind::Cover && z != RawByteString::npos && z + 1 < i.Value.size()) {
                    i.Value.resize(z + 1);
                    i.Index = 1;
                }
                if (i.Kind == TApeKind::Custom && SameKey(i.Key, kCoverKey)) {
                    CustomFields()->Add(i.Key, i.Value);
                    customFlags_[i.Key] = i.Flags;
                }
            }
            // A text read from several items, or several values of one, shows them all.
            for (Integer index = 0; index < NUQFileInfoStringCount; ++index) {
                std::vector<UnicodeString> values;
                bool any = false;
                for (const TItem& i : items_)
                    if (i.Kind == TApeKind::Text && i.Index == index) {
                        any = true;
                        for (UnicodeString& v : ItemValues(i.Value))
                            values.push_back(std::move(v));
                    }
                // Also done when the items gave no value, so that a blank item leaves an empty
                // text.
                if (any) SetStringFromFile(index, QEKJoinValues(values));
            }
        }
    }
    // Done without a tag as well, so that values set later count as edits against an empty
    // reading.
    KeepAsRead();
    auto custom = std::make_shared<TNUQFileInfoCustomFields>();
    // A copy apart from the live list, which the user may edit; sharing that list would make every
    // comparison equal.
    custom->Assign(CustomFields());
    customAsRead_ = std::move(custom);
}

// Adds one item for a known key and none for others, which is how ReadData tells them apart. A
// text key only records its raw value here; ReadData joins and sets the text later. Numbers and
// gains are set at once, so of repeated items the last one counts.
void TQEKTagAPEv2::ReadField(const RawByteString& key, const RawByteString& value) {
    auto add = [&](TApeKind kind, Integer index = -1) { items_.push_back({key, 0, value, kind, index}); };
    for (const TKey& k : kReadKeys)
        if (SameKey(key, k.Key)) return add(TApeKind::Text, k.Field);
    const UnicodeString text = ItemText(value);
    if (SameKey(key, u"BPM")) {
        add(TApeKind::BPM);
        // The limit keeps the number within SmallInt: 40000 becomes 32767 instead of wrapping to a
        // negative value.
        return SetBPM(SmallInt(std::clamp(TagsDecimal(text), 0, 32767)));
    }
    if (SameKey(key, u"RATING")) {
        add(TApeKind::Mark);
        return SetMark(TagsDecimal(text));
    }
    struct TGain {
        const char16_t* Key;
        TApeKind Kind;
    };
    static constexpr TGain kGains[] = {{u"replaygain_album_gain", TApeKind::AlbumGain},
                                       {u"replaygain_album_peak", TApeKind::AlbumPeak},
                                       {u"replaygain_track_gain", TApeKind::TrackGain},
                                       {u"replaygain_track_peak", TApeKind::TrackPeak}};
    for (const TGain& g : kGains)
        if (SameKey(key, g.Key)) {
            add(g.Kind);
            const float v = float(ReplayGainDecodeString(value));
            switch (g.Kind) {
            case TApeKind::AlbumGain:
                return SetAlbumGain(v);
            case TApeKind::AlbumPeak:
                return SetAlbumPeak(v);
            case TApeKind::TrackGain:
                return SetTrackGain(v);
            default:
                return SetTrackPeak(v);
            }
        }
}

// Cuts the old tag and what follows it off the file, appends the new tag and puts the trailing
// block back. The file is changed in place, so everything needed from its end must be read before
// the cut.
void TQEKTagAPEv2::WriteData(TStream* stream) {
    Int64 endBlock = 0;
    TQEKAPEv2Footer footer;
    const bool found = LocateFooter(stream, endBlock, footer);
    // Nothing to add, or nothing edited: the file stays as it is.
    if (!found && (MarkedForDeletion || IsEmpty())) return;
    const Int64 size = stream->Size();
    // The size and digest tie the shortcut to the file at hand: a record unchanged since reading
    // may be written to another file, whose own tag must then be replaced.
    if (found && !MarkedForDeletion && Size > 0 && Cardinal(Size) == footer.TagSize && AllAsRead() &&
        customAsRead_ && customAsRead_->Equals(CustomFields())) {
        RawByteString bytes(std::size_t(footer.TagSize - 32), '\0');
        stream->SetPosition(size - endBlock - footer.TagSize);
        if (stream->Read(bytes.data(), Int64(bytes.size())) == Int64(bytes.size()) &&
            std::hash<std::string_view>()(bytes) == readDigest_)
            return;
    }
    // Held in memory because SetSize below cuts this block off together with the tag.
    RawByteString tail(std::size_t(endBlock), '\0');
    stream->SetPosition(size - endBlock);
    stream->ReadBuffer(tail.data(), endBlock);
    // A header announced by the footer goes too, when it is really there.
    Int64 oldTag = found ? footer.TagSize : 0;
    // The signature is checked because a footer may announce a header that is not there, and 32
    // bytes of audio would be cut. In the 1000-byte example with tag size 232 the header is sought
    // at 608; the file is cut there if it is found, else at 640.
    if (found && footer.HasHeader() && size - endBlock - oldTag >= 32) {
        RawByteString head(8, '\0');
        stream->SetPosition(size - endBlock - oldTag - 32);
        stream->ReadBuffer(head.data(), 8);
        if (head == "APETAGEX") oldTag += 32;
    }
    stream->SetSize(size - endBlock - oldTag);
    stream->SetPosition(stream->Size());

    if (!MarkedForDeletion) {
        RawByteString bytes;
        Cardinal count = 0;
        // An empty value adds no item and is not counted, so the count matches the bytes. This is
        // also how a cleared text, number or picture loses its item.
        auto item = [&](const RawByteString& key, const RawByteString& value, Cardinal flags) {
            if (value.empty()) return;
            QEKAPEv2AppendItem(bytes, key, value, flags);
            ++count;
        };
        auto numberText = [](Integer v) { return v > 0 ? EncodeUTF8(IntToStr(v)) : RawByteString(); };
        auto valueOf = [&](TApeKind kind) -> RawByteString {
            switch (kind) {
            case TApeKind::BPM:
                return numberText(GetBPM());
            case TApeKind::Mark:
                return numberText(GetMark());
            case TApeKind::AlbumGain:
                return ReplayGainTrackGainToString(GetAlbumGain());
            case TApeKind::AlbumPeak:
                return ReplayGainTrackPeakToString(GetAlbumPeak());
            case TApeKind::TrackGain:
                return ReplayGainTrackGainToString(GetTrackGain());
            case TApeKind::TrackPeak:
                return ReplayGainTrackPeakToString(GetTrackPeak());
            default:
                return {};
            }
        };
        auto asRead = [&](TApeKind kind) {
            switch (kind) {
            case TApeKind::BPM:
                return BPMAsRead();
            case TApeKind::Mark:
                return MarkAsRead();
            case TApeKind::AlbumGain:
                return AlbumGainAsRead();
            case TApeKind::AlbumPeak:
                return AlbumPeakAsRead();
            case TApeKind::TrackGain:
                return TrackGainAsRead();
            case TApeKind::TrackPeak:
                return TrackPeakAsRead();
            case TApeKind::Cover:
                return AlbumArtAsRead();
            default:
                return false;
            }
        };
        // Custom fields still there, each matched with one item read.
        TNUQFileInfoCustomFields* custom = CustomFields();
        // Each field can be claimed once. If two items were equal and the user removed one of the
        // fields, the first item takes the remaining field and the second is dropped.
        std::vector<bool> matched(std::size_t(custom->Count()), false);
        std::vector<bool> textDone(NUQFileInfoStringCount, false);
        // Indexed by the kind's value, so a kind handled in the default branch below must not be
        // numbered above Custom.
        std::vector<bool> kindDone(std::size_t(TApeKind::Custom) + 1, false);
        for (const TItem& i : items_) {
            switch (i.Kind) {
            case TApeKind::Text:
                if (StringAsRead(i.Index)) {
                    // The raw bytes go back, not the decoded text, so the encoding, blanks and
                    // zero bytes survive.
                    item(i.Key, i.Value, i.Flags);
                } else if (!textDone[std::size_t(i.Index)]) {
                    // The first item of an edited text takes all of it; the others go.
                    textDone[std::size_t(i.Index)] = true;
                    item(i.Key, ItemValue(i.Index, GetStringForFile(i.Index)), i.Flags);
                }
                break;
            case TApeKind::Custom:
                // Name and data must both match. An edited field matches no item, so its old item
                // is left out here and the new data is appended further down.
                for (Integer k = 0; k < custom->Count(); ++k)
                    if (!matched[std::size_t(k)] && custom->Items(k)->Name == i.Key &&
                        custom->Items(k)->Data == i.Value) {
                        matched[std::size_t(k)] = true;
                        item(i.Key, i.Value, i.Flags);
                        break;
                    }
                break;
            default:
                if (asRead(i.Kind)) {
                    // Index 1 marks the art's item, whose value ReadData cut after the name's zero
                    // byte; the picture is joined on again. Without this the item would hold a
                    // name and no image.
                    item(i.Key, i.Index == 1 ? i.Value + QEKImageBytes(GetAlbumArt().Get()) : i.Value,
                         i.Flags);
                } else if (!kindDone[std::size_t(i.Kind)]) {
                    // The first item of an edited kind takes the new value and repeated ones are
                    // left out, since they would bring the old value back.
                    kindDone[std::size_t(i.Kind)] = true;
                    item(i.Key,
                         i.Kind == TApeKind::Cover ? CoverValue(i.Value, GetAlbumArt().Get())
                                                   : valueOf(i.Kind),
                         i.Flags);
                }
                break;
            }
        }
        // What had no item yet, in the writer's order.
        auto hasText = [&](Integer index) {
            // An item read for this text has already been dealt with above. A disc number read
            // from DISC therefore stays under DISC, and only one that had no item is written as
            // DiscNumber.
            return std::any_of(items_.begin(), items_.end(),
                               [&](const TItem& i) { return i.Kind == TApeKind::Text && i.Index == index; });
        };
        auto hasKind = [&](TApeKind kind) {
            return std::any_of(items_.begin(), items_.end(), [&](const TItem& i) { return i.Kind == kind; });
        };
        for (const TKey& k : kWriteKeys)
            if (!hasText(k.Field) && !StringAsRead(k.Field))
                item(Ascii(k.Key), ItemValue(k.Field, GetStringForFile(k.Field)), 0);
        if (!hasKind(TApeKind::BPM) && !BPMAsRead()) item("BPM", numberText(GetBPM()), 0);
        if (!hasKind(TApeKind::Mark) && !MarkAsRead()) item("RATING", numberText(GetMark()), 0);
        // Left over are fields that were added or edited.
        for (Integer k = 0; k < custom->Count(); ++k) {
            if (matched[std::size_t(k)]) continue;
            const TNUQFileInfoCustomField* f = custom->Items(k);
            const auto kept = customFlags_.find(f->Name);
            // Flags known for the name are used again. A new name gets 0 for data that decodes as
            // UTF-8 and the binary type for the rest, so that readers do not show raw bytes as
            // text.
            const Cardinal flags = kept != customFlags_.end()                        ? kept->second
                                   : f->Data.empty() || !DecodeUTF8(f->Data).empty() ? 0
                                                                                     : kBinaryItem;
            item(f->Name, f->Data, flags);
        }
        static constexpr std::pair<TApeKind, const char*> kGainKeys[] = {
            {TApeKind::AlbumPeak, "replaygain_album_peak"},
            {TApeKind::AlbumGain, "replaygain_album_gain"},
            {TApeKind::TrackPeak, "replaygain_track_peak"},
            {TApeKind::TrackGain, "replaygain_track_gain"}};
        // A gain or peak is added only when it was edited, so values the file never had do not
        // appear on a save.
        for (const auto& [kind, key] : kGainKeys)
            if (!hasKind(kind) && !asRead(kind)) item(key, valueOf(kind), 0);
        // With no old value to take a name from, the description becomes the cover key with the
        // picture's extension added.
        if (!hasKind(TApeKind::Cover) && !AlbumArtAsRead())
            item(Ascii(kCoverKey), CoverValue({}, GetAlbumArt().Get()), kBinaryItem);
        // With a header as well as the footer, so that tools reading from the front (mp3val,
        // FFmpeg's demuxer) see the tag as a tag, not as the end of the audio.
        RawByteString tag = QEKAPEv2MakeFooter(bytes.size(), count, true) + bytes +
                            QEKAPEv2MakeFooter(bytes.size(), count, false);
        // Unless "TAG" would then stand 128 bytes before the end of a file without an ID3v1 tag
        // (the header's "APETAGEX" of a 131-byte tag): ID3v1 readers would take it for one.
        if (tail.empty() && tag.size() >= 128 && tag.compare(tag.size() - 128, 3, "TAG") == 0)
            tag =
                bytes + QEKAPEv2MakeFooter(bytes.size(), count, false).replace(20, 4, RawByteString(4, '\0'));
        // In the 131-byte case 67 item bytes and the footer remain, 99 in all, too short to have
        // anything 128 bytes before the end. The footer's flags, at bytes 20 to 23, are zeroed
        // there so that it does not announce the header left out.
        stream->WriteBuffer(tag.data(), Int64(tag.size()));
    }
    // Written for a deleted tag too, as the cut above removed this block in both cases.
    stream->WriteBuffer(tail.data(), Int64(tail.size()));
}
