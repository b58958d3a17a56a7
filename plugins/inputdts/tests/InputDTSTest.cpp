// The DTS plug-in loaded into the core beside the built-in decoders, over files ffmpeg encoded:
// channel layout and order, levels against ffmpeg's own decode, timing with a prefix, seeks,
// the WAV and S/PDIF forms, PCM WAV files it must leave to the built-in decoder, and damaged
// files. The parser is also compiled in for what the decoder interface does not show.

#include "plugins/inputdts/ZOLV.InputDTS.Parser.h"
#include "shared/core/ZOLV.Core.ApiWrappers.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/sound/tests/DecoderTestSupport.h"

#include "platform/rtl/Streams.h"
#include "platform/rtl/UnicodeConv.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

namespace fs = std::filesystem;
namespace zt = zolv::testing;
using namespace soundtest;

namespace {

// The channel count must match ffmpegLayout, since one tone input is made for each channel; name
// only goes into the file name.
struct Layout {
    const char* name;
    int channels;
    const char* ffmpegLayout;
};
// Other tests take the stereo entry as kLayouts[1], so the order matters. In 5.1(side) the LFE
// channel comes fourth, where kTones has its 90 Hz.
constexpr Layout kLayouts[] = {{"mono", 1, "mono"}, {"stereo", 2, "stereo"}, {"51", 6, "5.1(side)"}};
// One tone a channel, in the input's channel order.
constexpr double kTones[] = {300, 500, 700, 90, 1100, 1300};

// Files made once for the whole binary.
class Fixtures {
public:
    // Built on first use and shared by the tests, so a file encoded for one test serves the next.
    static Fixtures& Get() {
        static Fixtures f;
        return f;
    }
    fs::path dir = zt::MakeTempDir("dts");

    // A DTS file of this layout and rate with a tone in each channel.
    fs::path Tones(const Layout& l, int rate, double seconds = 2, const char* bitrate = nullptr) {
        // The name is the cache key, as in "51_48000_2.dts". Seconds are cut to a whole number, so
        // durations must differ by whole seconds to get files of their own.
        const std::string name = std::string(l.name) + "_" + std::to_string(rate) + "_" +
                                 std::to_string(int(seconds)) + (bitrate ? bitrate : "") + ".dts";
        const fs::path out = dir / name;
        if (fs::exists(out)) return out;
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
        std::string graph;
        // Each channel is an input of its own, and the graph collects their labels: stereo gives
        // "[0][1]", followed by the join filter.
        for (int c = 0; c < l.channels; ++c) {
            argv.insert(argv.end(), {"-f", "lavfi", "-i",
                                     "sine=f=" + std::to_string(int(kTones[c])) +
                                         ":d=" + std::to_string(seconds) + ":r=" + std::to_string(rate)});
            graph += "[" + std::to_string(c) + "]";
        }
        // Mono has a single input and needs no join, so its graph is not passed on.
        if (l.channels > 1) {
            graph += "join=inputs=" + std::to_string(l.channels) + ":channel_layout=" + l.ffmpegLayout;
            argv.insert(argv.end(), {"-filter_complex", graph});
        }
        // ffmpeg marks its DTS encoder as experimental and refuses to run it without -strict -2.
        argv.insert(argv.end(), {"-c:a", "dca", "-strict", "-2"});
        if (bitrate) argv.insert(argv.end(), {"-b:a", bitrate});
        argv.push_back(out.string());
        EXPECT_EQ(zt::RunTool(argv), 0) << name;
        return out;
    }
    // The seed is fixed, so the noise is the same in each run. The name leaves out the byte count:
    // a call with another count replaces the file.
    fs::path WithPrefix(const fs::path& file, std::size_t bytes) {
        const fs::path out = dir / ("prefixed_" + file.filename().string());
        zt::WriteFileBytes(out, zt::RandomBytes(bytes, 7) + zt::ReadFileBytes(file));
        return out;
    }
};

// The plug-in library, loaded once and kept: the core holds its extensions until the process ends.
IZOLVPlugin* Plugin() {
    static IZOLVPlugin* plugin = [] {
        // The core and its built-in decoders must be there before the plug-in registers beside
        // them.
        EnsureDecoders();
        const fs::path so = fs::path(ZOLV_DIST_DIR) / "Plugins" / "zolv_InputDTS" / "zolv_InputDTS.so";
        void* module = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(module, nullptr) << dlerror();
        // The null is kept in the static, so SetUp then fails each test instead of loading again.
        if (!module) return static_cast<IZOLVPlugin*>(nullptr);
        using GetHeader = HRESULT (*)(IZOLVPlugin**);
        auto get = reinterpret_cast<GetHeader>(dlsym(module, "ZOLVPluginGetHeader"));
        IZOLVPlugin* p = nullptr;
        EXPECT_EQ(get(&p), S_OK);
        // S_OK comes from the base class and does not prove that the extensions were registered;
        // the tests that open files show that.
        EXPECT_EQ(p->Initialize(Core()), S_OK);
        return p;
    }();
    return plugin;
}

// Copies rather than casts, since the string's bytes need not be aligned for floats. Bytes beyond
// the last whole float are dropped: 4106 bytes give 1026 floats.
std::vector<float> Floats(const std::string& bytes) {
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

// Energy of one channel at a frequency (Goertzel).
double ToneEnergy(const std::vector<float>& x, int channels, int channel, double f, int rate) {
    const double w = 2 * M_PI * f / rate, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    // Samples are interleaved, so channel 1 of a stereo signal is read at 1, 3, 5 and so on.
    for (std::size_t i = std::size_t(channel); i < x.size(); i += std::size_t(channels)) {
        const double s = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The squared magnitude follows from the last two states alone, without the phase. It grows
    // with length and level, so only values from the same signal can be compared.
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// Returns an index into kTones, not a frequency. All six tones are tried even for fewer channels;
// on a tie, as in silence, the lower index wins.
int DominantTone(const std::vector<float>& x, int channels, int channel, int rate) {
    int best = 0;
    for (int t = 1; t < 6; ++t)
        if (ToneEnergy(x, channels, channel, kTones[t], rate) >
            ToneEnergy(x, channels, channel, kTones[best], rate))
            best = t;
    return best;
}

// How far below the reference the difference lies, in dB, over the common length.
double DifferenceDb(const std::vector<float>& ours, const std::vector<float>& ref) {
    // The two decoders may end a frame apart, so only the part both have is compared.
    const std::size_t n = std::min(ours.size(), ref.size());
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < n; ++i) {
        signal += double(ref[i]) * ref[i];
        noise += double(ours[i] - ref[i]) * (ours[i] - ref[i]);
    }
    // The floor avoids a division by zero for identical signals. 50 dB means that the difference
    // has 1/100000 of the reference's energy. An empty or silent reference gives minus infinity,
    // so a check for a minimum fails instead of passing on no data.
    return 10 * std::log10(signal / std::max(noise, 1e-30));
}

// Loads the plug-in first, then lets the core choose, so the decoder returned may be a built-in
// one. It is null when the file can't be opened, which callers must check.
ComPtr<IZOLVAudioDecoder> OpenWithPlugin(const fs::path& file, HRESULT* result = nullptr) {
    EXPECT_NE(Plugin(), nullptr);
    Opened o;
    OpenFile(file, o);
    if (result) *result = o.result;
    return o.decoder;
}

// A parser over the file, with the stream counting the bytes read from it.
class TCountingStream : public TZOLVStreamAdapter {
public:
    using TZOLVStreamAdapter::TZOLVStreamAdapter;
    Int64 Read(void* buffer, Int64 count) noexcept override {
        const Int64 n = TZOLVStreamAdapter::Read(buffer, count);
        // A negative result reports a failure and must not lower the count.
        bytesRead += std::max<Int64>(0, n);
        return n;
    }
    Int64 bytesRead = 0;
};

// The adapter owns the file stream. Tests may pass the result as a temporary, because the parser
// keeps its own reference in source_.
ComPtr<TCountingStream> FileStream(const fs::path& file) {
    return ComPtr<TCountingStream>(rtl::New<TCountingStream>(
        new TFileStream(rtl::Utf8ToUtf16(file.string()), fmOpenRead | fmShareDenyWrite),
        TZOLVStreamOwnership::Owned, true));
}

// The first frame's 5-bit rate code (bits 70..74 of the header: after sync, frame type, deficit,
// CRC flag, block count, frame size, channel mode and sample rate) set to 29, "open".
std::string WithOpenRateCode(std::string bytes) {
    // Bits count from the top of each byte. Code 29 is 11101: its first two bits become the low
    // bits of byte 8, the other three the high bits of byte 9. The input must therefore have at
    // least 10 bytes. Later frames keep their own code.
    for (int b = 0; b < 5; ++b) {
        const int bit = 70 + b, shift = 7 - bit % 8;
        auto& byte = reinterpret_cast<unsigned char&>(bytes[std::size_t(bit / 8)]);
        byte = static_cast<unsigned char>((byte & ~(1u << shift)) | (((29u >> (4 - b)) & 1) << shift));
    }
    return bytes;
}

class InputDTSTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("ffmpeg");
        ZOLV_REQUIRE_TOOL("sox");
        // Stops here when the library did not load, before a test body uses the plug-in.
        ASSERT_NE(Plugin(), nullptr);
    }
    Fixtures& fx = Fixtures::Get();
};

TEST_F(InputDTSTest, LayoutsDecodeLikeFfmpegInWaveOrderAndATimedPrefixIsSkipped) {
    for (const Layout& l : kLayouts) {
        for (int rate : {44100, 48000}) {
            SCOPED_TRACE(std::string(l.name) + " " + std::to_string(rate));
            const fs::path plain = fx.Tones(l, rate);
            // The plain file's decode is the reference for the prefixed file too, so the noise in
            // front must not change a sample.
            const std::vector<float> ref = Floats(FfmpegDecode(plain));
            // Makes sure that the encoder kept the layout before our decoder is measured against
            // it.
            EXPECT_EQ(Probe(plain)["channels"], std::to_string(l.channels));
            float plainDuration = 0;
            for (const fs::path& file : {plain, fx.WithPrefix(plain, 1000)}) {
                ComPtr<IZOLVAudioDecoder> d = OpenWithPlugin(file);
                ASSERT_TRUE(d);
                Integer r = 0, ch = 0, format = 0;
                ASSERT_TRUE(d->GetStreamInfo(&r, &ch, &format));
                EXPECT_EQ(r, rate);
                EXPECT_EQ(ch, l.channels);
                EXPECT_EQ(format, ZOLV_SAMPLE_FORMAT_FLOAT);
                EXPECT_EQ(d->GetPosition(), 0);
                ComPtr<TRecordedInfo> info(rtl::New<TRecordedInfo>());
                d->GetFileInfo(info.Get());
                const float duration = float(info->numbers[ZOLV_FILEINFO_DURATION]);
                EXPECT_NEAR(duration, std::stod(Probe(plain)["duration"]), 0.05);
                // The file size includes the prefix, although the duration leaves it out.
                EXPECT_EQ(info->numbers[ZOLV_FILEINFO_FILESIZE], double(fs::file_size(file)));
                EXPECT_EQ(info->numbers[ZOLV_FILEINFO_BITRATE], 1411);
                // The plain file comes first in the list, so its duration is known when the
                // prefixed one is compared.
                if (file == plain)
                    plainDuration = duration;
                else
                    EXPECT_EQ(duration, plainDuration);

                const std::vector<float> ours = Floats(ReadAll(d.Get()));
                // Allows a difference of one frame, which is 512 samples in each channel.
                EXPECT_NEAR(double(ours.size()), double(ref.size()), 512.0 * l.channels);
                EXPECT_GT(DifferenceDb(ours, ref), 50.0);
                for (int c = 0; c < l.channels; ++c) {
                    if (kTones[c] == 90) continue; // the LFE channel is band-limited: checked by level above
                    // Compared with ffmpeg's answer rather than with kTones, so the reference sets
                    // the channel order. Two swapped channels show up here by number.
                    EXPECT_EQ(DominantTone(ours, l.channels, c, rate), DominantTone(ref, l.channels, c, rate))
                        << "channel " << c;
                }
            }
            // The parser's own view of the prefixed file.
            dts::TDCAParser parser(FileStream(fx.WithPrefix(plain, 1000)).Get());
            ASSERT_TRUE(parser.Initialize());
            // The prefix is not part of the content: the offset equals its length, and the
            // position is still 0 although the first frame has been found.
            EXPECT_EQ(parser.ContentOffset(), 1000);
            EXPECT_EQ(parser.Position(), 0.0f);
        }
    }
}

TEST_F(InputDTSTest, TheWavAndSpdifFormsDecodeLikeTheRawStream) {
    const fs::path raw = fx.Tones(kLayouts[1], 48000);
    const std::vector<float> ref = Floats(FfmpegDecode(raw));
    const fs::path wav = fx.dir / "dts_in.wav", spdif = fx.dir / "bursts.spdif",
                   spdifWav = fx.dir / "spdif.wav";
    // Copying the codec puts the same frames into the WAV, so one reference serves both forms.
    ASSERT_EQ(zt::RunTool({"ffmpeg", "-v", "error", "-y", "-i", raw.string(), "-c", "copy", wav.string()}),
              0);
    // The spdif muxer wraps each frame in an IEC 61937 burst with a preamble and padding, which
    // the parser has to step over.
    ASSERT_EQ(zt::RunTool({"ffmpeg", "-v", "error", "-y", "-i", raw.string(), "-c", "copy", "-f", "spdif",
                           spdif.string()}),
              0);
    // sox takes the bursts for 16-bit stereo samples and only adds a WAV header. The width stays
    // at 16 bits, so the burst bytes pass through unchanged.
    ASSERT_EQ(zt::RunTool({"sox", "-t", "raw", "-r", "48000", "-e", "signed", "-b", "16", "-c", "2",
                           spdif.string(), spdifWav.string()}),
              0);
    for (const fs::path& file : {wav, spdifWav}) {
        SCOPED_TRACE(file.filename().string());
        ComPtr<IZOLVAudioDecoder> d = OpenWithPlugin(file);
        ASSERT_TRUE(d);
        Integer r = 0, ch = 0, format = 0;
        d->GetStreamInfo(&r, &ch, &format);
        EXPECT_EQ(ch, 2);
        EXPECT_EQ(r, 48000);
        const std::vector<float> ours = Floats(ReadAll(d.Get()));
        // One frame of 512 samples in two channels makes 1024 floats.
        EXPECT_NEAR(double(ours.size()), double(ref.size()), 1024.0);
        EXPECT_GT(DifferenceDb(ours, ref), 50.0);
    }
}

TEST_F(InputDTSTest, ASeekPlaysFromTheNewPlaceAndReadsKeepTheRestOfABlock) {
    const fs::path file = fx.Tones(kLayouts[1], 48000, 12);
    const std::vector<float> ref = Floats(FfmpegDecode(file));
    ComPtr<IZOLVAudioDecoder> d = OpenWithPlugin(file);
    ASSERT_TRUE(d);
    // A second decoder reads the file from start to end, giving the bytes to compare with, while d
    // stays at its beginning.
    const std::string whole = ReadAll(OpenWithPlugin(file).Get());
    char ten[10];
    // Ten bytes are two and a half floats, so the next read must go on in the middle of a sample.
    EXPECT_EQ(d->Read(ten, 10), 10);
    const std::string rest = ReadSome(d.Get(), 4096);
    EXPECT_EQ(std::string(ten, 10) + rest, whole.substr(0, 4106));

    const Int64 bytesPerSecond = 2 * 4 * 48000;
    ASSERT_TRUE(d->SetPosition(10 * bytesPerSecond));
    // The stream goes on at the first frame behind 10 s of constant-rate bytes.
    const std::int64_t frameBytes = 1884, frameSamples = 512;
    // Rounded up, since the seek lands inside a frame and the next header lies behind it: byte
    // 1764000 falls in frame 936, so play goes on with frame 937. That is sample 479744, or 9.995
    // s, because frames have 1884 bytes where the nominal rate would give 1881.6. The position
    // check below therefore has a tolerance.
    const std::int64_t frame = (10 * 1411200 / 8 + frameBytes - 1) / frameBytes;
    const std::vector<float> after = Floats(ReadSome(d.Get(), 2 * 4 * 48000));
    const std::vector<float> refAfter(ref.begin() + frame * frameSamples * 2, ref.end());
    ASSERT_GT(refAfter.size(), after.size());
    // Ten seconds for the seek and one for the data read since.
    EXPECT_NEAR(double(d->GetPosition()) / double(bytesPerSecond), 11.0, 0.05);
    // Past the first frame libdca's filter bank has settled after the jump.
    const std::vector<float> settled(after.begin() + frameSamples * 2, after.end());
    // Both sides lose the same first frame, so they stay aligned.
    const std::vector<float> refSettled(refAfter.begin() + frameSamples * 2, refAfter.end());
    EXPECT_GT(DifferenceDb(settled, refSettled), 50.0);
    // Nothing decoded before the seek comes first: not the rest of the block read from, nor the
    // frame's other block.
    const std::string head(reinterpret_cast<const char*>(after.data()), 4096);
    // Reading had stopped at byte 4106, so that is where leftover data of the old place would
    // begin.
    EXPECT_NE(head.substr(0, 1024), whole.substr(4106, 1024));
    // The search also runs over the seek target. Even there the bytes differ, as the filter bank
    // starts from another history after the jump.
    EXPECT_EQ(whole.substr(4106).find(head.substr(0, 64)), std::string::npos);
}

TEST_F(InputDTSTest, PcmWavIsLeftToTheBuiltInDecoderAfterAShortScan) {
    const fs::path wav = fx.dir / "pcm.wav";
    ASSERT_EQ(zt::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "3",
                           "sine", "440", "sine", "660"}),
              0);
    // The same PCM with one DTS frame header among its samples.
    const fs::path stray = fx.dir / "stray.wav";
    std::string bytes = zt::ReadFileBytes(wav);
    // The header is genuine, so only the missing second frame behind it can tell the parser that
    // this is no DTS stream.
    const std::string header = zt::ReadFileBytes(fx.Tones(kLayouts[1], 44100)).substr(0, 32);
    // Replacing as many bytes as are put in keeps the file's length, so the sizes in the WAV
    // header still hold.
    bytes.replace(1000, header.size(), header);
    zt::WriteFileBytes(stray, bytes);

    for (const fs::path& file : {wav, stray}) {
        SCOPED_TRACE(file.filename().string());
        ComPtr<TCountingStream> stream = FileStream(file);
        dts::TDCAParser parser(stream.Get());
        EXPECT_FALSE(parser.Initialize());
        // At most 99136 bytes, while three seconds of this PCM take 529200: refusing a file must
        // not mean reading all of it.
        EXPECT_LE(stream->bytesRead, 8 * 8192 + 8 * 4200);

        HRESULT result = E_FAIL;
        ComPtr<IZOLVAudioDecoder> d = OpenWithPlugin(file, &result);
        ASSERT_EQ(result, S_OK);
        Integer r = 0, ch = 0, format = 0;
        d->GetStreamInfo(&r, &ch, &format);
        EXPECT_EQ(r, 44100);
        const std::vector<float> ref = Floats(FfmpegDecode(file)), ours = Floats(ReadAll(d.Get()));
        // PCM has no frames to round to, so the length must match exactly here, unlike in the DTS
        // tests.
        EXPECT_EQ(ours.size(), ref.size());
        EXPECT_GT(DifferenceDb(ours, ref), 90.0);
    }
}

TEST_F(InputDTSTest, DamagedStreamsEndEarlyOrAreRefused) {
    // At 44100 Hz, 512 samples at 1411200 bit/s take exactly 2048 bytes. The offsets below rely on
    // this frame size.
    const std::string good = zt::ReadFileBytes(fx.Tones(kLayouts[1], 44100));
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
    };
    std::string scrambled = good;
    // Starts 100 bytes into the second frame, so its header stays whole and confirms the first
    // frame. With a step of 3, any four bytes in a row include a changed one, so later sync words
    // break: the third frame starts at 4096, and byte 4098 is hit.
    for (std::size_t i = 2048 + 100; i < scrambled.size(); i += 3)
        scrambled[i] = char(scrambled[i] ^ 0x5A);
    const Case cases[] = {
        {"empty", "", false},
        {"noise", zt::RandomBytes(100000, 3), false},
        {"cut inside the first header", good.substr(0, 10), false},
        {"cut inside the third frame", good.substr(0, 2 * 2048 + 700), true},
        {"frames damaged after the first", scrambled, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = fx.dir / "damaged.dts";
        zt::WriteFileBytes(file, c.bytes);
        auto parser = std::make_unique<dts::TDCAParser>(FileStream(file).Get());
        ASSERT_EQ(parser->Initialize(), c.opens);
        if (!c.opens) continue;
        dts::TDCADecoder decoder(std::move(parser));
        std::string out(65536, '\0');
        Int64 total = 0;
        // The limit ends the test even if the decoder were to return data without end.
        for (int i = 0; i < 10000; ++i) {
            const Integer n = decoder.Read(out.data(), Integer(out.size()));
            if (n == 0) break;
            total += n;
        }
        // The end must last: another read after it still gives nothing.
        EXPECT_EQ(decoder.Read(out.data(), 16), 0);
        // The size is an estimate from the bit rate, so the output may exceed it by 32768 bytes,
        // or eight frames of 4096 decoded bytes.
        EXPECT_LE(total, decoder.RawSize() + 2 * 2048 * 8);
        EXPECT_GT(total, 0);
    }
}

TEST_F(InputDTSTest, AnOpenBitRateCodeIsTimedAsCdAudio) {
    // Encoded at 768 kbit/s, so the rate assumed for the open code differs from the real one.
    const std::string bytes = WithOpenRateCode(zt::ReadFileBytes(fx.Tones(kLayouts[1], 48000, 2, "768k")));
    const fs::path file = fx.dir / "open_rate.dts";
    zt::WriteFileBytes(file, bytes);
    dts::TDCAParser parser(FileStream(file).Get());
    ASSERT_TRUE(parser.Initialize());
    EXPECT_EQ(parser.Bitrate(), 1411200);
    // 176400 is 1411200 / 8, the bytes a second. Two seconds of sound at 768 kbit/s are therefore
    // timed as about 1.09 s.
    EXPECT_FLOAT_EQ(parser.Duration(), float(bytes.size() / 176400.0));
}

// A host reads while the decoder says data is available: it gets every sample, the blocks
// decoded from the last frames too, also when the timing comes from a wrong bit rate.
TEST_F(InputDTSTest, AvailableDataLastsToTheLastDecodedSample) {
    const std::string open = WithOpenRateCode(zt::ReadFileBytes(fx.Tones(kLayouts[1], 48000, 2, "768k")));
    const fs::path openFile = fx.dir / "open_rate_read.dts";
    zt::WriteFileBytes(openFile, open);
    // The first file has the right timing, the second is timed too short.
    for (const fs::path& file : {fx.Tones(kLayouts[1], 48000), openFile}) {
        SCOPED_TRACE(file.filename().string());
        // Counts the bytes without asking GetAvailableData, so it can serve as the measure for the
        // loop below.
        const std::size_t all = ReadAll(OpenWithPlugin(file).Get()).size();
        ComPtr<IZOLVAudioDecoder> d = OpenWithPlugin(file);
        ASSERT_TRUE(d);
        // 6000 bytes do not fit a whole number of decoded frames, so reads stop inside them and
        // leave bytes pending.
        std::string buffer(6000, '\0');
        std::size_t got = 0;
        for (int i = 0; i < 100000 && d->GetAvailableData() > 0; ++i) {
            const Int64 want = std::min<Int64>(d->GetAvailableData(), Int64(buffer.size()));
            const Integer n = d->Read(buffer.data(), Integer(want));
            if (n <= 0) break;
            got += std::size_t(n);
        }
        // For the open rate, about 768000 bytes are read although the size says only about 418000.
        // This works because the position follows the place in the file less the pending bytes,
        // not a count of the bytes handed out.
        EXPECT_EQ(got, all);
        EXPECT_GT(all, 0u);
        EXPECT_EQ(d->GetAvailableData(), 0);
    }
}

TEST_F(InputDTSTest, PluginTextsAndFileFormat) {
    IZOLVPlugin* p = Plugin();
    EXPECT_EQ(std::u16string(p->InfoGet(0)), u"Digital Theater System (DTS) v1.21");
    EXPECT_EQ(std::u16string(p->InfoGet(2)), u"Based on the libdca.dll");
    // Looks only for the library's name, so the rest of the sentence may change.
    EXPECT_NE(std::u16string(p->InfoGet(3)).find(u"libdca"), std::u16string::npos);
    // Index 4 has no text, and a host must get null for it.
    EXPECT_EQ(p->InfoGet(4), nullptr);
    EXPECT_EQ(p->GetCategories(), ZOLV_PLUGIN_CATEGORY_DECODER);
    ComPtr<IZOLVServiceFileFormats> formats;
    ASSERT_EQ(Core()->QueryInterface(IZOLVServiceFileFormats::IID, formats.ReleaseAndGetAddressOf()), S_OK);
    // Answered from the file name's pattern; the path need not exist.
    EXPECT_EQ(formats->IsSupported(MakeString(u"/music/film.dts").Get(), ZOLV_FILEFORMAT_AUDIO), S_OK);
}

} // namespace
