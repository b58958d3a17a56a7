// What the DTS plug-in costs the opening of ordinary WAV files: it is asked first for every
// ".wav" and must scan and refuse a PCM stream before the built-in decoder gets it. 1,000 PCM
// WAV files made by sox are opened through the decoder manager without the plug-in, then with
// it loaded, in the same run; the ratio is printed at the end (goal: at most 1.1).

#include "bench/common/PeerRatio.h"
#include "bench/sound/DecoderBenchSupport.h"
#include "platform/rtl/UnicodeConv.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/sound/JEB.Decoders.h"
#include "zolv/apiWrappers.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> WavFiles() {
    static const std::vector<fs::path> files = [] {
        std::vector<fs::path> out;
        const fs::path dir = fs::temp_directory_path() / "zolv-bench-inputdts";
        fs::create_directories(dir);
        const fs::path first = dir / "pcm-0000.wav";
        if (!fs::exists(first) &&
            std::system(
                ("sox -n -r 44100 -c 2 -b 16 '" + first.string() + "' synth 2 sine 440 sine 660").c_str()) !=
                0)
            return out;
        for (int i = 0; i < 1000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "pcm-%04d.wav", i);
            const fs::path p = dir / name;
            if (!fs::exists(p)) fs::copy_file(first, p);
            out.push_back(p);
        }
        return out;
    }();
    return files;
}

// Kept for the process: the core holds the plug-in's extensions until it ends.
IZOLVPlugin* plugin = nullptr;

bool LoadPlugin() {
    static const bool ok = [] {
        const fs::path so = fs::path(ZOLV_BENCH_DIST) / "Plugins" / "zolv_InputDTS" / "zolv_InputDTS.so";
        void* module = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) return false;
        auto get = reinterpret_cast<HRESULT (*)(IZOLVPlugin**)>(dlsym(module, "ZOLVPluginGetHeader"));
        return get && get(&plugin) == S_OK && plugin->Initialize(Core()) == S_OK;
    }();
    return ok;
}

void OpenAll(benchmark::State& state, bool withPlugin) {
    benchsound::FileManagerScope files;
    const std::vector<fs::path> wavs = WavFiles();
    if (wavs.empty() || !benchsound::StartDecoders()) {
        state.SkipWithError("sox or the decoders missing");
        return;
    }
    TZOLVAPIWrappers::Initialize(Core());
    if (withPlugin && !LoadPlugin()) {
        state.SkipWithError("the DTS plug-in did not load");
        return;
    }
    for (auto _ : state) {
        for (const fs::path& p : wavs) {
            TJEBErrorLog log;
            TJEBSourceParams params(&log);
            params.SetFileName(rtl::Utf8ToUtf16(p.string()));
            ComPtr<IZOLVAudioDecoder> decoder;
            if (FAILED(SoundOutDecoderManager()->CreateDecoder(params, decoder))) {
                state.SkipWithError("a WAV file did not open");
                return;
            }
            benchmark::DoNotOptimize(decoder.Get());
        }
    }
    state.counters["files"] = double(wavs.size());
}

void BM_OpenWav_builtin(benchmark::State& state) {
    OpenAll(state, false);
}
void BM_OpenWav_withdts(benchmark::State& state) {
    OpenAll(state, true);
}
// The plug-in cannot be withdrawn from the process's core: the runs without it come first.
BENCHMARK(BM_OpenWav_builtin)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenWav_withdts)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return zolvbench::RunWithRatios(argc, argv, {{"withdts", "builtin"}});
}
