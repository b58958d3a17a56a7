// Opening MIDI files (below), and decoding a 10-minute FLAC and MP3 to float through the decoding library,
// against `ffmpeg -threads 1 -f null` on the same files. The files are made once per run in the temp folder.
// Counters: "vs_ffmpeg" our wall time / ffmpeg's (start-up included), "vs_ffmpeg_cpu" our CPU time / ffmpeg's
// CPU time with its start-up (a run that decodes nothing) taken off; below 1 is faster. On a loaded machine
// the CPU ratio is the one to read.

#include "bench/common/ToolCpu.h"
#include "platform/bass/bass.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::filesystem::path Dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / "zolv-bench-bass";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

std::filesystem::path Fixture(const char* ext, const char* codec) {
    const auto p = Dir() / (std::string("ten-minutes.") + ext);
    if (!std::filesystem::exists(p)) {
        const std::string cmd =
            "ffmpeg -v quiet -y -f lavfi -i "
            "'aevalsrc=0.6*sin(440*2*PI*t)+0.2*sin(3000*2*PI*t*t/600)|0.5*sin(660*2*PI*t):s=44100:d=600' "
            "-c:a " +
            std::string(codec) + " '" + p.string() + "'";
        if (std::system(cmd.c_str()) != 0) return {};
    }
    return p;
}

double FfmpegSeconds(const std::filesystem::path& p) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string cmd = "ffmpeg -v quiet -threads 1 -i '" + p.string() + "' -f null -";
    if (std::system(cmd.c_str()) != 0) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Decode(benchmark::State& state, const char* ext, const char* codec) {
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    static const bool addon = [] {
        const auto dist = std::filesystem::path(ZOLV_BENCH_DIST) / "Plugins" / "bass_flac" / "bass_flac.so";
        return BASS_PluginLoad(dist.c_str(), 0) != 0;
    }();
    (void)addon;
    const auto file = Fixture(ext, codec);
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the fixture");
        return;
    }
    const double ffmpeg = FfmpegSeconds(file);
    const double ffmpegCpu = zolvbench::ToolWorkCpuSeconds(
        {"ffmpeg", "-v", "quiet", "-threads", "1", "-i", file.string(), "-f", "null", "-"},
        {"ffmpeg", "-v", "quiet", "-threads", "1", "-i", file.string(), "-t", "0", "-f", "null", "-"});
    std::vector<char> buf(1 << 16);
    double ours = 0, oursCpu = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = zolvbench::ProcessCpuSeconds();
        HSTREAM h = BASS_StreamCreateFile(0, file.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        if (!h) {
            state.SkipWithError("the library refused the file");
            return;
        }
        for (;;) {
            const DWORD n = BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size()));
            if (n == static_cast<DWORD>(-1)) break;
            bytes += n;
        }
        BASS_StreamFree(h);
        oursCpu += zolvbench::ProcessCpuSeconds() - c0;
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    if (ffmpeg > 0) state.counters["vs_ffmpeg"] = ours / state.iterations() / ffmpeg;
    if (ffmpegCpu > 0) {
        state.counters["vs_ffmpeg_cpu"] = oursCpu / state.iterations() / ffmpegCpu;
        state.counters["ffmpeg_cpu_s"] = ffmpegCpu;
        state.counters["ours_cpu_s"] = oursCpu / state.iterations();
    }
}

void BM_DecodeFlac10Min(benchmark::State& state) {
    Decode(state, "flac", "flac");
}
void BM_DecodeMp310Min(benchmark::State& state) {
    Decode(state, "mp3", "libmp3lame");
}

// Opening MIDI files: the length comes from the events, so opening a ten-minute song (made by
// MIDIUtil) or a tiny file that claims 388 hours (refused) reads and checks the file only.
// The target is at most 50 ms an open.
void OpenMidi(benchmark::State& state, bool damaged) {
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    static const bool addon = [] {
        const auto dist = std::filesystem::path(ZOLV_BENCH_DIST) / "Plugins" / "bass_midi" / "bass_midi.so";
        return BASS_PluginLoad(dist.c_str(), 0) != 0;
    }();
    if (!addon) return state.SkipWithError("the MIDI add-on is not in the program folder");
    const auto file = Dir() / (damaged ? "388h.mid" : "ten-minutes.mid");
    if (!std::filesystem::exists(file)) {
        if (damaged) {
            static const unsigned char song[] = {'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    0,
                                                 0,    1,    0,    0x60, 'M',  'T',  'r',  'k',  0,    0,
                                                 0,    15,   0,    0x90, 0x3C, 0x64, 0xFF, 0xFF, 0xFF, 0x7F,
                                                 0x80, 0x3C, 0x40, 0,    0xFF, 0x2F, 0};
            FILE* f = std::fopen(file.c_str(), "wb");
            if (f) {
                std::fwrite(song, 1, sizeof song, f);
                std::fclose(f);
            }
        } else {
            const std::string cmd = "/usr/bin/python3 '" ZOLV_BENCH_DIR
                                    "/../platform/bass/tests/data/long_song.py' '" +
                                    file.string() + "'";
            if (std::system(cmd.c_str()) != 0)
                return state.SkipWithError("MIDIUtil could not write the song");
        }
    }
    for (auto _ : state) {
        HSTREAM h = BASS_StreamCreateFile(0, file.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        if (bool(h) == damaged)
            return state.SkipWithError("the add-on took a damaged song or refused a good one");
        if (h) BASS_StreamFree(h);
    }
}
void BM_OpenMidi10Min(benchmark::State& state) {
    OpenMidi(state, false);
}
void BM_OpenMidiDamaged388h(benchmark::State& state) {
    OpenMidi(state, true);
}

BENCHMARK(BM_DecodeFlac10Min)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeMp310Min)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenMidi10Min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMidiDamaged388h)->Unit(benchmark::kMillisecond);

} // namespace
