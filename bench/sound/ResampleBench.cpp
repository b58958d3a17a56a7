// Ten minutes of 16-bit stereo at 44.1 kHz resampled to 48 kHz: through the data adapter (libsoxr)
// and through `sox ... rate` on the same input file. Counter "sox_ratio" is sox's wall time over
// ours (above 1: we are faster); "x_realtime" is how many times faster than playback we are.

#include "shared/sound/JEB.DataAdapter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr Integer kRate = 44100;
constexpr Integer kSeconds = 600;

// Interleaved left and right samples, computed once. The left channel peaks at no more than 12000
// + 3000 = 15000, well inside the 16-bit range, so the casts cannot overflow.
const std::vector<SmallInt>& Input() {
    static const std::vector<SmallInt> data = [] {
        std::vector<SmallInt> v(std::size_t(kRate) * kSeconds * 2);
        for (std::size_t i = 0; i < v.size() / 2; ++i) {
            const double t = double(i) / kRate;
            v[2 * i] = SmallInt(12000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 7000 * t));
            v[2 * i + 1] = SmallInt(12000 * std::sin(2 * M_PI * 660 * t));
        }
        return v;
    }();
    return data;
}

// The input as a raw file for sox, written once.
const std::string& InputFile() {
    // The process id in the name keeps benchmark runs going on at the same time from sharing a
    // file. The samples are written without a header, which is why RunSox has to spell out rate,
    // encoding, width and channels.
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/zolv-bench-resample-" +
                        std::to_string(getpid()) + ".raw";
        FILE* f = std::fopen(p.c_str(), "wb");
        const auto& v = Input();
        std::fwrite(v.data(), 2, v.size(), f);
        std::fclose(f);
        std::atexit([] { std::remove(InputFile().c_str()); });
        return p;
    }();
    return path;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Feeds the input in pieces of 1102 frames, about 25 ms, and drains the adapter in blocks of up to
// 4096 frames. The return value counts output frames, to be compared with the ideal 26,460,000 x
// 48000 / 44100 = 28,800,000.
Int64 ResampleOurs(TJEBResamplingQuality quality) {
    const auto& in = Input();
    TJEBDataAdapter a(TJEBStreamFormat::Create(sf16, 2, kRate), 1102,
                      TJEBStreamFormat::Create(sf32Float, 2, 48000));
    a.SetResamplingQuality(quality);
    TJEBSamples out(2, 4096);
    const Integer frames = Integer(in.size() / 2);
    Integer fed = 0;
    Int64 produced = 0;
    for (;;) {
        // Refills only once the adapter has used up the previous piece, since the copy starts at
        // the beginning of its buffer and would overwrite unread data.
        if (fed < frames && a.Buffer().Used() == 0) {
            const Integer n = std::min(1102, frames - fed);
            std::memcpy(a.Buffer().Data(), in.data() + std::size_t(fed) * 2, std::size_t(n) * 4);
            // The buffer counts bytes: a full piece is 1102 x 4 = 4408, and the last one, 980
            // frames, is 3920.
            a.Buffer().SetUsed(n * 4);
            fed += n;
            // Set along with the last piece, so the adapter knows that no more input follows and
            // can give out what the resampler still holds.
            a.SetInputEnded(fed == frames);
        }
        out.Flush(false);
        a.GetData(out);
        produced += out.Count();
        // All three conditions are needed: a completely filled block may mean that more output is
        // waiting, so the loop goes on until one comes back with room left.
        if (fed == frames && !a.GetHasData() && out.GetUnused() > 0) break;
    }
    return produced;
}

// sox reading the same 16-bit input and writing floats to /dev/null.
bool RunSox(const char* rateOption) {
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("sox", "sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2",
               InputFile().c_str(), "-t", "f32", "-r", "48000", "/dev/null", "rate", rateOption,
               static_cast<char*>(nullptr));
        // Reached only if sox could not be started. _exit skips the exit handlers inherited from
        // the parent, one of which removes the input file the parent still needs.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // True only for a normal exit with code 0; a sox that is missing (127) or killed by a signal
    // counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Compare(benchmark::State& state, TJEBResamplingQuality quality, const char* soxOption) {
    // Creates the samples and the file up front; otherwise the first iteration would pay for them
    // in our time.
    InputFile();
    double ours = 0, sox = 0;
    Int64 frames = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        frames = ResampleOurs(quality);
        const auto t1 = std::chrono::steady_clock::now();
        if (!RunSox(soxOption)) {
            state.SkipWithError("sox failed");
            return;
        }
        const auto t2 = std::chrono::steady_clock::now();
        ours += Seconds(t0, t1);
        sox += Seconds(t1, t2);
        // Only our part is reported as the iteration's time; sox's run goes into the counters
        // alone.
        state.SetIterationTime(Seconds(t0, t1));
    }
    state.counters["ours_s"] = ours / double(state.iterations());
    state.counters["sox_s"] = sox / double(state.iterations());
    state.counters["sox_ratio"] = sox / ours;
    // Audio seconds over our total time: three iterations taking 1.5 s together give 1800 / 1.5 =
    // 1200.
    state.counters["x_realtime"] = double(kSeconds) * double(state.iterations()) / ours;
    state.counters["frames_out"] = double(frames);
}

// Each quality of ours is paired with the sox rate option of the same level, here -v for very
// high; changing one side alone would make the ratio meaningless.
void BM_Resample10MinVeryHigh(benchmark::State& s) {
    Compare(s, rqHighest, "-v");
}
void BM_Resample10MinHigh(benchmark::State& s) {
    Compare(s, rqHigh, "-h");
}
BENCHMARK(BM_Resample10MinVeryHigh)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample10MinHigh)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
