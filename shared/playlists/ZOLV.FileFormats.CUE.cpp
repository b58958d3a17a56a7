/*
 * Reads cue sheets into track records and writes such sheets from file records. On reading, Parse
 * walks the words of the text, gathers album values in one record until the first TRACK, and
 * copies that record into each new track; a later pass adds each audio file's stream data and
 * works out the length and size of the part. The steps depend on their order: the code pages and
 * the Embedded flag must be set before Parse, and the finish times it stores are needed by the
 * later pass. The maker works the other way round, leaving out track values equal to the album's
 * because a reader inherits them. Start a sheet with AddAlbumInfo, which clears the maker, then
 * add the tracks in order.
 */
#include "shared/playlists/ZOLV.FileFormats.CUE.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.Parsers.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "shared/playlists/ZOLV.Playlists.FileLink.h"
#include "shared/playlists/ZOLV.Playlists.Paths.h"

#include <algorithm>
#include <cmath>

ZOLV_CLASS_IMPL(TZOLVCueSheetItem)
ZOLV_CLASS_IMPL(TZOLVCueSheet)
ZOLV_CLASS_IMPL(TZOLVCueSheetMaker)

namespace {

// A frame is 1/75 second, the smallest step a sheet's mm:ss:ff can express.
constexpr double FramesPerSecond = 75.0;
// Beyond thirty years a position means nothing; the bound keeps frame counts in range.
constexpr double MaxSeconds = 1e9;

// The tokenizer of sheets: blanks and line ends separate words, double quotes enclose values.
// An empty quoted value ("") is a token of its own, so that the words after it are still read.
class CueTokenizer : public TVUXParser {
public:
    // The length 5 is given because the last separator is a NUL character, at which a plain
    // literal would end.
    CueTokenizer() : TVUXParser(UnicodeString(u" \r\n\t\0", 5), u"\"", UnicodeString(u" \r\n\t\0", 5)) {
        QuotedTextAsSingleToken = true;
        QuotedTextAsSingleTokenUnquot = true;
    }

protected:
    bool FetchToken(const WideChar*& cursor, Integer& remaining, TVUXParserToken& token) override {
        // A false result ends the loop in Parse, so an empty quoted value such as TITLE "" has to
        // count as a token or the rest of the sheet would be lost.
        if (TVUXParser::FetchToken(cursor, remaining, token)) return true;
        return token.TokenType == vptQuotedText;
    }
};

class CueScanner {
public:
    explicit CueScanner(const UnicodeString& text) { tokenizer_.Initialize(text); }

    bool Next(TVUXParserToken& token) { return tokenizer_.GetToken(token); }
    // The next token as text, empty at the end.
    UnicodeString Value() {
        TVUXParserToken token;
        return tokenizer_.GetToken(token) ? token.ToString() : UnicodeString();
    }

private:
    CueTokenizer tokenizer_;
};

// Only bare words match, so a track whose quoted title is "INDEX" is not taken for a command. The
// max keeps a negative length from turning into a huge size.
bool IsKeyword(const TVUXParserToken& token, UnicodeStringView keyword) {
    return token.TokenType == vptWord &&
           zolvpls::SameAscii(UnicodeStringView(token.Data, std::size_t(std::max(token.DataLength, 0))),
                              keyword);
}

// Values are written between quotes, on one line: a quote inside would end the value early.
UnicodeString Quoted(const UnicodeString& value) {
    UnicodeString v = zolvpls::OneLine(value);
    // The change is lasting: 12" Mix is written as 12' Mix and reads back that way.
    std::replace(v.begin(), v.end(), u'"', u'\'');
    return u"\"" + v + u"\"";
}

// Pads to at least two digits and never cuts: 7 gives "07", 123 gives "123".
UnicodeString TwoDigits(Int64 n) {
    UnicodeString s = IntToStr(n);
    return s.size() < 2 ? u"0" + s : s;
}

} // namespace

// --- TZOLVCueSheetItem --------------------------------------------------------------------

void TZOLVCueSheetItem::CalculateFileInfo(TNUQCustomFileInfo* fileInfo) {
    const rtl::UpdateScope update(*this);
    Mix(fileInfo, false);
    // Copies the whole file's stream data, including its duration, so it has to come before the
    // part's own duration and stream size are set below.
    SetStreamInfo(fileInfo->StreamInfo());
    const Int64 fileDuration = Int64(fileInfo->StreamInfo().Duration);
    // Only a track that Parse left open gets the file's end. In a file of 300000 ms, a track from
    // 192 s finishes at 300 s and lasts 108000 ms. With a duration of 0 the finish falls back to
    // the start, which gives length 0 rather than a negative one.
    if (FinishTime < 0) FinishTime = std::max(double(fileDuration) / 1000.0, StartTime);
    const double part = std::max(0.0, std::trunc((FinishTime - StartTime) * 1000.0));
    // Capped at the largest 32-bit value, because converting a bigger double to Cardinal is
    // undefined.
    StreamInfo().Duration = Cardinal(std::min(part, 4294967295.0));
    const Int64 size = TNUQStreamInfoUtils::CalcFileSize(fileInfo->GetFileSize(), fileDuration, Int64(part));
    SetFileSize(size);
    StreamInfo().StreamSize = size;
}

// --- TZOLVCueSheet ------------------------------------------------------------------------

TZOLVCueSheet::TZOLVCueSheet() = default;

TZOLVCueSheet::TZOLVCueSheet(const UnicodeString& fileName) : SourceFileName(fileName) {
    UnicodeString text;
    // Without a stream the text stays empty and the sheet simply has no tracks. The code pages are
    // passed along here, ahead of Parse, because resolving the FILE names uses them.
    if (auto stream = StreamCreateReader(fileName))
        text = zolvpls::LoadListText(stream.get(), stUTF8, MaxTextBytes, codePages_);
    Parse(text);
    CalcFileInfoForMultipleFiles();
}

TZOLVCueSheet::TZOLVCueSheet(const UnicodeString& fileName, TNUQCustomFileInfo* fileInfo)
    : SourceFileName(fileName), Embedded(true) {
    // A null record leaves an empty sheet. Embedded is already set at this point, so Parse ignores
    // FILE commands and every track keeps SourceFileName.
    if (!fileInfo) return;
    Parse(fileInfo->GetCueSheet());
    CalcFileInfoForSingleFile(fileInfo);
}

// The Integer is not used; it only tells this overload from the one that takes just a file name
// and reads a sheet file.
TZOLVCueSheet::TZOLVCueSheet(const UnicodeString& fileName, Integer)
    : SourceFileName(fileName), Embedded(true) {
    TNUQFileInfo info;
    // After a failed read the record is cleared, so nothing half-read reaches Parse.
    if (!zolvpls::FileGetInfo(fileName, &info, zolvpls::InfoSources::CacheVirtualsProviders)) info.Clear();
    Parse(info.GetCueSheet());
    CalcFileInfoForSingleFile(&info);
}

TZOLVCueSheet::~TZOLVCueSheet() = default;

TZOLVCueSheetItem* TZOLVCueSheet::GetItem(Integer index) const {
    return items_.IsValid(index) ? items_.Items<TZOLVCueSheetItem>(index) : nullptr;
}

// Comparing each track with the first is enough. A sheet with no track or one track also gives
// true.
bool TZOLVCueSheet::GetIsPartOfSingleAudioFile() const {
    if (Embedded) return true;
    for (Integer i = 1; i < GetCount(); ++i)
        if (GetItem(i)->GetFileName() != GetItem(0)->GetFileName()) return false;
    return true;
}

TZOLVCueSheetItem* TZOLVCueSheet::Add(const UnicodeString& trackNumberText, TNUQFileInfo* albumInfo) {
    auto item = std::make_unique<TZOLVCueSheetItem>();
    item->Assign(albumInfo);
    // The album's performer is kept as album artist here, so a later PERFORMER inside the track
    // changes the track's artist alone.
    item->SetAlbumArtist(albumInfo->GetArtist());
    item->SetTrackNumber(trackNumberText);
    // Taken before the item joins the list, which makes it the 0-based position.
    item->Index = GetCount();
    items_.Add(item.get());
    // Released only once the list holds the item, so an exception before that still frees it.
    return item.release();
}

UnicodeString TZOLVCueSheet::ExpandFileName(const UnicodeString& name) const {
    return zolvpls::ResolveInCodePages(name, codePages_,
                                       [this](const UnicodeString& n) { return ExpandFileNameIn(n); });
}

UnicodeString TZOLVCueSheet::ExpandFileNameIn(const UnicodeString& name) const {
    const UnicodeString path = zolvpls::ResolveListEntry(SourceFileName, name);
    // An empty result, a URL and an existing file are returned as they are; only a missing local
    // file goes on to the search by extension.
    if (path.empty() || IsUrlFileName(path) || WideFileExists(path)) return path;
    static constexpr UnicodeStringView Extensions[] = {u".mp3", u".flac", u".ape", u".ogg", u".wv", u".wav"};
    // The order decides when several files exist. For a missing "a.wav" the search tries "a.mp3",
    // "a.wav.mp3", "a.flac", "a.wav.flac" and so on, and the first hit wins.
    for (UnicodeStringView ext : Extensions) {
        const UnicodeString replaced = WideChangeFileExt(path, UnicodeString(ext));
        if (WideFileExists(replaced)) return replaced;
        const UnicodeString appended = path + UnicodeString(ext);
        if (WideFileExists(appended)) return appended;
    }
    // Nothing was found, so the track keeps the path the sheet named.
    return path;
}

double TZOLVCueSheet::TimeToSeconds(const UnicodeString& text) {
    if (text.size() < 6) return 0;
    const std::size_t first = text.find(u':');
    // Missing parts count as 0, and so do parts that are no number. "03:12:01" gives 3 * 60 + 12 +
    // 1/75, about 192.013 seconds.
    const std::size_t second =
        first == UnicodeString::npos ? UnicodeString::npos : text.find(u':', first + 1);
    auto number = [](UnicodeStringView s) { return double(StrToInt64Def(s, 0)); };
    const UnicodeStringView t(text);
    const double minutes = number(t.substr(0, first));
    const double seconds = first == UnicodeString::npos ? 0 : number(t.substr(first + 1, second - first - 1));
    const double frames = second == UnicodeString::npos ? 0 : number(t.substr(second + 1));
    // Positions before the start of the file mean nothing either.
    return std::clamp(minutes * 60 + seconds + frames / FramesPerSecond, 0.0, MaxSeconds);
}

void TZOLVCueSheet::Parse(const UnicodeString& text) {
    TNUQFileInfo album;
    album.SetFileName(SourceFileName);
    // Commands that fit both album and track write to target: the album record until the first
    // TRACK, the current track from then on.
    TNUQCustomFileInfo* target = &album;
    TZOLVCueSheetItem* current = nullptr;
    CueScanner scanner(text);
    TVUXParserToken token;
    while (scanner.Next(token)) {
        // REM drops only itself, not its line, so REM GENRE "Rock" still reaches the GENRE branch.
        // That is how the maker's REM lines are read back.
        if (token.TokenType != vptWord || IsKeyword(token, u"REM")) continue;
        if (IsKeyword(token, u"DATE")) {
            target->SetDate(scanner.Value());
        } else if (IsKeyword(token, u"GENRE")) {
            target->SetGenre(scanner.Value());
        } else if (IsKeyword(token, u"PERFORMER")) {
            target->SetArtist(scanner.Value());
        } else if (IsKeyword(token, u"SONGWRITER")) {
            target->SetComposer(scanner.Value());
        } else if (IsKeyword(token, u"COMMENT")) {
            target->SetComment(scanner.Value());
        } else if (IsKeyword(token, u"TRACK")) {
            const UnicodeString number = scanner.Value();
            // Reading stops for good at the limit; the tracks made so far stay.
            if (GetCount() >= MaxTracks) break;
            current = Add(number, &album);
            target = current;
        } else if (IsKeyword(token, u"TITLE")) {
            // Before the first TRACK this is the album's title, after it the track's.
            const UnicodeString value = scanner.Value();
            if (current)
                current->SetTitle(value);
            else
                album.SetAlbum(value);
        } else if (IsKeyword(token, u"FILE")) {
            // Both values are read before the Embedded test, so that neither the name nor the type
            // is later taken for a command.
            const UnicodeString name = scanner.Value();
            const UnicodeString type = scanner.Value();
            if (Embedded) continue; // every track lies in the carrying file
            // Only the album record changes. Tracks take the name over at their INDEX, so a FILE
            // command leaves the tracks already read in their own file.
            album.SetFileName(ExpandFileName(name));
            static constexpr UnicodeStringView AudioTypes[] = {u"MP3", u"APE", u"FLAC", u"WAVE", u"AIFF"};
            if (std::none_of(std::begin(AudioTypes), std::end(AudioTypes),
                             [&](UnicodeStringView t) { return zolvpls::SameAscii(type, t); }))
                break; // a data track: what follows is no audio of ours
        } else if (IsKeyword(token, u"REPLAYGAIN_ALBUM_GAIN")) {
            target->SetAlbumGain(float(ReplayGainDecodeString(scanner.Value())));
        } else if (IsKeyword(token, u"REPLAYGAIN_ALBUM_PEAK")) {
            target->SetAlbumPeak(float(ReplayGainDecodeString(scanner.Value())));
        } else if (IsKeyword(token, u"REPLAYGAIN_TRACK_GAIN")) {
            target->SetTrackGain(float(ReplayGainDecodeString(scanner.Value())));
        } else if (IsKeyword(token, u"REPLAYGAIN_TRACK_PEAK")) {
            target->SetTrackPeak(float(ReplayGainDecodeString(scanner.Value())));
        } else if (IsKeyword(token, u"INDEX") && current) {
            current->SetFileName(album.GetFileName());
            const Int64 number = StrToInt64Def(scanner.Value(), 0);
            // Higher indexes mark points inside a track and do not move its start. Their time is
            // left unread and skipped as an unknown word on the next round.
            if (number > 1) continue;
            const double time = TimeToSeconds(scanner.Value());
            // INDEX 00 sets the start for the time being and INDEX 01 overwrites it. With 03:10:00
            // and then 03:12:00 the track starts at 192 s with PregapTime 190, and the previous
            // finish moves from 190 to 192.
            current->StartTime = time;
            if (number == 0) current->PregapTime = time;
            if (GetCount() >= 2) {
                TZOLVCueSheetItem* previous = GetItem(GetCount() - 2);
                // A time is only valid within its own file. When the file changes, the track
                // before stays open and CalculateFileInfo ends it at its file's end.
                if (previous->GetFileName() == current->GetFileName()) previous->FinishTime = time;
            }
        }
    }
}

void TZOLVCueSheet::CalcFileInfoForMultipleFiles() {
    TNUQFileInfo scratch;
    UnicodeString loaded;
    bool haveLoaded = false;
    for (Integer i = 0; i < GetCount(); ++i) {
        TZOLVCueSheetItem* item = GetItem(i);
        // Neighbouring tracks in one file share a single read. The flag is needed because an empty
        // file name would equal the initial value of loaded and pass for already read.
        if (!haveLoaded || item->GetFileName() != loaded) {
            scratch.Clear();
            scratch.SetFileName(item->GetFileName());
            zolvpls::FileGetInfo(item->GetFileName(), &scratch, zolvpls::InfoSources::All);
            loaded = item->GetFileName();
            haveLoaded = true;
        }
        item->CalculateFileInfo(&scratch);
    }
}

void TZOLVCueSheet::CalcFileInfoForSingleFile(TNUQCustomFileInfo* fileInfo) {
    for (Integer i = 0; i < GetCount(); ++i)
        GetItem(i)->CalculateFileInfo(fileInfo);
}

// --- TZOLVCueSheetHelper ------------------------------------------------------------------

bool TZOLVCueSheetHelper::FindFor(const UnicodeString& audioFileName, UnicodeString& cueFileName) {
    // Emptied first, so a false result leaves no old name with the caller.
    cueFileName.clear();
    UnicodeString candidates[3] = {WideChangeFileExt(audioFileName, u".cue"), audioFileName + u".cue"};
    Integer count = 2;
    if (WideIsDoubleExtFile(audioFileName))
        candidates[count++] = WideChangeFileExt(audioFileName, u".cue", true);
    for (Integer i = 0; i < count; ++i)
        if (WideFileExists(candidates[i])) {
            cueFileName = candidates[i];
            return true;
        }
    return false;
}

// --- TZOLVCueSheetMaker -------------------------------------------------------------------

TZOLVCueSheetMaker::TZOLVCueSheetMaker() : lines_(std::make_unique<TVUXStringList>()) {}

TZOLVCueSheetMaker::~TZOLVCueSheetMaker() = default;

UnicodeString TZOLVCueSheetMaker::FormatTitle(const UnicodeString& v) {
    return u"TITLE " + Quoted(v);
}
UnicodeString TZOLVCueSheetMaker::FormatPerformer(const UnicodeString& v) {
    return u"PERFORMER " + Quoted(v);
}
UnicodeString TZOLVCueSheetMaker::FormatComposer(const UnicodeString& v) {
    return u"SONGWRITER " + Quoted(v);
}
UnicodeString TZOLVCueSheetMaker::FormatGenre(const UnicodeString& v) {
    // Genre and date go behind REM, which Parse passes over to find the keyword after it.
    return u"REM GENRE " + Quoted(v);
}
UnicodeString TZOLVCueSheetMaker::FormatDate(const UnicodeString& v) {
    return u"REM DATE " + Quoted(v);
}

UnicodeString TZOLVCueSheetMaker::FormatFileName(const UnicodeString& fileName) {
    // The folder is dropped, so the sheet has to lie beside its audio. Anything but an mp3 is
    // called WAVE: "a.flac" gives FILE "a.flac" WAVE, and Parse accepts both types.
    return u"FILE " + Quoted(WideExtractFileName(fileName)) +
           (WideIsOurFile(u"*.mp3;", fileName) ? u" MP3" : u" WAVE");
}

UnicodeString TZOLVCueSheetMaker::FormatTrack(Integer number) {
    return u"TRACK " + TwoDigits(number) + u" AUDIO";
}

UnicodeString TZOLVCueSheetMaker::FormatIndex(Integer indexNumber, double time) {
    // Whole frames, truncated; the small allowance keeps a time read from a sheet ("03:12:01",
    // 192 + 1/75 s, which a double holds a hair below) on its own frame.
    if (!(time >= 0)) time = 0; // NaN too
    // The cap comes before the conversion, so even an infinite time fits an Int64. For 192 + 1/75
    // s this gives 14401 frames: 14401 / 4500 = 3 minutes, 192 % 60 = 12 seconds and 14401 % 75 =
    // 1 frame, written as 03:12:01.
    const Int64 frames = Int64(std::floor(std::min(time, MaxSeconds) * FramesPerSecond + 1e-6));
    const Int64 mm = frames / (60 * 75);
    const Int64 ss = frames / 75 % 60;
    const Int64 ff = frames % 75;
    return u"INDEX " + TwoDigits(indexNumber) + u" " + TwoDigits(mm) + u":" + TwoDigits(ss) + u":" +
           TwoDigits(ff);
}

UnicodeString TZOLVCueSheetMaker::FormatReplayGain(float gain) {
    return u"REM REPLAYGAIN_TRACK_GAIN " + ReplayGainTrackGainToStringW(gain);
}
UnicodeString TZOLVCueSheetMaker::FormatReplayGainPeak(float peak) {
    return u"REM REPLAYGAIN_TRACK_PEAK " + ReplayGainTrackPeakToStringW(peak);
}
UnicodeString TZOLVCueSheetMaker::FormatAlbumReplayGain(float gain) {
    return u"REM REPLAYGAIN_ALBUM_GAIN " + ReplayGainTrackGainToStringW(gain);
}
UnicodeString TZOLVCueSheetMaker::FormatAlbumReplayGainPeak(float peak) {
    return u"REM REPLAYGAIN_ALBUM_PEAK " + ReplayGainTrackPeakToStringW(peak);
}

void TZOLVCueSheetMaker::WriteLine(const UnicodeString& text) {
    // One blank for each open level. The level cannot be negative, as EndLevel stops at 0.
    lines_->Add(UnicodeString(std::size_t(level_), u' ') + text);
}

void TZOLVCueSheetMaker::WriteTitle(const UnicodeString& value) {
    if (!value.empty()) WriteLine(FormatTitle(value));
}

void TZOLVCueSheetMaker::WritePerformer(const UnicodeString& value) {
    // A value equal to the album's is left out, since Add copies the album record into each track.
    // The composer, genre and date follow the same rule.
    if (!value.empty() && value != performer_) WriteLine(FormatPerformer(value));
}

void TZOLVCueSheetMaker::WriteComposer(const UnicodeString& value) {
    if (!value.empty() && value != composer_) WriteLine(FormatComposer(value));
}

void TZOLVCueSheetMaker::WriteGenre(const UnicodeString& value) {
    if (!value.empty() && value != genre_) WriteLine(FormatGenre(value));
}

void TZOLVCueSheetMaker::WriteDate(const UnicodeString& value) {
    if (!value.empty() && value != date_) WriteLine(FormatDate(value));
}

void TZOLVCueSheetMaker::WriteFile(const UnicodeString& fileName) {
    // Tracks that follow one another in the same file share one FILE line.
    if (fileName.empty() || fileName == lastFileName_) return;
    WriteLine(FormatFileName(fileName));
    lastFileName_ = fileName;
}

void TZOLVCueSheetMaker::WriteTrack() {
    // Counts before writing, so the first track is 01; the numbers run on across files until
    // Clear.
    WriteLine(FormatTrack(++trackCounter_));
}

void TZOLVCueSheetMaker::WriteIndex(double time, Integer indexNumber) {
    WriteLine(FormatIndex(indexNumber, time));
}

void TZOLVCueSheetMaker::WriteReplayGain(float gain) {
    // A gain this close to 0 counts as not set and gets no line.
    if (std::fabs(gain) > 0.0001f) WriteLine(FormatReplayGain(gain));
}

void TZOLVCueSheetMaker::WriteReplayGainPeak(float peak) {
    if (std::fabs(peak) > 0.0001f) WriteLine(FormatReplayGainPeak(peak));
}

void TZOLVCueSheetMaker::AddAlbumInfo(const UnicodeString& title, const UnicodeString& performer,
                                      const UnicodeString& genre, const UnicodeString& date,
                                      const UnicodeString& composer, float albumGain, float albumPeak) {
    Clear();
    WritePerformer(performer);
    WriteComposer(composer);
    WriteTitle(title);
    WriteGenre(genre);
    WriteDate(date);
    if (std::fabs(albumGain) > 0.0001f) WriteLine(FormatAlbumReplayGain(albumGain));
    if (std::fabs(albumPeak) > 0.0001f) WriteLine(FormatAlbumReplayGainPeak(albumPeak));
    // Stored only after the lines are written. Set any earlier, they would equal the values being
    // written and the album's own lines would be left out.
    composer_ = composer;
    performer_ = performer;
    genre_ = genre;
    date_ = date;
}

void TZOLVCueSheetMaker::AddTrack(TNUQCustomFileInfo* fileInfo, const UnicodeString& fileName,
                                  double startTime) {
    AddTrack(fileInfo, fileName, startTime, -1);
}

void TZOLVCueSheetMaker::AddTrack(TNUQCustomFileInfo* fileInfo, const UnicodeString& fileName,
                                  double startTime, double pregapTime) {
    // Written before the level opens, so FILE and TRACK stand unindented above the track's lines.
    WriteFile(fileName);
    WriteTrack();
    BeginLevel();
    struct Level {
        TZOLVCueSheetMaker* m;
        // The destructor closes the level even when one of the writes throws, so later tracks are
        // not indented too far.
        ~Level() { m->EndLevel(); }
    } level{this};
    WriteTitle(fileInfo->GetTitle());
    WritePerformer(fileInfo->GetArtist());
    WriteComposer(fileInfo->GetComposer());
    WriteGenre(fileInfo->GetGenre());
    // A pregap has to begin before the track does; one equal to the start or after it is dropped.
    // INDEX 00 goes first because Parse takes the start from the index it reads last.
    if (pregapTime >= 0 && pregapTime < startTime) WriteIndex(pregapTime, 0);
    WriteIndex(startTime, 1);
    WriteDate(fileInfo->GetDate());
    WriteReplayGain(fileInfo->GetTrackGain());
    WriteReplayGainPeak(fileInfo->GetTrackPeak());
}

void TZOLVCueSheetMaker::AddTrack(TNUQCustomFileInfo* fileInfo, double startTime) {
    AddTrack(fileInfo, fileInfo->GetFileName(), startTime);
}

void TZOLVCueSheetMaker::Clear() {
    lines_->Clear();
    performer_.clear();
    composer_.clear();
    genre_.clear();
    date_.clear();
    // If this name or the album values above stayed, the next sheet could lack its first FILE line
    // or lines that match the old album.
    lastFileName_.clear();
    level_ = 0;
    trackCounter_ = 0;
}

UnicodeString TZOLVCueSheetMaker::GetText() const {
    return lines_->GetText();
}

bool TZOLVCueSheetMaker::SaveToFile(const UnicodeString& fileName) {
    return WideSaveString(fileName, GetText(), stUTF8, false);
}
