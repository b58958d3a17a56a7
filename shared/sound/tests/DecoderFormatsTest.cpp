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

// Bits that a case combines with |; 0 means a lossy format with no special treatment.
enum Trait : unsigned {
    kLossless = 1,
    // The reference is cut to the decoder's size before the two are compared.
    kEndTrimmed = 2,         // ffmpeg's decode keeps the encoder's padding at the end
    kRoughSeekNearStart = 4, // the library's Speex decoder does not yet seek exactly into its first frames
    // The thread sanitizer pass runs only the cases with this bit; the rest are skipped there.
    kAlsoUnderThreadSanitizer = 8,
};

using Maker = std::function<Path(const Path& dir, const Path& wav)>;

// The table in Cases fills this by position, so a change in the order of the fields has to be made
// there too.
struct FormatCase {
    const char* name;
    std::vector<std::string> tools; // needed on PATH besides ffmpeg
    // Produces the file to test from the source WAV and returns its path.
    Maker make;
    const char16_t* formatType; // the library's name of the channel type
    const char* codec;          // ffprobe's codec_name
    unsigned traits;
};

// Lets GoogleTest show the case by name in its messages instead of as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

// ffmpeg with the options given, into dir/name.
Maker Ffmpeg(const char* name, std::vector<std::string> options) {
    // Captures by value because the maker runs long after this function has returned. For name
    // that copies only the pointer, so it has to be a string literal or something else that lasts.
    return [=](const Path& dir, const Path& wav) {
        std::vector<std::string> argv = {"ffmpeg", "-v", "quiet", "-y", "-i", wav.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back((dir / name).string());
        RunOk(argv);
        return dir / name;
    };
}

// An encoder's command line; "IN" and "OUT" stand for the two files.
Maker Encoder(const char* name, std::vector<std::string> argv) {
    return [=](const Path& dir, const Path& wav) {
        // Works on a copy, so the stored command keeps its placeholders and the maker can be
        // called again.
        std::vector<std::string> args = argv;
        // Only a whole argument is replaced; a placeholder inside a longer one, as in "--out=OUT",
        // would stay as it is.
        for (auto& a : args)
            a = a == "IN" ? wav.string() : a == "OUT" ? (dir / name).string() : a;
        RunOk(args);
        return dir / name;
    };
}

// The TAK file is written directly by the test's own writer and the WAV is ignored. It has the
// WAV's 53000 frames, so the seek positions below fit it as well.
Path Tak(const Path& dir, const Path&) {
    taktest::TakSpec spec;
    spec.frames = 53000;
    zt::WriteFileBytes(dir / "a.tak", taktest::MakeTak(spec).bytes);
    return dir / "a.tak";
}

// The tools column names only what is needed besides ffmpeg, so files made by ffmpeg itself leave
// it empty. An empty channel type, as for dts and tak, is what the library is expected to return
// and is compared like the others.
std::vector<FormatCase> Cases() {
    // clang-format off
    return {
        {"wav", {}, Ffmpeg("a.wav", {"-c:a", "pcm_s16le"}), u"WAV", "pcm_s16le", kLossless | kAlsoUnderThreadSanitizer},
        {"wav-float", {}, Ffmpeg("f.wav", {"-c:a", "pcm_f32le"}), u"WAV (Float)", "pcm_f32le", kLossless},
        {"wav-24-mono", {}, Ffmpeg("m.wav", {"-ac", "1", "-ar", "22050", "-c:a", "pcm_s24le"}), u"WAV", "pcm_s24le", kLossless},
        {"aiff", {"sox"}, Encoder("a.aiff", {"sox", "IN", "OUT"}), u"AIF", "pcm_s16be", kLossless},
        {"mp2", {}, Ffmpeg("a.mp2", {"-c:a", "mp2"}), u"MP2", "mp2", 0},
        {"mp3", {"lame"}, Encoder("a.mp3", {"lame", "--quiet", "IN", "OUT"}), u"MP3", "mp3", kAlsoUnderThreadSanitizer},
        {"vorbis", {"oggenc"}, Encoder("a.ogg", {"oggenc", "-Q", "-o", "OUT", "IN"}), u"OGG", "vorbis", 0},
        {"opus", {"opusenc"}, Encoder("a.opus", {"opusenc", "--quiet", "IN", "OUT"}), u"OPUS", "opus", 0},
        {"flac", {"flac"}, Encoder("a.flac", {"flac", "-s", "-f", "-o", "OUT", "IN"}), u"FLAC", "flac", kLossless | kAlsoUnderThreadSanitizer},
        {"flac-ogg", {}, Ffmpeg("a.oga", {"-c:a", "flac"}), u"FLAC", "flac", kLossless},
        {"aac-adts", {}, Ffmpeg("a.aac", {"-c:a", "aac"}), u"AAC", "aac", 0},
        {"aac-m4a", {}, Ffmpeg("a.m4a", {"-c:a", "aac"}), u"MP4", "aac", kEndTrimmed | kAlsoUnderThreadSanitizer},
        {"alac", {}, Ffmpeg("l.m4a", {"-c:a", "alac"}), u"ALAC", "alac", kLossless},
        {"wma", {}, Ffmpeg("a.wma", {"-c:a", "wmav2"}), u"WMA", "wmav2", 0},
        {"wavpack", {"wavpack"}, Encoder("a.wv", {"wavpack", "-q", "-y", "IN", "-o", "OUT"}), u"WV", "wavpack", kLossless},
        {"tta", {}, Ffmpeg("a.tta", {"-c:a", "tta"}), u"TTA", "tta", kLossless},
        {"mpc", {"mpcenc"}, Encoder("a.mpc", {"mpcenc", "--silent", "--overwrite", "IN", "OUT"}), u"MPC", "musepack8", 0},
        {"ac3", {}, Ffmpeg("a.ac3", {"-c:a", "ac3"}), u"AC3", "ac3", 0},
        {"dts", {}, Ffmpeg("a.dts", {"-strict", "-2", "-c:a", "dca"}), u"", "dts", 0},
        {"speex", {}, Ffmpeg("a.spx", {"-ac", "1", "-c:a", "libspeex"}), u"SPX", "speex", kRoughSeekNearStart},
        {"tak", {}, &Tak, u"", "tak", kLossless},
    };
    // clang-format on
}

// The cast is not checked at run time, so it may be used only on decoders derived from
// TZOLVCustomBASSDecoder.
DWORD HandleOf(IZOLVAudioDecoder* decoder) {
    return static_cast<TZOLVCustomBASSDecoder*>(decoder)->Handle();
}

} // namespace

class DecoderFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DecoderFormats, DecodesLikeFfmpegWithItsStreamInformationAndExactSeeks) {
    const FormatCase& c = GetParam();
    if (kUnderThreadSanitizer && !(c.traits & kAlsoUnderThreadSanitizer))
        GTEST_SKIP() << "covered by the other pass";
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ZOLV_REQUIRE_TOOL("ffprobe");
    for (const auto& t : c.tools)
        ZOLV_REQUIRE_TOOL(t);
    EnsureDecoders();
    const Path dir = zt::MakeTempDir(c.name);
    const Path wav = dir / "src.wav";
    // 53000 frames are about 1.2 s. That leaves room for the furthest seek, just past one second,
    // and the 4096 bytes read there.
    zt::WriteFileBytes(wav, StereoWav16(44100, 53000));
    const Path file = c.make(dir, wav);
    auto probe = Probe(file);
    EXPECT_EQ(probe["codec_name"], c.codec);
    // Rate and channel count come from the encoded file and not from the source, because encoding
    // may change them: Opus runs at 48000 Hz, and some cases are mixed down to mono.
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
    // Nothing has been read yet, so all of the data is still available.
    EXPECT_EQ(d->GetAvailableData(), size);
    // Cuts only a reference that is too long; one that is too short still fails the size
    // comparison below.
    if ((c.traits & kEndTrimmed) && Int64(want.size()) > size) want.resize(std::size_t(size));
    // ffprobe's stream duration; for lossy streams it may count the encoder's delay or padding.
    // It has none for Musepack SV8, whose length the whole decode below checks.
    const double seconds = double(size) / double(frameBytes) / rate;
    // A missing duration becomes 0, which skips the check instead of making std::stod throw.
    const double probed =
        std::stod(probe["duration"].empty() || probe["duration"] == "N/A" ? "0" : probe["duration"]);
    if (probed > 0) {
        // Lossless formats must agree to half a frame, about 11 microseconds at 44100 Hz; the
        // others may be off by 60 ms.
        EXPECT_NEAR(seconds, probed, (c.traits & kLossless) ? 0.5 / rate : 0.06);
    }

    const std::string all = ReadAll(d);
    EXPECT_EQ(Int64(all.size()), size);
    // Stops the test on a mismatch, since the comparisons after it need two buffers of equal
    // length.
    ASSERT_EQ(all.size(), want.size());
    if ((c.traits & kLossless))
        EXPECT_TRUE(all == want);
    else
        EXPECT_LT(MaxFloatDiff(all, want), 1e-4f);
    EXPECT_EQ(d->GetAvailableData(), 0);

    // The order mixes directions: from the end back to the middle, back again to near the start,
    // then forward. At 44100 Hz these are frames 22383, 100 and 44111.
    for (Int64 frame : {Int64(rate / 2 + 333), Int64(100), Int64(rate + 11)}) {
        SCOPED_TRACE(frame);
        // Only frame 100 lies below half a second, so a format with rough seeking near the start
        // still has its other two positions checked.
        if (frame < rate / 2 && (c.traits & kRoughSeekNearStart)) continue;
        ASSERT_TRUE(d->SetPosition(frame * Int64(frameBytes)));
        EXPECT_EQ(d->GetPosition(), frame * Int64(frameBytes));
        const std::string got = ReadSome(d, 4096);
        // Compared with the decoder's own full pass, which was checked against ffmpeg above, so a
        // difference here points to the seek.
        const std::string slice = all.substr(std::size_t(frame) * frameBytes, 4096);
        if ((c.traits & kLossless))
            EXPECT_TRUE(got == slice);
        else
            EXPECT_LT(MaxFloatDiff(got, slice), 1e-4f);
    }

    // Through the read-ahead cache the same bytes come out.
    Opened cached;
    // The last argument turns the read-ahead cache on. The first decoder still has the same file
    // open at this point.
    OpenFile(file, cached, 1);
    ASSERT_EQ(cached.result, S_OK);
    EXPECT_TRUE(ReadAll(cached.decoder.Get()) == all);
}

INSTANTIATE_TEST_SUITE_P(All, DecoderFormats, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in names,
                             // so "wav-24-mono" becomes "wav_24_mono".
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });
