/*
 * Starts the file manager, the sound library and the built-in decoders once per process, and gives
 * the tests ways to open, read and compare audio. A test calls EnsureDecoders first; OpenFile then
 * goes through the process-wide manager and leaves decoder, result and log together in an Opened.
 * ReadAll or ReadSome turns that decoder into bytes, which MaxFloatDiff can compare with
 * FfmpegDecode's output of the same file. Input comes from StereoWav16 or from external tools,
 * whose failed runs are reported as test failures.
 */
#include "shared/sound/tests/DecoderTestSupport.h"

#include "platform/rtl/UnicodeConv.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/sound/BASSAPI.h"
#include "shared/sound/JEB.Decoders.BASS.h"
#include "zolv/apiWrappers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace soundtest {

namespace {
// The file manager goes when the tests are done, before the process's statics (its timers
// live in the message window).
struct TFileManagerEnvironment : ::testing::Environment {
    void TearDown() override { TZOLVFileManager::FreeInstance(); }
};
} // namespace

void EnsureFileManager() {
    // The static's initialiser runs once, so the teardown is registered a single time however many
    // tests call this. The test framework takes ownership of the environment and deletes it.
    static const bool once = (::testing::AddGlobalTestEnvironment(new TFileManagerEnvironment), true);
    (void)once;
    TZOLVFileManager::CreateInstance(Core());
}

void EnsureDecoders() {
    static bool done = false;
    if (done) return;
    // Set before the work begins, so a start that fails is reported once and not tried again by
    // each later test. An ASSERT below leaves only this function; the calling test goes on.
    done = true;
    EnsureFileManager();
    // The core's start binds the API helpers (the file formats' texts are made through them).
    TZOLVAPIWrappers::Initialize(Core());
    ASSERT_TRUE(BASS_CheckInitialize());
    // Each add-on lies in a folder of its own name, for example Plugins/bass_flac/bass_flac.so.
    for (const char* name : {"bass_flac", "bass_aac", "bass_opus", "bass_codecs", "bass_wma", "bass_midi"}) {
        const auto path =
            std::filesystem::path(ZOLV_DIST_DIR) / "Plugins" / name / (std::string(name) + ".so");
        // Other tests of the process (the radio ones) may have loaded one already.
        const bool loaded =
            BASS_PluginLoad(path.c_str(), 0) != 0 || BASS_ErrorGetCode() == BASS_ERROR_ALREADY;
        ASSERT_TRUE(loaded) << name << " " << BASS_ErrorGetCode();
    }
    // Registered here, before a test adds anything of its own. Later extensions are asked first,
    // so a test's extension gets the stream ahead of the built-in ones.
    TJEBBASSLibrary::Instance().Register();
}

// The parameters write into the log inside out, so messages remain readable after this function
// returns and the parameters are gone.
void OpenFile(const std::filesystem::path& file, Opened& out, Integer cacheMegabytes) {
    TJEBSourceParams params(&out.log);
    params.FileCacheSize = cacheMegabytes;
    params.SetFileName(rtl::Utf8ToUtf16(file.string()));
    out.result = SoundOutDecoderManager()->CreateDecoder(params, out.decoder);
}

// Read may return less than was asked for, so the loop continues until count bytes have arrived.
// At the end or on an error the result is simply shorter, and callers should check its size.
std::string ReadSome(IZOLVAudioDecoder* decoder, Integer count) {
    std::string s(std::size_t(count), '\0');
    Integer at = 0;
    while (at < count) {
        const Integer n = decoder->Read(s.data() + at, count - at);
        if (n <= 0) break;
        at += n;
    }
    s.resize(std::size_t(at));
    return s;
}

// Zero and negative answers both end the loop, so a read error looks like an early end of the
// data.
std::string ReadAll(IZOLVAudioDecoder* decoder) {
    std::string out;
    char buffer[10000];
    for (;;) {
        const Integer n = decoder->Read(buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, std::size_t(n));
    }
    return out;
}

std::string FfmpegDecode(const std::filesystem::path& file, const char* format) {
    std::string out;
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. After a
    // failed run the caller still gets whatever output arrived.
    EXPECT_EQ(zolv::testing::RunTool(
                  {"ffmpeg", "-v", "quiet", "-i", file.string(), "-map", "0:a:0", "-f", format, "-"}, &out),
              0);
    return out;
}

std::map<std::string, std::string> Probe(const std::filesystem::path& file) {
    std::string text;
    EXPECT_EQ(
        zolv::testing::RunTool({"ffprobe", "-v", "quiet", "-select_streams", "a:0", "-show_entries",
                                "stream=codec_name,sample_rate,channels,bits_per_raw_sample,bits_per_sample,"
                                "duration_ts,time_base,duration:format=duration",
                                "-of", "flat", file.string()},
                               &text),
        0);
    // streams.stream.0.codec_name="flac", format.duration="1.2": the stream's entries by their
    // own names; the stream's duration falls back to the container's.
    std::map<std::string, std::string> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The split is at the first equals sign, so a value may contain others.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The prefix is 17 characters long, so streams.stream.0.codec_name is stored as
        // codec_name. Keys of any other kind are dropped, except the container's duration.
        if (key.rfind("streams.stream.0.", 0) == 0)
            entries[key.substr(17)] = value;
        else if (key == "format.duration")
            entries["format_duration"] = value;
    }
    // Indexing inserts an empty entry when ffprobe gave none, so the result has a duration key in
    // every case, possibly with an empty value.
    if (entries["duration"].empty() || entries["duration"] == "N/A")
        entries["duration"] = entries["format_duration"];
    return entries;
}

std::string StereoWav16(int rate, int frames) {
    std::string out;
    // The bytes are appended in the host's order, which matches the WAV layout on a little-endian
    // machine.
    auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    // Two channels of two bytes make 4 bytes a frame, so 4410 frames give 17640 bytes of data.
    const std::uint32_t data = std::uint32_t(frames) * 4;
    out += "RIFF";
    // 36 counts what follows this field before the samples: 4 bytes of WAVE, 24 of the format
    // chunk and 8 of the data chunk's header.
    u32(36 + data);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate) * 4);
    u16(4);
    u16(16);
    out += "data";
    u32(data);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // The peaks are 26000 on the left and at most 16000 + 9000 = 25000 on the right, both
        // inside the 16-bit range. The step through int16 keeps the bit pattern of negative
        // samples.
        u16(std::uint16_t(std::int16_t(std::lround(26000 * std::sin(2 * M_PI * 440 * t)))));
        // The sweep's phase grows with the square of time, so its frequency is 100 + 4000t Hz: 100
        // Hz at the start and 2100 Hz after half a second.
        u16(std::uint16_t(std::int16_t(std::lround(16000 * std::sin(2 * M_PI * 663 * t) +
                                                   9000 * std::sin(2 * M_PI * (100 + 2000 * t) * t)))));
    }
    return out;
}

void RunOk(const std::vector<std::string>& argv) {
    ASSERT_EQ(zolv::testing::RunTool(argv), 0) << argv[0];
}

float MaxFloatDiff(const std::string& a, const std::string& b) {
    float m = 0;
    // Only the length common to both is compared, and a tail shorter than one float is left out.
    // Callers that care about length must compare the sizes themselves.
    for (std::size_t i = 0; i + 4 <= std::min(a.size(), b.size()); i += 4) {
        float x, y;
        std::memcpy(&x, a.data() + i, 4);
        std::memcpy(&y, b.data() + i, 4);
        m = std::max(m, std::fabs(x - y));
    }
    return m;
}

} // namespace soundtest
