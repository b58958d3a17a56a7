/*
 * Reads XSPF playlists: the XML is loaded whole, then the playlist's base and title are taken,
 * then its tracks in document order. The base must be stored before the first track, because
 * ExpandFileName resolves relative locations against it. Each track's fields are gathered into a
 * record first, and the entry is put out once the track has been read to its end. No writer is
 * registered.
 */
#include "shared/playlists/ZOLV.Playlists.FileFormats.XSPF.h"

#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.XML.h"
#include "shared/playlists/ZOLV.Playlists.Paths.h"
#include "shared/playlists/ZOLV.Playlists.Types.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVXSPFPlaylistReader)

namespace {

// Looks at direct children, returns the first match and compares the case exactly; null when there
// is none.
TVUXXMLNode* Child(TVUXXMLNode* node, std::string_view name) {
    for (Integer i = 0; i < node->GetCount(); ++i)
        if (node->GetNode(i)->NodeName == name) return node->GetNode(i);
    return nullptr;
}

} // namespace

TZOLVXSPFPlaylistReader::TZOLVXSPFPlaylistReader() : document_(std::make_unique<TVUXXMLDocument>()) {}

TZOLVXSPFPlaylistReader::~TZOLVXSPFPlaylistReader() = default;

UnicodeString TZOLVXSPFPlaylistReader::ExpandFileName(const UnicodeString& name) {
    // Locations are URIs: a relative reference is taken against xml:base, its escapes decoded,
    // and what is still relative belongs to the playlist's folder.
    UnicodeString location = WideTrim(name);
    if (location.empty()) return {}; // never xml:base or the list's folder alone
    if (zolvpls::IsRelativeName(location)) {
        UnicodeString path;
        // A base that is a URI keeps the escapes, so the joined name is still a URI. With a plain
        // or empty base the result is a path, so they are decoded here: "D:/Music/" and
        // "a%20b.mp3" give "D:/Music/a b.mp3".
        const bool baseIsUri = IsUrlFileName(base_) || zolvpls::FileUriToPath(base_, path);
        location = baseIsUri ? base_ + location : base_ + zolvpls::PercentDecode(location);
    }
    return zolvpls::ResolveListEntry(FileName, location);
}

void TZOLVXSPFPlaylistReader::ReadData(TStream* stream) {
    try {
        document_->LoadFromStream(stream);
    } catch (const Exception&) {
        return; // a malformed file loads as an empty list
    }
    TVUXXMLNode* playlist = Child(document_.get(), "playlist");
    if (!playlist) return;
    base_ = WideTrim(playlist->Attributes()->GetValue("xml:base"));
    if (Meta)
        if (TVUXXMLNode* title = Child(playlist, "title")) PutMeta(pmtName, WideTrim(title->NodeValue()));
    TVUXXMLNode* list = Child(playlist, "trackList");
    if (!list || !Content) return;

    // Takes the field values when tags are not wanted, so the loop below needs no second path; it
    // is never handed out.
    TZOLVPlaylistCustomItem shared;
    for (Integer i = 0; i < list->GetCount(); ++i) {
        TVUXXMLNode* track = list->GetNode(i);
        if (track->NodeName != "track") continue;
        auto own = Tags ? std::make_unique<TZOLVPlaylistCustomItem>() : nullptr;
        TZOLVPlaylistCustomItem* record = own ? own.get() : &shared;
        // The shared record still holds the previous track's values.
        record->Clear();
        UnicodeString location;
        bool haveLocation = false;
        Integer trackNumber = 0;
        for (Integer j = 0; j < track->GetCount(); ++j) {
            TVUXXMLNode* field = track->GetNode(j);
            // A meta element is treated as the field its "rel" names, so a meta with rel "genre"
            // sets the genre just as a "genre" element does.
            RawByteString name = field->NodeName;
            if (TVUXXMLHelper::SameName(name, "meta"))
                name = EncodeUTF8(field->Attributes()->GetValue("rel"));
            const UnicodeString value = WideTrim(field->NodeValue());
            if (name == "location") {
                // Further locations are alternatives of the first.
                if (!haveLocation) location = ExpandFileName(value);
                haveLocation = true;
            } else if (name == "title") {
                record->SetTitle(value);
            } else if (name == "creator") {
                record->SetArtist(value);
            } else if (name == "album") {
                record->SetAlbum(value);
            } else if (name == "genre") {
                record->SetGenre(value);
            } else if (name == "date") {
                record->SetDate(value);
            } else if (name == "duration") {
                // Already in milliseconds, unlike the seconds of M3U and PLS. Text that is no
                // number gives 0, and larger values stop at the Cardinal limit.
                record->StreamInfo().Duration =
                    Cardinal(std::clamp<Int64>(StrToInt64Def(value, 0), 0, 0xFFFFFFFFll));
            } else if (name == "trackNum") {
                record->SetTrackNumber(value);
                trackNumber = StrToIntDef(value, 0);
            }
        }
        if (!haveLocation || location.empty()) continue;
        // Done after the loop, since the track number may come after the location. Tracks of a cue
        // sheet are addressed from zero: trackNum 3 appends ":2".
        if (trackNumber > 0 && WideIsOurFile(u"*.cue;", location))
            location += u":" + IntToStr(trackNumber - 1);
        // Set after the suffix is added, so the record and the entry carry the same name.
        record->SetFileName(location);
        if (own) {
            // The keeper takes over the record here, so "record" must not be used after this line.
            ComPtr<INUQFileInfo> keeper(new TNUQFileInfoKeeper(std::move(own)));
            PutItem(location, keeper.Get(), -1);
        } else {
            PutItem(location, nullptr, -1);
        }
    }
}

void RegisterXSPFPlaylistFormat(TZOLVPlaylistFormatsManager* manager) {
    manager->Register(u"*.xspf;", u"XSPF Playlist", &PlaylistReaderClassOf<TZOLVXSPFPlaylistReader>, nullptr);
}
