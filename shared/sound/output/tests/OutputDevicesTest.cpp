// The DirectSound, WASAPI and ASIO outputs end to end on real sound servers: a file PCM of ALSA
// the test configures, a private PulseAudio daemon with a null sink (what the device plays is
// captured from the sink's monitor with parec) and a private JACK server (jackd -d dummy) whose
// ports a JACK client of the test listens to. Each device is fed by the mixer over a known source.

#include "shared/sound/JEB.Devices.ASIO.h"
#include "shared/sound/JEB.Devices.DirectSound.h"
#include "shared/sound/JEB.Devices.WASAPI.h"
#include "shared/sound/JEB.Mixer.h"
#include "shared/sound/tests/PipelineTestSupport.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Sync.h"
#include "testing/JackListener.h"
#include "testing/SoundServers.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pipetest::TVectorSource;

// Keeps the device's notices as text in the order they come, so that a test can look for one or
// print the first as the reason of a failed Open.
struct TEvents : IJEBDeviceEvents {
    std::vector<std::string> log;
    HRESULT QueryInterface(const TGUID&, void**) noexcept override { return E_NOINTERFACE; }
    // No reference counting: the object is a member of Rig and lives exactly as long as it, so
    // AddRef and Release change nothing and never delete it.
    Integer AddRef() noexcept override { return -1; }
    Integer Release() noexcept override { return -1; }
    void DeviceReinitialize() override { log.push_back("reinitialize"); }
    // Code and message are joined with spaces, as in "error -1 Unsupported format", which is the
    // form the exclusive mode test compares.
    void DeviceError(Integer code, const UnicodeString& message) override {
        log.push_back("error " + std::to_string(code) + " " + U8(message));
    }
    // Left out of the log, so that state updates cannot push an error away from its end.
    void UpdateState() override {}
    void DeviceStopped() override { log.push_back("stopped"); }
};

// Empties the calling thread's message queue and returns at once when there is nothing in it; it
// never waits for a message.
void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
}

// Must run on the thread whose messages are to be handled. The condition is tested before the
// deadline, so one that already holds gives true without any pumping; false means that the time
// ran out.
template <class F> bool PumpUntil(F&& done, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<std::string> Names(const TJEBDeviceList& list, const std::string& group) {
    std::vector<std::string> names;
    for (Integer i = 0; i < list.Count(); ++i) {
        const std::string n = U8(list[i]->Name());
        // Finding the group at position 0 makes this a prefix test. "WASAPI" without the colon
        // therefore takes the shared and the exclusive entries alike, and the order of the list is
        // kept.
        if (n.rfind(group, 0) == 0) names.push_back(n);
    }
    return names;
}

// Interleaved stereo with the same value on both sides. At 48000 Hz and 3 seconds this gives
// 144000 frames, or 288000 floats, and a 1000 Hz tone repeats every 48 frames.
std::vector<float> Sine(double freq, double amp, Integer rate, Integer seconds) {
    std::vector<float> v(std::size_t(rate * seconds) * 2);
    for (std::size_t i = 0; i < v.size() / 2; ++i)
        v[2 * i] = v[2 * i + 1] = float(amp * std::sin(2 * M_PI * freq * double(i) / rate));
    return v;
}

// A device over a mixer over a source; closes the device first at the end.
struct Rig {
    TVectorSource source;
    TJEBMixer mixer;
    TEvents events;
    TJEBDevice* device;

    // The device is only borrowed: it comes from a device list, which the tests declare before the
    // rig so that it lives longer.
    Rig(TJEBDevice* d, std::vector<float> frames) : source(std::move(frames), 2), device(d) {
        mixer.SetSource(&source);
        device->SetEvents(&events);
        device->SetSource(&mixer);
    }
    ~Rig() {
        // Closed while source, mixer and events still exist, because the device plays from them.
        // The events are detached only afterwards, so that notices during Close still have a
        // receiver.
        device->Close();
        device->SetEvents(nullptr);
    }
};

// ---- DirectSound over an ALSA file PCM ------------------------------------------------------

TEST(DirectSoundOutput, ListsThePcmAndTheDefaultAndPlaysTheMixer) {
    const fs::path out = zolv::testing::MakeTempDir("ds") / "played.raw";
    {
        // The inner block closes the stream, so the configuration is completely on disk before the
        // devices are listed.
        std::ofstream rc(fs::path(std::getenv("HOME")) / ".asoundrc");
        // The file PCM writes what it is given to the raw file and passes it on to the null PCM,
        // so no sound card is needed. The hint is what makes ALSA list it under this description.
        rc << "pcm.zolvtest {\n type file\n slave.pcm \"null\"\n file \"" << out.string()
           << "\"\n format \"raw\"\n hint { show on description \"ZOLV test output\" }\n}\n";
    }
    TJEBDeviceList list;
    SoundOutDirectSoundPopulate(list);
    const auto names = Names(list, "DirectSound: ");
    ASSERT_FALSE(names.empty());
    EXPECT_NE(std::find(names.begin(), names.end(), "DirectSound: ZOLV test output"), names.end());
    EXPECT_EQ(names.back(), "DirectSound: Windows Default");

    TJEBDevice* device = list.Find(u"DirectSound: ZOLV test output");
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->GetAttributes().Empty());
    const TJEBDeviceFormats& formats = device->GetFormats();
    EXPECT_TRUE(formats.SampleFormats.Contains(sf16));
    EXPECT_TRUE(formats.Channels.Contains(2));
    EXPECT_NE(std::find(formats.SampleRates.begin(), formats.SampleRates.end(), 44100),
              formats.SampleRates.end());

    // One second of stereo at a constant 0.5, which is easy to recognise in the file as 16384.
    Rig rig(device, std::vector<float>(44100 * 2, 0.5f));
    ASSERT_TRUE(device->Open(44100, sf16, docmStereo)) << (rig.events.log.empty() ? "" : rig.events.log[0]);
    device->Play(0, 1.0f);
    // The whole 200 ms buffer (35280 bytes at 44.1 kHz, 16 bits, stereo) is filled at once.
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(out) && fs::file_size(out) >= 4 * 35280; }));
    // Closed before the file is read, so that the device no longer writes to it.
    device->Close();
    const std::string bytes = zolv::testing::ReadFileBytes(out);
    const auto* s = reinterpret_cast<const std::int16_t*>(bytes.data());
    Integer loud = 0;
    // The 35280 bytes are 17640 samples of 16 bits. 0.5 * 32768 is 16384, and a difference of up
    // to 2 is allowed for rounding.
    for (std::size_t i = 0; i < 35280 / 2; ++i)
        if (std::abs(s[i] - 16384) <= 2) ++loud;
    EXPECT_EQ(loud, 35280 / 2) << "the first buffer is the mixer's 0.5";
}

// ---- WASAPI on PulseAudio ---------------------------------------------------------------------

TEST(WASAPIOutput, OneSinkGivesSixEntriesAndTheSharedEntryPlaysASine) {
    ZOLV_REQUIRE_TOOL("parec");
    zolv::testing::PulseServer server("zolvsink", "ZOLV Test Sink", 48000, 2);
    ZOLV_REQUIRE_SERVER(server, "pulseaudio");
    TJEBDeviceList list;
    SoundOutWASAPIPopulate(list);
    const auto names = Names(list, "WASAPI");
    // The order counts as well: the three entries of the default device come first, then the same
    // three kinds for the sink.
    EXPECT_EQ(names,
              (std::vector<std::string>{"WASAPI: Windows Default", "WASAPI Exclusive (Push): Windows Default",
                                        "WASAPI Exclusive (Event): Windows Default", "WASAPI: ZOLV Test Sink",
                                        "WASAPI Exclusive (Push): ZOLV Test Sink",
                                        "WASAPI Exclusive (Event): ZOLV Test Sink"}));
    TJEBDevice* device = list.Find(u"WASAPI: ZOLV Test Sink");
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->CanOpen());
    // Shared mode offers exactly the mix format.
    const TJEBDeviceFormats& formats = device->GetFormats();
    EXPECT_EQ(formats.SampleRates, std::vector<Integer>{48000});
    EXPECT_TRUE(formats.SampleFormats == TJEBSampleFormatList{sf32Float});

    const fs::path file = zolv::testing::MakeTempDir("cap") / "monitor.raw";
    // Started before the device plays, so the beginning of the sound is not missed.
    zolv::testing::MonitorCapture capture("zolvsink.monitor", file.string());
    Rig rig(device, Sine(1000, 0.5, 48000, 3));
    // A 44.1 kHz stream is adjusted to the mix format.
    ASSERT_TRUE(device->Open(44100, sf16, docmStereo));
    // The source was made for 48000 Hz, so its tone is 1000 Hz only if the device really runs at
    // the mix rate and not at the 44100 asked for.
    EXPECT_EQ(device->Format().SampleRate, 48000);
    EXPECT_EQ(device->Format().SampleFormat, sf32Float);
    device->Play(0, 1.0f);
    // Until the monitor has heard half a second of the sine (the capture starts with silence).
    PumpUntil([&] { return zolv::testing::CheckSine(capture.Samples(), 48000, 1000, 0.5).good >= 10; });
    capture.Stop();
    device->Close();

    // The result of the wait above is not checked; the whole capture is measured again here and
    // these numbers decide.
    const auto blocks = zolv::testing::CheckSine(capture.Samples(), 48000, 1000, 0.5);
    EXPECT_GE(blocks.good, 8) << blocks.loud << " blocks not silent";
    // At least 70 percent of the blocks that are not silent must hold the clean sine. With 8 good
    // blocks, 11 loud ones still pass (80 against 77) and 12 do not (80 against 84).
    EXPECT_GE(blocks.good * 10, blocks.loud * 7);
}

// The lock lets notices come from another thread while the test looks at the names; read them
// through Count or with the lock held.
struct TArrivals : IJEBDeviceManagerListener {
    std::mutex lock;
    std::vector<std::string> names;
    HRESULT QueryInterface(const TGUID&, void**) noexcept override { return E_NOINTERFACE; }
    Integer AddRef() noexcept override { return -1; }
    Integer Release() noexcept override { return -1; }
    void DeviceArrival(const UnicodeString& name) override {
        std::lock_guard l(lock);
        names.push_back(U8(name));
    }
    std::size_t Count() {
        std::lock_guard l(lock);
        return names.size();
    }
};

TEST(WASAPIOutput, ArrivalsAndDefaultChangesReachTheDevices) {
    zolv::testing::PulseServer server("zolvsink", "ZOLV Test Sink", 48000, 2);
    ZOLV_REQUIRE_SERVER(server, "pulseaudio");
    TJEBDeviceList list;
    SoundOutWASAPIPopulate(list);
    TJEBWASAPIDeviceManager* manager = SoundOutWASAPIManager();
    ASSERT_NE(manager, nullptr);
    TArrivals arrivals;
    // Added after the list has been filled, and the names expected below are those of the new sink
    // alone.
    SoundOutDeviceManager()->ListenerAdd(&arrivals);

    TJEBDevice* def = list.Find(u"WASAPI: Windows Default");
    ASSERT_NE(def, nullptr);
    Rig rig(def, std::vector<float>(48000 * 2, 0.25f));
    ASSERT_TRUE(def->Open(48000, sf32Float, docmStereo));
    def->Play(0, 1.0f);
    // A change for the console role alone leaves the devices alone.
    manager->OnDefaultDeviceChanged(eRender, eConsole, u"pulse:zolvsink");
    EXPECT_FALSE(def->GetState().Contains(sodsDisconnected));

    std::string index;
    ASSERT_EQ(zolv::testing::RunTool({"pactl", "load-module", "module-null-sink", "sink_name=second",
                                      "sink_properties=device.description=Second"},
                                     &index),
              0);
    // One sink brings three entries, each reported by its own call, so waiting for the first would
    // be too early.
    ASSERT_TRUE(PumpUntil([&] { return arrivals.Count() >= 3; }));
    {
        // Held for the whole comparison, since a further notice would change the vector while it
        // is read.
        std::lock_guard l(arrivals.lock);
        EXPECT_EQ(arrivals.names,
                  (std::vector<std::string>{"WASAPI: Second", "WASAPI Exclusive (Push): Second",
                                            "WASAPI Exclusive (Event): Second"}));
    }
    ASSERT_EQ(zolv::testing::RunTool({"pactl", "set-default-sink", "second"}), 0);
    // The change reaches the test as a notice in the log, so the messages are pumped until it is
    // there; only then is the device's state looked at.
    ASSERT_TRUE(PumpUntil([&] {
        return std::find(rig.events.log.begin(), rig.events.log.end(), "reinitialize") !=
               rig.events.log.end();
    }));
    // The device does not follow the new default by itself: it asks to be reinitialised, counts as
    // disconnected and cannot be opened as it is.
    EXPECT_TRUE(def->GetState().Contains(sodsDisconnected));
    EXPECT_FALSE(def->CanOpen());
    // The manager holds a bare pointer to a local object, so it is taken out before arrivals goes
    // out of scope.
    SoundOutDeviceManager()->ListenerRemove(&arrivals);
}

TEST(WASAPIOutput, ExclusiveModeFailsOnASinkWithoutADevice) {
    zolv::testing::PulseServer server("zolvsink", "ZOLV Test Sink", 48000, 2);
    ZOLV_REQUIRE_SERVER(server, "pulseaudio");
    TJEBDeviceList list;
    SoundOutWASAPIPopulate(list);
    TJEBDevice* device = list.Find(u"WASAPI Exclusive (Event): ZOLV Test Sink");
    ASSERT_NE(device, nullptr);
    // The second pair of brackets keeps the comma inside the braces from splitting the macro's
    // argument.
    EXPECT_TRUE((device->GetAttributes() == TJEBDeviceAttributes{sodaNative, sodaExclusive}));
    // The entry is listed although it has no format to offer; the refusal comes only from Open, as
    // an error notice.
    EXPECT_TRUE(device->GetFormats().IsEmpty());
    Rig rig(device, std::vector<float>(4800, 0.0f));
    EXPECT_FALSE(device->Open(48000, sf16, docmStereo));
    // Stops here when nothing was logged, because back() on an empty vector is undefined.
    ASSERT_FALSE(rig.events.log.empty());
    EXPECT_EQ(rig.events.log.back(), "error -1 Unsupported format");
}

// ---- ASIO on JACK -------------------------------------------------------------------------------

TEST(ASIOOutput, OpensAtTheServersRateAndFeedsItsPorts) {
    zolv::testing::JackServer server(48000, 256, 2);
    ZOLV_REQUIRE_SERVER(server, "jackd");
    TJEBDeviceList list;
    SoundOutASIOPopulate(list);
    EXPECT_EQ(Names(list, "ASIO: "), std::vector<std::string>{"ASIO: JACK Audio Connection Kit"});
    // The cast leaves a null pointer null, so the check that follows still catches an entry that
    // was not found.
    auto* device = static_cast<TJEBASIODevice*>(list.Find(u"ASIO: JACK Audio Connection Kit"));
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE((device->GetAttributes() == TJEBDeviceAttributes{sodaExclusive}));
    const TJEBDeviceFormats& formats = device->GetFormats();
    EXPECT_EQ(formats.SampleRates, std::vector<Integer>{48000});
    EXPECT_TRUE(formats.Channels.Contains(2));
    EXPECT_TRUE(formats.SampleFormats == TJEBSampleFormatList{sf32Float});

    // Four seconds of stereo. Left and right differ in size and sign, so swapped channels would
    // show, and both values are exact as floats, so the listener's samples can be compared with
    // ==.
    std::vector<float> frames(48000 * 2 * 4);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = i % 2 ? -0.5f : 0.25f;
    Rig rig(device, frames);
    ASSERT_TRUE(device->Open(48000, sf32Float, docmStereo))
        << (rig.events.log.empty() ? "" : rig.events.log[0]);
    EXPECT_EQ(device->Format().SampleRate, 48000);
    // Open records the device as the open one and Close clears it again, as the last check of this
    // test shows.
    EXPECT_EQ(TJEBASIODevice::OpenDevice(), device);

    zolv::testing::JackListener listener;
    ASSERT_TRUE(listener.Start());

    device->Play(0, 1.0f);
    // Both ports have to match in the same look; full volume leaves the values unchanged.
    EXPECT_TRUE(PumpUntil([&] { return listener.Last(0) == 0.25f && listener.Last(1) == -0.5f; }));
    device->Close();
    EXPECT_EQ(TJEBASIODevice::OpenDevice(), nullptr);
}

TEST(ASIOOutput, ChannelSelectionDefaultsAndValidation) {
    struct Case {
        std::uint32_t mask;
        Integer outputs;
        std::vector<Integer> expected;
    };
    // Bit n of the mask stands for output n. Mask 0 gives the first two outputs, or the only one.
    // With 4 outputs bit 5 is dropped: alone it leaves nothing and the default returns, while
    // together with bit 2 only {2} stays. 0xC is kept as {2, 3}.
    for (const Case& c : std::vector<Case>{
             {0, 1, {0}}, {0, 4, {0, 1}}, {1u << 5, 4, {0, 1}}, {(1u << 5) | 4, 4, {2}}, {0xC, 8, {2, 3}}}) {
        TJEBASIOChannelIndexes idx;
        idx.FromMask(c.mask);
        // FromMask does not know how many outputs there are, so the selection is cut to the real
        // ones only here.
        idx.Validate(c.outputs);
        EXPECT_EQ(idx.Items, c.expected) << "mask " << c.mask << " outputs " << c.outputs;
    }
}

TEST(ASIOOutput, ConversionsFollowTheChannelType) {
    // Two channels of 32-bit engine samples; channel 1 is converted.
    const std::uint32_t engine32[4] = {0x11111111, 0x12345678, 0x22222222, 0x9ABCDEF0};
    std::uint32_t out32[2] = {};
    TJEBASIODevice::ConvertChannel(TJEBASIOChannelInfo::FromType(ASIOSTInt32LSB24),
                                   reinterpret_cast<const Byte*>(engine32) + 4, 8,
                                   reinterpret_cast<Byte*>(out32), 2);
    // 24 bits aligned low in 32: the sample moves right by 8, so 0x12345678 loses its 78. The top
    // byte is filled with zero even for 0x9ABCDEF0, whose highest bit is set.
    EXPECT_EQ(out32[0], 0x00123456u);
    EXPECT_EQ(out32[1], 0x009ABCDEu);

    // With 16-bit samples the offset is 2 bytes and the step 4. Just the two bytes of each sample
    // trade places: 0xA1B2 becomes 0xB2A1.
    const std::uint16_t engine16[4] = {0x0102, 0xA1B2, 0x0304, 0xC1D2};
    std::uint16_t out16[2] = {};
    TJEBASIODevice::ConvertChannel(TJEBASIOChannelInfo::FromType(ASIOSTInt16MSB),
                                   reinterpret_cast<const Byte*>(engine16) + 2, 4,
                                   reinterpret_cast<Byte*>(out16), 2);
    EXPECT_EQ(out16[0], 0xB2A1);
    EXPECT_EQ(out16[1], 0xD2C1);

    std::uint32_t swappedAligned[2] = {};
    TJEBASIODevice::ConvertChannel(TJEBASIOChannelInfo::FromType(ASIOSTInt32MSB16),
                                   reinterpret_cast<const Byte*>(engine32) + 4, 8,
                                   reinterpret_cast<Byte*>(swappedAligned), 2);
    // The shift comes before the swap: 0x12345678 first becomes 0x00001234 and then 0x34120000.
    // The other order would give a different value.
    EXPECT_EQ(swappedAligned[0], __builtin_bswap32(0x1234u));

    const auto f64 = TJEBASIOChannelInfo::FromType(ASIOSTFloat64LSB);
    EXPECT_TRUE(f64.Unsupported);
    EXPECT_EQ(TJEBASIOChannelInfo::FromType(ASIOSTInt24MSB).FormatText(), u"24 Bit, Swapped");
    EXPECT_EQ(TJEBASIOChannelInfo::FromType(ASIOSTInt32LSB20).FormatText(), u"32 Bit, 20 Align");
    // A type number that is not known is not carried along; the result falls back to type 0.
    EXPECT_EQ(TJEBASIOChannelInfo::FromType(42).AsioType, 0);
}

} // namespace

// The test's JACK client reads what the driver's client wrote, and PulseAudio's client libraries
// share memory rings between their threads: both are ordered in ways ThreadSanitizer cannot see.
extern "C" const char* __tsan_default_suppressions() {
    // ThreadSanitizer's runtime calls this hook itself. Each line silences races whose stack
    // contains the given file or library name, so a library with its version in the name has to
    // match the installed one.
    return "race:testing/JackListener.h\nrace:libpulsecommon-16.1.so\nrace:libpulse.so\n"
           "race:libpulse-simple.so\n";
}
