#pragma once
// What the real runs of the hint windows share: a control to carry a hint, colours as the
// screen reads them, and a hint manager on the X11 back end of a test's X server (a short pause
// before a hint shows, a long stay) with the pump that feeds it the thread's messages.

#include "platform/gdi/GdiTypes.h"
#include "platform/gdi/Painting.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/tests/ScreenColors.h"
#include "platform/win/WinUser.h"
#include "platform/x11/tests/X11TestSupport.h"

#include <cstdint>
#include <memory>
#include <string>

// A plain windowed control to carry a hint.
class HintTestButton : public TCustomControl {
public:
    explicit HintTestButton(TComponent* owner) : TCustomControl(owner) {}
};

// A blue button hinted "Next track" on `parent`.
inline HintTestButton* AddHintButton(TWinControl* parent, int left, int top, int width, int height) {
    auto* button = new HintTestButton(parent);
    button->SetBounds(left, top, width, height);
    button->Brush()->SetColor(TColor(RGB(30, 60, 200)));
    button->SetHint(u"Next track");
    button->SetShowHint(true);
    button->SetParent(parent);
    return button;
}

// The manager and its pump; leaving pumps once more on the X11 back end.
class HintTestSession {
public:
    explicit HintTestSession(const std::string& display) : x11_(display, [this] { Pump(); }) {
        if (!x11_.Connected()) return;
        hints_ = std::make_unique<THintManager>();
        hints_->SetHintPause(100);
        hints_->SetHintHidePause(60000);
    }

    bool Connected() const { return x11_.Connected(); }
    const std::string& Why() const { return x11_.Why(); }
    THintManager& Hints() { return *hints_; }

    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            hints_->ProcessMessage(m);
            if (vcl::PreTranslateKeyMessage(m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        gdi::PresentThreadWindows();
    }

private:
    // Declared first so it goes last, on the back end the test started with.
    std::unique_ptr<THintManager> hints_;
    zolv::testing::ScopedX11Backend x11_;
};
