#pragma once
// Templates over a file-information record: playlist lines and groups, window titles, hints and
// file names built from tags ("%IF(%R,%R - ,)%T"). TNUQFileInfoFormatter is the text-template
// engine with the record's macros; TNUQFileInfoPreview is a record of demonstration values for
// the previews of option pages.
//
// Threading: a formatter is not re-entrant; one thread evaluates at a time (callers sharing one
// serialize Evaluate).

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.Expressions.FormatString.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Sets.h"

enum TNUQFileInfoFormatterSetting { fsShortPaths, fsFormatValues };
using TNUQFileInfoFormatterSettings = TSet<TNUQFileInfoFormatterSetting, Byte>;

class TNUQFileInfoFormatter : public TVUXFormatString {
    ZOLV_CREATE_WITH_RTL_NEW
public:
    TNUQFileInfoFormatter();
    ~TNUQFileInfoFormatter() override;

    void AfterConstruction() override;

    // The template's text over the record; any error (an unknown name, a wrong argument count,
    // a failing function) gives an empty text. A nil record reads as an empty one.
    UnicodeString Evaluate(const UnicodeString& text, TNUQCustomFileInfo* info, Integer fileNumber = 0);

    // %nl gives a line break only when set.
    bool AllowNewLines = false;
    TNUQFileInfoFormatterSettings Settings{fsFormatValues};

protected:
    void RegisterMacros() override;

    // The record being formatted (an empty one outside Evaluate).
    TNUQCustomFileInfo* FileInfo() const { return fileInfo_ ? fileInfo_ : &empty_; }
    const UnicodeString& GetFileName() const { return FileInfo()->GetFileName(); }

    virtual TDateTime GetCreationDate();
    // Empty unless the value is above 0; the pattern in the user's locale.
    virtual UnicodeString GetDateTime(const UnicodeString& pattern, TDateTime value);
    virtual UnicodeString GetFileFormat();
    virtual Integer GetFileNumber();
    // The file's folder without a trailing delimiter, or only its own name.
    virtual UnicodeString GetFilePath(bool folderNameOnly);
    virtual TDateTime GetModificationDate();
    // The file the audio comes from (a virtual file's source in derived formatters).
    virtual UnicodeString GetRealFileName();
    virtual UnicodeString GetTitle();
    // Drops what getters remembered of the previous record.
    virtual void FlushCache() {}

private:
    UnicodeString MacroAlbum();
    UnicodeString MacroBitrate();
    UnicodeString MacroChannels();
    UnicodeString MacroFolder();
    UnicodeString MacroFileFormat();
    UnicodeString MacroDisplayName();
    UnicodeString MacroGenre();
    UnicodeString MacroSampleRate();
    UnicodeString MacroDuration();
    UnicodeString MacroArtist();
    UnicodeString MacroFileSize();
    UnicodeString MacroTitle();
    UnicodeString MacroDate();
    UnicodeString MacroModificationDate();
    UnicodeString MacroCreationDate();
    UnicodeString MacroDiskNumber();
    UnicodeString MacroFileNumber();
    UnicodeString MacroNewLine();
    UnicodeString MacroParentFolder();
    UnicodeString MacroCreationTime();
    UnicodeString MacroModificationTime();
    UnicodeString MacroTrackNumber();
    UnicodeString MacroAlbumGain();
    UnicodeString MacroBPM();
    UnicodeString MacroComposer();
    UnicodeString MacroLyrics();
    UnicodeString MacroPublisher();
    UnicodeString MacroTrackGain();

    TNUQCustomFileInfo* fileInfo_ = nullptr;
    Integer fileNumber_ = 0;
    mutable TNUQCustomFileInfo empty_;
};

// A record of fixed demonstration values (a 5:20 MP3 "DemoTrack.mp3" in the user's music folder).
class TNUQFileInfoPreview : public TNUQFileInfo {
    ZOLV_CLASS(TNUQFileInfoPreview, TNUQFileInfo)
public:
    TNUQFileInfoPreview();
};
