// Fuzzes the cue sheet parser with hostile sheets (they come with downloads and inside tags),
// then writes the tracks it found back and parses that again: the second parse must find the
// same number of tracks. Anything else (an exception, a crash, a hang, a sanitizer report) is a
// finding.

#include "shared/playlists/ZOLV.FileFormats.CUE.h"

#include "platform/rtl/UnicodeConv.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const UnicodeString text = rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    TZOLVCueSheet sheet;
    sheet.SourceFileName = u"/fuzz/sheet.cue";
    sheet.Parse(text);

    TZOLVCueSheetMaker maker;
    TZOLVCueSheetItem* first = sheet.GetItem(0);
    maker.AddAlbumInfo(first ? first->GetAlbum() : UnicodeString(),
                       first ? first->GetAlbumArtist() : UnicodeString(), u"", u"", u"", 0, 0);
    for (Integer i = 0; i < sheet.GetCount(); ++i) {
        TZOLVCueSheetItem* item = sheet.GetItem(i);
        maker.AddTrack(item, u"/fuzz/audio.flac", std::max(0.0, item->StartTime), item->PregapTime);
    }
    TZOLVCueSheet again;
    again.SourceFileName = u"/fuzz/sheet.cue";
    again.Parse(maker.GetText());
    if (again.GetCount() != sheet.GetCount()) std::abort();
    return 0;
}
