#pragma once
// The system's own playlist file ("*.zolvpl"): UTF-16 LE with byte order mark, CR LF lines of
// "key:value". Meta lines ("#Name:", "#ID:" ...) come first, then for each entry a "#Group:"
// line whenever the group changes and a "#Track:" line of 15 fields separated by "|": switch,
// file name, artist, album, genre, title, duration (ms), file size, track number, date, sample
// rate, bitrate, channels, disk number, playback-order index. "|", CR and LF inside text fields
// are written as "_". A playlist opens from it without reading any audio file.
//
// Threading: one reader or writer per load or save.

#include "shared/playlists/ZOLV.Playlists.IO.h"

class TZOLVPlaylistFormatsManager;

// The key of a meta tag ("#Name").
UnicodeStringView PlaylistMetaTagKey(TZOLVPlaylistMetaTag tag);

class TZOLVModernPlaylistFormatWriter : public TZOLVCustomPlaylistFormatWriter {
    ZOLV_CLASS(TZOLVModernPlaylistFormatWriter, TZOLVCustomPlaylistFormatWriter)
public:
    TStringEncoding GetEncoding() override { return stUnicode; }
    void WriteMeta(TZOLVPlaylistMetaTag tag, const UnicodeString& text) override;
    void WriteGroup(const UnicodeString& title, bool expanded) override;
    void WriteItem(TNUQCustomFileInfo* record, Integer index) override;
    using TZOLVCustomPlaylistFormatWriter::WriteMeta;
};

class TZOLVModernPlaylistFormatReader : public TZOLVCustomPlaylistFormatReader {
    ZOLV_CLASS(TZOLVModernPlaylistFormatReader, TZOLVCustomPlaylistFormatReader)
public:
    bool GetCanContainsMeta() override { return true; }
    // Metadata alone reads the first 4096 bytes only: the writer puts it first.
    void ReadData(TStream* stream) override;
    void ReadText(const WideChar* text, Integer length) override;

    static constexpr Int64 MetaHeadBytes = 4096;

private:
    void ReadTrack(const WideChar* value, Integer length);
    void ReadGroup(const WideChar* value, Integer length);
    void ReadMeta(const WideChar* key, Integer keyLength, const WideChar* value, Integer length);

    Integer entryCount_ = 0;
    Integer lastMeta_ = -1;
};

void RegisterModernPlaylistFormat(TZOLVPlaylistFormatsManager* manager);
