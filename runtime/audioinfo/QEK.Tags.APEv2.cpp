#include "runtime/audioinfo/QEK.Tags.APEv2.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.Items.h"
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TQEKTagAPEv2)

namespace {

const TQEKTagsRegistration kAPEv2RegisterName(30, u"APE");

constexpr const char16_t* kCoverKey = u"Cover Art (Front)";
constexpr Cardinal kBinaryItem = 2;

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
    if (auto* tag = dynamic_cast<TQEKTagAPEv2*>(source)) customFlags_ = tag->customFlags_;
}

void TQEKTagAPEv2::ReadData(TStream* stream) {
    Size = 0;
    Int64 endBlock = 0;
    TQEKAPEv2Footer footer;
    if (!LocateFooter(stream, endBlock, footer)) return;
    Size = Integer(footer.TagSize);
    const Int64 itemsStart = stream->Size() - endBlock - footer.TagSize;
    RawByteString items(std::size_t(footer.TagSize - 32), '\0');
    stream->SetPosition(itemsStart);
    stream->ReadBuffer(items.data(), Int64(items.size()));
    const rtl::UpdateScope update(*this);
    for (const TQEKAPEv2Item& item : QEKAPEv2ReadItems(items, footer.ItemCount)) {
        if (SameKey(item.Key, kCoverKey)) {
            const std::size_t z = item.Value.find('\0');
            // A cover item without picture bytes leaves a cover read before it alone.
            if (z != RawByteString::npos && z + 1 < item.Value.size())
                SetAlbumArt(QEKImageFromBytes(std::string_view(item.Value).substr(z + 1)));
            continue;
        }
        const Integer kept = CustomFields()->Count();
        ReadField(item.Key, item.Value);
        if (CustomFields()->Count() > kept) customFlags_[item.Key] = item.Flags;
    }
}

void TQEKTagAPEv2::ReadField(const RawByteString& key, const RawByteString& value) {
    auto text = [&] {
        UnicodeString t = DecodeUTF8(value);
        if (t.empty() && !value.empty()) t = TagsDecodeAnsi(value);
        return WideTrim(t);
    };
    for (const TKey& k : kReadKeys)
        if (SameKey(key, k.Key)) return SetStringFromFile(k.Field, text());
    if (SameKey(key, u"BPM")) return SetBPM(SmallInt(std::clamp(TagsDecimal(text()), 0, 32767)));
    if (SameKey(key, u"RATING")) return SetMark(TagsDecimal(text()));
    if (SameKey(key, u"replaygain_album_gain")) return SetAlbumGain(float(ReplayGainDecodeString(value)));
    if (SameKey(key, u"replaygain_album_peak")) return SetAlbumPeak(float(ReplayGainDecodeString(value)));
    if (SameKey(key, u"replaygain_track_gain")) return SetTrackGain(float(ReplayGainDecodeString(value)));
    if (SameKey(key, u"replaygain_track_peak")) return SetTrackPeak(float(ReplayGainDecodeString(value)));
    CustomFields()->Add(key, value);
}

void TQEKTagAPEv2::WriteData(TStream* stream) {
    Int64 endBlock = 0;
    TQEKAPEv2Footer footer;
    const bool found = LocateFooter(stream, endBlock, footer);
    const Int64 size = stream->Size();
    RawByteString tail(std::size_t(endBlock), '\0');
    stream->SetPosition(size - endBlock);
    stream->ReadBuffer(tail.data(), endBlock);
    // A header announced by the footer goes too, when it is really there.
    Int64 oldTag = found ? footer.TagSize : 0;
    if (found && footer.HasHeader() && size - endBlock - oldTag >= 32) {
        RawByteString head(8, '\0');
        stream->SetPosition(size - endBlock - oldTag - 32);
        stream->ReadBuffer(head.data(), 8);
        if (head == "APETAGEX") oldTag += 32;
    }
    stream->SetSize(size - endBlock - oldTag);
    stream->SetPosition(stream->Size());

    if (!MarkedForDeletion) {
        RawByteString items;
        Cardinal count = 0;
        auto item = [&](const RawByteString& key, const RawByteString& value, Cardinal flags) {
            if (value.empty()) return;
            QEKAPEv2AppendItem(items, key, value, flags);
            ++count;
        };
        for (const TKey& k : kWriteKeys)
            item(Ascii(k.Key), EncodeUTF8(GetStringForFile(k.Field)), 0);
        if (GetBPM() > 0) item("BPM", EncodeUTF8(IntToStr(GetBPM())), 0);
        if (GetMark() > 0) item("RATING", EncodeUTF8(IntToStr(GetMark())), 0);
        TNUQFileInfoCustomFields* custom = CustomFields();
        for (Integer i = 0; i < custom->Count(); ++i) {
            const TNUQFileInfoCustomField* f = custom->Items(i);
            const auto kept = customFlags_.find(f->Name);
            const Cardinal flags = kept != customFlags_.end()                        ? kept->second
                                   : f->Data.empty() || !DecodeUTF8(f->Data).empty() ? 0
                                                                                     : kBinaryItem;
            item(f->Name, f->Data, flags);
        }
        item("replaygain_album_peak", ReplayGainTrackPeakToString(GetAlbumPeak()), 0);
        item("replaygain_album_gain", ReplayGainTrackGainToString(GetAlbumGain()), 0);
        item("replaygain_track_peak", ReplayGainTrackPeakToString(GetTrackPeak()), 0);
        item("replaygain_track_gain", ReplayGainTrackGainToString(GetTrackGain()), 0);
        if (const ComPtr<INUQImageContainer>& art = GetAlbumArt()) {
            const RawByteString image = QEKImageBytes(art.Get());
            if (!image.empty()) {
                UnicodeString filter, ext;
                TNUQImageFormatHelper::GetDialogFilter(
                    NUQImageFormatGetClass(TNUQImageFormatHelper::GetFormat(art.Get())), filter, ext);
                RawByteString value = Ascii(kCoverKey) + TagsEncodeAnsi(ext);
                value += '\0';
                value += image;
                item(Ascii(kCoverKey), value, kBinaryItem);
            }
        }
        // With a header as well as the footer, so that tools reading from the front (mp3val,
        // FFmpeg's demuxer) see the tag as a tag, not as the end of the audio.
        const RawByteString tag = QEKAPEv2MakeFooter(items.size(), count, true) + items +
                                  QEKAPEv2MakeFooter(items.size(), count, false);
        stream->WriteBuffer(tag.data(), Int64(tag.size()));
    }
    stream->WriteBuffer(tail.data(), Int64(tail.size()));
}
