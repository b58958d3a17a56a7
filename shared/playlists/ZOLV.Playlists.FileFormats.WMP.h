#pragma once
// Windows Media playlists (ASX, WAX, ASF metafiles), read only: XML whose root is ASX;
// every "Ref" of an "Entry" names an entry by its "href", a "Title" outside entries names the
// playlist. Element and attribute names compare ignoring case, as these files are written in
// any case.
//
// Threading: one reader per load.

#include "shared/playlists/ZOLV.Playlists.IO.h"

class TZOLVPlaylistFormatsManager;
class TVUXXMLNode;

class TZOLVWMPPlaylistReader : public TZOLVCustomPlaylistFormatReader {
    ZOLV_CLASS(TZOLVWMPPlaylistReader, TZOLVCustomPlaylistFormatReader)
public:
    // Reads nothing unless the first 64 bytes hold "<ASX" in any case.
    void ReadData(TStream* stream) override;
    void ReadText(const WideChar* text, Integer length) override {}

private:
    void ReadNode(TVUXXMLNode* node);
};

void RegisterWMPPlaylistFormat(TZOLVPlaylistFormatsManager* manager);
