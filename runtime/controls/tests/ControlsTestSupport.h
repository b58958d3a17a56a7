#pragma once
// Helpers of the control tests.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/rtl/Types.h"
#include "platform/vcl/Controls.h"
#include "platform/win/Clock.h"
#include "platform/win/Threads.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

// Counts the events it is bound to (a button's OnClick).
struct ClickCounter {
    int count = 0;
    void On(TObject*) { ++count; }
};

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

// A 32-bit top-down DIB section selected into a memory DC, each pixel `fill`.
class DibSurface {
public:
    DibSurface(int w, int h, std::uint32_t fill = 0) : w_(w), dc_(CreateCompatibleDC(nullptr)) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bmp_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<std::uint32_t*>(bits);
        old_ = SelectObject(dc_, bmp_);
        for (int i = 0; i < w * h; ++i)
            bits_[i] = fill;
    }
    ~DibSurface() {
        SelectObject(dc_, old_);
        DeleteObject(bmp_);
        DeleteDC(dc_);
    }
    DibSurface(const DibSurface&) = delete;
    DibSurface& operator=(const DibSurface&) = delete;
    HDC dc() const { return dc_; }
    // As COLORREF.
    std::uint32_t At(int x, int y) const {
        GdiFlush();
        const std::uint32_t v = bits_[y * w_ + x];
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }

private:
    int w_;
    HDC dc_;
    HBITMAP bmp_ = nullptr;
    HGDIOBJ old_ = nullptr;
    std::uint32_t* bits_ = nullptr;
};

// A bare top-level parent: a popup that clips its children, hidden until shown.
class BareRoot : public TCustomControl {
public:
    BareRoot() : TCustomControl(nullptr) {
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
};

// A bare root painted with TestPattern.
class PatternRoot : public BareRoot {
protected:
    void Paint() override {
        HDC dc = Canvas()->Handle();
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x)
                SetPixel(dc, x, y, TestPattern(x, y));
    }
};

// A fixture on the headless back end and a fake clock at `now`, with a root of type R made for
// each test (sized by the fixture, hidden until Show()); the root goes before the back end.
template <class R> class HeadlessRootTest : public ::testing::Test {
protected:
    explicit HeadlessRootTest(std::uint64_t now = 10000) : clock_(now) {}
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        root_ = std::make_unique<R>();
    }
    void TearDown() override {
        root_.reset();
        PumpMessages();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    void Show() {
        root_->Show();
        PumpMessages();
    }
    void MoveTo(int x, int y) {
        SetCursorPos(root_->Left() + x, root_->Top() + y);
        PumpMessages();
    }
    void Tick() {
        clock_.Advance(50);
        PumpMessages();
    }
    win::FakeClock clock_;
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<R> root_;
};
