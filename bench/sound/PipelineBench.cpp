// The whole playback chain over a 10-minute FLAC file: decoder, data stream, crossfading stream
// (with a 5 s cross-fade into a second play of the file at its middle), speed control (idle),
// the DSP stage with the 18-band equalizer on, and the mixer converting to 16-bit stereo, pulled
// in 10 ms device pieces as fast as it goes. Counters: "cpu_ms_per_s" the process's CPU time
// (device and prebuffer threads together) per second of audio, "x_realtime" audio seconds per
// second of wall time.

#include "bench/sound/DecoderBenchSupport.h"
#include "platform/rtl/UnicodeConv.h"
#include "shared/sound/JEB.Decoders.h"
#include "shared/sound/JEB.Filters.Equalizer.h"
#include "shared/sound/JEB.Mixer.h"
#include "shared/sound/JEB.Player.Stream.h"
#include "shared/sound/JEB.Player.h"
#include "shared/sound/JEB.SpeedControl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr Integer kRate = 44100;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool Load(TJEBStream& stream, const std::filesystem::path& file, bool userAction) {
    TJEBErrorLog log;
    TJEBStreamSourceParams params(&log);
    params.SetFileName(rtl::Utf8ToUtf16(file.string()));
    if (FAILED(SoundOutDecoderManager()->CreateDecoder(params, params.Decoder))) return false;
    params.IsUserAction = userAction;
    stream.AddStream(params, false);
    return true;
}

void BM_PipelineFlac10Min(benchmark::State& state) {
    const auto file = benchsound::TenMinutes("flac", "flac");
    if (file.empty() || !benchsound::StartDecoders()) {
        state.SkipWithError("no fixture or no decoding library");
        return;
    }
    const benchsound::FileManagerScope fileManager;
    double cpu = 0, wall = 0, audio = 0;
    for (auto _ : state) {
        TJEBStream stream(nullptr);
        TJEBSpeedControlFilter speed;
        TJEBDSPManager dsp;
        TJEBMixer mixer;
        speed.SetSource(&stream);
        dsp.SetSource(&speed);
        mixer.SetSource(&dsp);
        mixer.SetFormat(TJEBStreamFormat::Create(sf16, 2, kRate));
        const double gains[18] = {6, 5, 4, 3, 1, 0, -1, -2, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6};
        dsp.Equalizer()->SetEQBandsArr(gains);
        dsp.Equalizer()->SetActive(true);
        TJEBStreamOptions options;
        options.Fading(sarManual).SetCrossMixingTime(5000);
        stream.SetOptions(options);

        const auto w0 = std::chrono::steady_clock::now();
        const double c0 = CpuSeconds();
        if (!Load(stream, file, false)) {
            state.SkipWithError("the decoder manager refused the file");
            return;
        }
        std::vector<char> piece(std::size_t(kRate / 100) * 4);
        Int64 frames = 0;
        bool second = false;
        for (Integer idle = 0; idle < 100;) {
            if (!second && frames >= Int64(300) * kRate) second = Load(stream, file, true);
            const Integer n = mixer.GetData(piece.data(), Integer(piece.size()));
            frames += n / 4;
            benchmark::DoNotOptimize(piece.data());
            if (n > 0)
                idle = 0;
            else if (stream.GetIsEmpty())
                break;
            else
                ++idle;
        }
        cpu += CpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        audio += double(frames) / kRate;
    }
    state.counters["cpu_ms_per_s"] = 1000 * cpu / audio;
    state.counters["x_realtime"] = audio / wall;
    state.counters["audio_s"] = audio / double(state.iterations());
}
BENCHMARK(BM_PipelineFlac10Min)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
