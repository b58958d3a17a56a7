// Output devices: formats and their probing, the device list, the manager's settings and
// listeners, and the play/pause/stop state machine with its drains. The state machine runs on a
// device whose hardware pulls are made by the test itself (its thread feeds nothing), so every
// byte of a drain is counted without a clock; the null device is checked on its own thread.

#include "shared/sound/JEB.Devices.NULL.h"
#include "shared/sound/JEB.Devices.h"
#include "shared/sound/JEB.Mixer.h"
#include "shared/sound/tests/PipelineTestSupport.h"

#include "platform/rtl/Ticks.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Sync.h"
#include "runtime/foundation/VUX.INI.h"

#include "shared/sound/tests/PumpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <chrono>

#include <map>
#include <string>

namespace {

using pumptest::Pump;
using pumptest::PumpUntil;

using pipetest::TVectorSource;

// Stands in for the hardware query: a combination is supported only if rate, channel count and
// format are each in their list, so one empty list rules out everything.
class TTestEnumerator : public TJEBDeviceFormatsEnumerator {
public:
    std::vector<Integer> rates;
    std::vector<Integer> channels;
    TJEBSampleFormatList formats;
    Integer calls = 0;
    bool IsSupported(Integer rate, Integer ch, TJEBSampleFormat f) override {
        ++calls;
        return std::find(rates.begin(), rates.end(), rate) != rates.end() &&
               std::find(channels.begin(), channels.end(), ch) != channels.end() && formats.Contains(f);
    }
};

struct TTestEvents : IJEBDeviceEvents {
    std::vector<std::string> log;
    HRESULT QueryInterface(const TGUID&, void**) noexcept override { return E_NOINTERFACE; }
    // The fixed -1 means that references are not counted. The object lives on the test's stack and
    // has to outlast the device that reports to it.
    Integer AddRef() noexcept override { return -1; }
    Integer Release() noexcept override { return -1; }
    void DeviceReinitialize() override { log.push_back("reinitialize"); }
    void DeviceError(Integer code, const UnicodeString& message) override {
        // The text is narrowed character by character, which is enough for the plain ASCII
        // messages compared here.
        log.push_back("error " + std::to_string(code) + " " + std::string(message.begin(), message.end()));
    }
    void UpdateState() override { log.push_back("state"); }
    void DeviceStopped() override { log.push_back("stopped"); }
};

// A device whose hardware is the test: pulls happen only through Pull.
class TTestDevice : public TJEBDevice {
public:
    // The buffer length is what a drain is measured against: the default 4096 bytes are four pulls
    // of DeviceRig::Block.
    TTestDevice(const UnicodeString& name, TJEBDeviceAttributes attributes, Integer buffersLength = 4096)
        : TJEBDevice(name), attributes_(attributes), buffersLength_(buffersLength) {}
    std::vector<Integer> rates{44100, 48000};
    bool canOpen = true;

    // One hardware request of bytes; true when the mixer gave anything but silence.
    bool Pull(Integer bytes) {
        // The buffer starts at 1.0 and not at zero, so samples that GetData failed to write count
        // as sound. Silence is reported only where zeros were really written.
        std::vector<float> buffer(std::size_t(bytes) / 4, 1.0f);
        GetData(buffer.data(), bytes);
        return std::any_of(buffer.begin(), buffer.end(), [](float v) { return v != 0; });
    }
    void Lose() { DoDisconnected(); }
    // The fills made on the test's thread (a start or resume): whether each would carry the
    // source rather than silence. Nothing is pulled, so only Pull moves the source.
    std::vector<bool> fills;

protected:
    // The base class also asks for fills from its own thread. Those are ignored, so the list
    // depends only on the calls the test makes.
    void DoUpdateBuffers() override {
        if (std::this_thread::get_id() != owner_) return;
        const auto state = GetState();
        // A suspended or flushing device would be filled with silence, so the entry is true only
        // when neither flag is set at the moment of the fill.
        fills.push_back(!state.Contains(sodsSuspended) && !state.Contains(sodsFlushing));
    }
    // The lists are copied when the device asks for its formats, so a test that wants other rates
    // has to change them before Open.
    std::unique_ptr<TJEBDeviceFormatsEnumerator> DoCreateFormatsEnumerator() override {
        auto e = std::make_unique<TTestEnumerator>();
        e->rates = rates;
        e->channels = {1, 2};
        e->formats = {sf16, sf32Float};
        return e;
    }
    TJEBDeviceAttributes DoGetAttributes() override { return attributes_; }
    Integer DoGetBuffersLength() override { return buffersLength_; }
    // The base class keeps a say: a device that has lost its hardware answers false even while
    // canOpen is still true.
    bool DoCanOpen() override { return canOpen && TJEBDevice::DoCanOpen(); }

private:
    TJEBDeviceAttributes attributes_;
    Integer buffersLength_;
    // Taken at construction, so the device must be created on the thread that later calls Play.
    std::thread::id owner_ = std::this_thread::get_id();
};

TJEBDevicePtr MakeDevice(const UnicodeString& name, TJEBDeviceAttributes a = {}) {
    return TJEBDevicePtr(rtl::New<TTestDevice>(name, a));
}

std::vector<UnicodeString> Names(const TJEBDeviceList& list) {
    std::vector<UnicodeString> names;
    for (Integer i = 0; i < list.Count(); ++i)
        names.push_back(list[i]->Name());
    return names;
}

// A mixer over a second of constant 0.5 at 44.1 kHz stereo, and an opened test device.
struct DeviceRig {
    // Members are destroyed in reverse order, so the device goes first, while the mixer, its
    // source and the event receiver still exist. Moving the device further up would break that.
    TVectorSource source{std::vector<float>(44100 * 2, 0.5f), 2};
    TJEBMixer mixer;
    TTestEvents events;
    std::unique_ptr<TTestDevice, TJEBDeviceFree> device{
        rtl::New<TTestDevice>(u"Test: Device", TJEBDeviceAttributes{})};
    static constexpr Integer Block = 1024; // 128 frames of float stereo

    // The source has to be set before Open, which throws without one. EXPECT is used because
    // ASSERT cannot return from a constructor.
    DeviceRig() {
        mixer.SetSource(&source);
        device->SetEvents(&events);
        device->SetSource(&mixer);
        EXPECT_TRUE(device->Open(44100, sf32Float, docmStereo));
    }
    // Pulls until the state has one of the flags, counting the silent bytes handed over.
    Integer PullUntil(TJEBDeviceState flag, Integer limit = 1 << 22) {
        // Only silent blocks are added up, while n counts all the bytes pulled. The limit ends the
        // loop when the flag does not come, so a broken state machine fails a check instead of
        // hanging.
        Integer silent = 0;
        for (Integer n = 0; !device->GetState().Contains(flag) && n < limit; n += Block)
            if (!device->Pull(Block)) silent += Block;
        return silent;
    }
};

} // namespace

// Six additions leave four entries: the second 2 and the second 6 are dropped, and the rest stand
// in ascending order whatever order they came in.
TEST(DeviceFormats, ChannelListStaysSortedAndFreeOfDuplicates) {
    TJEBDeviceChannelList list;
    for (Integer c : {6, 2, 8, 2, 1, 6})
        list.Add(c);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 2);
    EXPECT_EQ(list[2], 6);
    EXPECT_EQ(list[3], 8);
}

// The enumerator supports 48000 and 96000 Hz with 2 or 6 channels in two formats, and Populate
// must find exactly these and nothing it merely asked about.
TEST(DeviceFormats, ProbingFindsRatesChannelsAndFormats) {
    TTestEnumerator e;
    e.rates = {48000, 96000};
    e.channels = {2, 6};
    e.formats = {sf24, sf32Int};
    TJEBDeviceFormats formats;
    e.Populate(formats);
    EXPECT_EQ(formats.SampleRates, (std::vector<Integer>{48000, 96000}));
    EXPECT_TRUE(formats.Channels.Contains(2));
    EXPECT_TRUE(formats.Channels.Contains(6));
    EXPECT_EQ(formats.Channels.Count(), 2);
    EXPECT_EQ(formats.SampleFormats, (TJEBSampleFormatList{sf24, sf32Int}));

    // With empty lists every probe is refused. The result is an empty set of formats, not an
    // error.
    TTestEnumerator none;
    TJEBDeviceFormats empty;
    none.Populate(empty);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.Channels.Count(), 0);
}

TEST(DeviceFormats, CheckFormatAdjustsToTheDevice) {
    TJEBDeviceFormats formats;
    formats.Channels.Add(2);
    formats.Channels.Add(6);
    formats.SampleFormats = {sf16, sf24};
    formats.SampleRates = {48000, 96000};
    // In the first row nothing asked for is available, so float becomes sf24, 8 channels become 6
    // and 44100 becomes 48000. In the last row mono becomes 6 channels, the largest count listed
    // and not the nearest one, 2.
    struct Case {
        TJEBStreamFormat wanted, result;
    } cases[] = {
        {TJEBStreamFormat::Create(sf32Float, 8, 44100), TJEBStreamFormat::Create(sf24, 6, 48000)},
        {TJEBStreamFormat::Create(sf16, 2, 8000), TJEBStreamFormat::Create(sf16, 2, 48000)},
        {TJEBStreamFormat::Create(sf16, 2, 96000), TJEBStreamFormat::Create(sf16, 2, 96000)},
        {TJEBStreamFormat::Create(sf16, 1, 48000), TJEBStreamFormat::Create(sf16, 6, 48000)},
    };
    for (auto& c : cases) {
        TJEBStreamFormat f = c.wanted;
        EXPECT_TRUE(formats.CheckFormat(f));
        EXPECT_EQ(f, c.result);
    }
    // Added at the end, so the rates are no longer in ascending order. 22050 must still find 44100
    // there.
    formats.SampleRates.push_back(44100);
    TJEBStreamFormat f = TJEBStreamFormat::Create(sf16, 2, 22050);
    EXPECT_TRUE(formats.CheckFormat(f));
    EXPECT_EQ(f.SampleRate, 44100);
    // With neither 44100 nor 48000 on offer the choice is 96000, although 88200 would be a whole
    // multiple of the 22050 asked for.
    formats.SampleRates = {88200, 96000};
    EXPECT_TRUE(formats.CheckFormat(f = TJEBStreamFormat::Create(sf16, 2, 22050)));
    EXPECT_EQ(f.SampleRate, 96000);

    // With nothing to choose from the answer is false, and the wanted format is left as it was.
    TJEBDeviceFormats empty;
    TJEBStreamFormat g = TJEBStreamFormat::Create(sf16, 2, 22050);
    EXPECT_FALSE(empty.CheckFormat(g));
    EXPECT_EQ(g.SampleRate, 22050);
}

// Kind outranks name: a2 has no attributes and comes before A, which is native, although A would
// be first by name alone. Exclusive devices come last.
TEST(DeviceList, SortsVirtualFirstThenByKindAndName) {
    TJEBDeviceList list;
    list.Add(MakeDevice(u"A", {sodaNative}));
    list.Add(MakeDevice(u"B", {sodaVirtual}));
    list.Add(MakeDevice(u"C", {sodaExclusive}));
    list.Add(MakeDevice(u"b2", {sodaNative}));
    list.Add(MakeDevice(u"a2", {}));
    list.Sort();
    EXPECT_EQ(Names(list), (std::vector<UnicodeString>{u"B", u"a2", u"A", u"b2", u"C"}));
}

// This list is not sorted, so the indexes below follow the order of adding. A name may be given
// whole or without its group, and upper and lower case are treated alike.
TEST(DeviceList, PlaybackDeviceByNameByNamePartThenFallbacks) {
    TJEBDeviceList list;
    list.Add(MakeDevice(u"DirectSound: Windows Default"));
    list.Add(MakeDevice(u"WASAPI: Speakers"));
    list.Add(MakeDevice(u"WASAPI: Headphones"));
    EXPECT_EQ(list.FindDeviceForPlayback(u"Speakers")->Name(), u"WASAPI: Speakers");
    EXPECT_EQ(list.FindDeviceForPlayback(u"wasapi: headphones")->Name(), u"WASAPI: Headphones");
    EXPECT_EQ(list.FindDeviceForPlayback(u"Unknown")->Name(), u"DirectSound: Windows Default");
    // The default is tried before other fallbacks only while it can be opened. With it shut the
    // answer is Headphones, the last in the list, and not Speakers.
    static_cast<TTestDevice*>(list[0])->canOpen = false;
    EXPECT_EQ(list.FindDeviceForPlayback(u"Unknown")->Name(), u"WASAPI: Headphones");
    static_cast<TTestDevice*>(list[1])->canOpen = false;
    static_cast<TTestDevice*>(list[2])->canOpen = false;
    // Even a name that matches gives null once no device can be opened, so callers have to handle
    // a null result.
    EXPECT_EQ(list.FindDeviceForPlayback(u"Speakers"), nullptr);

    // The name splits at the colon. Without one the whole text is the device name, and with
    // nothing after it the device name is empty.
    EXPECT_EQ(TJEBDeviceHelper::GetDeviceName(u"WASAPI: Speakers"), u"Speakers");
    EXPECT_EQ(TJEBDeviceHelper::GetGroupName(u"WASAPI: Speakers"), u"WASAPI");
    EXPECT_EQ(TJEBDeviceHelper::GetDeviceName(u"(no sound)"), u"(no sound)");
    EXPECT_EQ(TJEBDeviceHelper::GetDeviceName(u"X:"), u"");
}

// The user reads Linux's names; the settings keep the names themselves.
TEST(DeviceList, DisplayNamesSayWhatPlaysOnLinux) {
    // Known groups are replaced and "Windows Default" is shortened to "Default". In the JACK row
    // the device name also loses its leading "JACK", which the new group already says. Names
    // without a known group pass through unchanged.
    const struct {
        const char16_t* name;
        const char16_t* shown;
    } cases[] = {
        {u"WASAPI: Windows Default", u"PulseAudio: Default"},
        {u"WASAPI: Built-in Audio Analog Stereo", u"PulseAudio: Built-in Audio Analog Stereo"},
        {u"WASAPI Exclusive (Push): Built-in Audio", u"ALSA Exclusive (Push): Built-in Audio"},
        {u"WASAPI Exclusive (Event): Built-in Audio", u"ALSA Exclusive (Event): Built-in Audio"},
        {u"DirectSound: Windows Default", u"ALSA: Default"},
        {u"DirectSound: HDA Intel PCH, ALC892 Analog", u"ALSA: HDA Intel PCH, ALC892 Analog"},
        {u"ASIO: JACK Audio Connection Kit", u"JACK: Audio Connection Kit"},
        {u"(no sound)", u"(no sound)"},
        {u"Other: Thing", u"Other: Thing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TJEBDeviceHelper::GetDisplayName(c.name), c.shown) << rtl::Utf16ToUtf8(c.name);
}

// The default setting names no group: it must not take the card from every other program while
// a shared way to the same device is listed.
TEST(DeviceList, ANameWithoutGroupPrefersTheSharedDeviceToTheExclusiveOnes) {
    TJEBDeviceList list;
    list.Add(MakeDevice(u"DirectSound: Windows Default"));
    list.Add(MakeDevice(u"WASAPI: Windows Default", {sodaNative}));
    list.Add(MakeDevice(u"WASAPI Exclusive (Event): Windows Default", {sodaNative, sodaExclusive}));
    list.Add(MakeDevice(u"WASAPI Exclusive (Push): Windows Default", {sodaNative, sodaExclusive}));
    list.Add(MakeDevice(u"WASAPI Exclusive (Push): Speakers", {sodaNative, sodaExclusive}));
    // Sorting puts DirectSound, which has no attributes, at index 0 and the native shared device
    // at 1, with the exclusive ones after them. The loop further down that shuts the first two
    // devices relies on this.
    list.Sort();
    EXPECT_EQ(list.FindDeviceForPlayback(u"Windows Default")->Name(), u"WASAPI: Windows Default");
    // Find follows the same preference as the search for playback, so both name the same device
    // for a setting without a group.
    EXPECT_EQ(list.Find(u"Windows Default")->Name(), u"WASAPI: Windows Default");
    EXPECT_EQ(list.FindDeviceForPlayback(u"Unknown")->Name(), u"WASAPI: Windows Default");
    // Chosen by its whole name, or the only way to its device, an exclusive device is taken.
    EXPECT_EQ(list.FindDeviceForPlayback(u"WASAPI Exclusive (Event): Windows Default")->Name(),
              u"WASAPI Exclusive (Event): Windows Default");
    EXPECT_EQ(list.FindDeviceForPlayback(u"Speakers")->Name(), u"WASAPI Exclusive (Push): Speakers");
    for (Integer i = 0; i < 2; ++i)
        static_cast<TTestDevice*>(list[i])->canOpen = false;
    // Both shared devices are shut now, so an exclusive one is acceptable even for a name that
    // matches nothing.
    EXPECT_EQ(list.FindDeviceForPlayback(u"Unknown")->Name(), u"WASAPI Exclusive (Push): Windows Default");
}

TEST(DeviceManager, SettingsRoundTripThroughTheDevicesSection) {
    TJEBDeviceManager manager;
    const TGUID id = StringToGUID(u"{0D2E1C3B-4A59-4687-9F10-2B3C4D5E6F70}");
    manager.SetSetting(id, u"ChannelMap=0,1");
    // The second value replaces the first as a whole; nothing of the earlier text is kept.
    manager.SetSetting(id, u"2");
    EXPECT_EQ(manager.GetSetting(id), u"2");
    TVUXIniFile ini;
    // An entry the manager does not know about. Saving rewrites the section from the manager's own
    // settings, so this one must be gone afterwards.
    ini.WriteString(SoundOutDevicesSection, u"{11111111-2222-3333-4444-555555555555}", u"x");
    manager.ConfigSave(ini);
    EXPECT_EQ(ini.ReadString(SoundOutDevicesSection, u"{0D2E1C3B-4A59-4687-9F10-2B3C4D5E6F70}", u""), u"2");
    EXPECT_FALSE(ini.ExistsKey(SoundOutDevicesSection, u"{11111111-2222-3333-4444-555555555555}"));

    TJEBDeviceManager other;
    other.ConfigLoad(ini);
    EXPECT_EQ(other.GetSetting(id), u"2");
    // An identifier without a setting reads as an empty string, not as an error.
    EXPECT_EQ(other.GetSetting(StringToGUID(u"{11111111-2222-3333-4444-555555555555}")), u"");
}

namespace {
// Logs "<name>:<device>" and may act from inside the call.
struct TArrivalListener : IJEBDeviceManagerListener {
    // Borrowed and shared between listeners, so one list shows the order in which they were told.
    std::vector<std::string>* log;
    std::string name;
    std::function<void()> act;
    HRESULT QueryInterface(const TGUID&, void**) noexcept override { return E_NOINTERFACE; }
    Integer AddRef() noexcept override { return -1; }
    Integer Release() noexcept override { return -1; }
    void DeviceArrival(const UnicodeString& device) override {
        log->push_back(name + ":" + std::string(device.begin(), device.end()));
        // The entry is logged before the action runs, so whatever the action sets off comes later
        // in the log.
        if (act) act();
    }
};
} // namespace

// Listeners are told from the last added to the first, and b, removed before the arrival, hears
// nothing.
TEST(DeviceManager, ListenersHearArrivalsLastAddedFirstAndKindsPopulateInOrder) {
    std::vector<std::string> log;
    TArrivalListener a, b, c;
    a.log = b.log = c.log = &log;
    a.name = "a", b.name = "b", c.name = "c";
    TJEBDeviceManager manager;
    manager.ListenerAdd(&a);
    manager.ListenerAdd(&b);
    manager.ListenerAdd(&c);
    manager.ListenerRemove(&b);
    manager.DoDeviceArrival(u"X");
    EXPECT_EQ(log, (std::vector<std::string>{"c:X", "a:X"}));

    // The registered functions run when PopulateDevices is called. Z is registered first, but the
    // filled list comes out sorted, so the virtual Y stands before it.
    manager.RegisterMethod([](TJEBDeviceList& l) { l.Add(MakeDevice(u"Z", {sodaNative})); });
    manager.RegisterMethod([](TJEBDeviceList& l) { l.Add(MakeDevice(u"Y", {sodaVirtual})); });
    TJEBDeviceList list;
    manager.PopulateDevices(list);
    EXPECT_EQ(Names(list), (std::vector<UnicodeString>{u"Y", u"Z"}));

    // The process's manager offers the null device.
    TJEBDeviceList all;
    SoundOutDeviceManager()->PopulateDevices(all);
    EXPECT_NE(all.Find(TJEBNullDevice::DeviceName), nullptr);
}

// No lock is held while a listener hears of an arrival: it may remove others (who are then not
// told) and wait for a thread that adds and removes listeners.
TEST(DeviceManager, ListenersAreToldWithoutTheManagersLock) {
    // On X, b is told first, removes a and waits while another thread adds late and removes b. So
    // a is no longer told, and late, which joined during the round, hears only the next arrival,
    // Y.
    std::vector<std::string> log;
    TArrivalListener a, b, late;
    a.log = b.log = late.log = &log;
    a.name = "a", b.name = "b", late.name = "late";
    TJEBDeviceManager manager;
    manager.ListenerAdd(&a);
    manager.ListenerAdd(&b);
    std::thread worker;
    TVUXEvent done;
    // The action runs inside the arrival call. If the manager held its lock there, the worker
    // would block in ListenerAdd and the event would not be signalled.
    b.act = [&] {
        manager.ListenerRemove(&a);
        worker = std::thread([&] {
            manager.ListenerAdd(&late);
            manager.ListenerRemove(&b);
            done.Signal();
        });
        // The time limit turns such a deadlock into a failed check instead of a test that hangs.
        EXPECT_TRUE(done.WaitFor(30000));
    };
    manager.DoDeviceArrival(u"X");
    // Joined only after the arrival call has returned, so the worker's changes to the list are
    // complete before the second arrival.
    worker.join();
    EXPECT_EQ(log, std::vector<std::string>{"b:X"});
    manager.DoDeviceArrival(u"Y");
    EXPECT_EQ(log, (std::vector<std::string>{"b:X", "late:Y"}));
}

TEST(Device, OpenChecksSourceAndFormat) {
    TTestEvents events;
    TJEBMixer mixer;
    std::unique_ptr<TTestDevice, TJEBDeviceFree> device{rtl::New<TTestDevice>(u"T", TJEBDeviceAttributes{})};
    device->SetEvents(&events);
    // Without a source Open throws, and the device must stay closed. An unsupported format,
    // further down, is answered with false instead.
    EXPECT_THROW(device->Open(44100, sf16, docmStereo), EZOLVOutSystemException);
    EXPECT_FALSE(device->GetIsOpened());

    device->SetSource(&mixer);
    // Only 48000 Hz is offered, so the 44100 asked for is adjusted. The device and the mixer must
    // then agree on the adjusted format, since the mixer produces what the device plays.
    device->rates = {48000};
    ASSERT_TRUE(device->Open(44100, sf16, docmStereo));
    EXPECT_EQ(device->Format(), TJEBStreamFormat::Create(sf16, 2, 48000));
    EXPECT_EQ(mixer.StreamFormat(), device->Format());
    EXPECT_TRUE(device->GetIsPaused());
    // The source cannot be changed while the device is open; it has to be closed first.
    EXPECT_THROW(device->SetSource(nullptr), EZOLVOutSystemException);
    device->Close();
    EXPECT_FALSE(device->GetIsOpened());

    std::unique_ptr<TTestDevice, TJEBDeviceFree> mute{rtl::New<TTestDevice>(u"M", TJEBDeviceAttributes{})};
    mute->SetEvents(&events);
    mute->SetSource(&mixer);
    // Without any rate there is no format to adjust to.
    mute->rates = {};
    EXPECT_FALSE(mute->Open(44100, sf16, docmStereo));
    // Read without pumping messages, because this error is delivered before Open returns, unlike
    // the state changes in the tests below.
    EXPECT_EQ(events.log.back(), "error -1 Unsupported format");
}

// A pause has two phases: the source fades out while sodsPausing is set, then sodsFlushing covers
// one hardware buffer of silence. Only then is the device suspended.
TEST(Device, PauseFadesOutThenDrainsOneBufferOfSilence) {
    DeviceRig rig;
    rig.device->Play(0, 1.0f);
    EXPECT_TRUE(rig.device->GetIsPlaying());
    // The fill made by the start already carries the source, not silence.
    EXPECT_EQ(rig.device->fills, std::vector<bool>{true});
    EXPECT_TRUE(rig.device->Pull(DeviceRig::Block));

    rig.device->Pause(200);
    EXPECT_TRUE(rig.device->GetState().Contains(sodsPausing));
    // 200 ms of fade at 44.1 kHz are 8820 frames (70560 bytes) that still sound.
    Integer sounding = 0;
    while (!rig.device->GetState().Contains(sodsFlushing) && sounding < 1 << 20) {
        // The bytes are counted whether or not they sound, since the last samples of a fade may be
        // close to zero. The phase ends by its flag, not by the content.
        rig.device->Pull(DeviceRig::Block);
        sounding += DeviceRig::Block;
    }
    // The tolerance is two blocks, because the end of the fade is noticed only at block
    // boundaries.
    EXPECT_NEAR(sounding, 70560, 2 * DeviceRig::Block);
    EXPECT_FALSE(rig.device->GetState().Contains(sodsSuspended));
    const Integer silent = rig.PullUntil(sodsSuspended);
    // Exactly the device's buffer length, which is four silent blocks of 1024 bytes. Fewer would
    // leave the end of the fade unplayed in the hardware buffer.
    EXPECT_EQ(silent, 4096);
    EXPECT_TRUE(rig.device->GetIsPaused());
    EXPECT_FALSE(rig.device->GetState().Contains(sodsFlushing));
    // Events arrive through the message queue, so it is pumped until they have come. Only then
    // does the absence of "stopped" mean anything.
    EXPECT_TRUE(PumpUntil([&] { return rig.events.log.size() >= 3; }));
    EXPECT_EQ(std::count(rig.events.log.begin(), rig.events.log.end(), "stopped"), 0);

    // Play resumes from silence, and its first fill sounds too.
    rig.device->Play(0, 1.0f);
    EXPECT_TRUE(rig.device->GetIsPlaying());
    // The second start adds one more entry. Had the state still been suspended or flushing at that
    // moment, the entry would be false and playback would begin with a gap.
    EXPECT_EQ(rig.device->fills, (std::vector<bool>{true, true}));
    EXPECT_TRUE(rig.device->Pull(DeviceRig::Block));
}

TEST(Device, StopWhilePausedOrPausingEndsWithStopped) {
    {
        DeviceRig rig;
        rig.device->Play(0, 1.0f);
        rig.device->Pause(0);
        rig.PullUntil(sodsSuspended);
        // Delivers the events of the pause before the log is cleared; otherwise they would turn up
        // among those of the stop.
        Pump();
        rig.events.log.clear();
        // The device is already suspended, so there is nothing left to drain and "stopped" comes
        // without a further pull.
        rig.device->Stop(0);
        EXPECT_TRUE(PumpUntil([&] { return !rig.events.log.empty() && rig.events.log.back() == "stopped"; }));
    }
    {
        DeviceRig rig;
        rig.device->Play(0, 1.0f);
        rig.device->Pause(100);
        rig.device->Pull(DeviceRig::Block);
        // The pause is still fading when the stop arrives. The stop takes over, but "stopped" is
        // held back until the fade and the drain have been pulled.
        rig.device->Stop(100);
        EXPECT_TRUE(rig.device->GetState().Contains(sodsStopping));
        Pump();
        EXPECT_EQ(std::count(rig.events.log.begin(), rig.events.log.end(), "stopped"), 0);
        rig.PullUntil(sodsSuspended);
        EXPECT_TRUE(PumpUntil([&] { return !rig.events.log.empty() && rig.events.log.back() == "stopped"; }));
    }
}

TEST(Device, WaitForDataEndPlaysToTheEndThenDrainsAndStops) {
    DeviceRig rig;
    rig.device->Play(0, 1.0f);
    // The device keeps playing; the stop is carried out once the source has run dry.
    rig.device->WaitForDataEndAndStop();
    Integer sounding = 0;
    while (!rig.device->GetState().Contains(sodsFlushing) && sounding < 1 << 22)
        if (rig.device->Pull(DeviceRig::Block)) sounding += DeviceRig::Block;
    // Every frame of the second was handed over before the drain began.
    EXPECT_EQ(rig.source.Position(), rig.source.Frames());
    // The second holds 352800 bytes, which is 344 whole blocks and a part of one. The last block
    // is partly padded but still sounds, so 345 blocks or 353280 bytes are expected.
    EXPECT_EQ(sounding, 44100 * 8 / DeviceRig::Block * DeviceRig::Block +
                            (44100 * 8 % DeviceRig::Block ? DeviceRig::Block : 0));
    rig.PullUntil(sodsSuspended);
    EXPECT_TRUE(PumpUntil([&] { return !rig.events.log.empty() && rig.events.log.back() == "stopped"; }));
}

TEST(Device, LostHardwareAsksForReinitialisationOnce) {
    DeviceRig rig;
    rig.device->Play(0, 1.0f);
    rig.device->Lose();
    // Hardware can report its loss more than once, and the second report must not ask for another
    // reinitialisation.
    rig.device->Lose();
    EXPECT_FALSE(rig.device->GetIsPlaying());
    // The device's canOpen field is still true here, so this answer comes from the base class.
    EXPECT_FALSE(rig.device->CanOpen());
    EXPECT_TRUE(PumpUntil(
        [&] { return std::count(rig.events.log.begin(), rig.events.log.end(), "reinitialize") == 1; }));
    // Pumped once more so that a second request still waiting in the queue would be counted.
    Pump();
    EXPECT_EQ(std::count(rig.events.log.begin(), rig.events.log.end(), "reinitialize"), 1);
}

TEST(NullDevice, FeedsTheMixerOnItsOwnThread) {
    // 22050 stereo frames, half a second of sound.
    TVectorSource source{std::vector<float>(44100 / 2 * 2, 0.25f), 2};
    TJEBMixer mixer;
    mixer.SetSource(&source);
    TTestEvents events;
    std::unique_ptr<TJEBNullDevice, TJEBDeviceFree> device{rtl::New<TJEBNullDevice>()};
    EXPECT_EQ(device->Name(), u"(no sound)");
    EXPECT_EQ(device->GetAttributes(), TJEBDeviceAttributes{sodaVirtual});
    device->SetEvents(&events);
    device->SetSource(&mixer);
    // The null device does not follow the request: whatever is asked for, it keeps the source's
    // 44100 Hz stereo as float.
    ASSERT_TRUE(device->Open(48000, sf16, docmSurround51));
    EXPECT_EQ(device->Format(), TJEBStreamFormat::Create(sf32Float, 2, 44100));
    // 2205 frames of 8 bytes, which is 50 ms at 44.1 kHz.
    EXPECT_EQ(device->BufferLength(), 17640);
    device->Play(0, 1.0f);
    device->WaitForDataEndAndStop();
    // Half a second of data, then one buffer of silence, then the stop.
    EXPECT_TRUE(PumpUntil([&] { return !events.log.empty() && events.log.back() == "stopped"; }));
    EXPECT_EQ(source.Position(), source.Frames());
    EXPECT_TRUE(device->GetIsPaused());
    device->Close();
}

namespace {
// Atomic because the test moves the clock on while the device's thread reads it.
std::atomic<UInt64> gFakeNullClockMs{1000};
UInt64 FakeNullClock() {
    return gFakeNullClockMs.load();
}
struct TBlockCounter : TJEBNullDeviceMonitor {
    // Counted on the device's thread and read by the test, so it has to be atomic too.
    std::atomic<Integer> blocks{0};
    void DataPlayed(const TJEBStreamFormat&, const void*, Integer) override { ++blocks; }
};
} // namespace

// The device pulls a block for every 50 ms of its clock, however late its turns come: turns 55 ms
// apart make up the missed block every tenth turn, and a long stall starts afresh, not in a burst.
TEST(NullDevice, KeepsRealTimeOnItsClock) {
    // The clock and the monitor are static and apply to every null device, so they are set before
    // the device exists and taken away after it is gone.
    TJEBNullDevice::SetClock(&FakeNullClock);
    TBlockCounter counter;
    TJEBNullDevice::SetMonitor(&counter);
    // Two seconds are 40 blocks of 50 ms. The test uses 26, so the source does not run out before
    // the last check.
    TVectorSource source{std::vector<float>(44100 * 2 * 2, 0.25f), 2};
    TJEBMixer mixer;
    mixer.SetSource(&source);
    TTestEvents events;
    {
        std::unique_ptr<TJEBNullDevice, TJEBDeviceFree> device{rtl::New<TJEBNullDevice>()};
        device->SetEvents(&events);
        device->SetSource(&mixer);
        ASSERT_TRUE(device->Open(44100, sf32Float, docmStereo));
        device->Play(0, 1.0f);
        // The start pulls one block at once.
        Integer expected = 1;
        EXPECT_TRUE(PumpUntil([&] { return counter.blocks.load() >= expected; }));
        // Whole blocks are counted from the total time. After step 9, 495 ms give 9 blocks, and
        // after step 10, 550 ms give 11, so that one turn delivers two. Step 20 ends at 23 with
        // the starting block.
        for (Integer step = 1; step <= 20; ++step) {
            gFakeNullClockMs += 55;
            expected = 1 + step * 55 / 50;
            EXPECT_TRUE(PumpUntil([&] { return counter.blocks.load() >= expected; })) << "step " << step;
            // The wait above only shows that enough blocks came. This exact comparison shows that
            // there were not too many.
            EXPECT_EQ(counter.blocks.load(), expected) << "step " << step;
        }
        // Ten seconds without a turn: one block, then the pace of the clock again.
        gFakeNullClockMs += 10000;
        EXPECT_TRUE(PumpUntil([&] { return counter.blocks.load() >= expected + 1; }));
        // Ten seconds would be 200 blocks if the device tried to catch up.
        EXPECT_EQ(counter.blocks.load(), expected + 1);
        // 100 ms are two more blocks, counted from the stall's end and not from the old schedule.
        gFakeNullClockMs += 100;
        EXPECT_TRUE(PumpUntil([&] { return counter.blocks.load() >= expected + 3; }));
        EXPECT_EQ(counter.blocks.load(), expected + 3);
        device->Close();
    }
    // The device has been closed and destroyed by now, so its thread can no longer reach the
    // counter, which is about to go out of scope.
    TJEBNullDevice::SetMonitor(nullptr);
    TJEBNullDevice::SetClock(nullptr);
}
