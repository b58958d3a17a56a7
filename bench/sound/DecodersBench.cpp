// Decoding 10-minute FLAC and MP3 files through the decoder manager (file stream, read-ahead
// cache of the given megabytes, the built-in decoder), against the decoding library reading the
// same file alone, both in the data stream's pieces of 4096 stereo float frames, and beside
// `ffmpeg -threads 1` decoding the file. Counters: "vs_library" our time / the library's alone
// (1 is no overhead); "vs_ffmpeg_cpu" our CPU time / ffmpeg's, its start-up (a run that decodes
// nothing) taken off, with "ours_cpu_s" and "ffmpeg_cpu_s".

#include "bench/common/ToolCpu.h"
#include "bench/sound/DecoderBenchSupport.h"
#include "platform/bass/bass.h"
#include "platform/rtl/UnicodeConv.h"
#include "shared/sound/BASSAPI.h"
#include "shared/sound/JEB.Decoders.BASS.h"
#include "shared/sound/JEB.Decoders.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kPiece = 4096 * 8;

double LibraryAlone(const std::filesystem::path& file, std::vector<char>& buffer) {
    const auto t0 = std::chrono::steady_clock::now();
    const DWORD flags = BassStreamFlags(32, Int64(std::filesystem::file_size(file)), true);
    const HSTREAM h = BASS_StreamCreateFile(0, file.c_str(), 0, 0, flags & ~BASS_UNICODE);
    if (!h) return -1;
    while (BASS_ChannelGetData(h, buffer.data(), kPiece) != DWORD(-1)) {
    }
    BASS_StreamFree(h);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Decode(benchmark::State& state, const char* ext, const char* codec) {
    const auto file = benchsound::TenMinutes(ext, codec);
    if (file.empty() || !benchsound::StartDecoders()) {
        state.SkipWithError("no fixture or no decoding library");
        return;
    }
    const benchsound::FileManagerScope fileManager;
    std::vector<char> buffer(kPiece);
    double ours = 0, alone = 0, oursCpu = 0;
    Int64 bytes = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = zolvbench::ProcessCpuSeconds();
        TJEBErrorLog log;
        TJEBSourceParams params(&log);
        params.FileCacheSize = Integer(state.range(0));
        params.SetFileName(rtl::Utf8ToUtf16(file.string()));
        ComPtr<IZOLVAudioDecoder> decoder;
        if (FAILED(SoundOutDecoderManager()->CreateDecoder(params, decoder))) {
            state.SkipWithError("the decoder manager refused the file");
            return;
        }
        for (Integer n; (n = decoder->Read(buffer.data(), kPiece)) > 0;)
            bytes += n;
        decoder = nullptr;
        oursCpu += zolvbench::ProcessCpuSeconds() - c0;
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        alone += LibraryAlone(file, buffer);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
    if (alone > 0) state.counters["vs_library"] = ours / alone;
    const double ffmpegCpu = zolvbench::ToolWorkCpuSeconds(
        {"ffmpeg", "-v", "quiet", "-threads", "1", "-i", file.string(), "-f", "null", "-"},
        {"ffmpeg", "-v", "quiet", "-threads", "1", "-i", file.string(), "-t", "0", "-f", "null", "-"});
    if (ffmpegCpu > 0) {
        state.counters["vs_ffmpeg_cpu"] = oursCpu / double(state.iterations()) / ffmpegCpu;
        state.counters["ffmpeg_cpu_s"] = ffmpegCpu;
        state.counters["ours_cpu_s"] = oursCpu / double(state.iterations());
    }
}

void BM_DecodersFlac10Min(benchmark::State& state) {
    Decode(state, "flac", "flac");
}
void BM_DecodersMp310Min(benchmark::State& state) {
    Decode(state, "mp3", "libmp3lame");
}

// Cache settings: none, 10 MB ahead, and the whole file.
BENCHMARK(BM_DecodersFlac10Min)->Arg(0)->Arg(10)->Arg(250)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodersMp310Min)->Arg(0)->Arg(10)->Arg(250)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
