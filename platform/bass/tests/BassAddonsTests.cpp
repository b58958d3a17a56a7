// The add-ons with interfaces of their own: WMA encoding and MIDI with SoundFonts.

#include "platform/bass/addons/bass_midi.h"
#include "platform/bass/addons/bass_wma.h"
#include "platform/bass/tests/BassTestSupport.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace basstest;

namespace {

// Functions of an add-on, found the way its callers find them: by name in the loaded module.
template <typename F> F Sym(void* module, const char* name) {
    // A missing export comes back as null, so the tests check the pointers together before the
    // first call. F is taken with decltype from the header's declaration, which names the function
    // without calling it, so the test needs no link to the add-on.
    return reinterpret_cast<F>(::dlsym(module, name));
}

void* OpenModule(const char* name) {
    // RTLD_NOW resolves the module's undefined functions here, so a missing dependency shows as a
    // load error with its text and not as a crash at a later call.
    void* m = ::dlopen(AddonPath(name).c_str(), RTLD_NOW);
    EXPECT_NE(m, nullptr) << ::dlerror();
    return m;
}

// Interleaved stereo with a different pitch and level on each side, so that swapped or merged
// channels cannot pass for the original. The result holds two floats per frame.
std::vector<float> Tone(size_t frames, int rate) {
    std::vector<float> s(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        s[2 * i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * double(i) / rate));
        s[2 * i + 1] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 660 * double(i) / rate));
    }
    return s;
}

// Root mean square of the difference. n counts floats, not frames, and must be above 0 because the
// sum is divided by it.
double Rms(const float* a, const float* b, size_t n) {
    double e = 0;
    for (size_t i = 0; i < n; ++i)
        e += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(e / n);
}

// Two notes on the piano, half a second each at 120 beats a minute.
std::string TinyMidi() {
    // Delta times are in ticks, 96 to a beat as the header below says: 0x60 is one beat, half a
    // second at this tempo. The first note sounds from 0 to 0.5 s, the second from 0.5 to 1 s.
    const unsigned char track[] = {
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, // tempo 500000 µs a beat
        0x00, 0xC0, 0x00,                         // program 0
        0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40, 0x00, 0x90,
        0x40, 0x64, 0x60, 0x80, 0x40, 0x40, 0x00, 0xFF, 0x2F, 0x00,
    };
    // The length 14 is given because the header holds zero bytes, at which a plain C string would
    // end. Its fields are format 0, one track and 96 ticks a beat.
    std::string m = std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14) + "MTrk";
    // The chunk length is big-endian and counts the track's bytes alone: 30 here. It lands at
    // offsets 18 to 21 of the file, which the length test below relies on when it patches the
    // song.
    const uint32_t n = sizeof(track);
    m += static_cast<char>(n >> 24);
    m += static_cast<char>(n >> 16);
    m += static_cast<char>(n >> 8);
    m += static_cast<char>(n);
    m.append(reinterpret_cast<const char*>(track), n);
    return m;
}

} // namespace

TEST(BassAddons, WmaEncoderWritesAsfThatFfmpegAndTheLibraryDecode) {
    ZOLV_REQUIRE_TOOL("ffprobe");
    EnsureInit();
    void* m = OpenModule("bass_wma");
    ASSERT_NE(m, nullptr);
    auto getRates = Sym<decltype(&BASS_WMA_EncodeGetRates)>(m, "BASS_WMA_EncodeGetRates");
    auto openFile = Sym<decltype(&BASS_WMA_EncodeOpenFile)>(m, "BASS_WMA_EncodeOpenFile");
    auto open = Sym<decltype(&BASS_WMA_EncodeOpen)>(m, "BASS_WMA_EncodeOpen");
    auto setTag = Sym<decltype(&BASS_WMA_EncodeSetTag)>(m, "BASS_WMA_EncodeSetTag");
    auto write = Sym<decltype(&BASS_WMA_EncodeWrite)>(m, "BASS_WMA_EncodeWrite");
    auto close = Sym<decltype(&BASS_WMA_EncodeClose)>(m, "BASS_WMA_EncodeClose");
    ASSERT_TRUE(getRates && openFile && open && setTag && write && close);

    const DWORD* cbr = getRates(44100, 2, BASS_WMA_ENCODE_STANDARD);
    ASSERT_NE(cbr, nullptr);
    bool has128 = false;
    // The list ends with a zero rate, so the walk needs no count.
    for (const DWORD* r = cbr; *r; ++r)
        has128 = has128 || *r == 128000;
    EXPECT_TRUE(has128);
    const DWORD* vbr = getRates(44100, 2, BASS_WMA_ENCODE_STANDARD | BASS_WMA_ENCODE_RATES_VBR);
    ASSERT_NE(vbr, nullptr);
    EXPECT_LE(vbr[0], 100u);
    // A sample rate and a channel count the encoder does not offer must give null, not an empty
    // list.
    EXPECT_EQ(getRates(12345, 2, BASS_WMA_ENCODE_STANDARD), nullptr);
    EXPECT_EQ(getRates(44100, 6, BASS_WMA_ENCODE_STANDARD), nullptr);
    // 999 is too high for a VBR quality, which ends at 100, and is no usable bit rate either. The
    // error is read straight after the call because it is the thread's last one.
    EXPECT_EQ(openFile(44100, 2, BASS_SAMPLE_FLOAT, 999, "x.wma"), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

    auto dir = zt::MakeTempDir("wma");
    // The accented name shows that the UTF-16 path reaches the file system intact. The same wide
    // string opens the file for decoding further down.
    const auto target = dir / "Été.wma";
    const std::u16string wide = target.u16string();
    HWMENCODE h = openFile(44100, 2, BASS_SAMPLE_FLOAT | BASS_UNICODE, 128000, wide.c_str());
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_TRUE(setTag(h, "Title", "Encoded Here", BASS_WMA_TAG_UTF8));
    const auto tone = Tone(66150, 44100); // 1.5 s
    // 3000 floats are 1500 stereo frames, so a write never splits a frame. The 132300 floats take
    // 45 writes, the last one with 300 floats. The length passed is in bytes, hence the factor 4.
    for (size_t at = 0; at < tone.size(); at += 3000) {
        const size_t n = std::min<size_t>(3000, tone.size() - at);
        ASSERT_TRUE(write(h, tone.data() + at, static_cast<DWORD>(n * 4)));
    }
    // The first write has fixed the header, so a tag can no longer be added.
    EXPECT_FALSE(setTag(h, "Author", "too late", BASS_WMA_TAG_UTF8));
    close(h);
    // The closed handle must be refused as unknown; the 8 bytes are one stereo float frame, so the
    // size is not what fails.
    EXPECT_FALSE(write(h, tone.data(), 8));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

    std::string probe;
    ASSERT_EQ(zt::RunTool({"ffprobe", "-v", "quiet", "-show_entries",
                           "stream=codec_name,sample_rate,channels:format_tags=title", "-of", "default=nw=1",
                           target.string()},
                          &probe),
              0);
    // No version flag was passed to openFile, and version 2 is still the codec expected.
    EXPECT_NE(probe.find("codec_name=wmav2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos);
    EXPECT_NE(probe.find("channels=2"), std::string::npos);
    EXPECT_NE(probe.find("Encoded Here"), std::string::npos);

    // Decoded by ffmpeg: the tone, a little late by the codec's delay.
    const std::string ref = Reference(target);
    // Also keeps the search below in bounds: at the largest lag it reads up to float 2 * (4096 +
    // 4096 + 44100) = 104584, and the tone has 132300.
    ASSERT_GE(ref.size(), tone.size() * 4);
    const auto* dec = reinterpret_cast<const float*>(ref.data());
    double best = 1;
    // Tries each delay up to 4096 frames over one second of sound, leaving out the first 4096
    // frames, where the codec is still starting. The lag moves by whole frames so left stays
    // against left. Silence would score about 0.29, the tone's own level, so 0.05 needs a real
    // match. The two pitches repeat together about every 200 frames, so the best lag is not a
    // measure of the delay.
    for (size_t lag = 0; lag <= 4096; lag += 1)
        best = std::min(best, Rms(dec + 2 * lag + 2 * 4096, tone.data() + 2 * 4096, 2 * 44100));
    EXPECT_LT(best, 0.05);

    // And by the library through the WMA add-on.
    HSTREAM s =
        BASS_StreamCreateFile(0, wide.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_UNICODE);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    const std::string ours = DecodeAll(s);
    // A size mismatch does not stop the test, so the comparison after it takes the shorter length.
    EXPECT_EQ(ours.size(), ref.size());
    EXPECT_LT(MaxDiff(ours, ref, std::min(ours.size(), ref.size())), 1e-4f);
    BASS_StreamFree(s);

    // Through the caller's procedure: a header block first, then data, then the end.
    struct Sink {
        // bytes gathers the whole file in order of arrival; types records a type when it changes,
        // so a run of DATA blocks counts once.
        std::string bytes;
        std::vector<DWORD> types;
    } sink;
    // Flags 0 means 16-bit input. The callback is a plain function pointer and cannot capture, so
    // it reaches the sink through the user pointer, and sink has to outlive the encoder.
    h = open(
        22050, 1, 0, 32000,
        [](HWMENCODE, DWORD type, const void* buf, DWORD len, void* u) {
            auto* k = static_cast<Sink*>(u);
            if (k->types.empty() || k->types.back() != type) k->types.push_back(type);
            if (buf) k->bytes.append(static_cast<const char*>(buf), len);
        },
        &sink);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    std::vector<int16_t> pcm(22050);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 300 * double(i) / 22050));
    ASSERT_TRUE(write(h, pcm.data(), static_cast<DWORD>(pcm.size() * 2)));
    close(h);
    // Looked at after close, when the encoder has nothing more to deliver. A second HEAD, or DATA
    // after DONE, would add an entry and fail here.
    EXPECT_EQ(sink.types,
              (std::vector<DWORD>{BASS_WMA_ENCODE_HEAD, BASS_WMA_ENCODE_DATA, BASS_WMA_ENCODE_DONE}));
    auto streamed = dir / "streamed.wma";
    zt::WriteFileBytes(streamed, sink.bytes);
    // The reference is in float, so one second of mono needs at least 22050 * 4 bytes.
    EXPECT_GE(Reference(streamed).size(), pcm.size() * 4);
    ::dlclose(m);
}

TEST(BassAddons, MidiRendersWithTheSoundFontLikeFluidsynth) {
    ZOLV_REQUIRE_TOOL("fluidsynth");
    const std::filesystem::path font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ZOLV_REQUIRE(std::filesystem::exists(font), "timgm6mb-soundfont");
    EnsureInit();
    HPLUGIN addon = BASS_PluginLoad(AddonPath("bass_midi").c_str(), 0);
    ASSERT_NE(addon, 0u) << BASS_ErrorGetCode();
    // Opening a library that is already loaded gives the same module, so fonts set through these
    // pointers are the ones used by the streams the decoding library creates.
    void* m = OpenModule("bass_midi");
    auto fontInit = Sym<decltype(&BASS_MIDI_FontInit)>(m, "BASS_MIDI_FontInit");
    auto fontFree = Sym<decltype(&BASS_MIDI_FontFree)>(m, "BASS_MIDI_FontFree");
    auto fontInfo = Sym<decltype(&BASS_MIDI_FontGetInfo)>(m, "BASS_MIDI_FontGetInfo");
    auto setFonts = Sym<decltype(&BASS_MIDI_StreamSetFonts)>(m, "BASS_MIDI_StreamSetFonts");
    ASSERT_TRUE(fontInit && fontFree && fontInfo && setFonts);

    auto dir = zt::MakeTempDir("midi");
    auto mid = dir / "tune.mid";
    zt::WriteFileBytes(mid, TinyMidi());
    auto notFont = dir / "x.sf2";
    zt::WriteFileBytes(notFont, "RIFF\4\0\0\0WAVE");
    // The two failures have to stay apart: a file that opens but is no SoundFont, and a file that
    // is not there.
    EXPECT_EQ(fontInit(notFont.c_str(), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(fontInit((dir / "none.sf2").c_str(), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);

    const std::u16string wideFont = font.u16string();
    HSOUNDFONT sf = fontInit(wideFont.c_str(), BASS_UNICODE);
    ASSERT_NE(sf, 0u);
    BASS_MIDI_FONTINFO info;
    ASSERT_TRUE(fontInfo(sf, &info));
    EXPECT_GT(std::strlen(info.name), 0u);
    EXPECT_GT(info.presets, 100u); // a General MIDI set
    const BASS_MIDI_FONT def = {sf, -1, 0};
    // Has to come before the stream is created, since handle 0 affects streams made later and not
    // existing ones.
    ASSERT_TRUE(setFonts(0, &def, 1));

    auto raw = dir / "tune.raw";
    Make({"fluidsynth", "-ni", "-q", "-F", raw.string(), "-T", "raw", "-O", "float", "-r", "44100",
          font.string(), mid.string()});
    const std::string ref = zt::ReadFileBytes(raw);
    // A stereo float frame is 8 bytes, so this asks for more than half a second of sound before
    // the reference is used.
    ASSERT_GT(ref.size(), size_t(44100 * 8 / 2));

    HSTREAM h = BASS_StreamCreateFile(0, mid.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO ci;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &ci));
    EXPECT_EQ(ci.ctype, BASS_CTYPE_STREAM_MIDI);
    EXPECT_EQ(ci.plugin, addon);
    // The length comes from the song (its last event and FluidSynth's 2 s after it); the sound
    // is FluidSynth's up to there, where only a release tail may be cut.
    const std::string all = DecodeAll(h);
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), all.size());
    // Must hold before MaxDiff, which compares all.size() bytes of both.
    ASSERT_LE(all.size(), ref.size());
    // Two half-second notes plus the 2 s make 3 s.
    EXPECT_GE(all.size(), size_t(44100 * 8 * 3));
    EXPECT_LT(MaxDiff(all, ref, all.size()), 1e-6f);
    // Frame 30011 is at 0.68 s, inside the second note, so the seek has to restore a sounding note
    // and not just a position. The bytes must equal those of the straight run exactly.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 30011 * 8, BASS_POS_SCAN));
    std::string got(4000, '\0');
    ASSERT_EQ(BASS_ChannelGetData(h, got.data(), 4000), 4000u);
    EXPECT_TRUE(got == all.substr(30011 * 8, 4000));

    // Without fonts the stream is silent; the font given to the stream brings the sound back.
    ASSERT_TRUE(setFonts(h, nullptr, 0));
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 0, BASS_POS_SCAN));
    ASSERT_EQ(BASS_ChannelGetData(h, got.data(), 4000), 4000u);
    float loudest = 0;
    // Steps through the bytes one float at a time; memcpy reads the value without treating the
    // char buffer as a float array.
    for (size_t i = 0; i < got.size(); i += 4) {
        float v;
        std::memcpy(&v, got.data() + i, 4);
        loudest = std::max(loudest, std::fabs(v));
    }
    EXPECT_LT(loudest, 1e-5f);
    ASSERT_TRUE(setFonts(h, &def, 1));
    ASSERT_EQ(BASS_ChannelGetData(h, got.data(), 4000), 4000u);
    // The silent read took bytes 0 to 3999, so this one continues at 4000. The first note began
    // while no font was set, and yet the sound must be what it would have been with the font from
    // the start: a font change may neither move the position nor lose the note.
    EXPECT_TRUE(got == all.substr(4000, 4000));
    BASS_StreamFree(h);

    EXPECT_TRUE(fontFree(sf));
    // A font handle is good for one free, and after it the handle is refused in a font list as
    // well.
    EXPECT_FALSE(fontFree(sf));
    EXPECT_FALSE(setFonts(0, &def, 1));
    ::dlclose(m);
    EXPECT_TRUE(BASS_PluginFree(addon));
}

// A song's length comes from its events and tempo map without rendering: a ten-minute song made
// by MIDIUtil over three tempos is as long as FluidSynth renders it, within 1 %, and a song whose
// delta times add up to more than a day is refused as damaged.
TEST(BassAddons, MidiLengthComesFromTheEventsAndTheTempoMap) {
    ZOLV_REQUIRE_TOOL("fluidsynth");
    ZOLV_REQUIRE_TOOL("sh");
    const std::filesystem::path font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ZOLV_REQUIRE(std::filesystem::exists(font), "timgm6mb-soundfont");
    ZOLV_REQUIRE(zt::RunTool({"/usr/bin/python3", "-c", "import midiutil"}) == 0, "python3-midiutil");
    EnsureInit();
    HPLUGIN addon = BASS_PluginLoad(AddonPath("bass_midi").c_str(), 0);
    ASSERT_NE(addon, 0u) << BASS_ErrorGetCode();
    void* m = OpenModule("bass_midi");
    auto fontInit = Sym<decltype(&BASS_MIDI_FontInit)>(m, "BASS_MIDI_FontInit");
    auto fontFree = Sym<decltype(&BASS_MIDI_FontFree)>(m, "BASS_MIDI_FontFree");
    auto setFonts = Sym<decltype(&BASS_MIDI_StreamSetFonts)>(m, "BASS_MIDI_StreamSetFonts");
    ASSERT_TRUE(fontInit && fontFree && setFonts);
    const HSOUNDFONT sf = fontInit(font.c_str(), 0);
    ASSERT_NE(sf, 0u);
    const BASS_MIDI_FONT def = {sf, -1, 0};
    ASSERT_TRUE(setFonts(0, &def, 1));
    auto dir = zt::MakeTempDir("midi-length");
    const auto song = dir / "long.mid";
    ASSERT_EQ(zt::RunTool({"/usr/bin/python3", ZOLV_TEST_SOURCE_DIR "/data/long_song.py", song.string()}), 0);
    // The sound is counted in a pipe and not stored: ten minutes of 16-bit stereo are about 106
    // MB.
    const std::string bytes = zt::ToolOutput({"sh", "-c",
                                              "fluidsynth -ni -q -F /dev/stdout -T raw -O s16 -r 44100 '" +
                                                  font.string() + "' '" + song.string() + "' | wc -c"});
    // 4 bytes a frame, two channels of 16 bits, then 44100 frames a second.
    const double rendered = std::stod(bytes) / 4 / 44100;
    ASSERT_GT(rendered, 600.0);
    HSTREAM h = BASS_StreamCreateFile(0, song.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    const double length = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h, BASS_POS_BYTE));
    // The renderer may run on past the computed end while the last notes fade, so the two lengths
    // are compared within 1 %, about 6 s here.
    EXPECT_NEAR(length, rendered, rendered / 100);
    BASS_StreamFree(h);

    // A seek over an hour of silence jumps over it: the note after it starts where it should.
    auto vlq = [](std::uint32_t v) {
        std::string out(1, char(v & 0x7F));
        while (v >>= 7)
            out.insert(out.begin(), char(0x80 | (v & 0x7F)));
        return out;
    };
    const std::uint32_t gap = 2 * 96 * 3600; // ticks at 120 beats a minute: an hour
    // The parts with zero bytes carry their length explicitly. There is no tempo event, so MIDI's
    // default of 120 beats a minute applies.
    const std::string track = std::string("\0\xC0\0\0\x90\x3C\x64", 7) + vlq(96) + "\x80\x3C\x40" + vlq(gap) +
                              "\x90\x40\x64" + vlq(96) + "\x80\x40\x40" + std::string("\0\xFF\x2F\0", 4);
    std::string quiet = std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk", 18);
    for (int shift : {24, 16, 8, 0})
        quiet += char(track.size() >> shift);
    quiet += track;
    const auto quietFile = dir / "quiet-hour.mid";
    zt::WriteFileBytes(quietFile, quiet);
    h = BASS_StreamCreateFile(0, quietFile.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    // (96 + 691200) / 96 beats, two to a second, is 3600.5 s. With the half-second note and the 2
    // s after it the song lasts 3603 s.
    const double noteAt = (96.0 + gap) / 96 / 2; // seconds
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h, BASS_POS_BYTE)), noteAt + 0.5 + 2,
                0.01);
    // Starts one second before the note and reads two seconds, so the note should begin in the
    // middle of the buffer. Sound left over from the first note would be found too early.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, noteAt - 1), BASS_POS_BYTE));
    std::vector<float> after(2 * 44100 * 2);
    ASSERT_EQ(BASS_ChannelGetData(h, after.data(), DWORD(after.size() * 4)), after.size() * 4);
    const auto loud = std::find_if(after.begin(), after.end(), [](float v) { return std::fabs(v) > 1e-4f; });
    ASSERT_NE(loud, after.end());
    // The index counts floats: halved it is a frame, and over 44100 it is seconds. The tolerance
    // is 441 frames.
    EXPECT_NEAR(double(loud - after.begin()) / 2 / 44100, 1.0, 0.01);
    BASS_StreamFree(h);

    // One note, then a delta time of 2^28 ticks: 388 hours.
    std::string damaged = TinyMidi();
    const std::string huge = "\xFF\xFF\xFF\x7F\x80\x3C\x40";
    // Goes in before the 4-byte end-of-track event, which has to stay last in the track.
    damaged.insert(damaged.size() - 4, huge);
    // Offset 21 is the low byte of the track length: 30 + 7 = 37 still fits, so the other three
    // bytes stay 0. Without this the end of the track would fall outside its chunk.
    damaged[21] = char(damaged[21] + huge.size());
    const auto damagedFile = dir / "388h.mid";
    zt::WriteFileBytes(damagedFile, damaged);
    EXPECT_EQ(BASS_StreamCreateFile(0, damagedFile.c_str(), 0, 0, BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_TRUE(fontFree(sf));
    ::dlclose(m);
    EXPECT_TRUE(BASS_PluginFree(addon));
}

// A stream an add-on made and nobody freed goes at the process's exit before the add-on's own
// data (ASan fails the child when freeing the stream touches it afterwards).
TEST(BassAddonsAtExitDeathTest, AnOpenAddonStreamIsFreedBeforeTheAddonsData) {
    // In this style the child process starts the test program anew and runs this test from its
    // beginning, so it does not inherit library state or threads from tests run earlier.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto dir = zt::MakeTempDir("midi-exit");
    auto mid = dir / "tune.mid";
    zt::WriteFileBytes(mid, TinyMidi());
    // The normal end is std::exit, which runs the exit handlers and static destructors under test,
    // with the stream deliberately left open. _Exit skips them, and its codes 3 and 4 tell a
    // failed add-on load from a stream that is missing or not MIDI.
    EXPECT_EXIT(
        {
            EnsureInit();
            if (!BASS_PluginLoad(AddonPath("bass_midi").c_str(), 0)) std::_Exit(3);
            const HSTREAM h =
                BASS_StreamCreateFile(0, mid.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            BASS_CHANNELINFO ci;
            if (!h || !BASS_ChannelGetInfo(h, &ci) || ci.ctype != BASS_CTYPE_STREAM_MIDI) std::_Exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
