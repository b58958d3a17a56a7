// The DirectSound stand-in against ALSA: a test-owned ~/.asoundrc defines a file PCM (over the
// null plugin) so the bytes a looping buffer plays can be read back.

#include "platform/dsound/DSound.h"
#include "platform/rtl/UnicodeConv.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// What one enumeration reported. The three vectors grow together, so an index means the same
// device in each.
struct Found {
    std::vector<std::string> names;
    std::vector<std::string> modules;
    std::vector<TGUID> guids;
    int primaries = 0;
};

// Copies the strings, since the pointers do not outlive the call, and returns 1 each time so that
// the enumeration runs to its end. A null GUID is the primary entry and is only counted.
BOOL Collect(TGUID* guid, LPCWSTR description, LPCWSTR module, void* context) {
    auto* f = static_cast<Found*>(context);
    if (!guid) {
        ++f->primaries;
        return 1;
    }
    f->names.push_back(U8(description));
    f->modules.push_back(U8(module));
    f->guids.push_back(*guid);
    return 1;
}

// Gives each test a fresh directory and an ALSA configuration with one file PCM, "zolvtest", whose
// output goes to out_. HOME must be set, and the .asoundrc in it is overwritten.
class DirectSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zolv::testing::MakeTempDir("dsound");
        out_ = dir_ / "played.raw";
        std::ofstream rc(fs::path(std::getenv("HOME")) / ".asoundrc");
        // The hint with "show on" is what makes ALSA list a PCM from the configuration; without it
        // the enumeration would not find it.
        rc << "pcm.zolvtest {\n type file\n slave.pcm \"null\"\n file \"" << out_.string()
           << "\"\n format \"raw\"\n hint { show on description \"ZOLV test output\" }\n}\n";
    }

    // Finds the GUID by the module text, which is the PCM name. If it is absent the test is marked
    // as failed and GUID_NULL is returned, which would select the default device.
    TGUID TestGuid() {
        Found f;
        EXPECT_EQ(DirectSoundEnumerateW(Collect, &f), DS_OK);
        for (std::size_t i = 0; i < f.modules.size(); ++i)
            if (f.modules[i] == "zolvtest") return f.guids[i];
        ADD_FAILURE() << "the test PCM is not listed";
        return GUID_NULL;
    }

    ComPtr<IDirectSoundBuffer> MakeBuffer(IDirectSound* ds, const WAVEFORMATEX& wave, DWORD bytes) {
        DSBUFFERDESC desc{};
        desc.dwSize = DSBUFFERDESC_SIZE32;
        desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
        desc.dwBufferBytes = bytes;
        // The descriptor's field is not const, but creating a buffer only reads the format.
        desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(&wave);
        ComPtr<IDirectSoundBuffer> b;
        EXPECT_EQ(ds->CreateSoundBuffer(&desc, b.Out(), nullptr), DS_OK);
        return b;
    }

    fs::path dir_, out_;
};

// Derives the dependent fields: 44100 Hz stereo gives 4 bytes per frame and 176400 bytes per
// second.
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

// Devices only, once each: a rate converter is left out, and of PCMs that name the same device
// (a card's hw:, sysdefault: and front:) one is listed.
TEST_F(DirectSoundTest, ListsDevicesOnceAndNoPlugins) {
    // Appends, so the PCM written by SetUp stays in the file.
    std::ofstream rc(fs::path(std::getenv("HOME")) / ".asoundrc", std::ios::app);
    rc << "pcm.lavrate_zolv {\n type null\n hint { show on description \"Rate Converter Plugin Using "
          "Nothing\" }\n}\n";
    // Two names with one description. Neither has a preferred prefix, so both rank 3 and the first
    // one ALSA reports is kept.
    for (const char* twin : {"zolvtwin1", "zolvtwin2"})
        rc << "pcm." << twin << " {\n type null\n hint { show on description \"ZOLV twin\" }\n}\n";
    // Flushes the text to disk before the enumeration makes ALSA read it.
    rc.close();
    Found f;
    ASSERT_EQ(DirectSoundEnumerateW(Collect, &f), DS_OK);
    EXPECT_EQ(std::count(f.names.begin(), f.names.end(), "ZOLV twin"), 1);
    // Dropped for the prefix "lavrate" of its name, although its hint asks to be shown.
    EXPECT_EQ(std::count(f.modules.begin(), f.modules.end(), "lavrate_zolv"), 0);
    EXPECT_EQ(std::count(f.modules.begin(), f.modules.end(), "zolvtest"), 1);
}

TEST_F(DirectSoundTest, ListsTheConfiguredPcmWithAStableGuid) {
    Found a, b;
    ASSERT_EQ(DirectSoundEnumerateW(Collect, &a), DS_OK);
    ASSERT_EQ(DirectSoundEnumerateW(Collect, &b), DS_OK);
    EXPECT_EQ(a.primaries, 1);
    bool seen = false;
    for (std::size_t i = 0; i < a.modules.size(); ++i) {
        EXPECT_NE(a.modules[i], "default");
        if (a.modules[i] == "zolvtest") {
            seen = true;
            EXPECT_EQ(a.names[i], "ZOLV test output");
        }
    }
    EXPECT_TRUE(seen);
    // Compares the order as well as the values, so both enumerations must report the same devices
    // in the same sequence.
    EXPECT_EQ(a.guids, b.guids);
    // The plug-ins that are no device (ALSA's own rate converters, bridges to servers, filters).
    for (const std::string& name : a.names)
        for (const char* plugin : {"Rate Converter", "PulseAudio Sound Server", "JACK Audio Connection Kit",
                                   "Open Sound System", "Plugin for channel"})
            EXPECT_EQ(name.find(plugin), std::string::npos) << name;

    ComPtr<IDirectSound> ds;
    // A GUID that belongs to no PCM name, so the lookup fails even after the devices are listed
    // again.
    const TGUID unknown = MakeGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(DirectSoundCreate(&unknown, ds.Out(), nullptr), DSERR_NODRIVER);
}

// Fills a ring with a known pattern, loops it into the file PCM and compares the file byte for
// byte. A period that was skipped, repeated or wrapped at the wrong place would shift the pattern.
TEST_F(DirectSoundTest, LoopingBufferPlaysItsBytesInOrderAndWrapsTheLock) {
    const TGUID guid = TestGuid();
    ComPtr<IDirectSound> ds;
    ASSERT_EQ(DirectSoundCreate(&guid, ds.Out(), nullptr), DS_OK);
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(ds->GetCaps(&caps), DS_OK);
    EXPECT_LE(caps.dwMinSecondarySampleRate, 44100u);
    EXPECT_GE(caps.dwMaxSecondarySampleRate, 44100u);
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_EXCLUSIVE), DS_OK);

    const WAVEFORMATEX wave = Pcm16(44100, 2);
    // 35280 bytes are 8820 frames, or 0.2 s of sound. That is a whole number of 4-byte frames, so
    // nothing is rounded off.
    auto buffer = MakeBuffer(ds.Get(), wave, 35280);
    ASSERT_TRUE(buffer);
    DSBCAPS bcaps{};
    bcaps.dwSize = sizeof bcaps;
    ASSERT_EQ(buffer->GetCaps(&bcaps), DS_OK);
    ASSERT_EQ(bcaps.dwBufferBytes, 35280u);

    // A lock that runs past the end comes back as two regions, the second from offset 0.
    void *p1, *p2;
    DWORD n1, n2;
    // 35280 - 35000 leaves 280 bytes before the end, and the other 720 of the 1000 come from the
    // start.
    ASSERT_EQ(buffer->Lock(35000, 1000, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 280u);
    EXPECT_EQ(n2, 720u);
    ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);

    ASSERT_EQ(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(n1, 35280u);
    // i * 7 alone would repeat every 256 bytes and hide a shift by that much; adding i / 251
    // changes the pattern from one such stretch to the next.
    for (DWORD i = 0; i < n1; ++i)
        static_cast<Byte*>(p1)[i] = Byte(i * 7 + i / 251);
    ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);

    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD status = 0;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // Three rounds are 105840 bytes, 0.6 s at the device's rate. The long deadline only keeps a
    // stalled run from hanging, and the file may not exist until the PCM is opened.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline &&
           (!fs::exists(out_) || fs::file_size(out_) < 3 * 35280))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Joins the feeding thread, so nothing more is written while the file is read.
    ASSERT_EQ(buffer->Stop(), DS_OK);

    const std::string played = zolv::testing::ReadFileBytes(out_);
    ASSERT_GE(played.size(), 3u * 35280);
    // Play started at offset 0 after the ring was filled, so byte i of the file must be ring byte
    // i % 35280: byte 35280 is ring byte 0 again.
    for (std::size_t i = 0; i < played.size(); ++i) {
        const DWORD at = DWORD(i % 35280);
        ASSERT_EQ(Byte(played[i]), Byte(at * 7 + at / 251)) << "at byte " << i;
    }
    // The cursor stays where Stop left it, anywhere in the ring but at the start of a 4-byte
    // frame.
    DWORD play = 1, write = 1;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play % 4, 0u);
    EXPECT_LT(play, 35280u);
}

TEST_F(DirectSoundTest, RefusesWhatTheDeviceCannotPlay) {
    const TGUID guid = TestGuid();
    ComPtr<IDirectSound> ds;
    ASSERT_EQ(DirectSoundCreate(&guid, ds.Out(), nullptr), DS_OK);
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_EXCLUSIVE), DS_OK);
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE32;
    desc.dwBufferBytes = 4000;
    WAVEFORMATEX odd = Pcm16(44100, 2);
    // Only the sample width is made odd; the length and rate are acceptable, so the refusal must
    // come from the format.
    odd.wBitsPerSample = 12;
    desc.lpwfxFormat = &odd;
    ComPtr<IDirectSoundBuffer> b;
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, b.Out(), nullptr), DSERR_BADFORMAT);

    // The primary buffer takes a format only above the normal level.
    DSBUFFERDESC primary{};
    primary.dwSize = DSBUFFERDESC_SIZE32;
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
    // A primary buffer is described without a size or a format; giving either would be refused.
    ASSERT_EQ(ds->CreateSoundBuffer(&primary, b.Out(), nullptr), DS_OK);
    const WAVEFORMATEX wave = Pcm16(48000, 2);
    EXPECT_EQ(b->SetFormat(&wave), DS_OK);
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
    // A new buffer is needed, because a primary buffer keeps the level it was created with.
    ASSERT_EQ(ds->CreateSoundBuffer(&primary, b.Out(), nullptr), DS_OK);
    EXPECT_EQ(b->SetFormat(&wave), DSERR_PRIOLEVELNEEDED);
}

} // namespace
