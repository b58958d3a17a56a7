// Radio capture: settings, file names from remote metadata, and recording the loopback station.

#include "shared/sound/tests/RadioTestSupport.h"

#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "shared/sound/JEB.Utils.h"

#include <gtest/gtest.h>

#include <regex>

using namespace radiotest;

namespace {

std::string U8(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

TEST(RadioCaptureSettings, ClampedOnReadingAndSavedBack) {
    TVUXIniFile ini;
    const UnicodeString s = SoundOutSection;
    ini.WriteInteger(s, u"CaptureBreakSizeInMB", 5000);
    ini.WriteInteger(s, u"CaptureBreakTimeInMin", 2000);
    ini.WriteInteger(s, u"CaptureBreakTimeDelay", 40000);
    ini.WriteInteger(s, u"CaptureBreakType", 7);
    ini.WriteBool(s, u"CaptureBreakFiles", true);
    TJEBRadioCapture capture;
    capture.ConfigLoad(&ini);
    EXPECT_EQ(capture.SplitParams()->GetSize(), 4096);
    EXPECT_EQ(capture.SplitParams()->GetTime(), 1440);
    EXPECT_EQ(capture.SplitParams()->GetTrackDelay(), 30000);
    EXPECT_EQ(capture.SplitParams()->Mode, rsmByTime);
    EXPECT_TRUE(capture.SplitParams()->Enabled);
    EXPECT_TRUE(capture.CaptureStreamAsIs);
    EXPECT_FALSE(capture.CaptureCueLogging);
    EXPECT_EQ(capture.CaptureRipTemplate, u"WAVE");
    EXPECT_EQ(capture.CaptureFileTemplate, u"%time%. %stationname%");

    capture.SplitParams()->SetSize(-3);
    capture.CaptureStreamAsIs = false;
    capture.ConfigSave(&ini);
    TJEBRadioCapture again;
    again.ConfigLoad(&ini);
    EXPECT_EQ(again.SplitParams()->GetSize(), 0);
    EXPECT_FALSE(again.CaptureStreamAsIs);
}

TEST(RadioCaptureNames, TemplateOverStationData) {
    const auto dir = zt::MakeTempDir("names");
    const UnicodeString folder = rtl::Utf8ToUtf16((dir / "rec").string());
    TJEBRadioCapture capture;
    capture.SetDestinationFolder(folder);
    capture.Lock();
    capture.StationInfo()->SetData(sidName, u"Test Radio");
    capture.Unlock();

    const std::string name = U8(capture.GetOutputFileName(u".wav"));
    EXPECT_TRUE(std::regex_match(name, std::regex(".*/rec/\\d\\d-\\d\\d-\\d\\d\\. Test Radio\\.wav")))
        << name;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "rec"));

    struct Case {
        const char16_t* title;
        const char16_t* templ;
        const char* expected; // below the folder
    } cases[] = {
        {u"../../x", u"%title%", ".._.._x.mp3"},
        {u"..", u"%title%", "Unknown.mp3"},
        {u"/etc/passwd", u"%title%", "_etc_passwd.mp3"},
        {u"", u"%artist% - %title%", "Unknown - Unknown.mp3"},
        {u"Song", u"sub/%title%", "sub/Song.mp3"},
        {u"Song", u"../%title%", "Song.mp3"},
    };
    for (const Case& c : cases) {
        capture.Lock();
        capture.StationInfo()->SetTitle(c.title);
        capture.Unlock();
        capture.CaptureFileTemplate = c.templ;
        const std::string got = U8(capture.GetOutputFileName(u".mp3"));
        EXPECT_EQ(got, (dir / "rec" / c.expected).string()) << U8(c.title);
    }
    // A taken name gets a number.
    zt::WriteFileBytes(dir / "rec" / "Song.mp3", "x");
    EXPECT_EQ(U8(capture.GetOutputFileName(u".mp3")), (dir / "rec" / "Song (2).mp3").string());
}

TEST(RadioCaptureNames, DocumentsFolderStandsForEmptyAndForFailures) {
    const UnicodeString documents = WideIncludeTrailingPathDelimiter(ShellGetMyDocuments());
    TJEBRadioCapture capture;
    capture.SetDestinationFolder(documents);
    TVUXIniFile ini;
    capture.ConfigSave(&ini);
    EXPECT_EQ(ini.ReadString(SoundOutSection, u"CaptureDestFolder", u"?"), u"");
    EXPECT_EQ(capture.GetDestinationFolder(), documents);

    const auto dir = zt::MakeTempDir("blocked");
    zt::WriteFileBytes(dir / "file", "x");
    capture.SetDestinationFolder(rtl::Utf8ToUtf16((dir / "file" / "sub").string()));
    EXPECT_EQ(capture.GetDestinationFolder(), documents);
}

} // namespace
