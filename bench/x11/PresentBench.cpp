// Presenting a 400x600 32-bit (layered) window on a private Xvfb: a tenth of it dirty per frame
// through Present, and the whole picture through PresentLayered. Frames per second count until
// the server has drawn the frame (wall time); the CPU column is this process's CPU time per frame and
// `server_cpu_us` the X server's.

#include "platform/x11/X11Backend.h"
#include "testing/XServer.h"

#include "platform/win/WinUser.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace {

// The height divides by ten, so a band is exactly 60 rows and ten bands cover the window.
constexpr int kW = 400, kH = 600;

// One server is shared by the benchmarks and started at first use. A failed start is kept as null,
// and each run then skips.
zolv::testing::XServer* Server() {
    static std::unique_ptr<zolv::testing::XServer> s = [] {
        std::string why;
        auto x = zolv::testing::XServer::Start(&why);
        if (!x) std::fprintf(stderr, "no X server: %s\n", why.c_str());
        return x;
    }();
    return s.get();
}

// User and system time of a process in microseconds.
double ProcessCpuUs(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or brackets, so fields are
    // counted from the last one. Two characters on begins the third field; skipping eleven leaves
    // the 14th and 15th, user and system time.
    const auto close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(all.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i)
        in >> skip; // state … cmajflt
    double ut = 0, st = 0;
    in >> ut >> st;
    // The times are in clock ticks: at 100 ticks a second one tick is 10000 µs, so a short run
    // gives a coarse figure.
    return (ut + st) * 1e6 / double(sysconf(_SC_CLK_TCK));
}

void Run(benchmark::State& state, bool layered, bool shm) {
    auto* x = Server();
    if (!x) {
        state.SkipWithError("no X server");
        return;
    }
    // The variable is set just around Connect and removed after it, so that a later run in this
    // process can use shared memory again. The "shm" counter tells what the connection really got.
    if (!shm) ::setenv("ZOLV_X11_NO_SHM", "1", 1);
    auto be = x11::X11Backend::Connect(x->Display().c_str());
    ::unsetenv("ZOLV_X11_NO_SHM");
    if (!be) {
        state.SkipWithError("no connection");
        return;
    }
    HWND h = reinterpret_cast<HWND>(std::uintptr_t(0x7001));
    win::NativeWindowParams p;
    p.className = u"ZolvBench";
    p.style = WS_POPUP;
    p.exStyle = WS_EX_LAYERED;
    p.x = 100, p.y = 100, p.width = kW, p.height = kH;
    be->EnsureNative(h, p);
    be->Show(h, win::NativeShow::ShowNoActivate);
    std::vector<std::uint32_t> pixels(std::size_t(kW) * kH, 0xFF336699u);
    win::LayeredSurface surface;
    surface.width = kW, surface.height = kH;
    surface.pixels = pixels;
    // Waits for the window's setup, so that its cost stays out of the server time read next.
    be->Sync();
    const double serverBefore = ProcessCpuUs(x->Pid());
    std::uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        // The band moves down one tenth per frame and wraps: frame 1 paints rows 60 to 119, frame
        // 10 rows 0 to 59.
        const int band = int(frame % 10) * (kH / 10);
        // The product wraps at 32 bits and the shift leaves 24 of them for the colour, under a
        // fully opaque alpha byte.
        for (int y = band; y < band + kH / 10; ++y)
            for (int i = 0; i < kW; ++i)
                pixels[std::size_t(y) * kW + i] = 0xFF000000u | (frame * 2654435761u >> 8);
        if (layered) {
            // The layered call takes the whole picture, so all of it is copied although one band
            // changed; the copy counts towards the frame's time.
            std::copy(pixels.begin(), pixels.end(), surface.pixels.begin());
            be->PresentLayered(h, POINT{100, 100}, surface);
        } else {
            be->Present(h, win::PixelView{pixels.data(), kW, kH, kW}, {RECT{0, band, kW, band + kH / 10}});
        }
        be->Sync(); // the frame is drawn
    }
    const double serverUs = ProcessCpuUs(x->Pid()) - serverBefore;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["server_cpu_us"] = state.iterations() ? serverUs / double(state.iterations()) : 0;
    state.counters["shm"] = be->UsesSharedMemory() ? 1 : 0;
    be->DestroyNative(h);
}

void BM_PresentTenthDirty(benchmark::State& s) {
    Run(s, false, true);
}
void BM_PresentTenthDirtyPutImage(benchmark::State& s) {
    Run(s, false, false);
}
void BM_PresentLayeredWhole(benchmark::State& s) {
    Run(s, true, true);
}

BENCHMARK(BM_PresentTenthDirty)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PresentTenthDirtyPutImage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PresentLayeredWhole)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
