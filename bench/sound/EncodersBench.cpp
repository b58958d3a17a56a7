// Ten minutes of stereo encoded to FLAC and MP3 by our encoders against the flac and lame
// programs on the same input; each of ours reports its time as a ratio of the program's
// ("vs_tool" by wall time, "vs_tool_cpu" by CPU time, the one to read on a loaded machine;
// below 1 is faster).
#include "bench/common/ToolCpu.h"
#include "bench/sound/DecoderBenchSupport.h"
#include "platform/rtl/UnicodeConv.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/sound/JEB.Encoders.FLAC.h"
#include "shared/sound/JEB.Encoders.MP3.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// The input both benchmarks share: the programs read the WAV file, while our encoders take the
// same samples from memory as pcm. An empty pcm means the fixture could not be made or held no
// samples, and Encode then skips.
struct TSource {
    fs::path wav;
    std::string pcm;
};

// Built on the first call and kept for the life of the process, so about 106 MB of samples (600 s
// x 44100 frames x 4 bytes) is read once, outside the timed loop.
const TSource& Source() {
    static const TSource source = [] {
        TSource s;
        s.wav = benchsound::TenMinutes("wav", "pcm_s16le");
        if (s.wav.empty()) return s;
        std::ifstream in(s.wav, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto at = bytes.find("data");
        // Steps over the chunk's four-letter name and its four-byte size: a name found at 36 puts
        // the first sample at 44. The length test keeps substr from throwing on a file cut short
        // there.
        if (at != std::string::npos && at + 8 <= bytes.size()) s.pcm = bytes.substr(at + 8);
        return s;
    }();
    return source;
}

// Only builds the path; the folder itself is created by TenMinutes when Source() asks for the WAV.
fs::path Out(const char* name) {
    return fs::temp_directory_path() / "zolv-bench-decoders" / name;
}

// Wall time of one run through the shell, process start included. A failed run gives 0, which
// Encode takes as a sign to leave out the ratio.
double ToolSeconds(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Encode(benchmark::State& state, TJEBCustomEncoder* encoder, const char* outName, const std::string& tool,
            const std::vector<std::string>& toolArgs) {
    const TSource& s = Source();
    if (!encoder || s.pcm.empty()) {
        state.SkipWithError("encoder or source missing");
        return;
    }
    // The tool runs twice before the loop, once for each clock, so tool and toolArgs must describe
    // the same job.
    const double toolSeconds = ToolSeconds(tool);
    const double toolCpu = zolvbench::ToolCpuSeconds(toolArgs);
    const auto format = TJEBStreamFormat::Create(sf16, 2, 44100);
    double ours = 0, oursCpu = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double c0 = zolvbench::ProcessCpuSeconds();
        TJEBEncodingController controller(rtl::Utf8ToUtf16(Out(outName).string()), encoder);
        Cardinal block = 0;
        controller.Initialize(nullptr, format, block);
        // Rounds down to whole frames of 4 bytes (two 16-bit channels), so no write splits a
        // frame: 4098 would become 4096.
        block -= block % 4;
        for (std::size_t at = 0; at < s.pcm.size(); at += block)
            controller.WriteData(s.pcm.data() + at, Integer(std::min<std::size_t>(block, s.pcm.size() - at)));
        // Inside the timed part, so whatever work is left for the end of the stream counts as
        // ours.
        controller.Finish();
        oursCpu += zolvbench::ProcessCpuSeconds() - c0;
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Our sum is averaged over the iterations first, because the tool was timed once: 6 s over 2
    // iterations against 4 s gives 0.75.
    if (toolSeconds > 0) state.counters["vs_tool"] = ours / double(state.iterations()) / toolSeconds;
    state.counters["tool_s"] = toolSeconds;
    if (toolCpu > 0) {
        state.counters["vs_tool_cpu"] = oursCpu / double(state.iterations()) / toolCpu;
        state.counters["tool_cpu_s"] = toolCpu;
        state.counters["ours_cpu_s"] = oursCpu / double(state.iterations());
    }
}

void BM_EncodersFlac10Min(benchmark::State& state) {
    FLACEncoderRegister();
    // Our encoder verifies what it encodes (decodes it again as it goes), so the tool does too.
    const std::string tool =
        "flac -s -f -5 -V -o '" + Out("tool.flac").string() + "' '" + Source().wav.string() + "'";
    // The same options as in the shell command, without its quotes. -f matters here, as the second
    // run finds tool.flac already written.
    Encode(state, EncoderManager()->FindByName(u"FLAC"), "ours.flac", tool,
           {"flac", "-s", "-f", "-5", "-V", "-o", Out("tool.flac").string(), Source().wav.string()});
}

void BM_EncodersMp310Min(benchmark::State& state) {
    ConfigSetProgramPath(rtl::Utf8ToUtf16(ZOLV_BENCH_DIST));
    MP3EncoderRegister();
    auto* mp3 = EncoderManager()->FindByName(u"MP3");
    // Matches lame's -b 192 -m j, so both sides do comparable work. The settings belong to the
    // registered encoder and must be in place before Encode starts; a null encoder is passed on
    // and skipped there.
    if (mp3) {
        auto* s = static_cast<TJEBMP3EncoderSettings*>(mp3->GetSettings());
        s->BitrateMode = lbmCBR;
        s->Bitrate = 192;
        s->ChannelsMode = lcmJointStereo;
    }
    const std::string tool =
        "lame --silent -b 192 -m j '" + Source().wav.string() + "' '" + Out("tool.mp3").string() + "'";
    Encode(state, mp3, "ours.mp3", tool,
           {"lame", "--silent", "-b", "192", "-m", "j", Source().wav.string(), Out("tool.mp3").string()});
}

} // namespace

BENCHMARK(BM_EncodersFlac10Min)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_EncodersMp310Min)->Unit(benchmark::kMillisecond)->Iterations(1);
