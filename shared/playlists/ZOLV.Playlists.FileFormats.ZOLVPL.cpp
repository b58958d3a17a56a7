/*
 * Turns playlist entries, groups and metadata into lines of "key:value" text and back. The writer
 * flattens each piece to one line and passes it to the base class's WriteLine; the reader splits
 * the text at line ends and the first colon, picks a handler by key and delivers through PutItem,
 * PutMeta or the receiver. Both sides share the key table and the field order of a track line, so
 * a change to WriteItem needs the matching change in ReadTrack. Content, Meta and Tags decide how
 * much is parsed.
 */
#include "shared/playlists/ZOLV.Playlists.FileFormats.ZOLVPL.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/playlists/ZOLV.Playlists.Paths.h"
#include "shared/playlists/ZOLV.Playlists.Types.h"

#include <algorithm>
#include <array>
#include <limits>

ZOLV_CLASS_IMPL(TZOLVModernPlaylistFormatWriter)
ZOLV_CLASS_IMPL(TZOLVModernPlaylistFormatReader)

namespace {

// Indexed by the numeric value of TZOLVPlaylistMetaTag, so the keys must stay in the order of that
// enum.
constexpr std::array<UnicodeStringView, PlaylistMetaTagCount> MetaKeys = {
    u"#Name",        u"#Cursor",      u"#ReadOnly",    u"#Summary", u"#Flags", u"#Preimage",
    u"#FormatGroup", u"#FormatLine1", u"#FormatLine2", u"#SortBy",  u"#ID",
};
constexpr UnicodeStringView TrackKey = u"#Track";
constexpr UnicodeStringView GroupKey = u"#Group";
constexpr Integer TrackFieldCount = 15;

// A text field may hold neither the separator nor a line end.
UnicodeString Field(const UnicodeString& text) {
    UnicodeString r = text;
    // Each bad character is replaced one for one, so "A|B" becomes "A_B" and the fields after it
    // keep their places.
    for (WideChar& c : r)
        if (c == u'|' || c == u'\r' || c == u'\n') c = u'_';
    return r;
}

Int64 Number(UnicodeStringView text, Int64 def) {
    return text.empty() ? def : StrToInt64Def(text, def);
}

Cardinal Unsigned32(UnicodeStringView text) {
    // Clamped in 64 bits before the cast, so that nothing wraps: "-5" gives 0 and "5000000000"
    // gives 4294967295.
    return Cardinal(std::clamp<Int64>(Number(text, 0), 0, std::numeric_limits<Cardinal>::max()));
}

} // namespace

UnicodeStringView PlaylistMetaTagKey(TZOLVPlaylistMetaTag tag) {
    return Integer(tag) < PlaylistMetaTagCount ? MetaKeys[std::size_t(tag)] : UnicodeStringView();
}

// --- Writer -------------------------------------------------------------------------------

void TZOLVModernPlaylistFormatWriter::WriteMeta(TZOLVPlaylistMetaTag tag, const UnicodeString& text) {
    const UnicodeStringView key = PlaylistMetaTagKey(tag);
    if (key.empty()) return;
    // A line end inside would split the value and let its rest read as a line of its own.
    WriteLine(UnicodeString(key) + u":" + zolvpls::OneLine(text));
}

void TZOLVModernPlaylistFormatWriter::WriteGroup(const UnicodeString& title, bool expanded) {
    // A "|" in the title needs no replacing, since ReadGroup cuts at the last one: "Rock|Live"
    // expanded becomes "#Group:Rock|Live|1".
    WriteLine(UnicodeString(GroupKey) + u":" + zolvpls::OneLine(title) + u"|" + (expanded ? u"1" : u"0"));
}

void TZOLVModernPlaylistFormatWriter::WriteItem(TNUQCustomFileInfo* record, Integer index) {
    auto* entry = dynamic_cast<TZOLVPlaylistCustomItem*>(record);
    const bool on = !entry || entry->GetFlag(pifSwitchedOn);
    const TNUQStreamInfo& si = record->StreamInfo();
    UnicodeString line;
    line.reserve(256);
    line += TrackKey;
    line += u':';
    line += on ? u"1" : u"0";
    auto add = [&line](const UnicodeString& value) {
        line += u'|';
        line += value;
    };
    // From here the order is the file format: ReadTrack finds these values by position as fields 1
    // to 14.
    add(Field(GetFileName(record->GetFileName())));
    add(Field(record->GetArtist()));
    add(Field(record->GetAlbum()));
    add(Field(record->GetGenre()));
    add(Field(record->GetTitle()));
    add(UIntToStr(si.Duration));
    add(IntToStr(record->GetFileSize()));
    add(Field(record->GetTrackNumber()));
    add(Field(record->GetDate()));
    add(UIntToStr(si.SampleRate));
    add(UIntToStr(si.Bitrate));
    add(IntToStr(si.Channels));
    add(Field(record->GetDiskNumber()));
    add(IntToStr(index));
    WriteLine(line);
}

// --- Reader -------------------------------------------------------------------------------

void TZOLVModernPlaylistFormatReader::ReadData(TStream* stream) {
    const UnicodeString text = LoadText(stream, Content ? 0 : MetaHeadBytes);
    ReadText(text.data(), Integer(text.size()));
}

void TZOLVModernPlaylistFormatReader::ReadText(const WideChar* text, Integer length) {
    entryCount_ = 0;
    const WideChar* p = text;
    const WideChar* end = text + std::max(length, 0);
    while (p < end) {
        const WideChar* lineEnd = p;
        while (lineEnd < end && *lineEnd != u'\r' && *lineEnd != u'\n')
            ++lineEnd;
        // Only the first colon separates, so a value may hold more of them: "#Name:Mix: 2" gives
        // "#Name" and "Mix: 2".
        const WideChar* colon = std::find(p, lineEnd, u':');
        if (colon != lineEnd && colon != p) {
            const UnicodeStringView key(p, std::size_t(colon - p));
            const WideChar* value = colon + 1;
            const Integer valueLength = Integer(lineEnd - value);
            try {
                if (zolvpls::SameAscii(key, TrackKey)) {
                    if (Content) ReadTrack(value, valueLength);
                } else if (zolvpls::SameAscii(key, GroupKey)) {
                    if (Content) ReadGroup(value, valueLength);
                } else if (Meta) {
                    ReadMeta(p, Integer(colon - p), value, valueLength);
                }
            } catch (const std::exception&) {
                // A damaged line is dropped; the rest of the file still loads.
            }
        }
        // CR LF is taken as one line end, and a lone CR or LF also works. Blank lines hold no
        // colon and are passed over.
        p = lineEnd;
        if (p < end && *p == u'\r') ++p;
        if (p < end && *p == u'\n') ++p;
    }
}

void TZOLVModernPlaylistFormatReader::ReadGroup(const WideChar* value, Integer length) {
    const UnicodeStringView v(value, std::size_t(length));
    const std::size_t bar = v.rfind(u'|');
    if (!Receiver) return;
    if (bar == UnicodeStringView::npos) {
        Receiver->PlaylistReceiveGroup(UnicodeString(v), false);
        return;
    }
    const Int64 expanded = Number(v.substr(bar + 1), 0);
    Receiver->PlaylistReceiveGroup(UnicodeString(v.substr(0, bar)), expanded != 0);
}

void TZOLVModernPlaylistFormatReader::ReadMeta(const WideChar* key, Integer keyLength, const WideChar* value,
                                               Integer length) {
    const UnicodeStringView k(key, std::size_t(keyLength));
    Integer found = -1;
    // The last tag found is tried before the table is searched, which spares the search for a run
    // of lines with one key. A stale value does no harm because the key is compared again.
    if (lastMeta_ >= 0 && zolvpls::SameAscii(k, MetaKeys[std::size_t(lastMeta_)])) found = lastMeta_;
    for (Integer i = 0; found < 0 && i < PlaylistMetaTagCount; ++i)
        if (zolvpls::SameAscii(k, MetaKeys[std::size_t(i)])) found = i;
    if (found < 0) return;
    lastMeta_ = found;
    PutMeta(TZOLVPlaylistMetaTag(found), UnicodeString(value, std::size_t(length)));
}

void TZOLVModernPlaylistFormatReader::ReadTrack(const WideChar* value, Integer length) {
    // Fields missing at the end of a short line stay empty and later take their defaults; text
    // after a fifteenth field's bar is ignored.
    std::array<UnicodeStringView, TrackFieldCount> f{};
    const WideChar* p = value;
    const WideChar* end = value + length;
    for (Integer i = 0; i < TrackFieldCount; ++i) {
        const WideChar* bar = std::find(p, end, u'|');
        f[std::size_t(i)] = UnicodeStringView(p, std::size_t(bar - p));
        if (bar == end) break;
        p = bar + 1;
    }
    // Only a plain "0" switches off; an empty switch field means on.
    const bool on = f[0] != u"0";
    const UnicodeString fileName = ExpandFileName(UnicodeString(f[1]));
    if (!Tags) {
        PutItem(fileName, nullptr, -1);
        return;
    }
    auto entry = std::make_unique<TZOLVPlaylistCustomItem>();
    {
        // The scope closes before the entry moves into the keeper, so the update ends while entry
        // still owns the object.
        const rtl::UpdateScope update(*entry);
        entry->SetFlag(pifSwitchedOn, on);
        entry->SetFileName(fileName);
        entry->SetArtist(UnicodeString(f[2]));
        entry->SetAlbum(UnicodeString(f[3]));
        entry->SetGenre(UnicodeString(f[4]));
        entry->SetTitle(UnicodeString(f[5]));
        TNUQStreamInfo& si = entry->StreamInfo();
        si.Duration = Unsigned32(f[6]);
        entry->SetFileSize(std::max<Int64>(0, Number(f[7], 0)));
        entry->SetTrackNumber(UnicodeString(f[8]));
        entry->SetDate(UnicodeString(f[9]));
        si.SampleRate = Unsigned32(f[10]);
        si.Bitrate = Unsigned32(f[11]);
        si.Channels = Integer(std::clamp<Int64>(Number(f[12], 0), 0, std::numeric_limits<Integer>::max()));
        si.StreamSize = entry->GetFileSize();
        entry->SetDiskNumber(UnicodeString(f[13]));
    }
    // A missing index falls back to the number of tagged entries read so far: the third such line
    // without one gets 2. Negative values stop at -1.
    const Integer index =
        Integer(std::clamp<Int64>(Number(f[14], entryCount_), -1, std::numeric_limits<Integer>::max()));
    ComPtr<INUQFileInfo> keeper(new TNUQFileInfoKeeper(std::move(entry)));
    PutItem(fileName, keeper.Get(), index);
    ++entryCount_;
}

void RegisterModernPlaylistFormat(TZOLVPlaylistFormatsManager* manager) {
    // The list ends in a semicolon because the manager joins the lists of its formats without
    // adding one.
    manager->Register(u"*.zolvpl;", u"ZOLV3 Playlist",
                      &PlaylistReaderClassOf<TZOLVModernPlaylistFormatReader>,
                      &PlaylistWriterClassOf<TZOLVModernPlaylistFormatWriter>);
}
