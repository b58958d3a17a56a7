#pragma once
// M3U and M3U8 playlists: one entry per line, "#EXTM3U" first, an entry optionally preceded by
// "#EXTINF:<seconds>,<title>". Other lines that begin with "#" are comments. Read as UTF-8 when
// the bytes are UTF-8, else in the ANSI code page (a byte order mark decides first); M3U is
// written in the ANSI code page, M3U8 in UTF-8 with byte order mark.
//
// Threading: one reader or writer per load or save.

#include "shared/playlists/ZOLV.Playlists.IO.h"

class TZOLVPlaylistFormatsManager;

class TZOLVM3UPlaylistReader : public TZOLVCustomPlaylistFormatReader {
    ZOLV_CLASS(TZOLVM3UPlaylistReader, TZOLVCustomPlaylistFormatReader)
public:
    TStringEncoding GetDefaultEncoding() override { return stUTF8; }
    void ReadText(const WideChar* text, Integer length) override;
};

class TZOLVM3UPlaylistWriter : public TZOLVCustomPlaylistFormatWriter {
    ZOLV_CLASS(TZOLVM3UPlaylistWriter, TZOLVCustomPlaylistFormatWriter)
public:
    void Create(const UnicodeString& fileName, bool absolutePaths) override;
    void WriteItem(TNUQCustomFileInfo* record, Integer index) override;
};

class TZOLVM3U8PlaylistWriter : public TZOLVM3UPlaylistWriter {
    ZOLV_CLASS(TZOLVM3U8PlaylistWriter, TZOLVM3UPlaylistWriter)
public:
    TStringEncoding GetEncoding() override { return stUTF8; }
};

// "*.m3u;" and "*.m3u8;".
void RegisterM3UPlaylistFormats(TZOLVPlaylistFormatsManager* manager);
