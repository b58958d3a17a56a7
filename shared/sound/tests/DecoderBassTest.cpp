// The built-in decoders over the decoding library: source sample formats kept on request, the
// float fallback, stream and module flags from the settings, the settings in and out, error
// texts, endless channels, the end and a seek back, tracker modules against openmpt123 and MIDI
// against fluidsynth, and a program started without the library.

#include "shared/sound/tests/DecoderTestSupport.h"

#include "platform/bass/addons/bass_midi.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.WEB.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/sound/BASSAPI.h"
#include "shared/sound/JEB.Decoders.BASS.h"
#include "zolv/apiWrappers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace soundtest;
namespace zt = zolv::testing;
using Path = std::filesystem::path;

namespace {

// Sets a global for the scope of a test.
template <class T> struct Setting {
    // A reference to the global itself, so the object passed in has to outlive the guard. Several
    // guards in one scope restore in reverse order of declaration.
    T& ref;
    T saved;
    // The old value is copied in the initializer list, before the body overwrites the global. The
    // destructor puts it back even when a failed ASSERT leaves the test early.
    Setting(T& r, T value) : ref(r), saved(r) { ref = value; }
    ~Setting() { ref = saved; }
};

// Four channels, one pattern at speed 2: a rising run of notes over a looped square wave.
std::string SquareMod(const char* title) {
    // The title field is a fixed 20 bytes: a longer title is cut there, a shorter one stays padded
    // with zeros, and an empty one leaves the field blank.
    std::string m(20, '\0');
    std::memcpy(m.data(), title, std::min<std::size_t>(std::strlen(title), 20));
    std::string sample(30, '\0');
    std::memcpy(sample.data(), "square", 6);
    // A MOD file counts sample lengths in 16-bit words, high byte first. This is the low byte of
    // the length at offset 22, so 16 words make the 32 bytes appended at the end.
    sample[23] = 16; // 32 bytes
    sample[25] = 48; // volume
    sample[29] = 16; // loop over all of it
    m += sample;
    // The format has 31 sample headers of 30 bytes each. The other 30 stay zero, which means
    // length 0 and no data to append for them.
    m += std::string(30 * 30, '\0');
    // The song is one entry long, and the 128 zero bytes of the order table below make that entry
    // pattern 0.
    m += char(1);
    m += char(127);
    m += std::string(128, '\0');
    m += "M.K.";
    // 64 rows of 4 channels with 4 bytes a cell, 1024 bytes in all; a cell left at zero plays
    // nothing new.
    std::string pattern(64 * 16, '\0');
    const int periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
    for (int i = 0; i < 8; ++i) {
        // Note i goes to row i * 8 in channel i % 4. For i = 5 that is row 40, channel 1, at byte
        // (160 + 1) * 4 = 644.
        char* c = pattern.data() + (i * 8 * 4 + i % 4) * 4;
        // The period is 12 bits wide over two bytes: 428 is 0x1AC, stored as 0x01 and 0xAC. The
        // upper half of the first byte belongs to the sample number and stays 0 here.
        c[0] = char(periods[i] >> 8);
        c[1] = char(periods[i] & 0xFF);
        // The upper half picks sample 1, the lower half is the effect. Only the first note carries
        // effect F with parameter 2, which sets the speed to 2 ticks a row: 64 rows take 128
        // ticks, 2.56 s at the default 50 ticks a second.
        c[2] = char(0x10 | (i == 0 ? 0xF : 0));
        c[3] = char(i == 0 ? 2 : 0);
    }
    m += pattern;
    // The sample data is signed 8-bit: 16 bytes high and 16 low are one full cycle, so looping
    // over all 32 bytes gives a steady tone.
    for (int i = 0; i < 32; ++i)
        m += char(i < 16 ? 100 : -100);
    return m;
}

// One track: two piano notes.
std::string TwoNoteMidi() {
    // Each event starts with its delta time. The program change selects piano, then notes 69 and
    // 72 each sound for 0x50 = 80 ticks. At 96 ticks a quarter note and the default tempo that is
    // about 0.42 s a note.
    const unsigned char track[] = {0x00, 0xC0, 0x00, 0x00, 0x90, 0x45, 0x70, 0x50, 0x80, 0x45, 0x00, 0x00,
                                   0x90, 0x48, 0x70, 0x50, 0x80, 0x48, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    // The length is given because the literal holds zero bytes and would otherwise end at the
    // first one. The 21 bytes are the 14-byte header chunk, "MTrk" and the upper three bytes of
    // the track length.
    std::string m("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0", 21);
    // The lowest byte of the track length, 23 here. One byte is enough only while the track stays
    // below 256 bytes.
    m += char(sizeof track);
    m.append(reinterpret_cast<const char*>(track), sizeof track);
    return m;
}

// Encodes a common source with ffmpeg and returns the new file's path. The WAV is written once per
// directory, so further calls with the same dir encode the same 30000 frames. The options stand
// after the input and so apply to the output, whose container ffmpeg picks from the extension of
// name.
Path MakeWith(const Path& dir, const char* name, std::vector<std::string> options) {
    const Path wav = dir / "src.wav";
    if (!std::filesystem::exists(wav)) zt::WriteFileBytes(wav, StereoWav16(44100, 30000));
    std::vector<std::string> argv = {"ffmpeg", "-v", "quiet", "-y", "-i", wav.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back((dir / name).string());
    RunOk(argv);
    return dir / name;
}

// The largest difference between 16-bit samples and float ones from sample index `from` on.
int MaxSampleDiff16(const std::string& pcm, const std::string& floats, std::size_t from) {
    int worst = 0;
    // Stops at the end of the shorter input, and returns 0 if nothing overlaps, so callers that
    // need all of it compared check the lengths themselves. `from` counts single samples, not
    // frames: stereo frame 20011 is index 40022.
    for (std::size_t i = 0; i * 2 + 2 <= pcm.size() && (from + i) * 4 + 4 <= floats.size(); ++i) {
        std::int16_t a;
        float f;
        std::memcpy(&a, pcm.data() + i * 2, 2);
        std::memcpy(&f, floats.data() + (from + i) * 4, 4);
        // Scaled to the 16-bit range and rounded; the clamp is needed because 1.0 becomes 32768,
        // one more than a 16-bit sample can hold.
        const long b = std::clamp(std::lrint(double(f) * 32768), -32768L, 32767L);
        worst = std::max(worst, int(std::labs(long(a) - b)));
    }
    return worst;
}

// A failed query is recorded but does not stop the test; the 0 set beforehand is then what comes
// back unless the call wrote something.
Integer FormatCode(IZOLVAudioDecoder* d) {
    Integer rate, channels, format = 0;
    EXPECT_TRUE(d->GetStreamInfo(&rate, &channels, &format));
    return format;
}

} // namespace

struct BitsCase {
    const char* name;
    std::vector<std::string> options;
    Integer bits; // ffprobe's; 0 for a lossy source
    Integer format;
    // The raw format ffmpeg decodes to. It has to match the sample format expected from the
    // decoder, as the two outputs are compared byte for byte or float for float.
    const char* reference;
};

// GoogleTest finds this by argument lookup and shows the name in its messages instead of a dump of
// the struct's bytes.
void PrintTo(const BitsCase& c, std::ostream* os) {
    *os << c.name;
}

class BassDecoderBits : public ::testing::TestWithParam<BitsCase> {};

TEST_P(BassDecoderBits, KeepsTheSourceSampleFormatOnRequest) {
    const BitsCase& c = GetParam();
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ZOLV_REQUIRE_TOOL("ffprobe");
    EnsureDecoders();
    const Path file = MakeWith(zt::MakeTempDir("bits"), c.name, c.options);
    auto probe = Probe(file);
    const std::string& raw = probe["bits_per_raw_sample"];
    // ffprobe gives the real depth of a codec such as FLAC as the raw value. Where that is empty,
    // "N/A" or 0, the plain sample size is used.
    const std::string bits = raw.empty() || raw == "N/A" || raw == "0" ? probe["bits_per_sample"] : raw;
    // Lossy sources are left out because they have no source depth, and std::stoi would throw on
    // text that is not a number.
    if (c.bits) {
        EXPECT_EQ(std::stoi(bits), c.bits);
    }
    // Set before the file is opened, so that the channel is created under it. The guard is
    // declared before the decoder and therefore restores the setting after the decoder is gone.
    Setting<bool> original(BASSForceOriginalSampleFormat, true);
    Opened o;
    OpenFile(file, o);
    ASSERT_EQ(o.result, S_OK);
    EXPECT_EQ(FormatCode(o.decoder.Get()), c.format);
    const std::string all = ReadAll(o.decoder.Get());
    const std::string want = FfmpegDecode(file, c.reference);
    if (c.bits)
        EXPECT_TRUE(all == want);
    else
        EXPECT_LT(MaxFloatDiff(all, want), 1e-4f);
}

// The 24-bit case expects float and is still compared exactly, since a 32-bit float holds each
// 24-bit value without loss. Tests are named by index because the case names contain dots, which
// GoogleTest does not allow in test names.
INSTANTIATE_TEST_SUITE_P(
    All, BassDecoderBits,
    ::testing::Values(
        BitsCase{"16.flac", {"-c:a", "flac"}, 16, ZOLV_SAMPLE_FORMAT_16BIT, "s16le"},
        BitsCase{"8.wav", {"-c:a", "pcm_u8"}, 8, ZOLV_SAMPLE_FORMAT_8BIT, "u8"},
        BitsCase{"24.flac", {"-c:a", "flac", "-sample_fmt", "s32"}, 24, ZOLV_SAMPLE_FORMAT_FLOAT, "f32le"},
        BitsCase{"lossy.mp2", {"-c:a", "mp2"}, 0, ZOLV_SAMPLE_FORMAT_FLOAT, "f32le"}),
    [](const ::testing::TestParamInfo<BitsCase>& info) { return std::to_string(info.index); });

TEST(BassDecoder, FloatUnlessAskedAndSixteenBitsWithoutFloat) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    EnsureDecoders();
    const Path dir = zt::MakeTempDir("float");
    {
        // Left alone, a 16-bit file comes as float.
        const Path flac = MakeWith(dir, "16.flac", {"-c:a", "flac"});
        Opened o;
        OpenFile(flac, o);
        ASSERT_EQ(o.result, S_OK);
        EXPECT_EQ(FormatCode(o.decoder.Get()), ZOLV_SAMPLE_FORMAT_FLOAT);
    }
    // Without float output a 24-bit source is decoded as 16-bit.
    const DWORD flags = BassStreamFlags(32, 1000, false);
    // With neither flag set the library falls back to its default of 16-bit samples. The depth
    // passed in was 32, so only the `false` for float support can have held the float flag back.
    EXPECT_EQ(flags & (BASS_SAMPLE_FLOAT | BASS_SAMPLE_8BITS), 0u);
    const Path flac24 = MakeWith(dir, "24.flac", {"-c:a", "flac", "-sample_fmt", "s32"});
    // Built by hand instead of through OpenFile, so that the flags above reach the stream
    // unchanged. The adapter is declared before the decoder and its reference is therefore dropped
    // after the decoder's.
    ComPtr<TZOLVFileStreamAdapterEx> file =
        rtl::New<TZOLVFileStreamAdapterEx>(rtl::Utf8ToUtf16(flac24.string()), fmOpenRead);
    const HSTREAM h = TJEBBASSStream::CreateStream(static_cast<IZOLVFileStream*>(file.Get()), flags);
    ASSERT_NE(h, 0u);
    ComPtr<IZOLVAudioDecoder> d = rtl::New<TJEBBASSDecoder>(h);
    EXPECT_EQ(FormatCode(d.Get()), ZOLV_SAMPLE_FORMAT_16BIT);
    // 30000 frames of two 16-bit samples are 120000 bytes; float output would give twice that.
    EXPECT_EQ(ReadAll(d.Get()).size(), 30000u * 4);
}

TEST(BassDecoder, FlagsFollowTheSettings) {
    constexpr DWORD base = BASS_UNICODE | BASS_STREAM_DECODE;
    struct StreamCase {
        Integer bits;
        Int64 size;
        bool floats, accurate;
        DWORD flags;
    };
    // The first two cases sit on either side of 7 MiB (7 * 1048576 = 7340032): one byte less is
    // prescanned, the limit itself is not. Accurate seeking turns the prescan on for a large file
    // too. The others vary depth and float support: 24 bits also becomes float, 16 bits adds no
    // flag, and 8 bits gets its own flag even where float is available.
    for (const StreamCase& c : {
             StreamCase{32, 7340031, true, false, base | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT},
             StreamCase{32, 7340032, true, false, base | BASS_SAMPLE_FLOAT},
             StreamCase{32, 90000000, true, true, base | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT},
             StreamCase{24, 90000000, true, false, base | BASS_SAMPLE_FLOAT},
             StreamCase{32, 90000000, false, false, base},
             StreamCase{16, 90000000, true, false, base},
             StreamCase{8, 90000000, true, false, base | BASS_SAMPLE_8BITS},
         }) {
        Setting<bool> accurate(BASSAccurateSeeking, c.accurate);
        EXPECT_EQ(BassStreamFlags(c.bits, c.size, c.floats), c.flags) << c.bits << " " << c.size;
    }
    // The part shared by the cases below; the settings only add bits to it.
    constexpr DWORD music = 0x80AA0000;
    struct MusicCase {
        Integer mode, ramping, surround;
        DWORD flags;
    };
    // Values outside the known choices are covered as well: mode 3 gives the same flag as mode 1
    // and mode -1 gives none, while ramping 7 acts like 1 and surround 5 gives the plain surround
    // flag.
    for (const MusicCase& c : {
             MusicCase{0, 0, 0, music},
             MusicCase{1, 0, 0, music | BASS_MUSIC_FT2MOD},
             MusicCase{2, 0, 0, music | BASS_MUSIC_PT1MOD},
             MusicCase{3, 0, 0, music | BASS_MUSIC_FT2MOD},
             MusicCase{-1, 1, 0, music | BASS_MUSIC_RAMP},
             MusicCase{0, 2, 2, music | BASS_MUSIC_RAMPS | BASS_MUSIC_SURROUND2},
             MusicCase{0, 7, 5, music | BASS_MUSIC_RAMP | BASS_MUSIC_SURROUND},
         }) {
        Setting<Integer> mode(ModPlaybackMode, c.mode), ramping(ModRamping, c.ramping),
            surround(ModSurround, c.surround);
        EXPECT_EQ(BassMusicFlags(), c.flags) << c.mode << c.ramping << c.surround;
    }
}

TEST(BassDecoder, SettingsReachTheLibraryAndTheConfiguration) {
    {
        // The buffer global is set before BassCheckState, and the value is then read back from the
        // library itself, so the test fails if the call does not carry it over.
        Setting<Integer> buffer(BassNetBuffer, 3000);
        Setting<UnicodeString> agent(BassNetUserAgent, u"");
        BassCheckState();
        EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_NET_BUFFER), 3000u);
        // The timeout is compared with the shared web settings, not with a global of the decoder.
        EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT), DWORD(WebSettings()->ConnectionTimeOut()));
        EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_VERIFY), 0x2FFFDu);
        EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_NET_PLAYLIST), 1u);
        EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_FLOATDSP), 0u);
        EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD), 100u);
    }
    const Path ini = zt::MakeTempDir("bassini") / "p.ini";
    {
        // The writer lives in its own scope, and a second object reads the file from disk. The
        // checks therefore do not rest on values the first one still holds in memory. The guards
        // above have ended, so the user agent saved is the one from before the test changed it.
        TVUXIniFile file(rtl::Utf8ToUtf16(ini.string()));
        BassConfigSave(&file); // every key, defaults too
        file.UpdateFile();
    }
    {
        TVUXIniFile file(rtl::Utf8ToUtf16(ini.string()));
        for (const char16_t* key :
             {u"NetBuffer", u"UserAgent", u"ModPlaybackMode", u"ModRamping", u"ModSurround"}) {
            UnicodeString value;
            // The result is checked and the value is not, so a key missing from the file fails
            // here whatever its default is.
            EXPECT_TRUE(file.ReadStringEx(u"BASS Decoder", key, value)) << rtl::Utf16ToUtf8(key);
        }
        EXPECT_EQ(file.ReadString(u"BASS Decoder", u"UserAgent", u""), u"BASS/2.4");
    }
    zt::WriteFileBytes(ini, "[BASS Decoder]\nNetBuffer=2500\nUserAgent=Player/3\nModSurround=2\n");
    // Starting values that differ from those in the file, so the checks below can pass only if the
    // load replaces them.
    Setting<Integer> buffer(BassNetBuffer, 0), surround(ModSurround, 0);
    Setting<UnicodeString> agent(BassNetUserAgent, u"x");
    TVUXIniFile file(rtl::Utf8ToUtf16(ini.string()));
    BassConfigLoad(&file);
    EXPECT_EQ(BassNetBuffer, 2500);
    EXPECT_EQ(BassNetUserAgent, u"Player/3");
    EXPECT_EQ(ModSurround, 2);
    // The file just written has no ModRamping key; 0 is the value expected in that case.
    EXPECT_EQ(ModRamping, 0);
}

TEST(BassDecoder, ErrorsReachTheCallerUnlessTheNextDecoderMayTry) {
    EnsureDecoders();
    EXPECT_EQ(BASS_ErrorGetDescription(0), u"No Error");
    EXPECT_EQ(BASS_ErrorGetDescription(38), u"The channel is a \"decoding channel\"");
    EXPECT_EQ(BASS_ErrorGetDescription(1004), u"Individualization is needed");
    EXPECT_EQ(BASS_ErrorGetDescription(43), u"Unknown Error");
    // Handle 0 is no channel, and the answer is an empty text.
    EXPECT_EQ(BASS_ChannelGetFormatType(0), u"");
    // All four codes fail the open, but only 1 and 44 are passed on to the log. After 2 and 41 the
    // log stays empty, so a decoder tried next can still succeed without an error left over.
    for (const auto& [code, reported] :
         std::vector<std::pair<int, bool>>{{1, true}, {44, true}, {2, false}, {41, false}}) {
        TJEBErrorLog log;
        ComPtr<IZOLVErrorInfo> info = rtl::New<TJEBDecoderErrorInfo>(&log);
        // Sets the library's last error, which CheckForError is to pick up. No other library call
        // may come between the two, as it could replace the code.
        ASSERT_TRUE(BASS_ErrorSetCode(code));
        // Starts as the opposite of what is expected, so the E_FAIL below has to come from the
        // call. The success case further down starts from E_FAIL for the same reason.
        HRESULT result = S_OK;
        EXPECT_FALSE(TZOLVCustomBASSDecoderExtension::CheckForError(0, info.Get(), result));
        EXPECT_EQ(result, E_FAIL);
        EXPECT_EQ(log.Code(), reported ? code : 0) << code;
        if (reported) {
            EXPECT_EQ(log.GetString(1), u"BASS Decoder: " + BASS_ErrorGetDescription(code));
        }
    }
    HRESULT result = E_FAIL;
    // Any handle but 0 counts as success. 7 belongs to no stream made here, and no error object is
    // needed on this path.
    EXPECT_TRUE(TZOLVCustomBASSDecoderExtension::CheckForError(7, nullptr, result));
    EXPECT_EQ(result, S_OK);
}

TEST(BassDecoder, RegistersItsDecodersAndFileFormats) {
    EnsureDecoders();
    EXPECT_GE(SoundOutDecoderManager()->ExtensionCount(), 1);
    EXPECT_GE(SoundOutDecoderManager()->OldExtensionCount(), 1);
    TZOLVFileManagerKnownFormats* formats = FileManager()->KnownFormats();
    // The upper-case extension in the first name checks that matching ignores case; the unknown
    // one after the loop checks that not every name is accepted.
    for (const char16_t* name :
         {u"a.AIF", u"a.aiff", u"a.ogg", u"a.oga", u"a.wav", u"a.mp3", u"a.mp2", u"a.mp1", u"a.umx", u"a.mod",
          u"a.mo3", u"a.it", u"a.s3m", u"a.mtm", u"a.xm"})
        EXPECT_TRUE(formats->IsSupported(name)) << rtl::Utf16ToUtf8(name);
    EXPECT_FALSE(formats->IsSupported(u"a.zzz"));
}

TEST(BassDecoder, EndlessChannelsAndTheEnd) {
    EnsureDecoders();
    // A channel of unknown length: a megabyte is always said to be there until a read fails.
    const HSTREAM endless =
        BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(endless, 0u);
    ComPtr<TJEBBASSDecoder> d = rtl::New<TJEBBASSDecoder>(endless);
    // An unknown length shows in three ways: the duration is undefined, the channel is not
    // seekable and the size is 0. The amount available is then a fixed 1 MiB and not a measure of
    // real data.
    EXPECT_TRUE(d->DurationUndefined());
    EXPECT_FALSE(d->IsSeekable());
    EXPECT_EQ(d->GetAvailableData(), 1048576);
    EXPECT_EQ(d->GetSize(), 0);
    char buffer[64];
    // The stream was created without a callback and nothing was put into it, so this read gets
    // nothing. It is what marks the end: Ended is true and the available amount 0 only after it,
    // which is why the checks stand in this order.
    EXPECT_EQ(d->Read(buffer, sizeof buffer), 0);
    EXPECT_TRUE(d->Ended());
    EXPECT_EQ(d->GetAvailableData(), 0);

    // At the end reads give nothing; a seek back brings the data again.
    const Path dir = zt::MakeTempDir("end");
    zt::WriteFileBytes(dir / "a.wav", StereoWav16(44100, 5000));
    Opened o;
    OpenFile(dir / "a.wav", o);
    ASSERT_EQ(o.result, S_OK);
    const std::string all = ReadAll(o.decoder.Get());
    // 5000 frames of two float samples make 40000 bytes, twice the size of the 16-bit source.
    EXPECT_EQ(all.size(), 5000u * 8);
    EXPECT_EQ(o.decoder->Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(o.decoder->GetAvailableData(), 0);
    EXPECT_EQ(o.decoder->Read(buffer, 0), 0);
    // A negative position is refused. The seek after it goes to byte 800, which is frame 100 at 8
    // bytes a frame, and leaves 39200 bytes to read.
    EXPECT_FALSE(o.decoder->SetPosition(-8));
    ASSERT_TRUE(o.decoder->SetPosition(800));
    EXPECT_EQ(o.decoder->GetAvailableData(), Int64(all.size()) - 800);
    EXPECT_TRUE(ReadSome(o.decoder.Get(), 64) == all.substr(800, 64));
}

TEST(BassDecoder, TrackerModulesOpenByNameAndRenderLikeOpenmpt123) {
    ZOLV_REQUIRE_TOOL("openmpt123");
    EnsureDecoders();
    const Path dir = zt::MakeTempDir("module");
    const Path mod = dir / "tune.mod";
    zt::WriteFileBytes(mod, SquareMod("decoders tune"));
    // Pairs a value of the setting with the number openmpt123 uses for the same ramping; the two
    // scales differ, as 2 here goes with 5 there.
    struct Case {
        Integer ramping;
        const char* openmptRamping;
    };
    for (const Case& c : {Case{0, "0"}, Case{2, "5"}}) {
        SCOPED_TRACE(c.ramping);
        // Has to be in place before the module is opened, since the ramping is part of the flags
        // it is loaded with.
        Setting<Integer> ramping(ModRamping, c.ramping);
        const Path raw = dir / "tune.raw";
        // The reference must share the decoder's rate, interpolation and ramping, and play once
        // and stop at the end. Any difference would show up in the samples or in the length.
        RunOk({"openmpt123", "--quiet", "--batch", "--samplerate", "44100", "--float", "--filter", "8",
               "--ramping", c.openmptRamping, "--repeat", "0", "--ctl", "play.at_end=stop", "--force", "-o",
               raw.string(), mod.string()});
        const std::string want = zt::ReadFileBytes(raw);
        // Guards against an empty or broken reference: at 8 bytes a frame this asks for at least
        // an eighth of a second.
        ASSERT_GT(want.size(), 44100u);

        Opened o;
        OpenFile(mod, o);
        ASSERT_EQ(o.result, S_OK) << rtl::Utf16ToUtf8(o.log.GetString(1));
        // The checked cast proves that the tracker decoder took the file and not the one for plain
        // streams.
        auto* music = dynamic_cast<TJEBBASSTrackerMusicDecoder*>(o.decoder.Get());
        ASSERT_NE(music, nullptr);
        EXPECT_EQ(BASS_ChannelGetFormatType(music->Handle()), u"MOD");
        // Modules come as 16-bit samples.
        EXPECT_EQ(FormatCode(music), ZOLV_SAMPLE_FORMAT_16BIT);
        // The reference has 4 bytes a sample and the decoder 2, so the same number of frames takes
        // half the bytes.
        EXPECT_EQ(o.decoder->GetSize(), Int64(want.size() / 2));
        const std::string all = ReadAll(o.decoder.Get());
        ASSERT_EQ(all.size(), want.size() / 2);
        // One step of difference is allowed for the rounding from float to 16 bits.
        EXPECT_LE(MaxSampleDiff16(all, want, 0), 1);
        // The position is in bytes, at 4 a frame, while the comparison counts samples, at 2 a
        // frame; both point to frame 20011.
        ASSERT_TRUE(o.decoder->SetPosition(20011 * 4));
        EXPECT_LE(MaxSampleDiff16(ReadSome(o.decoder.Get(), 4096), want, 20011 * 2), 1);

        ComPtr<TRecordedInfo> info = rtl::New<TRecordedInfo>();
        ASSERT_TRUE(o.decoder->GetFileInfo(info.Get()));
        EXPECT_EQ(info->texts[ZOLV_FILEINFO_TITLE], u"decoders tune");
        // Bytes divided by 4 give frames, and by the rate seconds; a millisecond of difference is
        // allowed.
        EXPECT_NEAR(info->numbers[ZOLV_FILEINFO_DURATION], double(all.size()) / 4 / 44100, 1e-3);
        EXPECT_EQ(info->numbers[ZOLV_FILEINFO_SAMPLERATE], 44100);
        EXPECT_EQ(info->numbers[ZOLV_FILEINFO_CHANNELS], 2);
    }
    // A module without a name gives no information of its own.
    zt::WriteFileBytes(mod, SquareMod(""));
    Opened o;
    OpenFile(mod, o);
    ASSERT_EQ(o.result, S_OK);
    ComPtr<TRecordedInfo> info = rtl::New<TRecordedInfo>();
    EXPECT_FALSE(o.decoder->GetFileInfo(info.Get()));
}

TEST(BassDecoder, MidiRendersThroughTheDecoderLikeFluidsynth) {
    // FluidSynth renders on OpenMP threads, which the ThreadSanitizer cannot see into.
    if (kUnderThreadSanitizer) GTEST_SKIP() << "covered by the other pass";
    ZOLV_REQUIRE_TOOL("fluidsynth");
    const Path font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ZOLV_REQUIRE(std::filesystem::exists(font), "timgm6mb-soundfont");
    EnsureDecoders();
    // The add-on is loaded already; its font functions are what the MIDI plug-in calls.
    const Path addon = Path(ZOLV_DIST_DIR) / "Plugins" / "bass_midi" / "bass_midi.so";
    // RTLD_NOLOAD loads nothing: it gives a handle only if the add-on is already in the process,
    // so the functions found belong to the copy the decoder uses. The handle still counts as a
    // reference and is closed at the end.
    void* module = ::dlopen(addon.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    // Looked up at run time, so the test need not link the add-on; decltype keeps the pointer
    // types in step with the header.
    auto fontInit = reinterpret_cast<decltype(&BASS_MIDI_FontInit)>(::dlsym(module, "BASS_MIDI_FontInit"));
    auto fontFree = reinterpret_cast<decltype(&BASS_MIDI_FontFree)>(::dlsym(module, "BASS_MIDI_FontFree"));
    auto setFonts =
        reinterpret_cast<decltype(&BASS_MIDI_StreamSetFonts)>(::dlsym(module, "BASS_MIDI_StreamSetFonts"));
    ASSERT_TRUE(fontInit && fontFree && setFonts);
    const HSOUNDFONT sf = fontInit(font.c_str(), 0);
    ASSERT_NE(sf, 0u);
    // Preset -1 maps all presets of the font, with bank 0 as the base.
    const BASS_MIDI_FONT fonts = {sf, -1, 0};
    // Stream 0 stands for the default fonts, which streams created later take over. This must
    // therefore come before the file is opened.
    ASSERT_TRUE(setFonts(0, &fonts, 1));

    const Path dir = zt::MakeTempDir("midi");
    const Path mid = dir / "two.mid";
    zt::WriteFileBytes(mid, TwoNoteMidi());
    const Path raw = dir / "two.raw";
    RunOk({"fluidsynth", "-ni", "-q", "-F", raw.string(), "-T", "raw", "-O", "float", "-r", "44100",
           font.string(), mid.string()});
    const std::string want = zt::ReadFileBytes(raw);
    {
        // The inner scope releases the decoder, and with it the stream playing from the font,
        // before the font is freed below.
        Opened o;
        OpenFile(mid, o);
        ASSERT_EQ(o.result, S_OK) << rtl::Utf16ToUtf8(o.log.GetString(1));
        EXPECT_EQ(BASS_ChannelGetFormatType(static_cast<TJEBBASSDecoder*>(o.decoder.Get())->Handle()),
                  u"MIDI");
        // The song's length is its events' and the 2 s FluidSynth plays on (a release tail after
        // that is cut): FluidSynth's sound up to there.
        const std::string all = ReadAll(o.decoder.Get());
        ASSERT_LE(all.size(), want.size());
        // At least two seconds of stereo float, so that a render cut short or empty cannot pass
        // the comparison of the common part.
        ASSERT_GE(all.size(), std::size_t(44100 * 8 * 2));
        EXPECT_LT(MaxFloatDiff(all, want.substr(0, all.size())), 1e-6f);
    }
    // The default is cleared first, so it no longer names the font when that is freed.
    setFonts(0, nullptr, 0);
    fontFree(sf);
    ::dlclose(module);
}

// The program links the decoding library at load time: without it the dynamic loader stops it
// at once with its own message (no crash, nothing half started).
TEST(BassDecoder, AProgramWithoutTheLibraryStopsAtStartWithTheLoadersMessage) {
    const Path program = Path(ZOLV_TEST_BINARY_DIR) / "shared_sound_decoders_start";
    ASSERT_TRUE(std::filesystem::exists(program));
    // Runs a copy of the program in a fresh directory that holds links to the built libraries,
    // with or without libbass.so. It appends what the program prints to output and returns the
    // exit code.
    auto runIn = [&](bool withLibrary, std::string& output) {
        const Path dir = zt::MakeTempDir(withLibrary ? "with" : "without");
        for (const auto& entry : std::filesystem::directory_iterator(ZOLV_DIST_DIR)) {
            const std::string name = entry.path().filename().string();
            // The search also matches names with a version after ".so". In the second run only the
            // decoding library itself is left out, so nothing else can be what stops the program.
            if (name.find(".so") == std::string::npos || (!withLibrary && name == "libbass.so")) continue;
            std::filesystem::create_symlink(entry.path(), dir / name);
        }
        // Copied and not linked, so that the program's own location is the prepared directory.
        std::filesystem::copy_file(program, dir / "start");
        int fds[2];
        // -1 can be mistaken for neither of the expected codes, 0 and 127.
        if (::pipe(fds) != 0) return -1;
        // Made before the fork: the child may call nothing that locks (no allocation).
        const std::string path = (dir / "start").string();
        const pid_t pid = ::fork();
        // Both output streams go into the pipe because the loader writes its message to the error
        // stream. If exec itself fails the child leaves with 126, which differs from the loader's
        // 127.
        if (pid == 0) {
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            ::_exit(126);
        }
        ::close(fds[1]);
        char buffer[4096];
        // Reading ends only when no write end is open any more, which is why the parent closed its
        // own first. The pipe is drained before waiting, as a child blocked on a full pipe would
        // never exit.
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, std::size_t(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Death by a signal becomes 128 plus its number, for example 139 for a segmentation fault,
        // so a crash cannot pass for the loader's 127.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };
    std::string output;
    EXPECT_EQ(runIn(true, output), 0);
    EXPECT_EQ(output, "started\n");
    // runIn appends, so the first run's text has to go before the second.
    output.clear();
    EXPECT_EQ(runIn(false, output), 127);
    EXPECT_NE(output.find("libbass.so: cannot open shared object file"), std::string::npos) << output;
}
