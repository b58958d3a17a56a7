// The list view control on the headless window back end with 100,000 rows: filling them inside
// one update bracket (one layout pass; time and heap bytes per row), and scrolling a page and
// painting the visible page into a bitmap.

#include "runtime/controls/VUX.ListView.h"

#include "runtime/controls/VUX.Forms.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/NumberConv.h"
#include "platform/vcl/Forms.h"
#include "platform/win/WindowBackend.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <memory>

namespace {

constexpr Integer kRows = 100000;

size_t HeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer puts its own allocator in place of malloc, so mallinfo2 would not see these
    // blocks.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    // uordblks covers blocks inside the arenas and hblkhd those mapped on their own, as large
    // arrays can be, so both are added.
    return m.uordblks + m.hblkhd;
#endif
}

// A shown form holding one list view 600 x 400 on the headless back end.
struct Scene {
    std::shared_ptr<win::WindowBackend> previous;
    std::unique_ptr<TVUXForm> form;
    TVUXListView* lv = nullptr;

    Scene() {
        // The back end must be set before the form is created; the one it replaces is kept for the
        // destructor.
        previous = win::SetWindowBackend(std::make_shared<win::HeadlessBackend>());
        form.reset(rtl::New<TVUXForm>(static_cast<TComponent*>(nullptr)));
        form->SetBorderStyle(bsNone);
        form->SetBounds(0, 0, 640, 440);
        lv = rtl::New<TVUXListView>(static_cast<TComponent*>(form.get()));
        lv->SetBounds(10, 10, 600, 400);
        lv->SetParent(form.get());
        lv->AddColumn(u"Title", 250);
        lv->AddColumn(u"Number", 100);
        lv->AddColumn(u"Album", 200);
        form->Show();
        Application->ProcessMessages();
    }
    ~Scene() {
        // The form goes and the messages left over are handled while the headless back end is
        // still set; only then does the former one return.
        form.reset();
        Application->ProcessMessages();
        win::SetWindowBackend(previous);
    }
    void Fill() {
        lv->BeginUpdate();
        for (Integer i = 0; i < kRows; ++i) {
            // 7919 shares no factor with 100,000, so n takes each value from 0 to 99,999 once, in
            // scattered order: i = 13 gives 102,947 % 100,000 = 2947, hence "Track 2947", number
            // 947 and "Album 447". The largest product, 791,892,081, fits 32 bits; kRows above
            // about 271,000 would overflow them.
            const Integer n = (i * 7919) % kRows;
            lv->Add({u"Track " + IntToStr(n), IntToStr(n % 1000), u"Album " + IntToStr(n % 500)});
        }
        lv->EndUpdate();
    }
};

void BM_ControlFillRowsInOneBracket(benchmark::State& state) {
    Scene scene;
    double bytesPerRow = 0;
    Integer passes = 0;
    for (auto _ : state) {
        const size_t before = HeapBytes();
        const Integer p0 = scene.lv->LayoutPasses();
        scene.Fill();
        passes = scene.lv->LayoutPasses() - p0;
        // Overwritten on each iteration, so the counter reports the last fill only; it is read
        // before Clear, while the rows are still held.
        bytesPerRow = double(HeapBytes() - before) / kRows;
        state.PauseTiming();
        // Each fill has to start from an empty list, or the second would end at 200,000 rows; the
        // clearing itself is not timed.
        scene.lv->Clear();
        state.ResumeTiming();
    }
    state.counters["bytes_per_row"] = bytesPerRow;
    state.counters["layout_passes"] = double(passes);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ControlFillRowsInOneBracket)->Unit(benchmark::kMillisecond);

void BM_ControlScrollPageAndPaint(benchmark::State& state) {
    Scene scene;
    scene.Fill();
    TVUXListView* lv = scene.lv;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = lv->Width();
    // A negative height makes the bitmap top-down, with its first row at the top.
    bi.bmiHeader.biHeight = -lv->Height();
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bmp);
    Integer top = 0;
    for (auto _ : state) {
        // Keeps top between 0 and 99,979, so at least 21 rows follow it: after 99,972 comes 99,990
        // % 99,980 = 10.
        top = (top + 18) % (kRows - 20);
        lv->SetTopIndex(top);
        lv->PaintTo(dc, 0, 0);
    }
    // A bitmap cannot be deleted properly while it is selected into a DC, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ControlScrollPageAndPaint)->Unit(benchmark::kMicrosecond);

} // namespace
