// Fuzzes the playlist readers with hostile files (playlists come from anywhere). The first byte
// picks the reader and the load settings; the rest is the file. Readers must neither fail nor
// grow without bound: anything else (an exception, a crash, a hang, a sanitizer report) is a
// finding.

#include "shared/playlists/ZOLV.Playlists.IO.h"

#include <cstdint>

namespace {

class CountingReceiver : public TNoRefCountObject, public IZOLVPlaylistReceiver {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistReceiver)
public:
    std::size_t count = 0;
    void PlaylistReceiveGroup(const UnicodeString& title, bool) override { count += title.size() > 0; }
    void PlaylistReceiveItem(const UnicodeString& fileName, Integer, INUQFileInfo* info) override {
        ++count;
        if (info) (void)info->GetData()->GetTitle();
    }
    void PlaylistReceiveMeta(TZOLVPlaylistMetaTag, const UnicodeString&) override { ++count; }
};

const char16_t* const Names[] = {u"/fuzz/list.pls", u"/fuzz/list.m3u",  u"/fuzz/list.m3u8",
                                 u"/fuzz/list.asx", u"/fuzz/list.xspf", u"/fuzz/list.zolvpl"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const unsigned pick = data[0] % 6;
    std::unique_ptr<TZOLVCustomPlaylistFormatReader> reader;
    if (!PlaylistFormatManager()->CreateReader(Names[pick], reader)) return 0;
    CountingReceiver receiver;
    TZOLVPlaylistReaderSettings settings;
    if (data[0] & 0x10) settings.Include(prsTags);
    if (data[0] & 0x20) settings.Include(prsMeta);
    if (!(data[0] & 0x40)) settings.Include(prsContent);
    reader->Setup(Names[pick], &receiver, settings);
    TMemoryStream stream;
    stream.WriteBuffer(data + 1, Int64(size - 1));
    stream.SetPosition(0);
    reader->ReadData(&stream);
    reader->Receiver = nullptr;
    return 0;
}
