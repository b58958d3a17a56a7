// A full-screen layered window whose picture changes in a small part, as a skin's animated
// control does: each update copies only the dirty rectangle, from the source into the window's
// picture and from there into the back end's. The counters report the bytes copied per update.

#include "platform/gdi/Gdi.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kW = 1920, kH = 1080, kDirtyW = 200, kDirtyH = 50, kUpdates = 60;

void LayeredDirtyUpdates(benchmark::State& state) {
    auto headless = std::make_shared<win::HeadlessBackend>();
    auto previous = win::SetWindowBackend(headless);
    WNDCLASSW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ZolvLayeredBench";
    RegisterClassW(&wc);
    HWND wnd = CreateWindowExW(WS_EX_LAYERED, u"ZolvLayeredBench", u"", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH,
                               nullptr, nullptr, nullptr, nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = kW;
    bi.bmiHeader.biHeight = -kH;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<std::uint32_t*>(bits);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, dib);
    SIZE size{kW, kH};
    POINT zero{};
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(wnd, nullptr, &zero, &size, mem, &zero, 0, &bf,
                        ULW_ALPHA); // the first picture is whole
    UPDATELAYEREDWINDOWINFO info;
    info.hdcSrc = mem;
    info.pptSrc = &zero;
    info.psize = &size;
    info.pblend = &bf;
    info.dwFlags = ULW_ALPHA;
    std::size_t copied = 0, backEnd = 0, updates = 0;
    std::uint32_t colour = 0x80000000u;
    for (auto _ : state) {
        for (int i = 0; i < kUpdates; ++i) {
            const int x = (i * 23) % (kW - kDirtyW), y = (i * 17) % (kH - kDirtyH);
            ++colour;
            for (int row = y; row < y + kDirtyH; ++row)
                std::fill_n(px + std::size_t(row) * kW + x, kDirtyW, colour);
            RECT dirty{x, y, x + kDirtyW, y + kDirtyH};
            info.prcDirty = &dirty;
            UpdateLayeredWindowIndirect(wnd, &info);
            copied += gdi::LastLayeredCopyBytes(wnd);
            backEnd += headless->LastCopiedBytes(wnd);
            ++updates;
        }
    }
    state.counters["copied_bytes_per_update"] = double(copied) / double(updates);
    state.counters["backend_bytes_per_update"] = double(backEnd) / double(updates);
    state.counters["dirty_bytes"] = double(kDirtyW * kDirtyH * 4);
    state.counters["picture_bytes"] = double(std::size_t(kW) * kH * 4);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
    DestroyWindow(wnd);
    win::SetWindowBackend(previous);
}
BENCHMARK(LayeredDirtyUpdates)->Unit(benchmark::kMillisecond);

} // namespace
