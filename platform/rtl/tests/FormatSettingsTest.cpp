/*
 * Checks that TFormatSettings takes separators, names and date patterns from a system locale, and
 * that an unknown or plain C locale gives English defaults. The German test builds its own locale
 * and steers the C library through process-wide environment variables, so it has to clear them
 * before other tests run.
 */
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/NumberConv.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Compiles a German locale into a private folder found through LOCPATH (no system-wide locale
// needed).
bool MakeGermanLocale() {
    const auto dir = zolv::testing::MakeTempDir("locale");
    // The output folder carries the locale's name because the lookup under LOCPATH goes by that
    // name. On failure LOCPATH stays unchanged.
    if (zolv::testing::RunTool({"localedef", "-i", "de_DE", "-f", "UTF-8", (dir / "de_DE.UTF-8").string()}) !=
        0)
        return false;
    setenv("LOCPATH", dir.c_str(), 1);
    return true;
}

} // namespace

TEST(FormatSettings, ReadsSeparatorsAndNamesFromTheLocale) {
    ZOLV_REQUIRE_TOOL("localedef");
    ASSERT_TRUE(MakeGermanLocale());
    const std::string german = "de_DE.UTF-8";

    const TFormatSettings de = TFormatSettings::Create(german);
    EXPECT_EQ(de.DecimalSeparator, u',');
    EXPECT_EQ(de.ThousandSeparator, u'.');
    // Month names are indexed from 0, so 2 is March; day names likewise start with Sunday at 0.
    EXPECT_EQ(de.LongMonthNames[2], u"M\u00e4rz");
    EXPECT_EQ(de.DateSeparator, u'.');
    EXPECT_EQ(StrToFloat(u"1,5", de), 1.5);
    EXPECT_EQ(FloatToStr(0.75, de), u"0,75");
    EXPECT_EQ(FormatFloat(u"#,##0.00", 1234567.891, de), u"1.234.567,89");
    // 2.25 is an exact half at one decimal and is rounded up to 2,3.
    EXPECT_EQ(Format(u"%.1f", {2.25}, de), u"2,3");
    EXPECT_EQ(FormatDateTime(u"ddddd", EncodeDate(2024, 3, 5), de), u"05.03.2024");

    // The environment's choice, as the global settings are made at start-up.
    setenv("LC_ALL", german.c_str(), 1);
    // Without an argument Create follows the environment, where LC_ALL overrides the other locale
    // variables.
    EXPECT_EQ(TFormatSettings::Create().DecimalSeparator, u',');
    unsetenv("LC_ALL");
    unsetenv("LOCPATH");
}

TEST(FormatSettings, UnknownLocaleGivesTheEnglishDefaults) {
    const TFormatSettings fs = TFormatSettings::Create("xx_NOWHERE.UTF-8");
    EXPECT_EQ(fs.DecimalSeparator, u'.');
    EXPECT_EQ(fs.ThousandSeparator, u',');
    EXPECT_EQ(fs.LongDayNames[0], u"Sunday");
}

TEST(FormatSettings, TheCLocaleGivesTheEnglishDefaults) {
    for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
        const TFormatSettings fs = TFormatSettings::Create(name);
        EXPECT_EQ(fs.ShortDateFormat, TFormatSettings::Invariant().ShortDateFormat) << name;
        EXPECT_EQ(fs.DecimalSeparator, u'.');
    }
}
