// A 600 x 200 spectrum display at 25 frames per second while 20 s of FLAC play to the null
// device: each frame the visuals provider takes the analyser's record from the player (as the
// main form's data handler does), the display recomputes its columns and is painted into a
// 32-bit surface. Counters: "display_core_percent", the main thread's share of one core (all of
// the display's work and the provider's), and "process_core_percent" with playback included.

#include "bench/sound/DecoderBenchSupport.h"
#include "platform/gdi/Gdi.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Sync.h"
#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"
#include "shared/skins/binding/RUK.Providers.Visual.h"
#include "shared/skins/scene/RUK.Scene.Controls.Visuals.h"
#include "shared/skins/scene/tests/SceneTestSupport.h"
#include "shared/sound/JEB.Devices.NULL.h"
#include "shared/sound/JEB.Mixer.h"
#include "shared/sound/JEB.Player.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace {

// Returns the processor time used so far, in seconds. With the thread clock that is the calling
// thread's alone; with the process clock it is the sum over all threads, which can grow faster
// than real time.
double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Gives the provider's event an object and method to call; the player is only borrowed and must
// outlive it.
struct PlayerData {
    TJEBPlayer* Player;
    void Fill(TObject*, TZOLVVisualData& data) { Player->Visualizer().Calculate(data); }
};

void BM_SpectrumDisplay600x200At25FpsWhilePlaying(benchmark::State& state) {
    const auto file = benchsound::TenMinutes("flac", "flac");
    if (file.empty() || !benchsound::StartDecoders()) {
        state.SkipWithError("no fixture or no decoding library");
        return;
    }
    const benchsound::FileManagerScope fileManager;
    double mainCpu = 0, processCpu = 0, wall = 0;
    for (auto _ : state) {
        TJEBPlayer player;
        TJEBDeviceParams params;
        params.DeviceName = TJEBNullDevice::DeviceName;
        player.SetDeviceParams(params);
        player.OpenFile(rtl::Utf8ToUtf16(file.string()), true, opsPlay, 0, nullptr, false);

        // Declared after the player and before the provider, so whatever the event reaches is
        // destroyed later than the provider.
        PlayerData source{&player};
        TRUKProviderVisual provider(nullptr);
        provider.OnGetData = TRUKProviderVisualGetDataEvent(&source, &PlayerData::Fill);
        scenetest::TestHost host;
        TRUKLayout layout(&host);
        auto* container = new TRUKLayoutContainer(nullptr);
        container->SetAlignment(laClient);
        container->SetParent(&layout);
        auto* spectrum = new TRUKSpectrumDisplay(nullptr);
        scenetest::FillSkin(*spectrum->Skin(), 600, 200, 0x101010);
        spectrum->SetColumnsCount(64);
        spectrum->SetParent(container);
        spectrum->Bindings()->LinkAdd(&provider, u"DisplayValue", u"DisplayValue");
        layout.Resize(TRect(0, 0, 600, 200));

        BITMAPINFO bi{};
        // The negative height makes the rows run from top to bottom.
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 600, -200, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(dc, bitmap);

        // Clocks are read only now, so opening the file and building the scene stay out of the
        // percentages.
        const double main0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        // Frames follow a fixed schedule rather than a pause after each: a frame that takes 10 ms
        // is followed by about 30 ms of sleep, and after a late one the next start without
        // sleeping until the schedule is met again.
        auto next = start;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            // Runs calls that other threads have queued for this one, since no message loop does
            // it here.
            CheckSynchronize();
            provider.VisualTimerTick();
            layout.Paint(dc);
            // Finishes any batched drawing, so its cost falls into this frame.
            GdiFlush();
            // Otherwise the host's record would keep growing over some 500 frames.
            host.Invalidated.clear();
            next += std::chrono::milliseconds(40);
            const auto now = std::chrono::steady_clock::now();
            if (next > now)
                Sleep(DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()));
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Read before the player stops, so the shutdown is not counted.
        mainCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0;
        processCpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
        player.Stop();
        // A bitmap must be out of its device context before it can be deleted.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        layout.Clear();
    }
    // Half a second of processor time over 20 s of wall time gives 2.5. With no iteration run,
    // wall is zero and the result stays 0.
    state.counters["display_core_percent"] = wall > 0 ? mainCpu * 100 / wall : 0;
    state.counters["process_core_percent"] = wall > 0 ? processCpu * 100 / wall : 0;
}
// One iteration already lasts 20 seconds, so the count is fixed instead of being left to the
// library.
BENCHMARK(BM_SpectrumDisplay600x200At25FpsWhilePlaying)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
