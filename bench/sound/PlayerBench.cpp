// Playing 60 s of a 10-minute FLAC to the null device through the whole player: loader,
// crossfading stream with its prebuffer thread, speed control, DSP stage, mixer and the device
// thread, in real time (the null device pulls 50 ms every 50 ms); once bare, once with the
// 18-band equalizer on and the file's ReplayGain tags applied. Counters: "cpu_ms_per_s" the
// process's CPU time per second of audio, "core_percent" the share of one core that playback
// takes, beside "ffmpeg_core_percent" (ffmpeg -threads 1 decoding the same 60 s, its start-up
// taken off), "vs_ffmpeg", the ratio of the two CPU times, and "wake_pattern_core_percent":
// what a thread costs that only keeps the device thread's fixed turns (a 5 ms sleep, at the
// device thread's priority), run beside the playing (its CPU time is not counted in the
// player's), a floor no playing chain gets under on this machine at that moment, and
// "above_wake_pattern_core_percent", playing less that floor: the rest of the chain, decoding
// and the main thread's position polls. On a shared machine the floor moves with the load
// (0.4-1.0 % here), and the figures with it.

#include "bench/common/ToolCpu.h"
#include "bench/sound/DecoderBenchSupport.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Sync.h"
#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"
#include "shared/sound/JEB.Devices.NULL.h"
#include "shared/sound/JEB.Filters.Equalizer.h"
#include "shared/sound/JEB.Player.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

// A thread that only keeps the device thread's turns, beside the playing: its CPU time and
// the wall time it ran.
class TWakePattern {
public:
    TWakePattern() : start_(std::chrono::steady_clock::now()), thread_([this] { Run(); }) {}
    ~TWakePattern() { Stop(); }
    TWakePattern(const TWakePattern&) = delete;
    TWakePattern& operator=(const TWakePattern&) = delete;
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double CpuSeconds() const { return cpu_; }
    double CorePercent() const { return wall_ > 0 ? cpu_ * 100 / wall_ : 0; }

private:
    void Run() {
        // Scheduled as the device thread is (real-time where the system allows it): a wake-up
        // of a real-time thread costs otherwise on a virtual machine, and the floor would not
        // be the device thread's.
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        const double cpu0 = zolvbench::ThreadCpuSeconds();
        while (!stop_)
            Sleep(5);
        cpu_ = zolvbench::ThreadCpuSeconds() - cpu0;
        wall_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    std::atomic<bool> stop_{false};
    double cpu_ = 0, wall_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::thread thread_;
};

void Pump() {
    CheckSynchronize();
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
}

// The 10-minute FLAC with a ReplayGain track gain in its tags, made from the plain one.
std::filesystem::path TenMinutesWithReplayGain() {
    const auto plain = benchsound::TenMinutes("flac", "flac");
    if (plain.empty()) return {};
    const auto p = plain.parent_path() / "ten-minutes-replaygain.flac";
    if (!std::filesystem::exists(p)) {
        const std::string cmd = "ffmpeg -v quiet -y -i '" + plain.string() +
                                "' -c copy -metadata REPLAYGAIN_TRACK_GAIN='-4.50 dB' "
                                "-metadata REPLAYGAIN_TRACK_PEAK=0.800000 '" +
                                p.string() + "'";
        if (std::system(cmd.c_str()) != 0) return {};
    }
    return p;
}

// Plays the first 60 s of the file in real time, the player set up by `configure`, and sets
// the counters: ours per second of audio beside ffmpeg's bare decode of the same 60 s.
void PlayFlacToNullDevice(benchmark::State& state, const std::filesystem::path& file,
                          const std::function<void(TJEBPlayer&)>& configure) {
    if (file.empty() || !benchsound::StartDecoders()) {
        state.SkipWithError("no fixture or no decoding library");
        return;
    }
    const benchsound::FileManagerScope fileManager;
    double cpu = 0, audio = 0, wakePercent = 0;
    for (auto _ : state) {
        TJEBPlayer player;
        TJEBDeviceParams params;
        params.DeviceName = TJEBNullDevice::DeviceName;
        player.SetDeviceParams(params);
        if (configure) configure(player);
        player.OpenFile(rtl::Utf8ToUtf16(file.string()), true, opsPlay, 0, nullptr, false);
        TWakePattern wakePattern;
        const double cpu0 = zolvbench::ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        while (player.GetPosition() < 60 &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(90)) {
            // Polled as a position display would be: the benchmark's own turns are not the player's.
            Pump();
            Sleep(100);
        }
        wakePattern.Stop();
        cpu += zolvbench::ProcessCpuSeconds() - cpu0 - wakePattern.CpuSeconds();
        wakePercent = wakePattern.CorePercent();
        audio += player.GetPosition();
        player.Stop();
    }
    state.counters["cpu_ms_per_s"] = audio > 0 ? cpu * 1000 / audio : 0;
    state.counters["core_percent"] = audio > 0 ? cpu * 100 / audio : 0;
    const double ffmpeg = zolvbench::ToolWorkCpuSeconds(
        {"ffmpeg", "-v", "quiet", "-threads", "1", "-i", file.string(), "-t", "60", "-f", "null", "-"},
        {"ffmpeg", "-v", "quiet", "-threads", "1", "-i", file.string(), "-t", "0", "-f", "null", "-"});
    state.counters["wake_pattern_core_percent"] = wakePercent;
    // What playing costs beyond the device thread's fixed turns.
    if (audio > 0) state.counters["above_wake_pattern_core_percent"] = cpu * 100 / audio - wakePercent;
    if (ffmpeg > 0 && audio > 0) {
        state.counters["ffmpeg_core_percent"] = ffmpeg * 100 / 60;
        state.counters["vs_ffmpeg"] = (cpu / audio) / (ffmpeg / 60);
    }
}

void BM_PlayerFlac60sToNullDevice(benchmark::State& state) {
    PlayFlacToNullDevice(state, benchsound::TenMinutes("flac", "flac"), nullptr);
}
BENCHMARK(BM_PlayerFlac60sToNullDevice)->Iterations(1)->Unit(benchmark::kSecond);

// The same with the 18-band equalizer shaping every band and the tags' ReplayGain applied.
void BM_PlayerFlac60sEqualizerReplayGainToNullDevice(benchmark::State& state) {
    PlayFlacToNullDevice(state, TenMinutesWithReplayGain(), [](TJEBPlayer& player) {
        TJEBCustomEqualizer* eq = player.DSPManager().Equalizer();
        double bands[TJEBCustomEqualizer::BandCount];
        for (Integer i = 0; i < TJEBCustomEqualizer::BandCount; ++i)
            bands[i] = (i % 3 - 1) * 4.5;
        eq->SetEQBandsArr(bands);
        eq->SetActive(true);
        TJEBReplayGainOptions& rg = player.Settings().ReplayGain();
        rg.BeginUpdate();
        rg.SetActive(true);
        rg.SetSettings(TJEBAnalysisReplayGainSettings{rgmPredefined});
        rg.EndUpdate();
    });
}
BENCHMARK(BM_PlayerFlac60sEqualizerReplayGainToNullDevice)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
