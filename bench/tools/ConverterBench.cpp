// The converter's manager over 100 WAV files of 30 s, to FLAC and to MP3 with 1 and 4 threads,
// beside flac and lame run the same way (xargs -P 1 and -P 4) in the same run. Each reports
// its wall and CPU time as a ratio of the peer's ("vs_peer", "vs_peer_cpu"; below 1 is faster)
// and, with 4 threads, its speed-up over our own one-thread run ("scaling").
//
//     build/release/bench/bench_tools_converter
// ZOLV_BENCH_FILES sets another number of files (a quick look).

#include "bench/common/ToolCpu.h"
#include "bench/sound/DecoderBenchSupport.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Messages.h"
#include "platform/win/WinUser.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/sound/JEB.Encoders.FLAC.h"
#include "shared/sound/JEB.Encoders.MP3.h"
#include "tools/converter/ZOLVConverterCore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path Root() {
    return fs::temp_directory_path() / "zolv-bench-converter";
}

int FileCount() {
    const char* n = std::getenv("ZOLV_BENCH_FILES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 100;
}

// The sources (made once by ffmpeg, kept) and a list file of them for xargs.
const std::vector<fs::path>& Sources() {
    static const std::vector<fs::path> sources = [] {
        std::vector<fs::path> files;
        const fs::path in = Root() / "in";
        fs::create_directories(in);
        const fs::path first = in / "000.wav";
        if (!fs::exists(first) &&
            zolvbench::ToolCpuSeconds({"ffmpeg", "-v", "quiet", "-y", "-f", "lavfi", "-i",
                                       "aevalsrc=0.6*sin(440*2*PI*t)|0.5*sin(660*2*PI*t):s=44100:d=30",
                                       "-c:a", "pcm_s16le", first.string()}) < 0)
            return files;
        std::ofstream list(Root() / "list.txt");
        for (int i = 0; i < FileCount(); ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%03d.wav", i);
            const fs::path f = in / name;
            if (!fs::exists(f)) fs::copy_file(first, f);
            files.push_back(f);
            list << f.string() << "\n";
        }
        return files;
    }();
    return sources;
}

class TQuietHandler : public TInterfacedObject, public IZOLVConversionManagerHandler {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVConversionManagerHandler)
public:
    int finished = 0;
    int failed = 0;
    void ItemStatusChanged(void*, Byte status) override { failed += status != ZOLVJobDone; }
    void ItemError(const UnicodeString&, void*) override {}
    void ItemProgress(void*, float) override {}
    void Finished() override { ++finished; }
};

struct Peer {
    double wall = 0;
    double cpu = 0;
};

Peer RunPeer(const std::vector<std::string>& args) {
    const auto start = Clock::now();
    const double cpu = zolvbench::ToolCpuSeconds(args);
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpu};
}

std::map<std::string, double>& OneThreadSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

void Convert(benchmark::State& state, const char16_t* encoderName, const std::string& key,
             const std::vector<std::string>& peerArgs) {
    const int threads = int(state.range(0));
    if (Sources().empty() || !benchsound::StartDecoders()) {
        state.SkipWithError("sources or decoders missing");
        return;
    }
    TJEBCustomEncoder* encoder = EncoderManager()->FindByName(encoderName);
    if (!encoder) {
        state.SkipWithError("encoder missing");
        return;
    }
    benchsound::FileManagerScope files;
    const fs::path out = Root() / "out";
    double wall = 0, cpu = 0;
    Peer peer;
    for (auto _ : state) {
        fs::remove_all(out);
        fs::create_directories(out);
        ComPtr<TQuietHandler> handler(new TQuietHandler());
        TZOLVConversionManager manager(handler.Get());
        manager.SetThreadsNumber(threads);
        manager.UseTargetFolder = true;
        manager.TargetFolder = rtl::Utf8ToUtf16(out.string());
        for (const fs::path& f : Sources())
            manager.AddItem(rtl::Utf8ToUtf16(f.string()), nullptr);
        const auto start = Clock::now();
        const double c0 = zolvbench::ProcessCpuSeconds();
        manager.Start(encoder);
        while (handler->finished == 0) {
            CheckSynchronize();
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
            // Woken by the threads' sent reports, as the program's message loop is.
            MsgWaitForMultipleObjects(0, nullptr, false, 20, QS_ALLINPUT);
        }
        cpu += zolvbench::ProcessCpuSeconds() - c0;
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        if (handler->failed) state.SkipWithError("a conversion failed");
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> args = {"xargs", "-a", (Root() / "list.txt").string(), "-P",
                                         std::to_string(threads)};
        args.insert(args.end(), peerArgs.begin(), peerArgs.end());
        const Peer p = RunPeer(args);
        for (const fs::path& f : Sources())
            fs::remove(f.string() + ".mp3");
        peer.wall += p.wall;
        peer.cpu += p.cpu;
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["ours_s"] = wall / n;
    state.counters["ours_cpu_s"] = cpu / n;
    state.counters["peer_s"] = peer.wall / n;
    state.counters["peer_cpu_s"] = peer.cpu / n;
    if (peer.wall > 0) state.counters["vs_peer"] = wall / peer.wall;
    if (peer.cpu > 0) state.counters["vs_peer_cpu"] = cpu / peer.cpu;
    if (threads == 1)
        OneThreadSeconds()[key] = wall / n;
    else if (OneThreadSeconds().count(key))
        state.counters["scaling"] = OneThreadSeconds()[key] / (wall / n);
}

void BM_ConverterFlac(benchmark::State& state) {
    FLACEncoderRegister();
    // Our FLAC encoder verifies what it writes (decodes it again), so the peer does too.
    Convert(
        state, u"FLAC", "flac",
        {"-n", "1", "flac", "-s", "-f", "-5", "-V", "--output-prefix=" + (Root() / "out").string() + "/"});
}

void BM_ConverterMp3(benchmark::State& state) {
    ConfigSetProgramPath(rtl::Utf8ToUtf16(std::string(ZOLV_BENCH_DIST) + "/"));
    MP3EncoderRegister();
    if (auto* mp3 = EncoderManager()->FindByName(u"MP3")) {
        auto* s = static_cast<TJEBMP3EncoderSettings*>(mp3->GetSettings());
        s->BitrateMode = lbmCBR;
        s->Bitrate = 192;
    }
    // lame writes beside its input: "{}" is the file name, never through a shell.
    Convert(state, u"MP3", "mp3", {"-I", "{}", "lame", "--silent", "-b", "192", "{}", "{}.mp3"});
}

} // namespace

BENCHMARK(BM_ConverterFlac)->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ConverterMp3)->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
