#pragma once
// PLS playlists: an INI text with the section "playlist" holding NumberOfEntries, File<i>,
// Title<i> and Length<i> (seconds) for i = 1..N, and Version. Read in the encoding the INI reader
// finds (a byte order mark, else the ANSI code page); written in the ANSI code page.
//
// Threading: one reader or writer per load or save.

#include "shared/playlists/ZOLV.Playlists.IO.h"

class TZOLVPlaylistFormatsManager;
class TVUXIniFile;

class TZOLVPLSPlaylistReader : public TZOLVCustomPlaylistFormatReader {
    ZOLV_CLASS(TZOLVPLSPlaylistReader, TZOLVCustomPlaylistFormatReader)
public:
    TZOLVPLSPlaylistReader();
    ~TZOLVPLSPlaylistReader() override;

    void ReadData(TStream* stream) override;
    void ReadText(const WideChar* text, Integer length) override {}

private:
    std::unique_ptr<TVUXIniFile> ini_;
};

class TZOLVPLSPlaylistWriter : public TZOLVCustomPlaylistFormatWriter {
    ZOLV_CLASS(TZOLVPLSPlaylistWriter, TZOLVCustomPlaylistFormatWriter)
public:
    void Create(const UnicodeString& fileName, bool absolutePaths) override;
    void WriteItem(TNUQCustomFileInfo* record, Integer index) override;

protected:
    void WriteFooter() override;

private:
    Integer count_ = 0;
};

void RegisterPLSPlaylistFormat(TZOLVPlaylistFormatsManager* manager);
