/*
 * Turns M3U text into playlist entries and writes entries back as M3U or M3U8. The reader walks
 * the text line by line and keeps the latest info line in local state until a name line uses it
 * up. The writers put out a header, then an info line and a name line per entry, the order the
 * reader relies on. Both file types share one reader and differ in the writer class registered for
 * them.
 */
#include "shared/playlists/ZOLV.Playlists.FileFormats.M3U.h"

#include "platform/rtl/NumberConv.h"
#include "shared/playlists/ZOLV.Playlists.Paths.h"
#include "shared/playlists/ZOLV.Playlists.Types.h"

#include <algorithm>
#include <cmath>

ZOLV_CLASS_IMPL(TZOLVM3UPlaylistReader)
ZOLV_CLASS_IMPL(TZOLVM3UPlaylistWriter)
ZOLV_CLASS_IMPL(TZOLVM3U8PlaylistWriter)

namespace {

// An empty line counts as blank too, since all_of holds on an empty range; the reader needs that
// before it looks at line[0].
bool IsBlank(UnicodeStringView line) {
    return std::all_of(line.begin(), line.end(), [](WideChar c) { return c == u' ' || c == u'\t'; });
}

UnicodeStringView TrimRight(UnicodeStringView s) {
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t'))
        s.remove_suffix(1);
    return s;
}

// Seconds of an info line; whole or with a fraction, 0 when not a number or negative.
// Longer claims are cut here, so the duration in milliseconds still fits.
constexpr Int64 kMaxInfoSeconds = 4000000;

// "-1" is clamped to 0. "215.7" fails as a whole number, goes through the float branch and is cut
// to 215; the invariant format keeps this independent of the system locale.
Int64 InfoSeconds(UnicodeStringView text) {
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    text = TrimRight(text);
    Int64 whole;
    if (TryStrToInt64(text, whole)) return std::clamp<Int64>(whole, 0, kMaxInfoSeconds);
    double real;
    if (TryStrToFloat(text, real, TFormatSettings::Invariant()) && std::isfinite(real) && real > 0)
        return Int64(std::min(real, double(kMaxInfoSeconds)));
    return 0;
}

} // namespace

void TZOLVM3UPlaylistReader::ReadText(const WideChar* text, Integer length) {
    if (!Content) return;
    bool haveInfo = false;
    Int64 seconds = 0;
    UnicodeString title;
    const WideChar* p = text;
    const WideChar* end = text + std::max(length, 0);
    while (p < end) {
        // CR and LF each end a line, so a CRLF pair yields an extra empty line, which the blank
        // test drops.
        const WideChar* lineEnd = std::find_if(p, end, [](WideChar c) { return c == u'\r' || c == u'\n'; });
        const UnicodeStringView line(p, std::size_t(lineEnd - p));
        p = lineEnd < end ? lineEnd + 1 : end;
        if (IsBlank(line)) continue;
        if (line[0] == u'#') {
            const std::size_t colon = line.find(u':');
            if (colon != UnicodeStringView::npos && zolvpls::SameAscii(line.substr(0, colon), u"#EXTINF")) {
                const UnicodeStringView rest = line.substr(colon + 1);
                const std::size_t comma = rest.find(u',');
                // An info line without a comma cancels an earlier one still waiting for its name.
                // The split is at the first comma, so a title may hold further commas.
                haveInfo = comma != UnicodeStringView::npos;
                if (haveInfo) {
                    seconds = InfoSeconds(rest.substr(0, comma));
                    title = UnicodeString(rest.substr(comma + 1));
                }
            }
            // "#EXTM3U" and every other comment line carry no entry.
            continue;
        }
        const UnicodeString name = ExpandFileName(UnicodeString(line));
        if (haveInfo && Tags) {
            auto record = std::make_unique<TZOLVPlaylistCustomItem>();
            record->SetFileName(name);
            record->SetTitle(title);
            record->StreamInfo().Duration = Cardinal(std::min<Int64>(seconds * 1000, 0xFFFFFFFFll));
            ComPtr<INUQFileInfo> keeper(new TNUQFileInfoKeeper(std::move(record)));
            PutItem(name, keeper.Get(), -1);
        } else {
            PutItem(name, nullptr, -1);
        }
        // An info line serves one name; without this reset the next bare name would inherit its
        // title and duration.
        haveInfo = false;
    }
}

void TZOLVM3UPlaylistWriter::Create(const UnicodeString& fileName, bool absolutePaths) {
    TZOLVCustomPlaylistFormatWriter::Create(fileName, absolutePaths);
    WriteLine(u"#EXTM3U");
}

void TZOLVM3UPlaylistWriter::WriteItem(TNUQCustomFileInfo* record, Integer index) {
    const Cardinal duration = record->StreamInfo().Duration;
    // A duration of 0 is written as -1, which the reader turns back into 0. Others round down to
    // seconds: 215700 ms gives 215.
    const UnicodeString seconds = duration == 0 ? UnicodeString(u"-1") : UIntToStr(duration / 1000);
    // The title must stay on one line, as the reader would take text after a break for a file
    // name.
    WriteLine(u"#EXTINF:" + seconds + u"," + zolvpls::OneLine(TNUQFileInfoUtils::GetFileTitle(record)));
    WriteLine(zolvpls::LineSafeName(record->GetFileName(), GetFileName(record->GetFileName())));
}

void RegisterM3UPlaylistFormats(TZOLVPlaylistFormatsManager* manager) {
    manager->Register(u"*.m3u;", u"M3U Playlist", &PlaylistReaderClassOf<TZOLVM3UPlaylistReader>,
                      &PlaylistWriterClassOf<TZOLVM3UPlaylistWriter>);
    manager->Register(u"*.m3u8;", u"M3U8 Playlist", &PlaylistReaderClassOf<TZOLVM3UPlaylistReader>,
                      &PlaylistWriterClassOf<TZOLVM3U8PlaylistWriter>);
}
