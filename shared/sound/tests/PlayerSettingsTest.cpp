// The player's settings, volume and configuration keys, on a player that plays nothing.

#include "shared/sound/JEB.Mixer.h"
#include "shared/sound/JEB.Player.RadioCapture.h"
#include "shared/sound/JEB.Player.h"
#include "shared/sound/JEB.SpeedControl.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Utils.h"

#include <gtest/gtest.h>

#include <cmath>

// Drives a TJEBPlayer that never opens a file, checking the settings a user can change and how
// they are stored. Values go in through the setters or an in-memory TVUXIniFile and are read back
// from the getters, the mixer or a second ini. The expectations fix the limits out-of-range values
// are held to. They also separate what a setting stores from the value it yields while another one
// overrides it, such as the level under mute. Each test builds its own player, so no settings
// carry over between tests.
TEST(PlayerVolume, CurvesMuteAndLevels) {
    TJEBPlayer player;
    auto& volume = player.VolumeSettings();
    volume.SetMethod(ovmLogarithmic);
    // At half level the curve gives (12.1825 - 1) * 0.006785, about 0.0759, far below the linear
    // 0.5. The ends are compared exactly, since silence and full volume must not be off by a
    // rounding error.
    EXPECT_NEAR(volume.ConvertVolume(0.5f), (std::exp(2.5) - 1) * 0.006785, 1e-6);
    EXPECT_NEAR(volume.ConvertVolume(0.5f), 0.0759, 1e-4);
    EXPECT_EQ(volume.ConvertVolume(1.0f), 1.0f);
    EXPECT_EQ(volume.ConvertVolume(0.0f), 0.0f);
    volume.SetMethod(ovmLinear);
    // Input above full scale is held at 1.0 rather than amplifying.
    EXPECT_EQ(volume.ConvertVolume(1.5f), 1.0f);

    Integer muteEvents = 0;
    struct Counter {
        Integer* n;
        void Changed(TObject*) { ++*n; }
    } counter{&muteEvents};
    player.OnMuteChanged = TJEBPlayerEvent(&counter, &Counter::Changed);

    // Set before the mute, so that 0.8 is the level that must survive it.
    volume.SetLevel(0.8f);
    volume.SetMute(true);
    EXPECT_EQ(volume.Level(), 0.0f);
    // Stopped: the mixer takes the volume at once.
    EXPECT_EQ(player.Mixer().GetVolume(), 0.0f);
    EXPECT_FALSE(player.Mixer().IsFadingActive());
    TVUXIniFile ini;
    player.ConfigSave(ini);
    // The level reads 0 while muted, yet the save writes the stored 0.8 as 80 percent. Saving the
    // audible level instead would lose the user's volume whenever the settings are saved muted.
    // The default of -1 tells a missing key from a real value.
    EXPECT_EQ(ini.ReadInteger(SoundOutSection, u"VolumeLevel", -1), 80);
    EXPECT_TRUE(ini.ReadBool(SoundOutSection, u"Mute", false));

    // Setting a level while muted lifts the mute.
    volume.SetLevel(0.3f);
    EXPECT_FALSE(volume.Mute());
    EXPECT_FLOAT_EQ(volume.Level(), 0.3f);
    EXPECT_FLOAT_EQ(player.Mixer().GetVolume(), 0.3f);
    // One event came from SetMute(true) and one from the level change that lifted the mute; the
    // first SetLevel, made while unmuted, raised none.
    EXPECT_EQ(muteEvents, 2);

    volume.SetBalance(-3);
    EXPECT_EQ(volume.GetBalance(), -1.0f);
    player.ResetBalance();
    EXPECT_EQ(volume.GetBalance(), 0.0f);
}

TEST(PlayerSettings, PauseBetweenTracksAppliesOnlyToAutomaticChangesWithoutCrossMixing) {
    TJEBPlayer player;
    auto& settings = player.Settings();
    // The first row meets every condition. Each later row differs from it in one field, which
    // alone must turn the pause off: cross-mixing on, fading disabled, zero time, or the pause
    // itself off.
    struct Case {
        bool pause;
        Integer time;
        bool enabled, crossMixing, expected;
    } cases[] = {
        {true, 2000, true, false, true}, {true, 2000, true, true, false},   {true, 2000, false, false, false},
        {true, 0, true, false, false},   {false, 2000, true, false, false},
    };
    for (const auto& c : cases) {
        TJEBStreamFadingOptions automatic;
        automatic.SetEnabled(c.enabled);
        automatic.SetCrossMixing(c.crossMixing);
        // Only the options for automatic changes are set, and all the fields of a case are written
        // each round, so nothing remains from the previous row.
        settings.SetFading(sarAutomatic, automatic);
        settings.SetPauseBetweenTracks(c.pause);
        settings.SetPauseBetweenTracksTime(c.time);
        EXPECT_EQ(settings.HasPauseBetweenTrack(), c.expected)
            << c.pause << c.time << c.enabled << c.crossMixing;
    }
    // Times are held to at most 30000, and the file cache below to 250 MB.
    settings.SetPauseBetweenTracksTime(99999);
    EXPECT_EQ(settings.PauseBetweenTracksTime(), 30000);
    settings.SetFileCacheSizeInMB(1000);
    EXPECT_EQ(settings.FileCacheSizeInMB(), 250);
    settings.ResetPauseBetweenTracks();
    EXPECT_FALSE(settings.PauseBetweenTracks());
    EXPECT_EQ(settings.PauseBetweenTracksTime(), 1000);
    EXPECT_EQ(settings.GetFadingOnPlayPauseTime(), 200);
    // The getter combines switch and duration: it gives 200 while the fade is on and 0 once it is
    // off, so a caller needs no separate check.
    settings.SetFadingOnPlayPause(false);
    EXPECT_EQ(settings.GetFadingOnPlayPauseTime(), 0);

    // Dither and anti-clipping reach the mixer.
    settings.SetDither(false);
    settings.SetAnticlipping(false);
    EXPECT_FALSE(player.Mixer().Dither());
    EXPECT_FALSE(player.Mixer().Anticlipping());
}

TEST(PlayerSettings, ConfigurationKeysLoadClampedAndSaveAsStored) {
    TVUXIniFile ini;
    // Enumerated settings are stored as ordinals and pulled to the nearest valid one: 9 becomes 5
    // (sf32Float), and the -3 below becomes 0 (docmMono).
    ini.WriteInteger(SoundOutSection, u"DeviceBitDepth", 9);
    ini.WriteInteger(SoundOutSection, u"DeviceChannels", -3);
    ini.WriteInteger(SoundOutSection, u"DeviceFreq", 48000);
    ini.WriteString(SoundOutSection, u"DeviceName", u"WASAPI: Speakers");
    // Pitch, tempo, level and balance are stored as whole percentages, so 150 loads as 1.5 and a
    // balance of -25 as -0.25.
    ini.WriteInteger(SoundOutSection, u"PlaybackPitch", 150);
    ini.WriteInteger(SoundOutSection, u"PlaybackTempo", 120);
    ini.WriteInteger(SoundOutSection, u"VolumeLevel", 55);
    ini.WriteInteger(SoundOutSection, u"VolumeMethod", 7);
    ini.WriteInteger(SoundOutSection, u"Balance", -25);
    ini.WriteBool(SoundOutSection, u"Dither", false);
    ini.WriteInteger(SoundOutSection, u"PauseBetweenTracksTime", 2500);
    // A separate section, whose entry must come through load and save unchanged.
    ini.WriteString(SoundOutDevicesSection, u"{0D2E1C3B-4A59-4687-9F10-2B3C4D5E6F70}", u"7");
    ini.WriteBool(SoundOutSection, u"CaptureStreamAsIs", false);
    ini.WriteString(SoundOutSection, u"CaptureRipTemplate", u"FLAC");
    ini.WriteInteger(SoundOutSection, u"CaptureBreakType", 7);
    ini.WriteInteger(SoundOutSection, u"CaptureBreakSizeInMB", 5000);

    TJEBPlayer player;
    player.ConfigLoad(ini);
    EXPECT_EQ(player.DeviceParams().SampleFormat, sf32Float);
    EXPECT_EQ(player.DeviceParams().Channels, docmMono);
    EXPECT_EQ(player.DeviceParams().SampleRate, 48000);
    EXPECT_EQ(player.DeviceParams().DeviceName, u"WASAPI: Speakers");
    EXPECT_FLOAT_EQ(player.GetPlaybackPitch(), 1.5f);
    EXPECT_FLOAT_EQ(player.GetPlaybackTempo(), 1.2f);
    EXPECT_FLOAT_EQ(player.VolumeSettings().Level(), 0.55f);
    EXPECT_EQ(player.VolumeSettings().Method(), ovmLogarithmic);
    EXPECT_FLOAT_EQ(player.VolumeSettings().GetBalance(), -0.25f);
    // No such key was written above, so this is the default.
    EXPECT_TRUE(player.VolumeSettings().SmoothVolumeChange());
    EXPECT_FALSE(player.Settings().Dither());
    EXPECT_EQ(player.Settings().PauseBetweenTracksTime(), 2500);
    TJEBRadioCapture& capture = player.RadioCapture();
    EXPECT_FALSE(capture.CaptureStreamAsIs);
    EXPECT_EQ(capture.CaptureRipTemplate, u"FLAC");
    EXPECT_EQ(capture.SplitParams()->Mode, rsmByTime);
    EXPECT_EQ(capture.SplitParams()->GetSize(), 4096);

    TVUXIniFile out;
    // Saving into an empty ini ensures that every value found there came from the player, not from
    // the input.
    player.ConfigSave(out);
    struct Key {
        const char16_t* name;
        Integer value;
    } keys[] = {{u"DeviceBitDepth", 5},   {u"DeviceChannels", 0},
                {u"DeviceFreq", 48000},   {u"PlaybackPitch", 150},
                {u"PlaybackTempo", 120},  {u"PlaybackSpeed", 100},
                {u"VolumeLevel", 55},     {u"VolumeMethod", 1},
                {u"Balance", -25},        {u"PauseBetweenTracksTime", 2500},
                {u"CaptureBreakType", 2}, {u"CaptureBreakSizeInMB", 4096}};
    // -999 matches none of the expected values, so a missing key fails even where 0 is expected.
    for (const auto& k : keys)
        EXPECT_EQ(out.ReadInteger(SoundOutSection, k.name, -999), k.value) << rtl::Utf16ToUtf8(k.name);
    // Defaults are removed, the always-written keys are there.
    EXPECT_FALSE(out.ExistsKey(SoundOutSection, u"Anticlipping"));
    EXPECT_TRUE(out.ExistsKey(SoundOutSection, u"Dither"));
    EXPECT_TRUE(out.ExistsKey(SoundOutSection, u"SmoothVolumeChange"));
    EXPECT_TRUE(out.ExistsKey(SoundOutSection, u"Mute"));
    EXPECT_EQ(out.ReadString(SoundOutSection, u"DeviceName", u""), u"WASAPI: Speakers");
    EXPECT_EQ(out.ReadString(SoundOutSection, u"CaptureRipTemplate", u""), u"FLAC");
    // Reading with a default of true makes a missing key fail, as only a stored false passes.
    EXPECT_FALSE(out.ReadBool(SoundOutSection, u"CaptureStreamAsIs", true));
    EXPECT_EQ(out.ReadString(SoundOutDevicesSection, u"{0D2E1C3B-4A59-4687-9F10-2B3C4D5E6F70}", u""), u"7");
}
