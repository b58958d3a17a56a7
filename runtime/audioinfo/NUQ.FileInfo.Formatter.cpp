/*
 * Expands text templates over a file-information record by giving the expression engine macros
 * that read values of that record. Evaluate keeps the record and the file number in members for
 * one run, and the macros reach the record through FileInfo(), which falls back on an empty one.
 * Titles, file names, folders and dates pass through virtual getters, so a derived formatter can
 * change their source without touching the macros. A second class fills a record with sample
 * values.
 */
#include "runtime/audioinfo/NUQ.FileInfo.Formatter.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <cstdlib>

ZOLV_CLASS_IMPL(TNUQFileInfoPreview)

namespace {

// The user's music folder; until the shell helpers are in, the XDG default below the home folder.
UnicodeString MusicFolder() {
    // getenv gives null when HOME is not set, so an empty text takes its place before the
    // conversion.
    const char* home = std::getenv("HOME");
    return WideIncludeTrailingPathDelimiter(rtl::Utf8ToUtf16(home ? home : "")) + u"Music/";
}

} // namespace

TNUQFileInfoFormatter::TNUQFileInfoFormatter() = default;
TNUQFileInfoFormatter::~TNUQFileInfoFormatter() = default;

void TNUQFileInfoFormatter::AfterConstruction() {
    TVUXFormatString::AfterConstruction();
    // Whatever was put into Settings before this call is lost, so callers have to change the
    // settings afterwards.
    Settings = TNUQFileInfoFormatterSettings{fsFormatValues};
}

UnicodeString TNUQFileInfoFormatter::Evaluate(const UnicodeString& text, TNUQCustomFileInfo* info,
                                              Integer fileNumber) {
    // Done before the new record is in place, so a derived getter cannot answer with a value
    // remembered from the previous one.
    FlushCache();
    fileInfo_ = info;
    fileNumber_ = fileNumber;
    UnicodeString result;
    try {
        // The handler below catches every exception type, so the line that drops the record
        // pointer runs after a failure too. Without that, a later FileInfo() could return a record
        // that its owner has already freed.
        result = TVUXCustomExpression::Evaluate(text).AsString();
    } catch (...) {
        result.clear();
    }
    fileInfo_ = nullptr;
    return result;
}

void TNUQFileInfoFormatter::RegisterMacros() {
    TVUXFormatString::RegisterMacros();
    using F = TNUQFileInfoFormatter;
    // Binds a member function to this formatter under the name a template writes after the percent
    // sign, as in %R for the artist.
    const auto add = [this](const char16_t* name, UnicodeString (F::*getter)()) {
        RegisterMacro(name, TVUXFormatStringMacroProc(this, getter));
    };
    add(u"A", &F::MacroAlbum);
    add(u"B", &F::MacroBitrate);
    add(u"C", &F::MacroChannels);
    add(u"D", &F::MacroFolder);
    add(u"E", &F::MacroFileFormat);
    add(u"F", &F::MacroDisplayName);
    add(u"G", &F::MacroGenre);
    add(u"H", &F::MacroSampleRate);
    add(u"L", &F::MacroDuration);
    add(u"R", &F::MacroArtist);
    add(u"S", &F::MacroFileSize);
    add(u"T", &F::MacroTitle);
    add(u"Y", &F::MacroDate);
    add(u"dm", &F::MacroModificationDate);
    add(u"dc", &F::MacroCreationDate);
    add(u"dn", &F::MacroDiskNumber);
    add(u"in", &F::MacroFileNumber);
    add(u"nl", &F::MacroNewLine);
    add(u"pd", &F::MacroParentFolder);
    add(u"tc", &F::MacroCreationTime);
    add(u"tm", &F::MacroModificationTime);
    add(u"tn", &F::MacroTrackNumber);
    add(u"AlbumGain", &F::MacroAlbumGain);
    add(u"BPM", &F::MacroBPM);
    add(u"Composer", &F::MacroComposer);
    add(u"Lyrics", &F::MacroLyrics);
    add(u"Publisher", &F::MacroPublisher);
    add(u"TrackGain", &F::MacroTrackGain);
}

// ---- Getters ----

TDateTime TNUQFileInfoFormatter::GetCreationDate() {
    return TVUXFileDateTimeHelper::GetCreationTime(GetFileName());
}

TDateTime TNUQFileInfoFormatter::GetModificationDate() {
    return TVUXFileDateTimeHelper::GetLastEditingTime(GetFileName());
}

UnicodeString TNUQFileInfoFormatter::GetDateTime(const UnicodeString& pattern, TDateTime value) {
    // Without this test a file time of 0 would be printed as if it were a real date.
    if (!(value > 0)) return {};
    return FormatDateTime(pattern, value);
}

UnicodeString TNUQFileInfoFormatter::GetFileFormat() {
    return WideExtractFileFormat(GetRealFileName());
}

Integer TNUQFileInfoFormatter::GetFileNumber() {
    return fileNumber_;
}

// For /Music/Rock/a.mp3 the result is /Music/Rock, or just Rock when only the name is wanted.
UnicodeString TNUQFileInfoFormatter::GetFilePath(bool folderNameOnly) {
    const UnicodeString folder = WideExtractFileDir(GetRealFileName());
    if (!folderNameOnly) return folder;
    const UnicodeString name = WideExtractDirName(folder);
    // A file in the root has no folder name of its own.
    return name.empty() && !folder.empty() ? WideDriveTitle(folder) : name;
}

// Folder, format and display name go through this method, while the two file dates use GetFileName
// directly. An override therefore changes the former and leaves the dates alone.
UnicodeString TNUQFileInfoFormatter::GetRealFileName() {
    return GetFileName();
}

UnicodeString TNUQFileInfoFormatter::GetTitle() {
    return FileInfo()->GetTitle();
}

// ---- Macros ----

UnicodeString TNUQFileInfoFormatter::MacroAlbum() {
    return FileInfo()->GetAlbum();
}

UnicodeString TNUQFileInfoFormatter::MacroBitrate() {
    // An unknown bitrate is not hidden: 0 gives "0 kbps".
    return IntToStr(Int64(FileInfo()->StreamInfo().Bitrate)) + u" kbps";
}

UnicodeString TNUQFileInfoFormatter::MacroChannels() {
    return ChannelsToString(FileInfo()->StreamInfo().Channels);
}

UnicodeString TNUQFileInfoFormatter::MacroFolder() {
    // The setting shortens %D to the folder name; %pd gives that short form whatever the setting.
    return GetFilePath(Settings.Contains(fsShortPaths));
}

UnicodeString TNUQFileInfoFormatter::MacroFileFormat() {
    // The ending of a URL is not taken for a file format, so the macro is empty for one.
    return IsUrlFileName(GetFileName()) ? UnicodeString() : GetFileFormat();
}

UnicodeString TNUQFileInfoFormatter::MacroDisplayName() {
    // A URL is shown whole, since cutting it at slashes and dots as a path would mangle it.
    if (IsUrlFileName(GetFileName())) return GetFileName();
    return WideExtractFileNameWithoutExt(WideExtractFileName(GetRealFileName()));
}

UnicodeString TNUQFileInfoFormatter::MacroGenre() {
    return FileInfo()->GetGenre();
}

UnicodeString TNUQFileInfoFormatter::MacroSampleRate() {
    // Whole division drops the fraction, so 44100 gives "44 kHz" and 22050 gives "22 kHz".
    return IntToStr(Int64(FileInfo()->StreamInfo().SampleRate / 1000)) + u" kHz";
}

UnicodeString TNUQFileInfoFormatter::MacroDuration() {
    // In milliseconds: 1999 counts as 1 second, 400 also as 1, and 0 stays 0.
    const Cardinal ms = FileInfo()->StreamInfo().Duration;
    // Whole seconds, as every length is shown (rounded up, a clip of 1.045 s showed 00:02); a
    // short non-zero track still shows one second.
    const float seconds = float(ms >= 1000 ? ms / 1000 : ms > 0 ? 1 : 0);
    return TVUXTimeFormat::FormatEx(seconds, TVUXFormatTimeParts{ftpMinutes, ftpSeconds}, u":", false);
}

UnicodeString TNUQFileInfoFormatter::MacroArtist() {
    return FileInfo()->GetArtist();
}

UnicodeString TNUQFileInfoFormatter::MacroFileSize() {
    const Int64 size = FileInfo()->GetFileSize();
    // With the setting off, the bare number of bytes comes out, which suits templates that compute
    // with it.
    return Settings.Contains(fsFormatValues) ? SizeFormat(size, true) : IntToStr(size);
}

UnicodeString TNUQFileInfoFormatter::MacroTitle() {
    return GetTitle();
}

UnicodeString TNUQFileInfoFormatter::MacroDate() {
    return FileInfo()->GetDate();
}

UnicodeString TNUQFileInfoFormatter::MacroModificationDate() {
    return GetDateTime(u"yyyy.MM.dd", GetModificationDate());
}

UnicodeString TNUQFileInfoFormatter::MacroCreationDate() {
    return GetDateTime(u"yyyy.MM.dd", GetCreationDate());
}

UnicodeString TNUQFileInfoFormatter::MacroDiskNumber() {
    return FileInfo()->GetDiskNumber();
}

UnicodeString TNUQFileInfoFormatter::MacroFileNumber() {
    // Evaluate passes 0 when its caller gives no number, and the macro is then empty.
    const Integer n = GetFileNumber();
    return n < 1 ? UnicodeString() : TrackFormat(n);
}

UnicodeString TNUQFileInfoFormatter::MacroNewLine() {
    // A template meant for a single line stays on one line, because the macro vanishes unless
    // breaks are allowed.
    return AllowNewLines ? UnicodeString(u"\r\n") : UnicodeString();
}

UnicodeString TNUQFileInfoFormatter::MacroParentFolder() {
    return GetFilePath(true);
}

UnicodeString TNUQFileInfoFormatter::MacroCreationTime() {
    return GetDateTime(u"hh:mm:ss", GetCreationDate());
}

UnicodeString TNUQFileInfoFormatter::MacroModificationTime() {
    return GetDateTime(u"hh:mm:ss", GetModificationDate());
}

UnicodeString TNUQFileInfoFormatter::MacroTrackNumber() {
    return FileInfo()->GetTrackNumber();
}

UnicodeString TNUQFileInfoFormatter::MacroAlbumGain() {
    return ReplayGainTrackGainToStringW(FileInfo()->GetAlbumGain());
}

UnicodeString TNUQFileInfoFormatter::MacroBPM() {
    // A tempo that is not set prints as 0, not as an empty text, so a template has to test for 0
    // itself.
    return IntToStr(Integer(FileInfo()->GetBPM()));
}

UnicodeString TNUQFileInfoFormatter::MacroComposer() {
    return FileInfo()->GetComposer();
}

UnicodeString TNUQFileInfoFormatter::MacroLyrics() {
    return FileInfo()->GetLyrics();
}

UnicodeString TNUQFileInfoFormatter::MacroPublisher() {
    return FileInfo()->GetPublisher();
}

UnicodeString TNUQFileInfoFormatter::MacroTrackGain() {
    return ReplayGainTrackGainToStringW(FileInfo()->GetTrackGain());
}

// ---- TNUQFileInfoPreview ----

TNUQFileInfoPreview::TNUQFileInfoPreview() {
    // Filled through the reference, field by field, without the setter that compares and reports
    // changes.
    TNUQStreamInfo& stream = StreamInfo();
    stream.Channels = 2;
    stream.Bitrate = 256;
    stream.Duration = 320000;
    stream.SampleRate = 44100;
    // The numbers agree with each other: 256 kbps is 32,000 bytes per second, which over 320
    // seconds makes 10,240,000. The file size below adds 4096 bytes to that. Keep them in step
    // when changing one.
    stream.StreamSize = 10240000;
    SetFileSize(10244096);
    SetFileName(MusicFolder() + u"DemoTrack.mp3");
    SetAlbum(u"Album");
    SetAlbumArtist(u"AlbumArtist");
    SetArtist(u"Artist");
    SetGenre(u"Genre");
    SetTitle(u"Title");
    SetComposer(u"Composer");
    SetCopyright(u"Copyright");
    SetEncoder(u"Encoder");
    SetLyrics(u"Lyrics");
    SetPublisher(u"Publisher");
    SetDate(u"2007");
    SetDisk(u"01/02");
    // Disk and track use the "number/total" form that the record splits at the slash, so the
    // previews show both macros with realistic input.
    SetTrack(u"10/21");
    SetComment(u"Very very long comment");
    SetLink(u"https://www.example.com/");
    SetBPM(90);
}
