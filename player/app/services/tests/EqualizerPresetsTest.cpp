// The equalizer presets library: the 22 defaults the program carries, the automatic choice for
// a file, the INI file's round trip (read back by Python's configparser as well), the records
// older versions kept, and the controller's per-file presets and preset name.

#include "player/app/services/ZOLV.EqualizerPresets.h"
#include "player/app/tests/PlayerTestSupport.h"

#include "platform/rtl/Streams.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Filters.Equalizer.h"

#include <cmath>
#include <cstring>

using namespace playertest;

namespace {

std::vector<double> Rounded(const TZOLVEqualizerPreset& preset) {
    std::vector<double> r;
    for (double b : preset.Bands())
        r.push_back(std::round(b * 100) / 100);
    return r;
}

TZOLVEqualizerBands& Bands(std::initializer_list<double> values, TZOLVEqualizerBands& out) {
    std::fill(std::begin(out), std::end(out), 0.0);
    std::copy(values.begin(), values.end(), std::begin(out));
    return out;
}

TEST(EqualizerPresets, TheDefaultSetHasItsTwentyTwoPresetsInOrder) {
    TZOLVEqualizerPresetsLibrary library;
    library.LoadDefaults();
    const char* names[] = {
        "Ballad",      "Classic",    "Club",        "Dance",  "Full Bass",  "Full Bass & Treble",
        "Full Treble", "Headphones", "Heavy Metal", "Jazz",   "Large hall", "Live",
        "Party",       "Pop",        "Rap",         "Reggae", "Rock",       "Ska",
        "Soft",        "Soft Rock",  "Techno",      "Vocal"};
    ASSERT_EQ(library.GetCount(), 22);
    for (Integer i = 0; i < 22; ++i)
        EXPECT_EQ(S(library.GetItem(i)->Name()), names[i]);
    TZOLVEqualizerPreset* p = nullptr;
    ASSERT_TRUE(library.FindByName(u"Classic", p));
    EXPECT_EQ(Rounded(*p),
              (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -2.86, -5.83, -5.83, -6, -8.1}));
    ASSERT_TRUE(library.FindByName(u"Rock", p));
    EXPECT_EQ(Rounded(*p), (std::vector<double>{5.4, 4.5, 3.6, -3.65, -6.3, -6.6, -3.6, -2.7, -0.3, 2.1, 4.5,
                                                6, 6.9, 7.5, 7.8, 7.8, 7.8, 8.1}));
    ASSERT_TRUE(library.FindByName(u"party", p));
    EXPECT_EQ(Rounded(*p),
              (std::vector<double>{5.4, 5.4, 5.4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5.4, 5.42}));
    // Every value is a 32-bit float quantity, so the equalizer's floats give the same bands back.
    for (Integer i = 0; i < library.GetCount(); ++i)
        for (double b : library.GetItem(i)->Bands())
            EXPECT_EQ(double(float(b)), b) << S(library.GetItem(i)->Name());
}

TEST(EqualizerPresets, LookupByNameAndBands) {
    TZOLVEqualizerPresetsLibrary library;
    TZOLVEqualizerBands bands;
    library.AddOrUpdate(u"Rock", Bands({1, 2, 3}, bands));
    library.AddOrUpdate(u"Twin", Bands({1, 2, 3}, bands));
    // The name as written stays; the bands change.
    TZOLVEqualizerPreset* p = library.AddOrUpdate(u"rock", Bands({4, 5, 6}, bands));
    EXPECT_EQ(library.GetCount(), 2);
    EXPECT_EQ(p->Name(), u"Rock");
    EXPECT_EQ(p->Bands()[2], 6);
    // Two presets with the same bands: the first in list order.
    library.AddOrUpdate(u"Twin", Bands({4, 5, 6}, bands));
    EXPECT_EQ(library.GetNameByBands(bands), u"Rock");
    // Bit for bit: -0 is not 0.
    TZOLVEqualizerBands zero, negativeZero;
    Bands({}, zero);
    Bands({-0.0}, negativeZero);
    library.AddOrUpdate(u"Flat", zero);
    EXPECT_EQ(library.GetNameByBands(zero), u"Flat");
    EXPECT_EQ(library.GetNameByBands(negativeZero), u"");
}

TEST(EqualizerPresets, TheAutomaticChoiceForAFile) {
    const fs::path dir = zolv::testing::MakeTempDir("eq");
    TZOLVEqualizerPresetsLibrary library;
    library.LoadDefaults();
    TZOLVEqualizerBands bands;
    Bands({1}, bands);
    library.AddOrUpdate(u"Song", bands);
    library.AddOrUpdate(u"disc.cue:3", bands);
    library.AddOrUpdate(u"Best Album", bands);

    struct Case {
        std::string fileName, genre, album, expected;
    };
    const std::string cue = (dir / "disc.cue").string();
    zolv::testing::WriteFileBytes(cue, "FILE \"a.wav\" WAVE\n");
    const Case cases[] = {
        {"/music/x/Song.mp3", "", "", "Song"},
        {"/other/Song.flac", "Hard Rock", "", "Song"},
        {cue + ":3", "", "", "disc.cue:3"},
        {"/music/y.mp3", "Hard Rock", "", "Rock"},
        {"/music/y.mp3", "jazz", "", "Jazz"},
        {"/music/y.mp3", "Symphony", "", "Classic"},
        {"/music/y.mp3", "Synthpop", "", "Pop"},
        {"/music/y.mp3", "Techno", "Best Album", "Techno"},
        {"/music/y.mp3", "Unknown Genre", "Best Album", "Best Album"},
        {"/music/y.mp3", "Unknown Genre", "", ""},
        {"/music/y.mp3", "Speech", "", ""},
    };
    for (const Case& k : cases) {
        TNUQFileInfo info;
        info.SetFileName(U(k.fileName));
        info.SetGenre(U(k.genre));
        info.SetAlbum(U(k.album));
        TZOLVEqualizerPreset* p = nullptr;
        EXPECT_EQ(library.FindForFileInfo(&info, p), !k.expected.empty()) << k.fileName << " " << k.genre;
        EXPECT_EQ(p ? S(p->Name()) : "", k.expected) << k.fileName << " " << k.genre;
    }
    // A user who renamed the default preset gets none for its genres.
    TZOLVEqualizerPreset* p = nullptr;
    ASSERT_TRUE(library.FindByName(u"Rock", p));
    p->SetName(u"My Rock");
    TNUQFileInfo info;
    info.SetFileName(u"/music/y.mp3");
    info.SetGenre(u"Hard Rock");
    EXPECT_FALSE(library.FindForFileInfo(&info, p));
    EXPECT_FALSE(library.FindForFileInfo(nullptr, p));
}

TEST(EqualizerPresets, TheFileRoundTripRewritesItWhole) {
    const fs::path dir = zolv::testing::MakeTempDir("eq");
    const fs::path file = dir / "EQPresetsLibrary.ini";
    // Five sections, one of another version and one of none.
    zolv::testing::WriteFileBytes(
        file, "[A]\r\nVersion=2\r\nBand0=1.5\r\n[B]\r\nVersion=2\r\nBand17=-3.25\r\n"
              "[Old]\r\nVersion=1\r\nBand0=9\r\n[None]\r\nBand0=9\r\n[C]\r\nVersion=2\r\n");
    TZOLVEqualizerPresetsLibrary library;
    library.LoadFromFile(U(file));
    ASSERT_EQ(library.GetCount(), 3);
    EXPECT_EQ(library.GetItem(0)->Bands()[0], 1.5);
    EXPECT_EQ(library.GetItem(1)->Bands()[17], -3.25);
    EXPECT_EQ(library.GetItem(2)->Bands()[5], 0);
    library.GetItem(2)->Bands()[5] = 0.1 + 0.2;
    ASSERT_TRUE(library.SaveToFile(U(file)));

    const std::string bytes = zolv::testing::ReadFileBytes(file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
    TZOLVEqualizerPresetsLibrary again;
    again.LoadFromFile(U(file));
    ASSERT_EQ(again.GetCount(), 3);
    for (Integer i = 0; i < 3; ++i) {
        EXPECT_EQ(again.GetItem(i)->Name(), library.GetItem(i)->Name());
        EXPECT_TRUE(again.GetItem(i)->CompareBands(library.GetItem(i)->Bands()));
    }
    // An outside reader sees the same three sections with every band.
    ZOLV_REQUIRE_TOOL("/usr/bin/python3");
    std::string out;
    ASSERT_EQ(
        zolv::testing::RunTool({"/usr/bin/python3", "-c",
                                "import configparser,sys\n"
                                "c=configparser.ConfigParser(); c.optionxform=str\n"
                                "c.read(sys.argv[1], encoding='utf-16')\n"
                                "print(' '.join(s+':'+c[s]['Version']+':'+str(len(c[s]))+':'+c[s]['Band5'] "
                                "for s in c.sections()))",
                                file.string()},
                               &out),
        0);
    EXPECT_EQ(out, "A:2:19:0 B:2:19:0 C:2:19:0.30000000000000004\n");

    // A library file whose only section is of another version gives no presets.
    zolv::testing::WriteFileBytes(file, "[Old]\r\nVersion=1\r\nBand0=3\r\n");
    library.LoadFromFile(U(file));
    EXPECT_EQ(library.GetCount(), 0);
    library.LoadFromFile(U(dir / "missing.ini"));
    EXPECT_EQ(library.GetCount(), 0);
}

// The older binary record as hexadecimal text: version, name length, name, 18 floats.
std::string OldRecord(Byte version, const std::u16string& name, float first, std::size_t cut = 0) {
    std::string bytes;
    bytes += char(version);
    bytes += char(name.size() & 0xFF);
    bytes += char(name.size() >> 8);
    for (char16_t c : name) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    for (int i = 0; i < 18; ++i) {
        const float v = i == 0 ? first : float(i) / 2;
        char b[4];
        std::memcpy(b, &v, 4);
        bytes.append(b, 4);
    }
    bytes.resize(bytes.size() - cut);
    static const char* hex = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        text += hex[c >> 4];
        text += hex[c & 15];
    }
    return text;
}

TEST(EqualizerPresets, RecordsOfOlderVersionsAreConverted) {
    TVUXIniFile ini;
    ini.WriteString(u"EqLib", u"1", U(OldRecord(1, u"Mine", 2.5f)));
    ini.WriteString(u"EqLib", u"2", U(OldRecord(2, u"Newer", 1)));
    ini.WriteString(u"EqLib", u"3", U(OldRecord(1, u"Short", 1, 1)));
    ini.WriteString(u"EqLib", u"4", U(OldRecord(1, u"\u0416", -1.25f)));
    ini.WriteString(u"EqLib", u"5", u"not hexadecimal");
    ini.WriteString(u"EqLib", u"6", U(OldRecord(1, u"mine", 7)));
    TZOLVEqualizerPresetsLibrary library;
    library.AddOrUpdate(u"Gone", {});
    TZOLVEqualizerPresetConversionHelper::ReadLibrary(&library, &ini, u"EqLib");
    ASSERT_EQ(library.GetCount(), 2);
    EXPECT_EQ(library.GetItem(0)->Name(), u"Mine");
    EXPECT_EQ(library.GetItem(0)->Bands()[0], 7);
    EXPECT_EQ(library.GetItem(0)->Bands()[17], 8.5);
    EXPECT_EQ(library.GetItem(1)->Name(), u"\u0416");
    EXPECT_EQ(library.GetItem(1)->Bands()[0], -1.25);

    TZOLVEqualizerPreset user(u"Player.CustomEqPreset");
    ini.WriteString(u"ZOLVSoundOut", u"UserPreset", U(OldRecord(1, u"ignored", 3)));
    ASSERT_TRUE(
        TZOLVEqualizerPresetConversionHelper::ReadPreset(&user, &ini, false, u"UserPreset", u"ZOLVSoundOut"));
    EXPECT_EQ(user.Name(), u"Player.CustomEqPreset");
    EXPECT_EQ(user.Bands()[0], 3);
}

// A hand-edited or damaged file: a band that is no number, or far beyond the equalizer's range,
// would reach the filter as it is and turn the sound into noise or silence.
TEST(EqualizerPresets, BandsThatAreNoGainsAreMended) {
    TVUXIniFile ini;
    ini.WriteInteger(u"Odd", u"Version", 2);
    const char16_t* texts[] = {u"nan", u"inf", u"-inf", u"1e300", u"-40", u"7.25"};
    for (int i = 0; i < 6; ++i)
        ini.WriteString(u"Odd", u"Band" + U(std::to_string(i)), texts[i]);
    TZOLVEqualizerPresetsLibrary library;
    library.LoadFromIni(&ini);
    ASSERT_EQ(library.GetCount(), 1);
    const TZOLVEqualizerBands& bands = library.GetItem(0)->Bands();
    EXPECT_EQ(std::vector<double>(bands, bands + 6), (std::vector<double>{0, 0, 0, 15, -15, 7.25}));

    ini.WriteString(u"EqLib", u"1", U(OldRecord(1, u"Loud", 1000.0f)));
    ini.WriteString(u"EqLib", u"2", U(OldRecord(1, u"Quiet", std::nanf(""))));
    TZOLVEqualizerPresetConversionHelper::ReadLibrary(&library, &ini, u"EqLib");
    ASSERT_EQ(library.GetCount(), 2);
    EXPECT_EQ(library.GetItem(0)->Bands()[0], 15);
    EXPECT_EQ(library.GetItem(1)->Bands()[0], 0);
    // The record's other gains stay as they are.
    EXPECT_EQ(library.GetItem(1)->Bands()[17], 8.5);
}

// The controller's record: conversion at load, defaults, the user's own setting, the automatic
// preset per file and the announced name.
class EqualizerInfoTest : public ControllerFixture {};

TEST_F(EqualizerInfoTest, LoadingConvertsOldPresetsOrLoadsTheDefaults) {
    TZOLVPlaybackControllerEqualizerInfo& eq = controller->EqualizerInfo();
    TVUXIniFile ini;
    ini.WriteString(u"EqLib", u"a", U(OldRecord(1, u"Mine", 2.5f)));
    ini.WriteString(u"ZOLVSoundOut", u"UserPreset", U(OldRecord(1, u"x", 4)));
    eq.ConfigLoad(&ini);
    ASSERT_EQ(eq.Library().GetCount(), 1);
    EXPECT_EQ(eq.CustomPreset().Bands()[0], 4);
    EXPECT_FALSE(ini.ExistsSection(u"EqLib"));
    EXPECT_FALSE(ini.ExistsKey(u"ZOLVSoundOut", u"UserPreset"));

    ASSERT_TRUE(eq.ConfigSave(&ini));
    EXPECT_TRUE(ini.ExistsSection(u"Player.CustomEqPreset"));
    TZOLVPlaybackControllerEqualizerInfo reloaded(controller);
    reloaded.ConfigLoad(&ini);
    EXPECT_EQ(reloaded.Library().GetCount(), 1);
    EXPECT_EQ(reloaded.CustomPreset().Bands()[0], 4);

    // A library file of another version only: the default set.
    zolv::testing::WriteFileBytes(S(TZOLVPlaybackControllerEqualizerInfo::LibraryFileName()),
                                  "[Old]\r\nVersion=1\r\n");
    TZOLVPlaybackControllerEqualizerInfo fresh(controller);
    TVUXIniFile empty;
    fresh.ConfigLoad(&empty);
    EXPECT_EQ(fresh.Library().GetCount(), 22);
}

TEST_F(EqualizerInfoTest, PresetsPerFileAndThePresetNameOfTheBands) {
    TZOLVPlaybackControllerEqualizerInfo& eq = controller->EqualizerInfo();
    TVUXIniFile ini;
    eq.ConfigLoad(&ini);
    ASSERT_EQ(eq.Library().GetCount(), 22);
    TJEBCustomEqualizer* equalizer = controller->GetEqualizer();

    eq.SelectPreset(u"Jazz");
    EXPECT_EQ(eq.PresetName(), u"Jazz");
    TZOLVEqualizerPreset* jazz = nullptr;
    ASSERT_TRUE(eq.Library().FindByName(u"Jazz", jazz));
    EXPECT_FLOAT_EQ(equalizer->GetEqBand(0), float(jazz->Bands()[0]));
    EXPECT_GE(recorder->Count(
                  static_cast<TZOLVPlaybackControllerService*>(controller->Listener())->PresetNameMessage()),
              1);
    // The user's change: no preset matches, and the user's setting follows it.
    equalizer->SetEqBand(3, 11);
    EXPECT_EQ(eq.PresetName(), u"");
    EXPECT_EQ(eq.CustomPreset().Bands()[3], 11);

    // With automatic presets a file of genre Hard Rock gets Rock, which does not become the
    // user's setting; a file without a preset gets the user's setting back.
    eq.AutoLoad = true;
    TNUQFileInfo rock;
    rock.SetFileName(u"/m/a.mp3");
    rock.SetGenre(u"Hard Rock");
    eq.ApplyPresetForFile(&rock);
    EXPECT_EQ(eq.PresetName(), u"Rock");
    EXPECT_EQ(eq.CustomPreset().Bands()[3], 11);
    TNUQFileInfo plain;
    plain.SetFileName(u"/m/plain.mp3");
    eq.ApplyPresetForFile(&plain);
    EXPECT_EQ(equalizer->GetEqBand(3), 11);
    // Without automatic presets nothing changes for a file.
    eq.AutoLoad = false;
    eq.ApplyPresetForFile(&rock);
    EXPECT_EQ(equalizer->GetEqBand(3), 11);
}

} // namespace
