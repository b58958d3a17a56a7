// The ASIO stand-in on a real JACK server (jackd -d dummy): the registry entry, the channels and
// clock the server gives, and samples reaching a JACK client connected to the driver's port.

#include "platform/asio/Asio.h"
#include "platform/com/ComBase.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Registry.h"
#include "testing/JackListener.h"
#include "testing/SoundServers.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using zolv::testing::JackServer;

// Returns an empty string when the value cannot be read; a null value name reads the key's
// default. The size goes in as bytes, 2048 for this buffer, not as characters.
UnicodeString ReadText(HKEY root, const char16_t* path, const char16_t* value) {
    char16_t buffer[1024];
    DWORD size = sizeof buffer;
    if (RegGetValueW(root, path, value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return {};
    return buffer;
}

// Creates the driver as a host does: in ASIO the class id also serves as the interface id.
ComPtr<IASIO> MakeDriver() {
    ComPtr<IASIO> d;
    EXPECT_EQ(CoCreateInstance(asio::CLSID_JackAsio, nullptr, CLSCTX_INPROC_SERVER, asio::CLSID_JackAsio,
                               d.ReleaseAndGetAddressOf()),
              S_OK);
    return d;
}

TEST(JackAsioDriver, IsRegisteredWithAnExistingLibraryFile) {
    asio::RegisterDrivers();
    const UnicodeString clsid = ReadText(HKEY_LOCAL_MACHINE, u"software\\asio\\JACK", u"clsid");
    EXPECT_EQ(clsid, GUIDToString(asio::CLSID_JackAsio));
    EXPECT_EQ(U8(ReadText(HKEY_LOCAL_MACHINE, u"software\\asio\\JACK", u"description")),
              "JACK Audio Connection Kit");
    // The stored path comes from looking up the loaded library, so the test asks whether the file
    // exists and expects no fixed name.
    const UnicodeString file =
        ReadText(HKEY_CLASSES_ROOT, (u"CLSID\\" + clsid + u"\\InprocServer32").c_str(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(U8(file))) << U8(file);
}

// The process id makes the server name one that nothing should be running under, so init has to
// fail even on a machine where JACK is in use.
TEST(JackAsioDriver, InitFailsWithoutAServer) {
    ::setenv("JACK_DEFAULT_SERVER", ("zolvnone" + std::to_string(::getpid())).c_str(), 1);
    auto d = MakeDriver();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->init(nullptr), ASIOFalse);
    char text[124];
    d->getErrorMessage(text);
    EXPECT_STRNE(text, "");
    std::int32_t in, out;
    EXPECT_EQ(d->getChannels(&in, &out), ASE_NotPresent);
}

// The expected values are the server's own arguments: 48000 Hz, a period of 256 and 4 playback
// ports. Channels count from 0, so 3 is the last and is shown as playback_4, while 4 is out of
// range.
TEST(JackAsioDriver, ChannelsAndClockAreTheServers) {
    JackServer server(48000, 256, 4);
    ZOLV_REQUIRE_SERVER(server, "jackd");
    auto d = MakeDriver();
    ASSERT_EQ(d->init(nullptr), ASIOTrue);
    std::int32_t in = -1, out = -1;
    ASSERT_EQ(d->getChannels(&in, &out), ASE_OK);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 4);
    std::int32_t mn, mx, pref, gran;
    ASSERT_EQ(d->getBufferSize(&mn, &mx, &pref, &gran), ASE_OK);
    EXPECT_EQ(pref, 256);
    EXPECT_EQ(mn, 256);
    EXPECT_EQ(d->canSampleRate(48000), ASE_OK);
    EXPECT_EQ(d->canSampleRate(44100), ASE_NoClock);
    EXPECT_EQ(d->setSampleRate(44100), ASE_NoClock);
    double rate = 0;
    ASSERT_EQ(d->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000);
    ASIOChannelInfo info{};
    info.channel = 3;
    ASSERT_EQ(d->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.type, ASIOSTFloat32LSB);
    EXPECT_STREQ(info.name, "playback_4");
    info.channel = 4;
    EXPECT_EQ(d->getChannelInfo(&info), ASE_InvalidParameter);

    // The size is the one thing refused here, 128 against a period of 256. An empty callback set
    // is passed because a null pointer would fail earlier with ASE_InvalidParameter.
    ASIOBufferInfo wrong{ASIOFalse, 0, {}};
    ASIOCallbacks none{};
    EXPECT_EQ(d->createBuffers(&wrong, 1, 128, &none), ASE_InvalidMode);
}

// The host side of one test: fills channel 0 with 0.25 and channel 1 with -0.5.
std::atomic<int> switches{0};
// Global because bufferSwitch carries no user pointer. createBuffers fills it before start lets
// JACK's thread read it.
ASIOBufferInfo hostBuffers[2];
// index names the half to fill. 256 is the period the test's server was started with, so each call
// writes one whole half, and the count rises only after the samples are in place.
void HostSwitch(std::int32_t index, ASIOBool) {
    for (int c = 0; c < 2; ++c) {
        auto* p = static_cast<float*>(hostBuffers[c].buffers[index]);
        for (int i = 0; i < 256; ++i)
            p[i] = c == 0 ? 0.25f : -0.5f;
    }
    switches.fetch_add(1);
}
// Claims to know the reset request and nothing else, so a resync request after an xrun ends at the
// question. The reset request itself gets 0.
std::int32_t HostMessage(std::int32_t selector, std::int32_t value, void*, double*) {
    return selector == kAsioSelectorSupported && value == kAsioResetRequest;
}

TEST(JackAsioDriver, PlaysTheHostsSamplesIntoItsPorts) {
    JackServer server(48000, 256, 2);
    ZOLV_REQUIRE_SERVER(server, "jackd");
    auto d = MakeDriver();
    ASSERT_EQ(d->init(nullptr), ASIOTrue);
    hostBuffers[0] = ASIOBufferInfo{ASIOFalse, 0, {}};
    hostBuffers[1] = ASIOBufferInfo{ASIOFalse, 1, {}};
    ASIOCallbacks callbacks{HostSwitch, nullptr, HostMessage, nullptr};
    ASSERT_EQ(d->createBuffers(hostBuffers, 2, 256, &callbacks), ASE_OK);
    ASSERT_NE(hostBuffers[0].buffers[0], nullptr);
    ASSERT_NE(hostBuffers[1].buffers[1], nullptr);
    ASIOChannelInfo info{};
    info.channel = 1;
    ASSERT_EQ(d->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, ASIOTrue);

    zolv::testing::JackListener listener;
    ASSERT_TRUE(listener.Start());

    ASSERT_EQ(d->start(), ASE_OK);
    // Twenty switches use both halves many times, and two different values show that each channel
    // reaches its own port. The loop ends as soon as all of this holds; the 60 seconds bound only
    // a failing run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline &&
           (switches.load() < 20 || listener.Last(0) != 0.25f || listener.Last(1) != -0.5f))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(switches.load(), 20);
    EXPECT_EQ(listener.Last(0), 0.25f);
    EXPECT_EQ(listener.Last(1), -0.5f);
    // The driver connected its outputs to the server's playback ports.
    jack_port_t* mine = jack_port_by_name(listener.Client(), "ZOLV3:out_1");
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(jack_port_connected_to(mine, "system:playback_1"));

    ASSERT_EQ(d->stop(), ASE_OK);
    ASSERT_EQ(d->disposeBuffers(), ASE_OK);
}

} // namespace

// The test's JACK client reads what the driver's client wrote; JACK orders the two through its
// server, which ThreadSanitizer cannot see.
extern "C" const char* __tsan_default_suppressions() {
    // ThreadSanitizer calls this hook by name at start-up. The pattern silences race reports whose
    // stack runs through that header.
    return "race:testing/JackListener.h\n";
}
