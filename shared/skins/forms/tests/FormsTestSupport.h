#pragma once
// The headless fixture of the skin-form tests: a fake clock, the headless back end with a
// 1920x1080 desktop (40-pixel panel at the bottom), layered drawing on and no scroll animation
// unless a test asks for one, and forms painted in one opaque colour with transparent corners.

#include "shared/skins/forms/RUK.Scene.Forms.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/Clock.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Paints its body in Fill (0xRRGGBB, opaque) and leaves Corner x Corner pixels transparent at
// each corner.
class TRUKTestForm : public TRUKForm {
public:
    using TRUKForm::TRUKForm;
    std::uint32_t Fill = 0x2080C0;
    Integer Corner = 12;
    // Columns at the left edge painted at half opacity (premultiplied).
    Integer HalfEdge = 0;
    int states = 0;
    int wheels = 0;
    bool takesWheel = false;

protected:
    bool DoMouseWheel(TShiftState shift, Integer delta, TPoint p) override {
        if (!takesWheel) return TRUKForm::DoMouseWheel(shift, delta, p);
        ++wheels;
        return true;
    }
    void PaintWindow(HDC) override {
        TVUXAlphaLayer* layer = Layer();
        const Integer w = layer->Width(), h = layer->Height();
        for (Integer y = 0; y < h; ++y)
            for (Integer x = 0; x < w; ++x) {
                const bool corner = (x < Corner || x >= w - Corner) && (y < Corner || y >= h - Corner);
                const int a = x < HalfEdge ? 128 : 255;
                auto channel = [&](int shift) { return Byte(((Fill >> shift) & 0xFF) * a / 255); };
                layer->Colors()[y * w + x] =
                    corner ? TRGBQuad{0, 0, 0, 0} : TRGBQuad{channel(0), channel(8), channel(16), Byte(a)};
            }
    }
    void StateChanged() override { ++states; }
};

inline win::MonitorDesc RukTestMonitor(RECT bounds, RECT work, bool primary) {
    win::MonitorDesc m;
    m.bounds = bounds;
    m.work = work;
    m.primary = primary;
    return m;
}

class RukFormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        Layout({RukTestMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)});
        rukFormsHooks() = TRUKFormsHooks();
        rukFormsHooks().LayeredDrawing = [this] { return layered_; };
        rukFormsHooks().ScrollAnimationTime = 0;
    }
    void TearDown() override {
        forms_.clear();
        Pump();
        rukFormsHooks() = TRUKFormsHooks();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    void Layout(std::vector<win::MonitorDesc> monitors) {
        backend_->SetMonitors(std::move(monitors));
        Pump();
        ScreenHelper()->EnumerateMonitors();
    }
    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    void Advance(std::uint64_t ms) {
        clock_.Advance(ms);
        Pump();
    }
    // A form at these bounds with a window, not shown.
    TRUKTestForm* Make(const char16_t* name, const TRect& bounds) {
        forms_.emplace_back(rtl::New<TRUKTestForm>(static_cast<TComponent*>(nullptr)));
        TRUKTestForm* f = forms_.back().get();
        f->SetName(name);
        f->SetBoundsRect(bounds);
        f->HandleNeeded();
        return f;
    }
    // The desktop's compositor (layered drawing follows it by default).
    void SetCompositor(bool on) {
        win::DesktopSettings settings = backend_->Settings();
        settings.compositor = on;
        backend_->SetSettings(settings);
    }
    bool NativeVisible(TWinControl* f) {
        win::HeadlessBackend::State s;
        return backend_->Get(f->Handle(), &s) && s.visible;
    }

    bool layered_ = true;
    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    std::vector<std::unique_ptr<TRUKTestForm>> forms_;
};
