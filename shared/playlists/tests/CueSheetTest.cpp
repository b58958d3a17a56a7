/*
 * Reads, searches for and writes cue sheets, and compares each result with hand-worked values or
 * with other programs. Sheets enter as text through ParseText, as a tag inside audio file
 * information, or as files in a temporary directory, and the tests then look at the items they
 * yield. TZOLVCueSheetMaker covers the way back: its text is compared line by line, then saved and
 * parsed again. The last test parses three sheets both here and with cuetools and expects equal
 * answers. Some tests change process-wide code page settings and must put them back before the
 * next test runs.
 */
#include "PlaylistTestSupport.h"

#include "platform/rtl/CodePages.h"
#include "shared/playlists/ZOLV.FileFormats.CUE.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

using namespace plstest;

namespace {

// Parses a sheet with no file on disk. The source name is set first because FILE names come out
// relative to the sheet's directory: album.wav in /cd/album.cue becomes /cd/album.wav.
std::unique_ptr<TZOLVCueSheet> ParseText(const UnicodeString& text,
                                         const UnicodeString& source = u"/cd/album.cue") {
    auto sheet = std::make_unique<TZOLVCueSheet>();
    sheet->SourceFileName = source;
    sheet->Parse(text);
    return sheet;
}

// Track 01 overrides the album's performer and track 02 leaves it out, so the fallback to the
// album shows beside the override. Track 03 is written in lower case, so commands must match
// whatever their case.
TEST(CueSheet, AlbumTracksGainsAndPregaps) {
    auto sheet = ParseText(u"REM GENRE \"Rock\"\r\n"
                           u"REM DATE 1999\r\n"
                           u"PERFORMER \"The Band\"\r\n"
                           u"TITLE \"The Album\"\r\n"
                           u"REM REPLAYGAIN_ALBUM_GAIN -6.50 dB\r\n"
                           u"FILE \"album.wav\" WAVE\r\n"
                           u"  TRACK 01 AUDIO\r\n"
                           u"    TITLE \"One\"\r\n"
                           u"    PERFORMER \"Guest\"\r\n"
                           u"    REM REPLAYGAIN_TRACK_GAIN -7.23 dB\r\n"
                           u"    REM REPLAYGAIN_TRACK_PEAK 0.988553\r\n"
                           u"    INDEX 01 00:00:00\r\n"
                           u"  TRACK 02 AUDIO\r\n"
                           u"    TITLE \"\"\r\n"
                           u"    SONGWRITER \"TRACK\"\r\n"
                           u"    INDEX 00 01:58:10\r\n"
                           u"    INDEX 01 02:00:00\r\n"
                           u"  track 03 audio\r\n"
                           u"    title \"Three\"\r\n"
                           u"    index 01 103:12:39\r\n");
    ASSERT_EQ(sheet->GetCount(), 3);
    TZOLVCueSheetItem* one = sheet->GetItem(0);
    TZOLVCueSheetItem* two = sheet->GetItem(1);
    TZOLVCueSheetItem* three = sheet->GetItem(2);
    EXPECT_EQ(one->GetAlbum(), u"The Album");
    EXPECT_EQ(one->GetAlbumArtist(), u"The Band");
    EXPECT_EQ(one->GetArtist(), u"Guest");
    EXPECT_EQ(two->GetArtist(), u"The Band");
    EXPECT_EQ(one->GetGenre(), u"Rock");
    EXPECT_EQ(one->GetDate(), u"1999");
    EXPECT_EQ(one->GetTitle(), u"One");
    EXPECT_EQ(one->GetTrackNumber(), u"01");
    // The sheet writes "-7.23 dB", so the unit after the number must not spoil the value. The
    // comparison has a tolerance because -7.23 and 0.988553 have no exact binary form.
    EXPECT_NEAR(one->GetTrackGain(), -7.23, 1e-5);
    EXPECT_NEAR(one->GetTrackPeak(), 0.988553, 1e-6);
    EXPECT_NEAR(two->GetAlbumGain(), -6.5, 1e-5);
    EXPECT_EQ(one->GetFileName(), u"/cd/album.wav");
    // Index counts from 0 in the sheet's order, while GetTrackNumber above keeps the text of the
    // TRACK line with its leading zero: the first item is index 0 and number "01".
    EXPECT_EQ(one->Index, 0);
    EXPECT_EQ(three->Index, 2);

    // An empty title is a value, and a quoted word is never a keyword.
    EXPECT_EQ(two->GetTitle(), u"");
    EXPECT_EQ(two->GetComposer(), u"TRACK");

    // INDEX 00 then 01: the track starts at 01, the pregap ends the previous track.
    EXPECT_DOUBLE_EQ(one->StartTime, 0);
    // Track one runs to 120 s, the INDEX 01 of track two, and not to its INDEX 00 at about 118.13
    // s: the pregap is heard as the tail of track one, and no part of the file falls between two
    // tracks.
    EXPECT_DOUBLE_EQ(one->FinishTime, 120);
    EXPECT_DOUBLE_EQ(two->StartTime, 120);
    // PregapTime is a position in the file and not a length: 01:58:10 is 60 + 58 seconds and 10
    // frames of 1/75 s, about 118.133.
    EXPECT_NEAR(two->PregapTime, 118 + 10 / 75.0, 1e-9);
    // -1 means that the sheet gave no INDEX 00. Zero could not say this, as a pregap may begin at
    // the start of a file.
    EXPECT_DOUBLE_EQ(one->PregapTime, -1);
    // Minutes may have more than two digits: 103:12:39 is 6180 + 12 + 39/75 = 6192.52 s.
    EXPECT_NEAR(three->StartTime, 103 * 60 + 12 + 39 / 75.0, 1e-9);
    // Nothing follows the last track and ParseText gives no file length, so its end stays unknown,
    // marked by -1.
    EXPECT_DOUBLE_EQ(three->FinishTime, -1);
}

TEST(CueSheet, TimesAndStops) {
    // A time is minutes, seconds and frames, 75 frames to the second: 01:02:03 is 60 + 2 + 3/75 =
    // 62.04. Fields of a single digit, letters, a minus sign or a missing third field make the
    // whole time 0. The overlong frame count would be about 1.2e17 seconds and is held at 1e9.
    const struct {
        const char16_t* text;
        double seconds;
    } times[] = {{u"01:02:03", 62.04},
                 {u"1:2:3", 0},
                 {u"00:00:74", 74 / 75.0},
                 {u"120:00:00", 7200},
                 {u"aa:bb:cc", 0},
                 {u"-5:00:00", 0},
                 {u"00:01", 0},
                 {u"00:00:8888888888888888883", 1e9}};
    for (const auto& t : times)
        EXPECT_NEAR(TZOLVCueSheet::TimeToSeconds(t.text), t.seconds, 1e-9) << S(t.text);

    // A data track ends the sheet; what was read stays.
    auto sheet = ParseText(u"FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                           u"FILE \"data.bin\" BINARY\nTRACK 02 MODE1/2352\nINDEX 01 00:00:00\n");
    // The audio track before the BINARY file stays in the sheet, while the MODE1/2352 track adds
    // no item.
    EXPECT_EQ(sheet->GetCount(), 1);
    EXPECT_EQ(ParseText(u"FILE \"a.aiff\" AIFF\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n")->GetCount(), 1);
    // No TRACK: no items.
    EXPECT_EQ(ParseText(u"PERFORMER \"x\"\nTITLE \"y\"\n")->GetCount(), 0);
    // Unknown commands, stray words and an unterminated quote are skipped.
    auto odd = ParseText(u"CATALOG 0000 ISRC FLAGS DCP\nTRACK 1 AUDIO\nTITLE \"unterminated");
    // The track number may have one digit here, unlike the fields of a time. A title without its
    // closing quote takes the rest of the text, and the words after CATALOG do not stop the TRACK
    // line that follows.
    ASSERT_EQ(odd->GetCount(), 1);
    EXPECT_EQ(odd->GetItem(0)->GetTitle(), u"unterminated");
}

// A sheet taken from a file's own tags describes that file, so each item gets the carrier's name
// whatever the FILE line says. The carrier also supplies what the sheet lacks: the artist, the end
// of the last track and the base for sizes.
TEST(CueSheet, EmbeddedSheetsIgnoreFileCommandsAndEndAtTheFile) {
    TNUQFileInfo carrier;
    carrier.SetFileName(u"/m/album.flac");
    carrier.SetArtist(u"Tag artist");
    carrier.SetCueSheet(u"FILE \"other.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"A\"\nINDEX 01 00:00:00\n"
                        u"TRACK 02 AUDIO\nINDEX 01 04:00:00\n");
    carrier.StreamInfo().Duration = 300000;
    carrier.SetFileSize(3000000);
    TZOLVCueSheet sheet(u"/m/album.flac", &carrier);
    ASSERT_EQ(sheet.GetCount(), 2);
    EXPECT_TRUE(sheet.GetIsPartOfSingleAudioFile());
    for (Integer i = 0; i < 2; ++i)
        EXPECT_EQ(sheet.GetItem(i)->GetFileName(), u"/m/album.flac");
    // The carrier lasts 300000 ms and track two starts at 04:00:00, so track one gets 240000 ms
    // and the last track the remaining 60000.
    EXPECT_EQ(sheet.GetItem(0)->StreamInfo().Duration, 240000u);
    // The size is the track's share of the carrier by time: 3000000 * 240 / 300 = 2400000 bytes.
    EXPECT_EQ(sheet.GetItem(0)->GetFileSize(), 2400000);
    EXPECT_EQ(sheet.GetItem(0)->GetArtist(), u"Tag artist") << "empty values come from the file";
    EXPECT_EQ(sheet.GetItem(1)->StreamInfo().Duration, 60000u) << "the last track of a file ends at its end";
    EXPECT_DOUBLE_EQ(sheet.GetItem(1)->FinishTime, 300);
    // Just the sheet is replaced; the carrier still lasts 300 s. The track starts at 540 s, so end
    // minus start would be -240 s, and the length is held at 0.
    carrier.SetCueSheet(u"TRACK 01 AUDIO\nINDEX 01 09:00:00\n");
    TZOLVCueSheet late(u"/m/album.flac", &carrier);
    ASSERT_EQ(late.GetCount(), 1);
    EXPECT_EQ(late.GetItem(0)->StreamInfo().Duration, 0u) << "a start past the end gives length 0";
}

// Sheets often name the WAV they were made from while the audio beside them has since been
// encoded. Here a.wav is found as a.flac, with the extension replaced, and b.wav as b.wav.flac,
// with one added. c.wav exists and is taken as it is, and gone.wav matches no file and keeps the
// sheet's name.
TEST(CueSheet, FilesBesideTheSheet) {
    const auto dir = zolv::testing::MakeTempDir("cue");
    zolv::testing::WriteFileBytes(dir / "a.flac", "x");
    zolv::testing::WriteFileBytes(dir / "b.wav.flac", "x");
    zolv::testing::WriteFileBytes(dir / "c.wav", "x");
    // The sheet opens with a UTF-8 byte order mark, which must not become part of the first
    // command, or the first FILE line would be lost. The second name uses backslashes and a step
    // up through Sub, a directory that does not exist, so it has to be resolved as text.
    zolv::testing::WriteFileBytes(
        dir / "Album.cue",
        "\xEF\xBB\xBF"
        "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"\xC3\xA9t\xC3\xA9\"\nINDEX 01 00:00:00\n"
        "FILE \"Sub\\..\\b.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
        "FILE \"c.wav\" WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n"
        "FILE \"gone.wav\" WAVE\nTRACK 04 AUDIO\nINDEX 01 00:00:00\n");
    TZOLVCueSheet sheet(U(dir / "Album.cue"));
    ASSERT_EQ(sheet.GetCount(), 4);
    const std::string d = dir.string() + "/";
    EXPECT_EQ(S(sheet.GetItem(0)->GetFileName()), d + "a.flac");
    EXPECT_EQ(S(sheet.GetItem(1)->GetFileName()), d + "b.wav.flac");
    EXPECT_EQ(S(sheet.GetItem(2)->GetFileName()), d + "c.wav");
    EXPECT_EQ(S(sheet.GetItem(3)->GetFileName()), d + "gone.wav");
    EXPECT_EQ(sheet.GetItem(0)->GetTitle(), u"été");
    EXPECT_FALSE(sheet.GetIsPartOfSingleAudioFile());
    EXPECT_DOUBLE_EQ(sheet.GetItem(0)->FinishTime, 0) << "no file information: the track has no length";

    // An 8-bit sheet that is no UTF-8 reads in the ANSI code page.
    zolv::testing::WriteFileBytes(dir / "ansi.cue", "TRACK 01 AUDIO\nTITLE \"caf\xE9\"\n");
    // The byte E9 followed by a quote is not valid UTF-8, and in code page 1252 it is é. The
    // setting is needed just while the constructor reads the file, and goes back to 0 right after,
    // before an assertion can leave the test.
    rtl::SetSystemAnsiCodePage(1252);
    TZOLVCueSheet ansi(U(dir / "ansi.cue"));
    rtl::SetSystemAnsiCodePage(0);
    ASSERT_EQ(ansi.GetCount(), 1);
    EXPECT_EQ(ansi.GetItem(0)->GetTitle(), u"café");

    UnicodeString cue;
    // FindFor works from the name alone: Album.flac was never created, yet its sheet is found.
    EXPECT_TRUE(TZOLVCueSheetHelper::FindFor(U(dir / "Album.flac"), cue));
    EXPECT_EQ(cue, U(dir / "Album.cue"));
    zolv::testing::WriteFileBytes(dir / "x.tar.gz.cue", "");
    // The sheet may carry the full audio name with .cue added, or, as with y.cue for y.tar.gz
    // below, the name with both extensions removed.
    EXPECT_TRUE(TZOLVCueSheetHelper::FindFor(U(dir / "x.tar.gz"), cue));
    EXPECT_EQ(cue, U(dir / "x.tar.gz.cue"));
    zolv::testing::WriteFileBytes(dir / "y.cue", "");
    EXPECT_TRUE(TZOLVCueSheetHelper::FindFor(U(dir / "y.tar.gz"), cue));
    EXPECT_EQ(cue, U(dir / "y.cue"));
    // A failed search also empties the result, which still held the path of y.cue from the call
    // before.
    EXPECT_FALSE(TZOLVCueSheetHelper::FindFor(U(dir / "none.flac"), cue));
    EXPECT_TRUE(cue.empty());
}

// Under a UTF-8 locale a CP1252 sheet reads in the code page charset detection finds (or the
// system's DefaultCodePage), and its FILE names resolve to the files beside it.
TEST(CueSheet, Cp1252SheetUnderAUtf8LocaleFindsItsFiles) {
    const auto dir = zolv::testing::MakeTempDir("cp1252");
    std::filesystem::copy_file(DataDir() / "cp1252-under-utf8.cue", dir / "Album.cue");
    // The first name is plain ASCII and reads the same in each of these code pages. The second has
    // a dash and accents, so it matches its file just when the sheet's bytes are decoded properly.
    const std::string first = "01 Non, je ne regrette rien.wav", second = "02 La vie en rose – été.wav";
    zolv::testing::WriteFileBytes(dir / first, "");
    zolv::testing::WriteFileBytes(dir / second, "");
    // With UTF-8 as the ANSI code page, the usual fallback for 8-bit sheets cannot read CP1252
    // bytes, so the code page has to come from elsewhere.
    rtl::SetSystemAnsiCodePage(CP_UTF8);
    // The destructor resets both settings even when an ASSERT leaves the test early; otherwise
    // later tests would read their sheets in the wrong code page.
    struct Restore {
        ~Restore() {
            DefaultCodePage = 0;
            rtl::SetSystemAnsiCodePage(0);
        }
    } restore;
    // 0 leaves the choice to detection, 1252 is the sheet's true code page, and 1251 is a wrong
    // one that garbles the accents. The file names must be found in all three cases.
    for (const Cardinal systemCodePage : {0u, 1252u, 1251u}) {
        SCOPED_TRACE(systemCodePage);
        DefaultCodePage = systemCodePage;
        TZOLVCueSheet sheet(U(dir / "Album.cue"));
        ASSERT_EQ(sheet.GetCount(), 2);
        EXPECT_EQ(S(sheet.GetItem(0)->GetFileName()), dir.string() + "/" + first);
        EXPECT_EQ(S(sheet.GetItem(1)->GetFileName()), dir.string() + "/" + second);
        if (systemCodePage == 1251) continue; // the texts are that code page's; only names are retried
        EXPECT_EQ(sheet.GetItem(1)->GetTitle(), u"La vie en rose – été");
        EXPECT_EQ(sheet.GetItem(0)->GetArtist(), u"Édith Piaf");
        EXPECT_EQ(sheet.GetItem(0)->GetGenre(), u"Chanson française");
    }
}

// Values equal to the album's are not repeated: the first track's artist Band and the second's
// genre Rock give no line, while Guest does. Both tracks lie in one file, so FILE is written once.
// Double quotes in a title become single ones, since a double quote would end the value.
TEST(CueSheet, MakerWritesTheAlbumThenTracks) {
    TZOLVCueSheetMaker maker;
    maker.AddAlbumInfo(u"Album", u"Band", u"Rock", u"1999", u"", -6.5f, 0.98f);
    TNUQFileInfo first, second;
    first.SetTitle(u"One \"quoted\"");
    first.SetArtist(u"Band");
    first.SetTrackGain(-7.23f);
    second.SetTitle(u"Two");
    second.SetArtist(u"Guest");
    second.SetGenre(u"Rock");
    maker.AddTrack(&first, u"/out/album.flac", 0);
    // The last argument is the pregap's start: 190 s becomes INDEX 00 03:10:00. The track starts
    // at 192.533 s, which is 3:12 and 39.975 frames; part frames are dropped, giving 03:12:39.
    maker.AddTrack(&second, u"/out/album.flac", 192.533, 190.0);
    EXPECT_EQ(maker.GetText(), u"PERFORMER \"Band\"\r\n"
                               u"TITLE \"Album\"\r\n"
                               u"REM GENRE \"Rock\"\r\n"
                               u"REM DATE \"1999\"\r\n"
                               u"REM REPLAYGAIN_ALBUM_GAIN -6.50 dB\r\n"
                               u"REM REPLAYGAIN_ALBUM_PEAK 0.980000\r\n"
                               u"FILE \"album.flac\" WAVE\r\n"
                               u"TRACK 01 AUDIO\r\n"
                               u" TITLE \"One 'quoted'\"\r\n"
                               u" INDEX 01 00:00:00\r\n"
                               u" REM REPLAYGAIN_TRACK_GAIN -7.23 dB\r\n"
                               u"TRACK 02 AUDIO\r\n"
                               u" TITLE \"Two\"\r\n"
                               u" PERFORMER \"Guest\"\r\n"
                               u" INDEX 00 03:10:00\r\n"
                               u" INDEX 01 03:12:39\r\n");
    // The file type follows the extension whatever its case, and the name keeps its own case. A
    // .flac is written as WAVE, as the text above shows.
    EXPECT_EQ(TZOLVCueSheetMaker::FormatFileName(u"/x/a.MP3"), u"FILE \"a.MP3\" MP3");
    // 6000.5 s is 100 minutes and 37.5 frames, written as 37.
    EXPECT_EQ(TZOLVCueSheetMaker::FormatIndex(1, 6000.5), u"INDEX 01 100:00:37");
    // Huge times are held at 1e9 s, the same bound the parser uses: 16666666 * 60 + 40 =
    // 1000000000. A value that is not a number is written as zero.
    EXPECT_EQ(TZOLVCueSheetMaker::FormatIndex(1, 1e30), u"INDEX 01 16666666:40:00");
    EXPECT_EQ(TZOLVCueSheetMaker::FormatIndex(0, std::nan("")), u"INDEX 00 00:00:00");
    maker.Clear();
    EXPECT_EQ(maker.GetText(), u"");
}

// Starts are k/75 s plus one minute, values that binary fractions mostly cannot hold. Since the
// writer drops part frames, a product just under a whole number could lose a frame; reading back
// within 1e-9 s shows that none is lost.
TEST(CueSheet, WrittenSheetsReadBackFrameExact) {
    const auto dir = zolv::testing::MakeTempDir("cue");
    TZOLVCueSheetMaker maker;
    maker.AddAlbumInfo(u"Album", u"Band", u"", u"", u"", 0, 0);
    TNUQFileInfo track;
    // Steps of 7 below 225 give the 33 frames 0, 7, ... 224. As 7 and 75 share no factor, each
    // start has a different frame field. Odd frames get a pregap one second earlier, and -1 asks
    // for none.
    for (Integer frame = 0; frame < 75 * 3; frame += 7) {
        track.SetTitle(u"T" + IntToStr(frame));
        const double start = frame / 75.0 + 60;
        maker.AddTrack(&track, U(dir / "a.flac"), start, frame % 2 ? start - 1 : -1);
    }
    ASSERT_TRUE(maker.SaveToFile(U(dir / "made.cue")));
    EXPECT_EQ(zolv::testing::ReadFileBytes(dir / "made.cue").substr(0, 3), "PER") << "no byte order mark";
    TZOLVCueSheet sheet(U(dir / "made.cue"));
    ASSERT_EQ(sheet.GetCount(), 33);
    for (Integer i = 0; i < sheet.GetCount(); ++i) {
        const Integer frame = i * 7;
        EXPECT_NEAR(sheet.GetItem(i)->StartTime, frame / 75.0 + 60, 1e-9) << frame;
        EXPECT_EQ(sheet.GetItem(i)->GetTitle(), u"T" + IntToStr(frame));
        // No track has an artist of its own, so Band can come just from the album's PERFORMER
        // line.
        EXPECT_EQ(sheet.GetItem(i)->GetArtist(), u"Band");
        if (frame % 2) {
            EXPECT_NEAR(sheet.GetItem(i)->PregapTime, frame / 75.0 + 59, 1e-9) << frame;
        }
    }
}

// --- cuetools read the same sheets --------------------------------------------------------

std::string Breakpoint(double seconds) {
    // Writes a time the way cuebreakpoints prints it. Rounding comes first, as seconds * 75 may
    // fall just below the whole frame. A minute has 4500 frames, so 6192.52 s is frame 464439 and
    // prints as 103:12.39.
    const long frames = std::lround(seconds * 75);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld.%02ld", frames / 4500, frames / 75 % 60, frames % 75);
    return buf;
}

// The newline that ends the last line gives no empty entry, so the number of entries can be
// compared with the number of tracks.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> r;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        r.push_back(line);
    return r;
}

// The three sheets cover pregaps and long minutes, two audio files with commas in the texts, and
// sparse tracks with FLAGS and ISRC.
TEST(CueSheet, ParsingAgreesWithCuetools) {
    ZOLV_REQUIRE_TOOL("cuebreakpoints");
    ZOLV_REQUIRE_TOOL("cueprint");
    const auto dir = zolv::testing::MakeTempDir("cuetools");
    const char* sheets[] = {
        "REM GENRE \"Rock\"\nREM DATE 1999\nPERFORMER \"The Band\"\nTITLE \"The Album\"\n"
        "FILE \"album.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    PERFORMER \"Guest\"\n"
        "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 00 01:58:10\n"
        "    INDEX 01 02:00:00\n  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 103:12:39\n",
        "PERFORMER \"Various\"\r\nTITLE \"Mix, Tape\"\r\nFILE \"a.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n"
        "    TITLE \"Song, with comma\"\r\n    PERFORMER \"Artist A\"\r\n    SONGWRITER \"Writer A\"\r\n"
        "    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    TITLE \"Second\"\r\n    INDEX 01 03:25:74\r\n"
        "FILE \"b.wav\" WAVE\r\n  TRACK 03 AUDIO\r\n    TITLE \"Third\"\r\n    INDEX 00 00:00:00\r\n"
        "    INDEX 01 00:02:00\r\n  TRACK 04 AUDIO\r\n    TITLE \"Fourth\"\r\n    INDEX 01 04:00:01\r\n",
        "FILE \"x.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:33\nTRACK 02 AUDIO\nTITLE \"Only title\"\n"
        "INDEX 01 00:10:00\nTRACK 03 AUDIO\nFLAGS DCP\nISRC ABCDE1234567\nINDEX 01 59:59:74\n",
    };
    Integer n = 0;
    for (const char* text : sheets) {
        const auto file = dir / ("s" + std::to_string(n++) + ".cue");
        zolv::testing::WriteFileBytes(file, text);
        TZOLVCueSheet sheet(U(file));

        std::string out;
        ASSERT_EQ(zolv::testing::RunTool({"cuebreakpoints", file.string()}, &out), 0);
        std::vector<std::string> ours;
        // Breakpoints lie between tracks, so track one's start is left out: the first sheet gives
        // 2:00.00 and 103:12.39 for its three tracks.
        for (Integer i = 1; i < sheet.GetCount(); ++i)
            ours.push_back(Breakpoint(sheet.GetItem(i)->StartTime));
        EXPECT_EQ(ours, Lines(out)) << text;

        out.clear();
        // The -d template prints one line for the disc and -t one for each track, hence the count
        // plus one below. The separator is a bar because some titles contain commas.
        ASSERT_EQ(zolv::testing::RunTool(
                      {"cueprint", "-d", "%N|%P|%T\n", "-t", "%n|%p|%t|%s\n", file.string()}, &out),
                  0);
        const auto lines = Lines(out);
        ASSERT_EQ(lines.size(), std::size_t(sheet.GetCount()) + 1) << out;
        TZOLVCueSheetItem* first = sheet.GetItem(0);
        EXPECT_EQ(lines[0], std::to_string(sheet.GetCount()) + "|" + S(first->GetAlbumArtist()) + "|" +
                                S(first->GetAlbum()));
        for (Integer i = 0; i < sheet.GetCount(); ++i) {
            TZOLVCueSheetItem* item = sheet.GetItem(i);
            // cueprint leaves a track's performer empty where the album's applies.
            const std::string performer =
                item->GetArtist() == item->GetAlbumArtist() ? std::string() : S(item->GetArtist());
            EXPECT_EQ(lines[std::size_t(i) + 1], std::to_string(i + 1) + "|" + performer + "|" +
                                                     S(item->GetTitle()) + "|" + S(item->GetComposer()));
        }
    }
}

} // namespace
