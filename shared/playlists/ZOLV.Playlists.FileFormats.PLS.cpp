#include "shared/playlists/ZOLV.Playlists.FileFormats.PLS.h"

#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/playlists/ZOLV.Playlists.Paths.h"
#include "shared/playlists/ZOLV.Playlists.Types.h"

#include <algorithm>
#include <map>

ZOLV_CLASS_IMPL(TZOLVPLSPlaylistReader)
ZOLV_CLASS_IMPL(TZOLVPLSPlaylistWriter)

namespace {

constexpr UnicodeStringView Section = u"playlist";

struct Entry {
    UnicodeString file, title, length;
    bool hasFile = false, hasTitle = false, hasLength = false;
};

// "File12" gives 12 when the key is prefix + digits (prefix compared ignoring case).
bool KeyIndex(const UnicodeString& key, UnicodeStringView prefix, Integer& index) {
    if (key.size() <= prefix.size() || key.size() > prefix.size() + 9) return false;
    if (!zolvpls::StartsWithAscii(key, prefix)) return false;
    Integer n = 0;
    for (std::size_t i = prefix.size(); i < key.size(); ++i) {
        if (key[i] < u'0' || key[i] > u'9') return false;
        n = n * 10 + (key[i] - u'0');
    }
    index = n;
    return n > 0;
}

} // namespace

TZOLVPLSPlaylistReader::TZOLVPLSPlaylistReader() : ini_(std::make_unique<TVUXIniFile>()) {}

TZOLVPLSPlaylistReader::~TZOLVPLSPlaylistReader() = default;

void TZOLVPLSPlaylistReader::ReadData(TStream* stream) {
    if (!Content) return;
    // Read as the other lists are: 8-bit text in its detected code page, the names tried in the
    // other candidates.
    ini_->LoadFromString(LoadText(stream, 0));
    TVUXIniFileSection* section = nullptr;
    if (ini_->FindSection(UnicodeString(Section), section) < 0) return;

    // One pass over the section, the first of repeated keys winning as in the INI reader.
    std::map<Integer, Entry> entries;
    for (Integer i = 0; i < section->Count(); ++i) {
        const UnicodeString key = section->KeyOf(i);
        Integer index = 0;
        UnicodeString* target = nullptr;
        bool* seen = nullptr;
        Entry* e = nullptr;
        if (KeyIndex(key, u"File", index)) {
            e = &entries[index];
            target = &e->file, seen = &e->hasFile;
        } else if (KeyIndex(key, u"Title", index)) {
            e = &entries[index];
            target = &e->title, seen = &e->hasTitle;
        } else if (KeyIndex(key, u"Length", index)) {
            e = &entries[index];
            target = &e->length, seen = &e->hasLength;
        } else {
            continue;
        }
        if (*seen) continue;
        *seen = true;
        *target = section->Line(i).substr(key.size() + 1);
    }
    // Only the entries the file really holds, up to its count: a missing or empty name is no
    // entry (it would stand for the list's own folder), and a huge count costs nothing.
    const Integer count = ini_->ReadInteger(UnicodeString(Section), u"NumberOfEntries", 0);
    for (const auto& [i, e] : entries) {
        if (i > count) break;
        if (WideTrim(e.file).empty()) continue;
        const UnicodeString name = ExpandFileName(e.file);
        if (name.empty()) continue;
        if (!Tags) {
            PutItem(name, nullptr, -1);
            continue;
        }
        auto record = std::make_unique<TZOLVPlaylistCustomItem>();
        record->SetFileName(name);
        record->SetTitle(e.title);
        const Int64 seconds = std::max<Int64>(0, StrToInt64Def(e.length, 0));
        record->StreamInfo().Duration = Cardinal(std::min<Int64>(seconds * 1000, 0xFFFFFFFFll));
        ComPtr<INUQFileInfo> keeper(new TNUQFileInfoKeeper(std::move(record)));
        PutItem(name, keeper.Get(), -1);
    }
}

void TZOLVPLSPlaylistWriter::Create(const UnicodeString& fileName, bool absolutePaths) {
    TZOLVCustomPlaylistFormatWriter::Create(fileName, absolutePaths);
    WriteLine(u"[playlist]");
}

void TZOLVPLSPlaylistWriter::WriteItem(TNUQCustomFileInfo* record, Integer index) {
    const UnicodeString n = IntToStr(++count_);
    WriteLine(u"File" + n + u"=" +
              zolvpls::LineSafeName(record->GetFileName(), GetFileName(record->GetFileName())));
    WriteLine(u"Length" + n + u"=" + UIntToStr(record->StreamInfo().Duration / 1000));
    WriteLine(u"Title" + n + u"=" + zolvpls::OneLine(TNUQFileInfoUtils::GetFileTitle(record)));
}

void TZOLVPLSPlaylistWriter::WriteFooter() {
    WriteLine(u"NumberOfEntries=" + IntToStr(count_));
    WriteLine(u"Version=2");
}

void RegisterPLSPlaylistFormat(TZOLVPlaylistFormatsManager* manager) {
    manager->Register(u"*.pls;", u"Winamp Playlist", &PlaylistReaderClassOf<TZOLVPLSPlaylistReader>,
                      &PlaylistWriterClassOf<TZOLVPLSPlaylistWriter>);
}
