#pragma once
// Helpers of the control tests.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/rtl/Types.h"
#include "platform/vcl/Controls.h"
#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <cstdint>

// Delivers what the calling thread's queue holds.
inline void PumpMessages() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Also runs what other threads (a drag's thread) hand to the main thread.
inline void PumpAndSynchronize() {
    PumpMessages();
    CheckSynchronize();
}

// A monitor of the headless back end.
inline win::MonitorDesc TestMonitor(RECT bounds, RECT work, bool primary) {
    win::MonitorDesc m;
    m.bounds = bounds;
    m.work = work;
    m.primary = primary;
    return m;
}

// Each pixel (x, y) a colour of its own.
inline std::uint32_t TestPattern(int x, int y) {
    return RGB(x * 3 % 256, y * 5 % 256, 77);
}

// A 32-bit pixel from its channels.
inline std::uint32_t Px(Byte b, Byte g, Byte r, Byte a) {
    return b | (g << 8) | (r << 16) | (std::uint32_t(a) << 24);
}

// A bare top-level parent painted with TestPattern: a popup that clips its children, hidden
// until shown.
class PatternRoot : public TCustomControl {
public:
    PatternRoot() : TCustomControl(nullptr) {
        visible_ = false;
        controlStyle_ += csAcceptsControls;
    }

protected:
    void CreateParams(TCreateParams& p) override {
        TCustomControl::CreateParams(p);
        p.Style = WS_POPUP | WS_CLIPCHILDREN;
        p.WndParent = nullptr;
    }
    bool ShowsWithoutParent() const override { return true; }
    void Paint() override {
        HDC dc = Canvas()->Handle();
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x)
                SetPixel(dc, x, y, TestPattern(x, y));
    }
};
