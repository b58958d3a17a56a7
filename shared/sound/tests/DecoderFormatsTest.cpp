// Every format the decoding library and its add-ons read, opened by name through the decoder
// manager (with and without the read-ahead cache): float samples against ffmpeg's decode of the
// same file, stream information against ffprobe, exact seeks.

#include "shared/sound/tests/DecoderTestSupport.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/tak/tests/TakWriter.h"
#include "shared/sound/BASSAPI.h"
#include "shared/sound/apiWrappers.BASS.h"

#include <algorithm>
#include <functional>

using namespace soundtest;
namespace zt = zolv::testing;

namespace {

using Path = std::filesystem::path;

struct FormatCase {
    const char* name;
    std::vector<std::string> tools; // needed on PATH besides ffmpeg
    std::function<Path(const Path& dir, const Path& wav)> make;
    const char16_t* formatType; // the library's name of the channel type
    const char* codec;          // ffprobe's codec_name
    bool lossless;
    bool endTrimmed = false; // ffmpeg's decode keeps the encoder's padding at the end
    bool exactSeekNearStart = true;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

Path Ffmpeg(const Path& dir, const Path& wav, const char* name, std::vector<std::string> options) {
    const Path p = dir / name;
    std::vector<std::string> argv = {"ffmpeg", "-v", "quiet", "-y", "-i", wav.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(p.string());
    RunOk(argv);
    return p;
}

Path Tool(const Path& p, std::vector<std::string> argv) {
    RunOk(argv);
    return p;
}

std::vector<FormatCase> Cases() {
    return {
        {"wav",
         {},
         [](const Path& d, const Path& w) {
             return Ffmpeg(d, w, "a.wav", {"-c:a", "pcm_s16le"});
         },
         u"WAV",
         "pcm_s16le",
         true},
        {"wav-float",
         {},
         [](const Path& d, const Path& w) {
             return Ffmpeg(d, w, "f.wav", {"-c:a", "pcm_f32le"});
         },
         u"WAV (Float)",
         "pcm_f32le",
         true},
        {"wav-24-mono",
         {},
         [](const Path& d, const Path& w) {
             return Ffmpeg(d, w, "m.wav", {"-ac", "1", "-ar", "22050", "-c:a", "pcm_s24le"});
         },
         u"WAV",
         "pcm_s24le",
         true},
        {"aiff",
         {"sox"},
         [](const Path& d, const Path& w) {
             return Tool(d / "a.aiff", {"sox", w.string(), (d / "a.aiff").string()});
         },
         u"AIF",
         "pcm_s16be",
         true},
        {"mp2",
         {},
         [](const Path& d, const Path& w) {
             return Ffmpeg(d, w, "a.mp2", {"-c:a", "mp2"});
         },
         u"MP2",
         "mp2",
         false},
        {"mp3",
         {"lame"},
         [](const Path& d, const Path& w) {
             return Tool(d / "a.mp3", {"lame", "--quiet", w.string(), (d / "a.mp3").string()});
         },
         u"MP3",
         "mp3",
         false},
        {"vorbis",
         {"oggenc"},
         [](const Path& d, const Path& w) {
             return Tool(d / "a.ogg", {"oggenc", "-Q", "-o", (d / "a.ogg").string(), w.string()});
         },
         u"OGG",
         "vorbis",
         false},
        {"opus",
         {"opusenc"},
         [](const Path& d, const Path& w) {
             return Tool(d / "a.opus", {"opusenc", "--quiet", w.string(), (d / "a.opus").string()});
         },
         u"OPUS",
         "opus",
         false},
        {"flac",
         {"flac"},
         [](const Path& d, const Path& w) {
             return Tool(d / "a.flac", {"flac", "-s", "-f", "-o", (d / "a.flac").string(), w.string()});
         },
         u"FLAC",
         "flac",
         true},
        {"flac-ogg",
         {},
         [](const Path& d, const Path& w) {
             return Ffmpeg(d, w, "a.oga", {"-c:a", "flac"});
         },
         u"FLAC",
         "flac",
         true},
        {"aac-adts",
         {},
         [](const Path& d, const Path& w) {
             return Ffmpeg(d, w, "a.aac", {"-c:a", "aac"});
         },
         u"AAC",
         "aac",
         false},
        {"aac-m4a",
         {},
         [](const Path& d, const Path& w) {
             return Ffmpeg(d, w, "a.m4a", {"-c:a", "aac"});
         },
         u"MP4",
         "aac",
         false,
         true},
        {"alac",
         {},
         [](const Path& d, const Path& w) {
             return Ffmpeg(d, w, "l.m4a", {"-c:a", "alac"});
         },
         u"ALAC",
         "alac",
         true},
        {"wma",
         {},
         [](const Path& d, const Path& w) {
             return Ffmpeg(d, w, "a.wma", {"-c:a", "wmav2"});
         },
         u"WMA",
         "wmav2",
         false},
        {"wavpack",
         {"wavpack"},
         [](const Path& d, const Path& w) {
             return Tool(d / "a.wv", {"wavpack", "-q", "-y", w.string(), "-o", (d / "a.wv").string()});
         },
         u"WV",
         "wavpack",
         true},
        {"tta",
         {},
         [](const Path& d, const Path& w) {
             return Ffmpeg(d, w, "a.tta", {"-c:a", "tta"});
         },
         u"TTA",
         "tta",
         true},
        {"mpc",
         {"mpcenc"},
         [](const Path& d, const Path& w) {
             return Tool(d / "a.mpc",
                         {"mpcenc", "--silent", "--overwrite", w.string(), (d / "a.mpc").string()});
         },
         u"MPC",
         "musepack8",
         false},
        {"ac3",
         {},
         [](const Path& d, const Path& w) {
             return Ffmpeg(d, w, "a.ac3", {"-c:a", "ac3"});
         },
         u"AC3",
         "ac3",
         false},
        {"dts",
         {},
         [](const Path& d, const Path& w) {
             return Ffmpeg(d, w, "a.dts", {"-strict", "-2", "-c:a", "dca"});
         },
         u"",
         "dts",
         false},
        {"speex",
         {},
         [](const Path& d, const Path& w) {
             return Ffmpeg(d, w, "a.spx", {"-ac", "1", "-c:a", "libspeex"});
         },
         u"SPX",
         "speex",
         false,
         false,
         // The library's Speex decoder does not yet seek exactly into its first frames.
         false},
        {"tak",
         {},
         [](const Path& d, const Path&) {
             taktest::TakSpec spec;
             spec.frames = 53000;
             zt::WriteFileBytes(d / "a.tak", taktest::MakeTak(spec).bytes);
             return d / "a.tak";
         },
         u"",
         "tak",
         true},
    };
}

DWORD HandleOf(IZOLVAudioDecoder* decoder) {
    return static_cast<TZOLVCustomBASSDecoder*>(decoder)->Handle();
}

} // namespace

class DecoderFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DecoderFormats, DecodesLikeFfmpegWithItsStreamInformationAndExactSeeks) {
    const FormatCase& c = GetParam();
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ZOLV_REQUIRE_TOOL("ffprobe");
    for (const auto& t : c.tools)
        ZOLV_REQUIRE_TOOL(t);
    EnsureDecoders();
    const Path dir = zt::MakeTempDir(c.name);
    const Path wav = dir / "src.wav";
    zt::WriteFileBytes(wav, StereoWav16(44100, 53000));
    const Path file = c.make(dir, wav);
    auto probe = Probe(file);
    EXPECT_EQ(probe["codec_name"], c.codec);
    const Integer rate = std::stoi(probe["sample_rate"]);
    const Integer channels = std::stoi(probe["channels"]);
    std::string want = FfmpegDecode(file);
    const std::size_t frameBytes = std::size_t(channels) * 4;

    Opened o;
    OpenFile(file, o);
    ASSERT_EQ(o.result, S_OK) << rtl::Utf16ToUtf8(o.log.GetString(1));
    IZOLVAudioDecoder* d = o.decoder.Get();
    Integer gotRate = 0, gotChannels = 0, format = 0;
    ASSERT_TRUE(d->GetStreamInfo(&gotRate, &gotChannels, &format));
    EXPECT_EQ(gotRate, rate);
    EXPECT_EQ(gotChannels, channels);
    EXPECT_EQ(format, ZOLV_SAMPLE_FORMAT_FLOAT);
    EXPECT_EQ(BASS_ChannelGetFormatType(HandleOf(d)), c.formatType);
    EXPECT_TRUE(d->IsSeekable());
    EXPECT_FALSE(d->IsRealTimeStream());

    const Int64 size = d->GetSize();
    EXPECT_EQ(d->GetAvailableData(), size);
    if (c.endTrimmed && Int64(want.size()) > size) want.resize(std::size_t(size));
    // ffprobe's stream duration; for lossy streams it may count the encoder's delay or padding.
    // It has none for Musepack SV8, whose length the whole decode below checks.
    const double seconds = double(size) / double(frameBytes) / rate;
    const double probed =
        std::stod(probe["duration"].empty() || probe["duration"] == "N/A" ? "0" : probe["duration"]);
    if (probed > 0) EXPECT_NEAR(seconds, probed, c.lossless ? 0.5 / rate : 0.06);

    const std::string all = ReadAll(d);
    EXPECT_EQ(Int64(all.size()), size);
    ASSERT_EQ(all.size(), want.size());
    if (c.lossless)
        EXPECT_TRUE(all == want);
    else
        EXPECT_LT(MaxFloatDiff(all, want), 1e-4f);
    EXPECT_EQ(d->GetAvailableData(), 0);

    for (Int64 frame : {Int64(rate / 2 + 333), Int64(100), Int64(rate + 11)}) {
        SCOPED_TRACE(frame);
        if (frame < rate / 2 && !c.exactSeekNearStart) continue;
        ASSERT_TRUE(d->SetPosition(frame * Int64(frameBytes)));
        EXPECT_EQ(d->GetPosition(), frame * Int64(frameBytes));
        const std::string got = ReadSome(d, 4096);
        const std::string slice = all.substr(std::size_t(frame) * frameBytes, 4096);
        if (c.lossless)
            EXPECT_TRUE(got == slice);
        else
            EXPECT_LT(MaxFloatDiff(got, slice), 1e-4f);
    }

    // Through the read-ahead cache the same bytes come out.
    Opened cached;
    OpenFile(file, cached, 1);
    ASSERT_EQ(cached.result, S_OK);
    EXPECT_TRUE(ReadAll(cached.decoder.Get()) == all);
}

INSTANTIATE_TEST_SUITE_P(All, DecoderFormats, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });
