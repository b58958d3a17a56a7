// The sound output page and the ASIO channel dialog on the machine's real sound servers: a file
// PCM of ALSA the test configures, a private PulseAudio daemon with two null sinks and a private
// JACK server. The page lists them all; choosing another sink in it moves the player's sound
// there (heard on the sinks' monitors with parec). The channel dialog lists the JACK server's
// ports and stores the ticked ones.

#include "shared/sound/JEB.Devices.ASIO.h"
#include "shared/sound/JEB.Player.Accessibility.h"
#include "shared/sound/JEB.Player.h"
#include "shared/sound/options/JEB.Devices.ASIO.SettingsDialog.h"
#include "shared/sound/options/ZOLVOptionFrameSoundOut.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Threads.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/sound/BASSAPI.h"
#include "shared/sound/JEB.Decoders.BASS.h"
#include "shared/sound/options/tests/OptionsTestSupport.h"
#include "shared/sound/tests/DecoderTestSupport.h"
#include "shared/sound/tests/PumpTestSupport.h"
#include "testing/SoundServers.h"
#include "testing/TestSupport.h"
#include "zolv/apiWrappers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace soundoutwindowstest {
namespace fs = std::filesystem;

// Runs the player's main-thread requests and the thread's messages until done holds (a minute
// at most).
template <class F> bool PumpUntil(F&& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pumptest::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Windows on the headless back end in real time (the player plays meanwhile), before the pages'
// rig and after it.
struct RealTimeWindows : soundoptionstest::WindowsRig {
    RealTimeWindows() { StartWindows(false); }
    ~RealTimeWindows() { StopWindows(); }
};

struct Rig : RealTimeWindows, soundoptionstest::PlayerPagesRig {
    Rig() : PlayerPagesRig("soundwindows") { ZOLVRegisterOptionsFrameSoundOut(OptionsFrames()); }
    TZOLVOptionsFrameSoundOut* OpenPage() {
        return PlayerPagesRig::OpenPage<TZOLVOptionsFrameSoundOut>(&Pump);
    }
};

TEST(SoundOutPageOnServers, ListsTheServersDevicesAndChoosingAnotherSinkMovesThePlayersSound) {
    ZOLV_REQUIRE_TOOL("sox");
    ZOLV_REQUIRE_TOOL("parec");
    ZOLV_REQUIRE_TOOL("pactl");
    zolv::testing::PulseServer pulse("zolvsink", "ZOLV Test Sink", 48000, 2);
    ZOLV_REQUIRE_SERVER(pulse, "pulseaudio");
    zolv::testing::JackServer jack(48000, 256, 2);
    ZOLV_REQUIRE_SERVER(jack, "jackd");
    ASSERT_EQ(zolv::testing::RunTool({"pactl", "load-module", "module-null-sink", "sink_name=second",
                                      "sink_properties=device.description=Second"}),
              0);
    const fs::path dir = zolv::testing::MakeTempDir("soundpage");
    {
        std::ofstream rc(fs::path(std::getenv("HOME")) / ".asoundrc");
        rc << "pcm.zolvtest {\n type file\n slave.pcm \"null\"\n file \"" << (dir / "alsa.raw").string()
           << "\"\n format \"raw\"\n hint { show on description \"ZOLV test output\" }\n}\n";
    }
    const fs::path wav = dir / "sine.wav";
    ASSERT_EQ(zolv::testing::RunTool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav.string(),
                                      "synth", "30", "sine", "1000", "vol", "0.5"}),
              0);
    // WAVE needs none of the add-ons: the file manager, the API helpers and the built-in decoders.
    soundtest::EnsureFileManager();
    TZOLVAPIWrappers::Initialize(Core());
    ASSERT_TRUE(BASS_CheckInitialize());
    TJEBBASSLibrary::Instance().Register();

    Rig rig;
    TJEBDeviceParams params;
    params.DeviceName = u"WASAPI: ZOLV Test Sink";
    params.SampleRate = 48000;
    rig.player->SetDeviceParams(params);
    zolv::testing::MonitorCapture first("zolvsink.monitor", (dir / "first.raw").string());
    zolv::testing::MonitorCapture second("second.monitor", (dir / "second.raw").string());
    auto hears = [](zolv::testing::MonitorCapture& capture) {
        return zolv::testing::CheckSine(capture.Samples(), 48000, 1000, 0.5).good >= 10;
    };
    // The sine at its own level: full volume, no fades.
    rig.player->VolumeSettings().SetLevel(1.0f);
    for (auto reason : {sarAutomatic, sarManual}) {
        TJEBStreamFadingOptions none;
        none.SetEnabled(false);
        rig.player->Settings().SetFading(reason, none);
    }
    rig.player->OpenFile(rtl::Utf8ToUtf16(wav.string()), true, opsPlay, 0, nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return hears(first); })) << "the first sink plays the sine";

    TZOLVOptionsFrameSoundOut* page = rig.OpenPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->cbDevice->DropDown());
    rig.Pump();
    // Named for what plays them on Linux (the settings keep the devices' own names), and only
    // devices: none of ALSA's plug-ins.
    for (const char16_t* name :
         {u"ALSA: ZOLV test output", u"PulseAudio: ZOLV Test Sink", u"PulseAudio: Second",
          u"ALSA Exclusive (Event): Second", u"JACK: Audio Connection Kit"})
        EXPECT_GE(page->cbDevice->IndexOf(name), 0) << rtl::Utf16ToUtf8(name);
    for (Integer i = 0; i < page->cbDevice->Count(); ++i) {
        const UnicodeString shown = page->cbDevice->Items()->Get(i);
        for (const char16_t* plugin :
             {u"WASAPI", u"DirectSound", u"ASIO", u"Windows", u"Rate Converter", u"PulseAudio Sound Server"})
            EXPECT_EQ(shown.find(plugin), UnicodeString::npos) << rtl::Utf16ToUtf8(shown);
    }
    EXPECT_EQ(page->cbDevice->Text(), u"PulseAudio: ZOLV Test Sink");
    // An exclusive entry warns that it takes the device for itself; the shared ones do not.
    page->cbDevice->CloseUp();
    rig.Pump();
    page->cbDevice->SetItemIndexWithNotify(page->cbDevice->IndexOf(u"ALSA Exclusive (Event): Second"), false);
    EXPECT_TRUE(page->lbWarning->Visible());
    page->cbDevice->SetItemIndexWithNotify(page->cbDevice->IndexOf(u"ALSA: ZOLV test output"), false);
    EXPECT_FALSE(page->lbWarning->Visible());
    page->cbDevice->SetItemIndexWithNotify(page->cbDevice->IndexOf(u"PulseAudio: ZOLV Test Sink"), false);
    ASSERT_TRUE(page->cbDevice->DropDown());
    rig.Pump();
    TJEBDeviceComboBoxListView* list = page->cbDevice->PopupListView();
    ASSERT_NE(list, nullptr);
    const Integer target = page->cbDevice->IndexOf(u"PulseAudio: Second");
    for (Integer i = 0; i < list->GetCount(); ++i)
        if (list->Items()->GetItem(i)->Tag == target) list->SetFocusedItem(i, true);
    rig.Key(VK_RETURN);
    EXPECT_EQ(page->cbDevice->Text(), u"PulseAudio: Second");
    EXPECT_EQ(page->cbFreq->Text(), u"48000 Hz");
    EXPECT_FALSE(page->lbWarning->Visible());
    ASSERT_TRUE(OptionsDialog()->bOk->Enabled());
    OptionsDialog()->bOk->Click();

    ASSERT_TRUE(PumpUntil([&] {
        TJEBDevice* device = rig.player->Device();
        return device && device->Name() == u"WASAPI: Second" && device->GetIsOpened();
    }));
    const std::size_t switched = first.Size() / sizeof(float);
    ASSERT_TRUE(PumpUntil([&] { return hears(second); })) << "the second sink plays the sine";
    // The first sink is silent from the switch on: two seconds it captured after it, less the
    // first half second the server may still have had buffered, hold no sine.
    constexpr std::size_t oneSecond = 48000 * 2; // floats
    ASSERT_TRUE(PumpUntil([&] { return first.Size() / sizeof(float) >= switched + 2 * oneSecond; }));
    const std::vector<float> after = first.Samples();
    ASSERT_GE(after.size(), switched + 2 * oneSecond);
    const std::vector<float> tail(after.begin() + std::ptrdiff_t(switched + oneSecond / 2), after.end());
    EXPECT_EQ(zolv::testing::CheckSine(tail, 48000, 1000, 0.5).loud, 0);
    rig.player->Stop();
    first.Stop();
    second.Stop();
    fs::remove(fs::path(std::getenv("HOME")) / ".asoundrc");
    fs::remove_all(dir);
}

TEST(ASIOChannelDialogOnJack, ListsThePortsAndStoresTheTickedOnes) {
    zolv::testing::JackServer jack(48000, 256, 4);
    ZOLV_REQUIRE_SERVER(jack, "jackd");
    soundoptionstest::WindowsRig windows;
    windows.StartWindows();
    TJEBDeviceList list;
    SoundOutASIOPopulate(list);
    auto* device = static_cast<TJEBASIODevice*>(list.Find(u"ASIO: JACK Audio Connection Kit"));
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->DialogAvailable());
    SoundOutDeviceManager()->SetSetting(device->Clsid(), UnicodeString());
    const UnicodeString stored = SoundOutDeviceManager()->GetSetting(device->Clsid());

    auto run = [&](UINT key, std::function<void(TASIODeviceSettingsDialog*)> script) {
        windows.WhenShown<TASIODeviceSettingsDialog>([&, key](TASIODeviceSettingsDialog* d) {
            script(d);
            windows.Key(key);
        });
        return device->DialogExecute(nullptr);
    };
    auto untickFirstTickTheRest = [](TASIODeviceSettingsDialog* d) {
        EXPECT_EQ(d->Caption(), u"ASIO: JACK Audio Connection Kit");
        ASSERT_EQ(d->lvChannels->GetCount(), 4);
        EXPECT_EQ(d->lvChannels->Items()->GetItem(0)->GetString(1), u"32 Bit (Float)");
        // Nothing stored: the first two channels.
        EXPECT_TRUE(d->lvChannels->Items()->GetItem(0)->Checked());
        EXPECT_TRUE(d->lvChannels->Items()->GetItem(1)->Checked());
        EXPECT_FALSE(d->lvChannels->Items()->GetItem(2)->Checked());
        d->lvChannels->Items()->GetItem(0)->SetChecked(false);
        d->lvChannels->Items()->GetItem(1)->SetChecked(false);
        EXPECT_FALSE(d->btnOk->Enabled()) << "no channel ticked";
        d->lvChannels->Items()->GetItem(2)->SetChecked(true);
        d->lvChannels->Items()->GetItem(3)->SetChecked(true);
        EXPECT_TRUE(d->btnOk->Enabled());
    };
    EXPECT_FALSE(run(VK_ESCAPE, untickFirstTickTheRest));
    EXPECT_EQ(SoundOutDeviceManager()->GetSetting(device->Clsid()), stored);
    EXPECT_EQ(device->ChannelIndexes().Items, (std::vector<Integer>{0, 1}));

    EXPECT_TRUE(run(VK_RETURN, untickFirstTickTheRest));
    EXPECT_EQ(SoundOutDeviceManager()->GetSetting(device->Clsid()), u"12");
    EXPECT_EQ(device->ChannelIndexes().Items, (std::vector<Integer>{2, 3}));
    // The device offers what the selection gives: two channels.
    EXPECT_TRUE(device->GetFormats().Channels.Contains(2));
    SoundOutDeviceManager()->SetSetting(device->Clsid(), UnicodeString());
    windows.StopWindows();
}

} // namespace soundoutwindowstest
