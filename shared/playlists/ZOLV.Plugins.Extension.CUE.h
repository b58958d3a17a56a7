#pragma once
// Cue sheets wherever a file can be used: a "*.cue" file opens like a playlist, and an audio
// file with a sheet (beside it, or kept in its own tags) expands into one virtual track per sheet
// entry. A track is addressed "<container>:<index>" (the container being the sheet file, or the
// audio file for an embedded sheet) and plays a clipped range of its audio file: the player opens
// the audio source and plays the clip, so a track makes no stream of its own.
//
// Threading: the expander keeps no state and runs on whatever thread adds files or asks for a
// virtual file; a track is filled when made and read-only afterwards, so it may be shared.

#include "shared/core/ZOLV.FileManager.VirtualFiles.h"
#include "shared/playlists/ZOLV.FileFormats.CUE.h"
#include "shared/playlists/ZOLV.Playlists.IO.h"

class TZOLVCueTrackInfo : public TZOLVCustomVirtualFile {
    ZOLV_CLASS(TZOLVCueTrackInfo, TZOLVCustomVirtualFile)
public:
    // The track of the item; its record keeps the item's information under the track's address.
    TZOLVCueTrackInfo(const UnicodeString& containerName, TZOLVCueSheetItem* item);

    const TNUQFileInfo& FileInfo() const { return fileInfo_; }
    const UnicodeString& AudioSource() const { return audioSource_; }

protected:
    bool FillFileInfo(TNUQCustomFileInfo* info) override;
    // Tracks of one real audio file are one stream (names compared exactly: Linux names are
    // case-sensitive).
    bool DoIsInSameStream(TZOLVCustomVirtualFile* other) override;
    HRESULT DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) override;

private:
    TNUQFileInfo fileInfo_;
    UnicodeString audioSource_;
};

class TZOLVCueTracksContainer : public TZOLVCustomFileExpander {
    ZOLV_CLASS(TZOLVCueTracksContainer, TZOLVCustomFileExpander)
public:
    // The sheet that stands for the file: the file itself when it is a sheet, the sheet beside
    // it (unless that one describes another single audio file), else the sheet in its tags; nil
    // when there is none.
    static std::unique_ptr<TZOLVCueSheet> LoadSheet(const UnicodeString& fileName);
    // One track per item of the sheet, in order.
    static ComPtr<IZOLVObjectList> CreateTracks(TZOLVCueSheet* sheet);

protected:
    HRESULT DoExpand(const UnicodeString& fileName, ComPtr<IZOLVObjectList>& files) override;
};

// A "*.cue" file read as a playlist: its tracks, with their information when tags are asked for;
// the tracks go to the file manager's virtual-file cache so that later look-ups of their
// addresses need not read the sheet again.
class TZOLVCuePlaylist : public TZOLVCustomPlaylistFormatReader {
    ZOLV_CLASS(TZOLVCuePlaylist, TZOLVCustomPlaylistFormatReader)
public:
    // The tracks are delivered whatever the content and metadata settings say.
    void ReadDataFromFile() override;
    // A sheet's text, its names resolved against the playlist file's folder.
    void ReadText(const WideChar* text, Integer length) override;

private:
    void Deliver(TZOLVCueSheet* sheet);
};

// The playlist format "*.cue;" ("CUE Sheet", read only) in the registry.
void RegisterCuePlaylistFormat(TZOLVPlaylistFormatsManager* manager);
// The expander as an extension of the core's file manager service, until the core finalizes.
void RegisterCueTracksContainer();
