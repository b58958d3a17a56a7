#pragma once
// XSPF playlists, read only: XML element "playlist" with an optional "xml:base", a "title" and
// a "trackList" of tracks with "location", "title", "creator", "album", "duration" (ms),
// "trackNum", "genre", "date" and "meta" elements (named by their "rel"). A location is
// resolved against xml:base and then against the playlist's folder; "file:" URIs become paths.
// A location that names a cue sheet with a track number addresses that track of the sheet.
//
// Threading: one reader per load.

#include "shared/playlists/ZOLV.Playlists.IO.h"

class TZOLVPlaylistFormatsManager;
class TVUXXMLDocument;

class TZOLVXSPFPlaylistReader : public TZOLVCustomPlaylistFormatReader {
    ZOLV_CLASS(TZOLVXSPFPlaylistReader, TZOLVCustomPlaylistFormatReader)
public:
    TZOLVXSPFPlaylistReader();
    ~TZOLVXSPFPlaylistReader() override;

    UnicodeString ExpandFileName(const UnicodeString& name) override;
    void ReadData(TStream* stream) override;
    void ReadText(const WideChar* text, Integer length) override {}

private:
    std::unique_ptr<TVUXXMLDocument> document_;
    UnicodeString base_;
};

void RegisterXSPFPlaylistFormat(TZOLVPlaylistFormatsManager* manager);
