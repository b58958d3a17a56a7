// The file-information formatter over the preview record: every macro and built-in function,
// with the decimal separator and date patterns pinned.

#include "runtime/audioinfo/NUQ.FileInfo.Formatter.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <utime.h>

using namespace zolv::testing;

namespace {

// Swaps in the invariant settings before a test and puts the previous ones back after it.
// FormatSettings is global, so without the restore the comma that one test sets as decimal
// separator would leak into whatever runs next.
class FormatterTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
    }
    void TearDown() override { FormatSettings = saved_; }

    // The number reaches the template as %in; zero makes that macro empty.
    UnicodeString Eval(const UnicodeString& text, Integer number = 0) {
        return formatter->Evaluate(text, &preview, number);
    }

    std::unique_ptr<TNUQFileInfoFormatter> formatter = rtl::Create<TNUQFileInfoFormatter>();
    TNUQFileInfoPreview preview;

private:
    TFormatSettings saved_;
};

struct Case {
    const char16_t* text;
    const char16_t* result;
};

// Uses EXPECT, so one wrong row does not hide the rows after it, and prints the failing template
// as UTF-8.
void ExpectAll(TNUQFileInfoFormatter& f, TNUQCustomFileInfo* info, std::initializer_list<Case> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(f.Evaluate(c.text, info), c.result) << rtl::Utf16ToUtf8(c.text);
}

} // namespace

TEST_F(FormatterTest, MacrosOverThePreviewRecord) {
    // The name after % is matched whole and without regard to case: %BPM is not %B followed by PM,
    // and %tn_ is an unknown name, while the dot in %tn.%T ends one. An unknown macro empties the
    // entire result, as in "%T and %X". A bracket directly behind a name makes it a function call,
    // hence the difference between "%R (live)" and "%R(live)". A percent sign with no name behind
    // it stays as text.
    ExpectAll(*formatter, &preview,
              {
                  {u"%R - %T", u"Artist - Title"},
                  {u"%A|%G|%Y", u"Album|Genre|2007"},
                  {u"%tn", u"10"},
                  {u"%dn", u"01"},
                  {u"%H", u"44 kHz"},
                  {u"%B", u"256 kbps"},
                  {u"%C", u"Stereo"},
                  {u"%L", u"05:20"},
                  {u"%S", u"9.77 MB"},
                  {u"%E", u"MP3"},
                  {u"%F", u"DemoTrack"},
                  {u"%pd", u"Music"},
                  {u"%BPM", u"90"},
                  {u"%Composer/%Publisher/%Lyrics", u"Composer/Publisher/Lyrics"},
                  {u"[%AlbumGain][%TrackGain]", u"[][]"},
                  {u"%a %bpm %COMPOSER", u"Album 90 Composer"},
                  {u"50% off", u"50% off"},
                  {u"100%", u"100%"},
                  {u"%R (live)", u"Artist (live)"},
                  {u"%R(live)", u""},
                  {u"%X", u""},
                  {u"%T and %X", u""},
                  {u"%tn_", u""},
                  {u"%tn.%T", u"10.Title"},
                  {u"%nl", u""},
                  {u"", u""},
              });
    EXPECT_EQ(Eval(u"%D"), WideExtractFileDir(preview.GetFileName()));
    // Disk and track totals do not show.
    EXPECT_EQ(preview.GetDisk(), u"01/02");
    EXPECT_EQ(preview.GetTrack(), u"10/21");

    // Assigning the set drops value formatting too, so %S shows the plain byte count. 10244096 /
    // 1048576 is about 9.77, the MB figure expected above.
    formatter->Settings = TNUQFileInfoFormatterSettings{fsShortPaths};
    EXPECT_EQ(Eval(u"%D|%S"), u"Music|10244096");
    // Until this is set, %nl yields nothing, as the table above expects.
    formatter->AllowNewLines = true;
    EXPECT_EQ(Eval(u"%R%nl%T"), u"Artist\r\nTitle");

    // The user's decimal separator.
    FormatSettings.DecimalSeparator = u',';
    // This formatter has already rendered %S with a dot, so the comma shows that the separator is
    // applied at evaluation, not kept with a compiled template.
    formatter->Settings = TNUQFileInfoFormatterSettings{fsFormatValues};
    EXPECT_EQ(Eval(u"%S"), u"9,77 MB");
}

TEST_F(FormatterTest, FunctionsOverThePreviewRecord) {
    // Arguments may hold macros and calls themselves. Brackets around an argument protect its
    // commas, so (%R, live) is one value. A missing closing bracket or branch gives an empty
    // result. Positions count from 1, with 0 for not found. %IFGreater(9,10,a,b) picks a because
    // the operands compare as text, "9" behind "1". %Caps starts a word after a digit but not
    // after an apostrophe.
    ExpectAll(*formatter, &preview,
              {
                  {u"%Caps(hello wORLD)", u"Hello World"},
                  {u"%Caps(rock'n'roll)", u"Rock'n'roll"},
                  {u"%Caps(12abc)", u"12Abc"},
                  {u"%StrPos(b,abc)", u"2"},
                  {u"%StrPos(z,abc)", u"0"},
                  {u"%StrCopy(abcdef,2,3)", u"bcd"},
                  {u"%StrCopy(abcdef,x,3)", u""},
                  {u"%Length(%T)", u"5"},
                  {u"%Replace(%T,t,T)", u"TiTle"},
                  {u"%Up(%R)%Low(%R)", u"ARTISTartist"},
                  {u"%IFEqual(%tn,10,yes,no)", u"yes"},
                  {u"%IFGreater(%Length(%T),3,long,short)", u"long"},
                  {u"%IFGreater(9,10,a,b)", u"a"},
                  {u"%IFGreaterOrEqual(%BPM,90,fast,slow)", u"fast"},
                  {u"%IF(%R,(%R, live),)", u"Artist, live"},
                  {u"%if(%AlbumGain,gain,none)", u"none"},
                  {u"%IF(%R,%R - ,)%IF(%T,%T,%F)", u"Artist - Title"},
                  {u"%IF(%R,a,b", u""},
                  {u"%IF(%R,a)", u""},
              });
    // An argument that is no number counts as 0, giving a NUL character. The expected string is
    // built by length, since a plain literal would end at that NUL.
    EXPECT_EQ(Eval(u"%Char(65)%Char(x)"), UnicodeString(u"A") + UnicodeString(1, u'\0'));
    // With neither artist nor title, the first %IF adds nothing and the second falls back to the
    // file name without its extension.
    TNUQFileInfo bare;
    bare.SetFileName(u"/music/Some File.flac");
    EXPECT_EQ(formatter->Evaluate(u"%IF(%R,%R - ,)%IF(%T,%T,%F)", &bare), u"Some File");
}

TEST_F(FormatterTest, ValuesOfOtherRecords) {
    TNUQFileInfo info;
    // Durations are in milliseconds. A length between zero and one second is shown as one second,
    // while 0 stays 00:00.
    info.StreamInfo().Duration = 400;
    EXPECT_EQ(formatter->Evaluate(u"%L", &info), u"00:01");
    info.StreamInfo().Duration = 75 * 60 * 1000;
    EXPECT_EQ(formatter->Evaluate(u"%L", &info), u"75:00");
    info.StreamInfo().Duration = 0;
    EXPECT_EQ(formatter->Evaluate(u"%L|%BPM|%B|%H", &info), u"00:00|0|0 kbps|0 kHz");
    // Whole seconds, as the time display counts them.
    info.StreamInfo().Duration = 59001;
    EXPECT_EQ(formatter->Evaluate(u"%L", &info), u"00:59");
    info.StreamInfo().Duration = 1045;
    EXPECT_EQ(formatter->Evaluate(u"%L", &info), u"00:01");

    info.SetFileSize(1023);
    EXPECT_EQ(formatter->Evaluate(u"%S", &info), u"1023 B");
    // The cast comes before the shift because 3 << 30 is 3221225472, too large for a 32-bit int.
    info.SetFileSize(Int64(3) << 30);
    EXPECT_EQ(formatter->Evaluate(u"%S", &info), u"3.00 GB");

    info.SetTrackGain(-6.5f);
    info.SetAlbumGain(2.345f);
    EXPECT_EQ(formatter->Evaluate(u"%TrackGain|%AlbumGain", &info), u"-6.50 dB|2.35 dB");

    info.SetFileName(u"http://radio.example/live.mp3");
    EXPECT_EQ(formatter->Evaluate(u"[%E]%F", &info), u"[]http://radio.example/live.mp3");

    // Pads to two digits without cutting longer numbers; zero and negative numbers give no text.
    for (const auto& [number, text] : {std::pair{0, u""}, {-4, u""}, {3, u"03"}, {10, u"10"}, {123, u"123"}})
        EXPECT_EQ(formatter->Evaluate(u"%in", &info, number), text) << number;

    // A nil record reads as an empty one.
    EXPECT_EQ(formatter->Evaluate(u"[%R]%L", nullptr), u"[]00:00");
    // The cache keeps compiled templates apart.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(formatter->Evaluate(u"%R" + UnicodeString(std::size_t(i), u'.'), &preview),
                  u"Artist" + UnicodeString(std::size_t(i), u'.'));
}

TEST_F(FormatterTest, FileDatesFollowTheFileOnDisk) {
    const auto dir = MakeTempDir("dates");
    const auto file = dir / "track.mp3";
    WriteFileBytes(file, "ID3");
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so 2 is March. With tm_isdst at -1, mktime
    // works out daylight saving itself, which keeps the expected local time right in any zone.
    local.tm_year = 2021 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 17;
    local.tm_min = 6;
    local.tm_sec = 8;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    const utimbuf times{when, when};
    ASSERT_EQ(utime(file.c_str(), &times), 0);

    TNUQFileInfo info;
    info.SetFileName(rtl::Utf8ToUtf16(file.string()));
    EXPECT_EQ(formatter->Evaluate(u"%dm %tm", &info), u"2021.03.04 17:06:08");
    // utime sets the access and modification times but not the creation time, so %dc can merely be
    // checked for not being empty.
    EXPECT_NE(formatter->Evaluate(u"%dc", &info), u"");
    EXPECT_EQ(formatter->Evaluate(u"%pd|%E|%F", &info),
              rtl::Utf8ToUtf16(dir.filename().string()) + u"|MP3|track");

    info.SetFileName(u"/no/such/file.ogg");
    EXPECT_EQ(formatter->Evaluate(u"[%dm][%dc][%tm][%tc]", &info), u"[][][][]");

    // A file in the root folder has the drive's title as its folder name.
    info.SetFileName(u"/root.mp3");
    EXPECT_EQ(formatter->Evaluate(u"%D", &info), u"/");
    EXPECT_EQ(formatter->Evaluate(u"%pd", &info), WideDriveTitle(u"/"));
}
