#pragma once
// Cue sheets: the reader turns a sheet (a "*.cue" file beside the audio, or the cue text kept in
// an audio file's CueSheet tag) into tracks, each a full file-information record with a start
// and an end inside its audio file; the maker writes a sheet for files the system produces.
//
// The reader is a tolerant token scanner, not a line parser: keywords are recognised wherever a
// bare word stands, quoted texts are always values, and everything else is skipped. Times are
// mm:ss:ff at 75 frames a second. When a track has INDEX 00 and INDEX 01, it starts at INDEX 01
// and the pregap belongs to the end of the track before; the INDEX 00 time is kept beside.
//
// Threading: a sheet is parsed once in its constructor and read-only afterwards; a maker
// belongs to one thread.

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/playlists/ZOLV.Playlists.Paths.h"

class TZOLVCueSheetItem : public TNUQFileInfo {
    ZOLV_CLASS(TZOLVCueSheetItem, TNUQFileInfo)
public:
    // Seconds from the start of the audio file; -1 = not set.
    double FinishTime = -1;
    double StartTime = -1;
    // The INDEX 00 position (the start of the pregap); -1 = none.
    double PregapTime = -1;
    // Position in the sheet, 0-based.
    Integer Index = 0;

    // Fills what the sheet left empty from the audio file's record, takes its stream
    // properties, ends an open track at the file's end and sizes the part.
    void CalculateFileInfo(TNUQCustomFileInfo* fileInfo);
};

class TZOLVCueSheet : public TObject {
    ZOLV_CLASS(TZOLVCueSheet, TObject)
public:
    // An empty sheet.
    TZOLVCueSheet();
    // The sheet file (UTF-8 unless a byte order mark says otherwise or the bytes are no UTF-8,
    // then the 8-bit code page WideLoadString chooses), with the audio files' information.
    explicit TZOLVCueSheet(const UnicodeString& fileName);
    // The sheet kept in the record of the audio file; FILE commands are ignored.
    TZOLVCueSheet(const UnicodeString& fileName, TNUQCustomFileInfo* fileInfo);
    // The same, with the record read through the file manager.
    TZOLVCueSheet(const UnicodeString& fileName, Integer unused);
    ~TZOLVCueSheet() override;

    UnicodeString SourceFileName;
    bool Embedded = false;

    Integer GetCount() const { return items_.Count(); }
    // Nil outside the range.
    TZOLVCueSheetItem* GetItem(Integer index) const;
    // True when every track lies in the same audio file (file names compared exactly).
    bool GetIsPartOfSingleAudioFile() const;

    // A new track copied from the album record.
    TZOLVCueSheetItem* Add(const UnicodeString& trackNumberText, TNUQFileInfo* albumInfo);
    // A FILE name resolved against the sheet's folder; when that file is missing, the same name
    // with another audio extension that exists; then, for a sheet of 8-bit text, the same in
    // the other code pages the text may be in.
    UnicodeString ExpandFileName(const UnicodeString& name) const;
    void CalcFileInfoForMultipleFiles();
    void CalcFileInfoForSingleFile(TNUQCustomFileInfo* fileInfo);
    void Parse(const UnicodeString& text);

    // "mm:ss:ff" in seconds; 0 for a text shorter than 6 characters.
    static double TimeToSeconds(const UnicodeString& text);

    // Bounds of what a sheet may make: more text or tracks than this is not read.
    static constexpr Int64 MaxTextBytes = 4 << 20;
    static constexpr Integer MaxTracks = 10000;

private:
    UnicodeString ExpandFileNameIn(const UnicodeString& name) const;

    TVUXObjectList items_{true};
    zolvpls::TListTextCodePages codePages_;
};

class TZOLVCueSheetHelper {
public:
    TZOLVCueSheetHelper() = delete;
    // The sheet beside an audio file: "a.cue" for "a.flac", then "a.flac.cue", then for a double
    // extension ("a.tar.gz") "a.cue".
    static bool FindFor(const UnicodeString& audioFileName, UnicodeString& cueFileName);
};

class TZOLVCueSheetMaker : public TObject {
    ZOLV_CLASS(TZOLVCueSheetMaker, TObject)
public:
    TZOLVCueSheetMaker();
    ~TZOLVCueSheetMaker() override;

    // Starts a new sheet with the album's lines.
    void AddAlbumInfo(const UnicodeString& title, const UnicodeString& performer, const UnicodeString& genre,
                      const UnicodeString& date, const UnicodeString& composer, float albumGain,
                      float albumPeak);
    void AddTrack(TNUQCustomFileInfo* fileInfo, const UnicodeString& fileName, double startTime);
    // With the start of the track's pregap (INDEX 00); a negative pregap writes none.
    void AddTrack(TNUQCustomFileInfo* fileInfo, const UnicodeString& fileName, double startTime,
                  double pregapTime);
    void AddTrack(TNUQCustomFileInfo* fileInfo, double startTime);
    void Clear();
    // UTF-8 without byte order mark, replacing the file atomically; false when it could not be
    // written.
    bool SaveToFile(const UnicodeString& fileName);
    UnicodeString GetText() const;

    void BeginLevel() { ++level_; }
    void EndLevel() {
        if (level_ > 0) --level_;
    }

    static UnicodeString FormatTitle(const UnicodeString& value);
    static UnicodeString FormatPerformer(const UnicodeString& value);
    static UnicodeString FormatComposer(const UnicodeString& value);
    static UnicodeString FormatGenre(const UnicodeString& value);
    static UnicodeString FormatDate(const UnicodeString& value);
    static UnicodeString FormatFileName(const UnicodeString& fileName);
    static UnicodeString FormatTrack(Integer number);
    static UnicodeString FormatIndex(Integer indexNumber, double time);
    static UnicodeString FormatReplayGain(float gain);
    static UnicodeString FormatReplayGainPeak(float peak);
    static UnicodeString FormatAlbumReplayGain(float gain);
    static UnicodeString FormatAlbumReplayGainPeak(float peak);

    void WriteLine(const UnicodeString& text);
    void WriteTitle(const UnicodeString& value);
    void WritePerformer(const UnicodeString& value);
    void WriteComposer(const UnicodeString& value);
    void WriteGenre(const UnicodeString& value);
    void WriteDate(const UnicodeString& value);
    void WriteFile(const UnicodeString& fileName);
    void WriteTrack();
    void WriteIndex(double time, Integer indexNumber = 1);
    void WriteReplayGain(float gain);
    void WriteReplayGainPeak(float peak);

private:
    std::unique_ptr<TVUXStringList> lines_;
    UnicodeString performer_, composer_, date_, genre_;
    UnicodeString lastFileName_;
    Integer level_ = 0;
    Integer trackCounter_ = 0;
};
