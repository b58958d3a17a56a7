// The endpoint and audio-session stand-in against a private PulseAudio daemon with a null sink:
// listing, notifications from pactl's changes, a sine played in shared mode and captured from
// the sink's monitor with parec, and exclusive mode into an ALSA file PCM the test configures.

#include "platform/mmdevice/MMDevice.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Sync.h"
#include "testing/SoundServers.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zolv::testing::PulseServer;
using Clock = std::chrono::steady_clock;

// EXPECT is used because gtest's ASSERT macros return without a value and so don't compile in a
// function that returns one. The same holds for Activate below.
ComPtr<IMMDeviceEnumerator> MakeEnumerator() {
    ComPtr<IMMDeviceEnumerator> e;
    EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IMMDeviceEnumerator::IID,
                               e.ReleaseAndGetAddressOf()),
              S_OK);
    return e;
}

// The ID is copied to UTF-8 before the string GetId allocated is freed. A failed call gives an
// empty string, which matches no expected ID.
std::string IdOf(IMMDevice* d) {
    LPWSTR id = nullptr;
    if (FAILED(d->GetId(&id))) return {};
    std::string s = U8(id);
    CoTaskMemFree(id);
    return s;
}

std::string NameOf(IMMDevice* d) {
    ComPtr<IPropertyStore> store;
    if (FAILED(d->OpenPropertyStore(STGM_READ, store.Out()))) return {};
    PROPVARIANT v;
    store->GetValue(PKEY_Device_FriendlyName, &v);
    // The text must be copied before PropVariantClear frees it. A value of another type gives an
    // empty name.
    std::string s = v.vt == VT_LPWSTR ? U8(v.pwszVal) : "";
    PropVariantClear(&v);
    return s;
}

ComPtr<IAudioClient> Activate(IMMDevice* d) {
    ComPtr<IAudioClient> c;
    EXPECT_EQ(d->Activate(IAudioClient::IID, CLSCTX_ALL, nullptr, c.ReleaseAndGetAddressOf()), S_OK);
    return c;
}

// Fills the derived fields too: 44100 Hz with 2 channels gives a block of 4 bytes and 176400 bytes
// a second. The zeroed start leaves cbSize at 0, so no extension follows the record.
WAVEFORMATEX Pcm16(DWORD rate, WORD channels) {
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = 16;
    w.nBlockAlign = WORD(channels * 2);
    w.nAvgBytesPerSec = rate * w.nBlockAlign;
    return w;
}

TEST(MMDevice, ListsTheSinkAsTheDefaultEndpoint) {
    // This is the testing helper that runs a daemon, not the connection class of the same name in
    // mmdev. Its arguments return below as the endpoint's ID, friendly name, rate and channel
    // count.
    PulseServer server("zolvsink", "ZOLV Test Sink", 48000, 2);
    ZOLV_REQUIRE_SERVER(server, "pulseaudio");
    auto e = MakeEnumerator();
    ComPtr<IMMDeviceCollection> all;
    ASSERT_EQ(e->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, all.Out()), S_OK);
    UINT count = 0;
    ASSERT_EQ(all->GetCount(&count), S_OK);
    ASSERT_EQ(count, 1u);
    ComPtr<IMMDevice> d;
    ASSERT_EQ(all->Item(0, d.Out()), S_OK);
    EXPECT_EQ(IdOf(d.Get()), "pulse:zolvsink");
    EXPECT_EQ(NameOf(d.Get()), "ZOLV Test Sink");
    DWORD state = 0;
    ASSERT_EQ(d->GetState(&state), S_OK);
    EXPECT_EQ(state, DEVICE_STATE_ACTIVE);

    ComPtr<IMMDevice> def;
    ASSERT_EQ(e->GetDefaultAudioEndpoint(eRender, eMultimedia, def.Out()), S_OK);
    EXPECT_EQ(IdOf(def.Get()), "pulse:zolvsink");
    EXPECT_EQ(e->GetDevice(u"pulse:nothing", def.Out()), E_NOTFOUND);

    ComPtr<IAudioClient> c = Activate(d.Get());
    WAVEFORMATEX* mix = nullptr;
    ASSERT_EQ(c->GetMixFormat(&mix), S_OK);
    EXPECT_EQ(mix->wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(mix->nSamplesPerSec, 48000u);
    EXPECT_EQ(mix->nChannels, 2);
    EXPECT_EQ(mix->wBitsPerSample, 32);
    EXPECT_EQ(c->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, mix, nullptr), S_OK);
    // Differs from the mix format in both rate and sample type, so shared mode has to refuse it
    // and offer the mix format instead.
    const WAVEFORMATEX other = Pcm16(44100, 2);
    WAVEFORMATEX* closest = nullptr;
    EXPECT_EQ(c->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &other, &closest), S_FALSE);
    ASSERT_NE(closest, nullptr);
    EXPECT_EQ(closest->nSamplesPerSec, 48000u);
    // A refused Initialize has to leave the client uninitialized: the exclusive attempt below uses
    // the same object and expects its own error, not ALREADY_INITIALIZED.
    EXPECT_EQ(c->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 2000000, 0, &other, nullptr),
              AUDCLNT_E_UNSUPPORTED_FORMAT);
    // A null sink has no device of its own to take exclusively.
    EXPECT_EQ(c->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 2000000, 2000000, mix, nullptr),
              AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED);
    // Both records were allocated for the caller, who has to free them.
    CoTaskMemFree(mix);
    CoTaskMemFree(closest);
}

// Turns notifications into text lines which the test thread can wait for. The callbacks come on
// the enumerator's thread, so the list is guarded by the mutex.
class Recorder final : public TInterfacedObject, public IMMNotificationClient {
    ZOLV_CLASS(Recorder, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IMMNotificationClient)
public:
    HRESULT OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT OnDeviceAdded(LPCWSTR id) override { return Add("added " + U8(id)); }
    HRESULT OnDeviceRemoved(LPCWSTR id) override { return Add("removed " + U8(id)); }
    HRESULT OnDefaultDeviceChanged(EDataFlow, ERole role, LPCWSTR id) override {
        // The role goes into the text as its number, so the change for eMultimedia reads "default
        // 1 pulse:second".
        return Add("default " + std::to_string(int(role)) + " " + U8(id));
    }
    HRESULT OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

    bool WaitFor(const std::string& what) {
        std::unique_lock lock(mutex_);
        // Searches the whole history, so a notification that came before the wait began still
        // counts. The order of arrival is not checked, and after 60 seconds without a match the
        // result is false.
        return wake_.wait_for(lock, std::chrono::seconds(60),
                              [&] { return std::find(seen_.begin(), seen_.end(), what) != seen_.end(); });
    }

private:
    HRESULT Add(std::string s) {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(std::move(s));
        }
        // Notified after the mutex is released, so the woken thread does not run straight into a
        // held lock.
        wake_.notify_all();
        return S_OK;
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::string> seen_;
};

TEST(MMDevice, NotifiesArrivalDefaultChangeAndRemoval) {
    PulseServer server("zolvsink", "ZOLV Test Sink", 48000, 2);
    ZOLV_REQUIRE_SERVER(server, "pulseaudio");
    auto e = MakeEnumerator();
    ComPtr<Recorder> recorder(new Recorder);
    ASSERT_EQ(e->RegisterEndpointNotificationCallback(recorder.Get()), S_OK);
    std::string index;
    // On success pactl prints the index of the new module, the handle needed to unload it further
    // down.
    ASSERT_EQ(
        zolv::testing::RunTool({"pactl", "load-module", "module-null-sink", "sink_name=second"}, &index), 0);
    EXPECT_TRUE(recorder->WaitFor("added pulse:second"));
    ASSERT_EQ(zolv::testing::RunTool({"pactl", "set-default-sink", "second"}), 0);
    EXPECT_TRUE(recorder->WaitFor("default 1 pulse:second"));
    // Cuts the line end from pactl's output, so "23\n" becomes "23". The cast to Byte matters
    // because isspace is undefined for negative char values.
    while (!index.empty() && std::isspace(Byte(index.back())))
        index.pop_back();
    ASSERT_EQ(zolv::testing::RunTool({"pactl", "unload-module", index}), 0);
    EXPECT_TRUE(recorder->WaitFor("removed pulse:second"));
    EXPECT_EQ(e->UnregisterEndpointNotificationCallback(recorder.Get()), S_OK);
}

// A shared-mode client of the default endpoint at the mix format (48 kHz stereo float), with an
// event the server's requests set; `written` counts the sine's frames written so far.
struct SharedClient {
    ComPtr<IAudioClient> client;
    ComPtr<IAudioRenderClient> render;
    // An auto-reset event that starts unsignalled: each successful wait uses up one signal, so a
    // wake in the tests stands for a fresh request.
    HANDLE event = CreateEventW(nullptr, 0, 0, nullptr);
    UINT frames = 0;
    std::uint64_t written = 0;
    ~SharedClient() {
        // The interfaces are let go before the handle is closed, because a living client may still
        // set the event.
        render = nullptr;
        client = nullptr;
        CloseHandle(event);
    }
    // An ASSERT failing in here leaves only this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to end the test as well. Fill needs the same.
    void Open(IMMDeviceEnumerator* e, REFERENCE_TIME duration) {
        ComPtr<IMMDevice> d;
        ASSERT_EQ(e->GetDefaultAudioEndpoint(eRender, eMultimedia, d.Out()), S_OK);
        client = Activate(d.Get());
        WAVEFORMATEX* mix = nullptr;
        ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
        ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration, 0,
                                     mix, nullptr),
                  S_OK);
        CoTaskMemFree(mix);
        ASSERT_EQ(client->SetEventHandle(event), S_OK);
        ASSERT_EQ(client->GetBufferSize(&frames), S_OK);
        ASSERT_EQ(client->GetService(IAudioRenderClient::IID, render.ReleaseAndGetAddressOf()), S_OK);
    }
    // Fills what the buffer has room for: the sine, or silence.
    void Fill(bool sine) {
        UINT padding = 0;
        ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
        // Padding is what is still queued: with 4800 frames of buffer and 1200 queued, 3600 can be
        // written. A full buffer writes nothing.
        const UINT n = frames - padding;
        if (n == 0) return;
        BYTE* p = nullptr;
        ASSERT_EQ(render->GetBuffer(n, &p), S_OK);
        auto* f = reinterpret_cast<float*>(p);
        // The phase comes from the running count, not from i, so the sine goes on without a jump
        // from one fill to the next. At 48000 Hz a 1000 Hz wave takes 48 frames, and both channels
        // get the same value with a peak of 0.5. Silence advances the count too.
        for (UINT i = 0; i < n; ++i, ++written)
            f[2 * i] = f[2 * i + 1] =
                sine ? float(0.5 * std::sin(2 * M_PI * 1000.0 * double(written) / 48000.0)) : 0;
        ASSERT_EQ(render->ReleaseBuffer(n, 0), S_OK);
    }
};

TEST(MMDevice, SharedModePlaysASineTheMonitorHearsWakingOnTheServersRequests) {
    ZOLV_REQUIRE_TOOL("parec");
    PulseServer server("zolvsink", "ZOLV Test Sink", 48000, 2);
    ZOLV_REQUIRE_SERVER(server, "pulseaudio");
    auto e = MakeEnumerator();
    SharedClient c;
    // Durations are in units of 100 ns: 2000000 is 200 ms, or 9600 frames at 48 kHz, the upper
    // bound below.
    ASSERT_NO_FATAL_FAILURE(c.Open(e.Get(), 2000000));
    // The server's own buffer is the client's: a part of the 200 ms asked for (the rest is the
    // sink's), never the few milliseconds of a period.
    EXPECT_LE(c.frames, 9600u);
    // 2400 frames are 50 ms, far above the few milliseconds a period-sized buffer would have.
    EXPECT_GE(c.frames, 2400u);

    const fs::path file = zolv::testing::MakeTempDir("cap") / "monitor.raw";
    zolv::testing::MonitorCapture capture("zolvsink.monitor", file.string());
    ASSERT_TRUE(capture.Running());
    // The buffer is filled before Start, so playback begins with the sine and not with an
    // underrun.
    ASSERT_NO_FATAL_FAILURE(c.Fill(true));
    ASSERT_EQ(c.client->Start(), S_OK);
    // Fed only when the server asks: a few requests a second of sound, not one every period.
    int wakes = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // Runs until one second of sine is written, the first fill included. The deadline keeps a
    // stalled server from hanging the test.
    while (c.written < 48000 && Clock::now() < deadline) {
        ASSERT_EQ(WaitForSingleObject(c.event, 60000), WAIT_OBJECT_0);
        ++wakes;
        ASSERT_NO_FATAL_FAILURE(c.Fill(true));
    }
    ASSERT_GE(c.written, 48000u);
    // At most 30 wakes for a second of sound means about 33 ms or more between them on average; a
    // wake every 10 ms would come to about 100.
    EXPECT_LE(wakes, 30);
    // The clock counts what was played: what was written less at most the latency asked for.
    ComPtr<IAudioClock> clock;
    ASSERT_EQ(c.client->GetService(IAudioClock::IID, clock.ReleaseAndGetAddressOf()), S_OK);
    UINT64 frequency = 0, played = 0;
    ASSERT_EQ(clock->GetFrequency(&frequency), S_OK);
    EXPECT_EQ(frequency, 48000u);
    ASSERT_EQ(clock->GetPosition(&played, nullptr), S_OK);
    EXPECT_LE(played, c.written);
    // A quarter of a second is 12000 frames: the 200 ms asked for plus 50 ms to spare.
    EXPECT_LE(c.written - played, 48000u / 4);
    // The capture runs behind the playing, so the test waits for ten good blocks here and then
    // asks for only eight.
    while (Clock::now() < deadline &&
           zolv::testing::CheckSine(capture.Samples(), 48000, 1000.0, 0.5).good < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    capture.Stop();
    ASSERT_EQ(c.client->Stop(), S_OK);

    const auto blocks = zolv::testing::CheckSine(capture.Samples(), 48000, 1000.0, 0.5);
    EXPECT_GE(blocks.good, 8) << blocks.loud << " blocks not silent";
    // At least 70 percent of the blocks with sound must be a clean sine, worked out without
    // division: of 12 loud blocks 9 good ones pass (90 against 84), 8 do not (80).
    EXPECT_GE(blocks.good * 10, blocks.loud * 7);
}

TEST(MMDevice, SharedModeResetDropsWhatIsQueued) {
    ZOLV_REQUIRE_TOOL("parec");
    PulseServer server("zolvsink", "ZOLV Test Sink", 48000, 2);
    ZOLV_REQUIRE_SERVER(server, "pulseaudio");
    auto e = MakeEnumerator();
    SharedClient c;
    ASSERT_NO_FATAL_FAILURE(c.Open(e.Get(), 5000000));
    const fs::path file = zolv::testing::MakeTempDir("cap") / "monitor.raw";
    zolv::testing::MonitorCapture capture("zolvsink.monitor", file.string());
    ASSERT_TRUE(capture.Running());
    // Half a second of sine queued, played for a moment, stopped and dropped: what plays after
    // the start again is the silence written then, not the rest of the sine.
    ASSERT_NO_FATAL_FAILURE(c.Fill(true));
    ASSERT_EQ(c.client->Start(), S_OK);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // Waits until the sine has really been heard once; otherwise silence later on would prove
    // nothing about Reset.
    while (Clock::now() < deadline &&
           zolv::testing::CheckSine(capture.Samples(), 48000, 1000.0, 0.5).good < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(c.client->Stop(), S_OK);
    ASSERT_EQ(c.client->Reset(), S_OK);
    // Starts at 1, so the zero expected below can only come from the call. The position is checked
    // the same way.
    UINT padding = 1;
    ASSERT_EQ(c.client->GetCurrentPadding(&padding), S_OK);
    EXPECT_EQ(padding, 0u);
    ComPtr<IAudioClock> clock;
    ASSERT_EQ(c.client->GetService(IAudioClock::IID, clock.ReleaseAndGetAddressOf()), S_OK);
    UINT64 played = 1;
    ASSERT_EQ(clock->GetPosition(&played, nullptr), S_OK);
    EXPECT_EQ(played, 0u);
    // The captured size in bytes at the restart; it marks where the part to be judged begins.
    const std::size_t heard = capture.Size();
    ASSERT_NO_FATAL_FAILURE(c.Fill(false));
    ASSERT_EQ(c.client->Start(), S_OK);
    // A second of sound after the restart, fed as the server asks.
    const std::uint64_t until = c.written + 48000;
    while (c.written < until && Clock::now() < deadline) {
        ASSERT_EQ(WaitForSingleObject(c.event, 60000), WAIT_OBJECT_0);
        ASSERT_NO_FATAL_FAILURE(c.Fill(false));
    }
    // One second of stereo float is 48000 * 8 = 384000 bytes, so the wait ends when that much has
    // been captured since the restart.
    while (Clock::now() < deadline && capture.Size() < heard + 48000 * 8)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    capture.Stop();
    ASSERT_EQ(c.client->Stop(), S_OK);
    std::vector<float> all = capture.Samples();
    // The restart's part, less the first 50 ms (the sink had rendered that far when it stopped).
    const std::size_t from = std::min(all.size(), heard / 4 + 48000 / 20 * 2);
    const std::vector<float> after(all.begin() + std::ptrdiff_t(from), all.end());
    // Guards the silence check against passing on an empty capture. A full second leaves 96000 -
    // 4800 = 91200 samples, well above the 48000 needed.
    ASSERT_GE(after.size(), 48000u);
    EXPECT_EQ(zolv::testing::CheckSine(after, 48000, 1000.0, 0.5).loud, 0);
}

TEST(MMDevice, ExclusiveEventModePlaysIntoTheSinksAlsaDevice) {
    const fs::path dir = zolv::testing::MakeTempDir("excl");
    const fs::path out = dir / "exclusive.raw";
    {
        std::ofstream rc(fs::path(std::getenv("HOME")) / ".asoundrc");
        // ALSA's file plugin writes the raw samples to the output file and passes them on to the
        // null device, so the test needs no sound card and can read back what was played.
        rc << "pcm.zolvexcl {\n type file\n slave.pcm \"null\"\n file \"" << out.string()
           << "\"\n format \"raw\"\n}\n";
    }
    // The extra properties make the null sink look like an ALSA one. No card number is given, so
    // the device string is what names the PCM defined above.
    PulseServer server("zolvhw", "ZOLV Exclusive Sink", 48000, 2, "device.api=alsa device.string=zolvexcl");
    ZOLV_REQUIRE_SERVER(server, "pulseaudio");
    auto e = MakeEnumerator();
    ComPtr<IMMDevice> d;
    ASSERT_EQ(e->GetDevice(u"pulse:zolvhw", d.Out()), S_OK);
    auto c = Activate(d.Get());
    // The rate differs from the sink's 48000 on purpose: exclusive mode is to take the device's
    // formats, not the mix format.
    const WAVEFORMATEX wave = Pcm16(44100, 2);
    EXPECT_EQ(c->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &wave, nullptr), S_OK);
    REFERENCE_TIME def = 0, minimum = 0;
    ASSERT_EQ(c->GetDevicePeriod(&def, &minimum), S_OK);
    REFERENCE_TIME duration = std::max<REFERENCE_TIME>(2000000, minimum);
    HRESULT hr = c->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration,
                               duration, &wave, nullptr);
    // The device's period decides the size. The refused client still tells the aligned frame
    // count, but a new client is needed for the second attempt.
    if (hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
        UINT aligned = 0;
        ASSERT_EQ(c->GetBufferSize(&aligned), S_OK);
        c = Activate(d.Get());
        // Turns frames back into 100 ns units, rounded to the nearest: 8192 frames at 44100 Hz
        // give 1857596.
        duration = REFERENCE_TIME(10000000.0 * aligned / 44100 + 0.5);
        hr = c->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration, duration,
                           &wave, nullptr);
    }
    ASSERT_EQ(hr, S_OK);
    UINT frames = 0;
    ASSERT_EQ(c->GetBufferSize(&frames), S_OK);
    HANDLE event = CreateEventW(nullptr, 0, 0, nullptr);
    ASSERT_EQ(c->SetEventHandle(event), S_OK);
    ComPtr<IAudioRenderClient> render;
    ASSERT_EQ(c->GetService(IAudioRenderClient::IID, render.ReleaseAndGetAddressOf()), S_OK);
    std::uint32_t counter = 0;
    // Writes one whole buffer of stereo samples, so it fits only when nothing is queued. The
    // counter runs on between fills and wraps at 65536, which makes a lost, doubled or swapped
    // sample show up as a wrong number.
    auto fill = [&] {
        BYTE* p = nullptr;
        ASSERT_EQ(render->GetBuffer(frames, &p), S_OK);
        auto* w = reinterpret_cast<std::uint16_t*>(p);
        for (UINT i = 0; i < frames * 2; ++i)
            w[i] = std::uint16_t(counter++);
        ASSERT_EQ(render->ReleaseBuffer(frames, 0), S_OK);
    };
    fill();
    ASSERT_EQ(c->Start(), S_OK);
    // The event may also stand for a period of silence played before the last fill.
    for (int fills = 0; fills < 3;) {
        ASSERT_EQ(WaitForSingleObject(event, 60000), WAIT_OBJECT_0);
        UINT padding = 0;
        ASSERT_EQ(c->GetCurrentPadding(&padding), S_OK);
        // Refills only an empty FIFO; with frames still queued the loop just waits for the next
        // event and counts nothing.
        if (padding == 0) {
            fill();
            ++fills;
        }
    }
    ASSERT_EQ(c->Stop(), S_OK);
    c = nullptr;
    CloseHandle(event);

    // The first period written is the first buffer, in order (what was still queued in ALSA when
    // the client closed may be dropped).
    const std::string bytes = zolv::testing::ReadFileBytes(out);
    // A frame is two 16-bit samples, hence 4 bytes: a buffer of 8192 frames needs 32768 bytes in
    // the file.
    ASSERT_GE(bytes.size(), std::size_t(frames) * 4);
    const auto* w = reinterpret_cast<const std::uint16_t*>(bytes.data());
    // The counter started at 0 with the first fill, so the expected value is simply the sample's
    // index cut to 16 bits.
    for (UINT i = 0; i < frames * 2; ++i)
        ASSERT_EQ(w[i], std::uint16_t(i)) << "at sample " << i;
}

} // namespace

ZOLV_CLASS_IMPL(Recorder)

// PulseAudio's client libraries share memory rings between their own threads, ordered in ways
// ThreadSanitizer cannot see (they are not instrumented).
extern "C" const char* __tsan_default_suppressions() {
    // ThreadSanitizer's runtime looks this function up by its C name at startup and reads one
    // suppression a line. In a build without the sanitizer nothing calls it.
    return "race:libpulsecommon-16.1.so\nrace:libpulse.so\nrace:libpulse-simple.so\n";
}
