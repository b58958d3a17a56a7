/*
 * Reads Windows Media metafiles into playlist entries and a playlist name. The stream is first
 * probed for the ASX marker and for a declared encoding, then loaded as XML either directly or
 * through the common text detection. The resulting tree is walked recursively from its root,
 * handing over names as they are met. No writer is registered, so these formats can be loaded but
 * not saved.
 */
#include "shared/playlists/ZOLV.Playlists.FileFormats.WMP.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.XML.h"

#include <algorithm>
#include <string>

ZOLV_CLASS_IMPL(TZOLVWMPPlaylistReader)

namespace {

// Leaves the stream where it was, since the loaders read on from that position. The marker test
// also keeps .asf files that are binary media from being parsed as XML.
bool HasAsxMarker(TStream* stream) {
    const Int64 position = stream->Position();
    char head[64] = {};
    // A negative result counts as nothing read; cast to size_t it would become a huge length.
    const Int64 got = std::max<Int64>(0, stream->Read(head, sizeof(head)));
    stream->SetPosition(position);
    std::string text(head, std::size_t(got));
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return text.find("<ASX") != std::string::npos;
}

// Whether the file opens with an XML declaration that names its encoding.
bool DeclaresEncoding(TStream* stream) {
    const Int64 position = stream->Position();
    char head[256] = {};
    const Int64 got = std::max<Int64>(0, stream->Read(head, sizeof(head)));
    stream->SetPosition(position);
    const std::string text(head, std::size_t(got));
    const std::size_t declaration = text.find("<?xml");
    if (declaration == std::string::npos) return false;
    // The search stops at the end of the declaration, so the word "encoding" later in the text
    // does not count. If "?>" lies beyond the 256 bytes, all that was read after "<?xml" is
    // searched.
    const std::size_t end = text.find("?>", declaration);
    return text.substr(declaration, end == std::string::npos ? std::string::npos : end - declaration)
               .find("encoding") != std::string::npos;
}

} // namespace

void TZOLVWMPPlaylistReader::ReadData(TStream* stream) {
    if (!HasAsxMarker(stream)) return;
    TVUXXMLDocument document;
    try {
        if (DeclaresEncoding(stream)) {
            document.LoadFromStream(stream);
        } else {
            // Without a declared encoding, 8-bit text is read as the other lists are (its code
            // page detected, the names tried in the other candidates): the document gets UTF-8.
            const UnicodeString text = LoadText(stream, 0);
            document.LoadFromString(rtl::Utf16ToUtf8(text));
        }
    } catch (const Exception&) {
        return; // a malformed file loads as an empty list
    }
    if (TVUXXMLNode* root = document.GetNode(0)) ReadNode(root);
}

void TZOLVWMPPlaylistReader::ReadNode(TVUXXMLNode* node) {
    for (Integer i = 0; i < node->GetCount(); ++i) {
        TVUXXMLNode* child = node->GetNode(i);
        if (TVUXXMLHelper::SameName(child->NodeName, "Entry")) {
            // Entries are skipped when content is not wanted, but the walk goes on, as a title may
            // still follow.
            if (!Content) continue;
            for (Integer j = 0; j < child->GetCount(); ++j) {
                TVUXXMLNode* ref = child->GetNode(j);
                UnicodeString href;
                if (TVUXXMLHelper::SameName(ref->NodeName, "Ref") &&
                    ref->Attributes()->GetValue("href", href))
                    PutItem(ExpandFileName(WideTrim(href)), nullptr, -1);
            }
        } else if (TVUXXMLHelper::SameName(child->NodeName, "Title")) {
            if (Meta) PutMeta(pmtName, WideTrim(child->NodeValue()));
        } else {
            // Other elements are descended into, so entries nested in a grouping element are found
            // too. Entries are not, which keeps their own titles from naming the playlist.
            ReadNode(child);
        }
    }
}

void RegisterWMPPlaylistFormat(TZOLVPlaylistFormatsManager* manager) {
    manager->Register(u"*.wax;*.asx;*.asf;", u"Windows Media Playlists",
                      &PlaylistReaderClassOf<TZOLVWMPPlaylistReader>, nullptr);
}
